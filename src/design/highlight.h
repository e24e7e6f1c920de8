#pragma once
// The geometry drawn over the board to highlight shapes: a net, a clicked feature, selected shapes or
// components. Ordinary shapes are copied (drawn filled whatever their polarity); the PlaneFill of a
// plane layer becomes the plane as drawn (the fill with the layer's clearances), narrowed to the
// copper regions that matter when plane copper is known.
//
// Call flow (features_outline, which Design::features_outline calls on the design):
//   plane pass: per PlaneFill item -> fill + the layer's negative shapes -> region selection (net or
//               point) -> selection mask per row widened by one cell -> hidden runs
//               -> cell_runs_to_rectangles -> one negative surface hiding the rest of the plane
//   shape pass: every other item copied with its polarity cleared (clearances of expanded planes
//               are already in their group)

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "board/geometry.h"
#include "design/planes.h"
#include "design/spatial/grid.h"

namespace tarvek::design {

// Which regions of a plane a highlight keeps.
struct RegionFilter {
    enum class Tag : std::uint32_t { All = 0, Net = 1, At = 2 };
    Tag tag = Tag::All;
    NetIndex net = 0;   // for Net
    std::int64_t x = 0; // for At, nanometres
    std::int64_t y = 0;

    static RegionFilter all() { return {}; }
    static RegionFilter of_net(NetIndex n) { return {Tag::Net, n, 0, 0}; }
    static RegionFilter at(std::int64_t px, std::int64_t py) { return {Tag::At, 0, px, py}; }
};

struct HighlightGeometry {
    // Drawing order: a negative shape cuts away what the shapes before it drew.
    board::ShapeList shapes;
    board::BoundingBox box; // of the result; empty when nothing was added
};

// Columns [first, end) of one grid row.
struct CellRun {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
    bool operator==(const CellRun&) const = default;
};

// Rectangles covering the runs of each row (row 0 at origin_y), identical column ranges of
// consecutive rows merged into one. Counter-clockwise, four corners, in the order they close.
// Only origin_x, origin_y and cell of the grid are used.
std::vector<board::Contour> cell_runs_to_rectangles(const PlaneGrid& grid,
                                                    const std::vector<std::vector<CellRun>>& rows);

// The hit-test grid of a board layer when it is built already, else null.
using BuiltGridSource = std::function<const SpatialGrid*(std::uint64_t layer)>;

// The box of what features_outline draws for the same arguments (its `box`), without copying a shape.
board::BoundingBox features_outline_box(const board::Board& board, const PlaneMap& planes,
                                        bool negative_as_written, const BuiltGridSource& built_grid,
                                        std::span<const ShapeAt> items, const RegionFilter& filter);

// The drawing work (one unit per shape, four per polygon point) of the shapes features_outline copies
// for `items` (the surfaces hiding a plane's other regions left out), counted only up to `limit`: at
// most limit + 1. Copies nothing.
std::size_t features_outline_work(const board::Board& board, bool negative_as_written,
                                  std::span<const ShapeAt> items, std::size_t limit);

// The geometry that outlines `items` (pairs out of range ignored): plane groups first (a PlaneFill
// with its layer's clearances, narrowed to the regions `filter` selects when plane copper is known),
// then every other shape drawn filled, boxed as the layers' built grids hold them. PlaneFills are
// dropped when negative layers are shown as written.
HighlightGeometry features_outline(const board::Board& board, const PlaneMap& planes,
                                   bool negative_as_written, const BuiltGridSource& built_grid,
                                   std::span<const ShapeAt> items, const RegionFilter& filter);

} // namespace tarvek::design
