/*
 * Unit tests of drawing preparation: strokes become capsules in mm measured from an origin,
 * polygons become even-odd triangles appended with an index offset, and shapes group into runs of
 * one polarity. Layers split into a features part and a fills part by kind and polarity, a
 * negative layer can also be drawn as written, and a worker-pool build must equal the serial one.
 * Small helpers build shapes from mm values (rect, pad, surface, layer_of, mixed_layer), and
 * results are judged by summed triangle area, by point coverage and by the run tiling that
 * expect_well_formed checks.
 */
#include "engine/layer_drawing.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.h"
#include "engine/triangulate.h"
#include "support/design_builder.h"

namespace tarvek::engine {
namespace {

using board::Contour;
using board::FeatureGeometry;
using board::FeatureKind;
using board::OwnedShape;
using board::Point;
using board::Polygon;
using board::Stroke;

// Integer units per millimetre; every mm value in these tests is multiplied by it and rounded.
constexpr std::int64_t kMm = 1'000'000;

OwnedShape shape(FeatureKind kind, bool negative, std::vector<board::GeometryPrimitive> primitives) {
    OwnedShape g;
    g.kind = kind;
    g.negative = negative;
    g.primitives = std::move(primitives);
    return g;
}

// An axis-aligned rectangle in mm, counter-clockwise.
Contour rect(double x0, double y0, double x1, double y1) {
    // Each corner is rounded to the nearest unit with llround; for x0 < x1 and y0 < y1 this corner
    // order turns counter-clockwise.
    auto p = [](double x, double y) { return Point{std::llround(x * kMm), std::llround(y * kMm)}; };
    return {p(x0, y0), p(x1, y0), p(x1, y1), p(x0, y1)};
}

OwnedShape surface(std::vector<Contour> contours, bool negative = false,
                   FeatureKind kind = FeatureKind::Surface) {
    return shape(kind, negative, {Polygon{std::move(contours)}});
}

// A round pad as a zero-length stroke at (x, y); the first Stroke field becomes the capsule
// radius, so r = 0.25 draws a disc of radius 0.25 mm.
OwnedShape pad(double x, double y, double r, bool negative = false) {
    const std::int64_t xi = std::llround(x * kMm), yi = std::llround(y * kMm);
    return shape(FeatureKind::Pad, negative, {Stroke{std::llround(r * kMm), xi, yi, xi, yi}});
}

// Summed area of the triangles of indices [begin, end), mm^2.
double triangle_area(const LayerGeometry& g, std::size_t begin = 0, std::size_t end = SIZE_MAX) {
    // end is clamped to the index count, and a trailing partial triple is skipped; at() throws on
    // an index outside the vertex list instead of reading past it.
    end = std::min(end, g.indices.size());
    double area = 0.0;
    for (std::size_t i = begin; i + 3 <= end; i += 3) {
        const Vertex& a = g.vertices.at(g.indices[i]);
        const Vertex& b = g.vertices.at(g.indices[i + 1]);
        const Vertex& c = g.vertices.at(g.indices[i + 2]);
        area +=
            std::abs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) /
            2;
    }
    return area;
}

// True when a triangle of g covers (x, y) in mm. The point is nudged off the diagonals that the test
// points would otherwise sit on, so that it lies strictly inside or outside a triangle.
bool covers(const LayerGeometry& g, double x, double y) {
    // The two offsets differ, so a test point on a whole or half millimetre leaves both the x = y
    // diagonals and the rectangle edges it would otherwise touch.
    x += 0.0123;
    y += 0.0071;
    for (std::size_t i = 0; i + 2 < g.indices.size(); i += 3) {
        const Vertex& a = g.vertices[g.indices[i]];
        const Vertex& b = g.vertices[g.indices[i + 1]];
        const Vertex& c = g.vertices[g.indices[i + 2]];
        auto side = [&](const Vertex& p, const Vertex& q) {
            return (double(q.x) - p.x) * (y - p.y) - (double(q.y) - p.y) * (x - p.x);
        };
        double s1 = side(a, b), s2 = side(b, c), s3 = side(c, a);
        // A point counts as covered only when it is strictly on the same side of all three edges,
        // for either winding; a point on an edge counts as open.
        if ((s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0)) return true;
    }
    return false;
}

// Every index points at a vertex and the runs tile both lists in order without gaps.
void expect_well_formed(const LayerGeometry& g) {
    // Unlike the data test's copy, these checks use EXPECT and report every fault; only an
    // out-of-range index stops the helper.
    EXPECT_EQ(g.indices.size() % 3, 0u);
    for (std::uint32_t i : g.indices)
        ASSERT_LT(i, g.vertices.size());
    std::uint32_t cap = 0, idx = 0;
    for (const DrawRun& r : g.runs) {
        EXPECT_EQ(r.capsule_start, cap);
        EXPECT_EQ(r.index_start, idx);
        EXPECT_TRUE(r.capsule_end > r.capsule_start || r.index_end > r.index_start);
        cap = r.capsule_end;
        idx = r.index_end;
    }
    EXPECT_EQ(cap, g.capsules.size());
    EXPECT_EQ(idx, g.indices.size());
}

TEST(LayerDrawing, StrokesBecomeCapsulesInMillimetresFromTheOrigin) {
    // The origin is (10, -5) mm, so each capsule end is the point minus the origin, in mm.
    const Point origin{10 * kMm, -5 * kMm};
    const std::vector<OwnedShape> shapes = {
        shape(FeatureKind::Line, false, {Stroke{150'000, 11 * kMm, -5 * kMm, 11 * kMm, -3 * kMm}}),
        pad(10.0, -5.0, 0.25), // zero length: a disc at the origin
        shape(FeatureKind::Line, false, {Stroke{500, 9 * kMm - 500, -5 * kMm, 9 * kMm, -5 * kMm + 1}}),
    };
    const LayerGeometry g = tessellate_shapes(shapes, origin);
    ASSERT_EQ(g.capsules.size(), 3u);
    // Width field 150'000 units becomes radius 0.15 mm; the ends (11, -5) and (11, -3) mm become
    // (1, 0) and (1, 2).
    EXPECT_EQ(g.capsules[0], (Capsule{{1.0f, 0.0f}, {1.0f, 2.0f}, 0.15f}));
    EXPECT_EQ(g.capsules[1], (Capsule{{0.0f, 0.0f}, {0.0f, 0.0f}, 0.25f}));
    // 500 units left of 9 mm, minus the 10 mm origin, is -1'000'500 units, that is -1.0005 mm; the
    // other end is one unit up, 1e-6 mm.
    EXPECT_EQ(g.capsules[2].a, (Vertex{float(-1.0005), 0.0f}));
    EXPECT_EQ(g.capsules[2].b, (Vertex{-1.0f, float(0.000001)}));
    EXPECT_EQ(g.capsules[2].r, float(0.0005));
    EXPECT_TRUE(g.vertices.empty());
    ASSERT_EQ(g.runs.size(), 1u);
    // One positive run holding capsules 0 to 3 and no indices, since strokes make no triangles.
    EXPECT_EQ(g.runs[0], (DrawRun{0, 3, 0, 0, false}));

    // Far from the origin the difference is taken before the division, so precision follows the
    // distance to the origin, not the size of the coordinates.
    EXPECT_EQ(to_mm(board::kI64Max, board::kI64Max - 1'500'000), 1.5f);
    EXPECT_EQ(to_mm(board::kI64Max, board::kI64Min), float(18446744073709.551615));
}

// The layer comes through the whole load path from features text: a track, a quarter arc and a
// round pad drawn with symbol $0, and a rectangular pad drawn with symbol $1.
TEST(LayerDrawing, TracksArcsAndPadsOfABuiltLayer) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features",
           "UNITS=MM\n$0 r200\n$1 rect1000x500\n#\n"
           "L 1 2 4 2 0 P 0\n"         // track
           "A 10 0 0 10 0 0 0 P 0 N\n" // quarter arc about the origin, counter-clockwise
           "P 20 20 0 P 0 0\n"         // round pad
           "P 30 30 1 P 0 0\n");       // rectangular pad
    const odb::OdbDesign design = test::open_ok(b);
    odb::Diagnostics diagnostics;
    auto built = board::Board::load(design, "pcb", board::LoadTime{}, diagnostics, board::ready_progress());
    ASSERT_TRUE(built.ok()) << built.error().text();
    const board::BoardLayer& top = built->layers.at(0);
    ASSERT_EQ(top.name, "TOP");

    // The layer has no fill shapes, so the fills part stays completely empty.
    const LayerDrawing d = build_layer_drawing(top, Point{0, 0}, false);
    EXPECT_TRUE(d.fills.capsules.empty() && d.fills.indices.empty() && d.fills.runs.empty());
    const LayerGeometry& g = d.features;
    expect_well_formed(g);
    // The track comes first and the round pad last; the arc lies between them as several capsules,
    // and the rectangular pad gives triangles, not a capsule.
    ASSERT_GE(g.capsules.size(), 4u);
    EXPECT_EQ(g.capsules.front(), (Capsule{{1.0f, 2.0f}, {4.0f, 2.0f}, 0.1f}));
    EXPECT_EQ(g.capsules.back(), (Capsule{{20.0f, 20.0f}, {20.0f, 20.0f}, 0.1f}));
    // The arc is a chain of capsules on the circle of radius 10 from (10, 0) to (0, 10).
    const std::size_t arc_end = g.capsules.size() - 1;
    EXPECT_EQ(g.capsules[1].a, (Vertex{10.0f, 0.0f}));
    EXPECT_EQ(g.capsules[arc_end - 1].b, (Vertex{0.0f, 10.0f}));
    for (std::size_t i = 1; i < arc_end; ++i) {
        EXPECT_EQ(g.capsules[i].r, 0.1f);
        EXPECT_NEAR(std::hypot(g.capsules[i].a.x, g.capsules[i].a.y), 10.0, 1e-4);
        if (i + 1 < arc_end) {
            // Neighbouring arc capsules share an endpoint, so the chain has no gaps.
            EXPECT_EQ(g.capsules[i].b, g.capsules[i + 1].a);
        }
    }
    // The rectangular pad is two triangles of 1 x 0.5 mm around (30, 30).
    EXPECT_NEAR(triangle_area(g), 0.5, 1e-5);
    // Nudged to (30.4123, 30.2071), the point lies inside x 29.5 to 30.5 and y 29.75 to 30.25; at
    // x 30.6123 it lies outside.
    EXPECT_TRUE(covers(g, 30.4, 30.2));
    EXPECT_FALSE(covers(g, 30.6, 30.0));
    ASSERT_EQ(g.runs.size(), 1u);
    EXPECT_FALSE(g.runs[0].negative);
}

TEST(LayerDrawing, FillsAreTriangulatedByTheEvenOddRule) {
    // A negative area marks a case whose expected area is taken from even_odd_area_nm2 instead of
    // a hand value.
    const double from_clipper = -1.0; // the expected area is Clipper's
    struct Case {
        const char* name;
        std::vector<Contour> contours;
        double area;                                // mm^2
        std::vector<std::pair<double, double>> in;  // points covered
        std::vector<std::pair<double, double>> out; // points left open
    };
    const Point star[] = {{0, 10 * kMm},
                          {5'878'000, -8'090'000},
                          {-9'511'000, 3'090'000},
                          {9'511'000, 3'090'000},
                          {-5'878'000, -8'090'000}};
    // Hand areas: two holes and an island is 200 - 36 + 4 - 36 = 132; the bow tie fills two
    // triangles of 25 each; overlapping squares are 100 + 100 - 2 * 25, their shared square being
    // covered twice and so left open; the star's centre is wound twice and stays open; the
    // repeated closing point and the spike add no area, leaving 16; the short contours are skipped
    // and only the 1 x 1 square counts.
    const std::vector<Case> cases = {
        {"ring", {rect(0, 0, 10, 10), rect(3, 3, 7, 7)}, 84.0, {{1, 1}, {8, 5}}, {{5, 5}, {11, 5}}},
        {"hole given clockwise",
         {rect(0, 0, 10, 10),
          {{3 * kMm, 3 * kMm}, {3 * kMm, 7 * kMm}, {7 * kMm, 7 * kMm}, {7 * kMm, 3 * kMm}}},
         84.0,
         {{1, 1}},
         {{5, 5}}},
        {"two holes and an island",
         {rect(0, 0, 20, 10), rect(2, 2, 8, 8), rect(4, 4, 6, 6), rect(12, 2, 18, 8)},
         200.0 - 36.0 + 4.0 - 36.0,
         {{5, 5}, {1, 1}, {10, 5}},
         {{3, 3}, {15, 5}}},
        {"bow tie",
         {{{0, 0}, {10 * kMm, 10 * kMm}, {10 * kMm, 0}, {0, 10 * kMm}}},
         50.0,
         {{2, 5}, {8, 5}},
         {{5, 2}, {5, 8}}},
        {"overlapping squares cancel",
         {rect(0, 0, 10, 10), rect(5, 5, 15, 15)},
         150.0,
         {{2, 2}, {12, 12}},
         {{7, 7}}},
        {"star: the centre goes round twice",
         {std::vector<Point>(std::begin(star), std::end(star))},
         from_clipper,
         {{0, 8}},
         {{0, 0}}},
        {"concave L",
         {{{0, 0},
           {10 * kMm, 0},
           {10 * kMm, 2 * kMm},
           {2 * kMm, 2 * kMm},
           {2 * kMm, 10 * kMm},
           {0, 10 * kMm}}},
         36.0,
         {{1, 9}, {9, 1}},
         {{5, 5}}},
        {"closing point repeated, clockwise",
         {{{0, 0}, {0, 4 * kMm}, {4 * kMm, 4 * kMm}, {4 * kMm, 0}, {0, 0}}},
         16.0,
         {{2, 2}},
         {{5, 2}}},
        {"spike back along an edge",
         {{{0, 0}, {4 * kMm, 0}, {6 * kMm, 0}, {4 * kMm, 0}, {4 * kMm, 4 * kMm}, {0, 4 * kMm}}},
         16.0,
         {{2, 2}},
         {{5, 2}}},
        {"short contours are skipped", {{{0, 0}, {kMm, kMm}}, rect(0, 0, 1, 1), {}}, 1.0, {{0.5, 0.5}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<OwnedShape> shapes = {surface(c.contours)};
        const LayerGeometry g = tessellate_shapes(shapes, Point{0, 0});
        expect_well_formed(g);
        // For hand-valued cases the second check also holds even_odd_area_nm2 to the hand area
        // within 1e-6 mm^2; for the star it compares the value with itself.
        const double expected = c.area >= 0 ? c.area : even_odd_area_nm2(c.contours) / 1e12;
        EXPECT_NEAR(even_odd_area_nm2(c.contours) / 1e12, expected, 1e-6);
        // The tolerance is 1e-4 mm^2, or 1e-5 relative for larger fills.
        EXPECT_NEAR(triangle_area(g), expected, std::max(1e-4, expected * 1e-5));
        for (auto [x, y] : c.in)
            EXPECT_TRUE(covers(g, x, y)) << x << ", " << y;
        for (auto [x, y] : c.out)
            EXPECT_FALSE(covers(g, x, y)) << x << ", " << y;
    }
}

TEST(LayerDrawing, PolygonsAppendWithAnIndexOffsetAndRelativeToTheOrigin) {
    // Relative to the (100, 100) mm origin: a 1 x 1 square at (0, 0), a 1 x 2 rectangle at (2, 0),
    // and a ring at (-10, -10) of 1 - 0.25 = 0.75 mm^2.
    const Point origin{100 * kMm, 100 * kMm};
    const std::vector<OwnedShape> shapes = {
        surface({rect(100, 100, 101, 101)}),
        shape(FeatureKind::Surface, false,
              {Polygon{{rect(102, 100, 103, 102)}},
               Polygon{{rect(90, 90, 91, 91), rect(90.25, 90.25, 90.75, 90.75)}}}),
    };
    const LayerGeometry g = tessellate_shapes(shapes, origin);
    expect_well_formed(g);
    EXPECT_NEAR(triangle_area(g), 1.0 + 2.0 + 0.75, 1e-5);
    EXPECT_TRUE(covers(g, 0.5, 0.5));
    EXPECT_TRUE(covers(g, 2.5, 1.5));
    // (-9.9, -9.9) lies in the ring's band; (-9.5, -9.5) lies in its hole, which spans -9.75 to
    // -9.25.
    EXPECT_TRUE(covers(g, -9.9, -9.9));
    EXPECT_FALSE(covers(g, -9.5, -9.5));
    // Each polygon's triangles use only its own vertices, after those of the polygons before it.
    EXPECT_EQ(*std::max_element(g.indices.begin(), g.indices.begin() + 6), 3u);
    EXPECT_GE(*std::min_element(g.indices.begin() + 6, g.indices.begin() + 12), 4u);
    ASSERT_EQ(g.runs.size(), 1u);
}

TEST(LayerDrawing, RepeatedShapesGiveTheTrianglesOfEachPlace) {
    // A pad with a hole, placed three times, and a look-alike with one point moved.
    auto donut = [](double x, double y, std::int64_t nudge) {
        auto p = [&](double dx, double dy) {
            return Point{std::llround((x + dx) * kMm), std::llround((y + dy) * kMm)};
        };
        Contour outer = {p(1, 0),  p(0.7, 0.7),   p(0, 1),  p(-0.7, 0.7),
                         p(-1, 0), p(-0.7, -0.7), p(0, -1), p(0.7, -0.7)};
        // The nudge moves one point of the outer octagon by 20'000 units, 0.02 mm, making a shape
        // that differs from the others in one point only.
        outer[1].x += nudge;
        return surface({outer, rect(x - 0.3, y - 0.3, x + 0.3, y + 0.3)}, false, FeatureKind::Pad);
    };
    const std::vector<OwnedShape> shapes = {donut(0, 0, 0), donut(7, 3, 0), donut(-2.5, 11, 0),
                                            donut(7, -3, 20'000)};
    const Point origin{1 * kMm, 2 * kMm};
    const LayerGeometry g = tessellate_shapes(shapes, origin);
    expect_well_formed(g);

    // Each placement's triangles are exactly what that polygon gives on its own.
    std::size_t vertex_at = 0, index_at = 0;
    for (const OwnedShape& s : shapes) {
        Triangles alone;
        ASSERT_TRUE(triangulate_even_odd(std::get<Polygon>(s.primitives[0]).contours, origin, alone));
        ASSERT_LE(vertex_at + alone.vertices.size(), g.vertices.size());
        ASSERT_LE(index_at + alone.indices.size(), g.indices.size());
        for (std::size_t i = 0; i < alone.vertices.size(); ++i)
            EXPECT_EQ(g.vertices[vertex_at + i], alone.vertices[i]);
        for (std::size_t i = 0; i < alone.indices.size(); ++i)
            EXPECT_EQ(g.indices[index_at + i], alone.indices[i] + vertex_at);
        vertex_at += alone.vertices.size();
        index_at += alone.indices.size();
    }
    // Once all four placements are consumed, nothing may be left over in g.
    EXPECT_EQ(vertex_at, g.vertices.size());
    EXPECT_EQ(index_at, g.indices.size());
    // Relative to origin (1, 2) mm, the donut at (7, 3) is centred at (6, 1) and the one at (-2.5,
    // 11) at (-3.5, 9); 0.5 mm off centre lies in the ring, the centre lies in the hole.
    EXPECT_TRUE(covers(g, 6.0 - 0.5, 1.0));
    EXPECT_FALSE(covers(g, 6.0, 1.0));
    EXPECT_TRUE(covers(g, -3.5 + 0.5, 9.0));
    EXPECT_FALSE(covers(g, -3.5, 9.0));

    // The cache tells shapes apart exactly: the nudged copy has its own triangles.
    TriangulationCache cache;
    Triangles t;
    for (const OwnedShape& s : shapes)
        ASSERT_TRUE(triangulate_even_odd(std::get<Polygon>(s.primitives[0]).contours, origin, t, &cache));
    EXPECT_EQ(cache.entries.size(), 2u);
}

TEST(LayerDrawing, PolarityRuns) {
    // Both contours have two points only and are skipped, so this negative polygon draws nothing.
    const OwnedShape empty_polygon =
        shape(FeatureKind::Surface, true, {Polygon{{{{0, 0}, {kMm, kMm}}, {{0, kMm}, {kMm, 0}}}}});
    struct Case {
        const char* name;
        std::vector<OwnedShape> shapes;
        std::vector<DrawRun> runs;
    };
    // In "+ + -" the positive pad and square merge into one run of 1 capsule and 6 indices; each
    // change of polarity starts a new run. A negative run with nothing drawn is dropped, but the
    // positive runs around it are not merged.
    const std::vector<Case> cases = {
        {"+ + - +",
         {pad(0, 0, 1), surface({rect(0, 0, 1, 1)}), pad(0, 0, 0.5, true), pad(0, 0, 0.2)},
         {{0, 1, 0, 6, false}, {1, 2, 6, 6, true}, {2, 3, 6, 6, false}}},
        {"all negative", {pad(0, 0, 1, true), surface({rect(0, 0, 1, 1)}, true)}, {{0, 1, 0, 6, true}}},
        {"an empty negative run disappears, the positives stay apart",
         {pad(0, 0, 1), empty_polygon, shape(FeatureKind::Pad, true, {}), pad(1, 1, 1)},
         {{0, 1, 0, 0, false}, {1, 2, 0, 0, false}}},
        {"only empty shapes", {empty_polygon, shape(FeatureKind::Line, false, {})}, {}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayerGeometry g = tessellate_shapes(c.shapes, Point{0, 0});
        expect_well_formed(g);
        EXPECT_EQ(g.runs, c.runs);
    }
}

// Builds a layer named "L" of the given kind, shapes and layer polarity.
board::BoardLayer layer_of(odb::LayerKind::Type kind, std::vector<OwnedShape> shapes, bool negative = false) {
    board::BoardLayer l;
    l.name = "L";
    l.kind.type = kind;
    l.negative = negative;
    l.shapes = std::move(shapes);
    return l;
}

TEST(LayerDrawing, CopperLayersWithPositiveFillsSplitIntoFeaturesAndFills) {
    using K = odb::LayerKind;
    const OwnedShape plane = surface({rect(-10, -10, 10, 10)}, false, FeatureKind::PlaneFill);
    const OwnedShape pour = surface({rect(0, 0, 4, 4)});
    const OwnedShape cut = surface({rect(1, 1, 2, 2)}, true);
    const OwnedShape track = shape(FeatureKind::Line, false, {Stroke{kMm / 10, 0, 0, 5 * kMm, 0}});
    const OwnedShape clearance = pad(3, 3, 0.5, true);
    struct Case {
        const char* name;
        board::BoardLayer layer;
        double features_area;
        std::size_t features_capsules;
        std::vector<bool> features_runs; // polarity of each run
        double fills_area;
        std::size_t fills_capsules;
        std::vector<bool> fills_runs;
    };
    // In the signal case the track goes to features and the pour to fills, while the negative
    // square and clearance appear in both parts: features hold 1 mm^2 and 2 capsules, fills 16 + 1
    // mm^2 and the clearance. A layer whose only fills are negative stays whole, and silkscreen
    // and drill layers keep everything in features.
    const std::vector<Case> cases = {
        {"signal: pour split off, negatives in both",
         layer_of(K::Signal, {track, pour, cut, clearance}),
         1.0,
         2,
         {false, true},
         16.0 + 1.0,
         1,
         {false, true}},
        {"power-ground whose only positive fill is the plane",
         layer_of(K::PowerGround, {plane, clearance}, true),
         0.0,
         1,
         {true},
         400.0,
         1,
         {false, true}},
        {"mixed", layer_of(K::Mixed, {pour}), 0.0, 0, {}, 16.0, 0, {false}},
        {"copper with negative fills only is not split",
         layer_of(K::Signal, {track, cut}),
         1.0,
         1,
         {false, true},
         0.0,
         0,
         {}},
        {"silkscreen is never split", layer_of(K::SilkScreen, {track, pour}), 16.0, 1, {false}, 0.0, 0, {}},
        {"drill", layer_of(K::Drill, {plane, pad(0, 0, 0.3)}), 400.0, 1, {false}, 0.0, 0, {}},
    };
    // Reduces the runs to their polarities, for comparison with the table.
    auto polarities = [](const LayerGeometry& g) {
        std::vector<bool> out;
        for (const DrawRun& r : g.runs)
            out.push_back(r.negative);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayerDrawing d = tessellate_layer(c.layer, Point{0, 0});
        expect_well_formed(d.features);
        expect_well_formed(d.fills);
        EXPECT_NEAR(triangle_area(d.features), c.features_area, 1e-4);
        EXPECT_EQ(d.features.capsules.size(), c.features_capsules);
        EXPECT_EQ(polarities(d.features), c.features_runs);
        EXPECT_NEAR(triangle_area(d.fills), c.fills_area, 1e-4);
        EXPECT_EQ(d.fills.capsules.size(), c.fills_capsules);
        EXPECT_EQ(polarities(d.fills), c.fills_runs);
        // build_layer_drawing without as-written is the same preparation.
        const LayerDrawing same = build_layer_drawing(c.layer, Point{0, 0}, false);
        EXPECT_EQ(same.features, d.features);
        EXPECT_EQ(same.fills, d.fills);
    }
}

TEST(LayerDrawing, NegativeLayerAsWrittenDropsThePlaneAndInvertsPolarity) {
    // As the board build makes a negative layer: the plane first, then its features inverted.
    const OwnedShape plane = surface({rect(-10, -10, 10, 10)}, false, FeatureKind::PlaneFill);
    const board::BoardLayer gnd = layer_of(
        odb::LayerKind::PowerGround,
        {plane, pad(1, 1, 0.5, true), surface({rect(2, 2, 3, 3)}, true), pad(4, 4, 0.2, false)}, true);

    // Drawn as is, the fills hold the 400 mm^2 plane plus the 1 mm^2 negative square in a negative
    // run.
    const LayerDrawing as_plane = build_layer_drawing(gnd, Point{0, 0}, false);
    EXPECT_NEAR(triangle_area(as_plane.fills), 400.0 + 1.0, 1e-4);

    // As written, the plane is gone and every polarity flips: the 0.5 mm pad turns positive and
    // comes first, the 0.2 mm pad turns negative, and the 1 mm^2 square is now a positive fill.
    const LayerDrawing written = build_layer_drawing(gnd, Point{0, 0}, true);
    expect_well_formed(written.features);
    expect_well_formed(written.fills);
    // The written surface is now a positive fill, so the copper layer splits again around it.
    ASSERT_EQ(written.features.runs.size(), 2u);
    EXPECT_EQ(written.features.runs[0], (DrawRun{0, 1, 0, 0, false}));
    EXPECT_EQ(written.features.runs[1], (DrawRun{1, 2, 0, 0, true}));
    EXPECT_EQ(written.features.capsules[0].r, 0.5f);
    ASSERT_EQ(written.fills.runs.size(), 2u);
    EXPECT_FALSE(written.fills.runs[0].negative);
    EXPECT_TRUE(written.fills.runs[1].negative);
    EXPECT_NEAR(triangle_area(written.fills), 1.0, 1e-5);

    // A positive layer is drawn the same either way.
    board::BoardLayer top = gnd;
    top.negative = false;
    // For a positive layer the as-written flag changes nothing.
    EXPECT_EQ(build_layer_drawing(top, Point{0, 0}, true).fills, tessellate_layer(top, Point{0, 0}).fills);
}

TEST(LayerDrawing, ProfileDrawing) {
    board::Board none;
    // A board without a profile gives a completely empty drawing.
    const LayerGeometry empty = build_profile_drawing(none, Point{0, 0});
    EXPECT_TRUE(empty.capsules.empty() && empty.vertices.empty() && empty.indices.empty() &&
                empty.runs.empty());

    board::Board b;
    b.profile = {rect(0, 0, 50, 40), rect(10, 10, 20, 20)}; // a cut-out stays open
    // With the origin at (25, 20) mm the board spans -25 to 25 and -20 to 20 mm, and the cut-out
    // spans -15 to -5 and -10 to 0, so (-10, -5) lies in the open cut-out and (0, 0) on the board.
    const LayerGeometry g = build_profile_drawing(b, Point{25 * kMm, 20 * kMm});
    expect_well_formed(g);
    EXPECT_NEAR(triangle_area(g), 2000.0 - 100.0, 1e-3);
    EXPECT_FALSE(covers(g, -10.0, -5.0));
    EXPECT_TRUE(covers(g, 0.0, 0.0));
    ASSERT_EQ(g.runs.size(), 1u);
    EXPECT_FALSE(g.runs[0].negative);
}

TEST(LayerDrawing, PolygonsOutOfRangeAreLeftOutAndTheRestIsDrawn) {
    // Points within 10 units of the int64 maximum, which no origin can bring into drawing range.
    const std::int64_t far = board::kI64Max - 10;
    const std::vector<OwnedShape> shapes = {
        surface({{{far - 5, far - 5}, {far, far - 5}, {far, far}}}),                   // fan path
        surface({rect(0, 0, 1, 1), {{far - 5, far - 5}, {far, far - 5}, {far, far}}}), // general path
        pad(1, 1, 1),
        surface({rect(0, 0, 2, 2)}),
    };
    // With origin kI64Min even the 2 x 2 square sits about 2^63 units away, so no triangles come
    // out, while the pad's capsule still does.
    const LayerGeometry g = tessellate_shapes(shapes, Point{board::kI64Min, 0});
    expect_well_formed(g);
    EXPECT_EQ(g.capsules.size(), 1u);
    EXPECT_EQ(g.indices.size(), 0u); // relative to this origin the square is out of range too

    const LayerGeometry near = tessellate_shapes(shapes, Point{0, 0});
    expect_well_formed(near);
    // Near origin 0 only the 2 x 2 square is drawn; the second shape is dropped as a whole, its
    // in-range 1 x 1 square included.
    EXPECT_NEAR(triangle_area(near), 4.0, 1e-5);
}

} // namespace
} // namespace tarvek::engine

namespace tarvek::engine {
namespace {

// What cannot be drawn is counted per layer (a negative shape once in each part) and becomes one
// warning per kind of loss, naming the layer and its features file.
TEST(LayerDrawing, PolygonsLeftOutAreCountedAndReported) {
    using K = odb::LayerKind;
    const std::int64_t far = board::kI64Max - 10;
    // A triangle that cannot be triangulated for drawing, counted as a rejected polygon.
    const Contour out_of_range = {{far - 5, far - 5}, {far, far - 5}, {far, far}};
    board::BoardLayer layer =
        layer_of(K::Signal, {surface({rect(0, 0, 2, 2)}), surface({out_of_range}),
                             surface({rect(0, 0, 1, 1), out_of_range}, true), pad(1, 1, 1)});
    layer.name = "Top Copper";
    const LayerDrawing d = build_layer_drawing(layer, Point{0, 0}, false);
    EXPECT_NEAR(triangle_area(d.fills), 4.0, 1e-5);
    // The far triangle counts once, and the negative polygon holding one counts once in features
    // and once in fills: 3 in all.
    EXPECT_EQ(d.left_out, (LeftOut{3, 0}));

    odb::Diagnostics found;
    // The features path is built from the lowercased step and layer names; "PCB" and "Top Copper"
    // give steps/pcb/layers/top copper/features.
    append_drawing_findings(found, d.left_out, layer.name, "PCB");
    append_drawing_findings(found, LeftOut{1, 1}, "GND", "pcb");
    append_drawing_findings(found, LeftOut{}, "VCC", "pcb");
    // LeftOut{} adds no finding; LeftOut{1, 1} adds one finding per kind of loss, with singular
    // wording for a count of one.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].id, "drawing.fill");
    EXPECT_EQ(found[0].level, odb::DiagnosticLevel::Warning);
    EXPECT_EQ(found[0].file, "steps/pcb/layers/top copper/features");
    EXPECT_FALSE(found[0].line.has_value());
    EXPECT_EQ(found[0].message,
              "3 filled areas of layer Top Copper could not be triangulated for drawing; they were left out");
    EXPECT_EQ(found[1].message,
              "1 filled area of layer GND could not be triangulated for drawing; it was left out");
    EXPECT_EQ(found[2].id, "drawing.limit");
    EXPECT_EQ(found[2].message, "1 shape of layer GND is past the drawing's size limits; it was left out");
}

} // namespace
} // namespace tarvek::engine

namespace tarvek::engine {
namespace {

// A copper layer of many shapes of every sort: tracks, pads, pours with holes, negative cut-outs and
// clearances, shapes with nothing to draw and polygons the triangulator refuses, in a mixed order.
board::BoardLayer mixed_layer(odb::LayerKind::Type kind, std::uint32_t seed, std::size_t count) {
    const std::int64_t far = board::kI64Max - 10;
    const Contour refused = {{far - 5, far - 5}, {far, far - 5}, {far, far}};
    std::vector<OwnedShape> shapes;
    if (kind == odb::LayerKind::PowerGround)
        shapes.push_back(surface({rect(-50, -50, 50, 50)}, false, FeatureKind::PlaneFill));
    // A linear congruential step fixed by the seed, so each layer's shapes repeat from run to run;
    // the low 8 bits are dropped before taking the remainder.
    std::uint32_t s = seed;
    auto next = [&s](std::uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    };
    for (std::size_t i = 0; i < count; ++i) {
        // Positions are whole mm from -40 to 39, and about one shape in four is negative.
        const double x = double(next(80)) - 40, y = double(next(80)) - 40;
        const bool negative = next(4) == 0;
        switch (next(7)) {
        case 0:
            shapes.push_back(pad(x, y, 0.3, negative));
            break;
        case 1:
            shapes.push_back(shape(FeatureKind::Line, negative,
                                   {Stroke{kMm / 10, std::llround(x * kMm), std::llround(y * kMm),
                                           std::llround((x + 3) * kMm), std::llround(y * kMm)}}));
            break;
        case 2:
            shapes.push_back(surface({rect(x, y, x + 4, y + 3), rect(x + 1, y + 1, x + 2, y + 2)}, negative));
            break;
        case 3:
            shapes.push_back(surface({rect(x, y, x + 1, y + 1)}, negative));
            break;
        case 4:
            // A pad with no primitives, which draws nothing.
            shapes.push_back(shape(FeatureKind::Pad, negative, {}));
            break;
        case 5:
            // The far triangle, which is rejected and shows up in left_out.
            shapes.push_back(surface({refused}, negative));
            break;
        default:
            // A pad with both a disc and a square, so one shape adds a capsule and triangles at
            // once.
            shapes.push_back(shape(FeatureKind::Pad, negative,
                                   {Stroke{kMm / 4, std::llround(x * kMm), std::llround(y * kMm),
                                           std::llround(x * kMm), std::llround(y * kMm)},
                                    Polygon{{rect(x, y, x + 0.5, y + 0.5)}}}));
            break;
        }
    }
    // A power-ground layer starts with its plane and is made negative, so the as-written pass has
    // a plane to drop.
    return layer_of(kind, std::move(shapes), kind == odb::LayerKind::PowerGround);
}

// However the layers are cut into pieces and whichever thread makes them, the drawings are the
// serial ones exactly, and each layer is told of once, in order, on the calling thread.
TEST(LayerDrawing, PiecesOnAPoolGiveTheSerialDrawings) {
    using K = odb::LayerKind;
    std::vector<board::BoardLayer> layers;
    layers.push_back(mixed_layer(K::Signal, 1, 400));
    layers.push_back(layer_of(K::Signal, {}));
    layers.push_back(mixed_layer(K::PowerGround, 2, 300));
    layers.push_back(mixed_layer(K::SilkScreen, 3, 200));
    layers.push_back(mixed_layer(K::Mixed, 4, 3));
    const Point origin{3 * kMm, -2 * kMm};
    WorkerPool pool(3);
    for (bool as_written : {false, true}) {
        std::vector<LayerDrawing> serial;
        for (const board::BoardLayer& l : layers)
            serial.push_back(build_layer_drawing(l, origin, as_written));
        // The serial first layer must lose polygons, so the pool results are compared on their
        // losses as well.
        EXPECT_GT(serial[0].left_out.rejected_polygons, 0u);
        // Pieces of 1, 5 and 100 units of work, and 0, must all give the serial result.
        for (std::size_t piece_work : {std::size_t{1}, std::size_t{5}, std::size_t{100}, std::size_t{0}}) {
            SCOPED_TRACE(testing::Message() << "as written " << as_written << ", piece work " << piece_work);
            std::vector<std::size_t> told;
            const auto caller = std::this_thread::get_id();
            // One counter per extra task; each task must run exactly once.
            std::vector<std::atomic<int>> extra(4);
            const std::vector<LayerDrawing> d = build_layer_drawings(
                pool, layers, origin, DrawingOptions{.as_written = as_written, .piece_work = piece_work},
                [&](std::size_t i) {
                    EXPECT_EQ(std::this_thread::get_id(), caller);
                    told.push_back(i);
                },
                ExtraTasks{extra.size(), [&](std::size_t i) { ++extra[i]; }});
            ASSERT_EQ(d.size(), layers.size());
            for (std::size_t i = 0; i < layers.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(d[i].features, serial[i].features);
                EXPECT_EQ(d[i].fills, serial[i].fills);
                EXPECT_EQ(d[i].left_out, serial[i].left_out);
            }
            // Each layer is reported once, in layer order, including the empty one.
            EXPECT_EQ(told, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
            for (const auto& e : extra)
                EXPECT_EQ(e, 1);
        }
    }
}

} // namespace
} // namespace tarvek::engine
