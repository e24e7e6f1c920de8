// The first canvas the open job prepares is keyed by what the window's first board frame of the design
// will ask for: the prediction made before the design arrives must match the frame's request exactly.

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/open_design.h"
#include "ui/theme.h"

namespace tarvek::app {
namespace {

// A board with top and bottom layers, a ground plane marked NEGATIVE, a document layer, and a 12
// by 9 mm profile. The plane and the document layer let the cases check how negative drawing and
// layer choice reach the key.
test::DesignBuilder board_with_plane() {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"},
             {{"TOP"}, {"BOTTOM"}, {"GND", "POWER_GROUND", "BOARD", "NEGATIVE"}, {"DOC", "DOCUMENT"}});
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r500\nP 1 1 0 P 0 0\nP 3 3 0 P 0 0\n");
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r500\nP 2 2 0 P 0 0\n");
    b.file("steps/pcb/layers/gnd/features", "UNITS=MM\n$0 r800\nP 6 6 0 P 0 0\n");
    b.file("steps/pcb/layers/doc/features", "UNITS=MM\n$0 r100\nP 4 4 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 12 0\nOS 12 9\nOS 0 9\nOS 0 0\nOE\nSE\n");
    return b;
}

// One window and preferences setup. The defaults are a 1440 by 900 screen at one pixel per point,
// with the sidebar and comments open and messages closed.
struct Setting {
    const char* what;
    ImVec2 screen{1440, 900};
    float ppp = 1.0f;
    bool sidebar = true, comments = true, messages = false;
    ThemeChoice theme = ThemeChoice::Dark;
    Palette palette = Palette::Soft;
    bool negative_as_written = false;
};

TEST(PreparedCanvas, FirstCanvasKeyIsWhatTheFirstBoardFrameAsksFor) {
    // Positional fields follow Setting's order: what, screen, ppp, sidebar, comments, messages,
    // theme, palette, negative_as_written.
    const Setting settings[] = {
        {"defaults"},
        {"messages open, narrow window", {700, 500}, 1.0f, true, true, true},
        {"two pixels per point, light theme", {1440, 900}, 2.0f, true, true, false, ThemeChoice::Light},
        {"no comments panel, classic palette, negative layers as written",
         {1280, 800},
         1.0f,
         true,
         false,
         false,
         ThemeChoice::Dark,
         Palette::Classic,
         true},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        ui::UiCtx ui;
        double now = 0.0;
        // A hand-driven clock, advanced by a sixtieth of a second per frame, keeps
        // timing-dependent layout the same on every run.
        ui.set_clock([&] { return now; });
        ui.set_screen(s.screen, s.ppp);
        auto app = App::create(ui, nullptr);
        app->started = true;
        app->prefs.sidebar_open = s.sidebar;
        app->prefs.comments_open = s.comments;
        app->messages_open = s.messages;
        app->prefs.theme = s.theme;
        app->prefs.palette = s.palette;
        app->prefs.negative_as_written = s.negative_as_written;
        ui::set_theme_choice(ui, s.theme);
        // Runs one UI frame, calling the optional hook before the app's update, then advances the
        // clock.
        auto frame = [&](const std::function<void(ui::UiCtx&)>& before = {}) {
            ui.run_frame({}, [&](ui::UiCtx& u) {
                if (before) before(u);
                app->update(u);
            });
            now += 1.0 / 60.0;
        };
        // Predicted in a frame before the design arrives, as the job reads it.
        std::optional<FirstView> first;
        frame([&](ui::UiCtx& u) { first = app->first_view(u); });
        ASSERT_TRUE(first);
        engine::OpenDesign d = test::open_design_ok(board_with_plane());
        // The design gets the negative setting the prediction recorded, as the open job applies it
        // before keying.
        d.set_negative_as_written(first->negative_as_written);
        const std::optional<CanvasKey> key = first_canvas_key(d, *first);
        ASSERT_TRUE(key);
        // Stamps are taken before handing the design to the app, so any change made during
        // installation would show.
        const std::vector<PartStamp> stamp = stamp_parts(d.layer_drawing_parts());

        app->restore_view_setup(std::move(d));
        frame();
        // The installation left the drawings as they were, and the frame asked for the same canvas.
        EXPECT_EQ(stamp_parts(app->open_design->layer_drawing_parts()), stamp);
        std::shared_ptr<const BoardCallback> asked;
        ImDrawData* dd = ui.draw_data();
        // Scans every draw command for paint callbacks. The last BoardCallback found is the
        // request of the board frame.
        for (int n = 0; dd && n < dd->CmdListsCount; ++n)
            for (const ImDrawCmd& c : dd->CmdLists[n]->CmdBuffer)
                if (c.UserCallback == &ui::UiCtx::paint_callback_marker) {
                    auto* e = static_cast<const ui::UiCtx::PaintEntry*>(c.UserCallbackData);
                    if (auto b = std::dynamic_pointer_cast<const BoardCallback>(e->callback)) asked = b;
                }
        ASSERT_TRUE(asked);
        // The frame's request is rebuilt as a CanvasKey: draws, size and scale come from the
        // callback; centre, pixels per point and clear colour come from the app.
        const CanvasKey frame_key{asked->draws(),
                                  asked->width(),
                                  asked->height(),
                                  app->design_view.pose.centre,
                                  asked->mm_per_px(),
                                  s.ppp,
                                  app->renderers->clear_colour};
        EXPECT_TRUE(frame_key == *key);
        // More than two draw entries, so the match covers several layers and not a trivial canvas.
        EXPECT_GT(key->draws.size(), 2u);
    }
}

// first_canvas_key gives nothing when the design carries a stored ui object, or when the board has
// nothing to draw.
TEST(PreparedCanvas, NoKeyForAStoredViewOrAnEmptyBoard) {
    FirstView first;
    engine::OpenDesign stored = test::open_design_ok(board_with_plane());
    ASSERT_TRUE(first_canvas_key(stored, first));
    stored.ui = nlohmann::json::object();
    EXPECT_FALSE(first_canvas_key(stored, first));
    test::DesignBuilder empty = test::minimal_design();
    EXPECT_FALSE(first_canvas_key(test::open_design_ok(empty), first));
}

} // namespace
} // namespace tarvek::app
