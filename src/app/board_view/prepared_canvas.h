#pragma once
// The first board canvas of a design drawn while the design is still being opened.
//
// The open job knows the drawings and the board's box before it ends (the net labels and hit-test grids
// come last), and the board view's first frame of a new design is predictable: the default layer
// colours and visibility, the board fitted to the view, the window's theme. So the job draws that canvas
// on a GL context of its own that shares objects with the window's, beside its last stages, and hands
// the uploaded parts and the finished canvas over with its result (BoardRenderers::prepared). The frame
// that installs the design then takes the parts instead of uploading them, and presents the canvas when
// it asks for exactly what was drawn (CanvasKey); anything else draws as usual.
//
//   UI thread:  CanvasPrep::set_context(shared context)   once the window's context exists
//               CanvasPrep::set_view(FirstView)            each frame while a design is being opened
//   job thread: CanvasPrep::run(sequence, design, rest)    runs `rest` while the canvas is drawn
//   UI thread:  renderers.prepared = CanvasPrep::take(sequence)   when its result is installed

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "app/board_view/board_paint.h"
#include "app/board_view/view_state.h"
#include "app/prefs.h"
#include "app/view_setup.h"
#include "base/stop.h"
#include "engine/draw_list.h"
#include "engine/open_design.h"
#include "render/headless_gl.h"

namespace tarvek::app {

// What the first frame of a newly opened design will show, as the window knows it before the design
// arrives.
struct FirstView {
    ScreenRect view;                                    // the board view's area (points)
    float pixels_per_point = 1.0f;                      // the window's
    std::array<float, 4> clear{0.0f, 0.0f, 0.0f, 1.0f}; // the board background of the theme
    Palette palette = Palette::Soft;
    bool negative_as_written = false;
    bool operator==(const FirstView&) const = default;
};

// The draw-list input of the open design's own layers (no selection, marks or outlines set).
engine::DrawListInput design_draw_input(const engine::OpenDesign& design, std::span<const LayerView> views,
                                        std::size_t current_layer, LayerFocus focus,
                                        const FillSettings& fills, Palette palette);

// Where the first canvas of a design of `extent`, drawn around `origin`, looks in `first` (the board
// fitted); none without an extent to fit.
std::optional<render::CanvasFrame> first_canvas_frame(const board::BoundingBox& extent, board::Point origin,
                                                      const FirstView& first);

// The key of the first canvas of `design` in `first` (defaults, board fitted); none when the design
// brings a stored view or has no extent to fit.
std::optional<CanvasKey> first_canvas_key(const engine::OpenDesign& design, const FirstView& first);

// Draws `key`'s canvas of `parts` on `gl` (made current here, released after) with `renderer`, which
// belongs to `gl` (made here when there is none), the GPU work finished; none when the context or the
// renderer fails, or once `stop` is asked (the drawing gives up between pieces of the draw list).
std::optional<PreparedCanvas> draw_prepared_canvas(const render::HeadlessGl& gl,
                                                   std::unique_ptr<render::BoardRenderer>& renderer,
                                                   std::span<const engine::LayerGeometry* const> parts,
                                                   const CanvasKey& key, const StopToken& stop = {});

// When the job's preparation ran (for benchmarks): its start, the canvas finished, the end (the job's
// last stages done too), and whether it drew a canvas; with masks drawn ahead, when the load ended and
// how many masks were drawn ahead.
struct PrepTimes {
    std::chrono::steady_clock::time_point start, canvas_done, end;
    bool drawn = false;
    std::optional<std::chrono::steady_clock::time_point> loaded;
    std::size_t masks_ahead = 0;
};

class CanvasPrep : public std::enable_shared_from_this<CanvasPrep> {
public:
    CanvasPrep() = default;
    CanvasPrep(const CanvasPrep&) = delete;
    CanvasPrep& operator=(const CanvasPrep&) = delete;
    ~CanvasPrep();

    // Takes the context and readies a renderer on it on a thread of its own (its shaders compiled while
    // the design is still being read); a job waits for that before drawing.
    void set_context(render::HeadlessGl gl);
    void set_view(std::optional<FirstView> first);
    // A watcher for the load of a design job (engine::load_design's): once the design's layers are
    // known it takes the context and, on a thread of its own, uploads each layer's drawing as soon as
    // it is complete and draws the masks of the first canvas's shown layers, so that run() has little
    // left to draw. Without a context or a view, or with negative layers drawn as written, it does
    // nothing. Once `stop` is asked it uploads and draws no more.
    std::shared_ptr<engine::DrawingWatcher> watch(StopToken stop = {});
    // On the job thread: the design's first canvas is drawn on another thread while `rest` runs here.
    // Without a context, a view or a canvas to draw, `rest` alone runs. The negative-layer drawing is
    // switched to the view's first (that is what the design's installation does). Waits for both.
    // `watcher`, from watch() and given to the load, holds what was drawn ahead. Once `stop` is asked
    // the canvas is given up (the job's result is dropped anyway) and only `rest` is waited for.
    void run(std::uint64_t sequence, engine::OpenDesign& design, const std::function<void()>& rest,
             engine::DrawingWatcher* watcher = nullptr, const StopToken& stop = {});
    // The canvas prepared by job `sequence`, once; none for another job.
    std::optional<PreparedCanvas> take(std::uint64_t sequence);
    std::optional<PrepTimes> last_times() const;
    // Until no thread readies or draws on the context (at most `limit`): the window's GL must outlive
    // every context that shares it, and a rasteriser on the CPU tears its shader compiler down with it.
    void wait_until_idle(std::chrono::milliseconds limit);
    // Whether watch() draws ahead, for every CanvasPrep (benchmarks compare without).
    static inline std::atomic<bool> draw_ahead{true};

private:
    class Ahead;
    // What a job takes for its drawing: the context, its renderer and the view, once the warm-up is
    // over; the canvas of a job whose result was dropped is deleted in the share group. False without a
    // context or a view.
    bool take_context(std::optional<render::HeadlessGl>& gl, std::unique_ptr<render::BoardRenderer>& renderer,
                      std::optional<FirstView>& first);
    void give_back(render::HeadlessGl gl, std::unique_ptr<render::BoardRenderer> renderer);

    mutable std::mutex mutex_;
    std::condition_variable context_back_;            // the warm-up ended or a thread gave the context back
    bool warming_ = false;                            // the context is being readied
    bool had_context_ = false;                        // set_context was given one
    std::optional<render::HeadlessGl> context_;       // absent while a job or the warm-up uses it
    std::unique_ptr<render::BoardRenderer> renderer_; // of `context_`: deleted only with it current
    std::optional<FirstView> view_;
    std::optional<std::pair<std::uint64_t, PreparedCanvas>> ready_;
    std::optional<PrepTimes> times_;
};

} // namespace tarvek::app
