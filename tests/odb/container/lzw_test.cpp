#include "odb/container/lzw.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "odb/container/archive_fixtures.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

std::string damage_text(std::string_view data, std::uint64_t limit = 1 << 20) {
    auto r = decode_lzw(data, limit, "features.Z");
    return r ? "ok:" + *r : r.error().text();
}

TEST(Lzw, HeaderChecks) {
    struct Case {
        std::string data;
        std::string text;
    };
    const Case cases[] = {
        {"", "features.Z is damaged (UNIX compress (.Z): shorter than the 3-byte header)"},
        {"\x1f\x9d", "features.Z is damaged (UNIX compress (.Z): shorter than the 3-byte header)"},
        {"\x1f\x8b\x90", "features.Z is damaged (UNIX compress (.Z): bad magic)"},
        {"\x1f\x9d\x88",
         "features.Z is damaged (UNIX compress (.Z): maximum code width 8 is outside 9..=16)"},
        {"\x1f\x9d\x91",
         "features.Z is damaged (UNIX compress (.Z): maximum code width 17 is outside 9..=16)"},
        // Width 31 with the reserved bits set: the width is reported first.
        {"\x1f\x9d\xff",
         "features.Z is damaged (UNIX compress (.Z): maximum code width 31 is outside 9..=16)"},
        {"\x1f\x9d\xb0", "features.Z is damaged (UNIX compress (.Z): reserved flag bits set)"},
        {"\x1f\x9d\xd0", "features.Z is damaged (UNIX compress (.Z): reserved flag bits set)"},
        {"\x1f\x9d\x90", "ok:"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(damage_text(c.data), c.text);
}

TEST(Lzw, CodeStreams) {
    struct Case {
        const char* what;
        std::string data;
        std::string text;
    };
    const Case cases[] = {
        {"literals", test::pack_lzw({'a', 'b', 'c'}), "ok:abc"},
        // Entry 257 is used in the very code that defines it: the string extends itself.
        {"self-extending", test::pack_lzw({'a', 257, 258}), "ok:aaaaaa"},
        {"dictionary entries", test::pack_lzw({'a', 'b', 257, 258}), "ok:ababba"},
        {"first code clear", test::pack_lzw({256, 'a'}),
         "features.Z is damaged (UNIX compress (.Z): first code is not a literal)"},
        {"first code entry", test::pack_lzw({300}),
         "features.Z is damaged (UNIX compress (.Z): first code is not a literal)"},
        {"beyond", test::pack_lzw({'a', 'b', 300}),
         "features.Z is damaged (UNIX compress (.Z): code 300 is beyond the dictionary (258))"},
        // Without block mode 256 is an ordinary entry: first it is no literal, later it names "ab".
        {"no block mode first", test::pack_lzw({256}, 16, false),
         "features.Z is damaged (UNIX compress (.Z): first code is not a literal)"},
        {"no block mode entry", test::pack_lzw({'a', 'b', 256}, 16, false), "ok:abab"},
        // After a clear the next code defines entry 256 from the code before the clear.
        {"clear", test::pack_lzw({'a', 'b', 257, 256, 'c', 'd', 257}), "ok:ababcdcd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(damage_text(c.data), c.text) << c.what;
}

TEST(Lzw, DictionaryFaults) {
    // Width 9 fills its 512 entries and then reads 10-bit codes; code 512 twice refers past the table.
    std::vector<unsigned> codes(256, 'a');
    codes.push_back(512);
    codes.push_back(512);
    EXPECT_EQ(damage_text(test::pack_lzw(codes, 9)),
              "features.Z is damaged (UNIX compress (.Z): dictionary reference out of range)");
}

TEST(Lzw, OutputLimit) {
    const std::string data = test::pack_lzw({'a', 'b', 257, 258});
    auto exact = decode_lzw(data, 6, "x.Z");
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(*exact, "ababba");
    auto over = decode_lzw(data, 5, "x.Z");
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, OdbError::Kind::TooLarge);
    EXPECT_EQ(over.error().text(), "x.Z: decompressed size is larger than the safety limit of 5 bytes");
    // The first literal is limited too.
    auto none = decode_lzw(test::pack_lzw({'a'}), 0, "x.Z");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind, OdbError::Kind::TooLarge);
}

TEST(Lzw, AppendLimited) {
    Bytes out = "ab";
    EXPECT_TRUE(append_limited(out, "cd", 4, "p").ok());
    EXPECT_EQ(out, "abcd");
    auto r = append_limited(out, "e", 4, "p");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "p: decompressed size is larger than the safety limit of 4 bytes");
    EXPECT_EQ(out, "abcd");
}

// Text whose statistics change half-way, so that the compressor's ratio check emits clear codes once
// the dictionary is full.
std::string mixed_text() {
    std::string s;
    std::uint32_t x = 12345;
    for (int i = 0; i < 40000; ++i)
        s += "L 1.25 -0.5 2.75 -0.5 r10 P 0;ID=" + std::to_string(i) + "\n";
    for (int i = 0; i < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 24));
    }
    for (int i = 0; i < 20000; ++i)
        s += "OB " + std::to_string(i * 7) + " " + std::to_string(i * 3) + " I\n";
    return s;
}

TEST(Lzw, MatchesTheCompressProgram) {
    if (!test::tool_available("compress")) GTEST_SKIP() << "the compress program is not installed";
    test::ScratchDir dir;
    const std::string texts[] = {mixed_text(), std::string(100000, 'a'), "x", ""};
    // Width 9 output of the compress program does not follow its own format: not compared.
    for (unsigned width = 10; width <= 16; ++width) {
        for (std::size_t t = 0; t < std::size(texts); ++t) {
            const auto file = dir.write("in" + std::to_string(width) + "_" + std::to_string(t), texts[t]);
            ASSERT_EQ(test::run_tool({"compress", "-f", "-b", std::to_string(width), file.string()}), 0);
            const std::string packed = test::read_file(file.string() + ".Z");
            auto r = decode_lzw(packed, 1 << 30, "in.Z");
            ASSERT_TRUE(r.ok()) << "width " << width << ": " << r.error().text();
            EXPECT_TRUE(*r == texts[t]) << "width " << width << " text " << t;
        }
    }
}

} // namespace
} // namespace tarvek::odb
