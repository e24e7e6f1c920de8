#pragma once
// Triangles of even-odd filled polygons, for the layer drawing.
//
//   triangulate_even_odd(contours, origin, out)
//     -> one convex contour: a fan over its own points
//     -> otherwise: Clipper union (even-odd) resolves self-intersections and
//        overlaps into rings that never cross -> triangulate_rings (constrained Delaunay, faces
//        inside by the parity of the rings crossed)
//
// Coordinates stay exact integers relative to the origin until the output, where they become
// millimetres narrowed to 32-bit floats.

#include <cstdint>
#include <span>
#include <vector>

#include "board/geometry.h"
#include "engine/layer_drawing.h"

namespace tarvek::engine {

// One polygon's triangles: its own vertices and indices counting from its first vertex.
struct Triangles {
    std::vector<Vertex> vertices;       // mm relative to the origin
    std::vector<std::uint32_t> indices; // three per triangle, counter-clockwise
};

// Relative coordinates beyond this many nanometres are refused: doubles stay exact below 2^52.
inline constexpr std::int64_t kMaxRelativeNm = std::int64_t{1} << 52;

// Fills `out` (cleared first, capacity kept) with triangles covering the even-odd area of the
// contours; contours with fewer than 3 points are ignored. False when a coordinate relative to the
// origin is out of range or the triangulation fails; `out` is then empty. Nothing to fill (no
// contour, or no area) is success with no triangles.
bool triangulate_even_odd(std::span<const board::Contour> contours, board::Point origin, Triangles& out);

// The even-odd area of the contours in square nanometres, as Clipper resolves it (0 when the
// coordinates are out of range). For checks of the triangles' coverage.
double even_odd_area_nm2(std::span<const board::Contour> contours);

// Triangulates rings that pairwise do not cross (they may touch at vertices), given as points in
// nanometres relative to the origin; ring i ends before ring_ends[i]. A face is inside when it lies
// within an odd number of rings. Fills `out` (cleared first); false when the triangulator fails.
bool triangulate_rings(std::span<const board::PointF> points, std::span<const std::uint32_t> ring_ends,
                       Triangles& out);

} // namespace tarvek::engine
