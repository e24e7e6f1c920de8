// Whole application frames with the side panel and the reader-messages panel: tabs and the shared
// filter, clicks on layer and net rows, the panels' places and their remembered sizes.

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/panels/layer_list.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "ui/color.h"
#include "ui/theme.h"

namespace tarvek::app {
namespace {

// Builds a design with TOP and BOTTOM layers, two feature records on top and one on bottom, and a
// closed rectangular profile of 10 by 20.
test::DesignBuilder two_layer_design() {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"}, {{"TOP"}, {"BOTTOM"}});
    b.step_header("pcb");
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\nP 3 3 0 P 0 0\n");
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r100\nP 2 2 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 20\nOS 0 20\nOS 0 0\nOE\nSE\n");
    return b;
}

// Runs the whole App through real UI frames with a clock it controls. Time moves only in frame(),
// by 1/60 s each time, so frame counts and times are exact.
struct Harness {
    ui::UiCtx ui;
    double now = 0.0;
    std::unique_ptr<App> app;

    Harness() {
        ui.set_clock([this] { return now; });
        ui.set_screen({1000, 700}, 1.0f);
        // No storage is passed, so the App starts from its default sizes and preferences.
        app = App::create(ui, nullptr);
        // Frames are run until the App reports started, capped at 5 simulated seconds (300
        // frames), so a start that never finishes fails the test instead of hanging it.
        while (!app->started && now < 5.0)
            frame();
        engine::OpenDesign value = test::open_design_ok(two_layer_design());
        auto& nets = value.design.net_tables;
        // The names differ in case and suffix so the filters can be tested. Only GND_A contains
        // "GND_", and all four contain "gnd" when case is ignored.
        nets.net_names = {"GND", "AGND", "gnd", "GND_A"};
        nets.net_shapes = {{{0, 0}}, {{0, 1}}, {{1, 0}}, {{0, 0}, {0, 1}}};
        // The diagnostics are pushed as note, error, warning, so their indices are 0, 1 and 2. The
        // messages panel reorders them by severity.
        odb::push_note(value.design.diagnostics, "t.note", "misc/info", 4, "a note");
        odb::push_error(value.design.diagnostics, "t.error", "matrix/matrix", std::nullopt, "an error");
        odb::push_warning(value.design.diagnostics, "t.warning", "steps/pcb/profile", 2, "a warning");
        app->restore_view_setup(std::move(value));
        // Two frames after restoring, so the panels are drawn and laid out with the new design
        // before a test reads them.
        frame();
        frame();
    }
    void frame(const ui::FrameInput& input = {}) {
        ui.run_frame(input, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
    }
    void click(float x, float y) {
        // The click frame is followed by an empty frame, so effects that land on the next frame
        // are in place before the test checks.
        frame(ui::FrameInput{}.click(x, y));
        frame();
    }
    // The box of the vertices in colour `col` left of x = 300 (the side panel), below the tab row
    // (whose frame may share the colour).
    std::pair<float, float> rows_of(ui::Rgba col, float y_min = 110, float y_max = 1e9f) const {
        // The bounds start inverted. When no vertex matches, y1 < y0 stays true, which callers
        // test with y1 > y0.
        float y0 = 1e9f, y1 = -1e9f;
        const ImU32 c = ui::to_imgui(col);
        // Reads the vertices of the last frame drawn. A null draw list ends the loop without
        // matches.
        ImDrawData* dd = ui.draw_data();
        for (int n = 0; dd && n < dd->CmdListsCount; ++n)
            for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer)
                if (v.col == c && v.pos.x < 300 && v.pos.y >= y_min && v.pos.y <= y_max)
                    y0 = std::min(y0, v.pos.y), y1 = std::max(y1, v.pos.y);
        return {y0, y1};
    }
    // Hovers down the side panel until a row lights up; its middle, or -1.
    float first_hovered_row() {
        const ui::Rgba hl = ui::theme_colors(ui).row_highlight;
        // Moves the pointer down x = 250 in 4-point steps and looks for the highlight only within
        // 10 points of the pointer, so a highlight elsewhere (for example the current layer) is
        // not taken for the hovered row.
        for (float y = 150; y < 600; y += 4) {
            frame(ui::FrameInput{}.move(250, y));
            auto [y0, y1] = rows_of(hl, y - 10, y + 10);
            if (y1 > y0) return (y0 + y1) / 2;
        }
        return -1;
    }
};

TEST(SidePanel, PlacedLeftAtItsDefaultWidthWithTheMessagesPanelBelow) {
    Harness h;
    EXPECT_EQ(h.app->sidebar_tab, SidebarTab::Layers);
    // 300 is the default side-panel width, so both the central area and the view start there.
    EXPECT_FLOAT_EQ(h.app->central_area.min_x, 300.0f);
    EXPECT_FLOAT_EQ(h.app->view_rect.min_x, 300.0f);
    h.app->messages_open = true;
    h.frame();
    // With the messages panel open, the central area ends above the bottom 26 points and the
    // panel's default height of 200.
    EXPECT_FLOAT_EQ(h.app->central_area.max_y, 700.0f - 26.0f - 200.0f);
    // Indices of the diagnostics pushed by the Harness: error (1), then warning (2), then note
    // (0).
    EXPECT_EQ(h.app->side_panel.messages.order, (std::vector<std::uint32_t>{1, 2, 0}));
    h.app->prefs.sidebar_open = false;
    h.frame();
    EXPECT_FLOAT_EQ(h.app->central_area.min_x, 0.0f);
    // Dragging the inner edge cannot make the panel narrower than 240 points.
    h.app->prefs.sidebar_open = true;
    h.frame();
    // Press near the panel's inner edge at x = 298, drag to 100 and release. Without the lower
    // bound the width would follow the pointer to about 100.
    h.frame(ui::FrameInput{}.move(298, 400).button(0, true));
    h.frame(ui::FrameInput{}.move(150, 400));
    h.frame(ui::FrameInput{}.move(100, 400).button(0, false));
    h.frame();
    EXPECT_FLOAT_EQ(h.app->side_panel.sidebar_width, 240.0f);
}

// The y of the first vertex drawn in `col` below `y_min`, or -1.
float first_y(const ui::UiCtx& ui, ui::Rgba col, float y_min) {
    // Returns the first match in draw order, which is not necessarily the highest one on screen.
    const ImU32 c = ui::to_imgui(col);
    ImDrawData* dd = ui.draw_data();
    for (int n = 0; dd && n < dd->CmdListsCount; ++n)
        for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer)
            if (v.col == c && v.pos.y >= y_min) return v.pos.y;
    return -1;
}

TEST(ReaderMessagesPanel, ErrorThenWarningThenNoteWithTintedBadges) {
    for (ThemeChoice theme : {ThemeChoice::Dark, ThemeChoice::Light}) {
        Harness h;
        ui::set_theme_choice(h.ui, theme);
        h.app->messages_open = true;
        h.frame();
        h.frame();
        const ui::ThemeColors& c = ui::theme_colors(h.ui);
        auto tint = [](ui::Rgba base) {
            // Each channel is scaled by 38/255 with rounding, giving the colour premultiplied at
            // alpha 38. For example 255 gives (255*38 + 127)/255 = 38.
            auto mul = [](std::uint8_t v) { return std::uint8_t((unsigned(v) * 38 + 127) / 255); };
            return ui::Rgba{mul(base.r), mul(base.g), mul(base.b), 38};
        };
        // The messages panel lies below the central area, so searching from its bottom edge skips
        // the side panel and the view above it.
        const float top = h.app->central_area.max_y;
        const float error = first_y(h.ui, tint(c.destructive), top);
        const float warning = first_y(h.ui, tint(ui::rgb(0xF59E0B)), top);
        const float note = first_y(h.ui, tint(c.muted_foreground), top);
        EXPECT_GT(error, top);
        EXPECT_LT(error, warning);
        EXPECT_LT(warning, note);
        // The warning's text: lighter than the amber in the dark look, darker in the light one.
        const ui::Rgba ink = c.dark ? ui::lerp_color(ui::rgb(0xF59E0B), ui::rgb(0xFFFFFF), 0.45f)
                                    : ui::lerp_color(ui::rgb(0xF59E0B), ui::rgb(0x000000), 0.3f);
        EXPECT_GT(first_y(h.ui, ink, top), top);
        // The amber's channels sum to 414. The ink's sum must be above that in the dark theme and
        // below it in the light one.
        EXPECT_EQ(ink.r + ink.g + ink.b > 0xF5 + 0x9E + 0x0B, c.dark != 0);
    }
}

TEST(SidePanel, ChangingTheTabEmptiesTheFilterAndTheShownTabKeepsIt) {
    Harness h;
    h.app->sidebar_tab = SidebarTab::Components;
    h.app->list_filter = "r1";
    h.frame();
    // Click from the right along the tab row until the Nets tab is shown.
    float x = 295;
    // The loop clicks first and only then subtracts 5. When Nets becomes shown, x has already
    // moved 5 past the click that did it.
    for (; x > 10 && h.app->sidebar_tab != SidebarTab::Nets; x -= 5)
        h.click(x, 71);
    ASSERT_EQ(h.app->sidebar_tab, SidebarTab::Nets);
    EXPECT_EQ(h.app->list_filter, "");
    h.app->list_filter = "gnd";
    // x + 5 is where the Nets tab was clicked, so this clicks the tab that is already shown.
    h.click(x + 5, 71);
    EXPECT_EQ(h.app->sidebar_tab, SidebarTab::Nets);
    EXPECT_EQ(h.app->list_filter, "gnd");
    // "gnd" matches all four names when case is ignored, so the filter hides none.
    EXPECT_EQ(h.app->side_panel.lists.nets.counter, "4 of 4 nets");
}

TEST(SidePanel, ClickingANetRowHighlightsAndFramesIt) {
    Harness h;
    h.app->sidebar_tab = SidebarTab::Nets;
    h.app->list_filter = "GND_";
    h.frame();
    // Only GND_A contains "GND_", so a single row is left.
    EXPECT_EQ(h.app->side_panel.lists.nets.counter, "1 of 4 nets");
    const float y = h.first_hovered_row();
    ASSERT_GT(y, 0);
    const ViewPose before = h.app->design_view.pose;
    h.click(250, y);
    ASSERT_TRUE(h.app->picks.selection.net()) << y;
    // Index 3 is GND_A in the Harness's net table.
    EXPECT_EQ(h.app->picks.selection.net()->index, 3u);
    // A changed pose shows the view moved to frame the net.
    EXPECT_FALSE(h.app->design_view.pose == before);
    // The highlighted row stays lit without the pointer.
    h.frame(ui::FrameInput{}.move(600, 400));
    // The pointer is away from the panel, so any highlight found is the selection's own. It must
    // span the y that was clicked.
    auto [y0, y1] = h.rows_of(ui::theme_colors(h.ui).row_highlight);
    EXPECT_LT(y0, y);
    EXPECT_GT(y1, y);
}

TEST(SidePanel, ClickingAHiddenLayerMakesItCurrentAndShown) {
    Harness h;
    // The view holds one display entry per matrix layer, and layer 0 starts as the current one.
    ASSERT_EQ(h.app->design_view.layer_displays.size(), 2u);
    EXPECT_EQ(h.app->design_view.current_layer, 0u);
    h.app->design_view.layer_displays[1].visible = false;
    h.frame(ui::FrameInput{}.move(600, 400));
    auto [y0, y1] = h.rows_of(ui::theme_colors(h.ui).row_highlight); // the current layer's row
    ASSERT_GT(y1, y0);
    // y1 is the bottom of the highlighted row of layer 0. Clicking 16 points lower aims at the
    // next row, which belongs to the hidden layer 1.
    h.click(250, y1 + 1 + 15);
    EXPECT_EQ(h.app->design_view.current_layer, 1u);
    EXPECT_TRUE(h.app->design_view.layer_displays[1].visible);
}

// A swatch in the panel's own colour (a white overlay in the light theme) shows by its edge, which
// stands apart from the panel and from a white or a black swatch in both themes.
TEST(SidePanel, EverySwatchHasAContrastingEdge) {
    Harness h;
    for (const ui::ThemeChoice theme : {ui::ThemeChoice::Light, ui::ThemeChoice::Dark}) {
        ui::set_theme_choice(h.ui, theme);
        // Making layer 0 white means one swatch is white, which the contrast checks cover.
        h.app->design_view.layer_displays[0].color = {1, 1, 1, 1};
        h.frame();
        h.frame();
        const ui::ThemeColors& c = ui::theme_colors(h.ui);
        const ui::Rgba edge = swatch_edge(c);
        // The sum of the absolute channel differences, from 0 for equal colours up to 765. Each
        // check requires more than 150.
        auto apart = [](ui::Rgba a, ui::Rgba b) {
            return std::abs(int(a.r) - int(b.r)) + std::abs(int(a.g) - int(b.g)) +
                   std::abs(int(a.b) - int(b.b));
        };
        EXPECT_GT(apart(edge, c.sidebar), 150);
        EXPECT_GT(apart(edge, ui::rgb(0xFFFFFF)), 150);
        EXPECT_GT(apart(edge, ui::rgb(0x000000)), 150);
        auto [y0, y1] = h.rows_of(edge);
        EXPECT_GT(y1, y0) << "no swatch edge drawn";
    }
}

TEST(SidePanel, SizesAndOpenGroupsAreRemembered) {
    // Saving and then creating a second App from the same Storage checks that the values survive a
    // restart. A fresh UiCtx keeps it apart from the Harness.
    Harness h;
    h.app->side_panel.sidebar_width = 333;
    h.app->side_panel.layers.group_open[2] = true;
    Storage storage;
    h.app->save(storage);
    ui::UiCtx ui;
    auto again = App::create(ui, &storage);
    EXPECT_FLOAT_EQ(again->side_panel.sidebar_width, 333.0f);
    // messages_height was never changed, so the default 200 comes back.
    EXPECT_FLOAT_EQ(again->side_panel.messages_height, 200.0f);
    EXPECT_TRUE(again->side_panel.layers.group_open[2]);
    Storage bad;
    // The JSON under this key is cut off. The whole entry is dropped: the width returns to 300
    // instead of 12, and no group is open.
    bad.set("tarvekpp.panels", "{\"sidebar_width\": 12, \"layer_groups\": [");
    auto fresh = App::create(ui, &bad);
    EXPECT_FLOAT_EQ(fresh->side_panel.sidebar_width, 300.0f);
    EXPECT_FALSE(fresh->side_panel.layers.group_open[2]);
}

} // namespace
} // namespace tarvek::app
