#pragma once
// The window shell: the program's one window (GLFW 3.3 on X11 with an OpenGL ES 3.0 context made by
// EGL), its event loop, and the storage of its state. The application plugs in through AppHooks.
//
//   int main(int argc, char** argv) {
//       ShellOptions opts;                     // title "Tarvek++", 1440 × 900 points, icon ...
//       return run_shell(opts, [&](ShellContext& sc) -> std::unique_ptr<AppHooks> {
//           return std::make_unique<MyApp>(sc.ui, sc.storage, path);   // before the window is made
//       });
//   }
//
// Each frame the shell collects the input since the last frame into a FrameInput (mouse, keys,
// characters, dropped files; UiCtx::take_dropped; whether files hover over the window, drag_hover.h),
// calls `AppHooks::frame(ui)` between UiCtx::begin_frame and end_frame, draws with the UI renderer
// (paint callbacks included) and applies the window commands of the frame (UiCtx::set_title, maximize,
// close_window).
//
// Repaints are event-driven: after a frame the loop sleeps in glfwWaitEventsTimeout until input
// arrives, the frame's repaint deadline passes (UiCtx::request_repaint_after) or another thread calls
// `ui.waker()->wake()`; UiCtx::request_repaint asks for the next frame at once. Frames begin at most
// 60 times a second. An idle window draws nothing. A frame follows every input, and one more after it (ImGui
// settles hover and sizes a frame late).
//
// Closing: the window's close button sets UiCtx::close_requested for one frame and asks
// `AppHooks::on_close_requested`; true closes at once, false keeps the window (the application then
// shows its close guard and later calls UiCtx::close_window).
//
// Storage: AppHooks::save runs after a frame whenever more than 30 s passed since the last automatic
// save, and once more when the window closes; the shell stores its window geometry ("window": x, y,
// width, height in screen pixels, maximised flag) and ImGui's settings ("imgui") in the same map first.
// The window is always created un-maximised at the stored geometry and maximised right after when it
// was closed maximised.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/storage.h"
#include "render/headless_gl.h"
#include "ui/ui_ctx.h"

namespace tarvek::ui {
class GlRenderer;
}

namespace tarvek::app {

class AppHooks {
public:
    virtual ~AppHooks() = default;
    // One frame of the application's UI (inside begin_frame / end_frame).
    virtual void frame(ui::UiCtx& ui) = 0;
    // Stores the application's keys (called before the shell writes the storage).
    virtual void save(Storage&) {}
    // The user asked to close the window; true lets it close now.
    virtual bool on_close_requested(ui::UiCtx&) { return true; }
    // The window is about to go (after the last save).
    virtual void on_exit() {}
    // A GL context sharing objects with the window's, current nowhere, for drawing on another thread
    // (given once the window exists, when the platform can make one).
    virtual void set_shared_gl(render::HeadlessGl) {}
    // The window's UI renderer, for drawing off-screen on the window's context (given once it exists;
    // it outlives the application).
    virtual void set_ui_renderer(ui::GlRenderer&) {}
    // Clear colour of the window behind the UI (straight RGBA, 0..1).
    virtual std::array<float, 4> clear_color() const {
        return {8 / 255.0f, 8 / 255.0f, 8 / 255.0f, 180 / 255.0f};
    }
};

struct ShellOptions {
    std::string app_name = "Tarvek++";
    std::string title = "Tarvek++";
    int width = 1440, height = 900;      // points
    std::vector<std::uint8_t> icon_rgba; // straight RGBA, icon_size × icon_size
    int icon_size = 0;
    double autosave_seconds = 30.0;
    // Storage file; empty: Storage::default_file().
    std::filesystem::path storage_file;
};

// What the application's creator gets. It runs before the window and its GL context are made, so that
// work it starts (reading a design) overlaps with them; it must not need GL.
struct ShellContext {
    ui::UiCtx& ui;
    Storage& storage;
    // The window will be restored maximised (the shell asks for maximising right after making it).
    bool restored_maximized = false;
};

using AppFactory = std::function<std::unique_ptr<AppHooks>(ShellContext&)>;

// Runs the window until it closes. Returns 0; on a failure to start (no display, no GL) writes
// "{app_name} failed to start: {reason}" to standard error and returns 1, without a window.
int run_shell(const ShellOptions& options, const AppFactory& create_app);

} // namespace tarvek::app
