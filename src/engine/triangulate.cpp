#include "engine/triangulate.h"

#include <clipper.hpp>

#include <cstddef>
#include <limits>
#include <optional>

#include "board/numeric.h"
#include "engine/earcut.h"

namespace tarvek::engine {
namespace {

// A point relative to the origin, exact.
struct RelPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const RelPoint&) const = default;
};

std::optional<RelPoint> relative(board::Point p, board::Point origin) {
    auto x = board::checked_sub(p.x, origin.x);
    auto y = board::checked_sub(p.y, origin.y);
    if (!x || !y) return std::nullopt;
    if (*x > kMaxRelativeNm || *x < -kMaxRelativeNm || *y > kMaxRelativeNm || *y < -kMaxRelativeNm)
        return std::nullopt;
    return RelPoint{*x, *y};
}

float mm(std::int64_t rel) {
    return static_cast<float>(static_cast<double>(rel) / 1'000'000.0);
}

int sign(board::Int128 v) {
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// Counts sign changes of a cyclic sequence, zeros skipped.
struct SignChanges {
    int first = 0; // first non-zero sign
    int last = 0;  // latest non-zero sign
    int changes = 0;
    void add(int s) {
        if (s == 0) return;
        if (first == 0)
            first = s;
        else if (s != last)
            ++changes;
        last = s;
    }
    int total() const { return changes + (first != 0 && last != first ? 1 : 0); }
};

// True when the points (consecutive duplicates removed, at least 3) bound a convex region that they
// go round exactly once: every turn the same way or straight on (never back), and each coordinate's
// direction changing sign at most twice. Such a contour is simple and a fan covers it once.
bool is_convex_once(const std::vector<RelPoint>& p) {
    const std::size_t n = p.size();
    if (n < 3) return false;
    int turn = 0;
    SignChanges dx;
    SignChanges dy;
    for (std::size_t i = 0; i < n; ++i) {
        const RelPoint& a = p[i];
        const RelPoint& b = p[(i + 1) % n];
        const RelPoint& c = p[(i + 2) % n];
        board::Int128 ex = board::Int128(b.x) - a.x, ey = board::Int128(b.y) - a.y;
        board::Int128 fx = board::Int128(c.x) - b.x, fy = board::Int128(c.y) - b.y;
        int s = sign(ex * fy - ey * fx);
        if (s == 0) {
            if (ex * fx + ey * fy <= 0) return false; // a spike back along the edge
        } else if (turn == 0) {
            turn = s;
        } else if (s != turn) {
            return false;
        }
        dx.add(sign(ex));
        dy.add(sign(ey));
    }
    return turn != 0 && dx.total() <= 2 && dy.total() <= 2;
}

// The contours with at least 3 points, relative to the origin; false when a point is out of range.
bool to_paths(const board::ContourList& contours, board::Point origin, ClipperLib::Paths& paths) {
    for (board::ContourView c : contours) {
        if (c.size() < 3) continue;
        ClipperLib::Path path;
        path.reserve(c.size());
        for (const board::Point& p : c) {
            auto r = relative(p, origin);
            if (!r) return false;
            path.emplace_back(r->x, r->y);
        }
        paths.push_back(std::move(path));
    }
    return true;
}

// Even-odd union into rings that never cross; false when Clipper fails. The rings may touch at
// vertices (strictly simple output costs far more): every ring edge still has fill on one side only,
// which is all the parity marking of the triangulation needs.
bool resolve(const ClipperLib::Paths& paths, ClipperLib::Paths& rings) {
    try {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(paths, ClipperLib::ptSubject, true);
        return clipper.Execute(ClipperLib::ctUnion, rings, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
    } catch (...) {
        return false; // Clipper reports range and internal errors by throwing
    }
}

// A polygon's usable contours in the frame of its first point.
struct Shape {
    RelPoint anchor;                       // the first point, relative to the origin
    std::vector<std::uint32_t> ring_sizes; // points of each contour of 3 points or more
    std::vector<board::Point> points;      // their points minus the anchor
};

// False when a point is out of range. Differences of two points within range fit in 54 bits.
bool local_shape(const board::ContourList& contours, board::Point origin, Shape& shape) {
    bool first = true;
    for (board::ContourView c : contours) {
        if (c.size() < 3) continue;
        for (const board::Point& p : c) {
            auto r = relative(p, origin);
            if (!r) return false;
            if (first) {
                shape.anchor = *r;
                first = false;
            }
            shape.points.push_back(board::Point{r->x - shape.anchor.x, r->y - shape.anchor.y});
        }
        shape.ring_sizes.push_back(static_cast<std::uint32_t>(c.size()));
    }
    return true;
}

// The general path: Clipper's even-odd union into rings that do not cross, then the constrained
// Delaunay triangulation of those rings.
bool resolve_and_triangulate(const Shape& shape, RingTriangles& triangles) {
    ClipperLib::Paths paths;
    paths.reserve(shape.ring_sizes.size());
    std::size_t at = 0;
    for (std::uint32_t n : shape.ring_sizes) {
        ClipperLib::Path path;
        path.reserve(n);
        for (std::size_t i = at; i < at + n; ++i)
            path.emplace_back(shape.points[i].x, shape.points[i].y);
        paths.push_back(std::move(path));
        at += n;
    }
    ClipperLib::Paths rings;
    if (!resolve(paths, rings)) return false;

    std::vector<board::PointF> points;
    std::vector<std::uint32_t> ends;
    std::size_t resolved = 0;
    for (const ClipperLib::Path& r : rings)
        resolved += r.size();
    if (resolved >= std::numeric_limits<std::uint32_t>::max()) return false;
    points.reserve(resolved);
    ends.reserve(rings.size());
    for (const ClipperLib::Path& r : rings) {
        for (const ClipperLib::IntPoint& p : r)
            points.push_back(board::PointF{static_cast<double>(p.X), static_cast<double>(p.Y)});
        ends.push_back(static_cast<std::uint32_t>(points.size()));
    }
    return triangulate_rings(points, ends, triangles);
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDull;
}

std::uint64_t shape_hash(const Shape& shape) {
    std::uint64_t h = shape.ring_sizes.size();
    for (std::uint32_t n : shape.ring_sizes)
        h = mix(h, n);
    for (const board::Point& p : shape.points)
        h = mix(mix(h, static_cast<std::uint64_t>(p.x)), static_cast<std::uint64_t>(p.y));
    return h;
}

// Writes the triangles moved to the anchor, in millimetres from the origin. The anchor's offset is
// exact and the input points integral, so each sum is that point's exact distance to the origin.
void emit(const RingTriangles& t, RelPoint anchor, Triangles& out) {
    const double ax = static_cast<double>(anchor.x);
    const double ay = static_cast<double>(anchor.y);
    for (const board::PointF& v : t.vertices)
        out.vertices.push_back(Vertex{static_cast<float>((ax + v.x) / 1'000'000.0),
                                      static_cast<float>((ay + v.y) / 1'000'000.0)});
    out.indices.assign(t.indices.begin(), t.indices.end());
}

} // namespace

bool triangulate_even_odd(const board::ContourList& contours, board::Point origin, Triangles& out,
                          TriangulationCache* cache, FillPath path) {
    out.vertices.clear();
    out.indices.clear();

    // The common case (pads, small surfaces): one convex contour, filled by a fan.
    board::ContourView only;
    std::size_t usable = 0;
    std::size_t total = 0;
    for (board::ContourView c : contours) {
        if (c.size() < 3) continue;
        ++usable;
        total += c.size();
        only = c;
    }
    if (usable == 0) return true;
    if (usable == 1) {
        std::vector<RelPoint> pts;
        pts.reserve(only.size());
        for (const board::Point& p : only) {
            auto r = relative(p, origin);
            if (!r) return false;
            if (pts.empty() || !(pts.back() == *r)) pts.push_back(*r);
        }
        while (pts.size() > 1 && pts.back() == pts.front())
            pts.pop_back();
        if (is_convex_once(pts)) {
            for (const RelPoint& p : pts)
                out.vertices.push_back(Vertex{mm(p.x), mm(p.y)});
            for (std::uint32_t i = 1; i + 1 < pts.size(); ++i) {
                out.indices.push_back(0);
                out.indices.push_back(i);
                out.indices.push_back(i + 1);
            }
            return true;
        }
    }
    if (total >= std::numeric_limits<std::uint32_t>::max()) return false;

    // Everything else is worked in the frame of the polygon's first point, so that a shape repeated
    // elsewhere has the same key and the same triangles.
    Shape shape;
    if (!local_shape(contours, origin, shape)) return false;
    const bool cacheable = cache && total <= TriangulationCache::kMaxPolygonPoints;
    std::uint64_t hash = 0;
    if (cacheable) {
        hash = shape_hash(shape);
        auto [first, last] = cache->by_hash.equal_range(hash);
        for (auto it = first; it != last; ++it) {
            const TriangulationCache::Entry& e = cache->entries[it->second];
            if (e.ring_sizes == shape.ring_sizes && e.points == shape.points) {
                emit(e.triangles, shape.anchor, out);
                return true;
            }
        }
    }

    RingTriangles triangles;
    const bool simple = path == FillPath::Any && ear_clip_even_odd(shape.points, shape.ring_sizes, triangles);
    if (!simple && !resolve_and_triangulate(shape, triangles)) return false;
    emit(triangles, shape.anchor, out);

    if (cacheable) {
        const std::size_t kept = shape.points.size() + triangles.vertices.size();
        if (cache->stored_points + kept <= TriangulationCache::kMaxStoredPoints) {
            cache->stored_points += kept;
            cache->by_hash.emplace(hash, cache->entries.size());
            cache->entries.push_back(TriangulationCache::Entry{
                std::move(shape.ring_sizes), std::move(shape.points), std::move(triangles)});
        }
    }
    return true;
}

double even_odd_area_nm2(const board::ContourList& contours) {
    ClipperLib::Paths paths;
    if (!to_paths(contours, board::Point{0, 0}, paths)) return 0.0;
    ClipperLib::Paths rings;
    if (!resolve(paths, rings)) return 0.0;
    double area = 0.0;
    for (const ClipperLib::Path& r : rings)
        area += ClipperLib::Area(r);
    return area < 0.0 ? -area : area;
}

} // namespace tarvek::engine
