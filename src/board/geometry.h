#pragma once
// The records every part of the board is made of, and the small operations on them.
//
// Board coordinates, widths and boxes are signed 64-bit nanometres. Doubles appear only inside
// computations and in Transform; a double becomes a coordinate through round_point (numeric.h's
// round_i64: halves away from zero, saturating, NaN -> 0).
//
//   LocalPrimitive --place_primitive(Transform)--> GeometryPrimitive
//   GeometryPrimitive lists --push_piece--> GeometryPiece list --(board build)--> ShapeList of a layer
//   ShapeList[i] -> FeatureGeometry view: bounds (union_box), hit_test (polygon_contains), outline
//
// Polygons fill by the even-odd rule over all their contours together; a contour closes implicitly
// (last point back to the first) and its orientation means nothing.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <span>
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

// The primitives of one shape, looked at where they are stored. Made from a temporary vector or a
// braced list it would dangle at once, so those do not compile.
struct PrimitiveSpan : std::span<const GeometryPrimitive> {
    using std::span<const GeometryPrimitive>::span;
    PrimitiveSpan(std::span<const GeometryPrimitive> s) : std::span<const GeometryPrimitive>(s) {}
    PrimitiveSpan(std::vector<GeometryPrimitive>&&) = delete;
    PrimitiveSpan(const std::vector<GeometryPrimitive>&&) = delete;
    PrimitiveSpan(std::initializer_list<GeometryPrimitive>) = delete;
    // The same primitives in the same order (wherever they are stored).
    friend bool operator==(PrimitiveSpan a, std::span<const GeometryPrimitive> b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
};

// One drawable and measurable piece of a feature, as its layer's ShapeList hands it out: a light view
// whose primitives lie in the list's store (valid while the list is unchanged). One feature gives one
// or more consecutive entries with the same feature number. A view may also look at primitives held
// elsewhere (a vector of the caller's).
struct FeatureGeometry {
    static constexpr std::uint32_t kNoFeature = 0xFFFFFFFFu; // the feature number of a PlaneFill

    PrimitiveSpan primitives;  // drawing order; may be empty
    std::uint32_t feature = 0; // 0-based index in the features file
    bool negative = false;     // clears what the shapes before it cover
    FeatureKind kind = FeatureKind::Line;

    // Exact box of all primitives (capsules included), saturating; empty without points.
    BoundingBox bounds() const;
    // True when (x, y) lies in a primitive or within tolerance (>= 0 nm) of one.
    bool hit_test(std::int64_t x, std::int64_t y, std::int64_t tolerance) const;
    // Closed contours tracing the primitives, in primitive order: polygons copied, each stroke a
    // 34-point capsule running counter-clockwise.
    std::vector<Contour> outline() const;
};

// A shape that holds its own primitives: how tests and small drawn lists spell shapes before they
// go into a ShapeList. Reads as a FeatureGeometry view of itself.
struct OwnedShape {
    std::vector<GeometryPrimitive> primitives;
    std::uint32_t feature = 0;
    bool negative = false;
    FeatureKind kind = FeatureKind::Line;

    // A view of this shape: keep it no longer than the shape.
    FeatureGeometry view() const { return FeatureGeometry{primitives, feature, negative, kind}; }
    operator FeatureGeometry() const { return view(); }
    BoundingBox bounds() const { return view().bounds(); }
    bool hit_test(std::int64_t x, std::int64_t y, std::int64_t tolerance) const {
        return view().hit_test(x, y, tolerance);
    }
    std::vector<Contour> outline() const { return view().outline(); }
};

// The stored form of one shape: its primitives are the run [first, first + count) of the store of
// its ShapeList, so that a layer of a million shapes holds two vectors instead of a million.
struct ShapeRecord {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t feature = 0;
    bool negative = false;
    FeatureKind kind = FeatureKind::Line;
    bool operator==(const ShapeRecord&) const = default;
};

// The shapes of one layer (or of any drawn list) in order, their primitives in one layer-owned store
// addressed by 32-bit indices. Indexing and iteration give FeatureGeometry views.
class ShapeList {
public:
    // The store's 32-bit indices address at most this many primitives.
    static constexpr std::uint64_t kMaxPrimitives = 0xFFFFFFFFu;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = FeatureGeometry;
        using difference_type = std::ptrdiff_t;
        using reference = FeatureGeometry;
        using pointer = void;
        struct Arrow {
            FeatureGeometry shape;
            const FeatureGeometry* operator->() const { return &shape; }
        };

        const_iterator() = default;
        const_iterator(const ShapeList* list, std::size_t index) : list_(list), index_(index) {}
        FeatureGeometry operator*() const { return (*list_)[index_]; }
        Arrow operator->() const { return Arrow{(*list_)[index_]}; }
        FeatureGeometry operator[](difference_type n) const { return (*list_)[index_ + std::size_t(n)]; }
        const_iterator& operator++() { return ++index_, *this; }
        const_iterator operator++(int) { return const_iterator(list_, index_++); }
        const_iterator& operator--() { return --index_, *this; }
        const_iterator operator--(int) { return const_iterator(list_, index_--); }
        const_iterator& operator+=(difference_type n) { return index_ += std::size_t(n), *this; }
        const_iterator& operator-=(difference_type n) { return index_ -= std::size_t(n), *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return difference_type(a.index_) - difference_type(b.index_);
        }
        bool operator==(const const_iterator& o) const { return index_ == o.index_; }
        auto operator<=>(const const_iterator& o) const { return index_ <=> o.index_; }

    private:
        const ShapeList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;

    ShapeList() = default;
    // A list whose store holds at most `max_primitives` (at most kMaxPrimitives; for tests of the limit).
    explicit ShapeList(std::uint64_t max_primitives);
    // The shapes in order (small lists: tests, drawn marks).
    ShapeList(std::initializer_list<OwnedShape> shapes) : ShapeList(std::span<const OwnedShape>(shapes)) {}
    ShapeList(std::span<const OwnedShape> shapes);
    ShapeList(const std::vector<OwnedShape>& shapes) : ShapeList(std::span<const OwnedShape>(shapes)) {}

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    FeatureGeometry operator[](std::size_t i) const {
        const ShapeRecord& r = records_[i];
        return FeatureGeometry{primitives(r), r.feature, r.negative, r.kind};
    }
    FeatureGeometry front() const { return (*this)[0]; }
    FeatureGeometry back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }

    std::span<const ShapeRecord> records() const { return records_; }
    std::span<const GeometryPrimitive> primitives(const ShapeRecord& r) const {
        return std::span<const GeometryPrimitive>(primitives_).subspan(r.first, r.count);
    }
    // Every primitive of every shape, in order.
    std::span<const GeometryPrimitive> all_primitives() const { return primitives_; }

    // Appends a shape, its primitives moved into the store (`primitives` is left empty, its capacity
    // kept for reuse). False, and nothing appended, when the store would pass its limit (only a
    // board layer can get there; lists built from a board's shapes need not check).
    bool push_back(std::uint32_t feature, FeatureKind kind, bool negative,
                   std::vector<GeometryPrimitive>&& primitives);
    // Appends a copy of a shape (its primitives copied into the store); false as above.
    bool push_back(const FeatureGeometry& shape);
    // Appends a shape whose primitives are map(p) for every primitive p of `shape`; false as above.
    template <typename F> bool push_mapped(const FeatureGeometry& shape, F&& map) {
        if (!room_for(shape.primitives.size())) return false;
        records_.push_back(ShapeRecord{std::uint32_t(primitives_.size()),
                                       std::uint32_t(shape.primitives.size()), shape.feature, shape.negative,
                                       shape.kind});
        for (const GeometryPrimitive& p : shape.primitives)
            primitives_.push_back(map(p));
        return true;
    }
    void set_negative(std::size_t i, bool negative) { records_[i].negative = negative; }
    // Removes shape i and its primitives.
    void erase(std::size_t i);
    void pop_back() { erase(size() - 1); }
    void reserve(std::size_t shapes, std::size_t primitives);

    bool operator==(const ShapeList& o) const {
        return records_ == o.records_ && primitives_ == o.primitives_;
    }

private:
    bool room_for(std::size_t more) const { return more <= max_primitives_ - primitives_.size(); }

    std::vector<ShapeRecord> records_;
    std::vector<GeometryPrimitive> primitives_;
    std::uint64_t max_primitives_ = kMaxPrimitives;
};

// One layer of the built board.
struct BoardLayer {
    std::string name; // the matrix layer name
    ShapeList shapes; // drawing order: the PlaneFill first when there is one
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
static_assert(sizeof(ShapeRecord) == 16);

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

// A Transform made ready for placing many points: its sine and cosine worked out once. apply gives
// exactly what Transform::apply gives; place rounds that.
struct TransformPlacer {
    double cs, sn, scale, x, y;
    bool mirror;

    explicit TransformPlacer(const Transform& t);
    PointF apply(PointF p) const {
        const double sx = p.x * scale, sy = p.y * scale;
        double X = sx * cs + sy * sn;
        const double Y = sy * cs - sx * sn;
        if (mirror) X = -X;
        return {X + x, Y + y};
    }
    Point place(double px, double py) const { return round_point(apply({px, py})); }
};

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
