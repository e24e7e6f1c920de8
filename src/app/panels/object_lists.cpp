/*
 * Keeps filtered row lists for the component and net lists of the side panel and draws them as
 * scrolling lists that only lay out the rows in view. For each installed design (`generation`),
 * the names are lower-cased once into LoweredTexts pools. For each new filter, the previous rows
 * are either narrowed or built again, and a count line is formatted. component_list and net_list
 * refresh their rows every frame before drawing, show that count, and return the index of a
 * clicked row. The selection readers ignore any selection made on the compared revision, so its
 * indexes never mark rows of the open design.
 */
#include "app/panels/object_lists.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>
#include <imgui.h>

#include "app/panels/side_panel.h"
#include "app/sort_orders.h"
#include "base/plural.h"
#include "base/text.h"
#include "ui/fonts.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

// [SECTION] Matching

void LoweredTexts::clear() {
    pool_.clear();
    ends_.clear();
}

// Appends the lower-cased text to one shared pool and records where it ends, so the texts sit back
// to back with a single end offset each.
void LoweredTexts::add(std::string_view text) {
    // ASCII lower-cases byte by byte, as the full mapping would; anything else goes through the table.
    if (std::all_of(text.begin(), text.end(),
                    [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        for (char ch : text)
            pool_.push_back(ascii_lower(ch));
    } else {
        pool_ += to_unicode_lower(text);
    }
    // ends_ holds cumulative offsets into pool_: adding "R1" and then "C10" stores the ends 2 and
    // 5.
    ends_.push_back(pool_.size());
}

namespace {

bool contains(std::string_view text, std::string_view filter) {
    return text.find(filter) != std::string_view::npos;
}

// An empty filter matches every component. Otherwise the filter must appear as a substring of the
// designator, part or package. The filter must already be lower-cased, like the stored texts.
bool component_matches(const ObjectListState& s, std::size_t i, std::string_view filter) {
    return filter.empty() || contains(s.designators[i], filter) || contains(s.parts[i], filter) ||
           contains(s.packages[i], filter);
}

// True when `rows` can be narrowed instead of built again: same design, and every text holding the new
// filter also holds the old one.
bool can_narrow(const FilteredRows& rows, std::uint64_t generation, std::string_view lowered) {
    // This is a substring test on the lowered filters. Going from "r" to "r1" narrows the existing
    // rows. Going back from "r1" to "r" fails the test, and the rows are built again from scratch.
    return rows.generation == generation && contains(lowered, rows.lowered);
}

template <class Match> void narrow(std::vector<std::uint32_t>& rows, Match match) {
    // remove_if keeps the surviving entries in their order, so narrowed rows stay in the order
    // they were first built.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](std::uint32_t i) { return !match(i); }),
               rows.end());
}

} // namespace

std::optional<std::size_t> next_filtered_component(ComponentFilterIter& it) {
    // The end is capped at the number of stored designators. Each call advances `next` past the
    // index it examined, so repeated calls resume where the last one stopped. It returns nullopt
    // once the range is used up.
    const std::size_t end = std::min(it.end, it.lists->designators.size());
    while (it.next < end) {
        const std::size_t i = it.next++;
        if (component_matches(*it.lists, i, it.filter)) return i;
    }
    return std::nullopt;
}

bool refresh_component_rows(ObjectListState& s, std::uint64_t generation,
                            std::span<const design::PlacedComponent> components, std::string_view filter) {
    FilteredRows& f = s.components;
    // This compares the raw filter, not the lowered one. Returning false means the rows and the
    // count line are already current.
    if (f.generation == generation && f.filter == filter) return false;
    // The lower-cased texts are rebuilt only for a new design; a new filter reuses them.
    if (s.component_texts_generation != generation) {
        s.designators.clear(), s.parts.clear(), s.packages.clear();
        for (const design::PlacedComponent& c : components) {
            s.designators.add(c.designator);
            s.parts.add(c.part);
            s.packages.add(c.package);
        }
        s.component_texts_generation = generation;
    }
    // The filter is lowered with the same mapping as the stored texts, which makes the match
    // case-insensitive.
    std::string lowered = to_unicode_lower(filter);
    if (can_narrow(f, generation, lowered)) {
        narrow(f.rows, [&](std::uint32_t i) { return component_matches(s, i, lowered); });
    } else {
        f.rows.clear();
        // The scan runs over indexes 0 to components.size(), so the rows list components in their
        // original order.
        ComponentFilterIter it{&s, lowered, 0, components.size()};
        while (auto i = next_filtered_component(it))
            f.rows.push_back(std::uint32_t(*i));
    }
    f.generation = generation;
    f.filter.assign(filter);
    f.lowered = std::move(lowered);
    // For example, 3 matches among 120 components gives "3 of 120 components".
    f.counter = fmt::format("{} of {} {}", f.rows.size(), components.size(),
                            count_noun(components.size(), "component", "components"));
    return true;
}

bool refresh_net_rows(ObjectListState& s, std::uint64_t generation, std::span<const std::string> net_names,
                      std::string_view filter) {
    FilteredRows& f = s.nets;
    if (f.generation == generation && f.filter == filter) return false;
    if (s.net_texts_generation != generation) {
        s.net_names.clear();
        for (const std::string& n : net_names)
            s.net_names.add(n);
        // Sorting the whole list once keeps every filtered list in name order: a stable order of a
        // subsequence is the subsequence of the stable order.
        std::vector<std::size_t> order(net_names.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        sort_nets_by_name(order, net_names);
        // Net indexes in name order, kept for every later rebuild of the rows under this design.
        s.nets_by_name.assign(order.begin(), order.end());
        s.net_texts_generation = generation;
    }
    std::string lowered = to_unicode_lower(filter);
    // An empty filter keeps every net, as with components.
    auto match = [&](std::uint32_t i) { return lowered.empty() || contains(s.net_names[i], lowered); };
    if (can_narrow(f, generation, lowered)) {
        narrow(f.rows, match);
    } else {
        f.rows.clear();
        // A rebuild walks the name order, so the resulting rows come out sorted by name.
        for (std::uint32_t i : s.nets_by_name)
            if (match(i)) f.rows.push_back(i);
    }
    f.generation = generation;
    f.filter.assign(filter);
    f.lowered = std::move(lowered);
    f.counter = fmt::format("{} of {} {}", f.rows.size(), net_names.size(),
                            count_noun(net_names.size(), "net", "nets"));
    return true;
}

// [SECTION] What the lists read of the selection

// A selection made on the compared revision indexes that revision's lists, not the open design's.
std::span<const std::uint64_t> selected_component_indices(const Picks& picks) {
    // An empty span means no component row is marked.
    if (picks.selection_on_compared) return {};
    if (const auto* list = picks.selection.components()) return *list;
    return {};
}

std::optional<std::uint32_t> highlighted_net_index(const Picks& picks) {
    // A net is highlighted only when the selection is a net and it was made on the open design.
    if (const NetSelection* net = picks.selection.net(); net && !picks.selection_on_compared)
        return net->index;
    return std::nullopt;
}

std::optional<board::BoundingBox> highlighted_net_box(const Picks& picks) {
    if (const NetSelection* net = picks.selection.net(); net && !picks.selection_on_compared) return net->box;
    return std::nullopt;
}

// [SECTION] Drawing

namespace {

constexpr float kComponentRow = 30.0f;
constexpr float kNetRow = 28.0f;

// A scroll area filling the rest of the tab whose rows are 1 point apart; `row(i)` draws row i.
template <class DrawRow> void clipped_rows(const char* id, std::size_t count, float row_height, DrawRow row) {
    // Size {0,0} fills the rest of the tab.
    ImGui::BeginChild(id, {0, 0}, false);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {ImGui::GetStyle().ItemSpacing.x, 1.0f});
    ImGuiListClipper clipper;
    // With 1 point of item spacing, each row occupies row_height + 1. Giving the clipper that
    // exact step lets it place and skip rows without measuring them.
    clipper.Begin(int(std::min<std::size_t>(count, INT32_MAX)), row_height + 1.0f);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            row(std::size_t(i));
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

} // namespace

std::optional<std::uint64_t> component_list(ui::UiCtx& ui,
                                            std::span<const design::PlacedComponent> components,
                                            std::uint64_t generation, std::string_view list_filter,
                                            const Picks& picks, ObjectListState& s) {
    refresh_component_rows(s, generation, components, list_filter);
    ui::muted_label_sized(ui, s.components.counter, 11.5f);
    ImGui::Dummy({0, 4});
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const std::span<const std::uint64_t> selected = selected_component_indices(picks);
    ImFont* designator_font = ui::medium_font(ui, 13);
    ImFont* part_font = ui.font(ui::Family::Proportional, ui::font_size(12));
    ImFont* side_font = ui.font(ui::Family::Proportional, ui::font_size(11));
    std::optional<std::uint64_t> clicked;
    clipped_rows("##components", s.components.rows.size(), kComponentRow, [&](std::size_t pos) {
        const std::size_t i = s.components.rows[pos];
        // Skips any row whose stored index is past the current components.
        if (i >= components.size()) return;
        const design::PlacedComponent& comp = components[i];
        // A linear search through the selected indexes for each row that is drawn.
        const bool marked = std::find(selected.begin(), selected.end(), i) != selected.end();
        // The row's ID is its position in the filtered list, not the component index.
        const panel_rows::Row r = panel_rows::list_row(int(pos), kComponentRow, marked, 18, c);
        if (r.clicked) clicked = i;
        // The click has already been read at this point. Only the drawing is skipped for a row
        // outside the view.
        if (!ImGui::IsItemVisible()) return;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float left = r.min.x + 8, right = r.max.x - 8;
        const std::string_view side = comp.bottom ? "bottom" : "top";
        const float side_w = panel_rows::text_width(side_font, side);
        dl->AddText(side_font, panel_rows::text_height(side_font),
                    {right - side_w, r.min.y + (kComponentRow - panel_rows::text_height(side_font)) / 2},
                    ui::to_imgui(c.muted_foreground), side.data(), side.data() + side.size());
        // The side tag is drawn at the right end first. The designator gets the space left of it
        // minus an 8-point gap, and never less than zero.
        const float room = std::max(0.0f, right - side_w - 8 - left);
        const float des_w = std::min(room, panel_rows::text_width(designator_font, comp.designator));
        panel_rows::ellipsis_text(
            dl, designator_font,
            {left, r.min.y + (kComponentRow - panel_rows::text_height(designator_font)) / 2}, room,
            c.foreground, comp.designator);
        // Shows the part, or the package when the part is empty.
        const std::string_view second = comp.part.empty() ? std::string_view(comp.package) : comp.part;
        const float x = left + des_w + 8;
        // The second text starts 8 points after the designator's drawn width. It is drawn only if
        // some space remains before the side tag. For example, with left 8, right 292, a 30-point
        // tag and a 60-point designator, it starts at 76 and gets 178 points.
        if (right - side_w - 8 > x)
            panel_rows::ellipsis_text(dl, part_font,
                                      {x, r.min.y + (kComponentRow - panel_rows::text_height(part_font)) / 2},
                                      right - side_w - 8 - x, c.muted_foreground, second);
    });
    return clicked;
}

std::optional<std::uint32_t> net_list(ui::UiCtx& ui, const design::NetTables& nets, std::uint64_t generation,
                                      std::string_view list_filter, const Picks& picks, ObjectListState& s) {
    const auto& names = nets.net_names;
    const auto& shapes = nets.net_shapes;
    refresh_net_rows(s, generation, names, list_filter);
    ui::muted_label_sized(ui, s.nets.counter, 11.5f);
    ImGui::Dummy({0, 4});
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const std::optional<std::uint32_t> highlighted = highlighted_net_index(picks);
    ImFont* name_font = ui.font(ui::Family::Proportional, ui::font_size(13));
    ImFont* count_font = ui.font(ui::Family::Proportional, ui::font_size(11));
    std::optional<std::uint32_t> clicked;
    clipped_rows("##nets", s.nets.rows.size(), kNetRow, [&](std::size_t pos) {
        const std::uint32_t n = s.nets.rows[pos];
        if (n >= names.size() || n >= shapes.size()) return;
        const panel_rows::Row r = panel_rows::list_row(int(pos), kNetRow, highlighted == n, 16, c);
        if (r.clicked) clicked = n;
        if (!ImGui::IsItemVisible()) return;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float left = r.min.x + 8, right = r.max.x - 8;
        char buf[24];
        // The net's shape count, written into a small stack buffer. Twenty-four characters hold
        // any 64-bit count.
        const auto end = fmt::format_to_n(buf, sizeof buf, "{}", shapes[n].size()).out;
        const std::string_view count(buf, std::size_t(end - buf));
        const float count_w = panel_rows::text_width(count_font, count);
        dl->AddText(count_font, panel_rows::text_height(count_font),
                    {right - count_w, r.min.y + (kNetRow - panel_rows::text_height(count_font)) / 2},
                    ui::to_imgui(c.muted_foreground), count.data(), count.data() + count.size());
        const float room = std::max(0.0f, right - count_w - 8 - left);
        const ImVec2 at{left, r.min.y + (kNetRow - panel_rows::text_height(name_font)) / 2};
        const bool cut = panel_rows::ellipsis_text(dl, name_font, at, room, c.foreground, names[n]);
        // The full name is shown only when it was cut and the pointer is over the name itself.
        if (cut && r.hovered &&
            ImGui::IsMouseHoveringRect(at, {at.x + room, at.y + panel_rows::text_height(name_font)}))
            ImGui::SetTooltip("%.*s", int(names[n].size()), names[n].data());
    });
    return clicked;
}

} // namespace tarvek::app
