#pragma once
// The scene of a copied view: its size in points and pixels, the copy menu's opening and its key, the
// off-screen list the board's canvases or the 3D view are drawn into, and the request handed to the GPU.
//
//   App::request_view_picture / copy_view_shortcut -> request_view_picture: the copy menu opens
//   App::copy_picture (every frame) -> copy_menu; while a target is chosen: picture_size, App::picture_scene
//                                      (picture_scene around add_board_picture + the App's overlays, or
//                                      add_three_d_picture) -> picture_request -> queue_picture
//   App::picture_result (first thing) -> render_picture; a picture gets the logo, goes to the clipboard

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/board_view/board_paint.h"
#include "app/board_view/view_state.h"
#include "app/picture/picture_copy.h"
#include "app/prefs.h"
#include "app/state.h"
#include "app/three_d/three_d_view.h"

namespace tarvek::app {

struct PictureSize {
    Vec2 points;                         // the scene's size
    std::uint32_t width = 0, height = 0; // pixels
};

// The picture's size for `target`: the standard size (each side at most 8192 pixels) or the view's;
// none when it gives no picture (a side of 0 pixels, a view narrower or lower than a point).
std::optional<PictureSize> picture_size(const PictureTarget& target, const StandardSize& standard,
                                        const ScreenRect& view, float pixels_per_point);

// The view copied is the board view (the 3D view is off or being entered or left).
bool copies_board_view(const ThreeDView& view);
// Opens the copy menu at the pointer (or the view's centre) while a design is open and no copy runs.
void request_view_picture(PictureCopy& copy, bool design_open, const ScreenRect& view);
// A Ctrl+C among this frame's key events (a C while `ctrl_held`, a Ctrl key held since earlier events),
// while no widget takes text.
bool copy_key_pressed(ui::UiCtx& ui, bool ctrl_held);
// What a chosen copy hands the GPU: the scene, its size and background, and the toast's message.
PictureRequest picture_request(std::shared_ptr<PictureScene> scene, const PictureTarget& target,
                               const PictureSize& size, float pixels_per_point, bool board);

// A picture's scene: the list `draw` fills over the picture's area (points from its top left), then the
// lists that drawing added as picture layers. Every theme query meanwhile answers this frame's theme.
std::shared_ptr<PictureScene> picture_scene(ui::UiCtx& ui, const PictureSize& size,
                                            const std::function<void(ImDrawList&, const ScreenRect&)>& draw);

// The board in a picture: the view's pose, at a standard size zoomed so that the whole view fits, and
// the compare split's divider across the picture.
ViewPose picture_pose(ViewPose pose, const PictureTarget& target, const PictureSize& size,
                      const ScreenRect& view);
float picture_divider(float divider_x, const ScreenRect& view, const PictureSize& size);
struct BoardPicture {
    const std::shared_ptr<BoardRenderers>& renderers;
    std::vector<render::LayerDraw> layers;   // the open design's
    std::vector<render::LayerDraw> compared; // the revision's, drawn right of the divider
    ViewPose pose;
    std::optional<float> divider_x; // the split's divider in the picture; none: no split
};
// The board's canvases over the picture (on the canvas colour unless print-ready).
void add_board_picture(ui::UiCtx& ui, ImDrawList& list, const ScreenRect& rect, const PictureTarget& target,
                       const BoardPicture& board);
// The 3D view's model in a picture, its camera widened for a standard size narrower than the view; waits
// for the board sides the model wears.
void add_three_d_picture(ui::UiCtx& ui, ImDrawList& list, const ScreenRect& rect, const PictureTarget& target,
                         const PictureSize& size, const ThreeDView& view_3d, const ScreenRect& view,
                         ModelGpu& model, const std::shared_ptr<BoardRenderers>& renderers);

} // namespace tarvek::app
