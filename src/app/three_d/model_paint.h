#pragma once
// The 3D view's GPU side: the model renderer with the model and the two baked board sides it was given,
// and the paint callback that draws one picture of the scene (prepare) and presents it (paint).
//
// As with the board view, the frame never touches GL: it queues the model to upload (with what the
// bake of its board sides needs) in ModelResources, and the next prepare step, which runs with the window's
// GL context current, makes the renderer when there is none, carries out the board's own queued
// uploads (the bake draws the board's uploaded parts), uploads, hands the bake to the side baker's
// thread, and then draws the model without its board sides. When the bake is done the baker wakes the
// window, and the next prepare step lays the sides over the model.
//
//   frame:   App::prepare_3d_resources -> ModelResources::pending (once per model and drawing origin)
//            add_model_callback        -> ModelCallback (one per frame)
//   prepare: ModelResources::prepare_gl -> renderer, upload, bake submitted (or run here without a
//            helper context); a finished bake's sides laid over the model; ModelRenderer::draw unless
//            the picture it holds shows the same scene (a new opacity alone is only set)
//   paint:   ModelRenderer::present (× opacity)

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/board_view/board_paint.h"
#include "app/commands/three_d.h"
#include "board/geometry.h"
#include "engine/model3d.h"
#include "engine/open_design.h"
#include "render/model_renderer.h"
#include "render/side_baker.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

// The colours of the picture, sRGB-encoded, alpha last.
struct ModelColours {
    std::array<float, 4> bg_top{}, bg_bottom{}, edge{};
    bool operator==(const ModelColours&) const = default;
};
// The light or the dark row.
ModelColours model_colours(bool dark);

// One picture of the scene.
struct ModelScene {
    Camera3d camera;
    std::uint32_t width_px = 1, height_px = 1;
    float opacity = 1.0f;
    bool show_edges = true, show_surfaces = true;
    bool background = true; // false: transparent where no face or board side covers the picture
    ModelColours colours = model_colours(false);
    bool operator==(const ModelScene& o) const;
};

using render::bake_size;
using render::BakeSize;

// What the GPU resources were built for: the model's mesh record and the drawing origin.
struct PreparedModel {
    const void* mesh = nullptr;
    std::int64_t origin_x = 0, origin_y = 0;
    bool operator==(const PreparedModel&) const = default;
};

// The model and the bake of its board sides, gathered on the UI thread for the next prepare step.
struct ModelUpload {
    engine::Model3d model; // shares the mesh, which stays alive until uploaded
    Origin origin{0, 0};
    // The sides' bake entries (top, bottom) and the design's extent; none when the board renderer
    // holds no drawing to bake from.
    std::optional<std::array<engine::SideBake, 2>> sides;
    board::BoundingBox extent;
};

// The bake whose board sides the uploaded model is waiting for.
struct WaitingBake {
    std::uint64_t sequence = 0;
    BakeSize size;
    std::array<float, 2> heights{0.0f, 0.0f}; // of the board's top and bottom faces, mm
    std::vector<render::SideBakeJob> jobs;    // baked in the prepare step if the baker gives up
};

struct ModelResources {
    // The renderer and its GL objects go with the window's GL context current (as the board's do).
    std::optional<render::ModelRenderer> renderer; // made by the first prepare step
    // Work waiting for the GL context, in this order: drop the model, then upload one.
    bool pending_clear = false;
    std::optional<ModelUpload> pending_upload;
    bool no_gpu = false;               // the renderer could not be made or could not draw
    std::string no_gpu_detail;         // what GL reported
    std::optional<ModelScene> drawn;   // the scene of the picture the renderer holds
    std::uint64_t pictures_drawn = 0;  // draws of the scene (tests, idle checks)
    std::uint64_t models_uploaded = 0; // uploads carried out (tests)
    std::array<BakeSize, 2> baked{};   // the sizes of the last bake (top, bottom)
    std::uint64_t sides_baked = 0;     // sides baked so far (tests)

    // The board sides are baked on a helper GL context sharing the window's objects, on a thread of its
    // own, while the window shows the model without them; where no such context can be made (or with
    // this off) they are baked in the prepare step, as the model is uploaded.
    bool bake_in_background = true;
    std::function<void()> wake;        // set by the App before the first bake: wakes the window (any thread)
    std::function<void()> before_bake; // tests: runs on the bake thread before each bake
    std::unique_ptr<render::SideBaker> baker; // made by the first bake in the background
    bool no_baker = false;                    // it could not be made: bakes run in the prepare step
    std::uint64_t bake_sequence = 0;          // of the last bake asked for
    std::optional<WaitingBake> waiting;       // the bake the model's decals wait for
    // Set by each upload, cleared once the picture's targets were made at the view's size ahead of the
    // first entry (size_targets) or by a picture drawn.
    bool targets_wanted = false;

    // Runs the queued GL work with the window's context current, and lays a finished bake's sides over
    // the model; false when there is no renderer.
    bool prepare_gl(BoardRenderers* boards);
    // Makes the renderer and draws a small throwaway picture with every pipeline (a triangle, its edges
    // and a board side), so that the GL driver compiles the shaders while a model or design is read
    // rather than in the frame that enters the 3D view. Once per renderer.
    void warm_up();
    // Whether a prepare step has work: a model to drop or upload, or board sides being baked.
    bool has_gl_work() const { return pending_clear || pending_upload || waiting; }
    // Makes the picture's targets at `width` × `height` pixels with a throwaway picture: on a software
    // rasteriser their first allocation and fill is the slowest part of the first picture. No picture
    // is kept, so the next draw draws afresh.
    void size_targets(std::uint32_t width, std::uint32_t height);
    // Waits for the bake in flight, if any, and lays its sides over the model (the picture copy); when
    // the baker's thread gave up meanwhile, bakes them here from `boards`.
    void finish_bake(BoardRenderers* boards = nullptr);
    // Draws the scene into the renderer's picture unless it holds that scene already or one that differs
    // only in opacity (then only the opacity changes); false without a renderer.
    bool draw(const ModelScene& scene);

private:
    void start_bake(const ModelUpload& up, const tarvek::step::Mesh3d& mesh, BoardRenderers* boards);
    void lay_sides(render::BakeOutcome outcome);
    // When the baker's thread gave up: drops it and bakes the waiting sides in this step.
    void bake_here_after_failure(BoardRenderers* boards);
};

// The paint callback that runs ModelResources' queued GL work (or its warm-up) in the prepare phase
// while the 3D view is not shown, so that the model is uploaded, its board sides are baked and the
// picture's targets are made at `size` (pixels; 0: not) ahead of the first entry, one slow step a frame
// (the targets in a frame after the upload's); it paints nothing.
class ModelPrepareCallback final : public ui::PaintCallback {
public:
    ModelPrepareCallback(std::shared_ptr<ModelResources> gpu, std::shared_ptr<BoardRenderers> boards,
                         bool warm_up_only, std::array<std::uint32_t, 2> size = {0, 0})
        : gpu_(std::move(gpu)), boards_(std::move(boards)), warm_up_only_(warm_up_only), size_(size) {}
    void prepare(const ui::PaintInfo&) override;
    void paint(const ui::PaintInfo&) override {}

private:
    std::shared_ptr<ModelResources> gpu_;
    std::shared_ptr<BoardRenderers> boards_;
    bool warm_up_only_;
    std::array<std::uint32_t, 2> size_;
};

// The paint callback of one picture; lives for one frame.
class ModelCallback final : public ui::PaintCallback {
public:
    ModelCallback(std::shared_ptr<ModelResources> gpu, std::shared_ptr<BoardRenderers> boards,
                  ModelScene scene)
        : gpu_(std::move(gpu)), boards_(std::move(boards)), scene_(scene) {}
    void prepare(const ui::PaintInfo&) override;
    void paint(const ui::PaintInfo&) override;
    const ModelScene& scene() const { return scene_; }
    // A copied picture waits in its prepare step for a bake in flight, so that it shows the board sides
    // the view is about to show.
    void wait_for_sides() { wait_for_sides_ = true; }

private:
    std::shared_ptr<ModelResources> gpu_;
    std::shared_ptr<BoardRenderers> boards_;
    ModelScene scene_;
    bool drawn_ = false;
    bool wait_for_sides_ = false;
};

// Registers a picture of the scene over `rect` (points) at its pixel size; the scene's size is set here.
std::shared_ptr<ModelCallback> add_model_callback(ui::UiCtx& ui, ImDrawList* list, const ScreenRect& rect,
                                                  std::shared_ptr<ModelResources> gpu,
                                                  std::shared_ptr<BoardRenderers> boards, ModelScene scene);

} // namespace tarvek::app
