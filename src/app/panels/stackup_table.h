#pragma once
// The stack-up view: summary line, the amber note for a file without physical properties, the drawn
// cross-section and the table of layers with thicknesses, copper weights, Dk and Df in the chosen
// units. The rows are built once per installed design (App::stackup_cache); only the rows in view are
// formatted each frame.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/panels/central_panel.h"
#include "app/prefs.h"
#include "design/stackup_rows.h"

namespace tarvek::app {

inline constexpr std::array<std::string_view, 8> STACKUP_COLUMNS = {
    "Layer", "Type", "Material", "Thickness", "Copper", "Dk", "Df", "Thickness from"};

// "Copper", "Dielectric", "Solder mask", "Silkscreen", "Solder paste".
std::string_view stackup_kind_label(design::StackupRowKind kind);

// Sums of the table, computed once per table.
struct StackupSummary {
    double total_um = 0.0;       // known thicknesses of copper, dielectric and solder-mask rows
    bool all_known = true;       // every such row has a thickness
    std::size_t copper = 0;      // copper rows
    std::size_t dielectrics = 0; // dielectric rows
    bool any_property = false;   // some row has a thickness, copper weight, Dk, Df or material
    double reference_um = 1.0;   // the largest known thickness, at least 1 µm (the cross-section's scale)
};
StackupSummary stackup_summary(const design::StackupTable& table);

// A length in µm as "{:.3} mm" or "{:.2} mil".
std::string stackup_length(double um, Units units);

// The summary line: "N copper layers · total T[ (some thicknesses unknown)][ · specified S]".
std::string stackup_summary_text(const design::StackupTable& table, const StackupSummary& s, Units units);

// The eight cell texts of one row ("–" for a missing value).
std::array<std::string, 8> stackup_cells(const design::StackupRow& row, Units units);

// Height of a row's slab in the cross-section before its 4-point minimum: 46·√(t / reference) + 4
// points with a thickness, else 6.
float stackup_slab_height(const design::StackupRow& row, double reference_um);

// Fill of a row's slab.
ui::Rgba stackup_slab_colour(const design::StackupRow& row);

// The line around a slab: the theme's hairline border, or, for a fill that hardly stands out from the
// card behind it (silkscreen white in the light theme), a full line in the muted text colour.
struct StackupSlabEdge {
    ui::Rgba colour;
    float width = 0.5f;
};
StackupSlabEdge stackup_slab_edge(ui::Rgba fill, const ui::ThemeColors& c);

// The note's text with the exporter's name in brackets when known.
std::string stackup_note_text(const std::optional<std::string>& exporter);
// The note of a stack-up of two or more copper layers and no dielectric between them (its total falls
// far short of the board's thickness), with the thickness the design states when it states one.
std::string stackup_no_dielectrics_text(const design::StackupTable& table, Units units);

// What the view keeps between frames.
struct StackupViewState {
    std::uint64_t design_key = 0;
    StackupSummary summary;
    TableWidths table;
    std::uint64_t builds = 0; // how many times the rows were built (for tests)
};

// The stack-up view of `design`: the summary line, the notes, the cross-section and the table. The rows
// (`cache`) are built on the first frame of a design, the summary again when `generation` changes.
void stackup_view(ui::UiCtx& ui, const design::Design& design, std::uint64_t generation, Units units,
                  std::optional<design::StackupTable>& cache, StackupViewState& st);

} // namespace tarvek::app
