/*
 * Evaluates each surface kind held in Surface::kind (plane, cylinder, cone, sphere, torus,
 * revolution, extrusion and B-spline): the point at (u, v), the inverse mapping from a point back
 * to (u, v), unit normals, how far one parameter unit moves in each direction, and the parameter
 * step each direction needs for a chord and angle tolerance. Every public method dispatches on the
 * variant through Overload; revolution, extrusion and B-spline kinds take normals and scale
 * factors from central differences with steps from numeric_steps. iso_segment_points relies on
 * grid_steps to split an iso-parameter line into interior points. make_revolution sets the frame
 * and phi that parameters_of uses to turn a point's angle into a rotation of the profile.
 */
#include "step/surface.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvek::step {

namespace {

// Merges several lambdas into one visitor, so std::visit picks the lambda whose parameter matches
// the active surface kind.
template <class... Ts> struct Overload : Ts... { using Ts::operator()...; };
template <class... Ts> Overload(Ts...) -> Overload<Ts...>;

struct Local {
    double x, y, z;
};
// Coordinates of q relative to the placement: the projections of q - origin onto its x, y and z
// axes.
Local local(const Placement& p, Vec3 q) {
    Vec3 e = q - p.origin;
    return {dot(e, p.x_axis), dot(e, p.y_axis), dot(e, p.z_axis)};
}

// Splits the profile point at v into frame coordinates (a, b, c) and rotates (a, b) by u about the
// frame's z axis, keeping the height c; e.g. u = π/2 moves (a, b) = (5, 0) to (0, 5).
Vec3 revolve(const RevolutionSurface& r, double u, double v) {
    const Vec3 C = r.profile->point_at(v);
    const Vec3 e = C - r.frame.origin;
    const double a = dot(e, r.frame.x_axis), b = dot(e, r.frame.y_axis), c = dot(e, r.frame.z_axis);
    const double cu = std::cos(u), su = std::sin(u);
    return r.frame.origin + r.frame.x_axis * (a * cu - b * su) + r.frame.y_axis * (a * su + b * cu) +
           r.frame.z_axis * c;
}

// Finite-difference steps: for a B-spline, 1e-5 of each domain span but at least 1e-9 (a u range
// of [0, 2] gives 2e-5); every other kind uses a fixed 1e-6.
std::pair<double, double> numeric_steps(const Surface& s) {
    if (const auto* b = std::get_if<BSplineSurfaceRef>(&s.kind))
        return {std::max(1e-5 * (b->s->u_hi() - b->s->u_lo()), 1e-9),
                std::max(1e-5 * (b->s->v_hi() - b->s->v_lo()), 1e-9)};
    return {1e-6, 1e-6};
}

// Pieces to split a B-spline direction into: twice n, at least 4 and at most 48; n = 2 gives 4, n
// = 3 gives 6, n = 30 gives 48.
std::size_t bspline_parts(std::size_t n) {
    return 2 * n < 6 ? 4 : std::min<std::size_t>(2 * n, 48);
}

} // namespace

// The frame's x axis is the radial direction of the profile's mid-parameter point, and when that
// point lies on the axis normalized fails and axis_frame picks the axis itself. phi is that
// point's angle in the frame, or 0 within 1e-12 of the axis; parameters_of subtracts it.
RevolutionSurface make_revolution(Vec3 origin, Vec3 axis, std::shared_ptr<const Curve> profile) {
    RevolutionSurface r;
    auto [t0, t1] = profile->parameter_range();
    const Vec3 M = profile->point_at((t0 + t1) / 2);
    const Vec3 e = M - origin;
    const Vec3 radial = e - axis * dot(e, axis);
    Vec3 ref;
    const bool has_ref = normalized(radial, ref);
    r.frame = axis_frame(origin, &axis, has_ref ? &ref : nullptr);
    r.profile = std::move(profile);
    const double mx = dot(e, r.frame.x_axis), my = dot(e, r.frame.y_axis);
    r.phi = std::sqrt(mx * mx + my * my) > 1e-12 ? std::atan2(my, mx) : 0.0;
    return r;
}

Vec3 Surface::point_at(double u, double v) const {
    return std::visit(
        Overload{[&](const PlaneSurface& s) {
                     return s.placement.origin + s.placement.x_axis * u + s.placement.y_axis * v;
                 },
                 [&](const CylinderSurface& s) {
                     const Placement& p = s.placement;
                     return p.origin + p.x_axis * (s.radius * std::cos(u)) +
                            p.y_axis * (s.radius * std::sin(u)) + p.z_axis * v;
                 },
                 [&](const ConeSurface& s) {
                     const Placement& p = s.placement;
                     // rho is the distance from the axis, growing by tan(semi_angle) per unit of
                     // v: radius 10 and 45° at v = 2 give 12. Past the apex rho turns negative and
                     // the point falls on the opposite side, which parameters_of and normal both
                     // allow for.
                     const double rho = s.radius + v * std::tan(s.semi_angle);
                     return p.origin + (p.x_axis * std::cos(u) + p.y_axis * std::sin(u)) * rho + p.z_axis * v;
                 },
                 [&](const SphereSurface& s) {
                     const Placement& p = s.placement;
                     return p.origin +
                            (p.x_axis * std::cos(u) + p.y_axis * std::sin(u)) * (s.radius * std::cos(v)) +
                            p.z_axis * (s.radius * std::sin(v));
                 },
                 [&](const TorusSurface& s) {
                     const Placement& p = s.placement;
                     return p.origin +
                            (p.x_axis * std::cos(u) + p.y_axis * std::sin(u)) *
                                (s.major_radius + s.minor_radius * std::cos(v)) +
                            p.z_axis * (s.minor_radius * std::sin(v));
                 },
                 [&](const RevolutionSurface& s) { return revolve(s, u, v); },
                 [&](const ExtrusionSurface& s) { return s.profile->point_at(u) + s.direction * v; },
                 [&](const BSplineSurfaceRef& s) { return s.s->point_at(u, v); }},
        kind);
}

// Inverts point_at. The hint is read only by the sphere, to fill in u at a pole, and by the
// B-spline, as a starting guess.
std::pair<double, double> Surface::parameters_of(Vec3 q, const std::pair<double, double>* hint) const {
    using P = std::pair<double, double>;
    return std::visit(
        Overload{
            [&](const PlaneSurface& s) {
                Local l = local(s.placement, q);
                return P{l.x, l.y};
            },
            [&](const CylinderSurface& s) {
                Local l = local(s.placement, q);
                return P{std::atan2(l.y, l.x), l.z};
            },
            [&](const ConeSurface& s) {
                Local l = local(s.placement, q);
                // Beyond the apex point_at puts angle u on the opposite side, so the angle is
                // taken from (-x, -y) to land back on q.
                if (s.radius + l.z * std::tan(s.semi_angle) < 0) return P{std::atan2(-l.y, -l.x), l.z};
                return P{std::atan2(l.y, l.x), l.z};
            },
            [&](const SphereSurface& s) {
                Local l = local(s.placement, q);
                const double rho = std::sqrt(l.x * l.x + l.y * l.y);
                // At a pole every u gives the same point; taking the hint's u keeps neighbouring
                // samples continuous, otherwise 0.
                const double u = rho > 1e-12 ? std::atan2(l.y, l.x) : (hint ? hint->first : 0.0);
                return P{u, std::atan2(l.z, rho)};
            },
            [&](const TorusSurface& s) {
                Local l = local(s.placement, q);
                // v is the angle in the tube's cross-section, measured from the circle of radius
                // major_radius.
                return P{std::atan2(l.y, l.x),
                         std::atan2(l.z, std::sqrt(l.x * l.x + l.y * l.y) - s.major_radius)};
            },
            [&](const RevolutionSurface& s) {
                Local l = local(s.frame, q);
                // The profile's parameter of q turned back by u, and how far q then lies from the profile.
                auto profile_at = [&](double& u) {
                    // u = atan2 - phi can leave (-π, π], e.g. atan2 = 3 and phi = -1 give 4,
                    // wrapped to about -2.28.
                    while (u > kPi)
                        u -= kTwoPi;
                    while (u <= -kPi)
                        u += kTwoPi;
                    const double cu = std::cos(u), su = std::sin(u);
                    const Vec3 back = s.frame.origin + s.frame.x_axis * (l.x * cu + l.y * su) +
                                      s.frame.y_axis * (l.y * cu - l.x * su) + s.frame.z_axis * l.z;
                    const double v = s.profile->parameter_of(back);
                    return std::pair{v, distance(s.profile->point_at(v), back)};
                };
                double u = std::atan2(l.y, l.x) - s.phi;
                const auto [v, miss] = profile_at(u);
                // A profile that crosses the axis (a lead bent tighter than its own radius): its points
                // past the axis lie half a turn from where they point.
                if (miss > 1e-9 * (1 + length(q - s.frame.origin))) {
                    double u2 = u + kPi;
                    const auto [v2, miss2] = profile_at(u2);
                    if (miss2 < miss) return P{u2, v2};
                }
                return P{u, v};
            },
            [&](const ExtrusionSurface& s) {
                // v is the projection of q minus the profile's start point onto the direction,
                // divided by its squared length; u is then the profile's parameter of q moved back
                // by v along the direction. The start is the B-spline's lo for a B-spline profile
                // and 0 otherwise; the 1e-300 floor keeps a zero direction from dividing by zero.
                double s0 = 0;
                if (const auto* b = std::get_if<BSplineCurve>(&s.profile->kind)) s0 = b->lo();
                const double D = std::max(dot(s.direction, s.direction), 1e-300);
                const double v = dot(q - s.profile->point_at(s0), s.direction) / D;
                return P{s.profile->parameter_of(q - s.direction * v), v};
            },
            [&](const BSplineSurfaceRef& r) {
                // Starts from the hint clamped into the domain, then scans a 17 × 17 grid of
                // evenly spaced parameters, from the cached inversion_grid (row i, column j at
                // i·17 + j) when present. A grid point replaces the start only when strictly
                // closer, so the hint wins ties.
                const BSplineSurface& b = *r.s;
                const double ul = b.u_lo(), uh = b.u_hi(), vl = b.v_lo(), vh = b.v_hi();
                double u = ul, v = vl, best = std::numeric_limits<double>::infinity();
                if (hint) {
                    u = std::clamp(hint->first, ul, uh);
                    v = std::clamp(hint->second, vl, vh);
                    double d = distance(b.point_at(u, v), q);
                    if (std::isfinite(d)) best = d;
                }
                const std::vector<Vec3>* grid = b.inversion_grid.get();
                for (int i = 0; i <= 16; ++i)
                    for (int j = 0; j <= 16; ++j) {
                        const double gu = ul + (uh - ul) * i / 16.0, gv = vl + (vh - vl) * j / 16.0;
                        const Vec3 p = grid ? (*grid)[std::size_t(i * 17 + j)] : b.point_at(gu, gv);
                        const double d = distance(p, q);
                        if (d < best) {
                            best = d;
                            u = gu;
                            v = gv;
                        }
                    }
                // Central-difference steps for the tangents: 1e-6 of each span, at least 1e-12.
                const double hu = std::max(1e-6 * (uh - ul), 1e-12), hv = std::max(1e-6 * (vh - vl), 1e-12);
                // Gauss-Newton within the domain from (u, v); the distance it ends at.
                auto newton = [&](double& x, double& y) {
                    // Each iteration solves the 2 × 2 normal equations [A B; B C]·(du, dv) =
                    // (Su·r, Sv·r) by Cramer's rule and clamps the new point into the domain. It
                    // stops after 30 iterations, on a singular or non-finite determinant, on a
                    // non-finite step, or once both moves fall below 0.001 of the difference
                    // steps.
                    for (int it = 0; it < 30; ++it) {
                        const Vec3 Su = (b.point_at(x + hu, y) - b.point_at(x - hu, y)) * (1.0 / (2 * hu));
                        const Vec3 Sv = (b.point_at(x, y + hv) - b.point_at(x, y - hv)) * (1.0 / (2 * hv));
                        const Vec3 rr = b.point_at(x, y) - q;
                        const double A = dot(Su, Su), B = dot(Su, Sv), C = dot(Sv, Sv);
                        const double det = A * C - B * B;
                        if (std::abs(det) < 1e-300 || !std::isfinite(det)) break;
                        const double ru = dot(Su, rr), rv = dot(Sv, rr);
                        const double du = (C * ru - B * rv) / det, dv = (A * rv - B * ru) / det;
                        if (!std::isfinite(du) || !std::isfinite(dv)) break;
                        const double x2 = std::clamp(x - du, ul, uh), y2 = std::clamp(y - dv, vl, vh);
                        const bool done = std::abs(x2 - x) < 0.001 * hu && std::abs(y2 - y) < 0.001 * hv;
                        x = x2;
                        y = y2;
                        if (done) break;
                    }
                    const double d = distance(b.point_at(x, y), q);
                    return std::isfinite(d) ? d : std::numeric_limits<double>::infinity();
                };
                const double d = newton(u, v);
                // Stopped at an edge of the domain away from the point: on a surface closed in
                // that direction the point lies just across the seam, where the other edge of the
                // domain starts (the start grid finds both ends equally near and takes the first).
                if (d > 1e-9 * (1 + length(q)) && (u == ul || u == uh || v == vl || v == vh)) {
                    // Each coordinate stuck on a domain edge jumps to the opposite edge and an
                    // interior one stays; the retry is kept only when strictly closer.
                    double u2 = u == ul ? uh : u == uh ? ul : u, v2 = v == vl ? vh : v == vh ? vl : v;
                    if (newton(u2, v2) < d) {
                        u = u2;
                        v = v2;
                    }
                }
                return P{u, v};
            }},
        kind);
}

// Quadrics get their normal analytically, the other kinds through the cross product of central
// differences along u and v, which is absent where that product cannot be normalized, such as at a
// revolution's axis. Plane normals are the z axis at every (u, v).
std::optional<Vec3> Surface::normal(double u, double v) const {
    auto numeric = [&]() -> std::optional<Vec3> {
        auto [hu, hv] = numeric_steps(*this);
        const Vec3 n =
            cross(point_at(u + hu, v) - point_at(u - hu, v), point_at(u, v + hv) - point_at(u, v - hv));
        Vec3 out;
        if (!normalized(n, out)) return std::nullopt;
        return out;
    };
    return std::visit(
        Overload{[&](const PlaneSurface& s) -> std::optional<Vec3> { return s.placement.z_axis; },
                 [&](const CylinderSurface& s) -> std::optional<Vec3> {
                     return s.placement.x_axis * std::cos(u) + s.placement.y_axis * std::sin(u);
                 },
                 [&](const ConeSurface& s) -> std::optional<Vec3> {
                     const Placement& p = s.placement;
                     const Vec3 n =
                         (p.x_axis * std::cos(u) + p.y_axis * std::sin(u)) * std::cos(s.semi_angle) -
                         p.z_axis * std::sin(s.semi_angle);
                     Vec3 out;
                     if (!normalized(n, out)) return std::nullopt;
                     if (s.radius + v * std::tan(s.semi_angle) < 0) out = -out;
                     return out;
                 },
                 [&](const SphereSurface& s) -> std::optional<Vec3> {
                     // Sphere and torus share the same expression: the unit direction at longitude
                     // u and cross-section angle v, independent of the radii.
                     const Placement& p = s.placement;
                     return (p.x_axis * std::cos(u) + p.y_axis * std::sin(u)) * std::cos(v) +
                            p.z_axis * std::sin(v);
                 },
                 [&](const TorusSurface& s) -> std::optional<Vec3> {
                     const Placement& p = s.placement;
                     return (p.x_axis * std::cos(u) + p.y_axis * std::sin(u)) * std::cos(v) +
                            p.z_axis * std::sin(v);
                 },
                 [&](const RevolutionSurface&) { return numeric(); },
                 [&](const ExtrusionSurface&) { return numeric(); },
                 [&](const BSplineSurfaceRef&) { return numeric(); }},
        kind);
}

// Model length moved per unit of u and of v at (u, v). Floors keep both factors positive: a
// sphere's u factor stays at least 0.2 · radius near the poles, a cone's at least 0.001 near the
// apex. A cone's v factor is slant length per unit height, e.g. 2 at 60°.
std::pair<double, double> Surface::scale_factors(double u, double v) const {
    using P = std::pair<double, double>;
    auto numeric = [&]() {
        auto [hu, hv] = numeric_steps(*this);
        return P{std::max(length(point_at(u + hu, v) - point_at(u - hu, v)) / (2 * hu), 1e-9),
                 std::max(length(point_at(u, v + hv) - point_at(u, v - hv)) / (2 * hv), 1e-9)};
    };
    return std::visit(
        Overload{[&](const PlaneSurface&) {
                     return P{1, 1};
                 },
                 [&](const CylinderSurface& s) {
                     return P{std::max(std::abs(s.radius), 1e-6), 1};
                 },
                 [&](const ConeSurface& s) {
                     return P{std::max(std::abs(s.radius + v * std::tan(s.semi_angle)), 0.001),
                              1.0 / std::max(std::abs(std::cos(s.semi_angle)), 1e-6)};
                 },
                 [&](const SphereSurface& s) {
                     return P{std::max(std::abs(std::cos(v)), 0.2) * std::abs(s.radius), std::abs(s.radius)};
                 },
                 [&](const TorusSurface& s) {
                     return P{std::max(std::abs(s.major_radius + s.minor_radius * std::cos(v)), 1e-6),
                              std::max(std::abs(s.minor_radius), 1e-6)};
                 },
                 [&](const RevolutionSurface&) { return numeric(); },
                 [&](const ExtrusionSurface&) { return numeric(); },
                 [&](const BSplineSurfaceRef&) { return numeric(); }},
        kind);
}

// Parameter step per direction for chord tolerance d and angle a; an absent step means that
// direction is straight and needs no subdivision. Curved directions take chord_angle of the widest
// circle they sweep: the larger end of a cone's v range, a torus's outer radius major + minor.
std::pair<std::optional<double>, std::optional<double>>
Surface::grid_steps(double d, double a, double v_start, double u_span, double v_span) const {
    using O = std::optional<double>;
    using P = std::pair<O, O>;
    return std::visit(
        Overload{[&](const PlaneSurface&) { return P{}; },
                 [&](const CylinderSurface& s) {
                     return P{chord_angle(std::abs(s.radius), d, a), O{}};
                 },
                 [&](const ConeSurface& s) {
                     const double t = std::tan(s.semi_angle);
                     const double r = std::max(std::abs(s.radius + v_start * t),
                                               std::abs(s.radius + (v_start + v_span) * t));
                     return P{chord_angle(r, d, a), O{}};
                 },
                 [&](const SphereSurface& s) {
                     const double c = chord_angle(std::abs(s.radius), d, a);
                     return P{c, c};
                 },
                 [&](const TorusSurface& s) {
                     return P{chord_angle(std::abs(s.major_radius + s.minor_radius), d, a),
                              chord_angle(std::abs(s.minor_radius), d, a)};
                 },
                 [&](const RevolutionSurface& s) {
                     // r is the largest distance from the axis over 9 evenly spaced profile
                     // samples; a curved profile also splits v into 12 steps.
                     auto [t0, t1] = s.profile->parameter_range();
                     double r = 0;
                     for (int i = 0; i <= 8; ++i) {
                         const Vec3 e = s.profile->point_at(t0 + i * (t1 - t0) / 8) - s.frame.origin;
                         const double x = dot(e, s.frame.x_axis), y = dot(e, s.frame.y_axis);
                         r = std::max(r, std::sqrt(x * x + y * y));
                     }
                     return P{chord_angle(r, d, a), s.profile->is_line() ? O{} : O{v_span / 12}};
                 },
                 [&](const ExtrusionSurface& s) {
                     return P{s.profile->is_line() ? O{} : O{u_span / 12}, O{}};
                 },
                 [&](const BSplineSurfaceRef& r) {
                     const BSplineSurface& b = *r.s;
                     // Only directions of degree 2 or more are subdivided, into bspline_parts
                     // pieces of the span.
                     return P{b.degree_u >= 2 ? O{u_span / double(bspline_parts(b.n_u))} : O{},
                              b.degree_v >= 2 ? O{v_span / double(bspline_parts(b.n_v))} : O{}};
                 }},
        kind);
}

std::vector<SurfacePoint> Surface::iso_segment_points(bool along_u, double fixed, double from, double to,
                                                      double d, double a) const {
    const double delta = to - from;
    // Along u the fixed v is passed as the v start, so a cone sizes the step by the radius at that
    // height; along v the midpoint of the segment is passed together with its length as the span.
    std::optional<double> step = along_u ? grid_steps(d, a, fixed, std::abs(delta), 0).first
                                         : grid_steps(d, a, (from + to) / 2, 0, std::abs(delta)).second;
    std::vector<SurfacePoint> out;
    if (!step || !(*step > 0)) return out;
    const double mr = std::ceil(std::abs(delta) / *step);
    std::size_t m = (std::isnan(mr) || mr <= 0) ? 0 : (mr >= 256 ? 256 : std::size_t(mr));
    if (m == 0) m = 1;
    for (std::size_t i = 1; i < m; ++i) {
        const double w = from + double(i) * delta / double(m);
        SurfacePoint sp;
        if (along_u) {
            sp.u = w;
            sp.v = fixed;
        } else {
            sp.u = fixed;
            sp.v = w;
        }
        sp.point = point_at(sp.u, sp.v);
        out.push_back(sp);
    }
    return out;
}

} // namespace tarvek::step
