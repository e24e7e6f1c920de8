// The scene of a copied view: its size, the copy menu's opening, the off-screen list the board's canvases
// or the 3D view are drawn into, and the request handed to the GPU. The App ties them to its records
// (app.cpp, "Copying the view as a picture").

#include "app/picture/scene.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <imgui.h>

#include "ui/theme.h"

namespace tarvek::app {

namespace {

// Caps each stored standard side in pixels before it becomes points, so a stored 20000 × 1200
// gives a picture of 8192 × 1200 pixels.
constexpr std::uint32_t kMaxStandardSide = 8192;

// Points × pixels per point, to the nearest whole number, saturated to 0 … 2^32 − 1.
std::uint32_t picture_pixels(float points, float ppp) {
    // Computed in double so a large size times a fractional scale keeps its precision: 800.4
    // points at 1.5 gives round(1200.6) = 1201. Zero, negative and NaN products all fail the v > 0
    // test and give 0.
    const double v = std::round(double(points) * double(ppp));
    if (!(v > 0)) return 0;
    return v >= double(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max()
                                                                  : std::uint32_t(v);
}

} // namespace

std::optional<PictureSize> picture_size(const PictureTarget& target, const StandardSize& standard,
                                        const ScreenRect& view, float ppp) {
    Vec2 points{view.width(), view.height()};
    if (target.standard_size) {
        // Pixels per point is floored at 0.1 so a zero or negative value cannot divide by zero;
        // 1600 × 1200 at 2.0 gives 800 × 600 points, which picture_pixels turns back into 1600 ×
        // 1200.
        const float d = std::max(ppp, 0.1f);
        points = {float(std::min(standard.width, kMaxStandardSide)) / d,
                  float(std::min(standard.height, kMaxStandardSide)) / d};
    }
    const PictureSize s{points, picture_pixels(points.x, ppp), picture_pixels(points.y, ppp)};
    // The view's own size is checked even at a standard size, so a view under one point on either
    // side, or a NaN side, gives no picture.
    if (s.width == 0 || s.height == 0 || !(view.width() >= 1.0f) || !(view.height() >= 1.0f))
        return std::nullopt;
    return s;
}

bool copies_board_view(const ThreeDView& view) {
    return three_d_off(view.three_d) || std::holds_alternative<three_d::Fading>(view.three_d);
}

void request_view_picture(PictureCopy& copy, bool design_open, const ScreenRect& view) {
    // While a copy is chosen, pending or in flight, a request changes nothing; when ImGui has no
    // valid pointer position, the menu opens at the view's centre.
    if (!design_open || !copy.idle()) return;
    const ImGuiIO& io = ImGui::GetIO();
    copy.menu = ImGui::IsMousePosValid(&io.MousePos) ? Vec2{io.MousePos.x, io.MousePos.y} : view.centre();
}

bool copy_key_pressed(ui::UiCtx& ui, bool ctrl_held) {
    // While a widget takes text input, Ctrl+C stays with that widget; otherwise a single key-down
    // C carrying Ctrl in its own modifiers, or arriving while `ctrl_held`, is enough.
    if (ImGui::GetIO().WantTextInput) return false;
    for (const ui::InputEvent& e : ui.input().events)
        if (e.kind == ui::InputEvent::Kind::Key && e.down && e.key == ui::Key::C &&
            (e.mods.ctrl || ctrl_held))
            return true;
    return false;
}

PictureRequest picture_request(std::shared_ptr<PictureScene> scene, const PictureTarget& target,
                               const PictureSize& size, float pixels_per_point, bool board) {
    PictureRequest request;
    request.shapes = std::move(scene);
    request.message =
        picture_target_label(board ? "The board view" : "The 3D view", target, size.width, size.height);
    request.width = size.width;
    request.height = size.height;
    request.pixels_per_point = pixels_per_point;
    request.background = target.print_ready ? PictureBackground::Transparent : PictureBackground::AsRendered;
    return request;
}

std::shared_ptr<PictureScene> picture_scene(ui::UiCtx& ui, const PictureSize& size,
                                            const std::function<void(ImDrawList&, const ScreenRect&)>& draw) {
    // Every theme query while the scene is drawn answers the theme of this frame.
    const ui::Theme theme = ui::current_theme(ui);
    // The override is inserted before `draw` and removed right after it, so only the scene's
    // drawing sees it; the layers slot is cleared first so lists left over from earlier drawing
    // are not picked up.
    ui.insert(ui::theme_override_id(), theme);
    ui.remove(picture_layers_id());

    // A list of its own outside ImGui's: reset as ImGui resets its lists each frame, given the
    // font atlas as its texture so text can be drawn, and clipped to the picture's area.
    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    const ScreenRect rect{0, 0, size.points.x, size.points.y};
    list.PushClipRect({rect.min_x, rect.min_y}, {rect.max_x, rect.max_y});
    draw(list, rect);

    ui.remove(ui::theme_override_id());
    auto scene = std::make_shared<PictureScene>();
    // add_list copies the commands, so the scene stays valid after the local `list` is destroyed;
    // extra layers follow it and are drawn over it, with null entries skipped.
    scene->add_list(list, {0, 0});
    if (const auto* extra = ui.get<std::vector<ImDrawList*>>(picture_layers_id()))
        for (const ImDrawList* l : *extra)
            if (l) scene->add_list(*l, {0, 0});
    ui.remove(picture_layers_id());
    return scene;
}

ViewPose picture_pose(ViewPose pose, const PictureTarget& target, const PictureSize& size,
                      const ScreenRect& view) {
    // Only a standard size changes the scale, by the larger of the two view-to-picture ratios: a
    // 1000 × 500 point view in an 800 × 600 point picture gives max(1.25, 0.83), so scale × 1.25.
    if (target.standard_size)
        pose.scale *= std::max(view.width() / std::max(size.points.x, 1.0f),
                               view.height() / std::max(size.points.y, 1.0f));
    return pose;
}

float picture_divider(float divider_x, const ScreenRect& view, const PictureSize& size) {
    // Maps the divider linearly from the view's width onto the picture's: a view from x 100 to
    // 1100 with its divider at 600, in a 1600-point picture, gives 500 × 1600 / 1000 = 800.
    return (divider_x - view.min_x) * size.points.x / std::max(view.width(), 1.0f);
}

void add_board_picture(ui::UiCtx& ui, ImDrawList& list, const ScreenRect& rect, const PictureTarget& target,
                       const BoardPicture& board) {
    if (!target.print_ready)
        list.AddRectFilled({0, 0}, {rect.max_x, rect.max_y}, ui::to_imgui(ui::theme_colors(ui).canvas));
    BoardCallbackOptions options;
    if (target.print_ready) options.background = std::array<float, 4>{0, 0, 0, 0};
    // Both halves get the full rect and the same pose so the design and the revision line up
    // across the divider; only the area each fills, the layers and `which` differ.
    if (board.divider_x) {
        const float x = *board.divider_x;
        add_board_callback(ui, &list, rect, {0, 0, x, rect.max_y}, board.renderers, board.layers, options,
                           board.pose);
        BoardCallbackOptions right = options;
        right.which = 1;
        add_board_callback(ui, &list, rect, {x, 0, rect.max_x, rect.max_y}, board.renderers, board.compared,
                           right, board.pose);
    } else {
        add_board_callback(ui, &list, rect, rect, board.renderers, board.layers, options, board.pose);
    }
}

void add_three_d_picture(ui::UiCtx& ui, ImDrawList& list, const ScreenRect& rect, const PictureTarget& target,
                         const PictureSize& size, const ThreeDView& view_3d, const ScreenRect& view,
                         ModelGpu& model, const std::shared_ptr<BoardRenderers>& renderers) {
    if (!view_3d.camera) return;
    Camera3d c = *view_3d.camera;
    if (target.standard_size) {
        // A picture narrower than the view in proportion sees more height, so the whole view stays in it.
        const double view_aspect = double(view.width()) / std::max(double(view.height()), 1.0);
        const double picture_aspect =
            std::max(double(size.points.x) / std::max(double(size.points.y), 1e-6), 0.000001);
        // A 1000 × 500 view (aspect 2) copied at 800 × 600 points (aspect 1.33) scales the half
        // height by 1.5; a picture wider in proportion than the view keeps the camera as it is.
        c.half_height *= std::max(1.0, view_aspect / picture_aspect);
    }
    add_model_picture(ui, &list, rect, c, view_3d.show_edges, view_3d.show_surfaces, !target.print_ready,
                      1.0f, model, renderers)
        ->wait_for_sides();
}

} // namespace tarvek::app
