// A first canvas drawn on a context sharing the window's objects, on another thread, then taken over by
// the window's board renderers: shown as it is when the frame asks for exactly it (the same pixels as
// drawing it there), drawn afresh when the frame asks for anything else or the drawing changed.

#include <thread>

#include <gtest/gtest.h>

#include "app/board_view/prepared_canvas.h"
#include "base/progress.h"
#include "render/headless_gl.h"
#include "support/design_builder.h"
#include "support/open_design.h"

namespace tarvek::app {
namespace {

// Two parts with positive and negative runs of capsules and triangles.
std::vector<engine::LayerGeometry> geometry() {
    engine::LayerGeometry a;
    a.capsules = {{{-3.0f, -2.0f}, {3.0f, 2.5f}, 0.6f}, {{-4.0f, 3.0f}, {-4.0f, 3.0f}, 1.1f}};
    a.vertices = {{-5.0f, -4.0f}, {1.0f, -4.0f}, {-5.0f, 1.0f}};
    a.indices = {0, 1, 2};
    a.runs = {{0, 1, 0, 3, false}, {1, 2, 3, 3, true}};
    engine::LayerGeometry b;
    b.capsules = {{{0.0f, -5.0f}, {0.0f, 5.0f}, 0.4f}};
    b.runs = {{0, 1, 0, 0, false}};
    return {a, b};
}

std::vector<const engine::LayerGeometry*> pointers(const std::vector<engine::LayerGeometry>& g) {
    std::vector<const engine::LayerGeometry*> out;
    for (const auto& part : g)
        out.push_back(&part);
    return out;
}

// Three entries over the two parts, `repeats` times over (a long list is drawn in pieces).
CanvasKey key(std::uint32_t width = 72, std::size_t repeats = 1) {
    CanvasKey k{{}, width, 40, {0.5f, -0.25f}, 0.2f, 1.0f, {0.05f, 0.06f, 0.07f, 1.0f}};
    for (std::size_t i = 0; i < repeats; ++i) {
        const float fade = 1.0f - 0.004f * float(i);
        k.draws.push_back({0, {0.9f, 0.3f * fade, 0.1f, 1.0f}, render::kFilled});
        k.draws.push_back({1, {0.2f, 0.6f, fade, 0.7f}, render::kOutline});
        k.draws.push_back({0, {1.0f, fade, 0.2f, 0.5f}, render::kHatched});
    }
    return k;
}

// The canvas `k` asks for, drawn by `r` on the current context: registered as the frame does, prepared.
void frame(const std::shared_ptr<BoardRenderers>& r, const CanvasKey& k) {
    r->clear_colour = k.clear;
    BoardCallback cb(r, k.draws, k.width, k.height, {}, k.centre, k.mm_per_px, k.pixels_per_point);
    cb.prepare(ui::PaintInfo{});
}

std::vector<std::uint8_t> pixels(const BoardRenderers& r) {
    const auto& c = r.current.renderer->canvas;
    return render::read_rgba(r.current.renderer->canvas_framebuffer(), c->width, c->height);
}

// The canvas of `k` over `parts` prepared on a shared context on another thread.
std::optional<PreparedCanvas> prepare(const std::vector<const engine::LayerGeometry*>& parts,
                                      const CanvasKey& k, const StopToken& stop = {}) {
    auto shared = render::HeadlessGl::make_sharing_current();
    EXPECT_TRUE(shared) << shared.error();
    if (!shared) return std::nullopt;
    std::optional<PreparedCanvas> out;
    std::thread([&] {
        std::unique_ptr<render::BoardRenderer> renderer; // the worker context's own
        out = draw_prepared_canvas(*shared, renderer, parts, k, stop);
        EXPECT_TRUE(shared->run_current([&] { renderer.reset(); }));
    }).join();
    return out;
}

TEST(PreparedCanvasGl, ShownWhenAskedForElseDrawnAfresh) {
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    const std::vector<engine::LayerGeometry> g = geometry();
    const std::vector<engine::LayerGeometry> other = geometry(); // the same drawing, other lists

    // The reference: the same canvas drawn by the window's renderers themselves.
    auto reference = std::make_shared<BoardRenderers>();
    reference->pending_upload = pointers(g);
    frame(reference, key());
    ASSERT_EQ(reference->canvases_drawn, 1u);
    const std::vector<std::uint8_t> want = pixels(*reference);

    struct Case {
        const char* what;
        const std::vector<engine::LayerGeometry>* uploaded; // the drawing the window uploads
        CanvasKey asked;
        bool shown;
    };
    const Case cases[] = {
        {"the same drawing and view", &g, key(), true},
        {"another view", &g, key(80), false},
        {"a drawing replaced since", &other, key(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<PreparedCanvas> prepared = prepare(pointers(g), key());
        ASSERT_TRUE(prepared);
        ASSERT_TRUE(gl->make_current());
        auto r = std::make_shared<BoardRenderers>();
        r->pending_upload = pointers(*c.uploaded);
        r->prepared = std::move(prepared);
        frame(r, c.asked);
        EXPECT_FALSE(r->prepared);
        EXPECT_EQ(r->canvases_prepared, c.shown ? 1u : 0u);
        EXPECT_EQ(r->canvases_drawn, c.shown ? 0u : 1u);
        ASSERT_EQ(r->current.parts.size(), 2u);
        if (c.asked == key()) {
            EXPECT_EQ(pixels(*r), want);
        }
        // Idle frames present the canvas held, counting nothing again.
        frame(r, c.asked);
        EXPECT_EQ(r->canvases_prepared + r->canvases_drawn, 1u);
    }
}

TEST(PreparedCanvasGl, ALongListGivesTheWindowsPixelsAndACancelledOpenDrawsNone) {
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    const std::vector<engine::LayerGeometry> g = geometry();
    const CanvasKey many = key(72, 70); // 210 entries
    auto reference = std::make_shared<BoardRenderers>();
    reference->pending_upload = pointers(g);
    frame(reference, many);
    ASSERT_EQ(reference->canvases_drawn, 1u);

    std::optional<PreparedCanvas> prepared = prepare(pointers(g), many);
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(gl->make_current());
    auto r = std::make_shared<BoardRenderers>();
    r->pending_upload = pointers(g);
    r->prepared = std::move(prepared);
    frame(r, many);
    EXPECT_EQ(r->canvases_prepared, 1u);
    EXPECT_EQ(pixels(*r), pixels(*reference));

    StopSource cancelled;
    cancelled.request_stop();
    EXPECT_FALSE(prepare(pointers(g), many, cancelled.token()));
}

// `b` loaded with the drawing ahead of `prep` (in `first`) and its first canvas prepared as job `seq`.
struct AheadLoad {
    engine::OpenDesign design;
    std::optional<PreparedCanvas> prepared;
};
std::optional<AheadLoad> load_ahead(CanvasPrep& prep, const test::DesignBuilder& b, bool labels,
                                    std::uint64_t seq) {
    const std::shared_ptr<engine::DrawingWatcher> watcher = prep.watch();
    if (!watcher) return std::nullopt;
    NullProgressSink none;
    engine::Progress progress = engine::Progress::make(none);
    auto loaded = engine::load_design(test::open_ok(b), "board.tgz", progress, std::nullopt, labels,
                                      test::no_clock(), watcher.get());
    if (!loaded) return std::nullopt;
    AheadLoad out{std::move(loaded).value(), std::nullopt};
    prep.run(
        seq, out.design, [] {}, watcher.get());
    out.prepared = prep.take(seq);
    return out;
}

TEST(PreparedCanvasGl, MasksDrawnAsTheLayersLoadGiveTheWindowsPixels) {
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    auto shared = render::HeadlessGl::make_sharing_current();
    if (!shared) GTEST_SKIP() << shared.error();
    // Pads, a track and a surface with a hole on two layers, one of them negative.
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"}, {{"TOP"}, {"GND", "POWER_GROUND", "NEGATIVE"}});
    b.step_header("pcb");
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r300\nP 1 1 0 P 0 0\nL 1 1 8 12 0 P 0\n"
                                            "S P 0\nOB 2 2 I\nOS 9 2\nOS 9 9\nOS 2 9\nOE\n"
                                            "OB 4 4 H\nOS 4 6\nOS 6 6\nOS 6 4\nOE\nSE\n");
    b.file("steps/pcb/layers/gnd/features", "UNITS=MM\n$0 r800\nP 5 15 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 20\nOS 0 20\nOS 0 0\nOE\nSE\n");
    const FirstView first{ScreenRect{0, 0, 90, 130}, 1.0f, {0.05f, 0.06f, 0.07f, 1.0f}, Palette::Soft, false};

    auto prep = std::make_shared<CanvasPrep>();
    prep->set_context(std::move(shared).value());
    prep->set_view(first);
    std::optional<AheadLoad> load = load_ahead(*prep, b, true, 7);
    ASSERT_TRUE(load);
    engine::OpenDesign& design = load->design;
    std::optional<PreparedCanvas>& prepared = load->prepared;
    ASSERT_TRUE(prepared);
    ASSERT_TRUE(prep->last_times());
    EXPECT_GE(prep->last_times()->masks_ahead, 2u);
    const std::optional<CanvasKey> k = first_canvas_key(design, first);
    ASSERT_TRUE(k);
    EXPECT_EQ(prepared->key, *k);

    ASSERT_TRUE(gl->make_current());
    auto reference = std::make_shared<BoardRenderers>();
    reference->pending_upload = design.layer_drawing_parts();
    frame(reference, *k);
    ASSERT_EQ(reference->canvases_drawn, 1u);
    auto r = std::make_shared<BoardRenderers>();
    r->pending_upload = design.layer_drawing_parts();
    r->prepared = std::move(prepared);
    frame(r, *k);
    EXPECT_EQ(r->canvases_prepared, 1u);
    EXPECT_EQ(pixels(*r), pixels(*reference));
}

TEST(PreparedCanvasGl, MasksDrawnAheadStayWithinTheirBudgetWhateverTheLayers) {
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    auto shared = render::HeadlessGl::make_sharing_current();
    if (!shared) GTEST_SKIP() << shared.error();
    // More shown layers than the budget holds masks of a window this size: the others are drawn with the
    // canvas, which comes out the same.
    constexpr int kLayers = 120;
    test::DesignBuilder b = test::minimal_design();
    std::vector<test::LayerSpec> layers;
    for (int i = 0; i < kLayers; ++i)
        layers.push_back({"L" + std::to_string(i)});
    b.matrix({"PCB"}, layers);
    b.step_header("pcb");
    for (int i = 0; i < kLayers; ++i)
        b.file("steps/pcb/layers/l" + std::to_string(i) + "/features",
               "UNITS=MM\n$0 r300\nP " + std::to_string(i % 10) + " " + std::to_string(i / 10) +
                   " 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 20\nOS 0 20\nOS 0 0\nOE\nSE\n");
    const FirstView first{
        ScreenRect{0, 0, 2000, 1500}, 1.0f, {0.05f, 0.06f, 0.07f, 1.0f}, Palette::Soft, false};

    auto prep = std::make_shared<CanvasPrep>();
    prep->set_context(std::move(shared).value());
    prep->set_view(first);
    std::optional<AheadLoad> load = load_ahead(*prep, b, false, 8);
    ASSERT_TRUE(load);
    engine::OpenDesign& design = load->design;
    std::optional<PreparedCanvas>& prepared = load->prepared;
    ASSERT_TRUE(prepared);
    const std::uint64_t mask_bytes = std::uint64_t(prepared->key.width) * prepared->key.height;
    ASSERT_GT(mask_bytes, 0u);
    const std::size_t held = prep->last_times()->masks_ahead;
    EXPECT_GE(held, 1u);
    EXPECT_LE(held * mask_bytes, std::uint64_t(256) << 20);
    EXPECT_LT(held, std::size_t(kLayers));

    ASSERT_TRUE(gl->make_current());
    auto reference = std::make_shared<BoardRenderers>();
    reference->pending_upload = design.layer_drawing_parts();
    frame(reference, prepared->key);
    auto r = std::make_shared<BoardRenderers>();
    r->pending_upload = design.layer_drawing_parts();
    const CanvasKey key = prepared->key;
    r->prepared = std::move(prepared);
    frame(r, key);
    EXPECT_EQ(r->canvases_prepared, 1u);
    EXPECT_EQ(pixels(*r), pixels(*reference));
}

} // namespace
} // namespace tarvek::app
