#include "app/three_d/model_paint.h"

#include <algorithm>
#include <cmath>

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

bool ModelScene::operator==(const ModelScene& o) const {
    return same_camera(camera, o.camera) && width_px == o.width_px && height_px == o.height_px &&
           opacity == o.opacity && show_edges == o.show_edges && show_surfaces == o.show_surfaces &&
           background == o.background && colours == o.colours;
}

// [SECTION] GL work

namespace {

// Bakes the two board sides from the board renderer's uploaded parts; an empty list when there is
// nothing to bake from.
std::vector<render::DecalInput> bake_sides(const ModelUpload& up, const step::Mesh3d& mesh,
                                           BoardRenderers* boards, std::array<BakeSize, 2>& sizes,
                                           std::uint64_t& baked) {
    std::vector<render::DecalInput> decals;
    if (!up.sides || !boards || !boards->current.renderer || up.extent.is_empty()) return decals;
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    const BakeSize size = bake_size(up.extent, up.origin, max_texture);
    for (std::size_t i = 0; i < 2; ++i) { // top, then bottom
        const engine::SideBake& side = (*up.sides)[i];
        const std::vector<render::BakeLayer> entries = render::bake_layers(side.entries);
        render::BakeRequest req;
        req.parts = boards->current.parts;
        req.entries = entries;
        req.width = size.width_px;
        req.height = size.height_px;
        req.clear = side.base;
        req.centre = size.centre;
        req.mm_per_px = size.mm_per_texel;
        auto image = boards->current.renderer->bake_side(req);
        if (!image) continue; // that side shows bare
        const bool top = i == 0;
        decals.push_back({size.rect, std::move(image).value(), float(top ? mesh.top_z : mesh.bottom_z), top});
        sizes[i] = size;
        ++baked;
    }
    return decals;
}

} // namespace

bool ModelResources::prepare_gl(BoardRenderers* boards) {
    // Buffer uploads bind element buffers, which would land in whatever vertex array the UI left bound.
    glBindVertexArray(0);
    // The board's own queued uploads first: the bake draws its parts.
    if (boards) boards->prepare_gl();
    if (!renderer) {
        auto made = render::ModelRenderer::make();
        if (!made) {
            no_gpu = true;
            no_gpu_detail = made.error().detail;
            return false;
        }
        renderer.emplace(std::move(made).value());
        no_gpu = false;
    }
    if (std::exchange(pending_clear, false)) {
        renderer->clear();
        drawn.reset();
    }
    if (pending_upload) {
        const ModelUpload up = std::move(*pending_upload);
        pending_upload.reset();
        const step::Mesh3d& mesh = *up.model.mesh;
        const std::vector<std::array<float, 3>> faces = up.model.face_points_mm(up.origin[0], up.origin[1]);
        const std::vector<std::array<float, 3>> edges = up.model.edge_points_mm(up.origin[0], up.origin[1]);
        renderer->upload_model({faces, mesh.normals, mesh.colours, mesh.indices, edges});
        renderer->set_decals(bake_sides(up, mesh, boards, baked, sides_baked));
        glBindVertexArray(0);
        ++models_uploaded;
        drawn.reset();
    }
    return true;
}

bool ModelResources::draw(const ModelScene& scene) {
    if (!renderer) return false;
    // A still view presents the picture it holds.
    if (drawn == scene && renderer->picture_framebuffer() != 0) return true;
    renderer->bg_top = scene.colours.bg_top;
    renderer->bg_bottom = scene.colours.bg_bottom;
    renderer->edge = scene.colours.edge;
    render::ModelDraw what;
    what.width_px = scene.width_px;
    what.height_px = scene.height_px;
    what.opacity = scene.opacity;
    what.show_edges = scene.show_edges;
    what.show_surfaces = scene.show_surfaces;
    what.background = scene.background;
    auto done = renderer->draw(scene.camera, what);
    if (!done) {
        no_gpu = true;
        no_gpu_detail = done.error().detail;
        drawn.reset();
        return false;
    }
    drawn = scene;
    ++pictures_drawn;
    return true;
}

// [SECTION] Paint callback

void ModelCallback::prepare(const ui::PaintInfo&) {
    if (!gpu_ || !gpu_->prepare_gl(boards_.get())) return;
    drawn_ = gpu_->draw(scene_);
}

void ModelCallback::paint(const ui::PaintInfo&) {
    // Another picture may have been drawn since this one's prepare step (a fade draws two).
    if (!drawn_ || !gpu_ || !gpu_->renderer) return;
    if (!(gpu_->drawn == scene_) && !gpu_->draw(scene_)) return;
    gpu_->renderer->present();
}

std::shared_ptr<ModelCallback> add_model_callback(ui::UiCtx& ui, ImDrawList* list, const ScreenRect& rect,
                                                  std::shared_ptr<ModelResources> gpu,
                                                  std::shared_ptr<BoardRenderers> boards, ModelScene scene) {
    const float ppp = ui.pixels_per_point();
    scene.width_px = canvas_pixels(rect.width(), ppp);
    scene.height_px = canvas_pixels(rect.height(), ppp);
    auto cb = std::make_shared<ModelCallback>(std::move(gpu), std::move(boards), scene);
    ui.add_paint_callback(list, {rect.min_x, rect.min_y}, {rect.max_x, rect.max_y}, cb);
    return cb;
}

bool render_model_scene(ModelResources& gpu, BoardRenderers* boards, const ModelScene& scene) {
    GLint target = 0, viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (!gpu.prepare_gl(boards)) return false;
    gpu.drawn.reset();
    const bool drawn = gpu.draw(scene);
    gpu.drawn.reset(); // the renderer's picture is no longer the view's
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(target));
    if (drawn) {
        glViewport(0, 0, GLsizei(std::max<std::uint32_t>(scene.width_px, 1)),
                   GLsizei(std::max<std::uint32_t>(scene.height_px, 1)));
        glDisable(GL_SCISSOR_TEST);
        gpu.renderer->present();
    }
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    return drawn;
}

} // namespace tarvek::app
