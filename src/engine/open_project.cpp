/*
 * Turns project archive bytes into an open design. unpack_project reads the archive and builds an
 * in-memory container of its design files, bounded by the machine's limits and the caller's stop
 * token. load_project sets the progress estimate, unpacks the archive, opens the read design and
 * picks the stored step. It then loads that step through load_design and lays the manifest's name,
 * creation time, review and view set-up over the result, reading the 3D model last. Every error
 * text starts with the project's name.
 */
#include "engine/open_project.h"

#include <fmt/format.h>

#include "base/text.h"
#include "design/design.h"
#include "odb/container/machine_limits.h"

namespace tarvek::engine {

Result<UnpackedProject, std::string> unpack_project(std::string bytes, std::string_view name,
                                                    const FractionSink& progress, const StopToken& stop) {
    // The stop token lets a cancel end the read early; the failure then comes back as an error
    // prefixed with the name.
    auto contents = review::read_project(std::move(bytes), progress, stop);
    if (!contents) return err(fmt::format("{}: {}", name, contents.error().text()));
    std::vector<odb::Container::MemoryFile> files;
    files.reserve(contents->design_files.size());
    for (auto& f : contents->design_files)
        files.push_back({std::move(f.path), std::move(f.bytes)});
    // The paths and bytes have been moved into `files`, so the moved-from entries are dropped here
    // instead of being carried along in the result.
    contents->design_files.clear();
    odb::ContainerLimits limits = odb::machine_container_limits();
    limits.stop = stop;
    auto container = odb::Container::from_files(std::move(files), limits);
    if (!container) return err(fmt::format("{}: design: {}", name, container.error().text()));
    return UnpackedProject{std::move(container).value(), std::move(contents->manifest),
                           std::move(contents->model)};
}

Result<OpenDesign, std::string> load_project(std::string bytes, std::string_view name, Progress& progress,
                                             bool labels, const LocalClock& clock) {
    // 1. Sizes and estimate.
    double d = double(bytes.size()), m = 0.0;
    if (auto parts = review::project_part_sizes(bytes)) {
        d = double(parts->first);
        m = double(parts->second);
    }
    // The per-byte weights follow load_design's stages: 16 + 3 + 10 = 29 with labels, 19 without.
    // For example d = 10 and m = 2 with labels gives 290 + 30 + 100 = 420. Without part sizes, d
    // is the whole archive and m is 0.
    progress.set_estimate(d * (labels ? 29.0 : 19.0) + 2.5 * (d + m) + 50.0 * m);

    // 2, 3. Unpack; the design's container.
    ProgressStage unpacking = progress.begin_stage("Unpacking the project", 2.5 * (d + m));
    auto unpacked = unpack_project(std::move(bytes), name, unpacking.fraction_sink(), progress.stop);
    if (!unpacked) return err(std::move(unpacked).error());
    UnpackedProject& contents = *unpacked;

    // 4. The read design.
    const odb::ContainerLimits limits = contents.container.limits();
    auto odb = odb::OdbDesign::open(std::move(contents.container), limits);
    if (!odb) return err(fmt::format("{}: design: {}", name, odb.error().text()));

    // 5. The stored step when the design has it (ASCII case ignored), else the default step.
    review::ProjectManifest& manifest = contents.manifest;
    std::optional<std::string_view> step;
    // The manifest's spelling is passed on when it matches; an empty or unmatched step leaves
    // none, which selects the default step.
    if (!manifest.step.empty())
        for (const auto& s : design::list_step_names(*odb))
            if (eq_ignore_case(s, manifest.step)) step = manifest.step;

    // 6, 7. The design, then what the project stored.
    auto opened = load_design(std::move(odb).value(), manifest.design_name, progress, step, labels, clock);
    if (!opened) return err(std::move(opened).error());
    OpenDesign out = std::move(opened).value();
    out.name = std::move(manifest.name);
    out.created_ms = manifest.created_ms;
    // A design opened from a file counts as saved, and unsaved keeps its default of false.
    out.saved = true;
    out.review = std::move(manifest.review);
    out.ui = std::move(manifest.ui);

    // 8. The model: an unreadable one is a warning, and its file is kept for the next save.
    if (progress.stopped()) return err(fmt::format("{}: the open was cancelled", name));
    if (contents.model) {
        ProgressStage reading = progress.begin_stage("Reading the 3D model", 50.0 * m);
        review::DesignFile& file = *contents.model;
        auto model = load_model3d(file.bytes, file.path, reading.fraction_sink(), progress.stop);
        if (progress.stopped()) return err(fmt::format("{}: the open was cancelled", name));
        if (model) {
            out.model = std::move(model).value();
        } else {
            odb::push_warning(out.design.diagnostics, "model.unreadable", "model/" + file.path, std::nullopt,
                              fmt::format("the 3D model could not be read: {}", model.error()));
            out.stored_model = review::ModelFile{std::move(file.path),
                                                 std::make_shared<const std::string>(std::move(file.bytes))};
        }
    }
    // 9. Done.
    progress.finish_stage("Opened");
    return out;
}

} // namespace tarvek::engine
