#pragma once
// Frames under the retro look: the look installed for the harness's life, a frame that ends with the
// look's pass (as the application's frame does), the untextured quads a frame draws, and its pixels on
// a headless GL context.

#include <functional>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "raster/raster.h"
#include "render/gl.h"
#include "render/headless_gl.h"
#include "ui/gl_renderer.h"
#include "ui/retro/retro.h"
#include "ui_harness.h"

namespace tarvek::ui::testing {

struct RetroHarness : UiHarness {
    explicit RetroHarness(float ppp = 1.0f, Theme theme = Theme::Light) {
        retro::set_retro(ui, true);
        ui.set_theme_preference(theme == Theme::Dark ? ThemePreference::Dark : ThemePreference::Light);
        ui.set_screen({240, 160}, ppp);
        // Fonts of the sizes asked for are baked at the start of the next frame.
        for (int i = 0; i < 2; ++i)
            retro_frame([] {});
    }
    ~RetroHarness() { retro::set_retro(ui, false); }

    // One frame: `body` in a window without padding and border, then the look's pass. `paint` draws on
    // the window's list directly.
    void retro_frame(const std::function<void()>& body, const FrameInput& input = {}) {
        ui.run_frame(input, [&](UiCtx&) {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(ui.screen_size());
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
            ImGui::Begin("retro", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar(2);
            body();
            ImGui::End();
            retro::retro_look().after_frame(ui);
        });
    }

    // The quads of the frame (untextured ones by default) whose centre lies in [min, max], in drawing order.
    struct Quad {
        ImVec2 min, max;
        ImU32 col;
    };
    std::vector<Quad> quads(ImVec2 min = {-1e9f, -1e9f}, ImVec2 max = {1e9f, 1e9f},
                            ImTextureID texture = UiCtx::font_texture_id()) const {
        std::vector<Quad> out;
        ImDrawData* dd = ui.draw_data();
        for (int n = 0; dd && n < dd->CmdListsCount; ++n) {
            const ImDrawList* l = dd->CmdLists[n];
            for (const ImDrawCmd& c : l->CmdBuffer) {
                if (c.UserCallback || c.TextureId != texture) continue;
                for (unsigned i = c.IdxOffset; i + 6 <= c.IdxOffset + c.ElemCount; i += 6) {
                    unsigned v0 = l->IdxBuffer[int(i)];
                    Quad q{l->VtxBuffer[int(v0)].pos, l->VtxBuffer[int(v0)].pos, l->VtxBuffer[int(v0)].col};
                    bool uniform = true;
                    const ImVec2 white = l->_Data->TexUvWhitePixel;
                    for (int k = 0; k < 6; ++k) {
                        const ImDrawVert& v = l->VtxBuffer[int(l->IdxBuffer[int(i) + k])];
                        if (texture == UiCtx::font_texture_id() && (v.uv.x != white.x || v.uv.y != white.y))
                            uniform = false; // a glyph
                        q.min = {std::min(q.min.x, v.pos.x), std::min(q.min.y, v.pos.y)};
                        q.max = {std::max(q.max.x, v.pos.x), std::max(q.max.y, v.pos.y)};
                        uniform = uniform && v.col == q.col;
                    }
                    ImVec2 c2{(q.min.x + q.max.x) * 0.5f, (q.min.y + q.max.y) * 0.5f};
                    if (uniform && c2.x >= min.x && c2.x <= max.x && c2.y >= min.y && c2.y <= max.y)
                        out.push_back(q);
                }
            }
        }
        return out;
    }
};

// The frame of `h` drawn on the current GL context: straight RGBA rows from the top left.
inline raster::Image render_frame(UiHarness& h) {
    const float ppp = h.ui.pixels_per_point();
    const int w = int(h.ui.screen_size().x * ppp + 0.5f), ht = int(h.ui.screen_size().y * ppp + 0.5f);
    GLuint fb = 0, rb = 0;
    glGenFramebuffers(1, &fb);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, ht);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    GlRenderer renderer;
    const float clear[4] = {1, 0, 1, 1};
    renderer.render(h.ui, w, ht, clear);
    auto rgba = render::read_rgba(fb, std::uint32_t(w), std::uint32_t(ht));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    glDeleteRenderbuffers(1, &rb);
    return raster::Image::from_rgba(std::uint32_t(w), std::uint32_t(ht), rgba);
}

} // namespace tarvek::ui::testing
