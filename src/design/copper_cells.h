#pragma once
// Which positive pad or small copper surface of one copper layer lies under a point: the look-up
// behind a component pin's pad. Every indexed shape is filed under each 1 mm square cell its box
// touches, so a look-up tests only the few shapes of one cell.
//
//   build: positive Pad/Surface shapes, box at most 20 mm on its longer side
//          -> cells floor(min / 1 mm) .. floor(max / 1 mm) on both axes -> append the shape index
//   feature_at: the point's cell -> hit_test (tolerance 0) of each listed shape
//          -> the hit with the smallest box area, the earlier one on a tie
//   build_outer_copper_indexes: first and last Board-context copper layer in layer order
//
// Large copper (pours, planes) is left out so that it does not flood the cells; clearances, lines
// and arcs never answer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "board/board.h"
#include "board/geometry.h"

namespace tarvek::design {

// A cell of the copper index: floor(x / 1 mm), floor(y / 1 mm).
struct CopperCell {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const CopperCell&) const = default;
};

struct CopperCellHash {
    std::size_t operator()(const CopperCell& c) const noexcept;
};

struct CopperCellIndex {
    static constexpr std::int64_t kCellSize = 1'000'000;   // 1 mm
    static constexpr std::int64_t kMaxExtent = 20'000'000; // larger boxes are not indexed

    std::uint64_t layer = 0; // index of the indexed layer in the board's layer list
    // Shape indices filed under each cell their box touches, ascending within a cell.
    std::unordered_map<CopperCell, std::vector<std::uint32_t>, CopperCellHash> cells;

    // The index of one layer's shapes; `layer_index` is only recorded.
    static CopperCellIndex build(const board::ShapeList& shapes, std::uint64_t layer_index);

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
