#pragma once
// The bodies of the file jobs, each run on its own "tarvekpp-open" thread: open a path (design
// folder, design archive or project file), open bytes handed over without a path, switch the step of
// the open design, read a 3D model. Each reports through the job's sink and ends with a value or an
// error text.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/model3d.h"
#include "engine/open_design.h"
#include "engine/progress.h"
#include "odb/container/container.h"
#include "odb/container/machine_limits.h"
#include "odb/read/design.h"

namespace tarvek::app {

using OpenResult = Result<engine::OpenDesign, std::string>;
using ModelResult = Result<engine::Model3d, std::string>;

// The limits every container and design read of the open jobs uses: those of this machine, with the
// job's stop (the progress screen's Cancel).
inline odb::ContainerLimits open_limits(StopToken stop = {}) {
    odb::ContainerLimits limits = odb::machine_container_limits();
    limits.stop = std::move(stop);
    return limits;
}

// The path's last component when it is a normal file or folder name (invalid UTF-8 replaced), else
// `fallback` (empty for titles; the whole path in error texts, "dropped" for drops).
std::string path_display_name(const std::filesystem::path& path, std::string_view fallback);

// The path as text, invalid sequences replaced.
std::string path_text(const std::filesystem::path& path);

OpenResult open_file_job(const std::filesystem::path& path, engine::ProgressSink& sink,
                         engine::DrawingWatcher* drawings = nullptr);
OpenResult open_bytes_job(std::string bytes, std::string name, engine::ProgressSink& sink,
                          engine::DrawingWatcher* drawings = nullptr);
// Opens another step of an already read design; reads nothing from disk. Every job ends with "{name}: the
// open was cancelled" soon after the sink's stop is asked for.
OpenResult switch_step_job(odb::OdbDesign design, std::string name, std::string step,
                           engine::ProgressSink& sink);
ModelResult read_model_job(std::string name, std::string bytes, engine::ProgressSink& sink);

// Reads a whole file; a file larger than `limit` is refused before it is read with the archive layer's
// too-large error ("{display}: archive size"), anything but a regular file (a pipe, a device) with an Io
// error that says what it is. Read in pieces of a few megabytes; once `stop` is asked for, it ends with
// the Cancelled error.
Result<std::string, odb::OdbError> read_whole_file(const std::filesystem::path& path, std::uint64_t limit,
                                                   const StopToken& stop = {});

} // namespace tarvek::app
