// The segmented option control: right-to-left rows, icon mode and the installed look's own drawing.

#include <gtest/gtest.h>

#include "ui/segmented.h"
#include "ui/widgets.h"
#include "ui_harness.h"

namespace tarvek::ui {
namespace {

using testing::UiHarness;

// Three options in order A, B, C. Only Beta carries a hint, which the look test expects to arrive
// as the second option's hint.
enum class Pick : std::uint8_t { A = 0, B = 1, C = 2 };
const SegmentChoice<Pick> kPicks[] = {
    {"Alpha", Pick::A, ""}, {"Beta", Pick::B, "the second"}, {"Gamma", Pick::C, ""}};

TEST(Segmented, RightToLeftShowsTheFirstOptionAtTheRight) {
    // The same click runs in both directions. A point 8 in from the control's right edge falls in
    // the last button left-to-right and in the first button right-to-left.
    for (bool rtl : {false, true}) {
        UiHarness h;
        Pick value = Pick::B;
        bool changed = false;
        ImVec2 min, max;
        auto body = [&] {
            // The call sits before `||` so it runs every frame, and a change seen in one frame is
            // not wiped out by a later frame that reports none.
            changed = segmented<Pick>(h.ui, value, kPicks, false, rtl) || changed;
            min = ImGui::GetItemRectMin();
            max = ImGui::GetItemRectMax();
        };
        h.frame(body);
        // Expected height is the 24-point buttons plus 3 above and 3 below, 30 in all.
        EXPECT_NEAR(max.y - min.y, 24 + 6, 0.5f); // buttons 24 high in a 3-point margin
        h.click(max.x - 8, (min.y + max.y) / 2, body);
        EXPECT_TRUE(changed);
        EXPECT_EQ(value, rtl ? Pick::A : Pick::C);
    }
}

TEST(Segmented, IconButtonsAreAtLeast28Wide) {
    UiHarness h;
    Pick value = Pick::A;
    const SegmentChoice<Pick> icons[] = {{"\uE16B", Pick::A, "Filled"}, {"\uE1CB", Pick::B, "Outline"}};
    ImVec2 min, max;
    h.frame([&] {
        segmented<Pick>(h.ui, value, icons, true);
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    });
    // Two buttons of at least 28 each, 2 more between them and 6 for the margin give a minimum of
    // 64.
    EXPECT_GE(max.x - min.x, 2 * 28 + 2 + 6);
}

// Records the options it is handed and returns a preset answer. An empty outer optional declines,
// so the kit draws its own control; an index picks that option.
struct PickingLook final : ThemeOverride {
    std::optional<std::optional<std::size_t>> answer;
    // Mutable because `segmented` is const yet stores what it saw.
    mutable std::vector<SegmentOption> seen;
    std::string_view name() const override { return "test"; }
    const ThemeColors& colors(bool dark) const override { return dark ? kDarkColors : kLightColors; }
    std::optional<std::optional<std::size_t>> segmented(UiCtx&, const std::vector<SegmentOption>& o,
                                                        bool) const override {
        seen = o;
        return answer;
    }
};

TEST(Segmented, AnInstalledLookDrawsItOrDeclines) {
    UiHarness h;
    PickingLook look;
    // The look is installed globally and must be removed at the end. Otherwise later tests would
    // draw through it after it has gone out of scope.
    set_theme_override(&look);
    Pick value = Pick::A;
    bool changed = false;
    // Index 2 maps to the third entry of kPicks, so the value should become C.
    look.answer = std::optional<std::size_t>(2);
    h.frame([&] { changed = segmented<Pick>(h.ui, value, kPicks, false); });
    EXPECT_TRUE(changed);
    EXPECT_EQ(value, Pick::C);
    ASSERT_EQ(look.seen.size(), 3u);
    EXPECT_EQ(look.seen[1].hint, "the second");
    // The options reflect the value before this frame's choice, so A is the one marked.
    EXPECT_TRUE(look.seen[0].selected);
    // Choosing the selected option is no change; declining draws the kit's own control.
    h.frame([&] { changed = segmented<Pick>(h.ui, value, kPicks, false); });
    EXPECT_FALSE(changed);
    // Now C is selected and the look picks index 2 again, so nothing changes.
    EXPECT_TRUE(look.seen[2].selected);
    look.answer.reset();
    // The look itself draws nothing, so more vertices after declining show that the kit drew the
    // control.
    const int before = h.vertex_count();
    h.frame([&] { segmented<Pick>(h.ui, value, kPicks, false); });
    EXPECT_GT(h.vertex_count(), before);
    set_theme_override(nullptr);
}

} // namespace
} // namespace tarvek::ui
