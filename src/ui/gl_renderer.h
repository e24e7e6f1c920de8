#pragma once
// Draws a UiCtx's frame (ImGui's draw lists) with OpenGL ES 3.0 into the framebuffer bound when
// `render` is called: 32-bit
// indices, the font atlas as a one-channel texture, named textures uploaded when they change, and the
// application's paint callbacks in two phases (prepare before the main pass, paint inside it with
// viewport and scissor set). The GL state is saved before and restored after the frame and around
// every callback. Needs a current ES 3.0 context for its whole life.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "render/gl.h"
#include "ui/ui_ctx.h"

namespace tarvek::ui {

class GlRenderer {
public:
    GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Empty when the shaders could not be built; otherwise the compiler's message.
    const std::string& error() const { return error_; }

    // Clears the framebuffer to `clear` (straight RGBA) and draws the frame of `ui` at the given size in
    // framebuffer pixels.
    void render(UiCtx& ui, int fb_width, int fb_height, const float clear[4]);
    // The same for draw lists other than the frame's (a picture drawn off-screen): `draw_data` at
    // `pixels_per_point`, its paint callbacks included.
    void render_draw_data(UiCtx& ui, ImDrawData* draw_data, float pixels_per_point, int fb_width,
                          int fb_height, const float clear[4]);

private:
    void upload_fonts(UiCtx& ui);
    GLuint texture_for(UiCtx& ui, ImTextureID id);

    std::string error_;
    render::GlProgram program_;
    GLint loc_proj_ = -1, loc_tex_ = -1, loc_alpha_only_ = -1;
    render::GlVertexArray vao_;
    render::GlBuffer vbo_, ibo_;
    render::GlTexture font_texture_;
    std::uint64_t font_version_ = 0;
    struct Uploaded {
        render::GlTexture texture;
        std::uint64_t version = 0;
    };
    std::unordered_map<const TextureImage*, Uploaded> textures_;
};

} // namespace tarvek::ui
