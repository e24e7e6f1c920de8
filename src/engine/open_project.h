#pragma once
// Opening a project file held in memory: unpack it, rebuild the design's files, open the stored step
// with load_design, restore the review, name, times and view set-up, and read the stored 3D model. A
// model that cannot be read becomes the warning model.unreadable; its bytes are kept for the next
// save.
//
//   estimate = 29 d + 2.5 (d + m) + 50 m (19 d without labels)
//   "Unpacking the project" 2.5 (d + m) -> load_design stages -> "Reading the 3D model" 50 m -> "Opened"

#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/open_design.h"
#include "engine/progress.h"

namespace tarvek::engine {

// A project file unpacked: its design's files as a container, its manifest and its model file.
struct UnpackedProject {
    odb::Container container;
    review::ProjectManifest manifest;
    std::optional<review::DesignFile> model;
};

// The first steps of opening a project: read the archive and build the design's container (whose reads
// end once `stop` is asked for). Fails with "{name}: {project error}" or "{name}: design: {container
// error}".
Result<UnpackedProject, std::string> unpack_project(std::string bytes, std::string_view name,
                                                    const FractionSink& progress, const StopToken& stop = {});

// Fails with "{name}: {project error}", "{name}: design: {error}" or load_design's text.
Result<OpenDesign, std::string> load_project(std::string bytes, std::string_view name, Progress& progress,
                                             bool labels, const LocalClock& clock = system_local_clock());

} // namespace tarvek::engine
