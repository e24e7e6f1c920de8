/*
 * Frames queue uploads and part changes in BoardRenderers without touching GL. Each canvas's
 * BoardCallback calls prepare_gl during its prepare phase: the renderer is made on first use, the
 * whole upload runs, and then the queued changes run in order. prepare draws the canvas only when
 * its CanvasKey differs from the one the renderer last drew, or reuses it otherwise. paint then
 * presents the result. A prepared off-screen canvas is adopted instead of re-uploading when its
 * PartStamp matches the pending upload.
 */
#include "app/board_view/board_paint.h"

#include <algorithm>
#include <utility>

namespace tarvek::app {

bool CanvasKey::operator==(const CanvasKey& o) const {
    if (draws.size() != o.draws.size()) return false;
    // Only slot, colour and mode of each draw are compared; draws must also match in order.
    for (std::size_t i = 0; i < draws.size(); ++i)
        if (draws[i].slot != o.draws[i].slot || draws[i].colour != o.draws[i].colour ||
            draws[i].mode != o.draws[i].mode)
            return false;
    // The float fields are compared exactly, so any pan, zoom or scale change forces a redraw.
    return width == o.width && height == o.height && centre == o.centre && mm_per_px == o.mm_per_px &&
           pixels_per_point == o.pixels_per_point && clear == o.clear;
}

PartStamp stamp_of(const render::GeometryView& g) {
    // The stamp records only addresses and lengths, never contents, so it is cheap to compute each
    // upload.
    return {g.capsules.data(), g.vertices.data(), g.indices.data(), g.runs.data(),
            g.capsules.size(), g.vertices.size(), g.indices.size(), g.runs.size()};
}

std::vector<PartStamp> stamp_parts(std::span<const engine::LayerGeometry* const> parts) {
    // One stamp per part in the same order, so two stamp lists compare equal only for the same
    // parts in the same order.
    std::vector<PartStamp> out;
    out.reserve(parts.size());
    for (const engine::LayerGeometry* g : parts)
        out.push_back(stamp_of(*g));
    return out;
}

// key.clear is not copied; prepare sets the renderer's clear colour around the draw instead.
render::CanvasRequest canvas_request(const CanvasKey& key, std::span<const render::LayerGpu> parts) {
    render::CanvasRequest req;
    req.parts = parts;
    req.draws = key.draws;
    req.width = key.width;
    req.height = key.height;
    req.centre = {key.centre.x, key.centre.y};
    req.mm_per_px = key.mm_per_px;
    req.pixels_per_point = key.pixels_per_point;
    return req;
}

bool BoardRenderers::prepare_gl() {
    // Buffer uploads bind element buffers, which would land in whatever vertex array the UI left bound.
    glBindVertexArray(0);
    // The renderer is made on first need. On failure no_gpu and its detail are recorded and false
    // is returned; a later call tries again.
    if (!current.renderer) {
        auto made = render::BoardRenderer::make();
        if (!made) {
            no_gpu = true;
            no_gpu_detail = made.error().detail;
            return false;
        }
        current.renderer.emplace(std::move(made).value());
        current.renderer->use_default_helpers();
    }
    // A whole upload drops the drawn key. The prepared canvas is adopted only if its stamp matches
    // this upload and the renderer accepts it; otherwise the parts are uploaded fresh. Either way
    // the prepared canvas and the queue entry are cleared.
    if (pending_upload) {
        current.drawn.reset();
        current.adopted = false;
        if (prepared && prepared->stamp == stamp_parts(*pending_upload) &&
            current.renderer->adopt_canvas(std::move(prepared->canvas))) {
            current.parts = std::move(prepared->parts);
            current.drawn = std::move(prepared->key);
            current.adopted = true;
        } else {
            current.parts = render::upload_layer_parts(*pending_upload);
        }
        prepared.reset();
        pending_upload.reset();
    }
    for (PartsChange& c : pending_changes) {
        // The old compared renderer is always dropped first, so a change without geometry removes
        // it.
        if (c.kind == PartsChange::Kind::SetCompared) {
            compared.reset();
            if (!c.geometry) continue;
            auto made = render::BoardRenderer::make();
            if (!made) {
                no_gpu = true;
                no_gpu_detail = made.error().detail;
                continue;
            }
            RendererParts pair;
            pair.renderer.emplace(std::move(made).value());
            pair.renderer->use_default_helpers();
            pair.renderer->clear_colour = c.clear;
            pair.parts = render::upload_layer_geometry(*c.geometry);
            compared = std::move(pair);
            continue;
        }
        // which 1 targets the compared renderer and is skipped when there is none; any other value
        // targets the current one.
        RendererParts* p = c.which == 1 ? (compared ? &*compared : nullptr) : &current;
        if (!p) continue;
        replace_range(
            p->parts, c.start, c.count,
            render::upload_layer_geometry(c.geometry ? *c.geometry : std::vector<engine::LayerGeometry>{},
                                          render::CapsuleStorage::Instanced, c.bounds));
        // The parts changed, so the next prepare must redraw.
        p->drawn.reset();
    }
    pending_changes.clear();
    no_gpu = false;
    // The board background is copied onto both renderers on every successful call.
    current.renderer->clear_colour = clear_colour;
    if (compared && compared->renderer) compared->renderer->clear_colour = clear_colour;
    return true;
}

void BoardRenderers::warm_up() {
    // Runs only while no renderer exists and no failure is recorded; prepare_gl makes the
    // renderer. The drawn key is reset because the throwaway canvas replaced any real one.
    if (current.renderer || no_gpu || !prepare_gl()) return;
    render::warm_up_renderer(*current.renderer);
    current.drawn.reset();
}

void set_compare_renderer(BoardRenderers& r, std::optional<std::vector<engine::LayerGeometry>> geometry,
                          std::array<float, 4> clear) {
    // which is 1 and start and count are 0; they are not used for SetCompared.
    r.pending_changes.push_back({PartsChange::Kind::SetCompared, 1, 0, 0, std::move(geometry), {}, clear});
}

void replace_layer_geometry(BoardRenderers& r, std::uint8_t which, std::uint64_t start, std::uint64_t count,
                            std::vector<engine::LayerGeometry> geometry,
                            std::vector<render::PartBounds> bounds) {
    r.pending_changes.push_back(
        {PartsChange::Kind::Replace, which, start, count, std::move(geometry), std::move(bounds), {}});
}

BoardCallback::BoardCallback(std::shared_ptr<BoardRenderers> renderers, std::vector<render::LayerDraw> draws,
                             std::uint32_t width, std::uint32_t height, BoardCallbackOptions options,
                             Vec2 centre, float mm_per_px, float pixels_per_point)
    : renderers_(std::move(renderers)), draws_(std::move(draws)), width_(width), height_(height),
      options_(options), centre_(centre), mm_per_px_(mm_per_px), pixels_per_point_(pixels_per_point) {}

RendererParts* BoardCallback::pair() {
    if (!renderers_) return nullptr;
    // which 1 yields the compared renderer, or null when there is none; any other value yields the
    // current one.
    if (options_.which == 1) return renderers_->compared ? &*renderers_->compared : nullptr;
    return &renderers_->current;
}

void BoardCallback::prepare(const ui::PaintInfo&) {
    if (!renderers_ || !renderers_->prepare_gl()) return;
    RendererParts* p = pair();
    if (!p || !p->renderer) return;
    render::BoardRenderer& r = *p->renderer;
    const auto clear = r.clear_colour;
    CanvasKey key{
        draws_, width_, height_, centre_, mm_per_px_, pixels_per_point_, options_.background.value_or(clear)};
    // The canvas is reused only if the key matches and the renderer still holds a framebuffer.
    if (p->drawn == key && r.canvas_framebuffer() != 0) {
        drawn_ = true;
        // exchange clears adopted, so canvases_prepared counts a prepared canvas only the first
        // time it is shown, and only for the current renderer.
        if (std::exchange(p->adopted, false) && options_.which == 0) ++renderers_->canvases_prepared;
        return;
    }
    p->drawn.reset();
    p->adopted = false;
    // The background override applies only to this draw; the renderer's clear colour is restored
    // right after.
    if (options_.background) r.clear_colour = *options_.background;
    auto drawn = r.draw_canvas(canvas_request(key, p->parts));
    r.clear_colour = clear;
    // On failure drawn_ stays false, so paint presents nothing this frame.
    if (!drawn) {
        renderers_->no_gpu = true;
        renderers_->no_gpu_detail = drawn.error().detail;
        return;
    }
    drawn_ = true;
    p->drawn = std::move(key);
    if (options_.which == 0) ++renderers_->canvases_drawn;
}

void BoardCallback::paint(const ui::PaintInfo&) {
    RendererParts* p = pair();
    // Presents only when prepare drew or reused a canvas for this callback.
    if (drawn_ && p && p->renderer) p->renderer->present();
}

std::shared_ptr<BoardCallback> add_board_callback(ui::UiCtx& ui, ImDrawList* list, const ScreenRect& view,
                                                  const ScreenRect& clip,
                                                  std::shared_ptr<BoardRenderers> renderers,
                                                  std::vector<render::LayerDraw> draws,
                                                  BoardCallbackOptions options, const ViewPose& pose) {
    const float ppp = ui.pixels_per_point();
    auto cb = std::make_shared<BoardCallback>(
        std::move(renderers), std::move(draws), canvas_pixels(view.width(), ppp),
        canvas_pixels(view.height(), ppp), options, pose.centre, pose.scale / ppp, ppp);
    // The clip is intersected with the current one and applies only to the callback's
    // registration.
    list->PushClipRect({clip.min_x, clip.min_y}, {clip.max_x, clip.max_y}, true);
    ui.add_paint_callback(list, {view.min_x, view.min_y}, {view.max_x, view.max_y}, cb);
    list->PopClipRect();
    return cb;
}

} // namespace tarvek::app
