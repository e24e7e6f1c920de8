#include "board/surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "odb/read/features.h"

using namespace tarvek::board;
using tarvek::odb::ContourSegment;
using tarvek::odb::kSegmentArc;
using tarvek::odb::kSegmentLine;

namespace {

Contour square(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

SurfaceItem island(Contour c) {
    return SurfaceItem{false, std::move(c)};
}
SurfaceItem hole(Contour c) {
    return SurfaceItem{true, std::move(c)};
}

bool covered(const std::vector<Contour>& contours, double x, double y) {
    return polygon_contains(PointF{x, y}, contours);
}

// A regular polygon of n points, counter-clockwise; clockwise when cw.
Contour ring(std::int64_t cx, std::int64_t cy, double r, int n, bool cw = false) {
    Contour c;
    for (int i = 0; i < n; ++i) {
        const double a = (cw ? -1 : 1) * 2 * M_PI * i / n;
        c.push_back(round_point(double(cx) + r * std::cos(a), double(cy) + r * std::sin(a)));
    }
    return c;
}

ContourSegment line_to(double x, double y) {
    return ContourSegment{x, y, 0, 0, kSegmentLine, false};
}
ContourSegment arc_to(double x, double y, double cx, double cy, bool cw) {
    return ContourSegment{x, y, cx, cy, kSegmentArc, cw};
}

double radius(Point p, double cx, double cy) {
    return std::hypot(double(p.x) - cx, double(p.y) - cy);
}

} // namespace

// ---- contour_points ------------------------------------------------------------------------------

TEST(ContourPoints, StraightOutlineClosesOnItsStart) {
    // The last edge is written ending 2 nm off the start: the outline still closes exactly.
    const std::vector<ContourSegment> segs{line_to(1000, 0), line_to(1000, 1000), line_to(0, 1000),
                                           line_to(2, 0)};
    EXPECT_EQ(contour_points(0, 0, segs, Transform::identity(), 1.0), square(0, 0, 1000, 1000));
    // Scaled by the unit: inch coordinates become nanometres.
    const std::vector<ContourSegment> inch{line_to(1, 0), line_to(0, 1), line_to(0, 0)};
    EXPECT_EQ(contour_points(0, 0, inch, Transform::identity(), file_unit_nm(tarvek::odb::FileUnits::Inch)),
              (Contour{{0, 0}, {25'400'000, 0}, {0, 25'400'000}}));
    EXPECT_EQ(file_unit_nm(tarvek::odb::FileUnits::Mm), 1'000'000.0);
}

TEST(ContourPoints, DegenerateRecords) {
    // Without segments: the start point alone.
    EXPECT_EQ(contour_points(3, 4, {}, Transform::identity(), 1.0), (Contour{{3, 4}}));
    // One straight edge back to the start: two equal points, the repeated start removed.
    const std::vector<ContourSegment> back{line_to(3, 4)};
    EXPECT_EQ(contour_points(3, 4, back, Transform::identity(), 1.0), (Contour{{3, 4}}));
}

TEST(ContourPoints, ArcDirectionAndFullCircle) {
    const double r = 1'000'000;
    struct Case {
        bool clockwise;
        int side; // sign of y in the middle of the half circle from (-r, 0) to (r, 0)
    };
    for (const Case& c : {Case{false, -1}, Case{true, 1}}) {
        const std::vector<ContourSegment> segs{arc_to(r, 0, 0, 0, c.clockwise), line_to(-r, 0)};
        const Contour pts = contour_points(-r, 0, segs, Transform::identity(), 1.0);
        ASSERT_GT(pts.size(), 10u);
        EXPECT_EQ(pts.front(), (Point{-1'000'000, 0}));
        EXPECT_EQ(pts.back(), (Point{1'000'000, 0})); // the closing straight edge adds nothing new
        const Point mid = pts[pts.size() / 2];
        EXPECT_EQ(mid.y > 0 ? 1 : -1, c.side) << "clockwise " << c.clockwise;
        for (const Point& p : pts)
            EXPECT_NEAR(radius(p, 0, 0), r, 1.0);
    }

    // A single full-circle arc gives the circle once around, without repeating its start.
    const std::vector<ContourSegment> circle{arc_to(r, 0, 0, 0, false)};
    const Contour pts = contour_points(r, 0, circle, Transform::identity(), 1.0);
    ASSERT_GT(pts.size(), 16u);
    EXPECT_EQ(pts.front(), (Point{1'000'000, 0}));
    EXPECT_NE(pts.back(), pts.front());
    for (const Point& p : pts)
        EXPECT_NEAR(radius(p, 0, 0), r, 1.0);
    // Counter-clockwise: the second point lies above the start.
    EXPECT_GT(pts[1].y, 0);
}

TEST(ContourPoints, ArcsAreTessellatedBeforeThePlacement) {
    // Angle 90 takes (1, 0) to (0, -1); the scale grows the circle and with it the point spacing.
    Transform t;
    t.angle = 90;
    t.scale = 2;
    t.x = 10;
    const std::vector<ContourSegment> segs{line_to(1000, 0), line_to(0, 0)};
    EXPECT_EQ(contour_points(0, 0, segs, t, 1000.0),
              (Contour{{10, 0}, {10, -2'000'000}})); // 2 distinct points: dropped later as too few
    const std::vector<ContourSegment> circle{arc_to(1, 0, 0, 0, true)};
    const Contour local = contour_points(1, 0, circle, Transform::identity(), 1'000'000.0);
    const Contour placed = contour_points(1, 0, circle, t, 1'000'000.0);
    ASSERT_EQ(local.size(), placed.size());
    EXPECT_EQ(placed.front(), (Point{10, -2'000'000}));
    for (const Point& p : placed)
        EXPECT_NEAR(radius(p, 10, 0), 2'000'000, 2.0);
}

TEST(ContourPoints, ArcPointsOfOneSurfaceAreBounded) {
    // 1,000 full circles of a 1 km radius would add 4,096 points each: past the limit, the arcs of
    // the surface become chords.
    std::string text = "UNITS=MM\nS P 0\n";
    for (int i = 0; i < 1000; ++i)
        text += "OB 0 0 I\nOC 0 0 1000000 0 Y\nOE\n";
    text += "SE\n";
    tarvek::odb::Diagnostics findings;
    const tarvek::odb::FeatureFile file =
        tarvek::odb::read_features(text, "features", std::nullopt, findings);
    ASSERT_EQ(file.features.size(), 1u);
    std::size_t total = 0;
    for (const tarvek::odb::PooledContour& c : file.surface(file.features[0])) {
        const Contour pts = contour_points(file, c, Transform::identity(), 1'000'000.0);
        EXPECT_EQ(pts.size(), 4096u); // alone, each outline is a full circle
    }
    const std::vector<Contour> profile = profile_contours(file);
    ASSERT_EQ(profile.size(), 1000u);
    for (const Contour& c : profile)
        total += c.size();
    EXPECT_LE(total, kSurfaceArcPoints + 1000);
    EXPECT_EQ(profile.front().size(), 4096u);
    EXPECT_EQ(profile.back().size(), 1u); // a chord back to its start
}

// ---- convert_surface -----------------------------------------------------------------------------

TEST(ConvertSurface, CleanNestingIsKeptAsWritten) {
    const std::vector<std::vector<SurfaceItem>> cases{
        // island with a hole
        {island(square(0, 0, 100, 100)), hole(square(10, 10, 90, 90))},
        // two islands apart
        {island(square(0, 0, 100, 100)), island(square(200, 0, 300, 100))},
        // island, hole, island in the hole, hole in that island; clockwise and counter-clockwise mixed
        {island(square(0, 0, 100, 100)), hole(ring(50, 50, 40, 24, true)), island(square(30, 30, 70, 70)),
         hole(ring(50, 50, 10, 12))},
        // a hole written before its island, touching its edge at one corner
        {hole(Contour{{0, 0}, {50, 10}, {10, 50}}), island(square(0, 0, 100, 100))},
        // a lone island and holes sharing edges with each other inside it
        {island(square(0, 0, 100, 100)), hole(square(10, 10, 50, 50)), hole(square(50, 10, 90, 50))},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::vector<Contour> expected;
        for (const SurfaceItem& it : cases[i])
            expected.push_back(it.points);
        EXPECT_EQ(convert_surface(cases[i]), expected) << "case " << i;
    }
}

TEST(ConvertSurface, DegenerateContoursAreDropped) {
    EXPECT_TRUE(convert_surface({}).empty());
    EXPECT_TRUE(convert_surface({island({{0, 0}, {5, 5}}), hole({{1, 1}})}).empty());
    // A two-point outline next to a clean island: dropped, the island kept.
    EXPECT_EQ(convert_surface({island({{0, 0}, {5, 5}}), island(square(0, 0, 10, 10))}),
              (std::vector<Contour>{square(0, 0, 10, 10)}));
    // A flat outline (all points on one line) has nothing to fill.
    const std::vector<Contour> flat =
        convert_surface({island({{0, 0}, {5, 0}, {10, 0}}), island({{0, 0}, {5, 0}, {10, 0}})});
    EXPECT_FALSE(covered(flat, 5, 0.5));
}

// Sample points of a grid that never lie on an edge of the integer test shapes.
struct Probe {
    double x, y;
    bool filled;
};

void expect_fill(const std::vector<Contour>& out, const std::vector<Probe>& probes, const std::string& what) {
    for (const Probe& p : probes)
        EXPECT_EQ(covered(out, p.x, p.y), p.filled) << what << " at (" << p.x << ", " << p.y << ")";
}

TEST(ConvertSurface, ResolvesIslandsAndHolesThatAreNotCleanlyNested) {
    struct Case {
        const char* what;
        std::vector<SurfaceItem> items;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases{
        {"overlapping islands",
         {island(square(0, 0, 100, 100)), island(square(50, 50, 150, 150))},
         {{25.5, 25.5, true}, {75.5, 75.5, true}, {125.5, 125.5, true}, {125.5, 25.5, false}}},
        {"island inside an island",
         {island(square(0, 0, 100, 100)), island(square(20, 20, 80, 80))},
         {{50.5, 50.5, true}, {10.5, 10.5, true}, {110.5, 50.5, false}}},
        {"stray hole outside every island",
         {island(square(0, 0, 100, 100)), hole(square(200, 0, 300, 100))},
         {{50.5, 50.5, true}, {250.5, 50.5, false}}},
        {"identical islands",
         {island(square(0, 0, 100, 100)), island(square(0, 0, 100, 100))},
         {{50.5, 50.5, true}, {150.5, 50.5, false}}},
        {"hole across the edge of its island",
         {island(square(0, 0, 100, 100)), hole(square(80, 40, 120, 60))},
         {{50.5, 50.5, true}, {90.5, 50.5, false}, {110.5, 50.5, false}}},
        {"nested island kept inside a hole while another island crosses the outer one",
         {island(square(0, 0, 100, 100)), hole(square(20, 20, 80, 80)), island(square(40, 40, 60, 60)),
          island(square(90, 10, 150, 30))},
         {{10.5, 50.5, true},
          {30.5, 50.5, false},
          {50.5, 50.5, true},
          {120.5, 20.5, true},
          {120.5, 50.5, false}}},
        {"islands crossing only where their corners meet",
         {island(square(0, 0, 100, 100)), island(Contour{{200, 200}, {100, 0}, {40, 40}, {0, 100}})},
         {{70.5, 70.5, true}, {20.5, 20.5, true}, {150.5, 120.5, true}, {150.5, 20.5, false}}},
        {"a corner of one island on the edge of another, crossing there",
         {island(square(0, 0, 100, 100)),
          island(Contour{{200, 50}, {100, 50}, {60, 80}, {100, 100}, {200, 200}})},
         {{90.5, 75.5, true}, {50.5, 20.5, true}, {150.5, 100.5, true}, {150.5, 20.5, false}}},
        {"self-crossing bow tie",
         {island(Contour{{0, 0}, {100, 100}, {100, 0}, {0, 100}})},
         {{20.5, 50.5, true}, {80.5, 50.5, true}, {50.5, 10.5, false}, {50.5, 90.5, false}}},
    };
    for (const Case& c : cases) {
        const std::vector<Contour> out = convert_surface(c.items);
        ASSERT_FALSE(out.empty()) << c.what;
        for (const Contour& t : out)
            EXPECT_EQ(t.size(), 4u) << c.what << ": trapezoids only";
        expect_fill(out, c.probes, c.what);
    }
}

TEST(ConvertSurface, TrapezoidsRunCounterClockwiseBandByBand) {
    // Two overlapping islands: bands at the heights 0, 50, 100, 150.
    const std::vector<Contour> out =
        convert_surface({island(square(0, 0, 100, 100)), island(square(50, 50, 150, 150))});
    EXPECT_EQ(out, (std::vector<Contour>{square(0, 0, 100, 50), square(0, 50, 150, 100),
                                         square(50, 100, 150, 150)}));
}

TEST(ConvertSurface, CloseCutHeightsMergeIntoOneBand) {
    // The edges (0, 0)-(100, 400) and (100, 0)-(0, 401) of two islands cross at y = 200.2497, less
    // than 0.5 above the corner height 200 of a third island: one cut, so no band of zero height
    // after rounding.
    const std::vector<SurfaceItem> items{island(Contour{{0, 0}, {100, 400}, {-100, 400}}),
                                         island(Contour{{100, 0}, {0, 401}, {200, 401}}),
                                         island(square(1000, 200, 1100, 300))};
    const std::vector<Contour> out = convert_surface(items);
    ASSERT_FALSE(out.empty());
    for (const Contour& t : out) {
        ASSERT_EQ(t.size(), 4u);
        EXPECT_LT(t[0].y, t[2].y) << "a band of zero height";
    }
    expect_fill(out, {{0.5, 100.5, true}, {100.5, 300.5, true}, {150.5, 100.5, false}, {1050.5, 250.5, true}},
                "close heights");
}

// The trapezoid rebuild and the clipper agree on what is filled: random islands and holes, probed
// on a grid that avoids the integer coordinates of their edges.
TEST(ConvertSurface, RebuildAndClipperFillTheSameArea) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 40);
    for (int round = 0; round < 60; ++round) {
        std::vector<SurfaceItem> items;
        const int n = 1 + int(rng() % 5);
        for (int i = 0; i < n; ++i) {
            Contour c;
            const int k = 3 + int(rng() % 4);
            for (int j = 0; j < k; ++j)
                c.push_back(Point{coord(rng) * 10'000, coord(rng) * 10'000});
            items.push_back(SurfaceItem{rng() % 3 == 0, c});
        }
        const std::vector<Contour> rebuilt = convert_surface(items);
        const auto clipped = clip_islands_minus_holes(items);
        ASSERT_TRUE(clipped.has_value());
        int mismatches = 0;
        for (double y = 1370.3; y < 400'000; y += 7300)
            for (double x = 2710.7; x < 400'000; x += 7900)
                if (covered(rebuilt, x, y) != covered(*clipped, x, y)) mismatches++;
        // Corners are rounded to whole nanometres by both, so a probe right beside a slanted edge
        // may fall either way; whole regions must agree.
        EXPECT_LE(mismatches, 1) << "round " << round;
    }
}

// ---- more than 4,000 points --------------------------------------------------------------------

TEST(ConvertSurface, LargeSurfacesAreResolvedByClipping) {
    // Two overlapping circles of 2,100 points each, and a stray hole away from both.
    const std::vector<SurfaceItem> items{island(ring(0, 0, 1'000'000, 2100)),
                                         island(ring(1'000'000, 0, 1'000'000, 2100, true)),
                                         hole(square(5'000'000, 0, 6'000'000, 1'000'000))};
    const std::vector<Contour> out = convert_surface(items);
    ASSERT_FALSE(out.empty());
    std::vector<Contour> as_written;
    for (const SurfaceItem& it : items)
        as_written.push_back(it.points);
    // As written, the even-odd rule would leave the overlap empty and draw the stray hole as copper.
    EXPECT_FALSE(covered(as_written, 500'000.5, 0.5));
    EXPECT_TRUE(covered(as_written, 5'500'000.5, 500'000.5));
    expect_fill(out,
                {{500'000.5, 0.5, true},
                 {-500'000.5, 0.5, true},
                 {1'500'000.5, 0.5, true},
                 {5'500'000.5, 500'000.5, false},
                 {3'000'000.5, 0.5, false}},
                "large surface");
}

TEST(ConvertSurface, LargeIslandsCrossingOnlyAtSharedCornersAreJoined) {
    // The corner-crossing islands of the small cases with their edges cut into 1,100 points each.
    const auto dense = [](const Contour& c) {
        Contour out;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const Point a = c[i], b = c[(i + 1) % c.size()];
            for (std::int64_t k = 0; k < 1100; ++k)
                out.push_back({a.x + (b.x - a.x) * k / 1100, a.y + (b.y - a.y) * k / 1100});
        }
        return out;
    };
    const std::int64_t m = 1'100'000;
    const std::vector<SurfaceItem> items{
        island(dense(square(0, 0, 100 * m, 100 * m))),
        island(dense(Contour{{200 * m, 200 * m}, {100 * m, 0}, {40 * m, 40 * m}, {0, 100 * m}}))};
    expect_fill(convert_surface(items),
                {{70.5 * m, 70.5 * m, true},
                 {20.5 * m, 20.5 * m, true},
                 {150.5 * m, 120.5 * m, true},
                 {150.5 * m, 20.5 * m, false}},
                "large corner crossing");
}

TEST(ConvertSurface, LargeSurfaceWithOverlappingHolesJoinsOnlyThoseHoles) {
    // A pour of 4,000 points whose clearances overlap in pairs and in a chain of three, one clearance
    // lies in another, plus a hole clear of the others with an island inside: the pour, that hole and
    // its island come back as written, each group of holes as the rings of its union, and the filled
    // area is what clipping everything gives.
    std::vector<SurfaceItem> items{island(ring(0, 0, 10'000'000, 4000))};
    items.push_back(hole(ring(-3'000'000, 0, 1'000'000, 48, true)));
    items.push_back(hole(ring(-2'000'000, 0, 1'000'000, 48)));
    items.push_back(hole(square(2'000'000, 2'000'000, 3'000'000, 3'000'000)));
    items.push_back(hole(square(2'500'000, 2'500'000, 3'500'000, 3'500'000)));
    items.push_back(hole(square(3'000'000, 2'000'000, 4'000'000, 3'000'000)));
    items.push_back(hole(ring(0, -5'000'000, 2'000'000, 64)));
    items.push_back(island(ring(0, -5'000'000, 1'000'000, 64)));
    items.push_back(hole(square(-6'000'000, 4'000'000, -5'000'000, 5'000'000)));
    items.push_back(hole(square(-5'800'000, 4'200'000, -5'200'000, 4'800'000)));
    const std::vector<Contour> out = convert_surface(items);
    const auto clipped = clip_islands_minus_holes(items);
    ASSERT_TRUE(clipped.has_value());
    for (std::size_t kept : {0, 6, 7})
        EXPECT_NE(std::find(out.begin(), out.end(), items[kept].points), out.end()) << kept;
    EXPECT_LT(out.size(), items.size()); // the groups' holes are joined
    int mismatches = 0;
    for (double y = -10'000'000 + 13'701.3; y < 10'000'000; y += 197'300)
        for (double x = -10'000'000 + 27'107.7; x < 10'000'000; x += 189'900)
            if (covered(out, x, y) != covered(*clipped, x, y)) mismatches++;
    EXPECT_EQ(mismatches, 0);
    expect_fill(out,
                {{-2'500'000.5, 0.5, false},         // the overlap of the round clearances
                 {-3'500'000.5, 0.5, false},         // one of them alone
                 {2'750'000.5, 2'750'000.5, false},  // the chain of three squares
                 {3'750'000.5, 2'250'000.5, false},  //
                 {0.5, -5'000'000.5, true},          // the island in a clearance
                 {0.5, -6'500'000.5, false},         // that clearance
                 {-5'500'000.5, 4'500'000.5, false}, // the clearance in a clearance
                 {-5'900'000.5, 4'100'000.5, false}, //
                 {6'000'000.5, -1'000'000.5, true}}, // copper
                "overlapping holes");

    // Otherwise everything is clipped: a hole of a group holding an island; a clean hole crossing the
    // pour's outline only where their corners meet (it would pass for nested); a hole of a group
    // touching the pour's outline.
    const std::vector<SurfaceItem> base = items;
    // The corner-crossing hole runs out through one corner of the pour and back in through the next.
    const Point c1 = items[0].points[500], c2 = items[0].points[501];
    auto radial = [](Point p, double f) { return round_point(double(p.x) * f, double(p.y) * f); };
    const std::vector<std::vector<SurfaceItem>> refused{
        {island(square(-2'600'000, -100'000, -2'400'000, 100'000))},
        {hole(Contour{radial(c1, 0.98), c1, radial(c1, 1.02), radial(c2, 1.02), c2, radial(c2, 0.98)})},
        {hole(square(9'000'000, -100'000, 10'000'000, 100'000)),
         hole(square(9'500'000, -200'000, 9'800'000, 0))},
    };
    for (std::size_t k = 0; k < refused.size(); ++k) {
        items = base;
        items.insert(items.end(), refused[k].begin(), refused[k].end());
        const auto all_clipped = clip_islands_minus_holes(items);
        ASSERT_TRUE(all_clipped.has_value());
        EXPECT_EQ(convert_surface(items), *all_clipped) << k;
    }
}

TEST(ConvertSurface, PoursWithRandomClearancesFillAsClippingWhole) {
    // Pours of 90 clearances (round and square) scattered at random, many overlapping, some touching
    // or crossing the pour's edge, sometimes an island in one of them: whichever way each is
    // resolved, it fills what clipping all outlines together fills.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> at(-10'500, 10'500);
    for (int round = 0; round < 4; ++round) {
        std::vector<SurfaceItem> items{island(square(-10'000'000, -10'000'000, 10'000'000, 10'000'000))};
        const int spread = round == 0 ? 700 : 1000; // the first round keeps clear of the pour's edge
        for (int h = 0; h < 90; ++h) {
            const std::int64_t x = std::int64_t(at(rng)) * spread, y = std::int64_t(at(rng)) * spread;
            items.push_back(hole(h % 2 ? ring(x, y, 600'000, 100) : square(x, y, x + 800'000, y + 600'000)));
        }
        if (round == 3) items.push_back(island(square(100, 100, 20'000, 20'000)));
        const std::vector<Contour> out = convert_surface(items);
        const auto clipped = clip_islands_minus_holes(items);
        ASSERT_TRUE(clipped.has_value());
        int mismatches = 0;
        for (double y = -10'600'000 + 1370.3; y < 10'600'000; y += 371'000)
            for (double x = -10'600'000 + 2710.7; x < 10'600'000; x += 379'000)
                if (covered(out, x, y) != covered(*clipped, x, y)) mismatches++;
        EXPECT_EQ(mismatches, 0) << "round " << round;
        // Clear of the edge, the pour's outline stays as written.
        if (round == 0) {
            EXPECT_NE(std::find(out.begin(), out.end(), items[0].points), out.end());
        }
    }
}

TEST(ConvertSurface, LargeCleanSurfacesAreKeptAsWritten) {
    // One island of 4,000 points with 100 holes of 12: nested cleanly, so the outlines (arcs
    // included) reach the board unchanged.
    std::vector<SurfaceItem> items{island(ring(0, 0, 10'000'000, 4000))};
    for (int i = 0; i < 100; ++i)
        items.push_back(
            hole(ring((i % 10 - 5) * 1'000'000 + 500'000, (i / 10 - 5) * 1'000'000 + 500'000, 200'000, 12)));
    std::vector<Contour> expected;
    for (const SurfaceItem& it : items)
        expected.push_back(it.points);
    EXPECT_EQ(convert_surface(items), expected);
}

TEST(ConvertSurface, LargeSurfaceWithIslandsInsideHolesKeepsThem) {
    // An island inside a hole inside an island, plus a second outer island overlapping the first:
    // lying in two islands and one hole, the innermost island stays copper.
    const std::vector<SurfaceItem> items{
        island(ring(0, 0, 10'000'000, 3000)), island(ring(15'000'000, 0, 10'000'000, 3000)),
        hole(ring(-5'000'000, 0, 2'000'000, 64)), island(ring(-5'000'000, 0, 1'000'000, 64))};
    const std::vector<Contour> out = convert_surface(items);
    expect_fill(out,
                {{-5'000'000.5, 0.5, true},          // innermost island
                 {-5'000'000.5, 1'500'000.5, false}, // the hole around it
                 {7'500'000.5, 0.5, true},           // the overlap of the outer islands
                 {20'000'000.5, 0.5, true}},
                "island in a hole");
}

TEST(ConvertSurface, OutOfRangeCoordinatesAreLeftAsWritten) {
    // Saturated coordinates are beyond what clipping takes: the outlines pass on unchanged.
    const std::int64_t big = 9'000'000'000'000'000'000;
    std::vector<SurfaceItem> items{island(ring(0, 0, 1'000'000, 2100)),
                                   island(ring(500'000, 0, 1'000'000, 2100))};
    items.push_back(island(Contour{{big, big}, {big - 10, big}, {big, big - 10}}));
    items.push_back(island(Contour{{big, big}, {big - 10, big}, {big, big - 10}}));
    std::vector<Contour> expected;
    for (const SurfaceItem& it : items)
        expected.push_back(it.points);
    EXPECT_FALSE(clip_islands_minus_holes(items).has_value());
    EXPECT_EQ(convert_surface(items), expected);
}

// ---- features files ------------------------------------------------------------------------------

TEST(SurfaceContours, FromAFeaturesFile) {
    const std::string text = "UNITS=MM\n$0 r10\n"
                             "S P 0\nOB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 1\nOS 0 0\nOE\n"
                             "OB 0.5 0.2 H\nOC 0.5 0.2 0.5 0.5 N\nOE\nSE\n"
                             "S P 0\nOB 0 0 I\nOS 2 0\nOS 2 2\nOS 0 2\nOS 0 0\nOE\n"
                             "OB 1 1 I\nOS 3 1\nOS 3 3\nOS 1 3\nOS 1 1\nOE\nSE\n"
                             "L 0 0 1 1 0 P 0\n";
    tarvek::odb::Diagnostics findings;
    const tarvek::odb::FeatureFile file =
        tarvek::odb::read_features(text, "features", std::nullopt, findings);
    ASSERT_EQ(file.features.size(), 3u);
    const double unit = file_unit_nm(file.units);

    // Island with a circular hole: clean, two contours, the hole a circle of radius 0.3 mm.
    const std::vector<Contour> first = surface_contours(file, file.features[0], Transform::identity(), unit);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], square(0, 0, 1'000'000, 1'000'000));
    for (const Point& p : first[1])
        EXPECT_NEAR(radius(p, 500'000, 500'000), 300'000, 1.0);
    EXPECT_FALSE(covered(first, 500'000.5, 500'000.5));

    // Two overlapping islands: filled where they overlap.
    const std::vector<Contour> second = surface_contours(file, file.features[1], Transform::identity(), unit);
    expect_fill(second, {{1'500'000.5, 1'500'000.5, true}, {2'500'000.5, 2'500'000.5, true}}, "overlap");

    // Not a surface: nothing.
    EXPECT_TRUE(surface_contours(file, file.features[2], Transform::identity(), unit).empty());

    // The profile keeps every outline of every surface as written, islands and holes alike.
    const std::vector<Contour> profile = profile_contours(file);
    ASSERT_EQ(profile.size(), 4u);
    EXPECT_EQ(profile[0], first[0]);
    EXPECT_EQ(profile[2], square(0, 0, 2'000'000, 2'000'000));
    EXPECT_EQ(profile[3], square(1'000'000, 1'000'000, 3'000'000, 3'000'000));
}

// ---- offsets -------------------------------------------------------------------------------------

TEST(OffsetPrimitives, GrowAndShrink) {
    const std::vector<GeometryPrimitive> sq{Polygon{{square(0, 0, 1000, 1000)}}};
    EXPECT_EQ(offset_primitives(sq, 100),
              (std::vector<GeometryPrimitive>{Polygon{{square(-100, -100, 1100, 1100)}}}));
    EXPECT_EQ(offset_primitives(sq, -100),
              (std::vector<GeometryPrimitive>{Polygon{{square(100, 100, 900, 900)}}}));
    // Clockwise input moves the same way.
    const std::vector<GeometryPrimitive> cw{Polygon{{Contour{{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}}}}};
    EXPECT_EQ(offset_primitives(cw, 100),
              (std::vector<GeometryPrimitive>{
                  Polygon{{Contour{{-100, -100}, {-100, 1100}, {1100, 1100}, {1100, -100}}}}}));

    // Strokes keep their ends; the half-width never drops below 0.
    const std::vector<GeometryPrimitive> strokes{Stroke{30, 1, 2, 3, 4}, Stroke{30, 0, 0, 0, 0}};
    EXPECT_EQ(offset_primitives(strokes, -50),
              (std::vector<GeometryPrimitive>{Stroke{0, 1, 2, 3, 4}, Stroke{0, 0, 0, 0, 0}}));
    EXPECT_EQ(offset_primitives(strokes, 20.5),
              (std::vector<GeometryPrimitive>{Stroke{51, 1, 2, 3, 4}, Stroke{51, 0, 0, 0, 0}}));
}

TEST(OffsetPrimitives, HolesMoveTheOtherWay) {
    // A donut of two circles grown by 50: the outer ring moves out, the inner one (a hole) in.
    const Contour outer = ring(0, 0, 10'000, 64), inner = ring(0, 0, 5'000, 64, true);
    const std::vector<GeometryPrimitive> donut{Polygon{{outer, inner}}};
    const Polygon grown = std::get<Polygon>(offset_primitives(donut, 50)[0]);
    ASSERT_EQ(grown.contours.size(), 2u);
    for (const Point& p : grown.contours[0])
        EXPECT_NEAR(radius(p, 0, 0), 10'050, 3.0);
    for (const Point& p : grown.contours[1])
        EXPECT_NEAR(radius(p, 0, 0), 4'950, 3.0);

    // A contour lying entirely on another does not count as inside it.
    const std::vector<Contour> same{square(0, 0, 100, 100), square(0, 0, 100, 100)};
    EXPECT_EQ(offset_contour(same[1], 1, same, 10), square(-10, -10, 110, 110));
}

TEST(OffsetPrimitives, SpikesAndDegenerateContours) {
    // A sharp spike at (1000, 50): a bevel of two points there instead of a far mitre.
    const Contour spike{{0, 0}, {1000, 50}, {0, 100}};
    const auto grown = offset_contour(spike, 0, std::vector<Contour>{spike}, 10);
    ASSERT_TRUE(grown.has_value());
    ASSERT_EQ(grown->size(), 4u);
    for (const Point& p : *grown)
        EXPECT_LT(p.x, 1015) << "no long mitre";

    // Repeated points and a closing copy of the start are cleaned first; too few points give nothing.
    const Contour repeated{{0, 0}, {0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}};
    EXPECT_EQ(offset_contour(repeated, 0, std::vector<Contour>{repeated}, 100),
              square(-100, -100, 1100, 1100));
    const Contour two{{0, 0}, {5, 5}, {5, 5}, {0, 0}};
    EXPECT_FALSE(offset_contour(two, 0, std::vector<Contour>{two}, 10).has_value());
    const std::vector<GeometryPrimitive> prims{Polygon{{two, square(0, 0, 10, 10)}}, Polygon{{two}}};
    const auto out = offset_primitives(prims, 1);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<Polygon>(out[0]).contours, (std::vector<Contour>{square(-1, -1, 11, 11)}));
    EXPECT_TRUE(std::get<Polygon>(out[1]).contours.empty());
}
