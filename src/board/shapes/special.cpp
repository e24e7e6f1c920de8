// Home plates (hplate, rhplate, fhplate, radhplate, dshape) with their filleted corners, and the
// composite shapes cross, dogbone and dpack.
#include "board/shapes/shape_parts.h"

#include <algorithm>
#include <cmath>

#include "board/shapes/outline.h"

namespace tarvek::board::shapes {

using odb::CornerSpec;
using odb::CornerStyle;
using odb::EndStyle;
using odb::StandardSymbol;
using odb::SymbolKind;

namespace {

LocalPrimitive one_contour(LocalContour c) {
    LocalPolygon p;
    p.contours.push_back(std::move(c));
    return p;
}

// Turn angle between u and v, the length product raised to at least `min_len`.
double turn_angle(PointF u, PointF v, double len) {
    // The cosine is clamped because rounding can push it just past ±1, where acos gives NaN. The
    // angle runs from 0 (straight on) to π (turning back).
    return std::acos(clamp_to((u.x * v.x + u.y * v.y) / len, -1, 1));
}

} // namespace

// [SECTION] Bars and fillets

LocalPrimitive bar_primitive(EndStyle style, PointF a, PointF b, double width) {
    // Square ends take the box of a and b, widened by width across its longer side, so the bar
    // ends flush at a and b. For example, a = (-5, 0), b = (5, 0) and width 2 give the rectangle
    // (-5, -1) to (5, 1).
    if (style == EndStyle::Square) {
        double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x);
        double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
        if (x1 - x0 > y1 - y0) {
            y0 -= width / 2;
            y1 += width / 2;
        } else {
            x0 -= width / 2;
            x1 += width / 2;
        }
        return one_contour({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    }
    // Round ends pull the end centres in by k so that the caps end at a and b; the same bar
    // becomes a stroke from (-4, 0) to (4, 0) of half width 1. A bar shorter than its width puts
    // both centres at its midpoint, and the 1e-9 floor keeps a == b finite.
    const double len = std::max(std::hypot(b.x - a.x, b.y - a.y), 1e-9);
    const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
    const double k = std::min(width / 2, len / 2);
    return LocalStroke{width / 2, a.x + k * ux, a.y + k * uy, b.x - k * ux, b.y - k * uy};
}

// Fills the inside corner at c between arms running from c towards sx along x and sy along y. The
// contour is c, then a quarter arc of radius r centred at c + (sx r, sy r), running from (c.x + sx
// r, c.y) to (c.x, c.y + sy r). Wrapping the sweep into (-π, π] keeps it a quarter turn: sx = sy =
// 1 gives 3π/2, which is taken as -π/2. Zero, negative, NaN or infinite r give nothing.
std::optional<LocalPrimitive> inner_corner_fillet(PointF c, double sx, double sy, double r) {
    if (!(r > 0) || !std::isfinite(r)) return std::nullopt;
    const double a0 = std::atan2(-sy, 0.0);
    double theta = std::atan2(0.0, -sx) - a0;
    while (theta > kPi)
        theta -= kTwoPi;
    while (theta <= -kPi)
        theta += kTwoPi;
    LocalContour contour{c};
    append_arc(contour, c.x + sx * r, c.y + sy * r, r, a0, theta);
    return one_contour(std::move(contour));
}

// Appends an arc tangent to both edges at v. It appends v itself instead when r is not positive,
// an edge is empty, or the path runs nearly straight or nearly back. The tangent length r tan(θ/2)
// is capped at half of each edge, so fillets at the two ends of one edge cannot overlap. rr is
// then taken from the capped length so the arc stays tangent.
void fillet_vertex(PointF p, PointF v, PointF n, double r, LocalContour& out) {
    const PointF u{v.x - p.x, v.y - p.y}, w{n.x - v.x, n.y - v.y};
    const double lu = std::hypot(u.x, u.y), lw = std::hypot(w.x, w.y);
    if (r > 0 && lu > 0 && lw > 0) {
        const double theta = turn_angle(u, w, lu * lw);
        if (theta >= 1e-6 && theta <= kPi - 1e-6) {
            const double tan_half = std::tan(theta / 2);
            const double t = std::min({r * tan_half, lu / 2, lw / 2});
            const double rr = t / tan_half;
            // Example: p = (0, 0), v = (10, 0), n = (10, 10) and r = 2 give θ = π/2, t = 2, T1 =
            // (8, 0), centre (8, 2), and an arc from -π/2 sweeping +π/2 to (10, 2).
            const PointF t1{v.x - t * u.x / lu, v.y - t * u.y / lu};
            const bool left = u.x * w.y - u.y * w.x >= 0;
            const double side = left ? 1.0 : -1.0;
            // The centre lies rr from T1 on the inner side of the turn.
            const PointF centre{t1.x - side * rr * u.y / lu, t1.y + side * rr * u.x / lu};
            const double a0 = std::atan2(t1.y - centre.y, t1.x - centre.x);
            append_arc(out, centre.x, centre.y, rr, a0, side * theta);
            return;
        }
    }
    out.push_back(v);
}

// Rounds each corner of a counter-clockwise outline by its inside angle phi. Corners below a right
// angle take `acute`, and corners above one, reflex ones included, take `obtuse`. Corners within
// 1e-6 of a right angle, such as the plates' back corners, keep their point, as do corners with no
// radius.
LocalContour fillet_plate_corners(const LocalContour& pts, std::optional<double> acute,
                                  std::optional<double> obtuse) {
    LocalContour out;
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n; ++i) {
        const PointF p = pts[(i + n - 1) % n], v = pts[i], nx = pts[(i + 1) % n];
        const PointF u{v.x - p.x, v.y - p.y}, w{nx.x - v.x, nx.y - v.y};
        const double len = std::max(std::hypot(u.x, u.y) * std::hypot(w.x, w.y), 1e-12);
        const double theta = turn_angle(u, w, len);
        const bool left = u.x * w.y - u.y * w.x >= 0;
        const double phi = left ? kPi - theta : kPi + theta;
        std::optional<double> r;
        if (phi < kPi / 2 - 1e-6)
            r = acute;
        else if (phi > kPi / 2 + 1e-6)
            r = obtuse;
        if (r)
            fillet_vertex(p, v, nx, *r, out);
        else
            out.push_back(v);
    }
    return out;
}

// Rounds vertex 0 and vertex `index` and copies the rest; with no radius, or an empty outline, the
// outline comes back unchanged. The callers pass the last index, which rounds the back corners
// (-hw, -hh) and (-hw, hh).
LocalContour fillet_two_corners(const LocalContour& pts, std::size_t index, std::optional<double> radius) {
    if (!radius || pts.empty()) return pts;
    const std::size_t n = pts.size();
    LocalContour out;
    fillet_vertex(pts[n - 1], pts[0], pts[1 % n], *radius, out);
    for (std::size_t i = 1; i < n; ++i) {
        if (i == index)
            fillet_vertex(pts[i - 1], pts[i], pts[(i + 1) % n], *radius, out);
        else
            out.push_back(pts[i]);
    }
    return out;
}

// [SECTION] The special kinds

namespace {

// values[4] and values[5] place the bars as unscaled percentages of width and height, measured
// from the left and bottom edges and clamped to 0..100. For example, 25 on a width of 10 gives xc
// = -2.5.
std::vector<LocalPrimitive> cross(const StandardSymbol& sym, double scale) {
    const auto v = [&](std::size_t i) { return sym.values[i] * scale; };
    const double w = v(0), h = v(1), hw = w / 2, hh = h / 2, hs = v(2), vs = v(3);
    const double xc = clamp_to(sym.values[4] / 100, 0, 1) * w - hw;
    const double yc = clamp_to(sym.values[5] / 100, 0, 1) * h - hh;
    std::vector<LocalPrimitive> out;
    out.push_back(bar_primitive(sym.end, {-hw, yc}, {hw, yc}, hs));
    out.push_back(bar_primitive(sym.end, {xc, -hh}, {xc, hh}, vs));
    const auto radius = sym.optional_value(6);
    if (!radius) return out;
    const double r = *radius * scale;
    // These are the arm lengths beyond the crossing on each side. A fillet needs both of its arms
    // and is capped by them, so w = h = 10 and hs = vs = 2 at the centre give R = 4, and a radius
    // of 6 becomes 4.
    const double R = hw - xc - vs / 2, U = hh - yc - hs / 2, L = hw + xc - vs / 2, D = hh + yc - hs / 2;
    const auto add = [&](bool room, PointF c, double sx, double sy, double limit) {
        if (!room) return;
        if (auto f = inner_corner_fillet(c, sx, sy, limit)) out.push_back(std::move(*f));
    };
    add(R > 0 && U > 0, {xc + vs / 2, yc + hs / 2}, 1, 1, std::min({r, R, U}));
    add(U > 0 && L > 0, {xc - vs / 2, yc + hs / 2}, -1, 1, std::min({r, L, U}));
    add(L > 0 && D > 0, {xc - vs / 2, yc - hs / 2}, -1, -1, std::min({r, L, D}));
    add(D > 0 && R > 0, {xc + vs / 2, yc - hs / 2}, 1, -1, std::min({r, D, R}));
    return out;
}

// Bars of thickness hs run along the top and bottom edges, joined by a web of width vs whose
// height h - hs reaches half way into each bar. The web's percentage position is clamped inside
// the symbol, so w = 10, vs = 2 at 100 percent give x = 4.
std::vector<LocalPrimitive> dogbone(const StandardSymbol& sym, double scale) {
    const auto v = [&](std::size_t i) { return sym.values[i] * scale; };
    const double w = v(0), h = v(1), hw = w / 2, hh = h / 2, hs = v(2), vs = v(3);
    std::vector<LocalPrimitive> out;
    out.push_back(bar_primitive(sym.end, {-hw, hh - hs / 2}, {hw, hh - hs / 2}, hs));
    out.push_back(bar_primitive(sym.end, {-hw, -hh + hs / 2}, {hw, -hh + hs / 2}, hs));
    const double x = clamp_to(clamp_to(sym.values[4] / 100, 0, 1) * w - hw, -hw + vs / 2, hw - vs / 2);
    LocalContour web = cornered_rect_contour(CornerSpec{}, vs, h - hs);
    for (PointF& p : web)
        p.x += x;
    out.push_back(one_contour(std::move(web)));
    const auto radius = sym.optional_value(5);
    if (!radius) return out;
    // Each fillet is capped by hs, by half the web, by the room beside the web and by a, half the
    // clear height, so upper and lower fillets cannot overlap. h = 10 and hs = 2 give a = 3.
    const double r1 = std::min({*radius * scale, hs, vs / 2});
    const double a = (h - 2 * hs) / 2;
    if (!(a > 0)) return out;
    const auto add = [&](PointF c, double sx, double sy, double r) {
        if (auto f = inner_corner_fillet(c, sx, sy, r)) out.push_back(std::move(*f));
    };
    const double R = hw - x - vs / 2, L = hw + x - vs / 2;
    if (R > 0) {
        add({x + vs / 2, hh - hs}, 1, -1, std::min({r1, R, a}));
        add({x + vs / 2, -hh + hs}, 1, 1, std::min({r1, R, a}));
    }
    if (L > 0) {
        add({x - vs / 2, hh - hs}, -1, -1, std::min({r1, L, a}));
        add({x - vs / 2, -hh + hs}, -1, 1, std::min({r1, L, a}));
    }
    return out;
}

// Counts are clamped to 1..kMaxDpackCount, so 0 gives one pad. With w = 10, three columns and hg =
// 1, the pads are 8/3 wide, the first starting at -5 and the last ending at 5. One pad contour is
// translated into every cell, column by column.
std::vector<LocalPrimitive> dpack(const StandardSymbol& sym, double scale) {
    const auto v = [&](std::size_t i) { return sym.values[i] * scale; };
    const double w = v(0), h = v(1), hw = w / 2, hh = h / 2, hg = v(2), vg = v(3);
    const std::uint32_t hn = std::clamp<std::uint32_t>(sym.count, 1, kMaxDpackCount);
    const std::uint32_t vn = std::clamp<std::uint32_t>(sym.rows, 1, kMaxDpackCount);
    const double pw = (w - (hn - 1) * hg) / hn, ph = (h - (vn - 1) * vg) / vn;
    CornerSpec spec;
    std::uint64_t max_k = 0;
    if (const auto r = sym.optional_value(6)) {
        spec = CornerSpec{*r * scale, {true, true, true, true}, CornerStyle::Rounded};
        // Pads x corners x (segments + 1) stays within the budget: a 256 x 256 pack of large round
        // corners would otherwise take half a gigabyte.
        const std::uint64_t pads = std::uint64_t{hn} * vn;
        max_k = std::max<std::uint64_t>(kDpackPointBudget / (4 * pads), 2) - 1;
    }
    std::vector<LocalPrimitive> out;
    out.reserve(std::size_t{hn} * vn);
    const LocalContour pad = cornered_rect_contour_limited(spec, pw, ph, max_k);
    for (std::uint32_t i = 0; i < hn; ++i) {
        for (std::uint32_t j = 0; j < vn; ++j) {
            const double dx = i * (pw + hg) - hw + pw / 2, dy = j * (ph + vg) - hh + ph / 2;
            LocalContour c = pad;
            for (PointF& p : c) {
                p.x += dx;
                p.y += dy;
            }
            out.push_back(one_contour(std::move(c)));
        }
    }
    return out;
}

// The right end is two convex half circles of radius rs around a concave one of diameter ms, all
// centred on x = cx. Since 2 rs = (h - ms) / 2, the lower arc starts at (cx, -hh) and the upper
// one ends at (cx, hh). For example, h = 10 and ms = 2 give rs = 2, with centres at y = -3 and y =
// 3.
LocalContour radhplate_points(double w, double h, double ms) {
    const double hw = w / 2, hh = h / 2;
    ms = clamp_to(ms, 0, h);
    const double rs = std::max((h - ms) / 4, 0.0), cx = hw - rs;
    // The convex half circles take half a circle's count (2 for no radius).
    const std::uint64_t k =
        std::max<std::uint64_t>(ceil_u64(static_cast<double>(circle_segment_count(rs)) / 2), 1);
    LocalContour c{{-hw, -hh}};
    append_arc_k(c, cx, -ms / 2 - rs, rs, -kPi / 2, kPi, k);
    LocalContour notch;
    // The notch arc is built from its top end, so it is appended reversed to keep the outline
    // running upwards.
    append_arc(notch, cx, 0, ms / 2, kPi / 2, kPi);
    c.insert(c.end(), notch.rbegin(), notch.rend());
    append_arc_k(c, cx, ms / 2 + rs, rs, -kPi / 2, kPi, k);
    c.push_back({-hw, hh});
    return c;
}

// The right side is an arc through (hw, 0) that meets the top and bottom edges at hw - d, on the
// circle whose chord of half length hh has height d. hh = 5 with d = 5 gives R = 5, a half circle;
// d = 1 gives R = 13. Clamping d to hh keeps the arc at most a half circle, and d = 0 leaves a
// rectangle.
LocalContour dshape_points(double w, double h, double relief) {
    const double hw = w / 2, hh = h / 2;
    const double d = clamp_to(relief, 0, std::min(w, hh));
    LocalContour c{{-hw, -hh}};
    if (d > 0) {
        const double R = (d * d + hh * hh) / (2 * d);
        const double phi = std::asin(clamp_to(hh / R, -1, 1));
        // The count of a full circle, not the arc rule: the bulge is often a small part of a big circle.
        append_arc_k(c, hw - R, 0, R, -phi, 2 * phi, circle_segment_count(R));
    } else {
        c.push_back({hw, -hh});
        c.push_back({hw, hh});
    }
    c.push_back({-hw, hh});
    return c;
}

std::optional<double> scaled_option(const StandardSymbol& sym, std::size_t index, double scale) {
    if (const auto r = sym.optional_value(index)) return *r * scale;
    return std::nullopt;
}

} // namespace

// Unknown kinds give an empty list. The plates read the acute radius at the index after their
// sizes and the obtuse one at the next index.
std::vector<LocalPrimitive> special_outline(const StandardSymbol& sym, double scale) {
    const auto v = [&](std::size_t i) { return sym.values[i] * scale; };
    const double w = v(0), h = v(1), hw = w / 2, hh = h / 2;
    std::vector<LocalPrimitive> out;
    switch (sym.kind) {
    case SymbolKind::Hplate: {
        const double c = v(2);
        // The tip (hw, 0) is acute only when c > hh; for example, c = 10 and hh = 5 give about 53
        // degrees. The chamfer starts are wider than a right angle for c > 0.
        const LocalContour pts{{-hw, -hh}, {hw - c, -hh}, {hw, 0}, {hw - c, hh}, {-hw, hh}};
        out.push_back(one_contour(
            fillet_plate_corners(pts, scaled_option(sym, 3, scale), scaled_option(sym, 4, scale))));
        break;
    }
    case SymbolKind::Rhplate: {
        const double c = v(2);
        // The notch point turns right, so it takes the obtuse radius; the tips (hw, ±hh) are acute
        // for c > 0.
        const LocalContour pts{{-hw, -hh}, {hw, -hh}, {hw - c, 0}, {hw, hh}, {-hw, hh}};
        out.push_back(one_contour(
            fillet_plate_corners(pts, scaled_option(sym, 3, scale), scaled_option(sym, 4, scale))));
        break;
    }
    case SymbolKind::Fhplate: {
        const double vc = v(2), hc = v(3);
        const LocalContour pts{{-hw, -hh}, {hw - hc, -hh}, {hw, -vc}, {hw, vc}, {hw - hc, hh}, {-hw, hh}};
        out.push_back(one_contour(
            fillet_plate_corners(pts, scaled_option(sym, 4, scale), scaled_option(sym, 5, scale))));
        break;
    }
    case SymbolKind::Radhplate: {
        const LocalContour pts = radhplate_points(w, h, v(2));
        out.push_back(one_contour(fillet_two_corners(pts, pts.size() - 1, scaled_option(sym, 3, scale))));
        break;
    }
    case SymbolKind::Dshape: {
        const LocalContour pts = dshape_points(w, h, v(2));
        out.push_back(one_contour(fillet_two_corners(pts, pts.size() - 1, scaled_option(sym, 3, scale))));
        break;
    }
    case SymbolKind::Cross:
        return cross(sym, scale);
    case SymbolKind::Dogbone:
        return dogbone(sym, scale);
    case SymbolKind::Dpack:
        return dpack(sym, scale);
    default:
        break;
    }
    return out;
}

} // namespace tarvek::board::shapes
