#include "design/copper_cells.h"

#include <algorithm>
#include <limits>

#include "board/numeric.h"

namespace tarvek::design {

std::uint64_t pad_box_area(const board::BoundingBox& b) {
    const std::uint64_t area =
        board::sat_mul_u64(board::abs_diff(b.max_x, b.min_x), board::abs_diff(b.max_y, b.min_y));
    return std::min<std::uint64_t>(area, static_cast<std::uint64_t>(board::kI64Max));
}

bool is_board_copper(const board::BoardLayer& layer) {
    if (layer.context.type != odb::LayerContext::Board) return false;
    switch (layer.kind.type) {
    case odb::LayerKind::Signal:
    case odb::LayerKind::PowerGround:
    case odb::LayerKind::Mixed:
        return true;
    default:
        return false;
    }
}

std::vector<std::uint64_t> board_copper_layers(const board::Board& board) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < board.layers.size(); ++i)
        if (is_board_copper(board.layers[i])) out.push_back(i);
    return out;
}

std::size_t CopperCellHash::operator()(const CopperCell& c) const noexcept {
    // Cells are small neighbouring integers; mixing both halves through a multiplicative step
    // spreads them over the buckets.
    std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(c.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
    h ^= h >> 31;
    return static_cast<std::size_t>(h);
}

CopperCell CopperCellIndex::cell_of(std::int64_t x, std::int64_t y) {
    return CopperCell{board::floor_div(x, kCellSize), board::floor_div(y, kCellSize)};
}

CopperCellIndex CopperCellIndex::build(const board::ShapeList& shapes, std::uint64_t layer_index) {
    CopperCellIndex index;
    index.layer = layer_index;
    const std::size_t count = std::min<std::size_t>(shapes.size(), std::numeric_limits<std::uint32_t>::max());
    for (std::size_t i = 0; i < count; ++i) {
        const board::FeatureGeometry& shape = shapes[i];
        if (shape.negative) continue;
        if (shape.kind != board::FeatureKind::Pad && shape.kind != board::FeatureKind::Surface) continue;
        const board::BoundingBox box = shape.bounds();
        if (box.is_empty()) continue;
        const std::uint64_t w = board::abs_diff(box.max_x, box.min_x);
        const std::uint64_t h = board::abs_diff(box.max_y, box.min_y);
        if (std::max(w, h) > static_cast<std::uint64_t>(kMaxExtent)) continue;
        const CopperCell lo = cell_of(box.min_x, box.min_y);
        const CopperCell hi = cell_of(box.max_x, box.max_y);
        // At most 21 cells a side after the extent check.
        for (std::int64_t cx = lo.x; cx <= hi.x; ++cx)
            for (std::int64_t cy = lo.y; cy <= hi.y; ++cy)
                index.cells[CopperCell{cx, cy}].push_back(static_cast<std::uint32_t>(i));
    }
    return index;
}

std::optional<std::uint64_t> CopperCellIndex::feature_at(const board::ShapeList& shapes, std::int64_t x,
                                                         std::int64_t y) const {
    if (cells.empty()) return std::nullopt;
    const auto found = cells.find(cell_of(x, y));
    if (found == cells.end()) return std::nullopt;
    std::optional<std::uint64_t> best;
    std::uint64_t best_area = 0;
    for (const std::uint32_t i : found->second) {
        if (i >= shapes.size()) continue;
        const board::FeatureGeometry& shape = shapes[i];
        if (!shape.hit_test(x, y, 0)) continue;
        const std::uint64_t area = pad_box_area(shape.bounds());
        if (!best || area < best_area) {
            best = i;
            best_area = area;
        }
    }
    return best;
}

OuterCopperIndexes build_outer_copper_indexes(const board::Board& board) {
    const std::vector<std::uint64_t> copper = board_copper_layers(board);
    OuterCopperIndexes out;
    if (copper.empty()) return out;
    const std::uint64_t first = copper.front(), last = copper.back();
    out.top = CopperCellIndex::build(board.layers[first].shapes, first);
    if (last == first)
        out.bottom = out.top;
    else
        out.bottom = CopperCellIndex::build(board.layers[last].shapes, last);
    return out;
}

} // namespace tarvek::design
