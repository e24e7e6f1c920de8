#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "board/shapes/outline.h"
#include "board/shapes/outline_test_util.h"
#include "board/shapes/shape_parts.h"

namespace tarvek::board {
namespace {

using namespace test;
using namespace shapes;
using odb::EndStyle;

const LocalContour& contour0(const std::vector<LocalPrimitive>& v, std::size_t i = 0) {
    return std::get<LocalPolygon>(v.at(i)).contours.at(0);
}

TEST(Bars, SquareAndRoundEnds) {
    const auto sq = bar_primitive(EndStyle::Square, {-10, 2}, {10, 2}, 4);
    EXPECT_EQ(std::get<LocalPolygon>(sq).contours[0], (LocalContour{{-10, 0}, {10, 0}, {10, 4}, {-10, 4}}));
    const auto vert = bar_primitive(EndStyle::Square, {3, -10}, {3, 10}, 4);
    EXPECT_EQ(std::get<LocalPolygon>(vert).contours[0], (LocalContour{{1, -10}, {5, -10}, {5, 10}, {1, 10}}));
    // Round: the caps end at a and b.
    EXPECT_EQ(std::get<LocalStroke>(bar_primitive(EndStyle::Round, {-10, 2}, {10, 2}, 4)),
              (LocalStroke{2, -8, 2, 8, 2}));
    // Shorter than its width: a round dot of diameter width at the middle.
    EXPECT_EQ(std::get<LocalStroke>(bar_primitive(EndStyle::Round, {0, 0}, {0, 2}, 4)),
              (LocalStroke{2, 0, 1, 0, 1}));
}

TEST(Fillets, InnerCornerFilletRunsFromOneBarToTheOther) {
    for (const double sx : {1.0, -1.0}) {
        for (const double sy : {1.0, -1.0}) {
            const auto f = inner_corner_fillet({10, 20}, sx, sy, 4);
            ASSERT_TRUE(f.has_value());
            const LocalContour& c = std::get<LocalPolygon>(*f).contours[0];
            ASSERT_EQ(c.size(), 2 + arc_segments(kPi / 2, 4));
            EXPECT_EQ(c[0], (PointF{10, 20}));
            EXPECT_NEAR(c[1].x, 10 + sx * 4, 1e-12);
            EXPECT_NEAR(c[1].y, 20, 1e-12);
            EXPECT_NEAR(c.back().x, 10, 1e-12);
            EXPECT_NEAR(c.back().y, 20 + sy * 4, 1e-12);
            // Counter-clockwise for (+,+) and (-,-), clockwise otherwise.
            double twice_area = 0;
            for (std::size_t i = 0; i < c.size(); ++i) {
                const PointF a = c[i], b = c[(i + 1) % c.size()];
                twice_area += a.x * b.y - b.x * a.y;
            }
            EXPECT_EQ(twice_area > 0, sx * sy > 0);
            EXPECT_NEAR(std::abs(twice_area) / 2, 16 - kPi * 4, 0.5);
        }
    }
    EXPECT_FALSE(inner_corner_fillet({0, 0}, 1, 1, 0).has_value());
    EXPECT_FALSE(inner_corner_fillet({0, 0}, 1, 1, INFINITY).has_value());
    EXPECT_FALSE(inner_corner_fillet({0, 0}, 1, 1, NAN).has_value());
}

TEST(Fillets, VertexFilletTangentAndLimitedToHalfAnEdge) {
    // Right-angle left turn at (10, 0) coming from (0, 0), going to (10, 10).
    LocalContour out;
    fillet_vertex({0, 0}, {10, 0}, {10, 10}, 3, out);
    ASSERT_EQ(out.size(), arc_segments(kPi / 2, 3) + 1);
    EXPECT_NEAR(out.front().x, 7, 1e-12);
    EXPECT_NEAR(out.front().y, 0, 1e-12);
    EXPECT_NEAR(out.back().x, 10, 1e-12);
    EXPECT_NEAR(out.back().y, 3, 1e-12);
    for (const PointF& p : out)
        EXPECT_NEAR(std::hypot(p.x - 7, p.y - 3), 3, 1e-9);

    // A radius larger than the edges allow takes half the shorter edge.
    out.clear();
    fillet_vertex({0, 0}, {10, 0}, {10, 4}, 100, out);
    EXPECT_NEAR(out.front().x, 8, 1e-12);
    EXPECT_NEAR(out.back().y, 2, 1e-12);

    // Right turn: the centre on the right of the incoming edge.
    out.clear();
    fillet_vertex({0, 0}, {10, 0}, {10, -10}, 3, out);
    EXPECT_NEAR(out.back().y, -3, 1e-12);
    for (const PointF& p : out)
        EXPECT_NEAR(std::hypot(p.x - 7, p.y + 3), 3, 1e-9);

    // Straight on, zero radius or zero-length edge: the vertex itself.
    for (double r : {3.0, 0.0, -1.0, static_cast<double>(NAN)}) {
        out.clear();
        fillet_vertex({0, 0}, {10, 0}, r == 3.0 ? PointF{20, 0} : PointF{10, 10}, r, out);
        EXPECT_EQ(out, (LocalContour{{10, 0}})) << r;
    }
}

TEST(Plates, CornersTakeTheirRadius) {
    // hplate with the cut equal to half the height: a right-angled tip, never filleted; the two
    // 135-degree cut corners take the obtuse radius; the left corners stay.
    const auto tip = standard_symbol_outline(parse("hplate90x60x30x5x8"), kMil);
    const LocalContour& c = contour0(tip);
    // The turn angle as the fillet computes it (pi / 4 up to rounding).
    const double turn = std::acos(std::clamp(60.0 * 30 / (60 * std::hypot(30.0, 30.0)), -1.0, 1.0));
    const std::size_t k = arc_segments(turn, 8 * kMil) + 1;
    ASSERT_EQ(c.size(), 3 + 2 * k);
    EXPECT_EQ(c[0], (PointF{-45 * kMil, -30 * kMil}));
    EXPECT_EQ(c[1 + k], (PointF{45 * kMil, 0}));
    EXPECT_EQ(c.back(), (PointF{-45 * kMil, 30 * kMil}));

    // Without radii: the five points.
    EXPECT_EQ(contour0(standard_symbol_outline(parse("hplate90x60x20"), 1.0)),
              (LocalContour{{-45, -30}, {25, -30}, {45, 0}, {25, 30}, {-45, 30}}));
    // rhplate: the notch vertex is reflex and takes the obtuse radius; the right corners are acute.
    const auto rh = standard_symbol_outline(parse("rhplate90x60x20x0x5"), kMil);
    const LocalContour& r = contour0(rh);
    EXPECT_EQ(r.size(), 4 + arc_segments(2 * std::atan(20.0 / 30), 5 * kMil) + 1);
    EXPECT_EQ(contour0(standard_symbol_outline(parse("fhplate90x60x15x20"), 1.0)),
              (LocalContour{{-45, -30}, {25, -30}, {45, -15}, {45, 15}, {25, 30}, {-45, 30}}));
}

TEST(Plates, RadiusedPlateAndDShape) {
    // radhplate: two convex half circles of (h - mouth) / 4 and the notch of half the mouth.
    const auto rad = standard_symbol_outline(parse("radhplate90x60x30"), kMil);
    const LocalContour& c = contour0(rad);
    const std::size_t kc = (circle_segment_count(7.5 * kMil) + 1) / 2, kn = arc_segments(kPi, 15 * kMil);
    ASSERT_EQ(c.size(), 2 + 2 * (kc + 1) + kn + 1);
    EXPECT_NEAR(c[1].x, 37.5 * kMil, 1e-6);
    EXPECT_NEAR(c[1].y, -30 * kMil, 1e-6);
    EXPECT_NEAR(c[1 + kc / 2].x, 45 * kMil, 1e-6); // rightmost point of the lower half circle
    EXPECT_NEAR(c[1 + kc + 1 + kn / 2].x, (37.5 - 15) * kMil, 1e-6); // the notch's deepest point
    EXPECT_NEAR(c[1 + kc + 1 + kn / 2].y, 0, 1e-6);

    // dshape with no relief is a plain rectangle; with relief = hh its end is a half circle.
    EXPECT_EQ(contour0(standard_symbol_outline(parse("dshape90x60x0"), 1.0)),
              (LocalContour{{-45, -30}, {45, -30}, {45, 30}, {-45, 30}}));
    const auto half = standard_symbol_outline(parse("dshape90x60x30"), kMil);
    const LocalContour& h = contour0(half);
    ASSERT_EQ(h.size(), 2 + circle_segment_count(30 * kMil) + 1);
    for (std::size_t i = 1; i + 1 < h.size(); ++i)
        EXPECT_NEAR(std::hypot(h[i].x - 15 * kMil, h[i].y), 30 * kMil, 1e-3);
    // A flat-end radius rounds the two left corners only.
    const auto rounded = standard_symbol_outline(parse("dshape90x60x0x10"), kMil);
    EXPECT_EQ(contour0(rounded).size(), 2 + 2 * (arc_segments(kPi / 2, 10 * kMil) + 1));
}

TEST(Cross, CrossingPointAndFillets) {
    const auto mid = standard_symbol_outline(parse("cross90x80x10x20x50x50xr"), 1.0);
    ASSERT_EQ(mid.size(), 2u);
    EXPECT_EQ(std::get<LocalStroke>(mid[0]), (LocalStroke{5, -40, 0, 40, 0}));
    EXPECT_EQ(std::get<LocalStroke>(mid[1]), (LocalStroke{10, 0, -30, 0, 30}));
    // hc = 0: the vertical bar on the left edge; values beyond 100 are 100.
    const auto left = standard_symbol_outline(parse("cross90x80x10x20x0x150xs"), 1.0);
    EXPECT_EQ(contour0(left, 1), (LocalContour{{-55, -40}, {-35, -40}, {-35, 40}, {-55, 40}}));
    EXPECT_EQ(contour0(left, 0), (LocalContour{{-45, 35}, {45, 35}, {45, 45}, {-45, 45}}));
    // A radius larger than a quadrant's room uses the room; quadrants without room get none.
    const auto f = standard_symbol_outline(parse("cross90x80x10x10x20x50xsx100"), 1.0);
    // xc = -27: room right 67, up 35, left 13, down 35.
    ASSERT_EQ(f.size(), 6u);
    EXPECT_NEAR(contour0(f, 2)[1].x, -22 + 35, 1e-9); // upper right: min(100, 67, 35)
    EXPECT_NEAR(contour0(f, 3)[1].x, -32 - 13, 1e-9); // upper left: min(100, 13, 35)
    const auto none = standard_symbol_outline(parse("cross90x80x10x10x0x50xsx5"), 1.0);
    EXPECT_EQ(none.size(), 4u); // the left quadrants have no room
}

TEST(Dogbone, WebPositionAndFillets) {
    const auto d = standard_symbol_outline(parse("dogbone90x80x20x20x50xs"), 1.0);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(contour0(d, 0), (LocalContour{{-45, 20}, {45, 20}, {45, 40}, {-45, 40}}));
    EXPECT_EQ(contour0(d, 2), (LocalContour{{10, 30}, {-10, 30}, {-10, -30}, {10, -30}}));
    // The web stays inside the width.
    const auto edge = standard_symbol_outline(parse("dogbone90x80x20x20x100xr"), 1.0);
    EXPECT_EQ(contour0(edge, 2)[0].x, 45);
    // Fillets: radius limited by half the web.
    const auto f = standard_symbol_outline(parse("dogbone90x80x20x20x50xs50"), 1.0);
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(contour0(f, 3)[0], (PointF{10, 20}));
    EXPECT_NEAR(contour0(f, 3)[1].x, 20, 1e-12);
}

TEST(Dpack, PadsFillTheSizeAndCountsAreCut) {
    const auto p = standard_symbol_outline(parse("dpack100x50x10x5x3x2"), 1.0);
    ASSERT_EQ(p.size(), 6u);
    const double pw = (100 - 20) / 3.0, ph = (50 - 5) / 2.0;
    // Column-major: pad 1 is column 0, row 1.
    const BoxF first = box_of({p[0]}), second = box_of({p[1]}), last = box_of({p[5]});
    EXPECT_DOUBLE_EQ(first.x0, -50);
    EXPECT_DOUBLE_EQ(first.y0, -25);
    EXPECT_NEAR(first.x1, -50 + pw, 1e-12);
    EXPECT_NEAR(second.y0, -25 + ph + 5, 1e-12);
    EXPECT_NEAR(last.x1, 50, 1e-12);
    EXPECT_NEAR(last.y1, 25, 1e-12);

    const auto big = standard_symbol_outline(parse("dpack1000x1000x0x0x300x1"), 1.0);
    EXPECT_EQ(big.size(), 256u);
}

TEST(Dpack, RoundedCornersOfAHugePackStayWithinTheBudget) {
    // 65,536 pads with large radii would be half a gigabyte of points; the corners get coarser.
    const auto p = standard_symbol_outline(parse("dpack1000000x1000000x1x1x256x256x1000"), kMil);
    ASSERT_EQ(p.size(), 256u * 256u);
    std::uint64_t points = 0;
    for (const auto& prim : p)
        points += std::get<LocalPolygon>(prim).contours[0].size();
    EXPECT_LE(points, kDpackPointBudget);
    // Each corner is still an arc from side to side.
    const LocalContour& c = contour0(p);
    EXPECT_GT(c.size(), 8u);
    // A small pack keeps the full arc rule.
    const auto small = standard_symbol_outline(parse("dpack1000x1000x10x10x2x2x100"), kMil);
    EXPECT_EQ(contour0(small).size(), 4 * (arc_segments(kPi / 2, 100 * kMil) + 1));
}

} // namespace
} // namespace tarvek::board
