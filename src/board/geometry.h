#pragma once
// The records every part of the board is made of, and the small operations on them.
//
// Board coordinates, widths and boxes are signed 64-bit nanometres. Doubles appear only inside
// computations and in Transform; a double becomes a coordinate through round_point (numeric.h's
// round_i64: halves away from zero, saturating, NaN -> 0).
//
//   LocalPrimitive --place_primitive(Transform)--> GeometryPrimitive
//   GeometryPrimitive lists --push_piece--> GeometryPiece list --(board build)--> FeatureGeometry
//   FeatureGeometry: bounds (union_box), hit_test (polygon_contains), outline
//
// Polygons fill by the even-odd rule over all their contours together; a contour closes implicitly
// (last point back to the first) and its orientation means nothing.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "board/numeric.h"
#include "odb/read/matrix.h"

namespace tarvek::board {

// The record kind of the feature a shape came from. PlaneFill is the board profile drawn as copper
// under a negative layer; it has no record of its own.
enum class FeatureKind : std::uint8_t {
    Line = 0,
    Pad = 1,
    Arc = 2,
    Text = 3,
    Barcode = 4,
    Surface = 5,
    PlaneFill = 6,
};

// A board point in nanometres.
struct Point {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const Point&) const = default;
    auto operator<=>(const Point&) const = default; // by x, then y
};

// A point in a local frame or inside a computation, nanometres.
struct PointF {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const PointF&) const = default;
};

// Closed implicitly; producers do not repeat the first point (convex_hull does), consumers accept it.
using Contour = std::vector<Point>;
using LocalContour = std::vector<PointF>;

// Every point within half_width of the segment (x1, y1)-(x2, y2): a capsule; zero length is a disc.
// A negative half_width covers nothing.
struct Stroke {
    std::int64_t half_width = 0;
    std::int64_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const Stroke&) const = default;
};

// The even-odd combination of all contours; holes are just further contours.
struct Polygon {
    std::vector<Contour> contours;
    bool operator==(const Polygon&) const = default;
};

using GeometryPrimitive = std::variant<Stroke, Polygon>;

// The double twins, for outlines built in a local frame before they are placed.
struct LocalStroke {
    double half_width = 0.0;
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    bool operator==(const LocalStroke&) const = default;
};

struct LocalPolygon {
    std::vector<LocalContour> contours;
    bool operator==(const LocalPolygon&) const = default;
};

using LocalPrimitive = std::variant<LocalStroke, LocalPolygon>;

// Bounds inclusive. The default box is empty: minima at the largest value and maxima at the
// smallest, so that a union with it gives the other operand.
struct BoundingBox {
    std::int64_t min_x = kI64Max;
    std::int64_t min_y = kI64Max;
    std::int64_t max_x = kI64Min;
    std::int64_t max_y = kI64Min;

    static BoundingBox empty() { return {}; }
    bool is_empty() const { return min_x > max_x || min_y > max_y; }
    // Widen to take in one point.
    void add_point(std::int64_t x, std::int64_t y) {
        if (x < min_x) min_x = x;
        if (x > max_x) max_x = x;
        if (y < min_y) min_y = y;
        if (y > max_y) max_y = y;
    }
    bool operator==(const BoundingBox&) const = default;
};

// a becomes the union of a and b; an empty b leaves a unchanged.
void union_box(BoundingBox& a, const BoundingBox& b);

// One drawable and measurable piece of a feature. One feature gives one or more consecutive
// entries with the same feature number.
struct FeatureGeometry {
    static constexpr std::uint32_t kNoFeature = 0xFFFFFFFFu; // the feature number of a PlaneFill

    std::vector<GeometryPrimitive> primitives; // drawing order; may be empty
    std::uint32_t feature = 0;                 // 0-based index in the features file
    bool negative = false;                     // clears what the shapes before it cover
    FeatureKind kind = FeatureKind::Line;

    // Exact box of all primitives (capsules included), saturating; empty without points.
    BoundingBox bounds() const;
    // True when (x, y) lies in a primitive or within tolerance (>= 0 nm) of one.
    bool hit_test(std::int64_t x, std::int64_t y, std::int64_t tolerance) const;
    // Closed contours tracing the primitives, in primitive order: polygons copied, each stroke a
    // 34-point capsule running counter-clockwise.
    std::vector<Contour> outline() const;
};

// One layer of the built board.
struct BoardLayer {
    std::string name;                    // the matrix layer name
    std::vector<FeatureGeometry> shapes; // drawing order: the PlaneFill first when there is one
    odb::LayerContext context;
    odb::LayerKind kind;
    BoundingBox bounds;    // union of the bounds of all shapes
    std::uint32_t row = 0; // ROW in the matrix
    bool negative = false; // negative polarity and the step has a profile: drawn as a filled plane
};

// Places local geometry on the board: scale, rotate clockwise, mirror (x -> -x, after the
// rotation), then offset.
struct Transform {
    double angle = 0.0; // degrees, clockwise
    double scale = 1.0;
    double x = 0.0; // offset, nm
    double y = 0.0;
    bool mirror = false;

    static Transform identity() { return {}; }
    PointF apply(PointF p) const;
    PointF apply(double px, double py) const { return apply(PointF{px, py}); }
    bool operator==(const Transform&) const = default;
};

// Shapes are the bulk of a board's memory: keep the hot records small.
static_assert(sizeof(Stroke) == 40);
static_assert(sizeof(GeometryPrimitive) <= 48);
static_assert(sizeof(FeatureGeometry) <= 32);

// A run of primitives of one polarity: what symbol resolution and feature conversion produce.
struct GeometryPiece {
    bool negative = false;
    std::vector<GeometryPrimitive> primitives;
    bool operator==(const GeometryPiece&) const = default;
};

// Even-odd containment of p over all contours together (ray towards +x).
bool polygon_contains(PointF p, const std::vector<Contour>& contours);
// The same for one contour.
bool contour_contains(PointF p, const Contour& contour);

// Counter-clockwise hull from the smallest point, ending with that point again; duplicates and
// collinear points dropped. Fewer than 3 distinct points come back sorted without duplicates.
std::vector<Point> convex_hull(std::vector<Point> points);

// The arc from s to e about c (the centre moved onto the chord's bisector when the written radii
// differ by more than 1 nm) as n + 1 points, n in [2, 4096], within tolerance of the arc; s == e is a
// full circle. The last point is e exactly. Degenerate radii (< 1 nm, not finite) give [s, e].
std::vector<PointF> arc_polyline(bool clockwise, PointF s, PointF e, PointF c, double tolerance);

// The number of segments arc_polyline uses for a sweep of `sweep` radians at radius r.
std::uint32_t arc_segment_count(double sweep, double r, double tolerance);

// Each coordinate by round_i64.
Point round_point(double x, double y);
inline Point round_point(PointF p) {
    return round_point(p.x, p.y);
}

// Applies inner first, then outer.
Transform compose_transforms(const Transform& outer, const Transform& inner);

Point place_point(Point p, const Transform& t);
GeometryPrimitive place_primitive(const LocalPrimitive& local, const Transform& t);
// The local rectangle (x0, y0), (x1, y0), (x1, y1), (x0, y1) placed by t.
GeometryPrimitive placed_rectangle(const Transform& t, double x0, double x1, double y0, double y1);

// Appends primitives to the last piece when it has the same polarity, else starts a new piece
// (even for an empty list).
void push_piece(std::vector<GeometryPiece>& pieces, bool negative, std::vector<GeometryPrimitive> primitives);

// Readable forms for test failures and tools: "(x, y)", "[min_x, min_y, max_x, max_y]",
// "stroke(hw: x1, y1 -> x2, y2)".
void PrintTo(const Point& p, std::ostream* os);
void PrintTo(const PointF& p, std::ostream* os);
void PrintTo(const BoundingBox& b, std::ostream* os);
void PrintTo(const Stroke& s, std::ostream* os);

} // namespace tarvek::board
