#pragma once
// The 3D-model operation: a STEP assembly read into the mesh the 3D view draws, its import summary,
// and the file's bytes (kept once, shared, so that saving a project stores them unchanged).
//
//   load_model3d(bytes, name, progress)        size check -> read_step_model(0.01 mm, 15°, 12 M)
//                                              -> error when no triangle could be drawn
//   load_model3d_file(path, name, progress)    the size of the file is checked before it is read

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/stop.h"
#include "engine/progress.h"
#include "step/mesh.h"

namespace tarvek::engine {

// Largest model file accepted (512 MiB; a file of exactly this size is read).
inline constexpr std::uint64_t kMaxModelBytes = 536'870'912;

// An added 3D model. Immutable once made; copies share the bytes and the mesh.
struct Model3d {
    std::string name;                         // file name as the caller gave it
    std::shared_ptr<const std::string> bytes; // the whole STEP file
    std::shared_ptr<const step::Mesh3d> mesh; // millimetres, model coordinates
    step::ImportSummary summary;

    // Mesh positions (or edge-line points) shifted by the board origin in nanometres:
    // (x - ox / 1e6, y - oy / 1e6, z).
    std::vector<std::array<float, 3>> face_points_mm(std::int64_t origin_x_nm,
                                                     std::int64_t origin_y_nm) const;
    std::vector<std::array<float, 3>> edge_points_mm(std::int64_t origin_x_nm,
                                                     std::int64_t origin_y_nm) const;
};

// Reads the model from the file's bytes. Errors: "{name}: the file is larger than 512 MB",
// "{name}: {reader error}" ("the reading was cancelled" once `stop` is asked), "{name}: no solids that
// could be drawn ({summary})".
Result<Model3d, std::string> load_model3d(std::string bytes, std::string_view name,
                                          const FractionSink& progress, const StopToken& stop = {});

// The same from a file on disk; a file above the limit is refused before it is read.
Result<Model3d, std::string> load_model3d_file(const std::string& path, std::string_view name,
                                               const FractionSink& progress);

} // namespace tarvek::engine
