#pragma once
// The spatial index of one board layer, and the hit tests that pick shapes through it.
//
// A SpatialGrid is a uniform grid of at most 256 x 256 square cells laid over the bounding boxes of
// a layer's shapes, stored compressed: per cell a run of shape indices in one shared list
// (offsets/indices), plus the `large` list of shapes that would touch more than 64 cells and are
// tested linearly on every query.
//
//   build: bounds of every shape -> cell size and grid size -> pass 1 counts per cell (64-bit)
//          -> offsets (running sums) -> pass 2 writes each shape into the runs of its cells
//   query(rect): runs of the cells under rect + the large list -> box test -> descending, unique
//   feature_at / is_positive_at / pad_at: query, then FeatureGeometry::hit_test in descending index
//          order, so the shape drawn last wins
//
// The grid is built once per layer through a SpatialGridSlot (a one-time cell) and is read-only
// afterwards, shared between threads without locks.

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

#include "board/geometry.h"

namespace tarvek::design {

// Inclusive range of cells: columns first_column..last_column, rows first_row..last_row.
struct CellRange {
    std::uint64_t first_column = 0;
    std::uint64_t first_row = 0;
    std::uint64_t last_column = 0;
    std::uint64_t last_row = 0;
    bool operator==(const CellRange&) const = default;
};

class SpatialGridSlot;

struct SpatialGrid {
    // Shapes touching more cells than this go to `large`.
    static constexpr std::uint64_t kMaxCellsPerShape = 64;
    static constexpr std::uint64_t kMaxSide = 256;
    static constexpr std::int64_t kMinCell = 250'000; // 0.25 mm: every extent below 64 mm
    // The registrations the 32-bit offsets can address. Shapes that would push the total past the
    // budget go to `large` instead, so the runs never outgrow their list however large the panel.
    static constexpr std::uint64_t kMaxRegistrations = std::numeric_limits<std::uint32_t>::max();

    std::vector<std::uint32_t>
        offsets; // columns * rows + 1 entries; run of cell c: [offsets[c], offsets[c+1])
    std::vector<std::uint32_t> indices; // shape indices grouped by cell, ascending within a cell
    // Shapes in no cell, ascending: those touching more than 64 cells, those beyond the registration
    // budget and those whose index does not fit 32 bits.
    std::vector<std::uint64_t> large;
    std::vector<board::BoundingBox> boxes; // bounds of every shape in shape order, empty boxes included
    std::int64_t origin_x = 0;             // lower left corner of cell 0: smallest min x / min y of
    std::int64_t origin_y = 0;             // the non-empty boxes
    std::int64_t cell = 0;                 // cell edge in nm; 0 without columns
    std::uint64_t columns = 0;             // 1..256 each, both 0 when no shape has a non-empty box
    std::uint64_t rows = 0;

    // The grid of a layer's shapes.
    static SpatialGrid build(const board::BoardLayer& layer);
    // The grid over given boxes (box i is shape i). The budget caps the registrations in cells;
    // it is a parameter so that the overflow path can be exercised on small layers.
    static SpatialGrid from_boxes(std::vector<board::BoundingBox> boxes,
                                  std::uint64_t max_registrations = kMaxRegistrations);

    // Builds the slot's grid on first use (once, even under concurrent callers) and returns it.
    static const SpatialGrid& get_or_build(SpatialGridSlot& slot, const board::BoardLayer& layer);

    // The cells a box touches, clamped to the grid (floor division; a box left of or below the grid
    // maps to column or row 0, one right of or above it to the last). All zero without columns.
    CellRange cell_range(const board::BoundingBox& box) const;

    // Every shape whose box meets rect (edges and corners included), in descending index order,
    // each once. An empty rect (min above max) meets nothing.
    std::vector<std::uint64_t> query(const board::BoundingBox& rect) const;
    // The same into out (cleared first), so that repeated queries can reuse one buffer.
    void query_into(const board::BoundingBox& rect, std::vector<std::uint64_t>& out) const;
};

// One layer's one-time cell for its grid. Neither copyable nor movable (it holds a once flag): a
// design keeps its slots behind pointers so that it stays movable itself.
class SpatialGridSlot {
public:
    SpatialGridSlot() = default;
    SpatialGridSlot(const SpatialGridSlot&) = delete;
    SpatialGridSlot& operator=(const SpatialGridSlot&) = delete;

    // True once the grid has been built (and is then readable without waiting).
    bool is_built() const { return built_.load(std::memory_order_acquire); }

private:
    friend struct SpatialGrid;
    std::once_flag once_;             // guards the one build
    std::optional<SpatialGrid> grid_; // set inside once_, never changed afterwards
    std::atomic<bool> built_{false};  // set after grid_, for is_built
};

// The hit tests of one layer through its grid; the design's methods check the layer index and
// forward here. A negative tolerance counts as 0.

// The shape under (x, y) within tolerance with the largest index. PlaneFill shapes are skipped
// while negative_as_written is set, and otherwise considered only on a negative layer.
std::optional<std::uint64_t> feature_at(const board::BoardLayer& layer, const SpatialGrid& grid,
                                        std::int64_t x, std::int64_t y, std::int64_t tolerance,
                                        bool negative_as_written);

// Whether the topmost shape exactly at (x, y) is positive. With all_kinds false only lines, pads,
// arcs, texts and barcodes count (surfaces and plane fills are looked through). Nothing hit: false.
bool is_positive_at(const board::BoardLayer& layer, const SpatialGrid& grid, std::int64_t x, std::int64_t y,
                    bool all_kinds);

// The positive pad under (x, y) within tolerance with the largest index.
std::optional<std::uint64_t> pad_at(const board::BoardLayer& layer, const SpatialGrid& grid, std::int64_t x,
                                    std::int64_t y, std::int64_t tolerance);

} // namespace tarvek::design
