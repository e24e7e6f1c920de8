#pragma once
// Measuring symbol outlines independently of the code that builds them: the area covered by a list
// of primitives (union over primitives, even-odd within a polygon) by horizontal scan lines, and the
// exact box of the primitives.

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board/geometry.h"
#include "board/shapes/outline.h"
#include "odb/symbol/symbol.h"

namespace tarvek::board::test {

inline constexpr double kMil = 25400.0;
inline constexpr double kPiT = 3.14159265358979323846;

using Intervals = std::vector<std::pair<double, double>>;

struct BoxF {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
};

inline odb::StandardSymbol parse(std::string_view name) {
    const odb::ParsedSymbolName p = odb::parse_symbol_name(name);
    EXPECT_TRUE(p.is_standard()) << name << ": " << p.message;
    return p.symbol;
}

// A stroke as a fine capsule polygon, so that every primitive is a list of contours.
inline std::vector<LocalContour> as_contours(const LocalPrimitive& p) {
    if (const auto* poly = std::get_if<LocalPolygon>(&p)) return poly->contours;
    const auto& s = std::get<LocalStroke>(p);
    const double th = (s.x1 == s.x2 && s.y1 == s.y2) ? 0.0 : std::atan2(s.y2 - s.y1, s.x2 - s.x1);
    LocalContour c;
    const int k = 1024;
    for (int i = 0; i <= k; ++i) {
        const double a = th + kPiT / 2 + kPiT * i / k;
        c.push_back({s.x1 + s.half_width * std::cos(a), s.y1 + s.half_width * std::sin(a)});
    }
    for (int i = 0; i <= k; ++i) {
        const double a = th - kPiT / 2 + kPiT * i / k;
        c.push_back({s.x2 + s.half_width * std::cos(a), s.y2 + s.half_width * std::sin(a)});
    }
    return {c};
}

inline BoxF box_of(const std::vector<LocalPrimitive>& prims) {
    BoxF b;
    for (const auto& p : prims) {
        if (const auto* s = std::get_if<LocalStroke>(&p)) {
            b.add(s->x1 - s->half_width, s->y1 - s->half_width);
            b.add(s->x1 + s->half_width, s->y1 + s->half_width);
            b.add(s->x2 - s->half_width, s->y2 - s->half_width);
            b.add(s->x2 + s->half_width, s->y2 + s->half_width);
            continue;
        }
        for (const auto& c : std::get<LocalPolygon>(p).contours)
            for (const auto& q : c)
                b.add(q.x, q.y);
    }
    return b;
}

inline Intervals merge(Intervals v) {
    std::sort(v.begin(), v.end());
    Intervals out;
    for (const auto& iv : v) {
        if (!out.empty() && iv.first <= out.back().second)
            out.back().second = std::max(out.back().second, iv.second);
        else
            out.push_back(iv);
    }
    return out;
}

// Even-odd intervals of the contours on the line y.
inline Intervals line_intervals(const std::vector<LocalContour>& contours, double y) {
    std::vector<double> xs;
    for (const auto& c : contours)
        for (std::size_t i = 0; i < c.size(); ++i) {
            const PointF a = c[i], b = c[(i + 1) % c.size()];
            if ((a.y > y) != (b.y > y)) xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
        }
    std::sort(xs.begin(), xs.end());
    Intervals out;
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
        out.push_back({xs[i], xs[i + 1]});
    return out;
}

inline double length_minus(const Intervals& a, const Intervals& b) {
    double len = 0;
    for (const auto& [x0, x1] : a) {
        len += x1 - x0;
        for (const auto& [y0, y1] : b)
            len -= std::max(0.0, std::min(x1, y1) - std::max(x0, y0));
    }
    return len;
}

// Area covered by the union of the primitives, minus the union of the `holes` contours.
inline double covered_area(const std::vector<LocalPrimitive>& prims,
                           const std::vector<LocalContour>& holes = {}, int lines = 3000) {
    std::vector<std::vector<LocalContour>> all;
    for (const auto& p : prims)
        all.push_back(as_contours(p));
    const BoxF b = box_of(prims);
    if (!(b.x1 > b.x0 && b.y1 > b.y0)) return 0;
    const double dy = (b.y1 - b.y0) / lines;
    double area = 0;
    for (int i = 0; i < lines; ++i) {
        const double y = b.y0 + (i + 0.5) * dy;
        Intervals u;
        for (const auto& cs : all)
            for (const auto& iv : line_intervals(cs, y))
                u.push_back(iv);
        Intervals h;
        for (const auto& c : holes)
            for (const auto& iv : line_intervals({c}, y))
                h.push_back(iv);
        area += length_minus(merge(u), merge(h)) * dy;
    }
    return area;
}

// Clear bands of a thermal: for each spoke direction, a long rectangle of width gap from the centre.
inline std::vector<LocalContour> spoke_bands(std::uint32_t n, double angle_deg, double gap, double length) {
    std::vector<LocalContour> out;
    for (std::uint32_t k = 0; k < n; ++k) {
        const double t = angle_deg * kPiT / 180 + 2 * kPiT * k / n;
        const double dx = std::cos(t), dy = std::sin(t), nx = -dy * gap / 2, ny = dx * gap / 2;
        out.push_back({{nx, ny},
                       {-nx, -ny},
                       {length * dx - nx, length * dy - ny},
                       {length * dx + nx, length * dy + ny}});
    }
    return out;
}

// A fine circle for reference shapes.
inline LocalContour fine_circle(double r) {
    LocalContour c;
    for (int i = 0; i < 4096; ++i)
        c.push_back({r * std::cos(2 * kPiT * i / 4096), r * std::sin(2 * kPiT * i / 4096)});
    return c;
}

} // namespace tarvek::board::test
