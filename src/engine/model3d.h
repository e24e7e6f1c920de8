#pragma once
// The 3D model added to a project: the STEP file's bytes (kept to save them unchanged) and what the
// import made of them. Reading goes through read_model_mesh, the one call into the STEP import.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/progress.h"

namespace tarvek::engine {

inline constexpr std::uint64_t kMaxModelBytes = 536'870'912; // 512 MB

// Immutable once made; copies share the bytes.
struct Model3d {
    std::string name;                         // the file name as the caller gave it
    std::shared_ptr<const std::string> bytes; // the whole STEP file as read
    std::string summary;                      // the import summary's text
};

// Reads a STEP model: "{name}: the file is larger than 512 MB", "{name}: {reader error}" or
// "{name}: no solids that could be drawn ({summary})".
Result<Model3d, std::string> load_model3d(std::string bytes, std::string_view name,
                                          const FractionSink& progress);

} // namespace tarvek::engine
