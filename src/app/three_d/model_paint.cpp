#include "app/three_d/model_paint.h"

#include <algorithm>
#include <cmath>

namespace tarvek::render {
class ModelRenderer {}; // TEMPORARY until the renderer lands
} // namespace tarvek::render

namespace tarvek::app {

ModelColours model_colours(bool dark) {
    if (dark) return {{0.20f, 0.22f, 0.25f, 1.0f}, {0.06f, 0.07f, 0.08f, 1.0f}, {0.02f, 0.02f, 0.03f, 0.70f}};
    return {{0.96f, 0.97f, 0.98f, 1.0f}, {0.74f, 0.78f, 0.84f, 1.0f}, {0.08f, 0.09f, 0.11f, 0.55f}};
}

BakeSize bake_size(const board::BoundingBox& extent, const Origin& origin, std::int64_t max_texture) {
    const Vec2 lo = board_nm_to_mm({extent.min_x, extent.min_y}, origin);
    const Vec2 hi = board_nm_to_mm({extent.max_x, extent.max_y}, origin);
    auto side = [](float a, float b) {
        const float d = b - a;
        return std::isfinite(d) && d >= 0.001f ? double(d) : 0.001;
    };
    const double w = side(lo.x, hi.x), h = side(lo.y, hi.y);
    const double maxdim = double(std::min<std::int64_t>(std::max<std::int64_t>(max_texture, 1), 16'384));
    const double t =
        std::max(std::min({std::sqrt(16'777'216.0 / (w * h)), maxdim / std::max(w, h), 50.0}), 1e-6);
    auto texels = [&](double mm) { return std::uint32_t(std::clamp(std::ceil(mm * t), 1.0, maxdim)); };
    BakeSize out;
    out.width_px = texels(w);
    out.height_px = texels(h);
    out.mm_per_texel = float(1.0 / t);
    out.centre = {(lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f};
    // The image's rectangle covers it exactly, so it may reach a little beyond the board.
    const float hw = float(out.width_px / t / 2.0), hh = float(out.height_px / t / 2.0);
    out.rect = {out.centre[0] - hw, out.centre[1] - hh, out.centre[0] + hw, out.centre[1] + hh};
    return out;
}

ModelGpu::ModelGpu() = default;
ModelGpu::~ModelGpu() = default;

bool ModelGpu::prepare_gl(BoardRenderers*) {
    return false;
}

bool ModelGpu::draw(const ModelScene&) {
    return false;
}

void ModelCallback::prepare(const ui::PaintInfo&) {
    if (!gpu_ || !gpu_->prepare_gl(boards_.get())) return;
    drawn_ = gpu_->draw(scene_);
}

void ModelCallback::paint(const ui::PaintInfo&) {}

std::shared_ptr<ModelCallback> add_model_callback(ui::UiCtx& ui, ImDrawList* list, const ScreenRect& rect,
                                                  std::shared_ptr<ModelGpu> gpu,
                                                  std::shared_ptr<BoardRenderers> boards, ModelScene scene) {
    const float ppp = ui.pixels_per_point();
    scene.width_px = canvas_pixels(rect.width(), ppp);
    scene.height_px = canvas_pixels(rect.height(), ppp);
    auto cb = std::make_shared<ModelCallback>(std::move(gpu), std::move(boards), scene);
    ui.add_paint_callback(list, {rect.min_x, rect.min_y}, {rect.max_x, rect.max_y}, cb);
    return cb;
}

bool render_model_scene(ModelGpu&, BoardRenderers*, const ModelScene&) {
    return false;
}

} // namespace tarvek::app
