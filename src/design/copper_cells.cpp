/*
 * Builds each layer's copper index in three passes: the shapes are cut into runs of
 * kShapesPerTask, each run is filed on its own worker task when there is more than one, and the
 * runs are joined in order with their slots rebased before the (cell, slot) pairs are sorted and
 * packed into cells, starts and by_cell. feature_at reads only that packed form and the shape list
 * it is handed, which must be the list the index was built on. build_outer_copper_indexes builds
 * two such indexes, one for each outer copper layer.
 */
#include "design/copper_cells.h"

#include <algorithm>
#include <limits>

#include "base/worker_pool.h"
#include "board/numeric.h"

namespace tarvek::design {

// Example: a box 2 mm by 1 mm gives 2'000'000 × 1'000'000 = 2e12. A product past 64 bits saturates
// and is then clamped, so all such huge boxes tie at kI64Max.
std::uint64_t pad_box_area(const board::BoundingBox& b) {
    const std::uint64_t area =
        board::sat_mul_u64(board::abs_diff(b.max_x, b.min_x), board::abs_diff(b.max_y, b.min_y));
    return std::min<std::uint64_t>(area, static_cast<std::uint64_t>(board::kI64Max));
}

bool is_board_copper(const board::BoardLayer& layer) {
    // A copper kind in any other context does not count as board copper.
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

CopperCell CopperCellIndex::cell_of(std::int64_t x, std::int64_t y) {
    // Floor division files a box edge lying exactly on a cell boundary in the next cell: max_x =
    // 1'000'000 gives cell 1, so that shape is filed under cells 0 and 1.
    return CopperCell{board::floor_div(x, kCellSize), board::floor_div(y, kCellSize)};
}

namespace {

// One shape filed under one cell; `slot` is its place in filed_shapes.
struct FiledShape {
    CopperCell cell;
    std::uint32_t slot = 0;
    // Order by cell, then slot: after the sort, the slots of one cell come out ascending, which
    // feature_at's tie rule relies on.
    auto operator<=>(const FiledShape&) const = default;
};

// The shapes and boxes of one run of a layer's shapes, with the cells they are filed under (slots
// counted from the run's first).
struct FiledRun {
    std::vector<std::uint32_t> shapes;
    std::vector<board::BoundingBox> boxes;
    std::vector<FiledShape> filed;
};

// Shapes per task when the boxes are computed side by side.
constexpr std::size_t kShapesPerTask = 16384;

// Files under the cells from lo to hi (both included) those of `within` (all when null); false when
// none is.
bool file_cells(CopperCell lo, CopperCell hi, std::uint32_t slot, const std::span<const CopperCell>* within,
                std::vector<FiledShape>& filed) {
    const std::size_t before = filed.size();
    // At most 21 cells a side after the extent check.
    for (std::int64_t cx = lo.x; cx <= hi.x; ++cx) {
        // Without a cell list, every cell of the rectangle is filed.
        if (!within) {
            for (std::int64_t cy = lo.y; cy <= hi.y; ++cy)
                filed.push_back(FiledShape{CopperCell{cx, cy}, slot});
            continue;
        }
        // `within` must be ascending by (x, y) with no repeats. lower_bound finds the first wanted
        // cell of column cx at or above lo.y, and the loop stops once the column changes or y
        // passes hi.y.
        for (auto it = std::lower_bound(within->begin(), within->end(), CopperCell{cx, lo.y});
             it != within->end() && it->x == cx && it->y <= hi.y; ++it)
            filed.push_back(FiledShape{*it, slot});
    }
    // Returns false only when nothing was pushed, so a rejected shape leaves no stray entries
    // behind.
    return filed.size() > before;
}

template <typename Shapes>
void file_run(const Shapes& shapes, std::size_t begin, std::size_t end, FiledRun& out,
              const std::span<const CopperCell>* within) {
    for (std::size_t i = begin; i < end; ++i) {
        const auto& shape = shapes[i];
        // Negative shapes, lines, arcs, empty boxes and boxes over kMaxExtent on either side (for
        // example 20'000'001 nm wide) are never indexed.
        if (shape.negative) continue;
        if (shape.kind != board::FeatureKind::Pad && shape.kind != board::FeatureKind::Surface) continue;
        const board::BoundingBox box = shape.bounds();
        if (box.is_empty()) continue;
        const std::uint64_t w = board::abs_diff(box.max_x, box.min_x);
        const std::uint64_t h = board::abs_diff(box.max_y, box.min_y);
        if (std::max(w, h) > static_cast<std::uint64_t>(CopperCellIndex::kMaxExtent)) continue;
        const CopperCell lo = CopperCellIndex::cell_of(box.min_x, box.min_y);
        const CopperCell hi = CopperCellIndex::cell_of(box.max_x, box.max_y);
        // The slot is taken before the push, so it equals the shape's later place in out.shapes.
        const auto slot = static_cast<std::uint32_t>(out.shapes.size());
        if (!file_cells(lo, hi, slot, within, out.filed)) continue;
        out.shapes.push_back(static_cast<std::uint32_t>(i));
        out.boxes.push_back(box);
    }
}

bool box_holds(const board::BoundingBox& b, std::int64_t x, std::int64_t y) {
    // Bounds are inclusive, so a point on a box edge counts as inside.
    return x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y;
}

CopperCellIndex build_filed(const board::ShapeList& shapes, std::uint64_t layer_index,
                            const std::span<const CopperCell>* within) {
    CopperCellIndex index;
    index.layer = layer_index;
    // The count is capped so that shape indices fit in uint32. Shapes beyond the cap are not
    // indexed.
    const std::size_t count = std::min<std::size_t>(shapes.size(), std::numeric_limits<std::uint32_t>::max());
    // There is at least one run, so an empty layer still goes through the join. For example,
    // 40'000 shapes give (40'000 + 16'383) / 16'384 = 3 runs.
    const std::size_t runs = std::max<std::size_t>((count + kShapesPerTask - 1) / kShapesPerTask, 1);
    std::vector<FiledRun> parts(runs);
    if (runs == 1) {
        file_run(shapes, 0, count, parts[0], within);
    } else {
        WorkerPool pool(unsigned(std::min<std::size_t>(default_worker_count(), runs)));
        // Each task writes only its own parts[r]; `shapes` and `within` are only read.
        pool.run(runs, [&](std::size_t r) {
            file_run(shapes, r * kShapesPerTask, std::min(count, (r + 1) * kShapesPerTask), parts[r], within);
        });
    }
    // The runs joined in order: slots then ascend with the shape indices.
    std::vector<FiledShape> filed;
    std::size_t total_shapes = 0, total_filed = 0;
    for (const FiledRun& p : parts) {
        total_shapes += p.shapes.size();
        total_filed += p.filed.size();
    }
    index.filed_shapes.reserve(total_shapes);
    index.filed_boxes.reserve(total_shapes);
    filed.reserve(total_filed);
    for (FiledRun& p : parts) {
        // Rebases the run-local slots: a run's slot 0 becomes the number of shapes kept by the
        // earlier runs.
        const auto base = static_cast<std::uint32_t>(index.filed_shapes.size());
        index.filed_shapes.insert(index.filed_shapes.end(), p.shapes.begin(), p.shapes.end());
        index.filed_boxes.insert(index.filed_boxes.end(), p.boxes.begin(), p.boxes.end());
        for (FiledShape f : p.filed) {
            f.slot += base;
            filed.push_back(f);
        }
        // Frees each run's memory as soon as it has been copied.
        p = FiledRun{};
    }
    // With nothing filed, cells and starts stay empty.
    if (filed.empty()) return index;
    std::sort(filed.begin(), filed.end());
    index.by_cell.reserve(filed.size());
    // Groups equal cells. For example, (c0,0),(c0,2),(c1,1) gives cells [c0,c1], starts [0,2] and
    // by_cell [0,2,1].
    for (std::size_t k = 0; k < filed.size(); ++k) {
        if (k == 0 || filed[k].cell != filed[k - 1].cell) {
            index.cells.push_back(filed[k].cell);
            index.starts.push_back(index.by_cell.size());
        }
        index.by_cell.push_back(filed[k].slot);
    }
    // The closing start lets cell k's range always be starts[k] to starts[k + 1].
    index.starts.push_back(index.by_cell.size());
    return index;
}

} // namespace

CopperCellIndex CopperCellIndex::build(const board::ShapeList& shapes, std::uint64_t layer_index) {
    return build_filed(shapes, layer_index, nullptr);
}

CopperCellIndex CopperCellIndex::build_within(const board::ShapeList& shapes, std::uint64_t layer_index,
                                              std::span<const CopperCell> cells) {
    return build_filed(shapes, layer_index, &cells);
}

std::vector<std::uint32_t> CopperCellIndex::shapes_in(CopperCell cell) const {
    std::vector<std::uint32_t> out;
    // Binary search relies on `cells` being ascending and unique, as build_filed packs it.
    const auto found = std::lower_bound(cells.begin(), cells.end(), cell);
    if (found == cells.end() || *found != cell) return out;
    const std::size_t k = std::size_t(found - cells.begin());
    // Each by_cell entry is a slot; filed_shapes maps it to the layer's shape index.
    for (std::uint64_t e = starts[k]; e < starts[k + 1]; ++e)
        out.push_back(filed_shapes[by_cell[e]]);
    return out;
}

std::optional<std::uint64_t> CopperCellIndex::feature_at(const board::ShapeList& shapes, std::int64_t x,
                                                         std::int64_t y) const {
    const CopperCell cell = cell_of(x, y);
    const auto found = std::lower_bound(cells.begin(), cells.end(), cell);
    if (found == cells.end() || *found != cell) return std::nullopt;
    const std::size_t k = std::size_t(found - cells.begin());
    std::optional<std::uint64_t> best;
    std::uint64_t best_area = 0;
    for (std::uint64_t e = starts[k]; e < starts[k + 1]; ++e) {
        const std::uint32_t slot = by_cell[e];
        const std::uint32_t i = filed_shapes[slot];
        // A shape holds no point outside its box, so most of a crowded cell is passed over here.
        if (i >= shapes.size() || !box_holds(filed_boxes[slot], x, y)) continue;
        if (!shapes[i].hit_test(x, y, 0)) continue;
        const std::uint64_t area = pad_box_area(filed_boxes[slot]);
        // Strict < keeps the earlier slot on a tie. Slots ascend with shape index, so the lower
        // shape index wins.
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
    // board_copper_layers is in layer order, so the front is the top side and the back is the
    // bottom side.
    const std::uint64_t first = copper.front(), last = copper.back();
    out.top = CopperCellIndex::build(board.layers[first].shapes, first);
    if (last == first)
        out.bottom = out.top;
    else
        out.bottom = CopperCellIndex::build(board.layers[last].shapes, last);
    return out;
}

} // namespace tarvek::design
