#pragma once
// A small design built in code for the board tools' frame tests, opened into an App that has
// passed its start-up and drawn one board frame, with helpers to click board points.
//
// TOP (mm): round 1 mm pads at (10, 10) and (30, 10) on net SIG, joined by a straight track and by
// a bent one through (20, 14); a pad at (50, 10) on no net; a pad at (10, 30) on GND. BOTTOM: a
// pad at (40, 40). Components: U1 (20 x 20 mm box around (20, 20)) with R1 (2 x 2 mm) nested in it
// on top, and B1 (1 x 1 mm) at the same place on the bottom.

#include <gtest/gtest.h>

#include <cmath>

#include "app/app.h"
#include "support/design_builder.h"
#include "support/open_design.h"

namespace tarvek::app::testing {

inline constexpr std::int64_t kMm = 1'000'000;

inline test::DesignBuilder tools_design() {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"}, {{"COMP_+_TOP", "COMPONENT"}, {"TOP"}, {"BOTTOM"}, {"COMP_+_BOT", "COMPONENT"}});
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r1000\n$1 r200\n#\n"
                                            "P 10 10 0 P 0 0\n"     // 0 SIG
                                            "P 30 10 0 P 0 0\n"     // 1 SIG
                                            "L 10 10 30 10 1 P 0\n" // 2 SIG
                                            "P 50 10 0 P 0 0\n"     // 3 no net
                                            "P 10 30 0 P 0 0\n"     // 4 GND
                                            "L 10 10 20 14 1 P 0\n" // 5 SIG
                                            "L 20 14 30 10 1 P 0\n" // 6 SIG
    );
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r1000\n#\nP 40 40 0 P 0 0\n");
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR TOP BOTTOM\n"
                                 "NET SIG\nSNT TRC\nFID C 0 0\nFID C 0 1\nFID C 0 2\nFID C 0 5\nFID C 0 6\n"
                                 "NET GND\nSNT TRC\nFID C 0 4\n"
                                 "PKG BIG 1 -10 -10 10 10\nRC -10 -10 20 20\n"
                                 "PKG SMALL 1 -1 -1 1 1\nRC -1 -1 2 2\n"
                                 "PKG TINY 1 -0.5 -0.5 0.5 0.5\nRC -0.5 -0.5 1 1\n");
    b.file("steps/pcb/layers/comp_+_top/components", "UNITS=MM\nCMP 0 20 20 0 N U1 BIGPART\n"
                                                     "CMP 1 20 20 0 N R1 SMALLPART\n");
    b.file("steps/pcb/layers/comp_+_bot/components", "UNITS=MM\nCMP 2 20 20 0 N B1 TINYPART\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 60 0\nOS 60 50\nOS 0 50\nOS 0 0\nOE\nSE\n");
    return b;
}

struct ToolsHarness {
    ui::UiCtx ui;
    double now = 0.0;
    std::unique_ptr<App> app;

    explicit ToolsHarness(bool with_design = true) {
        ui.set_clock([this] { return now; });
        // Room for the board between the side panel and the right-hand panel that a comparison opens.
        ui.set_screen({1320, 700}, 1.0f);
        app = App::create(ui, nullptr);
        app->prefs.comments_open = false; // the board alone right of the side panel
        while (!app->started && now < 5.0)
            frame();
        if (with_design) {
            app->restore_view_setup(test::open_design_ok(tools_design(), "tools.tgz"));
            frame();
            frame();
        }
    }
    void frame(const ui::FrameInput& input = {}) {
        ui.run_frame(input, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
    }
    // Compares the open design with a second copy of it, as the compare job's result would arrive;
    // the next frames show the split at the middle of the view.
    void compare_with_itself() { compare_with(tools_design()); }
    void compare_with(const test::DesignBuilder& revision) {
        const std::uint64_t seq = app->jobs->new_sequence();
        app->pending_design = PendingJob{JobPurpose::Compare, seq};
        app->jobs->store_open(
            {JobTag{JobPurpose::Compare, std::nullopt, seq}, test::open_design_ok(revision, "tools.tgz")});
        frame();
        frame();
    }
    Origin origin() const { return {app->open_design->origin.x, app->open_design->origin.y}; }
    // The screen point (points) of a board point in mm of the design's own coordinates.
    Vec2 at(double x_mm, double y_mm) const {
        const auto o = origin();
        return board_mm_to_screen(app->design_view.pose, app->view_rect,
                                  board_nm_to_mm({std::llround(x_mm * kMm), std::llround(y_mm * kMm)}, o));
    }
    // Press in one frame and release in the next, with the modifiers held.
    void click(Vec2 p, int button = 0, ui::Modifiers m = {}) {
        frame(ui::FrameInput{}.move(p.x, p.y).button(button, true, m));
        frame(ui::FrameInput{}.button(button, false, m));
    }
    // Sets a zoom of `scale` mm per point centred on the board point (mm).
    void look_at(double x_mm, double y_mm, float scale) {
        const auto o = origin();
        app->design_view.pose = {board_nm_to_mm({std::llround(x_mm * kMm), std::llround(y_mm * kMm)}, o),
                                 scale};
    }
};

} // namespace tarvek::app::testing
