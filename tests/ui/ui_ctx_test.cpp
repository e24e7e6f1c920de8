#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <imgui.h>

#include "ui/ui_ctx.h"
#include "ui_harness.h"

namespace tarvek::ui {
namespace {

using testing::UiHarness;

TEST(UiCtx, ClickWithinOneFrameStillLands) {
    UiHarness h;
    int clicks = 0;
    auto body = [&] {
        ImGui::SetCursorScreenPos({100, 100});
        if (ImGui::Button("Go", {80, 30})) ++clicks;
    };
    h.frame(body);
    FrameInput in;
    in.click(140, 115);
    h.frame(in, body);
    EXPECT_TRUE(h.ui.repaint_requested()); // the held-back release needs a frame
    h.frame(body);
    EXPECT_EQ(clicks, 1);
    // What the click changed after its button was drawn shows only in one more frame.
    EXPECT_TRUE(h.ui.repaint_requested());
    h.frame(body);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(h.ui.repaint_requested());
}

TEST(UiCtx, ADragEndingInOneFrameIsNoClick) {
    // Press in one frame; the moves and the release arrive together in the next: the toolkit must
    // see the moved pointer with the button down before the release, or it takes the drag for a click.
    UiHarness h;
    float dragged = -1.0f; // the drag distance the toolkit knows at the release
    auto body = [&] {
        if (ImGui::IsMouseReleased(0)) dragged = std::sqrt(ImGui::GetIO().MouseDragMaxDistanceSqr[0]);
    };
    h.frame(body);
    FrameInput press;
    press.move(100, 100).button(0, true);
    h.frame(press, body);
    FrameInput drag;
    drag.move(150, 120).move(200, 150).button(0, false);
    h.frame(drag, body);
    EXPECT_TRUE(ImGui::IsMouseDown(0));
    h.frame(body);
    EXPECT_FALSE(ImGui::IsMouseDown(0));
    EXPECT_NEAR(dragged, std::hypot(100.0f, 50.0f), 0.01f);
}

// A modifier key's own event carries the modifiers as they were before it (its press without it, its
// release with it); the toolkit sees the key's state, so that Shift and the wheel scroll sideways.
TEST(UiCtx, AModifierKeyCountsFromItsOwnPress) {
    UiHarness h;
    struct Case {
        Key key;
        bool ImGuiIO::*flag;
    };
    for (const Case& c : {Case{Key::LeftShift, &ImGuiIO::KeyShift}, Case{Key::RightCtrl, &ImGuiIO::KeyCtrl},
                          Case{Key::LeftAlt, &ImGuiIO::KeyAlt}, Case{Key::RightSuper, &ImGuiIO::KeySuper}}) {
        bool held = false;
        auto body = [&] { held = ImGui::GetIO().*c.flag; };
        FrameInput press;
        press.key(c.key, true, {});
        h.frame(press, body);
        EXPECT_TRUE(held) << int(c.key);
        FrameInput release;
        release.key(c.key, false, {.ctrl = true, .shift = true, .alt = true, .super = true});
        h.frame(release, body);
        EXPECT_FALSE(held) << int(c.key);
    }
}

TEST(UiCtx, KeysTextAndDrops) {
    UiHarness h;
    bool ctrl_k = false;
    FrameInput in;
    in.tap(Key::K, {.ctrl = true}).drop("/data/board.tgz");
    h.frame(in, [&] {
        ctrl_k = ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(int(Key::K));
        auto dropped = h.ui.take_dropped();
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_EQ(dropped[0].path, "/data/board.tgz");
        EXPECT_EQ(dropped[0].name, "board.tgz");
        EXPECT_TRUE(h.ui.take_dropped().empty());
    });
    EXPECT_TRUE(ctrl_k);
    std::string typed;
    FrameInput t;
    t.text("a\u00E9\u2192");
    h.frame(t, [&] {
        ImGuiIO& io = ImGui::GetIO();
        for (ImWchar c : io.InputQueueCharacters)
            typed += std::to_string(unsigned(c)) + " ";
    });
    EXPECT_EQ(typed, "97 233 8594 ");
}

// Input that reached the window while a modal dialog held it: only what keeps the state true stays,
// so a key held before the dialog and released during it is not stuck down afterwards.
TEST(UiCtx, InputDuringAModalDialogKeepsOnlyItsReleases) {
    UiHarness h;
    h.frame(FrameInput{}.key(Key::LeftShift, true).button(0, true), {});
    FrameInput in;
    in.move(10, 20).key(Key::U, true).key(Key::U, false).text("u").key(Key::LeftShift, false).click(5, 5);
    in.wheel(0, 3).drop("/data/board.tgz").button(0, false);
    in.events.push_back({.kind = InputEvent::Kind::Focus, .down = true});
    h.ui.note_modal_dialog();
    EXPECT_TRUE(h.ui.take_modal_dialog());
    EXPECT_FALSE(h.ui.take_modal_dialog()); // taken once
    in.drop_presses();
    std::vector<std::string> kept;
    for (const InputEvent& e : in.events)
        kept.push_back(fmt::format("{}{}{}", int(e.kind), e.down ? "+" : "-", int(e.key)));
    using K = InputEvent::Kind;
    EXPECT_EQ(kept,
              (std::vector<std::string>{
                  fmt::format("{}-0", int(K::MouseMove)), fmt::format("{}-{}", int(K::Key), int(Key::U)),
                  fmt::format("{}-{}", int(K::Key), int(Key::LeftShift)),
                  fmt::format("{}-0", int(K::MouseMove)), fmt::format("{}-0", int(K::MouseButton)),
                  fmt::format("{}-0", int(K::MouseButton)), fmt::format("{}+0", int(K::Focus))}));
    EXPECT_TRUE(in.dropped.empty());
    bool shift = true, button = true, u = false;
    h.frame(in, [&] { u = u || ImGui::IsKeyPressed(int(Key::U)); });
    h.frame({}, [&] { // a release after a move lands a frame later
        shift = ImGui::GetIO().KeyShift;
        button = ImGui::IsMouseDown(0);
        u = u || ImGui::IsKeyPressed(int(Key::U));
    });
    EXPECT_FALSE(shift);
    EXPECT_FALSE(button);
    EXPECT_FALSE(u);
}

TEST(UiCtx, TypedTextBeforeACtrlChordReachesTheField) {
    // The last characters and Ctrl+Enter in one slow frame: the field still gets every character, and
    // the toolkit sees the chord a frame later. A real keyboard sends the Ctrl key's own press first.
    for (const bool ctrl_key_first : {false, true}) {
        SCOPED_TRACE(ctrl_key_first);
        UiHarness h;
        char buf[64] = "";
        bool focus = true, chord = false;
        auto body = [&] {
            if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##t", buf, sizeof buf);
            chord = chord || (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(int(Key::Enter)));
        };
        h.frame(body);
        h.frame(body);
        FrameInput in;
        in.text("her");
        if (ctrl_key_first) in.key(Key::LeftCtrl, true);
        in.tap(Key::Enter, {.ctrl = true});
        if (ctrl_key_first) in.key(Key::LeftCtrl, false, {.ctrl = true});
        h.frame(in, body);
        EXPECT_STREQ(buf, "her");
        EXPECT_FALSE(chord);
        EXPECT_TRUE(h.ui.repaint_requested());
        h.frame(body);
        EXPECT_TRUE(chord);
        EXPECT_STREQ(buf, "her");
    }
}

TEST(UiCtx, RepaintDeadlineIsTheEarliest) {
    UiHarness h;
    h.now = 100.0;
    h.frame([&] {
        h.ui.request_repaint_after(0.5);
        h.ui.request_repaint_after(0.2);
        h.ui.request_repaint_after(-3); // never before now
    });
    ASSERT_TRUE(h.ui.repaint_deadline());
    EXPECT_DOUBLE_EQ(*h.ui.repaint_deadline(), 100.0);
    EXPECT_FALSE(h.ui.repaint_requested());
    h.frame({});
    EXPECT_FALSE(h.ui.repaint_deadline()); // one frame's requests only
}

TEST(UiCtx, TypedMemoryAndClockNeverRunsBack) {
    UiHarness h;
    ImGuiID id = id_of("tarvek-test");
    EXPECT_EQ(id, id_of("tarvek-test"));
    h.ui.data<int>(id) = 5;
    EXPECT_EQ(*h.ui.get<int>(id), 5);
    EXPECT_EQ(h.ui.get<float>(id), nullptr);
    EXPECT_FLOAT_EQ(h.ui.data<float>(id, 2.5f), 2.5f); // another type replaces
    EXPECT_EQ(h.ui.get<int>(id), nullptr);
    h.ui.remove(id);
    EXPECT_EQ(h.ui.get<float>(id), nullptr);
    h.now = 10;
    h.frame({});
    h.now = 4; // a clock that steps back
    h.frame({});
    EXPECT_DOUBLE_EQ(h.ui.input_time(), 10.0);
    h.now = NAN;
    h.frame({});
    EXPECT_DOUBLE_EQ(h.ui.input_time(), 10.0);
}

TEST(UiCtx, WindowCommandsAndWaker) {
    UiHarness h;
    h.frame([&] {
        h.ui.set_title("board.tgz - Tarvek++");
        h.ui.maximize();
    });
    EXPECT_EQ(h.ui.commands().title, "board.tgz - Tarvek++");
    EXPECT_TRUE(h.ui.commands().maximize);
    EXPECT_FALSE(h.ui.commands().close);
    auto waker = h.ui.waker();
    std::atomic<int> calls = 0;
    waker->set([&] { ++calls; });
    std::thread t([waker] { waker->wake(); });
    t.join();
    EXPECT_EQ(calls, 1);
    waker->set({});
    waker->wake(); // after the window is gone: counted, nothing called
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(waker->count(), 2u);
}

// Paint callbacks come out of the frame as marked draw commands with their rectangle.
class CountingPaint : public PaintCallback {
public:
    void paint(const PaintInfo&) override {}
};

TEST(UiCtx, PaintCallbackIsADrawCommand) {
    UiHarness h;
    auto cb = std::make_shared<CountingPaint>();
    h.frame([&] { h.ui.add_paint_callback(ImGui::GetWindowDrawList(), {10, 20}, {110, 220}, cb); });
    int found = 0;
    ImDrawData* dd = h.ui.draw_data();
    for (int n = 0; n < dd->CmdListsCount; ++n)
        for (const ImDrawCmd& c : dd->CmdLists[n]->CmdBuffer)
            if (c.UserCallback == &UiCtx::paint_callback_marker) {
                auto* e = static_cast<const UiCtx::PaintEntry*>(c.UserCallbackData);
                EXPECT_EQ(e->callback, cb);
                EXPECT_FLOAT_EQ(e->max.y, 220);
                ++found;
            }
    EXPECT_EQ(found, 1);
}

TEST(UiCtx, SettingsRoundTrip) {
    std::string ini;
    {
        UiHarness h;
        h.ui.run_frame({}, [&](UiCtx&) {
            ImGui::SetNextWindowPos({123, 45});
            ImGui::Begin("Layers");
            ImGui::End();
        });
        ini = h.ui.save_settings();
    }
    EXPECT_NE(ini.find("[Window][Layers]"), std::string::npos);
    UiHarness h2;
    h2.ui.load_settings(ini);
    ImVec2 pos;
    h2.ui.run_frame({}, [&](UiCtx&) {
        ImGui::Begin("Layers");
        pos = ImGui::GetWindowPos();
        ImGui::End();
    });
    EXPECT_FLOAT_EQ(pos.x, 123);
}

} // namespace
} // namespace tarvek::ui
