#include "app/save.h"

#include <chrono>

#include <fmt/format.h>

#include "app/app.h"
#include "base/text.h"

namespace tarvek::app {

// [SECTION] Names and requests

namespace {

std::int64_t now_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

} // namespace

std::string safe_file_name(std::string_view text) {
    std::string mapped;
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        std::size_t bad = 0;
        const std::size_t n = decode_utf8(text, i, &c, &bad);
        if (n == 0) {
            mapped += '_'; // an invalid sequence is no character worth keeping
            i += bad;
            continue;
        }
        if (is_unicode_alphanumeric(c) || c == ' ' || c == '-' || c == '.' || c == '_')
            mapped.append(text.substr(i, n));
        else
            mapped += '_';
        i += n;
    }
    std::string_view t = trim_unicode(mapped);
    while (!t.empty() && t.front() == '.')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == '.')
        t.remove_suffix(1);
    return t.empty() ? std::string("review") : std::string(t);
}

FileDialogRequest open_design_request(bool folder, JobPurpose purpose) {
    const bool compare = purpose == JobPurpose::Compare;
    FileDialogRequest q;
    if (folder) {
        q.kind = FileDialogKind::OpenFolder;
        q.title = compare ? "Compare with an ODB++ folder" : "Open ODB++ folder";
        return q;
    }
    q.kind = FileDialogKind::OpenFile;
    q.title = compare ? "Compare with another revision" : "Open design or project";
    q.filters = {{"ODB++ or Tarvek++ project", {"zip", "tgz", "gz", "tar", "tarvekpp"}},
                 {"All files", {"*"}}};
    return q;
}

FileDialogRequest add_model_request() {
    FileDialogRequest q;
    q.title = "Add 3D model";
    q.filters = {{"STEP", {"step", "stp"}}, {"All files", {"*"}}};
    return q;
}

FileDialogRequest save_project_request(std::string_view project_name) {
    FileDialogRequest q;
    q.kind = FileDialogKind::SaveFile;
    q.title = "Save project";
    q.filters = {{"Tarvek++ project", {"tarvekpp"}}};
    q.suggested_name = fmt::format("{}.tarvekpp", safe_file_name(project_name));
    return q;
}

// [SECTION] The App's file dialogs

namespace {

// The chooser's answer; a chooser that could not be shown is a toast and counts as cancelled.
std::optional<std::filesystem::path> ask(ui::UiCtx& ui, ui::Toast& toast, const FileDialogRequest& q) {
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
    if (!open_design) return;
    auto path = ask(ui, toast, add_model_request());
    if (!path) return;
    const std::string name = path_display_name(*path, "");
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
    const std::int64_t now = now_ms();
    if (!open_design) return false;
    // Packed before asking, so that a project that cannot be built never asks for a file.
    auto bytes = open_design->save_project(setup, now);
    if (!bytes) {
        toast.set(ui, fmt::format("Could not save: {}", bytes.error()));
        return false;
    }
    std::filesystem::path path;
    if (save_as || !project_path) {
        auto chosen = ask(ui, toast, save_project_request(open_design->name));
        if (!chosen) return false;
        path = std::move(*chosen);
    } else {
        path = *project_path;
    }
    // Written through a temporary file and renamed: a failed write leaves the old file as it was.
    if (auto w = engine::write_file_atomically(path.native(), *bytes); !w) {
        toast.set(ui, fmt::format("Could not save {}: {}", path_text(path), w.error()));
        return false;
    }
    open_design->saved = true;
    open_design->unsaved = false;
    if (open_design->created_ms == 0) open_design->created_ms = now;
    open_design->ui = std::move(setup);
    project_path = path;
    toast.set(ui, fmt::format("Saved {}", path_display_name(path, "")));
    return true;
}

} // namespace tarvek::app
