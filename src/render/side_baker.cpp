#include "render/side_baker.h"

#include "engine/side_bake.h"
#include <system_error>
#include <utility>

namespace tarvek::render {

namespace {

// A copy of buffer `from` made on the GPU (no read-back); none for none.
GlBuffer copy_buffer(GLuint from) {
    if (from == 0) return {};
    glBindBuffer(GL_COPY_READ_BUFFER, from);
    GLint64 size = 0;
    glGetBufferParameteri64v(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    GLuint id = 0;
    glGenBuffers(1, &id);
    glBindBuffer(GL_COPY_WRITE_BUFFER, id);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(size), nullptr, GL_STATIC_DRAW);
    if (size > 0) glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, GLsizeiptr(size));
    return GlBuffer(id);
}

std::optional<BakedSide> image_or_none(Result<BakedSide, NoGpu> baked) {
    if (!baked) return std::nullopt;
    return std::move(baked).value();
}

// The slices a bake on the baker's thread is cut into (without the call between them).
BakeSlices bake_thread_slices() {
    // 262,144 texels (a million samples of the coverage mask) or 4,096 primitives a slice: the window's
    // frames stayed under 100 ms beside the bake of a board of a million shapes on a rasteriser that
    // runs on the CPU of a busy machine (four times as much gave frames of up to 170 ms), and the bake
    // took about a third longer than in whole passes.
    return {std::uint64_t{1} << 18, std::uint64_t{1} << 12, {}};
}

} // namespace

BakeRequest SideBakeJob::request(std::span<const LayerGpu> parts) const {
    return {parts, entries, width, height, clear, centre, mm_per_px};
}

std::vector<LayerGpu> copy_parts(std::span<const LayerGpu> parts, std::span<const SideBakeJob> sides) {
    std::vector<bool> named(parts.size(), false);
    for (const SideBakeJob& side : sides)
        for (const BakeLayer& e : side.entries)
            if (e.slot < parts.size()) named[e.slot] = true;
    std::vector<LayerGpu> out(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!named[i]) continue;
        const LayerGpu& from = parts[i];
        LayerGpu& to = out[i];
        to.runs = from.runs;
        to.capsules = copy_buffer(from.capsules.get());
        to.vertices = copy_buffer(from.vertices.get());
        to.indices = copy_buffer(from.indices.get());
        to.capsule_count = from.capsule_count;
        to.index_count = from.index_count;
        to.bounds = from.bounds;
    }
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return out;
}

BakeOutcome bake_here(const BoardRenderer& renderer, std::uint64_t sequence, std::span<const LayerGpu> parts,
                      std::span<const SideBakeJob> sides) {
    BakeOutcome out{sequence, {}};
    for (const SideBakeJob& side : sides)
        out.sides.push_back(image_or_none(renderer.bake_side(side.request(parts))));
    return out;
}

SideBaker::SideBaker(HeadlessGl gl, std::function<void()> on_ready, std::function<void()> before_job)
    : gl_(std::move(gl)), on_ready_(std::move(on_ready)), before_job_(std::move(before_job)) {}

std::unique_ptr<SideBaker> SideBaker::start(HeadlessGl gl, std::function<void()> on_ready,
                                            std::function<void()> before_job) {
    std::unique_ptr<SideBaker> baker(
        new SideBaker(std::move(gl), std::move(on_ready), std::move(before_job)));
    // The caller does not wait for the thread's renderer (its shaders take a while on a software
    // rasteriser): jobs queue meanwhile, and a thread that cannot make one says so through failed().
    try {
        baker->thread_ = std::thread([b = baker.get()] {
            bool ok = b->gl_.make_current();
            if (ok) {
                auto renderer = BoardRenderer::make();
                ok = renderer.ok();
                if (ok)
                    b->renderer_.emplace(std::move(renderer).value());
                else
                    b->gl_.release_current();
            }
            if (ok) {
                b->run();
                return;
            }
            {
                std::lock_guard lock(b->mutex_);
                b->failed_ = true;
            }
            b->changed_.notify_all();
            if (b->on_ready_) b->on_ready_();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return baker;
}

bool SideBaker::failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

SideBaker::~SideBaker() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        wanted_ = 0;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // A thread that gave up left what was submitted to it: it goes on the caller's context.
    queued_.reset();
    if (queued_fence_ != nullptr) glDeleteSync(std::exchange(queued_fence_, nullptr));
}

void SideBaker::submit(BakeJob job) {
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush(); // the parts' copies reach the baker's context
    std::optional<BakeJob> replaced;
    std::optional<BakeOutcome> stale;
    GLsync old = nullptr;
    {
        std::lock_guard lock(mutex_);
        wanted_ = job.sequence;
        replaced = std::exchange(queued_, std::move(job));
        old = std::exchange(queued_fence_, fence);
        stale = std::exchange(ready_, std::nullopt);
    }
    changed_.notify_all();
    if (old != nullptr) glDeleteSync(old);
}

void SideBaker::cancel() {
    std::optional<BakeJob> dropped;
    std::optional<BakeOutcome> stale;
    GLsync old = nullptr;
    {
        std::lock_guard lock(mutex_);
        wanted_ = 0;
        dropped = std::exchange(queued_, std::nullopt);
        old = std::exchange(queued_fence_, nullptr);
        stale = std::exchange(ready_, std::nullopt);
    }
    changed_.notify_all();
    if (old != nullptr) glDeleteSync(old);
}

std::optional<BakeOutcome> SideBaker::take(std::uint64_t sequence) {
    std::optional<BakeOutcome> stale;
    std::lock_guard lock(mutex_);
    if (ready_ && ready_->sequence == sequence) return std::exchange(ready_, std::nullopt);
    if (ready_ && ready_->sequence != wanted_) stale = std::exchange(ready_, std::nullopt);
    return std::nullopt;
}

std::optional<BakeOutcome> SideBaker::wait(std::uint64_t sequence) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || failed_ || over_ >= sequence || wanted_ != sequence; });
    }
    return take(sequence);
}

std::optional<BakeOutcome> SideBaker::bake(const BakeJob& job) {
    // Vertex arrays made per job, so that none keeps the buffers of a job that is over.
    const GlVertexArray capsules = make_vertex_array(VertexInput::Capsules);
    const GlVertexArray mesh = make_vertex_array(VertexInput::Mesh);
    const VertexLayouts layouts{capsules.get(), mesh.get(), renderer_->fullscreen_layout.get()};
    const BakePipelines pipelines = bake_pipelines(*renderer_);
    const auto go_on = [&] { return wanted_ == job.sequence; };
    // Each slice finished before the next is queued, so that the window's frames wait for one at most.
    BakeSlices slices = bake_thread_slices();
    slices.between = [&] {
        glFinish();
        return go_on();
    };
    BakeOutcome out{job.sequence, {}};
    for (const SideBakeJob& side : job.sides) {
        std::optional<BakedSide> image =
            image_or_none(bake_side_with(pipelines, layouts, side.request(job.parts), slices));
        if (!go_on()) return std::nullopt;
        out.sides.push_back(std::move(image));
    }
    // The window's context samples the images only once they are drawn.
    glFinish();
    return out;
}

void SideBaker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stop_ || queued_.has_value(); });
        if (stop_) break;
        BakeJob job = std::move(*queued_);
        queued_.reset();
        GLsync fence = std::exchange(queued_fence_, nullptr);
        lock.unlock();

        if (fence != nullptr) wait_for_fence(fence);
        if (before_job_) before_job_();
        std::optional<BakeOutcome> made = bake(job);
        job.parts.clear(); // the copies go with this context current

        lock.lock();
        const bool publish = made && !stop_ && wanted_ == job.sequence;
        std::optional<BakeOutcome> dropped =
            publish ? std::exchange(ready_, std::move(made)) : std::move(made);
        lock.unlock();
        dropped.reset(); // its images go with this context current
        if (publish && on_ready_) on_ready_();
        // Over only now: whoever waits for the job finds its result and the window woken.
        lock.lock();
        over_ = std::max(over_, job.sequence);
        changed_.notify_all();
    }
    std::optional<BakeJob> left = std::exchange(queued_, std::nullopt);
    std::optional<BakeOutcome> untaken = std::exchange(ready_, std::nullopt);
    GLsync fence = std::exchange(queued_fence_, nullptr);
    lock.unlock();
    if (fence != nullptr) glDeleteSync(fence);
    left.reset();
    untaken.reset();
    renderer_.reset();
    glFinish();
    gl_.release_current();
}

std::vector<SideBakeJob> side_bake_jobs(std::span<const engine::SideBake> sides, const BakeSize& size) {
    std::vector<SideBakeJob> jobs;
    jobs.reserve(sides.size());
    for (const engine::SideBake& side : sides)
        jobs.push_back({bake_layers(side.entries), size.width_px, size.height_px, side.base, size.centre,
                        size.mm_per_texel});
    return jobs;
}

} // namespace tarvek::render
