#include "app/board_view/prepared_canvas.h"

#include <thread>
#include <utility>

#include "app/board_view/compare.h"
#include "app/panels/layer_list.h"

namespace tarvek::app {

std::vector<LayerView> default_layer_views(Palette palette, std::span<const design::LayerStyle> styles) {
    const std::vector<Rgba> colours = default_layer_colours(palette, styles);
    std::vector<LayerView> views;
    for (std::size_t i = 0; i < styles.size() && i < colours.size(); ++i)
        views.push_back({colours[i], styles[i].visible});
    return views;
}

DrawListInput design_draw_input(const engine::OpenDesign& design, std::span<const LayerView> views,
                                std::size_t current_layer, LayerFocus focus, const FillSettings& fills,
                                Palette palette) {
    DrawListInput in;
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

std::optional<CanvasKey> first_canvas_key(const engine::OpenDesign& design, const FirstView& first) {
    // A stored view may set another pose, colours or layers: only a design's defaults are predicted.
    if (design.ui.is_object()) return std::nullopt;
    const auto pose = fit_pose(design.design.extent(), {design.origin.x, design.origin.y}, first.view);
    if (!pose) return std::nullopt;
    const auto& styles = design.design.layer_styles;
    const std::vector<LayerView> views = default_layer_views(first.palette, styles);
    const DrawListInput in = design_draw_input(design, views, initial_current_layer(styles),
                                               LayerFocus::Normal, FillSettings{}, first.palette);
    const float ppp = first.pixels_per_point;
    return CanvasKey{layer_draw_list(in),
                     canvas_pixels(first.view.width(), ppp),
                     canvas_pixels(first.view.height(), ppp),
                     pose->centre,
                     pose->scale / ppp,
                     ppp,
                     first.clear};
}

std::optional<PreparedCanvas> draw_prepared_canvas(const render::HeadlessGl& gl,
                                                   std::unique_ptr<render::BoardRenderer>& renderer_slot,
                                                   std::span<const engine::LayerGeometry* const> parts,
                                                   const CanvasKey& key) {
    if (!gl.make_current()) return std::nullopt;
    struct Release {
        const render::HeadlessGl& gl;
        ~Release() { gl.release_current(); }
    } release{gl};
    // Everything made here but the parts and the canvas is deleted here, before the context is released.
    if (!renderer_slot) {
        auto made = render::BoardRenderer::make();
        if (!made) return std::nullopt;
        renderer_slot = std::make_unique<render::BoardRenderer>(std::move(made).value());
        renderer_slot->use_default_helpers();
    }
    render::BoardRenderer& renderer = *renderer_slot;
    PreparedCanvas out;
    out.stamp = stamp_parts(parts);
    out.parts = render::upload_layer_parts(parts);
    out.key = key;
    renderer.clear_colour = key.clear;
    render::CanvasRequest req;
    req.parts = out.parts;
    req.draws = key.draws;
    req.width = key.width;
    req.height = key.height;
    req.centre = {key.centre.x, key.centre.y};
    req.mm_per_px = key.mm_per_px;
    req.pixels_per_point = key.pixels_per_point;
    if (!renderer.draw_canvas(req)) return std::nullopt;
    // The window's context may use the objects only once the GPU has finished writing them.
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (fence == nullptr) return std::nullopt;
    GLenum waited = GL_TIMEOUT_EXPIRED;
    while (waited == GL_TIMEOUT_EXPIRED)
        waited = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
    glDeleteSync(fence);
    if (waited == GL_WAIT_FAILED) return std::nullopt;
    auto canvas = renderer.take_canvas();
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
        warm_up_renderer(*out);
        (void)out->take_canvas();
        glFinish();
    });
    return out;
}

} // namespace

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
    }
    auto done = [self = shared_from_this()](render::HeadlessGl g, std::unique_ptr<render::BoardRenderer> r) {
        std::lock_guard lock(self->mutex_);
        self->context_ = std::move(g);
        self->renderer_ = std::move(r);
        self->warming_ = false;
        self->warmed_.notify_all();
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

void CanvasPrep::run(std::uint64_t sequence, engine::OpenDesign& design, const std::function<void()>& rest) {
    std::optional<render::HeadlessGl> gl;
    std::unique_ptr<render::BoardRenderer> renderer;
    std::optional<FirstView> first;
    std::optional<std::pair<std::uint64_t, PreparedCanvas>> stale; // of a job whose result was dropped
    {
        std::unique_lock lock(mutex_);
        warmed_.wait(lock, [this] { return !warming_; });
        if (context_ && view_) {
            gl = std::move(context_);
            context_.reset();
            renderer = std::move(renderer_);
            first = view_;
            stale = std::move(ready_);
            ready_.reset();
        }
    }
    if (!gl) {
        rest();
        return;
    }
    // Its GL objects are deleted in their share group.
    if (stale && gl->make_current()) {
        stale.reset();
        gl->release_current();
    }
    PrepTimes times{std::chrono::steady_clock::now(), {}, {}, false};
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
                made = draw_prepared_canvas(*gl, renderer, parts, *key);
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
