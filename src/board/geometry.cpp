#include "board/geometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <ostream>

namespace tarvek::board {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

PointF to_f(Point p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// Squared distance from p to the segment a-b, in doubles (no integer overflow possible).
double segment_distance_sq(PointF a, PointF b, PointF p) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double dd = dx * dx + dy * dy;
    double t = 0.0;
    if (dd > 0.0) {
        t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / dd;
        t = std::clamp(t, 0.0, 1.0); // NaN stays NaN and gives no hit below
    }
    double nx = a.x + t * dx - p.x, ny = a.y + t * dy - p.y;
    return nx * nx + ny * ny;
}

// Half widths are widths: a point reflection (negative scale) must not make them negative.
std::int64_t placed_half_width(double half_width, double scale) {
    return round_i64(half_width * std::fabs(scale));
}

} // namespace

void union_box(BoundingBox& a, const BoundingBox& b) {
    if (b.is_empty()) return;
    a.min_x = std::min(a.min_x, b.min_x);
    a.min_y = std::min(a.min_y, b.min_y);
    a.max_x = std::max(a.max_x, b.max_x);
    a.max_y = std::max(a.max_y, b.max_y);
}

std::size_t ContourList::point_count() const {
    if (owned_ == nullptr) return size_ == 0 ? 0 : ends_[size_ - 1];
    std::size_t n = 0;
    for (std::size_t i = 0; i < size_; ++i)
        n += owned_[i].size();
    return n;
}

std::vector<Contour> ContourList::to_vector() const {
    std::vector<Contour> out;
    out.reserve(size_);
    for (ContourView c : *this)
        out.emplace_back(c.begin(), c.end());
    return out;
}

bool operator==(const ContourList& a, const ContourList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const ContourView ca = a[i], cb = b[i];
        if (!std::equal(ca.begin(), ca.end(), cb.begin(), cb.end())) return false;
    }
    return true;
}

PrimitiveView view_of(const GeometryPrimitive& primitive) {
    if (const auto* s = std::get_if<Stroke>(&primitive)) return *s;
    return PolygonView(std::get<Polygon>(primitive));
}

GeometryPrimitive to_primitive(const PrimitiveView& primitive) {
    if (const auto* s = std::get_if<Stroke>(&primitive)) return *s;
    return std::get<PolygonView>(primitive).to_polygon();
}

PrimitiveView PrimitiveSpan::iterator::operator*() const {
    if (owned_ != nullptr) return view_of(owned_[index_]);
    const PackedRun& r = *run_;
    if (r.is_polygon())
        return PolygonView(
            ContourList(points_ + r.first_point, ends_ + r.value, r.size & ~PackedRun::kPolygon));
    const Point a = points_[r.first_point + step_];
    const Point b = points_[r.first_point + step_ + 1];
    return Stroke{r.value, a.x, a.y, b.x, b.y};
}

PrimitiveSpan::iterator PrimitiveSpan::begin() const {
    iterator it;
    it.owned_ = owned_;
    it.run_ = runs_;
    it.points_ = points_;
    it.ends_ = ends_;
    return it;
}

PrimitiveView PrimitiveSpan::operator[](std::size_t i) const {
    if (owned_ != nullptr) return view_of(owned_[i]);
    const PackedRun* r = runs_;
    while (i >= r->primitives())
        i -= r->primitives(), ++r;
    iterator it = begin();
    it.run_ = r;
    it.step_ = std::uint32_t(i);
    return *it;
}

std::size_t PrimitiveSpan::point_count() const {
    std::size_t n = 0;
    for (const PrimitiveView& p : *this) {
        if (const auto* poly = std::get_if<PolygonView>(&p))
            n += poly->contours.point_count();
        else
            n += 2;
    }
    return n;
}

bool operator==(const PrimitiveSpan& a, const PrimitiveSpan& b) {
    if (a.size() != b.size()) return false;
    auto j = b.begin();
    for (auto i = a.begin(); i != a.end(); ++i, ++j)
        if (*i != *j) return false;
    return true;
}

BoundingBox FeatureGeometry::bounds() const {
    BoundingBox box;
    for (const PrimitiveView& prim : primitives) {
        if (const auto* s = std::get_if<Stroke>(&prim)) {
            std::int64_t h = s->half_width;
            for (std::int64_t x :
                 {sat_sub(s->x1, h), sat_add(s->x1, h), sat_sub(s->x2, h), sat_add(s->x2, h)}) {
                box.min_x = std::min(box.min_x, x);
                box.max_x = std::max(box.max_x, x);
            }
            for (std::int64_t y :
                 {sat_sub(s->y1, h), sat_add(s->y1, h), sat_sub(s->y2, h), sat_add(s->y2, h)}) {
                box.min_y = std::min(box.min_y, y);
                box.max_y = std::max(box.max_y, y);
            }
        } else {
            for (ContourView contour : std::get<PolygonView>(prim).contours)
                for (const auto& p : contour)
                    box.add_point(p.x, p.y);
        }
    }
    return box;
}

ShapeList::ShapeList(std::uint64_t max_primitives)
    : max_primitives_(std::min(max_primitives, kMaxPrimitives)) {}

ShapeList::ShapeList(std::span<const OwnedShape> shapes) {
    for (const OwnedShape& shape : shapes)
        push_back(shape.view());
}

void ShapeList::begin_shape(std::uint32_t feature, FeatureKind kind, bool negative, std::size_t count) {
    records_.push_back(
        ShapeRecord{std::uint32_t(runs_.size()), std::uint32_t(count), feature, negative, kind});
    primitive_count_ += count;
    open_run_ = false;
}

void ShapeList::append(const PrimitiveView& primitive) {
    if (const auto* s = std::get_if<Stroke>(&primitive)) {
        const Point a{s->x1, s->y1}, b{s->x2, s->y2};
        if (open_run_) {
            PackedRun& last = runs_.back();
            if (last.value == s->half_width && points_.back() == a && last.size < PackedRun::kMaxStrokes) {
                points_.push_back(b);
                ++last.size;
                return;
            }
        }
        runs_.push_back(PackedRun{std::uint32_t(points_.size()), 1, s->half_width});
        points_.push_back(a);
        points_.push_back(b);
        open_run_ = true;
        return;
    }
    const ContourList& contours = std::get<PolygonView>(primitive).contours;
    runs_.push_back(PackedRun{std::uint32_t(points_.size()),
                              PackedRun::kPolygon | std::uint32_t(contours.size()),
                              std::int64_t(ends_.size())});
    std::uint32_t end = 0;
    for (ContourView c : contours) {
        points_.append(c.data(), c.size());
        end += std::uint32_t(c.size());
        ends_.push_back(end);
    }
    open_run_ = false;
}

namespace {

// The points a primitive takes in a ShapeList's store at most (a stroke joining a run takes one).
std::size_t packed_points(std::span<const GeometryPrimitive> primitives) {
    std::size_t n = 0;
    for (const GeometryPrimitive& p : primitives) {
        if (const auto* poly = std::get_if<Polygon>(&p))
            for (const Contour& c : poly->contours)
                n += c.size();
        else
            n += 2;
    }
    return n;
}

} // namespace

bool ShapeList::push_back(std::uint32_t feature, FeatureKind kind, bool negative,
                          std::vector<GeometryPrimitive>&& primitives) {
    if (!room_for(primitives.size(), packed_points(primitives))) return false;
    begin_shape(feature, kind, negative, primitives.size());
    for (const GeometryPrimitive& p : primitives)
        append(view_of(p));
    primitives.clear();
    return true;
}

bool ShapeList::push_back(const FeatureGeometry& shape) {
    return push_mapped(shape, [](const PrimitiveView& p) -> const PrimitiveView& { return p; });
}

void ShapeList::erase(std::size_t i) {
    const ShapeRecord gone = records_[i];
    const std::size_t first_run = gone.first, end_run = runs_end(i);
    std::size_t first_point = points_.size(), end_point = points_.size();
    std::size_t first_end = ends_.size(), ends = 0;
    if (first_run < end_run) {
        first_point = runs_[first_run].first_point;
        if (end_run < runs_.size()) end_point = runs_[end_run].first_point;
    }
    for (std::size_t k = first_run; k < end_run; ++k) {
        if (!runs_[k].is_polygon()) continue;
        if (ends == 0) first_end = std::size_t(runs_[k].value);
        ends += runs_[k].size & ~PackedRun::kPolygon;
    }
    const std::size_t points = end_point - first_point;
    points_.erase(first_point, end_point);
    if (ends > 0)
        ends_.erase(ends_.begin() + std::ptrdiff_t(first_end),
                    ends_.begin() + std::ptrdiff_t(first_end + ends));
    runs_.erase(runs_.begin() + std::ptrdiff_t(first_run), runs_.begin() + std::ptrdiff_t(end_run));
    for (std::size_t k = first_run; k < runs_.size(); ++k) {
        runs_[k].first_point -= std::uint32_t(points);
        if (runs_[k].is_polygon()) runs_[k].value -= std::int64_t(ends);
    }
    records_.erase(records_.begin() + std::ptrdiff_t(i));
    for (std::size_t k = i; k < records_.size(); ++k)
        records_[k].first -= std::uint32_t(end_run - first_run);
    primitive_count_ -= gone.count;
    open_run_ = false;
}

void ShapeList::reserve(std::size_t shapes, std::size_t primitives) {
    records_.reserve(shapes);
    runs_.reserve(primitives);
    points_.reserve(2 * primitives);
}

bool contour_contains(PointF p, ContourView contour) {
    bool inside = false;
    const std::size_t n = contour.size();
    for (std::size_t i = 0; i < n; ++i) {
        PointF a = to_f(contour[i]);
        PointF b = to_f(contour[i + 1 == n ? 0 : i + 1]);
        if ((a.y > p.y) != (b.y > p.y)) {
            double xc = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
            if (xc > p.x) inside = !inside;
        }
    }
    return inside;
}

bool polygon_contains(PointF p, const ContourList& contours) {
    bool inside = false;
    for (ContourView contour : contours)
        inside ^= contour_contains(p, contour);
    return inside;
}

bool FeatureGeometry::hit_test(std::int64_t x, std::int64_t y, std::int64_t tolerance) const {
    const PointF p{static_cast<double>(x), static_cast<double>(y)};
    const double tol = static_cast<double>(tolerance);
    for (const PrimitiveView& prim : primitives) {
        if (const auto* s = std::get_if<Stroke>(&prim)) {
            double reach = static_cast<double>(s->half_width) + tol;
            if (reach < 0.0) continue; // a negative width covers nothing
            if (segment_distance_sq({double(s->x1), double(s->y1)}, {double(s->x2), double(s->y2)}, p) <=
                reach * reach)
                return true;
            continue;
        }
        const ContourList& contours = std::get<PolygonView>(prim).contours;
        if (polygon_contains(p, contours)) return true;
        if (tolerance <= 0) continue;
        const double tol_sq = tol * tol;
        for (ContourView contour : contours) {
            const std::size_t n = contour.size();
            if (n < 2) continue;
            for (std::size_t i = 0; i < n; ++i) {
                if (segment_distance_sq(to_f(contour[i]), to_f(contour[i + 1 == n ? 0 : i + 1]), p) <= tol_sq)
                    return true;
            }
        }
    }
    return false;
}

std::vector<Contour> FeatureGeometry::outline() const {
    std::vector<Contour> out;
    for (const PrimitiveView& prim : primitives) {
        if (const auto* poly = std::get_if<PolygonView>(&prim)) {
            for (ContourView c : poly->contours)
                out.emplace_back(c.begin(), c.end());
            continue;
        }
        const auto& s = std::get<Stroke>(prim);
        const double theta = std::atan2(diff_f(s.y2, s.y1), diff_f(s.x2, s.x1));
        const double r = static_cast<double>(s.half_width);
        Contour c;
        c.reserve(34);
        auto half = [&](std::int64_t cx, std::int64_t cy, double start) {
            for (int k = 0; k <= 16; ++k) {
                double a = start + k * std::numbers::pi / 16.0;
                c.push_back(round_point(double(cx) + r * std::cos(a), double(cy) + r * std::sin(a)));
            }
        };
        half(s.x1, s.y1, theta + std::numbers::pi / 2.0);
        half(s.x2, s.y2, theta - std::numbers::pi / 2.0);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<Point> convex_hull(std::vector<Point> points) {
    if (points.size() < 2) return points;
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) return points;

    auto turns_left = [](const std::vector<Point>& chain, Point p) {
        const Point& a = chain[chain.size() - 2];
        const Point& b = chain.back();
        return cross_sign(a.x, a.y, b.x, b.y, p.x, p.y) > 0;
    };
    std::vector<Point> lower, upper;
    for (const Point& p : points) {
        while (lower.size() >= 2 && !turns_left(lower, p))
            lower.pop_back();
        lower.push_back(p);
    }
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        while (upper.size() >= 2 && !turns_left(upper, *it))
            upper.pop_back();
        upper.push_back(*it);
    }
    lower.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

std::uint32_t arc_segment_count(double sweep, double r, double tolerance) {
    double t = tolerance;
    if (!(t >= 1.0)) t = 1.0; // smaller than 1 or NaN
    double q = 1.0 - std::min(r, t) / r;
    q = std::clamp(q, -1.0, 1.0);
    double step = 2.0 * std::acos(q);
    if (!(step >= 1e-6)) step = 1e-6;
    std::uint64_t n = ceil_u64(sweep / step);
    if (n < 3) n = 2;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 4096));
}

std::vector<PointF> arc_polyline(bool clockwise, PointF s, PointF e, PointF c, double tolerance) {
    const bool full = std::fabs(s.x - e.x) < 0.5 && std::fabs(s.y - e.y) < 0.5;
    if (!full) {
        double r0 = std::hypot(s.x - c.x, s.y - c.y);
        double r1 = std::hypot(e.x - c.x, e.y - c.y);
        double chord = std::hypot(e.x - s.x, e.y - s.y);
        if (chord >= 1.0 && std::fabs(r0 - r1) > 1.0) {
            PointF m{(s.x + e.x) / 2.0, (s.y + e.y) / 2.0};
            PointF n{-(e.y - s.y) / chord, (e.x - s.x) / chord};
            double d = (c.x - m.x) * n.x + (c.y - m.y) * n.y;
            c = {m.x + d * n.x, m.y + d * n.y};
        }
    }
    const double r = std::hypot(s.x - c.x, s.y - c.y);
    if (!(r >= 1.0) || !std::isfinite(r)) return {s, e};
    const double a0 = std::atan2(s.y - c.y, s.x - c.x);
    const double a1 = std::atan2(e.y - c.y, e.x - c.x);
    double sweep = kTwoPi;
    if (!full) {
        sweep = clockwise ? a0 - a1 : a1 - a0;
        if (!(sweep > 0.0)) sweep += kTwoPi;
    }
    const std::uint32_t n = arc_segment_count(sweep, r, tolerance);
    const double signed_sweep = clockwise ? -sweep : sweep;
    std::vector<PointF> out;
    out.reserve(std::size_t(n) + 1);
    for (std::uint32_t i = 0; i <= n; ++i) {
        double a = a0 + double(i) * signed_sweep / double(n);
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    out.back() = full ? s : e;
    return out;
}

Point round_point(double x, double y) {
    return {round_i64(x), round_i64(y)};
}

TransformPlacer::TransformPlacer(const Transform& t)
    : cs(std::cos(t.angle * kDegToRad)), sn(std::sin(t.angle * kDegToRad)), scale(t.scale), x(t.x), y(t.y),
      mirror(t.mirror) {}

PointF Transform::apply(PointF p) const {
    return TransformPlacer(*this).apply(p);
}

Transform compose_transforms(const Transform& outer, const Transform& inner) {
    Transform t;
    t.angle = (inner.mirror ? -outer.angle : outer.angle) + inner.angle;
    t.scale = outer.scale * inner.scale;
    t.mirror = outer.mirror != inner.mirror;
    PointF o = outer.apply(inner.x, inner.y);
    t.x = o.x;
    t.y = o.y;
    return t;
}

Point place_point(Point p, const Transform& t) {
    return round_point(t.apply(to_f(p)));
}

GeometryPrimitive place_primitive(const LocalPrimitive& local, const Transform& t) {
    const TransformPlacer placer(t);
    if (const auto* s = std::get_if<LocalStroke>(&local)) {
        Point a = placer.place(s->x1, s->y1);
        Point b = placer.place(s->x2, s->y2);
        return Stroke{placed_half_width(s->half_width, t.scale), a.x, a.y, b.x, b.y};
    }
    Polygon poly;
    const auto& src = std::get<LocalPolygon>(local).contours;
    poly.contours.reserve(src.size());
    for (const auto& contour : src) {
        Contour c;
        c.reserve(contour.size());
        for (const PointF& p : contour)
            c.push_back(placer.place(p.x, p.y));
        poly.contours.push_back(std::move(c));
    }
    return poly;
}

GeometryPrimitive placed_rectangle(const Transform& t, double x0, double x1, double y0, double y1) {
    const TransformPlacer placer(t);
    Polygon poly;
    poly.contours.push_back(
        Contour{placer.place(x0, y0), placer.place(x1, y0), placer.place(x1, y1), placer.place(x0, y1)});
    return poly;
}

void push_piece(std::vector<GeometryPiece>& pieces, bool negative,
                std::vector<GeometryPrimitive> primitives) {
    if (!pieces.empty() && pieces.back().negative == negative) {
        auto& dst = pieces.back().primitives;
        if (dst.empty()) {
            dst = std::move(primitives);
        } else {
            dst.insert(dst.end(), std::make_move_iterator(primitives.begin()),
                       std::make_move_iterator(primitives.end()));
        }
        return;
    }
    pieces.push_back(GeometryPiece{negative, std::move(primitives)});
}

void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
void PrintTo(const PointF& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
void PrintTo(const BoundingBox& b, std::ostream* os) {
    *os << "[" << b.min_x << ", " << b.min_y << ", " << b.max_x << ", " << b.max_y << "]";
}
void PrintTo(const Stroke& s, std::ostream* os) {
    *os << "stroke(" << s.half_width << ": " << s.x1 << ", " << s.y1 << " -> " << s.x2 << ", " << s.y2 << ")";
}

} // namespace tarvek::board
