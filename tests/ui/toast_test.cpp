/*
 * Tests the toast notice and the splash screen, both driven by the harness clock. A toast keeps
 * its text together with the time it was posted; show draws it in a window named tarvek-toast,
 * clears it once more than three seconds have passed, and sets a repaint deadline so that it can
 * expire without input. The splash fills a progress bar over two seconds and then reports that it
 * is done, unless a message is given, in which case it keeps sweeping. Drawn results are checked
 * through the vertex colours of the last frame.
 */
#include <optional>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/brand.h"
#include "ui/theme.h"
#include "ui/toast.h"
#include "ui_harness.h"

namespace tarvek::ui {
namespace {

using testing::UiHarness;

// ImGui's Active flag is true only for a window that was submitted in the last frame, so this
// tells whether show drew anything.
bool toast_window_drawn() {
    ImGuiWindow* w = ImGui::FindWindowByName("tarvek-toast");
    return w && w->Active;
}

// Posted at 10, the toast still shows at 13.0 exactly, so the limit is strict; at 13.01 it is gone
// and no repaint deadline is left.
TEST(Toast, ExpiresStrictlyAfterThreeSeconds) {
    UiHarness h;
    Toast toast;
    h.now = 10.0;
    h.frame([&] { toast.set_str(h.ui, "Exported board.html"); });
    ASSERT_FALSE(toast.empty());
    EXPECT_DOUBLE_EQ(toast.value->second, 10.0);
    h.now = 13.0;
    h.ui.run_frame({}, [&](UiCtx&) { toast.show(h.ui); });
    EXPECT_FALSE(toast.empty());
    // FindWindowByName searches the current ImGui context, so the harness's context must be
    // current first.
    h.ui.make_current();
    EXPECT_TRUE(toast_window_drawn());
    ASSERT_TRUE(h.ui.repaint_deadline());
    EXPECT_NEAR(*h.ui.repaint_deadline(), 13.2, 1e-9); // expires without input
    h.now = 13.01;
    h.ui.run_frame({}, [&](UiCtx&) { toast.show(h.ui); });
    EXPECT_TRUE(toast.empty());
    EXPECT_FALSE(h.ui.repaint_deadline());
}

// Of two posts in one frame the second wins, and a later post restarts the three seconds from its
// own time.
TEST(Toast, LaterPostReplacesAndRestartsTheTime) {
    UiHarness h;
    Toast toast;
    h.now = 1.0;
    h.frame([&] {
        toast.set(h.ui, "first");
        toast.set(h.ui, "second");
    });
    EXPECT_EQ(toast.value->first, "second");
    h.now = 3.5;
    h.frame([&] { toast.set_str(h.ui, "third"); });
    h.now = 5.0; // 3.5 s after the first post, 1.5 s after the third
    h.ui.run_frame({}, [&](UiCtx&) { toast.show(h.ui); });
    ASSERT_FALSE(toast.empty());
    EXPECT_EQ(toast.value->first, "third");
}

// A frame held up by a modal dialog: the toast posted after it counts its three seconds from then, not
// from the frame's input time.
TEST(Toast, TimeCountsFromThePostNotTheFrame) {
    UiHarness h;
    Toast toast;
    h.now = 10.0;
    h.ui.run_frame({}, [&](UiCtx&) {
        h.now = 25.0; // the dialog was open for 15 s
        toast.set_str(h.ui, "Could not save /ro/review.tarvekpp: Read-only file system");
        toast.show(h.ui);
    });
    EXPECT_TRUE(toast_window_drawn());
    EXPECT_DOUBLE_EQ(toast.value->second, 25.0);
    h.now = 27.9;
    h.ui.run_frame({}, [&](UiCtx&) { toast.show(h.ui); });
    ASSERT_FALSE(toast.empty());
    h.ui.make_current();
    EXPECT_TRUE(toast_window_drawn());
    h.now = 28.01;
    // At 28.01 it is 3.01 s after the post at 25, so the toast is cleared.
    h.ui.run_frame({}, [&](UiCtx&) { toast.show(h.ui); });
    EXPECT_TRUE(toast.empty());
}

// An override with its own popup frame: the toast takes it with smaller margins.
class FrameLook : public ThemeOverride {
public:
    std::string_view name() const override { return "frame"; }
    const ThemeColors& colors(bool dark) const override { return dark ? kDarkColors : kLightColors; }
    std::optional<FrameStyle> popup_frame(const ThemeColors&) const override {
        FrameStyle f;
        f.fill = rgb(0xC0C0C0);
        f.inner = Margin::same(30);
        return f;
    }
};

// FrameLook asks for 30-point margins, yet the toast takes only the frame's fill and keeps 4
// points above and below, so the box height is the text height plus 8; its bottom is at 600 − 48 =
// 552.
TEST(Toast, OverrideFrameWithSmallMargins) {
    FrameLook look;
    UiHarness h;
    Toast toast;
    h.frame([&] { toast.set_str(h.ui, "Saved"); });
    // The toast is posted before the look is installed, so only show sees the override.
    set_theme_override(&look);
    h.ui.run_frame({}, [&](UiCtx&) { toast.show(h.ui); }); // a new area is sized in its first frame
    h.ui.run_frame({}, [&](UiCtx&) { toast.show(h.ui); });
    // The override is cleared before the assertions, so a failed ASSERT cannot leave it installed.
    set_theme_override(nullptr);
    auto box = h.vertices_of(to_imgui(rgb(0xC0C0C0)));
    ASSERT_GT(box.count, 0);
    float text_h = h.ui.font(Family::Proportional, 12.5f)->FontSize;
    EXPECT_NEAR(box.y1 - box.y0, text_h + 8, 1.5f);       // 4 above and below, not 30
    EXPECT_NEAR(box.y1, h.ui.screen_size().y - 48, 0.5f); // the frame's bottom 48 points up
}

// The splash starts at 5.0: one second in, the fill covers three quarters of the track rather than
// half, and at two seconds show returns false, sets done and keeps returning false.
TEST(Splash, FillsOverTwoSecondsThenEnds) {
    UiHarness h;
    SplashState s;
    BrandParams brand = product_brand();
    auto show = [&](std::optional<std::string_view> msg = std::nullopt) {
        bool r = false;
        h.ui.run_frame({}, [&](UiCtx&) { r = show_splash(h.ui, s, brand, msg); });
        return r;
    };
    h.now = 5.0;
    EXPECT_TRUE(show());
    EXPECT_TRUE(h.ui.repaint_requested());
    h.now = 6.0;
    EXPECT_TRUE(show());
    auto track = h.vertices_of(to_imgui(theme_colors(h.ui).muted));
    // Searching only the track's rows, one point above and below, keeps accent-coloured vertices
    // elsewhere on the splash out of the fill box.
    auto fill = h.vertices_of(to_imgui(brand.accent), track.y0 - 1, track.y1 + 1); // not the logo's blue
    ASSERT_GT(track.count, 0);
    EXPECT_NEAR(fill.width() / track.width(), 0.75, 0.02);
    h.now = 7.0;
    EXPECT_FALSE(show());
    EXPECT_TRUE(s.done);
    h.now = 7.5;
    EXPECT_FALSE(show());
}

// With a message the splash does not finish after two seconds: at 4.3 s it is still showing, and
// the bar is a sweep no wider than a third of the track.
TEST(Splash, WithMessageKeepsShowingWithTheSweep) {
    UiHarness h;
    SplashState s;
    BrandParams brand = product_brand();
    bool showing = false;
    h.now = 0.0;
    h.ui.run_frame({}, [&](UiCtx&) { showing = show_splash(h.ui, s, brand, "Reading layers"); });
    h.now = 4.3;
    h.ui.run_frame({}, [&](UiCtx&) { showing = show_splash(h.ui, s, brand, "Reading layers"); });
    EXPECT_TRUE(showing);
    EXPECT_FALSE(s.done);
    auto track = h.vertices_of(to_imgui(theme_colors(h.ui).muted));
    auto fill = h.vertices_of(to_imgui(brand.accent), track.y0 - 1, track.y1 + 1);
    EXPECT_GT(fill.count, 0);
    EXPECT_LT(fill.width(), track.width() * 0.34f); // a third of the track at most
}

} // namespace
} // namespace tarvek::ui
