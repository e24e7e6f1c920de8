#pragma once
// Pictures on the system clipboard under X11. GLFW handles only text, so the window shell keeps a
// connection of its own to the X server, with a hidden window that owns the CLIPBOARD selection while
// it holds a picture. A thread of its own answers other programs' requests, as "image/png" (the
// picture encoded with zlib) and "TARGETS"; a PNG larger than one request goes out in pieces (the
// INCR protocol). It serves until another program takes the clipboard or the shell closes.
//
//   auto cb = ImageClipboard::open();       // none without an X display
//   cb->set_image(picture);                 // encoded and offered on the clipboard's thread
//
// Its own XCB connection reports errors (a requestor gone meanwhile) as values, so nothing here can
// end the program or disturb GLFW's connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/ui_ctx.h"

namespace tarvek::app {

// An 8-bit RGBA PNG of width × height pixels (rows from the top left, straight alpha); empty when
// the sizes do not match the pixels or zlib fails.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba);

class ImageClipboard {
public:
    struct Options {
        std::optional<std::string> display; // none: $DISPLAY
        // Data larger than this goes out in INCR pieces of this size (none: what one request holds).
        std::optional<std::size_t> piece_bytes;
    };
    // Connects to the X server; none (with the reason in `error`) when that fails.
    static std::unique_ptr<ImageClipboard> open(const Options& options, std::string* error = nullptr);
    static std::unique_ptr<ImageClipboard> open() { return open(Options{}); }
    ~ImageClipboard();
    ImageClipboard(const ImageClipboard&) = delete;
    ImageClipboard& operator=(const ImageClipboard&) = delete;

    // Puts the picture on the clipboard: encoded and offered on the clipboard's thread.
    void set_image(ui::ColorImage image);
    // Waits until the last picture given is offered (or failed to be); true when it is offered and
    // still ours. For tests.
    bool wait_offered(double seconds);

    struct State;

private:
    explicit ImageClipboard(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace tarvek::app
