// The application's side of copying a view as a picture: opening the copy menu, drawing the scene of
// the chosen picture off-screen, and taking the finished picture to the clipboard.
//
//   App::request_view_picture / copy_view_shortcut  -> the copy menu opens at the pointer
//   App::copy_picture (every frame)   -> copy_menu; while a target is chosen: picture_scene -> queue_picture
//   App::picture_result (first thing) -> render_picture; a picture gets the logo, goes to the clipboard,
//                                        and its message becomes the toast; a later frame's input may
//                                        say the clipboard did not take it, which becomes the toast

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/picture/gl_picture.h"
#include "app/picture/logo_stamp.h"
#include "app/picture/picture_copy.h"
#include "ui/theme.h"

namespace tarvek::app {

namespace {

constexpr std::uint32_t kMaxStandardSide = 8192;

// Points × pixels per point, to the nearest whole number, saturated to 0 … 2^32 − 1.
std::uint32_t picture_pixels(float points, float ppp) {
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
        const float d = std::max(ppp, 0.1f);
        points = {float(std::min(standard.width, kMaxStandardSide)) / d,
                  float(std::min(standard.height, kMaxStandardSide)) / d};
    }
    const PictureSize s{points, picture_pixels(points.x, ppp), picture_pixels(points.y, ppp)};
    if (s.width == 0 || s.height == 0 || !(view.width() >= 1.0f) || !(view.height() >= 1.0f))
        return std::nullopt;
    return s;
}

bool App::copies_board_view() const {
    return three_d_off(view_3d.three_d) || std::holds_alternative<three_d::Fading>(view_3d.three_d);
}

void App::request_view_picture() {
    if (!open_design || !picture_request.idle()) return;
    const ImGuiIO& io = ImGui::GetIO();
    picture_request.menu =
        ImGui::IsMousePosValid(&io.MousePos) ? Vec2{io.MousePos.x, io.MousePos.y} : view_rect.centre();
}

void App::copy_view_shortcut(ui::UiCtx& ui) {
    const ImGuiIO& io = ImGui::GetIO();
    if (io.WantTextInput) return;
    for (const ui::InputEvent& e : ui.input().events)
        if (e.kind == ui::InputEvent::Kind::Key && e.down && e.key == ui::Key::C &&
            (e.mods.ctrl || ctrl_down_)) {
            request_view_picture();
            return;
        }
}

void App::copy_picture(ui::UiCtx& ui) {
    const bool board = copies_board_view();
    copy_menu(picture_request, ui,
              {board ? "the board view" : "the 3D view", prefs.picture.width, prefs.picture.height});
    const PictureTarget* chosen = picture_request.chosen();
    if (!chosen) return;
    const PictureTarget target = *chosen;
    const float ppp = ui.pixels_per_point();
    const auto size = open_design ? picture_size(target, prefs.picture, view_rect, ppp) : std::nullopt;
    if (!size) {
        toast.set_str(ui, "There is nothing to copy yet: open a design");
        queue_picture(picture_request, ui, std::nullopt);
        return;
    }
    PictureRequest request;
    request.shapes = picture_scene(ui, target, *size);
    request.message =
        picture_target_label(board ? "The board view" : "The 3D view", target, size->width, size->height);
    request.width = size->width;
    request.height = size->height;
    request.pixels_per_point = ppp;
    request.background = target.print_ready ? PictureBackground::Transparent : PictureBackground::AsRendered;
    queue_picture(picture_request, ui, std::move(request));
}

std::shared_ptr<PictureScene> App::picture_scene(ui::UiCtx& ui, const PictureTarget& target,
                                                 const PictureSize& size) {
    // Every theme query while the scene is drawn answers the theme of this frame.
    const ui::Theme theme = ui::current_theme(ui);
    ui.insert(ui::theme_override_id(), theme);
    ui.remove(picture_layers_id());
    const ui::ThemeColors& c = ui::theme_colors(ui);

    ImDrawList list(ImGui::GetDrawListSharedData());
    list._ResetForNewFrame();
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    const ScreenRect rect{0, 0, size.points.x, size.points.y};
    list.PushClipRect({rect.min_x, rect.min_y}, {rect.max_x, rect.max_y});

    if (copies_board_view()) {
        // What the scene changes of the view is put back afterwards.
        const ViewPose keep_pose = design_view.pose;
        const float keep_divider = compare_view.divider_x;
        const std::vector<MarkerHit> keep_markers = marker_hits;
        const std::optional<ScreenRect> keep_label = finished_label_box;
        const OverlayCaches keep_caches = board_tools.overlay_caches;
        if (target.standard_size)
            design_view.pose.scale *= std::max(view_rect.width() / std::max(size.points.x, 1.0f),
                                               view_rect.height() / std::max(size.points.y, 1.0f));
        if (!target.print_ready) list.AddRectFilled({0, 0}, {rect.max_x, rect.max_y}, ui::to_imgui(c.canvas));
        BoardCallbackOptions options;
        if (target.print_ready) options.background = std::array<float, 4>{0, 0, 0, 0};
        const bool split = compare_view.split_shown && compare_view.comparison;
        if (split) {
            compare_view.divider_x = (compare_view.divider_x - view_rect.min_x) * size.points.x /
                                     std::max(view_rect.width(), 1.0f);
            add_board_callback(ui, &list, rect, {0, 0, compare_view.divider_x, rect.max_y}, renderers,
                               layer_draw_list(), options, design_view.pose);
            BoardCallbackOptions right = options;
            right.which = 1;
            add_board_callback(ui, &list, rect, {compare_view.divider_x, 0, rect.max_x, rect.max_y},
                               renderers, compare_draw_list(), right, design_view.pose);
        } else {
            add_board_callback(ui, &list, rect, rect, renderers, layer_draw_list(), options,
                               design_view.pose);
        }
        ImGuiPainter painter(ui, &list);
        {
            ClipGuard clip(painter, rect);
            paint_review_overlay(ui, painter, rect, std::nullopt, true);
            if (board_tools.trace.on) paint_trace_overlay(painter, rect, std::nullopt);
        }
        design_view.pose = keep_pose;
        compare_view.divider_x = keep_divider;
        marker_hits = keep_markers;
        finished_label_box = keep_label;
        board_tools.overlay_caches = keep_caches;
    } else if (view_3d.camera) {
        three_d_picture(ui, list, rect, target, size);
    }

    ui.remove(ui::theme_override_id());
    auto scene = std::make_shared<PictureScene>();
    scene->add_list(list, {0, 0});
    if (const auto* extra = ui.get<std::vector<ImDrawList*>>(picture_layers_id()))
        for (const ImDrawList* l : *extra)
            if (l) scene->add_list(*l, {0, 0});
    ui.remove(picture_layers_id());
    return scene;
}

void App::set_ui_renderer(ui::GlRenderer& renderer) {
    picture_gpu = std::make_shared<GlPictureGpu>(renderer);
}

void App::three_d_picture(ui::UiCtx& ui, ImDrawList& list, const ScreenRect& rect,
                          const PictureTarget& target, const PictureSize& size) {
    Camera3d c = *view_3d.camera;
    if (target.standard_size) {
        // A picture narrower than the view in proportion sees more height, so the whole view stays in it.
        const double view_aspect = double(view_rect.width()) / std::max(double(view_rect.height()), 1.0);
        const double picture_aspect =
            std::max(double(size.points.x) / std::max(double(size.points.y), 1e-6), 0.000001);
        c.half_height *= std::max(1.0, view_aspect / picture_aspect);
    }
    add_model_picture(ui, &list, rect, c, view_3d.show_edges, view_3d.show_surfaces, !target.print_ready,
                      1.0f, model_3d, renderers)
        ->wait_for_sides();
}

void App::picture_result(ui::UiCtx& ui) {
    // The shell tells a picture the clipboard did not take in a later frame: it replaces the toast that
    // said it was copied.
    if (const auto& why = ui.input().copy_image_failed)
        toast.set(ui, fmt::format("Could not put the picture on the clipboard: {}", *why));
    PictureResult result = render_picture(picture_request, ui, picture_gpu.get());
    if (auto* failed = std::get_if<PictureFailed>(&result)) {
        toast.set(ui, std::move(failed->text));
    } else if (auto* ready = std::get_if<PictureReady>(&result)) {
        if (prefs.copy_logo) stamp_logo(ready->picture, ui.pixels_per_point());
        ui.copy_image(std::move(ready->picture));
        toast.set(ui, std::move(ready->message));
    }
}

} // namespace tarvek::app
