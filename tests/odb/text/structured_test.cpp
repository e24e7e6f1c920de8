/*
 * Tests read_structured, which turns KEY=VALUE text with NAME { ... } blocks into a tree of
 * StructuredItem values. Each item is a setting or a nested block and keeps its source line, and
 * problems are reported as structured.* findings tagged with the file name. The helpers setting
 * and block build expected items, and brief reduces Diagnostics to id, line and message so whole
 * lists compare at once. Cases cover settings, the forms a block start can take, order and
 * nesting, blocks left open, and the nesting limit where reading stops; find_setting and
 * find_block are checked for case-insensitive lookup at one level.
 */
#include "odb/text/structured.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvek::odb {
namespace {

StructuredItem setting(std::string key, std::string value, std::uint32_t line) {
    return StructuredItem{StructuredSetting{std::move(key), std::move(value), line}};
}
StructuredItem block(std::string name, std::uint32_t line, std::vector<StructuredItem> items) {
    return StructuredItem{StructuredBlock{std::move(name), line, std::move(items)}};
}

struct Finding {
    std::string_view id;
    std::uint32_t line;
    std::string message;
    bool operator==(const Finding&) const = default;
};
std::vector<Finding> brief(const Diagnostics& f) {
    std::vector<Finding> out;
    for (const auto& d : f)
        out.push_back(Finding{d.id, d.line.value_or(0), d.message});
    return out;
}

TEST(ReadStructured, Settings) {
    Diagnostics f;
    const StructuredFile s = read_structured(
        "UNITS=MM\nKEY = some value with blanks \nA=B=C\n=5\nKEY=\n  \n# c\n", "misc/info", f);
    EXPECT_EQ(s.items, (std::vector{setting("UNITS", "MM", 1), setting("KEY", "some value with blanks", 2),
                                    setting("A", "B=C", 3), setting("KEY", "", 5)}));
    EXPECT_EQ(brief(f), (std::vector<Finding>{{"structured.syntax", 4,
                                               "Expected a KEY=VALUE line, found \"=5\"; it was ignored"}}));
    EXPECT_EQ(f[0].level, DiagnosticLevel::Warning);
    EXPECT_EQ(f[0].file, "misc/info");
}

TEST(ReadStructured, BlockStarts) {
    // The brace may follow the name on the same line or on a later line, with blank and comment
    // lines between, and CRLF line ends read the same. In every form the block's line is the
    // name's line.
    for (const char* text : {"STEP {\nCOL=1\n}\n", "STEP\n{\nCOL=1\n}\n", "STEP\n\n# comment\n{\nCOL=1\n}\n",
                             "STEP\r\n{\r\nCOL=1\r\n}\r\n"}) {
        SCOPED_TRACE(text);
        Diagnostics f;
        const StructuredFile s = read_structured(text, "matrix/matrix", f);
        ASSERT_EQ(s.items.size(), 1u);
        const StructuredBlock* b = s.items[0].block();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->name, "STEP");
        EXPECT_EQ(b->line, 1u);
        ASSERT_EQ(b->items.size(), 1u);
        EXPECT_EQ(b->items[0].setting()->key, "COL");
        EXPECT_TRUE(f.empty());
    }
    // A bare name followed by a setting: the name is reported, the setting read.
    Diagnostics f;
    // A name with no brace after it, such as STEP before COL=1 or LAST at the end, is reported as
    // a bad setting line and skipped. The next line is still read.
    StructuredFile s = read_structured("STEP\nCOL=1\nLAST", "m", f);
    EXPECT_EQ(s.items, (std::vector{setting("COL", "1", 2)}));
    EXPECT_EQ(brief(f),
              (std::vector<Finding>{
                  {"structured.syntax", 1, "Expected a KEY=VALUE line, found \"STEP\"; it was ignored"},
                  {"structured.syntax", 3, "Expected a KEY=VALUE line, found \"LAST\"; it was ignored"}}));
    // Other block starts that do not read.
    f.clear();
    // A brace after a setting, a brace with no name, an unmatched } and a two-word line each give
    // one finding, and none of them produces an item.
    s = read_structured("A=B {\n{\n }\nX Y\n", "m", f);
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(brief(f),
              (std::vector<Finding>{
                  {"structured.syntax", 1, "Could not read the block start \"A=B {\""},
                  {"structured.syntax", 2, "Could not read the block start \"{\""},
                  {"structured.unbalanced", 3, "A closing '}' has no matching block start"},
                  {"structured.syntax", 4, "Expected a KEY=VALUE line, found \"X Y\"; it was ignored"}}));
}

// Items keep file order within each level, and a block name may repeat. The lookups ignore case (E
// finds e, outer finds OUTER) and search only the level they are given, so b inside OUTER is not
// found.
TEST(ReadStructured, FileOrderAndNesting) {
    Diagnostics f;
    const StructuredFile s =
        read_structured("a=1\nOUTER {\nb=2\nINNER {\nc=3\n}\nd=4\n}\ne=5\nOUTER {\n}\n", "m", f);
    EXPECT_EQ(s.items, (std::vector{setting("a", "1", 1),
                                    block("OUTER", 2,
                                          {setting("b", "2", 3), block("INNER", 4, {setting("c", "3", 5)}),
                                           setting("d", "4", 7)}),
                                    setting("e", "5", 9), block("OUTER", 10, {})}));
    EXPECT_TRUE(f.empty());
    EXPECT_EQ(find_setting(s.items, "E")->value, "5");
    EXPECT_EQ(find_block(s.items, "outer")->line, 2u);
    EXPECT_FALSE(find_setting(s.items, "b"));
}

// Blocks still open at the end of the text are kept with their contents. Each gets one finding at
// its start line, innermost first.
TEST(ReadStructured, UnclosedBlocksAreKept) {
    Diagnostics f;
    const StructuredFile s = read_structured("x=0\nSTEP {\nCOL=1\nLAYER {\nNAME=top\n", "m", f);
    EXPECT_EQ(s.items,
              (std::vector{setting("x", "0", 1),
                           block("STEP", 2,
                                 {setting("COL", "1", 3), block("LAYER", 4, {setting("NAME", "top", 5)})})}));
    EXPECT_EQ(brief(f), (std::vector<Finding>{{"structured.unbalanced", 4, "Block LAYER is never closed"},
                                              {"structured.unbalanced", 2, "Block STEP is never closed"}}));
}

std::string nested(int depth) {
    std::string t;
    for (int i = 1; i <= depth; ++i)
        t += "B" + std::to_string(i) + " {\nk" + std::to_string(i) + "=v\n";
    return t;
}

// Sixteen levels read without findings. Each block's second item is the next block, so the loop
// walks down while a block holds two items.
TEST(ReadStructured, NestingDepth) {
    {
        Diagnostics f;
        std::string text = nested(16);
        for (int i = 0; i < 16; ++i)
            text += "}\n";
        const StructuredFile s = read_structured(text, "m", f);
        EXPECT_TRUE(f.empty());
        const StructuredBlock* b = s.items[0].block();
        int depth = 1;
        while (b->items.size() == 2)
            b = b->items[1].block(), ++depth;
        EXPECT_EQ(depth, 16);
    }
    {
        // The seventeenth block start ends the reading; its "{" is on the line after the name.
        Diagnostics f;
        const std::string text = nested(16) + "B17\n{\nafter=1\n}\n}\n";
        const StructuredFile s = read_structured(text, "m", f);
        ASSERT_EQ(f.size(), 17u);
        EXPECT_EQ(f[0].id, "structured.too_deep");
        EXPECT_EQ(f[0].level, DiagnosticLevel::Error);
        EXPECT_EQ(f[0].line, 34u);
        EXPECT_EQ(f[0].message, "Blocks are nested too deeply; the rest of the file was ignored");
        for (int i = 1; i <= 16; ++i) {
            EXPECT_EQ(f[i].id, "structured.unbalanced");
            EXPECT_EQ(f[i].message, "Block B" + std::to_string(17 - i) + " is never closed");
            EXPECT_EQ(f[i].line, std::uint32_t(2 * (17 - i) - 1));
        }
        // All sixteen blocks kept with what they held.
        const StructuredBlock* b = s.items[0].block();
        int depth = 1;
        while (b->items.size() == 2)
            b = b->items[1].block(), ++depth;
        EXPECT_EQ(depth, 16);
        // The innermost block holds only its own setting, so nothing after the error was attached
        // to it.
        EXPECT_EQ(b->items, (std::vector{setting("k16", "v", 32)}));
    }
}

} // namespace
} // namespace tarvek::odb
