#pragma once
// Coverage masks drawn on helper threads. On a software rasteriser the vertex work and binning of a
// draw run on the thread that issues it, so a canvas of many heavy parts is bound by one thread. Each
// helper thread holds a GL context sharing the renderer's objects (buffers, programs, textures) and
// draws whole masks of the canvas's parts into a ring of mask textures; the renderer's own thread
// composites them in draw-list order as they become ready. The passes, their state and their
// scissors are those of the serial path, so the pixels are the same.
//
//   start(jobs)  -> helpers take jobs in order: wait until their ring slot was composited (fence),
//                   clear what the slot's last mask wrote, draw the part, fence, publish
//   mask(j)      -> the renderer waits for job j's fence and composites from the returned texture
//   composited(j)-> a fence after that composite frees the slot for job j + ring size
//   finish()     -> after the last composite: every job is done; leftover fences go
//
// Everything but the helper threads' own drawing runs on the renderer's thread, with its context
// current.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "render/board_renderer.h"
#include "render/canvas_passes.h"
#include "render/headless_gl.h"

namespace tarvek::render {

// One mask to draw: the part and the pixels it is cut to.
struct CoverageJob {
    const LayerGpu* part = nullptr;
    PixelRect area;
};

class ParallelCoverage {
public:
    // Starts one helper thread per context (each made current there). `set` names programs of the
    // renderer's context, which the contexts share.
    ParallelCoverage(std::vector<HeadlessGl> contexts, const CoveragePipelines& set);
    ~ParallelCoverage();
    ParallelCoverage(const ParallelCoverage&) = delete;
    ParallelCoverage& operator=(const ParallelCoverage&) = delete;

    std::size_t helpers() const { return threads_.size(); }

    // Hands the jobs of one canvas of w × h pixels to the helpers. The previous canvas must be
    // finished, and the GPU work that read its masks complete.
    void start(std::span<const CoverageJob> jobs, std::uint32_t w, std::uint32_t h, const GlobalsData& g);
    // Waits until job j's mask is drawn; its texture (the mask is zero outside the job's area).
    GLuint mask(std::size_t j);
    // Job j's mask was composited (its reads are queued): the slot may be drawn again once they ran.
    void composited(std::size_t j);
    // After the last composite of the canvas.
    void finish();

    // Draws `part`'s mask within `area` into `texture` (w × h, R8, made on the calling thread's
    // context) on a helper, apart from any canvas; the texture is cleared whole first.
    void draw_apart(const LayerGpu& part, PixelRect area, GLuint texture, std::uint32_t w, std::uint32_t h,
                    const GlobalsData& g);
    // Waits until every mask drawn apart is finished on the GPU.
    void wait_apart();

private:
    struct Slot {
        GlTexture texture;
        PixelRect written;          // the texture is zero outside this rectangle
        GLsync last_read = nullptr; // the last canvas's composite of it, if still to be waited for
    };
    struct Apart {
        const LayerGpu* part = nullptr;
        PixelRect area;
        GLuint texture = 0;
        std::uint32_t width = 0, height = 0;
        GlobalsData globals{};
        GLsync made = nullptr; // the caller's uploads and the texture, on its context
    };
    void run(std::size_t index); // a helper thread, its context current
    void warm_up(const VertexLayouts& layouts, GLuint globals) const;

    std::vector<HeadlessGl> contexts_;
    CoveragePipelines set_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::uint64_t generation_ = 0;       // one per canvas
    std::uint64_t slots_generation_ = 0; // changes when the slots' textures are made anew
    std::vector<CoverageJob> jobs_;
    std::size_t next_ = 0;      // the next job a helper takes
    std::vector<GLsync> drawn_; // per job: the helper's fence once drawn
    std::vector<GLsync> read_;  // per job: the renderer's fence after compositing it
    std::uint32_t width_ = 0, height_ = 0;
    GlobalsData globals_{};
    std::vector<Slot> slots_;
    std::vector<Apart> apart_;       // masks apart not yet taken by a helper
    std::size_t apart_drawing_ = 0;  // taken and not yet published
    std::vector<GLsync> apart_done_; // drawn, their fences still to be waited for
};

} // namespace tarvek::render
