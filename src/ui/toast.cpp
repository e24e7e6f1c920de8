#include "ui/toast.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/fonts.h"
#include "ui/ui_ctx.h"

namespace tarvek::ui {

void Toast::set(const UiCtx& ui, std::string text) {
    // The frame's input time may be long past: a modal dialog may have held the frame up since.
    value.emplace(std::move(text), ui.clock_now());
}

void Toast::show(UiCtx& ui) {
    if (!value) return;
    double now = ui.input_time();
    if (now - value->second > 3.0) {
        value.reset();
        return;
    }
    ui.request_repaint_after(0.2);
    const ThemeColors& c = theme_colors(ui);
    FrameStyle f;
    std::optional<FrameStyle> over;
    if (const auto* o = theme_override()) over = o->popup_frame(c);
    if (over) {
        f = *over;
        f.inner = {8, 8, 4, 4};
    } else if (c.dark) {
        f.fill = {0x16, 0x16, 0x16, 0xF0};
        f.stroke_width = 1;
        f.stroke = rgb(0x404040);
        f.inner = {10, 10, 6, 6};
        f.rounding = 8;
    } else {
        f.fill = {0xF5, 0xF5, 0xF5, 0xF5};
        f.stroke_width = 1;
        f.stroke = rgb(0xE5E5E5);
        f.shadow = {{0, 2}, 8, 0, {0, 0, 0, 20}};
        f.inner = {10, 10, 6, 6};
        f.rounding = 8;
    }
    std::string text = std::string(kToastIcon) + "  " + value->first;
    float size = font_size(12.5f);
    ImFont* font = ui.font(Family::Proportional, size);
    // An area anchored at the bottom centre, above windows and popups.
    // The frame's bottom lies 48 points above the window's; the area around it is room for its shadow.
    constexpr float kRoom = 12.0f;
    ImVec2 screen = ui.screen_size();
    ImGui::SetNextWindowPos({screen.x * 0.5f, screen.y - 48 + kRoom}, ImGuiCond_Always, {0.5f, 1.0f});
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                             ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                             ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus |
                             ImGuiWindowFlags_Tooltip;
    // The area is only a place for the frame (with room for its shadow): no fill or border of its own.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {kRoom, kRoom});
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0);
    if (ImGui::Begin("tarvek-toast", nullptr, flags)) {
        // A new area is measured in its first frame and shown in the next: draw that one at once.
        if (ImGui::IsWindowAppearing()) ui.request_repaint();
        FrameScope frame(f);
        colored_label(text, font, c.foreground);
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

bool show_splash(UiCtx& ui, SplashState& state, const BrandParams& params,
                 std::optional<std::string_view> message) {
    if (state.done) return false;
    double now = ui.input_time();
    if (!state.start) state.start = now;
    double t = std::clamp((now - *state.start) * 0.5, 0.0, 1.0);
    if (float(t) >= 1.0f && !message) {
        state.done = true;
        return false;
    }
    std::optional<float> progress;
    if (float(t) < 1.0f) progress = float(1.0 - (1.0 - t) * (1.0 - t));
    // The splash covers the whole window.
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ui.screen_size());
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                             ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNav;
    if (ImGui::Begin("tarvek-splash", nullptr, flags)) brand_block(ui, params, progress, message);
    ImGui::End();
    ImGui::PopStyleVar(3);
    ui.request_repaint();
    return true;
}

} // namespace tarvek::ui
