// Coverage masks: capsules against their analytic coverage, hairlines, max (not sum) of positive
// shapes, polarity runs, and parts with missing lists.

#include <cmath>

#include "render_test_support.h"

namespace tarvek::render::test {
namespace {

// The coverage a capsule gives the centre of pixel (i, j) of a canvas centred on (0, 0).
double expected_coverage(const engine::Capsule& c, const View& v, std::uint32_t i, std::uint32_t j) {
    const double m = v.mm_per_px;
    const double x = (i + 0.5 - v.width / 2.0) * m, y = -(j + 0.5 - v.height / 2.0) * m;
    const double r = std::max<double>(c.r, 0.5 * m);
    const double abx = c.b.x - c.a.x, aby = c.b.y - c.a.y;
    const double denom = std::max(abx * abx + aby * aby, 1e-12);
    const double t = std::clamp(((x - c.a.x) * abx + (y - c.a.y) * aby) / denom, 0.0, 1.0);
    const double d = std::hypot(x - (c.a.x + abx * t), y - (c.a.y + aby * t)) - r;
    return std::clamp(0.5 - d / m, 0.0, 1.0);
}

using CoverageTest = GlTest;

TEST_F(CoverageTest, CapsulesMatchTheirAnalyticCoverage) {
    const struct {
        const char* what;
        engine::Capsule c;
    } cases[] = {
        {"a = b is a disc", {{3.0f, -2.0f}, {3.0f, -2.0f}, 9.5f}},
        {"horizontal", {{-20.0f, 4.0f}, {15.0f, 4.0f}, 3.2f}},
        {"diagonal", {{-18.0f, -17.0f}, {12.0f, 19.0f}, 2.7f}},
        {"vertical, thin", {{7.3f, -25.0f}, {7.3f, 25.0f}, 0.8f}},
    };
    const View v;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Picture p =
            draw({PartBuilder().run(false).capsule(c.c.a.x, c.c.a.y, c.c.b.x, c.c.b.y, c.c.r).done()},
                 {{0, kWhite, kFilled}}, v);
        ASSERT_EQ(p.width, v.width);
        int worst = 0;
        for (std::uint32_t j = 0; j < p.height; ++j)
            for (std::uint32_t i = 0; i < p.width; ++i) {
                const int want = int(std::lround(expected_coverage(c.c, v, i, j) * 255));
                worst = std::max(worst, std::abs(p.red(i, j) - want));
            }
        EXPECT_LE(worst, 2);
    }
}

TEST_F(CoverageTest, RadiusZeroIsAOnePixelLineAtAnyZoom) {
    for (const float m : {0.001f, 1.0f, 40.0f}) {
        SCOPED_TRACE(m);
        View v;
        v.mm_per_px = m;
        // A vertical line through pixel column 20's centre, from top to bottom.
        const float x = (20.5f - 32.0f) * m;
        const Picture p = draw({PartBuilder().run(false).capsule(x, -100.0f * m, x, 100.0f * m, 0.0f).done()},
                               {{0, kWhite, kFilled}}, v);
        for (std::uint32_t j = 0; j < p.height; j += 7) {
            EXPECT_GE(p.red(20, j), 253);
            EXPECT_LE(p.red(19, j), 2);
            EXPECT_LE(p.red(21, j), 2);
        }
    }
}

TEST_F(CoverageTest, OverlappingPositiveShapesKeepTheLargerCoverage) {
    const View v;
    const Picture once =
        draw({PartBuilder().run(false).capsule(-10, 0, 10, 3, 4.3f).done()}, {{0, kWhite, kFilled}}, v);
    const Picture twice =
        draw({PartBuilder().run(false).capsule(-10, 0, 10, 3, 4.3f).capsule(-10, 0, 10, 3, 4.3f).done()},
             {{0, kWhite, kFilled}}, v);
    EXPECT_EQ(once.rgba, twice.rgba);
    // The antialiased edge really is partial, so a sum would have shown.
    int partial = 0;
    for (std::size_t k = 0; k < once.rgba.size(); k += 4)
        partial += once.rgba[k] > 20 && once.rgba[k] < 235;
    EXPECT_GT(partial, 20);
}

TEST_F(CoverageTest, PolarityRunsCutAndCoverAgain) {
    // A filled square, a hole cut by a negative disc, a small positive disc drawn over the hole.
    const auto part = PartBuilder()
                          .run(false)
                          .rect(-12, -12, 12, 12)
                          .run(true)
                          .capsule(0, 0, 0, 0, 7)
                          .run(false)
                          .capsule(0, 0, 0, 0, 2)
                          .done();
    const Picture p = draw({part}, {{0, kWhite, kFilled}});
    EXPECT_EQ(p.red(32, 32), 255); // (0.5, -0.5): the small disc
    EXPECT_EQ(p.red(36, 32), 0);   // 4.5 mm out: in the hole
    EXPECT_EQ(p.red(42, 32), 255); // 10.5 mm out: the square
    EXPECT_EQ(p.red(32, 22), 255);
    EXPECT_EQ(p.red(50, 32), 0); // outside the square
}

TEST_F(CoverageTest, AllNegativePartAddsNothing) {
    const auto negative = PartBuilder().run(true).rect(-20, -20, 20, 20).capsule(0, 0, 5, 5, 3).done();
    renderer_->clear_colour = {0.1f, 0.2f, 0.3f, 1.0f};
    const Picture p = draw({negative}, {{0, kWhite, kFilled}});
    for (std::uint32_t j = 0; j < p.height; j += 3)
        for (std::uint32_t i = 0; i < p.width; i += 3)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(p.at(i, j)[c], (std::array<int, 4>{26, 51, 77, 255})[c], 1) << i << "," << j;
}

TEST_F(CoverageTest, TrianglesBeforeStrokesWithinARun) {
    // One negative run with a square and a disc, after a positive stroke: both erase.
    const auto part = PartBuilder()
                          .run(false)
                          .capsule(-30, 0, 30, 0, 6)
                          .run(true)
                          .rect(-20, -3, -10, 3)
                          .capsule(15, 0, 15, 0, 3)
                          .done();
    const Picture p = draw({part}, {{0, kWhite, kFilled}});
    EXPECT_EQ(p.red(17, 31), 0);   // x = -14.5: the square
    EXPECT_EQ(p.red(47, 31), 0);   // x = 15.5: the disc
    EXPECT_EQ(p.red(32, 31), 255); // between them
}

TEST_F(CoverageTest, PartWithVerticesButNoIndicesDrawsOnlyItsCapsules) {
    engine::LayerGeometry part = PartBuilder().run(false).capsule(-5, 0, 5, 0, 2).done();
    part.vertices = {{-30, -30}, {30, -30}, {30, 30}};
    const Picture p = draw({part}, {{0, kWhite, kFilled}});
    EXPECT_EQ(p.red(32, 31), 255);
    EXPECT_EQ(p.red(5, 60), 0);
}

TEST_F(CoverageTest, RunsReachingPastTheirListsAreCutAtUpload) {
    engine::LayerGeometry part = PartBuilder().run(false).capsule(0, 0, 0, 0, 4).rect(-2, -2, 2, 2).done();
    part.runs.back().capsule_end = 1000;
    part.runs.back().index_end = 5000;
    part.runs.push_back({70, 80, 9000, 9100, true});
    const auto gpu = upload_layer_geometry(std::span<const engine::LayerGeometry>(&part, 1));
    ASSERT_EQ(gpu.size(), 1u);
    ASSERT_EQ(gpu[0].runs.size(), 2u);
    EXPECT_EQ(gpu[0].runs[0], (engine::DrawRun{0, 1, 0, 6, false}));
    EXPECT_EQ(gpu[0].runs[1], (engine::DrawRun{1, 1, 6, 6, true}));
    const Picture p = draw({part}, {{0, kWhite, kFilled}});
    EXPECT_EQ(p.red(32, 31), 255);
}

TEST_F(CoverageTest, UploadMakesBuffersOnlyForNonEmptyLists) {
    std::vector<engine::LayerGeometry> parts(3);
    parts[0] = PartBuilder().run(false).capsule(0, 0, 1, 1, 1).done();
    parts[1] = PartBuilder().run(false).rect(0, 0, 1, 1).done();
    const auto gpu = upload_layer_geometry(parts);
    ASSERT_EQ(gpu.size(), 3u);
    EXPECT_TRUE(gpu[0].capsules && !gpu[0].vertices && !gpu[0].indices);
    EXPECT_TRUE(!gpu[1].capsules && gpu[1].vertices && gpu[1].indices);
    EXPECT_TRUE(!gpu[2].capsules && !gpu[2].vertices && !gpu[2].indices && gpu[2].runs.empty());
    EXPECT_TRUE(upload_layer_geometry({}).empty());
}

TEST_F(CoverageTest, EnginePreparedShapesDrawAsWritten) {
    // A 40 mm square with a 20 mm hole (even-odd), then a negative 4 mm stroke across it, 100 mm from
    // the origin (the drawing frame is relative to it).
    const auto mm = [](double v) { return std::int64_t(v * 1e6); };
    const board::Point origin{mm(100), mm(-50)};
    const auto square = [&](double h) {
        return board::Contour{{mm(100 - h), mm(-50 - h)},
                              {mm(100 + h), mm(-50 - h)},
                              {mm(100 + h), mm(-50 + h)},
                              {mm(100 - h), mm(-50 + h)}};
    };
    board::OwnedShape ring;
    ring.kind = board::FeatureKind::Surface;
    ring.primitives.push_back(board::Polygon{{square(20), square(10)}});
    board::OwnedShape cut;
    cut.negative = true;
    cut.primitives.push_back(board::Stroke{mm(2), mm(70), mm(-35), mm(130), mm(-35)});
    const std::vector<board::OwnedShape> shapes = {ring, cut};
    const Picture p = draw({engine::tessellate_shapes(shapes, origin)}, {{0, kWhite, kFilled}});
    EXPECT_EQ(p.red(32, 32), 0);   // the hole
    EXPECT_EQ(p.red(17, 32), 255); // x = -14.5: the ring
    EXPECT_EQ(p.red(47, 40), 255); // x = 15.5, y = -8.5
    EXPECT_EQ(p.red(17, 17), 0);   // y = 14.5: under the negative stroke
    EXPECT_EQ(p.red(17, 45), 255); // y = -13.5
    EXPECT_EQ(p.red(5, 32), 0);    // outside
}

} // namespace
} // namespace tarvek::render::test
