#include "app/app.h"

#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <sys/stat.h>

#include "app/chrome/status_strip.h"
#include "app/dialogs/welcome.h"
#include "app/panels/right_panel.h"
#include "app/panels/side_panel.h"
#include "app/picture/gl_picture.h"
#include "app/picture/logo_stamp.h"
#include "app/picture/scene.h"
#include "app/prefs_storage.h"
#include "app/three_d/camera.h"
#include "base/text.h"
#include "design/net_labels.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/retro/retro.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "update/startup.h"

namespace tarvek::app {

namespace {
constexpr float kTopBarHeight = 46.0f, kBottomStripHeight = 26.0f;
} // namespace

// [SECTION] Construction and storage

App::App() = default;

std::unique_ptr<App> App::create(ui::UiCtx& ui, const Storage* storage,
                                 std::optional<std::filesystem::path> open_first) {
    auto app = std::make_unique<App>();
    // Job threads wake the window through the waker, which does nothing once the window is gone.
    app->repaint = [waker = ui.waker()] { waker->wake(); };
    if (open_first) app->open_path(ui, std::move(*open_first));
    ui::install_fonts(ui);
    app->prefs = load_prefs(storage, &app->prefs_log);
    app->load_panel_memory(storage);
    app->updater_startup(ui);
    app->apply_retro(ui);
    ui::set_theme_choice(ui, app->prefs.theme);
    return app;
}

void App::frame(ui::UiCtx& ui) {
    apply_retro(ui);
    update(ui);
    if (const ui::ThemeOverride* look = ui::theme_override()) look->after_frame(ui);
}

void App::apply_retro(ui::UiCtx& ui) {
    ui::retro::set_retro(ui, prefs.retro);
}

void App::toggle_theme(ui::UiCtx& ui) {
    const bool dark = ui::current_theme(ui) == ui::Theme::Dark;
    prefs.theme = dark ? ThemeChoice::Light : ThemeChoice::Dark;
    apply_retro(ui); // the retro look stays as it was, in the other colours
    ui::set_theme_choice(ui, prefs.theme);
    // What was drawn before the change in this frame is in the old colours.
    ui.request_repaint();
}

void App::save(Storage& storage) {
    save_prefs(prefs, storage);
    save_panel_memory(storage);
}

bool App::on_close_requested(ui::UiCtx&) {
    if (open_design && open_design->unsaved && !close_allowed) {
        dialog = DialogKind::ConfirmClose;
        return false;
    }
    return true;
}

std::string dropped_display_name(const std::string& path) {
    return path_display_name(path, "dropped");
}

// [SECTION] The updater: its state built at start with the start-up step, and the restart into an
// installed version

void App::updater_startup(ui::UiCtx& ui) {
    update_state = update::UpdateState{};
    if (auto program = update::program_path()) update_state.program = std::move(program).value();
    // Workers wake the window from their own threads; the waker is safe from any thread.
    update_state.wake = [waker = ui.waker()] { waker->wake(); };
    if (std::optional<std::string> older = update::updater_startup(update_state, prefs.updates))
        toast.set(ui, fmt::format("Updated from {} to {}", *older, update_state.config.version));
}

bool App::restart_program(ui::UiCtx& ui) {
    if (!update_state.program) {
        toast.set(ui, update::UpdateError::install_failed("the program's path is not known").text());
        return false;
    }
    // The open project (or the design it was read from) opens again in the new version.
    std::vector<std::string> args;
    if (open_design) {
        if (const auto& path = project_path ? project_path : document_path) args.push_back(path->string());
    }
    if (auto started = update::restart_program(*update_state.program, args); !started) {
        toast.set(ui, started.error().text());
        return false;
    }
    return true;
}

void App::restart_after_update(ui::UiCtx& ui) {
    if (std::exchange(restart_requested, false) && !restart_program(ui)) return; // keeps running
    close_allowed = true;
    ui.close_window();
}

// [SECTION] Jobs

void App::start_design_job(ui::UiCtx& ui, std::string name, JobPurpose purpose,
                           std::optional<std::filesystem::path> path,
                           std::function<OpenResult(JobProgressSink&)> body) {
    start_design_job(
        ui, std::move(name), purpose, std::move(path),
        [body = std::move(body)](JobProgressSink& sink, engine::DrawingWatcher*) { return body(sink); });
}

void App::start_design_job(ui::UiCtx& ui, std::string name, JobPurpose purpose,
                           std::optional<std::filesystem::path> path,
                           std::function<OpenResult(JobProgressSink&, engine::DrawingWatcher*)> body) {
    const std::uint64_t seq = jobs->new_sequence();
    jobs->begin_progress(ProgressSlot::Main, seq, fmt::format("Opening {}", name));
    // A plain open's first board canvas is drawn as the drawings come and beside the job's last stages.
    std::shared_ptr<CanvasPrep> prep = purpose == JobPurpose::Open ? canvas_prep : nullptr;
    StopSource stop;
    std::shared_ptr<engine::DrawingWatcher> watcher = prep ? prep->watch(stop.token()) : nullptr;
    BackgroundJob<JobState, engine::OpenDesign> job{
        jobs, repaint, JobTag{purpose, std::move(path), seq}, ProgressSlot::Main,
        [body = std::move(body), watcher](JobProgressSink& sink) { return body(sink, watcher.get()); },
        // The UI thread never computes the design's lazy parts: labels and hit-test grids now (a
        // cancelled open's are not wanted: its result is dropped).
        [prep, seq, watcher, token = stop.token()](engine::OpenDesign& d) {
            auto lazy_parts = [&d, &token] {
                design::place_net_labels(d.design);
                for (std::uint64_t i = 0; i < d.design.board.layers.size() && !token.stop_requested(); ++i)
                    (void)d.design.spatial_grid(i);
            };
            if (prep)
                prep->run(seq, d, lazy_parts, watcher.get(), token);
            else
                lazy_parts();
        },
        stop.token()};
    if (!start_job_thread("tarvekpp-open", [job = std::move(job)]() mutable { run_job(std::move(job)); })) {
        jobs->finish_progress(ProgressSlot::Main, seq);
        open_error = "could not start a background thread";
        return;
    }
    // A newer job supersedes any design job still running: only its result will be installed, and the
    // older one gives up its reading.
    if (pending_design) pending_design->stop.request_stop();
    pending_design = PendingJob{purpose, seq, std::move(stop)};
    ui.request_repaint();
}

void App::open_path(ui::UiCtx& ui, std::filesystem::path path, JobPurpose purpose) {
    std::string name = path_display_name(path, "");
    start_design_job(ui, std::move(name), purpose, path,
                     [path](JobProgressSink& sink, engine::DrawingWatcher* drawings) {
                         return open_file_job(path, sink, drawings);
                     });
}

void App::open_bytes(ui::UiCtx& ui, std::string bytes, std::string name, JobPurpose purpose) {
    std::string title = name;
    start_design_job(ui, std::move(title), purpose, std::nullopt,
                     [bytes = std::move(bytes), name = std::move(name)](
                         JobProgressSink& sink, engine::DrawingWatcher* drawings) mutable {
                         return open_bytes_job(std::move(bytes), std::move(name), sink, drawings);
                     });
}

void App::start_model_job(ui::UiCtx& ui, std::string name, std::string bytes) {
    const std::uint64_t seq = jobs->new_sequence();
    jobs->begin_progress(ProgressSlot::Main, seq, fmt::format("Opening {} (3D model)", name));
    StopSource stop;
    BackgroundJob<JobState, engine::Model3d> job{
        jobs,
        repaint,
        JobTag{JobPurpose::Model, std::nullopt, seq},
        ProgressSlot::Main,
        [name, bytes = std::move(bytes)](JobProgressSink& sink) mutable {
            return read_model_job(std::move(name), std::move(bytes), sink);
        },
        nullptr,
        stop.token()};
    if (!start_job_thread("tarvekpp-open", [job = std::move(job)]() mutable { run_job(std::move(job)); })) {
        jobs->finish_progress(ProgressSlot::Main, seq);
        toast.set(ui, "could not start a background thread");
        return;
    }
    pending_model = PendingJob{JobPurpose::Model, seq, std::move(stop)};
}

void App::on_exit() {
    for (std::optional<PendingJob>* job : {&pending_design, &pending_model})
        if (*job) (*job)->stop.request_stop();
    // A warm-up still compiling the board's shaders (the window closed right after it opened), or a
    // job drawing the first canvas, on a context that shares the window's.
    canvas_prep->wait_until_idle(std::chrono::seconds(5));
}

void App::cancel_open(ui::UiCtx& ui) {
    std::optional<JobProgress> bar = jobs->read_main_progress();
    bool cancelled = false;
    for (std::optional<PendingJob>* job : {&pending_design, &pending_model}) {
        if (!*job) continue;
        (*job)->stop.request_stop();
        jobs->finish_progress(ProgressSlot::Main, (*job)->sequence);
        job->reset();
        cancelled = true;
    }
    if (!cancelled) return;
    toast.set(ui, bar ? fmt::format("{} was cancelled", bar->title) : std::string("The open was cancelled"));
    ui.request_repaint();
}

// [SECTION] Dropped files and background results

void App::handle_dropped(ui::UiCtx& ui) {
    std::vector<ui::DroppedFile> dropped = ui.take_dropped();
    if (dropped.empty()) return;
    ui::DroppedFile& item = dropped.front(); // only the first one is opened
    const std::string name = dropped_display_name(item.path);
    struct stat st;
    const bool exists = !item.path.empty() && ::stat(item.path.c_str(), &st) == 0;
    const bool model =
        open_design && (ends_with_ignore_case(name, ".step") || ends_with_ignore_case(name, ".stp"));
    if (model) {
        if (exists) {
            auto bytes = read_whole_file(item.path, engine::kMaxModelBytes);
            if (!bytes) {
                const auto& e = bytes.error();
                toast.set(
                    ui, fmt::format("{}: {}", name, e.kind == odb::OdbError::Kind::Io ? e.detail : e.text()));
                return;
            }
            start_model_job(ui, name, std::move(bytes).value());
        } else if (!item.bytes.empty()) {
            start_model_job(ui, name, std::string(item.bytes.begin(), item.bytes.end()));
        } else {
            toast.set(ui, fmt::format("{}: {}", name, "the dropped file gave no data"));
        }
        return;
    }
    if (exists) {
        open_path(ui, item.path);
    } else if (!item.bytes.empty()) {
        open_bytes(ui, std::string(item.bytes.begin(), item.bytes.end()), name);
    } else {
        open_error = fmt::format("{}: the dropped file gave no data", name);
    }
}

void App::take_results(ui::UiCtx& ui) {
    auto model = jobs->take_model_result();
    auto opened = jobs->take_open_result();
    auto message = jobs->take_export_message();

    if (model && pending_model && pending_model->sequence == model->tag.sequence) {
        pending_model.reset();
        if (!model->value) {
            toast.set(ui, fmt::format("Could not read the 3D model: {}", model->value.error()));
        } else if (open_design) {
            std::string text =
                fmt::format("3D model {}: {}", model->value->name, model->value->summary.text());
            if (edit_review(ui, engine::edit::SetModel{std::move(model->value).value()}))
                toast.set(ui, std::move(text));
        }
    }
    if (opened) {
        install_opened(ui, std::move(*opened));
        ui.request_repaint();
    }
    if (message) toast.set(ui, std::move(*message));
}

void App::install_opened(ui::UiCtx& ui, JobOutcome<engine::OpenDesign> outcome) {
    // Only the design job started last is installed, and only as what it was started for; the result
    // of a job that was superseded is dropped, and any result ends the wait.
    if (!pending_design || pending_design->sequence != outcome.tag.sequence) return;
    pending_design.reset();
    const JobPurpose purpose = outcome.tag.purpose;
    if (!outcome.value) {
        std::string text = std::move(outcome.value).error();
        if (purpose == JobPurpose::Compare && open_design) {
            toast.set(ui, fmt::format("Could not open the revision to compare with: {}", text));
        } else if (open_design) {
            // The open design stays and the failure is told over it: the welcome card, where the
            // error is kept otherwise, shows only once no design is open.
            toast.set(ui, std::move(text));
        } else {
            open_error = std::move(text);
        }
        return;
    }
    engine::OpenDesign value = std::move(outcome.value).value();
    if (purpose == JobPurpose::Compare && open_design) {
        accept_compare(ui, std::move(value));
        return;
    }
    if (purpose == JobPurpose::StepSwitch && open_design) {
        // The new step keeps the review, name, times, unsaved marks and model of the old one.
        value.review = std::move(open_design->review);
        value.name = std::move(open_design->name);
        value.created_ms = open_design->created_ms;
        value.saved = open_design->saved;
        value.unsaved = open_design->unsaved;
        value.model = std::move(open_design->model);
        value.stored_model = std::move(open_design->stored_model);
        const std::string step = value.design.board.step_name;
        // The comment being written and the body being edited go along with the review.
        std::optional<PendingComment> draft = std::move(board_tools.pending_comment);
        std::optional<CommentEdit> body_edit = std::move(board_tools.comment_edit);
        restore_view_setup(std::move(value));
        board_tools.pending_comment = std::move(draft);
        board_tools.comment_edit = std::move(body_edit);
        toast.set(ui, fmt::format("Showing step {}", step));
        return;
    }
    // Another design replaces one with unsaved changes only once the close question is answered.
    if (open_design && open_design->unsaved) {
        held_open = HeldOpen{std::move(outcome.tag), std::move(value)}; // a newer open wins
        if (!dialog) dialog = DialogKind::ConfirmOpen;
        return;
    }
    install_plain_open(outcome.tag, std::move(value));
}

void App::install_plain_open(const JobTag& tag, engine::OpenDesign value) {
    // A project file's path is where Save writes.
    project_path = value.saved ? tag.path : std::nullopt;
    document_path = tag.path;
    restore_view_setup(std::move(value));
    renderers->prepared = canvas_prep->take(tag.sequence);
}

void App::switch_step(ui::UiCtx& ui, const std::string& step) {
    if (!open_design) return;
    // The job reads from its own copy of the read design, so the open one stays untouched.
    odb::OdbDesign copy = open_design->design.design;
    std::string name = open_design->design.name;
    std::string title = fmt::format("{} · step {}", name, step);
    start_design_job(ui, std::move(title), JobPurpose::StepSwitch, std::nullopt,
                     [copy = std::move(copy), name = std::move(name), step](JobProgressSink& sink) mutable {
                         return switch_step_job(std::move(copy), std::move(name), step, sink);
                     });
}

void App::install_held_open(ui::UiCtx&) {
    if (!held_open) return;
    HeldOpen held = std::move(*held_open);
    held_open.reset();
    install_plain_open(held.tag, std::move(held.design));
}

void App::drop_held_open() {
    // Its first canvas, if one was drawn, goes with the next job's (on the thread of its GL context).
    held_open.reset();
}

std::optional<std::optional<std::string>> App::edit_review(ui::UiCtx& ui, engine::ReviewEdit edit) {
    if (!open_design) return std::nullopt;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t ms =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    auto r = open_design->apply_review_edit(std::move(edit), ms);
    if (!r) {
        toast.set(ui, std::move(r).error());
        return std::nullopt;
    }
    close_warned = false;
    ++review_generation;
    return std::move(r).value();
}

void App::close_design(ui::UiCtx& ui) {
    if (!open_design) return;
    // A first "Close" over unsaved changes only warns; the changes stay marked until saved or discarded.
    if (open_design->unsaved && !close_warned) {
        close_warned = true;
        toast.set(ui, "The review has unsaved changes: save it or close again to discard");
        return;
    }
    open_design.reset();
    app::reset_3d_view(view_3d, model_3d);
    design_view.layer_displays.clear();
    picks = Picks{};
    outline_maker.cancel(); // outlines of the design that is gone
    project_path.reset();
    document_path.reset();
    close_warned = false;
    // A step switch still running belongs to the closed design: its result must not open it again.
    if (pending_design && pending_design->purpose == JobPurpose::StepSwitch) pending_design.reset();
}

// [SECTION] View set-up

ViewSetup App::view_setup() const {
    ViewSetupSource src;
    if (open_design) {
        src.layers = open_design->design.layer_styles;
        src.origin = {open_design->origin.x, open_design->origin.y};
    }
    src.layer_views = design_view.layer_displays;
    src.current_layer = design_view.current_layer;
    src.pose = design_view.pose;
    src.fills = design_view.fills;
    src.focus = design_view.layer_focus;
    src.palette = prefs.palette;
    src.overlays = prefs.overlays;
    return collect_view_setup(src, open_design != nullptr);
}

void App::restore_view_setup(engine::OpenDesign value) {
    end_compare();
    value.set_negative_as_written(prefs.negative_as_written);
    std::optional<ViewSetup> stored;
    if (value.ui.is_object()) {
        if (auto s = deserialize_view_setup(value.ui)) stored = std::move(s).value();
    }
    open_design = std::make_unique<engine::OpenDesign>(std::move(value));
    close_warned = false;
    ++document_generation;
    // The view of the design that is gone starts afresh (state.h); its pose stays for the fit.
    DesignView fresh;
    fresh.layer_displays = engine::default_layer_views(prefs.palette, open_design->design.layer_styles);
    fresh.current_layer = initial_current_layer(open_design->design.layer_styles);
    fresh.pose = design_view.pose;
    fresh.fit_requested = true;
    fresh.layers_dirty = true;
    design_view = std::move(fresh);
    if (stored) {
        const Origin origin{open_design->origin.x, open_design->origin.y};
        if (auto p = apply_view_setup(*stored, open_design->design.layer_styles, origin,
                                      design_view.layer_displays, design_view.current_layer)) {
            design_view.pose = *p;
            design_view.fit_requested = false;
        }
        design_view.fills = stored->fills;
        design_view.layer_focus = stored->focus;
    }
    open_error.reset();
    stackup_cache.reset();
    app::reset_3d_view(view_3d, model_3d);
    // Tools, picks and drafts name points, layers, pads and shapes of the design that is gone (an open
    // right-click menu closes with them).
    board_tools = BoardTools{};
    picks = Picks{};
    outline_maker.cancel(); // outlines of the design that is gone
    ++review_generation;
}

void App::zoom_to_box(const board::BoundingBox& box) {
    if (!open_design) return;
    const Origin origin{open_design->origin.x, open_design->origin.y};
    // The box goes where the selection card leaves the view free, and never shows smaller than Fit.
    ScreenRect area = view_rect;
    if (!picks.selection.none()) {
        const engine::OpenDesign* d = side_design(picks.selection_on_compared);
        const ScreenRect card =
            shown_card_ &&
                    shown_card_->key == selection_card_key(picks.selection, picks.selection_on_compared)
                ? shown_card_->rect
                : expected_selection_card(picks.selection, d ? &d->design : nullptr, view_rect);
        area = area_beside_card(view_rect, card, box, origin);
    }
    std::optional<float> widest;
    if (auto fit = fit_pose(open_design->design.extent(), origin, view_rect)) widest = fit->scale;
    if (auto p = zoom_to_box_pose(box, origin, view_rect, area, widest)) {
        design_view.pose = *p;
        design_view.central_view = CentralView::Board;
    }
}

void App::fit_board() {
    if (!open_design) return;
    board::BoundingBox extent = open_design->design.extent();
    // While comparing, both boards: they share the open design's coordinates.
    if (compare_view.comparison && compare_view.comparison->revision) {
        const board::BoundingBox other = compare_view.comparison->revision->design.extent();
        if (!other.is_empty()) board::union_box(extent, other);
    }
    if (auto p = fit_pose(extent, {open_design->origin.x, open_design->origin.y}, view_rect))
        design_view.pose = *p;
}

std::vector<render::LayerDraw> App::layer_draw_list() const {
    if (!open_design) return {};
    engine::DrawListInput in =
        design_draw_input(*open_design, design_view.layer_displays, design_view.current_layer,
                          design_view.layer_focus, design_view.fills, prefs.palette);
    in.dim = selection_dims(false);
    in.outline_layers = outline_layers;
    in.compare_marks = mark_parts[0];
    return engine::layer_draw_list(in, add_compare_marks(false));
}

// [SECTION] Frame

void App::update(ui::UiCtx& ui) {
    picture_result(ui);
    handle_dropped(ui);
    take_results(ui);
    canvas_prep->set_view(pending_design && pending_design->purpose == JobPurpose::Open ? first_view(ui)
                                                                                        : std::nullopt);
    if (pending_design && !renderers->current.renderer) {
        // The board's renderer gets ready while the first design is read.
        ui.add_paint_callback(ImGui::GetForegroundDrawList(), {0, 0}, {1, 1},
                              std::make_shared<WarmUpCallback>(renderers));
    } else if ((pending_design || pending_model) && renderers->current.renderer &&
               !model_3d.model_gpu->renderer && !model_3d.model_gpu->no_gpu) {
        // The 3D view's in a later frame, while a model (or a project that may hold one) is read.
        ui.add_paint_callback(ImGui::GetForegroundDrawList(), {0, 0}, {1, 1},
                              std::make_shared<ModelPrepareCallback>(model_3d.model_gpu, renderers, true));
    }
    if (!open_design && model_3d.model_gpu->has_gl_work()) {
        // The closed design's model (and a bake of its sides in flight) goes in a prepare step.
        ui.add_paint_callback(ImGui::GetForegroundDrawList(), {0, 0}, {1, 1},
                              std::make_shared<ModelPrepareCallback>(model_3d.model_gpu, renderers, false));
    }
    update_title(ui);
    if (startup_phase(ui)) {
        drop_stale_upload();
        return;
    }
    if (started && open_design) scripted_steps(ui);
    if (ui.close_requested() && open_design && open_design->unsaved && !close_allowed)
        dialog = DialogKind::ConfirmClose;
    // A design that waited behind another dialog asks now.
    if (held_open && !dialog) dialog = DialogKind::ConfirmOpen;
    comment_editor_open_ = board_tools.pending_comment.has_value(); // its keys are its own this frame
    panels(ui);
    if (dialog) dialog_host(ui);
    shortcuts(ui);
    if (std::optional<PaletteItem> chosen = command_palette(ui, open_design.get(), palette_state))
        run_command(ui, *chosen);
    copy_picture(ui);
    busy_overlay(ui);
    toast.show(ui);
    publish_status(ui);
    drop_hint(ui);
    drop_stale_upload();
}

void App::drop_stale_upload() {
    // The queued upload points into the drawings of the document it was queued for; one closed or
    // replaced since is queued again from the document now open.
    if (renderers->pending_upload && (!open_design || upload_generation_ != document_generation)) {
        renderers->pending_upload.reset();
        design_view.layers_dirty = true;
    }
    if (!open_design) renderers->prepared.reset();
}

std::optional<FirstView> App::first_view(ui::UiCtx& ui) const {
    if (three_d_on()) return std::nullopt;
    // The board view takes the central area the panels leave (see panels, side_panels, right_panel):
    // a prediction, which the frame checks against what it asks for.
    const ImVec2 screen = ui.screen_size();
    ScreenRect area{0, kTopBarHeight, screen.x, std::max(kTopBarHeight, screen.y - kBottomStripHeight)};
    if (messages_open) area.max_y -= messages_panel_height(side_panel.messages_height, area.height());
    if (prefs.sidebar_open) area.min_x += sidebar_panel_width(side_panel.sidebar_width, area.width());
    if (prefs.comments_open) area.max_x -= right_panel_width_in(right_panel_width, area.width());
    const ui::ThemeColors& c = ui::theme_colors(ui);
    FirstView first;
    first.view = area;
    first.pixels_per_point = ui.pixels_per_point();
    first.clear = {c.canvas.r / 255.0f, c.canvas.g / 255.0f, c.canvas.b / 255.0f, 1.0f};
    first.palette = prefs.palette;
    first.negative_as_written = prefs.negative_as_written;
    return first;
}

void App::update_title(ui::UiCtx& ui) {
    std::string title = open_design ? fmt::format("{}{} — {}", open_design->unsaved ? "• " : "",
                                                  open_design->name, "Tarvek++")
                                    : std::string("Tarvek++");
    if (title != window_title) {
        ui.set_title(title);
        window_title = std::move(title);
    }
}

bool App::startup_phase(ui::UiCtx& ui) {
    if (started) return false;
    const double now = ui.input_time();
    if (!first_frame_time) first_frame_time = now;
    const std::optional<JobProgress> job = jobs->read_main_progress();
    if (job) job_seen = true;
    const ImVec2 screen = ui.screen_size();
    if (!job && !job_seen) {
        panel_rows::begin_panel_window("tarvek-splash", {0, 0}, screen, ui::theme_colors(ui).background,
                                       {0, 0});
        const bool showing = ui::show_splash(ui, splash_state, ui::product_brand(), std::nullopt);
        ImGui::End();
        if (showing) {
            publish_status(ui);
            return true;
        }
        started = true;
        ui.request_repaint(); // new windows settle their layout in the frame after they appear
        return false;
    }
    if (!job && now - *first_frame_time >= 2.0) {
        started = true;
        ui.request_repaint(); // new windows settle their layout in the frame after they appear
        return false;
    }
    std::string text;
    float fraction = 1.0f;
    if (job) {
        text = progress_text(*job);
        fraction = job->fraction;
    }
    panel_rows::begin_panel_window("tarvek-loading", {0, 0}, screen, ui::theme_colors(ui).background, {0, 0});
    const bool cancel =
        ui::brand_block(ui, ui::product_brand(), fraction, std::string_view(text),
                        job && open_cancellable() ? std::optional<std::string_view>("Cancel") : std::nullopt)
            .clicked;
    ImGui::End();
    if (cancel) cancel_open(ui);
    ui.request_repaint_after(ui::kBusyFrameSeconds);
    publish_status(ui);
    return true;
}

void App::panels(ui::UiCtx& ui) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ImVec2 screen = ui.screen_size();
    constexpr float kTop = kTopBarHeight, kBottom = kBottomStripHeight;
    if (panel_rows::begin_panel_window("tarvek-top-bar", {0, 0}, {screen.x, kTop}, c.background, {8, 0})) {
        top_bar(ui);
    }
    ImGui::End();
    if (panel_rows::begin_panel_window("tarvek-bottom-strip", {0, screen.y - kBottom}, {screen.x, kBottom},
                                       c.background, {8, 0}))
        toolbar_strip(ui);
    ImGui::End();
    // The side panels take their parts of the area between the bars; the central panel gets the rest.
    central_area = {0, kTop, screen.x, std::max(kTop, screen.y - kBottom)};
    if (open_design) {
        side_panels(ui);
        right_panel(ui);
    }
    const ImVec2 pos{central_area.min_x, central_area.min_y},
        size{central_area.width(), central_area.height()};
    if (!open_design) {
        // An alternative look may paint its own desktop behind the empty main area.
        const ui::ThemeOverride* look = ui::theme_override();
        const ui::Rgba desk =
            look ? look->empty_background(c.dark != 0).value_or(c.background) : c.background;
        WelcomeRequest request = WelcomeRequest::None;
        if (panel_rows::begin_panel_window("tarvek-central", pos, size, desk, {8, 8}))
            request = welcome_panel(ui, jobs->read_main_progress(), open_cancellable(), open_error);
        // Acted on before the window ends, as the panel's own buttons were.
        if (request == WelcomeRequest::Cancel) cancel_open(ui);
        if (request == WelcomeRequest::File) open_dialog(ui, false);
        if (request == WelcomeRequest::Folder) open_dialog(ui, true);
        ImGui::End();
        return;
    }
    if (panel_rows::begin_panel_window("tarvek-central", pos, size, c.background, {0, 0})) {
        central_panel(ui);
    }
    ImGui::End();
}

void App::busy_overlay(ui::UiCtx& ui) {
    std::vector<JobProgress> cards;
    bool cancellable = false;
    if (open_design)
        if (auto p = jobs->read_main_progress()) {
            cards.push_back(std::move(*p));
            cancellable = open_cancellable();
        }
    if (auto p = jobs->read_second_progress()) cards.push_back(std::move(*p));
    if (cards.empty()) return;
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ui::FrameStyle frame;
    if (const ui::ThemeOverride* look = ui::theme_override();
        auto f = look ? look->popup_frame(c) : std::nullopt) {
        frame = *f;
    } else {
        frame.inner = ui::Margin::same(10);
        frame.rounding = 12;
        frame.fill = c.popover;
        frame.stroke_width = 1;
        frame.stroke = c.border;
        frame.shadow = {{0, 8}, 24, 0, {0, 0, 0, std::uint8_t(c.dark ? 140 : 40)}};
    }
    // The area is only room for the frame and its shadow; the frame's top lies 54 points down.
    constexpr float kRoom = 24.0f;
    ImGui::SetNextWindowPos({ui.screen_size().x / 2.0f, 54.0f - kRoom}, ImGuiCond_Always, {0.5f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {kRoom, kRoom});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // Without a Cancel button the card lets every click through to the board under it.
    ImGui::Begin("tarvek-busy", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                     (cancellable ? ImGuiWindowFlags_None : ImGuiWindowFlags_NoInputs));
    ImGui::PopStyleVar(2);
    // The shadow may use the whole area, not only the inner part that the window clips to.
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    ImGui::PushClipRect(pos, {pos.x + size.x, pos.y + size.y}, false);
    bool cancel = false;
    {
        ui::FrameScope scope(frame);
        cancel = job_progress_card(ui, cards, cancellable);
    }
    ImGui::PopClipRect();
    ImGui::End();
    if (cancel) cancel_open(ui);
}

namespace {

void text_centred_at(ImDrawList* dl, ImFont* font, ImVec2 centre, ImU32 colour, std::string_view text) {
    const float size = ui::font_points(font);
    const ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    dl->AddText(font, size, {centre.x - ts.x / 2, centre.y - ts.y / 2}, colour, text.data(),
                text.data() + text.size());
}

} // namespace

void App::drop_hint(ui::UiCtx& ui) {
    if (!ui.files_hovering()) return;
    // The foreground list lies over every window of the frame.
    ImDrawList* dl = ImGui::GetForegroundDrawList();
    const ImVec2 screen = ui.screen_size();
    dl->AddRectFilled({0, 0}, screen, IM_COL32(0, 0, 0, 170));
    text_centred_at(dl, ui::semibold_font(ui, 22.0f), {screen.x / 2, screen.y / 2}, IM_COL32_WHITE,
                    fmt::format("{}  {}", ui::icon::kUpload, "Drop to open"));
}

void App::toolbar_strip(ui::UiCtx& ui) {
    if (status_strip_left(ui, hover_nm, open_design.get(), design_view, prefs.units, update_state,
                          prefs.updates)) {
        // With unsaved changes the question comes first; the restart follows when the window closes.
        std::optional<Dialog> next;
        ask_restart(ui, next);
        if (next) dialog = *next;
    }
    status_strip_right(ui, open_design.get(), prefs.units, messages_open);
}

// [SECTION] 3D view: switching, the 3D frame, removing the model (the steps are three_d_view.h's)

void App::toggle_3d_view(ui::UiCtx& ui) {
    const double now = ui.input_time();
    if (three_d_off(view_3d.three_d)) {
        const engine::Model3d* model = current_model(open_design.get());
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
    const engine::Model3d* model = current_model(open_design.get());
    const LeaveTurn turn = leave_turn(*view_3d.camera, model ? model->mesh->top_z : 0.0);
    if (!turn.turn) {
        fade_to_2d(view_3d, design_view.pose, view_rect, turn.to, now);
        ui.request_repaint();
        return;
    }
    view_3d.three_d = three_d::Turning{true, {turn.from, turn.to, now, kLeaveTurnSeconds}};
    ui.request_repaint();
}

void App::remove_model(ui::UiCtx& ui) {
    // Back to the 2D view first, so that nothing draws the model being removed.
    app::reset_3d_view(view_3d, model_3d);
    if (edit_review(ui, engine::edit::RemoveModel{})) toast.set(ui, "3D model removed");
}

bool App::three_d_frame(ui::UiCtx& ui, bool hovered) {
    const engine::Model3d* model = current_model(open_design.get());
    if (!model) {
        view_3d.three_d = three_d::Off{};
        return false;
    }
    prepare_3d_resources(open_design.get(), model_3d);
    if (const auto* turning = std::get_if<three_d::Turning>(&view_3d.three_d)) {
        const TurnStep step = turn_advance(turning->animation, ui.input_time());
        view_3d.camera = step.camera;
        ui.request_repaint();
        if (step.done) {
            if (turning->leaving) {
                // The fade to 2D starts in this frame, over the 2D board.
                fade_to_2d(view_3d, design_view.pose, view_rect, step.camera, ui.input_time());
                ui.request_repaint();
                return false;
            }
            view_3d.three_d = three_d::On{};
        }
    }
    view_pointer_events(ui, true);
    const bool at_rest = std::holds_alternative<three_d::On>(view_3d.three_d);
    if (at_rest && view_3d.camera && hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        fit_model(view_3d, model, {open_design->origin.x, open_design->origin.y}, view_rect);
    if (design_view.fit_requested) {
        fit_model(view_3d, model, {open_design->origin.x, open_design->origin.y}, view_rect);
        design_view.fit_requested = false;
    }
    if (!view_3d.camera) return true;
    // The picture shows the camera and switches as they are before the controls act (a switch shows
    // from the next frame on); it is registered after them, and only when the view stays.
    const Camera3d shown = *view_3d.camera;
    const bool edges = view_3d.show_edges, surfaces = view_3d.show_surfaces;
    hover_nm.reset();
    copy_view_shortcut(ui);
    const View3dClicks clicks = view3d_controls(ui, view_rect, view_3d);
    if (clicks.fit) fit_model(view_3d, model, {open_design->origin.x, open_design->origin.y}, view_rect);
    if (clicks.back) toggle_3d_view(ui);
    if (clicks.preset && std::holds_alternative<three_d::On>(view_3d.three_d))
        start_camera_preset(ui, int(*clicks.preset));
    three_d_hint(ui, view_rect, *model_3d.model_gpu);
    // A click on the back button leaves in this frame: the 2D frame draws the start of the fade.
    if (!three_d_frame_state(view_3d.three_d)) return false;
    add_model_picture(ui, ImGui::GetWindowDrawList(), view_rect, shown, edges, surfaces, true, 1.0f, model_3d,
                      renderers);
    return true;
}

void App::start_camera_preset(ui::UiCtx& ui, int preset) {
    if (app::start_camera_preset(view_3d, preset, ui.input_time())) ui.request_repaint();
}

// [SECTION] Board view

void App::board_view(ui::UiCtx& ui) {
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size{std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)};
    ImGui::InvisibleButton("board-view", size,
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    ImGui::SetItemAllowOverlap(); // the split divider lies over it
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    view_hovered_ = hovered;
    view_rect = {p0.x, p0.y, p0.x + avail.x, p0.y + avail.y};
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p0, {p0.x + avail.x, p0.y + avail.y}, ui::to_imgui(c.canvas));

    if (design_view.layers_dirty) {
        if (open_design) {
            renderers->pending_upload = open_design->layer_drawing_parts();
            upload_generation_ = document_generation;
        }
        design_view.layers_dirty = false;
        // The new drawing has no marks or outlines behind it, and the labels' caches were another's.
        mark_parts[0] = outline_parts[0] = 0;
        compare_mark_key.reset();
        board_tools.overlay_caches = {};
    }
    update_compare_gpu();
    renderers->clear_colour = {c.canvas.r / 255.0f, c.canvas.g / 255.0f, c.canvas.b / 255.0f, 1.0f};
    // The 3D view takes the frame while it is shown at rest or turning; a frame that leaves it goes on
    // as a 2D frame.
    if (three_d_frame_state(view_3d.three_d) && !renderers->no_gpu && three_d_frame(ui, hovered)) return;
    if (design_view.fit_requested) {
        fit_board();
        design_view.fit_requested = false;
    }
    if (renderers->no_gpu) {
        const ScreenRect r = view_rect;
        text_centred_at(dl, ui::medium_font(ui, 15.0f), {(r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2},
                        ui::to_imgui(c.destructive), render::kNoGpuText);
        return;
    }

    view_pointer_events(ui, false);
    const ImGuiIO& io = ImGui::GetIO();
    board_pointer_actions(ui, hovered);
    hover_nm.reset();
    if (hovered && open_design && ImGui::IsMousePosValid())
        hover_nm =
            board_mm_to_nm(screen_to_board_mm(design_view.pose, view_rect, {io.MousePos.x, io.MousePos.y}),
                           {open_design->origin.x, open_design->origin.y});

    upload_pending_outlines();
    draw_board_canvases(ui, dl);
    prepare_3d_ahead(ui, dl, view_3d, open_design.get(), renderers, view_rect, model_3d);
    three_d_fade_step(ui, view_3d, open_design.get(), renderers, view_rect, model_3d);
    board_overlays(ui);
    board_tool_overlays(ui);
    board_cards(ui);
}

void App::view_pointer_events(ui::UiCtx& ui, bool three_d_view) {
    // Pan, orbit and zoom from the frame's events in order, so that a slow frame that gathers a press,
    // moves and the release still moves by every move made while a button was down.
    if (pointer_events_frame_ == ui.frame_number() + 1) return;
    pointer_events_frame_ = ui.frame_number() + 1;
    // The 3D camera follows the pointer only at rest.
    const bool orbit = three_d_view && view_3d.camera && std::holds_alternative<three_d::On>(view_3d.three_d);
    auto inside = [&](Vec2 p) {
        return p.x >= view_rect.min_x && p.x < view_rect.max_x && p.y >= view_rect.min_y &&
               p.y < view_rect.max_y;
    };
    for (const ui::InputEvent& e : ui.input().events) {
        using Kind = ui::InputEvent::Kind;
        if (e.kind == Kind::MouseMove) {
            const Vec2 p{e.x, e.y};
            const Vec2 d = pointer_ ? Vec2{p.x - pointer_->x, p.y - pointer_->y} : Vec2{};
            if (three_d_view) {
                // Right or middle button, or the left with Shift, pans; the left alone orbits.
                if (orbit && pointer_ && (drag_buttons_ & 6u || (drag_buttons_ & 1u && shift_down_)))
                    *view_3d.camera = pan_camera(*view_3d.camera, d.x, d.y, view_rect.height());
                else if (orbit && pointer_ && drag_buttons_ & 1u)
                    *view_3d.camera = rotate_camera(*view_3d.camera, d.x, d.y);
            } else {
                // A tool that takes the primary drag leaves only the other buttons to pan.
                const unsigned panning = tool_claims_drag() ? drag_buttons_ & ~1u : drag_buttons_;
                if (panning != 0 && pointer_) design_view.pose = pan_by(design_view.pose, d);
            }
            pointer_ = p;
        } else if (e.kind == Kind::MouseLeave) {
            pointer_.reset();
        } else if (e.kind == Kind::Key && (e.key == ui::Key::LeftCtrl || e.key == ui::Key::RightCtrl)) {
            // The modifiers of a Ctrl key's own press do not include it yet.
            ctrl_down_ = e.down;
        } else if (e.kind == Kind::Key && (e.key == ui::Key::LeftShift || e.key == ui::Key::RightShift)) {
            shift_down_ = e.down;
        } else if (e.kind == Kind::Focus && !e.down) {
            ctrl_down_ = shift_down_ = false; // a release while away is never seen
            drag_buttons_ = 0;
        } else if (e.kind == Kind::Wheel && pointer_ && inside(*pointer_) && view_hovered_) {
            // A wheel over a card, strip or popup on the board scrolls that, not the view.
            // A wheel line is 50 points; with Ctrl it zooms by e^(points / 200) about the pointer.
            constexpr float kPointsPerLine = 50.0f;
            const bool ctrl = ctrl_down_ || e.mods.ctrl;
            const float ctrl_zoom = ctrl ? std::exp(e.y * kPointsPerLine / 200.0f) : 1.0f;
            if (three_d_view) {
                if (orbit)
                    zoom_camera_at(view_3d, view_rect, *pointer_,
                                   wheel_zoom_factor(ctrl_zoom, ctrl ? 0.0 : e.y * kPointsPerLine));
            } else if (ctrl) {
                design_view.pose = wheel(design_view.pose, view_rect, *pointer_, ctrl_zoom, {0, 0});
            } else {
                design_view.pose = wheel(design_view.pose, view_rect, *pointer_, 1.0f,
                                         {e.x * kPointsPerLine, e.y * kPointsPerLine});
            }
        } else if (e.kind == Kind::MouseButton && e.button >= 0 && e.button < 3) {
            const unsigned bit = 1u << unsigned(e.button);
            if (!e.down) {
                drag_buttons_ &= ~bit;
            } else if (pointer_ && inside(*pointer_) && view_hovered_ && !dialog &&
                       !(compare_view.split_shown &&
                         std::abs(pointer_->x - compare_view.divider_x) <= 7.0f)) {
                // Only a press on the view itself pans: dragging a slider or scroll bar of a card
                // or popup over the board leaves the view where it is.
                drag_buttons_ |= bit;
                shift_down_ = e.mods.shift;
            }
        }
    }
}

} // namespace tarvek::app

namespace tarvek::app {

std::unique_ptr<AppHooks> create_app(ShellContext& context, std::optional<std::string> path) {
    std::optional<std::filesystem::path> open_first;
    if (path) open_first = std::filesystem::path(*path);
    return App::create(context.ui, &context.storage, std::move(open_first));
}

// [SECTION] Copying the view as a picture (the scene's pieces are picture/scene.h's)

bool App::copies_board_view() const {
    return app::copies_board_view(view_3d);
}

void App::request_view_picture() {
    app::request_view_picture(picture_request, open_design != nullptr, view_rect);
}

void App::copy_view_shortcut(ui::UiCtx& ui) {
    if (copy_key_pressed(ui, ctrl_down_)) request_view_picture();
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
    queue_picture(picture_request, ui,
                  app::picture_request(picture_scene(ui, target, *size), target, *size, ppp, board));
}

std::shared_ptr<PictureScene> App::picture_scene(ui::UiCtx& ui, const PictureTarget& target,
                                                 const PictureSize& size) {
    return app::picture_scene(ui, size, [&](ImDrawList& list, const ScreenRect& rect) {
        if (copies_board_view())
            board_picture(ui, list, rect, target, size);
        else
            add_three_d_picture(ui, list, rect, target, size, view_3d, view_rect, model_3d, renderers);
    });
}

void App::board_picture(ui::UiCtx& ui, ImDrawList& list, const ScreenRect& rect, const PictureTarget& target,
                        const PictureSize& size) {
    // The overlays read the view's records: what the picture changes of them is put back afterwards (the
    // markers and the label the picture's overlay draws are its own, not the view's).
    const ViewPose keep_pose = design_view.pose;
    const float keep_divider = compare_view.divider_x;
    const OverlayCaches keep_caches = board_tools.overlay_caches;
    design_view.pose = picture_pose(design_view.pose, target, size, view_rect);
    const bool split = compare_view.split_shown && compare_view.comparison;
    std::optional<float> divider;
    if (split) divider = compare_view.divider_x = picture_divider(compare_view.divider_x, view_rect, size);
    add_board_picture(ui, list, rect, target,
                      {renderers, layer_draw_list(),
                       split ? compare_draw_list() : std::vector<render::LayerDraw>(), design_view.pose,
                       divider});
    ImGuiPainter painter(ui, &list);
    {
        ClipGuard clip(painter, rect);
        paint_review_overlay(ui, painter, rect, std::nullopt, true);
        if (board_tools.trace.on) paint_trace_overlay(painter, rect, std::nullopt);
    }
    design_view.pose = keep_pose;
    compare_view.divider_x = keep_divider;
    board_tools.overlay_caches = keep_caches;
}

void App::set_ui_renderer(ui::GlRenderer& renderer) {
    picture_gpu = std::make_shared<GlPictureGpu>(renderer);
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
