#pragma once
// The bill of materials: the design's components grouped into lines of identical parts, the columns
// that can be shown, their order and sort, and the table that shows them.
//
// Flow of a frame (bom_view): lines built once per design (build_bom_rows) -> sorted once per
// sort choice (sort_bom_rows) -> full column list once per design, shown columns once per column
// preference -> natural column widths measured once per shown columns -> fitted to the width every
// frame (fit_bom_widths) -> table of the rows in view. Requests (column toggled, header clicked, line
// clicked) are applied after the frame by App::central_panel.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/panels/central_panel.h"
#include "design/components.h"

namespace tarvek::app {

inline constexpr std::array<std::string_view, 6> DEFAULT_BOM_COLUMNS = {"Qty",     "Designators", "Part",
                                                                        "Package", "Side",        "Fitted"};

// One line of the bill of materials.
struct BomRow {
    std::string part;
    std::string package;
    std::string value;                   // the shared value attribute; empty when none
    std::vector<std::size_t> components; // indices into the design's components, design order
    std::string designators;             // joined with ", " in component order
    std::vector<std::pair<std::string, std::string>> attributes; // merged, names in byte order
    std::string_view side;                                       // "top", "bottom" or "both"
    bool fitted = true;
};

// The column the lines are sorted by (none: the default order) and its direction.
struct BomSort {
    std::optional<std::string> column;
    bool ascending = true;
    bool operator==(const BomSort&) const = default;
};

// Lines of identical (part, package, value, fitted) components, in the order their first component
// comes; attributes merged, a value that differs between components shown as "(varies)".
std::vector<BomRow> build_bom_rows(std::span<const design::PlacedComponent> components);

// The default order (Qty higher first, then part) and then, when a column is chosen, that column's.
void sort_bom_rows(std::vector<BomRow>& rows, const BomSort& sort);

// The text of one cell.
std::string bom_cell_text(const BomRow& row, std::string_view column);

// The six fixed columns, then every attribute name (not one of the six in any ASCII case), each exact
// name once, in lower-cased order.
std::vector<std::string> bom_column_list(std::span<const BomRow> rows);

// The shown columns in full-list order: without a preference the six fixed ones plus MPN, value and
// manufacturer columns (any case); with one, exactly the listed names the design has.
std::vector<std::string> shown_bom_columns(std::span<const std::string> full,
                                           const std::optional<std::vector<std::string>>& preference);

// The new preference after ticking or unticking `name` in the Columns menu.
std::vector<std::string> toggle_bom_column(std::span<const std::string> shown,
                                           std::span<const std::string> full, std::string_view name);

// The sort after a click on the header of `column`.
BomSort next_bom_sort(const BomSort& sort, const std::string& column);

// Minimum width of a column: 40 for "Qty" and "Side", 60 for the others.
float bom_min_width(std::string_view column);

// Column widths fitted into `available`: each natural width capped at 400 and kept above its minimum;
// when they do not fit, one common cap found by bisection (minimums never reduced).
std::vector<float> fit_bom_widths(std::span<const float> natural, std::span<const float> minimum,
                                  float available);

// Index of the column that takes the remaining width: the first "Designators", else the last.
std::size_t bom_remainder_column(std::span<const std::string> columns);

// The table's requests of one frame.
struct BomRequests {
    std::optional<std::string> toggled_column;
    std::optional<std::string> clicked_header;
    std::optional<std::vector<std::size_t>> clicked_row;
};

// What the view keeps between frames: the lines and columns with the inputs they were built from.
struct BomViewState {
    std::uint64_t design_key = 0; // generation of the design the lines came from (0: none yet)
    bool built = false;
    std::vector<BomRow> rows; // in default order, then the sort's
    BomSort sorted_by;
    std::vector<std::string> full_columns;
    std::optional<std::vector<std::string>> shown_for; // the preference the shown list came from
    std::vector<std::string> shown_columns;
    std::uint64_t widths_key = 0; // columns, rows, fonts the natural widths were measured with
    std::vector<float> natural_widths;
    std::size_t component_count = 0;
    TableWidths table;
    std::uint64_t builds = 0; // how many times the lines were built (for tests)
};

// The bill of materials of `components`: header row with the Columns menu, then the table in the card.
// Lines and columns are rebuilt when `generation` (the installed design) changes, sorted by `bom_sort`,
// shown by `bom_columns` (the preference); clicks come back in `requests`.
void bom_view(ui::UiCtx& ui, std::span<const design::PlacedComponent> components, std::uint64_t generation,
              const BomSort& bom_sort, const std::optional<std::vector<std::string>>& bom_columns,
              BomViewState& st, BomRequests& requests);

} // namespace tarvek::app
