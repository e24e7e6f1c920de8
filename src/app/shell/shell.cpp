#include "app/shell/shell.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>
#include <signal.h>

#define GLFW_INCLUDE_ES3
#include <GLFW/glfw3.h>
#include <nlohmann/json.hpp>

#include "app/shell/clipboard.h"
#include "app/shell/drag_hover.h"
#include "ui/gl_renderer.h"

namespace tarvek::app {

namespace {

std::string g_glfw_error; // the last error GLFW reported (for the start-up failure line)

void on_glfw_error(int, const char* text) {
    g_glfw_error = text ? text : "unknown error";
}

double wall_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ui::Key map_key(int k) {
    using ui::Key;
    if ((k >= GLFW_KEY_A && k <= GLFW_KEY_Z) || (k >= GLFW_KEY_0 && k <= GLFW_KEY_9)) return Key(k);
    switch (k) {
    case GLFW_KEY_SPACE:
        return Key::Space;
    case GLFW_KEY_APOSTROPHE:
        return Key::Apostrophe;
    case GLFW_KEY_COMMA:
        return Key::Comma;
    case GLFW_KEY_MINUS:
        return Key::Minus;
    case GLFW_KEY_PERIOD:
        return Key::Period;
    case GLFW_KEY_SLASH:
        return Key::Slash;
    case GLFW_KEY_SEMICOLON:
        return Key::Semicolon;
    case GLFW_KEY_EQUAL:
        return Key::Equal;
    case GLFW_KEY_ESCAPE:
        return Key::Escape;
    case GLFW_KEY_ENTER:
        return Key::Enter;
    case GLFW_KEY_TAB:
        return Key::Tab;
    case GLFW_KEY_BACKSPACE:
        return Key::Backspace;
    case GLFW_KEY_INSERT:
        return Key::Insert;
    case GLFW_KEY_DELETE:
        return Key::Delete;
    case GLFW_KEY_RIGHT:
        return Key::Right;
    case GLFW_KEY_LEFT:
        return Key::Left;
    case GLFW_KEY_DOWN:
        return Key::Down;
    case GLFW_KEY_UP:
        return Key::Up;
    case GLFW_KEY_PAGE_UP:
        return Key::PageUp;
    case GLFW_KEY_PAGE_DOWN:
        return Key::PageDown;
    case GLFW_KEY_HOME:
        return Key::Home;
    case GLFW_KEY_END:
        return Key::End;
    case GLFW_KEY_KP_ADD:
        return Key::KeypadAdd;
    case GLFW_KEY_KP_SUBTRACT:
        return Key::KeypadSubtract;
    case GLFW_KEY_KP_ENTER:
        return Key::KeypadEnter;
    case GLFW_KEY_LEFT_SHIFT:
        return Key::LeftShift;
    case GLFW_KEY_LEFT_CONTROL:
        return Key::LeftCtrl;
    case GLFW_KEY_LEFT_ALT:
        return Key::LeftAlt;
    case GLFW_KEY_LEFT_SUPER:
        return Key::LeftSuper;
    case GLFW_KEY_RIGHT_SHIFT:
        return Key::RightShift;
    case GLFW_KEY_RIGHT_CONTROL:
        return Key::RightCtrl;
    case GLFW_KEY_RIGHT_ALT:
        return Key::RightAlt;
    case GLFW_KEY_RIGHT_SUPER:
        return Key::RightSuper;
    default:
        break;
    }
    if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F12) return Key(int(Key::F1) + (k - GLFW_KEY_F1));
    return Key::None;
}

ui::Modifiers map_mods(int m) {
    return {(m & GLFW_MOD_CONTROL) != 0, (m & GLFW_MOD_SHIFT) != 0, (m & GLFW_MOD_ALT) != 0,
            (m & GLFW_MOD_SUPER) != 0};
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool maximized = false;
    bool has_position = false;
};

std::optional<Geometry> parse_geometry(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    Geometry g;
    auto num = [&j](const char* k) -> std::optional<int> {
        auto it = j.find(k);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        auto v = it->get<long long>();
        if (v < -100000 || v > 100000) return std::nullopt;
        return int(v);
    };
    auto w = num("width"), h = num("height");
    if (!w || !h || *w < 64 || *h < 64) return std::nullopt;
    g.width = *w, g.height = *h;
    if (auto x = num("x"), y = num("y"); x && y) g.x = *x, g.y = *y, g.has_position = true;
    if (auto it = j.find("maximized"); it != j.end() && it->is_boolean()) g.maximized = it->get<bool>();
    return g;
}

// The monitor whose work area holds a good part of the window's top edge (where it is grabbed); none
// when no monitor does.
GLFWmonitor* monitor_under(const Geometry& g) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        glfwGetMonitorWorkarea(monitors[i], &x, &y, &w, &h);
        int visible = std::min(g.x + g.width, x + w) - std::max(g.x, x);
        if (visible >= std::min(g.width, 100) && g.y >= y - 50 && g.y < y + h - 50) return monitors[i];
    }
    return nullptr;
}

// A stored size no larger than the work area of the monitor the window goes on (the one under its stored
// position, else the primary): a state file from a larger screen, or edited by hand, must not ask the
// driver for a window it cannot make, at every start. Without monitors, at most 16384 pixels a side.
void fit_to_work_area(Geometry& g) {
    GLFWmonitor* monitor = g.has_position ? monitor_under(g) : nullptr;
    if (!monitor) monitor = glfwGetPrimaryMonitor();
    int ax = 0, ay = 0, aw = 16384, ah = 16384;
    if (monitor) glfwGetMonitorWorkarea(monitor, &ax, &ay, &aw, &ah);
    if (aw <= 0 || ah <= 0) aw = ah = 16384;
    g.width = std::clamp(g.width, 64, std::max(aw, 64));
    g.height = std::clamp(g.height, 64, std::max(ah, 64));
}

// The loop's next wanted frame when none is wanted.
constexpr double kNever = std::numeric_limits<double>::infinity();

// Everything the GLFW callbacks touch.
struct LoopState {
    ui::FrameInput input;
    int frames_pending = 2;
    float points_per_screen = 1.0f; // screen coordinates to points
    Geometry normal;                // the last un-maximised geometry
    bool maximized = false;
};

LoopState& state_of(GLFWwindow* w) {
    return *static_cast<LoopState*>(glfwGetWindowUserPointer(w));
}

void install_callbacks(GLFWwindow* w) {
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double x, double y) {
        auto& s = state_of(win);
        s.input.move(float(x) * s.points_per_screen, float(y) * s.points_per_screen);
        s.frames_pending = 2;
    });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int entered) {
        auto& s = state_of(win);
        if (!entered) {
            ui::InputEvent e;
            e.kind = ui::InputEvent::Kind::MouseLeave;
            s.input.events.push_back(e);
        }
        s.frames_pending = 2;
    });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int button, int action, int mods) {
        auto& s = state_of(win);
        int b = button == GLFW_MOUSE_BUTTON_RIGHT ? 1 : button == GLFW_MOUSE_BUTTON_MIDDLE ? 2 : button;
        if (b >= 0 && b < 5) s.input.button(b, action == GLFW_PRESS, map_mods(mods));
        s.frames_pending = 2;
    });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double dx, double dy) {
        auto& s = state_of(win);
        s.input.wheel(float(dx), float(dy));
        s.frames_pending = 2;
    });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int key, int, int action, int mods) {
        auto& s = state_of(win);
        ui::Key k = map_key(key);
        if (k != ui::Key::None && action != GLFW_REPEAT) s.input.key(k, action == GLFW_PRESS, map_mods(mods));
        if (k != ui::Key::None && action == GLFW_REPEAT) s.input.key(k, true, map_mods(mods));
        s.frames_pending = 2;
    });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned c) {
        auto& s = state_of(win);
        ui::InputEvent e;
        e.kind = ui::InputEvent::Kind::Char;
        e.codepoint = c;
        s.input.events.push_back(e);
        s.frames_pending = 2;
    });
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int focused) {
        auto& s = state_of(win);
        ui::InputEvent e;
        e.kind = ui::InputEvent::Kind::Focus;
        e.down = focused != 0;
        s.input.events.push_back(e);
        s.frames_pending = 2;
    });
    glfwSetDropCallback(w, [](GLFWwindow* win, int count, const char** paths) {
        auto& s = state_of(win);
        for (int i = 0; i < count; ++i)
            if (paths[i]) s.input.drop(paths[i]);
        s.frames_pending = 2;
    });
    glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) { state_of(win).frames_pending = 2; });
    glfwSetWindowRefreshCallback(
        w, [](GLFWwindow* win) { state_of(win).frames_pending = std::max(state_of(win).frames_pending, 1); });
    glfwSetWindowContentScaleCallback(
        w, [](GLFWwindow* win, float, float) { state_of(win).frames_pending = 2; });
    glfwSetWindowMaximizeCallback(w, [](GLFWwindow* win, int maximized) {
        state_of(win).maximized = maximized != 0;
        state_of(win).frames_pending = 2;
    });
    glfwSetWindowPosCallback(w, [](GLFWwindow* win, int x, int y) {
        auto& s = state_of(win);
        if (!s.maximized && !glfwGetWindowAttrib(win, GLFW_MAXIMIZED))
            s.normal.x = x, s.normal.y = y, s.normal.has_position = true;
    });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int width, int height) {
        auto& s = state_of(win);
        if (!s.maximized && !glfwGetWindowAttrib(win, GLFW_MAXIMIZED) && width > 0 && height > 0)
            s.normal.width = width, s.normal.height = height;
        s.frames_pending = 2;
    });
}

// A session ending or a terminal's Ctrl+C closes the window like the close button does, so that the
// window state and preferences are saved: the signals are taken by a thread of our own, which needs them
// blocked in every other thread (threads inherit this one's mask). The mask is put back at the end.
struct StopSignals {
    sigset_t set;
    sigset_t old_mask;
    StopSignals() {
        sigemptyset(&set);
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_mask);
    }
    ~StopSignals() { pthread_sigmask(SIG_SETMASK, &old_mask, nullptr); }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// The window's size at creation: the stored geometry (screen pixels), else the options' size in points
// cut to the primary monitor's work area (a first window may be larger than a small screen at a high
// scale). Sets the creation hints.
std::array<int, 2> first_window_size(const ShellOptions& options, const std::optional<Geometry>& restored) {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_EGL_CONTEXT_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_MAXIMIZED, GLFW_FALSE); // always created un-maximised
    // A first start sizes the window in points; a restored geometry is in screen pixels already.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, restored ? GLFW_FALSE : GLFW_TRUE);
    int w = restored ? restored->width : options.width, h = restored ? restored->height : options.height;
    if (GLFWmonitor* monitor = restored ? nullptr : glfwGetPrimaryMonitor()) {
        int ax = 0, ay = 0, aw = 0, ah = 0;
        float sx = 1.0f, sy = 1.0f;
        glfwGetMonitorWorkarea(monitor, &ax, &ay, &aw, &ah);
        glfwGetMonitorContentScale(monitor, &sx, &sy);
        if (aw > 0 && sx > 0.0f) w = std::min(w, std::max(64, int(float(aw) / sx)));
        if (ah > 0 && sy > 0.0f) h = std::min(h, std::max(64, int(float(ah) / sy)));
    }
    return {w, h};
}

// Text fields copy to and paste from the system clipboard.
void connect_text_clipboard(ui::UiCtx& ui, GLFWwindow* window) {
    ui.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.ClipboardUserData = window;
    io.SetClipboardTextFn = [](void* w, const char* text) {
        glfwSetClipboardString(static_cast<GLFWwindow*>(w), text);
    };
    io.GetClipboardTextFn = [](void* w) { return glfwGetClipboardString(static_cast<GLFWwindow*>(w)); };
}

// The pointer shapes ImGui asks for.
class Cursors {
public:
    Cursors() {
        cursors_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
        cursors_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
        cursors_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
        cursors_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
        cursors_[ImGuiMouseCursor_ResizeAll] = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
    }
    ~Cursors() {
        for (GLFWcursor* c : cursors_)
            if (c) glfwDestroyCursor(c);
    }
    Cursors(const Cursors&) = delete;
    Cursors& operator=(const Cursors&) = delete;
    // Shows the shape the frame asked for, when it changed.
    void show(GLFWwindow* window, ImGuiMouseCursor want) {
        if (want == shown_ || want < ImGuiMouseCursor_None || want >= ImGuiMouseCursor_COUNT) return;
        shown_ = want;
        if (want == ImGuiMouseCursor_None) {
            glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
        } else {
            glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
            glfwSetCursor(window, cursors_[std::size_t(want)]); // null: the arrow
        }
    }

private:
    std::array<GLFWcursor*, ImGuiMouseCursor_COUNT> cursors_{};
    ImGuiMouseCursor shown_ = ImGuiMouseCursor_Arrow;
};

// Wake-ups from job threads interrupt the loop's wait, only while the window is alive. Shared with the
// waker, which a job thread may still hold after the loop ends, and with the signal thread.
struct Alive {
    std::mutex mutex;
    bool alive = true;
    std::atomic<bool> woken{false};
    std::atomic<bool> stop_signal{false}; // a stop signal arrived
    std::atomic<bool> loop_done{false};
};

// The thread that takes the stop signals and wakes the loop, until the loop is done.
std::thread start_signal_thread(const std::shared_ptr<Alive>& alive, const sigset_t& stop_signals,
                                std::shared_ptr<ui::UiCtx::Waker> waker) {
    return std::thread([alive, stop_signals, waker = std::move(waker)] {
        for (;;) {
            int sig = 0;
            if (sigwait(&stop_signals, &sig) != 0) continue;
            if (alive->loop_done) return;
            alive->stop_signal = true;
            waker->wake();
        }
    });
}

// Everything one frame of the loop works with.
struct Window {
    GLFWwindow* window;
    ui::UiCtx& ui;
    AppHooks* app;
    ui::GlRenderer& renderer;
    LoopState& st;
    XdndWatch& drag_watch;
    ClipboardCopies& picture_copies;
    Cursors& cursors;
    std::string title; // the title last set
};

// The window's size and scale for the frame, its input, the application's frame, the pointer shape, the
// drawing and the window commands of the frame. True when the frame closes the window.
bool draw_frame(Window& w, double& deadline) {
    ui::UiCtx& ui = w.ui;
    LoopState& st = w.st;
    int fb_w = 0, fb_h = 0, win_w = 0, win_h = 0;
    glfwGetFramebufferSize(w.window, &fb_w, &fb_h);
    glfwGetWindowSize(w.window, &win_w, &win_h);
    float sx = 1, sy = 1;
    glfwGetWindowContentScale(w.window, &sx, &sy);
    float ppp = std::max(sx, 0.25f);
    float fb_per_screen = win_w > 0 ? float(fb_w) / float(win_w) : 1.0f;
    st.points_per_screen = fb_per_screen / ppp;
    ui.set_screen({float(fb_w) / ppp, float(fb_h) / ppp}, ppp);
    ui::FrameInput input = std::exchange(st.input, {});
    input.files_hovering = w.drag_watch.hovering();
    if (w.picture_copies.before_frame(input))
        std::fprintf(stderr, "tarvekpp: the picture could not be put on the clipboard: %s\n",
                     input.copy_image_failed->c_str());
    ui.begin_frame(input);
    if (w.app) w.app->frame(ui);
    const ImGuiMouseCursor want_cursor = ImGui::GetMouseCursor();
    ui.end_frame();
    w.cursors.show(w.window, want_cursor);
    ui.set_close_requested(false);
    if (ui.take_modal_dialog()) {
        // What was typed or clicked into the window while a file chooser held the frame was meant for the
        // chooser, or given up on: it is not acted on now. A round trip first (the window's position is a
        // reply): the server may still hold input it took while we did not read, and it hands out
        // everything before the reply.
        int window_x = 0, window_y = 0;
        glfwGetWindowPos(w.window, &window_x, &window_y);
        glfwPollEvents();
        st.input.drop_presses();
    }
    if (fb_w > 0 && fb_h > 0) {
        auto clear = w.app ? w.app->clear_color() : std::array<float, 4>{0, 0, 0, 1};
        w.renderer.render(ui, fb_w, fb_h, clear.data());
        glfwSwapBuffers(w.window);
    }
    if (ui.repaint_requested()) st.frames_pending = std::max(st.frames_pending, 1);
    if (auto d = ui.repaint_deadline()) deadline = wall_now() + std::max(0.0, *d - ui.input_time());
    auto& cmds = ui.commands();
    if (cmds.title && *cmds.title != w.title) {
        w.title = *cmds.title;
        glfwSetWindowTitle(w.window, w.title.c_str());
    }
    if (cmds.maximize) glfwMaximizeWindow(w.window);
    if (w.picture_copies.after_frame(cmds.copy_image)) st.frames_pending = std::max(st.frames_pending, 1);
    const bool closing = cmds.close;
    cmds = {};
    return closing;
}

// Sleeps until input, the next wanted frame or a check of files hovering over the window.
void wait_for_events(const LoopState& st, double deadline, XdndWatch& drag_watch) {
    // While files hover, the loop also wakes to check that their source is still there.
    double wake = deadline;
    if (const std::optional<double> check = drag_watch.next_check()) wake = std::min(wake, *check);
    if (st.frames_pending > 0) {
        glfwPollEvents();
    } else if (std::isfinite(wake)) {
        glfwWaitEventsTimeout(std::max(0.0, wake - wall_now()));
    } else {
        glfwWaitEvents();
    }
}

// Frames until the window closes or a stop signal arrives: a close request asks the application first,
// wake-ups and hovering files ask for frames, frames begin at most 60 times a second, and the state is
// saved every `autosave_seconds`.
void run_loop(Window& w, Alive& alive, double autosave_seconds, const std::function<void()>& save_all) {
    LoopState& st = w.st;
    double last_save = wall_now();
    double deadline = kNever; // wall-clock time of the next wanted frame
    // Frames begin at most as often as a display refreshes. Where the buffer swap does not wait for the
    // display (software GL, virtual servers), a screen that asks for a frame after every frame (the
    // loading screen) would otherwise draw as fast as it can, taking the cores from the open job.
    constexpr double kFrameInterval = 1.0 / 60.0;
    double last_frame = -1e9;
    while (true) {
        if (alive.stop_signal) break;
        if (glfwWindowShouldClose(w.window)) {
            glfwSetWindowShouldClose(w.window, GLFW_FALSE);
            if (!w.app || w.app->on_close_requested(w.ui)) break;
            w.ui.set_close_requested(true);
            st.frames_pending = std::max(st.frames_pending, 1);
        }
        if (alive.woken.exchange(false)) st.frames_pending = std::max(st.frames_pending, 1);
        double now = wall_now();
        if (w.drag_watch.poll(now)) st.frames_pending = std::max(st.frames_pending, 1);
        bool due = now >= deadline;
        if ((st.frames_pending > 0 || due) && now - last_frame < kFrameInterval) {
            glfwWaitEventsTimeout(last_frame + kFrameInterval - now);
            continue;
        }
        if (st.frames_pending > 0 || due) {
            last_frame = now;
            st.frames_pending = std::max(0, st.frames_pending - 1);
            deadline = kNever;
            const bool closing = draw_frame(w, deadline);
            if (wall_now() - last_save > autosave_seconds) {
                save_all();
                last_save = wall_now();
            }
            if (closing) break;
        }
        wait_for_events(st, deadline, w.drag_watch);
    }
}

// The window (hidden until its content is ready) with its GL context current, the shared context handed to
// the application, the stored position while it is still on a monitor, and the icon; null on failure.
GLFWwindow* make_window(const ShellOptions& options, const std::optional<Geometry>& restored,
                        std::array<int, 2> size, AppHooks* app) {
    GLFWwindow* window = glfwCreateWindow(size[0], size[1], options.title.c_str(), nullptr, nullptr);
    if (!window) return nullptr;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    // The open job draws the board's first canvas on a context of its own that shares the window's
    // objects; without one the window draws it.
    if (auto shared = render::HeadlessGl::make_sharing_current(); shared && app)
        app->set_shared_gl(std::move(shared).value());
    // A stored position is used only while it is still on a monitor (one may have gone since).
    if (restored && restored->has_position && monitor_under(*restored))
        glfwSetWindowPos(window, restored->x, restored->y);
    if (!options.icon_rgba.empty() && options.icon_size > 0) {
        GLFWimage img{options.icon_size, options.icon_size,
                      const_cast<unsigned char*>(options.icon_rgba.data())};
        glfwSetWindowIcon(window, 1, &img);
    }
    return window;
}

} // namespace

// Call flow: stop signals blocked -> GLFW, the stored geometry -> the application (before the window, so
// that what it starts runs meanwhile) -> the window, its shared GL context, the UI renderer, the
// clipboards, cursors and callbacks -> shown -> the waker and the signal thread -> the loop (close
// requests, wake-ups, at most 60 frames a second: draw_frame, autosave; wait_for_events) -> saved,
// everything taken down in reverse.
int run_shell(const ShellOptions& options, const AppFactory& create_app) {
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "%s failed to start: %s\n", options.app_name.c_str(), why.c_str());
        return 1;
    };
    const StopSignals stop_signals;

    glfwSetErrorCallback(on_glfw_error);
    if (!glfwInit()) return fail(g_glfw_error.empty() ? "no display" : g_glfw_error);

    std::filesystem::path file =
        options.storage_file.empty() ? Storage::default_file() : options.storage_file;
    Storage storage = Storage::load(file);
    auto restored = parse_geometry(storage.get("window"));
    if (restored) fit_to_work_area(*restored);
    const std::array<int, 2> size = first_window_size(options, restored);

    // The application comes first: what it starts (a design named on the command line) runs while the
    // window and its GL context are made.
    auto ui_ctx = std::make_unique<ui::UiCtx>();
    ui::UiCtx& ui = *ui_ctx;
    if (auto ini = storage.get("imgui")) ui.load_settings(*ini);
    const bool restored_max = restored && restored->maximized;
    ShellContext sc{ui, storage, restored_max};
    std::unique_ptr<AppHooks> app = create_app(sc);

    GLFWwindow* window = make_window(options, restored, size, app.get());
    if (!window) {
        std::string why = g_glfw_error.empty() ? "no OpenGL ES 3.0 context" : g_glfw_error;
        app.reset();
        glfwTerminate();
        return fail(why);
    }

    auto renderer = std::make_unique<ui::GlRenderer>();
    if (!renderer->error().empty()) {
        std::string why = renderer->error();
        renderer.reset();
        app.reset();
        glfwDestroyWindow(window);
        glfwTerminate();
        return fail(why);
    }
    if (app) app->set_ui_renderer(*renderer);
    // Pictures copied from the views go to the clipboard through a connection of their own, made on
    // the first copy; a failure wakes the loop and is told in the next frame.
    ClipboardCopies picture_copies(
        [waker = ui.waker()](std::string* why) -> std::unique_ptr<PictureClipboard> {
            ImageClipboard::Options options;
            options.on_failure = [waker] { waker->wake(); };
            return ImageClipboard::open(options, why);
        });
    connect_text_clipboard(ui, window);
    auto cursors = std::make_unique<Cursors>();

    LoopState st;
    glfwSetWindowUserPointer(window, &st);
    install_callbacks(window);
    // Files dragged over the window, which GLFW does not report.
    auto drag_watch = std::make_unique<XdndWatch>(window);
    glfwGetWindowPos(window, &st.normal.x, &st.normal.y);
    glfwGetWindowSize(window, &st.normal.width, &st.normal.height);
    st.normal.has_position = restored && restored->has_position;
    glfwShowWindow(window);
    if (restored_max) glfwMaximizeWindow(window); // created un-maximised, maximised right after

    auto alive = std::make_shared<Alive>();
    ui.waker()->set([alive] {
        std::lock_guard lock(alive->mutex);
        alive->woken = true;
        if (alive->alive) glfwPostEmptyEvent();
    });
    std::thread signal_thread = start_signal_thread(alive, stop_signals.set, ui.waker());

    auto save_all = [&] {
        Geometry g = st.normal;
        nlohmann::json wj = {{"width", g.width},
                             {"height", g.height},
                             {"maximized", bool(glfwGetWindowAttrib(window, GLFW_MAXIMIZED))}};
        if (g.has_position) wj["x"] = g.x, wj["y"] = g.y;
        storage.set("window", wj.dump());
        storage.set("imgui", ui.save_settings());
        if (app) app->save(storage);
        std::string err;
        if (!storage.save(file, &err))
            std::fprintf(stderr, "tarvekpp: could not save the window state: %s\n", err.c_str());
    };

    Window shown{window, ui, app.get(), *renderer, st, *drag_watch, picture_copies, *cursors, options.title};
    run_loop(shown, *alive, options.autosave_seconds, save_all);
    save_all();
    alive->loop_done = true;
    pthread_kill(signal_thread.native_handle(), SIGTERM);
    signal_thread.join();
    if (app) app->on_exit();
    {
        std::lock_guard lock(alive->mutex);
        alive->alive = false;
    }
    ui.waker()->set({});
    app.reset();
    picture_copies.close();
    renderer.reset();
    ui_ctx.reset();
    cursors.reset();
    drag_watch.reset();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

} // namespace tarvek::app
