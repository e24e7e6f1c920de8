/*
 * Loads a STEP model, from bytes or from a file, into a Model3d. Input over the size limit is
 * refused before any reading starts. Reader failures, and meshes without a single triangle, become
 * error strings that begin with the given name. The bytes and the mesh are moved into shared const
 * pointers, so copies of the model share them. The point accessors return copies of the mesh
 * positions or edge points, shifted by an origin given in nanometres.
 */
#include "engine/model3d.h"

#include <fmt/format.h>

#include "base/file.h"
#include "step/reader.h"

namespace tarvek::engine {

namespace {

std::vector<std::array<float, 3>> shifted(const std::vector<std::array<float, 3>>& pts, std::int64_t ox,
                                          std::int64_t oy) {
    std::vector<std::array<float, 3>> out;
    out.reserve(pts.size());
    // The origin is converted from nanometres to millimetres in double. For example, ox =
    // 2'500'000 gives dx = 2.5, so x = 10.0 becomes 7.5; z is kept as it is.
    const double dx = double(ox) / 1e6, dy = double(oy) / 1e6;
    for (const auto& p : pts)
        out.push_back({float(double(p[0]) - dx), float(double(p[1]) - dy), p[2]});
    return out;
}

std::string too_large(std::string_view name) {
    return fmt::format("{}: the file is larger than {} MB", name, kMaxModelBytes / 1048576);
}

} // namespace

std::vector<std::array<float, 3>> Model3d::face_points_mm(std::int64_t ox, std::int64_t oy) const {
    // Without a mesh, both accessors return an empty list.
    return mesh ? shifted(mesh->positions, ox, oy) : std::vector<std::array<float, 3>>{};
}
std::vector<std::array<float, 3>> Model3d::edge_points_mm(std::int64_t ox, std::int64_t oy) const {
    return mesh ? shifted(mesh->edge_points, ox, oy) : std::vector<std::array<float, 3>>{};
}

Result<Model3d, std::string> load_model3d(std::string bytes, std::string_view name,
                                          const FractionSink& progress, const StopToken& stop) {
    // A buffer of exactly kMaxModelBytes passes this check; one byte more is refused before the
    // reader sees it.
    if (bytes.size() > kMaxModelBytes) return err(too_large(name));
    const step::TessellationOptions options{0.01, 15.0, 12'000'000};
    auto read = step::read_step_model(bytes, options, progress, 0, stop);
    if (!read) return err(fmt::format("{}: {}", name, step::step_error_text(read.error())));
    auto& [mesh, summary] = *read;
    // A successful read that produced no indices is still an error, and the import summary text is
    // put into the message.
    if (mesh.indices.empty())
        return err(fmt::format("{}: no solids that could be drawn ({})", name, summary.text()));
    Model3d m;
    m.name = std::string(name);
    m.bytes = std::make_shared<const std::string>(std::move(bytes));
    m.mesh = std::make_shared<const step::Mesh3d>(std::move(mesh));
    m.summary = std::move(summary);
    return m;
}

Result<Model3d, std::string> load_model3d_file(const std::string& path, std::string_view name,
                                               const FractionSink& progress) {
    auto bytes = read_file(path, kMaxModelBytes);
    if (!bytes) {
        // A TooLarge read gets the same message as load_model3d's size check; other read errors
        // keep their own text.
        if (bytes.error().kind == FileError::Kind::TooLarge) return err(too_large(name));
        return err(fmt::format("{}: {}", name, bytes.error().text()));
    }
    return load_model3d(std::move(bytes).value(), name, progress);
}

} // namespace tarvek::engine
