#pragma once
// The one table of the user's commands. Each row names a command once: its id, its label, its icon, its
// key (the presses that run it and the text that names them), where it shows (the command palette, a
// row of a top-bar menu, a part of the key help) and what it does. The palette's command rows, the
// menus' rows, the key handling and the key help are all made from it.
//
//   row                     shows in
//   ----------------------  -----------------------------------------------------------------------
//   table Command (19)      the palette with a design open ("file.open" also without), in table order
//   table Shell (11)        the palette always, after them
//   menu_row.menu set       that menu, in menu_row.order
//   help.order > 0          the key help, in help.order; parts of equal order share one line
//   keys                    pressed where their chord's `where` says, the first matching row acts
//
// The table itself is the App's (app_commands.cpp): its handlers act on the App. Rows without keys and
// without a handler describe a pointer gesture or a key that a view takes itself (Tab, Ctrl+C) for the
// key help.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/chrome/menus.h"
#include "ui/dialogs.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

class App;

// Modifier bits of a key chord.
enum : std::uint8_t { kModCtrl = 1, kModShift = 2, kModAlt = 4, kModSuper = 8, kAnyModifier = 15 };
// Where a key acts: in every state (even over a dialog or a text field), on the 2D board view, in the
// 3D view. The board and 3D keys act only while those views have the keyboard to themselves.
enum : std::uint8_t { kAnywhere = 1, kOnBoard = 2, kIn3d = 4 };

// One press that runs a command: the key with the modifiers it needs and those it refuses (the rest may
// be held or not).
struct KeyChord {
    ui::Key key = ui::Key::None;
    std::uint8_t need = 0;
    std::uint8_t refuse = 0;
    std::uint8_t where = 0;
};
constexpr KeyChord plain_key(ui::Key key, std::uint8_t where) {
    return {key, 0, kAnyModifier, where};
}
constexpr KeyChord any_mods(ui::Key key, std::uint8_t where) {
    return {key, 0, 0, where};
}
std::uint8_t modifier_bits(const ui::Modifiers& m);
bool chord_matches(const KeyChord& chord, ui::Key key, const ui::Modifiers& mods, std::uint8_t where);

// The two named tables whose ids the palette offers and run_command runs.
enum class Table : std::uint8_t { None, Command, Shell };

// A command's row in a top-bar menu.
struct MenuPlace {
    std::optional<MenuId> menu;                           // none: in no menu
    std::uint8_t order = 0;                               // rows show in ascending order within their menu
    std::string_view label;                               // the row's text when not the command's label
    std::string (*label_for)(const MenuState&) = nullptr; // a text that follows the state
    bool no_icon = false;
    bool separator_before = false;
    bool (*shown)(const MenuState&) = nullptr;   // none: always shown
    bool (*enabled)(const MenuState&) = nullptr; // none: always reacts
};

// A command's part of the key help.
struct HelpPlace {
    std::uint8_t order = 0;        // 0: not listed
    std::string_view text;         // what it does as the help says it; empty when the line's text says it
    std::string_view join = " · "; // between the keys of the line's previous part and this one's
};

using CommandRun = void (*)(App&, ui::UiCtx&);

struct Command {
    std::string_view id, label;
    std::string_view icon;          // one glyph of the icon font; empty: none
    std::string_view shortcut;      // the key as the palette, the menus and the key help name it; empty: none
    std::array<KeyChord, 2> keys{}; // the presses that run it (Key::None: unused)
    Table table = Table::None;
    std::string_view menu; // the command table's menu name ("File", "Review", "Tools", "View")
    MenuPlace menu_row;
    HelpPlace help;
    CommandRun run = nullptr;    // what the palette, its menu row and (without on_key) its keys do
    CommandRun on_key = nullptr; // what its keys do when that differs
};

// A row of the shell table: a command like the others.
using ShellCommand = Command;

// Every command, the 19 of the command table first, then the 11 of the shell table, then the rest.
std::span<const Command> command_rows();
std::span<const Command> commands_table();
std::span<const ShellCommand> shell_commands_table();
// The row of an id, or none.
const Command* find_command(std::string_view id);
// The label and shortcut text of an id; empty texts for an unknown id.
std::string_view command_label(std::string_view id);
std::string_view command_shortcut(std::string_view id);
// Whether App::run_command carries the id out: the rows of both tables that have a handler (all but the
// four review rows that need a comment, a tag or a measurement chosen elsewhere).
bool command_runs(std::string_view id);
// The first row with a key chord matching the press in `where`, or none.
const Command* command_for_key(ui::Key key, const ui::Modifiers& mods, std::uint8_t where);
// The key help's lines in their order.
std::vector<ui::KeyHelp> key_help_rows();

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
