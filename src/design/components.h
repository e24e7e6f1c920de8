#pragma once
// The placed components of a step: read from the components files of its component layers, placed
// in nanometres with an outline (the convex hull of their package's outline) and pins with nets,
// marked populated or not by the step's current variant and bill of materials, and sorted by
// designator in natural order.
//
//   read_current_variant(step): .current_variant of the step's attributes, AFFECTING_BOM of its
//          header, the designators that bill of materials marks not populated
//   build_components: component layers in matrix order -> components file (kept by the board build,
//          or read_layer)
//          -> per CMP record: placement, package outline -> hull, pins with nets, bounds, properties,
//             population (.no_pop, then variant list, then BOM) -> stable natural sort by designator
//             pins linked by the EDA data to copper -> their outermost linked pad
//   resolve_pin_pads (after the copper indexes): other pins -> first pad under them, from the
//          component's side inwards
//   component_pads / pin_one_pad (Design::component_pads / Design::pin_one_pad by index): the pins' pads

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "board/board.h"
#include "board/geometry.h"
#include "design/copper_cells.h"
#include "odb/read/design.h"
#include "odb/read/eda.h"
#include "odb/read/step.h"

namespace tarvek::design {

// (layer index, shape index) of a board shape.
using ShapeAt = std::pair<std::uint64_t, std::uint64_t>;

struct ComponentPin {
    std::string name;               // the toeprint name as written
    std::int64_t x = 0;             // board position, nm
    std::int64_t y = 0;             //
    std::optional<std::string> net; // the pin's net name; absent without EDA data or a valid net number
    // The pin's copper pad (see resolve_pin_pads): the one answer behind the component's pads, its
    // pin-1 pad, pin labels and route ends. Absent when no copper pad belongs to the pin.
    std::optional<ShapeAt> pad;
    bool through_hole = false; // the package calls the pin a through-hole pin (its own hole)
    bool operator==(const ComponentPin&) const = default;
};

struct PlacedComponent {
    std::string designator;                                      // as written
    std::string part;                                            // as written
    std::string package;                                         // EDA package name; empty without one
    std::vector<board::Point> hull;                              // outline, possibly empty
    std::vector<ComponentPin> pins;                              // in toeprint order
    std::vector<std::pair<std::string, std::string>> properties; // (name, value) in file order
    std::string unpopulated_reason;                              // empty when fitted
    std::int64_t x = 0;                                          // placement point, nm
    std::int64_t y = 0;                                          //
    double rotation = 0.0;                                       // degrees, clockwise, as written
    board::BoundingBox bounds;                                   // hull points and pin positions
    bool bottom = false;                                         // lies on the bottom side
    bool mirror = false;                                         // the mirror flag as written
    bool populated = true;                                       // unpopulated_reason is empty
    bool operator==(const PlacedComponent&) const = default;
};

// What decides population besides .no_pop; held by the load until the components are built.
struct VariantSelection {
    std::string current_variant;                             // empty when none
    std::string bom_name;                                    // empty when none
    std::unordered_set<std::string> unpopulated_designators; // exact bytes
};

// The step's current variant, its AFFECTING_BOM and the designators that BOM marks not populated.
VariantSelection read_current_variant(const odb::OdbStep& step);

// The components of every component layer of the board's step, sorted by designator in natural
// order (stable). Layers that cannot be read or lack a components file are skipped silently. Pins of
// the first component layer of each side that the EDA data links to copper get their pad from those
// links already (see resolve_pin_pads).
std::vector<PlacedComponent> build_components(const odb::OdbDesign& design, const board::Board& board,
                                              const odb::EdaData* eda, const VariantSelection& variant);
// The same from the components files the board build kept (`layers`, one per matrix layer) instead of
// reading them again.
std::vector<PlacedComponent> build_components(const odb::OdbDesign& design, const board::Board& board,
                                              std::span<const board::LayerRead> layers,
                                              const odb::EdaData* eda, const VariantSelection& variant);

// The pad of every pin still without one: the pin's copper pad is found on the copper outermost
// where it stands. build_components takes the EDA data's links first (of the linked positive pads
// and surfaces under the pin, the one on the copper layer nearest the component's side); this
// walks the Board-context copper layers from the component's side inwards and takes the first pad
// under the pin (CopperCellIndex::feature_at). `outer` are the design's outer copper indexes; inner
// layers are indexed only when a pin reaches them.
void resolve_pin_pads(std::vector<PlacedComponent>& components, const board::Board& board,
                      const OuterCopperIndexes& outer);

// The population verdict of one component record, as build_components gives it: empty when populated,
// else "not populated (.no_pop)", "not in variant NAME" or "not populated in BOM NAME".
std::string unpopulated_reason(const odb::OdbComponent& component, const odb::LayerComponents& file,
                               const VariantSelection& variant);

// The variant names of a component's ".comp_variant_list" attribute (resolved through the file's
// attribute-text table, split at ':', trimmed, empties dropped); absent when it cannot be resolved.
std::optional<std::vector<std::string>> component_variant_list(const odb::OdbComponent& component,
                                                               const odb::LayerComponents& file);

// Natural order of designators: runs of digits compare by value, letters ignoring ASCII case
// ("C5" < "C5A" < "r1" < "R2" < "R10").
bool designator_less(std::string_view a, std::string_view b);

// A pin as lists name it: "{designator}-{pin}", or the pin name alone when it already starts with the
// designator and a separator ('-', '.', '_' or ':'), as some exports name their pins ("R5-1").
std::string pin_label(std::string_view designator, std::string_view pin);
// Whether the pin name already names its component that way.
bool pin_names_designator(std::string_view designator, std::string_view pin);

// Sorts components by designator_less, keeping the given order of equal designators.
void sort_by_designator(std::vector<PlacedComponent>& components);

// A component's placement point with its position in the component list.
struct ComponentPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint32_t index = 0;
    bool operator==(const ComponentPoint&) const = default;
};

// The placement points sorted by (x, index): the compact form snapping searches by x range. Empty
// when the list is too long for 32-bit positions.
std::vector<ComponentPoint> component_points_by_x(const std::vector<PlacedComponent>& components);

// The pin a component's pin 1 marker goes to, and the pad under it when there is one.
struct PinOnePad {
    std::int64_t x = 0; // the chosen pin's position
    std::int64_t y = 0;
    std::optional<ShapeAt> pad;
    bool operator==(const PinOnePad&) const = default;
};

// The pads under a component's pins, ascending, each once.
std::vector<ShapeAt> component_pads(const PlacedComponent& component);
// The component's pin 1 ("1", else "a1"/"A1", else its first pin) and the pad under it; none for a
// component without pins.
std::optional<PinOnePad> pin_one_pad(const PlacedComponent& component);

} // namespace tarvek::design
