/*
 * Draws the compare-changes list and computes what it shows: counts of changes by subject and
 * kind, the changed feature area as text and as per-row bars, and the filtered, optionally
 * size-sorted list of change indices. Each frame, changes_list first recomputes the counts when
 * the compared revision or its change storage differs from the keys kept in ChangesListState. It
 * then draws the header, whose controls edit cmp.filter directly, and rebuilds the shown list
 * afterwards so those edits take effect in the same frame. Rows are laid out through a list
 * clipper. The end button and a clicked row are reported through ChangesListRequests rather than
 * acted on here.
 */
#include "app/panels/changes_list.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/panels/central_panel.h"
#include "app/panels/comment_editor.h"
#include "app/sort_orders.h"
#include "base/plural.h"
#include "design/compare/texts.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

using design::ChangeKind;
using design::ChangeSubject;

// [SECTION] Counts, areas and the shown list

ui::Rgba change_kind_colour(ChangeKind kind) {
    // Each kind has its own colour; a value outside the four kinds falls through to Added's
    // colour.
    switch (kind) {
    case ChangeKind::Added:
        return ui::rgb(0x10B981);
    case ChangeKind::Removed:
        return ui::rgb(0xF43F5E);
    case ChangeKind::Moved:
        return ui::rgb(0xF59E0B);
    case ChangeKind::Changed:
        return ui::rgb(0x0EA5E9);
    }
    return ui::rgb(0x10B981);
}

// Walks every listed change once. A change whose subject is not one of kCountRows, or whose kind
// index is not below kChangeKindCount, is left out of the grid.
ChangeCounts change_counts(const design::CompareResult& result) {
    ChangeCounts out;
    for (const design::Change& ch : result.changes) {
        const auto row = std::find(kCountRows.begin(), kCountRows.end(), ch.subject);
        const std::size_t k = std::size_t(ch.kind);
        if (row != kCountRows.end() && k < design::kChangeKindCount)
            ++out.rows[std::size_t(row - kCountRows.begin())][k];
        // The area sums feature changes of every kind, and also those that are not counted because
        // their kind is out of range.
        if (ch.subject == ChangeSubject::Feature) out.feature_area_mm2 += ch.area_mm2;
    }
    // Feature changes left out past the comparison's caps still count.
    for (std::size_t k = 0; k < design::kChangeKindCount; ++k)
        out.rows[2][k] += result.changes_dropped[k];
    return out;
}

std::string feature_area_text(double feature_area_mm2, double board_area_mm2) {
    // The share is added only when the board area is positive, so a zero board area gives no
    // division. Example: 12.5 mm² on a 500 mm² board gives "· 2.5% of the board area".
    return fmt::format("Features changed cover {} mm²{}", design::format_quantity(feature_area_mm2),
                       board_area_mm2 > 0.0 ? fmt::format(" · {:.1f}% of the board area, counted per layer",
                                                          100.0 * feature_area_mm2 / board_area_mm2)
                                            : std::string());
}

float area_bar_fraction(double size_mm2, double board_area_mm2) {
    // Taking the larger of board and size keeps the ratio at or below 1 for non-negative sizes.
    // The 1e-9 floor guards the case where both are 0, where log10(1) is 0. Example: 1 mm² on a
    // 100 mm² board gives log10(101)/log10(10001) ≈ 2.004/4.000 ≈ 0.50.
    const double den = std::max(std::log10(std::max(board_area_mm2, size_mm2) * 100.0 + 1.0), 1e-9);
    double f = std::log10(size_mm2 * 100.0 + 1.0) / den;
    // A negative size can make the logarithm's argument negative, and the result NaN; the negated
    // test maps that, like any negative value, to 0.
    if (!(f >= 0.0)) f = 0.0; // NaN too
    // The 0.08 floor keeps a visible sliver for tiny changes. For example, 0.001 mm² on a 100 mm²
    // board gives about 0.01, which is raised to 0.08.
    return float(std::max(std::min(f, 1.0), 0.08));
}

std::vector<std::size_t> shown_changes(const design::CompareResult& result, const ChangeFilter& filter) {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < result.changes.size(); ++i)
        if (change_matches_filter(filter, result.changes[i])) shown.push_back(i);
    // With fewer than two entries there is nothing to order; the direction comes from
    // largest_first.
    if (shown.size() >= 2) sort_changes_by_area(shown, result.changes, filter.largest_first);
    return shown;
}

// [SECTION] The list

namespace {

// The lower-case subject word that goes into each row's title, such as "Added component · …".
std::string_view subject_lower(ChangeSubject s) {
    switch (s) {
    case ChangeSubject::Layer:
        return "layer";
    case ChangeSubject::Component:
        return "component";
    case ChangeSubject::Net:
        return "net";
    case ChangeSubject::Feature:
        return "feature";
    case ChangeSubject::Plane:
        return "plane";
    }
    return "layer";
}

// Plane detection is by layer: any layer flagged negative counts.
bool has_plane_layer(const engine::OpenDesign& d) {
    return std::any_of(d.design.board.layers.begin(), d.design.board.layers.end(),
                       [](const board::BoardLayer& l) { return l.negative; });
}

// The header: names and the end button, counts, area, switches, subject choice, kind chips, search.
void changes_header(ui::UiCtx& ui, float width, const std::string& before, const std::string& after,
                    const ChangesListState& st, double board_area, ChangeFilter& filter, bool& end) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const bool planes = st.planes;
    ImFont* f12 = ui.font(ui::Family::Proportional, ui::font_size(12));
    ImFont* f11 = ui.font(ui::Family::Proportional, ui::font_size(11));
    ImFont* f115 = ui.font(ui::Family::Proportional, ui::font_size(11.5f));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ui::colored_label(fmt::format("Before  {}", before), f12, c.muted_foreground);
    ui::colored_label(fmt::format("After    {}", after), f12, c.muted_foreground);
    ImGui::EndGroup();
    const float names_h = ImGui::GetItemRectSize().y;
    const ImVec2 after_names = ImGui::GetCursorScreenPos();
    // The 28-pixel end button sits at the right edge and is centred against the two name lines;
    // when it is taller than the names, the offset is clamped to 0.
    ImGui::SetCursorScreenPos({p.x + width - 28, p.y + std::max(0.0f, (names_h - 28) / 2)});
    if (ui::icon_button(ui, ui::icon::kX, "End compare", false).clicked) end = true;
    // Resumes below whichever is lower, the names or the button, so that the grid never overlaps
    // the button.
    ImGui::SetCursorScreenPos({after_names.x, std::max(after_names.y, ImGui::GetCursorScreenPos().y)});
    // Subtracting ItemSpacing.y leaves a gap of exactly 6 pixels once the toolkit adds its own
    // spacing; the later Dummy calls do the same with their sizes.
    ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});

    // Counts by subject and kind: they follow the comparison, not the filter.
    {
        const ImVec2 g = ImGui::GetCursorScreenPos();
        static constexpr std::array<std::string_view, 5> kRowTitles = {"Components", "Nets", "Features",
                                                                       "Planes", "Layers"};
        float first_w = 0.0f;
        for (std::size_t r = 0; r < kRowTitles.size(); ++r)
            first_w = std::max(first_w, text_width(f12, kRowTitles[r]));
        // A column is as wide as its widest cell, as a grid's are: large counts must not run into the
        // next column.
        std::array<float, 4> col_w{};
        for (std::size_t k = 0; k < 4; ++k) {
            col_w[k] = text_width(f11, design::change_kind_text(ChangeKind(k)));
            for (std::size_t r = 0; r < kRowTitles.size(); ++r)
                if (kCountRows[r] != ChangeSubject::Plane || planes)
                    col_w[k] = std::max(col_w[k], text_width(f12, fmt::format("{}", st.counts.rows[r][k])));
        }
        const float row_h = ui::font_points(f12);
        // The grid is drawn straight to the draw list without layout items, so the Dummy after it
        // reserves its height. The "- 3" removes the gap left after the last row.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        float x = g.x + first_w + 10;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::string_view t = design::change_kind_text(ChangeKind(k));
            dl->AddText(f11, ui::font_points(f11), {x, g.y}, ui::to_imgui(change_kind_colour(ChangeKind(k))),
                        t.data(), t.data() + t.size());
            x += col_w[k] + 10;
        }
        float y = g.y + row_h + 3;
        for (std::size_t r = 0; r < kRowTitles.size(); ++r) {
            if (kCountRows[r] == ChangeSubject::Plane && !planes) continue;
            dl->AddText(f12, row_h, {g.x, y}, ui::to_imgui(c.foreground), kRowTitles[r].data(),
                        kRowTitles[r].data() + kRowTitles[r].size());
            float cx = g.x + first_w + 10;
            for (std::size_t k = 0; k < 4; ++k) {
                const std::uint64_t n = st.counts.rows[r][k];
                const std::string t = fmt::format("{}", n);
                // Zero counts are muted so that the non-zero ones stand out.
                dl->AddText(f12, row_h, {cx, y}, ui::to_imgui(n ? c.foreground : c.muted_foreground),
                            t.c_str());
                cx += col_w[k] + 10;
            }
            y += row_h + 3;
        }
        ImGui::Dummy({width, y - g.y - 3});
    }
    ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
    ui::colored_label(feature_area_text(st.counts.feature_area_mm2, board_area), f115, c.muted_foreground);
    ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
    // Each switch under an id of its own: the two would otherwise share one, and with it the click
    // (the second never toggles) and the animation (pulled between two values, both look off).
    const auto switch_row = [&](const char* id, bool& value, std::string_view label) {
        ImGui::PushID(id);
        ui::checkbox(ui, value);
        ImGui::PopID();
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ui::colored_label(label, f12, c.foreground);
    };
    switch_row("mark", filter.mark_on_board, "Mark changes on the board");
    switch_row("largest", filter.largest_first, "Largest first");
    ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
    // The values are the filter's subject codes as the segmented control stores them; the Planes
    // choice appears only when either revision has a plane layer.
    std::vector<ui::SegmentChoice<std::uint8_t>> subjects = {
        {"All", 255, ""}, {"Parts", 1, ""}, {"Nets", 2, ""}, {"Features", 3, ""}};
    if (planes) subjects.push_back({"Planes", 4, ""});
    subjects.push_back({"Layers", 0, ""});
    ui::segmented(ui, filter.subject, std::span<const ui::SegmentChoice<std::uint8_t>>(subjects), false);
    ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
    // One chip per kind: a click flips whether the kind is listed.
    const float right = ImGui::GetCursorScreenPos().x + width;
    for (std::size_t k = 0; k < 4; ++k) {
        const ui::Rgba kc = change_kind_colour(ChangeKind(k));
        ui::ButtonSpec b;
        b.text = std::string(design::change_kind_text(ChangeKind(k)));
        b.font = f115;
        b.rounding = 6;
        b.stroke_width = 0;
        if (filter.shown_kinds[k]) {
            b.text_color = chip_text_colour(kc, c);
            b.fill = chip_tint(kc);
        } else {
            b.text_color = c.muted_foreground;
            b.fill = ui::Rgba{};
        }
        if (k) {
            ImGui::SameLine(0, 4);
            // Estimates the chip's width from its text and frame padding, and starts a new line
            // when the chip would pass the right edge of the header.
            const float w = text_width(f115, b.text) + ImGui::GetStyle().FramePadding.x * 2;
            if (ImGui::GetCursorScreenPos().x + w > right) ImGui::NewLine();
        }
        // Pushes the kind as an ID so that chips are told apart even when their labels match.
        ImGui::PushID(int(k));
        if (ui::add_button(ui, b).clicked) filter.shown_kinds[k] = !filter.shown_kinds[k];
        ImGui::PopID();
    }
    ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
    text_field("##change-search", "Search name, layer, detail…", filter.search, width);
}

} // namespace

void changes_list(ui::UiCtx& ui, const engine::OpenDesign& open, Comparison& cmp, ChangesListState& st,
                  ChangesListRequests& requests) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const design::CompareResult& result = cmp.result;
    // The lists are keyed by the revision's address and the address of its changes' storage. A new
    // comparison or reallocated changes marks them fresh, and a fresh list rebuilds the counts and
    // forces the shown list to rebuild.
    const bool fresh = st.result_key != cmp.revision.get() || st.changes_key != result.changes.data();
    if (fresh || !st.counts_valid) {
        st.counts = change_counts(result);
        st.planes = has_plane_layer(open) || (cmp.revision && has_plane_layer(*cmp.revision));
        st.counts_valid = true;
        st.shown_valid = false;
    }
    const float width = ImGui::GetWindowWidth();
    const ImVec2 win = ImGui::GetWindowPos();

    // 1. Header.
    bool end = false;
    ImGui::SetCursorScreenPos({win.x + 12, ImGui::GetCursorScreenPos().y + 8});
    ImGui::BeginGroup();
    // The width is narrowed by 24 to match the 12-pixel margin on each side. With no revision, the
    // "After" name is empty.
    changes_header(ui, width - 24, open.design.name, cmp.revision ? cmp.revision->design.name : std::string(),
                   st, result.board_area_mm2, cmp.filter, end);
    ImGui::EndGroup();
    ImGui::Dummy({0, 8 - ImGui::GetStyle().ItemSpacing.y});

    // 2. The shown list, after the header so that its changes apply in this frame.
    if (fresh || !st.shown_valid || st.filtered_by != cmp.filter) {
        st.shown = shown_changes(result, cmp.filter);
        st.filtered_by = cmp.filter;
        st.result_key = cmp.revision.get();
        st.changes_key = result.changes.data();
        st.shown_valid = true;
        // Counts rebuilds only; nothing here reads it.
        ++st.builds;
    }

    // 3. Count line.
    ImGui::SetCursorScreenPos({win.x + 14, ImGui::GetCursorScreenPos().y});
    // For example: "3 of 10 changes". The noun follows the total, not the shown count.
    ui::colored_label(fmt::format("{} of {} {}", st.shown.size(), result.changes.size(),
                                  count_noun(result.changes.size(), "change", "changes")),
                      ui.font(ui::Family::Proportional, ui::font_size(11.5f)), c.muted_foreground);

    // 4. Rows: only those in view.
    std::optional<std::size_t> clicked;
    const std::optional<std::size_t> selected = cmp.selected;
    ImGui::SetCursorScreenPos({win.x, ImGui::GetCursorScreenPos().y});
    ImGui::BeginChild("changes-rows", {width, 0}, false, ImGuiWindowFlags_NoBackground);
    {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ImFont* title_font = ui::medium_font(ui, 12);
        ImFont* line_font = ui.font(ui::Family::Proportional, 11); // a fixed size
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        const double board = result.board_area_mm2;
        ImGuiListClipper clipper;
        // The clipper takes an int, so the count is capped. The step of 38 + spacing matches each
        // row's 38-pixel button plus the item spacing the toolkit adds after it.
        clipper.Begin(int(std::min<std::size_t>(st.shown.size(), INT32_MAX)), 38 + spacing);
        while (clipper.Step()) {
            for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
                const std::size_t index = st.shown[std::size_t(r)];
                // An index that is out of range still takes a row's height, so that the clipper's
                // positions stay consistent.
                if (index >= result.changes.size()) {
                    ImGui::Dummy({1, 38});
                    continue;
                }
                const design::Change& ch = result.changes[index];
                const ImVec2 p = ImGui::GetCursorScreenPos();
                const float w = ImGui::GetContentRegionAvail().x;
                // Every row's button has the same label, so the row number makes each ID distinct.
                ImGui::PushID(r);
                // The width is held at 1 or more because the toolkit's invisible button needs a
                // non-zero size.
                if (ImGui::InvisibleButton("change", {std::max(w, 1.0f), 38})) clicked = index;
                const bool hovered = ImGui::IsItemHovered();
                ImGui::PopID();
                const ImVec2 i0{p.x + 8, p.y + 1}, i1{p.x + w - 8, p.y + 37};
                const ui::Rgba kc = change_kind_colour(ch.kind);
                // The highlight follows the selected change index or the hover. The narrow bar
                // after it is the kind's colour stripe.
                if (selected == index || hovered) dl->AddRectFilled(i0, i1, ui::to_imgui(c.row_highlight), 6);
                dl->AddRectFilled({i0.x + 4, i0.y + 6}, {i0.x + 7, i1.y - 6}, ui::to_imgui(kc), 2);
                const bool bar = ch.area_mm2 > 0.0;
                if (bar) {
                    const float mid = (i0.y + i1.y) / 2;
                    // A 32-pixel track in the muted colour, with the kind-coloured fill scaled by
                    // area_bar_fraction.
                    dl->AddRectFilled({i1.x - 38, mid - 2}, {i1.x - 6, mid + 2}, ui::to_imgui(c.muted), 2);
                    dl->AddRectFilled({i1.x - 38, mid - 2},
                                      {i1.x - 38 + 32 * area_bar_fraction(ch.area_mm2, board), mid + 2},
                                      ui::to_imgui(kc), 2);
                }
                // The text clip stops 48 pixels short when there is a bar, so that long titles do
                // not run under it.
                ImGui::PushClipRect(i0, {i1.x - (bar ? 48 : 6), i1.y}, true);
                const std::string title = fmt::format("{} {} · {}", design::change_kind_text(ch.kind),
                                                      subject_lower(ch.subject), ch.title);
                dl->AddText(title_font, ui::font_points(title_font), {i0.x + 14, i0.y + 4},
                            ui::to_imgui(c.foreground), title.c_str());
                // Joins layer and detail with "·" when both are present; otherwise it shows
                // whichever one is there, or nothing.
                const std::string second = !ch.layer_name.empty() && !ch.detail.empty()
                                               ? fmt::format("{} · {}", ch.layer_name, ch.detail)
                                               : (ch.layer_name.empty() ? ch.detail : ch.layer_name);
                dl->AddText(line_font, ui::font_points(line_font), {i0.x + 14, i0.y + 21},
                            ui::to_imgui(c.muted_foreground), second.c_str());
                ImGui::PopClipRect();
                // The tooltip's percentage needs a positive board area, as in feature_area_text.
                if (hovered && bar && board > 0.0)
                    ImGui::SetTooltip("%s", fmt::format("{} mm², {:.2f}% of the board area",
                                                        design::format_quantity(ch.area_mm2),
                                                        100.0 * ch.area_mm2 / board)
                                                .c_str());
            }
        }
        clipper.End();
    }
    ImGui::EndChild();

    // Both fields are written every frame, so a frame without a click clears clicked.
    requests.end = end;
    requests.clicked = clicked;
}

} // namespace tarvek::app
