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

inline double length_minus(const Intervals& a, const Intervals& b) {
    double len = 0;
    for (const auto& [x0, x1] : a) {
        len += x1 - x0;
        for (const auto& [y0, y1] : b)
            len -= std::max(0.0, std::min(x1, y1) - std::max(x0, y0));
    }
    return len;
}

// The even-odd intervals of the contours on each of the lines y0 + (i + 0.5) dy, i < lines: each edge is
// put on the lines it crosses only, instead of trying every edge on every line.
inline std::vector<Intervals> lines_intervals(const std::vector<LocalContour>& contours, double y0, double dy,
                                              int lines) {
    std::vector<std::vector<double>> xs(static_cast<std::size_t>(std::max(lines, 0)));
    for (const auto& c : contours)
        for (std::size_t k = 0; k < c.size(); ++k) {
            const PointF a = c[k], b = c[(k + 1) % c.size()];
            const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
            if (!(hi > lo)) continue; // a level edge crosses no line
            // A line of margin around the edge's span; the crossing test decides.
            const double first = std::floor((lo - y0) / dy - 0.5) - 1,
                         last = std::ceil((hi - y0) / dy - 0.5) + 1;
            const int i0 = first < 0 ? 0 : first >= lines ? lines : static_cast<int>(first);
            const int i1 = last >= lines ? lines - 1 : last < 0 ? -1 : static_cast<int>(last);
            for (int i = i0; i <= i1; ++i) {
                const double y = y0 + (i + 0.5) * dy;
                if ((a.y > y) != (b.y > y))
                    xs[std::size_t(i)].push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
            }
        }
    std::vector<Intervals> out(xs.size());
    for (std::size_t i = 0; i < xs.size(); ++i) {
        std::sort(xs[i].begin(), xs[i].end());
        for (std::size_t j = 0; j + 1 < xs[i].size(); j += 2)
            out[i].push_back({xs[i][j], xs[i][j + 1]});
    }
    return out;
}

// Area covered by the union of the primitives, minus the union of the `holes` contours.
inline double covered_area(const std::vector<LocalPrimitive>& prims,
                           const std::vector<LocalContour>& holes = {}, int lines = 3000) {
    const BoxF b = box_of(prims);
    if (!(b.x1 > b.x0 && b.y1 > b.y0)) return 0;
    const double dy = (b.y1 - b.y0) / lines;
    std::vector<std::vector<Intervals>> all; // per primitive, per line
    for (const auto& p : prims)
        all.push_back(lines_intervals(as_contours(p), b.y0, dy, lines));
    std::vector<std::vector<Intervals>> cut; // per hole, per line
    for (const auto& c : holes)
        cut.push_back(lines_intervals({c}, b.y0, dy, lines));
    double area = 0;
    for (int i = 0; i < lines; ++i) {
        Intervals u;
        for (const auto& per_line : all)
            u.insert(u.end(), per_line[std::size_t(i)].begin(), per_line[std::size_t(i)].end());
        Intervals h;
        for (const auto& per_line : cut)
            h.insert(h.end(), per_line[std::size_t(i)].begin(), per_line[std::size_t(i)].end());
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
