/*
 * Builds the command palette's rows and ranks them against a query. palette_entries flattens the
 * command tables into one PaletteEntry list, adding the open design's layers, components, nets and
 * review comments when there is a design; PaletteMatch::entry is an index into that list.
 * PaletteMatcher walks the list lazily and scores each entry with the fuzzy scorer. palette_rows
 * drains the matcher, sorts by score only when the query is not blank, and cuts the result to
 * kPaletteRows. The matcher holds a reference to the entries, so the list must outlive it and stay
 * unchanged while next is called.
 */
#include "app/commands/palette.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "engine/open_design.h"
#include "ui/icons.h"
#include "ui/text_match.h"

namespace tarvek::app {

namespace {

constexpr std::string_view kCommandsSection = "Commands";
constexpr std::string_view kCommentsSection = "Comments";

constexpr std::string_view kGear = ui::icon::kSettings;

// The first line of a comment's body, without a carriage return before its line feed.
std::string_view first_line(std::string_view body) {
    // A body with no line feed is returned whole; "Fix\r\nmore" yields "Fix".
    const std::size_t lf = body.find('\n');
    if (lf == std::string_view::npos) return body;
    std::string_view line = body.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

} // namespace

// Any status other than 1 or 2, negative values included, reads as "Open".
std::string_view comment_status_text(int status) {
    switch (status) {
    case 1:
        return "Resolved";
    case 2:
        return "Rejected";
    default:
        return "Open";
    }
}

std::vector<PaletteEntry> palette_entries(const engine::OpenDesign* design) {
    std::vector<PaletteEntry> out;
    // The reserve counts every possible row, so it can exceed the final size when commands are
    // skipped, and no push_back below reallocates.
    std::size_t size = commands_table().size() + shell_commands_table().size();
    if (design)
        size += design->design.layer_styles.size() + design->design.components.size() +
                design->design.net_tables.net_names.size() + design->review.comments.size();
    out.reserve(size);
    for (const Command& c : commands_table()) {
        // Commands that can't run now are dropped. Without a design only "file.open" of this table
        // survives, while the shell commands below are always added.
        if (!command_runs(c.id) || (!design && c.id != "file.open")) continue;
        out.push_back({std::string(c.label), std::string(c.shortcut), command_item(c.id), kCommandsSection,
                       c.icon.empty() ? kGear : c.icon});
    }
    // The window's own commands all show the gear.
    for (const ShellCommand& c : shell_commands_table())
        out.push_back(
            {std::string(c.label), std::string(c.shortcut), command_item(c.id), kCommandsSection, kGear});
    if (!design) return out;
    const design::Design& d = design->design;
    for (std::size_t i = 0; i < d.layer_styles.size(); ++i)
        out.push_back({d.layer_styles[i].name, d.layer_styles[i].group, palette_item::Layer{i}, "Layers",
                       ui::icon::kLayers});
    for (std::size_t i = 0; i < d.components.size(); ++i) {
        const design::PlacedComponent& c = d.components[i];
        // The detail is the part, or the package when the part is empty.
        out.push_back({c.designator, c.part.empty() ? c.package : c.part, palette_item::Component{i},
                       "Components", ui::icon::kCpu});
    }
    const auto& nets = d.net_tables.net_names;
    for (std::size_t i = 0; i < nets.size(); ++i)
        out.push_back({nets[i], {}, palette_item::Net{std::uint32_t(i)}, "Nets", ui::icon::kWaypoints});
    const auto& comments = design->review.comments;
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const review::Comment& c = comments[i];
        // Comments are numbered from one in list order, so the third reads "#3 " plus its first
        // line, with "author · Open" as detail. The item keeps the comment's id, not its position.
        out.push_back({fmt::format("#{} {}", i + 1, first_line(c.body)),
                       fmt::format("{} · {}", c.author, comment_status_text(int(c.status))),
                       palette_item::Comment{c.id}, kCommentsSection, ui::icon::kMessageSquare});
    }
    return out;
}

PaletteMatcher::PaletteMatcher(const std::vector<PaletteEntry>& entries, std::string_view query)
    : entries_(entries), query_(trim_unicode(query)) {}

std::optional<PaletteMatch> PaletteMatcher::next() {
    // Declared outside the loop so the label-plus-detail string keeps its capacity from one entry
    // to the next.
    std::string full;
    while (pos_ < entries_.size()) {
        const std::size_t i = pos_++;
        const PaletteEntry& e = entries_[i];
        // With nothing typed only commands and comments are offered; layers, components and nets
        // would bury them.
        if (query_.empty() && e.section != kCommandsSection && e.section != kCommentsSection) continue;
        const std::optional<std::int32_t> label = ui::fuzzy_score(query_, e.label);
        full.assign(e.label).append(" ").append(e.detail);
        const std::optional<std::int32_t> whole = ui::fuzzy_score(query_, full);
        // An entry is kept if the query matches either the label alone or the label followed by
        // its detail.
        if (!label && !whole) continue;
        // A match in the label counts 40 more than the same letters found in the detail.
        const std::int32_t score = label && (!whole || *whole < *label + 40) ? *label + 40 : *whole;
        return PaletteMatch{score, i};
    }
    return std::nullopt;
}

std::optional<PaletteMatch> next_palette_match(PaletteMatcher& matcher) {
    return matcher.next();
}

void sort_palette_results(std::vector<PaletteMatch>& matches) {
    std::stable_sort(matches.begin(), matches.end(), [](const PaletteMatch& a, const PaletteMatch& b) {
        // Equal scores fall back to the entry index, so the order is fully determined.
        return a.score != b.score ? a.score > b.score : a.entry < b.entry;
    });
}

std::vector<PaletteMatch> palette_rows(const std::vector<PaletteEntry>& entries, std::string_view query) {
    std::vector<PaletteMatch> matches;
    matches.reserve(4);
    PaletteMatcher m(entries, query);
    while (auto match = next_palette_match(m))
        matches.push_back(*match);
    // A blank query leaves the matches in entry order, commands first, instead of ranking them by
    // score.
    if (!trim_unicode(query).empty()) sort_palette_results(matches);
    // Cutting after the sort keeps the 60 best. With a blank query it keeps the first 60 in entry
    // order.
    if (matches.size() > kPaletteRows) matches.resize(kPaletteRows);
    return matches;
}

} // namespace tarvek::app
