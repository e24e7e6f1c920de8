#pragma once
// Fill triangulation by ear clipping for polygons whose outlines do not cross: copper pours written
// as islands with holes, or as one "fractured" outline whose holes hang on zero-width slits (points
// visited twice, slit edges running back over themselves). Polygons it does not take go to the
// general path (union, then constrained Delaunay) instead.
//
// Call flow:
//   ear_clip_even_odd(points, ring_sizes, out)
//     -> local integer frame (extent below 2^30, so every orientation is exact in 64 bits)
//     -> rings as linked nodes, repeated points dropped
//     -> edge grid: every pair of edges sharing a cell is classified; a crossing, a point on
//        another edge's inside or a partial overlap ends here (only exact slit pairs may overlap)
//     -> ring nesting by a ray to the left from each ring's leftmost point (edge grid); rings
//        turned counter-clockwise at even depth and clockwise at odd depth
//     -> points visited more than once: the filled sectors around them must not overlap
//     -> holes bridged into their islands in order of x (ray, then the visible vertex)
//     -> ear clipping, the points near each candidate ear found through the grid's cells; a node
//        stays refused while the node found inside its triangle is there
//
// Every test is exact (integers); whatever it cannot decide sends the polygon to the general path.

#include <cstdint>
#include <span>

#include "board/geometry.h"
#include "engine/triangulate.h"

namespace tarvek::engine {

// Fills `out` (cleared first) with counter-clockwise triangles covering the even-odd area of the
// rings, in the frame of `points` (nanometres, |value| below 2^53); ring i has ring_sizes[i]
// consecutive points of `points`. False, with `out` empty, when the rings cross, touch in a way it
// does not resolve, span 2^30 nm or more, or a limit of work is reached: the caller then takes the
// general path. Rings with fewer than 3 distinct points are ignored.
bool ear_clip_even_odd(std::span<const board::Point> points, std::span<const std::uint32_t> ring_sizes,
                       RingTriangles& out);

} // namespace tarvek::engine
