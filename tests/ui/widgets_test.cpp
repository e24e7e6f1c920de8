/*
 * Tests the shared widgets and dialogs by running harness frames, clicking at points worked out
 * from returned rectangles, and reading the draw data. UiHarness::click presses in one frame and
 * releases in the next, so each body runs twice per click, and flags that report a change are ORed
 * over both frames. The override tests set the global theme override themselves and clear it
 * before checking results.
 */
#include <cmath>
#include <optional>

#include <gtest/gtest.h>
#include <imgui.h>

#include "ui/dialogs.h"
#include "ui/logo.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui_harness.h"

namespace tarvek::ui {
namespace {

using testing::UiHarness;

ImVec2 centre(const Response& r) {
    return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f};
}

// The switch takes a 32 × 18 box; a click at its centre flips the value, and the knob animation
// asks for repaints until the clock moves on by a second.
TEST(Widgets, SwitchFlipsOnClickAndAnimates) {
    UiHarness h;
    bool value = false;
    Response r;
    bool changed = false;
    auto body = [&] {
        r = checkbox(h.ui, value);
        // The click spans two frames and the change can be reported in either, so the flag is
        // accumulated.
        changed = changed || r.changed;
    };
    h.frame(body);
    EXPECT_FLOAT_EQ(r.max.x - r.min.x, 32.0f);
    EXPECT_FLOAT_EQ(r.max.y - r.min.y, 18.0f);
    ImVec2 c = centre(r);
    h.click(c.x, c.y, body);
    EXPECT_TRUE(value);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(h.ui.repaint_requested()); // the knob is moving
    h.now += 1.0;
    h.frame(body);
    EXPECT_FALSE(h.ui.repaint_requested()); // settled
}

// The fraction is clamped: 1.7 fills the whole 200 points and 0.25 fills 50, with no repaint asked
// for; 0 or NaN shows the busy sweep, which sets a deadline instead of an immediate repaint.
TEST(Widgets, ProgressBarClampsAndAnimatesWhenEmpty) {
    UiHarness h;
    const ImU32 fill = to_imgui(rgb(0x1A8CFF));
    h.frame([&] { progress_bar(h.ui, "", rgb(0x1A8CFF), 1.7f, 200); });
    EXPECT_FALSE(h.ui.repaint_requested());
    EXPECT_FALSE(h.ui.repaint_deadline().has_value());
    EXPECT_NEAR(h.vertices_of(fill).width(), 200.0f, 1.5f); // full
    h.frame([&] { progress_bar(h.ui, "", rgb(0x1A8CFF), 0.25f, 200); });
    EXPECT_NEAR(h.vertices_of(fill).width(), 50.0f, 1.5f);
    // The busy sweep moves at 20 frames a second, leaving the cores to the work it waits for.
    h.frame([&] { progress_bar(h.ui, "", rgb(0x1A8CFF), 0.0f, 200); });
    EXPECT_FALSE(h.ui.repaint_requested());
    ASSERT_TRUE(h.ui.repaint_deadline().has_value());
    EXPECT_DOUBLE_EQ(*h.ui.repaint_deadline() - h.ui.input_time(), kBusyFrameSeconds);
    h.frame([&] { progress_bar(h.ui, "busy", rgb(0x1A8CFF), NAN, 200); });
    EXPECT_TRUE(h.ui.repaint_deadline().has_value());
}

// A very wide and a very narrow space give 84 and 24; an aspect of 0 still gives a height.
TEST(Widgets, BrandBlockLogoHeight) {
    EXPECT_FLOAT_EQ(brand_logo_height(2000, 3.787f), 84.0f);
    EXPECT_FLOAT_EQ(brand_logo_height(100, 3.787f), 24.0f);
    EXPECT_FLOAT_EQ(brand_logo_height(400, 0.0f), 84.0f); // aspect raised to 0.1
}

// The vertex count of the item without a count is the baseline: a count of 0 must draw exactly as
// much, and 1234 must add its digits.
TEST(Widgets, NavItemShowsCountOnlyWhenNotZero) {
    UiHarness h;
    h.frame([&] { nav_item(h.ui, "Layers", "\uE104", false, false, std::nullopt); });
    int none = h.vertex_count();
    h.frame([&] { nav_item(h.ui, "Layers", "\uE104", false, false, 0); });
    EXPECT_EQ(h.vertex_count(), none);
    h.frame([&] { nav_item(h.ui, "Layers", "\uE104", false, false, 1234); });
    EXPECT_EQ(h.vertex_count(), none + 4 * 4); // four digits, one quad each
}

// The exact option widths are not known, so after the first click the test walks right 6 points at
// a time and stops at the first change or at x = 400.
TEST(Widgets, ThemeChooserStoresTheClickedChoice) {
    UiHarness h;
    ThemeChoice choice = ThemeChoice::Dark;
    bool changed = false;
    ImVec2 origin;
    auto body = [&] {
        origin = ImGui::GetCursorScreenPos();
        changed = theme_chooser(h.ui, choice) || changed;
    };
    h.frame(body);
    // The first option is the selected one: clicking it changes nothing.
    h.click(origin.x + 8, origin.y + 15, body);
    EXPECT_FALSE(changed);
    EXPECT_EQ(choice, ThemeChoice::Dark);
    // Options run Dark, Light, System: walking right, the first change is to Light.
    for (float x = origin.x + 8; x < 400 && choice == ThemeChoice::Dark; x += 6)
        h.click(x, origin.y + 15, body);
    EXPECT_EQ(choice, ThemeChoice::Light);
    EXPECT_TRUE(changed);
}

TEST(Widgets, ColorChoicesReportChangesOnly) {
    UiHarness h;
    const ColorChoice choices[] = {{"Red", 1, rgb(0xFF0000)}, {"Green", 2, rgb(0x00FF00)}};
    std::uint8_t value = 1;
    bool changed = false;
    Response group;
    auto body = [&] {
        changed = color_choices(h.ui, value, choices) || changed;
        // The item rectangle after color_choices spans the whole group, so points near its left
        // and right edges land on the first and last choice.
        group.min = ImGui::GetItemRectMin();
        group.max = ImGui::GetItemRectMax();
    };
    h.frame(body);
    h.click(group.min.x + 5, centre(group).y, body); // "Red", already chosen
    EXPECT_FALSE(changed);
    h.click(group.max.x - 5, centre(group).y, body); // "Green"
    EXPECT_TRUE(changed);
    EXPECT_EQ(value, 2);
}

// popup_frame takes its fill from the table's popover colour, with a stronger shadow in dark than
// in light.
TEST(Widgets, PopupFrameByTheme) {
    FrameStyle d = popup_frame(kDarkColors), l = popup_frame(kLightColors);
    EXPECT_EQ(d.shadow.color.a, 0x8C);
    EXPECT_EQ(l.shadow.color.a, 0x28);
    EXPECT_EQ(d.fill, kDarkColors.popover);
    EXPECT_FLOAT_EQ(d.inner.left, 12);
    EXPECT_FLOAT_EQ(d.rounding, 10);
}

// Where each colour is first drawn in the frame: its first position in the draw order (the index
// buffers of the draw lists one after the other), -1 when it is not drawn.
std::vector<long> first_drawn(const UiHarness& h, const std::vector<ImU32>& colours) {
    // pos counts index-buffer elements across all draw lists in order, so an element of a later
    // list always counts as drawn after those of earlier lists.
    std::vector<long> first(colours.size(), -1);
    long pos = 0;
    ImDrawData* dd = h.ui.draw_data();
    for (int n = 0; dd && n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        for (const ImDrawCmd& cmd : list->CmdBuffer)
            for (unsigned e = 0; e < cmd.ElemCount; ++e, ++pos) {
                // Each index is read at the command's IdxOffset plus e and offset by VtxOffset to
                // reach the vertex it names.
                const ImDrawVert& v =
                    list->VtxBuffer[int(list->IdxBuffer[int(cmd.IdxOffset + e)] + cmd.VtxOffset)];
                for (std::size_t k = 0; k < colours.size(); ++k)
                    if (first[k] < 0 && v.col == colours[k]) first[k] = pos;
            }
    }
    return first;
}

// Each FrameScope must put its fill under whatever is drawn inside it, even though the fill's size
// is known only when the scope ends.
TEST(Widgets, FramesNestWithEachFillUnderItsContent) {
    // What was drawn before, an outer frame, a frame inside it (as a segmented control in a popup's
    // frame) and the inner content: drawn in that order, nothing lost.
    const Rgba before = rgb(0x102030), outer = rgb(0x405060), inner = rgb(0x708090), content = rgb(0xA0B0C0);
    UiHarness h;
    h.frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled({0, 0}, {5, 5}, to_imgui(before));
        ImGui::SetCursorScreenPos({20, 20});
        FrameStyle fo, fi;
        fo.fill = outer;
        fo.inner = Margin::same(10);
        fi.fill = inner;
        fi.inner = Margin::same(4);
        // o is built before i and outlives it, so the inner frame closes first and its fill must
        // still come after the outer fill.
        FrameScope o(fo);
        ImGui::Dummy({50, 10});
        {
            FrameScope i(fi);
            const ImVec2 p = ImGui::GetCursorScreenPos();
            dl->AddRectFilled(p, {p.x + 30, p.y + 8}, to_imgui(content));
            ImGui::Dummy({30, 8});
        }
    });
    const std::vector<long> at =
        first_drawn(h, {to_imgui(before), to_imgui(outer), to_imgui(inner), to_imgui(content)});
    for (long a : at)
        ASSERT_GE(a, 0);
    EXPECT_LT(at[0], at[1]);
    EXPECT_LT(at[1], at[2]);
    EXPECT_LT(at[2], at[3]);
}

// The save question's buttons, right to left: Save, Don't save, Cancel.
struct SaveDialog {
    UiHarness h;
    std::uint8_t decision = 0;
    Response save_rect;
    // The last item the dialog submits is taken as the Save button, the rightmost one.
    void body() {
        decision = save_changes_dialog(h.ui, "The review has changes that are not saved in a project.");
        save_rect.min = ImGui::GetItemRectMin();
        save_rect.max = ImGui::GetItemRectMax();
    }
    // The decision can be reported on either the press frame or the release frame, so any decision
    // other than kSaveDecisionNone from either frame is kept.
    std::uint8_t click_at(float x, float y) {
        std::uint8_t seen = kSaveDecisionNone;
        FrameInput in;
        in.click(x, y);
        h.frame(in, [&] { body(); });
        if (decision != kSaveDecisionNone) seen = decision;
        h.frame({}, [&] { body(); });
        if (decision != kSaveDecisionNone) seen = decision;
        return seen;
    }
};

// Without input, three frames yield no decision; after that, Save is clicked at its centre, Don't
// save 5 points inside its right edge 8 points left of Save, and Cancel 5 points inside a further
// 8 points left of a button as wide as its text plus 10 on each side.
TEST(Dialogs, SaveQuestionDecisions) {
    SaveDialog d;
    for (int i = 0; i < 3; ++i) {
        d.h.frame([&] { d.body(); });
        EXPECT_EQ(d.decision, kSaveDecisionNone);
    }
    float y = centre(d.save_rect).y;
    float spacing = 8, pad = 10;
    float save_w = d.save_rect.max.x - d.save_rect.min.x;
    EXPECT_EQ(d.click_at(d.save_rect.max.x - save_w * 0.5f, y), kSaveDecisionSave);
    float discard_right = d.save_rect.min.x - spacing;
    EXPECT_EQ(d.click_at(discard_right - 5, y), kSaveDecisionDiscard);
    float discard_w = ImGui::CalcTextSize("Don't save").x + pad * 2;
    EXPECT_EQ(d.click_at(discard_right - discard_w - spacing - 5, y), kSaveDecisionCancel);
    // Nothing clicked: still no decision.
    EXPECT_EQ(d.click_at(2, 2), kSaveDecisionNone);
}

// An override whose title bar reports its close button clicked.
class ClosingLook : public ThemeOverride {
public:
    std::string_view name() const override { return "closing"; }
    const ThemeColors& colors(bool dark) const override { return dark ? kDarkColors : kLightColors; }
    // Every title bar reports its close button as clicked.
    std::optional<bool> close_button(UiCtx&, std::string_view, float) const override { return true; }
};

// Because every title bar reports a close, the save question answers Cancel and keys_window
// reports that it was closed, both within one frame.
TEST(Dialogs, OverrideTitleBarClosesLikeCancel) {
    ClosingLook look;
    set_theme_override(&look);
    UiHarness h;
    std::uint8_t d = 0;
    bool closed = false;
    h.frame([&] {
        d = save_changes_dialog(h.ui, "x");
        closed = keys_window(h.ui, testing::sample_key_rows());
    });
    set_theme_override(nullptr);
    EXPECT_EQ(d, kSaveDecisionCancel);
    EXPECT_TRUE(closed);
}

} // namespace
} // namespace tarvek::ui
