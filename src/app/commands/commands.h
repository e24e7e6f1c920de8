#pragma once
// The names of the user's actions: the command table (design, review, view) and the shell table (the
// window around it), each row with its label and shortcut text, and the item the command palette hands
// to App::run_command. Menus and shortcuts call the same App operations directly; these tables are the
// one list of names, labels and shortcut texts they all show.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tarvek::app {

struct Command {
    std::string_view id, label, menu, shortcut; // shortcut empty when there is none
};
struct ShellCommand {
    std::string_view id, label, shortcut;
};

// The 19 commands and the 11 shell commands, in their order.
std::span<const Command> commands_table();
std::span<const ShellCommand> shell_commands_table();
// The row of an id in either table, or none.
const Command* find_command(std::string_view id);
const ShellCommand* find_shell_command(std::string_view id);
// The label and shortcut text of an id of either table (menus show these); empty texts for an unknown id.
std::string_view command_label(std::string_view id);
std::string_view command_shortcut(std::string_view id);
// Whether App::run_command carries the id out (every id of both tables but the four review rows that
// need a comment, a tag or a measurement chosen elsewhere).
bool command_runs(std::string_view id);

// What running a palette row does.
namespace palette_item {
struct Command {
    std::string id;
    bool operator==(const Command&) const = default;
};
struct Layer {
    std::size_t index = 0;
    bool operator==(const Layer&) const = default;
};
struct Component {
    std::size_t index = 0;
    bool operator==(const Component&) const = default;
};
struct Net {
    std::uint32_t index = 0;
    bool operator==(const Net&) const = default;
};
struct Comment {
    std::string id;
    bool operator==(const Comment&) const = default;
};
} // namespace palette_item
using PaletteItem = std::variant<palette_item::Command, palette_item::Layer, palette_item::Component,
                                 palette_item::Net, palette_item::Comment>;

// One step through a three-valued enum (focus, fill style, crosshair, pin-1 mark) in declaration order,
// wrapping.
template <class E> E cycle_three(E v) {
    return E((std::underlying_type_t<E>(v) + 1) % 3);
}

inline PaletteItem command_item(std::string_view id) {
    return palette_item::Command{std::string(id)};
}

} // namespace tarvek::app
