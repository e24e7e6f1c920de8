// The wrapping multi-line field: where the soft breaks go, which survive an edit, and typing a long
// sentence into a narrow field in whole frames.

#include <gtest/gtest.h>

#include <imgui.h>

#include "drawn_text.h"
#include "ui/text_field.h"
#include "ui_harness.h"

namespace tarvek::ui {
namespace {

using testing::UiHarness;

// Every code point one point wide: a width of 10 holds ten.
float unit(char32_t) {
    return 1.0f;
}

TEST(SoftWrap, BreaksAtTheLastSpaceThatFits) {
    struct Case {
        const char* text;
        const char* shown;
        std::vector<std::size_t> soft;
    };
    const Case cases[] = {
        {"the quick brown fox", "the quick\nbrown fox", {9}},
        {"short", "short", {}},
        {"", "", {}},
        // A space may hang past the edge; the word after it goes down.
        {"0123456789 abc", "0123456789\nabc", {10}},
        // A word longer than the line stays whole on a line of its own.
        {"a 0123456789012 b", "a\n0123456789012\nb", {1, 15}},
        // Line breaks of the text stay, and each starts a new line.
        {"one two\nthree four five six", "one two\nthree four\nfive six", {18}},
        // Of several spaces the last one breaks; the others stay on the line.
        {"abcdefgh   ijk", "abcdefgh  \nijk", {10}},
        // Code points, not bytes: "é" is one wide.
        {"\u00E9\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9\u00E9 \u00E9\u00E9",
         "\u00E9\u00E9\u00E9\u00E9 \u00E9\u00E9\u00E9\u00E9\n\u00E9\u00E9",
         {17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const SoftWrap w = soft_wrap(c.text, unit, 10.0f);
        EXPECT_EQ(w.shown, c.shown);
        EXPECT_EQ(w.soft, c.soft);
        EXPECT_EQ(w.shown.size(), std::string_view(c.text).size());
    }
}

TEST(SoftWrap, BreaksOutsideTheEditSurviveIt) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        std::vector<std::size_t> soft, kept;
    };
    const Case cases[] = {
        {"typed after", "ab\ncd", "ab\ncdx", {2}, {2}},
        {"typed before", "ab\ncd", "xab\ncd", {2}, {3}},
        {"deleted", "ab\ncd", "abcd", {2}, {}},
        {"typed over", "ab\ncd", "abXcd", {2}, {}},
        // A break typed right after a soft one is the user's; the soft one stays soft.
        {"hard after soft", "ab\ncd", "ab\n\ncd", {2}, {2}},
        {"two, one edited between", "a\nb c\nd", "a\nbxc\nd", {1, 5}, {1, 5}},
        {"undone to nothing", "a\nb", "", {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(surviving_breaks(c.before, c.after, c.soft), c.kept);
    }
}

// A long sentence typed into a narrow field shows on several lines, each inside the field, and the
// text bound to it is the sentence as typed, spaces and all.
TEST(WrappedTextArea, ALongSentenceWrapsInsideTheField) {
    UiHarness h;
    const std::string sentence =
        "Check the clearance between the thermal relief spokes and the nearest via on the inner planes";
    std::string text;
    bool changed = false;
    auto body = [&] {
        ImGui::SetCursorPos({20, 20});
        if (ImGui::GetFrameCount() <= 2) ImGui::SetKeyboardFocusHere();
        changed = wrapped_text_area(h.ui, "##body", "Write a comment\u2026", text, 200, 4) || changed;
    };
    h.frame(body);
    h.frame(body);
    h.frame(FrameInput{}.text(sentence), body);
    h.frame(body);
    EXPECT_TRUE(changed);
    EXPECT_EQ(text, sentence);
    std::vector<testing::TextRun> lines;
    for (const testing::TextRun& r : testing::drawn_texts(h.ui))
        if (r.min.y >= 20 && r.max.y < 120 && r.min.x >= 20 && r.text.find("Write") == std::string::npos)
            lines.push_back(r);
    ASSERT_GE(lines.size(), 3u);
    std::string joined;
    for (const testing::TextRun& r : lines) {
        EXPECT_LE(r.max.x, 220.0f) << r.text;
        joined += (joined.empty() ? "" : " ") + r.text;
    }
    EXPECT_EQ(joined, sentence);
    // Editing goes on in wrapped text: Backspace takes the last letter, and the text stays one line.
    h.frame(FrameInput{}.tap(Key::Backspace), body);
    h.frame(body);
    EXPECT_EQ(text, sentence.substr(0, sentence.size() - 1));
    // A text set while the field is idle is shown afresh.
    h.frame(FrameInput{}.click(600, 500), body);
    h.frame(body);
    text = "short";
    h.frame(body);
    h.frame(body);
    EXPECT_EQ(text, "short");
    EXPECT_NE(testing::find_run(h.ui, "short"), nullptr);
}

} // namespace
} // namespace tarvek::ui
