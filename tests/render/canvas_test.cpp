// The canvas: fill modes (outline erosion, hatching), the draw list's skipping rules, sizes and
// limits, orientation through the canvas and the present pass, and the host's GL state.

#include <cmath>
#include <limits>

#include "render_test_support.h"

namespace tarvek::render::test {
namespace {

class CanvasTest : public GlTest {
protected:
    void expect_cut_passes_give_whole_pixels(bool masks_ahead = false,
                                             CapsuleStorage storage = CapsuleStorage::Instanced);
};

TEST_F(CanvasTest, OutlineErodesByHalfTheLineWidthRoundedToEven) {
    // Line width 1.25 × pixels per point; the band is max(round_even(width / 2), 1) pixels.
    const struct {
        float ppp;
        int band;
    } cases[] = {{0.25f, 1}, {1.0f, 1}, {2.0f, 1}, {3.0f, 2}, {4.0f, 2}, {6.0f, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ppp);
        View v;
        v.pixels_per_point = c.ppp;
        // Square over columns and rows 16..47; a second one runs off the canvas's left edge.
        const Picture p =
            draw({PartBuilder().run(false).rect(-16, -16, 16, 16).done()}, {{0, kWhite, kOutline}}, v);
        int lit = 0;
        for (std::uint32_t i = 16; i < 32; ++i)
            lit += p.red(i, 32) == 255;
        EXPECT_EQ(lit, c.band);
        EXPECT_EQ(p.red(16, 32), 255);
        EXPECT_EQ(p.red(15, 32), 0);
        EXPECT_EQ(p.red(32, 32), 0);
        EXPECT_EQ(p.red(32, 16 + c.band - 1), 255); // top edge
        EXPECT_EQ(p.red(32, 16 + c.band), 0);
    }
}

TEST_F(CanvasTest, ShapeTouchingTheCanvasBorderHasNoOutlineThere) {
    const Picture p =
        draw({PartBuilder().run(false).rect(-100, -100, 0, 100).done()}, {{0, kWhite, kOutline}});
    EXPECT_EQ(p.red(0, 32), 0);
    EXPECT_EQ(p.red(10, 0), 0);
    EXPECT_EQ(p.red(10, 63), 0);
    EXPECT_EQ(p.red(31, 32), 255); // the right edge at x = 0
}

TEST_F(CanvasTest, HatchLinesRunAt45DegreesFromTheTopLeft) {
    // A shape over the whole canvas: no outline, lines over a faint fill.
    for (const float ppp : {1.0f, 2.0f, 0.25f}) {
        SCOPED_TRACE(ppp);
        View v;
        v.pixels_per_point = ppp;
        const Picture p =
            draw({PartBuilder().run(false).rect(-100, -100, 100, 100).done()}, {{0, kWhite, kHatched}}, v);
        const double scale = std::max(ppp, 0.5f);
        const double spacing = std::max(7.0 * scale, 3.0), width = 1.25 * scale;
        int worst = 0;
        for (std::uint32_t j = 0; j < p.height; ++j)
            for (std::uint32_t i = 0; i < p.width; ++i) {
                const double s = (i + 0.5) + (j + 0.5); // j counts from the top, as on screen
                const double t = s - spacing * std::floor(s / spacing);
                const double d = std::abs(t - spacing * 0.5);
                const double line = std::clamp(width * 0.5 + 0.5 - d, 0.0, 1.0);
                const int want = int(std::lround(std::max(line, 0.12) * 255));
                worst = std::max(worst, std::abs(p.red(i, j) - want));
            }
        EXPECT_LE(worst, 2);
    }
}

TEST_F(CanvasTest, SkippedEntriesKeepTheLaterTintsInPlace) {
    const auto disc = PartBuilder().run(false).capsule(0, 0, 0, 0, 10).done();
    const std::vector<LayerDraw> draws = {
        {0, {1, 0, 0, 0}, kFilled},    // alpha 0: not drawn
        {7, {0, 1, 0, 1}, kFilled},    // no such part
        {1, {1, 1, 0, 1}, kFilled},    // a part without runs
        {0, {0, 0, 1, 1}, kFilled},    // drawn with its own tint
        {0, {1, 0, 1, -0.5f}, kFilled} // negative alpha: not drawn
    };
    const Picture p = draw({disc, engine::LayerGeometry{}}, draws);
    EXPECT_EQ(p.at(32, 32), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(p.at(2, 2), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_GE(renderer_->tints.size(), draws.size());
}

TEST_F(CanvasTest, ColoursArePremultipliedAndLaterEntriesLieOver) {
    const auto square = PartBuilder().run(false).rect(-20, -20, 20, 20).done();
    const auto disc = PartBuilder().run(false).capsule(0, 0, 0, 0, 8).done();
    renderer_->clear_colour = {0, 0, 0, 1};
    const Picture p = draw({square, disc}, {{0, {1, 0, 0, 1}, kFilled}, {1, {0, 1, 0, 0.5f}, kFilled}});
    EXPECT_EQ(p.at(2, 2), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(p.at(20, 20), (std::array<int, 4>{255, 0, 0, 255}));
    const auto mid = p.at(32, 32); // green at half over red
    EXPECT_NEAR(mid[0], 128, 2);
    EXPECT_NEAR(mid[1], 128, 2);
    EXPECT_EQ(mid[3], 255);
}

// Parts of every kind, some reaching over the border or lying off it, drawn in each fill mode and
// translucent, at views from far out to deep zoom far from the origin: the cut passes must give the
// pixels of passes over the whole canvas (capsules instanced), also when the previous canvas left a
// larger mask.
void CanvasTest::expect_cut_passes_give_whole_pixels(bool masks_ahead, CapsuleStorage storage) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<engine::LayerGeometry> parts = {
        PartBuilder().run(false).rect(-40, -30, 40, 30).run(true).capsule(-10, 0, 10, 0, 4).done(),
        PartBuilder().run(false).capsule(-70, 5, -20, 25, 0).capsule(3, 3, 3, 3, 2.5f).done(),
        PartBuilder().run(false).rect(25, -25, 90, -5).capsule(30, -15, 80, -15, 0.3f).done(),
        PartBuilder().run(false).capsule(500, 500, 520, 510, 1).done(), // off every view but the far one
        PartBuilder().run(false).capsule(-5, -5, nan, 4, 1).capsule(-12, 8, -2, 8, 1.5f).done(),
        PartBuilder().run(false).capsule(1000.25f, 999.75f, 1000.5f, 1000.0f, 0.01f).done(),
    };
    std::vector<LayerDraw> draws;
    for (std::uint64_t slot = 0; slot < parts.size(); ++slot)
        for (std::uint8_t mode : {kFilled, kOutline, kHatched})
            draws.push_back(
                {slot,
                 {0.2f + 0.1f * float(slot), 0.9f - 0.3f * mode, 0.5f, mode == kFilled ? 1.0f : 0.6f},
                 mode});
    View views[] = {{96, 64}, {96, 64}, {57, 91}, {96, 64}, {40, 40}, {64, 48}};
    views[1].mm_per_px = 0.35f, views[1].centre = {-30.0f, 12.0f};
    views[2].mm_per_px = 2.5f;
    views[3].mm_per_px = 12.0f, views[3].centre = {200.0f, 200.0f}, views[3].pixels_per_point = 2.0f;
    views[4].mm_per_px = 0.02f, views[4].centre = {3.1f, 2.9f};
    views[5].mm_per_px = 2e-5f, views[5].centre = {1000.3f, 999.8f};
    for (const View& base : views) {
        for (std::size_t first = 0; first < draws.size(); first += 5) {
            SCOPED_TRACE(testing::Message() << base.mm_per_px << " from entry " << first);
            const std::vector<LayerDraw> list(draws.begin() + std::ptrdiff_t(first), draws.end());
            View whole = base;
            whole.whole_passes = true;
            const Picture want = draw(parts, list, whole);
            // A full mask from the whole passes, then the cut ones: what is left must be cleared.
            View cut = base;
            cut.masks_ahead = masks_ahead;
            cut.storage = storage;
            const Picture got = draw(parts, list, cut);
            ASSERT_EQ(got.rgba.size(), want.rgba.size());
            EXPECT_TRUE(got.rgba == want.rgba);
        }
    }
}

TEST_F(CanvasTest, PassesCutToThePartsGiveTheWholeCanvasPixels) {
    expect_cut_passes_give_whole_pixels();
}

TEST_F(CanvasTest, CapsulesStoredPerCornerGiveThePixelsOfInstances) {
    // Each view alternates parts of both storages on one renderer, so that neither's vertex set-up
    // outlives its draws.
    expect_cut_passes_give_whole_pixels(false, CapsuleStorage::PerCorner);
    expect_cut_passes_give_whole_pixels(true, CapsuleStorage::PerCorner);
}

TEST_F(CanvasTest, MasksDrawnOnHelperContextsGiveTheSamePixels) {
    // Every part goes to the two helpers (more jobs than ring slots, canvases of several sizes one
    // after the other); the renderer's thread composites them in order.
    std::vector<HeadlessGl> contexts = sharing_contexts(2);
    if (contexts.size() < 2) GTEST_SKIP() << "EGL gives no context sharing objects here";
    renderer_->use_helpers(std::move(contexts));
    ASSERT_TRUE(renderer_->helpers);
    renderer_->helper_part_work = 0;
    expect_cut_passes_give_whole_pixels();
}

TEST_F(CanvasTest, MasksDrawnAheadGiveTheSamePixels) {
    // Each part's mask drawn into a texture of its own before the canvas, on this context and on
    // helper contexts; the canvas composites from them.
    for (const std::size_t helpers : {0, 2}) {
        SCOPED_TRACE(helpers);
        std::vector<HeadlessGl> contexts = sharing_contexts(helpers);
        if (contexts.size() < helpers) GTEST_SKIP() << "EGL gives no context sharing objects here";
        renderer_->use_helpers(std::move(contexts));
        expect_cut_passes_give_whole_pixels(true);
    }
}

TEST_F(CanvasTest, ADrawListDrawnInPiecesGivesThePixelsOfOneCall) {
    const std::vector<engine::LayerGeometry> parts = {
        PartBuilder().run(false).rect(-20, -20, 20, 20).run(true).capsule(-8, 0, 8, 0, 3).done(),
        PartBuilder().run(false).capsule(-25, -10, 25, 12, 4).done(),
        PartBuilder().run(false).rect(0, 0, 30, 30).done(),
    };
    const std::vector<LayerDraw> draws = {{0, {1, 0, 0, 1}, kFilled},
                                          {1, {0, 1, 0, 0.5f}, kOutline},
                                          {2, {0, 0, 1, 0.7f}, kHatched},
                                          {1, {1, 1, 0, 0.4f}, kFilled}};
    renderer_->clear_colour = {0.1f, 0.2f, 0.3f, 1.0f};
    const Picture whole = draw(parts, draws);
    const struct { std::vector<std::size_t> cuts; } cases[] = {{{1}}, {{1, 3}}, {{0, 2, 2, 4}}, {{3, 99}}};
    for (const auto& c : cases) {
        View v;
        v.cuts = c.cuts;
        EXPECT_TRUE(draw(parts, draws, v).rgba == whole.rgba);
    }
    // A piece after the first over a canvas made anew (another size) starts from the clear colour.
    View other{48, 40};
    const Picture rest = draw(parts, {draws.begin() + 2, draws.end()}, other);
    draw(parts, draws, View{8, 8});
    other.first = 2;
    EXPECT_TRUE(draw(parts, draws, other).rgba == rest.rgba);
}

TEST_F(CanvasTest, AnEntryDrawnInPiecesOfItsPrimitivesGivesThePixelsOfOneCall) {
    // Per run its triangles, then its capsules: 2 + 2 positive, then 2 negative, then 2 + 1 positive.
    const std::vector<engine::LayerGeometry> parts = {
        PartBuilder()
            .run(false)
            .rect(-20, -20, 0, 0)
            .capsule(-25, 10, 25, 10, 4)
            .capsule(0, -25, 0, 25, 2)
            .run(true)
            .capsule(-10, -10, 10, -10, 3)
            .capsule(-5, 5, 5, 5, 1.5f)
            .run(false)
            .rect(5, 5, 15, 15)
            .capsule(-15, -5, -15, 5, 2.5f)
            .done(),
        PartBuilder().run(false).rect(-30, -30, 30, 30).done(),
    };
    const std::uint64_t total = 9;
    renderer_->clear_colour = {0.1f, 0.2f, 0.3f, 1.0f};
    // Pieces start inside runs: capsules stored per corner are found at six times the offset.
    for (const auto& [mode, storage] :
         {std::pair{kFilled, CapsuleStorage::Instanced}, std::pair{kOutline, CapsuleStorage::Instanced},
          std::pair{kFilled, CapsuleStorage::PerCorner}, std::pair{kOutline, CapsuleStorage::PerCorner}}) {
        SCOPED_TRACE(testing::Message() << int(mode) << " storage " << int(storage));
        // The heavy part first (the piece after the first must not clear the canvas again), then over
        // the square, where its outline mode reads the mask around each pixel.
        for (const bool first : {true, false}) {
            SCOPED_TRACE(first);
            std::vector<LayerDraw> draws = {{1, {0, 0, 1, 0.6f}, kFilled}, {0, {1, 0.5f, 0, 0.8f}, mode}};
            if (first) std::swap(draws[0], draws[1]);
            const std::size_t heavy = first ? 0 : 1;
            const Picture whole = draw(parts, draws);
            parts_ = upload_layer_geometry(parts, storage);
            const std::vector<std::uint64_t> cuts[] = {{0, 1, 2, 4, 6, 8, total}, {0, 3, total}, {0, 8, 99}};
            for (const auto& c : cuts) {
                CanvasRequest q;
                q.parts = parts_;
                q.draws = draws;
                q.width = 64;
                q.height = 64;
                q.mm_per_px = 1.0f;
                for (std::size_t k = 0; k < draws.size(); ++k) {
                    q.first = k;
                    q.last = k + 1;
                    for (std::size_t i = 0; i + 1 < (k == heavy ? c.size() : 2); ++i) {
                        q.primitives_from = k == heavy ? c[i] : 0;
                        q.primitives_to = k == heavy ? c[i + 1] : UINT64_MAX;
                        ASSERT_TRUE(renderer_->draw_canvas(q).ok());
                    }
                }
                EXPECT_TRUE(read_rgba(renderer_->canvas_framebuffer(), 64, 64) == whole.rgba) << c.size();
            }
        }
    }
    EXPECT_EQ(part_primitives(parts_[0]), total);
}

TEST_F(CanvasTest, PartPixelsCoverThePartWithItsMarginOnly) {
    const PartBounds box{10.0f, -5.0f, 20.0f, 5.0f};
    // 100 × 50 pixels at 1 mm per pixel around (0, 0): x from 60 to 70, y from 20 to 30, ± 2.5 pixels.
    EXPECT_EQ(part_pixels(box, 100, 50, {0, 0}, 1.0f), (PixelRect{57, 17, 73, 33}));
    EXPECT_EQ(part_pixels(box, 100, 50, {0, 0}, 100.0f).x1 - part_pixels(box, 100, 50, {0, 0}, 100.0f).x0, 6);
    EXPECT_EQ(part_pixels(box, 100, 50, {15, 0}, 0.01f),
              (PixelRect{0, 0, 100, 50}));                                 // larger than the canvas
    EXPECT_TRUE(part_pixels(box, 100, 50, {-200, 0}, 1.0f).empty());       // off to the right
    EXPECT_TRUE(part_pixels(PartBounds{}, 100, 50, {0, 0}, 1.0f).empty()); // nothing to draw
    PartBounds all;
    all.all = true;
    EXPECT_EQ(part_pixels(all, 100, 50, {0, 0}, 1.0f), (PixelRect{0, 0, 100, 50}));
    EXPECT_EQ(part_pixels(box, 100, 50, {std::numeric_limits<float>::quiet_NaN(), 0}, 1.0f), PixelRect{});
}

TEST_F(CanvasTest, EmptyDrawListGivesTheClearColour) {
    renderer_->clear_colour = {0.2f, 0.4f, 0.6f, 0.8f};
    const Picture p = draw({}, {}, View{5, 3});
    ASSERT_EQ(p.rgba.size(), 5u * 3 * 4);
    for (std::uint32_t j = 0; j < 3; ++j)
        for (std::uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(p.at(i, j), (std::array<int, 4>{51, 102, 153, 204}));
}

TEST_F(CanvasTest, SizesAreClampedToOneAndToTheLimit) {
    renderer_->clear_colour = {1, 0, 0, 1};
    Picture p = draw({}, {}, View{0, 0});
    EXPECT_EQ(p.width, 1u);
    EXPECT_EQ(p.height, 1u);
    EXPECT_EQ(p.at(0, 0), (std::array<int, 4>{255, 0, 0, 255}));

    EXPECT_GE(renderer_->size_limit, 2048u);
    p = draw({}, {}, View{std::numeric_limits<std::uint32_t>::max(), 1});
    EXPECT_EQ(p.width, renderer_->size_limit);
    EXPECT_EQ(p.height, 1u);
}

TEST_F(CanvasTest, OddScalesFallBackToTheSmallestScale) {
    // mm_per_px 0, negative or NaN draws as 1e-9 mm per pixel, and pixels per point NaN as 0.5.
    const auto draw_at = [&](float m, float ppp) {
        View v{16, 16};
        v.mm_per_px = m;
        v.pixels_per_point = ppp;
        v.centre = {2e-9f, -3e-9f};
        return draw({PartBuilder().run(false).capsule(0, 0, 5e-9f, 0, 3e-9f).done()}, {{0, kWhite, kHatched}},
                    v);
    };
    const Picture want = draw_at(1e-9f, 0.5f);
    int lit = 0;
    for (std::size_t k = 0; k < want.rgba.size(); k += 4)
        lit += want.rgba[k] > 0;
    EXPECT_GT(lit, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float m : {0.0f, -3.0f, nan}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(draw_at(m, nan).rgba, want.rgba);
    }
}

TEST_F(CanvasTest, BoardTopIsAtTheTopOfTheCanvasAndOfThePresentedImage) {
    // A disc above the centre (board y up) and a square in the top-left quadrant.
    const auto part = PartBuilder().run(false).capsule(0, 20, 0, 20, 3).rect(-32, 0, 0, 32).done();
    renderer_->clear_colour = {0, 0, 0, 0};
    const Picture canvas = draw({part}, {{0, {1, 0, 0, 1}, kFilled}});
    EXPECT_EQ(canvas.red(32, 11), 255); // y = 20.5 is row 11 from the top
    EXPECT_EQ(canvas.red(32, 52), 0);
    EXPECT_EQ(canvas.red(5, 5), 255);
    EXPECT_EQ(canvas.red(5, 58), 0);
    EXPECT_EQ(canvas.red(58, 5), 0);

    // Presented over a blue host at twice the size: the canvas is stretched, nearest, premultiplied over.
    HostTarget host(128, 128);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer_->present();
    Picture shown{128, 128, read_rgba(host.fb.get(), 128, 128)};
    EXPECT_EQ(shown.at(10, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(shown.at(64, 22), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(shown.at(64, 104), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(shown.at(120, 120), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST_F(CanvasTest, PresentFillsTheHostsViewportWithinItsScissor) {
    renderer_->clear_colour = {1, 0, 0, 1};
    draw({}, {}, View{3, 3});
    HostTarget host(8, 8);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(4, 0, 4, 4); // GL counts rows from the bottom: the lower right quadrant
    glEnable(GL_SCISSOR_TEST);
    glScissor(4, 0, 4, 3);
    renderer_->present();
    glDisable(GL_SCISSOR_TEST);
    const Picture shown{8, 8, read_rgba(host.fb.get(), 8, 8)};
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 4 && y >= 5;
            EXPECT_EQ(shown.at(x, y)[0], inside ? 255 : 0) << x << "," << y;
        }
}

TEST_F(CanvasTest, AKeptCanvasIsPresentedWhereTheViewportPutsIt) {
    // The left half red; the canvas taken out of the renderer, presented from its texture.
    renderer_->clear_colour = {0, 0, 0, 1};
    draw({PartBuilder().run(false).rect(-32, -32, 0, 32).done()}, {{0, {1, 0, 0, 1}, kFilled}});
    const std::optional<CanvasTextures> kept = renderer_->take_canvas();
    ASSERT_TRUE(kept);
    HostTarget host(128, 64);
    const auto row = [&] {
        const Picture shown{128, 64, read_rgba(host.fb.get(), 128, 64)};
        std::vector<int> reds, blues;
        for (std::uint32_t x = 0; x < 128; ++x)
            reds.push_back(shown.at(x, 32)[0]), blues.push_back(shown.at(x, 32)[2]);
        return std::pair{reds, blues};
    };
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(32, 0, 64, 64); // moved right by 32 pixels, same scale: each texel on its pixel
        renderer_->present_texture(kept->canvas.get(), smooth);
        const auto [reds, blues] = row();
        for (std::uint32_t x = 0; x < 128; ++x) {
            EXPECT_EQ(reds[x], x >= 32 && x < 64 ? 255 : 0) << x;
            EXPECT_EQ(blues[x], x < 32 || x >= 96 ? 255 : 0) << x;
        }
        // Stretched 2.5 times: linear sampling blends across the edge (at x = 80), nearest does not.
        glViewport(0, 0, 160, 64);
        renderer_->present_texture(kept->canvas.get(), smooth);
        int between = 0;
        for (const int r : row().first)
            between += r > 0 && r < 255;
        EXPECT_EQ(between > 0, smooth);
    }
}

TEST_F(CanvasTest, PresentWithoutCanvasDrawsNothing) {
    HostTarget host(4, 4);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer_->present();
    const auto px = read_rgba(host.fb.get(), 4, 4);
    for (std::size_t k = 0; k < px.size(); k += 4)
        EXPECT_EQ(px[k + 1], 255);
}

TEST_F(CanvasTest, DrawingLeavesTheHostsGlStateAsItWas) {
    HostTarget host(16, 16);
    glViewport(1, 2, 3, 4);
    glEnable(GL_SCISSOR_TEST);
    glScissor(2, 2, 5, 5);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    glActiveTexture(GL_TEXTURE3);
    draw({PartBuilder().run(false).capsule(0, 0, 3, 3, 2).done()}, {{0, kWhite, kHatched}});
    renderer_->present();

    GLint fb = 0, viewport[4] = {}, scissor[4] = {}, src = 0, dst = 0, active = 0, program = -1, vao = -1;
    GLfloat clear[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(GLuint(fb), host.fb.get());
    EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::array<GLint, 4>{1, 2, 3, 4}));
    EXPECT_EQ((std::array<GLint, 4>{scissor[0], scissor[1], scissor[2], scissor[3]}),
              (std::array<GLint, 4>{2, 2, 5, 5}));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(active, GL_TEXTURE3);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(vao, 0);
    EXPECT_EQ(clear[2], 0.75f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace tarvek::render::test
