/*
 * Checks the symbol outline code against hand-worked figures: the circle segment rule and its
 * share for arcs, the builders for cornered rectangles and stadiums, the exact points of the
 * simpler standard symbols, and for every symbol kind the primitive count, box and covered area.
 * An outline is a list of primitives, each a polygon of contours or a stroke with a half width.
 * Areas and boxes are measured with the scan-line helpers of outline_test_util.h, so the reference
 * shares no code with the builders. Symbols are parsed from their names and scaled by a factor per
 * name unit, kMil or 1000 here.
 */
#include "board/shapes/outline.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "board/shapes/outline_test_util.h"
#include "board/shapes/shape_parts.h"

namespace tarvek::board {
namespace {

using namespace test;
using odb::CornerSpec;
using odb::CornerStyle;

// std::get and vector::at throw when the index or the alternative is wrong, so a wrong outline
// fails the test instead of reading bad memory.
const LocalPolygon& poly_at(const std::vector<LocalPrimitive>& v, std::size_t i) {
    return std::get<LocalPolygon>(v.at(i));
}
const LocalStroke& stroke_at(const std::vector<LocalPrimitive>& v, std::size_t i) {
    return std::get<LocalStroke>(v.at(i));
}

// [SECTION] Circle segment rule

TEST(CircleSegmentCount, KnownRadii) {
    // Worked example of the rule, r = 1e6: the limit is min(2% × r, 1000) = 1000, so cos(π/n) ≥
    // 0.999 gives n ≥ 70.3, and the count is 71. Below r = 50000 the 2% bound alone gives fewer
    // than 16 segments, so the floor of 16 holds. The cap is 512. Zero, negative and NaN radii
    // give 4.
    const struct {
        double r;
        std::uint64_t n;
    } cases[] = {{1e-9, 16},     {1, 16},   {1000, 16}, {50000, 16},
                 {100000, 23},   {1e6, 71}, {1e7, 223}, {1e9, 512},
                 {1e15, 512},    {0, 4},    {-5, 4},    {std::numeric_limits<double>::quiet_NaN(), 4},
                 {INFINITY, 512}};
    for (const auto& c : cases)
        EXPECT_EQ(circle_segment_count(c.r), c.n) << "r = " << c.r;
}

TEST(CircleSegmentCount, SagittaWithinTwoPercentAndOneMicrometre) {
    // The radii grow by 7% per step from 0.5 to 1e11, which covers the floor of 16, the 2% zone,
    // the 1000 zone and the cap of 512.
    for (double r = 0.5; r < 1e11; r *= 1.07) {
        const std::uint64_t n = circle_segment_count(r);
        ASSERT_GE(n, 16u) << r;
        ASSERT_LE(n, 512u) << r;
        // The sagitta is the greatest gap between a chord of n equal segments and the arc it cuts
        // across.
        const double sagitta = r * (1 - std::cos(kPiT / static_cast<double>(n)));
        // Once the cap of 512 applies, the limit can no longer be met, so only counts below the
        // cap are checked.
        if (n < 512) {
            EXPECT_LE(sagitta, std::min(0.02 * r, 1000.0) * (1 + 1e-9)) << "r = " << r;
            // One segment fewer would break the limit: the count is the smallest that keeps it.
            if (n > 16) {
                const double coarser = r * (1 - std::cos(kPiT / static_cast<double>(n - 1)));
                EXPECT_GT(coarser, std::min(0.02 * r, 1000.0) * (1 - 1e-9)) << "r = " << r;
            }
        }
    }
}

// The contour has 71 points with no closing duplicate. It starts at the centre plus r on x and
// runs counter-clockwise.
TEST(FullCircle, PointsOnTheCircleCounterClockwiseFromPlusX) {
    const LocalContour c = shapes::full_circle(10, 20, 1e6);
    ASSERT_EQ(c.size(), 71u);
    EXPECT_DOUBLE_EQ(c[0].x, 10 + 1e6);
    EXPECT_DOUBLE_EQ(c[0].y, 20);
    EXPECT_GT(c[1].y, 20); // counter-clockwise
    for (const PointF& p : c)
        EXPECT_NEAR(std::hypot(p.x - 10, p.y - 20), 1e6, 1e-6);
    // A zero radius still gives the 4-point minimum, all on the centre. A negative radius does the
    // same.
    const LocalContour zero = shapes::full_circle(3, 4, 0);
    EXPECT_EQ(zero, (LocalContour{{3, 4}, {3, 4}, {3, 4}, {3, 4}}));
    EXPECT_EQ(shapes::full_circle(3, 4, -2).size(), 4u);
}

TEST(ArcRule, ShareOfTheFullCircle) {
    const double r = 1e6; // 71 segments per circle
    // The sweep takes its share of the 71 segments and rounds up: π/2 gives 17.75, so 18. A sweep
    // of −π gives 36, because the sign is dropped.
    EXPECT_EQ(shapes::arc_segments(shapes::kPi / 2, r), 18u);
    EXPECT_EQ(shapes::arc_segments(-shapes::kPi, r), 36u);
    EXPECT_EQ(shapes::arc_segments(0, r), 1u);
    // A zero radius falls back to the 4-segment circle: a quarter turn needs 1 segment and a half
    // turn 2.
    EXPECT_EQ(shapes::arc_segments(shapes::kPi / 2, 0), 1u);
    EXPECT_EQ(shapes::arc_segments(shapes::kPi, 0), 2u);
    // Absurd sweeps (from absurd angles) stay bounded.
    EXPECT_EQ(shapes::arc_segments(1e300, r), 142u);
    EXPECT_EQ(shapes::arc_segments(std::numeric_limits<double>::quiet_NaN(), r), 1u);
    LocalContour arc;
    shapes::append_arc(arc, 0, 0, r, 0, shapes::kPi / 2);
    // 18 segments give 19 points: both ends of the arc are appended, and the last lands on (0, r).
    ASSERT_EQ(arc.size(), 19u);
    EXPECT_NEAR(arc.back().x, 0, 1e-6);
    EXPECT_NEAR(arc.back().y, r, 1e-6);
}

// [SECTION] Contour builders

TEST(CorneredRect, PlainRoundedChamfered) {
    // A plain rectangle gives its 4 corners, counter-clockwise from the top right. The corner
    // flags count from that corner: top right, top left, bottom left, bottom right.
    EXPECT_EQ(cornered_rect_contour(CornerSpec{}, 40, 20),
              (LocalContour{{20, 10}, {-20, 10}, {-20, -10}, {20, -10}}));

    // Chamfer on corners 1 and 3 only (mask 5).
    const CornerSpec ch{3, {true, false, true, false}, CornerStyle::Chamfered};
    // Each chamfered corner turns into two points, each 3 from the corner. Plain corners keep one
    // point.
    EXPECT_EQ(cornered_rect_contour(ch, 40, 20),
              (LocalContour{{20, 7}, {17, 10}, {-20, 10}, {-20, -7}, {-17, -10}, {20, -10}}));

    // Rounded all four, radius 300,000 nm: 39 segments per circle, 10 per quarter, 11 points per corner.
    const CornerSpec rd{300000, {true, true, true, true}, CornerStyle::Rounded};
    const LocalContour c = cornered_rect_contour(rd, 2e6, 1e6);
    ASSERT_EQ(circle_segment_count(300000), 39u);
    // A quarter turn at 39 segments per circle takes ceil(9.75) = 10 segments. That gives 11
    // points per corner and 44 in all.
    ASSERT_EQ(c.size(), 44u);
    // The first corner's arc begins on the right side, 300000 below the top, and ends on the top
    // edge at index 10.
    EXPECT_NEAR(c[0].x, 1e6, 1e-6);
    EXPECT_NEAR(c[0].y, 0.5e6 - 300000, 1e-6);
    EXPECT_NEAR(c[c.size() / 4 - 1].x, 1e6 - 300000, 1e-6);
    EXPECT_NEAR(c[c.size() / 4 - 1].y, 0.5e6, 1e-6);
}

TEST(CorneredRect, SizeLimitedToHalfTheShorterSideAndNegativeIsPlain) {
    const CornerSpec big{5000, {true, true, true, true}, CornerStyle::Chamfered};
    const LocalContour c = cornered_rect_contour(big, 40, 20);
    // Size 10 = half the height: the two chamfer points of a side meet and stand twice.
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0], (PointF{20, 0}));
    EXPECT_EQ(c[1], (PointF{10, 10}));
    EXPECT_EQ(c[3], (PointF{-20, 0}));
    EXPECT_EQ(c[4], (PointF{-20, 0}));
    const CornerSpec neg{-4, {true, true, true, true}, CornerStyle::Rounded};
    // A negative or NaN corner size gives the plain 4-point rectangle.
    EXPECT_EQ(cornered_rect_contour(neg, 40, 20).size(), 4u);
    const CornerSpec nan{
        std::numeric_limits<double>::quiet_NaN(), {true, true, true, true}, CornerStyle::Rounded};
    EXPECT_EQ(cornered_rect_contour(nan, 40, 20).size(), 4u);
}

TEST(Stadium, HorizontalVerticalAndRound) {
    const LocalContour h = stadium_contour(6e6, 2e6); // r = 1,000,000: 71 per circle, 36 per half
    // The end radius is half the shorter side. Each end is a half turn of 36 segments, so 37
    // points per end and 74 in all.
    const std::size_t k = shapes::arc_segments(shapes::kPi, 1e6);
    ASSERT_EQ(k, 36u);
    ASSERT_EQ(h.size(), 2 * (k + 1));
    EXPECT_NEAR(h[0].x, 2e6, 1e-6); // right end starts at its bottom
    EXPECT_NEAR(h[0].y, -1e6, 1e-6);
    // Index 18 is the middle of the right end: centre 2e6 plus radius 1e6 gives the extreme x of
    // 3e6.
    EXPECT_NEAR(h[k / 2].x, 3e6, 1e-6);
    EXPECT_NEAR(h[k + 1].x, -2e6, 1e-6); // left end starts at its top
    EXPECT_NEAR(h[k + 1].y, 1e6, 1e-6);

    // When the shape is taller than wide the ends go on top and bottom. The same 36 segments
    // apply, because the radius is again 1e6.
    const LocalContour v = stadium_contour(2e6, 6e6);
    EXPECT_NEAR(v[0].x, 1e6, 1e-6); // top end starts on its right
    EXPECT_NEAR(v[0].y, 2e6, 1e-6);
    EXPECT_NEAR(v[k / 2].y, 3e6, 1e-6);
    EXPECT_NEAR(v[k + 1].x, -1e6, 1e-6);
    EXPECT_NEAR(v[k + 1].y, -2e6, 1e-6);

    // Equal sides: a circle drawn as two halves, the points at +-90 degrees twice.
    const LocalContour o = stadium_contour(2e6, 2e6);
    // With equal sides the two straight edges have zero length, so each half's end point repeats
    // the next half's start.
    EXPECT_NEAR(o[k].x, o[k + 1].x, 1e-6);
    EXPECT_NEAR(o[k].y, o[k + 1].y, 1e-6);
    EXPECT_NEAR(o[2 * k + 1].y, o[0].y, 1e-6);
}

// [SECTION] Basic kinds

TEST(BasicKinds, RoundHoleOvalAreStrokes) {
    // Round symbols and round holes become zero-length strokes whose half width is the radius: r20
    // is 20 mil across, so 10 × 25400 = 254000.
    EXPECT_EQ(stroke_at(standard_symbol_outline(parse("r20"), kMil), 0), (LocalStroke{254000, 0, 0, 0, 0}));
    EXPECT_EQ(stroke_at(standard_symbol_outline(parse("r0"), kMil), 0), (LocalStroke{0, 0, 0, 0, 0}));
    EXPECT_EQ(stroke_at(standard_symbol_outline(parse("hole20xnx1x1"), kMil), 0),
              (LocalStroke{254000, 0, 0, 0, 0}));
    // An oval becomes a stroke along its longer side. Half width is half the shorter side (5 ×
    // 1000), and each end lies (30 − 10) / 2 = 10 from the centre. An equal-sided oval becomes a
    // dot.
    EXPECT_EQ(stroke_at(standard_symbol_outline(parse("oval30x10"), 1000), 0),
              (LocalStroke{5000, -10000, 0, 10000, 0}));
    EXPECT_EQ(stroke_at(standard_symbol_outline(parse("oval10x30"), 1000), 0),
              (LocalStroke{5000, 0, -10000, 0, 10000}));
    EXPECT_EQ(stroke_at(standard_symbol_outline(parse("oval10x10"), 1000), 0),
              (LocalStroke{5000, 0, 0, 0, 0}));
    // A null symbol has no outline at all.
    EXPECT_TRUE(standard_symbol_outline(parse("null7"), kMil).empty());
}

TEST(BasicKinds, PolygonPointsInOrder) {
    const struct {
        const char* name;
        LocalContour points;
    } cases[] = {
        {"di40x20", {{20, 0}, {0, 10}, {-20, 0}, {0, -10}}},
        {"oct40x20x5", {{20, 5}, {15, 10}, {-15, 10}, {-20, 5}, {-20, -5}, {-15, -10}, {15, -10}, {20, -5}}},
        {"hex_l40x20x5", {{20, 0}, {15, 10}, {-15, 10}, {-20, 0}, {-15, -10}, {15, -10}}},
        {"hex_s20x40x5", {{10, 15}, {0, 20}, {-10, 15}, {-10, -15}, {0, -20}, {10, -15}}},
        {"tri40x20", {{-20, -10}, {20, -10}, {0, 10}}},
        {"s10", {{5, 5}, {-5, 5}, {-5, -5}, {5, -5}}},
        {"rect40x20xc5x24", {{20, 10}, {-15, 10}, {-20, 5}, {-20, -10}, {15, -10}, {20, -5}}},
    };
    // The scale is 1.0 here, so each point can be compared exactly with the numbers in the name.
    // rect40x20xc5x24 chamfers corners 2 and 4, the top left and bottom right.
    for (const auto& c : cases) {
        const auto out = standard_symbol_outline(parse(c.name), 1.0);
        ASSERT_EQ(out.size(), 1u) << c.name;
        ASSERT_EQ(poly_at(out, 0).contours.size(), 1u) << c.name;
        EXPECT_EQ(poly_at(out, 0).contours[0], c.points) << c.name;
    }
    const auto bfs = standard_symbol_outline(parse("bfs20"), 1.0);
    ASSERT_EQ(bfs.size(), 2u);
    // A square butterfly is two squares with a corner at the origin, one upper left and one lower
    // right.
    EXPECT_EQ(poly_at(bfs, 0).contours[0], (LocalContour{{0, 0}, {0, 10}, {-10, 10}, {-10, 0}}));
    EXPECT_EQ(poly_at(bfs, 1).contours[0], (LocalContour{{0, 0}, {0, -10}, {10, -10}, {10, 0}}));
}

TEST(BasicKinds, DonutsShrinkTheInnerCorner) {
    // Rounded outer corner 20 with ring width 12: inner corner 8.
    const auto rc = standard_symbol_outline(parse("donut_rc90x60x12xr20"), kMil);
    ASSERT_EQ(poly_at(rc, 0).contours.size(), 2u);
    const LocalContour& inner = poly_at(rc, 0).contours[1];
    // Integer division: points per inner corner are a quarter of the circle count for an 8 mil
    // radius, plus one.
    const std::size_t per = circle_segment_count(8 * kMil) / 4 + 1;
    ASSERT_EQ(inner.size(), 4 * per);
    // The hole's first point lies on its right side, at x = 33, and one inner corner radius below
    // its top, at y = 18 − 8.
    EXPECT_NEAR(inner[0].x, 33 * kMil, 1e-6);
    EXPECT_NEAR(inner[0].y, (18 - 8) * kMil, 1e-6);
    // Chamfered: inner size = 15 - 0.414 x 15.
    const auto s = standard_symbol_outline(parse("donut_s90x60xc15"), 1.0);
    const LocalContour& in = poly_at(s, 0).contours[1];
    ASSERT_EQ(in.size(), 8u);
    // The ring width is (90 − 60) / 2 = 15, and the inner chamfer is measured down from the hole's
    // top edge at 30.
    EXPECT_NEAR(in[0].y, 30 - (15 - 0.414 * 15), 1e-12);
    // Rounded size smaller than the ring width: the inner corner is plain.
    const auto small = standard_symbol_outline(parse("donut_s90x60xr10"), kMil);
    // A rounded size of 10 is below the ring width of 15, so the inner corner is plain.
    EXPECT_EQ(poly_at(small, 0).contours[1].size(), 4u);
    // Round donut without a hole: the inner circle is 4 points on the centre.
    const auto r = standard_symbol_outline(parse("donut_r20x0"), kMil);
    // An inner diameter of 0 gives the zero-radius circle: 4 points on the centre.
    EXPECT_EQ(poly_at(r, 0).contours[1], (LocalContour{{0, 0}, {0, 0}, {0, 0}, {0, 0}}));
}

TEST(BasicKinds, MoireRingsAndCrosshair) {
    const auto m = standard_symbol_outline(parse("moire10x5x3x2x100x0"), 1000);
    // Three rings plus two crosshair lines make 5 primitives.
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(poly_at(m, 0).contours[1].size(), 4u); // ring 0 is a disc
    // The ring pitch is ring width 10 plus gap 5. So ring 1 spans radius 15 to 25 and ring 2 has
    // its outer edge at 40, all × 1000.
    EXPECT_NEAR(poly_at(m, 1).contours[0][0].x, 25000, 1e-6);
    EXPECT_NEAR(poly_at(m, 1).contours[1][0].x, 15000, 1e-6);
    EXPECT_NEAR(poly_at(m, 2).contours[0][0].x, 40000, 1e-6);
    // A line of width 2 and length 100 is a stroke of half width 1000 running from −50000 to
    // 50000. The second line is turned 90°, so only near-zero x is checked.
    EXPECT_EQ(stroke_at(m, 3), (LocalStroke{1000, -50000, 0, 50000, 0}));
    const LocalStroke s2 = stroke_at(m, 4);
    EXPECT_NEAR(s2.x1, 0, 1e-9);
    EXPECT_NEAR(s2.y1, -50000, 1e-9);
    EXPECT_NEAR(s2.y2, 50000, 1e-9);

    // The ring count is capped at 64, so 64 rings plus 2 lines. Zero rings leave only the lines.
    EXPECT_EQ(standard_symbol_outline(parse("moire10x5x1000x2x100x0"), 1000).size(), 66u); // 64 rings
    EXPECT_EQ(standard_symbol_outline(parse("moire10x5x0x2x100x0"), 1000).size(), 2u);
}

TEST(BasicKinds, ButterflyAndHalfOval) {
    const auto b = standard_symbol_outline(parse("bfr80"), kMil);
    const std::size_t k = shapes::arc_segments(shapes::kPi / 2, 40 * kMil);
    // Each quarter disc is its centre plus an arc of k segments, k + 1 points, so k + 2 points in
    // all.
    ASSERT_EQ(poly_at(b, 0).contours[0].size(), k + 2);
    EXPECT_NEAR(poly_at(b, 0).contours[0][1].y, 40 * kMil, 1e-6);  // starts at the top
    EXPECT_NEAR(poly_at(b, 1).contours[0][1].y, -40 * kMil, 1e-6); // starts at the bottom
    const auto h = standard_symbol_outline(parse("oval_h90x50"), kMil);
    const LocalContour& c = poly_at(h, 0).contours[0];
    // The half oval keeps a flat left end from (−45, −25) to (−45, 25). Its right end is round,
    // centred at 45 − 25 = 20.
    EXPECT_EQ(c.front(), (PointF{-45 * kMil, -25 * kMil}));
    EXPECT_EQ(c.back(), (PointF{-45 * kMil, 25 * kMil}));
    EXPECT_NEAR(c[1].x, 20 * kMil, 1e-6);
}

// [SECTION] Every kind: counts, box and area

struct KindCase {
    const char* name;
    std::size_t primitives;
    // Worked areas use mil²: the outline's area in local units is divided by kMil².
    std::function<double()> area; // mil^2; negative: not checked
    double w, h;                  // the box of the outline, mils
};

// A square of side r minus its quarter disc. For r = 15: 225 − 176.7 ≈ 48.3 mil².
double quarter_corner(double r) {
    return r * r - kPiT * r * r / 4;
} // area a rounded corner takes off

// The area of a round-capped stroke of radius r whose centre line has length len.
double capsule(double r, double len) {
    return kPiT * r * r + 2 * r * len;
}

TEST(AllKinds, CountsBoxesAndAreas) {
    const double pi = kPiT;
    // One entry per symbol kind, in the order of odb::SymbolKind. A width or height of −1 skips
    // the box check, and a negative area skips the area check.
    const KindCase cases[] = {
        {"r80", 1, [&] { return pi * 1600; }, 80, 80},
        {"s80", 1, [] { return 6400.0; }, 80, 80},
        {"rect90x60xr15x13", 1, [] { return 5400 - 2 * quarter_corner(15); }, 90, 60},
        {"oval90x50", 1, [] { return capsule(25, 40); }, 90, 50},
        {"di90x60", 1, [] { return 2700.0; }, 90, 60},
        {"oct90x70x20", 1, [] { return 6300.0 - 800; }, 90, 70},
        {"donut_r90x50", 1, [&] { return pi * (2025 - 625); }, 90, 90},
        {"donut_s90x60xc15", 1,
         [] {
             double s = 15 - 0.414 * 15;
             return 8100 - 2 * 225 - (3600 - 2 * s * s);
         },
         90, 90},
        {"donut_sr90x50", 1, [&] { return 8100 - pi * 625; }, 90, 90},
        {"donut_rc90x60x12xr20", 1,
         [] { return 5400 - 4 * quarter_corner(20) - (66 * 36 - 4 * quarter_corner(8)); }, 90, 60},
        {"donut_o90x50x12", 1, [] { return capsule(25, 40) - capsule(13, 40); }, 90, 50},
        {"hex_l90x60x20", 1, [] { return 4200.0; }, 90, 60},
        {"hex_s60x90x20", 1, [] { return 4200.0; }, 60, 90},
        {"bfr90", 2, [&] { return pi * 2025 / 2; }, 90, 90},
        {"bfs90", 2, [] { return 4050.0; }, 90, 90},
        {"tri90x70", 1, [] { return 3150.0; }, 90, 70},
        {"oval_h90x50", 1, [&] { return 65 * 50 + pi * 625 / 2; }, 90, 50},
        // Round thermal: four arcs of round-capped strokes along the middle line.
        {"thr90x60x45x4x12", 40,
         [&] {
             // Middle radius 37.5 = (45 + 30) / 2. An arc stops where its round cap of radius 7.5
             // meets the gap edge 6 from the spoke axis, 13.5 in all. Each of the 4 arcs is a band
             // of width 15 along 37.5 × (π/2 − 2b), plus one full cap.
             double b = std::asin(13.5 / 37.5);
             return 4 * (37.5 * (pi / 2 - 2 * b) * 15 + pi * 56.25);
         },
         -1, -1},
        {"ths90x60x45x4x12", 1, [] { return -1.0; }, -1, -1},
        {"s_ths90x60x45x4x12xr10", 4, [] { return -1.0; }, 90, 90},
        {"s_tho90x60x0x4x12", 8,
         [] {
             double m = 6 + 15;
             return 4 * 15 * (90 - 2 * m - 12);
         },
         90, 90},
        {"s_thr90x60x0x4x12", 4,
         [&] {
             double e = 13.5 * std::sqrt(2.0);
             return 4 * capsule(7.5, 2 * (37.5 - e));
         },
         -1, -1},
        {"sr_ths90x60x45x4x12", 4, [] { return -1.0; }, 90, 90},
        {"rc_ths90x60x45x4x12x10", 4, [] { return -1.0; }, -1, -1},
        {"rc_tho90x60x0x4x12x10", 8,
         [] {
             double m = 16;
             return 2 * 10 * (90 - 2 * m - 12) + 2 * 10 * (60 - 2 * m - 12);
         },
         90, 60},
        {"o_ths90x50x0x4x10x10", 4, [] { return -1.0; }, -1, 50},
        {"oblong_ths90x50x0x4x10x10xr", 44, [] { return -1.0; }, -1, -1},
        {"hplate90x60x20", 1, [] { return 5400.0 - 600; }, 90, 60},
        {"rhplate90x60x20", 1, [] { return 5400.0 - 600; }, 90, 60},
        {"fhplate90x60x15x20", 1, [] { return 5400.0 - 300; }, 90, 60},
        {"radhplate90x60x30", 1, [&] { return 82.5 * 60 + pi * 56.25 - pi * 225 / 2; }, 90, 60},
        {"dshape90x60x20", 1,
         [] {
             double R = 32.5;
             return 4200 + R * R * std::acos(12.5 / R) - 12.5 * 30;
         },
         90, 60},
        {"cross90x80x15x15x40x60xs10", 6, [] { return 90 * 15 + 80 * 15 - 225 + 4 * quarter_corner(10); }, 90,
         80},
        {"dogbone90x80x20x20x50xs10", 7, [] { return 2 * 90 * 20 + 20 * 40 + 4 * quarter_corner(10); }, 90,
         80},
        {"dpack90x60x10x10x3x2x5", 6, [] { return 6 * (70.0 / 3 * 25 - 4 * quarter_corner(5)); }, 90, 60},
        {"el90x50", 1, [&] { return pi * 45 * 25; }, 90, 50},
        {"moire8x8x3x4x90x30", 5, [] { return -1.0; }, -1, -1},
        {"hole60xpx2x2", 1, [&] { return pi * 900; }, 60, 60},
        {"null1", 0, [] { return -1.0; }, -1, -1},
    };
    // Together with the check below, this makes position i in the table hold kind i, so a new kind
    // cannot be skipped silently.
    ASSERT_EQ(std::size(cases), odb::kSymbolKindCount);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const KindCase& c = cases[i];
        const odb::StandardSymbol sym = parse(c.name);
        ASSERT_EQ(static_cast<std::size_t>(sym.kind), i) << c.name;
        const auto out = standard_symbol_outline(sym, kMil);
        EXPECT_EQ(out.size(), c.primitives) << c.name;
        const BoxF b = box_of(out);
        if (c.w >= 0) {
            EXPECT_NEAR((b.x1 - b.x0) / kMil, c.w, 1e-6) << c.name;
        }
        if (c.h >= 0) {
            EXPECT_NEAR((b.y1 - b.y0) / kMil, c.h, 1e-6) << c.name;
        }
        if (c.w >= 0 && c.h >= 0) { // centred on the origin
            EXPECT_NEAR((b.x0 + b.x1) / kMil, 0, 1e-6) << c.name;
            EXPECT_NEAR((b.y0 + b.y1) / kMil, 0, 1e-6) << c.name;
        }
        const double want = c.area();
        if (want >= 0) {
            // The 0.4% relative tolerance absorbs both the polygon approximation of curves and the
            // scan-line error of the reference.
            EXPECT_NEAR(covered_area(out) / (kMil * kMil), want, want * 0.004) << c.name;
        }
    }
}

// Turns a contour in local units back into mils, the units the reference contours below are
// written in.
LocalContour mils(LocalContour c) {
    for (PointF& p : c)
        p = {p.x / kMil, p.y / kMil};
    return c;
}

TEST(AllKinds, ThermalsAreTheRingMinusTheSpokeBands) {
    // Reference: a fine ring with long bands of the gap's width cut out from the centre.
    const struct {
        const char* name;
        LocalContour outer, inner;
        std::uint32_t n;
        double angle, gap;
    } cases[] = {
        {"ths90x60x45x4x12", fine_circle(45), fine_circle(30), 4, 45, 12},
        {"ths90x60x10x3x20", fine_circle(45), fine_circle(30), 3, 10, 20},
        {"ths90x60x0x1x12", fine_circle(45), fine_circle(30), 1, 0, 12},
        {"ths90x20x0x4x30", fine_circle(45), fine_circle(10), 4, 0, 30},
        {"ths90x50x0x12x10", fine_circle(45), fine_circle(25), 12, 0, 10},
        {"s_ths90x60x0x4x12",
         {{45, 45}, {-45, 45}, {-45, -45}, {45, -45}},
         {{30, 30}, {-30, 30}, {-30, -30}, {30, -30}},
         4,
         0,
         12},
        {"s_ths90x60x30x6x8",
         {{45, 45}, {-45, 45}, {-45, -45}, {45, -45}},
         {{30, 30}, {-30, 30}, {-30, -30}, {30, -30}},
         6,
         30,
         8},
        {"sr_ths90x60x45x4x12", {{45, 45}, {-45, 45}, {-45, -45}, {45, -45}}, fine_circle(30), 4, 45, 12},
        {"rc_ths90x60x0x4x12x10",
         {{45, 30}, {-45, 30}, {-45, -30}, {45, -30}},
         {{35, 20}, {-35, 20}, {-35, -20}, {35, -20}},
         4,
         0,
         12},
        {"rc_ths90x60x45x3x12x10",
         {{45, 30}, {-45, 30}, {-45, -30}, {45, -30}},
         {{35, 20}, {-35, 20}, {-35, -20}, {35, -20}},
         3,
         45,
         12},
        {"o_ths90x50x0x4x10x10", mils(stadium_contour(90 * kMil, 50 * kMil)),
         mils(stadium_contour(70 * kMil, 30 * kMil)), 4, 0, 10},
        {"oblong_ths90x50x30x2x10x10xs", mils(stadium_contour(90 * kMil, 50 * kMil)),
         mils(stadium_contour(70 * kMil, 30 * kMil)), 2, 30, 10},
    };
    for (const auto& c : cases) {
        const auto out = standard_symbol_outline(parse(c.name), kMil);
        // The ring is one polygon of two contours. Even-odd filling makes the inner contour a
        // hole.
        std::vector<LocalPrimitive> ring{LocalPolygon{{c.outer, c.inner}}};
        std::vector<LocalContour> holes;
        // The bands are 1000 mils long, far beyond the 45-mil outer edge, so each one cuts clean
        // through the ring.
        for (LocalContour band : spoke_bands(c.n, c.angle, c.gap, 1000))
            holes.push_back(band);
        const double want = covered_area(ring, holes);
        EXPECT_NEAR(covered_area(out) / (kMil * kMil), want, want * 0.004) << c.name;
    }
}

TEST(AllKinds, OutOfRangeInputsDoNotAbort) {
    odb::StandardSymbol s;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t k = 0; k < odb::kSymbolKindCount; ++k) {
        // Each kind is fed every value as NaN, negative, zero, infinite and huge, with counts and
        // rows near the top of 32 bits. The outline must still come back.
        for (double v : {nan, -5.0, 0.0, static_cast<double>(INFINITY), 1e300}) {
            s.kind = static_cast<odb::SymbolKind>(k);
            s.values.fill(v);
            s.value_count = 7;
            s.count = 4000000000u;
            s.rows = 4000000000u;
            s.corner = CornerSpec{v, {true, true, true, true}, CornerStyle::Rounded};
            const auto out = standard_symbol_outline(s, 1000);
            std::size_t points = 0;
            for (const auto& p : out)
                if (const auto* poly = std::get_if<LocalPolygon>(&p))
                    for (const auto& c : poly->contours)
                        points += c.size();
            // The total output, contour points plus primitives, must stay under 3,000,000, so
            // absurd inputs cannot make it grow without bound.
            EXPECT_LE(points + out.size(), 3000000u) << k << " " << v;
        }
    }
}

} // namespace
} // namespace tarvek::board
