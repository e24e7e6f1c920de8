#include "app/three_d/model_paint.h"

#include <algorithm>
#include <cmath>

namespace tarvek::app {

ModelColours model_colours(bool dark) {
    if (dark) return {{0.20f, 0.22f, 0.25f, 1.0f}, {0.06f, 0.07f, 0.08f, 1.0f}, {0.02f, 0.02f, 0.03f, 0.70f}};
    return {{0.96f, 0.97f, 0.98f, 1.0f}, {0.74f, 0.78f, 0.84f, 1.0f}, {0.08f, 0.09f, 0.11f, 0.55f}};
}

bool ModelScene::operator==(const ModelScene& o) const {
    return same_camera(camera, o.camera) && width_px == o.width_px && height_px == o.height_px &&
           opacity == o.opacity && show_edges == o.show_edges && show_surfaces == o.show_surfaces &&
           background == o.background && colours == o.colours;
}

// [SECTION] GL work

namespace {

// The two sides' bake jobs (top, then bottom) for the design's extent; none when there is nothing to
// bake from.
std::vector<render::SideBakeJob> side_jobs(const ModelUpload& up, const BoardRenderers* boards,
                                           BakeSize& size) {
    if (!up.sides || !boards || !boards->current.renderer || up.extent.is_empty()) return {};
    // The board renderer's limit, which the bake cuts its image to: the smallest of the texture,
    // renderbuffer and viewport limits.
    size = bake_size(up.extent, up.origin, std::int64_t{boards->current.renderer->size_limit});
    return render::side_bake_jobs(*up.sides, size);
}

} // namespace

void ModelResources::start_bake(const ModelUpload& up, const step::Mesh3d& mesh, BoardRenderers* boards) {
    BakeSize size;
    std::vector<render::SideBakeJob> jobs = side_jobs(up, boards, size);
    if (jobs.empty()) return;
    const std::uint64_t sequence = ++bake_sequence;
    waiting = WaitingBake{sequence, size, {float(mesh.top_z), float(mesh.bottom_z)}, jobs};
    const render::BoardRenderer& board = *boards->current.renderer;
    if (bake_in_background && !baker && !no_baker) {
        if (auto gl = render::HeadlessGl::make_sharing_current())
            baker = render::SideBaker::start(std::move(gl).value(), wake, before_bake);
        no_baker = !baker;
    }
    if (baker && bake_in_background) {
        render::BakeJob job{sequence, render::copy_parts(boards->current.parts, jobs), std::move(jobs)};
        baker->submit(std::move(job));
        return;
    }
    lay_sides(render::bake_here(board, sequence, boards->current.parts, jobs));
}

void ModelResources::lay_sides(render::BakeOutcome outcome) {
    if (!renderer || !waiting || outcome.sequence != waiting->sequence) return;
    std::vector<render::DecalInput> decals;
    for (std::size_t i = 0; i < outcome.sides.size() && i < 2; ++i) { // top, then bottom
        if (!outcome.sides[i]) continue;                              // that side shows bare
        const bool top = i == 0;
        decals.push_back({waiting->size.rect, std::move(*outcome.sides[i]), waiting->heights[i], top});
        baked[i] = waiting->size;
        ++sides_baked;
    }
    renderer->set_decals(std::move(decals));
    waiting.reset();
    drawn.reset();
    // The frame that drew this still announced the sides as coming: one more drops that line.
    if (wake) wake();
}

void ModelResources::finish_bake(BoardRenderers* boards) {
    if (!waiting || !baker) return;
    if (auto outcome = baker->wait(waiting->sequence)) lay_sides(std::move(*outcome));
    bake_here_after_failure(boards);
}

void ModelResources::bake_here_after_failure(BoardRenderers* boards) {
    if (!baker || !baker->failed()) return;
    baker.reset();
    no_baker = true;
    if (!waiting || !boards || !boards->current.renderer) return;
    lay_sides(render::bake_here(*boards->current.renderer, waiting->sequence, boards->current.parts,
                                waiting->jobs));
}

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
    const bool clear = std::exchange(pending_clear, false);
    if (clear || pending_upload) {
        // A bake in flight belongs to the model that goes.
        if (baker) baker->cancel();
        waiting.reset();
    }
    if (clear) {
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
        // The last model's sides go; this one's follow when baked.
        renderer->set_decals({});
        start_bake(up, mesh, boards);
        glBindVertexArray(0);
        ++models_uploaded;
        drawn.reset();
        targets_wanted = true;
    }
    if (waiting && baker)
        if (auto outcome = baker->take(waiting->sequence)) lay_sides(std::move(*outcome));
    bake_here_after_failure(boards);
    return true;
}

void ModelResources::warm_up() {
    if (renderer || no_gpu) return;
    const render::GlStateGuard guard;
    glBindVertexArray(0);
    auto made = render::ModelRenderer::make();
    if (!made) {
        no_gpu = true;
        no_gpu_detail = made.error().detail;
        return;
    }
    renderer.emplace(std::move(made).value());
    const std::array<std::array<float, 3>, 3> points{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    const std::array<std::array<float, 3>, 3> normals{{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}};
    const std::array<std::array<std::uint8_t, 4>, 3> colours{
        {{9, 9, 9, 255}, {9, 9, 9, 255}, {9, 9, 9, 255}}};
    const std::array<std::uint32_t, 3> indices{0, 1, 2};
    renderer->upload_model({points, normals, colours, indices, {points.data(), 2}});
    // A small side with mip levels and sides that are no powers of two, as baked sides have, so that
    // the decal pipeline is compiled with the others for the textures it will sample.
    GLuint id = 0;
    glGenTextures(1, &id);
    render::BakedSide side{render::GlTexture(id), 3, 3, 2};
    glBindTexture(GL_TEXTURE_2D, id);
    glTexStorage2D(GL_TEXTURE_2D, 2, GL_RGBA8, 3, 3);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
    std::vector<render::DecalInput> decals;
    decals.push_back({{0, 0, 1, 1}, std::move(side), 0.0f, true});
    renderer->set_decals(std::move(decals));
    render::Camera3d camera;
    camera.half_height = 1.0;
    (void)renderer->draw(camera, render::ModelDraw{8, 8, 1.0f, true, true, true});
    renderer->clear();
    glBindVertexArray(0);
}

void ModelResources::size_targets(std::uint32_t width, std::uint32_t height) {
    targets_wanted = false;
    if (!renderer ||
        (renderer->targets && renderer->targets->width == width && renderer->targets->height == height))
        return;
    render::Camera3d camera;
    camera.half_height = 1.0;
    if (auto done = renderer->draw(camera, render::ModelDraw{width, height, 1.0f, false, false, true});
        !done) {
        no_gpu = true;
        no_gpu_detail = done.error().detail;
    }
    drawn.reset();
}

bool ModelResources::draw(const ModelScene& scene) {
    if (!renderer) return false;
    targets_wanted = false;
    if (drawn && renderer->picture_framebuffer() != 0) {
        // A still view presents the picture it holds; a fade only presents it with another opacity.
        if (drawn == scene) return true;
        ModelScene faded = *drawn;
        faded.opacity = scene.opacity;
        if (faded == scene) {
            renderer->set_opacity(scene.opacity);
            drawn = scene;
            return true;
        }
    }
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

// [SECTION] Paint callbacks

void ModelPrepareCallback::prepare(const ui::PaintInfo&) {
    if (!gpu_) return;
    if (warm_up_only_) {
        gpu_->warm_up();
        return;
    }
    const std::uint64_t uploads = gpu_->models_uploaded;
    if (!gpu_->prepare_gl(boards_.get()) || size_[0] == 0 || !gpu_->targets_wanted) return;
    if (gpu_->models_uploaded != uploads) {
        // The targets in the next frame, which this wakes.
        if (gpu_->wake) gpu_->wake();
        return;
    }
    gpu_->size_targets(size_[0], size_[1]);
}

void ModelCallback::prepare(const ui::PaintInfo&) {
    if (!gpu_ || !gpu_->prepare_gl(boards_.get())) return;
    if (wait_for_sides_) gpu_->finish_bake(boards_.get());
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

} // namespace tarvek::app
