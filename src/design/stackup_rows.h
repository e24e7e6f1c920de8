#pragma once
// The stack-up table: the board layers from top to bottom with type, material, thickness, copper
// weight and dielectric values, the board thickness and the tool that wrote the design.
//
// Values come from four places: the matrix (which layers, their order, kind and dielectric type),
// each layer's attribute list (material, copper weight or thickness, dielectric values),
// matrix/stackup.xml (thicknesses that win over the attributes) and the job's attribute list and
// misc/info (board thickness, writing tool). Every thickness comes out in micrometres.
//
// Call flow of build_stackup_rows:
//   stack-up file entries (name, µm) -> Board-context matrix layers by row -> per layer: attribute
//   list -> material, dielectric values -> copper weight, else layer thickness -> stack-up file entry
//   -> board thickness (job attribute list) -> source (misc/info)
//
// A pure function of the loaded design: it reads files through the design reader, changes nothing
// and reports nothing; anything missing or unusable only leaves its value absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odb/read/design.h"

namespace tarvek::design {

struct Design;

// What a row is, for the table's sums: Copper, Dielectric and SolderMask rows add up to the board.
enum class StackupRowKind : std::uint8_t {
    Copper = 0,
    Dielectric = 1,
    SolderMask = 2,
    SilkScreen = 3,
    SolderPaste = 4,
};

struct StackupRow {
    std::optional<double> thickness;           // µm
    std::optional<double> copper_weight;       // oz/ft²
    std::optional<double> dielectric_constant; // greater than 1
    std::optional<double> loss_tangent;        // not below 0
    std::string name;                          // the matrix layer's NAME as written
    std::string layer_type;                    // "signal", "plane", "mixed", a dielectric type, or empty
    std::optional<std::string> material;
    std::optional<std::string> note; // how a value was read, when that needs saying
    std::string thickness_source;    // "copper weight", "layer thickness", "stack-up file" or empty
    StackupRowKind kind = StackupRowKind::Copper;
};

struct StackupTable {
    std::optional<double> board_thickness; // µm
    std::vector<StackupRow> rows;          // top of the matrix first
    std::optional<std::string> source;     // the tool that wrote the design
};

// The stack-up table of a loaded design (its board's step). Never fails.
StackupTable build_stackup_rows(const Design& design);

// The same for a design read but not loaded, with the step whose layer attribute lists are read.
StackupTable build_stackup_rows(const odb::OdbDesign& design, std::string_view step_name);

// The row kind of a matrix layer kind; none for kinds the table leaves out (drill, rout, document ...).
std::optional<StackupRowKind> stackup_row_kind(const odb::LayerKind& kind);

} // namespace tarvek::design
