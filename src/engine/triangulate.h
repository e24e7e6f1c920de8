#pragma once
// Triangles of even-odd filled polygons, for the layer drawing.
//
//   triangulate_even_odd(contours, origin, out, cache)
//     -> one convex contour: a fan over its own points
//     -> otherwise, in the frame of the polygon's first point: the cache's triangles of the same
//        shape, or
//          outlines that do not cross themselves or each other (slits and touching points allowed)
//            -> ear_clip_even_odd (earcut.h)
//          the others -> Clipper union (even-odd) resolving self-intersections and overlaps into
//            rings that never cross -> triangulate_rings (constrained Delaunay, faces inside by the
//            parity of the rings crossed)
//        -> kept in the cache
//
// Coordinates stay exact integers until the output, where they become millimetres from the origin
// narrowed to 32-bit floats.

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "board/geometry.h"
#include "engine/vertex.h"

namespace tarvek::engine {

// Which triangulators fill polygons: any (the fast one where the outlines allow it), or only the
// general one (for comparisons).
enum class FillPath : std::uint8_t { Any, General };

// One polygon's triangles: its own vertices and indices counting from its first vertex.
struct Triangles {
    std::vector<Vertex> vertices;       // mm relative to the origin
    std::vector<std::uint32_t> indices; // three per triangle, counter-clockwise
};

// Coordinates further than this from the origin (nm) are refused: differences of two of them stay
// exact in doubles.
inline constexpr std::int64_t kMaxRelativeNm = std::int64_t{1} << 52;

// Triangles in the frame of the points given to the triangulator (nanometres).
struct RingTriangles {
    std::vector<board::PointF> vertices;
    std::vector<std::uint32_t> indices; // three per triangle, counter-clockwise
};

// The triangles of polygons already met while preparing one part, by shape: a symbol placed many
// times (a pad with a hole, a thermal) is triangulated once and moved for the other places. Shapes
// are compared exactly, as their points relative to their first point. Bounded in size.
struct TriangulationCache {
    static constexpr std::size_t kMaxPolygonPoints = 1024;   // larger polygons are not kept
    static constexpr std::size_t kMaxStoredPoints = 1 << 18; // over all kept shapes

    struct Entry {
        std::vector<std::uint32_t> ring_sizes; // points of each contour of 3 points or more
        std::vector<board::Point> points;      // those contours' points, relative to the first
        RingTriangles triangles;               // relative to the first point too
    };
    std::unordered_multimap<std::uint64_t, std::size_t> by_hash; // shape hash -> index in entries
    std::vector<Entry> entries;                                  // kept shapes, in order met
    std::size_t stored_points = 0;                               // key and triangle points kept
};

// Fills `out` (cleared first, capacity kept) with triangles covering the even-odd area of the
// contours; contours with fewer than 3 points are ignored. False when a coordinate relative to the
// origin is out of range or the triangulation fails; `out` is then empty. Nothing to fill (no
// contour, or no area) is success with no triangles. With a cache, repeated shapes reuse its entries.
bool triangulate_even_odd(const board::ContourList& contours, board::Point origin, Triangles& out,
                          TriangulationCache* cache = nullptr, FillPath path = FillPath::Any);

// The even-odd area of the contours in square nanometres, as Clipper resolves it (0 when the
// coordinates are out of range). For checks of the triangles' coverage.
double even_odd_area_nm2(const board::ContourList& contours);

// Triangulates rings that pairwise do not cross (they may touch at vertices), given as points in
// nanometres (integral values below 2^53); ring i ends before ring_ends[i]. A face is inside when it
// lies within an odd number of rings. Fills `out` (cleared first) in the same frame; false when the
// triangulator fails.
bool triangulate_rings(std::span<const board::PointF> points, std::span<const std::uint32_t> ring_ends,
                       RingTriangles& out);

} // namespace tarvek::engine
