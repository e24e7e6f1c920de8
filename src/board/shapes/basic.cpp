// The entry point of the standard symbol outlines, the circle and arc rules, the two contour builders
// shared by many kinds, and the basic kinds (round, square, rectangles, ovals, donuts, hexagons,
// butterflies, triangle, ellipse, moire, hole, null).
#include "board/shapes/outline.h"

#include <algorithm>
#include <cmath>

#include "board/shapes/shape_parts.h"

namespace tarvek::board {

using namespace shapes;
using odb::CornerSpec;
using odb::CornerStyle;
using odb::StandardSymbol;
using odb::SymbolKind;

// [SECTION] Circles and arcs

std::uint64_t circle_segment_count(double r) {
    // Zero, negative and NaN radii all fail the test, so they get the 4-point fallback.
    if (!(r > 0)) return 4;
    // The tolerance is 2 % of r, capped at 1,000 nm once r passes 50,000 nm.
    const double t = std::min(0.02 * r, 1000.0); // largest sagitta
    // a is half the angle of a chord whose sagitta is t (cos a = 1 - t/r). The clamp keeps acos in
    // its domain when t/r rounds past 2. Example r = 1,000: t = 20, acos(0.98) ≈ 0.2003, 2π /
    // 0.4006 ≈ 15.7, so 16 segments; every r up to 50,000 gives the same 16.
    const double a = std::acos(clamp_to(1.0 - t / r, -1.0, 1.0));
    // The 0.0001 floor keeps the division finite when a comes out as zero; the 8 ... 512 clamp
    // then bounds the count.
    const std::uint64_t n = ceil_u64(kTwoPi / std::max(2.0 * a, 0.0001));
    return std::clamp<std::uint64_t>(n, 8, 512);
}

namespace shapes {

std::uint64_t arc_segments(double sweep, double r) {
    const std::uint64_t full = circle_segment_count(r);
    // The arc takes its share of the full circle's count. Example: a quarter turn on a 16-segment
    // radius gives ceil(0.25 × 16) = 4.
    const std::uint64_t k = ceil_u64(std::abs(sweep) / kTwoPi * static_cast<double>(full));
    // A sweep beyond two turns only comes from absurd angles; it must not cost more than two circles.
    return std::clamp<std::uint64_t>(k, 1, 2 * full);
}

void append_arc_k(LocalContour& out, double cx, double cy, double r, double a0, double sweep,
                  std::uint64_t k) {
    // Forcing k to at least 1 keeps kd nonzero in the angle step below.
    k = std::max<std::uint64_t>(k, 1);
    out.reserve(out.size() + k + 1);
    const double kd = static_cast<double>(k);
    for (std::uint64_t i = 0; i <= k; ++i) {
        // i runs to k inclusive, so both end angles are emitted and the arc adds k + 1 points
        // after whatever out already holds.
        const double a = a0 + static_cast<double>(i) * sweep / kd;
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
}

void append_arc(LocalContour& out, double cx, double cy, double r, double a0, double sweep) {
    append_arc_k(out, cx, cy, r, a0, sweep, arc_segments(sweep, r));
}

LocalContour full_circle(double cx, double cy, double r) {
    const std::uint64_t n = circle_segment_count(r);
    LocalContour c;
    c.reserve(n);
    // A degenerate radius still returns n points, all on the centre, so callers get the same point
    // count.
    if (!(r > 0)) {
        c.assign(n, PointF{cx, cy});
        return c;
    }
    const double nd = static_cast<double>(n);
    for (std::uint64_t k = 0; k < n; ++k) {
        // Angles start at 0 and stop one step short of 2π, so the first point is not repeated at
        // the end.
        const double a = kTwoPi * static_cast<double>(k) / nd;
        c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

LocalContour cornered_rect_contour_limited(const CornerSpec& spec, double w, double h,
                                           std::uint64_t max_arc_segments) {
    const double hw = w / 2, hh = h / 2;
    double s = 0;
    if (spec.style != CornerStyle::None) {
        s = spec.size;
        const double bound = std::min(hw, hh);
        // Limiting s to half the shorter side keeps neighbouring corner cuts from overlapping; a
        // NaN bound skips the limit.
        if (!std::isnan(bound) && s > bound) s = bound;
        // A negative or NaN size becomes 0 and falls through to the plain rectangle.
        if (!(s >= 0)) s = 0;
    }
    const PointF corner[4] = {{hw, hh}, {-hw, hh}, {-hw, -hh}, {hw, -hh}};
    LocalContour c;
    // A zero size gives the four bare corners even when a style is set.
    if (s == 0) {
        c.assign(std::begin(corner), std::end(corner));
        return c;
    }
    // Each rounded corner is a quarter arc of radius s; a nonzero max_arc_segments caps its
    // segments to keep dpack outlines within their point budget.
    std::uint64_t k = arc_segments(kPi / 2, s);
    if (max_arc_segments != 0) k = std::min(k, max_arc_segments);
    // Inward directions of corners 1 to 4.
    const double ix[4] = {-1, 1, 1, -1}, iy[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
        const PointF p = corner[i];
        if (!spec.corners[static_cast<std::size_t>(i)]) {
            c.push_back(p);
            continue;
        }
        if (spec.style == CornerStyle::Rounded) {
            // Corner i's arc starts at angle i·π/2. Example corner 1 at (-hw, hh): centre (-hw +
            // s, hh - s), from (-hw + s, hh) on the top edge to (-hw, hh - s) on the left, keeping
            // the counter-clockwise order.
            append_arc_k(c, p.x + ix[i] * s, p.y + iy[i] * s, s, i * (kPi / 2), kPi / 2, k);
            continue;
        }
        switch (i) { // chamfer: the point on the edge before the corner, then the one after it
        case 0:
            c.push_back({hw, hh - s});
            c.push_back({hw - s, hh});
            break;
        case 1:
            c.push_back({-hw + s, hh});
            c.push_back({-hw, hh - s});
            break;
        case 2:
            c.push_back({-hw, -hh + s});
            c.push_back({-hw + s, -hh});
            break;
        default:
            c.push_back({hw - s, -hh});
            c.push_back({hw, -hh + s});
            break;
        }
    }
    return c;
}

CornerSpec inner_corner_spec(const CornerSpec& outer, double g) {
    CornerSpec in = outer;
    if (outer.style == CornerStyle::None) return in;
    // Example g = 10 with outer size 30: rounded gives an inner size of 20, chamfered gives 30 -
    // 4.14 = 25.86.
    const double cut = outer.style == CornerStyle::Rounded ? g : 0.414 * g;
    in.size = outer.size - cut;
    // A ring wider than the outer corner size leaves a sharp inner corner; a NaN size also becomes
    // 0.
    if (!(in.size >= 0)) in.size = 0;
    return in;
}

} // namespace shapes

LocalContour cornered_rect_contour(const CornerSpec& spec, double w, double h) {
    return cornered_rect_contour_limited(spec, w, h, 0);
}

LocalContour stadium_contour(double w, double h) {
    double r;
    // If one side is NaN, the radius comes from the other instead of from std::min.
    if (std::isnan(w))
        r = h / 2;
    else if (std::isnan(h))
        r = w / 2;
    else
        r = std::min(w, h) / 2;
    LocalContour c;
    // The wide case puts half circles on the x axis at ±(w/2 - r); the right one runs from bottom
    // to top, the left from top to bottom. Example w = 100, h = 40: r = 20, centres at ±30.
    if (w >= h) {
        const double cx = w / 2 - r;
        append_arc(c, cx, 0, r, -kPi / 2, kPi);
        append_arc(c, -cx, 0, r, kPi / 2, kPi);
    } else {
        const double cy = h / 2 - r;
        append_arc(c, 0, cy, r, 0, kPi);
        append_arc(c, 0, -cy, r, kPi, kPi);
    }
    return c;
}

// [SECTION] Basic kinds

namespace {

LocalPrimitive polygon(LocalContour c) {
    LocalPolygon p;
    p.contours.push_back(std::move(c));
    return p;
}

// The donut cases pass the outer boundary as a and the inner one as b.
LocalPrimitive polygon(LocalContour a, LocalContour b) {
    LocalPolygon p;
    p.contours.push_back(std::move(a));
    p.contours.push_back(std::move(b));
    return p;
}

CornerSpec scaled_corner(const CornerSpec& spec, double scale) {
    CornerSpec c = spec;
    c.size *= scale;
    return c;
}

std::vector<LocalPrimitive> moire(const StandardSymbol& sym, double scale) {
    // values[0] is the ring width, values[1] the gap, values[3] and values[4] the line width and
    // length, values[5] the line angle in degrees.
    const double rw = sym.values[0] * scale, rg = sym.values[1] * scale;
    const double lw = sym.values[3] * scale, ll = sym.values[4] * scale;
    const double la = sym.values[5] * kDegToRad;
    // The ring count is capped at kMaxMoireRings however large sym.count is.
    const std::uint32_t n = std::min(sym.count, kMaxMoireRings);
    std::vector<LocalPrimitive> out;
    out.reserve(n + 2);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Rings step outward by one width plus one gap. Example rw = 10, rg = 5: ring 0 spans 0 to
        // 10, ring 1 spans 15 to 25, ring 2 spans 30 to 40.
        const double ro = rw + i * (rw + rg);
        // Ring 0 has inner radius 0, which full_circle turns into four points on the centre.
        const double ri = std::max(ro - rw, 0.0);
        out.push_back(polygon(full_circle(0, 0, ro), full_circle(0, 0, ri)));
    }
    const double c = ll / 2 * std::cos(la), s = ll / 2 * std::sin(la);
    out.push_back(LocalStroke{lw / 2, -c, -s, c, s});
    // Both strokes have half-width lw/2 and length ll. The second runs along (-sin, cos), the
    // first's direction turned by 90°, so they cross at the origin.
    out.push_back(LocalStroke{lw / 2, s, -c, -s, c});
    return out;
}

} // namespace

std::vector<LocalPrimitive> standard_symbol_outline(const StandardSymbol& sym, double scale) {
    // w and h are read from values 0 and 1 for every kind, whether the kind uses them or not.
    const auto v = [&](std::size_t i) { return sym.values[i] * scale; };
    const double w = v(0), h = v(1), hw = w / 2, hh = h / 2;
    std::vector<LocalPrimitive> out;
    switch (sym.kind) {
    case SymbolKind::R:
    case SymbolKind::Hole:
        // A zero-length stroke with half-width w/2 is a disc of diameter w.
        out.push_back(LocalStroke{w / 2, 0, 0, 0, 0});
        break;
    case SymbolKind::S:
        out.push_back(polygon(cornered_rect_contour(CornerSpec{}, w, w)));
        break;
    case SymbolKind::Rect:
        out.push_back(polygon(cornered_rect_contour(scaled_corner(sym.corner, scale), w, h)));
        break;
    case SymbolKind::Oval:
        if (w >= h)
            out.push_back(LocalStroke{h / 2, -(w - h) / 2, 0, (w - h) / 2, 0});
        else
            out.push_back(LocalStroke{w / 2, 0, -(h - w) / 2, 0, (h - w) / 2});
        break;
    case SymbolKind::Di:
        out.push_back(polygon({{hw, 0}, {0, hh}, {-hw, 0}, {0, -hh}}));
        break;
    case SymbolKind::Oct: {
        // c is cut back from each corner along both edges it joins.
        const double c = v(2);
        out.push_back(polygon({{hw, hh - c},
                               {hw - c, hh},
                               {c - hw, hh},
                               {-hw, hh - c},
                               {-hw, c - hh},
                               {c - hw, -hh},
                               {hw - c, -hh},
                               {hw, c - hh}}));
        break;
    }
    case SymbolKind::HexL: {
        // r is how far the slanted edges reach in from the left and right points.
        const double r = v(2);
        out.push_back(polygon({{hw, 0}, {hw - r, hh}, {r - hw, hh}, {-hw, 0}, {r - hw, -hh}, {hw - r, -hh}}));
        break;
    }
    case SymbolKind::HexS: {
        const double r = v(2);
        out.push_back(polygon({{hw, hh - r}, {0, hh}, {-hw, hh - r}, {-hw, r - hh}, {0, -hh}, {hw, r - hh}}));
        break;
    }
    case SymbolKind::Tri:
        out.push_back(polygon({{-hw, -hh}, {hw, -hh}, {0, hh}}));
        break;
    case SymbolKind::El: {
        // The segment count comes from the larger semi-axis; each axis is then scaled separately.
        const std::uint64_t n = circle_segment_count(std::max(w, h) / 2);
        LocalContour c;
        c.reserve(n);
        for (std::uint64_t k = 0; k < n; ++k) {
            const double a = kTwoPi * static_cast<double>(k) / static_cast<double>(n);
            c.push_back({hw * std::cos(a), hh * std::sin(a)});
        }
        out.push_back(polygon(std::move(c)));
        break;
    }
    case SymbolKind::OvalH: {
        const double r = h / 2;
        // The left end is flat at -hw; the right is a half circle of radius h/2 centred at hw - r.
        LocalContour c{{-hw, -r}};
        append_arc(c, hw - r, 0, r, -kPi / 2, kPi);
        c.push_back({-hw, r});
        out.push_back(polygon(std::move(c)));
        break;
    }
    case SymbolKind::Bfs: {
        const double a = w / 2;
        // The squares have side w/2 and meet at the origin, in the upper-left and lower-right
        // quadrants.
        out.push_back(polygon({{0, 0}, {0, a}, {-a, a}, {-a, 0}}));
        out.push_back(polygon({{0, 0}, {0, -a}, {a, -a}, {a, 0}}));
        break;
    }
    case SymbolKind::Bfr: {
        const double r = w / 2;
        LocalContour up{{0, 0}}, down{{0, 0}};
        // Each quarter disc starts at the centre point, then sweeps π/2 from π/2 (upper left) or
        // from 3π/2 (lower right).
        append_arc(up, 0, 0, r, kPi / 2, kPi / 2);
        append_arc(down, 0, 0, r, 3 * kPi / 2, kPi / 2);
        out.push_back(polygon(std::move(up)));
        out.push_back(polygon(std::move(down)));
        break;
    }
    case SymbolKind::DonutR:
        // w is the outer diameter and h the inner one.
        out.push_back(polygon(full_circle(0, 0, w / 2), full_circle(0, 0, h / 2)));
        break;
    case SymbolKind::DonutS: {
        const CornerSpec outer = scaled_corner(sym.corner, scale);
        // The ring width is (w - h)/2, and the inner corners shrink by that width.
        const CornerSpec inner = inner_corner_spec(outer, (w - h) / 2);
        out.push_back(polygon(cornered_rect_contour(outer, w, w), cornered_rect_contour(inner, h, h)));
        break;
    }
    case SymbolKind::DonutSr:
        out.push_back(polygon(cornered_rect_contour(CornerSpec{}, w, w), full_circle(0, 0, h / 2)));
        break;
    case SymbolKind::DonutRc: {
        const double lw = v(2);
        const CornerSpec outer = scaled_corner(sym.corner, scale);
        const CornerSpec inner = inner_corner_spec(outer, lw);
        out.push_back(polygon(cornered_rect_contour(outer, w, h),
                              cornered_rect_contour(inner, w - 2 * lw, h - 2 * lw)));
        break;
    }
    case SymbolKind::DonutO: {
        const double lw = v(2);
        out.push_back(polygon(stadium_contour(w, h), stadium_contour(w - 2 * lw, h - 2 * lw)));
        break;
    }
    case SymbolKind::Moire:
        return moire(sym, scale);
    case SymbolKind::Null:
        // Null gives an empty list.
        break;
    case SymbolKind::Thr:
    case SymbolKind::Ths:
    case SymbolKind::SThs:
    case SymbolKind::STho:
    case SymbolKind::SThr:
    case SymbolKind::SrThs:
    case SymbolKind::RcThs:
    case SymbolKind::RcTho:
    case SymbolKind::OThs:
    case SymbolKind::OblongThs:
        return thermal_outline(sym, scale);
    case SymbolKind::Hplate:
    case SymbolKind::Rhplate:
    case SymbolKind::Fhplate:
    case SymbolKind::Radhplate:
    case SymbolKind::Dshape:
    case SymbolKind::Cross:
    case SymbolKind::Dogbone:
    case SymbolKind::Dpack:
        return special_outline(sym, scale);
    }
    return out;
}

} // namespace tarvek::board
