#pragma once
// Files dragged over the window before they are dropped. GLFW 3.3 reports only the drop itself, so the
// shell follows the X drag-and-drop protocol's messages to the window on its own:
//
//   XdndWatch watch(window);          // after the window exists; does nothing off X11
//   ... glfwPollEvents() / glfwWaitEvents...() ...
//   if (watch.poll(now)) repaint();   // the hover started or ended
//   input.files_hovering = watch.hovering();
//
// The watch only listens: GLFW still answers the protocol and delivers the drop. A hover starts with the
// source's enter message when it offers a file list ("text/uri-list", the only type GLFW accepts), and
// ends with its leave or drop message, or when the source window is gone (checked every second without
// messages, since a crashed source sends no leave).

#include <cstdint>
#include <optional>

struct GLFWwindow;

namespace tarvek::app {

// The protocol's state for one target window, apart from X (tests drive it directly).
class DragHover {
public:
    enum class Kind : std::uint8_t { Enter, Position, Leave, Drop };
    struct Message {
        Kind kind = Kind::Enter;
        std::uint64_t source = 0;  // the source's window
        bool offers_files = false; // Enter: the offered types include a file list
    };
    static constexpr double kCheckSeconds = 1.0;

    // True when `hovering` changed.
    bool apply(const Message& m, double now);
    // The source window was found gone: the hover ends. True when it changed.
    bool source_gone();
    // The source was found alive at `now`.
    void source_alive(double now) { last_seen_ = now; }

    bool hovering() const { return source_ != 0; }
    std::uint64_t source() const { return source_; }
    // While hovering: when the source should be checked next.
    std::optional<double> check_due() const;

private:
    std::uint64_t source_ = 0; // 0: nothing hovers
    double last_seen_ = 0.0;
};

// The X side: a hook on the display's conversion of ClientMessage events (chained to the one before it)
// collects the protocol's messages to the window; `poll` applies them on the UI thread.
class XdndWatch {
public:
    explicit XdndWatch(GLFWwindow* window);
    ~XdndWatch();
    XdndWatch(const XdndWatch&) = delete;
    XdndWatch& operator=(const XdndWatch&) = delete;

    // Applies the messages that arrived and checks a silent source; true when the hover changed.
    bool poll(double now);
    bool hovering() const { return hover_.hovering(); }
    // While hovering: the time the loop should wake up at for the next check.
    std::optional<double> next_check() const { return hover_.check_due(); }

private:
    bool offers_files(std::uint64_t source, const long (&data)[5]);
    bool source_exists(std::uint64_t source);

    void* display_ = nullptr;
    bool installed_ = false;
    DragHover hover_;
};

} // namespace tarvek::app
