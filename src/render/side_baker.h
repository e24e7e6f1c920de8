#pragma once
// Board sides baked on a thread of their own, with a GL context that shares the window's objects, so
// that the window's frames go on while a bake runs (on a software rasteriser a bake takes a second or
// more). Jobs carry a sequence number: only the newest job's result is ever handed out, a job that
// was replaced stops at its next entry, and whatever a dropped job made is deleted.
//
//   window thread (its context current)      bake thread (the baker's context current)
//   copy_parts(parts, sides)                 -
//   SideBaker::submit(job)  fence, flush ->  waits for the fence; per side: bake_side_with in slices,
//                                            each finished before the next; publish (or drop when
//                                            stale); on_ready()
//   SideBaker::take(sequence)            <-  the sides, once
//
// The job owns copies of the parts it reads, and the baker a board renderer of its own (its context's
// programs, samplers and vertex arrays), so the window may replace or delete anything of its own at
// any time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "engine/side_bake.h"
#include "render/board_renderer.h"
#include "render/canvas_passes.h"
#include "render/headless_gl.h"

namespace tarvek::render {

// One side of a bake job: a BakeRequest without the parts, holding its entries.
struct SideBakeJob {
    std::vector<BakeLayer> entries;
    std::uint32_t width = 1, height = 1;
    std::array<float, 4> clear{0, 0, 0, 0};
    std::array<float, 2> centre{0.0f, 0.0f};
    float mm_per_px = 1.0f;
    // The request over `parts`.
    BakeRequest request(std::span<const LayerGpu> parts) const;
};

// The two sides' jobs (top, then bottom) over an image of `size`, from the open design's side lists.
std::vector<SideBakeJob> side_bake_jobs(std::span<const engine::SideBake> sides, const BakeSize& size);

struct BakeJob {
    std::uint64_t sequence = 0;     // above 0; a later job has a larger one
    std::vector<LayerGpu> parts;    // copy_parts: owned by the job
    std::vector<SideBakeJob> sides; // baked in this order
};

// Copies, on the calling thread's context, of the parts that `sides` name (other slots stay empty):
// what a job reads then belongs to it alone.
std::vector<LayerGpu> copy_parts(std::span<const LayerGpu> parts, std::span<const SideBakeJob> sides);

// The finished bake of one job: per side, its image or none (that side failed).
struct BakeOutcome {
    std::uint64_t sequence = 0;
    std::vector<std::optional<BakedSide>> sides;
};

// The job's sides baked on the calling thread with `renderer`, whose context is current: where no
// baker can be had.
BakeOutcome bake_here(const BoardRenderer& renderer, std::uint64_t sequence, std::span<const LayerGpu> parts,
                      std::span<const SideBakeJob> sides);

class SideBaker {
public:
    // Starts the bake thread with `gl` (HeadlessGl::make_sharing_current of the window's context), which
    // makes its board renderer there without the caller waiting for it. `on_ready` runs on the bake
    // thread after each published result, and when the thread gives up (it wakes the window);
    // `before_job` runs there before each job (tests hold jobs with it). None when no thread can be
    // started; failed() tells when the context cannot be made current on the thread or the renderer
    // cannot be made (jobs then give no result: the caller bakes them itself).
    static std::unique_ptr<SideBaker> start(HeadlessGl gl, std::function<void()> on_ready,
                                            std::function<void()> before_job = {});
    // Stops the running job at its next entry and joins the thread; nothing is handed out any more.
    ~SideBaker();
    SideBaker(const SideBaker&) = delete;
    SideBaker& operator=(const SideBaker&) = delete;

    // Queues `job` (the caller's context current): it replaces a queued job, and one that is running
    // stops at its next entry. A fence after the caller's work so far guards the parts it reads.
    void submit(BakeJob job);
    // Calls off every job and drops a result not yet taken.
    void cancel();
    // The result of job `sequence`, once; none while it runs or when it was dropped. Another job's
    // result found here is dropped (deleted on the caller's context).
    std::optional<BakeOutcome> take(std::uint64_t sequence);
    // Waits until job `sequence` is over (or the thread gave up), then take(sequence).
    std::optional<BakeOutcome> wait(std::uint64_t sequence);
    // The thread could not make its context current or its renderer: it bakes nothing.
    bool failed() const;

private:
    SideBaker(HeadlessGl gl, std::function<void()> on_ready, std::function<void()> before_job);
    void run();                                          // the bake thread, its context current
    std::optional<BakeOutcome> bake(const BakeJob& job); // none when given up

    HeadlessGl gl_;
    std::optional<BoardRenderer> renderer_; // of gl_, made and deleted on the bake thread
    std::function<void()> on_ready_, before_job_;
    std::thread thread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    bool failed_ = false;                  // set by the thread when it gives up before its first job
    std::atomic<std::uint64_t> wanted_{0}; // the job whose result is wanted (0: none)
    std::uint64_t over_ = 0;               // the last job that finished or was given up
    std::optional<BakeJob> queued_;
    GLsync queued_fence_ = nullptr; // the window's work before queued_ was submitted
    std::optional<BakeOutcome> ready_;
};

} // namespace tarvek::render
