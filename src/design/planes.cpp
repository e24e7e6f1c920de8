/*
 * Rasterises each negative (plane) layer onto a coarse grid to learn which nets own its copper.
 * paint_plane_mask paints the layer's shapes, starting at its first PlaneFill, in list order:
 * positive shapes set cells and negative shapes clear them. label_plane_regions then numbers each
 * 4-connected copper region. compute_plane_copper probes the nets' shapes against those regions to
 * collect (region, net) hits. build_planes attaches each PlaneFill to its nets in NetTables and
 * keeps run-length-encoded labels as PlaneCopper, which net_at_feature consults; contours_area
 * separately measures contours by horizontal strips.
 */
#include "design/planes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/text.h"
#include "board/numeric.h"

namespace tarvek::design {
namespace {

using board::Int128;

// Integer division truncates toward zero; stepping down when there is a remainder and the signs
// differ rounds toward minus infinity, e.g. -7 / 2 gives -3, then -4. b must not be zero.
Int128 floor_div128(Int128 a, Int128 b) {
    Int128 q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

std::int64_t clamp_i64(Int128 v) {
    return board::saturate_i64(v);
}

// Number of cells of a grid, 0 for non-positive counts; both sides are capped by the callers.
std::uint64_t cell_count(const PlaneGrid& g) {
    // A zero or negative side gives no cells at all, so no mask gets allocated.
    if (g.columns <= 0 || g.rows <= 0) return 0;
    return board::sat_mul_u64(std::uint64_t(g.columns), std::uint64_t(g.rows));
}

// Cells [lo, hi] (inclusive) of one axis whose centres may lie within `reach` of [a, b].
struct Window {
    std::int64_t lo = 0;
    std::int64_t hi = -1;
    bool empty() const { return hi < lo; }
    std::uint64_t span() const { return empty() ? 0 : std::uint64_t(hi - lo) + 1; }
};

// Cell i has its centre at origin + s/2 + i*s. Flooring both ends widens the window by up to one
// cell, and the caller's exact test then decides each cell. Example: origin 0, s 10, a = b = 25,
// reach 0 gives base 5, lo = 2, hi = 3 (centres 25 and 35). The result is clamped to [0, count -
// 1] and is empty when the range misses the grid.
Window axis_window(std::int64_t a, std::int64_t b, std::int64_t reach, std::int64_t origin, std::int64_t s,
                   std::int64_t count) {
    const Int128 base = Int128(origin) + (s >> 1);
    const Int128 lo = floor_div128(Int128(std::min(a, b)) - reach - base, s);
    const Int128 hi = floor_div128(Int128(std::max(a, b)) + reach - base, s) + 1;
    Window w;
    w.lo = clamp_i64(std::max<Int128>(lo, 0));
    w.hi = clamp_i64(std::min<Int128>(hi, Int128(count) - 1));
    return w;
}

// The centre of cell `i` along an axis.
double cell_centre(std::int64_t origin, std::int64_t s, std::int64_t i) {
    // The sum is formed in 128 bits so that a large index times the cell edge cannot overflow
    // before the conversion to double.
    return double(Int128(origin) + (s >> 1) + Int128(i) * s);
}

// Writes a value into every mask cell whose centre a primitive covers. The budget counts cell
// tests across every primitive painted by one Painter, so one Painter serves one mask.
class Painter {
public:
    Painter(std::vector<std::uint8_t>& mask, const PlaneGrid& grid, std::uint64_t budget)
        : mask_(mask), grid_(grid), s_(std::max<std::int64_t>(grid.cell, 1)), budget_(budget) {}

    // False once the budget is spent.
    bool paint(const board::PrimitiveView& primitive, std::uint8_t value) {
        if (const auto* stroke = std::get_if<board::Stroke>(&primitive)) return paint_stroke(*stroke, value);
        return paint_polygon(std::get<board::PolygonView>(primitive), value);
    }

private:
    // All or nothing: a primitive costing more than what is left is not painted at all, and the
    // budget stays as it was.
    bool spend(std::uint64_t cost) {
        if (cost > budget_) return false;
        budget_ -= cost;
        return true;
    }

    void set(std::int64_t column, std::int64_t row, std::uint8_t value) {
        const std::uint64_t index = std::uint64_t(row) * std::uint64_t(grid_.columns) + std::uint64_t(column);
        // Writes whose index falls outside the mask are dropped.
        if (index < mask_.size()) mask_[index] = value;
    }

    // A cell is covered when its centre lies within half_width of the segment, so the stroke
    // covers a capsule with round ends.
    bool paint_stroke(const board::Stroke& s, std::uint8_t value) {
        // A negative half-width covers nothing, as everywhere else in the board geometry.
        if (s.half_width < 0) return true;
        const std::int64_t w = s.half_width;
        const Window cols = axis_window(s.x1, s.x2, w, grid_.origin_x, s_, grid_.columns);
        const Window rows = axis_window(s.y1, s.y2, w, grid_.origin_y, s_, grid_.rows);
        if (cols.empty() || rows.empty()) return true;
        // The cost is the number of cells in the window, because each of them is tested once.
        if (!spend(board::sat_mul_u64(rows.span(), cols.span()))) return false;

        const double x1 = double(s.x1), y1 = double(s.y1);
        const double dx = double(s.x2) - x1, dy = double(s.y2) - y1;
        const double len2 = dx * dx + dy * dy;
        const double w2 = double(w) * double(w);
        for (std::int64_t r = rows.lo; r <= rows.hi; ++r) {
            const double cy = cell_centre(grid_.origin_y, s_, r);
            for (std::int64_t c = cols.lo; c <= cols.hi; ++c) {
                const double cx = cell_centre(grid_.origin_x, s_, c);
                double t = 0.0;
                // Projecting the centre onto the segment and clamping t to [0, 1] finds the
                // nearest point. Example: segment (0,0)-(10,0) and centre (15,3) give t = 1.5,
                // clamped to 1, so the nearest point is (10,0) at distance squared 34. A
                // zero-length stroke is a disc around (x1, y1).
                if (len2 > 0.0) t = std::clamp(((cx - x1) * dx + (cy - y1) * dy) / len2, 0.0, 1.0);
                const double ex = x1 + t * dx - cx, ey = y1 + t * dy - cy;
                // The test uses <=, so a centre exactly half_width away is painted.
                if (ex * ex + ey * ey <= w2) set(c, r, value);
            }
        }
        return true;
    }

    // Scanline fill at each row's centre line using the even-odd rule over all contours of the
    // polygon.
    bool paint_polygon(const board::PolygonView& p, std::uint8_t value) {
        board::BoundingBox box;
        std::uint64_t vertices = 0;
        for (board::ContourView contour : p.contours) {
            vertices = board::sat_add_u64(vertices, contour.size());
            for (const auto& pt : contour)
                box.add_point(pt.x, pt.y);
        }
        if (box.is_empty()) return true;
        const Window cols = axis_window(box.min_x, box.max_x, 0, grid_.origin_x, s_, grid_.columns);
        const Window rows = axis_window(box.min_y, box.max_y, 0, grid_.origin_y, s_, grid_.rows);
        if (cols.empty() || rows.empty()) return true;
        // Each row walks every edge as well as its cells, so the cost is rows times (columns +
        // vertices).
        if (!spend(board::sat_mul_u64(rows.span(), board::sat_add_u64(cols.span(), vertices)))) return false;

        const double ox = double(grid_.origin_x);
        const double cell = double(s_);
        for (std::int64_t r = rows.lo; r <= rows.hi; ++r) {
            const double y = cell_centre(grid_.origin_y, s_, r);
            crossings_.clear();
            for (board::ContourView contour : p.contours) {
                const std::size_t n = contour.size();
                for (std::size_t i = 0; i < n; ++i) {
                    const board::Point& a = contour[i];
                    const board::Point& b = contour[i + 1 == n ? 0 : i + 1];
                    const double ya = double(a.y), yb = double(b.y);
                    // An edge crosses when exactly one end satisfies <= y. This skips horizontal
                    // edges, which also rules out division by zero below, and counts a vertex
                    // lying on the line once for a contour passing through it.
                    if ((ya <= y) == (yb <= y)) continue;
                    const double xa = double(a.x), xb = double(b.x);
                    crossings_.push_back(xa + (xb - xa) * (y - ya) / (yb - ya));
                }
            }
            // After sorting, crossings 0-1, 2-3 and so on bound the inside spans; an odd last
            // crossing starts no span.
            std::sort(crossings_.begin(), crossings_.end(), board::total_less);
            for (std::size_t i = 0; i + 1 < crossings_.size(); i += 2) {
                // Only cells whose centres lie between the two crossings are painted. Example:
                // origin 0, cell 10, crossings 12 and 38 give first = ceil(0.7) = 1 and last =
                // floor(3.3) = 3. A span that falls between two centres paints nothing.
                const std::int64_t first =
                    std::max(board::ceil_i64((crossings_[i] - ox) / cell - 0.5), cols.lo);
                const std::int64_t last =
                    std::min(board::floor_i64((crossings_[i + 1] - ox) / cell - 0.5), cols.hi);
                for (std::int64_t c = first; c <= last; ++c)
                    set(c, r, value);
            }
        }
        return true;
    }

    std::vector<std::uint8_t>& mask_;
    const PlaneGrid& grid_;
    std::int64_t s_;                // cell edge, at least 1
    std::uint64_t budget_;          // cell tests left
    std::vector<double> crossings_; // of the current row, reused
};

// Shapes listed before this index are never painted into the plane's mask.
std::optional<std::size_t> first_plane_fill(const board::ShapeList& shapes) {
    for (std::size_t i = 0; i < shapes.size(); ++i)
        if (shapes[i].kind == board::FeatureKind::PlaneFill) return i;
    return std::nullopt;
}

// The centre of a box, truncated toward zero, without overflow.
std::pair<std::int64_t, std::int64_t> box_centre(const board::BoundingBox& b) {
    // The sum is taken in 128 bits to avoid overflow; the halving truncates toward zero, so (-3 +
    // 0) / 2 gives -1.
    return {std::int64_t((Int128(b.min_x) + b.max_x) / 2), std::int64_t((Int128(b.min_y) + b.max_y) / 2)};
}

// Collects the region labels that the shapes of each net reach, as (label, net) pairs.
class NetProbe {
public:
    NetProbe(const PlaneRaster& raster, std::uint32_t regions) : raster_(raster), regions_(regions) {}

    // The label under (x, y) when that cell is copper; coordinates may lie beyond 64 bits.
    void collect(Int128 x, Int128 y, NetIndex net) {
        // Hits may repeat; compute_plane_copper sorts them and removes duplicates.
        if (auto label = label_at(x, y)) hits.emplace_back(*label, net);
    }
    // Cells span [origin + c*s, origin + (c+1)*s), found by flooring as in PlaneGrid::cell_of.
    // Points off the grid, empty cells and labels not below regions_ give nothing.
    std::optional<std::uint32_t> label_at(Int128 x, Int128 y) const {
        const PlaneGrid& g = raster_.grid;
        const std::int64_t s = std::max<std::int64_t>(g.cell, 1);
        const Int128 c = floor_div128(x - g.origin_x, s);
        const Int128 r = floor_div128(y - g.origin_y, s);
        if (c < 0 || c >= g.columns || r < 0 || r >= g.rows) return std::nullopt;
        const Int128 index = r * g.columns + c;
        if (index >= Int128(raster_.labels.size())) return std::nullopt;
        const std::uint32_t label = raster_.labels[std::size_t(index)];
        if (label == kNoRegion || label >= regions_) return std::nullopt;
        return label;
    }

    std::vector<std::pair<std::uint32_t, NetIndex>> hits;

private:
    const PlaneRaster& raster_;
    std::uint32_t regions_;
};

// A positive shape is probed once: at its box centre when the shape covers that point, else at the
// start of its first stroke. A polygon that does not cover its box centre and has no stroke adds
// no hit.
void probe_own_shape(NetProbe& probe, const board::FeatureGeometry& shape, std::int64_t cell, NetIndex net) {
    const board::BoundingBox box = shape.bounds();
    if (box.is_empty()) return;
    const auto [cx, cy] = box_centre(box);
    if (!shape.negative) {
        if (shape.hit_test(cx, cy, 0)) {
            probe.collect(cx, cy, net);
            return;
        }
        for (const auto& p : shape.primitives)
            if (const auto* s = std::get_if<board::Stroke>(&p)) {
                probe.collect(s->x1, s->y1, net);
                return;
            }
        return;
    }
    // A clearance or thermal relief of a pin: only when copper is left at its centre (the island of a
    // thermal) does it tie the island and the plane just outside it on all four sides.
    if (shape.kind != board::FeatureKind::Pad) return;
    // A clearance that leaves no copper at its centre stops here, so clearances never tie regions;
    // negative shapes other than pads are skipped above.
    if (!probe.label_at(cx, cy)) return;
    probe.collect(cx, cy, net);
    // The four probes sit one grid cell beyond the pad's box, in the surrounding plane, so an
    // island and its plane receive the same net.
    probe.collect(Int128(box.min_x) - cell, cy, net);
    probe.collect(Int128(box.max_x) + cell, cy, net);
    probe.collect(cx, Int128(box.min_y) - cell, net);
    probe.collect(cx, Int128(box.max_y) + cell, net);
}

// Does a hole of layer `layer` pass through matrix row `row`? The first span of the layer decides.
bool drill_reaches(std::span<const DrillSpan> spans, std::uint64_t layer, std::uint32_t row) {
    // A layer with no span never reaches any row.
    for (const DrillSpan& span : spans)
        if (span.layer == layer) return span.first_row <= row && row <= span.last_row;
    return false;
}

// The comparison ignores case, so "$none$" is skipped as well.
bool is_no_net(const std::string& name) {
    return eq_ignore_case(name, "$NONE$");
}

} // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> PlaneGrid::cell_of(std::int64_t x,
                                                                        std::int64_t y) const {
    // The cell edge is treated as at least 1 so that a zero cell cannot divide by zero.
    const std::int64_t s = std::max<std::int64_t>(cell, 1);
    const auto dx = board::checked_sub(x, origin_x);
    const auto dy = board::checked_sub(y, origin_y);
    // An offset that would overflow 64 bits counts as off the grid.
    if (!dx || !dy) return std::nullopt;
    const std::int64_t c = board::floor_div(*dx, s);
    const std::int64_t r = board::floor_div(*dy, s);
    if (c < 0 || c >= columns || r < 0 || r >= rows) return std::nullopt;
    return std::pair{c, r};
}

// Each row's runs are ascending by start_column. upper_bound finds the first run starting past the
// column, and the run before it covers the column. Example: runs starting at 0 (empty), 5 (region
// 2) and 9 (empty) place column 7 in region 2.
std::optional<std::uint32_t> PlaneCopper::region_at(std::int64_t x, std::int64_t y) const {
    const auto at = grid().cell_of(x, y);
    if (!at) return std::nullopt;
    const auto [column, row] = *at;
    // Rows the run table does not hold have no copper.
    if (std::uint64_t(row) >= row_runs.size()) return std::nullopt;
    const std::vector<PlaneRun>& runs = row_runs[std::size_t(row)];
    auto it = std::upper_bound(runs.begin(), runs.end(), column, [](std::int64_t c, const PlaneRun& run) {
        return c < std::int64_t(run.start_column);
    });
    // A column before the row's first run belongs to no region.
    if (it == runs.begin()) return std::nullopt;
    --it;
    if (it->region == kNoRegion) return std::nullopt;
    return it->region;
}

std::optional<NetIndex> PlaneCopper::net_at(std::int64_t x, std::int64_t y) const {
    const auto region = region_at(x, y);
    // This is also empty for a region that touched no net or several nets, because
    // compute_plane_copper leaves those entries unset.
    if (!region || *region >= region_nets.size()) return std::nullopt;
    return region_nets[*region];
}

// The cell edge is max(longer >> 11, 4999) + 1, so at least 5000 nm, and about 1/2048 of the
// longer side on large boxes. Example: longer = 100,000,000 nm gives 48828 + 1 = 48829 and 2047 +
// 1 = 2048 columns. The +1 on each side covers the last partial cell, and both sides are capped at
// kPlaneGridMaxSide.
PlaneGrid plane_grid_for_box(const board::BoundingBox& box) {
    const std::int64_t width = board::sat_sub(box.max_x, box.min_x);
    const std::int64_t height = board::sat_sub(box.max_y, box.min_y);
    const std::int64_t longer = std::max<std::int64_t>(std::max(width, height), 1);
    PlaneGrid g;
    g.cell = std::max<std::int64_t>(longer >> 11, 4999) + 1;
    g.columns = std::min<std::int64_t>(std::max<std::int64_t>(width / g.cell, 0), kPlaneGridMaxSide - 1) + 1;
    g.rows = std::min<std::int64_t>(std::max<std::int64_t>(height / g.cell, 0), kPlaneGridMaxSide - 1) + 1;
    g.origin_x = box.min_x;
    g.origin_y = box.min_y;
    return g;
}

std::optional<std::vector<std::uint8_t>> paint_plane_mask(const board::ShapeList& shapes,
                                                          const PlaneGrid& grid, std::uint64_t budget) {
    // Without a PlaneFill there is no mask; a spent budget also gives no mask, never a partial
    // one.
    const auto fill = first_plane_fill(shapes);
    if (!fill) return std::nullopt;
    // Grids are made by plane_grid_for_box; anything larger would be an unbounded allocation.
    if (grid.columns > kPlaneGridMaxSide || grid.rows > kPlaneGridMaxSide) return std::nullopt;
    std::vector<std::uint8_t> mask(cell_count(grid), 0);
    Painter painter(mask, grid, budget);
    // List order matters: a later negative shape clears the copper painted before it, and a later
    // positive shape paints it back.
    for (std::size_t i = *fill; i < shapes.size(); ++i) {
        const std::uint8_t value = shapes[i].negative ? 0 : 1;
        for (const auto& primitive : shapes[i].primitives)
            if (!painter.paint(primitive, value)) return std::nullopt;
    }
    return mask;
}

// Flood fill with an explicit stack over 4-connected copper cells, so cells touching only
// diagonally form separate regions. Labels count up from 0 in row-major order of each region's
// first cell, and the second value returned is the number of regions.
std::pair<std::vector<std::uint32_t>, std::uint32_t>
label_plane_regions(const std::vector<std::uint8_t>& mask, std::int64_t columns) {
    const std::size_t cells = mask.size();
    std::vector<std::uint32_t> labels(cells, kNoRegion);
    if (columns <= 0) return {std::move(labels), 0};
    const std::size_t w = std::size_t(columns);
    std::uint32_t next = 0;
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < cells; ++start) {
        if (mask[start] == 0 || labels[start] != kNoRegion) continue;
        labels[start] = next;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t i = stack.back();
            stack.pop_back();
            const std::size_t column = i % w;
            auto visit = [&](std::size_t j) {
                if (mask[j] != 0 && labels[j] == kNoRegion) {
                    labels[j] = next;
                    stack.push_back(j);
                }
            };
            if (column > 0) visit(i - 1);
            // The extra bound on i + 1 guards a last row shorter than the width.
            if (column + 1 < w && i + 1 < cells) visit(i + 1);
            if (i >= w) visit(i - w);
            if (i + w < cells) visit(i + w);
        }
        ++next;
    }
    return {std::move(labels), next};
}

std::optional<PlaneRaster> compute_plane_copper(std::span<const board::BoardLayer> layers,
                                                std::uint64_t layer, const PlaneGrid& grid,
                                                const NetTables& nets, std::span<const DrillSpan> spans) {
    if (layer >= layers.size()) return std::nullopt;
    const board::BoardLayer& plane = layers[layer];
    // Only negative layers with shapes and a PlaneFill are rasterised.
    if (!plane.negative || plane.shapes.empty()) return std::nullopt;
    const auto fill = first_plane_fill(plane.shapes);
    if (!fill) return std::nullopt;

    auto mask = paint_plane_mask(plane.shapes, grid);
    if (!mask) return std::nullopt;

    PlaneRaster raster;
    raster.grid = grid;
    raster.mask = std::move(*mask);
    auto [labels, regions] = label_plane_regions(raster.mask, grid.columns);
    raster.labels = std::move(labels);

    NetProbe probe(raster, regions);
    const std::int64_t cell = grid.cell;
    for (std::size_t n = 0; n < nets.net_shapes.size(); ++n) {
        // Nets named "$NONE$" never claim a region.
        if (n < nets.net_names.size() && is_no_net(nets.net_names[n])) continue;
        const NetIndex net = NetIndex(n);
        for (const ShapeAt& ref : nets.net_shapes[n]) {
            // References outside the board's layers or shapes are skipped.
            if (ref.first >= layers.size() || ref.second >= layers[ref.first].shapes.size()) continue;
            const board::FeatureGeometry& shape = layers[ref.first].shapes[ref.second];
            // Shapes on the plane layer itself, other than the fill, are probed as copper or pad
            // reliefs. Shapes on other layers count only when that layer's drill passes through
            // the plane's row, and they are probed at their box centre.
            if (ref.first == layer && ref.second != *fill) {
                probe_own_shape(probe, shape, cell, net);
            } else if (drill_reaches(spans, ref.first, plane.row)) {
                // A hole through the plane ties the copper under it; shapes of other copper layers
                // do not.
                const board::BoundingBox box = shape.bounds();
                if (box.is_empty()) continue;
                const auto [cx, cy] = box_centre(box);
                probe.collect(cx, cy, net);
            }
        }
    }

    std::vector<std::pair<std::uint32_t, NetIndex>>& hits = probe.hits;
    // After removing duplicates, a region with exactly one distinct net gets it, while regions
    // with none or several keep nullopt. Example: hits (0,3), (0,3), (1,3), (1,5) give region 0
    // net 3 and region 1 no net.
    std::sort(hits.begin(), hits.end());
    hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
    raster.region_nets.assign(regions, std::nullopt);
    for (std::size_t i = 0; i < hits.size();) {
        std::size_t j = i;
        while (j < hits.size() && hits[j].first == hits[i].first)
            ++j;
        if (j - i == 1) raster.region_nets[hits[i].first] = hits[i].second;
        i = j;
    }
    // nets lists every distinct net that reached any region, including regions that several nets
    // share.
    raster.nets.reserve(hits.size());
    for (const auto& hit : hits)
        raster.nets.push_back(hit.second);
    std::sort(raster.nets.begin(), raster.nets.end());
    raster.nets.erase(std::unique(raster.nets.begin(), raster.nets.end()), raster.nets.end());
    return raster;
}

namespace {

// Keeps the list ascending and free of duplicates, as NetTables requires, whatever order the fills
// are added in.
void add_sorted(std::vector<ShapeAt>& list, ShapeAt ref) {
    list.push_back(ref);
    if (list.size() < 2) return;
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// In each row a run starts at column 0 and wherever the label changes. Example: labels [N, N, 2,
// 2, N] give runs (0, N), (2, 2), (4, N). Because column 0 always starts a run, region_at finds a
// run for every column of a stored row.
std::vector<std::vector<PlaneRun>> encode_runs(const std::vector<std::uint32_t>& labels,
                                               std::int64_t columns) {
    const std::size_t w = std::size_t(std::max<std::int64_t>(columns, 1));
    std::vector<std::vector<PlaneRun>> rows;
    rows.reserve((labels.size() + w - 1) / w);
    for (std::size_t start = 0; start < labels.size(); start += w) {
        const std::size_t end = std::min(labels.size(), start + w);
        std::vector<PlaneRun> runs;
        for (std::size_t i = start; i < end; ++i)
            if (i == start || labels[i] != labels[i - 1])
                runs.push_back(PlaneRun{std::uint32_t(i - start), labels[i]});
        rows.push_back(std::move(runs));
    }
    return rows;
}

} // namespace

PlaneMap build_planes(NetTables& nets, const board::Board& board, std::span<const DrillSpan> spans) {
    PlaneMap planes;
    for (std::size_t l = 0; l < board.layers.size(); ++l) {
        const board::BoardLayer& layer = board.layers[l];
        if (!layer.negative || layer.shapes.empty()) continue;
        const auto fill = first_plane_fill(layer.shapes);
        if (!fill) continue;
        // The grid is sized from the fill's bounds alone; shapes reaching beyond it are clipped by
        // the painting windows.
        const board::BoundingBox box = layer.shapes[*fill].bounds();
        if (box.is_empty()) continue;
        const PlaneGrid grid = plane_grid_for_box(box);
        auto raster = compute_plane_copper(board.layers, l, grid, nets, spans);
        // Planes whose copper no net reaches are left out of the map, so net_at_feature falls back
        // to shape_nets for their fill.
        if (!raster || raster->nets.empty()) continue;

        const ShapeAt fill_ref{l, *fill};
        if (raster->nets.size() == 1) {
            const NetIndex n = raster->nets.front();
            if (n < nets.net_shapes.size()) {
                nets.shape_nets[fill_ref] = n;
                add_sorted(nets.net_shapes[n], fill_ref);
            }
        } else {
            // The plane as a whole belongs to no single net: listed under each, mapped to none.
            for (const NetIndex n : raster->nets)
                if (n < nets.net_shapes.size()) add_sorted(nets.net_shapes[n], fill_ref);
        }

        // Only the run encoding and the region nets are kept; the mask and the full label array
        // are dropped.
        PlaneCopper copper;
        copper.row_runs = encode_runs(raster->labels, grid.columns);
        copper.region_nets = std::move(raster->region_nets);
        copper.origin_x = grid.origin_x;
        copper.origin_y = grid.origin_y;
        copper.cell = grid.cell;
        copper.columns = grid.columns;
        copper.rows = grid.rows;
        planes[l] = std::move(copper);
    }
    return planes;
}

// Gives one state per grid cell in row-major order: Empty where there is no copper, Net where the
// region has a single net, Copper where the region has no net or several.
std::optional<std::vector<PlaneCellState>> plane_cell_nets(std::span<const board::BoardLayer> layers,
                                                           std::uint64_t layer, const PlaneGrid& grid,
                                                           const NetTables& nets,
                                                           std::span<const DrillSpan> spans) {
    auto raster = compute_plane_copper(layers, layer, grid, nets, spans);
    if (!raster) return std::nullopt;
    std::vector<PlaneCellState> states;
    states.reserve(raster->labels.size());
    for (const std::uint32_t label : raster->labels) {
        if (label == kNoRegion) {
            states.push_back({PlaneCellState::Tag::Empty, 0});
        } else if (label < raster->region_nets.size() && raster->region_nets[label]) {
            states.push_back({PlaneCellState::Tag::Net, *raster->region_nets[label]});
        } else {
            states.push_back({PlaneCellState::Tag::Copper, 0});
        }
    }
    return states;
}

std::optional<ContourArea> contours_area(const board::ContourList& contours, const board::BoundingBox& box) {
    ContourArea out;
    const double min_x = double(box.min_x), max_x = double(box.max_x);
    const double min_y = double(box.min_y), max_y = double(box.max_y);
    const double height = max_y - min_y;
    // A box with no width or no height returns an empty result instead of nullopt.
    if (!(min_x < max_x) || min_y > max_y || !(height > 0.0)) return out;

    // Strips are about 5000 nm high, with 1 to 4096 of them. Example: a height of 12,000 nm gives
    // ceil(2.4) = 3 strips of t = 4000.
    std::uint64_t n = board::ceil_u64(height / 5000.0);
    n = std::clamp<std::uint64_t>(n, 1, 4096);
    const double t = height / double(n);

    // Strips [first, end) whose centre line y satisfies lower <= y < upper.
    auto strips = [&](double lower, double upper) {
        // Strip k's centre line is min_y + (k + 0.5) t, and rounding both bounds up keeps the
        // range half-open. A vertex lying on a centre line is therefore crossed by only one of its
        // two edges.
        const std::int64_t first = std::max<std::int64_t>(board::ceil_i64((lower - min_y) / t - 0.5), 0);
        const std::int64_t end = std::min<std::int64_t>(
            std::max<std::int64_t>(board::ceil_i64((upper - min_y) / t - 0.5), 0), std::int64_t(n));
        return std::pair{first, end};
    };

    // Count first so that the crossing lists are allocated once and never beyond the cap.
    std::vector<std::uint64_t> offsets(n + 1, 0);
    std::uint64_t total = 0;
    for (board::ContourView contour : contours) {
        const std::size_t m = contour.size();
        for (std::size_t i = 0; i < m; ++i) {
            const board::Point& a = contour[i];
            const board::Point& b = contour[i + 1 == m ? 0 : i + 1];
            if (a.y == b.y) continue;
            const auto [first, end] = strips(double(std::min(a.y, b.y)), double(std::max(a.y, b.y)));
            for (std::int64_t k = first; k < end; ++k)
                ++offsets[std::size_t(k) + 1];
            if (end > first) total += std::uint64_t(end - first);
            // The check runs after every edge, so an oversized contour list returns before xs is
            // allocated.
            if (total > kAreaCrossingCap) return std::nullopt;
        }
    }
    // Prefix sums turn the counts into start offsets: strip k's crossings occupy [offsets[k],
    // offsets[k + 1]).
    for (std::size_t k = 1; k <= n; ++k)
        offsets[k] += offsets[k - 1];
    std::vector<double> xs(total);
    // fill holds one write cursor per strip, starting at that strip's offset.
    std::vector<std::uint64_t> fill(offsets.begin(), offsets.end() - 1);
    for (board::ContourView contour : contours) {
        const std::size_t m = contour.size();
        for (std::size_t i = 0; i < m; ++i) {
            const board::Point& a = contour[i];
            const board::Point& b = contour[i + 1 == m ? 0 : i + 1];
            if (a.y == b.y) continue;
            const double xa = double(a.x), ya = double(a.y), xb = double(b.x), yb = double(b.y);
            const auto [first, end] = strips(std::min(ya, yb), std::max(ya, yb));
            for (std::int64_t k = first; k < end; ++k) {
                const double y = (double(k) + 0.5) * t + min_y;
                xs[fill[std::size_t(k)]++] = xa + (y - ya) * (xb - xa) / (yb - ya);
            }
        }
    }

    double sum = 0.0;
    for (std::uint64_t k = 0; k < n; ++k) {
        const auto begin = xs.begin() + std::ptrdiff_t(offsets[k]);
        const auto end = xs.begin() + std::ptrdiff_t(offsets[k + 1]);
        std::stable_sort(begin, end, board::total_less);
        const double bottom = double(k) * t + min_y;
        bool inside = false;
        double previous = 0.0;
        for (auto it = begin; it != end; ++it) {
            // Even-odd: every second gap between sorted crossings is inside, and each gap is
            // clipped to the box's x range before it is summed.
            if (inside) {
                const double left = std::max(previous, min_x);
                const double right = std::min(*it, max_x);
                if (right - left > 0.0) {
                    sum += right - left;
                    // covered grows to each strip piece with positive width, rounded outward to
                    // whole nanometres.
                    out.covered.add_point(board::floor_i64(left), board::floor_i64(bottom));
                    out.covered.add_point(board::ceil_i64(right), board::ceil_i64(bottom + t));
                }
            }
            inside = !inside;
            previous = *it;
        }
    }
    // Each width is measured at the strip's centre line, so the area is the strip height times the
    // summed widths.
    out.area = t * sum;
    return out;
}

std::optional<NetIndex> net_at_feature(const board::Board& board, const PlaneMap& planes,
                                       const NetTables& net_tables, std::int64_t x, std::int64_t y,
                                       std::uint64_t layer, std::uint64_t shape) {
    // A layer or shape index out of range has no net.
    if (layer >= board.layers.size() || shape >= board.layers[layer].shapes.size()) return std::nullopt;
    // A plane's PlaneFill stands for all its copper: the region under the click decides alone.
    if (board.layers[layer].shapes[shape].kind == board::FeatureKind::PlaneFill) {
        // When the plane has an entry, its region result is final, even when empty, and shape_nets
        // is not consulted.
        if (const auto plane = planes.find(layer); plane != planes.end()) return plane->second.net_at(x, y);
    }
    auto it = net_tables.shape_nets.find(ShapeAt{layer, shape});
    if (it == net_tables.shape_nets.end()) return std::nullopt;
    return it->second;
}

} // namespace tarvek::design
