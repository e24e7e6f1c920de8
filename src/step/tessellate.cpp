#include "step/tessellate.h"

#include <algorithm>
#include <cmath>

#include "step/cdt.h"

namespace tarvek::step {

// ---------------------------------------------------------------------------------------------
// [SECTION] Inside test

InsideIndex::InsideIndex(const std::vector<std::vector<SurfacePoint>>& polygons) {
    for (const auto& poly : polygons)
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const SurfacePoint& p = poly[i];
            const SurfacePoint& q = poly[(i + 1) % poly.size()];
            if (p.v == q.v) continue; // never crosses a horizontal ray
            edges_.push_back({p.u, p.v, q.u, q.v});
        }
    if (edges_.size() < 64) return; // walking them all is cheapest
    double vmin = INFINITY, vmax = -INFINITY;
    for (const Edge& e : edges_) {
        vmin = std::min({vmin, e.pv, e.qv});
        vmax = std::max({vmax, e.pv, e.qv});
    }
    // Thin bands: a ray meets only the edges of its band, and of those only the ones reaching to its
    // right (each band lists its edges by their right end, rightmost first).
    rows_ = std::clamp<std::size_t>(std::size_t(8 * std::sqrt(double(edges_.size()))), 1, 1 << 16);
    v0_ = vmin;
    ch_ = (vmax - vmin) / double(rows_);
    if (!(ch_ > 0) || !std::isfinite(ch_)) {
        rows_ = 0;
        return;
    }
    std::vector<std::uint32_t> counts(rows_ + 1, 0);
    for (const Edge& e : edges_)
        for (std::size_t r = row_of(std::min(e.pv, e.qv)), r1 = row_of(std::max(e.pv, e.qv)); r <= r1; ++r)
            ++counts[r];
    row_start_.assign(rows_ + 1, 0);
    for (std::size_t r = 0; r < rows_; ++r)
        row_start_[r + 1] = row_start_[r] + counts[r];
    row_edges_.resize(row_start_.back());
    std::vector<std::uint32_t> fill(row_start_.begin(), row_start_.end() - 1);
    for (std::uint32_t i = 0; i < edges_.size(); ++i) {
        const Edge& e = edges_[i];
        for (std::size_t r = row_of(std::min(e.pv, e.qv)), r1 = row_of(std::max(e.pv, e.qv)); r <= r1; ++r)
            row_edges_[fill[r]++] = {std::max(e.pu, e.qu), i};
    }
    for (std::size_t r = 0; r < rows_; ++r)
        std::sort(row_edges_.begin() + row_start_[r], row_edges_.begin() + row_start_[r + 1],
                  [](const RowEdge& a, const RowEdge& b) { return a.max_u > b.max_u; });
}

std::size_t InsideIndex::row_of(double v) const {
    const double r = std::floor((v - v0_) / ch_);
    if (!(r > 0)) return 0;
    return std::min(std::size_t(r), rows_ - 1);
}

bool InsideIndex::inside(double u, double v) const {
    bool odd = false;
    if (rows_ == 0) {
        for (const Edge& e : edges_)
            if (crosses(e, u, v)) odd = !odd;
        return odd;
    }
    const std::size_t r = row_of(v);
    for (std::uint32_t k = row_start_[r]; k < row_start_[r + 1]; ++k) {
        // An edge whose right end is left of u has its crossing there too (up to rounding, which the
        // walk over every edge would share only if the crossing fell right of both its ends).
        if (row_edges_[k].max_u < u) break;
        if (crosses(edges_[row_edges_[k].edge], u, v)) odd = !odd;
    }
    return odd;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Parameter polygons

namespace {

double round_half_away(double x) {
    return std::round(x);
}

// Which parameters repeat, with which period. The analytic surfaces repeat every 2 pi in their angles;
// a B-spline surface closed along a direction (or an extrusion of a closed B-spline profile) repeats
// over its knot domain, and its coordinates are wrapped back into the domain before evaluation.
struct Periodicity {
    bool u = false, v = false;
    double pu = kTwoPi, pv = kTwoPi;
    bool wrap_u = false, wrap_v = false;
    double u_lo = 0, v_lo = 0;
    // Points where the periodic coordinate means nothing (a B-spline or revolution closed into a pole).
    std::vector<Vec3> poles;
    double pole_tol = 0;
};

double wrap(double x, double lo, double period) {
    double r = std::fmod(x - lo, period);
    if (r < 0) r += period;
    return lo + r;
}

struct Eval {
    const Surface& s;
    const Periodicity& per;
    std::pair<double, double> wrapped(double u, double v) const {
        if (per.wrap_u) u = wrap(u, per.u_lo, per.pu);
        if (per.wrap_v) v = wrap(v, per.v_lo, per.pv);
        return {u, v};
    }
    Vec3 point(double u, double v) const {
        auto [a, b] = wrapped(u, v);
        return s.point_at(a, b);
    }
    std::optional<Vec3> normal(double u, double v) const {
        auto [a, b] = wrapped(u, v);
        return s.normal(a, b);
    }
    std::pair<double, double> scale(double u, double v) const {
        auto [a, b] = wrapped(u, v);
        return s.scale_factors(a, b);
    }
};

bool closed_bspline_direction(const BSplineSurface& b, bool along_u, double& size) {
    // Closed when the two boundary curves across the direction coincide.
    const double lo = along_u ? b.u_lo() : b.v_lo(), hi = along_u ? b.u_hi() : b.v_hi();
    const double olo = along_u ? b.v_lo() : b.u_lo(), ohi = along_u ? b.v_hi() : b.u_hi();
    if (!(hi > lo)) return false;
    double max_gap = 0;
    size = 0;
    for (int i = 0; i <= 8; ++i) {
        const double o = olo + (ohi - olo) * i / 8.0;
        const Vec3 a = along_u ? b.point_at(lo, o) : b.point_at(o, lo);
        const Vec3 c = along_u ? b.point_at(hi, o) : b.point_at(o, hi);
        max_gap = std::max(max_gap, distance(a, c));
        size = std::max(size, std::max(length(a), length(c)));
    }
    return max_gap <= 1e-7 * std::max(1.0, size);
}

// The point a boundary line collapses to, when it does.
std::optional<Vec3> collapsed_line(const Eval& ev, bool w_is_u, double o, double w0, double period,
                                   double tol) {
    Vec3 first;
    for (int i = 0; i < 8; ++i) {
        const double w = w0 + period * i / 8.0;
        const Vec3 p = w_is_u ? ev.point(w, o) : ev.point(o, w);
        if (i == 0)
            first = p;
        else if (distance(p, first) > tol)
            return std::nullopt;
    }
    return first;
}

Periodicity periodicity(const Surface& s) {
    Periodicity p;
    if (std::holds_alternative<CylinderSurface>(s.kind) || std::holds_alternative<ConeSurface>(s.kind) ||
        std::holds_alternative<SphereSurface>(s.kind) || std::holds_alternative<TorusSurface>(s.kind) ||
        std::holds_alternative<RevolutionSurface>(s.kind))
        p.u = true;
    if (std::holds_alternative<TorusSurface>(s.kind)) p.v = true;
    if (const auto* r = std::get_if<BSplineSurfaceRef>(&s.kind)) {
        const BSplineSurface& b = *r->s;
        double size_u = 0, size_v = 0;
        if (closed_bspline_direction(b, true, size_u)) {
            p.u = p.wrap_u = true;
            p.pu = b.u_hi() - b.u_lo();
            p.u_lo = b.u_lo();
        } else if (closed_bspline_direction(b, false, size_v)) {
            p.v = p.wrap_v = true;
            p.pv = b.v_hi() - b.v_lo();
            p.v_lo = b.v_lo();
        }
        if (p.u || p.v) {
            p.pole_tol = 1e-7 * std::max({1.0, size_u, size_v});
            const Eval ev{s, p};
            const bool w_is_u = p.u;
            const double w0 = w_is_u ? b.u_lo() : b.v_lo(), period = w_is_u ? p.pu : p.pv;
            for (double o : {w_is_u ? b.v_lo() : b.u_lo(), w_is_u ? b.v_hi() : b.u_hi()})
                if (auto q = collapsed_line(ev, w_is_u, o, w0, period, p.pole_tol)) p.poles.push_back(*q);
        }
    }
    if (const auto* e = std::get_if<ExtrusionSurface>(&s.kind)) {
        if (const auto* b = std::get_if<BSplineCurve>(&e->profile->kind)) {
            const Vec3 a = b->point_at(b->lo()), c = b->point_at(b->hi());
            if (b->hi() > b->lo() && distance(a, c) <= 1e-7 * std::max(1.0, length(a))) {
                p.u = p.wrap_u = true;
                p.pu = b->hi() - b->lo();
                p.u_lo = b->lo();
            }
        } else if (std::holds_alternative<CircleCurve>(e->profile->kind) ||
                   std::holds_alternative<EllipseCurve>(e->profile->kind)) {
            p.u = true;
        }
    }
    if (const auto* r = std::get_if<RevolutionSurface>(&s.kind)) {
        // A revolved circle or ellipse (a torus-like fillet) repeats along its profile as well: a loop
        // through the profile's angle ±pi would otherwise jump across the whole profile.
        if (std::holds_alternative<CircleCurve>(r->profile->kind) ||
            std::holds_alternative<EllipseCurve>(r->profile->kind))
            p.v = true;
        auto [t0, t1] = r->profile->parameter_range();
        for (double t : {t0, t1}) {
            const Vec3 q = r->profile->point_at(t);
            const Vec3 e = q - r->frame.origin;
            const double x = dot(e, r->frame.x_axis), y = dot(e, r->frame.y_axis);
            const double tol = 1e-7 * std::max(1.0, length(e));
            if (std::sqrt(x * x + y * y) <= tol) {
                p.poles.push_back(q);
                p.pole_tol = std::max(p.pole_tol, tol);
            }
        }
    }
    return p;
}

bool is_pole(const Surface& s, const Periodicity& per, Vec3 q) {
    for (const Vec3& pole : per.poles)
        if (distance(q, pole) <= per.pole_tol) return true;
    const Placement* pl = nullptr;
    double size = 0;
    if (const auto* sp = std::get_if<SphereSurface>(&s.kind)) {
        pl = &sp->placement;
        size = std::abs(sp->radius);
    } else if (const auto* c = std::get_if<ConeSurface>(&s.kind)) {
        pl = &c->placement;
        size = std::max(std::abs(c->radius), std::abs(dot(q - pl->origin, pl->z_axis)));
    } else {
        return false;
    }
    const Vec3 e = q - pl->origin;
    const double x = dot(e, pl->x_axis), y = dot(e, pl->y_axis);
    return std::sqrt(x * x + y * y) <= 1e-7 * std::max(1.0, size);
}

enum class LoopClass { Plain, UWrap, VWrap };

struct Polygon {
    std::vector<SurfacePoint> pts;
    LoopClass cls = LoopClass::Plain;
    double k = 0; // turns (first - last) / period along the wrapping coordinate
};

// Accessors for the wrapping coordinate w and the other one o.
double& w_of(SurfacePoint& p, bool w_is_u) {
    return w_is_u ? p.u : p.v;
}
double w_of(const SurfacePoint& p, bool w_is_u) {
    return w_is_u ? p.u : p.v;
}
double o_of(const SurfacePoint& p, bool w_is_u) {
    return w_is_u ? p.v : p.u;
}

// Whether the parameter plane's (u, v) turn agrees with the surface normal at (u, v): +1, -1, or 0 where
// the surface is degenerate there.
int uv_turn(const Eval& ev, double u, double v, double h) {
    const auto n = ev.normal(u, v);
    if (!n) return 0;
    const Vec3 p = ev.point(u, v);
    const double t = dot(cross(ev.point(u + h, v) - p, ev.point(u, v + h) - p), *n);
    return t > 0 ? 1 : t < 0 ? -1 : 0;
}

double signed_area(const std::vector<SurfacePoint>& pts) {
    double a = 0;
    for (std::size_t i = 0, n = pts.size(); i < n; ++i) {
        const SurfacePoint &p = pts[i], &q = pts[(i + 1) % n];
        a += p.u * q.v - q.u * p.v;
    }
    return a / 2;
}

LoopClass loop_class(const Periodicity& per, const std::vector<SurfacePoint>& pts, double& k) {
    const SurfacePoint& F = pts.front();
    const SurfacePoint& L = pts.back();
    const double ku = round_half_away((F.u - L.u) / per.pu);
    const double kv = round_half_away((F.v - L.v) / per.pv);
    if (per.u && std::abs(ku * per.pu) > per.pu / 2) {
        k = ku;
        return LoopClass::UWrap;
    }
    if (per.v && std::abs(kv * per.pv) > per.pv / 2) {
        k = kv;
        return LoopClass::VWrap;
    }
    k = 0;
    return LoopClass::Plain;
}

// A loop through a pole crosses the pole line either way, and the shorter way is no guide: a half
// sphere between two meridians half a period apart ties, a three-quarter one goes the long way. Each
// crossing is taken the way that closes the loop without wrapping, with the face on its left (its
// area's sign agrees with the surface's turn and the face's sense); on a face of several loops a
// closed loop with the face outside (a hole) will do. A wrapping loop is kept when no choice closes
// it that way: the face then reaches round the other pole.
void choose_pole_crossings(const Eval& ev, const Periodicity& per, Polygon& poly, bool w_is_u, double period,
                           const std::vector<std::pair<std::size_t, double>>& jumps, double sense,
                           bool only_loop) {
    if (jumps.empty() || jumps.size() > 4) return;
    int best_score = -1;
    std::size_t best_mask = 0;
    std::vector<SurfacePoint> pts;
    for (std::size_t mask = 0; mask < (std::size_t(1) << jumps.size()); ++mask) {
        pts = poly.pts;
        for (std::size_t j = 0; j < jumps.size(); ++j) {
            if (!(mask >> j & 1)) continue;
            const double shift = jumps[j].second > 0 ? -period : period;
            for (std::size_t i = jumps[j].first; i < pts.size(); ++i)
                w_of(pts[i], w_is_u) += shift;
        }
        double k = 0;
        int score = 0;
        if (loop_class(per, pts, k) == LoopClass::Plain) {
            double cu = 0, cv = 0;
            for (const SurfacePoint& p : pts) {
                cu += p.u;
                cv += p.v;
            }
            const int turn = uv_turn(ev, cu / double(pts.size()), cv / double(pts.size()), 1e-6 * period);
            const double area = signed_area(pts) * turn * sense;
            score = area > 0 ? 3 : (!only_loop || turn == 0) ? 2 : 1;
        }
        if (score > best_score) {
            best_score = score;
            best_mask = mask;
        }
    }
    if (best_mask == 0 || best_score < 2) return;
    for (std::size_t j = 0; j < jumps.size(); ++j) {
        if (!(best_mask >> j & 1)) continue;
        const double shift = jumps[j].second > 0 ? -period : period;
        for (std::size_t i = jumps[j].first; i < poly.pts.size(); ++i)
            w_of(poly.pts[i], w_is_u) += shift;
    }
}

Polygon parameter_polygon(const Eval& ev, const std::vector<Vec3>& loop, double sense, bool only_loop) {
    const Surface& s = ev.s;
    const Periodicity& per = ev.per;
    const std::size_t n = loop.size();
    std::vector<std::pair<double, double>> uv(n);
    std::vector<char> pole(n);
    for (std::size_t i = 0; i < n; ++i) {
        uv[i] = s.parameters_of(loop[i]);
        pole[i] = is_pole(s, per, loop[i]);
    }
    // Starting off the poles, every pole crossing lies inside the loop rather than at its closing.
    std::size_t start = 0;
    while (start < n && pole[start])
        ++start;
    if (start == n) start = 0;
    // At a pole the periodic coordinate (u, or v for a surface periodic only in v) means nothing.
    const bool pole_w_is_u = per.u || !per.v;
    const bool pole_periodic = pole_w_is_u ? per.u : per.v;
    const double pole_period = pole_w_is_u ? per.pu : per.pv;
    auto wc = [&](const std::pair<double, double>& p) { return pole_w_is_u ? p.first : p.second; };
    Polygon poly;
    std::vector<std::pair<std::size_t, double>> jumps; // where a pole crossing moves w, and by how much
    double prev_u = 0, prev_v = 0;
    for (std::size_t t = 0; t < n; ++t) {
        const std::size_t i = (start + t) % n;
        double u = uv[i].first, v = uv[i].second;
        if (pole[i]) {
            double w_next = 0;
            bool found = false;
            for (std::size_t k = 1; k < n; ++k) {
                const std::size_t j = (i + k) % n;
                if (!pole[j]) {
                    w_next = wc(uv[j]);
                    found = true;
                    break;
                }
            }
            double& prev_w = pole_w_is_u ? prev_u : prev_v;
            if (!found) w_next = t == 0 ? wc(uv[i]) : prev_w;
            if (t == 0) prev_w = w_next;
            if (pole_periodic) w_next += round_half_away((prev_w - w_next) / pole_period) * pole_period;
            SurfacePoint a{pole_w_is_u ? prev_w : u, pole_w_is_u ? v : prev_w, loop[i]};
            poly.pts.push_back(a);
            if (std::abs(w_next - prev_w) > 1e-9) {
                SurfacePoint b = a;
                w_of(b, pole_w_is_u) = w_next;
                jumps.push_back({poly.pts.size(), w_next - prev_w});
                poly.pts.push_back(b);
            }
        } else {
            if (t != 0) {
                if (per.u) u += round_half_away((prev_u - u) / per.pu) * per.pu;
                if (per.v) v += round_half_away((prev_v - v) / per.pv) * per.pv;
            }
            poly.pts.push_back({u, v, loop[i]});
        }
        prev_u = poly.pts.back().u;
        prev_v = poly.pts.back().v;
    }
    if (pole_periodic)
        choose_pole_crossings(ev, per, poly, pole_w_is_u, pole_period, jumps, sense, only_loop);
    poly.cls = loop_class(per, poly.pts, poly.k);
    return poly;
}

std::vector<SurfacePoint> make_side(const Polygon& loop, bool w_is_u, double ref, double period) {
    std::vector<SurfacePoint> e = loop.pts;
    if (loop.k > 0) std::reverse(e.begin(), e.end());
    SurfacePoint closing = e.front();
    w_of(closing, w_is_u) += period;
    e.push_back(closing);
    const double shift = std::floor((ref - w_of(e.front(), w_is_u)) / period) * period;
    for (SurfacePoint& p : e)
        w_of(p, w_is_u) += shift;
    for (std::size_t i = 0; i + 1 < e.size(); ++i) {
        const double wi = w_of(e[i], w_is_u), wj = w_of(e[i + 1], w_is_u);
        if (wi <= ref && ref < wj) {
            // The cut takes the nearer boundary point rather than a new point on the segment: a new
            // point would lie on an edge shared with the neighbouring face, which does not have it,
            // and leave a crack (the seam line then runs slightly slanted, which nothing relies on).
            const SurfacePoint X = (ref - wi) <= (wj - ref) ? e[i] : e[i + 1];
            std::vector<SurfacePoint> side;
            side.reserve(e.size() + 2);
            side.push_back(X);
            for (std::size_t j = i + 1; j < e.size(); ++j)
                side.push_back(e[j]);
            for (std::size_t j = 0; j <= i; ++j) {
                SurfacePoint p = e[j];
                w_of(p, w_is_u) += period;
                side.push_back(p);
            }
            SurfacePoint X_end = X;
            w_of(X_end, w_is_u) += period;
            side.push_back(X_end);
            return side;
        }
    }
    return e;
}

// Drops from both ends of a side the run along its seam line that a loop has when it follows a seam edge
// to a pole and back (a sphere's or a cone's seam, used twice by the face): the seam lines added around
// the outline stand for it, sampled alike on both sides of the seam. Each end keeps the point where the
// loop leaves the seam. A run that ends elsewhere than it began is a boundary of its own (a meridian
// edge of a part of a sphere, which a neighbour shares) and stays.
void trim_seam_runs(std::vector<SurfacePoint>& side, bool w_is_u, double period) {
    if (side.size() < 3) return;
    const double tol = 1e-9 * period;
    const double w0 = w_of(side.front(), w_is_u), w1 = w_of(side.back(), w_is_u);
    std::size_t first = 0;
    while (first + 1 < side.size() && std::abs(w_of(side[first + 1], w_is_u) - w0) <= tol)
        ++first;
    std::size_t last = side.size() - 1;
    while (last > first && std::abs(w_of(side[last - 1], w_is_u) - w1) <= tol)
        --last;
    if (last <= first + 1 || (first == 0 && last == side.size() - 1)) return;
    const double o_from = o_of(side[last], w_is_u), o_to = o_of(side[first], w_is_u);
    if (!(std::abs(o_from - o_to) <= 1e-9 * std::max(1.0, std::abs(o_from)))) return;
    side = std::vector<SurfacePoint>(side.begin() + std::ptrdiff_t(first),
                                     side.begin() + std::ptrdiff_t(last) + 1);
}

// The whole parameter rectangle of a closed surface, for a face without loops.
std::optional<std::vector<SurfacePoint>> domain_rectangle(const Surface& s, double d, double a) {
    double u0, u1, v0, v1;
    if (std::holds_alternative<SphereSurface>(s.kind)) {
        u0 = -kPi, u1 = kPi, v0 = -kPi / 2, v1 = kPi / 2;
    } else if (std::holds_alternative<TorusSurface>(s.kind)) {
        u0 = -kPi, u1 = kPi, v0 = -kPi, v1 = kPi;
    } else if (const auto* b = std::get_if<BSplineSurfaceRef>(&s.kind)) {
        u0 = b->s->u_lo(), u1 = b->s->u_hi(), v0 = b->s->v_lo(), v1 = b->s->v_hi();
    } else {
        return std::nullopt;
    }
    // The sides are subdivided like the seams of wrapping loops: with their corners alone, the sides
    // of a whole sphere or torus would be chords through the solid.
    std::vector<SurfacePoint> r;
    auto side = [&](bool along_u, double fixed, double from, double to) {
        r.push_back(along_u ? SurfacePoint{from, fixed, s.point_at(from, fixed)}
                            : SurfacePoint{fixed, from, s.point_at(fixed, from)});
        for (const SurfacePoint& p : s.iso_segment_points(along_u, fixed, from, to, d, a))
            r.push_back(p);
    };
    side(true, v0, u0, u1);
    side(false, u1, v0, v1);
    side(true, v1, u1, u0);
    side(false, u0, v1, v0);
    return r;
}

// The w of a seam that a loop follows to a pole and back, when it does. Cut there, the loop's sides
// meet along the seam edge itself; cut at another of its points, the seam line drawn from there to the
// pole may cross the loop (a notch in a dome's rim reaching past the cut), which leaves holes.
std::optional<double> seam_to_pole(const Surface& surface, const Periodicity& per, const Polygon& loop,
                                   bool w_is_u, double period) {
    const std::size_t n = loop.pts.size();
    const double tol = 1e-9 * period;
    for (std::size_t i = 0; i < n; ++i) {
        const SurfacePoint& p = loop.pts[i];
        if (!is_pole(surface, per, p.point)) continue;
        const SurfacePoint& before = loop.pts[(i + n - 1) % n];
        const SurfacePoint& after = loop.pts[(i + 1) % n];
        if (is_pole(surface, per, before.point) || is_pole(surface, per, after.point)) continue;
        const double w = w_of(p, w_is_u);
        if (std::abs(w_of(before, w_is_u) - w) <= tol && std::abs(w_of(after, w_is_u) - w) <= tol) return w;
    }
    return std::nullopt;
}

// The o of the pole line that closes a single wrapping loop, when the surface has one.
std::optional<double> pole_line(const Surface& surface, const Periodicity& per, const Polygon& loop,
                                bool w_is_u, double sign, const std::vector<SurfacePoint>& vertex_points) {
    if (!vertex_points.empty()) return o_of(vertex_points[0], w_is_u);
    // A loop that runs up a seam to the apex of a cone (or another pole) and back down names the
    // pole itself.
    for (const SurfacePoint& p : loop.pts)
        if (is_pole(surface, per, p.point)) return o_of(p, w_is_u);
    if (std::holds_alternative<SphereSurface>(surface.kind) && w_is_u)
        return (-loop.k * kTwoPi) * sign > 0 ? kPi / 2 : -kPi / 2;
    // A B-spline or revolution surface whose boundary line collapses into a pole.
    if (per.poles.empty()) return std::nullopt;
    double lo, hi;
    if (const auto* b = std::get_if<BSplineSurfaceRef>(&surface.kind)) {
        lo = w_is_u ? b->s->v_lo() : b->s->u_lo();
        hi = w_is_u ? b->s->v_hi() : b->s->u_hi();
    } else if (const auto* r = std::get_if<RevolutionSurface>(&surface.kind); r && w_is_u) {
        std::tie(lo, hi) = r->profile->parameter_range();
    } else {
        return std::nullopt;
    }
    const Eval ev{surface, per};
    const double period = w_is_u ? per.pu : per.pv;
    auto collapsed = [&](double o) {
        const Vec3 p = w_is_u ? ev.point(w_of(loop.pts[0], true), o) : ev.point(o, w_of(loop.pts[0], false));
        for (const Vec3& q : per.poles)
            if (distance(p, q) <= per.pole_tol) return true;
        return false;
    };
    (void)period;
    const bool at_lo = collapsed(lo), at_hi = collapsed(hi);
    if (at_lo && !at_hi) return lo;
    if (at_hi && !at_lo) return hi;
    if (!at_lo && !at_hi) return std::nullopt;
    double mean = 0;
    for (const SurfacePoint& p : loop.pts)
        mean += o_of(p, w_is_u);
    mean /= double(loop.pts.size());
    return std::abs(mean - lo) > std::abs(mean - hi) ? lo : hi;
}

// Interior points of a segment of constant w (w may lie outside a wrapped domain).
std::vector<SurfacePoint> seam_points(const Surface& surface, const Eval& ev, bool w_is_u, double w,
                                      double from, double to, double d, double a) {
    auto [wu, wv] = ev.wrapped(w_is_u ? w : 0, w_is_u ? 0 : w);
    const double fixed = w_is_u ? wu : wv;
    std::vector<SurfacePoint> pts = surface.iso_segment_points(!w_is_u, fixed, from, to, d, a);
    for (SurfacePoint& p : pts)
        w_of(p, w_is_u) = w;
    return pts;
}

// [SECTION] The steps of tessellate_face

// The face's loops in the parameter plane: those that close there, those that wrap around the
// surface in u or in v, and the points of single-vertex loops.
struct ParameterLoops {
    std::vector<std::vector<SurfacePoint>> plain;
    std::vector<Polygon> u_wrap, v_wrap;
    std::vector<SurfacePoint> vertex_points;
};

ParameterLoops parameter_loops(const Surface& surface, const Eval& ev,
                               const std::vector<std::vector<Vec3>>& loops, double sign) {
    ParameterLoops out;
    std::size_t real_loops = 0;
    for (const auto& loop : loops)
        real_loops += loop.size() > 1;
    for (const auto& loop : loops) {
        if (loop.empty()) continue;
        if (loop.size() == 1) {
            auto [u, v] = surface.parameters_of(loop[0]);
            out.vertex_points.push_back({u, v, loop[0]});
            continue;
        }
        Polygon p = parameter_polygon(ev, loop, sign, real_loops == 1);
        if (p.cls == LoopClass::UWrap)
            out.u_wrap.push_back(std::move(p));
        else if (p.cls == LoopClass::VWrap)
            out.v_wrap.push_back(std::move(p));
        else
            out.plain.push_back(std::move(p.pts));
    }
    return out;
}

// Loops that wrap around the surface (one way) closed into one outline in the parameter plane: the
// first loop, the seam, the second loop (or the line of a pole) backwards, the seam again; the plain
// loops are shifted by whole periods next to it and the outline joins them. The error text when they
// cannot be closed.
std::optional<std::string_view> close_wrapping_loops(const Surface& surface, const Periodicity& per,
                                                     const Eval& ev, double sign, double d, double a,
                                                     ParameterLoops& loops) {
    auto& plain = loops.plain;
    auto& vertex_points = loops.vertex_points;
    const bool w_is_u = !loops.u_wrap.empty();
    const double period = w_is_u ? per.pu : per.pv;
    const std::vector<Polygon>& wrapping = w_is_u ? loops.u_wrap : loops.v_wrap;
    double ref = w_of(wrapping[0].pts.front(), w_is_u);
    if (wrapping.size() == 1)
        if (auto seam = seam_to_pole(surface, per, wrapping[0], w_is_u, period)) ref = *seam;
    if (wrapping.size() > 2) return std::string_view("more than two loops around the surface");
    std::vector<SurfacePoint> A = make_side(wrapping[0], w_is_u, ref, period);
    std::vector<SurfacePoint> B;
    if (wrapping.size() == 2) {
        B = make_side(wrapping[1], w_is_u, ref, period);
    } else {
        auto c = pole_line(surface, per, wrapping[0], w_is_u, sign, vertex_points);
        if (!c) return std::string_view("a single loop around an open surface");
        trim_seam_runs(A, w_is_u, period);
        std::optional<double> step;
        if (w_is_u) {
            step = surface.grid_steps(d, a, *c, period, 0).first;
        } else {
            SurfacePoint r0 = wrapping[0].pts.front();
            step = surface.grid_steps(d, a, r0.v + kPi, 0, period).second;
        }
        std::size_t n = 16;
        if (step && *step > 0) {
            const double nn = std::ceil(period / *step);
            n = std::size_t(std::clamp(std::isnan(nn) ? 16.0 : nn, 4.0, 512.0));
        }
        for (std::size_t i = 0; i <= n; ++i) {
            SurfacePoint p;
            const double w = ref + double(i) * period / double(n);
            p.u = w_is_u ? w : *c;
            p.v = w_is_u ? *c : w;
            p.point = ev.point(p.u, p.v);
            B.push_back(p);
        }
    }
    // A, the seam at ref + period, B backwards, the seam at ref.
    std::vector<SurfacePoint> outline = A;
    for (const SurfacePoint& p :
         seam_points(surface, ev, w_is_u, ref + period, o_of(A.back(), w_is_u), o_of(B.back(), w_is_u), d, a))
        outline.push_back(p);
    for (auto it = B.rbegin(); it != B.rend(); ++it)
        outline.push_back(*it);
    for (const SurfacePoint& p :
         seam_points(surface, ev, w_is_u, ref, o_of(B.front(), w_is_u), o_of(A.front(), w_is_u), d, a))
        outline.push_back(p);
    for (auto& poly : plain) {
        if (poly.empty()) continue;
        double m = 0;
        for (const SurfacePoint& p : poly)
            m += w_of(p, w_is_u);
        m /= double(poly.size());
        const double shift = std::floor((m - ref) / period) * period;
        for (SurfacePoint& p : poly)
            w_of(p, w_is_u) -= shift;
    }
    plain.push_back(std::move(outline));
    return std::nullopt;
}

// The box of the outlines in the parameter plane; none when a point could not be placed.
struct ParameterBox {
    double umin = INFINITY, umax = -INFINITY, vmin = INFINITY, vmax = -INFINITY;
};

std::optional<ParameterBox> parameter_box(const std::vector<std::vector<SurfacePoint>>& plain) {
    ParameterBox box;
    for (const auto& poly : plain)
        for (const SurfacePoint& p : poly) {
            if (!std::isfinite(p.u) || !std::isfinite(p.v) || !finite(p.point)) return std::nullopt;
            box.umin = std::min(box.umin, p.u);
            box.umax = std::max(box.umax, p.u);
            box.vmin = std::min(box.vmin, p.v);
            box.vmax = std::max(box.vmax, p.v);
        }
    return box;
}

// The constrained triangulation of the face in the plane, scaled about the box's centre to the
// surface's proportions there, with the surface point of each vertex.
class FacePlane {
public:
    FacePlane(const Eval& ev, const ParameterBox& box) : box_(box) {
        cu_ = (box.umin + box.umax) / 2;
        cv_ = (box.vmin + box.vmax) / 2;
        const std::pair<double, double> scale = ev.scale(cu_, cv_);
        su_ = scale.first;
        sv_ = scale.second;
        // Positions snap to a fine grid (about 1e-11 of the face's extent): boundary points that lie on
        // one iso line, up to the noise of the inversion, become exactly collinear, so that no sliver
        // triangle spans three of them.
        const double extent = std::max((box.umax - box.umin) * su_, (box.vmax - box.vmin) * sv_);
        quantum_ = extent > 0 && std::isfinite(extent) ? std::ldexp(extent, -36) : 0.0;
    }

    // The outlines, each closed by constraint edges.
    void insert_outlines(const std::vector<std::vector<SurfacePoint>>& plain) {
        std::vector<std::uint32_t> handles;
        for (const auto& poly : plain) {
            handles.clear();
            for (const SurfacePoint& p : poly)
                if (auto h = insert(p)) handles.push_back(*h);
            for (std::size_t j = 0; j < handles.size(); ++j) {
                const std::uint32_t h0 = handles[j], h1 = handles[(j + 1) % handles.size()];
                if (h0 != h1) segments_.push_back({h0, h1, cdt_.add_constraint(h0, h1)});
            }
        }
    }

    // The boundary segments that the triangulation does not hold as one edge: cut by the points that
    // lie on them, or left out for crossing other segments, which are then cut where they cross.
    std::vector<BoundaryCut> cuts() const {
        std::vector<BoundaryCut> out;
        for (const Segment& seg : segments_) {
            const auto [px, py] = xy(seg.a);
            const auto [qx, qy] = xy(seg.b);
            const double ex = qx - px, ey = qy - py, ll = ex * ex + ey * ey;
            if (!(ll > 0)) continue;
            if (seg.added) {
                for (std::uint32_t v : cdt_.vertices_along(seg.a, seg.b)) {
                    const auto [vx, vy] = xy(v);
                    const double t = ((vx - px) * ex + (vy - py) * ey) / ll;
                    out.push_back({verts_[seg.a].point, verts_[seg.b].point, t, verts_[v].point});
                }
                continue;
            }
            for (const auto& [c, d] : cdt_.constraints_crossing(seg.a, seg.b)) {
                const auto [cx, cy] = xy(c);
                const auto [dx, dy] = xy(d);
                const double fx = dx - cx, fy = dy - cy;
                const double den = ex * fy - ey * fx;
                if (!(std::abs(den) > 0)) continue;
                const double t = ((cx - px) * fy - (cy - py) * fx) / den;
                const double w = ((cx - px) * ey - (cy - py) * ex) / den;
                const Vec3 from = verts_[seg.a].point, to = verts_[seg.b].point;
                const Vec3 at = from + (to - from) * t;
                out.push_back({from, to, t, at});
                out.push_back({verts_[c].point, verts_[d].point, w, at});
            }
        }
        return out;
    }

    // Grid points inside the face at the surface's own steps (at most about 40,000), so that a curved
    // face is not drawn flat between its boundaries.
    void insert_grid(const Surface& surface, const Eval& ev, const InsideIndex& inside, double d, double a) {
        const double umin = box_.umin, vmin = box_.vmin;
        const double du = box_.umax - box_.umin, dv = box_.vmax - box_.vmin;
        auto [gu, gv] = surface.grid_steps(d, a, cv_, du, dv);
        if (!gu && !gv) return;
        double step_u = gu ? *gu : std::max(du, 1e-12);
        double step_v = gv ? *gv : std::max(dv, 1e-12);
        auto count = [](double span, double step) {
            const double c = std::ceil(span / step);
            if (!(c >= 1)) return std::size_t(1);
            return c > 1e9 ? std::size_t(1e9) : std::size_t(c);
        };
        std::size_t nu = count(du, step_u), nv = count(dv, step_v);
        while (double(nu) * double(nv) > 40000.0) {
            step_u *= 1.5;
            step_v *= 1.5;
            nu = count(du, step_u);
            nv = count(dv, step_v);
        }
        if (nu < 2) return;
        for (std::size_t i = 1; i < nu; ++i) {
            const double u = umin + double(i) * du / double(nu);
            for (std::size_t j = 1; j < std::max<std::size_t>(nv, 2); ++j) {
                const double v = nv >= 2 ? vmin + double(j) * dv / double(nv) : cv_;
                if (!inside.inside(u, v)) continue;
                const Vec3 p = ev.point(u, v);
                if (!finite(p)) continue;
                insert({u, v, p}, true);
            }
        }
    }

    // The triangles inside the face, turned to the surface's normals (times `sign`).
    FaceMesh mesh(const Eval& ev, double sign, const InsideIndex& inside) const {
        FaceMesh mesh;
        mesh.positions.reserve(verts_.size());
        mesh.normals.reserve(verts_.size());
        for (const SurfacePoint& p : verts_) {
            mesh.positions.push_back(p.point);
            auto n = ev.normal(p.u, p.v);
            if (n) n = *n * sign;
            mesh.normals.push_back(n);
        }
        // Which triangles lie inside: decided on the triangulation by its constraint edges where they
        // decide it, since a centroid test misjudges slivers between nearly collinear boundary points
        // (their centroids lie on the boundary up to rounding), which leaves cracks beside the face's
        // neighbours; by the centroid test where a boundary segment was refused.
        const std::vector<std::array<std::uint32_t, 3>> triangles = cdt_.triangles();
        const std::optional<std::vector<bool>> by_constraints = cdt_.inside_by_constraints();
        for (std::size_t k = 0; k < triangles.size(); ++k) {
            const std::array<std::uint32_t, 3>& t = triangles[k];
            const SurfacePoint &A = verts_[t[0]], &B = verts_[t[1]], &C = verts_[t[2]];
            if (by_constraints ? !(*by_constraints)[k]
                               : !inside.inside((A.u + B.u + C.u) / 3, (A.v + B.v + C.v) / 3))
                continue;
            Vec3 R;
            for (std::uint32_t i : t)
                if (mesh.normals[i]) R += *mesh.normals[i];
            const Vec3 G = cross(B.point - A.point, C.point - A.point);
            if (dot(R, R) > 0 && dot(G, R) < 0)
                mesh.triangles.push_back({t[0], t[2], t[1]});
            else
                mesh.triangles.push_back(t);
        }
        return mesh;
    }

private:
    struct Segment {
        std::uint32_t a, b;
        bool added; // false: refused for crossing another segment
    };

    double snap(double x) const { return quantum_ > 0 ? std::round(x / quantum_) * quantum_ : x; }
    // Where a surface point lies in the triangulation's plane.
    std::pair<double, double> xy(const SurfacePoint& p) const {
        return {snap((p.u - cu_) * su_), snap((p.v - cv_) * sv_)};
    }
    std::pair<double, double> xy(std::uint32_t vertex) const { return xy(verts_[vertex]); }
    std::optional<std::uint32_t> insert(const SurfacePoint& p, bool interior = false) {
        const auto [x, y] = xy(p);
        auto h = interior ? cdt_.insert_off_constraints(x, y) : cdt_.insert(x, y);
        if (h && *h == verts_.size()) verts_.push_back(p);
        return h;
    }

    ParameterBox box_;
    double cu_ = 0, cv_ = 0, su_ = 1, sv_ = 1, quantum_ = 0;
    PlaneCdt cdt_;
    std::vector<SurfacePoint> verts_; // by vertex handle
    std::vector<Segment> segments_;   // the outlines' segments, as insert_outlines added them
};

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Face tessellation

FaceResult tessellate_face(const Surface& surface, bool same_sense,
                           const std::vector<std::vector<Vec3>>& loops, double d, double a) {
    const double sign = same_sense ? 1.0 : -1.0;
    const Periodicity per = periodicity(surface);
    const Eval ev{surface, per};

    ParameterLoops parameter = parameter_loops(surface, ev, loops, sign);
    if (!parameter.u_wrap.empty() && !parameter.v_wrap.empty())
        return std::string_view("loops wrap around a torus both ways");
    if (!parameter.u_wrap.empty() || !parameter.v_wrap.empty())
        if (auto failed = close_wrapping_loops(surface, per, ev, sign, d, a, parameter)) return *failed;
    std::vector<std::vector<SurfacePoint>>& plain = parameter.plain;

    if (loops.empty()) {
        auto rect = domain_rectangle(surface, d, a);
        if (!rect) return std::string_view("a face without boundary on an unbounded surface");
        plain.push_back(std::move(*rect));
    }

    std::erase_if(plain, [](const auto& p) { return p.size() < 3; });
    if (plain.empty()) return std::string_view("no closed boundary");

    const std::optional<ParameterBox> box = parameter_box(plain);
    if (!box) return std::string_view("a boundary point could not be placed on the surface");
    FacePlane plane(ev, *box);
    plane.insert_outlines(plain);
    const InsideIndex inside(plain);
    plane.insert_grid(surface, ev, inside, d, a);
    FaceMesh mesh = plane.mesh(ev, sign, inside);
    if (mesh.triangles.empty()) return std::string_view("the boundary encloses no area");
    mesh.cuts = plane.cuts();
    return mesh;
}

} // namespace tarvek::step
