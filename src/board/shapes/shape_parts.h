#pragma once
// The building blocks the standard symbol outlines share. Internal to src/board/shapes; declared
// here so the tests can check each one on its own. All inputs are already scaled to nanometres.

#include <cstdint>
#include <optional>
#include <vector>

#include "board/geometry.h"
#include "odb/symbol/symbol.h"

namespace tarvek::board::shapes {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kDegToRad = 0.017453292519943295;

// ---- circles and arcs -------------------------------------------------------------------------

// The arc rule: segments of an arc of radius r sweeping `sweep` radians (either sign):
// max(ceil(|sweep| / 2pi x circle_segment_count(r)), 1), never more than two full circles' worth.
std::uint64_t arc_segments(double sweep, double r);

// Appends k + 1 points of the arc about (cx, cy) from angle a0 through the signed sweep, both ends
// included; k is at least 1.
void append_arc_k(LocalContour& out, double cx, double cy, double r, double a0, double sweep,
                  std::uint64_t k);
// The same with k from the arc rule.
void append_arc(LocalContour& out, double cx, double cy, double r, double a0, double sweep);

// circle_segment_count(r) points counter-clockwise from the positive x axis; a radius of 0 or less is
// 4 points on the centre.
LocalContour full_circle(double cx, double cy, double r);

// cornered_rect_contour with at most max_arc_segments per rounded corner (0: no limit).
LocalContour cornered_rect_contour_limited(const odb::CornerSpec& spec, double w, double h,
                                           std::uint64_t max_arc_segments);

// The inner corner of a ring of constant width g: same style and corners, size reduced by g for
// rounded corners or by 0.414 g for chamfered ones, at least 0. The spec's size is in nm.
odb::CornerSpec inner_corner_spec(const odb::CornerSpec& outer, double g);

// ---- clipping and spokes ----------------------------------------------------------------------

// Keeps the points with a x + b y >= c.
struct HalfPlane {
    double a = 0, b = 0, c = 0;
};

struct SpokeRay {
    double x = 0, y = 0;   // origin
    double dx = 0, dy = 0; // unit direction
};

LocalContour clip_half_plane(const LocalContour& contour, const HalfPlane& plane);
// The ring clipped by every plane: nothing when the outer contour keeps 2 points or fewer.
std::optional<LocalPolygon> clip_ring(const LocalContour& outer, const LocalContour& inner,
                                      const std::vector<HalfPlane>& planes);
// One polygon per kept sector; sector i lies between ray i and ray i + 1.
std::vector<LocalPrimitive> ring_sectors(const LocalContour& outer, const LocalContour& inner,
                                         const std::vector<SpokeRay>& rays, double gap);
// The ring cut by n spokes of width gap from the centre, spoke 0 at `angle` degrees.
std::vector<LocalPrimitive> ring_with_spokes(const LocalContour& outer, const LocalContour& inner,
                                             std::uint32_t n, double angle, double gap);
// Four spokes from the rectangle's corners, gaps centred on the corners.
std::vector<LocalPrimitive> corner_spokes(const LocalContour& outer, const LocalContour& inner, double hw,
                                          double hh, double angle, double gap);
// The four frame bars of an open-corner thermal, cut by the spokes unless the angle is 45 mod 90.
std::vector<LocalPrimitive> open_corner_bars(std::uint32_t n, double w, double h, double f, double angle,
                                             double gap);
// The oblong thermal's ring as round-capped strokes along its middle line, cut at the spokes.
std::vector<LocalPrimitive> oblong_spoke_strokes(std::uint32_t n, double ow, double oh, double angle,
                                                 double gap, double lw);

// ---- bars and fillets -------------------------------------------------------------------------

// A horizontal or vertical bar from a to b: a flat-ended polygon or a round-capped stroke ending at a
// and b.
LocalPrimitive bar_primitive(odb::EndStyle style, PointF a, PointF b, double width);
// The fillet between two bars leaving corner c in directions (sx, 0) and (0, sy); nothing unless r is
// positive and finite.
std::optional<LocalPrimitive> inner_corner_fillet(PointF c, double sx, double sy, double r);
// Appends vertex v, or the arc that rounds it with radius r (never taking more than half an edge).
void fillet_vertex(PointF p, PointF v, PointF n, double r, LocalContour& out);
// Rounds acute corners with one radius and obtuse or reflex ones with the other; right angles stay.
LocalContour fillet_plate_corners(const LocalContour& points, std::optional<double> acute,
                                  std::optional<double> obtuse);
// Rounds point 0 and the point at `index` with the radius, when there is one.
LocalContour fillet_two_corners(const LocalContour& points, std::size_t index, std::optional<double> radius);

// ---- kinds by family --------------------------------------------------------------------------

// Thermals: thr ths s_ths s_tho s_thr sr_ths rc_ths rc_tho o_ths oblong_ths.
std::vector<LocalPrimitive> thermal_outline(const odb::StandardSymbol& symbol, double scale);
// Plates, dshape, cross, dogbone, dpack.
std::vector<LocalPrimitive> special_outline(const odb::StandardSymbol& symbol, double scale);

// max(lo, min(v, hi)) without the precondition of std::clamp (lo > hi gives lo; NaN v gives lo).
inline double clamp_to(double v, double lo, double hi) {
    double r = v > hi ? hi : v;
    if (!(r >= lo)) r = lo;
    return r;
}

} // namespace tarvek::board::shapes
