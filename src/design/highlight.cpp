#include "design/highlight.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "board/numeric.h"

namespace tarvek::design {
namespace {

std::int64_t grid_x(const PlaneGrid& g, std::int64_t column) {
    return board::sat_add(g.origin_x, board::sat_mul(column, g.cell));
}

std::int64_t grid_y(const PlaneGrid& g, std::int64_t row) {
    return board::sat_add(g.origin_y, board::sat_mul(row, g.cell));
}

struct OpenRect {
    CellRun range;
    std::uint32_t first_row = 0;
};

bool contains_range(const std::vector<CellRun>& sorted, CellRun r) {
    auto less = [](const CellRun& a, const CellRun& b) {
        return a.first != b.first ? a.first < b.first : a.end < b.end;
    };
    return std::binary_search(sorted.begin(), sorted.end(), r, less);
}

// What is left of a plane after narrowing: the negative surface hiding everything farther than one
// cell from the selected regions (absent when nothing is hidden) and the box of the selected cells.
struct Narrowed {
    std::optional<std::vector<board::Contour>> hide; // rectangles of one negative surface
    board::BoundingBox box;                          // empty without selected cells
};

template <typename Selected> Narrowed narrow(const PlaneCopper& plane, Selected&& selected) {
    const std::size_t rows = plane.row_runs.size();
    const std::size_t w = std::size_t(std::clamp<std::int64_t>(plane.columns, 0, kPlaneGridMaxSide));
    const PlaneGrid grid = plane.grid();
    Narrowed out;

    // Selected runs grown by one cell to each side.
    std::vector<std::uint8_t> mask(rows * w, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::vector<PlaneRun>& runs = plane.row_runs[r];
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const PlaneRun& run = runs[i];
            if (run.region == kNoRegion || !selected(run.region)) continue;
            const std::size_t start = std::min<std::size_t>(run.start_column, w);
            const std::size_t end =
                std::min<std::size_t>(i + 1 < runs.size() ? runs[i + 1].start_column : w, w);
            if (start >= end) continue;
            std::fill(mask.begin() + std::ptrdiff_t(r * w + (start > 0 ? start - 1 : 0)),
                      mask.begin() + std::ptrdiff_t(r * w + std::min(end + 1, w)), std::uint8_t(1));
            out.box.add_point(grid_x(grid, std::int64_t(start)), grid_y(grid, std::int64_t(r)));
            out.box.add_point(grid_x(grid, std::int64_t(end)), grid_y(grid, std::int64_t(r) + 1));
        }
    }

    // Hidden: not selected in the row itself nor in the rows below and above.
    std::vector<std::vector<CellRun>> hidden(rows);
    bool any = false;
    for (std::size_t r = 0; r < rows; ++r) {
        auto shown = [&](std::size_t c) {
            if (mask[r * w + c]) return true;
            if (r > 0 && mask[(r - 1) * w + c]) return true;
            return r + 1 < rows && mask[(r + 1) * w + c];
        };
        for (std::size_t c = 0; c < w;) {
            if (shown(c)) {
                ++c;
                continue;
            }
            std::size_t e = c + 1;
            while (e < w && !shown(e))
                ++e;
            hidden[r].push_back(CellRun{std::uint32_t(c), std::uint32_t(e)});
            any = true;
            c = e;
        }
    }
    if (!any) return out;

    out.hide = cell_runs_to_rectangles(grid, hidden);
    return out;
}

} // namespace

std::vector<board::Contour> cell_runs_to_rectangles(const PlaneGrid& grid,
                                                    const std::vector<std::vector<CellRun>>& rows) {
    std::vector<board::Contour> out;
    std::vector<OpenRect> open;
    std::vector<OpenRect> still;
    std::vector<CellRun> sorted_runs;
    std::vector<CellRun> sorted_open;
    auto less = [](const CellRun& a, const CellRun& b) {
        return a.first != b.first ? a.first < b.first : a.end < b.end;
    };
    auto emit = [&](const OpenRect& o, std::int64_t top) {
        const std::int64_t x0 = grid_x(grid, o.range.first), x1 = grid_x(grid, o.range.end);
        const std::int64_t y0 = grid_y(grid, o.first_row), y1 = grid_y(grid, top);
        out.push_back({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    };

    for (std::size_t r = 0; r < rows.size(); ++r) {
        sorted_runs.assign(rows[r].begin(), rows[r].end());
        std::sort(sorted_runs.begin(), sorted_runs.end(), less);
        still.clear();
        for (const OpenRect& o : open) {
            if (contains_range(sorted_runs, o.range)) {
                still.push_back(o);
            } else {
                emit(o, std::int64_t(r));
            }
        }
        open.swap(still);
        sorted_open.clear();
        for (const OpenRect& o : open)
            sorted_open.push_back(o.range);
        std::sort(sorted_open.begin(), sorted_open.end(), less);
        for (const CellRun& run : rows[r]) {
            if (contains_range(sorted_open, run)) continue;
            open.push_back(OpenRect{run, std::uint32_t(r)});
            // A range listed twice in one row opens one rectangle.
            sorted_open.insert(std::upper_bound(sorted_open.begin(), sorted_open.end(), run, less), run);
        }
    }
    for (const OpenRect& o : open)
        emit(o, std::int64_t(rows.size()));
    return out;
}

HighlightGeometry features_outline(const board::Board& board, const PlaneMap& planes,
                                   bool negative_as_written, const BuiltGridSource& built_grid,
                                   std::span<const ShapeAt> items, const RegionFilter& filter) {
    HighlightGeometry result;
    const auto& layers = board.layers;
    auto shape_of = [&](const ShapeAt& ref) -> std::optional<board::FeatureGeometry> {
        if (ref.first >= layers.size() || ref.second >= layers[ref.first].shapes.size()) return std::nullopt;
        return layers[ref.first].shapes[ref.second];
    };

    std::unordered_set<std::uint64_t> expanded;
    if (!negative_as_written) {
        for (const ShapeAt& ref : items) {
            std::optional<board::FeatureGeometry> fill = shape_of(ref);
            if (!fill || fill->kind != board::FeatureKind::PlaneFill) continue;
            const board::BoardLayer& layer = layers[ref.first];

            fill->negative = false;
            result.shapes.push_back(*fill);
            for (const auto& shape : layer.shapes)
                if (shape.negative) result.shapes.push_back(shape);
            board::BoundingBox box = fill->bounds();

            const auto plane = planes.find(ref.first);
            if (filter.tag != RegionFilter::Tag::All && plane != planes.end()) {
                const PlaneCopper& copper = plane->second;
                std::optional<Narrowed> narrowed;
                if (filter.tag == RegionFilter::Tag::Net) {
                    narrowed = narrow(copper, [&](std::uint32_t region) {
                        return region < copper.region_nets.size() && copper.region_nets[region] == filter.net;
                    });
                } else if (const auto region = copper.region_at(filter.x, filter.y)) {
                    narrowed = narrow(copper, [&](std::uint32_t r) { return r == *region; });
                }
                if (narrowed) {
                    if (narrowed->hide) {
                        std::vector<board::GeometryPrimitive> hide;
                        hide.emplace_back(board::Polygon{std::move(*narrowed->hide)});
                        result.shapes.push_back(board::FeatureGeometry::kNoFeature,
                                                board::FeatureKind::Surface, true, std::move(hide));
                    }
                    if (!narrowed->box.is_empty()) box = narrowed->box;
                }
            }

            expanded.insert(ref.first);
            if (!box.is_empty()) board::union_box(result.box, box);
        }
    }

    // The shapes' boxes as the layers' hit-test grids hold them once built (the window builds them with
    // the design), rather than measured again: a ground net has tens of thousands of shapes.
    std::vector<const SpatialGrid*> grids(layers.size(), nullptr);
    std::vector<bool> looked(layers.size(), false);
    auto box_of = [&](const ShapeAt& ref, const board::FeatureGeometry& shape) {
        if (!looked[ref.first]) {
            grids[ref.first] = built_grid ? built_grid(ref.first) : nullptr;
            looked[ref.first] = true;
        }
        const SpatialGrid* grid = grids[ref.first];
        return grid && ref.second < grid->boxes.size() ? grid->boxes[ref.second] : shape.bounds();
    };
    for (const ShapeAt& ref : items) {
        std::optional<board::FeatureGeometry> shape = shape_of(ref);
        if (!shape || shape->kind == board::FeatureKind::PlaneFill) continue;
        if (shape->negative && expanded.count(ref.first)) continue;
        const board::BoundingBox box = box_of(ref, *shape);
        if (!box.is_empty()) board::union_box(result.box, box);
        shape->negative = false;
        result.shapes.push_back(*shape);
    }
    return result;
}

} // namespace tarvek::design
