/*
 * Evaluates, inverts and samples the curve kinds held in Curve::kind (lines, circles, ellipses,
 * B-splines and polylines), dispatching on the variant with std::visit or std::get_if. point_at
 * maps a parameter to a point, parameter_of maps a point back to its nearest parameter, and
 * parameter_range gives each kind's natural domain. sample turns a parameter interval into a
 * polyline. Circles and ellipses get evenly spaced points at an angle step from chord_angle,
 * B-splines are split at interior knots and subdivided adaptively by sample_span, polylines keep
 * their own vertices, and lines keep only their ends. When asked for, parameters are appended to
 * the caller's vector in step with the points.
 */
#include "step/curve.h"

#include <algorithm>
#include <cmath>

namespace tarvek::step {

namespace {

// Lets one std::visit take a set of lambdas, one per alternative of the variant.
template <class... Ts> struct Overload : Ts... { using Ts::operator()...; };
template <class... Ts> Overload(Ts...) -> Overload<Ts...>;

// Parameter t runs from 0 at the first point to n-1 at the last, linear between neighbours. A NaN
// passes through clamp unchanged, so it is reset afterwards. The min with n-2 puts t = n-1 on the
// last segment with f = 1: with 3 points, t = 2 gives i = 1, f = 1, pts[2].
Vec3 polyline_point(const std::vector<Vec3>& pts, double t) {
    const std::size_t n = pts.size();
    if (n == 0) return {};
    if (n == 1) return pts[0];
    t = std::clamp(t, 0.0, double(n - 1));
    if (std::isnan(t)) t = 0;
    std::size_t i = std::min(std::size_t(std::floor(t)), n - 2);
    double f = t - double(i);
    return pts[i] + (pts[i + 1] - pts[i]) * f;
}

// Distance from q to the segment a-b; a segment of zero length measures to a.
double segment_distance(Vec3 q, Vec3 a, Vec3 b) {
    Vec3 ab = b - a;
    double l2 = dot(ab, ab);
    double s = l2 > 0 ? std::clamp(dot(q - a, ab) / l2, 0.0, 1.0) : 0.0;
    return distance(a + ab * s, q);
}

} // namespace

// Angle step along an arc of radius r whose chord stays within d of the arc, capped by a. A chord
// of angle theta sags r(1 - cos(theta/2)), so theta = 2 acos(1 - d/r): r = 1, d = 0.5 gives 2π/3.
// When d reaches r, any step meets d and a alone decides. The result is never below 0.001.
double chord_angle(double r, double d, double a) {
    double step;
    if (d < r) {
        double theta = 2.0 * std::acos(std::clamp(1.0 - d / r, -1.0, 1.0));
        step = (theta < a || std::isnan(a)) ? theta : a;
    } else {
        step = a;
    }
    return std::max(step, 0.001);
}

Vec3 Curve::point_at(double t) const {
    return std::visit(Overload{[&](const LineCurve& l) { return l.origin + l.direction * t; },
                               [&](const CircleCurve& c) {
                                   return c.placement.origin + c.placement.x_axis * (c.radius * std::cos(t)) +
                                          c.placement.y_axis * (c.radius * std::sin(t));
                               },
                               [&](const EllipseCurve& e) {
                                   return e.placement.origin +
                                          e.placement.x_axis * (e.semi_axis_1 * std::cos(t)) +
                                          e.placement.y_axis * (e.semi_axis_2 * std::sin(t));
                               },
                               [&](const BSplineCurve& b) { return b.point_at(t); },
                               [&](const PolylineCurve& p) { return polyline_point(p.points, t); }},
                      kind);
}

// Circle and ellipse answers come from atan2, so they lie in [-π, π], not in parameter_range's [0,
// 2π]. The line answer is the projection onto the direction, which matches point_at's parameter
// only for a unit direction. The ellipse scales each coordinate by its semi-axis before atan2,
// with 1e-300 guarding a zero axis.
double Curve::parameter_of(Vec3 q) const {
    return std::visit(
        Overload{[&](const LineCurve& l) { return dot(q - l.origin, l.direction); },
                 [&](const CircleCurve& c) {
                     Vec3 e = q - c.placement.origin;
                     return std::atan2(dot(e, c.placement.y_axis), dot(e, c.placement.x_axis));
                 },
                 [&](const EllipseCurve& c) {
                     Vec3 e = q - c.placement.origin;
                     return std::atan2(dot(e, c.placement.y_axis) / std::max(c.semi_axis_2, 1e-300),
                                       dot(e, c.placement.x_axis) / std::max(c.semi_axis_1, 1e-300));
                 },
                 [&](const BSplineCurve& b) {
                     // Finds the nearest of N + 1 even samples, then runs a golden-section search
                     // one sample step either side of it. N = 4 min(n, 400) + 64, so 10 control
                     // points give N = 104. An empty or non-finite domain returns lo.
                     const double lo = b.lo(), hi = b.hi();
                     if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return lo;
                     const std::size_t N = 4 * std::min<std::size_t>(b.n(), 400) + 64;
                     std::size_t best = 0;
                     double best_d = std::numeric_limits<double>::infinity();
                     bool have = false;
                     auto consider = [&](std::size_t i, Vec3 p) {
                         double dd = distance(p, q);
                         if (!have || dd < best_d) {
                             best = i;
                             best_d = dd;
                             have = true;
                         }
                     };
                     // The cached samples are used only when their count matches this N; otherwise
                     // the curve is evaluated here.
                     if (b.inversion_samples && b.inversion_samples->size() == N + 1) {
                         for (std::size_t i = 0; i <= N; ++i)
                             consider(i, (*b.inversion_samples)[i]);
                     } else {
                         for (std::size_t i = 0; i <= N; ++i)
                             consider(i, b.point_at(lo + double(i) * (hi - lo) / double(N)));
                     }
                     const double h = (hi - lo) / double(N);
                     const double tb = lo + double(best) * (hi - lo) / double(N);
                     double l = std::max(tb - h, lo), r = std::min(tb + h, hi);
                     // Each of the 60 rounds keeps 0.618 of the bracket, shrinking it by a factor
                     // of about 3e-13 overall.
                     for (int it = 0; it < 60; ++it) {
                         const double c = (r - l) * 0.6180339887498949;
                         const double x1 = r - c, x2 = l + c;
                         if (distance(b.point_at(x1), q) < distance(b.point_at(x2), q))
                             r = x2;
                         else
                             l = x1;
                     }
                     return (l + r) / 2;
                 },
                 [&](const PolylineCurve& p) {
                     // The answer is the segment index plus the fraction along the nearest
                     // segment; on ties the earlier segment wins.
                     const auto& pts = p.points;
                     if (pts.size() < 2) return 0.0;
                     double best = 0, best_d = std::numeric_limits<double>::infinity();
                     bool have = false;
                     for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
                         Vec3 ab = pts[i + 1] - pts[i];
                         double l2 = dot(ab, ab);
                         double s = l2 > 0 ? std::clamp(dot(q - pts[i], ab) / l2, 0.0, 1.0) : 0.0;
                         double dd = distance(pts[i] + ab * s, q);
                         if (!have || dd < best_d) {
                             best_d = dd;
                             best = double(i) + s;
                             have = true;
                         }
                     }
                     return best;
                 }},
        kind);
}

// Lines span [0, 1] of their direction vector. Polylines span one unit per segment, and an empty
// polyline gives [0, 0].
std::pair<double, double> Curve::parameter_range() const {
    return std::visit(
        Overload{[](const LineCurve&) {
                     return std::pair{0.0, 1.0};
                 },
                 [](const CircleCurve&) {
                     return std::pair{0.0, kTwoPi};
                 },
                 [](const EllipseCurve&) {
                     return std::pair{0.0, kTwoPi};
                 },
                 [](const BSplineCurve& b) {
                     return std::pair{b.lo(), b.hi()};
                 },
                 [](const PolylineCurve& p) {
                     return std::pair{0.0, p.points.empty() ? 0.0 : double(p.points.size() - 1)};
                 }},
        kind);
}

std::vector<Vec3> Curve::sample_uniform(double t0, double t1, double step,
                                        std::vector<double>* params) const {
    const double delta = t1 - t0;
    // A span a hair longer than a whole number of steps takes that number: two arcs between the same
    // vertices whose radii differ by a few nanometres (the rims of a sliver face) then get the same
    // count, so their chords do not cross.
    double m_real = std::ceil(std::abs(delta) / step - 1e-4);
    // m is clamped to 1..4096 pieces, and a NaN or non-positive count gives one piece. Delta may
    // be negative, in which case the points run from t0 down to t1. The result holds m + 1 points.
    std::size_t m = 0;
    if (std::isnan(m_real) || m_real <= 0)
        m = 0;
    else if (m_real >= 4096)
        m = 4096;
    else
        m = std::size_t(m_real);
    if (m == 0) m = 1;
    std::vector<Vec3> out;
    out.reserve(m + 1);
    for (std::size_t i = 0; i <= m; ++i) {
        // Interior samples use even steps; the last sample is placed at t0 + delta, the end of the
        // span.
        const double t = i < m ? t0 + double(i) * delta / double(m) : t0 + delta * double(m) / double(m);
        out.push_back(point_at(t));
        if (params) params->push_back(t);
    }
    return out;
}

// Appends points for (s, e], with each accepted piece adding only its end, so the caller must
// already have pushed the point at s. The left half recurses while the loop carries on with the
// right half, which keeps the points in parameter order. Depth 14 caps a span at 2^14 pieces. Once
// out holds more than max_points, nothing more is added.
void sample_span(const BSplineCurve& c, double s, double e, int depth, double d, double a,
                 std::vector<Vec3>& out, std::size_t max_points, std::vector<double>* params) {
    for (;;) {
        if (out.size() > max_points) return;
        const Vec3 A = c.point_at(s), B = c.point_at(e);
        const Vec3 M = c.point_at((s + e) / 2);
        const Vec3 Q1 = c.point_at(s + (e - s) * 0.25), Q3 = c.point_at(s + (e - s) * 0.75);
        // theta is the turn between the half-chords A-M and M-B; a half-chord of zero or
        // non-finite length leaves it at 0.
        double theta = 0;
        const double l1 = distance(M, A), l2 = distance(B, M);
        if (l1 > 1e-300 && std::isfinite(l1) && l2 > 1e-300 && std::isfinite(l2))
            theta = std::acos(std::clamp(dot(M - A, B - M) / (l1 * l2), -1.0, 1.0));
        // Deviation from the chord is measured at the midpoint and the two quarter points only.
        const double dev =
            std::max({segment_distance(M, A, B), segment_distance(Q1, A, B), segment_distance(Q3, A, B)});
        // A span whose ends meet (a closed curve in one span) is short only when it also stays near
        // its chord; the end distance alone would take a whole loop for a point.
        if (depth >= 14 || (dev <= d && (theta <= a || distance(B, A) <= 0.1 * d))) {
            out.push_back(B);
            if (params) params->push_back(e);
            return;
        }
        const double mid = (s + e) / 2;
        sample_span(c, s, mid, depth + 1, d, a, out, max_points, params);
        s = mid;
        ++depth;
    }
}

std::vector<Vec3> Curve::sample(double t0, double t1, double d, double a, std::size_t max_points,
                                std::vector<double>* params) const {
    // Only the entries this call appends are reversed, because params may already hold earlier
    // values.
    const std::size_t first_param = params ? params->size() : 0;
    auto reverse_if_backwards = [&](std::vector<Vec3>& out) {
        if (!(t1 < t0)) return;
        std::reverse(out.begin(), out.end());
        if (params) std::reverse(params->begin() + std::ptrdiff_t(first_param), params->end());
    };
    // Pieces are bounded by the interior knots strictly inside [lo, hi], so no subdivided span
    // crosses a knot. A NaN t1 collapses the interval to t0. Output is built from low to high and
    // reversed when t1 < t0.
    if (const auto* b = std::get_if<BSplineCurve>(&kind)) {
        double lo = std::min(t0, t1), hi = std::max(t0, t1);
        if (std::isnan(t1)) lo = hi = t0;
        std::vector<double> ts{lo};
        for (double k : b->interior_knots())
            if (k > lo && k < hi) ts.push_back(k);
        ts.push_back(hi);
        std::vector<Vec3> out{b->point_at(lo)};
        if (params) params->push_back(lo);
        for (std::size_t i = 0; i + 1 < ts.size() && out.size() <= max_points; ++i)
            sample_span(*b, ts[i], ts[i + 1], 0, d, a, out, max_points, params);
        reverse_if_backwards(out);
        return out;
    }
    if (const auto* p = std::get_if<PolylineCurve>(&kind)) {
        double lo = std::min(t0, t1), hi = std::max(t0, t1);
        if (std::isnan(t1)) lo = hi = t0;
        std::vector<Vec3> out{point_at(lo)};
        if (params) params->push_back(lo);
        // Keeps the polyline vertices strictly between lo and hi, at parameter j, between the two
        // interpolated ends.
        for (std::size_t j = 0; j < p->points.size(); ++j)
            if (double(j) > lo && double(j) < hi) {
                out.push_back(p->points[j]);
                if (params) params->push_back(double(j));
            }
        out.push_back(point_at(hi));
        if (params) params->push_back(hi);
        reverse_if_backwards(out);
        return out;
    }
    // Circles and ellipses need no reversal, because sample_uniform walks from t0 to t1 by signed
    // steps.
    if (const auto* c = std::get_if<CircleCurve>(&kind))
        return sample_uniform(t0, t1, chord_angle(c->radius, d, a), params);
    if (const auto* e = std::get_if<EllipseCurve>(&kind)) {
        // The larger semi-axis serves as the radius, which gives the smaller angle step; a NaN
        // second axis falls back to the first.
        const double r =
            std::isnan(e->semi_axis_2) ? e->semi_axis_1 : std::max(e->semi_axis_1, e->semi_axis_2);
        return sample_uniform(t0, t1, chord_angle(r, d, a), params);
    }
    // Lines are sampled at their two ends only.
    if (params) params->insert(params->end(), {t0, t1});
    return {point_at(t0), point_at(t1)};
}

} // namespace tarvek::step
