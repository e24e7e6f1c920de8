#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "board/shapes/outline.h"
#include "board/shapes/outline_test_util.h"
#include "board/shapes/shape_parts.h"

namespace tarvek::board {
namespace {

using namespace test;
using namespace shapes;

std::size_t polygon_count(const std::vector<LocalPrimitive>& v) {
    std::size_t n = 0;
    for (const auto& p : v)
        n += std::holds_alternative<LocalPolygon>(p);
    return n;
}

// Distance of p from the line through the origin at `deg` degrees, when p lies on the ray's side.
double ray_distance(PointF p, double deg) {
    const double t = deg * kPi / 180, dx = std::cos(t), dy = std::sin(t);
    if (dx * p.x + dy * p.y <= 0) return INFINITY;
    return std::abs(dx * p.y - dy * p.x);
}

TEST(Thermals, NoSpokesOrNoGapAreRings) {
    for (const char* name : {"thr90x60x0x0x12", "thr90x60x45x4x0", "ths90x60x0x0x12", "ths90x60x45x4x0"}) {
        const auto out = standard_symbol_outline(parse(name), kMil);
        ASSERT_EQ(out.size(), 1u) << name;
        const auto& p = std::get<LocalPolygon>(out[0]);
        ASSERT_EQ(p.contours.size(), 2u) << name;
        EXPECT_NEAR(p.contours[0][0].x, 45 * kMil, 1e-6) << name;
        EXPECT_NEAR(p.contours[1][0].x, 30 * kMil, 1e-6) << name;
    }
    const auto s = standard_symbol_outline(parse("s_ths90x60x0x0x12"), kMil);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(std::get<LocalPolygon>(s[0]).contours.size(), 2u);
}

TEST(Thermals, RoundSpokesLeaveTheGapBetweenTheCaps) {
    // thr: segments end where the round caps leave exactly the gap clear of the next segment.
    const double gap = 12 * kMil, hw = 7.5 * kMil;
    const auto out = standard_symbol_outline(parse("thr90x60x30x3x12"), kMil);
    ASSERT_FALSE(out.empty());
    double nearest = INFINITY;
    for (const auto& p : out) {
        const auto& s = std::get<LocalStroke>(p);
        EXPECT_NEAR(s.half_width, hw, 1e-6);
        EXPECT_NEAR(std::hypot(s.x1, s.y1), 37.5 * kMil, 1e-3);
        for (double deg : {30.0, 150.0, 270.0})
            nearest = std::min({nearest, ray_distance({s.x1, s.y1}, deg), ray_distance({s.x2, s.y2}, deg)});
    }
    EXPECT_NEAR(nearest - hw, gap / 2, 1e-3);

    // One spoke: one long run of strokes; a gap wider than the ring's circle leaves nothing.
    const auto one = standard_symbol_outline(parse("thr90x60x0x1x12"), kMil);
    const std::size_t k = arc_segments(2 * kPi - 2 * std::asin(13.5 / 37.5), 37.5 * kMil);
    EXPECT_EQ(one.size(), k);
    EXPECT_TRUE(standard_symbol_outline(parse("thr90x60x0x8x100"), kMil).empty());
}

TEST(Thermals, SquareSpokesEndInStraightEdgesAtHalfTheGap) {
    const auto out = standard_symbol_outline(parse("ths90x60x0x4x12"), kMil);
    ASSERT_EQ(out.size(), 1u);
    const auto& sectors = std::get<LocalPolygon>(out[0]).contours;
    ASSERT_EQ(sectors.size(), 4u);
    // Sector 0 lies between the spokes at 0 and 90 degrees; its first and last points sit on the
    // edges parallel to spoke 0 at half the gap.
    const LocalContour& s0 = sectors[0];
    EXPECT_NEAR(s0.front().y, 6 * kMil, 1e-6);
    EXPECT_NEAR(s0.back().y, 6 * kMil, 1e-6);
    const std::size_t ko = arc_segments(kPi / 2 - 2 * std::asin(6.0 / 45), 45 * kMil);
    EXPECT_NEAR(s0[ko].x, 6 * kMil, 1e-6);
    for (const auto& c : sectors)
        for (const PointF& p : c)
            for (double deg : {0.0, 90.0, 180.0, 270.0})
                EXPECT_GE(ray_distance(p, deg), 6 * kMil - 1e-6);

    // One spoke: one sector.
    EXPECT_EQ(
        std::get<LocalPolygon>(standard_symbol_outline(parse("ths90x60x0x1x12"), kMil)[0]).contours.size(),
        1u);
    // A gap wider than the hole: the sectors stay, each ending where its two gap edges cross, and no
    // point reaches into a gap (an inner arc traced backwards would).
    const auto wide = standard_symbol_outline(parse("ths90x10x0x4x20"), kMil);
    const auto& wide_sectors = std::get<LocalPolygon>(wide[0]).contours;
    ASSERT_EQ(wide_sectors.size(), 4u);
    const std::size_t ko_wide = arc_segments(kPi / 2 - 2 * std::asin(10.0 / 45), 45 * kMil);
    ASSERT_EQ(wide_sectors[0].size(), ko_wide + 2);
    EXPECT_NEAR(wide_sectors[0].back().x, 10 * kMil, 1e-6);
    EXPECT_NEAR(wide_sectors[0].back().y, 10 * kMil, 1e-6);
    for (const auto& c : wide_sectors)
        for (const PointF& p : c)
            for (double deg : {0.0, 90.0, 180.0, 270.0})
                EXPECT_GE(ray_distance(p, deg), 10 * kMil - 1e-6);
    // Gaps that swallow every sector: a polygon without contours.
    const auto none = standard_symbol_outline(parse("ths90x60x0x4x200"), kMil);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(std::get<LocalPolygon>(none[0]).contours.empty());
}

TEST(Thermals, SquareRoundThermalIgnoresAngleAndSpokes) {
    const auto a = standard_symbol_outline(parse("s_thr90x60x0x4x12"), kMil);
    const auto b = standard_symbol_outline(parse("s_thr90x60x33x7x12"), kMil);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.size(), 4u);
    const double m = 37.5 * kMil, e = (6 + 7.5) * std::sqrt(2.0) * kMil;
    const auto& top = std::get<LocalStroke>(a[0]);
    EXPECT_NEAR(top.x1, e - m, 1e-6);
    EXPECT_NEAR(top.y1, m, 1e-6);
    EXPECT_NEAR(top.x2, m - e, 1e-6);
    // The caps at a corner: 2 (gap / 2 + hw) apart, so the clear width across them is the gap.
    const auto& right = std::get<LocalStroke>(a[3]);
    const double d = std::hypot(top.x2 - right.x2, top.y2 - right.y2);
    EXPECT_NEAR(d - 2 * top.half_width, 12 * kMil, 1e-3);
}

TEST(Thermals, RectangularThermalSpokeForms) {
    // 4 spokes at 45 degrees: gaps on the corners, rays starting at the corners.
    const auto corners = standard_symbol_outline(parse("rc_ths90x60x45x4x12x10"), kMil);
    ASSERT_EQ(corners.size(), 4u);
    // Sector 0 lies between the upper right and upper left corners: the top side.
    const auto placed_one = [](const LocalPrimitive& p) {
        std::vector<Contour> out;
        for (const auto& c : std::get<LocalPolygon>(p).contours) {
            Contour q;
            for (const PointF& pt : c)
                q.push_back(round_point(pt));
            out.push_back(q);
        }
        return out;
    };
    EXPECT_TRUE(polygon_contains({0, 25 * kMil}, placed_one(corners[0])));
    EXPECT_FALSE(polygon_contains({0, 0}, placed_one(corners[0])));
    EXPECT_FALSE(polygon_contains({40 * kMil, 0}, placed_one(corners[0])));
    EXPECT_TRUE(polygon_contains({-40 * kMil, 0}, placed_one(corners[1])));
    EXPECT_TRUE(polygon_contains({0, -25 * kMil}, placed_one(corners[2])));
    EXPECT_TRUE(polygon_contains({40 * kMil, 0}, placed_one(corners[3])));
    // The corner itself is cleared, the middle of each side is copper.
    std::vector<Contour> placed;
    for (const auto& p : corners)
        for (const auto& c : std::get<LocalPolygon>(p).contours) {
            Contour q;
            for (const PointF& pt : c)
                q.push_back(round_point(pt));
            placed.push_back(q);
        }
    const double k = kMil;
    EXPECT_FALSE(polygon_contains({44 * k, 29 * k}, placed));
    EXPECT_TRUE(polygon_contains({0, 27 * k}, placed));
    EXPECT_TRUE(polygon_contains({42 * k, 0}, placed));

    // 4 spokes at 0: the middle of every side is cut.
    const auto middle = standard_symbol_outline(parse("rc_ths90x60x0x4x12x10"), kMil);
    EXPECT_EQ(middle.size(), 4u);
    const BoxF b = box_of({middle[0]}); // between 0 and 90 degrees: upper right
    EXPECT_NEAR(b.x0, 6 * kMil, 1e-6);
    EXPECT_NEAR(b.y0, 6 * kMil, 1e-6);
    // 3 spokes at 45: radial spokes from the centre.
    EXPECT_EQ(standard_symbol_outline(parse("rc_ths90x60x45x3x12x10"), kMil).size(), 3u);
}

TEST(Thermals, OpenCornerBars) {
    for (const char* name : {"s_tho90x60x45x4x12", "s_tho90x60x135x4x12", "s_tho90x60x225x4x12",
                             "s_tho90x60x0x0x12", "rc_tho90x60x45x4x12x10"}) {
        const auto out = standard_symbol_outline(parse(name), kMil);
        ASSERT_EQ(out.size(), 4u) << name;
        EXPECT_EQ(std::get<LocalPolygon>(out[0]).contours[0].size(), 4u) << name;
    }
    // Bars stop gap / 2 + frame width short of every corner.
    const auto bars = standard_symbol_outline(parse("s_tho90x60x45x4x12"), kMil);
    const auto& top = std::get<LocalPolygon>(bars[0]).contours[0];
    EXPECT_EQ(top[0], (PointF{(21 - 45) * kMil, 30 * kMil}));
    EXPECT_EQ(top[2], (PointF{(45 - 21) * kMil, 45 * kMil}));
    // At 0 degrees the spokes cut the bars too: two pieces each.
    EXPECT_EQ(standard_symbol_outline(parse("s_tho90x60x0x4x12"), kMil).size(), 8u);
}

TEST(Thermals, OblongThermalEnds) {
    // Square ends: exactly the oval thermal.
    EXPECT_EQ(standard_symbol_outline(parse("oblong_ths90x50x0x4x10x10xs"), kMil),
              standard_symbol_outline(parse("o_ths90x50x0x4x10x10"), kMil));

    // Round ends without spokes: a closed chain of strokes along the middle line.
    const auto chain = standard_symbol_outline(parse("oblong_ths90x50x0x0x10x10xr"), kMil);
    ASSERT_GT(chain.size(), 8u);
    const auto& first = std::get<LocalStroke>(chain.front());
    const auto& last = std::get<LocalStroke>(chain.back());
    EXPECT_EQ(last.x2, first.x1);
    EXPECT_EQ(last.y2, first.y1);
    EXPECT_NEAR(first.half_width, 5 * kMil, 1e-9);

    // With spokes: every stroke end lies outside the bands, so the caps leave the gap clear.
    const auto cut = standard_symbol_outline(parse("oblong_ths90x50x30x4x10x10xr"), kMil);
    ASSERT_FALSE(cut.empty());
    double nearest = INFINITY;
    for (const auto& p : cut) {
        const auto& s = std::get<LocalStroke>(p);
        for (double deg : {30.0, 120.0, 210.0, 300.0})
            nearest = std::min({nearest, ray_distance({s.x1, s.y1}, deg), ray_distance({s.x2, s.y2}, deg)});
    }
    EXPECT_GT(nearest, 10 * kMil);
    EXPECT_NEAR(nearest, 10 * kMil, 1);
}

TEST(Thermals, SpokeCountIsBounded) {
    // The name parser lets rc_ths, rc_tho, o_ths and oblong_ths through with any spoke count.
    const odb::StandardSymbol rc = parse("rc_ths90x60x0x100000x0.01x10");
    EXPECT_EQ(rc.count, 100000u);
    const auto out = standard_symbol_outline(rc, kMil);
    EXPECT_LE(out.size(), kMaxThermalSpokes);
    EXPECT_FALSE(out.empty());
    EXPECT_LE(standard_symbol_outline(parse("o_ths90x50x0x4000000000x0.01x10"), kMil).size(),
              kMaxThermalSpokes);
    EXPECT_LE(standard_symbol_outline(parse("rc_tho90x60x0x4000000000x0.01x10"), kMil).size(),
              4 * kMaxThermalSpokes);
    const auto oblong = standard_symbol_outline(parse("oblong_ths90x50x0x4000000000x0.01x10xr"), kMil);
    EXPECT_LT(oblong.size(), 100000u);
}

TEST(ClipHalfPlane, KeepsTheInsideAndAddsCrossings) {
    const LocalContour sq{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    EXPECT_EQ(clip_half_plane(sq, {1, 0, 1}), (LocalContour{{1, 0}, {2, 0}, {2, 2}, {1, 2}}));
    EXPECT_EQ(clip_half_plane(sq, {1, 0, -5}), sq);
    EXPECT_TRUE(clip_half_plane(sq, {1, 0, 5}).empty());
    EXPECT_TRUE(clip_half_plane({}, {1, 0, 0}).empty());
    EXPECT_TRUE(clip_ring(sq, {}, {{1, 0, 1}}).has_value());
    EXPECT_FALSE(clip_ring(sq, {}, {{0, 1, 3}}).has_value());
    // An inner contour that keeps fewer than 3 points is left out.
    const auto ring = clip_ring(sq, {{0.5, 0.5}, {1.5, 0.5}, {1.5, 1.5}}, {{1, 0, 1.6}});
    ASSERT_TRUE(ring.has_value());
    EXPECT_EQ(ring->contours.size(), 1u);
}

TEST(Thermals, OneSpokeRingWithSpokes) {
    // A square ring with one spoke at 0: left part, right part, then the band behind the centre.
    const LocalContour outer = cornered_rect_contour({}, 10, 10), inner = cornered_rect_contour({}, 6, 6);
    const auto out = ring_with_spokes(outer, inner, 1, 0, 2);
    ASSERT_EQ(out.size(), 3u);
    const BoxF up = box_of({out[0]}), down = box_of({out[1]}), back = box_of({out[2]});
    EXPECT_DOUBLE_EQ(up.y0, 1);
    EXPECT_DOUBLE_EQ(down.y1, -1);
    EXPECT_DOUBLE_EQ(back.x0, -5);
    EXPECT_DOUBLE_EQ(back.x1, 0);
    EXPECT_DOUBLE_EQ(back.y1, 1);
    EXPECT_EQ(std::get<LocalPolygon>(out[2]).contours.size(), 2u);
    EXPECT_EQ(polygon_count(out), 3u);
}

} // namespace
} // namespace tarvek::board
