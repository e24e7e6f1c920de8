#pragma once
// The fixed orders of the lists the user interface shows or draws: bill-of-materials rows and
// columns, designators, tag choices, compare changes, nets, palette results and the rasteriser's
// outline crossings (the layer drawing order belongs to the board's draw list, engine/draw_list.h).
// Every order is a stable sort; texts compare by their UTF-8 bytes unless the order says lower-cased
// (full Unicode lower-case mapping, then bytes).

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "design/compare/change.h"

namespace tarvek::app {

// -1, 0 or 1 as `a` sorts before, with or after `b` in lower-cased order.
int lowercase_compare(std::string_view a, std::string_view b);

// Bill-of-materials lines: Qty (the number of components of the line) higher first, then part name.
// `qty(row)` gives the line's Qty, `part(row)` its part name.
template <class Row, class Qty, class Part>
void sort_bom_rows_default(std::vector<Row>& rows, Qty qty, Part part) {
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const std::uint64_t qa = qty(a), qb = qty(b);
        if (qa != qb) return qa > qb;
        return std::string_view(part(a)) < std::string_view(part(b));
    });
}

// The chosen column's comparison: Qty as numbers, any other key by the lower-cased cell texts; rows
// that compare equal keep their order in both directions.
template <class Row, class Qty, class Cell> struct BomRowLess {
    bool is_qty;
    std::string key;
    bool ascending;
    Qty qty;   // qty(row) -> unsigned
    Cell cell; // cell(row, key) -> text

    bool operator()(const Row& a, const Row& b) const {
        int ord;
        if (is_qty) {
            const std::uint64_t qa = qty(a), qb = qty(b);
            ord = qa < qb ? -1 : (qa > qb ? 1 : 0);
        } else {
            ord = lowercase_compare(cell(a, key), cell(b, key));
        }
        return ascending ? ord < 0 : ord > 0;
    }
};

template <class Row, class Qty, class Cell>
BomRowLess<Row, Qty, Cell> bom_row_less(std::string_view key, bool ascending, Qty qty, Cell cell) {
    return {key == "Qty", std::string(key), ascending, std::move(qty), std::move(cell)};
}

// Applied after the default order whenever a column is chosen.
template <class Row, class Qty, class Cell>
void sort_bom_rows_by_column(std::vector<Row>& rows, std::string_view key, bool ascending, Qty qty,
                             Cell cell) {
    std::stable_sort(rows.begin(), rows.end(), bom_row_less<Row>(key, ascending, qty, cell));
}

// Attribute column names in lower-cased order.
void sort_bom_column_names(std::vector<std::string>& names);

// The available columns: "Qty", "Designators", "Part", "Package", "Side", "Fitted", then the attribute
// names met (in the order met) that are none of those six ignoring ASCII case, each once, sorted by
// sort_bom_column_names.
std::vector<std::string> available_bom_columns(std::span<const std::string> attribute_names);

// The shown columns after turning `key` on or off: removed when shown (exact text), else appended;
// then ordered by position among `available`, keys not available last in their previous order.
std::vector<std::string> order_bom_columns(std::vector<std::string> shown,
                                           std::span<const std::string> available, std::string_view key);

// One line's designators: byte order, duplicates once, joined with ", ".
std::string designators_text(std::vector<std::string> designators);

// The tag filter's choices: byte order, duplicates once.
std::vector<std::string> tag_choices(std::vector<std::string> tags);

// Indices into `changes` by size, larger first (total order of doubles); only when `largest_first`.
void sort_changes_by_area(std::vector<std::size_t>& indices, std::span<const design::Change> changes,
                          bool largest_first);

// Indices into the net names by name, byte order.
void sort_nets_by_name(std::vector<std::size_t>& indices, std::span<const std::string> net_names);

// (score, entry index) pairs of the palette: score higher first, then index lower first, unless the
// query is blank (entry order kept); then cut to the first 60.
inline constexpr std::size_t kPaletteResultLimit = 60;
void sort_palette_results(std::vector<std::pair<std::int32_t, std::uint64_t>>& results,
                          std::string_view query);

// One scan line's crossings (x, winding step) by x, smaller first (total order of floats).
void sort_outline_crossings(std::vector<std::pair<float, std::int32_t>>& crossings);

} // namespace tarvek::app
