#include "app/board_view/prepared_canvas.h"

#include <deque>
#include <system_error>
#include <thread>
#include <utility>

#include "app/board_view/compare.h"
#include "base/memory.h"

namespace tarvek::app {

engine::DrawListInput design_draw_input(const engine::OpenDesign& design, std::span<const LayerView> views,
                                        std::size_t current_layer, LayerFocus focus,
                                        const FillSettings& fills, Palette palette) {
    engine::DrawListInput in;
    in.styles = design.design.layer_styles;
    in.views = views;
    in.fills = design.fill_drawings;
    in.profile_drawn = !design.profile_drawing.empty();
    in.current_layer = current_layer;
    in.focus = focus;
    in.fill_settings = fills;
    in.palette = palette;
    in.substrate = profile_substrate();
    return in;
}

std::optional<render::CanvasFrame> first_canvas_frame(const board::BoundingBox& extent, board::Point origin,
                                                      const FirstView& first) {
    const auto pose = fit_pose(extent, {origin.x, origin.y}, first.view);
    if (!pose) return std::nullopt;
    const float ppp = first.pixels_per_point;
    return render::CanvasFrame{canvas_pixels(first.view.width(), ppp),
                               canvas_pixels(first.view.height(), ppp),
                               {pose->centre.x, pose->centre.y},
                               pose->scale / ppp};
}

std::optional<CanvasKey> first_canvas_key(const engine::OpenDesign& design, const FirstView& first) {
    // A stored view may set another pose, colours or layers: only a design's defaults are predicted.
    if (design.ui.is_object()) return std::nullopt;
    const auto frame = first_canvas_frame(design.design.extent(), design.origin, first);
    if (!frame) return std::nullopt;
    const auto& styles = design.design.layer_styles;
    const std::vector<LayerView> views = engine::default_layer_views(first.palette, styles);
    const engine::DrawListInput in = design_draw_input(design, views, initial_current_layer(styles),
                                                       LayerFocus::Normal, FillSettings{}, first.palette);
    return CanvasKey{engine::layer_draw_list(in),
                     frame->width,
                     frame->height,
                     {frame->centre[0], frame->centre[1]},
                     frame->mm_per_px,
                     first.pixels_per_point,
                     first.clear};
}

namespace {

// A renderer on the current context (with its helpers) unless there is one; false when none can be made.
bool ensure_renderer(std::unique_ptr<render::BoardRenderer>& slot) {
    if (slot) return true;
    auto made = render::BoardRenderer::make();
    if (!made) return false;
    slot = std::make_unique<render::BoardRenderer>(std::move(made).value());
    slot->use_default_helpers();
    return true;
}

// How many draw-list entries are drawn between two looks at the stop: a design of thousands of layers
// takes seconds on a slow GPU, and a cancelled open must not wait for its canvas.
constexpr std::size_t kEntriesPerPiece = 64;

// `key`'s canvas of `parts` drawn on the current context, the GPU work finished, its textures taken;
// none once `stop` is asked.
std::optional<render::CanvasTextures> draw_key_canvas(render::BoardRenderer& renderer,
                                                      std::span<const render::LayerGpu> parts,
                                                      const CanvasKey& key, const StopToken& stop,
                                                      std::span<const render::PartMask* const> masks = {}) {
    renderer.clear_colour = key.clear;
    render::CanvasRequest req = canvas_request(key, parts);
    req.masks = masks;
    const std::size_t entries = req.draws.size();
    for (std::size_t first = 0; first == 0 || first < entries; first += kEntriesPerPiece) {
        if (stop.stop_requested()) return std::nullopt;
        req.first = first;
        req.last = first + kEntriesPerPiece < entries ? first + kEntriesPerPiece : SIZE_MAX;
        if (!renderer.draw_canvas(req)) return std::nullopt;
    }
    // The window's context may use the objects only once the GPU has finished writing them.
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (fence == nullptr) return std::nullopt;
    GLenum waited = GL_TIMEOUT_EXPIRED;
    while (waited == GL_TIMEOUT_EXPIRED)
        waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
    glDeleteSync(fence);
    if (waited == GL_WAIT_FAILED) return std::nullopt;
    return renderer.take_canvas();
}

} // namespace

std::optional<PreparedCanvas> draw_prepared_canvas(const render::HeadlessGl& gl,
                                                   std::unique_ptr<render::BoardRenderer>& renderer_slot,
                                                   std::span<const engine::LayerGeometry* const> parts,
                                                   const CanvasKey& key, const StopToken& stop) {
    if (!gl.make_current()) return std::nullopt;
    struct Release {
        const render::HeadlessGl& gl;
        ~Release() { gl.release_current(); }
    } release{gl};
    // Everything made here but the parts and the canvas is deleted here, before the context is released.
    if (!ensure_renderer(renderer_slot)) return std::nullopt;
    PreparedCanvas out;
    out.stamp = stamp_parts(parts);
    out.parts = render::upload_layer_parts(parts);
    out.key = key;
    auto canvas = draw_key_canvas(*renderer_slot, out.parts, key, stop);
    if (!canvas) return std::nullopt;
    out.canvas = std::move(*canvas);
    return out;
}

namespace {

// A renderer made on `gl` with its shaders compiled, or none.
std::unique_ptr<render::BoardRenderer> warm_renderer(const render::HeadlessGl& gl) {
    std::unique_ptr<render::BoardRenderer> out;
    gl.run_current([&] {
        auto made = render::BoardRenderer::make();
        if (!made) return;
        out = std::make_unique<render::BoardRenderer>(std::move(made).value());
        out->use_default_helpers();
        render::warm_up_renderer(*out);
        (void)out->take_canvas();
        glFinish();
    });
    return out;
}

} // namespace

// The drawing ahead of one load: a thread with the context current takes the layers' drawings as the
// load completes them (features of layer i are slot i, its fills slot n + i, the profile 2n, as in
// OpenDesign::layer_drawing_parts), uploads them and draws the masks of the shown layers; once the load
// is over it uploads what is missing or changed and draws the canvas from those masks.
// The most memory the masks drawn ahead of one canvas take (a sixteenth of usable_memory when less).
constexpr std::uint64_t kMasksAheadBytes = std::uint64_t(256) << 20;

class CanvasPrep::Ahead final : public engine::DrawingWatcher {
public:
    Ahead(std::shared_ptr<CanvasPrep> prep, StopToken stop)
        : prep_(std::move(prep)), stop_(std::move(stop)) {}
    ~Ahead() override { finish(); }

    void started(const design::Design& design, board::Point origin) override {
        if (!prep_->take_context(gl_, renderer_, first_)) return;
        const auto frame =
            first_->negative_as_written ? std::nullopt : first_canvas_frame(design.extent(), origin, *first_);
        const std::size_t n = design.board.layers.size();
        if (frame) {
            frame_ = *frame;
            layers_ = n;
            wanted_.assign(2 * n + 1, false);
            for (std::size_t i = 0; i < n && i < design.layer_styles.size(); ++i)
                wanted_[i] = wanted_[n + i] = design.layer_styles[i].visible;
            times_.start = std::chrono::steady_clock::now();
            try {
                thread_ = std::thread([this] { loop(); });
                return;
            } catch (const std::system_error&) {
            }
        }
        prep_->give_back(std::move(*gl_), std::move(renderer_));
        gl_.reset();
    }

    void drawn(std::size_t layer, const engine::LayerDrawing& drawing) override {
        if (!thread_.joinable() || layer >= layers_) return;
        std::lock_guard lock(mutex_);
        queue_.push_back({layer, render::GeometryView(drawing.features)});
        queue_.push_back({layers_ + layer, render::GeometryView(drawing.fills)});
        changed_.notify_all();
    }

    bool active() const { return thread_.joinable(); }
    const FirstView& first() const { return *first_; }

    // The load is over: the first canvas's key (none: nothing to draw) and the design's parts.
    void complete(std::optional<CanvasKey> key, std::vector<const engine::LayerGeometry*> parts) {
        times_.loaded = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        key_ = std::move(key);
        final_ = std::move(parts);
        completed_ = true;
        changed_.notify_all();
    }

    // Waits for the thread (stopping it first when the load never completed) and gives the context back;
    // the canvas drawn, if any.
    std::optional<PreparedCanvas> finish() {
        if (!thread_.joinable()) return std::nullopt;
        {
            std::lock_guard lock(mutex_);
            if (!completed_) completed_ = aborted_ = true;
            changed_.notify_all();
        }
        thread_.join();
        prep_->give_back(std::move(*gl_), std::move(renderer_));
        gl_.reset();
        return std::move(made_);
    }

    PrepTimes times_;

private:
    struct Item {
        std::size_t slot = 0;
        render::GeometryView geometry;
    };

    void loop() {
        const bool current = gl_->make_current();
        const bool ready = current && ensure_renderer(renderer_);
        std::vector<render::LayerGpu> parts(2 * layers_ + 1); // never resized: the helpers hold pointers
        std::vector<std::optional<PartStamp>> stamps(parts.size());
        std::vector<std::optional<render::PartMask>> masks(parts.size());
        // Masks drawn ahead are held until the canvas is drawn, each the size of the window: only as
        // many as the budget holds are drawn ahead, the canvas draws the others through its own few
        // (whatever the number of layers).
        const std::uint64_t mask_bytes = std::uint64_t(frame_.width) * frame_.height;
        const std::uint64_t budget = memory_budget(16, std::uint64_t(32) << 20, kMasksAheadBytes);
        std::uint64_t held = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !queue_.empty() || completed_; });
            if (aborted_ || queue_.empty() || stop_.stop_requested()) break;
            const Item item = queue_.front();
            queue_.pop_front();
            lock.unlock();
            if (ready) {
                parts[item.slot] = std::move(render::upload_layer_views({&item.geometry, 1})[0]);
                stamps[item.slot] = stamp_of(item.geometry);
                if (wanted_[item.slot] && held + mask_bytes <= budget) {
                    masks[item.slot] = renderer_->draw_mask_ahead(parts[item.slot], frame_);
                    if (masks[item.slot]) held += mask_bytes;
                }
            }
            lock.lock();
        }
        const bool draw = !aborted_ && !stop_.stop_requested() && key_ && final_.size() == parts.size();
        const std::optional<CanvasKey> key = key_;
        const std::vector<const engine::LayerGeometry*> final_parts = final_;
        lock.unlock();
        if (ready) {
            // Before any part goes: the helpers may still be drawing from them.
            renderer_->finish_masks();
            if (draw) {
                // What the load did not hand over, or what changed since (the negative layers' drawing),
                // is uploaded now.
                for (std::size_t s = 0; s < parts.size(); ++s) {
                    const render::GeometryView view(*final_parts[s]);
                    if (stamps[s] == stamp_of(view)) continue;
                    masks[s].reset();
                    parts[s] = std::move(render::upload_layer_views({&view, 1})[0]);
                }
                std::vector<const render::PartMask*> pointers(masks.size(), nullptr);
                for (std::size_t s = 0; s < masks.size(); ++s)
                    if (masks[s]) {
                        pointers[s] = &*masks[s];
                        ++times_.masks_ahead;
                    }
                if (auto canvas = draw_key_canvas(*renderer_, parts, *key, stop_, pointers))
                    made_ =
                        PreparedCanvas{stamp_parts(final_parts), std::move(parts), std::move(*canvas), *key};
            }
            // Whatever is left goes with the context current.
            masks.clear();
            parts.clear();
        }
        times_.canvas_done = std::chrono::steady_clock::now();
        if (current) gl_->release_current();
    }

    std::shared_ptr<CanvasPrep> prep_;
    StopToken stop_;
    std::optional<render::HeadlessGl> gl_;
    std::unique_ptr<render::BoardRenderer> renderer_;
    std::optional<FirstView> first_;
    render::CanvasFrame frame_;
    std::size_t layers_ = 0;
    std::vector<bool> wanted_; // per slot: a shown layer's part, whose mask is drawn ahead
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> queue_;
    bool completed_ = false, aborted_ = false;
    std::optional<CanvasKey> key_;
    std::vector<const engine::LayerGeometry*> final_;
    std::optional<PreparedCanvas> made_;
};

bool CanvasPrep::take_context(std::optional<render::HeadlessGl>& gl,
                              std::unique_ptr<render::BoardRenderer>& renderer,
                              std::optional<FirstView>& first) {
    std::optional<std::pair<std::uint64_t, PreparedCanvas>> stale; // of a job whose result was dropped
    {
        std::unique_lock lock(mutex_);
        context_back_.wait(lock, [this] { return !warming_; });
        if (!context_ || !view_) return false;
        gl = std::move(context_);
        context_.reset();
        renderer = std::move(renderer_);
        first = view_;
        stale = std::move(ready_);
        ready_.reset();
    }
    // Its GL objects are deleted in their share group.
    if (stale && gl->make_current()) {
        stale.reset();
        gl->release_current();
    }
    return true;
}

void CanvasPrep::give_back(render::HeadlessGl gl, std::unique_ptr<render::BoardRenderer> renderer) {
    {
        std::lock_guard lock(mutex_);
        context_ = std::move(gl);
        renderer_ = std::move(renderer);
    }
    context_back_.notify_all();
}

void CanvasPrep::wait_until_idle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    context_back_.wait_for(lock, limit, [this] { return !warming_ && (context_ || !had_context_); });
}

std::shared_ptr<engine::DrawingWatcher> CanvasPrep::watch(StopToken stop) {
    if (!draw_ahead) return nullptr;
    return std::make_shared<Ahead>(shared_from_this(), std::move(stop));
}

CanvasPrep::~CanvasPrep() {
    // The renderer's names belong to the worker context; where it cannot be made current (EGL already
    // gone at exit) they are left to the process's end rather than deleted in another context.
    if (renderer_ && !(context_ && context_->run_current([&] { renderer_.reset(); })))
        (void)renderer_.release();
}

void CanvasPrep::set_context(render::HeadlessGl gl) {
    {
        std::lock_guard lock(mutex_);
        if (warming_) return;
        warming_ = true;
        had_context_ = true;
    }
    auto done = [self = shared_from_this()](render::HeadlessGl g, std::unique_ptr<render::BoardRenderer> r) {
        std::lock_guard lock(self->mutex_);
        self->context_ = std::move(g);
        self->renderer_ = std::move(r);
        self->warming_ = false;
        self->context_back_.notify_all();
    };
    auto shared = std::make_shared<render::HeadlessGl>(std::move(gl));
    try {
        std::thread([shared, done] {
            auto r = warm_renderer(*shared);
            done(std::move(*shared), std::move(r));
        }).detach();
    } catch (const std::system_error&) {
        done(std::move(*shared), nullptr); // the first job makes the renderer itself
    }
}

void CanvasPrep::set_view(std::optional<FirstView> first) {
    std::lock_guard lock(mutex_);
    view_ = first;
}

void CanvasPrep::run(std::uint64_t sequence, engine::OpenDesign& design, const std::function<void()>& rest,
                     engine::DrawingWatcher* watcher, const StopToken& stop) {
    if (auto* ahead = dynamic_cast<Ahead*>(watcher); ahead && ahead->active()) {
        // Installing the design switches its negative layers to the preference (see below).
        design.set_negative_as_written(ahead->first().negative_as_written);
        ahead->complete(first_canvas_key(design, ahead->first()), design.layer_drawing_parts());
        rest();
        std::optional<PreparedCanvas> made = ahead->finish();
        PrepTimes times = ahead->times_;
        times.end = std::chrono::steady_clock::now();
        times.drawn = made.has_value();
        std::lock_guard lock(mutex_);
        times_ = times;
        if (made) ready_.emplace(sequence, std::move(*made));
        return;
    }
    std::optional<render::HeadlessGl> gl;
    std::unique_ptr<render::BoardRenderer> renderer;
    std::optional<FirstView> first;
    if (!take_context(gl, renderer, first)) {
        rest();
        return;
    }
    PrepTimes times;
    times.start = std::chrono::steady_clock::now();
    // Installing the design switches its negative layers to the preference; done first here, so that
    // the canvas shows the drawing the window will have (and installing then changes nothing).
    design.set_negative_as_written(first->negative_as_written);
    std::optional<PreparedCanvas> made;
    if (const std::optional<CanvasKey> key = first_canvas_key(design, *first)) {
        // The drawing thread reads only the drawings and layer styles, which `rest` (labels and grids)
        // leaves alone.
        const std::vector<const engine::LayerGeometry*> parts = design.layer_drawing_parts();
        std::thread drawing;
        try {
            drawing = std::thread([&] {
                made = draw_prepared_canvas(*gl, renderer, parts, *key, stop);
                times.canvas_done = std::chrono::steady_clock::now();
            });
        } catch (const std::system_error&) {
            // No thread: the window draws the canvas itself.
        }
        struct Join {
            std::thread& t;
            ~Join() {
                if (t.joinable()) t.join();
            }
        } join{drawing};
        rest();
    } else {
        rest();
    }
    times.end = std::chrono::steady_clock::now();
    times.drawn = made.has_value();
    std::lock_guard lock(mutex_);
    context_ = std::move(gl);
    renderer_ = std::move(renderer);
    times_ = times;
    if (made) ready_.emplace(sequence, std::move(*made));
    context_back_.notify_all();
}

std::optional<PreparedCanvas> CanvasPrep::take(std::uint64_t sequence) {
    std::lock_guard lock(mutex_);
    if (!ready_ || ready_->first != sequence) return std::nullopt;
    std::optional<PreparedCanvas> out = std::move(ready_->second);
    ready_.reset();
    return out;
}

std::optional<PrepTimes> CanvasPrep::last_times() const {
    std::lock_guard lock(mutex_);
    return times_;
}

} // namespace tarvek::app
