/*
 * Answers questions about the rows of command_rows: the slices of its two named tables, a row by
 * id with its label and shortcut, whether it runs, which row a key press triggers, and the key
 * help lines. Each lookup scans the rows in table order, so the first matching row wins.
 */
#include "app/commands/commands.h"

#include <algorithm>

namespace tarvek::app {

namespace {

// The rows of one named table, which stand together in the command table.
std::span<const Command> rows_of(Table table) {
    const std::span<const Command> all = command_rows();
    const auto in_table = [table](const Command& c) { return c.table == table; };
    const auto first = std::find_if(all.begin(), all.end(), in_table);
    // Relies on a table's rows standing together: the slice ends at the next row outside the
    // table; with no row of the table it is empty.
    return {first, std::find_if_not(first, all.end(), in_table)};
}

} // namespace

std::span<const Command> commands_table() {
    return rows_of(Table::Command);
}

std::span<const ShellCommand> shell_commands_table() {
    return rows_of(Table::Shell);
}

const Command* find_command(std::string_view id) {
    for (const Command& c : command_rows())
        if (c.id == id) return &c;
    return nullptr;
}

std::string_view command_label(std::string_view id) {
    const Command* c = find_command(id);
    return c ? c->label : std::string_view();
}

std::string_view command_shortcut(std::string_view id) {
    const Command* c = find_command(id);
    return c ? c->shortcut : std::string_view();
}

bool command_runs(std::string_view id) {
    const Command* c = find_command(id);
    // Needs both a named table and a handler.
    return c && c->table != Table::None && c->run;
}

std::uint8_t modifier_bits(const ui::Modifiers& m) {
    return std::uint8_t((m.ctrl ? kModCtrl : 0) | (m.shift ? kModShift : 0) | (m.alt ? kModAlt : 0) |
                        (m.super ? kModSuper : 0));
}

bool chord_matches(const KeyChord& chord, ui::Key key, const ui::Modifiers& mods, std::uint8_t where) {
    const std::uint8_t held = modifier_bits(mods);
    // Example: plain_key refuses all four modifier bits, so Shift with its key fails, while
    // any_mods accepts any held modifiers.
    return chord.key != ui::Key::None && chord.key == key && (chord.where & where) != 0 &&
           (held & chord.need) == chord.need && (held & chord.refuse) == 0;
}

const Command* command_for_key(ui::Key key, const ui::Modifiers& mods, std::uint8_t where) {
    for (const Command& c : command_rows())
        for (const KeyChord& k : c.keys)
            if (chord_matches(k, key, mods, where)) return &c;
    return nullptr;
}

std::vector<ui::KeyHelp> key_help_rows() {
    std::vector<const Command*> parts;
    for (const Command& c : command_rows())
        if (c.help.order > 0) parts.push_back(&c);
    // stable_sort keeps table order among parts of equal help.order, which sets their order within
    // the shared line.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const Command* a, const Command* b) { return a->help.order < b->help.order; });
    std::vector<ui::KeyHelp> lines;
    lines.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Command& c = *parts[i];
        const bool joins = i > 0 && parts[i - 1]->help.order == c.help.order;
        if (!joins) {
            lines.push_back({std::string(c.shortcut), std::string(c.help.text)});
            continue;
        }
        ui::KeyHelp& line = lines.back();
        // With the default join, shortcuts "A" and "B" give keys "A · B"; the part's text, if any,
        // joins the description after " · ".
        line.keys.append(c.help.join).append(c.shortcut);
        if (c.help.text.empty()) continue;
        if (!line.description.empty()) line.description.append(" · ");
        line.description.append(c.help.text);
    }
    return lines;
}

} // namespace tarvek::app
