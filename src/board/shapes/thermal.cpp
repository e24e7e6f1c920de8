// Thermals: rings (round, square, rectangular, oval) interrupted by spokes, the clear bands that run
// outwards from the centre. Spoke gaps are cut by half-plane clipping of the ring's two contours;
// round-ended rings are drawn as strokes along their middle line instead.
#include "board/shapes/shape_parts.h"

#include <algorithm>
#include <cmath>

#include "board/shapes/outline.h"

namespace tarvek::board::shapes {

using odb::CornerSpec;
using odb::EndStyle;
using odb::StandardSymbol;
using odb::SymbolKind;

namespace {

double cross2(double dx, double dy, double vx, double vy) {
    return dx * vy - dy * vx;
}

// r = angle mod 90 in [0, 90); true when r is within tol of 45.
bool at_45_mod_90(double angle, double tol) {
    // fmod keeps the sign of its input, so negative angles are moved up: -45 gives 45 and counts,
    // as does 135.
    double r = std::fmod(angle, 90.0);
    if (r < 0) r += 90.0;
    return std::abs(r - 45.0) < tol;
}

LocalPrimitive two_contours(LocalContour a, LocalContour b) {
    LocalPolygon p;
    p.contours.push_back(std::move(a));
    p.contours.push_back(std::move(b));
    return p;
}

void append_all(std::vector<LocalPrimitive>& out, std::vector<LocalPrimitive> more) {
    for (auto& p : more)
        out.push_back(std::move(p));
}

} // namespace

// [SECTION] Clipping and spokes

LocalContour clip_half_plane(const LocalContour& c, const HalfPlane& hp) {
    // Keeps the part of c where hp.a x + hp.b y >= hp.c. For each edge g to h, g is kept if it is
    // inside, and where the edge changes side the crossing at t = fg / (fg - fh) is added; values
    // 2 and -2 give the midpoint. Pieces that the line cuts apart stay one contour, joined along
    // the line.
    LocalContour out;
    const std::size_t n = c.size();
    if (n == 0) return out;
    const auto f = [&](PointF p) { return hp.a * p.x + hp.b * p.y - hp.c; };
    for (std::size_t i = 0; i < n; ++i) {
        const PointF g = c[i], h = c[(i + 1) % n];
        const double fg = f(g), fh = f(h);
        const bool gin = fg >= 0, hin = fh >= 0;
        if (gin) out.push_back(g);
        if (gin != hin) {
            const double t = fg / (fg - fh);
            out.push_back({g.x + (h.x - g.x) * t, g.y + (h.y - g.y) * t});
        }
    }
    return out;
}

// Both contours pass through every plane in turn. An outer contour left with fewer than three
// points means nothing remains. An inner one with fewer than three points is dropped, leaving a
// solid piece.
std::optional<LocalPolygon> clip_ring(const LocalContour& outer, const LocalContour& inner,
                                      const std::vector<HalfPlane>& planes) {
    LocalContour o = outer, i = inner;
    for (const HalfPlane& p : planes) {
        o = clip_half_plane(o, p);
        i = clip_half_plane(i, p);
    }
    if (o.size() <= 2) return std::nullopt;
    LocalPolygon poly;
    poly.contours.push_back(std::move(o));
    if (i.size() >= 3) poly.contours.push_back(std::move(i));
    return poly;
}

// Builds the copper between each ray and the next, the last wrapping to the first, kept gap / 2 to
// the left of ray a and gap / 2 to the right of ray b. The rays are taken in counter-clockwise
// order.
std::vector<LocalPrimitive> ring_sectors(const LocalContour& outer, const LocalContour& inner,
                                         const std::vector<SpokeRay>& rays, double gap) {
    std::vector<LocalPrimitive> out;
    const std::size_t n = rays.size();
    for (std::size_t i = 0; i < n; ++i) {
        const SpokeRay& a = rays[i];
        const SpokeRay& b = rays[(i + 1) % n];
        // cross(da, P - Oa) >= gap / 2 and -cross(db, P - Ob) >= gap / 2, written as a x + b y >= c.
        const HalfPlane left{-a.dy, a.dx, gap / 2 + cross2(a.dx, a.dy, a.x, a.y)};
        const HalfPlane right{b.dy, -b.dx, gap / 2 - cross2(b.dx, b.dy, b.x, b.y)};
        if (auto poly = clip_ring(outer, inner, {left, right})) out.push_back(std::move(*poly));
    }
    return out;
}

// No spokes, or a gap that is not positive (NaN included), leaves the whole ring. Otherwise the
// rays are evenly spaced from angle; n = 4 at 45 degrees gives 45, 135, 225 and 315.
std::vector<LocalPrimitive> ring_with_spokes(const LocalContour& outer, const LocalContour& inner,
                                             std::uint32_t n, double angle, double gap) {
    std::vector<LocalPrimitive> out;
    if (n == 0 || !(gap > 0)) {
        out.push_back(two_contours(outer, inner));
        return out;
    }
    n = std::min(n, kMaxThermalSpokes);
    const double alpha = angle * kDegToRad;
    // With one ray, ring_sectors would ask for points both left and right of that same ray and get
    // nothing. The ring is therefore cut into three pieces: past the band on its left, past it on
    // its right, and the band's stretch behind the centre. Only the band ahead of the centre is
    // cleared.
    if (n == 1) {
        const double s = std::sin(alpha), c = std::cos(alpha), g = gap / 2;
        const std::vector<std::vector<HalfPlane>> cuts = {
            {{-s, c, g}},                             // left of the spoke line
            {{s, -c, g}},                             // right of it
            {{-s, c, -g}, {s, -c, -g}, {-c, -s, 0}}}; // the band behind the centre
        for (const auto& planes : cuts)
            if (auto poly = clip_ring(outer, inner, planes)) out.push_back(std::move(*poly));
        return out;
    }
    std::vector<SpokeRay> rays;
    rays.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const double t = alpha + kTwoPi * k / n;
        rays.push_back({0, 0, std::cos(t), std::sin(t)});
    }
    return ring_sectors(outer, inner, rays, gap);
}

// Spokes start at the rectangle's corners, not its centre; each direction takes the corner on its
// own side, so 45 degrees starts at (hw, hh). On a rectangle that is not square, rays from the
// centre at 45 degrees would miss the corners.
std::vector<LocalPrimitive> corner_spokes(const LocalContour& outer, const LocalContour& inner, double hw,
                                          double hh, double angle, double gap) {
    std::vector<SpokeRay> rays;
    for (int k = 0; k < 4; ++k) {
        const double t = (angle + 90.0 * k) * kDegToRad;
        const double c = std::cos(t), s = std::sin(t);
        rays.push_back({std::copysign(hw, c), std::copysign(hh, s), c, s});
    }
    return ring_sectors(outer, inner, rays, gap);
}

// Four side bars of thickness f each stop m = gap / 2 + f short of the outer corners, which stay
// open. For example, w = 10, f = 1 and gap = 2 give m = 2 and a top bar from x = -3 to 3, y = 4 to
// 5.
std::vector<LocalPrimitive> open_corner_bars(std::uint32_t n, double w, double h, double f, double angle,
                                             double gap) {
    const double t = w / 2, u = h / 2, m = gap / 2 + f;
    const LocalContour bars[4] = {{{m - t, u - f}, {t - m, u - f}, {t - m, u}, {m - t, u}},   // top
                                  {{m - t, -u}, {t - m, -u}, {t - m, f - u}, {m - t, f - u}}, // bottom
                                  {{-t, m - u}, {f - t, m - u}, {f - t, u - m}, {-t, u - m}}, // left
                                  {{t - f, m - u}, {t, m - u}, {t, u - m}, {t - f, u - m}}};  // right
    std::vector<LocalPrimitive> out;
    // The bars stay whole when there are no spokes, or when the spokes sit at 45 modulo 90 and
    // pass through the open corners. Otherwise each bar is cut as a ring with no hole.
    const bool plain = n == 0 || at_45_mod_90(angle, 1e-6);
    for (const LocalContour& bar : bars) {
        if (plain)
            out.push_back(LocalPolygon{{bar}});
        else
            append_all(out, ring_with_spokes(bar, {}, n, angle, gap));
    }
    return out;
}

// Draws round-ended oblong thermals as strokes of width lw along the middle line, a stadium lw
// smaller than the outside. The strokes are cleared wherever a spoke band crosses that line.
std::vector<LocalPrimitive> oblong_spoke_strokes(std::uint32_t n, double ow, double oh, double angle,
                                                 double gap, double lw) {
    std::vector<LocalPrimitive> out;
    const double hw = lw / 2;
    const LocalContour c = stadium_contour(std::max(ow - lw, 0.0), std::max(oh - lw, 0.0));
    if (!(hw > 0) || c.size() < 2) return out;
    n = std::min(n, kMaxThermalSpokes);

    std::vector<PointF> dirs;
    for (std::uint32_t k = 0; k < n; ++k) {
        const double t = angle * kDegToRad + kTwoPi * k / n;
        dirs.push_back({std::cos(t), std::sin(t)});
    }

    // The dense ring: every edge in pieces no longer than L, at most 10,000 per edge.
    const double step = std::max(std::min(ow, oh) * 0.125, 1.0);
    std::vector<PointF> d;
    // For example, a 40 by 20 oblong gives a step of 2.5, so an edge 10 long becomes four pieces;
    // the floor of 1 bounds the count on tiny shapes.
    for (std::size_t i = 0; i < c.size(); ++i) {
        const PointF a = c[i], b = c[(i + 1) % c.size()];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const std::uint64_t q = std::clamp<std::uint64_t>(ceil_u64(len / step), 1, 10000);
        for (std::uint64_t j = 0; j < q; ++j) {
            const double t = static_cast<double>(j) / static_cast<double>(q);
            d.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }

    // The band is widened by lw / 2 so the round cap at a stroke's end still stays gap / 2 off the
    // spoke line. Only points ahead of the centre count, so each spoke clears only the side it
    // points to.
    const double band = gap / 2 + lw / 2;
    const auto in_band = [&](PointF p) {
        for (const PointF& dir : dirs)
            if (dir.x * p.x + dir.y * p.y > 0 && std::abs(cross2(dir.x, dir.y, p.x, p.y)) <= band)
                return true;
        return false;
    };
    const auto stroke = [&](PointF a, PointF b) { out.push_back(LocalStroke{hw, a.x, a.y, b.x, b.y}); };
    // The boundary between a point in a band and one outside: the outside end after 40 halvings.
    const auto boundary = [&](PointF inside, PointF outside) {
        // 40 halvings shrink the step by 2^40. The outside end is returned so that a stroke never
        // ends inside a band.
        for (int i = 0; i < 40; ++i) {
            const PointF mid{(inside.x + outside.x) / 2, (inside.y + outside.y) / 2};
            if (in_band(mid))
                inside = mid;
            else
                outside = mid;
        }
        return outside;
    };

    const std::size_t count = d.size();
    std::vector<char> inside(count);
    std::size_t start = count;
    for (std::size_t i = 0; i < count; ++i) {
        inside[i] = in_band(d[i]) ? 1 : 0;
        if (inside[i] && start == count) start = i;
    }
    // When no point lies in a band, for example with no spokes, the whole middle line is stroked
    // as a closed loop.
    if (start == count) {
        for (std::size_t i = 0; i < count; ++i)
            stroke(d[i], d[(i + 1) % count]);
        return out;
    }
    std::vector<PointF> run;
    // Starting at a point in a band makes each run begin at a band exit. The walk makes a full
    // turn back to that start, so every open run meets an entry and is stroked. Steps inside a
    // band draw nothing.
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t ia = (start + s) % count, ib = (start + s + 1) % count;
        const PointF a = d[ia], b = d[ib];
        if (inside[ia] && !inside[ib]) {
            run.clear();
            run.push_back(boundary(a, b));
            run.push_back(b);
        } else if (!inside[ia] && !inside[ib]) {
            run.push_back(b);
        } else if (!inside[ia] && inside[ib]) {
            run.push_back(boundary(b, a));
            for (std::size_t k = 1; k < run.size(); ++k)
                stroke(run[k - 1], run[k]);
            run.clear();
        }
    }
    return out;
}

// [SECTION] The thermal kinds

std::vector<LocalPrimitive> thermal_outline(const StandardSymbol& sym, double scale) {
    const auto v = [&](std::size_t i) { return sym.values[i] * scale; };
    // angle stays in unscaled degrees, while sizes and the gap are scaled.
    const double angle = sym.values[2];
    const std::uint32_t n = std::min(sym.count, kMaxThermalSpokes);
    const double gap = v(4);
    std::vector<LocalPrimitive> out;
    switch (sym.kind) {
    case SymbolKind::Thr: {
        const double od = v(0), id = v(1);
        if (n == 0 || !(gap > 0)) {
            out.push_back(two_contours(full_circle(0, 0, od / 2), full_circle(0, 0, id / 2)));
            break;
        }
        // Draws strokes on the middle circle rm with half width hw. beta stops each arc where rm
        // sin beta = gap / 2 + hw, so the caps stay gap / 2 off the spoke line. For example, od =
        // 10, id = 6 and gap = 2 give rm = 4, hw = 1 and beta = 30 degrees, so four spokes leave
        // 30 of every 90 degrees as copper. Arcs that would vanish are skipped.
        const double rm = (od + id) / 4, hw = (od - id) / 4;
        const double beta = std::asin(clamp_to((gap / 2 + hw) / std::max(rm, 1.0), -1, 1));
        const double step = kTwoPi / n, alpha = angle * kDegToRad;
        LocalContour pts;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double a0 = i * step + alpha + beta, a1 = (i + 1) * step + alpha - beta;
            if (!(a0 < a1)) continue;
            pts.clear();
            append_arc(pts, 0, 0, rm, a0, a1 - a0);
            for (std::size_t k = 1; k < pts.size(); ++k)
                out.push_back(LocalStroke{hw, pts[k - 1].x, pts[k - 1].y, pts[k].x, pts[k].y});
        }
        break;
    }
    case SymbolKind::Ths: {
        const double od = v(0), id = v(1);
        if (n == 0 || !(gap > 0)) {
            out.push_back(two_contours(full_circle(0, 0, od / 2), full_circle(0, 0, id / 2)));
            break;
        }
        // The outer arc is trimmed by bo and the inner by bi so that each sector edge lies gap / 2
        // from the spoke line (ro sin bo = g). The inner arc is traced backwards to close the
        // sector, and every sector becomes a contour of one polygon.
        const double ro = od / 2, ri = id / 2, g = gap / 2;
        const double bo = std::asin(clamp_to(g / ro, -1, 1));
        const double bi = std::asin(std::min(g / std::max(ri, 1.0), 1.0));
        const double step = kTwoPi / n, alpha = angle * kDegToRad;
        LocalPolygon poly;
        for (std::uint32_t i = 0; i < n; ++i) {
            const double base = i * step + alpha;
            const double o0 = base + bo, o1 = base + step - bo;
            if (!(o0 < o1)) continue;
            LocalContour sector;
            append_arc(sector, 0, 0, ro, o0, o1 - o0);
            const double inner_sweep = step - 2 * bi;
            if (inner_sweep > 0) {
                LocalContour in;
                append_arc(in, 0, 0, ri, base + bi, inner_sweep);
                sector.insert(sector.end(), in.rbegin(), in.rend());
            } else {
                // The two gap edges meet before they reach the hole: the sector ends in their crossing.
                // Tracing the inner arc backwards here would put copper into both gaps.
                const double mid = base + step / 2, d = g / std::sin(step / 2);
                sector.push_back({d * std::cos(mid), d * std::sin(mid)});
            }
            poly.contours.push_back(std::move(sector));
        }
        out.push_back(std::move(poly));
        break;
    }
    case SymbolKind::SThs: {
        const double os = v(0), is = v(1);
        const CornerSpec outer{sym.corner.size * scale, sym.corner.corners, sym.corner.style};
        // The inner corners follow from the outer ones and from the ring width (os - is) / 2.
        const CornerSpec inner = inner_corner_spec(outer, (os - is) / 2);
        out = ring_with_spokes(cornered_rect_contour(outer, os, os), cornered_rect_contour(inner, is, is), n,
                               angle, gap);
        break;
    }
    case SymbolKind::STho:
        out = open_corner_bars(n, v(0), v(0), (v(0) - v(1)) / 2, angle, gap);
        break;
    case SymbolKind::SThr: {
        // The gaps always sit on the corners; angle and spoke count are not read.
        const double os = v(0), is = v(1);
        // Strokes run along each side's middle line at m with half width hw, pulled back by e from
        // each corner. The diagonal gap runs through the corner, so an end e from it along a side
        // lies e / √2 from the gap line, and this e keeps the caps gap / 2 off it. For example, os
        // = 10, is = 6 and gap = 2 give hw = 1, m = 4 and e ≈ 2.83.
        const double hw = (os - is) / 4, m = (os + is) / 4, e = (gap / 2 + hw) * std::sqrt(2.0);
        out.push_back(LocalStroke{hw, e - m, m, m - e, m});
        out.push_back(LocalStroke{hw, e - m, -m, m - e, -m});
        out.push_back(LocalStroke{hw, -m, e - m, -m, m - e});
        out.push_back(LocalStroke{hw, m, e - m, m, m - e});
        break;
    }
    case SymbolKind::SrThs:
        out = ring_with_spokes(cornered_rect_contour(CornerSpec{}, v(0), v(0)), full_circle(0, 0, v(1) / 2),
                               n, angle, gap);
        break;
    case SymbolKind::RcThs: {
        const double w = v(0), h = v(1), ag = v(5);
        const CornerSpec outer{sym.corner.size * scale, sym.corner.corners, sym.corner.style};
        const CornerSpec inner = inner_corner_spec(outer, ag);
        const LocalContour oc = cornered_rect_contour(outer, w, h);
        const LocalContour ic = cornered_rect_contour(inner, w - 2 * ag, h - 2 * ag);
        // Exactly four spokes at 45 modulo 90 go through the corners and so start there; any other
        // layout uses spokes from the centre.
        if (n == 4 && at_45_mod_90(angle, 1e-9))
            out = corner_spokes(oc, ic, w / 2, h / 2, angle, gap);
        else
            out = ring_with_spokes(oc, ic, n, angle, gap);
        break;
    }
    case SymbolKind::RcTho:
        out = open_corner_bars(n, v(0), v(1), v(5), angle, gap);
        break;
    case SymbolKind::OThs:
    case SymbolKind::OblongThs: {
        const double ow = v(0), oh = v(1), lw = v(5);
        // Only round-ended oblong thermals become strokes. The rest are the ring between the
        // outside stadium and one that is lw smaller on each side.
        if (sym.kind == SymbolKind::OblongThs && sym.end == EndStyle::Round)
            return oblong_spoke_strokes(n, ow, oh, angle, gap, lw);
        out = ring_with_spokes(stadium_contour(ow, oh), stadium_contour(ow - 2 * lw, oh - 2 * lw), n, angle,
                               gap);
        break;
    }
    default:
        break;
    }
    return out;
}

} // namespace tarvek::board::shapes
