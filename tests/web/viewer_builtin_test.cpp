// The web viewer the program carries: what the interactive-viewer export puts into its pages when no
// TARVEKPP_VIEWER folder is given.
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "engine/viewer_export.h"
#include "support/test_support.h"

namespace tarvek::engine {
namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return std::move(s).str();
}

TEST(ViewerBuiltin, DecompressesToTheWebBuild) {
    ::unsetenv("TARVEKPP_VIEWER");
    auto build = find_viewer_build();
    ASSERT_TRUE(build.ok()) << build.error();
    // A WebAssembly module (magic and version 1) and an ES module whose default export starts it.
    EXPECT_EQ(build->wasm.substr(0, 8), std::string("\0asm\x01\0\0\0", 8));
    EXPECT_NE(build->glue.find("export default async function start({module_or_path}"), std::string::npos);
    EXPECT_NE(build->glue.find("export function layer_count()"), std::string::npos);
    // Exactly what the web tree made.
    EXPECT_EQ(build->wasm, file_bytes(TARVEK_WEB_VIEWER_DIR "/tarvekpp-web_bg.wasm"));
    EXPECT_EQ(build->glue, file_bytes(TARVEK_WEB_VIEWER_DIR "/tarvekpp-web.js"));
}

TEST(ViewerBuiltin, AFolderWithoutItsScriptLeavesTheBuiltInBuild) {
    test::ScratchDir dir;
    dir.write("tarvekpp-web_bg.wasm", "not the module");
    ::setenv("TARVEKPP_VIEWER", dir.path().c_str(), 1);
    auto build = find_viewer_build();
    ::unsetenv("TARVEKPP_VIEWER");
    ASSERT_TRUE(build.ok()) << build.error();
    EXPECT_EQ(build->wasm.substr(0, 4), std::string("\0asm", 4));
}

} // namespace
} // namespace tarvek::engine
