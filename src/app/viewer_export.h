#pragma once
// The interactive viewer export: one self-contained HTML page carrying the packed project (and the
// revision compared with), the viewer's web build and a small loader, written on its own thread.
//
// Call flow:
//   UI thread:  App::export_viewer_dialog: collect the manifests and the viewer build, ask for the file,
//               begin the Export progress record, start "tarvekpp-export"
//   job thread: export_viewer_job -> build_viewer_page (pack, compress, Base64 blobs) -> one atomic
//               write -> run_job stores "Exported {}" / "Could not export the viewer: {}"
//   UI thread:  take_results shows the message as the toast

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/file_dialog.h"
#include "base/result.h"
#include "engine/progress.h"
#include "engine/viewer_export.h"
#include "review/project.h"

namespace tarvek::app {

// What one export carries onto its thread: its own copies, the design files shared through the
// manifests' handles.
struct ViewerExport {
    std::string project_name;
    review::ProjectSnapshot manifest; // with the current view set-up as "ui"
    struct Compared {
        std::string project_name;
        review::ProjectSnapshot manifest; // "ui" null
    };
    std::optional<Compared> compared; // the revision compared with, when comparing
    std::uint64_t time_ms = 0;        // export time, ms since 1970 (UTC)
    engine::ViewerBuild build;        // uncompressed script glue and WebAssembly module
    std::filesystem::path path;       // the file to write
};

// The program's rights notice and the generator text "Tarvek++ 2.1.3 · {notice}" the page names.
extern const std::string_view kRightsNotice;
std::string viewer_generator_text();

// 32 lower-case hex digits: FNV-1a 64 of the packed project, then that hash (xor the golden-ratio
// constant) run on over the export time's 8 bytes, least significant first.
std::string export_identity(std::string_view packed_project, std::uint64_t time_ms);

// The program's marks as SVG images, made from the logo's outlines: the plus mark (page icon) and the
// whole word mark (loading screen).
std::string viewer_icon_svg();
std::string viewer_word_mark_svg();

// The save dialog's request: "Export interactive viewer", "{safe name}.html", filter "html".
FileDialogRequest export_viewer_request(std::string_view project_name);

// Packs, compresses and lays out the whole page in memory, reporting through `sink` up to "Written";
// an error of packing or compressing is its text.
Result<std::string, std::string> build_viewer_page(const ViewerExport& job, engine::ProgressSink& sink);

// The export job's body: the page, written to the chosen path in one atomic write. Success is the path
// as text; failures are texts ("could not write {}: {}").
Result<std::string, std::string> export_viewer_job(const ViewerExport& job, engine::ProgressSink& sink);

} // namespace tarvek::app
