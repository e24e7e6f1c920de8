/*
 * Detects CPU rasterisers from the GL_RENDERER string, and saves and restores the GL state the
 * renderer's passes touch. GlStateGuard's constructor reads each piece of state that its
 * destructor later writes back. That includes the three indexed uniform buffer bindings and the
 * texture and sampler of unit 0. The destructor restores them in an order where later calls undo
 * the side effects of earlier ones.
 */
#include "render/gl.h"

#include <string>

#include "base/text.h"

namespace tarvek::render {

namespace {

void set_enabled(GLenum cap, GLboolean on) {
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

} // namespace

// The match ignores case: the string is lowered once, so "SwiftShader Device" becomes "swiftshader
// device" and gives true. The names in the list must therefore stay lower case.
bool is_software_rasteriser(std::string_view renderer) {
    const std::string lower = to_ascii_lower(renderer);
    for (std::string_view name : {"llvmpipe", "softpipe", "swiftshader", "software rasterizer"})
        if (lower.find(name) != std::string::npos) return true;
    return false;
}

bool software_rasteriser() {
    // glGetString gives null when no context is current or the query fails, and that counts as no
    // CPU rasteriser.
    const auto* s = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return s != nullptr && is_software_rasteriser(s);
}

GlStateGuard::GlStateGuard() {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer_);
    glGetIntegerv(GL_VIEWPORT, viewport_.data());
    glGetIntegerv(GL_SCISSOR_BOX, scissor_box_.data());
    glGetBooleanv(GL_COLOR_WRITEMASK, colour_mask_.data());
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour_.data());
    scissor_ = glIsEnabled(GL_SCISSOR_TEST);
    blend_ = glIsEnabled(GL_BLEND);
    depth_ = glIsEnabled(GL_DEPTH_TEST);
    stencil_ = glIsEnabled(GL_STENCIL_TEST);
    cull_ = glIsEnabled(GL_CULL_FACE);
    dither_ = glIsEnabled(GL_DITHER);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &blend_eq_rgb_);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blend_eq_alpha_);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb_);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb_);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_alpha_);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_alpha_);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer_);
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &uniform_buffer_);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture_);
    // The texture and sampler bindings read next belong to the active unit, so unit 0 is made
    // active only after the host's active unit has been saved.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_2d_);
    glGetIntegerv(GL_SAMPLER_BINDING, &sampler_);
    for (GLuint i = 0; i < uniform_bindings_.size(); ++i) {
        auto& b = uniform_bindings_[i];
        // Each of binding points 0 to 2 keeps its buffer, offset and size; a binding made with
        // glBindBufferBase reports size 0.
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, i, &b.buffer);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_START, i, &b.start);
        glGetInteger64i_v(GL_UNIFORM_BUFFER_SIZE, i, &b.size);
    }
}

GlStateGuard::~GlStateGuard() {
    for (GLuint i = 0; i < uniform_bindings_.size(); ++i) {
        const auto& b = uniform_bindings_[i];
        // A nonzero size is recreated with the range form; size 0 or no buffer rebinds the whole
        // buffer or clears the point.
        if (b.buffer != 0 && b.size > 0)
            glBindBufferRange(GL_UNIFORM_BUFFER, i, GLuint(b.buffer), GLintptr(b.start), GLsizeiptr(b.size));
        else
            glBindBufferBase(GL_UNIFORM_BUFFER, i, GLuint(b.buffer));
    }
    // Indexed binds also overwrite the generic GL_UNIFORM_BUFFER binding, so the generic one is
    // restored only after all the indexed ones.
    glBindBuffer(GL_UNIFORM_BUFFER, GLuint(uniform_buffer_));
    // Sampler and texture go back on unit 0, where they were read, before the host's active unit
    // returns.
    glActiveTexture(GL_TEXTURE0);
    glBindSampler(0, GLuint(sampler_));
    glBindTexture(GL_TEXTURE_2D, GLuint(texture_2d_));
    glActiveTexture(GLenum(active_texture_));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer_));
    glBindVertexArray(GLuint(vertex_array_));
    glUseProgram(GLuint(program_));
    glBlendEquationSeparate(GLenum(blend_eq_rgb_), GLenum(blend_eq_alpha_));
    glBlendFuncSeparate(GLenum(blend_src_rgb_), GLenum(blend_dst_rgb_), GLenum(blend_src_alpha_),
                        GLenum(blend_dst_alpha_));
    set_enabled(GL_SCISSOR_TEST, scissor_);
    set_enabled(GL_BLEND, blend_);
    set_enabled(GL_DEPTH_TEST, depth_);
    set_enabled(GL_STENCIL_TEST, stencil_);
    set_enabled(GL_CULL_FACE, cull_);
    set_enabled(GL_DITHER, dither_);
    glClearColor(clear_colour_[0], clear_colour_[1], clear_colour_[2], clear_colour_[3]);
    glColorMask(colour_mask_[0], colour_mask_[1], colour_mask_[2], colour_mask_[3]);
    glScissor(scissor_box_[0], scissor_box_[1], scissor_box_[2], scissor_box_[3]);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_framebuffer_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_framebuffer_));
}

} // namespace tarvek::render
