#pragma once
// Exact checks of a fill triangulation in integer coordinates, for tests. Triangles that all turn
// counter-clockwise and whose edges add up (mod 2) to the polygon's edges cover every point an odd
// number of times exactly where the even-odd rule fills it, and at least that often; so when their
// area also equals the filled area, they cover it exactly once and nothing else.

#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "board/geometry.h"
#include "engine/triangulate.h"

namespace tarvek::test {

using Int128 = __int128;

struct FillCheck {
    bool positive = true;         // no triangle turns clockwise
    bool boundary_matches = true; // triangle edges = polygon edges, mod 2
    Int128 area2 = 0;             // twice the triangles' area
};

inline FillCheck check_fill(const std::vector<board::Contour>& contours, const engine::RingTriangles& t) {
    FillCheck r;
    struct Key {
        std::int64_t ax, ay, bx, by;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = 0x9E3779B97F4A7C15ull;
            for (std::int64_t v : {k.ax, k.ay, k.bx, k.by})
                h = (h ^ static_cast<std::uint64_t>(v)) * 0xFF51AFD7ED558CCDull;
            return h;
        }
    };
    std::unordered_map<Key, bool, Hash> odd;
    auto flip = [&](board::Point a, board::Point b) {
        if (a == b) return;
        if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::swap(a, b);
        auto [it, fresh] = odd.try_emplace(Key{a.x, a.y, b.x, b.y}, true);
        if (!fresh) it->second = !it->second;
    };
    for (const board::Contour& c : contours) {
        if (c.size() < 3) continue;
        for (std::size_t i = 0; i < c.size(); ++i)
            flip(c[i], c[(i + 1) % c.size()]);
    }
    auto pt = [&](std::uint32_t i) {
        return board::Point{static_cast<std::int64_t>(t.vertices[i].x),
                            static_cast<std::int64_t>(t.vertices[i].y)};
    };
    for (std::size_t i = 0; i + 2 < t.indices.size(); i += 3) {
        const board::Point a = pt(t.indices[i]), b = pt(t.indices[i + 1]), c = pt(t.indices[i + 2]);
        const Int128 o = Int128(b.x - a.x) * (c.y - a.y) - Int128(b.y - a.y) * (c.x - a.x);
        if (o < 0) r.positive = false;
        r.area2 += o;
        flip(a, b);
        flip(b, c);
        flip(c, a);
    }
    for (const auto& [k, v] : odd)
        if (v) r.boundary_matches = false;
    return r;
}

// Twice the signed area of a contour.
inline Int128 area2_of(const board::Contour& c) {
    Int128 a = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const board::Point& p = c[i];
        const board::Point& q = c[(i + 1) % c.size()];
        a += Int128(p.x) * q.y - Int128(p.y) * q.x;
    }
    return a;
}

// Is p strictly inside contour c (even-odd)? -1 when p lies on it.
inline int inside(const board::Contour& c, board::Point p) {
    bool in = false;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const board::Point a = c[i], b = c[(i + 1) % c.size()];
        const Int128 o = Int128(b.x - a.x) * (p.y - a.y) - Int128(b.y - a.y) * (p.x - a.x);
        if (o == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
            p.y <= std::max(a.y, b.y))
            return -1;
        if ((a.y > p.y) != (b.y > p.y) && ((o > 0) == (b.y > a.y))) in = !in;
    }
    return in ? 1 : 0;
}

// Twice the even-odd area of contours that do not cross: each contour counts with the sign of its
// nesting depth (taken at its first point not lying on the other contour).
inline Int128 even_odd_area2_nested(const std::vector<board::Contour>& contours) {
    Int128 total = 0;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        if (contours[i].size() < 3) continue;
        int depth = 0;
        for (std::size_t j = 0; j < contours.size(); ++j) {
            if (j == i || contours[j].size() < 3) continue;
            for (const board::Point& p : contours[i]) {
                const int in = inside(contours[j], p);
                if (in < 0) continue;
                depth += in;
                break;
            }
        }
        const Int128 a = area2_of(contours[i]);
        total += (depth % 2 == 0 ? 1 : -1) * (a < 0 ? -a : a);
    }
    return total;
}

} // namespace tarvek::test
