/*
 * Opens a file, a folder or a byte buffer as a review project or an ODB++ design inside a progress
 * job, and reports failures as text naming the file. A path is checked with stat, special files
 * are refused, a regular file's head decides whether it is a project, and otherwise it becomes a
 * folder or archive container, an OdbDesign, then a loaded design through engine::load_design.
 * Each job makes its Progress from the sink first, and the container limits carry the sink's stop
 * token so reads can be cancelled. Step switching and 3D model reading run as jobs through the
 * same progress machinery.
 */
#include "app/io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file.h"
#include "base/text.h"
#include "engine/open_project.h"
#include "odb/read/early_features.h"

namespace tarvek::app {

std::string path_text(const std::filesystem::path& path) {
    // The native bytes are turned into UTF-8 lossily, so a path with invalid bytes still yields
    // text.
    return utf8_lossy(path.native());
}

std::string path_display_name(const std::filesystem::path& path, std::string_view fallback) {
    const std::filesystem::path name = path.filename();
    const std::string& n = name.native();
    // A path ending in a separator, ".", or ".." has no usable file name: "/boards/" falls back to
    // `fallback`.
    if (n.empty() || n == "." || n == "..") return std::string(fallback);
    return utf8_lossy(n);
}

namespace {

std::string system_text(int e) {
    return std::strerror(e);
}

// The share of the bar that opening the archive takes: 4n / (3 x 29 x n + 4n), 0 for n = 0.
double archive_weight(std::uint64_t n) {
    // The n cancels out, so any known size gives 4/91 ≈ 0.044 of the bar; a size of 0 (unknown, or
    // a folder) gives the stage no weight.
    return n == 0 ? 0.0 : 4.0 / 91.0;
}

Result<odb::OpenedContainer, odb::OdbError> open_container(const std::filesystem::path& path,
                                                           const odb::ContainerLimits& limits) {
    const std::string display = path_text(path);
    struct stat st;
    // errno is read right after the failed stat, before any other call can change it.
    if (::stat(path.c_str(), &st) != 0) return err(odb::OdbError::io(display, system_text(errno)));
    // Folders open as folder containers; anything else is read whole within max_total_size and the
    // stop token, then opened as an archive.
    if (S_ISDIR(st.st_mode)) {
        auto folder = odb::Container::open_folder_container(path.native(), limits);
        if (!folder) return err(std::move(folder).error());
        return odb::OpenedContainer{std::move(folder).value(), nullptr};
    }
    auto bytes = read_whole_file(path, limits.max_total_size, limits.stop);
    if (!bytes) return err(std::move(bytes).error());
    return odb::open_archive_reading_ahead(std::move(bytes).value(), display, limits);
}

// "{name}: {text}"; a text that begins with the path shown for the file (`display`) has the name in the
// path's place instead, so that the file is named once ("board.tgz is damaged (…)").
std::string about_file(const std::string& name, const std::string& display, const std::string& text) {
    // Display "/tmp/board.tgz" with text "/tmp/board.tgz is damaged" and name "board.tgz" gives
    // "board.tgz is damaged"; a mere shared prefix such as "/tmp/board.tgz2" fails the check below
    // and gives "board.tgz: …".
    if (!display.empty() && text.starts_with(display)) {
        const std::string_view rest = std::string_view(text).substr(display.size());
        if (rest.empty() || rest.front() == ':' || rest.front() == ' ' || rest.front() == '/')
            return name + std::string(rest);
    }
    return fmt::format("{}: {}", name, text);
}

OpenResult open_container_design(Result<odb::OpenedContainer, odb::OdbError> container,
                                 const std::string& name, const std::string& display,
                                 engine::Progress& progress, engine::DrawingWatcher* drawings,
                                 const odb::ContainerLimits& limits) {
    // Failures of both the container and the design go through about_file, so every message leads
    // with the file's name.
    if (!container) return err(about_file(name, display, container.error().text()));
    auto design = odb::OdbDesign::open(std::move(container).value(), limits);
    if (!design) return err(about_file(name, display, design.error().text()));
    return engine::load_design(std::move(design).value(), name, progress, std::nullopt, true,
                               engine::system_local_clock(), drawings);
}

} // namespace

Result<std::string, odb::OdbError> read_whole_file(const std::filesystem::path& path, std::uint64_t limit,
                                                   const StopToken& stop) {
    auto bytes = read_file(path.native(), limit, stop);
    if (bytes) return std::move(bytes).value();
    const std::string display = path_text(path);
    const FileError& e = bytes.error();
    // Each FileError kind becomes the matching OdbError; System leaves the switch and is reported
    // as an I/O error with the file error's text.
    switch (e.kind) {
    case FileError::Kind::NotAFile:
        return err(odb::OdbError::io(
            display, fmt::format("only files and folders can be opened; this is {}", e.what)));
    case FileError::Kind::TooLarge:
        return err(odb::OdbError::too_large(display + ": archive size", limit));
    case FileError::Kind::Cancelled:
        return err(odb::OdbError::cancelled(display));
    case FileError::Kind::System:
        break;
    }
    return err(odb::OdbError::io(display, e.text()));
}

OpenResult open_file_job(const std::filesystem::path& path, engine::ProgressSink& sink,
                         engine::DrawingWatcher* drawings) {
    engine::Progress progress = engine::Progress::make(sink);
    // Without a usable file name the whole path text is the name.
    const std::string name = path_display_name(path, path_text(path));
    const odb::ContainerLimits limits = open_limits(sink.stop_token());
    std::uint64_t n = 0;
    struct stat st;
    // A pipe would wait forever on the loading screen and a device (/dev/zero) never end.
    if (::stat(path.c_str(), &st) == 0)
        if (const std::string_view kind = special_file_kind(st.st_mode); !kind.empty())
            return err(fmt::format("{}: only files and folders can be opened; this is {}", name, kind));
    // Only regular files are probed for a project head; folders go straight to the container.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        auto first = read_file_head(path.native());
        if (!first) return err(fmt::format("{}: {}", name, first.error().text()));
        if (review::looks_like_project(*first)) {
            // A project is read only within the same size limit as a design archive.
            auto bytes = read_whole_file(path, limits.max_total_size, limits.stop);
            if (!bytes) {
                const auto& e = bytes.error();
                // I/O errors show only their detail after the name; other kinds show their full
                // text.
                return err(e.kind == odb::OdbError::Kind::Io ? fmt::format("{}: {}", name, e.detail)
                                                             : fmt::format("{}: {}", name, e.text()));
            }
            return engine::load_project(std::move(bytes).value(), name, progress, true);
        }
        // The size is taken only for a regular non-project file, so n stays 0 for folders.
        if (::stat(path.c_str(), &st) == 0) n = std::uint64_t(st.st_size);
    }
    progress.begin_stage("Opening the archive", archive_weight(n));
    return open_container_design(open_container(path, limits), name, path_text(path), progress, drawings,
                                 limits);
}

OpenResult open_bytes_job(std::string bytes, std::string name, engine::ProgressSink& sink,
                          engine::DrawingWatcher* drawings) {
    engine::Progress progress = engine::Progress::make(sink);
    // A buffer is tested for a project before any archive stage begins.
    if (review::looks_like_project(bytes))
        return engine::load_project(std::move(bytes), name, progress, true);
    progress.begin_stage("Opening the archive", archive_weight(bytes.size()));
    const odb::ContainerLimits limits = open_limits(sink.stop_token());
    // The buffer has no path, so its name serves as both the name and the display text that
    // about_file matches.
    return open_container_design(odb::open_archive_reading_ahead(std::move(bytes), name, limits), name, name,
                                 progress, drawings, limits);
}

OpenResult switch_step_job(odb::OdbDesign design, std::string name, std::string step,
                           engine::ProgressSink& sink) {
    engine::Progress progress = engine::Progress::make(sink);
    // The copy of the open design's container reads for this job alone.
    design.container.set_stop(progress.stop);
    return engine::load_design(std::move(design), std::move(name), progress, step, true);
}

ModelResult read_model_job(std::string name, std::string bytes, engine::ProgressSink& sink) {
    engine::Progress progress = engine::Progress::make(sink);
    // The whole job is one stage of weight 1; the model loader reports its fraction through the
    // stage's sink and stops on the job's stop token.
    const engine::ProgressStage stage = progress.begin_stage("Reading the 3D model", 1.0);
    auto model = engine::load_model3d(std::move(bytes), name, stage.fraction_sink(), progress.stop);
    // The stage is finished whether or not the model loaded, and the result is returned unchanged.
    progress.finish_stage("Read");
    return model;
}

} // namespace tarvek::app
