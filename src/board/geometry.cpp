/*
 * Holds the board's geometry: strokes and polygons, transforms, hit tests, outlines, arcs and
 * ShapeList, a compact store of shapes. A ShapeList keeps one record per shape pointing at its
 * first run. Each run holds either a chain of strokes of one half width or one polygon, with
 * points packed as 32-bit offsets from a run origin when they fit and kept as full points
 * otherwise. Repeated polygon outlines are looked up in a hash table so their points can be shared
 * between runs. PrimitiveSpan and its iterator rebuild Stroke and PolygonView values from the
 * runs, so readers see the same primitives whether they were stored packed or owned.
 */
#include "board/geometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <ostream>

namespace tarvek::board {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

PointF to_f(Point p) {
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
}

// Squared distance from p to the segment a-b, in doubles (no integer overflow possible).
double segment_distance_sq(PointF a, PointF b, PointF p) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double dd = dx * dx + dy * dy;
    // Projects p onto the line, clamps the parameter to the segment and measures to that point; a
    // zero-length segment measures from its start.
    double t = 0.0;
    if (dd > 0.0) {
        t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / dd;
        t = std::clamp(t, 0.0, 1.0); // NaN stays NaN and gives no hit below
    }
    double nx = a.x + t * dx - p.x, ny = a.y + t * dy - p.y;
    return nx * nx + ny * ny;
}

// Half widths are widths: a point reflection (negative scale) must not make them negative.
std::int64_t placed_half_width(double half_width, double scale) {
    return round_i64(half_width * std::fabs(scale));
}

} // namespace

void union_box(BoundingBox& a, const BoundingBox& b) {
    // An empty b leaves a unchanged.
    if (b.is_empty()) return;
    a.min_x = std::min(a.min_x, b.min_x);
    a.min_y = std::min(a.min_y, b.min_y);
    a.max_x = std::max(a.max_x, b.max_x);
    a.max_y = std::max(a.max_y, b.max_y);
}

std::size_t ContourList::point_count() const {
    // Views hold cumulative contour ends, so the last end is the total point count; owned contours
    // are summed instead.
    if (owned_ == nullptr) return size_ == 0 ? 0 : ends_[size_ - 1];
    std::size_t n = 0;
    for (std::size_t i = 0; i < size_; ++i)
        n += owned_[i].size();
    return n;
}

std::vector<Contour> ContourList::to_vector() const {
    std::vector<Contour> out;
    out.reserve(size_);
    for (ContourView c : *this)
        out.emplace_back(c.begin(), c.end());
    return out;
}

bool operator==(const ContourList& a, const ContourList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const ContourView ca = a[i], cb = b[i];
        // Contours are compared point by point in order, so the same outline starting at another
        // point is unequal.
        if (!std::equal(ca.begin(), ca.end(), cb.begin(), cb.end())) return false;
    }
    return true;
}

PrimitiveView view_of(const GeometryPrimitive& primitive) {
    if (const auto* s = std::get_if<Stroke>(&primitive)) return *s;
    return PolygonView(std::get<Polygon>(primitive));
}

GeometryPrimitive to_primitive(const PrimitiveView& primitive) {
    if (const auto* s = std::get_if<Stroke>(&primitive)) return *s;
    return std::get<PolygonView>(primitive).to_polygon();
}

namespace {

Point unpack(Point origin, PackedPoint p) {
    return Point{origin.x + p.x, origin.y + p.y};
}

Point origin_of(const PackedRun& r) {
    return Point{r.origin.x, r.origin.y};
}

// Point k of stroke run r (its origin first).
Point stroke_point(const PackedRun& r, const PackedStores& stores, std::uint32_t k) {
    // Wide runs store all n + 1 points of n strokes; packed runs keep point 0 as the run origin
    // and points 1 to n as offsets, hence the k - 1.
    if (r.is_wide()) return stores.wide[r.first_point + k];
    return k == 0 ? origin_of(r) : unpack(origin_of(r), stores.packed[r.first_point + k - 1]);
}

} // namespace

PrimitiveView PrimitiveSpan::iterator::operator*() const {
    if (owned_ != nullptr) return view_of(owned_[index_]);
    const PackedRun& r = *run_;
    // For polygon runs `value` is the offset of the contour ends, not a half width.
    if (r.is_polygon()) {
        if (r.is_wide())
            return PolygonView(ContourList(stores_.wide + r.first_point, stores_.ends + r.value, r.count()));
        return PolygonView(
            ContourList(stores_.packed + r.first_point, origin_of(r), stores_.ends + r.value, r.count()));
    }
    // Stroke step_ of a run joins points step_ and step_ + 1, so consecutive strokes share an end
    // point.
    const Point a = stroke_point(r, stores_, step_);
    const Point b = stroke_point(r, stores_, step_ + 1);
    return Stroke{r.value, a.x, a.y, b.x, b.y};
}

PrimitiveSpan::iterator PrimitiveSpan::begin() const {
    iterator it;
    it.owned_ = owned_;
    it.run_ = runs_;
    it.stores_ = stores_;
    return it;
}

PrimitiveView PrimitiveSpan::operator[](std::size_t i) const {
    if (owned_ != nullptr) return view_of(owned_[i]);
    const PackedRun* r = runs_;
    // Walks the runs, subtracting each run's primitive count until i falls inside one, so the cost
    // grows with the run's position.
    while (i >= r->primitives())
        i -= r->primitives(), ++r;
    iterator it = begin();
    it.run_ = r;
    it.step_ = std::uint32_t(i);
    return *it;
}

std::size_t PrimitiveSpan::point_count() const {
    std::size_t n = 0;
    for (const PrimitiveView& p : *this) {
        // Each stroke counts its two end points even when its run shares them with the next
        // stroke.
        if (const auto* poly = std::get_if<PolygonView>(&p))
            n += poly->contours.point_count();
        else
            n += 2;
    }
    return n;
}

bool operator==(const PrimitiveSpan& a, const PrimitiveSpan& b) {
    if (a.size() != b.size()) return false;
    auto j = b.begin();
    // Compares view by view, so a packed list and an owned one with the same geometry are equal.
    for (auto i = a.begin(); i != a.end(); ++i, ++j)
        if (*i != *j) return false;
    return true;
}

BoundingBox FeatureGeometry::bounds() const {
    BoundingBox box;
    for (const PrimitiveView& prim : primitives) {
        if (const auto* s = std::get_if<Stroke>(&prim)) {
            // Half widths are added with saturation so strokes near the coordinate limits do not
            // wrap.
            std::int64_t h = s->half_width;
            for (std::int64_t x :
                 {sat_sub(s->x1, h), sat_add(s->x1, h), sat_sub(s->x2, h), sat_add(s->x2, h)}) {
                box.min_x = std::min(box.min_x, x);
                box.max_x = std::max(box.max_x, x);
            }
            for (std::int64_t y :
                 {sat_sub(s->y1, h), sat_add(s->y1, h), sat_sub(s->y2, h), sat_add(s->y2, h)}) {
                box.min_y = std::min(box.min_y, y);
                box.max_y = std::max(box.max_y, y);
            }
        } else {
            for (ContourView contour : std::get<PolygonView>(prim).contours)
                for (const auto& p : contour)
                    box.add_point(p.x, p.y);
        }
    }
    return box;
}

ShapeList::ShapeList(std::uint64_t max_primitives)
    : max_primitives_(std::min(max_primitives, kMaxPrimitives)) {}

ShapeList::ShapeList(std::span<const OwnedShape> shapes) {
    for (const OwnedShape& shape : shapes)
        push_back(shape.view());
}

void ShapeList::begin_shape(std::uint32_t feature, FeatureKind kind, bool negative, std::size_t count) {
    // The record stores the index of the shape's first run; the next record's first run marks
    // where this shape ends, which erase relies on.
    records_.push_back(
        ShapeRecord{std::uint32_t(runs_.size()), std::uint32_t(count), feature, negative, kind});
    primitive_count_ += count;
    // Closing the run keeps a shape's strokes from joining the previous shape's chain, so each run
    // belongs to one shape.
    open_run_ = false;
}

namespace {

bool fits_32(std::int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// The offset of p from origin, when it fits in 32 bits a coordinate.
bool packed_offset(Point p, Point origin, PackedPoint& out) {
    const Int128 dx = Int128(p.x) - origin.x, dy = Int128(p.y) - origin.y;
    if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) return false;
    out = PackedPoint{std::int32_t(dx), std::int32_t(dy)};
    return true;
}

std::uint64_t mix_hash(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h * 0xFF51AFD7ED558CCDull;
}

// How a polygon is stored: packed when its first point and every offset from it fit in 32 bits, and
// then remembered under a hash of its contour sizes and offsets.
struct PolygonKey {
    Point origin;
    std::uint64_t hash = 0;
    bool packs = true;
};

PolygonKey polygon_key(const ContourList& contours) {
    PolygonKey key;
    bool found = false;
    for (ContourView c : contours)
        if (!c.empty()) {
            key.origin = c.front();
            found = true;
            break;
        }
    // A polygon without points packs trivially; otherwise the origin itself must fit in 32 bits.
    key.packs = !found || (fits_32(key.origin.x) && fits_32(key.origin.y));
    // Contour counts and sizes go into the hash even when packing fails, though append_polygon
    // uses the hash only for packed polygons.
    key.hash = contours.size();
    for (ContourView c : contours) {
        key.hash = mix_hash(key.hash, c.size());
        if (!key.packs) break;
        for (const Point p : c) {
            PackedPoint step;
            if (!packed_offset(p, key.origin, step)) {
                key.packs = false;
                break;
            }
            // Each offset is folded in as one 64-bit value, x in the high half and y in the low
            // half.
            key.hash = mix_hash(key.hash, std::uint64_t(std::uint32_t(step.x)) << 32 | std::uint32_t(step.y));
        }
    }
    return key;
}

} // namespace

Point ShapeList::last_point() const {
    const PackedRun& r = runs_.back();
    // A run of n strokes has n + 1 points, so index n is the end of its last stroke.
    return stroke_point(r, stores(), r.count());
}

void ShapeList::append_strokes_run(const Stroke& s) {
    const Point a{s.x1, s.y1}, b{s.x2, s.y2};
    PackedPoint step;
    // Packed only when the start fits in 32 bits as the origin and the end's offset from it fits
    // too.
    if (fits_32(a.x) && fits_32(a.y) && packed_offset(b, a, step)) {
        runs_.push_back(PackedRun{std::uint32_t(packed_.size()), 1, s.half_width,
                                  PackedPoint{std::int32_t(a.x), std::int32_t(a.y)}});
        packed_.push_back(step);
    } else {
        runs_.push_back(PackedRun{std::uint32_t(wide_.size()), 1 | PackedRun::kWide, s.half_width, {}});
        wide_.push_back(a);
        wide_.push_back(b);
    }
    open_run_ = true;
}

void ShapeList::append(const PrimitiveView& primitive) {
    if (const auto* s = std::get_if<Stroke>(&primitive)) {
        const Point b{s->x2, s->y2};
        if (open_run_) {
            PackedRun& last = runs_.back();
            // A stroke continues the open run only with the same half width, room left in the run,
            // and a start equal to the run's last end point; otherwise it starts a new run.
            if (last.value == s->half_width && last.count() < PackedRun::kMaxStrokes &&
                last_point() == Point{s->x1, s->y1}) {
                if (last.is_wide()) {
                    wide_.push_back(b);
                    ++last.size;
                    return;
                }
                PackedPoint step;
                // Offsets are taken from the run origin, not the previous point, so a chain that
                // moves more than 32 bits away from its start begins a new run.
                if (packed_offset(b, origin_of(last), step)) {
                    packed_.push_back(step);
                    ++last.size;
                    return;
                }
            }
        }
        append_strokes_run(*s);
        return;
    }
    append_polygon(std::get<PolygonView>(primitive).contours);
    // A polygon always closes the run, so the next stroke starts a new one.
    open_run_ = false;
}

void ShapeList::append_polygon(const ContourList& contours) {
    const auto [origin, hash, packs] = polygon_key(contours);
    const std::uint32_t count = std::uint32_t(contours.size());
    // Unpackable polygons store full points and are never looked up or shared.
    if (!packs) {
        runs_.push_back(PackedRun{std::uint32_t(wide_.size()),
                                  PackedRun::kPolygon | PackedRun::kWide | count,
                                  std::int64_t(ends_.size()),
                                  {}});
        std::uint32_t end = 0;
        for (ContourView c : contours) {
            for (const Point p : c)
                wide_.push_back(p);
            end += std::uint32_t(c.size());
            ends_.push_back(end);
        }
        return;
    }
    const PackedPoint packed_origin{std::int32_t(origin.x), std::int32_t(origin.y)};
    // A match reuses the stored points and contour ends and differs only in its origin, so the
    // same pad placed at many positions stores its outline once.
    const std::int64_t same = same_polygon(hash, contours, origin);
    if (same >= 0) {
        const PackedRun& r = runs_[std::size_t(same)];
        runs_.push_back(PackedRun{r.first_point, r.size, r.value, packed_origin});
        return;
    }
    runs_.push_back(PackedRun{std::uint32_t(packed_.size()), PackedRun::kPolygon | count,
                              std::int64_t(ends_.size()), packed_origin});
    std::uint32_t end = 0;
    for (ContourView c : contours) {
        for (const Point p : c)
            packed_.push_back(PackedPoint{std::int32_t(p.x - origin.x), std::int32_t(p.y - origin.y)});
        end += std::uint32_t(c.size());
        ends_.push_back(end);
    }
    // Only newly stored outlines enter the table; sharing runs point at the points of the run that
    // owns them.
    remember_polygon(hash, runs_.size() - 1);
}

std::int64_t ShapeList::same_polygon(std::uint64_t hash, const ContourList& contours, Point origin) const {
    if (polygons_seen_.empty()) return -1;
    // The table size is a power of two, so masking picks the slot. Slots hold the run index plus
    // one, with 0 meaning empty, and a later polygon with the same slot replaces the earlier
    // entry.
    const std::uint32_t slot = polygons_seen_[hash & (polygons_seen_.size() - 1)];
    if (slot == 0) return -1;
    const PackedRun& r = runs_[slot - 1];
    if (r.count() != contours.size()) return -1;
    // The stored polygon moved onto this one's origin.
    const ContourList stored(packed_.data() + r.first_point, origin, ends_.data() + r.value, r.count());
    return stored == contours ? std::int64_t(slot - 1) : -1;
}

void ShapeList::remember_polygon(std::uint64_t hash, std::size_t run) {
    // Slots hold run + 1 in 32 bits, so a run at this index or beyond cannot be recorded.
    if (run >= 0xFFFF'FFFFu) return;
    // The table grows with the polygons stored, up to 64 Ki slots (a few distinct pads per slot at most);
    // the polygons it held are filed again under their hashes, worked out from what is stored.
    constexpr std::size_t kMaxSlots = 1 << 16;
    // Grows when half full, through sizes 256, 1024, 4096, 16384 and 65536, always a power of two;
    // at the largest size new entries just overwrite colliding slots.
    if (polygons_seen_.size() < kMaxSlots && polygons_stored_ >= polygons_seen_.size() / 2) {
        std::vector<std::uint32_t> held(std::max<std::size_t>(polygons_seen_.size() * 4, 256), 0);
        held.swap(polygons_seen_);
        polygons_stored_ = 0;
        for (const std::uint32_t slot : held) {
            if (slot == 0) continue;
            const PackedRun& r = runs_[slot - 1];
            // Stored offsets read around a zero origin start at (0, 0), so polygon_key finds the
            // same offsets and the same hash as when the polygon was stored.
            const ContourList stored(packed_.data() + r.first_point, Point{}, ends_.data() + r.value,
                                     r.count());
            polygons_seen_[polygon_key(stored).hash & (polygons_seen_.size() - 1)] = slot;
            ++polygons_stored_;
        }
    }
    polygons_seen_[hash & (polygons_seen_.size() - 1)] = std::uint32_t(run + 1);
    ++polygons_stored_;
}

bool ShapeList::push_back(std::uint32_t feature, FeatureKind kind, bool negative,
                          std::vector<GeometryPrimitive>&& primitives) {
    // The room check comes before anything is written, so a refused shape leaves the list
    // unchanged; on success the vector is emptied.
    if (!room_for(primitives.size(), PrimitiveSpan(primitives).point_count())) return false;
    begin_shape(feature, kind, negative, primitives.size());
    for (const GeometryPrimitive& p : primitives)
        append(view_of(p));
    primitives.clear();
    return true;
}

bool ShapeList::push_back(const FeatureGeometry& shape) {
    return push_mapped(shape, [](const PrimitiveView& p) -> const PrimitiveView& { return p; });
}

void ShapeList::erase(std::size_t i) {
    // The shape's record and runs go; the points and contour ends they refer to stay, as later shapes
    // may share them.
    const ShapeRecord gone = records_[i];
    // The shape's runs end where the next record's runs begin, or at the end of all runs for the
    // last shape.
    const std::size_t end = i + 1 < records_.size() ? records_[i + 1].first : runs_.size();
    const std::uint32_t removed = std::uint32_t(end - gone.first);
    runs_.erase(runs_.begin() + gone.first, runs_.begin() + std::ptrdiff_t(end));
    records_.erase(records_.begin() + std::ptrdiff_t(i));
    for (std::size_t k = i; k < records_.size(); ++k)
        records_[k].first -= removed;
    primitive_count_ -= gone.count;
    open_run_ = false;
    // The table of shared outlines names runs by place: the shape's own are forgotten, later ones moved.
    for (std::uint32_t& slot : polygons_seen_) {
        if (slot == 0 || slot <= gone.first) continue;
        // Example: erasing runs 4 to 6 (first 4, removed 3) clears slot 5 (run 4), turns slot 8
        // (run 7) into 5 and leaves slot 3 (run 2) as it is.
        slot = slot - 1 < end ? 0 : slot - removed;
    }
}

bool ShapeList::operator==(const ShapeList& o) const {
    if (size() != o.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
        const ShapeRecord &a = records_[i], &b = o.records_[i];
        // Shapes are compared by content, not by storage layout, so sharing or packing does not
        // affect equality.
        if (a.feature != b.feature || a.negative != b.negative || a.kind != b.kind ||
            !(primitives(a) == o.primitives(b)))
            return false;
    }
    return true;
}

void ShapeList::reserve(std::size_t shapes, std::size_t primitives) {
    records_.reserve(shapes);
    // One run and one packed point per primitive is what a list of unjoined packed strokes would
    // need.
    runs_.reserve(primitives);
    packed_.reserve(primitives);
}

std::size_t ShapeList::stored_bytes() const {
    return records_.size() * sizeof(ShapeRecord) + runs_.size() * sizeof(PackedRun) +
           packed_.size() * sizeof(PackedPoint) + wide_.size() * sizeof(Point) +
           ends_.size() * sizeof(std::uint32_t) + polygons_seen_.size() * sizeof(std::uint32_t);
}

bool contour_contains(PointF p, ContourView contour) {
    bool inside = false;
    const std::size_t n = contour.size();
    for (std::size_t i = 0; i < n; ++i) {
        PointF a = to_f(contour[i]);
        PointF b = to_f(contour[i + 1 == n ? 0 : i + 1]);
        // Crossing test for a ray toward +x: only edges that straddle p.y count, which also keeps
        // the division below away from zero.
        if ((a.y > p.y) != (b.y > p.y)) {
            double xc = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
            if (xc > p.x) inside = !inside;
        }
    }
    return inside;
}

bool polygon_contains(PointF p, const ContourList& contours) {
    bool inside = false;
    // Even-odd over all contours: a point inside an outline and inside one hole in it is outside.
    for (ContourView contour : contours)
        inside ^= contour_contains(p, contour);
    return inside;
}

bool FeatureGeometry::hit_test(std::int64_t x, std::int64_t y, std::int64_t tolerance) const {
    const PointF p{static_cast<double>(x), static_cast<double>(y)};
    const double tol = static_cast<double>(tolerance);
    for (const PrimitiveView& prim : primitives) {
        if (const auto* s = std::get_if<Stroke>(&prim)) {
            double reach = static_cast<double>(s->half_width) + tol;
            if (reach < 0.0) continue; // a negative width covers nothing
            if (segment_distance_sq({double(s->x1), double(s->y1)}, {double(s->x2), double(s->y2)}, p) <=
                reach * reach)
                return true;
            continue;
        }
        const ContourList& contours = std::get<PolygonView>(prim).contours;
        if (polygon_contains(p, contours)) return true;
        // With no tolerance, a point outside the polygon misses; otherwise any edge within the
        // tolerance counts as a hit.
        if (tolerance <= 0) continue;
        const double tol_sq = tol * tol;
        for (ContourView contour : contours) {
            const std::size_t n = contour.size();
            // Contours of fewer than two points have no edges to test.
            if (n < 2) continue;
            for (std::size_t i = 0; i < n; ++i) {
                if (segment_distance_sq(to_f(contour[i]), to_f(contour[i + 1 == n ? 0 : i + 1]), p) <= tol_sq)
                    return true;
            }
        }
    }
    return false;
}

std::vector<Contour> FeatureGeometry::outline() const {
    std::vector<Contour> out;
    for (const PrimitiveView& prim : primitives) {
        if (const auto* poly = std::get_if<PolygonView>(&prim)) {
            for (ContourView c : poly->contours)
                out.emplace_back(c.begin(), c.end());
            continue;
        }
        const auto& s = std::get<Stroke>(prim);
        // Each stroke becomes a 34-point outline: a half circle of 17 points around each end, the
        // first starting at theta + pi/2 and the second at theta - pi/2, which join into a closed
        // rounded shape. For a stroke along +x the first arc runs from the top of the start, round
        // its back, to the bottom.
        const double theta = std::atan2(diff_f(s.y2, s.y1), diff_f(s.x2, s.x1));
        const double r = static_cast<double>(s.half_width);
        Contour c;
        c.reserve(34);
        auto half = [&](std::int64_t cx, std::int64_t cy, double start) {
            for (int k = 0; k <= 16; ++k) {
                double a = start + k * std::numbers::pi / 16.0;
                c.push_back(round_point(double(cx) + r * std::cos(a), double(cy) + r * std::sin(a)));
            }
        };
        half(s.x1, s.y1, theta + std::numbers::pi / 2.0);
        half(s.x2, s.y2, theta - std::numbers::pi / 2.0);
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<Point> convex_hull(std::vector<Point> points) {
    if (points.size() < 2) return points;
    std::sort(points.begin(), points.end());
    // The monotone chain needs points sorted lexicographically and free of duplicates.
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) return points;

    auto turns_left = [](const std::vector<Point>& chain, Point p) {
        const Point& a = chain[chain.size() - 2];
        const Point& b = chain.back();
        // Only strict left turns are kept, so collinear points on an edge are dropped.
        return cross_sign(a.x, a.y, b.x, b.y, p.x, p.y) > 0;
    };
    std::vector<Point> lower, upper;
    for (const Point& p : points) {
        while (lower.size() >= 2 && !turns_left(lower, p))
            lower.pop_back();
        lower.push_back(p);
    }
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        while (upper.size() >= 2 && !turns_left(upper, *it))
            upper.pop_back();
        upper.push_back(*it);
    }
    // The upper chain starts at the lower chain's last point, so that point is removed before
    // joining.
    lower.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

std::uint32_t arc_segment_count(double sweep, double r, double tolerance) {
    double t = tolerance;
    if (!(t >= 1.0)) t = 1.0; // smaller than 1 or NaN
    // The step is the angle whose chord lies t inside the arc, r(1 - cos(step / 2)) = t. With r =
    // 100 and t = 1, q is 0.99 and step is about 0.283, so a full circle takes 23 segments; a
    // tolerance of at least r gives a step of pi.
    double q = 1.0 - std::min(r, t) / r;
    q = std::clamp(q, -1.0, 1.0);
    double step = 2.0 * std::acos(q);
    if (!(step >= 1e-6)) step = 1e-6;
    std::uint64_t n = ceil_u64(sweep / step);
    // Fewer than three segments, zero included, becomes two, and the count is capped at 4096.
    if (n < 3) n = 2;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 4096));
}

std::vector<PointF> arc_polyline(bool clockwise, PointF s, PointF e, PointF c, double tolerance) {
    // End points within half a unit of each other mean a full circle.
    const bool full = std::fabs(s.x - e.x) < 0.5 && std::fabs(s.y - e.y) < 0.5;
    if (!full) {
        double r0 = std::hypot(s.x - c.x, s.y - c.y);
        double r1 = std::hypot(e.x - c.x, e.y - c.y);
        double chord = std::hypot(e.x - s.x, e.y - s.y);
        // When the two radii differ by more than a unit, the centre is projected onto the chord's
        // perpendicular bisector, so both ends lie on one circle.
        if (chord >= 1.0 && std::fabs(r0 - r1) > 1.0) {
            PointF m{(s.x + e.x) / 2.0, (s.y + e.y) / 2.0};
            PointF n{-(e.y - s.y) / chord, (e.x - s.x) / chord};
            double d = (c.x - m.x) * n.x + (c.y - m.y) * n.y;
            c = {m.x + d * n.x, m.y + d * n.y};
        }
    }
    const double r = std::hypot(s.x - c.x, s.y - c.y);
    // A radius below one unit, NaN or infinite gives the straight segment.
    if (!(r >= 1.0) || !std::isfinite(r)) return {s, e};
    const double a0 = std::atan2(s.y - c.y, s.x - c.x);
    const double a1 = std::atan2(e.y - c.y, e.x - c.x);
    double sweep = kTwoPi;
    if (!full) {
        sweep = clockwise ? a0 - a1 : a1 - a0;
        // A non-positive sweep gets a full turn added, so the arc always runs the chosen way from
        // start to end.
        if (!(sweep > 0.0)) sweep += kTwoPi;
    }
    const std::uint32_t n = arc_segment_count(sweep, r, tolerance);
    const double signed_sweep = clockwise ? -sweep : sweep;
    std::vector<PointF> out;
    out.reserve(std::size_t(n) + 1);
    for (std::uint32_t i = 0; i <= n; ++i) {
        double a = a0 + double(i) * signed_sweep / double(n);
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    // The last point is set exactly, removing the rounding of cos and sin at the end.
    out.back() = full ? s : e;
    return out;
}

Point round_point(double x, double y) {
    return {round_i64(x), round_i64(y)};
}

TransformPlacer::TransformPlacer(const Transform& t)
    : cs(std::cos(t.angle * kDegToRad)), sn(std::sin(t.angle * kDegToRad)), scale(t.scale), x(t.x), y(t.y),
      mirror(t.mirror) {}

PointF Transform::apply(PointF p) const {
    return TransformPlacer(*this).apply(p);
}

Transform compose_transforms(const Transform& outer, const Transform& inner) {
    Transform t;
    // A mirroring inner transform reverses the sense of the outer rotation; the inner origin
    // placed by outer becomes the translation.
    t.angle = (inner.mirror ? -outer.angle : outer.angle) + inner.angle;
    t.scale = outer.scale * inner.scale;
    t.mirror = outer.mirror != inner.mirror;
    PointF o = outer.apply(inner.x, inner.y);
    t.x = o.x;
    t.y = o.y;
    return t;
}

Point place_point(Point p, const Transform& t) {
    return round_point(t.apply(to_f(p)));
}

GeometryPrimitive place_primitive(const LocalPrimitive& local, const Transform& t) {
    const TransformPlacer placer(t);
    if (const auto* s = std::get_if<LocalStroke>(&local)) {
        Point a = placer.place(s->x1, s->y1);
        Point b = placer.place(s->x2, s->y2);
        return Stroke{placed_half_width(s->half_width, t.scale), a.x, a.y, b.x, b.y};
    }
    Polygon poly;
    const auto& src = std::get<LocalPolygon>(local).contours;
    poly.contours.reserve(src.size());
    for (const auto& contour : src) {
        Contour c;
        c.reserve(contour.size());
        for (const PointF& p : contour)
            c.push_back(placer.place(p.x, p.y));
        poly.contours.push_back(std::move(c));
    }
    return poly;
}

GeometryPrimitive placed_rectangle(const Transform& t, double x0, double x1, double y0, double y1) {
    const TransformPlacer placer(t);
    Polygon poly;
    poly.contours.push_back(
        Contour{placer.place(x0, y0), placer.place(x1, y0), placer.place(x1, y1), placer.place(x0, y1)});
    return poly;
}

void push_piece(std::vector<GeometryPiece>& pieces, bool negative,
                std::vector<GeometryPrimitive> primitives) {
    // Consecutive output of one polarity is merged into a single piece, so pieces alternate in
    // polarity; an empty destination takes the vector by move instead of element by element.
    if (!pieces.empty() && pieces.back().negative == negative) {
        auto& dst = pieces.back().primitives;
        if (dst.empty()) {
            dst = std::move(primitives);
        } else {
            dst.insert(dst.end(), std::make_move_iterator(primitives.begin()),
                       std::make_move_iterator(primitives.end()));
        }
        return;
    }
    pieces.push_back(GeometryPiece{negative, std::move(primitives)});
}

void PrintTo(const Point& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
void PrintTo(const PointF& p, std::ostream* os) {
    *os << "(" << p.x << ", " << p.y << ")";
}
void PrintTo(const BoundingBox& b, std::ostream* os) {
    *os << "[" << b.min_x << ", " << b.min_y << ", " << b.max_x << ", " << b.max_y << "]";
}
void PrintTo(const Stroke& s, std::ostream* os) {
    *os << "stroke(" << s.half_width << ": " << s.x1 << ", " << s.y1 << " -> " << s.x2 << ", " << s.y2 << ")";
}

} // namespace tarvek::board
