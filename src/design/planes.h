#pragma once
// Plane copper: which copper of a negative (plane) layer belongs to which net.
//
// A plane layer is copper everywhere inside the profile (its PlaneFill) except where its negative
// shapes cut clearances; later positive shapes add copper back. We sample that copper on a square grid
// of at most 2048 x 2048 cells, group the copper cells into 4-connected regions and tie each region to
// the nets whose shapes reach it.
//
// Call flow:
//   build_planes (design load, after the net tables): per negative layer with a PlaneFill
//     -> plane_grid_for_box(PlaneFill box) -> compute_plane_copper
//          paint_plane_mask (shapes in drawing order, work budget) -> label_plane_regions (explicit
//          stack) -> nets reaching the regions (own shapes, drill holes through the plane)
//     -> PlaneFill added to the net tables -> labels run-length encoded into a PlaneCopper
//   PlaneCopper::region_at: the click on a plane (net of a clicked plane, highlight of one region)
//   plane_cell_nets, contours_area: for the revision comparison

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "board/board.h"
#include "board/geometry.h"
#include "design/layer_style.h"
#include "design/nets.h"

namespace tarvek::design {

inline constexpr std::uint32_t kNoRegion = 0xFFFF'FFFFu;
// Longest side of a plane grid in cells.
inline constexpr std::int64_t kPlaneGridMaxSide = 2048;
// Cell tests (polygon vertices counted per row) one plane may spend before it is given up.
inline constexpr std::uint64_t kPlaneWorkBudget = 400'000'000;
// Strip crossings contours_area may collect before it gives up.
inline constexpr std::uint64_t kAreaCrossingCap = 20'000'000;

// The sampling grid of a plane, nanometres except the counts. Cell (c, r) has index r * columns + c,
// row 0 at the bottom; its sample point is its centre.
struct PlaneGrid {
    std::int64_t origin_x = 0; // lower-left corner
    std::int64_t origin_y = 0;
    std::int64_t cell = 0; // edge of a square cell
    std::int64_t columns = 0;
    std::int64_t rows = 0;

    bool operator==(const PlaneGrid&) const = default;

    // The cell of (x, y): column and row, or none when the point lies outside the grid.
    std::optional<std::pair<std::int64_t, std::int64_t>> cell_of(std::int64_t x, std::int64_t y) const;
};

// The working result of compute_plane_copper.
struct PlaneRaster {
    std::vector<std::uint8_t> mask;    // per cell: 1 copper, 0 none
    std::vector<std::uint32_t> labels; // per cell: region label, kNoRegion without copper
    PlaneGrid grid;
    // Per region label: the net when exactly one distinct net reaches the region.
    std::vector<std::optional<NetIndex>> region_nets;
    std::vector<NetIndex> nets; // every net reaching some region, ascending, unique
};

// A run of equal labels in one grid row, up to the next run's start or the end of the row.
struct PlaneRun {
    std::uint32_t start_column = 0;
    std::uint32_t region = kNoRegion;
    bool operator==(const PlaneRun&) const = default;
};

// The plane copper of one layer, run-length encoded: memory in proportion to the edges.
struct PlaneCopper {
    // One list per grid row, bottom to top; each begins at column 0, start columns strictly
    // increasing, neighbouring runs with different regions.
    std::vector<std::vector<PlaneRun>> row_runs;
    std::vector<std::optional<NetIndex>> region_nets; // as in PlaneRaster
    std::int64_t origin_x = 0;
    std::int64_t origin_y = 0;
    std::int64_t cell = 0;
    std::int64_t columns = 0;
    std::int64_t rows = 0;

    PlaneGrid grid() const { return {origin_x, origin_y, cell, columns, rows}; }
    // The region label of the copper under (x, y); none outside the grid, past the stored rows or
    // without copper there.
    std::optional<std::uint32_t> region_at(std::int64_t x, std::int64_t y) const;
    // The net of the copper under (x, y): the region's net when it has exactly one.
    std::optional<NetIndex> net_at(std::int64_t x, std::int64_t y) const;
};

// Per layer index of the board.
using PlaneMap = std::unordered_map<std::uint64_t, PlaneCopper>;

// One cell of plane_cell_nets.
struct PlaneCellState {
    enum class Tag : std::uint32_t { Copper = 0, Net = 1, Empty = 2 };
    Tag tag = Tag::Empty;
    NetIndex net = 0; // meaningful for Net only
    bool operator==(const PlaneCellState&) const = default;
};

struct ContourArea {
    double area = 0.0;          // square nanometres
    board::BoundingBox covered; // what was counted; empty when nothing was
};

// The grid for a plane's box: cells of 5,000 nm, or just over 1/2048 of the longer side, at most
// 2048 cells along each side.
PlaneGrid plane_grid_for_box(const board::BoundingBox& box);

// Paints `shapes` (from the first PlaneFill on, in drawing order) into a copper mask of `grid`:
// positive shapes set cells, negative ones clear them. None when the layer has no PlaneFill, the grid
// is larger than 2048 x 2048 cells or the work budget runs out.
std::optional<std::vector<std::uint8_t>> paint_plane_mask(const board::ShapeList& shapes,
                                                          const PlaneGrid& grid,
                                                          std::uint64_t budget = kPlaneWorkBudget);

// 4-connected regions of the copper cells, numbered in the order of their lowest cell index; cells
// without copper get kNoRegion. Returns the labels and the region count.
std::pair<std::vector<std::uint32_t>, std::uint32_t>
label_plane_regions(const std::vector<std::uint8_t>& mask, std::int64_t columns);

// The plane copper of layer `layer` on `grid`, with the nets reaching each region. None when the
// layer is out of range, not negative, has no PlaneFill, or the plane is too complex.
std::optional<PlaneRaster> compute_plane_copper(std::span<const board::BoardLayer> layers,
                                                std::uint64_t layer, const PlaneGrid& grid,
                                                const NetTables& nets, std::span<const DrillSpan> spans);

// The plane copper of every plane layer reached by some net. Adds each such PlaneFill to the
// net_shapes lists of its nets, and to shape_nets when exactly one net reaches the plane.
PlaneMap build_planes(NetTables& nets, const board::Board& board, std::span<const DrillSpan> spans);

// Per cell of `grid`, in cell-index order: no copper, copper of one net, or copper of no single net.
std::optional<std::vector<PlaneCellState>> plane_cell_nets(std::span<const board::BoardLayer> layers,
                                                           std::uint64_t layer, const PlaneGrid& grid,
                                                           const NetTables& nets,
                                                           std::span<const DrillSpan> spans);

// The even-odd area of `contours` inside `box`, sampled in strips of at most 5,000 nm (4096 strips at
// most); none once more than 20,000,000 strip crossings are needed.
std::optional<ContourArea> contours_area(const board::ContourList& contours, const board::BoundingBox& box);

// The net of shape (layer, shape) clicked at (x, y): a plane's PlaneFill answers from its plane
// raster at the point, every other shape from net_tables.shape_nets. None out of range.
std::optional<NetIndex> net_at_feature(const board::Board& board, const PlaneMap& planes,
                                       const NetTables& net_tables, std::int64_t x, std::int64_t y,
                                       std::uint64_t layer, std::uint64_t shape);

} // namespace tarvek::design
