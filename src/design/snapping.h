#pragma once
// Snapping the pointer to a nearby point of interest of the shown layers: pad centres, track ends and
// midpoints, vertices, component placement points, and the nearest point on a centre line, an
// outline or a copper edge.
//
//   Design::find_snap: for each layer (given order): grid query of the search square (descending)
//          -> per shape its strokes and polygon contours -> candidates by kind
//      -> board outline (vertices, edges) -> component placement points
//      -> best point-kind candidate, else best line-kind candidate, else the pad under the pointer
//
// Two best candidates are kept, one of the point kinds and one of the line kinds; a candidate
// replaces the best of its group only when strictly closer, so the first met wins a tie.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "board/board.h"
#include "design/components.h"
#include "design/spatial/grid.h"

namespace tarvek::design {

// The kind of a snapped point, in the order of the snapping preferences. 0..4 are point kinds,
// 5 and 6 line kinds.
enum class SnapKind : std::uint8_t {
    PadCentre = 0,
    LineEnd = 1,
    Midpoint = 2,
    Vertex = 3,
    ComponentCentre = 4,
    OnLine = 5,
    CopperEdge = 6,
    None = 255,
};

// "Pad centre", "Line end", ... ; empty for None.
std::string_view snap_kind_label(SnapKind kind);

// True for the point kinds (PadCentre .. ComponentCentre).
bool is_point_snap(SnapKind kind);

// The kinds the user has switched on, one flag per kind.
struct SnapKinds {
    bool pad_centers = false;
    bool line_ends = false;
    bool midpoints = false;
    bool vertices = false;
    bool component_centers = false;
    bool on_lines = false;
    bool edges = false;

    static SnapKinds all() { return {true, true, true, true, true, true, true}; }
    bool enabled(SnapKind kind) const;
};

// A snapped point; x and y mean nothing when kind is None.
struct SnapResult {
    std::int64_t x = 0; // nm
    std::int64_t y = 0;
    SnapKind kind = SnapKind::None;
    bool operator==(const SnapResult&) const = default;
};

// The grid of a board layer, built on first use; null when the layer has no grid slot.
using SnapGridSource = std::function<const SpatialGrid*(std::uint64_t layer)>;

// The snap of (x, y) within `radius` nm (the circle's edge included) over `layers` in the given order,
// the board outline and the components' placement points. Design::find_snap is this on the design.
// `by_x` is component_points_by_x(components), or empty to walk the components one by one.
SnapResult find_snap(const board::Board& board, std::span<const PlacedComponent> components,
                     std::span<const ComponentPoint> by_x, const SnapGridSource& grid_of,
                     std::span<const std::uint64_t> layers, std::int64_t x, std::int64_t y,
                     std::int64_t radius, const SnapKinds& kinds);

} // namespace tarvek::design
