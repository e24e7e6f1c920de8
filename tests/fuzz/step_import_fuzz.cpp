// Small files through the whole STEP import (assembly, faces, tessellation). Beyond not crashing: the
// mesh keeps its invariants (parallel vertex arrays, indices in range, whole triangles, segment
// pairs) and the summary's counts agree with it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "step/reader.h"

using namespace tarvek::step;

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 20000) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A small triangle limit keeps every run quick.
    const TessellationOptions options{0.05, 30.0, 200'000};
    auto r = read_step_model(bytes, options, {});
    if (!r.ok()) return 0;
    const auto& [mesh, summary] = *r;
    check(mesh.positions.size() == mesh.normals.size() && mesh.positions.size() == mesh.colours.size());
    check(mesh.indices.size() % 3 == 0);
    for (std::uint32_t i : mesh.indices)
        check(i < mesh.positions.size());
    check(mesh.edge_points.size() % 2 == 0);
    check(summary.triangles * 3 == mesh.indices.size());
    check(summary.triangles <= options.max_triangles);
    check(summary.faces_drawn <= summary.faces_total);
    return 0;
}
