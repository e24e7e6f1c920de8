// The 3D view in whole App frames: entering and leaving with their fades and turns, the pointer's
// orbit, pan and zoom, the controls over the view, refusals, removing the model, the picture that is
// registered each frame and the idle rule (no repaint while nothing moves).

#include <gtest/gtest.h>

#include <cmath>

#include "app/app.h"
#include "app/three_d/camera.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "three_d_fixture.h"
#include "ui/drawn_text.h"

namespace tarvek::app {
namespace {

using ui::Key;

constexpr double kPi = 3.141592653589793;

// A 40 × 30 mm board with a top copper layer, and a 3D model of it: the board box, 1.6 mm thick.
engine::OpenDesign board_with_model(bool model = true) {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"}, {{"TOP"}, {"BOTTOM"}});
    for (const char* l : {"top", "bottom"})
        b.file(std::string("steps/pcb/layers/") + l + "/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 40 0\nOS 40 30\nOS 0 30\nOS 0 0\nOE\nSE\n");
    engine::OpenDesign d = test::open_design_ok(b);
    if (model) d.model = testing::box_model({0, 0, 0}, {40, 30, 1.6f});
    return d;
}

struct Harness {
    ui::UiCtx ui;
    double now = 0.0;
    std::unique_ptr<App> app;

    explicit Harness(bool model = true) {
        ui.set_clock([this] { return now; });
        ui.set_screen({1000, 700}, 1.0f);
        app = App::create(ui, nullptr);
        for (double t : {0.0, 1.0, 2.1, 3.0, 5.0}) {
            if (app->started) break;
            now = t;
            frame();
        }
        app->restore_view_setup(board_with_model(model));
        frame();
        frame();
    }
    void frame(const ui::FrameInput& input = {}) {
        ui.run_frame(input, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
    }
    void tap(Key k) { frame(ui::FrameInput().tap(k)); }
    // Frames without input for `seconds`.
    void wait(double seconds) {
        const double end = now + seconds;
        while (now < end)
            frame();
    }
    // Enters the 3D view and waits until it is at rest.
    void enter() {
        tap(Key::D);
        wait(1.0);
        ASSERT_TRUE(std::holds_alternative<three_d::On>(app->view_3d.three_d));
    }
    Vec2 centre() const { return app->view_rect.centre(); }
    std::string toast() const { return app->toast.value ? app->toast.value->first : std::string(); }
    // The pictures of the 3D scene registered in the last frame.
    std::vector<ModelScene> pictures() const {
        std::vector<ModelScene> out;
        ImDrawData* dd = ui.draw_data();
        for (int n = 0; dd && n < dd->CmdListsCount; ++n)
            for (const ImDrawCmd& c : dd->CmdLists[n]->CmdBuffer)
                if (c.UserCallback == &ui::UiCtx::paint_callback_marker) {
                    auto* e = static_cast<const ui::UiCtx::PaintEntry*>(c.UserCallbackData);
                    if (auto* m = dynamic_cast<const ModelCallback*>(e->callback.get()))
                        out.push_back(m->scene());
                }
        return out;
    }
    bool shows(std::string_view text) const { return ui::testing::find_run(ui, text) != nullptr; }
    void click_text(std::string_view text) {
        const ui::testing::TextRun* r = ui::testing::find_run(ui, text);
        ASSERT_TRUE(r) << text;
        const ImVec2 p = r->centre();
        frame(ui::FrameInput().click(p.x, p.y));
        frame();
    }
};

TEST(ThreeDView, EnteringFadesInAsTheTopViewOfTheTwoDView) {
    Harness h;
    App& a = *h.app;
    a.design_view.pose = {{5.0f, 6.0f}, 0.05f};
    a.board_tools.measure.measuring = true;
    a.fills_menu_open = true;
    h.tap(Key::D);
    const auto* fade = std::get_if<three_d::Fading>(&a.view_3d.three_d);
    ASSERT_TRUE(fade);
    EXPECT_TRUE(fade->to_3d);
    EXPECT_FALSE(fade->then); // first entry: no turn follows
    EXPECT_FALSE(a.board_tools.measure.measuring);
    EXPECT_FALSE(a.fills_menu_open);
    ASSERT_TRUE(a.view_3d.camera);
    EXPECT_EQ(a.view_3d.camera->target[0], 5.0);
    EXPECT_EQ(a.view_3d.camera->target[2], double(1.6f));
    EXPECT_NEAR(a.view_3d.camera->half_height, 0.05 * a.view_rect.height() / 2, 1e-4);
    EXPECT_TRUE(h.ui.repaint_requested());

    // The model's upload and bake were queued ahead, in the 2D frames; when the upload is done in a
    // frame of the fade, the fade starts over, so that it shows.
    h.frame();
    a.model_3d.model_gpu->models_uploaded += 1;
    h.now += 1.5;
    h.frame();
    ASSERT_TRUE(std::holds_alternative<three_d::Fading>(a.view_3d.three_d));
    EXPECT_TRUE(h.pictures().empty()); // at opacity 0
    // The fade lays the picture over the board, growing more opaque; then the view is at rest.
    h.frame();
    h.frame();
    std::vector<ModelScene> p = h.pictures();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_GT(p[0].opacity, 0.0f);
    EXPECT_LT(p[0].opacity, 1.0f);
    EXPECT_TRUE(p[0].background);
    EXPECT_TRUE(h.ui.repaint_requested());
    h.wait(0.2);
    EXPECT_TRUE(std::holds_alternative<three_d::On>(a.view_3d.three_d));
    h.frame();
    p = h.pictures();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].opacity, 1.0f);
    EXPECT_EQ(p[0].width_px, std::uint32_t(std::lround(a.view_rect.width())));
    EXPECT_TRUE(h.shows("Drag to rotate · right-drag to pan · scroll to zoom · D or Esc: back to 2D"));
    EXPECT_FALSE(a.hover_nm);
    // At rest nothing asks for another frame.
    EXPECT_FALSE(h.ui.repaint_requested());
    EXPECT_EQ(a.model_3d.prepared_model, (PreparedModel{a.open_design->model->mesh.get(),
                                                        a.open_design->origin.x, a.open_design->origin.y}));
}

// The model is queued for upload (with the bake of its board sides) while the 2D view is shown, before
// the first entry; board sides still being baked are announced under the hint until they are laid
// over the model.
TEST(ThreeDView, ModelPreparedAheadAndBoardSidesComingAnnounced) {
    Harness h;
    App& a = *h.app;
    EXPECT_TRUE(three_d_off(a.view_3d.three_d));
    EXPECT_TRUE(a.model_3d.model_gpu->pending_upload);
    EXPECT_EQ(a.model_3d.prepared_model, (PreparedModel{a.open_design->model->mesh.get(),
                                                        a.open_design->origin.x, a.open_design->origin.y}));
    h.enter();
    constexpr std::string_view kComing = "Drawing the board's copper, solder mask and silkscreen…";
    EXPECT_FALSE(h.shows(kComing));
    a.model_3d.model_gpu->waiting = WaitingBake{1, {}, {1.6f, 0.0f}, {}};
    h.frame();
    EXPECT_TRUE(h.shows(kComing));
    EXPECT_TRUE(h.shows("Drag to rotate · right-drag to pan · scroll to zoom · D or Esc: back to 2D"));
    a.model_3d.model_gpu->waiting.reset();
    h.frame();
    EXPECT_FALSE(h.shows(kComing));
}

TEST(ThreeDView, LeavingTurnsBackFadesOutAndMatchesTheTwoDView) {
    Harness h;
    App& a = *h.app;
    h.enter();
    // Leave from ISO: a 0.22 s turn back to the top view, then the fade.
    h.click_text("ISO");
    h.wait(0.5);
    ASSERT_EQ(active_preset(a.view_3d.camera), 2u);
    a.view_3d.camera->half_height = 40.0;
    h.tap(Key::Escape);
    const auto* turn = std::get_if<three_d::Turning>(&a.view_3d.three_d);
    ASSERT_TRUE(turn);
    EXPECT_TRUE(turn->leaving);
    EXPECT_EQ(turn->animation.duration, kLeaveTurnSeconds);
    EXPECT_EQ(turn->animation.to.pitch, 0.0);
    EXPECT_EQ(turn->animation.to.yaw, 0.0);
    EXPECT_EQ(turn->animation.to.target[2], double(1.6f));
    h.tap(Key::D); // toggling during a turn does nothing
    EXPECT_TRUE(std::holds_alternative<three_d::Turning>(a.view_3d.three_d));
    h.wait(0.25);
    ASSERT_TRUE(std::holds_alternative<three_d::Fading>(a.view_3d.three_d));
    EXPECT_FALSE(std::get<three_d::Fading>(a.view_3d.three_d).to_3d);
    // The 2D view shows the area of the last 3D picture.
    EXPECT_NEAR(a.design_view.pose.scale, 80.0 / a.view_rect.height(), 1e-6);
    EXPECT_FLOAT_EQ(a.design_view.pose.centre.x, float(a.view_3d.camera->target[0]));
    h.wait(0.2);
    EXPECT_TRUE(three_d_off(a.view_3d.three_d));
    EXPECT_FALSE(a.view_3d.camera);
    ASSERT_TRUE(a.view_3d.last_camera);
    h.frame();
    EXPECT_TRUE(h.pictures().empty());
    EXPECT_FALSE(h.ui.repaint_requested());

    // Pan the 2D view and enter again: the top view of the new place, then the turn to ISO about it.
    a.design_view.pose = {{-7.0f, 3.0f}, 0.2f};
    h.tap(Key::D);
    ASSERT_TRUE(a.view_3d.camera);
    EXPECT_EQ(a.view_3d.camera->target[0], -7.0);
    EXPECT_EQ(a.view_3d.camera->pitch, 0.0);
    h.wait(0.19);
    turn = std::get_if<three_d::Turning>(&a.view_3d.three_d);
    ASSERT_TRUE(turn);
    EXPECT_FALSE(turn->leaving);
    EXPECT_EQ(turn->animation.duration, kEnterTurnSeconds);
    EXPECT_EQ(turn->animation.to.target[0], -7.0);
    h.wait(0.5);
    EXPECT_TRUE(std::holds_alternative<three_d::On>(a.view_3d.three_d));
    EXPECT_EQ(active_preset(a.view_3d.camera), 2u);
    EXPECT_EQ(a.view_3d.camera->target[0], -7.0);
    EXPECT_NEAR(a.view_3d.camera->half_height, 0.2 * a.view_rect.height() / 2, 1e-4);

    // Leaving from the top view fades at once, without a turn.
    h.click_text("Top");
    h.wait(0.5);
    h.tap(Key::D);
    EXPECT_TRUE(std::holds_alternative<three_d::Fading>(a.view_3d.three_d));
}

TEST(ThreeDView, PointerOrbitsPansAndZooms) {
    Harness h;
    App& a = *h.app;
    h.enter();
    const Vec2 c = h.centre();
    // A left drag orbits: 0.006 rad per point; the pitch stops at 0.
    h.frame(ui::FrameInput().move(c.x, c.y).button(0, true).move(c.x + 50, c.y + 20));
    h.frame(ui::FrameInput().button(0, false));
    EXPECT_NEAR(a.view_3d.camera->yaw, -0.3, 1e-9);
    EXPECT_EQ(a.view_3d.camera->pitch, 0.0);
    h.frame(ui::FrameInput().button(0, true).move(c.x + 50, c.y - 80));
    h.frame(ui::FrameInput().button(0, false));
    EXPECT_NEAR(a.view_3d.camera->pitch, 0.6, 1e-9);

    // Right drag, middle drag and Shift with the left button pan; the model follows the pointer.
    struct Case {
        int button;
        ui::Modifiers mods;
    } cases[] = {{1, {}}, {2, {}}, {0, {.shift = true}}};
    for (const Case& k : cases) {
        const Camera3d before = *a.view_3d.camera;
        h.frame(ui::FrameInput().move(c.x, c.y).button(k.button, true, k.mods).move(c.x + 10, c.y));
        h.frame(ui::FrameInput().button(k.button, false, k.mods));
        EXPECT_EQ(a.view_3d.camera->yaw, before.yaw) << k.button;
        const double k_mm = 2.0 * before.half_height / a.view_rect.height();
        const CameraAxes ax = camera_axes(before);
        EXPECT_NEAR(a.view_3d.camera->target[0] - before.target[0], -10 * k_mm * ax.right[0], 1e-6)
            << k.button;
        EXPECT_NEAR(a.view_3d.camera->target[1] - before.target[1], -10 * k_mm * ax.right[1], 1e-6)
            << k.button;
    }

    // The wheel turned away zooms in about the pointer; a scroll of zero changes nothing.
    const double half = a.view_3d.camera->half_height;
    h.frame(ui::FrameInput().move(c.x, c.y).wheel(0, 1));
    EXPECT_NEAR(a.view_3d.camera->half_height, half / std::exp(0.0025 * 50), 1e-9);
    const Camera3d still = *a.view_3d.camera;
    h.frame(ui::FrameInput().wheel(0, 0));
    EXPECT_EQ(a.view_3d.camera->half_height, still.half_height);
    EXPECT_EQ(a.view_3d.camera->target[0], still.target[0]);

    // A double click frames the model without turning it; so does Ctrl+B.
    const double yaw = a.view_3d.camera->yaw;
    h.frame(ui::FrameInput().click(c.x, c.y));
    h.frame();
    h.frame(ui::FrameInput().click(c.x, c.y));
    h.frame();
    const double tall = std::max(1.0, double(a.view_rect.height()) / a.view_rect.width());
    EXPECT_NEAR(a.view_3d.camera->half_height, 1.05 * 0.5 * std::hypot(40.0, 30.0, 1.6) * tall, 1e-3);
    EXPECT_EQ(a.view_3d.camera->yaw, yaw);
    a.view_3d.camera->half_height = 3.0;
    h.frame(ui::FrameInput().tap(Key::B, {.ctrl = true}));
    h.frame(ui::FrameInput().key(Key::LeftCtrl, false));
    EXPECT_GT(a.view_3d.camera->half_height, 3.0);
    EXPECT_FALSE(a.design_view.fit_requested);

    // Nothing follows the pointer during a turn.
    h.click_text("Front");
    ASSERT_TRUE(std::holds_alternative<three_d::Turning>(a.view_3d.three_d));
    const Camera3d to = std::get<three_d::Turning>(a.view_3d.three_d).animation.to;
    h.frame(ui::FrameInput().move(c.x, c.y).button(0, true).move(c.x + 100, c.y));
    h.frame(ui::FrameInput().button(0, false));
    h.wait(0.5);
    EXPECT_EQ(a.view_3d.camera->yaw, to.yaw);
    EXPECT_EQ(active_preset(a.view_3d.camera), 1u);
}

TEST(ThreeDView, ControlsSwitchesAndTheirHoverTexts) {
    Harness h;
    App& a = *h.app;
    h.enter();
    EXPECT_TRUE(h.shows("Top"));
    EXPECT_TRUE(h.shows("Bottom"));
    // Choosing the active preset does nothing.
    h.click_text("Top");
    EXPECT_TRUE(std::holds_alternative<three_d::On>(a.view_3d.three_d));
    h.click_text("Bottom");
    const auto* turn = std::get_if<three_d::Turning>(&a.view_3d.three_d);
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->animation.duration, kPresetTurnSeconds);
    EXPECT_EQ(turn->animation.to.pitch, kPi);
    h.wait(0.4);
    EXPECT_EQ(active_preset(a.view_3d.camera), 3u);

    // The switches show in the picture from the next frame on.
    h.click_text("\uE408");
    EXPECT_FALSE(a.view_3d.show_surfaces);
    h.frame();
    ASSERT_EQ(h.pictures().size(), 1u);
    EXPECT_FALSE(h.pictures()[0].show_surfaces);
    h.click_text("\uE16B");
    EXPECT_FALSE(a.view_3d.show_edges);
    h.frame();
    EXPECT_FALSE(h.pictures()[0].show_edges);
    h.frame(ui::FrameInput().move(0, 0));

    // Fit frames the model; the back button leaves (a turn back from Bottom).
    a.view_3d.camera->half_height = 2.0;
    h.click_text("\uE116");
    EXPECT_GT(a.view_3d.camera->half_height, 2.0);
    h.click_text("\uE065");
    EXPECT_TRUE(std::holds_alternative<three_d::Turning>(a.view_3d.three_d));
    EXPECT_TRUE(std::get<three_d::Turning>(a.view_3d.three_d).leaving);
}

TEST(ThreeDView, RefusalsAndRemovingTheModel) {
    Harness none(false);
    none.tap(Key::D);
    EXPECT_EQ(none.toast(), "Add a 3D model first: File > Add 3D model (STEP)");
    EXPECT_TRUE(three_d_off(none.app->view_3d.three_d));

    Harness h;
    App& a = *h.app;
    h.enter();
    a.view_3d.show_edges = false;
    a.run_command_id(h.ui, "file.remove_model");
    EXPECT_TRUE(three_d_off(a.view_3d.three_d));
    EXPECT_FALSE(a.view_3d.camera);
    EXPECT_FALSE(a.view_3d.last_camera);
    EXPECT_FALSE(a.model_3d.prepared_model);
    EXPECT_TRUE(a.view_3d.show_edges);
    EXPECT_EQ(h.toast(), "3D model removed");
    EXPECT_FALSE(a.open_design->model);
    h.frame();
    EXPECT_TRUE(h.pictures().empty());
    // Removing it again: the edit's own error.
    a.run_command_id(h.ui, "file.remove_model");
    EXPECT_EQ(h.toast(), "there is no 3D model");

    // The model gone while the view shows: the next frame is a 2D one.
    Harness gone;
    gone.enter();
    gone.app->open_design->model.reset();
    gone.frame();
    EXPECT_TRUE(three_d_off(gone.app->view_3d.three_d));
    // A preset outside the view at rest does nothing.
    gone.app->start_camera_preset(gone.ui, 1);
    EXPECT_TRUE(three_d_off(gone.app->view_3d.three_d));
}

TEST(ThreeDView, AnotherDesignOrAComparisonLeavesTheView) {
    Harness h;
    App& a = *h.app;
    h.enter();
    a.accept_compare(h.ui, board_with_model());
    EXPECT_TRUE(three_d_off(a.view_3d.three_d));
    EXPECT_FALSE(a.view_3d.camera);
    h.tap(Key::D);
    EXPECT_EQ(h.toast(), "The 3D view is not available while comparing revisions");
    EXPECT_TRUE(three_d_off(a.view_3d.three_d));

    Harness g;
    g.enter();
    g.app->view_3d.show_surfaces = false;
    g.app->restore_view_setup(board_with_model());
    EXPECT_TRUE(three_d_off(g.app->view_3d.three_d));
    EXPECT_FALSE(g.app->view_3d.last_camera);
    EXPECT_TRUE(g.app->view_3d.show_surfaces);
}

// The model's GPU resources were made for one design: its board sides show that design's copper. A
// step switch keeps the model (the same mesh) but queues it again, so that the new step's sides are
// baked; closing the design drops it, with its bake in flight, in a prepare step of the empty window.
TEST(ThreeDView, TheModelsGpuResourcesGoWithTheDesign) {
    auto prepares = [](const Harness& h) {
        std::size_t n = 0;
        ImDrawData* dd = h.ui.draw_data();
        for (int i = 0; dd && i < dd->CmdListsCount; ++i)
            for (const ImDrawCmd& c : dd->CmdLists[i]->CmdBuffer)
                if (c.UserCallback == &ui::UiCtx::paint_callback_marker) {
                    auto* e = static_cast<const ui::UiCtx::PaintEntry*>(c.UserCallbackData);
                    n += dynamic_cast<const ModelPrepareCallback*>(e->callback.get()) != nullptr;
                }
        return n;
    };
    Harness h;
    App& a = *h.app;
    // As if the upload had run and the sides were being baked.
    a.model_3d.model_gpu->pending_upload.reset();
    a.model_3d.model_gpu->waiting = WaitingBake{1, {}, {1.6f, 0.0f}, {}};
    const PreparedModel before = *a.model_3d.prepared_model;

    engine::OpenDesign step = board_with_model(false);
    step.model = a.open_design->model;
    a.restore_view_setup(std::move(step));
    h.frame();
    EXPECT_TRUE(a.model_3d.model_gpu->pending_clear);
    ASSERT_TRUE(a.model_3d.model_gpu->pending_upload);
    EXPECT_EQ(a.model_3d.prepared_model, before);
    EXPECT_EQ(prepares(h), 1u);

    a.model_3d.model_gpu->pending_clear = false;
    a.model_3d.model_gpu->pending_upload.reset();
    a.close_design(h.ui);
    h.frame();
    EXPECT_FALSE(a.open_design);
    EXPECT_FALSE(a.model_3d.prepared_model);
    EXPECT_TRUE(a.model_3d.model_gpu->pending_clear);
    EXPECT_FALSE(a.model_3d.model_gpu->pending_upload);
    EXPECT_EQ(prepares(h), 1u);
}

} // namespace
} // namespace tarvek::app
