// Pictures on the clipboard: a second X client reading the clipboard back from a
// virtual X server (in one piece and in INCR pieces), until another program takes the clipboard.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "app/shell/clipboard.h"
#include "support/png_read.h"

// The environment passed to the spawned Xvfb.
extern char** environ;

namespace tarvek::app {
namespace {

using test::read_png;

// The size in points equals the pixel size. Each pixel holds x, y, a pseudo-random byte and an
// alpha of 0 where x + y < 40, else 255, so transparency must survive the PNG round trip.
ui::ColorImage test_picture(std::uint32_t w, std::uint32_t h) {
    ui::ColorImage img{w, h, {float(w), float(h)}, {}};
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // A fixed seed makes the same picture on every run; the top byte varies most.
            noise = noise * 1103515245u + 12345u;
            img.rgba.insert(img.rgba.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(noise >> 24),
                                             std::uint8_t(x + y < 40 ? 0 : 255)});
        }
    return img;
}

// [SECTION] A virtual X server and a second client

// Xvfb on a free display, stopped at the end; skips (fails under CI) without it.
struct VirtualDisplay {
    // -1 means there is no process to stop.
    pid_t pid = -1;
    std::string name;

    bool start() {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        // With -displayfd, Xvfb picks a free display and writes its number, ending in a newline,
        // to this descriptor.
        const std::string fd = std::to_string(fds[1]);
        // -noreset: the server stays as it is when the last client goes.
        std::vector<std::string> args = {"Xvfb",     "-displayfd", fd,    "-screen", "0",
                                         "64x64x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child keeps only the write end, and its output goes to /dev/null.
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        // On a failed spawn nothing runs, so the read end is closed too.
        if (rc != 0) {
            pid = -1;
            ::close(fds[0]);
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // Reads until a newline arrives, waiting up to 10 s for each chunk. It stops early on end
        // of file, which the parent's close of the write end makes possible when Xvfb exits
        // without writing.
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
            char buf[16];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, std::size_t(n));
        }
        ::close(fds[0]);
        // Trailing newline and spaces are trimmed, so ":" plus the number is the display name.
        while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
            number.pop_back();
        if (number.empty()) return false;
        name = ":" + number;
        return true;
    }
    // Terminates the server and reaps it so that no child process remains.
    ~VirtualDisplay() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Another program on the display: asks for the clipboard's content as a target, reading INCR pieces.
struct Reader {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;

    // A 1 by 1 input-only window that receives property changes. Converted data lands on it, and
    // INCR pieces are announced to it.
    explicit Reader(const std::string& display) {
        int screen = 0;
        c = xcb_connect(display.c_str(), &screen);
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, s->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }
    ~Reader() { xcb_disconnect(c); }

    // Interns the atom, creating it if needed, since only_if_exists is 0.
    xcb_atom_t atom(const char* name) {
        auto* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }
    // The next event of `type`, waiting at most 5 s.
    xcb_generic_event_t* wait_for(std::uint8_t type) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                // Masking with 0x7f drops the flag X sets on events sent by another client, so the
                // owner's SelectionNotify matches. Other events are discarded.
                if ((e->response_type & 0x7f) == type) return e;
                std::free(e);
            }
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&p, 1, 50);
        }
        return nullptr;
    }
    // Takes the property off our window: its type and bytes.
    std::pair<xcb_atom_t, std::vector<std::uint8_t>> take(xcb_atom_t property) {
        // The property is deleted as it is read. In an INCR transfer, that deletion asks the owner
        // for the next piece.
        auto* r = xcb_get_property_reply(
            c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 28), nullptr);
        std::pair<xcb_atom_t, std::vector<std::uint8_t>> out{XCB_ATOM_NONE, {}};
        if (r) {
            const auto* v = static_cast<const std::uint8_t*>(xcb_get_property_value(r));
            out = {r->type, std::vector<std::uint8_t>(v, v + xcb_get_property_value_length(r))};
            std::free(r);
        }
        xcb_flush(c);
        return out;
    }
    // The clipboard as `target`: its type and bytes (INCR pieces joined), or none when refused.
    std::optional<std::pair<xcb_atom_t, std::vector<std::uint8_t>>> read(const char* target,
                                                                         int* pieces = nullptr) {
        // The property on our window where the owner puts the converted data.
        const xcb_atom_t property = atom("TARVEK_TEST_READ");
        xcb_convert_selection(c, window, atom("CLIPBOARD"), atom(target), property, XCB_CURRENT_TIME);
        xcb_flush(c);
        xcb_generic_event_t* e = wait_for(XCB_SELECTION_NOTIFY);
        if (!e) return std::nullopt;
        const xcb_atom_t got = reinterpret_cast<xcb_selection_notify_event_t*>(e)->property;
        std::free(e);
        // A None property means the owner refused the target.
        if (got == XCB_ATOM_NONE) return std::nullopt;
        auto first = take(property);
        // Without INCR the whole value came in one property. With INCR, the header read by take
        // was deleted, which starts the transfer.
        if (first.first != atom("INCR")) return first;
        std::pair<xcb_atom_t, std::vector<std::uint8_t>> all{XCB_ATOM_NONE, {}};
        // The iteration cap keeps a transfer that never ends from looping forever.
        for (int n = 0; n < 100000; ++n) {
            xcb_generic_event_t* pe = nullptr;
            for (;;) {
                pe = wait_for(XCB_PROPERTY_NOTIFY);
                if (!pe) return std::nullopt;
                const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(pe);
                // Only a new value on our property counts; the deletions made by take are skipped.
                if (p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE) break;
                std::free(pe);
            }
            std::free(pe);
            auto piece = take(property);
            // A zero-length piece ends the transfer.
            if (piece.second.empty()) return all;
            all.first = piece.first;
            all.second.insert(all.second.end(), piece.second.begin(), piece.second.end());
            if (pieces) ++*pieces;
        }
        return std::nullopt;
    }
    // Takes the clipboard away, as another program copying something does.
    void take_clipboard() {
        // Making our window the owner makes the clipboard's owner lose the selection.
        xcb_set_selection_owner(c, window, atom("CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(c);
    }
};

TEST(ImageClipboard, ASecondClientReadsThePictureUntilAnotherProgramTakesTheClipboard) {
    VirtualDisplay x;
    if (!x.start()) {
        // Under CI, a missing Xvfb is a failure rather than a skip.
        if (std::getenv("CI")) FAIL() << "Xvfb did not start";
        GTEST_SKIP() << "no Xvfb on this machine";
    }
    // Piece size 0 keeps the default, so the picture arrives in one property. 1000 forces an INCR
    // transfer.
    for (std::size_t piece : {std::size_t(0), std::size_t(1000)}) {
        ImageClipboard::Options options;
        options.display = x.name;
        if (piece) options.piece_bytes = piece;
        std::string why;
        auto clipboard = ImageClipboard::open(options, &why);
        ASSERT_TRUE(clipboard) << why;
        const ui::ColorImage img = test_picture(120, 80);
        clipboard->set_image(img);
        // Waits until the clipboard owns the selection and is ready to answer requests.
        ASSERT_TRUE(clipboard->wait_offered(10.0));

        Reader reader(x.name);
        const auto targets = reader.read("TARGETS");
        ASSERT_TRUE(targets);
        EXPECT_EQ(targets->first, XCB_ATOM_ATOM);
        // TARGETS is a list of 32-bit atoms; memcpy avoids alignment assumptions.
        std::vector<xcb_atom_t> listed(targets->second.size() / 4);
        std::memcpy(listed.data(), targets->second.data(), listed.size() * 4);
        EXPECT_NE(std::find(listed.begin(), listed.end(), reader.atom("image/png")), listed.end());
        EXPECT_NE(std::find(listed.begin(), listed.end(), reader.atom("TARGETS")), listed.end());

        int pieces = 0;
        const auto data = reader.read("image/png", &pieces);
        ASSERT_TRUE(data) << piece;
        EXPECT_EQ(data->first, reader.atom("image/png"));
        const auto png = read_png(data->second);
        ASSERT_TRUE(png) << piece;
        EXPECT_EQ(png->width, 120u);
        EXPECT_EQ(png->height, 80u);
        EXPECT_EQ(png->rgba, img.rgba);
        if (piece) {
            // With 1000-byte pieces, for example, a 25,400-byte PNG needs at least 25 pieces.
            EXPECT_GE(pieces, int(data->second.size() / piece)) << "sent in pieces";
        } else {
            EXPECT_EQ(pieces, 0);
        }
        // A target that is not offered is refused.
        EXPECT_FALSE(reader.read("text/plain")) << "only pictures are offered";

        // A second picture replaces the first.
        clipboard->set_image(test_picture(3, 2));
        ASSERT_TRUE(clipboard->wait_offered(10.0));
        const auto second = reader.read("image/png");
        ASSERT_TRUE(second);
        EXPECT_EQ(read_png(second->second)->width, 3u);

        reader.take_clipboard();
        // Gives the clipboard's thread time to notice the lost selection.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // A zero timeout reports the current state without waiting.
        EXPECT_FALSE(clipboard->wait_offered(0.0)) << "another program took the clipboard";
        EXPECT_FALSE(clipboard->take_failure()) << "losing the clipboard later is no failed copy";
    }
}

// A picture given after the X server has gone fails with the reason, told once, and the shell is
// called to hear it; a display that cannot be reached gives no clipboard, with the reason.
TEST(ImageClipboard, APictureAfterTheServerHasGoneFailsWithTheReason) {
    std::string reason;
    {
        VirtualDisplay x;
        if (!x.start()) {
            if (std::getenv("CI")) FAIL() << "Xvfb did not start";
            GTEST_SKIP() << "no Xvfb on this machine";
        }
        // Atomic because on_failure runs on the clipboard's thread.
        std::atomic<int> told{0};
        ImageClipboard::Options options;
        options.display = x.name;
        options.on_failure = [&] { ++told; };
        auto clipboard = ImageClipboard::open(options, &reason);
        ASSERT_TRUE(clipboard) << reason;
        clipboard->set_image(test_picture(4, 4));
        ASSERT_TRUE(clipboard->wait_offered(10.0));
        EXPECT_FALSE(clipboard->take_failure());

        ::kill(x.pid, SIGKILL);
        ::waitpid(x.pid, nullptr, 0);
        // Keeps the destructor from stopping the process a second time.
        x.pid = -1;
        clipboard->set_image(test_picture(4, 4));
        EXPECT_FALSE(clipboard->wait_offered(10.0));
        // The call comes from the clipboard's thread, after the picture counts as handled.
        auto told_after = [&](int n) {
            // Waits up to about 5 s for the call count to reach n.
            for (int i = 0; i < 500 && told < n; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return told.load();
        };
        EXPECT_EQ(told_after(1), 1);
        // The reason is given once; a second take_failure gives nothing until another picture
        // fails.
        EXPECT_EQ(clipboard->take_failure(), "the connection to the X display was lost");
        EXPECT_FALSE(clipboard->take_failure()) << "told once";
        // Every later picture too, and the clipboard still closes.
        clipboard->set_image(test_picture(2, 2));
        EXPECT_FALSE(clipboard->wait_offered(10.0));
        EXPECT_EQ(clipboard->take_failure(), "the connection to the X display was lost");
        EXPECT_EQ(told_after(2), 2);
    }
    // The virtual server is gone by now, and no server is expected on this display.
    ImageClipboard::Options nowhere;
    nowhere.display = ":99999";
    EXPECT_FALSE(ImageClipboard::open(nowhere, &reason));
    EXPECT_EQ(reason, "cannot connect to the X display");
}

} // namespace
} // namespace tarvek::app
