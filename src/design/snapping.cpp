#include "design/snapping.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "board/numeric.h"
#include "design/spatial/grid.h"

namespace tarvek::design {
namespace {

using board::Contour;
using board::FeatureGeometry;
using board::FeatureKind;
using board::Point;
using board::Stroke;

// b - a as a double, like board::diff_f but inlined on this hot path: the exact difference when it
// fits 64 bits, else the library's rounding.
inline double diff(std::int64_t a, std::int64_t b) {
    std::int64_t d;
    if (!__builtin_sub_overflow(a, b, &d)) return static_cast<double>(d);
    return board::diff_f(a, b);
}

// The two best candidates met so far.
struct SnapSearch {
    std::int64_t x = 0, y = 0; // the pointer
    double radius_sq = 0.0;
    SnapKinds kinds;
    SnapResult point;                         // best point-kind candidate
    SnapResult line;                          // best line-kind candidate
    double point_dist = 0.0, line_dist = 0.0; // their squared distances

    double distance_sq(Point p) const {
        const double dx = diff(p.x, x), dy = diff(p.y, y);
        return dx * dx + dy * dy;
    }
    // The squared distance from the pointer to the nearest point of a box.
    double distance_sq(const board::BoundingBox& b) const {
        const double dx = x < b.min_x ? diff(b.min_x, x) : (x > b.max_x ? diff(x, b.max_x) : 0.0);
        const double dy = y < b.min_y ? diff(b.min_y, y) : (y > b.max_y ? diff(y, b.max_y) : 0.0);
        return dx * dx + dy * dy;
    }

    // Line kinds count only while no point kind has been found: any point kind wins over them.
    bool lines_wanted() const { return point.kind == SnapKind::None && (kinds.on_lines || kinds.edges); }

    void offer(SnapKind kind, Point p) {
        if (!kinds.enabled(kind)) return;
        if (!is_point_snap(kind) && point.kind != SnapKind::None) return;
        const double d = distance_sq(p);
        if (!(d <= radius_sq)) return;
        SnapResult& best = is_point_snap(kind) ? point : line;
        double& best_d = is_point_snap(kind) ? point_dist : line_dist;
        if (best.kind != SnapKind::None && !(d < best_d)) return;
        best = SnapResult{p.x, p.y, kind};
        best_d = d;
    }
};

// The point of segment a-b nearest to p, as doubles (a when the segment has no length).
board::PointF nearest_on_segment_f(Point a, Point b, std::int64_t px, std::int64_t py) {
    const double dx = diff(b.x, a.x), dy = diff(b.y, a.y);
    const double l2 = dx * dx + dy * dy;
    const double ax = static_cast<double>(a.x), ay = static_cast<double>(a.y);
    if (l2 == 0.0) return {ax, ay};
    double t = (diff(px, a.x) * dx + diff(py, a.y) * dy) / l2;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return {ax + t * dx, ay + t * dy};
}

Point nearest_on_segment(Point a, Point b, std::int64_t px, std::int64_t py) {
    return board::round_point(nearest_on_segment_f(a, b, px, py));
}

// Offers the nearest point on every edge of a closed contour (a lone point is an edge to itself).
void offer_edges(SnapSearch& s, SnapKind kind, board::ContourView c) {
    const std::size_t n = c.size();
    for (std::size_t i = 0; i < n; ++i)
        s.offer(kind, nearest_on_segment(c[i], c[(i + 1) % n], s.x, s.y));
}

// Halves truncated toward zero before the sum, so no overflow.
std::int64_t half_sum(std::int64_t a, std::int64_t b) {
    return a / 2 + b / 2;
}

// Per-shape working lists, reused from shape to shape. The shape's primitives are views made while
// iterating, so the strokes are copied; the contours stay in the shape's list.
struct ShapeParts {
    std::vector<Stroke> strokes;
    std::vector<board::ContourView> contours;

    void collect(const FeatureGeometry& shape) {
        strokes.clear();
        contours.clear();
        for (const auto& prim : shape.primitives) {
            if (const auto* st = std::get_if<Stroke>(&prim))
                strokes.push_back(*st);
            else
                for (board::ContourView c : std::get<board::PolygonView>(prim).contours)
                    contours.push_back(c);
        }
    }
};

void snap_shape(SnapSearch& s, ShapeParts& parts, const FeatureGeometry& shape) {
    parts.collect(shape);
    switch (shape.kind) {
    case FeatureKind::Line:
    case FeatureKind::Arc:
        if (!parts.strokes.empty()) {
            const Stroke& first = parts.strokes.front();
            const Stroke& last = parts.strokes.back();
            s.offer(SnapKind::LineEnd, {first.x1, first.y1});
            s.offer(SnapKind::LineEnd, {last.x2, last.y2});
            if (shape.kind == FeatureKind::Line && parts.strokes.size() == 1)
                s.offer(SnapKind::Midpoint, {half_sum(first.x1, first.x2), half_sum(first.y1, first.y2)});
            if (s.kinds.on_lines && s.lines_wanted())
                for (const Stroke& st : parts.strokes)
                    s.offer(SnapKind::OnLine, nearest_on_segment({st.x1, st.y1}, {st.x2, st.y2}, s.x, s.y));
        }
        break;
    case FeatureKind::Pad:
        if (s.kinds.pad_centers) {
            const board::BoundingBox b = shape.bounds();
            if (!b.is_empty())
                s.offer(SnapKind::PadCentre, {half_sum(b.min_x, b.max_x), half_sum(b.min_y, b.max_y)});
        }
        if (s.kinds.vertices)
            for (board::ContourView c : parts.contours)
                for (const Point& p : c)
                    s.offer(SnapKind::Vertex, p);
        break;
    case FeatureKind::Surface:
        if (s.kinds.vertices)
            for (board::ContourView c : parts.contours)
                for (const Point& p : c)
                    s.offer(SnapKind::Vertex, p);
        if (s.kinds.on_lines && s.lines_wanted())
            for (board::ContourView c : parts.contours)
                offer_edges(s, SnapKind::OnLine, c);
        break;
    default:
        break;
    }
    if (!s.kinds.edges || !s.lines_wanted()) return;
    for (const Stroke& st : parts.strokes) {
        const Point a{st.x1, st.y1}, b{st.x2, st.y2};
        const Point q = nearest_on_segment(a, b, s.x, s.y);
        const double ex = diff(s.x, q.x), ey = diff(s.y, q.y);
        const double dist = std::sqrt(ex * ex + ey * ey);
        double ux, uy;
        if (dist < 1.0) {
            // On the centre line: the left side of the direction from start to end.
            const double dx = diff(b.x, a.x), dy = diff(b.y, a.y);
            const double len = std::sqrt(dx * dx + dy * dy);
            if (len > 0.0) {
                ux = -dy / len;
                uy = dx / len;
            } else {
                ux = 1.0;
                uy = 0.0;
            }
        } else {
            ux = ex / dist;
            uy = ey / dist;
        }
        const double hw = static_cast<double>(st.half_width);
        s.offer(SnapKind::CopperEdge,
                board::round_point(static_cast<double>(q.x) + hw * ux, static_cast<double>(q.y) + hw * uy));
    }
    for (board::ContourView c : parts.contours)
        offer_edges(s, SnapKind::CopperEdge, c);
}

} // namespace

std::string_view snap_kind_label(SnapKind kind) {
    switch (kind) {
    case SnapKind::PadCentre:
        return "Pad centre";
    case SnapKind::LineEnd:
        return "Line end";
    case SnapKind::Midpoint:
        return "Midpoint";
    case SnapKind::Vertex:
        return "Vertex";
    case SnapKind::ComponentCentre:
        return "Component centre";
    case SnapKind::OnLine:
        return "On line";
    case SnapKind::CopperEdge:
        return "Copper edge";
    case SnapKind::None:
        break;
    }
    return {};
}

bool is_point_snap(SnapKind kind) {
    return static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(SnapKind::ComponentCentre);
}

bool SnapKinds::enabled(SnapKind kind) const {
    switch (kind) {
    case SnapKind::PadCentre:
        return pad_centers;
    case SnapKind::LineEnd:
        return line_ends;
    case SnapKind::Midpoint:
        return midpoints;
    case SnapKind::Vertex:
        return vertices;
    case SnapKind::ComponentCentre:
        return component_centers;
    case SnapKind::OnLine:
        return on_lines;
    case SnapKind::CopperEdge:
        return edges;
    case SnapKind::None:
        break;
    }
    return false;
}

SnapResult find_snap(const board::Board& board, std::span<const PlacedComponent> components,
                     std::span<const ComponentPoint> by_x, const SnapGridSource& grid_of,
                     std::span<const std::uint64_t> layers, std::int64_t x, std::int64_t y,
                     std::int64_t radius, const SnapKinds& kinds) {
    SnapSearch s;
    s.x = x;
    s.y = y;
    // A negative radius reaches nothing but the pointer itself, as a radius of 0 does.
    if (radius < 0) radius = 0;
    const double r = static_cast<double>(radius);
    s.radius_sq = r * r;
    s.kinds = kinds;

    const board::BoundingBox square{board::sat_sub(x, radius), board::sat_sub(y, radius),
                                    board::sat_add(x, radius), board::sat_add(y, radius)};
    std::vector<std::uint64_t> hits;
    ShapeParts parts;
    for (const std::uint64_t li : layers) {
        if (li >= board.layers.size()) continue;
        const SpatialGrid* grid = grid_of(li);
        if (!grid) continue;
        const board::BoardLayer& layer = board.layers[li];
        grid->query_into(square, hits);
        for (const std::uint64_t si : hits) {
            if (si >= layer.shapes.size()) continue;
            const FeatureGeometry& shape = layer.shapes[si];
            if (shape.kind == FeatureKind::Text || shape.kind == FeatureKind::Barcode ||
                shape.kind == FeatureKind::PlaneFill)
                continue;
            // Every candidate of a shape lies inside its box: a box out of reach, or no nearer than
            // the point kind found already (line kinds no longer matter then), offers nothing.
            if (si < grid->boxes.size()) {
                const double reach = s.distance_sq(grid->boxes[si]);
                if (!(reach <= s.radius_sq)) continue;
                if (s.point.kind != SnapKind::None && reach >= s.point_dist) continue;
            }
            snap_shape(s, parts, shape);
        }
    }

    for (const Contour& c : board.profile) {
        if (kinds.vertices)
            for (const Point& p : c)
                s.offer(SnapKind::Vertex, p);
        if (s.lines_wanted()) {
            // The outline's edges count as lines whichever of the two is switched on.
            const std::size_t n = c.size();
            for (std::size_t i = 0; i < n; ++i) {
                const Point q = nearest_on_segment(c[i], c[(i + 1) % n], x, y);
                const double dx = diff(q.x, x), dy = diff(q.y, y);
                const double d = dx * dx + dy * dy;
                if (!(d <= s.radius_sq)) continue;
                if (s.line.kind != SnapKind::None && !(d < s.line_dist)) continue;
                s.line = SnapResult{q.x, q.y, SnapKind::OnLine};
                s.line_dist = d;
            }
        }
    }

    if (kinds.component_centers) {
        if (by_x.size() == components.size() && !components.empty()) {
            // Walking the list in order keeps the nearest point, the earliest on a tie: the same as the
            // smallest (distance, index) among the points in the x range of the circle.
            const std::int64_t lo = board::sat_sub(x, radius), hi = board::sat_add(x, radius);
            auto it = std::lower_bound(by_x.begin(), by_x.end(), lo,
                                       [](const ComponentPoint& p, std::int64_t v) { return p.x < v; });
            const ComponentPoint* best = nullptr;
            double best_d = 0.0;
            for (; it != by_x.end() && it->x <= hi; ++it) {
                const double d = s.distance_sq(Point{it->x, it->y});
                if (!best || d < best_d || (d == best_d && it->index < best->index)) {
                    best = &*it;
                    best_d = d;
                }
            }
            if (best) s.offer(SnapKind::ComponentCentre, {best->x, best->y});
        } else {
            for (const PlacedComponent& c : components)
                s.offer(SnapKind::ComponentCentre, {c.x, c.y});
        }
    }

    if (s.point.kind != SnapKind::None) return s.point;
    if (s.line.kind != SnapKind::None) return s.line;
    if (kinds.pad_centers)
        for (const std::uint64_t li : layers) {
            if (li >= board.layers.size()) continue;
            const SpatialGrid* grid = grid_of(li);
            if (!grid) continue;
            const board::BoardLayer& layer = board.layers[li];
            const auto pad = pad_at(layer, *grid, x, y, 0);
            if (!pad) continue;
            const board::BoundingBox b = layer.shapes[*pad].bounds();
            const auto mid = [](std::int64_t lo, std::int64_t hi) {
                return static_cast<std::int64_t>((static_cast<board::Int128>(lo) + hi) / 2);
            };
            return SnapResult{mid(b.min_x, b.max_x), mid(b.min_y, b.max_y), SnapKind::PadCentre};
        }
    return {};
}

} // namespace tarvek::design
