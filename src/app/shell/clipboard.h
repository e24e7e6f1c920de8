#pragma once
// Pictures on the system clipboard under X11. GLFW handles only text, so the window shell keeps a
// connection of its own to the X server, with a hidden window that owns the CLIPBOARD selection while
// it holds a picture. A thread of its own answers other programs' requests, as "image/png" (the
// picture encoded with zlib) and "TARGETS"; a PNG larger than one request goes out in pieces (the
// INCR protocol). It serves until another program takes the clipboard or the shell closes.
//
//   auto cb = ImageClipboard::open();       // none without an X display
//   cb->set_image(picture);                 // encoded and offered on the clipboard's thread
//   cb->take_failure();                     // later: why it could not be offered, if it could not
//
// Its own XCB connection reports errors (a requestor gone meanwhile) as values, so nothing here can
// end the program or disturb GLFW's connection.
//
// ClipboardCopies is the shell's side of a copy: after a frame it hands the frame's picture to the
// clipboard (opened on the first copy, and again on a later one while it cannot be); before a frame it
// puts why a copy failed into the frame's input, where the application shows it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/ui_ctx.h"

namespace tarvek::app {

// Where the shell puts copied pictures: the X clipboard, or a stand-in in tests.
class PictureClipboard {
public:
    virtual ~PictureClipboard() = default;
    // Puts the picture on the clipboard; the work may finish later, on another thread.
    virtual void set_image(ui::ColorImage image) = 0;
    // Why the last picture given could not be put on the clipboard, once; none while it is there, on
    // its way, or already told.
    virtual std::optional<std::string> take_failure() = 0;
};

class ImageClipboard final : public PictureClipboard {
public:
    struct Options {
        std::optional<std::string> display; // none: $DISPLAY
        // Data larger than this goes out in INCR pieces of this size (none: what one request holds).
        std::optional<std::size_t> piece_bytes;
        // Called on the clipboard's thread once a picture has failed (the shell wakes its loop).
        std::function<void()> on_failure;
    };
    // Connects to the X server; none (with the reason in `error`) when that fails.
    static std::unique_ptr<ImageClipboard> open(const Options& options, std::string* error = nullptr);
    static std::unique_ptr<ImageClipboard> open() { return open(Options{}); }
    ~ImageClipboard();
    ImageClipboard(const ImageClipboard&) = delete;
    ImageClipboard& operator=(const ImageClipboard&) = delete;

    // Puts the picture on the clipboard: encoded and offered on the clipboard's thread.
    void set_image(ui::ColorImage image) override;
    std::optional<std::string> take_failure() override;
    // Waits until the last picture given is offered (or failed to be); true when it is offered and
    // still ours. For tests.
    bool wait_offered(double seconds);

    struct State;

private:
    explicit ImageClipboard(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// The shell's side of copying pictures.
class ClipboardCopies {
public:
    // Opens the clipboard, or gives none with the reason in `error`.
    using Opener = std::function<std::unique_ptr<PictureClipboard>(std::string* error)>;
    explicit ClipboardCopies(Opener open) : open_(std::move(open)) {}

    // After a frame: its picture (taken out of `picture`) goes to the clipboard, which is opened first
    // when there is none yet. True when a failure waits for the next frame.
    bool after_frame(std::optional<ui::ColorImage>& picture);
    // Before a frame: why the last copy failed, into the frame's input; true when it put one there.
    bool before_frame(ui::FrameInput& input);
    // Closes the clipboard (the picture on it goes).
    void close() { clipboard_.reset(); }

private:
    Opener open_;
    std::unique_ptr<PictureClipboard> clipboard_;
    std::optional<std::string> failure_; // of a copy that found no clipboard
};

} // namespace tarvek::app
