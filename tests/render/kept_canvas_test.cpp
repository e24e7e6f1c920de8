// The kept canvas: drawn in pieces over several steps to the pixels of one call, aimed again while it
// is drawn, and shown moved and scaled where the view puts it.

#include "render/kept_canvas.h"

#include <limits>

#include "render_test_support.h"

namespace tarvek::render::test {
namespace {

using Millis = std::chrono::duration<double, std::milli>;

class KeptCanvasTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        parts_ = upload_layer_geometry(std::vector<engine::LayerGeometry>{
            PartBuilder().run(false).rect(-20, -20, 20, 20).run(true).capsule(-8, 0, 8, 0, 3).done(),
            PartBuilder().run(false).capsule(-25, -10, 25, 12, 4).done(),
            PartBuilder().run(false).rect(0, 0, 30, 30).done(),
            PartBuilder().run(false).rect(500, 500, 510, 510).done(), // off the canvas
        });
        renderer_->clear_colour = {0.1f, 0.2f, 0.3f, 1.0f};
    }

    CanvasTarget target(std::array<float, 2> centre = {0, 0}) const {
        return {draws_, CanvasFrame{64, 48, centre, 1.0f}, 1.0f};
    }
    // The kept canvas presented over a host of the view's size (rows top-down).
    Picture shown(const KeptCanvas& kc, const CanvasFrame& view) {
        HostTarget host(view.width, view.height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        kc.present(*renderer_, view);
        return {view.width, view.height, read_rgba(host.fb.get(), view.width, view.height)};
    }
    // The canvas of one draw_canvas call.
    Picture one_call(const CanvasTarget& t) {
        CanvasRequest q;
        q.parts = parts_;
        q.draws = t.draws;
        q.width = t.frame.width;
        q.height = t.frame.height;
        q.centre = t.frame.centre;
        q.mm_per_px = t.frame.mm_per_px;
        EXPECT_TRUE(renderer_->draw_canvas(q).ok());
        Picture p{t.frame.width, t.frame.height,
                  read_rgba(renderer_->canvas_framebuffer(), t.frame.width, t.frame.height)};
        renderer_->canvas.reset();
        return p;
    }

    // A positive run of 9,000 thin capsules over the middle of the canvas.
    static PartBuilder heavy_part() {
        PartBuilder heavy;
        heavy.run(false);
        for (int i = 0; i < 9000; ++i)
            heavy.capsule(float(i % 90) * 0.5f - 22, float(i / 90) * 0.4f - 20, float(i % 90) * 0.5f - 21.5f,
                          float(i / 90) * 0.4f - 19.8f, 0.3f);
        return heavy;
    }

    std::vector<LayerDraw> draws_ = {{0, {1, 0, 0, 1}, kFilled},
                                     {3, {1, 1, 1, 1}, kFilled},
                                     {1, {0, 1, 0, 0.5f}, kOutline},
                                     {2, {0, 0, 1, 0.7f}, kHatched}};
};

TEST_F(KeptCanvasTest, PiecesOfOneEntryPerStepEndInTheCanvasOfOneCall) {
    KeptCanvas kc;
    const CanvasTarget t = target();
    kc.aim(t);
    EXPECT_FALSE(kc.done());
    EXPECT_FALSE(kc.present(*renderer_, t.frame)); // nothing drawn yet
    int steps = 0;
    for (bool finished = false; !finished; ++steps) {
        auto r = kc.step(*renderer_, parts_, Millis(0));
        ASSERT_TRUE(r.ok());
        finished = *r;
        ASSERT_LT(steps, 10);
    }
    EXPECT_EQ(steps, 3); // the part off the canvas costs no step of its own
    EXPECT_TRUE(kc.done());
    EXPECT_FALSE(kc.drawing());
    EXPECT_TRUE(shown(kc, t.frame).rgba == one_call(t).rgba);
    // Nothing left: a further step draws nothing.
    auto again = kc.step(*renderer_, parts_, Millis(1000));
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(*again);
}

TEST_F(KeptCanvasTest, AMovedViewLetsThePendingCanvasFinishButNewLayersStartAgain) {
    KeptCanvas kc;
    const CanvasTarget first = target();
    kc.aim(first);
    ASSERT_TRUE(kc.step(*renderer_, parts_, Millis(0)).ok());
    // The view moved: the canvas under way is finished for its own view, then the next is started.
    const CanvasTarget moved = target({5, -3});
    kc.aim(moved);
    while (kc.drawing())
        ASSERT_TRUE(kc.step(*renderer_, parts_, Millis(0)).ok());
    ASSERT_TRUE(kc.kept());
    EXPECT_EQ(*kc.kept(), first);
    EXPECT_FALSE(kc.done());
    ASSERT_TRUE(kc.step(*renderer_, parts_, Millis(1000)).ok());
    EXPECT_TRUE(kc.done());
    EXPECT_EQ(*kc.kept(), moved);
    EXPECT_TRUE(shown(kc, moved.frame).rgba == one_call(moved).rgba);

    // Another draw list while a canvas is under way: that canvas is dropped and the new one drawn.
    CanvasTarget fewer = target({1, 1});
    kc.aim(fewer);
    ASSERT_TRUE(kc.step(*renderer_, parts_, Millis(0)).ok());
    fewer.draws.pop_back();
    kc.aim(fewer);
    ASSERT_TRUE(kc.step(*renderer_, parts_, Millis(1000)).ok());
    EXPECT_EQ(*kc.kept(), fewer);
    EXPECT_TRUE(shown(kc, fewer.frame).rgba == one_call(fewer).rgba);
}

TEST_F(KeptCanvasTest, TheKeptCanvasIsShownWhereTheViewPutsIt) {
    KeptCanvas kc;
    const CanvasTarget t = target();
    kc.aim(t);
    ASSERT_TRUE(kc.step(*renderer_, parts_, Millis(1000)).ok());
    const Picture canvas = shown(kc, t.frame);
    // The view moved 5 mm right and 3 mm up at 1 mm per pixel: the picture moves 5 left and 3 down.
    const Picture moved = shown(kc, {64, 48, {5, 3}, 1.0f});
    for (std::uint32_t y = 0; y + 3 < 48; ++y)
        for (std::uint32_t x = 5; x < 64; ++x)
            ASSERT_EQ(moved.at(x - 5, y + 3), canvas.at(x, y)) << x << "," << y;
    EXPECT_EQ(moved.at(63, 10), (std::array<int, 4>{0, 0, 0, 255})); // uncovered: the host's own
    // Zoomed out twice about the centre: the canvas covers the middle half.
    const Picture half = shown(kc, {64, 48, {0, 0}, 2.0f});
    EXPECT_EQ(half.at(8, 20), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(half.at(23, 17), canvas.at(14, 10)); // inside the red square, sampled between two red pixels
}

TEST_F(KeptCanvasTest, PlacementOfACanvasInAView) {
    const struct {
        CanvasFrame drawn, view;
        Placement want;
    } cases[] = {
        {{64, 48, {0, 0}, 1}, {64, 48, {0, 0}, 1}, {0, 0, 64, 48}},
        {{64, 48, {0, 0}, 1}, {64, 48, {5, 3}, 1}, {-5, -3, 59, 45}},
        {{64, 48, {0, 0}, 1}, {64, 48, {0, 0}, 2}, {16, 12, 48, 36}},
        {{64, 48, {0, 0}, 1}, {128, 96, {0, 0}, 0.5f}, {0, 0, 128, 96}},
        {{64, 48, {0, 0}, 1}, {64, 48, {0, 0}, 0.5f}, {-32, -24, 96, 72}},
        {{10, 10, {100, 0}, 0.1f}, {20, 20, {100, 0}, 0.1f}, {5, 5, 15, 15}},
    };
    for (const auto& c : cases) {
        const Placement p = place_canvas(c.drawn, c.view);
        EXPECT_DOUBLE_EQ(p.x0, c.want.x0);
        EXPECT_DOUBLE_EQ(p.y0, c.want.y0);
        EXPECT_DOUBLE_EQ(p.x1, c.want.x1);
        EXPECT_DOUBLE_EQ(p.y1, c.want.y1);
    }
}

TEST_F(KeptCanvasTest, AHeavyEntryIsDrawnInPiecesOverSeveralSteps) {
    // 9,000 capsules: too many to be drawn whole within no time at all, once their cost is known.
    PartBuilder heavy = heavy_part();
    heavy.run(true).capsule(-5, 0, 5, 0, 2);
    parts_.push_back(std::move(upload_layer_geometry(std::vector<engine::LayerGeometry>{heavy.done()})[0]));
    draws_.insert(draws_.begin() + 1, LayerDraw{4, {1, 1, 0, 0.9f}, kOutline});
    KeptCanvas kc;
    const CanvasTarget t = target();
    // The first canvas learns the costs; the next one, with none of the frame's time, draws the heavy
    // entry in pieces, the canvas shown meanwhile being the kept one.
    for (const CanvasTarget& aimed : {t, target({0.5f, 0})}) {
        kc.aim(aimed);
        int steps = 0;
        for (bool finished = false; !finished; ++steps) {
            auto r = kc.step(*renderer_, parts_, Millis(0));
            ASSERT_TRUE(r.ok());
            finished = *r;
            ASSERT_LT(steps, 200);
        }
        EXPECT_GT(steps, 6);
        EXPECT_TRUE(shown(kc, aimed.frame).rgba == one_call(aimed).rgba);
    }
}

TEST_F(KeptCanvasTest, AnUnboundedBudgetFinishesTheCanvasInOneStep) {
    parts_.push_back(
        std::move(upload_layer_geometry(std::vector<engine::LayerGeometry>{heavy_part().done()})[0]));
    std::vector<LayerDraw> heavy_first = draws_;
    heavy_first.insert(heavy_first.begin(), LayerDraw{4, {1, 1, 0, 0.9f}, kOutline});
    const Millis unbounded(std::numeric_limits<double>::infinity());
    // From nothing drawn; from inside the heavy entry, which a step with no time left stops in; from a
    // later entry; and a canvas of nothing.
    const struct {
        std::vector<LayerDraw> draws;
        int steps_before;
    } cases[] = {{heavy_first, 0}, {heavy_first, 1}, {heavy_first, 2}, {draws_, 1}, {{}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.draws.size() << " entries, " << c.steps_before << " steps before");
        KeptCanvas kc;
        const CanvasTarget t{c.draws, CanvasFrame{64, 48, {0.25f * float(c.steps_before), 0}, 1.0f}, 1.0f};
        kc.aim(t);
        for (int i = 0; i < c.steps_before; ++i) {
            auto r = kc.step(*renderer_, parts_, Millis(0));
            ASSERT_TRUE(r.ok());
            ASSERT_FALSE(*r);
        }
        auto r = kc.step(*renderer_, parts_, unbounded);
        ASSERT_TRUE(r.ok());
        EXPECT_TRUE(*r);
        EXPECT_TRUE(kc.done());
        EXPECT_FALSE(kc.drawing());
        EXPECT_TRUE(shown(kc, t.frame).rgba == one_call(t).rgba);
    }
}

TEST_F(KeptCanvasTest, AnEmptyDrawListGivesTheClearColour) {
    KeptCanvas kc;
    CanvasTarget t = target();
    t.draws.clear();
    kc.aim(t);
    auto r = kc.step(*renderer_, parts_, Millis(0));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    EXPECT_EQ(shown(kc, t.frame).at(10, 10), (std::array<int, 4>{26, 51, 76, 255}));
}

} // namespace
} // namespace tarvek::render::test
