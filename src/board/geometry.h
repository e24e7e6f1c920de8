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
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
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

// A random-access iterator over a list that hands out its items as values (views made on the fly):
// it holds the list and an index, and dereferencing asks the list for item `index`. The list is held
// through a pointer, or, for a small view that may be a temporary, as a copy (`Holder` = the view).
template <class List, class Value, class Holder = const List*> class IndexIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using reference = Value;
    using pointer = void;
    // `it->member` on an item that exists only as a value.
    struct Arrow {
        Value item;
        const Value* operator->() const { return &item; }
    };

    IndexIterator() = default;
    IndexIterator(Holder list, std::size_t index) : list_(list), index_(index) {}
    Value operator*() const { return at(index_); }
    Arrow operator->() const { return Arrow{at(index_)}; }
    Value operator[](difference_type n) const { return at(index_ + std::size_t(n)); }
    IndexIterator& operator++() { return ++index_, *this; }
    IndexIterator operator++(int) { return IndexIterator(list_, index_++); }
    IndexIterator& operator--() { return --index_, *this; }
    IndexIterator operator--(int) { return IndexIterator(list_, index_--); }
    IndexIterator& operator+=(difference_type n) { return index_ += std::size_t(n), *this; }
    IndexIterator& operator-=(difference_type n) { return index_ -= std::size_t(n), *this; }
    friend IndexIterator operator+(IndexIterator i, difference_type n) { return i += n; }
    friend IndexIterator operator+(difference_type n, IndexIterator i) { return i += n; }
    friend IndexIterator operator-(IndexIterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) {
        return difference_type(a.index_) - difference_type(b.index_);
    }
    bool operator==(const IndexIterator& o) const { return index_ == o.index_; }
    auto operator<=>(const IndexIterator& o) const { return index_ <=> o.index_; }

private:
    Value at(std::size_t i) const {
        if constexpr (std::is_pointer_v<Holder>)
            return (*list_)[i];
        else
            return list_[i];
    }
    Holder list_{};
    std::size_t index_ = 0;
};

// A board point stored as its offset from an origin: two 32-bit steps instead of two 64-bit coordinates.
struct PackedPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const PackedPoint&) const = default;
};

// A contour looked at where it is stored: the points of an owned Contour, or a ShapeList's packed
// points (offsets from an origin), decoded as they are read. Hands out points as values. Valid while
// what it looks at is unchanged.
class ContourView {
public:
    // Holds a copy of the view (a few words), so it stays valid past a temporary view.
    using iterator = IndexIterator<ContourView, Point, ContourView>;
    using const_iterator = iterator;
    using value_type = Point;

    ContourView() = default;
    ContourView(const Contour& c) : points_(c.data()), size_(c.size()) {}
    ContourView(std::span<const Point> c) : points_(c.data()), size_(c.size()) {}
    ContourView(const Point* points, std::size_t size) : points_(points), size_(size) {}
    // Point i is origin + packed[i].
    ContourView(const PackedPoint* packed, Point origin, std::size_t size)
        : packed_(packed), origin_(origin), size_(size) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Point operator[](std::size_t i) const {
        if (points_ != nullptr) return points_[i];
        return Point{origin_.x + packed_[i].x, origin_.y + packed_[i].y};
    }
    Point front() const { return (*this)[0]; }
    Point back() const { return (*this)[size_ - 1]; }
    iterator begin() const { return iterator(*this, 0); }
    iterator end() const { return iterator(*this, size_); }

private:
    const Point* points_ = nullptr;       // owned or wide points; null: packed
    const PackedPoint* packed_ = nullptr; // offsets from origin_
    Point origin_;
    std::size_t size_ = 0;
};

// The contours of one polygon looked at where they are stored: the vectors of an owned Polygon, or a
// run of a ShapeList's point store cut at each contour's end. Valid while what it looks at is unchanged.
class ContourList {
public:
    using iterator = IndexIterator<ContourList, ContourView>;
    using const_iterator = iterator;

    ContourList() = default;
    ContourList(const std::vector<Contour>& contours) : owned_(contours.data()), size_(contours.size()) {}
    ContourList(std::span<const Contour> contours) : owned_(contours.data()), size_(contours.size()) {}
    // Contour i is points[ends[i - 1] .. ends[i]) (from points[0] for the first).
    ContourList(const Point* points, const std::uint32_t* ends, std::size_t size)
        : points_(points), ends_(ends), size_(size) {}
    // The same over packed points: point k is origin + packed[k].
    ContourList(const PackedPoint* packed, Point origin, const std::uint32_t* ends, std::size_t size)
        : packed_(packed), origin_(origin), ends_(ends), size_(size) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ContourView operator[](std::size_t i) const {
        if (owned_) return owned_[i];
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        if (points_) return ContourView(points_ + begin, ends_[i] - begin);
        return ContourView(packed_ + begin, origin_, ends_[i] - begin);
    }
    ContourView front() const { return (*this)[0]; }
    ContourView back() const { return (*this)[size_ - 1]; }
    iterator begin() const { return iterator(this, 0); }
    iterator end() const { return iterator(this, size_); }
    // Every point of every contour.
    std::size_t point_count() const;
    // Owned copies of the contours.
    std::vector<Contour> to_vector() const;

    // The same contours with the same points, wherever they are stored.
    friend bool operator==(const ContourList& a, const ContourList& b);

private:
    const Contour* owned_ = nullptr;
    const Point* points_ = nullptr;
    const PackedPoint* packed_ = nullptr;
    Point origin_;
    const std::uint32_t* ends_ = nullptr;
    std::size_t size_ = 0;
};

// A polygon looked at where it is stored; an owned Polygon reads as one.
struct PolygonView {
    ContourList contours;

    PolygonView() = default;
    PolygonView(ContourList c) : contours(c) {}
    PolygonView(const Polygon& p) : contours(p.contours) {}
    PolygonView(Polygon&&) = delete; // would dangle at once
    Polygon to_polygon() const { return Polygon{contours.to_vector()}; }
    friend bool operator==(const PolygonView& a, const PolygonView& b) { return a.contours == b.contours; }
};

// A primitive looked at where it is stored: what iterating the primitives of a shape gives.
using PrimitiveView = std::variant<Stroke, PolygonView>;

// The view of an owned primitive (keep it no longer than the primitive).
PrimitiveView view_of(const GeometryPrimitive& primitive);
// An owned copy of a viewed primitive.
GeometryPrimitive to_primitive(const PrimitiveView& primitive);

// One stored run of a ShapeList: strokes of one half width, each starting where the one before ends
// (an arc drawn as a polyline keeps each joint once), or one polygon. Points are kept as 32-bit offsets
// from the run's origin (a stroke run's first point, a polygon's first point), so a polygon that repeats
// an earlier one moved elsewhere (the pads of one symbol) shares its stored offsets and contour ends. A
// run whose points lie too far apart keeps them whole in the list's store of wide points.
struct PackedRun {
    static constexpr std::uint32_t kPolygon = 0x8000'0000u; // in `size`: the run is one polygon
    static constexpr std::uint32_t kWide = 0x4000'0000u;    // in `size`: points kept whole
    static constexpr std::uint32_t kMaxStrokes = kWide - 1;

    std::uint32_t first_point = 0; // packed runs: offsets of points after the origin (strokes) or of every
                                   // point (polygons) in the packed store; wide runs: in the wide store
    std::uint32_t size = 0;        // strokes (their points: size + 1), or kPolygon | contours; | kWide
    std::int64_t value = 0;        // strokes: the half width; polygon: its first contour end in the list's
                                   // store of ends (contour ends count points from first_point)
    PackedPoint origin;            // packed runs
    bool is_polygon() const { return (size & kPolygon) != 0; }
    bool is_wide() const { return (size & kWide) != 0; }
    std::uint32_t count() const { return size & kMaxStrokes; } // strokes or contours
    std::uint32_t primitives() const { return is_polygon() ? 1 : count(); }
    bool operator==(const PackedRun&) const = default;
};

// Where a ShapeList keeps the points and contour ends its runs refer to.
struct PackedStores {
    const PackedPoint* packed = nullptr;
    const Point* wide = nullptr;
    const std::uint32_t* ends = nullptr;
};

// The primitives of one shape, looked at where they are stored: a ShapeList's packed runs, or owned
// primitives (a vector of the caller's). Iteration gives PrimitiveView values in drawing order. Made
// from a temporary vector or a braced list it would dangle at once, so those do not compile.
class PrimitiveSpan {
public:
    class iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag; // dereferencing gives a value
        using value_type = PrimitiveView;
        using difference_type = std::ptrdiff_t;
        using reference = PrimitiveView;
        using pointer = void;

        iterator() = default;
        PrimitiveView operator*() const;
        iterator& operator++() {
            ++index_;
            if (owned_ == nullptr && ++step_ >= run_->primitives()) ++run_, step_ = 0;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const iterator& o) const { return index_ == o.index_; }

    private:
        friend class PrimitiveSpan;
        const GeometryPrimitive* owned_ = nullptr;
        const PackedRun* run_ = nullptr;
        PackedStores stores_;
        std::size_t index_ = 0;
        std::uint32_t step_ = 0; // the stroke within the run
    };
    using const_iterator = iterator;

    PrimitiveSpan() = default;
    PrimitiveSpan(std::span<const GeometryPrimitive> s) : owned_(s.data()), size_(s.size()) {}
    PrimitiveSpan(const std::vector<GeometryPrimitive>& v) : owned_(v.data()), size_(v.size()) {}
    PrimitiveSpan(const GeometryPrimitive* first, std::size_t count) : owned_(first), size_(count) {}
    PrimitiveSpan(std::vector<GeometryPrimitive>&&) = delete;
    PrimitiveSpan(const std::vector<GeometryPrimitive>&&) = delete;
    PrimitiveSpan(std::initializer_list<GeometryPrimitive>) = delete;
    // `count` primitives stored in runs from `runs` on, over a list's stores of points and ends.
    PrimitiveSpan(const PackedRun* runs, std::size_t count, PackedStores stores)
        : runs_(runs), stores_(stores), size_(count) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    iterator begin() const;
    iterator end() const {
        iterator it;
        it.index_ = size_;
        return it;
    }
    // Primitive i, walking from the first (a shape holds few runs).
    PrimitiveView operator[](std::size_t i) const;
    PrimitiveView front() const { return *begin(); }
    PrimitiveView back() const { return (*this)[size_ - 1]; }
    // Every point of every primitive (a stroke has two).
    std::size_t point_count() const;

    // The same primitives in the same order (wherever they are stored).
    friend bool operator==(const PrimitiveSpan& a, const PrimitiveSpan& b);
    friend bool operator==(const PrimitiveSpan& a, const std::vector<GeometryPrimitive>& b) {
        return a == PrimitiveSpan(b);
    }
    friend bool operator==(const PrimitiveSpan& a, std::span<const GeometryPrimitive> b) {
        return a == PrimitiveSpan(b);
    }

private:
    const GeometryPrimitive* owned_ = nullptr;
    const PackedRun* runs_ = nullptr;
    PackedStores stores_;
    std::size_t size_ = 0;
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

// A growing array of trivially copyable values that grows through realloc: a large store then grows
// in place (the system remaps its pages) instead of being copied into one twice its size while the
// old copy is still held, which is what would set the peak memory of a board build.
template <typename T> class PodStore {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PodStore() = default;
    PodStore(const PodStore& o) { append(o.data_, o.size_); }
    PodStore(PodStore&& o) noexcept : data_(o.data_), size_(o.size_), capacity_(o.capacity_) {
        o.data_ = nullptr, o.size_ = o.capacity_ = 0;
    }
    PodStore& operator=(PodStore o) noexcept {
        std::swap(data_, o.data_), std::swap(size_, o.size_), std::swap(capacity_, o.capacity_);
        return *this;
    }
    ~PodStore() { std::free(data_); }

    std::size_t size() const { return size_; }
    const T* data() const { return data_; }

    void reserve(std::size_t n) {
        if (n <= capacity_) return;
        T* grown = static_cast<T*>(std::realloc(data_, n * sizeof(T)));
        if (grown == nullptr) throw std::bad_alloc();
        data_ = grown;
        capacity_ = n;
    }
    void push_back(const T& v) {
        if (size_ == capacity_) grow(1);
        data_[size_++] = v;
    }
    void append(const T* first, std::size_t n) {
        if (n == 0) return;
        if (capacity_ - size_ < n) grow(n);
        std::memcpy(static_cast<void*>(data_ + size_), first, n * sizeof(T));
        size_ += n;
    }

private:
    void grow(std::size_t more) { reserve(std::max({size_ + more, capacity_ * 2, std::size_t(16)})); }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The stored form of one shape: its primitives are `count` primitives in the packed runs from run
// `first` of its ShapeList on, so that a layer of a million shapes holds a few vectors instead of
// millions.
struct ShapeRecord {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t feature = 0;
    bool negative = false;
    FeatureKind kind = FeatureKind::Line;
    bool operator==(const ShapeRecord&) const = default;
};

// The shapes of one layer (or of any drawn list) in order, their primitives packed in layer-owned
// stores addressed by 32-bit indices: runs (a stroke, strokes joined end to start, or a polygon), the
// points of the runs and the contour ends of the polygons. Indexing and iteration give
// FeatureGeometry views.
class ShapeList {
public:
    // The store's 32-bit indices address at most this many primitives (and points).
    static constexpr std::uint64_t kMaxPrimitives = 0xFFFFFFFFu;

    using const_iterator = IndexIterator<ShapeList, FeatureGeometry>;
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
    PrimitiveSpan primitives(const ShapeRecord& r) const {
        return PrimitiveSpan(runs_.data() + r.first, r.count, stores());
    }
    // Every primitive of every shape, in order.
    PrimitiveSpan all_primitives() const { return PrimitiveSpan(runs_.data(), primitive_count_, stores()); }
    // The bytes the list holds (its stores as filled, not their reserve).
    std::size_t stored_bytes() const;

    // Appends a shape, its primitives packed into the store (`primitives` is left empty, its capacity
    // kept for reuse). False, and nothing appended, when the store would pass its limit (only a
    // board layer can get there; lists built from a board's shapes need not check).
    bool push_back(std::uint32_t feature, FeatureKind kind, bool negative,
                   std::vector<GeometryPrimitive>&& primitives);
    // Appends a copy of a shape (its primitives copied into the store); false as above.
    bool push_back(const FeatureGeometry& shape);
    // Appends a shape whose primitives are map(p) for every primitive p (a PrimitiveView) of `shape`;
    // map must keep the number of points of each primitive. False as above.
    template <typename F> bool push_mapped(const FeatureGeometry& shape, F&& map) {
        if (!room_for(shape.primitives.size(), shape.primitives.point_count())) return false;
        begin_shape(shape.feature, shape.kind, shape.negative, shape.primitives.size());
        for (const PrimitiveView& p : shape.primitives)
            append(map(p));
        return true;
    }
    void set_negative(std::size_t i, bool negative) { records_[i].negative = negative; }
    // Removes shape i and its primitives (the points it stored stay until the list goes).
    void erase(std::size_t i);
    void pop_back() { erase(size() - 1); }
    // Room for `shapes` shapes of about `primitives` primitives in all.
    void reserve(std::size_t shapes, std::size_t primitives);

    // The same shapes in the same order, however they are stored.
    bool operator==(const ShapeList& o) const;

private:
    PackedStores stores() const { return PackedStores{packed_.data(), wide_.data(), ends_.data()}; }
    bool room_for(std::size_t primitives, std::size_t points) const {
        return primitives <= max_primitives_ - primitive_count_ &&
               points <= kMaxPrimitives - std::max(packed_.size(), wide_.size()) &&
               points <= kMaxPrimitives - ends_.size();
    }
    // The last point of the open stroke run.
    Point last_point() const;
    void append_strokes_run(const Stroke& s);
    void append_polygon(const ContourList& contours);
    // A stored packed polygon with the same contour ends and offsets (run index), or none (-1).
    std::int64_t same_polygon(std::uint64_t hash, const ContourList& contours, Point origin) const;
    void remember_polygon(std::uint64_t hash, std::size_t run);
    void begin_shape(std::uint32_t feature, FeatureKind kind, bool negative, std::size_t count);
    // Appends one primitive to the last shape: a stroke joins the shape's last run when it goes on
    // from it with the same half width.
    void append(const PrimitiveView& primitive);
    void append(const GeometryPrimitive& primitive) { append(view_of(primitive)); }

    std::vector<ShapeRecord> records_;
    std::vector<PackedRun> runs_;
    PodStore<PackedPoint> packed_;
    PodStore<Point> wide_;
    std::vector<std::uint32_t> ends_;
    // Packed polygon runs by a hash of their ends and offsets (the last one stored in each slot), so
    // that a polygon repeated elsewhere shares what is stored; built as shapes are pushed.
    std::vector<std::uint32_t> polygons_seen_;
    std::size_t polygons_stored_ = 0;
    std::uint64_t primitive_count_ = 0;
    std::uint64_t max_primitives_ = kMaxPrimitives;
    bool open_run_ = false; // the last run is a stroke run of the last shape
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
static_assert(sizeof(PackedRun) == 24);

// A run of primitives of one polarity: what symbol resolution and feature conversion produce.
struct GeometryPiece {
    bool negative = false;
    std::vector<GeometryPrimitive> primitives;
    bool operator==(const GeometryPiece&) const = default;
};

// Even-odd containment of p over all contours together (ray towards +x).
bool polygon_contains(PointF p, const ContourList& contours);
inline bool polygon_contains(PointF p, const std::vector<Contour>& contours) {
    return polygon_contains(p, ContourList(contours));
}
// The same for one contour.
bool contour_contains(PointF p, ContourView contour);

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
