/*
 * Offers PNG pictures on the X11 CLIPBOARD selection from a background thread that has its own xcb
 * connection. The UI thread passes a picture to set_image, which stores it in the shared State
 * under the mutex and wakes the thread through an eventfd. The thread then encodes the picture,
 * takes ownership of the selection and answers selection requests, sending large PNGs in INCR
 * pieces. The given and handled counters, together with owned, let wait_offered learn whether the
 * newest picture was offered. A failure is kept until take_failure collects it. ClipboardCopies
 * links this to the frame loop: after_frame opens the clipboard lazily and hands it the picture,
 * and before_frame reports failures in the next frame's input.
 */
#include "app/shell/clipboard.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "base/png.h"

namespace tarvek::app {

// [SECTION] Clipboard

namespace {

// run() drops an INCR transfer when its requestor has taken no piece for this many seconds. The
// one-second poll timeout used while transfers exist makes sure this check runs.
constexpr double kStaleTransferSeconds = 15.0;

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A blocking round trip to the server; the result is XCB_ATOM_NONE when there is no reply.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// One picture sent in pieces to a requestor (INCR).
struct Transfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::size_t offset = 0;
    double last = 0.0; // when the requestor last took a piece
};

} // namespace

// The thread's lambda and ImageClipboard share this State through shared_ptr. Only the fields
// marked as shared are touched from both sides.
struct ImageClipboard::State {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    int wake_fd = -1;
    // The largest number of PNG bytes sent in one property change; open() sets it to at least 1.
    std::size_t piece = 0;
    struct {
        xcb_atom_t clipboard, targets, timestamp, incr, png, stamp;
    } atom{};

    // Shared with the UI thread, under `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<ui::ColorImage> incoming;
    // set_image bumps `given` for every picture. The thread sets `handled` to the value of `given`
    // it read while taking a picture, so handled == given means no newer picture is waiting.
    std::uint64_t given = 0, handled = 0; // pictures given / taken up by the thread
    bool owned = false;                   // the last picture is on the clipboard
    bool stop = false;
    std::optional<std::string> failure; // why the last picture given could not be offered, until told
    std::function<void()> on_failure;   // set at open, called without the lock

    // The clipboard thread's own.
    std::shared_ptr<const std::vector<std::uint8_t>> png;
    // The server time at which ownership was taken. answer() refuses requests stamped earlier than
    // this and sends it back for the TIMESTAMP target.
    xcb_timestamp_t owned_since = 0;
    std::vector<Transfer> transfers;
    std::thread thread;

    // Runs only once the thread has joined, or when it never started, so no xcb call can race with
    // the disconnect.
    ~State() {
        if (c) {
            if (window) xcb_destroy_window(c, window);
            xcb_disconnect(c);
        }
        if (wake_fd >= 0) ::close(wake_fd);
    }

    void run();
    void take_image(ui::ColorImage image);
    xcb_timestamp_t server_time();
    void handle(xcb_generic_event_t* e);
    void answer(const xcb_selection_request_event_t& r);
    void next_piece(xcb_window_t window, xcb_atom_t property);
    // PropertyChange reports when a requestor deletes the property, which asks for the next piece.
    // StructureNotify reports when the requestor's window is destroyed. A mask of 0 stops both.
    void watch(xcb_window_t window, bool on) {
        const std::uint32_t mask = on ? XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY : 0;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    }
    void set_owned(bool v) {
        std::lock_guard lock(mutex);
        owned = v;
        changed.notify_all();
    }
    // The picture just taken up could not be offered.
    void fail(std::string why) {
        set_owned(false);
        {
            std::lock_guard lock(mutex);
            failure = std::move(why);
        }
        if (on_failure) on_failure();
    }
};

// On each early return, `s` is the only owner, so the State destructor closes whatever was opened.
std::unique_ptr<ImageClipboard> ImageClipboard::open(const Options& options, std::string* error) {
    auto s = std::make_shared<State>();
    int screen_number = 0;
    s->c = xcb_connect(options.display ? options.display->c_str() : nullptr, &screen_number);
    if (!s->c || xcb_connection_has_error(s->c)) {
        if (error) *error = "cannot connect to the X display";
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(s->c));
    // Walks to the screen named by the display string; screen_number is 0 unless that string names
    // another.
    for (int i = 0; i < screen_number && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        if (error) *error = "the X display has no screen";
        return nullptr;
    }
    // A 1×1 input-only window that exists to own the selection and to receive the property notices
    // server_time waits for.
    s->window = xcb_generate_id(s->c);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(s->c, XCB_COPY_FROM_PARENT, s->window, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    s->atom = {intern(s->c, "CLIPBOARD"), intern(s->c, "TARGETS"),   intern(s->c, "TIMESTAMP"),
               intern(s->c, "INCR"),      intern(s->c, "image/png"), intern(s->c, "TARVEKPP_CLIPBOARD_TIME")};
    // A piece must fit into one request with room for the request's own fields.
    const std::size_t largest = std::size_t(xcb_get_maximum_request_length(s->c)) * 4;
    s->piece = std::max<std::size_t>(
        1, options.piece_bytes.value_or(std::min<std::size_t>(largest - 1024, 1 << 20)));
    s->on_failure = options.on_failure;
    s->wake_fd = ::eventfd(0, EFD_CLOEXEC);
    if (s->wake_fd < 0 || xcb_connection_has_error(s->c)) {
        if (error) *error = "cannot set up the clipboard";
        return nullptr;
    }
    xcb_flush(s->c);
    // The lambda holds its own reference to the State, so it outlives whichever side finishes
    // first.
    s->thread = std::thread([s] { s->run(); });
    return std::unique_ptr<ImageClipboard>(new ImageClipboard(std::move(s)));
}

ImageClipboard::ImageClipboard(std::shared_ptr<State> state) : state_(std::move(state)) {}

// stop is set under the lock and the eventfd is written after it. The thread reads stop on each
// wake before doing any other work.
ImageClipboard::~ImageClipboard() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        state_->changed.notify_all(); // a thread whose connection failed waits on this, not the eventfd
    }
    const std::uint64_t one = 1;
    (void)!::write(state_->wake_fd, &one, sizeof one);
    state_->thread.join();
}

// Only the newest picture is kept. A second call before the thread wakes replaces the first
// picture, yet `given` counts both.
void ImageClipboard::set_image(ui::ColorImage image) {
    {
        std::lock_guard lock(state_->mutex);
        state_->incoming = std::move(image);
        ++state_->given;
        state_->failure.reset(); // only the last picture's outcome is told
        state_->changed.notify_all();
    }
    const std::uint64_t one = 1;
    (void)!::write(state_->wake_fd, &one, sizeof one);
}

std::optional<std::string> ImageClipboard::take_failure() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->failure, std::nullopt);
}

// Returns true only when the thread has taken the latest picture and still owns the clipboard. It
// is false on a timeout, on a failure or after ownership was lost.
bool ImageClipboard::wait_offered(double seconds) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, std::chrono::duration<double>(seconds),
                             [&] { return state_->handled == state_->given; });
    return state_->handled == state_->given && state_->owned;
}

// poll blocks with no timeout while nothing is being sent in pieces. During INCR transfers it
// wakes each second so that stale ones expire.
void ImageClipboard::State::run() {
    const int xfd = xcb_get_file_descriptor(c);
    for (;;) {
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        ::poll(fds, 2, transfers.empty() ? -1 : 1000);
        // Reading resets the eventfd counter, so the next poll can block again.
        if (fds[1].revents & POLLIN) {
            std::uint64_t n = 0;
            (void)!::read(wake_fd, &n, sizeof n);
        }
        std::optional<ui::ColorImage> image;
        std::uint64_t seq = 0;
        {
            std::lock_guard lock(mutex);
            if (stop) return;
            image = std::exchange(incoming, std::nullopt);
            // seq is read in the same locked section that takes `incoming`. A picture given after
            // this leaves given > handled until the next turn of the loop.
            seq = given;
        }
        if (image) {
            take_image(std::move(*image));
            std::lock_guard lock(mutex);
            handled = seq;
            changed.notify_all();
        }
        // Pending events include selection requests and deleted properties that move INCR
        // transfers forward.
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            handle(e);
            std::free(e);
        }
        const double now = now_seconds();
        std::erase_if(transfers, [&](const Transfer& t) { return now - t.last > kStaleTransferSeconds; });
        xcb_flush(c);
        // Once the connection is broken nothing can be served. From then on, each new picture is
        // marked handled and reported as failed right away, until the destructor sets stop.
        if (xcb_connection_has_error(c)) {
            set_owned(false);
            // Nothing more can be served; wait for the end.
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || incoming.has_value(); });
            if (stop) return;
            handled = given;
            incoming.reset();
            failure = "the connection to the X display was lost";
            changed.notify_all();
            lock.unlock();
            if (on_failure) on_failure();
        }
    }
}

// encode_png returning no bytes is treated as failure.
void ImageClipboard::State::take_image(ui::ColorImage image) {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(
        encode_png(image.width, image.height, image.rgba, PngFilter::Up));
    if (bytes->empty()) {
        fail("the picture could not be compressed");
        return;
    }
    // Ownership is taken with a real server time rather than CurrentTime. set_selection_owner has
    // no reply, so a get-owner round trip then confirms whether this window actually became the
    // owner.
    const xcb_timestamp_t time = server_time();
    xcb_set_selection_owner(c, window, atom.clipboard, time);
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom.clipboard), nullptr);
    const bool ours = r && r->owner == window;
    std::free(r);
    if (ours) {
        png = std::move(bytes);
        owned_since = time;
        set_owned(true);
    } else {
        png.reset();
        fail(xcb_connection_has_error(c) ? "the connection to the X display was lost"
                                         : "another program kept the clipboard");
    }
}

// The server's time now: taken from the notice of a property change on our own window.
xcb_timestamp_t ImageClipboard::State::server_time() {
    // Appending zero bytes changes nothing, yet the server still sends a PropertyNotify carrying
    // its current time. Other events that arrive meanwhile are passed to handle() so that requests
    // are not lost. If the connection fails, this returns XCB_CURRENT_TIME.
    xcb_change_property(c, XCB_PROP_MODE_APPEND, window, atom.stamp, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        // Masks out the high bit, which marks events delivered through SendEvent.
        if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            if (p->window == window && p->atom == atom.stamp) {
                const xcb_timestamp_t t = p->time;
                std::free(e);
                return t;
            }
        }
        handle(e);
        std::free(e);
    }
    return XCB_CURRENT_TIME;
}

void ImageClipboard::State::handle(xcb_generic_event_t* e) {
    switch (e->response_type & 0x7f) {
    case XCB_SELECTION_REQUEST:
        answer(*reinterpret_cast<const xcb_selection_request_event_t*>(e));
        break;
    case XCB_SELECTION_CLEAR: {
        const auto* s = reinterpret_cast<const xcb_selection_clear_event_t*>(e);
        // Ignores a clear for another selection or for an owner that is not this window.
        if (s->selection == atom.clipboard && s->owner == window) {
            png.reset(); // transfers under way keep their own reference
            set_owned(false);
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        // A delete on another window means a requestor has consumed a piece. Notices on this
        // window come from server_time's stamp.
        if (p->state == XCB_PROPERTY_DELETE && p->window != window) next_piece(p->window, p->atom);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(e);
        // A destroyed requestor can take no more pieces, so its transfers are dropped.
        std::erase_if(transfers, [&](const Transfer& t) { return t.requestor == d->window; });
        break;
    }
    default:
        break; // errors (a requestor gone meanwhile) and everything else
    }
}

void ImageClipboard::State::answer(const xcb_selection_request_event_t& r) {
    // Obsolete clients give no property: the target's name serves.
    const xcb_atom_t property = r.property != XCB_ATOM_NONE ? r.property : r.target;
    bool ok = false;
    // Refuses requests stamped before ownership; for example, with owned_since at 5000, a request
    // stamped 4990 gets no data.
    const bool current = r.time == XCB_CURRENT_TIME || r.time >= owned_since;
    if (r.selection == atom.clipboard && r.owner == window && png && current) {
        if (r.target == atom.targets) {
            // The three targets answered below. Any other target gets a refusal.
            const xcb_atom_t list[3] = {atom.targets, atom.timestamp, atom.png};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32, 3, list);
            ok = true;
        } else if (r.target == atom.timestamp) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &owned_since);
            ok = true;
        } else if (r.target == atom.png) {
            // A PNG that fits in one piece is sent whole, with no INCR.
            if (png->size() <= piece) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, atom.png, 8,
                                    std::uint32_t(png->size()), png->data());
            } else {
                // In pieces: each one once the requestor has deleted the last, an empty one ends it.
                std::erase_if(transfers, [&](const Transfer& t) {
                    return t.requestor == r.requestor && t.property == property;
                });
                watch(r.requestor, true);
                // The INCR property carries the total size, clamped to 32 bits.
                const std::uint32_t size = std::uint32_t(std::min<std::size_t>(png->size(), UINT32_MAX));
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, r.requestor, property, atom.incr, 32, 1, &size);
                // Starts at offset 0. The first piece is sent only once the requestor deletes the
                // INCR property.
                transfers.push_back({r.requestor, property, png, 0, now_seconds()});
            }
            ok = true;
        }
    }
    // A notify is sent for every request; property None tells the requestor it was refused.
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = ok ? property : xcb_atom_t(XCB_ATOM_NONE);
    xcb_send_event(c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(c);
}

void ImageClipboard::State::next_piece(xcb_window_t requestor, xcb_atom_t property) {
    auto it = std::find_if(transfers.begin(), transfers.end(), [&](const Transfer& t) {
        return t.requestor == requestor && t.property == property;
    });
    if (it == transfers.end()) return;
    // Sends a zero-length piece once the data runs out, which ends the transfer. For example, 2.5
    // MiB with 1 MiB pieces goes out as 1, 1, 0.5 and then 0.
    const std::size_t n = std::min(piece, it->data->size() - it->offset);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, requestor, property, atom.png, 8, std::uint32_t(n),
                        it->data->data() + it->offset);
    it->last = now_seconds();
    if (n == 0) {
        transfers.erase(it);
        // Stops watching the window only when no other transfer to that requestor remains.
        if (std::none_of(transfers.begin(), transfers.end(),
                         [&](const Transfer& t) { return t.requestor == requestor; }))
            watch(requestor, false);
    } else {
        it->offset += n;
    }
    xcb_flush(c);
}

// [SECTION] The shell's side of a copy

bool ClipboardCopies::after_frame(std::optional<ui::ColorImage>& picture) {
    // Returns true only when it leaves a failure of its own for before_frame to report.
    if (!picture) return false;
    ui::ColorImage image = std::move(*picture);
    picture.reset();
    if (!clipboard_) {
        std::string why;
        // Opens on the first picture. clipboard_ stays null on failure, so the next picture tries
        // to open it again.
        clipboard_ = open_ ? open_(&why) : nullptr;
        if (!clipboard_) {
            failure_ = why.empty() ? std::string("the clipboard cannot be reached") : why;
            return true;
        }
    }
    failure_.reset();
    clipboard_->set_image(std::move(image));
    return false;
}

bool ClipboardCopies::before_frame(ui::FrameInput& input) {
    // A failure stored by after_frame is reported first; the thread's failure is asked for only
    // when there is none.
    std::optional<std::string> why = std::exchange(failure_, std::nullopt);
    if (!why && clipboard_) why = clipboard_->take_failure();
    if (!why) return false;
    input.copy_image_failed = std::move(why);
    return true;
}

} // namespace tarvek::app
