#include "board/geometry.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace tarvek::board {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

OwnedShape geometry_of(std::vector<GeometryPrimitive> prims) {
    OwnedShape g;
    g.primitives = std::move(prims);
    return g;
}

Polygon square(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return Polygon{{Contour{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}};
}

double dist(PointF a, PointF b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// ---- rounding and transforms -----------------------------------------------------------------

TEST(GeometryRound, RoundPointFollowsTheCoordinateRule) {
    EXPECT_EQ(round_point(2.5, -2.5), (Point{3, -3}));
    EXPECT_EQ(round_point(kNaN, 1e30), (Point{0, kI64Max}));
    EXPECT_EQ(round_point(-1e30, -kTwo63), (Point{kI64Min, kI64Min}));
    EXPECT_EQ(round_point(kTwo63, 0.49999999999999994), (Point{kI64Max, 0}));
}

TEST(GeometryTransform, ApplyScalesRotatesClockwiseMirrorsAfterRotationThenOffsets) {
    struct Case {
        Transform t;
        Point in;
        Point out;
    };
    const std::int64_t u = 1'000'000;
    const Case cases[] = {
        {Transform{}, {u, 2 * u}, {u, 2 * u}},
        {Transform{90, 1, 0, 0, false}, {u, 0}, {0, -u}}, // clockwise: +x goes to -y
        {Transform{90, 1, 0, 0, false}, {0, u}, {u, 0}},
        {Transform{180, 1, 0, 0, false}, {u, 2 * u}, {-u, -2 * u}},
        {Transform{-90, 1, 0, 0, false}, {u, 0}, {0, u}},
        {Transform{0, 1, 0, 0, true}, {u, 2 * u}, {-u, 2 * u}},
        // Mirror after the rotation: (0, u) rotates to (u, 0), then mirrors to (-u, 0). Mirroring
        // first would give (u, 0).
        {Transform{90, 1, 0, 0, true}, {0, u}, {-u, 0}},
        {Transform{90, 1, 0, 0, true}, {u, 0}, {0, -u}},
        {Transform{45, 1, 0, 0, false}, {u, 0}, {707107, -707107}},
        {Transform{0, 2.5, 10, -20, false}, {3, 4}, {18, -10}}, // 7.5 -> 8, 10 -> 10: scale then offset
        {Transform{90, 2, 100.7, 0, true}, {u, 0}, {101, -2 * u}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(place_point(c.in, c.t), c.out)
            << "angle " << c.t.angle << " scale " << c.t.scale << " mirror " << c.t.mirror << " in ("
            << c.in.x << ", " << c.in.y << ")";
    }
    PointF p = Transform{90, 1, 0, 0, false}.apply(1.0, 0.0);
    EXPECT_NEAR(p.x, 0.0, 1e-15);
    EXPECT_EQ(p.y, -1.0);
}

TEST(GeometryTransform, ComposeAnglesAndMirrors) {
    struct Case {
        double outer_angle;
        bool outer_mirror;
        double inner_angle;
        bool inner_mirror;
        double angle;
        bool mirror;
    };
    const Case cases[] = {
        {30, false, 10, false, 40, false},
        {30, false, 10, true, -20, true},
        {30, true, 10, false, 40, true},
        {30, true, 10, true, -20, false},
    };
    for (const auto& c : cases) {
        Transform t = compose_transforms(Transform{c.outer_angle, 2, 5, 6, c.outer_mirror},
                                         Transform{c.inner_angle, 3, 0, 0, c.inner_mirror});
        EXPECT_EQ(t.angle, c.angle);
        EXPECT_EQ(t.mirror, c.mirror);
        EXPECT_EQ(t.scale, 6.0);
        EXPECT_EQ(t.x, 5.0);
        EXPECT_EQ(t.y, 6.0);
    }
}

TEST(GeometryTransform, ComposedTransformEqualsInnerThenOuter) {
    const double angles[] = {0, 17, 90, 135.5, -200};
    const PointF points[] = {{1000, 0}, {0, 1000}, {-1234.5, 777}, {3e6, -2e6}};
    for (double ao : angles)
        for (double ai : angles)
            for (int mirrors = 0; mirrors < 4; ++mirrors) {
                Transform outer{ao, 1.5, 1e6, -3e5, (mirrors & 1) != 0};
                Transform inner{ai, 0.75, -4e4, 2.5e4, (mirrors & 2) != 0};
                Transform both = compose_transforms(outer, inner);
                for (PointF p : points) {
                    PointF expect = outer.apply(inner.apply(p));
                    PointF got = both.apply(p);
                    EXPECT_NEAR(got.x, expect.x, 1e-6) << ao << " " << ai << " " << mirrors;
                    EXPECT_NEAR(got.y, expect.y, 1e-6) << ao << " " << ai << " " << mirrors;
                }
            }
}

TEST(GeometryTransform, PlacePrimitiveAndRectangle) {
    Transform t{90, 2, 1000, 0, false};
    auto stroke = std::get<Stroke>(place_primitive(LocalStroke{50.25, 0, 0, 100, 0}, t));
    EXPECT_EQ(stroke, (Stroke{101, 1000, 0, 1000, -200})); // 100.5 rounds away from zero
    // A point reflection keeps widths: the half width follows |scale|.
    auto reflected =
        std::get<Stroke>(place_primitive(LocalStroke{10, 0, 0, 1, 0}, Transform{0, -1, 0, 0, false}));
    EXPECT_EQ(reflected.half_width, 10);
    EXPECT_EQ(reflected.x2, -1);

    LocalPolygon lp{{LocalContour{{0, 0}, {10, 0}, {10, 10}}, LocalContour{{1, 1}}}};
    auto poly = std::get<Polygon>(place_primitive(lp, Transform{0, 1, 0.5, -0.5, true}));
    ASSERT_EQ(poly.contours.size(), 2u);
    EXPECT_EQ(poly.contours[0], (Contour{{1, -1}, {-10, -1}, {-10, 10}}));
    EXPECT_EQ(poly.contours[1], (Contour{{-1, 1}})); // -0.5 and 0.5 round away from zero

    auto rect = std::get<Polygon>(placed_rectangle(Transform{90, 1, 0, 0, false}, 0, 200, 0, 100));
    ASSERT_EQ(rect.contours.size(), 1u);
    EXPECT_EQ(rect.contours[0], (Contour{{0, 0}, {0, -200}, {100, -200}, {100, 0}}));
}

// ---- boxes -----------------------------------------------------------------------------------

TEST(GeometryBounds, StrokesPolygonsAndSaturation) {
    EXPECT_TRUE(BoundingBox{}.is_empty());
    EXPECT_TRUE(geometry_of({}).bounds().is_empty());
    EXPECT_TRUE(geometry_of({Polygon{}, Polygon{{Contour{}}}}).bounds().is_empty());

    EXPECT_EQ(geometry_of({Stroke{100, 0, 0, 1000, -50}}).bounds(), (BoundingBox{-100, -150, 1100, 100}));
    EXPECT_EQ(geometry_of({Stroke{100, 5, 5, 5, 5}, square(-10, 20, 30, 400)}).bounds(),
              (BoundingBox{-95, -95, 105, 400}));

    // Sums saturate instead of wrapping to the other end of the range.
    EXPECT_EQ(geometry_of({Stroke{100, kI64Max - 10, kI64Min + 10, kI64Max - 10, kI64Min + 10}}).bounds(),
              (BoundingBox{kI64Max - 110, kI64Min, kI64Max, kI64Min + 110}));
    EXPECT_EQ(geometry_of({Stroke{kI64Max, 0, 0, 0, 0}}).bounds(),
              (BoundingBox{-kI64Max, -kI64Max, kI64Max, kI64Max}));
    EXPECT_EQ(geometry_of({Stroke{kI64Max, -5, 0, 0, 0}}).bounds().min_x, kI64Min);
}

TEST(GeometryBounds, UnionBox) {
    BoundingBox a{0, 0, 10, 10};
    union_box(a, BoundingBox{});
    EXPECT_EQ(a, (BoundingBox{0, 0, 10, 10}));
    union_box(a, geometry_of({}).bounds());
    EXPECT_EQ(a, (BoundingBox{0, 0, 10, 10}));
    union_box(a, BoundingBox{-5, 3, 4, 20});
    EXPECT_EQ(a, (BoundingBox{-5, 0, 10, 20}));
    BoundingBox e;
    union_box(e, a);
    EXPECT_EQ(e, a);
    // A box empty in one direction only is still empty and changes nothing.
    union_box(a, BoundingBox{-100, 5, 100, 4});
    EXPECT_EQ(a, (BoundingBox{-5, 0, 10, 20}));
}

// ---- containment and hits --------------------------------------------------------------------

TEST(GeometryContains, EvenOddOverAllContours) {
    const std::vector<Contour> ring = {Contour{{0, 0}, {100, 0}, {100, 100}, {0, 100}},
                                       Contour{{25, 25}, {75, 25}, {75, 75}, {25, 75}}};
    EXPECT_TRUE(polygon_contains({10, 10}, ring));
    EXPECT_FALSE(polygon_contains({50, 50}, ring));
    EXPECT_FALSE(polygon_contains({150, 50}, ring));
    const Contour sq{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    EXPECT_FALSE(polygon_contains({50, 50}, {sq, sq}));
    // A repeated first point adds only a zero-length edge.
    EXPECT_TRUE(polygon_contains({50, 50}, {Contour{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}}}));
    EXPECT_FALSE(polygon_contains({50, 50}, {Contour{}, Contour{{5, 5}}}));
    // Extreme coordinates stay defined.
    const Contour huge{{kI64Min, kI64Min}, {kI64Max, kI64Min}, {kI64Max, kI64Max}, {kI64Min, kI64Max}};
    EXPECT_TRUE(polygon_contains({0, 0}, {huge}));
}

TEST(GeometryHit, PolygonEdgesWithTolerance) {
    const OwnedShape g = geometry_of({square(0, 0, 1000, 1000)});
    // (-5, 500) lies 5 nm outside the closing edge (0, 1000) -> (0, 0).
    EXPECT_TRUE(g.hit_test(-5, 500, 5));
    EXPECT_FALSE(g.hit_test(-5, 500, 4));
    EXPECT_FALSE(g.hit_test(-5, 500, 0));
    EXPECT_TRUE(g.hit_test(500, 500, 0));
    EXPECT_TRUE(g.hit_test(1003, 1004, 5)); // corner distance exactly 5
    EXPECT_FALSE(g.hit_test(1004, 1004, 5));
}

TEST(GeometryHit, StrokesAsCapsules) {
    const OwnedShape dot = geometry_of({Stroke{100, 0, 0, 0, 0}});
    EXPECT_TRUE(dot.hit_test(60, 80, 0));
    EXPECT_FALSE(dot.hit_test(60, 81, 0));
    EXPECT_TRUE(dot.hit_test(60, 81, 1));

    const OwnedShape line = geometry_of({Stroke{10, 0, 0, 1000, 0}});
    EXPECT_TRUE(line.hit_test(500, 10, 0));
    EXPECT_FALSE(line.hit_test(500, 11, 0));
    EXPECT_TRUE(line.hit_test(1006, 8, 0)); // round end
    EXPECT_FALSE(line.hit_test(1008, 8, 0));

    // A negative width covers nothing, whatever the tolerance below its size.
    const OwnedShape negative = geometry_of({Stroke{-100, 0, 0, 0, 0}});
    EXPECT_FALSE(negative.hit_test(0, 0, 0));
    EXPECT_FALSE(negative.hit_test(0, 0, 50));

    // The first hit wins; primitives after a miss are still tried.
    const OwnedShape two = geometry_of({Stroke{1, 0, 0, 0, 0}, square(100, 100, 200, 200)});
    EXPECT_TRUE(two.hit_test(150, 150, 0));

    const OwnedShape far = geometry_of({Stroke{kI64Max, kI64Min, kI64Min, kI64Max, kI64Max}});
    EXPECT_TRUE(far.hit_test(kI64Max, kI64Min, kI64Max));
}

// ---- outline and hull ------------------------------------------------------------------------

TEST(GeometryOutline, StrokeCapsuleAndPolygonCopies) {
    auto contours = geometry_of({Stroke{100, 0, 0, 1000, 0}, square(1, 2, 3, 4)}).outline();
    ASSERT_EQ(contours.size(), 2u);
    const Contour& c = contours[0];
    ASSERT_EQ(c.size(), 34u);
    EXPECT_EQ(c[0], (Point{0, 100}));
    EXPECT_EQ(c[8], (Point{-100, 0}));
    EXPECT_EQ(c[16], (Point{0, -100}));
    EXPECT_EQ(c[17], (Point{1000, -100}));
    EXPECT_EQ(c[25], (Point{1100, 0}));
    EXPECT_EQ(c[33], (Point{1000, 100}));
    EXPECT_EQ(contours[1], square(1, 2, 3, 4).contours[0]);

    // Counter-clockwise: positive signed area.
    double area2 = 0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const Point& a = c[i];
        const Point& b = c[(i + 1) % c.size()];
        area2 += double(a.x) * double(b.y) - double(b.x) * double(a.y);
    }
    EXPECT_GT(area2, 0);

    auto dot = geometry_of({Stroke{50, 7, 7, 7, 7}}).outline();
    ASSERT_EQ(dot.size(), 1u);
    EXPECT_EQ(dot[0][0], (Point{7, 57}));
    EXPECT_EQ(dot[0][17], (Point{7, -43}));
}

TEST(GeometryHull, DropsDuplicatesCollinearAndInnerPoints) {
    EXPECT_EQ(convex_hull({{0, 0}, {2, 0}, {1, 0}, {2, 2}, {0, 2}, {1, 1}, {0, 0}}),
              (std::vector<Point>{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}));
    EXPECT_EQ(convex_hull({}), std::vector<Point>{});
    EXPECT_EQ(convex_hull({{5, 5}}), (std::vector<Point>{{5, 5}}));
    EXPECT_EQ(convex_hull({{3, 1}, {1, 1}, {3, 1}}), (std::vector<Point>{{1, 1}, {3, 1}}));
    // All collinear: the two ends, the hull closing back on the first.
    EXPECT_EQ(convex_hull({{0, 0}, {1, 1}, {2, 2}}), (std::vector<Point>{{0, 0}, {2, 2}, {0, 0}}));
    // Corners of the coordinate range with a point a hair inside the diagonal: exact products.
    EXPECT_EQ(convex_hull({{kI64Min, kI64Min}, {kI64Max, kI64Max}, {kI64Max - 1, kI64Max}, {0, 0}}),
              (std::vector<Point>{
                  {kI64Min, kI64Min}, {kI64Max, kI64Max}, {kI64Max - 1, kI64Max}, {kI64Min, kI64Min}}));
}

// ---- arcs ------------------------------------------------------------------------------------

TEST(GeometryArc, SegmentCounts) {
    struct Case {
        double sweep, r, tol;
        std::uint32_t n;
    };
    const Case cases[] = {
        {kPi / 2, 1e6, 1000, 18}, // q = 0.999, step ~ 0.0894
        {kPi, 10, 1000, 2},       // tolerance above the radius: one step of pi, raised to 2
        {2 * kPi, 1e6, 1000, 71},  {kPi / 2, 1e6, kNaN, 556}, // NaN tolerance counts as 1 nm
        {kPi / 2, 1e6, 0.25, 556}, {2 * kPi, 1e300, 1, 4096}, // capped
        {kNaN, 1e6, 1000, 2},      {1e-9, 1e6, 1000, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(arc_segment_count(c.sweep, c.r, c.tol), c.n) << c.sweep << " " << c.r;
}

TEST(GeometryArc, QuarterArcPointsAndEnds) {
    const PointF s{1e6, 0}, e{0, 1e6}, c{0, 0};
    auto pts = arc_polyline(false, s, e, c, 1000);
    ASSERT_EQ(pts.size(), 19u);
    EXPECT_EQ(pts.front(), s);
    EXPECT_EQ(pts.back(), e);
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        EXPECT_NEAR(dist(pts[i], c), 1e6, 1e-3);
        EXPECT_GE(pts[i].x, -1e-6);
        EXPECT_GE(pts[i].y, -1e-6);
        // The chord's midpoint stays within the tolerance of the circle.
        PointF mid{(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2};
        EXPECT_LE(1e6 - dist(mid, c), 1000.0);
    }

    // Clockwise from (r, 0) to (0, r) goes the long way through (0, -r).
    auto cw = arc_polyline(true, s, e, c, 1000);
    EXPECT_EQ(cw.size(), std::size_t(arc_segment_count(3 * kPi / 2, 1e6, 1000)) + 1);
    EXPECT_EQ(cw.back(), e);
    EXPECT_LT(cw[cw.size() / 3].y, -5e5);
}

TEST(GeometryArc, FullCircleAndDegenerateRadius) {
    const PointF s{1e6, 0};
    auto full = arc_polyline(true, s, s, {0, 0}, 1000);
    ASSERT_EQ(full.size(), 72u);
    EXPECT_EQ(full.front(), s);
    EXPECT_EQ(full.back(), s);
    EXPECT_LT(full[18].y, -9e5); // clockwise: a quarter in, near (0, -r)

    // Within half a nanometre of the start counts as the same point.
    auto nearly = arc_polyline(false, s, {1e6 + 0.4, 0.3}, {0, 0}, 1000);
    EXPECT_EQ(nearly.size(), 72u);
    EXPECT_EQ(nearly.back(), s);

    auto tiny = arc_polyline(false, {0.5, 0}, {0.5, 0}, {0, 0}, 1000);
    EXPECT_EQ(tiny, (std::vector<PointF>{{0.5, 0}, {0.5, 0}}));
    auto nan = arc_polyline(false, {kNaN, 0}, {1, 0}, {0, 0}, 1000);
    EXPECT_EQ(nan.size(), 2u);
    // Near the top of the double range: still a bounded polyline ending at e.
    auto huge = arc_polyline(false, {1e308, -1e308}, {-1e308, 1e308}, {0, 0}, 1000);
    EXPECT_LE(huge.size(), 4097u);
    EXPECT_EQ(huge.back(), (PointF{-1e308, 1e308}));
    auto inf = arc_polyline(false, {std::numeric_limits<double>::infinity(), 0}, {1, 0}, {0, 0}, 1000);
    EXPECT_EQ(inf.size(), 2u);
}

TEST(GeometryArc, CentreCorrection) {
    const PointF s{-1e6, 0}, e{1e6, 0};
    // Radii differ by 6 nm: the centre moves onto the chord's bisector, (0, 0).
    auto moved = arc_polyline(true, s, e, {3, 0}, 1000);
    for (const auto& p : moved)
        EXPECT_NEAR(dist(p, {0, 0}), 1e6, 1e-3);
    EXPECT_NEAR(moved[moved.size() / 2].y, 1e6, 1e-3); // clockwise from the left: over the top

    // Radii differ by 0.8 nm: the written centre stays.
    auto kept = arc_polyline(true, s, e, {0.4, 0}, 1000);
    const double r = 1e6 + 0.4;
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        EXPECT_NEAR(dist(kept[i], {0.4, 0}), r, 1e-3);
    EXPECT_EQ(kept.back(), e);

    // A centre off the bisector sideways: projected, keeping its distance from the chord.
    auto side = arc_polyline(false, {0, 0}, {2000, 0}, {500, 700}, 10);
    for (std::size_t i = 0; i + 1 < side.size(); ++i)
        EXPECT_NEAR(dist(side[i], {1000, 700}), dist({0, 0}, {1000, 700}), 1e-6);
}

// ---- pieces ----------------------------------------------------------------------------------

// ---- shape lists ---------------------------------------------------------------------------------

TEST(ShapeList, RunsOfOneStoreWithEmptyShapesErasedAndCopied) {
    ShapeList list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_TRUE(list.all_primitives().empty());

    std::vector<GeometryPrimitive> scratch{Stroke{1, 0, 0, 0, 0}, square(0, 0, 10, 10)};
    ASSERT_TRUE(list.push_back(7, FeatureKind::Pad, true, std::move(scratch)));
    EXPECT_TRUE(scratch.empty()); // moved in, left for reuse
    ASSERT_TRUE(list.push_back(8, FeatureKind::Line, false, {}));
    ASSERT_TRUE(list.push_back(9, FeatureKind::Surface, false, {square(20, 20, 30, 30)}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].primitives.size(), 2u);
    EXPECT_TRUE(list[0].negative);
    EXPECT_EQ(list[0].kind, FeatureKind::Pad);
    EXPECT_TRUE(list[1].primitives.empty());
    EXPECT_TRUE(list[1].bounds().is_empty());
    EXPECT_FALSE(list[1].hit_test(0, 0, 100));
    EXPECT_EQ(list.back().bounds(), (BoundingBox{20, 20, 30, 30}));
    EXPECT_EQ(list.all_primitives().size(), 3u);
    std::vector<std::uint32_t> features;
    for (const FeatureGeometry& s : list)
        features.push_back(s.feature);
    EXPECT_EQ(features, (std::vector<std::uint32_t>{7, 8, 9}));

    // A copy holds its own store: changing the original leaves the copy's views as they were.
    const ShapeList copy = list;
    list.erase(0);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].feature, 8u);
    EXPECT_EQ(list[1].primitives.size(), 1u);
    EXPECT_EQ(list[1].bounds(), (BoundingBox{20, 20, 30, 30}));
    EXPECT_EQ(list.records()[1].first, 0u);
    list.pop_back();
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(list.all_primitives().empty());
    EXPECT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[2].bounds(), (BoundingBox{20, 20, 30, 30}));
    EXPECT_EQ(copy,
              (ShapeList{OwnedShape{{Stroke{1, 0, 0, 0, 0}, square(0, 0, 10, 10)}, 7, true, FeatureKind::Pad},
                         OwnedShape{{}, 8, false, FeatureKind::Line},
                         OwnedShape{{square(20, 20, 30, 30)}, 9, false, FeatureKind::Surface}}));
}

TEST(ShapeList, PackedStoreGivesBackEveryShapeAsPushedThroughErasesAndCopies) {
    // Strokes that go on from one another with one width share their joints in the store; nothing
    // else does, and no run reaches into the next shape.
    const Polygon holed{{Contour{}, Contour{{1, 1}}, Contour{{0, 0}, {90, 0}, {90, 90}, {0, 90}},
                         Contour{{10, 10}, {20, 10}, {20, 20}}}};
    const std::vector<std::vector<GeometryPrimitive>> shapes = {
        {Stroke{5, 0, 0, 10, 0}, Stroke{5, 10, 0, 10, 10}, Stroke{5, 10, 10, 0, 10}}, // a polyline
        {Stroke{5, 0, 10, 0, 0}},                                           // goes on from the shape before
        {Stroke{5, 0, 0, 1, 1}, Stroke{5, 2, 2, 3, 3}},                     // a gap
        {Stroke{5, 0, 0, 1, 1}, Stroke{6, 1, 1, 2, 2}},                     // another width
        {Stroke{1, 0, 0, 5, 5}, square(5, 5, 8, 8), Stroke{1, 5, 5, 9, 9}}, // a polygon between
        {holed, Polygon{}, square(0, 0, 1, 1)},                             // empty contours, no contours
        {},                                                                 // nothing to draw
        {Stroke{-3, 4, 4, 4, 4}, Stroke{-3, 4, 4, 4, 4}},                   // repeated discs, negative width
        {Stroke{kI64Max, kI64Min, kI64Max, kI64Max, kI64Min}, Stroke{kI64Max, kI64Max, kI64Min, 0, 0}},
    };
    ShapeList list;
    for (std::size_t i = 0; i < shapes.size(); ++i)
        ASSERT_TRUE(list.push_back(std::uint32_t(i), FeatureKind::Line, i % 2 == 1,
                                   std::vector<GeometryPrimitive>(shapes[i])));

    // Every remaining shape of `list` against shapes[kept[k]]: in order, by index, whole and bounded.
    auto expect_shapes = [&](const ShapeList& l, const std::vector<std::size_t>& kept) {
        ASSERT_EQ(l.size(), kept.size());
        std::vector<GeometryPrimitive> all;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const std::vector<GeometryPrimitive>& want = shapes[kept[k]];
            const FeatureGeometry got = l[k];
            EXPECT_EQ(got.feature, kept[k]);
            EXPECT_EQ(got.negative, kept[k] % 2 == 1);
            EXPECT_TRUE(got.primitives == want) << "shape " << kept[k];
            ASSERT_EQ(got.primitives.size(), want.size());
            for (std::size_t j = 0; j < want.size(); ++j)
                EXPECT_EQ(got.primitives[j], view_of(want[j])) << "shape " << kept[k] << " primitive " << j;
            EXPECT_EQ(got.bounds(), geometry_of(want).bounds());
            EXPECT_EQ(got.outline(), geometry_of(want).outline());
            all.insert(all.end(), want.begin(), want.end());
        }
        EXPECT_TRUE(l.all_primitives() == all);
    };
    expect_shapes(list, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(list[4].primitives.back(), view_of(shapes[4].back()));
    EXPECT_EQ(list[5].primitives.point_count(), 12u);

    // Copies, shape by shape or through a map, store alike.
    ShapeList copied, mapped;
    for (const FeatureGeometry& shape : list) {
        ASSERT_TRUE(copied.push_back(shape));
        ASSERT_TRUE(mapped.push_mapped(shape, [](const PrimitiveView& p) { return to_primitive(p); }));
    }
    EXPECT_EQ(copied, list);
    EXPECT_EQ(mapped, list);

    // Erasing from the middle, the front and the back leaves the others as they were, stored as a list
    // built from them alone would store them; shapes pushed afterwards join nothing erased.
    const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> erases = {
        {4, {0, 1, 2, 3, 5, 6, 7, 8}},
        {0, {1, 2, 3, 5, 6, 7, 8}},
        {6, {1, 2, 3, 5, 6, 7}},
        {3, {1, 2, 3, 6, 7}},
    };
    for (const auto& [index, kept] : erases) {
        list.erase(index);
        expect_shapes(list, kept);
        ShapeList fresh;
        for (std::size_t k : kept)
            fresh.push_back(std::uint32_t(k), FeatureKind::Line, k % 2 == 1,
                            std::vector<GeometryPrimitive>(shapes[k]));
        EXPECT_EQ(list, fresh);
    }
    ASSERT_TRUE(list.push_back(0, FeatureKind::Line, false, std::vector<GeometryPrimitive>(shapes[0])));
    expect_shapes(list, {1, 2, 3, 6, 7, 0});
    expect_shapes(copied, {0, 1, 2, 3, 4, 5, 6, 7, 8});
}

TEST(ShapeList, RepeatedPolygonsShareTheirStoreAndFarPointsStayExact) {
    // A pad outline with a hole, placed at many spots: stored once, each copy read back where it lies.
    auto pad = [](std::int64_t x, std::int64_t y) {
        return Polygon{{Contour{{x, y}, {x + 900, y}, {x + 900, y + 500}, {x, y + 500}},
                        Contour{{x + 100, y + 100}, {x + 200, y + 100}, {x + 200, y + 200}}}};
    };
    const std::int64_t far = std::int64_t(1) << 40; // beyond 32 bits
    const std::vector<std::vector<GeometryPrimitive>> shapes = {
        {pad(0, 0)},
        {pad(-5'000'000, 7'000'000), Stroke{50, 0, 0, 10, 10}},
        {pad(3, 4)},
        {square(-2'000'000'000, -2'000'000'000, 2'000'000'000, 2'000'000'000)}, // offsets past 32 bits
        {square(far, far, far + 10, far + 10), Stroke{5, far, 0, 0, 0}},        // origin past 32 bits
        {Stroke{5, 2'000'000'000, 0, -2'000'000'000, 0}, Stroke{5, -2'000'000'000, 0, 0, 0}},
        {Stroke{5, 0, 0, 1'000'000'000, 0}, Stroke{5, 1'000'000'000, 0, 3'000'000'000, 0}},
        {pad(kI64Max - 1000, kI64Min)},
        {pad(1'000, 1'000)},
    };
    ShapeList list, alone;
    for (std::size_t i = 0; i < shapes.size(); ++i)
        ASSERT_TRUE(list.push_back(std::uint32_t(i), FeatureKind::Pad, false,
                                   std::vector<GeometryPrimitive>(shapes[i])));
    ASSERT_TRUE(alone.push_back(0, FeatureKind::Pad, false, {pad(0, 0)}));
    auto expect_all = [&](const ShapeList& l, const std::vector<std::size_t>& kept) {
        ASSERT_EQ(l.size(), kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            EXPECT_EQ(l[k].feature, kept[k]);
            EXPECT_TRUE(l[k].primitives == shapes[kept[k]]) << "shape " << kept[k];
            EXPECT_EQ(l[k].bounds(), geometry_of(shapes[kept[k]]).bounds()) << "shape " << kept[k];
        }
    };
    expect_all(list, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    // Four copies of the pad cost little more than one (a run each).
    ShapeList pads;
    for (std::int64_t x : {0, 10'000, -77, 123'456'789})
        ASSERT_TRUE(pads.push_back(0, FeatureKind::Pad, false, {pad(x, x / 3)}));
    EXPECT_LT(pads.stored_bytes(), alone.stored_bytes() + 3 * 64);
    // Erasing the shape whose outline the later copies share leaves them as they were.
    list.erase(0);
    expect_all(list, {1, 2, 3, 4, 5, 6, 7, 8});
    list.erase(1);
    expect_all(list, {1, 3, 4, 5, 6, 7, 8});
    // An outline stored after an erased shape is still found, where its run has moved to.
    const Polygon triangle{{Contour{{0, 0}, {70, 0}, {0, 30}}}};
    ASSERT_TRUE(list.push_back(9, FeatureKind::Pad, false, {triangle}));
    list.erase(0); // a shape of two runs, before the triangle's
    // Runs that now lie where the triangle's was.
    ASSERT_TRUE(list.push_back(10, FeatureKind::Line, false, {Stroke{1, 0, 0, 5, 5}}));
    ASSERT_TRUE(list.push_back(11, FeatureKind::Line, false, {Stroke{2, 0, 0, 5, 5}}));
    const std::size_t before = list.stored_bytes();
    const Polygon moved{{Contour{{-5, 5}, {65, 5}, {-5, 35}}}};
    ASSERT_TRUE(list.push_back(12, FeatureKind::Pad, false, {moved}));
    EXPECT_TRUE(list.back().primitives == std::vector<GeometryPrimitive>{moved});
    EXPECT_LT(list.stored_bytes(), before + 48); // a record and a run
    EXPECT_TRUE(list[0].primitives == shapes[3]);
}

TEST(ShapeList, OutlinesStoredBeforeTheTableGrewAreStillShared) {
    // Many distinct outlines fill the table of shared ones and make it grow; a copy of the very
    // first one placed afterwards is still stored as a run only.
    auto triangle = [](std::int64_t x, std::int64_t size) {
        return Polygon{{Contour{{x, 0}, {x + size, 0}, {x, size}}}};
    };
    ShapeList list;
    for (std::int64_t k = 1; k <= 5'000; ++k)
        ASSERT_TRUE(list.push_back(std::uint32_t(k), FeatureKind::Pad, false, {triangle(k * 100, k)}));
    const std::size_t before = list.stored_bytes();
    ASSERT_TRUE(list.push_back(0, FeatureKind::Pad, false, {triangle(-7, 1)}));
    EXPECT_TRUE(list.back().primitives == std::vector<GeometryPrimitive>{triangle(-7, 1)});
    EXPECT_LT(list.stored_bytes(), before + 48); // a record and a run; stored again it would be 68
}

TEST(ShapeList, AFullStoreRefusesMoreAndKeepsWhatItHas) {
    // The store's 32-bit indices, shown on a list made small.
    ShapeList list(3);
    ASSERT_TRUE(list.push_back(0, FeatureKind::Line, false, {Stroke{}, Stroke{}}));
    std::vector<GeometryPrimitive> two{Stroke{}, Stroke{}};
    EXPECT_FALSE(list.push_back(1, FeatureKind::Line, false, std::move(two)));
    EXPECT_EQ(two.size(), 2u); // refused: nothing taken
    const OwnedShape pair{{Stroke{}, Stroke{}}, 2, false, FeatureKind::Line};
    EXPECT_FALSE(list.push_back(pair));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_TRUE(list.push_back(3, FeatureKind::Pad, false, {Stroke{}}));
    EXPECT_TRUE(list.push_back(4, FeatureKind::Pad, false, {})); // no primitives: still room
    EXPECT_FALSE(list.push_back(5, FeatureKind::Pad, false, {Stroke{}}));
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list.all_primitives().size(), 3u);
    EXPECT_EQ(ShapeList::kMaxPrimitives, 0xFFFFFFFFu);
}

TEST(GeometryPieces, PushPieceJoinsRunsOfOnePolarity) {
    std::vector<GeometryPiece> pieces;
    push_piece(pieces, false, {Stroke{1, 0, 0, 0, 0}});
    push_piece(pieces, false, {Stroke{2, 0, 0, 0, 0}, Stroke{3, 0, 0, 0, 0}});
    push_piece(pieces, true, {Stroke{4, 0, 0, 0, 0}});
    push_piece(pieces, false, {});
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_FALSE(pieces[0].negative);
    EXPECT_EQ(pieces[0].primitives.size(), 3u);
    EXPECT_EQ(std::get<Stroke>(pieces[0].primitives[2]).half_width, 3);
    EXPECT_TRUE(pieces[1].negative);
    EXPECT_EQ(pieces[1].primitives.size(), 1u);
    EXPECT_FALSE(pieces[2].negative);
    EXPECT_TRUE(pieces[2].primitives.empty());
    push_piece(pieces, false, {square(0, 0, 1, 1)});
    EXPECT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[2].primitives.size(), 1u);
}

} // namespace
} // namespace tarvek::board
