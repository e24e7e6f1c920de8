/*
 * Turns lists of (layer, shape) references into highlight geometry: the shapes to draw, a bounding
 * box and a work estimate, each built through walk_outline so all three see the same items. A
 * PlaneFill item expands into the fill plus its layer's negative shapes. When a RegionFilter picks
 * regions of known plane copper, a negative surface of rectangles hides the cells away from those
 * regions. Plane rows hold runs that carry only a start column and a region label;
 * for_each_selected_run turns them into column spans, and cell_runs_to_rectangles merges equal
 * spans over consecutive rows into rectangles.
 */
#include "design/highlight.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

#include "board/numeric.h"

namespace tarvek::design {
namespace {

// Maps a cell edge to a board coordinate as origin + column × cell, saturating rather than
// wrapping; with origin 1000 and cell 250, column 4 maps to 2000.
std::int64_t grid_x(const PlaneGrid& g, std::int64_t column) {
    return board::sat_add(g.origin_x, board::sat_mul(column, g.cell));
}

std::int64_t grid_y(const PlaneGrid& g, std::int64_t row) {
    return board::sat_add(g.origin_y, board::sat_mul(row, g.cell));
}

// A span of columns carried down from first_row while each following row repeats exactly the same
// span.
struct OpenRect {
    CellRun range;
    std::uint32_t first_row = 0;
};

// Matches only a run with the same first and end; a run that merely overlaps one in the list is
// not found. `sorted` must be ordered by this same comparator.
bool contains_range(const std::vector<CellRun>& sorted, CellRun r) {
    auto less = [](const CellRun& a, const CellRun& b) {
        return a.first != b.first ? a.first < b.first : a.end < b.end;
    };
    return std::binary_search(sorted.begin(), sorted.end(), r, less);
}

// The plane's cells of the regions `selected` keeps, each run with its columns (cut to the grid).
template <typename Selected, typename Visit>
void for_each_selected_run(const PlaneCopper& plane, std::size_t w, Selected&& selected, Visit&& visit) {
    // A run ends where the next run of its row starts, and the last one ends at the width. Runs
    // labelled kNoRegion are gaps and are never visited.
    for (std::size_t r = 0; r < plane.row_runs.size(); ++r) {
        const std::vector<PlaneRun>& runs = plane.row_runs[r];
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const PlaneRun& run = runs[i];
            if (run.region == kNoRegion || !selected(run.region)) continue;
            // Clamping to w keeps a column past the width inside one mask row of
            // hidden_rectangles; a run starting at or beyond w becomes empty and is skipped.
            const std::size_t start = std::min<std::size_t>(run.start_column, w);
            const std::size_t end =
                std::min<std::size_t>(i + 1 < runs.size() ? runs[i + 1].start_column : w, w);
            if (start < end) visit(r, start, end);
        }
    }
}

// A negative column count gives width 0, so no run is visited.
std::size_t plane_width(const PlaneCopper& plane) {
    return std::size_t(std::clamp<std::int64_t>(plane.columns, 0, kPlaneGridMaxSide));
}

// The box of the selected cells; empty without any.
template <typename Selected> board::BoundingBox selected_box(const PlaneCopper& plane, Selected&& selected) {
    const PlaneGrid grid = plane.grid();
    board::BoundingBox box;
    for_each_selected_run(
        plane, plane_width(plane), selected, [&](std::size_t r, std::size_t start, std::size_t end) {
            // Each span adds its lower-left corner (start, r) and its upper-right corner (end, r +
            // 1), so the box covers whole cells.
            box.add_point(grid_x(grid, std::int64_t(start)), grid_y(grid, std::int64_t(r)));
            box.add_point(grid_x(grid, std::int64_t(end)), grid_y(grid, std::int64_t(r) + 1));
        });
    return box;
}

// The rectangles of one negative surface hiding everything farther than one cell from the selected
// regions; none when nothing is hidden.
template <typename Selected>
std::optional<std::vector<board::Contour>> hidden_rectangles(const PlaneCopper& plane, Selected&& selected) {
    const std::size_t rows = plane.row_runs.size();
    const std::size_t w = plane_width(plane);

    // Selected runs grown by one cell to each side.
    std::vector<std::uint8_t> mask(rows * w, 0);
    // With w = 10, a selected span 3..6 marks columns 2..6 (the fill end is 7, exclusive). A span
    // at column 0, or one ending at w, is not grown past the edge.
    for_each_selected_run(plane, w, selected, [&](std::size_t r, std::size_t start, std::size_t end) {
        std::fill(mask.begin() + std::ptrdiff_t(r * w + (start > 0 ? start - 1 : 0)),
                  mask.begin() + std::ptrdiff_t(r * w + std::min(end + 1, w)), std::uint8_t(1));
    });

    // Hidden: not selected in the row itself nor in the rows below and above.
    std::vector<std::vector<CellRun>> hidden(rows);
    bool any = false;
    for (std::size_t r = 0; r < rows; ++r) {
        // Checking the rows above and below on the horizontally grown mask extends the margin
        // diagonally too, so every selected cell keeps its eight neighbours visible.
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
    if (!any) return std::nullopt;
    // A hidden row may hold several spans; equal spans in consecutive rows become one rectangle.
    return cell_runs_to_rectangles(plane.grid(), hidden);
}

// Which regions of a plane a filter keeps, as a test on a region label; none when the plane is shown
// whole (no filter, no plane copper known, or a point on no region).
using RegionTest = std::function<bool(std::uint32_t)>;
std::optional<RegionTest> kept_regions(const PlaneMap& planes, std::uint64_t layer,
                                       const RegionFilter& filter) {
    const auto plane = planes.find(layer);
    if (filter.tag == RegionFilter::Tag::All || plane == planes.end()) return std::nullopt;
    const PlaneCopper& copper = plane->second;
    // Net filter: a region label beyond region_nets counts as not on the net. The test holds a
    // reference into `planes`, so it must not outlive the map.
    if (filter.tag == RegionFilter::Tag::Net)
        return RegionTest([&copper, net = filter.net](std::uint32_t region) {
            return region < copper.region_nets.size() && copper.region_nets[region] == net;
        });
    // Point filter: keeps only the one region under (filter.x, filter.y).
    if (const auto region = copper.region_at(filter.x, filter.y))
        return RegionTest([r = *region](std::uint32_t region) { return region == r; });
    return std::nullopt;
}

// The walk both the outline and its box make over the items: each PlaneFill expanded (unless negative
// layers show as written) with its layer, then every other shape, leaving out the negative shapes of
// the expanded layers (their plane group holds them already). Items out of range are passed over.
template <typename OnPlane, typename OnShape>
void walk_outline(const board::Board& board, bool negative_as_written, std::span<const ShapeAt> items,
                  OnPlane&& on_plane, OnShape&& on_shape) {
    const auto& layers = board.layers;
    auto shape_of = [&](const ShapeAt& ref) -> std::optional<board::FeatureGeometry> {
        if (ref.first >= layers.size() || ref.second >= layers[ref.first].shapes.size()) return std::nullopt;
        return layers[ref.first].shapes[ref.second];
    };
    // Layers whose plane group has been emitted. A layer with two PlaneFill items gets on_plane
    // for each of them.
    std::unordered_set<std::uint64_t> expanded;
    if (!negative_as_written)
        for (const ShapeAt& ref : items) {
            const std::optional<board::FeatureGeometry> fill = shape_of(ref);
            if (!fill || fill->kind != board::FeatureKind::PlaneFill) continue;
            on_plane(ref, *fill, layers[ref.first]);
            expanded.insert(ref.first);
        }
    for (const ShapeAt& ref : items) {
        const std::optional<board::FeatureGeometry> shape = shape_of(ref);
        if (!shape || shape->kind == board::FeatureKind::PlaneFill) continue;
        // Negative shapes of layers that were not expanded still reach on_shape, and so does every
        // negative shape when negative layers show as written.
        if (shape->negative && expanded.count(ref.first)) continue;
        on_shape(ref, *shape);
    }
}

// The drawing work of one shape of an outline: one unit for the shape, four per polygon point.
std::size_t shape_outline_work(const board::FeatureGeometry& shape) {
    // A shape with one polygon of 10 points counts 1 + 4 × 10 = 41.
    std::size_t work = 1;
    for (const board::PrimitiveView& p : shape.primitives)
        if (const auto* polygon = std::get_if<board::PolygonView>(&p))
            work += 4 * polygon->contours.point_count();
    return work;
}

} // namespace

// Sweeps the rows upward. A span stays open while the next row repeats it exactly; otherwise its
// rectangle is emitted, closing at that row. For example, rows {2,5}, {2,5}, {2,4} give columns
// 2..5 over rows 0..2 and columns 2..4 over rows 2..3. Each row's runs are sorted before matching,
// so rows may list them in any order.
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
        // Spans missing from this row close here, with their far edge at row r.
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
        // Spans still open from earlier rows continue rather than start again.
        for (const CellRun& run : rows[r]) {
            if (contains_range(sorted_open, run)) continue;
            open.push_back(OpenRect{run, std::uint32_t(r)});
            // A range listed twice in one row opens one rectangle.
            sorted_open.insert(std::upper_bound(sorted_open.begin(), sorted_open.end(), run, less), run);
        }
    }
    // Spans that reach the last row close at rows.size().
    for (const OpenRect& o : open)
        emit(o, std::int64_t(rows.size()));
    return out;
}

board::BoundingBox features_outline_box(const board::Board& board, const PlaneMap& planes,
                                        bool negative_as_written, const BuiltGridSource& built_grid,
                                        std::span<const ShapeAt> items, const RegionFilter& filter) {
    board::BoundingBox box;
    auto add = [&box](const board::BoundingBox& b) {
        if (!b.is_empty()) board::union_box(box, b);
    };
    // The shapes' boxes as the layers' hit-test grids hold them once built (the window builds them with
    // the design), rather than measured again: a ground net has tens of thousands of shapes.
    std::vector<const SpatialGrid*> grids(board.layers.size(), nullptr);
    // `looked` makes sure a layer whose grid is not built is asked for it once, not once per
    // shape.
    std::vector<bool> looked(board.layers.size(), false);
    walk_outline(
        board, negative_as_written, items,
        [&](const ShapeAt& ref, const board::FeatureGeometry& fill, const board::BoardLayer&) {
            board::BoundingBox b;
            // When selected_box comes out empty (no selected cells), the whole fill's bounds are
            // used instead.
            if (const std::optional<RegionTest> kept = kept_regions(planes, ref.first, filter))
                b = selected_box(planes.at(ref.first), *kept);
            add(b.is_empty() ? fill.bounds() : b);
        },
        [&](const ShapeAt& ref, const board::FeatureGeometry& shape) {
            if (!looked[ref.first]) {
                grids[ref.first] = built_grid ? built_grid(ref.first) : nullptr;
                looked[ref.first] = true;
            }
            const SpatialGrid* grid = grids[ref.first];
            // Grid boxes are indexed by shape position; a shape past the grid's box list is
            // measured directly.
            add(grid && ref.second < grid->boxes.size() ? grid->boxes[ref.second] : shape.bounds());
        });
    return box;
}

std::size_t features_outline_work(const board::Board& board, bool negative_as_written,
                                  std::span<const ShapeAt> items, std::size_t limit) {
    // Work is added only while it is at most `limit`, so counting a huge net stops soon after it
    // crosses the limit.
    std::size_t work = 0;
    walk_outline(
        board, negative_as_written, items,
        [&](const ShapeAt&, const board::FeatureGeometry& fill, const board::BoardLayer& layer) {
            // A plane counts its fill and every negative shape on its layer, the same shapes
            // features_outline pushes for it.
            if (work > limit) return;
            work += shape_outline_work(fill);
            for (const auto& shape : layer.shapes)
                if (shape.negative) work += shape_outline_work(shape);
        },
        [&](const ShapeAt&, const board::FeatureGeometry& shape) {
            if (work <= limit) work += shape_outline_work(shape);
        });
    // The result is capped at limit + 1: with limit 100 and counted work 130, it returns 101, so
    // any result above limit means the limit was crossed.
    return std::min(work, limit + 1);
}

HighlightGeometry features_outline(const board::Board& board, const PlaneMap& planes,
                                   bool negative_as_written, const BuiltGridSource& built_grid,
                                   std::span<const ShapeAt> items, const RegionFilter& filter) {
    HighlightGeometry result;
    walk_outline(
        board, negative_as_written, items,
        [&](const ShapeAt& ref, board::FeatureGeometry fill, const board::BoardLayer& layer) {
            // The fill is drawn as positive copper. The layer's negative shapes pushed next keep
            // their negative flag and follow it in the list.
            fill.negative = false;
            result.shapes.push_back(fill);
            for (const auto& shape : layer.shapes)
                if (shape.negative) result.shapes.push_back(shape);
            const std::optional<RegionTest> kept = kept_regions(planes, ref.first, filter);
            if (!kept) return;
            // The hiding surface is pushed as negative after the plane group, with kNoFeature as
            // its feature.
            if (auto hide = hidden_rectangles(planes.at(ref.first), *kept)) {
                std::vector<board::GeometryPrimitive> surface;
                surface.emplace_back(board::Polygon{std::move(*hide)});
                result.shapes.push_back(board::FeatureGeometry::kNoFeature, board::FeatureKind::Surface, true,
                                        std::move(surface));
            }
        },
        [&](const ShapeAt&, board::FeatureGeometry shape) {
            shape.negative = false;
            result.shapes.push_back(shape);
        });
    // The box comes from features_outline_box rather than from the pushed shapes, so a filtered
    // plane frames only its selected cells and not the hiding rectangles.
    result.box = features_outline_box(board, planes, negative_as_written, built_grid, items, filter);
    return result;
}

} // namespace tarvek::design
