// The inspector's render command on a real design: the PNG has the asked size, bad arguments fail.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>

#include "support/test_support.h"

namespace {

// Arguments are pasted into a shell line as they are, so callers wrap paths in single quotes;
// std::system gives a wait status, turned into the exit code, or −1 when the command did not exit
// normally.
int run_render(const std::string& args) {
    const std::string cmd = std::string(TARVEK_INSPECT_BIN) + " render " + args + " >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::uint32_t be32(const std::string& s, std::size_t at) {
    // Each char is cast to uint8_t first so bytes of 0x80 and above do not sign-extend.
    return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint32_t(std::uint8_t(s[at + 3]));
}

TEST(RenderData, KitchenSinkAtAGivenSizeAndBadArguments) {
    TARVEK_REQUIRE_DATA(dir, "odb/kicad-nightly-odb2kicad/odb-kitchen-sink");
    tarvek::test::ScratchDir scratch;
    const std::string png = (scratch.path() / "board.png").string();
    const std::string src = "'" + dir.string() + "'";
    ASSERT_EQ(run_render(src + " --size 160x120 --fill hatched --out '" + png + "'"), 0);
    const std::string bytes = tarvek::test::read_file(png);
    // More than 33 bytes covers the 8-byte signature and the 25-byte IHDR chunk, whose width
    // starts at byte 16 and height at byte 20.
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    EXPECT_EQ(be32(bytes, 16), 160u);
    EXPECT_EQ(be32(bytes, 20), 120u);

    ASSERT_EQ(run_render(src + " --layer F.Cu --palette classic --px-per-mm 2 --out '" + png + "'"), 0);
    // An unknown layer, a zero width, an unknown fill style and a missing --out must each end with
    // exit code 1.
    EXPECT_EQ(run_render(src + " --layer NO_SUCH_LAYER --out '" + png + "'"), 1);
    EXPECT_EQ(run_render(src + " --size 0x10 --out '" + png + "'"), 1);
    EXPECT_EQ(run_render(src + " --fill dotted --out '" + png + "'"), 1);
    EXPECT_EQ(run_render(src), 1); // no --out
}

} // namespace
