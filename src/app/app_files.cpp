// The App's file dialogs: opening a design or project, adding a 3D model, saving the project and
// exporting the interactive viewer.

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "app/app.h"
#include "app/save.h"
#include "app/viewer_export.h"
#include "base/file.h"
#include "base/text.h"

namespace tarvek::app {

namespace {

// Wall-clock milliseconds since the epoch, clamped at zero so that a clock set before the epoch
// never gives a negative time.
std::int64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The chooser's answer; a chooser that could not be shown is a toast and counts as cancelled.
std::optional<std::filesystem::path> ask(ui::UiCtx& ui, ui::Toast& toast, const FileDialogRequest& q) {
    // The result has two levels: an error when the chooser could not be shown, otherwise an
    // optional path that is empty when the user cancelled; the empty one is passed on as it is.
    FileDialogResult r = choose_file(ui, q);
    if (!r) {
        toast.set(ui, fmt::format("Could not show the file dialog: {}", r.error()));
        return std::nullopt;
    }
    return std::move(r).value();
}

} // namespace

void App::open_dialog(ui::UiCtx& ui, bool folder, JobPurpose purpose) {
    // A cancelled choice starts nothing, so a compare that was asked for is abandoned with it.
    if (auto path = ask(ui, toast, open_design_request(folder, purpose)))
        open_path(ui, std::move(*path), purpose);
}

void App::add_model_dialog(ui::UiCtx& ui) {
    // With no design open there is nothing to add a model to, so no chooser is shown.
    if (!open_design) return;
    auto path = ask(ui, toast, add_model_request());
    if (!path) return;
    const std::string name = path_display_name(*path, "");
    // Reading stops at engine::kMaxModelBytes; for an I/O error the toast shows the error's
    // detail, otherwise its text.
    auto bytes = read_whole_file(*path, engine::kMaxModelBytes);
    if (!bytes) {
        const auto& e = bytes.error();
        toast.set(ui, fmt::format("{}: {}", name, e.kind == odb::OdbError::Kind::Io ? e.detail : e.text()));
        return;
    }
    start_model_job(ui, name, std::move(bytes).value());
}

bool App::save_project_dialog(ui::UiCtx& ui, bool save_as) {
    nlohmann::json setup = serialize_view_setup(view_setup());
    // One timestamp is taken for both the packed project and created_ms, so a first save records
    // the same time in each.
    const std::int64_t now = now_ms();
    if (!open_design) return false;
    // Packed before asking, so that a project that cannot be built never asks for a file.
    auto bytes = open_design->save_project(setup, now);
    if (!bytes) {
        toast.set(ui, fmt::format("Could not save: {}", bytes.error()));
        return false;
    }
    std::filesystem::path path;
    // Save reuses the remembered path; a first save, or Save As, asks for one.
    if (save_as || !project_path) {
        auto chosen = ask(ui, toast, save_project_request(open_design->name));
        if (!chosen) return false;
        path = std::move(*chosen);
    } else {
        path = *project_path;
    }
    // Written through a temporary file and renamed: a failed write leaves the old file as it was.
    if (auto w = write_file_atomically(path.native(), *bytes); !w) {
        toast.set(ui, fmt::format("Could not save {}: {}", path_text(path), w.error()));
        return false;
    }
    // Set only once the write has succeeded, so a failed or cancelled save leaves the review
    // marked unsaved.
    open_design->saved = true;
    open_design->unsaved = false;
    // Zero means the project has never been saved, so only the first save sets its creation time.
    if (open_design->created_ms == 0) open_design->created_ms = now;
    open_design->ui = std::move(setup);
    project_path = path;
    toast.set(ui, fmt::format("Saved {}", path_display_name(path, "")));
    return true;
}

void App::export_viewer_dialog(ui::UiCtx& ui) {
    // Progress already reported in the second slot is taken as an export under way, so a second
    // one is refused.
    if (jobs->read_second_progress()) {
        toast.set(ui, "A viewer is being exported already");
        return;
    }
    if (!open_design) return;
    auto job = std::make_shared<ViewerExport>();
    job->project_name = open_design->name;
    job->time_ms = std::uint64_t(now_ms());
    // time_ms is unsigned; clamping it to INT64_MAX keeps the conversion from wrapping to a
    // negative number.
    const auto now = std::int64_t(std::min<std::uint64_t>(job->time_ms, INT64_MAX));
    job->manifest = open_design->project_manifest(serialize_view_setup(view_setup()), now);
    if (compare_view.comparison && compare_view.comparison->revision)
        job->compared =
            ViewerExport::Compared{compare_view.comparison->revision->name,
                                   compare_view.comparison->revision->project_manifest(nullptr, now)};
    // The viewer build is found before the chooser, so a missing build never asks for a path.
    auto build = engine::find_viewer_build();
    if (!build) {
        toast.set(ui, build.error());
        return;
    }
    job->build = std::move(build).value();

    const FileDialogRequest request = export_viewer_request(job->project_name);
    FileDialogResult chosen = choose_file(ui, request);
    if (!chosen) {
        toast.set(ui, fmt::format("Could not show the file dialog: {}", chosen.error()));
        return;
    }
    // The chooser was shown but cancelled: nothing is started and no toast is set.
    if (!*chosen) return;
    job->path = std::move(**chosen);

    // The same sequence number ties the progress slot and the job tag together, and it is what
    // finish_progress clears.
    const std::uint64_t seq = jobs->new_sequence();
    jobs->begin_progress(ProgressSlot::Export, seq,
                         fmt::format("Exporting {}", path_display_name(job->path, request.suggested_name)));
    BackgroundJob<JobState, std::string> run{
        jobs,
        repaint,
        JobTag{JobPurpose::Export, std::nullopt, seq},
        ProgressSlot::Export,
        [job](JobProgressSink& sink) { return export_viewer_job(*job, sink); },
        nullptr};
    if (!start_job_thread("tarvekpp-export", [run = std::move(run)]() mutable { run_job(std::move(run)); })) {
        // If the thread could not start, the progress begun above is finished here so the slot
        // does not stay busy.
        jobs->finish_progress(ProgressSlot::Export, seq);
        toast.set(ui, "could not start a background thread");
        return;
    }
    ui.request_repaint();
}

} // namespace tarvek::app
