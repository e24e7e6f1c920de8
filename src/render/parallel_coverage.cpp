/*
 * Draws coverage masks on helper GL contexts, one thread per context, while the rendering thread
 * composites the finished masks. start publishes a job list and shared globals, and sizes a ring
 * of R8 textures with two slots per helper. Helpers claim jobs in order, draw job j into slot j %
 * slot count, and post a fence in drawn_. mask(j) waits for that fence; composited(j) posts a read
 * fence that lets job j + slot count reuse the slot; finish carries unused read fences over to the
 * next canvas. draw_apart and wait_apart queue one-off masks into caller textures. One mutex and
 * one condition variable guard all of this shared state.
 */
#include "render/parallel_coverage.h"

#include <algorithm>
#include <future>
#include <utility>

namespace tarvek::render {

namespace {

// Ring slots per helper: a helper can draw its next mask while the renderer composites the last one.
constexpr std::size_t kSlotsPerHelper = 2;

// Attaches level 0 of the texture as colour and leaves the new framebuffer bound; warm_up and the
// apart path draw into it without binding it again.
GlFramebuffer framebuffer_over(GLuint texture) {
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    glBindFramebuffer(GL_FRAMEBUFFER, id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    return GlFramebuffer(id);
}

} // namespace

// Waits with no flush flag, so every caller flushes after creating its fence. The loop exits on
// any result other than a timeout, and the fence is deleted, so each fence may be waited on only
// once.
void wait_for_fence(GLsync fence) {
    while (glClientWaitSync(fence, 0, 1'000'000'000) == GL_TIMEOUT_EXPIRED) {
    }
    glDeleteSync(fence);
}

// A throwaway mask of every coverage pipeline, so that the driver compiles this context's shader
// variants now rather than in the first frame that needs them.
void ParallelCoverage::warm_up(const VertexLayouts& layouts, GLuint globals) const {
    // Small geometry that touches both capsules and triangles (one triangle in each winding)
    // through two runs that differ in their last field.
    engine::LayerGeometry g;
    g.capsules = {{{0.0f, 0.0f}, {1.0f, 1.0f}, 0.5f}, {{1.0f, 0.0f}, {1.0f, 0.0f}, 0.5f}};
    g.vertices = {{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 2.0f}};
    g.indices = {0, 1, 2, 0, 2, 1};
    g.runs = {{0, 1, 0, 3, false}, {1, 2, 3, 6, true}};
    const std::vector<LayerGpu> parts = upload_layer_geometry(std::span<const engine::LayerGeometry>(&g, 1));
    const GlobalsData data{{0.0f, 0.0f}, {2.0f, 2.0f}, 0.5f, {}};
    glBindBuffer(GL_UNIFORM_BUFFER, globals);
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof data, &data);
    // Everything here is tied to this scope; it is destroyed on the helper's thread while its
    // context is current.
    const GlTexture mask = make_texture(GL_R8, 8, 8);
    const GlFramebuffer fb = framebuffer_over(mask.get());
    set_pass_state();
    glViewport(0, 0, 8, 8);
    glEnable(GL_BLEND);
    PixelRect written{0, 0, 8, 8};
    begin_mask(written, {1, 1, 7, 7}, 8, 8);
    draw_coverage_runs(layouts, set_, globals, parts[0]);
    // glFinish makes the warm-up complete before the helper starts taking work.
    glFinish();
}

// Each thread makes its own context current and reports the result through a promise. The
// constructor waits for every report.
ParallelCoverage::ParallelCoverage(std::vector<HeadlessGl> contexts, const CoveragePipelines& set)
    : contexts_(std::move(contexts)), set_(set) {
    std::vector<std::future<bool>> started;
    for (std::size_t i = 0; i < contexts_.size(); ++i) {
        std::promise<bool> ready;
        started.push_back(ready.get_future());
        threads_.emplace_back([this, i, ready = std::move(ready)]() mutable {
            const bool ok = contexts_[i].make_current();
            ready.set_value(ok);
            if (ok) run(i);
        });
    }
    bool all = true;
    // `f.get()` comes first so that every future is awaited, even after a failure.
    for (auto& f : started)
        all = f.get() && all;
    if (!all) {
        // A helper without its context would leave jobs undrawn: none is used then.
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        // With no threads, start sizes the ring at kSlotsPerHelper × 0 slots.
        threads_.clear();
    }
}

ParallelCoverage::~ParallelCoverage() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    // Helpers have joined, so the fences still held here can be deleted on this thread.
    for (Slot& s : slots_)
        if (s.last_read) glDeleteSync(s.last_read);
    for (Apart& a : apart_)
        glDeleteSync(a.made);
    for (GLsync f : apart_done_)
        glDeleteSync(f);
}

void ParallelCoverage::draw_apart(const LayerGpu& part, PixelRect area, GLuint texture, std::uint32_t w,
                                  std::uint32_t h, const GlobalsData& g) {
    // Fences the caller's commands that produced the part and the texture. The helper waits on it
    // before drawing, and the flush makes both visible to the helper's context. `part` is stored
    // as a pointer, so it must stay alive until wait_apart returns.
    GLsync made = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush(); // the objects reach the other contexts
    std::lock_guard lock(mutex_);
    apart_.push_back({&part, area, texture, w, h, g, made});
    changed_.notify_all();
}

void ParallelCoverage::wait_apart() {
    std::vector<GLsync> done;
    {
        std::unique_lock lock(mutex_);
        // Waits until the queue is empty and no helper is mid-draw, then takes the done fences and
        // waits on them outside the lock.
        changed_.wait(lock, [&] { return apart_.empty() && apart_drawing_ == 0; });
        done.swap(apart_done_);
    }
    for (GLsync f : done)
        wait_for_fence(f);
}

void ParallelCoverage::run(std::size_t index) {
    // Vertex arrays and framebuffers are not shared between contexts, so each helper creates its
    // own.
    GlVertexArray capsule_layout = make_vertex_array(VertexInput::Capsules);
    GlVertexArray mesh_layout = make_vertex_array(VertexInput::Mesh);
    const VertexLayouts layouts{capsule_layout.get(), mesh_layout.get(), 0};
    GLuint globals_id = 0;
    glGenBuffers(1, &globals_id);
    GlBuffer globals(globals_id);
    glBindBuffer(GL_UNIFORM_BUFFER, globals_id);
    glBufferData(GL_UNIFORM_BUFFER, sizeof(GlobalsData), nullptr, GL_DYNAMIC_DRAW);
    warm_up(layouts, globals_id);
    std::vector<GlFramebuffer> framebuffers;
    // Compared against start's generation_ and slots_generation_. start increments both before any
    // job runs, so the first job always refreshes these per-context objects.
    std::uint64_t framebuffers_made = 0, globals_written = 0; // generations; 0 is none

    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || next_ < jobs_.size() || !apart_.empty(); });
        if (stop_) break;
        // Apart items are drawn only once every job of the current canvas has been claimed.
        if (next_ >= jobs_.size()) {
            const Apart a = apart_.front();
            apart_.erase(apart_.begin());
            ++apart_drawing_;
            lock.unlock();
            wait_for_fence(a.made);
            const GlFramebuffer fb = framebuffer_over(a.texture);
            glBindBuffer(GL_UNIFORM_BUFFER, globals_id);
            glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof a.globals, &a.globals);
            // The apart globals overwrite the buffer, so the next job has to write its canvas's
            // globals again.
            globals_written = 0; // the next canvas writes its own
            set_pass_state();
            glViewport(0, 0, GLsizei(a.width), GLsizei(a.height));
            glEnable(GL_BLEND);
            PixelRect written{0, 0, std::int32_t(a.width), std::int32_t(a.height)};
            begin_mask(written, a.area, a.width, a.height);
            draw_coverage_runs(layouts, set_, globals_id, *a.part);
            GLsync drawn = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            glFlush();
            lock.lock();
            --apart_drawing_;
            apart_done_.push_back(drawn);
            changed_.notify_all();
            continue;
        }
        const std::size_t j = next_++;
        const CoverageJob job = jobs_[j];
        // Example: with two helpers there are 4 slots, so job 5 uses slot 1 and must wait for the
        // composite of job 1.
        const std::size_t s = j % slots_.size();
        // The slot's last mask must have been composited (and those reads run) before it is redrawn.
        if (j >= slots_.size()) changed_.wait(lock, [&] { return stop_ || read_[j - slots_.size()]; });
        if (stop_) break;
        // The first slot-count jobs are guarded by the previous canvas's last composite of their
        // slot, which finish stored there.
        GLsync read = j >= slots_.size() ? std::exchange(read_[j - slots_.size()], nullptr)
                                         : std::exchange(slots_[s].last_read, nullptr);
        PixelRect written = slots_[s].written;
        const GLuint texture = slots_[s].texture.get();
        const std::uint64_t generation = generation_, slots_generation = slots_generation_;
        const GlobalsData g = globals_;
        const std::uint32_t w = width_, h = height_;
        const std::size_t slot_count = slots_.size();
        // Shared state is copied under the lock; waiting and drawing happen without holding it.
        lock.unlock();

        if (read) wait_for_fence(read);
        // After start remakes the slot textures, the framebuffers over the old textures are
        // dropped and recreated lazily.
        if (framebuffers_made != slots_generation) {
            framebuffers.clear();
            framebuffers.resize(slot_count);
            framebuffers_made = slots_generation;
        }
        if (!framebuffers[s]) framebuffers[s] = framebuffer_over(texture);
        if (globals_written != generation) {
            glBindBuffer(GL_UNIFORM_BUFFER, globals_id);
            glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof g, &g);
            globals_written = generation;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[s].get());
        set_pass_state();
        glViewport(0, 0, GLsizei(w), GLsizei(h));
        glEnable(GL_BLEND);
        begin_mask(written, job.area, w, h);
        draw_coverage_runs(layouts, set_, globals_id, *job.part);
        GLsync drawn = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();

        lock.lock();
        slots_[s].written = written;
        // Publishing the fence lets mask(j) return this slot's texture.
        drawn_[j] = drawn;
        changed_.notify_all();
    }
    lock.unlock();
    // This context's objects go on this thread, with it current.
    framebuffers.clear();
    globals.reset();
    mesh_layout.reset();
    capsule_layout.reset();
    // Waits for this context's deletions and draws to finish before the context is released.
    glFinish();
    contexts_[index].release_current();
}

void ParallelCoverage::start(std::span<const CoverageJob> jobs, std::uint32_t w, std::uint32_t h,
                             const GlobalsData& g) {
    std::lock_guard lock(mutex_);
    const std::size_t slot_count = kSlotsPerHelper * threads_.size();
    // Remakes the ring when the helper count or canvas size changes. The old read fences are
    // deleted because the textures they guarded are gone.
    if (slots_.size() != slot_count || width_ != w || height_ != h) {
        for (Slot& s : slots_)
            if (s.last_read) glDeleteSync(s.last_read);
        slots_.clear();
        slots_.resize(slot_count);
        for (Slot& s : slots_) {
            s.texture = make_texture(GL_R8, w, h);
            s.written = {0, 0, std::int32_t(w), std::int32_t(h)}; // new storage: unknown
        }
        ++slots_generation_;
        glFlush(); // the textures reach the other contexts
    }
    width_ = w;
    height_ = h;
    globals_ = g;
    jobs_.assign(jobs.begin(), jobs.end());
    next_ = 0;
    drawn_.assign(jobs.size(), nullptr);
    read_.assign(jobs.size(), nullptr);
    ++generation_;
    changed_.notify_all();
}

GLuint ParallelCoverage::mask(std::size_t j) {
    std::unique_lock lock(mutex_);
    // Each job's fence is taken once, so mask(j) is called once per job, on the rendering thread.
    changed_.wait(lock, [&] { return drawn_[j] != nullptr; });
    GLsync drawn = std::exchange(drawn_[j], nullptr);
    const GLuint texture = slots_[j % slots_.size()].texture.get();
    lock.unlock();
    wait_for_fence(drawn);
    return texture;
}

void ParallelCoverage::composited(std::size_t j) {
    // Fences the rendering thread's reads of mask j. The job j + slot count waits on it before
    // overwriting the slot.
    GLsync read = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    std::lock_guard lock(mutex_);
    read_[j] = read;
    changed_.notify_all();
}

void ParallelCoverage::finish() {
    std::lock_guard lock(mutex_);
    // The last composites of each slot guard its first mask of the next canvas.
    for (std::size_t j = 0; j < read_.size(); ++j)
        if (read_[j]) {
            // Example: with 4 slots and 10 jobs, jobs 0–5 have already been taken as guards, and
            // the read fences of jobs 6–9 move to slots 2, 3, 0 and 1.
            Slot& s = slots_[j % slots_.size()];
            if (s.last_read) glDeleteSync(s.last_read);
            s.last_read = std::exchange(read_[j], nullptr);
        }
    // Clearing the jobs keeps helpers from claiming work until the next start.
    jobs_.clear();
    next_ = 0;
}

} // namespace tarvek::render
