// The 3D view's steps on its records: the model's GPU resources, the cameras, the fade and the
// controls (the call flow is in three_d_view.h).

#include "app/three_d/three_d_view.h"

#include <cmath>

#include <imgui.h>

#include "app/board_view/cards.h"
#include "app/board_view/tools_strip.h"
#include "app/three_d/camera.h"
#include "ui/fonts.h"
#include "ui/icons.h"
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

constexpr std::string_view kIconSurfaces = ui::icon::kCircuitBoard;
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

const engine::Model3d* current_model(const engine::OpenDesign* open) {
    if (!open || !open->model || !open->model->mesh) return nullptr;
    return &*open->model;
}

void reset_3d_view(ThreeDView& view, ModelGpu& gpu) {
    view = ThreeDView{};
    // The key is the mesh's address, which a later model may reuse.
    if (gpu.prepared_model) gpu.model_gpu->pending_clear = true;
    gpu.prepared_model.reset();
    gpu.model_gpu->pending_upload.reset();
}

void prepare_3d_resources(const engine::OpenDesign* open, ModelGpu& gpu) {
    if (!open) return;
    const engine::Model3d* model = current_model(open);
    if (!model) {
        if (gpu.prepared_model) gpu.model_gpu->pending_clear = true;
        gpu.prepared_model.reset();
        gpu.model_gpu->pending_upload.reset();
        return;
    }
    const PreparedModel key{model->mesh.get(), open->origin.x, open->origin.y};
    if (gpu.prepared_model == key) return;
    ModelUpload up{*model, origin_of(*open), std::nullopt, open->design.extent()};
    // The sides are baked from the board renderer's parts, which the board view uploads in any case.
    up.sides = std::array<engine::SideBake, 2>{open->side_layers_3d(true), open->side_layers_3d(false)};
    gpu.model_gpu->pending_upload = std::move(up);
    gpu.prepared_model = key;
}

void prepare_3d_ahead(ui::UiCtx& ui, ImDrawList* list, const ThreeDView& view, const engine::OpenDesign* open,
                      const std::shared_ptr<BoardRenderers>& renderers, const ScreenRect& rect,
                      ModelGpu& gpu) {
    // The model is uploaded and its board sides are baked as soon as it is there, while the 2D view is
    // shown, so that the first entry to the 3D view shows the model with its sides at once.
    if (!three_d_off(view.three_d) || !open || renderers->no_gpu || gpu.model_gpu->no_gpu) return;
    prepare_3d_resources(open, gpu);
    if (!gpu.model_gpu->has_gl_work() && !(gpu.prepared_model && gpu.model_gpu->targets_wanted)) return;
    // A bake finished on its own thread wakes the window, whose next frame lays the sides over the model.
    if (!gpu.model_gpu->wake) gpu.model_gpu->wake = [waker = ui.waker()] { waker->wake(); };
    const ScreenRect& r = rect;
    const float ppp = ui.pixels_per_point();
    const std::array<std::uint32_t, 2> size{canvas_pixels(r.width(), ppp), canvas_pixels(r.height(), ppp)};
    ui.add_paint_callback(list, {r.min_x, r.min_y}, {r.min_x + 1, r.min_y + 1},
                          std::make_shared<ModelPrepareCallback>(gpu.model_gpu, renderers, false, size));
}

std::shared_ptr<ModelCallback> add_model_picture(ui::UiCtx& ui, ImDrawList* list, const ScreenRect& rect,
                                                 const Camera3d& c, bool edges, bool surfaces,
                                                 bool background, float opacity, ModelGpu& gpu,
                                                 const std::shared_ptr<BoardRenderers>& renderers) {
    ModelScene scene;
    scene.camera = c;
    scene.opacity = opacity;
    scene.show_edges = edges;
    scene.show_surfaces = surfaces;
    scene.background = background;
    scene.colours = model_colours(ui::theme_colors(ui).dark != 0);
    // A bake finished on its own thread wakes the window, whose next frame shows the board sides.
    if (!gpu.model_gpu->wake) gpu.model_gpu->wake = [waker = ui.waker()] { waker->wake(); };
    return add_model_callback(ui, list, rect, gpu.model_gpu, renderers, scene);
}

// [SECTION] Cameras

void fade_to_2d(ThreeDView& view, ViewPose& pose, const ScreenRect& rect, const Camera3d& c, double now) {
    pose = pose_of_top_view(c, rect.height());
    view.camera = c;
    view.three_d = three_d::Fading{false, now, std::nullopt};
}

bool start_camera_preset(ThreeDView& view, int preset, double now) {
    if (!std::holds_alternative<three_d::On>(view.three_d) || !view.camera || preset < 0) return false;
    const std::optional<Camera3d> to = preset_camera(*view.camera, std::size_t(preset));
    if (!to) return false;
    view.three_d = three_d::Turning{false, {*view.camera, *to, now, kPresetTurnSeconds}};
    return true;
}

void fit_model(ThreeDView& view, const engine::Model3d* model, Origin origin, const ScreenRect& rect) {
    if (!view.camera || !model) return;
    *view.camera = frame_model(*view.camera, model->mesh->bounds_min, model->mesh->bounds_max, origin,
                               rect.width(), rect.height());
}

void zoom_camera_at(ThreeDView& view, const ScreenRect& rect, Vec2 p, double factor) {
    if (!view.camera || !(std::abs(factor - 1.0) > 1e-6)) return;
    const Vec2 c = rect.centre();
    const double w = rect.width(), h = rect.height();
    const std::array<double, 2> ndc{(p.x - c.x) / std::max(w / 2.0, 1.0),
                                    -(p.y - c.y) / std::max(h / 2.0, 1.0)};
    *view.camera = orbit_zoom(*view.camera, ndc, factor, std::max(w, 1.0) / std::max(h, 1.0));
}

// [SECTION] Frames

void three_d_fade_step(ui::UiCtx& ui, ThreeDView& view, const engine::OpenDesign* open,
                       const std::shared_ptr<BoardRenderers>& renderers, const ScreenRect& rect,
                       ModelGpu& gpu) {
    const auto* fade = std::get_if<three_d::Fading>(&view.three_d);
    if (!fade) return;
    if (!view.camera || !current_model(open)) {
        view.three_d = three_d::Off{};
        return;
    }
    prepare_3d_resources(open, gpu);
    // The first picture of a model waits for its upload (a large model takes a while; the board sides
    // follow from their own thread): a fade in then starts once it is done, so that it shows.
    if (gpu.model_gpu->models_uploaded != gpu.uploads_seen) {
        gpu.uploads_seen = gpu.model_gpu->models_uploaded;
        if (fade->to_3d) std::get<three_d::Fading>(view.three_d).start = ui.input_time();
    }
    const Camera3d shown = *view.camera;
    const FadeStep step = fade_advance(*fade, ui.input_time());
    if (step.done) {
        if (fade->to_3d && fade->then)
            view.three_d =
                three_d::Turning{false, {*view.camera, *fade->then, ui.input_time(), kEnterTurnSeconds}};
        else if (fade->to_3d)
            view.three_d = three_d::On{};
        else {
            view.camera.reset();
            view.three_d = three_d::Off{};
        }
    }
    ui.request_repaint();
    // A picture at opacity 0 would change no pixel.
    if (step.opacity > 0.0)
        add_model_picture(ui, ImGui::GetWindowDrawList(), rect, shown, view.show_edges, view.show_surfaces,
                          true, float(step.opacity), gpu, renderers);
}

void three_d_hint(ui::UiCtx& ui, const ScreenRect& r, const ModelResources& gpu) {
    const ui::FrameStyle f = hint_card_frame(false);
    if (begin_floating("canvas-3d-hint", {(r.min_x + r.max_x) / 2, r.min_y + 12}, {0.5f, 0}, f,
                       FloatingFlags{.interactive = false})) {
        ImGui::PushFont(ui.font(ui::Family::Proportional, ui::font_size(12.0f)));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(ui::rgb(0xE0F2FE)));
        const std::string hint = view3d_hint_line();
        ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
        // The board sides are still being baked on their own thread: say that they are coming.
        if (gpu.waiting)
            ImGui::TextUnformatted(kSidesComingText.data(),
                                   kSidesComingText.data() + kSidesComingText.size());
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    end_floating(f);
}

View3dClicks view3d_controls(ui::UiCtx& ui, const ScreenRect& r, ThreeDView& view_3d) {
    View3dClicks out;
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
