/*
 * Compiles one shader program, binds its vertex layout to one vertex and one index buffer, and
 * replays ImGui draw lists into whatever framebuffer is bound when drawing starts.
 * `render_draw_data` first re-uploads the font atlas if its version changed and collects the
 * frame's paint callbacks to run their prepare phase. It then clears and walks every draw list,
 * streaming that list's whole vertex and index data. Each command then resets state, paints a
 * callback inside its own viewport and scissor, calls an ImGui callback, or draws triangles with
 * the texture `texture_for` resolves. Uploaded images are cached by image address and uploaded
 * again when the image's version differs.
 */
#include "ui/gl_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tarvek::ui {

namespace {

// Positions arrive in points and `u_proj` maps the display rectangle to clip space; the colour
// attribute is normalised to 0..1 by its attribute setup, and texture coordinates pass through
// unchanged.
const char* kVertex = R"(#version 300 es
uniform mat4 u_proj;
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_col;
out vec2 v_uv;
out vec4 v_col;
void main() {
    v_uv = a_uv;
    v_col = a_col;
    gl_Position = u_proj * vec4(a_pos, 0.0, 1.0);
}
)";

// The font atlas is one channel of coverage; other textures are straight RGBA.
const char* kFragment = R"(#version 300 es
precision mediump float;
uniform sampler2D u_tex;
uniform int u_alpha_only;
in vec2 v_uv;
in vec4 v_col;
out vec4 o_col;
void main() {
    vec4 t = texture(u_tex, v_uv);
    if (u_alpha_only != 0) t = vec4(1.0, 1.0, 1.0, t.r);
    o_col = v_col * t;
}
)";

// Returns the shader name, or 0 after writing the prefixed compiler log into `error`; the failed
// shader is deleted so nothing is left behind, and the log is cut to the 1023 characters the
// buffer holds.
GLuint compile(GLenum kind, const char* src, std::string& error) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string("UI shader: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

GlRenderer::GlRenderer() {
    GLuint vs = compile(GL_VERTEX_SHADER, kVertex, error_);
    // The fragment shader is compiled only when the vertex shader succeeded, so `error_` always
    // holds the first failure.
    GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, kFragment, error_) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        return;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glLinkProgram(p);
    // Shaders can be deleted right after linking: the program keeps what it linked, and the names
    // are freed when it goes.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        error_ = std::string("UI shader link: ") + log;
        glDeleteProgram(p);
        return;
    }
    // `program_` is set only after a successful link; while it is empty `render_draw_data` returns
    // at once and draws nothing.
    program_ = render::GlProgram(p);
    loc_proj_ = glGetUniformLocation(p, "u_proj");
    loc_tex_ = glGetUniformLocation(p, "u_tex");
    loc_alpha_only_ = glGetUniformLocation(p, "u_alpha_only");

    GLuint ids[2];
    glGenBuffers(2, ids);
    vbo_ = render::GlBuffer(ids[0]);
    ibo_ = render::GlBuffer(ids[1]);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    vao_ = render::GlVertexArray(vao);
    // The caller's vertex array and array buffer bindings are saved and restored afterwards, so
    // constructing the renderer leaves their GL state as it was; the element buffer binding is
    // recorded in `vao` itself.
    GLint prev_vao = 0, prev_buf = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &prev_vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &prev_buf);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_.get());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.get());
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
    // Colours are four unsigned bytes normalised to 0..1 (GL_TRUE), e.g. a byte of 255 reads as
    // 1.0 in the shader.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
    glBindVertexArray(GLuint(prev_vao));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(prev_buf));
}

void GlRenderer::upload_fonts(UiCtx& ui) {
    // The atlas is uploaded only when there is no texture yet or the font set was rebuilt since
    // the last upload, which it shows by a changed version.
    if (font_texture_ && font_version_ == ui.fonts().version()) return;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // The atlas is one byte of coverage per texel, uploaded as an R8 texture whose red channel the
    // fragment shader turns into alpha.
    atlas->GetTexDataAsAlpha8(&pixels, &w, &h);
    GLuint t = 0;
    glGenTextures(1, &t);
    font_texture_ = render::GlTexture(t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Rows of `w` single bytes need not be multiples of four, so unpack alignment is set to 1 for
    // the upload and then put back to the GL default of 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    font_version_ = ui.fonts().version();
    // Draw commands that use the atlas then carry `font_texture_id`, which `texture_for` and the
    // alpha-only switch below recognise.
    atlas->SetTexID(UiCtx::font_texture_id());
}

GLuint GlRenderer::texture_for(UiCtx& ui, ImTextureID id) {
    if (id == UiCtx::font_texture_id()) return font_texture_.get();
    const TextureImage* img = ui.texture_image(id);
    // A command whose image is unknown, empty or short of data resolves to 0 and is skipped; e.g.
    // a 10 × 10 image needs at least 400 bytes of RGBA.
    if (!img || img->width <= 0 || img->height <= 0 ||
        img->rgba.size() < std::size_t(img->width) * std::size_t(img->height) * 4)
        return 0;
    // `operator[]` adds an empty entry for an image seen the first time, and its empty texture
    // forces the upload below.
    Uploaded& up = textures_[img];
    if (!up.texture || up.version != img->version) {
        GLuint t = 0;
        glGenTextures(1, &t);
        up.texture = render::GlTexture(t);
        glBindTexture(GL_TEXTURE_2D, t);
        // Images flagged `linear` are filtered smoothly; the others are sampled nearest, keeping
        // their texels sharp when scaled.
        GLint filter = img->linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->width, img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img->rgba.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        up.version = img->version;
    }
    return up.texture.get();
}

void GlRenderer::render(UiCtx& ui, int fb_w, int fb_h, const float clear[4]) {
    ui.make_current();
    // The frame uses the context's own draw data and pixels per point.
    render_draw_data(ui, ui.draw_data(), ui.pixels_per_point(), fb_w, fb_h, clear);
}

void GlRenderer::render_draw_data(UiCtx& ui, ImDrawData* dd, float ppp, int fb_w, int fb_h,
                                  const float clear[4]) {
    if (!program_ || fb_w <= 0 || fb_h <= 0) return;
    ui.make_current();
    // The guard saves GL state here and restores it on every return, the early return after the
    // clear included.
    render::GlStateGuard guard;
    // The frame goes to the framebuffer bound now (the window's, or a test's off-screen target).
    GLint target = 0;
    // The target is read once so it can be bound again after prepare callbacks that bind
    // framebuffers of their own.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    upload_fonts(ui);

    struct Callback {
        const UiCtx::PaintEntry* entry;
        PaintInfo info;
    };
    // The callbacks of the frame with their rectangles in pixels.
    auto paint_info = [&](const UiCtx::PaintEntry& e, const ImDrawCmd& cmd) {
        PaintInfo pi;
        pi.min = e.min, pi.max = e.max;
        pi.clip_min = {std::max(cmd.ClipRect.x, e.min.x), std::max(cmd.ClipRect.y, e.min.y)};
        pi.clip_max = {std::min(cmd.ClipRect.z, e.max.x), std::min(cmd.ClipRect.w, e.max.y)};
        pi.pixels_per_point = ppp;
        pi.screen_width_px = fb_w, pi.screen_height_px = fb_h;
        auto px = [ppp](float v) { return int(std::lround(v * ppp)); };
        pi.viewport[0] = px(e.min.x);
        pi.viewport[1] = fb_h - px(e.max.y);
        pi.viewport[2] = std::max(0, px(e.max.x) - px(e.min.x));
        pi.viewport[3] = std::max(0, px(e.max.y) - px(e.min.y));
        pi.scissor[0] = std::clamp(px(pi.clip_min.x), 0, fb_w);
        pi.scissor[1] = std::clamp(fb_h - px(pi.clip_max.y), 0, fb_h);
        pi.scissor[2] = std::max(0, std::clamp(px(pi.clip_max.x), 0, fb_w) - pi.scissor[0]);
        pi.scissor[3] = std::max(0, std::clamp(fb_h - px(pi.clip_min.y), 0, fb_h) - pi.scissor[1]);
        return pi;
    };
    std::vector<Callback> callbacks;
    // Only paint markers with an entry are collected, before anything is drawn.
    if (dd) {
        for (int n = 0; n < dd->CmdListsCount; ++n)
            for (const ImDrawCmd& cmd : dd->CmdLists[n]->CmdBuffer)
                if (cmd.UserCallback == &UiCtx::paint_callback_marker && cmd.UserCallbackData) {
                    const auto* e = static_cast<const UiCtx::PaintEntry*>(cmd.UserCallbackData);
                    callbacks.push_back({e, paint_info(*e, cmd)});
                }
    }
    // Prepare phase: before anything of the frame is drawn; callbacks may render off-screen.
    for (const auto& cb : callbacks) {
        // Each prepare runs under its own guard with the target bound, so whatever state or
        // framebuffer it leaves is undone before the next prepare and the main pass.
        render::GlStateGuard g;
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
        cb.entry->callback->prepare(cb.info);
    }

    // The target is bound again after the prepares, with a full viewport and no scissor, so the
    // clear covers the whole framebuffer.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
    glViewport(0, 0, fb_w, fb_h);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    // An absent or empty frame ends cleared and nothing more.
    if (!dd || dd->CmdListsCount == 0) return;

    // Sets the whole drawing state; run at the start and again after
    // ImDrawCallback_ResetRenderState. Colour blends by source alpha, while alpha blends as ONE,
    // ONE_MINUS_SRC_ALPHA, so the destination alpha accumulates coverage.
    auto setup = [&] {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_STENCIL_TEST);
        glEnable(GL_SCISSOR_TEST);
        glViewport(0, 0, fb_w, fb_h);
        glUseProgram(program_.get());
        float l = dd->DisplayPos.x, r = dd->DisplayPos.x + dd->DisplaySize.x;
        float t = dd->DisplayPos.y, b = dd->DisplayPos.y + dd->DisplaySize.y;
        // An orthographic projection in column order mapping the display rectangle to −1..1 with y
        // flipped: e.g. with l = 0 and r = 800, x 0 maps to −1 and x 800 to +1, and the top edge t
        // maps to +1.
        const float proj[16] = {
            2.0f / (r - l),    0, 0, 0, 0, 2.0f / (t - b), 0, 0, 0, 0, -1, 0, (r + l) / (l - r),
            (t + b) / (b - t), 0, 1};
        glUniformMatrix4fv(loc_proj_, 1, GL_FALSE, proj);
        glUniform1i(loc_tex_, 0);
        glActiveTexture(GL_TEXTURE0);
        // Unbinding any sampler object on unit 0 lets the texture's own filter and wrap parameters
        // apply.
        glBindSampler(0, 0);
        glBindVertexArray(vao_.get());
        glBindBuffer(GL_ARRAY_BUFFER, vbo_.get());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_.get());
    };
    setup();
    ImVec2 off = dd->DisplayPos;
    for (int n = 0; n < dd->CmdListsCount; ++n) {
        const ImDrawList* list = dd->CmdLists[n];
        // Each list's vertices and indices are uploaded whole, and its commands draw ranges of
        // them by index offset.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     GLsizeiptr(list->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)), list->IdxBuffer.Data,
                     GL_STREAM_DRAW);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            // After a reset callback the drawing state and this list's buffer data are set again,
            // so the commands that follow draw from this list's data.
            if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
                setup();
                glBufferData(GL_ARRAY_BUFFER,
                             GLsizeiptr(list->VtxBuffer.Size) * GLsizeiptr(sizeof(ImDrawVert)),
                             list->VtxBuffer.Data, GL_STREAM_DRAW);
                glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                             GLsizeiptr(list->IdxBuffer.Size) * GLsizeiptr(sizeof(ImDrawIdx)),
                             list->IdxBuffer.Data, GL_STREAM_DRAW);
                continue;
            }
            // A paint callback with an empty clipped scissor is skipped; otherwise it paints with
            // its entry as viewport and its clip as scissor, and its guard undoes its state
            // changes before the next command.
            if (cmd.UserCallback == &UiCtx::paint_callback_marker) {
                if (!cmd.UserCallbackData) continue;
                const auto* e = static_cast<const UiCtx::PaintEntry*>(cmd.UserCallbackData);
                PaintInfo pi = paint_info(*e, cmd);
                if (pi.scissor[2] <= 0 || pi.scissor[3] <= 0) continue;
                render::GlStateGuard g;
                glViewport(pi.viewport[0], pi.viewport[1], pi.viewport[2], pi.viewport[3]);
                glEnable(GL_SCISSOR_TEST);
                glScissor(pi.scissor[0], pi.scissor[1], pi.scissor[2], pi.scissor[3]);
                e->callback->paint(pi);
                continue;
            }
            // Other ImGui callbacks run in the current drawing state.
            if (cmd.UserCallback) {
                cmd.UserCallback(list, &cmd);
                continue;
            }
            // The clip rectangle goes to framebuffer pixels relative to DisplayPos and is flipped;
            // floor and ceil round outward so partly covered pixels stay in. E.g. clip y 10..20 at
            // 2 pixels per point, fb_h 600: y0 = 20, y1 = 40, so sy = 560 and sh = 580 − 560 = 20.
            float x0 = (cmd.ClipRect.x - off.x) * ppp, y0 = (cmd.ClipRect.y - off.y) * ppp;
            float x1 = (cmd.ClipRect.z - off.x) * ppp, y1 = (cmd.ClipRect.w - off.y) * ppp;
            if (x1 <= x0 || y1 <= y0) continue;
            int sx = std::max(0, int(std::floor(x0))), sy = std::max(0, int(std::floor(fb_h - y1)));
            int sw = std::min(fb_w, int(std::ceil(x1))) - sx,
                sh = std::min(fb_h, int(std::ceil(fb_h - y0))) - sy;
            if (sw <= 0 || sh <= 0) continue;
            glScissor(sx, sy, sw, sh);
            GLuint tex = texture_for(ui, cmd.GetTexID());
            if (tex == 0) continue;
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, tex);
            // Only the font atlas is sampled as one channel of coverage; other textures are used
            // as RGBA.
            glUniform1i(loc_alpha_only_, cmd.GetTexID() == UiCtx::font_texture_id() ? 1 : 0);
            // Indices are read as 32-bit values, and the command's index offset becomes a byte
            // offset into the bound element buffer.
            glDrawElements(GL_TRIANGLES, GLsizei(cmd.ElemCount), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(std::uintptr_t(cmd.IdxOffset) * sizeof(ImDrawIdx)));
        }
    }
}

} // namespace tarvek::ui
