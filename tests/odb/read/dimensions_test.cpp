#include "odb/read/dimensions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odb/read/read_test_support.h"
#include "odb/text/findings.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

// The path passed to the reader; read_body expects every finding to carry it as its file.
constexpr std::string_view kPath = "steps/pcb/layers/doc/dimensions";

// The reader's result together with the findings it appended, so one test can check both.
struct Read {
    LayerDimensions dims;
    Diagnostics findings;
};

// UNITS=MM on line 1, `body` from line 2.
Read read_body(std::string_view body) {
    Read r;
    // The design units passed in are inches, so the Mm checked below can only come from the file's
    // own UNITS line.
    r.dims = read_dimensions("UNITS=MM\n" + std::string(body), kPath, FileUnits::Inch, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

TEST(Dimensions, StyleReference) {
    auto r = read_body("DIMENSION {\nTYPE=Horizontal\nPARAMETERS=1\n}\nPARAMETERS {\nID=1\nFONT=std\n}\n");
    // gtest evaluates the streamed message only when the check fails, so findings[0] is read only
    // when there is at least one finding.
    EXPECT_TRUE(r.findings.empty()) << describe(r.findings[0]);
    ASSERT_EQ(r.dims.dimensions.size(), 1u);
    ASSERT_EQ(r.dims.parameters.size(), 1u);
    EXPECT_EQ(r.dims.dimensions[0].name, "DIMENSION");
    EXPECT_EQ(r.dims.dimensions[0].settings, (Settings{{"TYPE", "Horizontal"}, {"PARAMETERS", "1"}}));
    EXPECT_EQ(r.dims.dimensions[0].line, 2u);
    EXPECT_EQ(r.dims.parameters[0].settings, (Settings{{"ID", "1"}, {"FONT", "std"}}));
    EXPECT_EQ(r.dims.parameters[0].line, 6u);
    EXPECT_EQ(r.dims.units, FileUnits::Mm);

    // Style names compare exactly: 01 is not 1.
    r = read_body("DIMENSION {\nTYPE=Horizontal\nPARAMETERS=1\n}\nPARAMETERS {\nID=01\n}\n");
    // A finding reads "severity id @line message". Here the line is that of the dimension block
    // that uses the style.
    EXPECT_EQ(describe(r.findings),
              (Lines{"W dimensions.parameters @2 A dimension uses style 1, which is not defined"}));

    // Only the first PARAMETERS setting of a dimension and the first ID of a style count; the style may
    // be defined after the dimension and at any depth; keys ignore case.
    r = read_body(
        "DIMENSION {\nTYPE=ANGLE\nparameters=a\nPARAMETERS=b\n}\nGROUP {\nPARAMETERS {\nid=a\nID=b\n}\n}\n"
        "DIMENSION {\nTYPE=ANGLE\nPARAMETERS=b\n}\n");
    EXPECT_EQ(r.dims.parameters.size(), 1u);
    EXPECT_EQ(describe(r.findings),
              (Lines{"W dimensions.parameters @13 A dimension uses style b, which is not defined"}));

    // Without a PARAMETERS setting there is nothing to check.
    r = read_body("DIMENSION {\nTYPE=radius\n}\n");
    EXPECT_TRUE(r.findings.empty());
}

// Type names match whatever their case, as vertical and Diameter show.
TEST(Dimensions, Types) {
    const std::vector<std::string> known = {"ANGLE",    "RADIUS",   "CENTER",   "CHAMFER",   "PARALLEL",
                                            "vertical", "Diameter", "LOCATION", "HORIZONTAL"};
    for (const auto& t : known) {
        SCOPED_TRACE(t);
        const auto r = read_body("DIMENSION {\nTYPE=" + t + "\n}\n");
        EXPECT_TRUE(r.findings.empty());
    }
    struct Case {
        std::string body;
        std::string message;
    };
    // A missing TYPE and an empty TYPE both report "". Quotes in the value are escaped with a
    // backslash, and a longer name such as HORIZONTALS does not match.
    const std::vector<Case> cases = {
        {"DIMENSION {\n}\n", "Unknown dimension type \"\""},
        {"DIMENSION {\nTYPE=\n}\n", "Unknown dimension type \"\""},
        {"DIMENSION {\nTYPE=ARC\n}\n", "Unknown dimension type \"ARC\""},
        {"DIMENSION {\nTYPE=HORIZONTALS\n}\n", "Unknown dimension type \"HORIZONTALS\""},
        {"DIMENSION {\nTYPE=say \"hi\"\n}\n", "Unknown dimension type \"say \\\"hi\\\"\""},
        // The first TYPE counts.
        {"DIMENSION {\nTYPE=bad\nTYPE=ANGLE\n}\n", "Unknown dimension type \"bad\""},
        // A TYPE of a sub-block is not the dimension's own.
        {"DIMENSION {\nTEXT {\nTYPE=ANGLE\n}\n}\n", "Unknown dimension type \"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto r = read_body(c.body);
        EXPECT_EQ(describe(r.findings), (Lines{"W dimensions.type @2 " + c.message}));
        // A block with a bad type is still kept.
        EXPECT_EQ(r.dims.dimensions.size(), 1u);
    }
}

// A dimension at any depth is listed in dims.dimensions, even inside another dimension's
// sub-block. So are PARAMETERS blocks in dims.parameters. Neither is counted among its enclosing
// block's children.
TEST(Dimensions, NestedBlocks) {
    const auto r = read_body("DIMENSION {\n"  // 2
                             "TYPE=ANGLE\n"   // 3
                             "TEXT {\n"       // 4
                             "X=1\n"          // 5
                             "dimension {\n"  // 6: inside TEXT: listed, not a child of TEXT
                             "TYPE=RADIUS\n"  // 7
                             "}\n"            // 8
                             "}\n"            // 9
                             "DIMENSION {\n"  // 10
                             "TYPE=CENTER\n"  // 11
                             "}\n"            // 12
                             "LINE {\n"       // 13
                             "Y=2\n"          // 14
                             "}\n"            // 15
                             "PARAMETERS {\n" // 16
                             "ID=s\n"         // 17
                             "}\n"            // 18
                             "}\n"            // 19
                             "DIMENSION {\n"  // 20
                             "TYPE=CHAMFER\n" // 21
                             "}\n");          // 22
    EXPECT_TRUE(r.findings.empty()) << describe(r.findings[0]);
    ASSERT_EQ(r.dims.dimensions.size(), 4u);
    // Depth-first order of the blocks' starts.
    EXPECT_EQ(r.dims.dimensions[0].line, 2u);
    EXPECT_EQ(r.dims.dimensions[1].line, 6u);
    EXPECT_EQ(r.dims.dimensions[1].name, "dimension");
    EXPECT_EQ(r.dims.dimensions[2].line, 10u);
    EXPECT_EQ(r.dims.dimensions[3].line, 20u);
    ASSERT_EQ(r.dims.parameters.size(), 1u);
    EXPECT_EQ(r.dims.parameters[0].line, 16u);

    const DimensionBlock& outer = r.dims.dimensions[0];
    EXPECT_EQ(outer.settings, (Settings{{"TYPE", "ANGLE"}}));
    ASSERT_EQ(outer.children.size(), 2u);
    // DimensionBlock fields in order: name, settings, children, start line.
    EXPECT_EQ(outer.children[0], (DimensionBlock{"TEXT", {{"X", "1"}}, {}, 4}));
    EXPECT_EQ(outer.children[1], (DimensionBlock{"LINE", {{"Y", "2"}}, {}, 13}));
}

TEST(Dimensions, DeepNesting) {
    // Sixteen open blocks are the most the structured reader keeps; a DIMENSION at the bottom is found.
    std::string body;
    for (int i = 0; i < 15; ++i)
        body += "G" + std::to_string(i) + " {\n";
    body += "DIMENSION {\nTYPE=ANGLE\n}\n";
    for (int i = 0; i < 15; ++i)
        body += "}\n";
    auto r = read_body(body);
    EXPECT_TRUE(r.findings.empty());
    ASSERT_EQ(r.dims.dimensions.size(), 1u);
    EXPECT_EQ(r.dims.dimensions[0].line, 17u);

    // One level more: the structured reader stops, the blocks read so far are kept.
    body = "DIMENSION {\nTYPE=ANGLE\n";
    // DIMENSION plus sixteen G blocks is seventeen open at once.
    for (int i = 0; i < 16; ++i)
        body += "G {\n";
    r = read_body(body);
    ASSERT_EQ(r.dims.dimensions.size(), 1u);
    ASSERT_FALSE(r.findings.empty());
    // The depth finding comes first, and the DIMENSION read before the stop is kept.
    EXPECT_EQ(r.findings[0].id, "structured.too_deep");
}

TEST(Dimensions, UnitsAndVersion) {
    Diagnostics findings;
    // With no UNITS line, the design units passed in are used and a units.missing warning is
    // given.
    auto d = read_dimensions("VERSION=2\n", kPath, FileUnits::Mm, findings);
    EXPECT_EQ(d.version, 2u);
    EXPECT_EQ(d.units, FileUnits::Mm);
    EXPECT_EQ(
        describe(findings),
        (Lines{"W units.missing @- This file does not say whether it uses millimetres or inches; the units "
               "of the whole design were used"}));

    struct Case {
        std::string version;
        std::optional<std::uint32_t> value;
    };
    // VERSION must be an unsigned 32-bit decimal, and a leading + is accepted. Overflow, a sign,
    // an empty value or text give no version and no finding.
    const std::vector<Case> cases = {{"two", std::nullopt},       {"+7", 7},
                                     {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
                                     {"-1", std::nullopt},        {"", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        findings.clear();
        // The keys are lowercase here: only the first version key counts, so the later VERSION=3
        // is ignored. The value inch is accepted in lowercase too.
        d = read_dimensions("units=inch\nversion=" + c.version + "\nVERSION=3\n", kPath, FileUnits::Mm,
                            findings);
        EXPECT_EQ(d.version, c.value);
        EXPECT_EQ(d.units, FileUnits::Inch);
        EXPECT_TRUE(findings.empty());
    }

    // Settings inside blocks are not the file's.
    findings.clear();
    // Both settings sit inside a block, and no design units are given, so the units fall back to
    // Inch and no version is read.
    d = read_dimensions("G {\nUNITS=MM\nVERSION=1\n}\n", kPath, std::nullopt, findings);
    EXPECT_EQ(d.units, FileUnits::Inch);
    EXPECT_EQ(d.version, std::nullopt);
    EXPECT_EQ(findings.size(), 1u);

    findings.clear();
    // An unknown unit is an error, not a warning, and the design's Mm is used instead.
    d = read_dimensions("UNITS=MICRONS\n", kPath, FileUnits::Mm, findings);
    EXPECT_EQ(d.units, FileUnits::Mm);
    EXPECT_EQ(describe(findings),
              (Lines{"E units.invalid @- Unknown units \"MICRONS\" (expected MM or INCH); "
                     "the units of the whole design were used"}));
}

TEST(Dimensions, StructuredFindingsComeFirstAndBlocksAreKept) {
    // The line with junk is 2 and the unclosed DIMENSION starts on 3. The structured reader's
    // findings come before the type check's, and the unclosed block is still kept and checked.
    const auto r = read_body("junk\nDIMENSION {\nTYPE=odd\n");
    EXPECT_EQ(describe(r.findings),
              (Lines{"W structured.syntax @2 Expected a KEY=VALUE line, found \"junk\"; it was ignored",
                     "W structured.unbalanced @3 Block DIMENSION is never closed",
                     "W dimensions.type @3 Unknown dimension type \"odd\""}));
    EXPECT_EQ(r.dims.dimensions.size(), 1u);
}

TEST(Dimensions, RepeatedProblemIsSummedUp) {
    std::string text = "UNITS=MM\n";
    // Three more than the limit, so that the surplus is summed up in one finding.
    const std::uint64_t n = kFindingGroupLimit + 3;
    for (std::uint64_t i = 0; i < n; ++i)
        text += "DIMENSION {\nTYPE=x\n}\n";
    Diagnostics findings;
    const auto d = read_dimensions(text, kPath, std::nullopt, findings);
    EXPECT_EQ(d.dimensions.size(), n);
    // The first kFindingGroupLimit type findings stay as they are; the rest become one finding
    // whose message is more_messages_text(3).
    ASSERT_EQ(findings.size(), kFindingGroupLimit + 1);
    EXPECT_EQ(findings.back().id, "dimensions.type");
    EXPECT_EQ(findings.back().message, more_messages_text(3));
}

} // namespace
} // namespace tarvek::odb
