// tarvek-inspect review FILE.tarvekpp: what a project file holds, read with the project reader: the
// manifest's values (the review and view set-up only counted), the design files' count and bytes, the
// review's comments and measurements, and the 3D model's name and size (null without one).

#include <iostream>

#include "inspect.h"
#include "review/project.h"

namespace tarvek::inspect {

int review_command(int argc, char** argv) {
    if (argc != 3) return fail("usage: tarvek-inspect review FILE.tarvekpp");
    const std::string path = argv[2];
    auto bytes = read_whole_file(path, odb::machine_container_limits().max_total_size);
    if (!bytes) return fail(bytes.error().text());
    auto contents = review::read_project(std::move(bytes).value(), tarvek::ready_progress());
    if (!contents) return fail(path + ": " + contents.error().text());
    const review::ProjectManifest& m = contents->manifest;

    Json manifest;
    manifest["format"] = m.format;
    manifest["version"] = m.version;
    manifest["name"] = m.name;
    manifest["design_name"] = m.design_name;
    manifest["step"] = m.step;
    manifest["created_ms"] = m.created_ms;
    manifest["saved_ms"] = m.saved_ms;
    manifest["generator"] = m.generator;
    manifest["model"] = m.model ? Json(*m.model) : Json(nullptr);
    manifest["ui"] = m.ui.is_null() ? Json(nullptr) : Json(m.ui.type_name());
    std::uint64_t design_bytes = 0;
    for (const auto& f : contents->design_files)
        design_bytes += f.bytes.size();

    Json out;
    out["manifest"] = std::move(manifest);
    out["design_files"] = contents->design_files.size();
    out["design_bytes"] = design_bytes;
    out["comments"] = m.review.comments.size();
    out["measurements"] = m.review.measurements.size();
    out["model"] = contents->model
                       ? Json{{"name", contents->model->path}, {"bytes", contents->model->bytes.size()}}
                       : Json(nullptr);
    std::cout << out.dump(2) << "\n";
    return 0;
}

} // namespace tarvek::inspect
