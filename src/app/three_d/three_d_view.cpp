// The 3D view in the App: switching between the 2D board and the 3D view, the state machine that
// animates it, the 3D frame with its pointer handling and controls, and the GPU resources of the model.
//
// Call flow (App::board_view hands the frame over):
//   On, Turning: three_d_frame -> prepare_3d_resources -> turn advance -> pointer (On) -> fit request
//                -> add_model_callback -> controls -> hint; false when the frame turned into a 2D one
//   Fading:      the 2D frame draws the board, then three_d_fade_step lays the picture over it
//   commands:    toggle_3d_view, start_camera_preset, fade_to_2d, remove_model
// Repaints are requested only while fading or turning; a still 3D view draws only for input.

#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "app/board_view/cards.h"
#include "app/board_view/tools_strip.h"
#include "app/three_d/camera.h"
#include "ui/fonts.h"
#include "ui/segmented.h"
#include "ui/widgets.h"

namespace tarvek::app {

namespace {

// The presets bar's entries: label and hover text, for presets 0 to 3.
constexpr std::array<std::array<const char*, 2>, 4> kPresetEntries{{
    {"Top", "Look from above"},
    {"Front", "Look from the front"},
    {"ISO", "Isometric view: from the front left, above"},
    {"Bottom", "Look from below"},
}};

constexpr std::string_view kIconSurfaces = "\uE408";
constexpr std::string_view kSidesComingText = "Drawing the board's copper, solder mask and silkscreen…";

Origin origin_of(const engine::OpenDesign& d) {
    return {d.origin.x, d.origin.y};
}

// [SECTION] Controls

// An area over the 3D view with a fixed corner (its pivot) on `at`, in the toolbars' clear frame.
template <class F> void view3d_panel(const char* name, ImVec2 at, ImVec2 pivot, F&& body) {
    ui::FrameStyle f;
    f.inner = ui::Margin::same(12);
    if (begin_floating(name, at, pivot, f, FloatingFlags{.interactive = true})) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 6});
        body();
        ImGui::PopStyleVar();
    }
    end_floating(f);
}

} // namespace

// [SECTION] Model and resources

const engine::Model3d* App::current_model() const {
    if (!open_design || !open_design->model || !open_design->model->mesh) return nullptr;
    return &*open_design->model;
}

void App::reset_3d_view() {
    view_3d = ThreeDView{};
    // The key is the mesh's address, which a later model may reuse.
    if (prepared_model) model_gpu->pending_clear = true;
    prepared_model.reset();
    model_gpu->pending_upload.reset();
}

void App::prepare_3d_resources() {
    if (!open_design) return;
    const engine::Model3d* model = current_model();
    if (!model) {
        if (prepared_model) model_gpu->pending_clear = true;
        prepared_model.reset();
        model_gpu->pending_upload.reset();
        return;
    }
    const PreparedModel key{model->mesh.get(), open_design->origin.x, open_design->origin.y};
    if (prepared_model == key) return;
    ModelUpload up{*model, origin_of(*open_design), std::nullopt, open_design->design.extent()};
    // The sides are baked from the board renderer's parts, which the board view uploads in any case.
    up.sides = std::array<engine::SideBake, 2>{open_design->side_layers_3d(true),
                                               open_design->side_layers_3d(false)};
    model_gpu->pending_upload = std::move(up);
    prepared_model = key;
}

void App::prepare_3d_ahead(ui::UiCtx& ui, ImDrawList* list) {
    // The model is uploaded and its board sides are baked as soon as it is there, while the 2D view is
    // shown, so that the first entry to the 3D view shows the model with its sides at once.
    if (!three_d_off(view_3d.three_d) || !open_design || renderers->no_gpu || model_gpu->no_gpu) return;
    prepare_3d_resources();
    if (!model_gpu->has_gl_work() && !(prepared_model && model_gpu->targets_wanted)) return;
    // A bake finished on its own thread wakes the window, whose next frame lays the sides over the model.
    if (!model_gpu->wake) model_gpu->wake = [waker = ui.waker()] { waker->wake(); };
    const ScreenRect& r = view_rect;
    const float ppp = ui.pixels_per_point();
    const std::array<std::uint32_t, 2> size{canvas_pixels(r.width(), ppp), canvas_pixels(r.height(), ppp)};
    ui.add_paint_callback(list, {r.min_x, r.min_y}, {r.min_x + 1, r.min_y + 1},
                          std::make_shared<ModelPrepareCallback>(model_gpu, renderers, false, size));
}

std::shared_ptr<ModelCallback> App::add_model_callback(bool edges, bool surfaces, ui::UiCtx& ui,
                                                       ImDrawList* list, const ScreenRect& rect,
                                                       const Camera3d& c, bool background, float opacity) {
    ModelScene scene;
    scene.camera = c;
    scene.opacity = opacity;
    scene.show_edges = edges;
    scene.show_surfaces = surfaces;
    scene.background = background;
    scene.colours = model_colours(ui::theme_colors(ui).dark != 0);
    // A bake finished on its own thread wakes the window, whose next frame shows the board sides.
    if (!model_gpu->wake) model_gpu->wake = [waker = ui.waker()] { waker->wake(); };
    return app::add_model_callback(ui, list, rect, model_gpu, renderers, scene);
}

// [SECTION] Switching

void App::toggle_3d_view(ui::UiCtx& ui) {
    const double now = ui.input_time();
    if (three_d_off(view_3d.three_d)) {
        const engine::Model3d* model = current_model();
        if (!model) {
            toast.set(ui, "Add a 3D model first: File > Add 3D model (STEP)");
            return;
        }
        if (compare_view.comparison) {
            toast.set(ui, "The 3D view is not available while comparing revisions");
            return;
        }
        clear_tools(); // the central area shows the board too
        close_board_popups();
        // The top view that shows what the 2D view shows, then the orientation the user left.
        view_3d.camera = top_view_camera(design_view.pose, view_rect.height(), model->mesh->top_z);
        view_3d.three_d =
            three_d::Fading{true, now, restored_orientation(*view_3d.camera, view_3d.last_camera)};
        ui.request_repaint();
        return;
    }
    if (!std::holds_alternative<three_d::On>(view_3d.three_d)) return; // fading or turning
    if (!view_3d.camera) {
        view_3d.three_d = three_d::Off{};
        return;
    }
    view_3d.last_camera = view_3d.camera;
    const engine::Model3d* model = current_model();
    const LeaveTurn turn = leave_turn(*view_3d.camera, model ? model->mesh->top_z : 0.0);
    if (!turn.turn) {
        fade_to_2d(ui, turn.to);
        return;
    }
    view_3d.three_d = three_d::Turning{true, {turn.from, turn.to, now, kLeaveTurnSeconds}};
    ui.request_repaint();
}

void App::fade_to_2d(ui::UiCtx& ui, const Camera3d& c) {
    design_view.pose = pose_of_top_view(c, view_rect.height());
    view_3d.camera = c;
    view_3d.three_d = three_d::Fading{false, ui.input_time(), std::nullopt};
    ui.request_repaint();
}

void App::start_camera_preset(ui::UiCtx& ui, int preset) {
    if (!std::holds_alternative<three_d::On>(view_3d.three_d) || !view_3d.camera || preset < 0) return;
    const std::optional<Camera3d> to = preset_camera(*view_3d.camera, std::size_t(preset));
    if (!to) return;
    view_3d.three_d = three_d::Turning{false, {*view_3d.camera, *to, ui.input_time(), kPresetTurnSeconds}};
    ui.request_repaint();
}

void App::remove_model(ui::UiCtx& ui) {
    // Back to the 2D view first, so that nothing draws the model being removed.
    reset_3d_view();
    if (edit_review(ui, engine::edit::RemoveModel{})) toast.set(ui, "3D model removed");
}

// [SECTION] Frames

void App::three_d_fade_step(ui::UiCtx& ui) {
    const auto* fade = std::get_if<three_d::Fading>(&view_3d.three_d);
    if (!fade) return;
    if (!view_3d.camera || !current_model()) {
        view_3d.three_d = three_d::Off{};
        return;
    }
    prepare_3d_resources();
    // The first picture of a model waits for its upload (a large model takes a while; the board sides
    // follow from their own thread): a fade in then starts once it is done, so that it shows.
    if (model_gpu->models_uploaded != uploads_seen_) {
        uploads_seen_ = model_gpu->models_uploaded;
        if (fade->to_3d) std::get<three_d::Fading>(view_3d.three_d).start = ui.input_time();
    }
    const Camera3d shown = *view_3d.camera;
    const FadeStep step = fade_advance(*fade, ui.input_time());
    if (step.done) {
        if (fade->to_3d && fade->then)
            view_3d.three_d =
                three_d::Turning{false, {*view_3d.camera, *fade->then, ui.input_time(), kEnterTurnSeconds}};
        else if (fade->to_3d)
            view_3d.three_d = three_d::On{};
        else {
            view_3d.camera.reset();
            view_3d.three_d = three_d::Off{};
        }
    }
    ui.request_repaint();
    // A picture at opacity 0 would change no pixel.
    if (step.opacity > 0.0)
        add_model_callback(view_3d.show_edges, view_3d.show_surfaces, ui, ImGui::GetWindowDrawList(),
                           view_rect, shown, true, float(step.opacity));
}

bool App::three_d_frame(ui::UiCtx& ui, bool hovered) {
    if (!current_model()) {
        view_3d.three_d = three_d::Off{};
        return false;
    }
    prepare_3d_resources();
    if (const auto* turning = std::get_if<three_d::Turning>(&view_3d.three_d)) {
        const TurnStep step = turn_advance(turning->animation, ui.input_time());
        view_3d.camera = step.camera;
        ui.request_repaint();
        if (step.done) {
            if (turning->leaving) {
                // The fade to 2D starts in this frame, over the 2D board.
                fade_to_2d(ui, step.camera);
                return false;
            }
            view_3d.three_d = three_d::On{};
        }
    }
    view_pointer_events(ui, true);
    const bool at_rest = std::holds_alternative<three_d::On>(view_3d.three_d);
    if (at_rest && view_3d.camera && hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        fit_model();
    if (design_view.fit_requested) {
        fit_model();
        design_view.fit_requested = false;
    }
    if (!view_3d.camera) return true;
    // The picture shows the camera and switches as they are before the controls act (a switch shows
    // from the next frame on); it is registered after them, and only when the view stays.
    const Camera3d shown = *view_3d.camera;
    const bool edges = view_3d.show_edges, surfaces = view_3d.show_surfaces;
    hover_nm.reset();
    copy_view_shortcut(ui);
    const View3dClicks clicks = view3d_controls(ui);
    if (clicks.fit) fit_model();
    if (clicks.back) toggle_3d_view(ui);
    if (clicks.preset && std::holds_alternative<three_d::On>(view_3d.three_d))
        start_camera_preset(ui, int(*clicks.preset));
    const ScreenRect r = view_rect;
    const ui::FrameStyle f = hint_card_frame(false);
    if (begin_floating("canvas-3d-hint", {(r.min_x + r.max_x) / 2, r.min_y + 12}, {0.5f, 0}, f,
                       FloatingFlags{.interactive = false})) {
        ImGui::PushFont(ui.font(ui::Family::Proportional, ui::font_size(12.0f)));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(ui::rgb(0xE0F2FE)));
        const std::string hint = view3d_hint_line();
        ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
        // The board sides are still being baked on their own thread: say that they are coming.
        if (model_gpu->waiting)
            ImGui::TextUnformatted(kSidesComingText.data(),
                                   kSidesComingText.data() + kSidesComingText.size());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    end_floating(f);
    // A click on the back button leaves in this frame: the 2D frame draws the start of the fade.
    if (!three_d_frame_state(view_3d.three_d)) return false;
    add_model_callback(edges, surfaces, ui, ImGui::GetWindowDrawList(), view_rect, shown, true, 1.0f);
    return true;
}

void App::fit_model() {
    const engine::Model3d* model = current_model();
    if (!view_3d.camera || !model) return;
    *view_3d.camera = frame_model(*view_3d.camera, model->mesh->bounds_min, model->mesh->bounds_max,
                                  origin_of(*open_design), view_rect.width(), view_rect.height());
}

void App::zoom_camera_at(Vec2 p, double factor) {
    if (!view_3d.camera || !(std::abs(factor - 1.0) > 1e-6)) return;
    const Vec2 c = view_rect.centre();
    const double w = view_rect.width(), h = view_rect.height();
    const std::array<double, 2> ndc{(p.x - c.x) / std::max(w / 2.0, 1.0),
                                    -(p.y - c.y) / std::max(h / 2.0, 1.0)};
    *view_3d.camera = orbit_zoom(*view_3d.camera, ndc, factor, std::max(w, 1.0) / std::max(h, 1.0));
}

App::View3dClicks App::view3d_controls(ui::UiCtx& ui) {
    View3dClicks out;
    const ScreenRect r = view_rect;
    const bool dark = ui::theme_colors(ui).dark != 0;
    view3d_panel("canvas-3d-view", {r.min_x, r.max_y}, {0, 1}, [&] {
        out.fit = ui::tool_button(ui, icon::kFit, "Fit (Ctrl+B, double-click)", false, dark).clicked;
        ImGui::SameLine();
        out.back = ui::tool_button(ui, icon::kCube, "Back to the 2D view (D or Esc)", true, dark).clicked;
    });
    view3d_panel("canvas-3d-tools", {r.max_x, r.max_y}, {1, 1}, [&] {
        const std::optional<std::size_t> active = active_preset(view_3d.camera);
        std::vector<ui::SegmentOption> options;
        for (std::size_t i = 0; i < kPresetEntries.size(); ++i)
            options.push_back({kPresetEntries[i][0], kPresetEntries[i][1], active == i});
        const std::optional<std::size_t> chosen = ui::segmented_index(ui, options, false);
        if (chosen && chosen != active) out.preset = chosen;
        ImGui::SameLine();
        if (ui::tool_button(ui, kIconSurfaces,
                            view_3d.show_surfaces ? "Hide the board's copper, solder mask and silkscreen"
                                                  : "Show the board's copper, solder mask and silkscreen",
                            view_3d.show_surfaces, dark)
                .clicked)
            view_3d.show_surfaces = !view_3d.show_surfaces;
        ImGui::SameLine();
        if (ui::tool_button(ui, icon::kSquare,
                            view_3d.show_edges ? "Hide component edges" : "Show component edges",
                            view_3d.show_edges, dark)
                .clicked)
            view_3d.show_edges = !view_3d.show_edges;
    });
    return out;
}

} // namespace tarvek::app
