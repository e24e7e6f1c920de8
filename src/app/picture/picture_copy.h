#pragma once
// Copying a view as a picture: the copy menu, the hand-over of a captured scene, its off-screen render
// on the GPU and the read-back, and the pixel operations of the copy.
//
// Call flow (one copy; each step in a later frame than the one before):
//   request (Ctrl+C, "shell.copy", View menu)  -> PictureCopy::menu set at the pointer
//   copy_menu: a tile clicked                   -> choose_picture: Chosen(target, armed)
//   the application draws the scene every frame -> queue_picture: first scene dropped (disarmed),
//                                                  next one -> Pending(request)
//   render_picture (first thing of a frame)     -> drawn off-screen, read-back started: InFlight
//   render_picture (later frames, polling)      -> Ready(picture, message) or Failed(text); Idle again
// The UI thread never waits for the GPU: one frame submits, later frames poll.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>

#include "app/board_view/view_state.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

// What the user chose in the copy menu.
struct PictureTarget {
    std::uint8_t print_ready = 0;   // 1: on a transparent background (a "Print" tile)
    std::uint8_t standard_size = 0; // 1: the preferences' standard size, 0: as large as on screen
    bool operator==(const PictureTarget&) const = default;
};

enum class PictureBackground : std::uint8_t {
    AsRendered = 0,  // cleared to opaque white, pixels used as rendered
    Transparent = 2, // cleared to transparent black, then unpremultiplied
};

// The picture handed around: straight-alpha RGBA rows from the top left.
using Picture = ui::ColorImage;

// The captured paint commands of a scene with the picture's top left at the origin, and the paint
// callbacks they call (owned here, so the scene outlives the frame it was drawn in).
struct PictureScene {
    struct ListDeleter {
        void operator()(ImDrawList* list) const;
    };
    std::vector<std::unique_ptr<ImDrawList, ListDeleter>> lists; // drawn in order
    std::vector<std::unique_ptr<ui::UiCtx::PaintEntry>> entries;

    // Takes a copy of `list`'s commands, moved by `offset` points, with its paint callbacks.
    void add_list(const ImDrawList& list, ImVec2 offset);
};

// The scene handed to queue_picture.
struct PictureRequest {
    std::shared_ptr<PictureScene> shapes;
    std::string message;                 // shown when the copy succeeds
    std::uint32_t width = 1, height = 1; // pixels, both at least 1
    float pixels_per_point = 1.0f;
    PictureBackground background = PictureBackground::AsRendered;
};

// Answered by the GPU side once the read-back buffer can be read: none until then, true when mapped,
// false when mapping failed. Shared with whoever delivers the answer; its lock is held for nothing else.
struct ReadbackCell {
    std::mutex mutex;
    std::optional<bool> mapped;
};

// The buffer a rendered picture is copied into, until it has been read.
class PictureReadback {
public:
    virtual ~PictureReadback() = default;
    // The whole buffer's bytes once mapped; none when they cannot be had.
    virtual std::optional<std::span<const std::uint8_t>> mapped_bytes() = 0;
    virtual void unmap() = 0;
};

// Colour formats a window may draw in, by the names the GPU layer gives them.
enum class ColourFormat : std::uint8_t {
    Rgba8Unorm,
    Bgra8Unorm,
    Rgba8UnormSrgb,
    Bgra8UnormSrgb,
    Rgb10a2Unorm
};
std::string_view colour_format_name(ColourFormat format);

// The window's GPU render state as the picture copy uses it.
class PictureGpu {
public:
    virtual ~PictureGpu() = default;
    virtual ColourFormat target_format() const = 0;
    // The largest side of a 2D texture (and of a render target) on this device.
    virtual std::uint32_t max_texture_side() const = 0;
    // Rows of the read-back run from the bottom of the picture up (GL's framebuffer order).
    virtual bool rows_bottom_up() const { return false; }
    // Draws the scene with the window's UI renderer into a new target of request.width × height in the
    // target format, cleared to transparent black for a transparent background and to opaque white
    // otherwise; copies it into a new buffer of `padded_row` × height bytes and asks for the buffer to
    // be mapped for reading, answering `on_mapped` from a later poll. None when that could not start.
    virtual std::unique_ptr<PictureReadback> render(ui::UiCtx& ui, const PictureRequest& request,
                                                    std::uint32_t padded_row,
                                                    std::function<void(bool)> on_mapped) = 0;
    // Delivers the answers of finished read-backs; never waits.
    virtual void poll() = 0;
};

namespace picture_state {
struct Idle {};
struct Chosen {
    PictureTarget target;
    bool armed = true; // the next scene handed over is dropped (it was drawn in the frame of the click)
};
struct Pending {
    PictureRequest request;
};
struct InFlight {
    std::string message;
    std::unique_ptr<PictureReadback> buffer;
    std::shared_ptr<ReadbackCell> cell;
    std::uint32_t width = 0, height = 0;
    std::uint32_t padded_row = 0; // bytes per row of the buffer
    std::uint8_t swap = 0;        // 1: blue before red in each pixel
    std::uint8_t bottom_up = 0;   // 1: the buffer's first row is the picture's last
    PictureBackground background = PictureBackground::AsRendered;
};
} // namespace picture_state

// The picture copy of one window, owned by the UI thread.
struct PictureCopy {
    std::variant<picture_state::Idle, picture_state::Chosen, picture_state::Pending, picture_state::InFlight>
        state;
    std::optional<Vec2> menu; // where the copy menu is open (points); none: closed

    bool idle() const { return std::holds_alternative<picture_state::Idle>(state); }
    const PictureTarget* chosen() const {
        const auto* c = std::get_if<picture_state::Chosen>(&state);
        return c ? &c->target : nullptr;
    }
};

// What the copy menu shows besides the state.
struct CopyMenuArgs {
    std::string view_label;              // "the board view" or "the 3D view"
    std::uint32_t standard_width = 1600; // the preference, as stored
    std::uint32_t standard_height = 1200;
};

// The copy menu when it is open: closes it on a press outside or Escape, records a clicked tile.
void copy_menu(PictureCopy& state, ui::UiCtx& ui, const CopyMenuArgs& args);
// Records a choice: the menu closes, whatever was under way is dropped, the next frame draws the scene.
void choose_picture(PictureCopy& state, ui::UiCtx& ui, PictureTarget target);
// The texts of one tile.
std::string copy_tile_label(PictureTarget target);
std::string copy_tile_hover(const CopyMenuArgs& args, PictureTarget target);

// Hands over this frame's scene (none: nothing to copy).
void queue_picture(PictureCopy& state, ui::UiCtx& ui, std::optional<PictureRequest> request);

struct PictureFailed {
    std::string text;
};
struct PictureReady {
    Picture picture;
    std::string message;
};
using PictureResult = std::variant<std::monostate, PictureFailed, PictureReady>;

// First thing in every frame: renders a pending scene or looks whether its read-back has come back.
PictureResult render_picture(PictureCopy& state, ui::UiCtx& ui, PictureGpu* gpu);
// The read-back's answer: stored in the cell, and a frame is asked for to collect it.
void on_readback_mapped(const std::shared_ptr<ReadbackCell>& cell, ui::UiCtx& ui, bool mapped);

// The picture's pixels out of read-back rows of `padded_row` bytes (the last row may be shorter): the
// first width × 4 bytes of each row long enough, red and blue swapped back with `swap`, rows reversed
// with `bottom_up`. Fewer than width × height pixels when rows are missing.
std::vector<std::uint8_t> picture_rows(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                       std::uint32_t padded_row, bool swap, bool bottom_up);

// Premultiplied to straight alpha.
Picture unpremultiply(const Picture& picture);
// `source` over `destination` at (x, y) pixels with `opacity` (straight alpha), only where they overlap.
void blend_picture(Picture& destination, const Picture& source, std::uint32_t x, std::uint32_t y,
                   float opacity);
// "The board view copied as a picture: 1600 × 1200 px", with the target's suffix.
std::string picture_target_label(std::string_view view, PictureTarget target, std::uint32_t width,
                                 std::uint32_t height);
// Where the application may list further draw lists that belong to a scene being drawn.
ImGuiID picture_layers_id();

} // namespace tarvek::app
