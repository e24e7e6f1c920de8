#pragma once
// OpenGL ES 3.0 for the renderer: the one header that includes GL, owning handles of GL objects, and
// the saving and restoring of the GL state the renderer touches.
//
// Everything here sticks to ES 3.0 core (which is also WebGL2): no extension and nothing of ES 3.1.
// Handles delete their object when they go, so the context they were made in must be current then.

#include <GLES3/gl3.h>

#include <array>
#include <string_view>
#include <utility>

namespace tarvek::render {

// One GL object name with its deleter; 0 is "none".
template <void (*Delete)(GLuint)> class GlName {
public:
    GlName() = default;
    explicit GlName(GLuint id) : id_(id) {}
    GlName(const GlName&) = delete;
    GlName& operator=(const GlName&) = delete;
    GlName(GlName&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
    GlName& operator=(GlName&& o) noexcept {
        if (this != &o) {
            reset();
            id_ = std::exchange(o.id_, 0);
        }
        return *this;
    }
    ~GlName() { reset(); }

    GLuint get() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    void reset() {
        if (id_ != 0) Delete(std::exchange(id_, 0));
    }

private:
    GLuint id_ = 0; // the object, 0 when none
};

namespace gl_delete {
inline void buffer(GLuint id) {
    glDeleteBuffers(1, &id);
}
inline void texture(GLuint id) {
    glDeleteTextures(1, &id);
}
inline void framebuffer(GLuint id) {
    glDeleteFramebuffers(1, &id);
}
inline void renderbuffer(GLuint id) {
    glDeleteRenderbuffers(1, &id);
}
inline void vertex_array(GLuint id) {
    glDeleteVertexArrays(1, &id);
}
inline void sampler(GLuint id) {
    glDeleteSamplers(1, &id);
}
inline void program(GLuint id) {
    glDeleteProgram(id);
}
inline void shader(GLuint id) {
    glDeleteShader(id);
}
} // namespace gl_delete

using GlBuffer = GlName<gl_delete::buffer>;
using GlTexture = GlName<gl_delete::texture>;
using GlFramebuffer = GlName<gl_delete::framebuffer>;
using GlRenderbuffer = GlName<gl_delete::renderbuffer>;
using GlVertexArray = GlName<gl_delete::vertex_array>;
using GlSampler = GlName<gl_delete::sampler>;
using GlProgram = GlName<gl_delete::program>;
using GlShader = GlName<gl_delete::shader>;

// Whether a GL_RENDERER string names a rasteriser that runs on the CPU (Mesa's llvmpipe and softpipe,
// SwiftShader): there, filtering and per-pixel work that a GPU does for free cost frame time.
bool is_software_rasteriser(std::string_view renderer);
// The same for the current context.
bool software_rasteriser();

// The GL state that the renderer's passes change, saved on construction and put back on destruction,
// so that a host (the GUI toolkit's own renderer) finds its state as it left it.
class GlStateGuard {
public:
    GlStateGuard();
    ~GlStateGuard();
    GlStateGuard(const GlStateGuard&) = delete;
    GlStateGuard& operator=(const GlStateGuard&) = delete;

private:
    struct IndexedBuffer {
        GLint buffer = 0;
        GLint64 start = 0;
        GLint64 size = 0;
    };
    GLint draw_framebuffer_ = 0, read_framebuffer_ = 0;
    std::array<GLint, 4> viewport_{};
    std::array<GLint, 4> scissor_box_{};
    std::array<GLboolean, 4> colour_mask_{};
    std::array<GLfloat, 4> clear_colour_{};
    GLboolean scissor_ = 0, blend_ = 0, depth_ = 0, stencil_ = 0, cull_ = 0, dither_ = 0;
    GLint blend_eq_rgb_ = 0, blend_eq_alpha_ = 0;
    GLint blend_src_rgb_ = 0, blend_dst_rgb_ = 0, blend_src_alpha_ = 0, blend_dst_alpha_ = 0;
    GLint program_ = 0, vertex_array_ = 0, array_buffer_ = 0, uniform_buffer_ = 0;
    GLint active_texture_ = 0, texture_2d_ = 0, sampler_ = 0; // texture unit 0
    std::array<IndexedBuffer, 3> uniform_bindings_{};         // binding points 0 to 2
};

} // namespace tarvek::render
