/*
 * Creates and manages OpenGL ES 3.0 contexts through EGL that need no window. make opens Mesa's
 * surfaceless display, checks each extension it relies on and returns a context that is already
 * current. make_sharing_current builds a context on the current one's display and configuration,
 * and adds a 1 × 1 pbuffer only where EGL cannot go surfaceless. release frees the owned context
 * and surface but never the display; previous and restore let run_current borrow the thread, and
 * read_rgba copies a framebuffer out top-down.
 */
#include "render/headless_gl.h"

#include <cstring>
#include <utility>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "render/gl.h"

namespace tarvek::render {

namespace {

// Tests whether `word` is a whole space-separated entry of `list`; a null list, as eglQueryString
// gives on failure, holds no words. With list "EGL_X_ab EGL_X_a" and word "EGL_X_a", the hit at 0
// is followed by 'b' and is skipped. The search resumes n characters on, and the hit at 9 follows
// a space and ends at the terminator, so the result is true.
bool has_word(const char* list, const char* word) {
    if (list == nullptr) return false;
    const std::size_t n = std::strlen(word);
    for (const char* p = list; (p = std::strstr(p, word)) != nullptr; p += n) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// eglGetError returns the thread's last error and resets it, so this must run right after the
// failing EGL call. The low 16 bits are written as four hex digits: an error of 0x1A2B gives "(EGL
// error 0x1A2B).".
std::string egl_failure(const char* what) {
    char code[16];
    const auto e = static_cast<unsigned>(eglGetError());
    static constexpr char kHex[] = "0123456789ABCDEF";
    int k = 0;
    code[k++] = '0';
    code[k++] = 'x';
    for (int shift = 12; shift >= 0; shift -= 4)
        code[k++] = kHex[(e >> shift) & 0xF];
    code[k] = '\0';
    return std::string(what) + " (EGL error " + code + ").";
}

} // namespace

Result<HeadlessGl, std::string> HeadlessGl::make() {
    // The platform extension is a client extension, listed on EGL_NO_DISPLAY before any display
    // exists.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_word(client, "EGL_MESA_platform_surfaceless"))
        return err(std::string("EGL offers no surfaceless platform (EGL_MESA_platform_surfaceless)."));
    // eglGetPlatformDisplayEXT is an extension entry point, so it is looked up at run time.
    auto get_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_display == nullptr) return err(std::string("EGL has no eglGetPlatformDisplayEXT."));
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return err(egl_failure("Could not open the surfaceless EGL display"));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return err(egl_failure("Could not initialise EGL"));
    // make_current passes EGL_NO_SURFACE for this context, which needs this extension.
    if (!has_word(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
        return err(std::string("EGL cannot make a context current without a surface."));
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return err(egl_failure("EGL has no OpenGL ES"));

    // The surface type is EGL_DONT_CARE because no surface is created; only the first matching
    // configuration is taken.
    const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_DONT_CARE,
                                     EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, config_attribs, &config, 1, &count) || count < 1)
        return err(egl_failure("EGL has no configuration for OpenGL ES 3"));
    const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
    if (context == EGL_NO_CONTEXT) return err(egl_failure("Could not create an OpenGL ES 3.0 context"));

    HeadlessGl gl;
    gl.display_ = display;
    gl.context_ = context;
    // On failure `gl` goes out of scope, and its destructor destroys the context just created.
    if (!gl.make_current()) return err(egl_failure("Could not make the OpenGL ES context current"));
    return gl;
}

Result<HeadlessGl, std::string> HeadlessGl::make_sharing_current() {
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext current = eglGetCurrentContext();
    if (display == EGL_NO_DISPLAY || current == EGL_NO_CONTEXT)
        return err(std::string("No OpenGL ES context is current to share with."));
    // The shared context reuses the current context's exact configuration, found by its ID, so
    // that the two can share objects.
    EGLint config_id = 0;
    if (!eglQueryContext(display, current, EGL_CONFIG_ID, &config_id))
        return err(egl_failure("Could not query the current context's configuration"));
    const EGLint config_attribs[] = {EGL_CONFIG_ID, config_id, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, config_attribs, &config, 1, &count) || count < 1)
        return err(egl_failure("EGL does not find the current context's configuration"));
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return err(egl_failure("EGL has no OpenGL ES"));
    const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, current, context_attribs);
    if (context == EGL_NO_CONTEXT) return err(egl_failure("Could not create a shared OpenGL ES context"));
    HeadlessGl gl;
    gl.display_ = display;
    gl.context_ = context;
    // A pbuffer is made only where surfaceless contexts are unsupported and the configuration
    // allows pbuffers; otherwise the error return lets `gl`'s destructor destroy the context.
    if (!has_word(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        EGLint surface_type = 0;
        eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &surface_type);
        const EGLint pbuffer_attribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        EGLSurface surface = (surface_type & EGL_PBUFFER_BIT) != 0
                                 ? eglCreatePbufferSurface(display, config, pbuffer_attribs)
                                 : EGL_NO_SURFACE;
        if (surface == EGL_NO_SURFACE) return err(egl_failure("EGL has no surface for a shared context"));
        gl.surface_ = surface;
    }
    return gl;
}

HeadlessGl::HeadlessGl(HeadlessGl&& o) noexcept
    : display_(std::exchange(o.display_, nullptr)), context_(std::exchange(o.context_, nullptr)),
      surface_(std::exchange(o.surface_, nullptr)) {}

HeadlessGl& HeadlessGl::operator=(HeadlessGl&& o) noexcept {
    if (this != &o) {
        release();
        display_ = std::exchange(o.display_, nullptr);
        context_ = std::exchange(o.context_, nullptr);
        surface_ = std::exchange(o.surface_, nullptr);
    }
    return *this;
}

HeadlessGl::~HeadlessGl() {
    release();
}

// A moved-from or already released object has a null context and frees nothing.
void HeadlessGl::release() {
    if (context_ == nullptr) return;
    // The display is one per process in EGL and other contexts may live on it: only the context goes.
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_))
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, static_cast<EGLContext>(context_));
    if (surface_ != nullptr) eglDestroySurface(display_, static_cast<EGLSurface>(surface_));
    surface_ = nullptr;
    context_ = nullptr;
    display_ = nullptr;
}

bool HeadlessGl::make_current() const {
    // A surfaceless context has a null surface_, so EGL_NO_SURFACE is passed as both the draw and
    // the read surface.
    const auto surface = static_cast<EGLSurface>(surface_);
    return context_ != nullptr &&
           eglMakeCurrent(display_, surface, surface, static_cast<EGLContext>(context_)) == EGL_TRUE;
}

HeadlessGl::Previous HeadlessGl::previous() {
    return {eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), eglGetCurrentSurface(EGL_READ),
            eglGetCurrentContext()};
}

void HeadlessGl::restore(const Previous& p) {
    // If nothing was current before, the thread is left without a context on whatever display is
    // current now.
    if (p.context != nullptr)
        eglMakeCurrent(p.display, p.draw, p.read, p.context);
    else
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void HeadlessGl::release_current() const {
    // The context is unbound only when it is the one current on the calling thread, so any other
    // context there stays current.
    if (context_ != nullptr && eglGetCurrentContext() == static_cast<EGLContext>(context_))
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// This needs the context to be current; the result is empty when GL returns null.
std::string HeadlessGl::renderer_name() const {
    const auto* s = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return s != nullptr ? std::string(s) : std::string();
}

std::vector<std::uint8_t> read_rgba(unsigned framebuffer, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> out;
    if (width == 0 || height == 0) return out;
    const std::size_t row = std::size_t{width} * 4;
    out.resize(row * height);
    // The host's read binding and pack alignment are saved here and put back after the read.
    GLint read_before = 0, pack_before = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_before);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack_before);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    // An alignment of 1 keeps each returned row exactly width × 4 bytes, with no padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glPixelStorei(GL_PACK_ALIGNMENT, pack_before);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_before));
    // GL's rows run bottom-up; the caller gets them top-down.
    std::vector<std::uint8_t> swap(row);
    // Row y swaps with row height − 1 − y for the first half. With height 5, rows 0 and 4 swap,
    // then rows 1 and 3, and the middle row 2 stays.
    for (std::uint32_t y = 0; y < height / 2; ++y) {
        std::uint8_t* a = out.data() + std::size_t{y} * row;
        std::uint8_t* b = out.data() + std::size_t{height - 1 - y} * row;
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
    return out;
}

} // namespace tarvek::render
