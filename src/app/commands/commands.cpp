#include "app/commands/commands.h"

#include <algorithm>

namespace tarvek::app {

namespace {

constexpr Command kCommands[] = {
    {"file.open", "Open…", "File", "Ctrl+O"},
    {"file.save", "Save project", "File", "Ctrl+S"},
    {"file.save_as", "Save project as…", "File", "Ctrl+Shift+S"},
    {"review.add_comment", "Add comment", "Review", "Q"},
    {"review.add_area_comment", "Comment on an area", "Review", "W"},
    {"review.set_status", "Set status", "Review", ""},
    {"review.toggle_tag", "Tag", "Review", ""},
    {"review.delete_comment", "Delete comment", "Review", "Del"},
    {"review.keep_measurement", "Keep measurement", "Tools", ""},
    {"review.export_viewer", "Export interactive viewer…", "Review", ""},
    {"file.add_model", "Add 3D model (STEP)…", "File", ""},
    {"file.remove_model", "Remove 3D model", "File", ""},
    {"view.3d", "Toggle 3D view", "View", "D"},
    {"view.fit", "Fit board", "View", "Ctrl+B"},
    {"view.layer_mode", "Cycle layer focus", "View", "Shift+S"},
    {"view.see_through_fills", "Toggle see-through fills", "View", "O"},
    {"view.fill_style", "Cycle fill style", "View", "H"},
    {"view.crosshair", "Cycle crosshair", "View", "X"},
    {"tools.measure", "Measure distance", "Tools", "M"},
};

constexpr ShellCommand kShellCommands[] = {
    {"shell.theme", "Toggle light / dark theme", ""},
    {"shell.copy", "Copy the view as a picture", "Ctrl+C"},
    {"shell.comments", "Toggle comments panel", ""},
    {"shell.sidebar", "Toggle sidebar", ""},
    {"shell.bom", "Show the bill of materials", ""},
    {"shell.stackup", "Show the layer stack-up", ""},
    {"shell.board", "Show the board", ""},
    {"shell.units", "Switch mm / mil", "U"},
    {"shell.name", "Set your name for comments", ""},
    {"shell.shortcuts", "Keyboard and mouse", ""},
    {"shell.updates", "Check for updates", ""},
};

// Rows that act on a comment, tag or measurement chosen elsewhere: not run by id.
constexpr std::string_view kNotRun[] = {"review.set_status", "review.toggle_tag", "review.delete_comment",
                                        "review.keep_measurement"};

} // namespace

std::span<const Command> commands_table() {
    return kCommands;
}

std::span<const ShellCommand> shell_commands_table() {
    return kShellCommands;
}

const Command* find_command(std::string_view id) {
    for (const Command& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

const ShellCommand* find_shell_command(std::string_view id) {
    for (const ShellCommand& c : kShellCommands)
        if (c.id == id) return &c;
    return nullptr;
}

std::string_view command_label(std::string_view id) {
    if (const Command* c = find_command(id)) return c->label;
    if (const ShellCommand* s = find_shell_command(id)) return s->label;
    return {};
}

std::string_view command_shortcut(std::string_view id) {
    if (const Command* c = find_command(id)) return c->shortcut;
    if (const ShellCommand* s = find_shell_command(id)) return s->shortcut;
    return {};
}

bool command_runs(std::string_view id) {
    if (find_shell_command(id)) return true;
    return find_command(id) && std::find(std::begin(kNotRun), std::end(kNotRun), id) == std::end(kNotRun);
}

} // namespace tarvek::app
