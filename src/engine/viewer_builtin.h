#pragma once
// The viewer's web build carried by the program, both files gzip-compressed; empty in a build made
// without it. Defined by the build (src/web), not by the engine's sources.

#include <string_view>

namespace tarvek::engine {

std::string_view builtin_viewer_glue();
std::string_view builtin_viewer_wasm();

} // namespace tarvek::engine
