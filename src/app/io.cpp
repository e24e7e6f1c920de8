#include "app/io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "engine/open_project.h"

namespace tarvek::app {

bool is_project_bytes(std::string_view b) {
    if (b.size() < 43 || b[0] != 'P' || b[1] != 'K') return false;
    const bool kind = (b[2] == 3 && b[3] == 4) || (b[2] == 5 && b[3] == 6) || (b[2] == 7 && b[3] == 8);
    return kind && b.substr(30, 13) == "tarvekpp.json";
}

std::string path_text(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

std::string path_display_name(const std::filesystem::path& path, std::string_view fallback) {
    const std::filesystem::path name = path.filename();
    const std::string& n = name.native();
    if (n.empty() || n == "." || n == "..") return std::string(fallback);
    return utf8_lossy(n);
}

namespace {

std::string system_text(int e) {
    return std::strerror(e);
}

// The share of the bar that opening the archive takes: 4n / (3 x 29 x n + 4n), 0 for n = 0.
double archive_weight(std::uint64_t n) {
    return n == 0 ? 0.0 : 4.0 / 91.0;
}

Result<odb::Container, odb::OdbError> open_container(const std::filesystem::path& path,
                                                     const odb::ContainerLimits& limits) {
    const std::string display = path_text(path);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return err(odb::OdbError::io(display, system_text(errno)));
    if (S_ISDIR(st.st_mode)) return odb::Container::open_folder_container(path.native(), limits);
    auto bytes = read_whole_file(path, limits.max_total_size, limits.stop);
    if (!bytes) return err(std::move(bytes).error());
    return odb::Container::open_archive(std::move(bytes).value(), display, limits);
}

// "{name}: {text}"; a text that begins with the path shown for the file (`display`) has the name in the
// path's place instead, so that the file is named once ("board.tgz is damaged (…)").
std::string about_file(const std::string& name, const std::string& display, const std::string& text) {
    if (!display.empty() && text.starts_with(display)) {
        const std::string_view rest = std::string_view(text).substr(display.size());
        if (rest.empty() || rest.front() == ':' || rest.front() == ' ' || rest.front() == '/')
            return name + std::string(rest);
    }
    return fmt::format("{}: {}", name, text);
}

OpenResult open_container_design(Result<odb::Container, odb::OdbError> container, const std::string& name,
                                 const std::string& display, engine::Progress& progress,
                                 engine::DrawingWatcher* drawings, const odb::ContainerLimits& limits) {
    if (!container) return err(about_file(name, display, container.error().text()));
    auto design = odb::OdbDesign::open(std::move(container).value(), limits);
    if (!design) return err(about_file(name, display, design.error().text()));
    return engine::load_design(std::move(design).value(), name, progress, std::nullopt, true,
                               engine::system_local_clock(), drawings);
}

} // namespace

std::string_view special_file_kind(unsigned mode) {
    if (S_ISREG(mode) || S_ISDIR(mode)) return {};
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

Result<std::string, odb::OdbError> read_whole_file(const std::filesystem::path& path, std::uint64_t limit,
                                                   const StopToken& stop) {
    const std::string display = path_text(path);
    // Not blocking: a pipe put in the file's place must not hang the open before it is told apart.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return err(odb::OdbError::io(display, system_text(errno)));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return err(odb::OdbError::io(display, system_text(e)));
    }
    if (const std::string_view kind = special_file_kind(st.st_mode); !kind.empty() || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return err(
            odb::OdbError::io(display, fmt::format("only files and folders can be opened; this is {}",
                                                   kind.empty() ? std::string_view("a folder") : kind)));
    }
    if (std::uint64_t(st.st_size) > limit) {
        ::close(fd);
        return err(odb::OdbError::too_large(display + ": archive size", limit));
    }
    std::string out;
    out.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (true) {
        if (got == out.size()) {
            // The file grew since fstat: read on, still within the limit.
            if (out.size() >= limit) break;
            out.resize(std::min<std::uint64_t>(limit, out.size() + 65536 + out.size() / 2));
        }
        if (stop.stop_requested()) {
            ::close(fd);
            return err(odb::OdbError::cancelled(display));
        }
        constexpr std::size_t kPiece = std::size_t(8) << 20; // between two looks at the stop
        const ssize_t n = ::read(fd, out.data() + got, std::min(kPiece, out.size() - got));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int e = errno;
            ::close(fd);
            return err(odb::OdbError::io(display, system_text(e)));
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

OpenResult open_file_job(const std::filesystem::path& path, engine::ProgressSink& sink,
                         engine::DrawingWatcher* drawings) {
    engine::Progress progress = engine::Progress::make(sink);
    const std::string name = path_display_name(path, path_text(path));
    const odb::ContainerLimits limits = open_limits(sink.stop_token());
    std::uint64_t n = 0;
    struct stat st;
    // A pipe would wait forever on the loading screen and a device (/dev/zero) never end.
    if (::stat(path.c_str(), &st) == 0)
        if (const std::string_view kind = special_file_kind(st.st_mode); !kind.empty())
            return err(fmt::format("{}: only files and folders can be opened; this is {}", name, kind));
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        auto first = engine::read_file_bytes(path.native());
        if (!first) return err(fmt::format("{}: {}", name, first.error()));
        if (is_project_bytes(*first)) {
            // A project is read only within the same size limit as a design archive.
            auto bytes = read_whole_file(path, limits.max_total_size, limits.stop);
            if (!bytes) {
                const auto& e = bytes.error();
                return err(e.kind == odb::OdbError::Kind::Io ? fmt::format("{}: {}", name, e.detail)
                                                             : fmt::format("{}: {}", name, e.text()));
            }
            return engine::load_project(std::move(bytes).value(), name, progress, true);
        }
        if (::stat(path.c_str(), &st) == 0) n = std::uint64_t(st.st_size);
    }
    progress.begin_stage("Opening the archive", archive_weight(n));
    return open_container_design(open_container(path, limits), name, path_text(path), progress, drawings,
                                 limits);
}

OpenResult open_bytes_job(std::string bytes, std::string name, engine::ProgressSink& sink,
                          engine::DrawingWatcher* drawings) {
    engine::Progress progress = engine::Progress::make(sink);
    if (is_project_bytes(bytes)) return engine::load_project(std::move(bytes), name, progress, true);
    progress.begin_stage("Opening the archive", archive_weight(bytes.size()));
    const odb::ContainerLimits limits = open_limits(sink.stop_token());
    return open_container_design(odb::Container::open_archive(std::move(bytes), name, limits), name, name,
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
    const engine::ProgressStage stage = progress.begin_stage("Reading the 3D model", 1.0);
    auto model = engine::load_model3d(std::move(bytes), name, stage.fraction_sink(), progress.stop);
    progress.finish_stage("Read");
    return model;
}

} // namespace tarvek::app
