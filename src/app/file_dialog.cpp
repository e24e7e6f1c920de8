/*
 * Asks the user for a file or folder path. choose_file uses a chooser installed with
 * set_file_chooser when there is one, and otherwise native_file_dialog. native_file_dialog first
 * asks the XDG desktop portal over the session D-Bus and runs zenity only when the portal gives no
 * answer. The portal path subscribes to its Request's Response signal, sends OpenFile or SaveFile,
 * then pumps the bus until on_response or on_owner_changed marks the shared Wait as done. The
 * zenity path spawns the program with its output on a pipe and its errors in a memory file, then
 * maps its exit status to a path, a cancel or an error. Both pass the GLFW window's X11 id as
 * parent when there is one.
 */
#include "app/file_dialog.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <systemd/sd-bus.h>

#include <GLFW/glfw3.h>

#include "ui/ui_ctx.h"

// GLFW's X11 window id (its native header wants the X extension headers, which the build lacks).
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

// posix_spawnp receives this so zenity runs with this process's environment.
extern char** environ;

namespace tarvek::app {

// [SECTION] The chooser in place

namespace {

std::mutex g_chooser_mutex;
// The chooser that set_file_chooser installs, read and written only under g_chooser_mutex.
FileChooser g_chooser;

} // namespace

FileDialogResult choose_file(const FileDialogRequest& request) {
    FileChooser chooser;
    {
        std::lock_guard lock(g_chooser_mutex);
        // The chooser is copied under the lock and called outside it. A chooser that waits on the
        // user therefore does not hold the mutex, and set_file_chooser can run meanwhile.
        chooser = g_chooser;
    }
    return chooser ? chooser(request) : native_file_dialog(request);
}

FileDialogResult choose_file(ui::UiCtx& ui, const FileDialogRequest& request) {
    FileDialogResult r = choose_file(request);
    // This is noted after the blocking call has returned, whatever its result.
    ui.note_modal_dialog();
    return r;
}

void set_file_chooser(FileChooser chooser) {
    std::lock_guard lock(g_chooser_mutex);
    g_chooser = std::move(chooser);
}

FileDialogResult native_file_dialog(const FileDialogRequest& request) {
    PortalOutcome portal = portal_file_dialog(request, parent_window_handle());
    // A portal answer, a cancel included, is returned as is. zenity runs only when no answer came:
    // no bus, no portal, or the portal went away.
    if (portal.answered) return std::move(portal.path);
    auto z = zenity_file_dialog(request, "zenity", parent_window_id());
    if (z) return z;
    // When both fail, the error joins the portal's reason and zenity's.
    return err(fmt::format("no file chooser answered ({}; {})", portal.why, z.error()));
}

unsigned long parent_window_id() {
    // The GL context of the UI thread belongs to the application's window; without GLFW (tests) there
    // is none and the dialog has no parent.
    GLFWwindow* window = glfwGetCurrentContext();
    // This uses the context current on the calling thread, and returns 0 when there is none.
    return window ? glfwGetX11Window(window) : 0;
}

std::string parent_window_handle() {
    const unsigned long id = parent_window_id();
    // The id is written in hex: window 0x3a00007 gives "x11:3a00007". No window gives an empty
    // string.
    return id ? fmt::format("x11:{:x}", id) : std::string();
}

// [SECTION] URIs

std::optional<std::filesystem::path> path_of_file_uri(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    if (uri.size() < kScheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i]) return std::nullopt;
    uri.remove_prefix(kScheme.size());
    // Only this computer: an empty host or "localhost".
    if (uri.starts_with("localhost/")) uri.remove_prefix(9);
    if (!uri.starts_with('/')) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const char c = uri[i];
        // A query or fragment ends the path.
        if (c == '?' || c == '#') break;
        if (c != '%') {
            out += c;
            continue;
        }
        auto hex = [](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'a' && h <= 'f') return h - 'a' + 10;
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
        };
        // A '%' needs two more characters, so "/a%4" at the end is rejected.
        if (i + 2 >= uri.size()) return std::nullopt;
        const int hi = hex(uri[i + 1]), lo = hex(uri[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char byte = char(hi * 16 + lo);
        // "%20" becomes a space and "%2F" a slash. "%00" is rejected because a path cannot hold a
        // NUL byte.
        if (byte == '\0') return std::nullopt;
        out += byte;
        i += 2;
    }
    return std::filesystem::path(out);
}

// [SECTION] The desktop portal

namespace {

struct BusCloser {
    // Pending outgoing messages are flushed before the connection is closed and released.
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
using BusPtr = std::unique_ptr<sd_bus, BusCloser>;

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageUnref>;

struct SlotUnref {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotUnref>;

struct ErrorScope {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~ErrorScope() { sd_bus_error_free(&error); }
};

std::string errno_text(int r) {
    // sd-bus returns negative errno values; the sign is dropped before looking up the text.
    return std::strerror(r < 0 ? -r : r);
}

// The request's state while the portal's answer is awaited.
struct Wait {
    // `done` ends the wait loop. `answered` means the portal replied, even to cancel. `path` is
    // set only for an accepted local file, and `why` holds the reason text.
    bool done = false;
    bool answered = false;
    std::optional<std::filesystem::path> path;
    std::string why;
};

// Reads the Response signal: (u response, a{sv} results) with "uris" as `as`.
int on_response(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* w = static_cast<Wait*>(userdata);
    std::uint32_t response = 2;
    if (sd_bus_message_read(m, "u", &response) < 0) {
        w->done = true;
        w->why = "the portal's answer could not be read";
        return 0;
    }
    std::vector<std::string> uris;
    // This walks the results dictionary. For "uris" it enters the variant and collects each
    // string. Any other value is skipped, and a malformed entry stops the walk.
    if (sd_bus_message_enter_container(m, 'a', "{sv}") > 0) {
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (sd_bus_message_read(m, "s", &key) < 0) break;
            if (key && std::strcmp(key, "uris") == 0 && sd_bus_message_enter_container(m, 'v', "as") > 0) {
                if (sd_bus_message_enter_container(m, 'a', "s") > 0) {
                    const char* uri = nullptr;
                    while (sd_bus_message_read(m, "s", &uri) > 0)
                        uris.emplace_back(uri);
                    sd_bus_message_exit_container(m);
                }
                sd_bus_message_exit_container(m);
            } else if (sd_bus_message_skip(m, "v") < 0) {
                break;
            }
            sd_bus_message_exit_container(m);
        }
    }
    // Any Response counts as answered, so a cancel is not retried with zenity. Only response 0
    // with at least one URI gives a path, taken from the first URI.
    w->done = true;
    w->answered = true;
    if (response == 0 && !uris.empty()) {
        w->path = path_of_file_uri(uris.front());
        if (!w->path) w->why = "the chosen file is not on this computer";
    }
    return 0;
}

int on_owner_changed(sd_bus_message* m, void* userdata, sd_bus_error*) {
    auto* w = static_cast<Wait*>(userdata);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    // NameOwnerChanged with an empty new owner means the portal's name has lost its owner.
    if (sd_bus_message_read(m, "sss", &name, &old_owner, &new_owner) >= 0 && new_owner && !*new_owner) {
        w->done = true;
        w->why = "the portal went away";
    }
    return 0;
}

int append_filter(sd_bus_message* m, const FileFilter& f) {
    int r = sd_bus_message_open_container(m, 'r', "sa(us)");
    if (r >= 0) r = sd_bus_message_append(m, "s", f.name.c_str());
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(us)");
    for (const std::string& ext : f.extensions) {
        const std::string glob = ext == "*" ? "*" : "*." + ext;
        // Each pattern is sent with type 0 next to its glob: "*" stays as is, and "pcb" becomes
        // "*.pcb".
        if (r >= 0) r = sd_bus_message_append(m, "(us)", std::uint32_t(0), glob.c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
    // Two closes: one for the pattern array, one for the filter's struct. After the first failure
    // no further call is made, and that failure's code is returned.
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

int append_options(sd_bus_message* m, const FileDialogRequest& q, const std::string& token) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    // handle_token lets the request's object path be computed in advance by request_path.
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str());
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", "modal", "b", 1);
    // Folders go through OpenFile with "directory" set, and a suggested name is sent only for
    // SaveFile.
    if (q.kind == FileDialogKind::OpenFolder && r >= 0)
        r = sd_bus_message_append(m, "{sv}", "directory", "b", 1);
    if (q.kind == FileDialogKind::SaveFile && !q.suggested_name.empty() && r >= 0)
        r = sd_bus_message_append(m, "{sv}", "current_name", "s", q.suggested_name.c_str());
    if (!q.filters.empty()) {
        if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
        if (r >= 0) r = sd_bus_message_append(m, "s", "filters");
        // The filters value is nested as dictionary entry, variant, array, then one struct per
        // filter. The three closes below end the array, the variant and the entry.
        if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a(sa(us))");
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "(sa(us))");
        for (const FileFilter& f : q.filters)
            if (r >= 0) r = append_filter(m, f);
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    // This closes the options dictionary opened first.
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// The object path of a request: the caller's unique name without ':' and with '.' as '_'.
std::string request_path(const char* unique_name, const std::string& token) {
    // A unique name ":1.42" gives "1_42", so the path ends ".../request/1_42/" followed by the
    // token.
    std::string sender =
        unique_name && *unique_name == ':' ? unique_name + 1 : (unique_name ? unique_name : "");
    for (char& c : sender)
        if (c == '.') c = '_';
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

} // namespace

PortalOutcome portal_file_dialog(const FileDialogRequest& q, const std::string& parent,
                                 const std::string& bus_address) {
    PortalOutcome out;
    sd_bus* raw = nullptr;
    int r = 0;
    // An empty address connects to the user's session bus; any other address is opened as a bus
    // client at that address.
    if (bus_address.empty()) {
        r = sd_bus_open_user(&raw);
    } else {
        r = sd_bus_new(&raw);
        if (r >= 0) r = sd_bus_set_address(raw, bus_address.c_str());
        if (r >= 0) r = sd_bus_set_bus_client(raw, 1);
        if (r >= 0) r = sd_bus_start(raw);
    }
    // The connection is owned from here on, so every early return below releases it.
    BusPtr bus(raw);
    if (r < 0) {
        out.why = fmt::format("no session bus: {}", errno_text(r));
        return out;
    }
    const char* unique = nullptr;
    if ((r = sd_bus_get_unique_name(bus.get(), &unique)) < 0) {
        out.why = fmt::format("no session bus: {}", errno_text(r));
        return out;
    }
    static std::atomic<unsigned> counter{0};
    // The process id and a per-process counter keep each request's token, and so its path,
    // distinct.
    const std::string token = fmt::format("tarvekpp{}_{}", ::getpid(), ++counter);
    std::string handle = request_path(unique, token);

    // Subscribe before asking, so that an answer cannot come before we listen.
    Wait wait;
    sd_bus_slot* slot_raw = nullptr;
    r = sd_bus_match_signal(bus.get(), &slot_raw, nullptr, handle.c_str(), "org.freedesktop.portal.Request",
                            "Response", on_response, &wait);
    SlotPtr response_slot(slot_raw);
    if (r < 0) {
        out.why = fmt::format("the bus refused the subscription: {}", errno_text(r));
        return out;
    }

    sd_bus_message* call_raw = nullptr;
    r = sd_bus_message_new_method_call(
        bus.get(), &call_raw, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.FileChooser", q.kind == FileDialogKind::SaveFile ? "SaveFile" : "OpenFile");
    MessagePtr call(call_raw);
    if (r >= 0) r = sd_bus_message_append(call.get(), "ss", parent.c_str(), q.title.c_str());
    if (r >= 0) r = append_options(call.get(), q, token);
    if (r < 0) {
        out.why = fmt::format("the request could not be built: {}", errno_text(r));
        return out;
    }
    ErrorScope error;
    sd_bus_message* reply_raw = nullptr;
    // The 30-second limit, in microseconds, covers only the method call, not the time the user
    // spends choosing.
    r = sd_bus_call(bus.get(), call.get(), 30'000'000, &error.error, &reply_raw);
    MessagePtr reply(reply_raw);
    if (r < 0) {
        out.why =
            fmt::format("no desktop portal: {}", error.error.message ? error.error.message : errno_text(r));
        return out;
    }
    const char* returned = nullptr;
    // When the returned path differs from the one predicted, the Response match moves there. If
    // that subscription fails, the first one is kept.
    if (sd_bus_message_read(reply.get(), "o", &returned) >= 0 && returned && handle != returned) {
        // An older portal picks its own path: listen there instead.
        handle = returned;
        sd_bus_slot* again = nullptr;
        if (sd_bus_match_signal(bus.get(), &again, nullptr, handle.c_str(), "org.freedesktop.portal.Request",
                                "Response", on_response, &wait) >= 0)
            response_slot.reset(again);
    }
    // Stop waiting when the portal leaves the bus without answering.
    SlotPtr owner_slot;
    // The reply's sender is the portal's unique name, which the NameOwnerChanged match filters on
    // as arg0.
    if (const char* portal = sd_bus_message_get_sender(reply.get())) {
        sd_bus_slot* s = nullptr;
        const std::string match = fmt::format("type='signal',sender='org.freedesktop.DBus',"
                                              "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                              "arg0='{}'",
                                              portal);
        if (sd_bus_add_match(bus.get(), &s, match.c_str(), on_owner_changed, &wait) >= 0) owner_slot.reset(s);
    }
    // There is no overall time limit: the loop ends only on an answer, on the portal leaving, or
    // on a bus error.
    while (!wait.done) {
        r = sd_bus_process(bus.get(), nullptr);
        if (r < 0) {
            wait.why = fmt::format("the session bus failed: {}", errno_text(r));
            break;
        }
        // A positive result means a message was handled, so processing repeats before waiting.
        // Otherwise the loop waits up to one second, and EINTR just loops again.
        if (r > 0) continue;
        r = sd_bus_wait(bus.get(), 1'000'000);
        if (r < 0 && r != -EINTR) {
            wait.why = fmt::format("the session bus failed: {}", errno_text(r));
            break;
        }
    }
    // After a bus error `answered` stays false, so native_file_dialog falls back to zenity.
    out.answered = wait.answered;
    out.path = std::move(wait.path);
    out.why = std::move(wait.why);
    return out;
}

// [SECTION] zenity

std::vector<std::string> zenity_arguments(const FileDialogRequest& q, unsigned long parent) {
    std::vector<std::string> a{"--file-selection", "--title=" + q.title};
    // Transient for the window and modal over it, as the portal's chooser is.
    if (parent != 0) {
        a.emplace_back("--modal");
        a.push_back(fmt::format("--attach={}", parent));
    }
    if (q.kind == FileDialogKind::OpenFolder) a.emplace_back("--directory");
    if (q.kind == FileDialogKind::SaveFile) {
        a.emplace_back("--save");
        a.emplace_back("--confirm-overwrite");
        if (!q.suggested_name.empty()) a.push_back("--filename=" + q.suggested_name);
    }
    for (const FileFilter& f : q.filters) {
        // Name "Gerber" with extensions {"gbr", "*"} gives "--file-filter=Gerber | *.gbr *".
        std::string arg = "--file-filter=" + f.name + " |";
        for (const std::string& ext : f.extensions)
            arg += ext == "*" ? " *" : " *." + ext;
        a.push_back(std::move(arg));
    }
    return a;
}

namespace {

// The last line of what a child wrote to `fd` (a file of its own), at most 300 bytes of it.
std::string last_line_of(int fd) {
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size <= 0) return {};
    // Only the final 4096 bytes are read, using pread at an explicit offset, since lseek left the
    // file offset at the end.
    const off_t from = std::max<off_t>(0, size - 4096);
    std::string tail(std::size_t(size - from), '\0');
    const ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
    tail.resize(n > 0 ? std::size_t(n) : 0);
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r'))
        tail.pop_back();
    // Trailing line breaks are stripped first, so the last non-empty line is kept, cut to 300
    // bytes.
    if (const auto nl = tail.rfind('\n'); nl != std::string::npos) tail.erase(0, nl + 1);
    if (tail.size() > 300) tail.resize(300);
    return tail;
}

} // namespace

FileDialogResult zenity_file_dialog(const FileDialogRequest& q, const std::string& program,
                                    unsigned long parent) {
    std::vector<std::string> args = zenity_arguments(q, parent);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    int pipe_fd[2];
    // Both pipe ends close on exec; the copy made with dup2 onto the child's standard output does
    // not.
    if (::pipe2(pipe_fd, O_CLOEXEC) != 0) return err(fmt::format("{}: {}", program, std::strerror(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its standard error goes to a file in memory, not to the terminal: GTK warns a lot.
    const int err_fd = ::memfd_create("tarvekpp-zenity-stderr", MFD_CLOEXEC);
    // The child's standard input is /dev/null, and its standard error goes to /dev/null when no
    // memory file could be made.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 1);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    struct ErrFile {
        int fd;
        ~ErrFile() {
            if (fd >= 0) ::close(fd);
        }
    } err_file{err_fd};
    pid_t pid = 0;
    // The program is looked up on PATH. The parent then closes its write end, so the read loop
    // sees end-of-file once the child exits.
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fd[1]);
    if (rc != 0) {
        ::close(pipe_fd[0]);
        return err(fmt::format("{}: {}", program, std::strerror(rc)));
    }
    std::string printed;
    char buf[4096];
    // Reads all of the child's output until end-of-file or an error, retrying reads cut short by a
    // signal.
    for (;;) {
        const ssize_t n = ::read(pipe_fd[0], buf, sizeof buf);
        if (n > 0) {
            printed.append(buf, std::size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(pipe_fd[0]);
    int status = 0;
    // The child is reaped even when waitpid is interrupted by a signal.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A failure's text ends with the last thing the program said.
    auto said = [&] {
        const std::string line = err_fd >= 0 ? last_line_of(err_fd) : std::string();
        return line.empty() ? std::string() : fmt::format(" ({})", line);
    };
    if (!WIFEXITED(status)) return err(fmt::format("{} stopped abnormally{}", program, said()));
    const int code = WEXITSTATUS(status);
    if (code == 1) return std::optional<std::filesystem::path>{}; // cancelled
    // posix_spawnp reports a missing program through the child's exit status 127.
    if (code == 127) return err(fmt::format("{}: not found", program));
    if (code != 0) return err(fmt::format("{} failed with status {}{}", program, code, said()));
    // Trailing line breaks are removed, so "/tmp/a\n" gives /tmp/a; output that was only line
    // breaks counts as no choice.
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r'))
        printed.pop_back();
    if (printed.empty()) return std::optional<std::filesystem::path>{};
    return std::optional<std::filesystem::path>{std::filesystem::path(printed)};
}

} // namespace tarvek::app
