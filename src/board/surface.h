#pragma once
// Surfaces: filled areas written as contours (islands and holes of straight and arc edges), turned
// into nanometre contours of one even-odd Polygon; and the growing or shrinking of primitives by a
// fixed amount (pads with a resize factor).
//
// Call flow:
//   surface_contours(file, feature, t, unit)
//     -> contour_points() per outline: arcs tessellated in the file frame, then placed and rounded
//     -> convert_surface(items):
//          clean nesting (no crossings, islands at even depth, holes at odd) -> contours unchanged
//          otherwise, up to kSurfaceRebuildPoints points -> horizontal trapezoids of
//                                                            "more islands than holes"
//          otherwise (or when the rebuild would be too large): only holes overlapping or lying in
//                                                            each other (cleanly nested otherwise) ->
//                                                            their union by polygon clipping, the rest
//                                                            kept
//          otherwise -> islands minus holes by polygon clipping (surface_clip.cpp)
//   profile_contours(file) -> every outline of every surface, as written (the board outline)
//   offset_primitives(primitives, amount) -> strokes widened, polygon contours moved by offset_contour
//
// Nothing here fails or reports: unusable outlines (fewer than 3 points) are dropped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "board/geometry.h"
#include "odb/read/contour.h"
#include "odb/read/features.h"

namespace tarvek::board {

// Surfaces with more points than this are never rebuilt into trapezoids (the rebuild compares every
// pair of edges); when they are not cleanly nested they are resolved by polygon clipping instead.
inline constexpr std::size_t kSurfaceRebuildPoints = 4000;

// Points that the arcs of one surface may add (a full circle takes up to 4,096). Only broken or
// hostile data gets near it; arcs beyond it are drawn as their chords.
inline constexpr std::size_t kSurfaceArcPoints = 4'000'000;

// One outline of a surface in nanometres, with its island (false) or hole (true) mark.
struct SurfaceItem {
    bool hole = false;
    Contour points;
};

// Nanometres per file unit: 25,400,000 for inch files, 1,000,000 for millimetre files.
double file_unit_nm(odb::FileUnits units);

// The points of one outline: start and segment end points scaled by `unit` (nm per file unit), arcs
// tessellated within 1 um in the file frame, the last segment ending exactly on the start, then every
// point placed by `t` and rounded. A repeated start point at the end is dropped. Arcs add at most
// kSurfaceArcPoints points (per surface in surface_contours and profile_contours).
Contour contour_points(double start_x, double start_y, std::span<const odb::ContourSegment> segments,
                       const Transform& t, double unit);
Contour contour_points(const odb::FeatureFile& file, const odb::PooledContour& outline, const Transform& t,
                       double unit);
Contour contour_points(const odb::OdbContour& outline, const Transform& t, double unit);

// The contours of one even-odd Polygon that fills exactly the points lying in more islands than
// holes. Outlines with fewer than 3 points are dropped; cleanly nested outlines come back unchanged in
// input order.
std::vector<Contour> convert_surface(std::vector<SurfaceItem> items);

// A surface feature (kind Surface) of `file` placed by `t`: its outlines through contour_points, then
// convert_surface. Any other feature gives no contours.
std::vector<Contour> surface_contours(const odb::FeatureFile& file, const odb::Feature& feature,
                                      const Transform& t, double unit);

// The board outline of a step: every outline of every surface of its profile file, in file order, in
// nanometres (identity transform, the file's units); islands and holes alike, not resolved.
std::vector<Contour> profile_contours(const odb::FeatureFile& profile);

// Grows (amount > 0) or shrinks (amount < 0) the solid area of every primitive by `amount` nm on every
// side: strokes keep their ends and change their half-width (never below 0), polygon contours move
// outwards and holes inwards. Contours that become unusable are left out.
std::vector<GeometryPrimitive> offset_primitives(std::span<const GeometryPrimitive> primitives,
                                                 double amount);

// One contour of a polygon (`index` into `all`) moved by `amount`, or nothing when fewer than 3
// distinct points remain. A contour inside an odd number of the others counts as a hole and moves the
// other way. Sharp turns (over 120 degrees) get a bevel of two points instead of a long mitre.
std::optional<Contour> offset_contour(const Contour& contour, std::size_t index, std::span<const Contour> all,
                                      double amount);

// Islands minus holes computed by polygon clipping: a point is filled when it lies in more islands
// than holes, each outline counting by its own even-odd inside. Nothing when the coordinates are too
// large for the clipper or it gives up; the caller then keeps the outlines as written.
std::optional<std::vector<Contour>> clip_islands_minus_holes(std::span<const SurfaceItem> items);

} // namespace tarvek::board
