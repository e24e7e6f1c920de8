#include "engine/model3d.h"

#include <fmt/format.h>

namespace tarvek::engine {

namespace {

struct MeshRead {
    std::uint64_t triangles = 0;
    std::string summary;
};

// The call into the STEP import. Until the importer is part of the build every model is refused, so
// projects keep their stored model untouched (see load_project).
Result<MeshRead, std::string> read_model_mesh(std::string_view /*bytes*/, const FractionSink& /*progress*/) {
    return err(std::string("STEP models cannot be read by this build"));
}

} // namespace

Result<Model3d, std::string> load_model3d(std::string bytes, std::string_view name,
                                          const FractionSink& progress) {
    if (bytes.size() > kMaxModelBytes)
        return err(fmt::format("{}: the file is larger than {} MB", name, kMaxModelBytes / 1'048'576));
    auto mesh = read_model_mesh(bytes, progress);
    if (!mesh) return err(fmt::format("{}: {}", name, mesh.error()));
    if (mesh->triangles == 0)
        return err(fmt::format("{}: no solids that could be drawn ({})", name, mesh->summary));
    Model3d m;
    m.name = std::string(name);
    m.bytes = std::make_shared<const std::string>(std::move(bytes));
    m.summary = std::move(mesh->summary);
    return m;
}

} // namespace tarvek::engine
