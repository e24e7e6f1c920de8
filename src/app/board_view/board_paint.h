#pragma once
// The board view's GPU side: the renderers of the open design and of a compared revision with their
// uploaded parts, and the paint callback that draws a frame's canvas (prepare) and presents it
// (paint).
//
// The frame itself never touches GL (so whole frames run without a window): it queues uploads in
// BoardRenderers, and the first prepare step of a frame, which runs with the window's GL context
// current, makes the renderer when there is none and carries the uploads out.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/board_view/view_state.h"
#include "engine/layer_drawing.h"
#include "render/board_renderer.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

// What a canvas was drawn from; the same key on the next frame means the canvas can be presented as
// it is (hover and idle frames draw no layer again).
struct CanvasKey {
    std::vector<render::LayerDraw> draws;
    std::uint32_t width = 0, height = 0;
    Vec2 centre;
    float mm_per_px = 0.0f;
    float pixels_per_point = 0.0f;
    std::array<float, 4> clear{};
    bool operator==(const CanvasKey& o) const;
};

// One renderer with its parts; a LayerDraw slot indexes `parts`.
struct RendererParts {
    std::optional<render::BoardRenderer> renderer;
    std::vector<render::LayerGpu> parts;
    std::optional<CanvasKey> drawn; // the key of the canvas the renderer holds; none after an upload
    bool adopted = false;           // that canvas was prepared off-screen and has not been shown yet
};

// Which geometry an upload was made from: the lists' addresses and lengths of every part. Drawings
// that were replaced since have new lists, so an equal stamp means the same geometry.
struct PartStamp {
    const void* capsules = nullptr;
    const void* vertices = nullptr;
    const void* indices = nullptr;
    const void* runs = nullptr;
    std::uint64_t capsule_count = 0, vertex_count = 0, index_count = 0, run_count = 0;
    bool operator==(const PartStamp&) const = default;
};
PartStamp stamp_of(const render::GeometryView& part);
std::vector<PartStamp> stamp_parts(std::span<const engine::LayerGeometry* const> parts);

// The request that draws `key`'s canvas of `parts` (the clear colour is the renderer's).
render::CanvasRequest canvas_request(const CanvasKey& key, std::span<const render::LayerGpu> parts);

// The first canvas of a design drawn while it was still being opened, on a GL context sharing objects
// with the window's: the uploaded parts and the canvas, made and finished there, used and deleted here.
struct PreparedCanvas {
    std::vector<PartStamp> stamp;        // what `parts` were uploaded from
    std::vector<render::LayerGpu> parts; // one per part of the design's drawing
    render::CanvasTextures canvas;
    CanvasKey key; // what the canvas shows
};

// A change of a renderer's parts waiting for the GL context, carried out in call order after the
// whole upload: installing or removing the compared renderer, or replacing a range of parts.
struct PartsChange {
    enum class Kind : std::uint8_t { SetCompared, Replace } kind = Kind::Replace;
    std::uint8_t which = 0; // Replace: 0 the open design's renderer, 1 the compared one
    std::uint64_t start = 0, count = 0;
    std::optional<std::vector<engine::LayerGeometry>> geometry; // SetCompared without: remove it
    std::vector<render::PartBounds> bounds; // Replace: the geometry's extents when measured already
    std::array<float, 4> clear{0.0f, 0.0f, 0.0f, 1.0f}; // SetCompared: its clear colour
};

struct BoardRenderers {
    RendererParts current;
    std::optional<RendererParts> compared;
    std::array<float, 4> clear_colour{0.0f, 0.0f, 0.0f, 1.0f}; // the board background, set every frame
    // Geometry waiting for the GL context: the whole part list of the current renderer. It points into
    // the open design's drawings, which are uploaded as they are (no copy): whoever queues it drops it
    // before those drawings go (App::update does at its end).
    std::optional<std::vector<const engine::LayerGeometry*>> pending_upload;
    std::vector<PartsChange> pending_changes;
    // A prepared first canvas: taken by the upload of the drawing it was made from (its parts are then
    // not uploaded again, and a frame asking for its key presents it), else dropped by the next upload.
    std::optional<PreparedCanvas> prepared;
    // A renderer could not be made or could not draw (read by the next frame).
    bool no_gpu = false;
    std::string no_gpu_detail;
    std::uint64_t canvases_drawn = 0;    // draws of the current renderer (tests, idle checks)
    std::uint64_t canvases_prepared = 0; // prepared canvases of the current renderer shown

    // Runs the queued GL work; false when no renderer can be made.
    bool prepare_gl();
    // Makes the renderer before the first design arrives and draws a tiny throwaway canvas with every
    // pipeline, so that the GL driver compiles its shaders while the design is still being read rather
    // than in the frame that shows it. Once per renderer.
    void warm_up();
};

// The paint callback that runs BoardRenderers::warm_up in the prepare phase; it paints nothing.
class WarmUpCallback final : public ui::PaintCallback {
public:
    explicit WarmUpCallback(std::shared_ptr<BoardRenderers> renderers) : renderers_(std::move(renderers)) {}
    void prepare(const ui::PaintInfo&) override { renderers_->warm_up(); }
    void paint(const ui::PaintInfo&) override {}

private:
    std::shared_ptr<BoardRenderers> renderers_;
};

// Installs a compared renderer for `geometry` (a new renderer, its own canvas), or removes it without.
void set_compare_renderer(BoardRenderers& r, std::optional<std::vector<engine::LayerGeometry>> geometry,
                          std::array<float, 4> clear);
// Replaces parts [start, start + count) of renderer `which` by the uploads of `geometry` (`bounds`: their
// extents, one per part, when measured already); nothing when that renderer does not exist.
void replace_layer_geometry(BoardRenderers& r, std::uint8_t which, std::uint64_t start, std::uint64_t count,
                            std::vector<engine::LayerGeometry> geometry,
                            std::vector<render::PartBounds> bounds = {});

// Replaces parts [start, start + count) of `parts` (cut to the list, the sum saturating) by `with`.
template <class T>
void replace_range(std::vector<T>& parts, std::uint64_t start, std::uint64_t count, std::vector<T> with) {
    const std::uint64_t n = parts.size();
    const std::uint64_t s = std::min(start, n);
    const std::uint64_t e = std::min(count > UINT64_MAX - s ? UINT64_MAX : s + count, n);
    parts.erase(parts.begin() + std::ptrdiff_t(s), parts.begin() + std::ptrdiff_t(e));
    parts.insert(parts.begin() + std::ptrdiff_t(s), std::make_move_iterator(with.begin()),
                 std::make_move_iterator(with.end()));
}

struct BoardCallbackOptions {
    std::optional<std::array<float, 4>> background; // replaces the clear colour for this canvas only
    std::uint8_t which = 0;                         // 0 the open design, 1 the compared revision
};

// The paint callback of one canvas; lives for one frame.
class BoardCallback final : public ui::PaintCallback {
public:
    BoardCallback(std::shared_ptr<BoardRenderers> renderers, std::vector<render::LayerDraw> draws,
                  std::uint32_t width, std::uint32_t height, BoardCallbackOptions options, Vec2 centre,
                  float mm_per_px, float pixels_per_point);
    void prepare(const ui::PaintInfo&) override;
    void paint(const ui::PaintInfo&) override;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    float mm_per_px() const { return mm_per_px_; }
    const std::vector<render::LayerDraw>& draws() const { return draws_; }
    std::uint8_t which() const { return options_.which; }

private:
    RendererParts* pair();

    std::shared_ptr<BoardRenderers> renderers_;
    std::vector<render::LayerDraw> draws_;
    std::uint32_t width_, height_;
    BoardCallbackOptions options_;
    Vec2 centre_;
    float mm_per_px_;
    float pixels_per_point_;
    bool drawn_ = false;
};

// Registers a board canvas over `view` (points) clipped to `clip`, at the view's pixel size.
std::shared_ptr<BoardCallback> add_board_callback(ui::UiCtx& ui, ImDrawList* list, const ScreenRect& view,
                                                  const ScreenRect& clip,
                                                  std::shared_ptr<BoardRenderers> renderers,
                                                  std::vector<render::LayerDraw> draws,
                                                  BoardCallbackOptions options, const ViewPose& pose);

} // namespace tarvek::app
