// Geometry operations on arbitrary numbers: every double (NaN, infinities, huge values) and every
// 64-bit coordinate must give a bounded, defined result. The sanitizers watch for the rest.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "board/geometry.h"
#include "board/numeric.h"

using namespace tarvek::board;

namespace {

// Hands out fixed-size values in input order; when too few bytes remain it returns a zero value
// and jumps to the end, so every later take gives zero and more() turns false.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    template <typename T> T take() {
        T v{};
        if (pos + sizeof(T) <= size) {
            // memcpy avoids unaligned reads of the raw bytes.
            std::memcpy(&v, data + pos, sizeof(T));
            pos += sizeof(T);
        } else {
            pos = size;
        }
        return v;
    }
    bool more() const { return pos < size; }
};

// Trapping rather than returning lets the fuzzer record a broken invariant as a crash.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    // op picks the case by op % 5, while bit 0x80 sets mirroring and bit 0x40 the arc flag.
    const auto op = r.take<std::uint8_t>();

    // Numeric kernel on raw values.
    const double d = r.take<double>();
    const std::int64_t a = r.take<std::int64_t>(), b = r.take<std::int64_t>();
    const std::int64_t rd = round_i64(d);
    // NaN has no integer value, so rounding it must give 0.
    check(!std::isnan(d) || rd == 0);
    check(floor_i64(d) <= ceil_i64(d));
    (void)ceil_u64(d);
    (void)round_u32(d);
    (void)sat_add(a, b), (void)sat_sub(a, b), (void)sat_mul(a, b), (void)abs_diff(a, b);
    (void)checked_add(a, b), (void)checked_sub(a, b), (void)checked_mul(a, b);
    // Only a positive divisor is checked: a = -7, b = 2 gives q = -4 and m = 1, and -8 + 1 = -7;
    // Int128 keeps q * b from overflowing.
    if (b > 0) {
        const std::int64_t q = floor_div(a, b), m = floor_mod(a, b);
        check(m >= 0 && m < b);
        check(Int128(q) * b + m == Int128(a));
    }
    // A value must compare equal to itself even when it is NaN.
    check(total_compare(d, d) == 0);

    Transform t;
    t.angle = r.take<double>();
    t.scale = r.take<double>();
    t.x = r.take<double>();
    t.y = r.take<double>();
    t.mirror = (op & 0x80) != 0;

    // Cases 0 and 1 each take one fifth of inputs; values 2 to 4 all fall into the integer
    // geometry.
    switch (op % 5) {
    case 0: { // arcs
        PointF s{r.take<double>(), r.take<double>()}, e{r.take<double>(), r.take<double>()};
        PointF c{r.take<double>(), r.take<double>()};
        auto pts = arc_polyline((op & 0x40) != 0, s, e, c, r.take<double>());
        // Any arc, however degenerate, gives between 2 and 4097 points.
        check(pts.size() >= 2 && pts.size() <= 4097);
        // A two-point result must start at s unless s holds a NaN.
        check(pts.front() == s || pts.size() > 2 || std::isnan(s.x) || std::isnan(s.y));
        break;
    }
    case 1: { // placing local geometry
        LocalPolygon poly;
        poly.contours.emplace_back();
        // At most 64 vertices, so the cost per input stays bounded.
        while (r.more() && poly.contours.back().size() < 64)
            poly.contours.back().push_back({r.take<double>(), r.take<double>()});
        // std::get throws unless placing a polygon yields a Polygon.
        auto placed = std::get<Polygon>(place_primitive(poly, t));
        check(placed.contours.size() == 1 && placed.contours[0].size() == poly.contours[0].size());
        (void)place_primitive(LocalStroke{d, t.x, t.y, t.angle, t.scale}, t);
        (void)placed_rectangle(t, d, t.x, t.y, t.scale);
        (void)compose_transforms(t, Transform{d, t.scale, t.y, t.x, !t.mirror});
        break;
    }
    default: { // integer geometry: bounds, hits, outlines, hulls
        OwnedShape g;
        Polygon poly;
        poly.contours.emplace_back();
        std::vector<Point> points;
        while (r.more() && points.size() < 64) {
            Point p{r.take<std::int64_t>(), r.take<std::int64_t>()};
            points.push_back(p);
            poly.contours.back().push_back(p);
        }
        g.primitives.push_back(Stroke{a, b, a, rd, b});
        g.primitives.push_back(poly);
        BoundingBox box = g.bounds();
        // Every input point must lie inside the shape's bounds.
        for (const auto& p : points)
            check(p.x >= box.min_x && p.x <= box.max_x && p.y >= box.min_y && p.y <= box.max_y);
        union_box(box, BoundingBox{a, b, b, a});
        (void)g.hit_test(a, b, rd);
        (void)g.hit_test(b, a, 0);
        auto outline = g.outline();
        check(outline.size() == 2 && outline[0].size() == 34);
        auto hull = convex_hull(points);
        // The hull may hold at most one point more than its input.
        check(hull.size() <= points.size() + 1);

        // Stored in a list (the points also as a polyline, whose strokes share their joints), the
        // shape reads back as it was, and so does the one after it.
        std::vector<GeometryPrimitive> stored = g.primitives;
        // Consecutive points become strokes sharing their end points, each with rd as its first
        // field.
        for (std::size_t i = 1; i < points.size(); ++i)
            stored.push_back(Stroke{rd, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y});
        ShapeList list;
        // Temporary copies are passed so stored and g.primitives stay whole for the comparisons.
        check(list.push_back(1, FeatureKind::Line, false, std::vector<GeometryPrimitive>(stored)));
        check(list.push_back(2, FeatureKind::Pad, true, std::vector<GeometryPrimitive>(g.primitives)));
        check(list[0].primitives == stored && list[1].primitives == g.primitives);
        check(list[1].bounds() == g.bounds());
        // After erasing the first entry, the second moves to index 0 and must read back unchanged.
        list.erase(0);
        check(list.size() == 1 && list[0].primitives == g.primitives);
        break;
    }
    }
    return 0;
}
