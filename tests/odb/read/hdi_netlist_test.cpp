/*
 * Checks read_hdi_netlist, which reads KEY=VALUE lines and NAME { … } blocks into an HdiNetlist.
 * Each top-level block keeps its name upper-cased, its own KEY=VALUE pairs and its first line. The
 * units come from the first top-level UNITS, otherwise from the database block, otherwise from the
 * design's units. The read helper runs the reader under kPath and checks that every finding names
 * that file; the tests then compare the blocks and the described findings.
 */
#include "odb/read/hdi_netlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odb/read/read_test_support.h"
#include "odb/text/findings.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

constexpr std::string_view kPath = "steps/pcb/eda/hdi_netlist";
const std::string kMissingUnits =
    "W units.missing @- This file does not say whether it uses millimetres or inches; "
    "the units of the whole design were used";
const std::string kNoDatabase =
    "W hdi.no_database @- The HDI netlist has no database line (HDI_NETLIST_DATABASE)";

struct Read {
    HdiNetlist hdi;
    Diagnostics findings;
};

// design is the fallback when the file gives no readable units. When it is empty too, inches are
// used, as one of the Units cases shows.
Read read(std::string_view text, std::optional<FileUnits> design = FileUnits::Inch) {
    Read r;
    r.hdi = read_hdi_netlist(text, kPath, design, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

TEST(HdiNetlist, BlocksAreKeptGenerically) {
    const auto r = read("UNITS=MM\n"
                        "HDI_NETLIST_DATABASE {\nVERSION=1\nUNITS=INCH\n}\n" // 2
                        "hdi_package {\nNAME=U1\nEMPTY=\n}\n"                // 6
                        "HDI_NET_POINT {\nX=1\nINNER {\nY=2\n}\nZ=3\n}\n"    // 10
                        "EXTRA_DATA {\nA=b\n}\n"                             // 17
                        "Hdi_Net_Bridge {\n}\n");                            // 20
    EXPECT_EQ(r.hdi.units, FileUnits::Mm);
    EXPECT_EQ(describe(r.findings),
              Lines{"W hdi.unknown_array @17 Unknown block EXTRA_DATA in the HDI netlist"});
    // The nested INNER block adds nothing: its Y=2 is dropped, while Z=3 after it still belongs to
    // HDI_NET_POINT. An empty value is kept as an empty string, and the unknown EXTRA_DATA is kept
    // as well. Each block's number is the line of its header.
    const std::vector<HdiBlock> expected = {
        {"HDI_NETLIST_DATABASE", {{"VERSION", "1"}, {"UNITS", "INCH"}}, 2},
        {"HDI_PACKAGE", {{"NAME", "U1"}, {"EMPTY", ""}}, 6},
        {"HDI_NET_POINT", {{"X", "1"}, {"Z", "3"}}, 10},
        {"EXTRA_DATA", {{"A", "b"}}, 17},
        {"HDI_NET_BRIDGE", {}, 20},
    };
    EXPECT_EQ(r.hdi.blocks, expected);
}

TEST(HdiNetlist, Units) {
    struct Case {
        std::string text;
        std::optional<FileUnits> design;
        FileUnits units;
        bool missing;
    };
    const std::string db = "HDI_NETLIST_DATABASE {\n";
    const std::vector<Case> cases = {
        // The top-level setting wins over the database block's.
        {"UNITS=MM\n" + db + "UNITS=INCH\n}\n", FileUnits::Inch, FileUnits::Mm, false},
        {db + "units=mm\n}\n", FileUnits::Inch, FileUnits::Mm, false},
        // UNITS inside any other block is not looked at.
        {"HDI_PACKAGE {\nUNITS=MM\n}\n" + db + "}\n", FileUnits::Inch, FileUnits::Inch, true},
        {"HDI_PACKAGE {\nUNITS=MM\n}\n" + db + "}\n", std::nullopt, FileUnits::Inch, true},
        {"HDI_PACKAGE {\nUNITS=INCH\n}\n" + db + "}\n", FileUnits::Mm, FileUnits::Mm, true},
        // An unreadable word counts as missing: the design's units and units.missing, not units.invalid.
        {"UNITS=CM\n" + db + "}\n", FileUnits::Mm, FileUnits::Mm, true},
        {"UNITS=\n" + db + "UNITS=INCH\n}\n", FileUnits::Mm, FileUnits::Inch, false},
        // Only the first top-level UNITS is looked at.
        {"UNITS=CM\nUNITS=INCH\n" + db + "}\n", FileUnits::Mm, FileUnits::Mm, true},
        // Only the first UNITS of a database block; a later database block may still supply them.
        {db + "UNITS=x\nUNITS=INCH\n}\n", FileUnits::Mm, FileUnits::Mm, true},
        {db + "}\n" + db + "UNITS=INCH\n}\n", FileUnits::Mm, FileUnits::Inch, false},
        {"", FileUnits::Mm, FileUnits::Mm, true},
    };
    // An empty top-level UNITS= leaves the choice to the database block, whose INCH is then taken
    // without a finding.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = read(c.text, c.design);
        EXPECT_EQ(r.hdi.units, c.units);
        EXPECT_EQ(describe(r.findings), c.missing ? Lines{kMissingUnits} : Lines{});
    }
}

TEST(HdiNetlist, DatabaseBlock) {
    // Only top-level settings: no blocks and no missing-database finding.
    auto r = read("UNITS=MM\nVERSION=2\n");
    EXPECT_TRUE(r.hdi.blocks.empty());
    EXPECT_TRUE(r.findings.empty());
    // Here there is one block but no database block: the block is kept and the missing database is
    // reported.
    r = read("UNITS=MM\nHDI_PACKAGE {\nA=1\n}\n");
    EXPECT_EQ(r.hdi.blocks.size(), 1u);
    EXPECT_EQ(describe(r.findings), Lines{kNoDatabase});
    // A database block nested in another block does not count.
    r = read("UNITS=MM\nHDI_PACKAGE {\nHDI_NETLIST_DATABASE {\n}\n}\n");
    EXPECT_EQ(describe(r.findings), Lines{kNoDatabase});
}

TEST(HdiNetlist, FindingsInOrder) {
    // The line findings come first, in text order, followed by the file-wide ones, units before
    // database. The unknown blocks stay in blocks and are named as written, so the lower-case more
    // stays more.
    const auto r = read("oops\nWHAT {\n}\nHDI_PACKAGE {\n}\nmore {\n}\n");
    EXPECT_EQ(r.hdi.blocks.size(), 3u);
    EXPECT_EQ(describe(r.findings),
              (Lines{
                  "W structured.syntax @1 Expected a KEY=VALUE line, found \"oops\"; it was ignored",
                  "W hdi.unknown_array @2 Unknown block WHAT in the HDI netlist",
                  "W hdi.unknown_array @6 Unknown block more in the HDI netlist",
                  kMissingUnits,
                  kNoDatabase,
              }));
}

TEST(HdiNetlist, RepeatedProblemsAreSummedUp) {
    std::string text = "UNITS=MM\nHDI_NETLIST_DATABASE {\n}\n";
    const std::uint64_t n = kFindingGroupLimit + 2;
    for (std::uint64_t i = 0; i < n; ++i)
        text += "X {\n}\n";
    const auto r = read(text);
    // Every X block is kept, n of them plus the database block, while their findings are cut to
    // the limit plus one summary.
    EXPECT_EQ(r.hdi.blocks.size(), n + 1);
    ASSERT_EQ(r.findings.size(), kFindingGroupLimit + 1);
    EXPECT_EQ(r.findings.back().message, more_messages_text(2));
}

} // namespace
} // namespace tarvek::odb
