#include "app/shell/drag_hover.h"

#include <atomic>
#include <climits>
#include <mutex>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <GLFW/glfw3.h>

// GLFW's native access on X11 (its own header for it wants the RandR headers too), and Xlib's hook on
// converting events (declared only in its internal header).
extern "C" {
Display* glfwGetX11Display(void);
Window glfwGetX11Window(GLFWwindow* window);
using XWireToEventProc = Bool (*)(Display*, XEvent*, xEvent*);
XWireToEventProc XESetWireToEvent(Display* display, int event_number, XWireToEventProc proc);
}

namespace tarvek::app {

// [SECTION] Protocol state

bool DragHover::apply(const Message& m, double now) {
    const bool was = hovering();
    switch (m.kind) {
    case Kind::Enter:
        // A new drag replaces whatever was there (its source may have gone without a leave).
        source_ = m.offers_files ? m.source : 0;
        last_seen_ = now;
        break;
    case Kind::Position:
        if (m.source == source_) last_seen_ = now;
        break;
    case Kind::Leave:
    case Kind::Drop:
        if (m.source == source_) source_ = 0;
        break;
    }
    return was != hovering();
}

bool DragHover::source_gone() {
    const bool was = hovering();
    source_ = 0;
    return was;
}

std::optional<double> DragHover::check_due() const {
    if (!hovering()) return std::nullopt;
    return last_seen_ + kCheckSeconds;
}

// [SECTION] X messages

namespace {

using WireToEvent = XWireToEventProc;

struct RawMessage {
    DragHover::Kind kind;
    Window source;
    long data[5];
};

// What the conversion hook needs. It runs inside Xlib's event reading with the display locked, on
// whichever thread reads events, so it makes no X calls and only queues the messages. One window per
// program; the state stays valid for the life of the process, since a converter installed after ours
// may still chain to it.
struct Hook {
    std::mutex mutex;
    std::vector<RawMessage> queue;
    WireToEvent previous = nullptr;
    Display* display = nullptr;
    Window target = 0;
    Atom enter = 0, position = 0, leave = 0, drop = 0;
};
Hook g_hook;

Bool convert_client_message(Display* display, XEvent* event, xEvent* wire) {
    const Bool converted = g_hook.previous(display, event, wire);
    if (!converted || display != g_hook.display || event->type != ClientMessage) return converted;
    const XClientMessageEvent& m = event->xclient;
    if (m.window != g_hook.target || m.format != 32 || g_hook.target == 0) return converted;
    DragHover::Kind kind;
    if (m.message_type == g_hook.enter) {
        kind = DragHover::Kind::Enter;
    } else if (m.message_type == g_hook.position) {
        kind = DragHover::Kind::Position;
    } else if (m.message_type == g_hook.leave) {
        kind = DragHover::Kind::Leave;
    } else if (m.message_type == g_hook.drop) {
        kind = DragHover::Kind::Drop;
    } else {
        return converted;
    }
    RawMessage raw{kind, Window(m.data.l[0]), {}};
    for (int i = 0; i < 5; ++i)
        raw.data[i] = m.data.l[i];
    std::lock_guard lock(g_hook.mutex);
    if (g_hook.queue.size() < 1024) g_hook.queue.push_back(raw);
    return converted;
}

std::atomic<bool> g_x_error{false};

int note_x_error(Display*, XErrorEvent*) {
    g_x_error = true;
    return 0;
}

// Runs X requests about a window of another client, which may be gone by now: an error is noted
// instead of ending the program (Xlib's default). True when no request failed.
template <class F> bool without_x_errors(Display* display, F&& requests) {
    XSync(display, False);
    g_x_error = false;
    auto* previous = XSetErrorHandler(note_x_error);
    requests();
    XSync(display, False);
    XSetErrorHandler(previous);
    return !g_x_error;
}

} // namespace

XdndWatch::XdndWatch(GLFWwindow* window) {
    Display* display = glfwGetX11Display();
    const Window target = window ? glfwGetX11Window(window) : 0;
    if (!display || !target || g_hook.display) return;
    display_ = display;
    g_hook.display = display;
    g_hook.target = target;
    g_hook.enter = XInternAtom(display, "XdndEnter", False);
    g_hook.position = XInternAtom(display, "XdndPosition", False);
    g_hook.leave = XInternAtom(display, "XdndLeave", False);
    g_hook.drop = XInternAtom(display, "XdndDrop", False);
    // Xlib hands the previous converter back on installing ours; the hook calls it first. The display
    // stays locked until it is known, so no other thread converts an event in between.
    XLockDisplay(display);
    g_hook.previous = XESetWireToEvent(display, ClientMessage, convert_client_message);
    XUnlockDisplay(display);
    installed_ = true;
}

XdndWatch::~XdndWatch() {
    if (!installed_) return;
    auto* display = static_cast<Display*>(display_);
    XLockDisplay(display);
    // Put the previous converter back, unless another one was installed over ours since (it chains to
    // ours, which then only passes messages on).
    WireToEvent current = XESetWireToEvent(display, ClientMessage, g_hook.previous);
    if (current != convert_client_message) XESetWireToEvent(display, ClientMessage, current);
    g_hook.target = 0;
    XUnlockDisplay(display);
    std::lock_guard lock(g_hook.mutex);
    g_hook.queue.clear();
}

bool XdndWatch::offers_files(std::uint64_t source, const long (&data)[5]) {
    auto* display = static_cast<Display*>(display_);
    const Atom uri_list = XInternAtom(display, "text/uri-list", False);
    if ((data[1] & 1) == 0) {
        // Up to three types come in the message itself.
        for (int i = 2; i < 5; ++i)
            if (Atom(data[i]) == uri_list) return true;
        return false;
    }
    // More than three: the source lists them in a property of its window.
    const Atom type_list = XInternAtom(display, "XdndTypeList", False);
    bool found = false;
    without_x_errors(display, [&] {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        if (XGetWindowProperty(display, Window(source), type_list, 0, LONG_MAX, False, XA_ATOM, &actual,
                               &format, &count, &after, &value) == Success &&
            value && actual == XA_ATOM && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(value);
            for (unsigned long i = 0; i < count && !found; ++i)
                found = atoms[i] == uri_list;
        }
        if (value) XFree(value);
    });
    return found;
}

bool XdndWatch::source_exists(std::uint64_t source) {
    auto* display = static_cast<Display*>(display_);
    XWindowAttributes attributes;
    Status status = 0;
    const bool ok = without_x_errors(
        display, [&] { status = XGetWindowAttributes(display, Window(source), &attributes); });
    return ok && status != 0;
}

bool XdndWatch::poll(double now) {
    if (!installed_) return false;
    bool changed = false;
    // The X requests below read events too, which may queue more messages.
    for (;;) {
        std::vector<RawMessage> messages;
        {
            std::lock_guard lock(g_hook.mutex);
            messages.swap(g_hook.queue);
        }
        if (messages.empty()) break;
        for (const RawMessage& raw : messages) {
            DragHover::Message m{raw.kind, raw.source, false};
            if (raw.kind == DragHover::Kind::Enter) m.offers_files = offers_files(raw.source, raw.data);
            changed = hover_.apply(m, now) || changed;
        }
    }
    if (auto due = hover_.check_due(); due && now >= *due) {
        if (source_exists(hover_.source())) {
            hover_.source_alive(now);
        } else {
            changed = hover_.source_gone() || changed;
        }
    }
    return changed;
}

} // namespace tarvek::app
