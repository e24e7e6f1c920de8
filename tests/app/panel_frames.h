#pragma once
// Whole App frames for the panels' ui tests: an App past its start-up, frames with injected input,
// clicks, and what text the last frame drew.

#include <algorithm>
#include <memory>
#include <string_view>

#include "app/app.h"
#include "ui/drawn_text.h"

namespace tarvek::app::testing {

struct Frames {
    ui::UiCtx ui;
    double now = 0.0;
    std::unique_ptr<App> app;

    explicit Frames(ImVec2 screen = {1200, 700}) {
        ui.set_clock([this] { return now; });
        ui.set_screen(screen, 1.0f);
        app = App::create(ui, nullptr);
        while (!app->started && now < 5.0)
            frame();
    }
    void frame(const ui::FrameInput& input = {}) {
        ui.run_frame(input, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
    }
    // A click at `p`: press, release (the click lands), then a frame that shows its effect.
    void click(ImVec2 p) {
        frame(ui::FrameInput{}.click(p.x, p.y));
        frame();
        frame();
    }
    const ui::testing::TextRun* find(std::string_view text) const { return ui::testing::find_run(ui, text); }
    // The last run drawn with exactly this text (a popup's entry rather than a badge under it).
    const ui::testing::TextRun* find_last(std::string_view text) {
        runs_ = ui::testing::drawn_texts(ui);
        for (auto it = runs_.rbegin(); it != runs_.rend(); ++it)
            if (it->text == text) return &*it;
        return nullptr;
    }
    // Every run drawn with exactly this text, top to bottom.
    std::vector<ui::testing::TextRun> find_all(std::string_view text) const {
        std::vector<ui::testing::TextRun> out;
        for (const ui::testing::TextRun& r : ui::testing::drawn_texts(ui))
            if (r.text == text) out.push_back(r);
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a.min.y < b.min.y; });
        return out;
    }
    bool shows(std::string_view text) const { return find(text) != nullptr; }
    // Clicks the drawn text; false when the last frame did not draw it.
    bool click_text(std::string_view text) {
        const ui::testing::TextRun* r = find(text);
        if (!r) return false;
        click(r->centre());
        return true;
    }

private:
    std::vector<ui::testing::TextRun> runs_;
};

} // namespace tarvek::app::testing
