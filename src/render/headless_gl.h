#pragma once
// An OpenGL ES 3.0 context without a window or display, for tests and developer tools: EGL on Mesa's
// surfaceless platform, no pbuffer; the renderer then draws into its own framebuffer objects. Also a
// context without a surface that shares its objects with the current one (a window's), so that another
// thread can draw what the window then shows, and the read-back of a framebuffer's pixels as top-down
// RGBA rows.
//
//   auto gl = HeadlessGl::make();          // current on this thread once made
//   if (!gl) { report gl.error(); }
//   ... draw ...
//   auto rgba = read_rgba(framebuffer, width, height);
//
//   auto worker = HeadlessGl::make_sharing_current();   // on the window's thread; current nowhere
//   ... on another thread: worker->make_current(), draw, wait for a fence, worker->release_current()

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace tarvek::render {

class HeadlessGl {
public:
    // Creates the context and makes it current on the calling thread. Fails with a sentence naming
    // the step that failed (no EGL display, no surfaceless platform, no ES 3.0 context ...).
    static Result<HeadlessGl, std::string> make();

    HeadlessGl(const HeadlessGl&) = delete;
    HeadlessGl& operator=(const HeadlessGl&) = delete;
    HeadlessGl(HeadlessGl&& o) noexcept;
    HeadlessGl& operator=(HeadlessGl&& o) noexcept;
    ~HeadlessGl();

    // A context in the display and configuration of the calling thread's current one, sharing its
    // objects (buffers, textures, programs; never framebuffers or vertex arrays). It is current on no
    // thread: make_current() on the thread that uses it. Fails when no context is current or EGL can
    // make neither a context without a surface current nor a 1 × 1 pbuffer for it.
    static Result<HeadlessGl, std::string> make_sharing_current();

    // Makes the context current on the calling thread again.
    bool make_current() const;
    // Leaves the calling thread without a current context (the context may then go to another one).
    void release_current() const;
    // Runs `f` with this context current on the calling thread, then makes current again what was
    // current before; false (and `f` not run) when the context cannot be made current.
    template <class F> bool run_current(F&& f) const {
        const Previous before = previous();
        if (!make_current()) return false;
        f();
        restore(before);
        return true;
    }
    // GL_RENDERER of the context (for reports: "llvmpipe ...").
    std::string renderer_name() const;

private:
    struct Previous {
        void *display = nullptr, *draw = nullptr, *read = nullptr, *context = nullptr;
    };
    static Previous previous();
    static void restore(const Previous& p);

    HeadlessGl() = default;
    void release();

    void* display_ = nullptr; // EGLDisplay; shared per process by EGL, never terminated here
    void* context_ = nullptr; // EGLContext, owned
    void* surface_ = nullptr; // EGLSurface, owned: a 1 × 1 pbuffer where EGL needs one, else none
};

// The pixels of `framebuffer` (0 = the default one) from (0, 0) to (width, height) as RGBA8, rows
// top-down (GL's first row is the bottom one; this turns them over). Empty for a zero size.
std::vector<std::uint8_t> read_rgba(unsigned framebuffer, std::uint32_t width, std::uint32_t height);

} // namespace tarvek::render
