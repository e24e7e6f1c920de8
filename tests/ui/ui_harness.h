#pragma once
// Whole UI frames without a window: a UiCtx with the program's fonts and styles, a clock the test sets,
// and one full-screen window without padding in which the test's widgets are laid out.

#include <functional>
#include <span>

#include <imgui.h>

#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/ui_ctx.h"

namespace tarvek::ui::testing {

struct UiHarness {
    UiCtx ui;
    double now = 0.0;

    UiHarness() {
        ui.set_clock([this] { return now; });
        install_fonts(ui);
        ui.set_screen({800, 600}, 1.0f);
    }

    // One frame with `body` inside the test window.
    void frame(const FrameInput& input, const std::function<void()>& body) {
        ui.run_frame(input, [&](UiCtx&) {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(ui.screen_size());
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
            ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
            if (body) body();
            ImGui::End();
        });
    }
    void frame(const std::function<void()>& body) { frame({}, body); }

    // Clicks at (x, y): press in one frame, release in the next (the click lands on the second),
    // calling `body` in both.
    void click(float x, float y, const std::function<void()>& body) {
        FrameInput in;
        in.click(x, y);
        frame(in, body);
        frame({}, body);
    }

    // Vertices of the frame's draw lists whose colour is `col`: their bounding box, or an empty box.
    struct Box {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        int count = 0;
        float width() const { return count ? x1 - x0 : 0.0f; }
    };
    Box vertices_of(ImU32 col, float y_min = -1e9f, float y_max = 1e9f) const {
        Box b;
        ImDrawData* dd = ui.draw_data();
        for (int n = 0; dd && n < dd->CmdListsCount; ++n)
            for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer)
                if (v.col == col && v.pos.y >= y_min && v.pos.y <= y_max) {
                    b.x0 = std::min(b.x0, v.pos.x), b.y0 = std::min(b.y0, v.pos.y);
                    b.x1 = std::max(b.x1, v.pos.x), b.y1 = std::max(b.y1, v.pos.y);
                    ++b.count;
                }
        return b;
    }
    int vertex_count() const {
        int n = 0;
        ImDrawData* dd = ui.draw_data();
        for (int i = 0; dd && i < dd->CmdListsCount; ++i)
            n += dd->CmdLists[i]->VtxBuffer.Size;
        return n;
    }
};

// Key help lines for drawing the help window (the application makes the real ones from its commands).
inline std::span<const KeyHelp> sample_key_rows() {
    static const KeyHelp kRows[] = {
        {"Drag (any button) \u00B7 scroll", "Pan"},
        {"Ctrl+scroll \u00B7 PgUp/PgDn", "Zoom"},
        {"Ctrl+B", "Fit board"},
        {"D", "3D view of the board's model (drag: rotate \u00B7 right-drag: pan \u00B7 scroll: zoom)"},
        {"1 \u00B7 2 \u00B7 3 \u00B7 4", "Net names \u00B7 pin numbers \u00B7 designators \u00B7 centres"},
        {"5", "Pin 1 indicator: none \u2192 highlight \u2192 dot"},
        {"Shift+S", "Others grey \u2192 current only \u2192 all"},
        {"O \u00B7 H", "See-through fills \u00B7 fill style (filled \u2192 outline \u2192 hatched)"},
    };
    return kRows;
}

} // namespace tarvek::ui::testing
