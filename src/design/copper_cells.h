#pragma once
// Which positive pad or small copper surface of one copper layer lies under a point: the look-up
// behind a component pin's pad. Every indexed shape is filed under each 1 mm square cell its box
// touches, so a look-up tests only the few shapes of one cell.
//
//   build: positive Pad/Surface shapes, box at most 20 mm on its longer side (boxes computed on a
//          few threads for a large layer)
//          -> (cell, shape) pairs for cells floor(min / 1 mm) .. floor(max / 1 mm) on both axes
//          -> sorted by cell, then shape -> one flat list of shapes with the sorted cells' starts
//   feature_at: the point's cell (binary search) -> each listed shape whose box holds the point
//          -> hit_test (tolerance 0)
//          -> the hit with the smallest box area, the earlier one on a tie
//   build_outer_copper_indexes: first and last Board-context copper layer in layer order
//
// Large copper (pours, planes) is left out so that it does not flood the cells; clearances, lines
// and arcs never answer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board/board.h"
#include "board/geometry.h"

namespace tarvek::design {

// A cell of the copper index: floor(x / 1 mm), floor(y / 1 mm).
struct CopperCell {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const CopperCell&) const = default;
    auto operator<=>(const CopperCell&) const = default;
};

struct CopperCellIndex {
    static constexpr std::int64_t kCellSize = 1'000'000;   // 1 mm
    static constexpr std::int64_t kMaxExtent = 20'000'000; // larger boxes are not indexed

    std::uint64_t layer = 0; // index of the indexed layer in the board's layer list
    // The indexed shapes in ascending order and their boxes, kept so that a look-up rejects a shape by
    // its box without going through its points.
    std::vector<std::uint32_t> filed_shapes;
    std::vector<board::BoundingBox> filed_boxes;
    // The cells holding at least one shape, ascending; the shapes of cells[k] are the entries
    // by_cell[starts[k] .. starts[k + 1]) of filed_shapes, ascending. Flat vectors rather than a map
    // of lists: a layer of a million pads costs no allocation per cell.
    std::vector<CopperCell> cells;
    std::vector<std::uint64_t> starts; // cells.size() + 1 entries when any cell is filed, else none
    std::vector<std::uint32_t> by_cell;

    // The shape indices filed under `cell`, ascending; empty when none.
    std::vector<std::uint32_t> shapes_in(CopperCell cell) const;

    // The index of one layer's shapes; `layer_index` is only recorded.
    static CopperCellIndex build(const board::ShapeList& shapes, std::uint64_t layer_index);
    // The same index cut to `cells` (ascending, no repeats): a look-up in one of them finds what it
    // finds in the whole index, elsewhere nothing. For a layer searched at a few points only.
    static CopperCellIndex build_within(const board::ShapeList& shapes, std::uint64_t layer_index,
                                        std::span<const CopperCell> cells);

    // The cell holding the coordinate pair (floor division, so -1 nm lies in cell -1).
    static CopperCell cell_of(std::int64_t x, std::int64_t y);

    // The indexed shape under (x, y) with the smallest box area (the earliest filed on a tie), or
    // none. `shapes` must be the layer the index was built on; indices beyond it are ignored.
    std::optional<std::uint64_t> feature_at(const board::ShapeList& shapes, std::int64_t x,
                                            std::int64_t y) const;
};

// Width times height of a non-empty box, stopping at the largest signed 64-bit value: of two pads
// under a pin, the one with the smaller box is the pin's.
std::uint64_t pad_box_area(const board::BoundingBox& b);

// A Board-context Signal, PowerGround or Mixed layer.
bool is_board_copper(const board::BoardLayer& layer);

// The positions of the Board-context copper layers in the board's layer order (top side first).
std::vector<std::uint64_t> board_copper_layers(const board::Board& board);

// The copper indexes of the two outer layers.
struct OuterCopperIndexes {
    std::optional<CopperCellIndex> top;
    std::optional<CopperCellIndex> bottom;
};

// Top: the first Board-context Signal, PowerGround or Mixed layer in the board's layer order;
// bottom: the last one (the same layer when there is only one). Both absent without copper.
OuterCopperIndexes build_outer_copper_indexes(const board::Board& board);

} // namespace tarvek::design
