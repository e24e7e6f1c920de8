/*
 * Groups placed components into bill-of-materials lines and draws them as a sortable table with a
 * Columns menu. build_bom_rows makes the lines and bom_column_list derives the full column list
 * from them. sort_bom_rows orders the lines, shown_bom_columns filters the columns, and
 * fit_bom_widths sizes them for data_table. bom_view keeps each of these results in BomViewState
 * and redoes one only when its input changes: the design generation, the sort, the column
 * preference, or a hash of fonts, sort and shown columns for the measured widths. Clicks are never
 * acted on here; they are written into BomRequests for the caller.
 */
#include "app/panels/bom_table.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>

#include "app/sort_orders.h"
#include "base/plural.h"
#include "base/text.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

// [SECTION] Lines and columns

namespace {

// The value of the first attribute named "value" in any ASCII case.
std::string_view value_of(const design::PlacedComponent& c) {
    // Properties are scanned in order, so if both "Value" and "VALUE" exist the first one listed
    // wins. With no match the empty view is returned, which groups the component with others that
    // have no value.
    for (const auto& [name, value] : c.properties)
        if (eq_ignore_case(name, "value")) return value;
    return {};
}

// The value of the first attribute named exactly `name`, or the empty text.
std::string_view attribute_of(const design::PlacedComponent& c, std::string_view name) {
    // Unlike value_of this compares case-sensitively. An attribute that is missing and one that is
    // present but empty both give the empty text, so the merge below treats them alike.
    for (const auto& [n, value] : c.properties)
        if (n == name) return value;
    return {};
}

// The comparison ignores case, so an attribute named "qty" or "PART" is not offered as a column of
// its own and cannot shadow a fixed column in bom_cell_text.
bool is_fixed_column(std::string_view name) {
    for (std::string_view f : DEFAULT_BOM_COLUMNS)
        if (eq_ignore_case(name, f)) return true;
    return false;
}

} // namespace

// The map keys are views into `components`, so the map must not outlive the span; it is local for
// that reason. Keys compare byte for byte, so "10k" and "10K" make separate lines.
std::vector<BomRow> build_bom_rows(std::span<const design::PlacedComponent> components) {
    std::vector<BomRow> rows;
    // Key: part, package, value, fitted (bytes compared exactly).
    std::map<std::tuple<std::string_view, std::string_view, std::string_view, bool>, std::size_t> line_of;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const design::PlacedComponent& c = components[i];
        const std::string_view value = value_of(c);
        // The index stored is the one the line gets if it is new, which is why push_back follows
        // only when `fresh`. For example, with R1 and R2 both (RES, 0402, 10k, fitted) and C1
        // different, rows become [R1,R2] and [C1].
        auto [it, fresh] = line_of.try_emplace({c.part, c.package, value, c.populated}, rows.size());
        if (fresh) {
            BomRow r;
            r.part = c.part;
            r.package = c.package;
            r.value = std::string(value);
            r.fitted = c.populated;
            rows.push_back(std::move(r));
        }
        rows[it->second].components.push_back(i);
    }
    // Second pass: every line already has at least one component, so front() below is valid and
    // `side` is always set.
    for (BomRow& r : rows) {
        bool top = false, bottom = false;
        std::vector<std::string_view> names;
        for (std::size_t k = 0; k < r.components.size(); ++k) {
            const design::PlacedComponent& c = components[r.components[k]];
            if (k) r.designators += ", ";
            r.designators += c.designator;
            (c.bottom ? bottom : top) = true;
            for (const auto& [name, value] : c.properties)
                names.push_back(name);
        }
        // A line with R1 on top and R2 on the bottom gives "both"; one with only bottom components
        // gives "bottom"; any other line gives "top".
        r.side = top && bottom ? "both" : (bottom ? "bottom" : "top");
        // Sorting and then unique collects each attribute name once across the line's components,
        // in byte order, which is the order `attributes` keeps.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        r.attributes.reserve(names.size());
        for (std::string_view name : names) {
            // A component lacking the attribute compares as empty. So R1 with tolerance "1%" and
            // R2 with none gives "(varies)", as does "1%" against "5%".
            const std::string_view first = attribute_of(components[r.components.front()], name);
            bool same = true;
            // The scan stops at the first mismatch; the result is already "(varies)" from then on.
            for (std::size_t k = 1; k < r.components.size() && same; ++k)
                same = attribute_of(components[r.components[k]], name) == first;
            r.attributes.emplace_back(std::string(name), same ? std::string(first) : std::string("(varies)"));
        }
    }
    return rows;
}

// Fixed column names match exactly. Any other name is looked up in the merged attributes, so a
// "value" column shows the merged value or "(varies)", not `row.value`. An unknown name gives an
// empty cell.
std::string bom_cell_text(const BomRow& row, std::string_view column) {
    if (column == "Qty") return fmt::format("{}", row.components.size());
    if (column == "Designators") return row.designators;
    if (column == "Part") return row.part;
    if (column == "Package") return row.package;
    if (column == "Side") return std::string(row.side);
    if (column == "Fitted") return row.fitted ? "yes" : "no";
    for (const auto& [name, value] : row.attributes)
        if (name == column) return value;
    return {};
}

// The default order (Qty, then part) is always applied first; a chosen column is then sorted by
// its cell text, with the quantity also passed along as a number.
void sort_bom_rows(std::vector<BomRow>& rows, const BomSort& sort) {
    auto qty = [](const BomRow& r) { return std::uint64_t(r.components.size()); };
    sort_bom_rows_default(rows, qty, [](const BomRow& r) -> const std::string& { return r.part; });
    if (sort.column)
        sort_bom_rows_by_column(
            rows, *sort.column, sort.ascending, qty,
            [](const BomRow& r, const std::string& key) { return bom_cell_text(r, key); });
}

// Names are gathered from every line, repeats included, leaving out any that match a fixed column
// in any case; available_bom_columns turns them into the final list.
std::vector<std::string> bom_column_list(std::span<const BomRow> rows) {
    std::vector<std::string> names;
    for (const BomRow& r : rows)
        for (const auto& [name, value] : r.attributes)
            if (!is_fixed_column(name)) names.push_back(name);
    return available_bom_columns(names);
}

// Output keeps the order of `full`, not that of the preference. Preferred names the design lacks
// are dropped, and an empty preference shows no columns at all.
std::vector<std::string> shown_bom_columns(std::span<const std::string> full,
                                           const std::optional<std::vector<std::string>>& preference) {
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < full.size(); ++i) {
        const std::string& name = full[i];
        bool show;
        if (preference) {
            show = std::find(preference->begin(), preference->end(), name) != preference->end();
        } else {
            // Without a preference the first six entries of `full` are taken as the fixed columns.
            // Extra columns are matched after Unicode lower-casing, so "MPN" and "Mpn" are both
            // shown.
            const std::string lower = to_unicode_lower(name);
            show = i < DEFAULT_BOM_COLUMNS.size() || lower == "mpn" || lower == "value" ||
                   lower == "manufacturer";
        }
        if (show) shown.push_back(name);
    }
    return shown;
}

std::vector<std::string> toggle_bom_column(std::span<const std::string> shown,
                                           std::span<const std::string> full, std::string_view name) {
    return order_bom_columns(std::vector<std::string>(shown.begin(), shown.end()), full, name);
}

BomSort next_bom_sort(const BomSort& sort, const std::string& column) {
    // Clicking the column already sorted flips its direction; any other column starts ascending.
    // For example, Part ascending then Part gives Part descending, and then Qty gives Qty
    // ascending. With no column chosen, `column` never equals the name.
    if (sort.column == column) return {column, !sort.ascending};
    return {column, true};
}

// [SECTION] Column widths

float bom_min_width(std::string_view column) {
    return column == "Qty" || column == "Side" ? 40.0f : 60.0f;
}

std::vector<float> fit_bom_widths(std::span<const float> natural, std::span<const float> minimum,
                                  float available) {
    // `minimum` must be at least as long as `natural`, since it is indexed in step with it.
    constexpr float kCap = 400.0f;
    std::vector<float> w(natural.size());
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = std::isfinite(natural[i]) ? std::max(minimum[i], std::min(natural[i], kCap)) : minimum[i];
    auto capped_sum = [&](float cap) {
        float sum = 0.0f;
        for (std::size_t i = 0; i < w.size(); ++i)
            sum += std::max(minimum[i], std::min(w[i], cap));
        return sum;
    };
    float total = 0.0f;
    for (float x : w)
        total += x;
    // An infinite available width, or one that already fits, leaves the widths as they are.
    if (std::isfinite(available) && total > available) {
        float lo = 0.0f, hi = kCap;
        // Bisection finds the largest common cap that still fits; 32 halvings of 400 leave well
        // under a point of error. Example: widths 300, 200 and 100 (minimum 60) in 450 give a cap
        // of about 175, so 175, 175 and 100. If even a cap of 0 overflows, `lo` stays 0 and every
        // column drops to its minimum, so the sum can exceed `available`.
        for (int k = 0; k < 32; ++k) {
            const float mid = (lo + hi) / 2.0f;
            if (capped_sum(mid) <= available)
                lo = mid;
            else
                hi = mid;
        }
        for (std::size_t i = 0; i < w.size(); ++i)
            w[i] = std::max(minimum[i], std::min(w[i], lo));
    }
    return w;
}

// Only the exact name "Designators" matches. An empty list gives 0, which callers never index
// because they have no columns to loop over.
std::size_t bom_remainder_column(std::span<const std::string> columns) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == "Designators") return i;
    return columns.empty() ? 0 : columns.size() - 1;
}

// [SECTION] The view

namespace {

// A whole-point width as the table key takes it: rounded half away from zero, saturated, NaN as 0.
std::int32_t whole_points(float v) {
    // Rounding to whole points keeps sub-point jitter in the available width from changing the
    // table key and discarding dragged widths. For example 12.5 gives 13 and -12.5 gives -13.
    if (std::isnan(v)) return 0;
    const double r = std::round(double(v));
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return std::int32_t(r);
}

} // namespace

void bom_view(ui::UiCtx& ui, std::span<const design::PlacedComponent> components, std::uint64_t generation,
              const BomSort& bom_sort, const std::optional<std::vector<std::string>>& bom_columns,
              BomViewState& st, BomRequests& requests) {
    const ui::ThemeColors& c = ui::theme_colors(ui);

    // Lines, columns and widths are rebuilt only when what they come from changed.
    if (!st.built || st.design_key != generation) {
        // A new generation rebuilds the lines, the full column list, the sort and the shown
        // columns together. It also sets widths_key to 0 so the natural widths are measured again.
        st.rows = build_bom_rows(components);
        st.full_columns = bom_column_list(st.rows);
        sort_bom_rows(st.rows, bom_sort);
        st.sorted_by = bom_sort;
        st.component_count = components.size();
        st.design_key = generation;
        st.built = true;
        st.shown_for.reset();
        st.shown_columns = shown_bom_columns(st.full_columns, bom_columns);
        st.shown_for = bom_columns;
        st.widths_key = 0;
        ++st.builds;
    }
    // A sort change alone reorders the cached lines in place without rebuilding them or touching
    // the columns.
    if (st.sorted_by != bom_sort) {
        sort_bom_rows(st.rows, bom_sort);
        st.sorted_by = bom_sort;
    }
    // A preference change only recomputes which columns are shown; the lines and their order stay.
    if (st.shown_for != bom_columns) {
        st.shown_columns = shown_bom_columns(st.full_columns, bom_columns);
        st.shown_for = bom_columns;
    }
    const std::vector<std::string>& columns = st.shown_columns;

    // Header row: heading, summary, Columns menu at the right end.
    ImGui::BeginGroup();
    ui::colored_label("Bill of materials", ui::semibold_font(ui, 16), c.foreground);
    ImGui::SameLine();
    const std::string summary = fmt::format("{} {} · {} {} · from the component layers", st.rows.size(),
                                            count_noun(st.rows.size(), "line", "lines"), st.component_count,
                                            count_noun(st.component_count, "component", "components"));
    ImGui::AlignTextToFramePadding();
    ui::colored_label(summary, nullptr, c.muted_foreground);
    ImGui::SameLine();
    const std::string menu_label = fmt::format("{}  Columns", ui::icon::kSlidersHorizontal);
    const float button_w = text_width(ImGui::GetFont(), menu_label) + ImGui::GetStyle().FramePadding.x * 2;
    const float right = ImGui::GetContentRegionMax().x;
    // The button is placed at the right edge, but never to the left of where the summary ended, so
    // on a narrow window it follows the summary instead of covering it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - button_w));
    if (ImGui::Button(menu_label.c_str())) ImGui::OpenPopup("bom-columns");
    ImGui::SetNextWindowSizeConstraints({200, 0}, {FLT_MAX, FLT_MAX});
    if (ImGui::BeginPopup("bom-columns")) {
        for (std::size_t i = 0; i < st.full_columns.size(); ++i) {
            const std::string& name = st.full_columns[i];
            bool on = std::find(columns.begin(), columns.end(), name) != columns.end();
            // Pushing the index gives each checkbox its own ID whatever its label text is.
            ImGui::PushID(int(i));
            // The checkbox only changes the local `on`. The toggle goes out as a request, and the
            // menu shows it once the updated preference comes back in a later frame.
            if (ImGui::Checkbox(name.c_str(), &on)) requests.toggled_column = name;
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
    ImGui::EndGroup();
    // Together with the item spacing this leaves a 10-point gap under the header row.
    ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});

    // The card around the table.
    const ImVec2 card_min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The card is at least 40 points tall, even when less space remains.
    const ImVec2 card_max{card_min.x + avail.x, card_min.y + std::max(avail.y, 40.0f)};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(card_min, card_max, ui::to_imgui(c.card), 10);
    dl->AddRect(card_min, card_max, ui::to_imgui(c.border), 10, 0, 1);
    ImGui::SetCursorScreenPos({card_min.x + 10, card_min.y + 6});
    // The child is inset by 10 points on each side and 6 points at top and bottom, which is why 20
    // and 12 are subtracted.
    ImGui::BeginChild("bom-card", {card_max.x - card_min.x - 20, card_max.y - card_min.y - 12}, false,
                      ImGuiWindowFlags_NoBackground);

    // Natural widths: measured once per set of shown columns, lines and fonts.
    ImFont* qty_font = ui::medium_font(ui, 13);
    ImFont* header_font = ui::medium_font(ui, 12);
    ImFont* body_font = ImGui::GetFont();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    KeyHash wk;
    // Font pointers enter the key, so a different font or size forces a new measurement.
    wk.add(generation).add(std::uint64_t(reinterpret_cast<std::uintptr_t>(qty_font)));
    wk.add(std::uint64_t(reinterpret_cast<std::uintptr_t>(header_font)))
        .add(std::uint64_t(reinterpret_cast<std::uintptr_t>(body_font)));
    // The first 2000 lines are measured, so the sort is part of the key.
    wk.add(bom_sort.column ? *bom_sort.column : std::string("\x01")).add(std::uint64_t(bom_sort.ascending));
    for (const std::string& name : columns)
        wk.add(name);
    // A column count that differs from the cached widths also forces a measurement, even if the
    // hash happens to match.
    if (wk.h != st.widths_key || st.natural_widths.size() != columns.size()) {
        st.natural_widths.assign(columns.size(), 0.0f);
        const std::size_t measured = std::min<std::size_t>(st.rows.size(), 2000);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // The header is measured with a sort arrow appended, so the column does not get
            // narrower when it becomes the sorted one.
            float m = text_width(header_font, columns[k] + " ↑");
            ImFont* f = columns[k] == "Qty" ? qty_font : body_font;
            for (std::size_t r = 0; r < measured; ++r)
                m = std::max(m, text_width(f, bom_cell_text(st.rows[r], columns[k])));
            st.natural_widths[k] = m + 2 * spacing + 6;
        }
        st.widths_key = wk.h;
    }

    // One item spacing per column is taken off up front, because data_table adds that spacing to
    // every column.
    const float available = ImGui::GetContentRegionAvail().x - float(columns.size()) * spacing;
    std::vector<float> minimum(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k)
        minimum[k] = bom_min_width(columns[k]);
    const std::vector<float> fitted = fit_bom_widths(st.natural_widths, minimum, available);
    const std::size_t rest = bom_remainder_column(columns);
    std::vector<TableColumn> cols(columns.size());
    for (std::size_t k = 0; k < columns.size(); ++k)
        cols[k] = {fitted[k], minimum[k], k == rest, st.natural_widths[k], true};

    KeyHash tk;
    for (const std::string& name : columns)
        tk.add(name);
    // Only the shown columns and the rounded width enter the table key; when either changes,
    // data_table drops widths the user dragged and starts from the fitted ones.
    tk.add(std::uint64_t(std::int64_t(whole_points(available))));

    TableOptions opt;
    opt.clickable_rows = true;
    opt.row_hover_text = "Show on the board";
    TableDraw draw;
    std::optional<std::string> header_click;
    draw.header = [&](std::size_t k, ImVec2 min, ImVec2 max) {
        std::string text = columns[k];
        if (bom_sort.column == columns[k]) text += bom_sort.ascending ? " ↑" : " ↓";
        ImGui::SetCursorScreenPos(min);
        ImGui::PushID(int(k));
        // InvisibleButton rejects a zero size, so the width is at least 1 even for a collapsed
        // column.
        const bool clicked = ImGui::InvisibleButton("sort", {std::max(max.x - min.x, 1.0f), max.y - min.y});
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        fitted_label(header_font, c.muted_foreground, text, min, max);
        if (hovered) ImGui::SetTooltip("Sort");
        // The click is only recorded here and reported after the table, so the sort does not
        // change while the table is being drawn.
        if (clicked) header_click = columns[k];
    };
    draw.cell = [&](std::size_t r, std::size_t k, ImVec2 min, ImVec2 max) {
        // Text is built for each visible cell on every frame; data_table only calls this for rows
        // in view.
        const std::string text = bom_cell_text(st.rows[r], columns[k]);
        const bool muted = columns[k] == "Side" || columns[k] == "Package";
        fitted_label(columns[k] == "Qty" ? qty_font : body_font, muted ? c.muted_foreground : c.foreground,
                     text, min, max);
    };
    const auto clicked = data_table(ui, "bom-table", tk.h, cols, st.rows.size(), opt, st.table, draw);
    ImGui::EndChild();
    ImGui::SetCursorScreenPos(card_min);
    // Once the cursor is back at the card's corner, the Dummy makes the parent window advance by
    // the card's full size.
    ImGui::Dummy({card_max.x - card_min.x, card_max.y - card_min.y});

    if (header_click) requests.clicked_header = std::move(header_click);
    // The row index refers to the current sort order; what is returned is that line's component
    // indices in design order.
    if (clicked && *clicked < st.rows.size()) requests.clicked_row = st.rows[*clicked].components;
}

} // namespace tarvek::app
