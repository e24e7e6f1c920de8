#pragma once
// The 3D view's steps on its records: the model's GPU resources, the cameras' moves (fit, zoom, presets,
// the fade back to 2D), the fade step over the 2D board and the controls over the view. The App ties
// them to the frame and to the commands (toggle_3d_view, three_d_frame, remove_model).
//
// Call flow (the App's board view hands the frame over):
//   On, Turning: three_d_frame -> prepare_3d_resources -> turn advance -> pointer (On) -> fit request
//                -> add_model_picture -> view3d_controls -> three_d_hint; false when the frame turned
//                into a 2D one
//   Fading:      the 2D frame draws the board, then three_d_fade_step lays the picture over it
// Repaints are requested only while fading or turning; a still 3D view draws only for input.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "app/board_view/board_paint.h"
#include "app/board_view/view_state.h"
#include "app/state.h"
#include "app/three_d/model_paint.h"
#include "engine/open_design.h"

struct ImDrawList;

namespace tarvek::app {

// The model's GPU side as the 3D view keeps it; it follows the GPU, never an event.
struct ModelGpu {
    std::optional<PreparedModel> prepared_model; // what the GPU resources were last built for
    std::shared_ptr<ModelResources> model_gpu = std::make_shared<ModelResources>();
    std::uint64_t uploads_seen = 0; // the model uploads the fade step has seen carried out
};

// The open design's model, when it has one with a mesh.
const engine::Model3d* current_model(const engine::OpenDesign* open);

// Leaves the 3D view without animation: no cameras, Off, both switches on; the model's GPU resources
// (and a bake of its board sides in flight) go in the next prepare step, since the model or the design
// they were made for is going.
void reset_3d_view(ThreeDView& view, ModelGpu& gpu);
// Builds the GPU resources of the open design's model when the model or the drawing origin changed.
void prepare_3d_resources(const engine::OpenDesign* open, ModelGpu& gpu);
// In a 2D frame: queues the current model's upload and the bake of its board sides over `rect`, and
// registers the paint callback that carries them out, ahead of the first entry to the 3D view.
void prepare_3d_ahead(ui::UiCtx& ui, ImDrawList* list, const ThreeDView& view, const engine::OpenDesign* open,
                      const std::shared_ptr<BoardRenderers>& renderers, const ScreenRect& rect,
                      ModelGpu& gpu);
// Registers a picture of the 3D scene over `rect` in the look's colours (`background` false: clear where
// no face or board side covers it, for a transparent picture).
std::shared_ptr<ModelCallback> add_model_picture(ui::UiCtx& ui, ImDrawList* list, const ScreenRect& rect,
                                                 const Camera3d& c, bool edges, bool surfaces,
                                                 bool background, float opacity, ModelGpu& gpu,
                                                 const std::shared_ptr<BoardRenderers>& renderers);

// Matches the 2D view's pose to the top view `c` over `rect` and starts the fade to 2D at `now`.
void fade_to_2d(ThreeDView& view, ViewPose& pose, const ScreenRect& rect, const Camera3d& c, double now);
// Turns the camera to a view preset (0 Top, 1 Front, 2 ISO, 3 Bottom) from `now`; only while at rest.
// True when a turn started.
bool start_camera_preset(ThreeDView& view, int preset, double now);
// Frames `model` (drawn around `origin`) in `rect`; the orientation stays.
void fit_model(ThreeDView& view, const engine::Model3d* model, Origin origin, const ScreenRect& rect);
// Zooms the camera by `factor` about the view point under `pointer` (points) in `rect`.
void zoom_camera_at(ThreeDView& view, const ScreenRect& rect, Vec2 pointer, double factor);

// The cross-fade over the 2D board in state Fading: the picture at the fade's opacity, then On, a
// turn, or Off.
void three_d_fade_step(ui::UiCtx& ui, ThreeDView& view, const engine::OpenDesign* open,
                       const std::shared_ptr<BoardRenderers>& renderers, const ScreenRect& rect,
                       ModelGpu& gpu);

// The controls over the 3D view (fit, back, presets, the two switches, which they flip); what was
// clicked.
struct View3dClicks {
    bool fit = false, back = false;
    std::optional<std::size_t> preset;
};
View3dClicks view3d_controls(ui::UiCtx& ui, const ScreenRect& rect, ThreeDView& view);
// The hint over the 3D view, with a line while the board sides are still being baked.
void three_d_hint(ui::UiCtx& ui, const ScreenRect& rect, const ModelResources& gpu);

} // namespace tarvek::app
