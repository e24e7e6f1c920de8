#pragma once
// A board canvas kept between frames and redrawn in pieces, for a GPU too slow to draw a whole board
// within a frame (a software rasteriser): each frame draws as many draw-list entries of the next canvas
// as its time allows, each finished on the GPU before the next is started, while the last finished
// canvas is shown moved and scaled to where the current view puts it.
//
//   per frame:  aim(target)                      the canvas the view wants now
//               step(renderer, parts, budget)    pieces of the pending canvas until the time is spent
//               present(renderer, view)          the kept canvas placed in the view (the host's
//                                                framebuffer bound, its scissor kept)

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "render/board_renderer.h"

namespace tarvek::render {

// What one canvas shows: its draw list, its frame and the pixels per point its fill modes use.
struct CanvasTarget {
    std::vector<LayerDraw> draws;
    CanvasFrame frame;
    float pixels_per_point = 1.0f;
    bool operator==(const CanvasTarget&) const = default;
};

// The rectangle of `view` pixels (GL orientation: x right, y up from the bottom row) that a canvas
// drawn at `drawn` covers when shown in `view`; it may reach beyond the view's edges.
struct Placement {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Placement place_canvas(const CanvasFrame& drawn, const CanvasFrame& view);

class KeptCanvas {
public:
    // The canvas the view wants now. A pending canvas of the same draw list, size and pixels per point
    // goes on: finished for its own view it is still nearer than the kept one, and the next is started
    // after it. One of other layers or colours, or of another size, starts again.
    void aim(const CanvasTarget& target);
    // The kept canvas shows what was aimed at: nothing is left to draw.
    bool done() const;
    // A canvas is being drawn.
    bool drawing() const { return pending_.has_value(); }
    // What the kept canvas shows; none before the first canvas is finished.
    const std::optional<CanvasTarget>& kept() const { return kept_; }

    // Draws pieces of the pending canvas, starting one for the aimed target when none is pending and
    // the kept one differs, until `budget` has passed or the canvas is finished: at least one piece per
    // call; a further one only when its cost, as measured the last time its slot was drawn, still fits.
    // A piece is an entry, or a share of a heavy entry's primitives sized to the time left (an entry
    // of unknown cost is first drawn in a share of its own), so that a layer that takes longer than a
    // frame is drawn over several. A budget without bound (infinite) draws what is left of the canvas
    // in one go, for a view with nothing else to do: the entries left in one request and one wait for
    // the GPU, where pieces would each wait (and the first board comes sooner); their costs stay as
    // they were. True when a canvas was finished (it is then the kept one).
    Result<bool, NoGpu> step(BoardRenderer& renderer, std::span<const LayerGpu> parts,
                             std::chrono::duration<double, std::milli> budget);

    // Draws the kept canvas into the bound framebuffer where `view` puts it, sampled smoothly unless it
    // lands pixel for pixel; before the first one is finished, the pending canvas as far as it is drawn.
    // False when there is nothing to show or it cannot be placed (a viewport beyond GL's limits).
    bool present(const BoardRenderer& renderer, const CanvasFrame& view) const;

    // Drops every canvas (the renderer's parts were replaced); the next step starts afresh.
    void reset();

private:
    // The request that draws primitives [from, to) of entry `next_` of the pending canvas.
    CanvasRequest request(std::span<const LayerGpu> parts, std::uint64_t from = 0,
                          std::uint64_t to = UINT64_MAX) const;
    // Runs that piece of entry `next_` and waits for the GPU to finish it.
    Result<void, NoGpu> draw_entry(BoardRenderer& renderer, std::span<const LayerGpu> parts,
                                   std::uint64_t from, std::uint64_t to);
    // Draws what is left of the pending canvas (the rest of entry `next_`, then every later entry in one
    // request), waits for the GPU once and keeps the canvas.
    Result<void, NoGpu> draw_rest(BoardRenderer& renderer, std::span<const LayerGpu> parts);
    // Where the next piece of entry `next_` (of `total` primitives, the whole entry costing `cost_ms`,
    // 0 when unknown) ends for `left_ms` of the frame's time.
    std::uint64_t piece_end(std::uint64_t total, double cost_ms, double left_ms) const;
    void finish(BoardRenderer& renderer);

    std::optional<CanvasTarget> target_;  // what the view wants, set by aim
    std::optional<CanvasTarget> pending_; // being drawn into the renderer's canvas
    std::size_t next_ = 0;                // the pending canvas's next entry
    std::uint64_t drawn_ = 0;             // primitives of entry `next_` drawn so far (it is in pieces)
    std::optional<CanvasTarget> kept_;    // what `textures_` shows
    std::optional<CanvasTextures> textures_;
    std::vector<double> cost_ms_; // per slot, what its whole entry took the last time (0: unknown), a
                                  // piece's time scaled by the entry's primitives over the piece's
};

} // namespace tarvek::render
