#include "odb/read/zones.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odb/read/read_test_support.h"
#include "odb/text/findings.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

constexpr std::string_view kPath = "steps/pcb/zones";

// Bundles one read's result with its findings so the helper can return both.
struct Read {
    ZoneList zones;
    Diagnostics findings;
};

// UNITS=MM on line 1, `body` from line 2.
Read read_body(std::string_view body) {
    Read r;
    // Inch is passed as the design's units, but the file's own UNITS=MM line decides, so no units
    // finding appears in these cases.
    r.zones = read_zones("UNITS=MM\n" + std::string(body), kPath, FileUnits::Inch, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

// One island outline: OB starts it at 0,0 with I (not a hole; H marks a hole), three OS segments
// follow and OE closes it, so Shapes expects 3 segments from it.
const std::string kSquare = "OB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 0\nOE\n";

TEST(Zones, RecordsBeforeAnyZoneAreReportedAndDropped) {
    // A LYR record with no zone yet is an error, and no empty zone is made to hold it.
    auto r = read_body("LYR 1 2\n");
    EXPECT_TRUE(r.zones.zones.empty());
    EXPECT_EQ(describe(r.findings),
              (Lines{"E zones.orphan @2 A layer list (LYR) appears before any zone; it was ignored"}));

    // The property and the whole surface from S to SE are dropped, each reported once at its first
    // line; only the LYR after ZONE z1 lands in the zone.
    r = read_body("PRP speed 2.5\nS P 0\n" + kSquare + "SE\nZONE z1\nLYR 3\n");
    ASSERT_EQ(r.zones.zones.size(), 1u);
    EXPECT_TRUE(r.zones.zones[0].shapes.empty());
    EXPECT_TRUE(r.zones.zones[0].properties.empty());
    EXPECT_EQ(r.zones.zones[0].layers, (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(describe(r.findings),
              (Lines{"E zones.orphan @2 A property (PRP) appears before any zone; it was ignored",
                     "E zones.orphan @3 A zone shape appears before any zone; it was ignored"}));
}

// The id comes from UID= when it reads as an unsigned 64-bit number, in whatever order the
// attributes appear, and from ID= only when UID= is missing or unreadable. Values are trimmed and
// may carry a '+'. No case gives a finding, not even an unreadable or overflowing UID.
TEST(Zones, ZoneIdFromUidOrId) {
    struct Case {
        std::string record;
        std::optional<std::uint64_t> id;
    };
    const std::vector<Case> cases = {
        {"ZONE z1 ;UID=17", 17},
        {"ZONE z1 ;UID= 17 ", 17},
        {"ZONE z1 ;UID=x;ID=5", 5},
        {"ZONE z1 ;ID=5;UID=17", 17},
        {"ZONE z1 ;ID=9", 9},
        {"ZONE z1 ;uid=17", std::nullopt}, // UID= is matched exactly
        {"ZONE z1 ;UID=-1", std::nullopt},
        {"ZONE z1 ;UID=18446744073709551616", std::nullopt},
        {"ZONE z1 ;UID=18446744073709551615", 18446744073709551615ull},
        {"ZONE z1 ;UID=+4", 4},
        {"ZONE z1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const auto r = read_body(c.record + "\n");
        ASSERT_EQ(r.zones.zones.size(), 1u);
        EXPECT_EQ(r.zones.zones[0].id, c.id);
        EXPECT_EQ(r.zones.zones[0].name, "z1");
        EXPECT_EQ(r.zones.zones[0].line, 2u);
        // describe(r.findings[0]) is only evaluated when the expectation fails, that is when a
        // first finding exists.
        EXPECT_TRUE(r.findings.empty()) << describe(r.findings[0]);
    }
}

TEST(Zones, LayerLists) {
    // Several LYR records add up in order within one zone, and "+3" reads as 3.
    auto r = read_body("ZONE z1\nLYR 1 2\nLYR +3\n");
    ASSERT_EQ(r.zones.zones.size(), 1u);
    EXPECT_EQ(r.zones.zones[0].layers, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_TRUE(r.findings.empty());

    // An unreadable layer number is left out and reported, so the zone does not quietly lose a layer.
    r = read_body("ZONE z1\nLYR 1 abc 3 -4\n");
    // The good numbers around the bad ones keep their order, and each bad word gets its own
    // warning on the LYR line.
    EXPECT_EQ(r.zones.zones[0].layers, (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(describe(r.findings),
              (Lines{"W zones.number @3 Could not read the layer number \"abc\" of a zone; it was ignored",
                     "W zones.number @3 Could not read the layer number \"-4\" of a zone; it was ignored"}));
}

TEST(Zones, Properties) {
    // A PRP record gives name, value, text and then layer numbers; the property keeps all of its
    // layers, and the zone's layers are checked against them only to give a warning.
    auto r = read_body("ZONE z1\nLYR 1 2\nPRP speed 2.5 t 2 7 9\n");
    ASSERT_EQ(r.zones.zones.size(), 1u);
    ASSERT_EQ(r.zones.zones[0].properties.size(), 1u);
    const ZoneProperty& p = r.zones.zones[0].properties[0];
    EXPECT_EQ(p.name, "speed");
    EXPECT_EQ(p.value, 2.5);
    EXPECT_EQ(p.text, "t");
    EXPECT_EQ(p.layers, (std::vector<std::uint64_t>{2, 7, 9}));
    EXPECT_EQ(p.line, 4u);
    EXPECT_EQ(
        describe(r.findings),
        (Lines{"W zones.property_layer @4 A zone property names layer 7, which is not one of the zone's "
               "layers"}));

    // Missing fields take defaults (value 0, empty text, no layers) and give no finding.
    r = read_body("ZONE z1\nPRP name\n");
    ASSERT_EQ(r.zones.zones[0].properties.size(), 1u);
    EXPECT_EQ(r.zones.zones[0].properties[0], (ZoneProperty{"name", 0, "", {}, 3}));
    EXPECT_TRUE(r.findings.empty());

    // A bare PRP also gives an empty name, still without a finding.
    r = read_body("ZONE z1\nPRP\n");
    EXPECT_EQ(r.zones.zones[0].properties[0], (ZoneProperty{"", 0, "", {}, 3}));
    EXPECT_TRUE(r.findings.empty());

    // A quoted text keeps its blanks; the value may be written with an exponent (read anyway).
    r = read_body("ZONE z1\nLYR 4\nPRP gap 1e2 'two words' 4\n");
    // 1e2 reads as 100, and the quotes are dropped from the text.
    EXPECT_EQ(r.zones.zones[0].properties[0], (ZoneProperty{"gap", 100, "two words", {4}, 4}));
    EXPECT_EQ(
        describe(r.findings),
        (Lines{"W lex.exponent @4 The number \"1e2\" is in scientific notation, which ODB++ does not allow; "
               "it was read anyway"}));

    // An unreadable value is reported (it is not silently a real 0).
    r = read_body("ZONE z1\nPRP speed fast t\n");
    EXPECT_EQ(r.zones.zones[0].properties[0], (ZoneProperty{"speed", 0, "t", {}, 3}));
    EXPECT_EQ(describe(r.findings),
              (Lines{"W zones.number @3 Could not read the value \"fast\" of a zone property; 0 was used"}));

    // Each property is checked against the layers listed so far.
    // The layers of an earlier zone do not count.
    r = read_body("ZONE z1\nLYR 1\nZONE z2\nLYR 2\nPRP a 1 t 2 1\n");
    EXPECT_EQ(r.zones.zones[1].properties.size(), 1u);
    EXPECT_EQ(
        describe(r.findings),
        (Lines{"W zones.property_layer @6 A zone property names layer 1, which is not one of the zone's "
               "layers"}));

    // A LYR listed after a property does not clear that property's earlier warning; in the later
    // property 5 now passes, while the unreadable x is dropped and reported.
    r = read_body("ZONE z1\nPRP a 1 t 5\nLYR 5\nPRP b 1 t 5 x\n");
    EXPECT_EQ(r.zones.zones[0].properties.size(), 2u);
    EXPECT_EQ(
        describe(r.findings),
        (Lines{"W zones.property_layer @3 A zone property names layer 5, which is not one of the zone's "
               "layers",
               "W zones.number @5 Could not read the layer number \"x\" of a zone; it was ignored"}));
}

TEST(Zones, IllegalRecords) {
    // Inside a zone only surface records are allowed: a line record, an OB outside S, a stray SE,
    // a line that starts with a quoted word (named as an empty record) and a lower-case zone
    // keyword are each an error at their own line. Reading goes on after each, and the lower-case
    // zone opens no second zone.
    auto r = read_body("ZONE z1\nL 0 0 1 1 r10 P 0\nOB 0 0 I\nSE\n'quoted' 1\nzone z2\n");
    ASSERT_EQ(r.zones.zones.size(), 1u);
    EXPECT_EQ(
        describe(r.findings),
        (Lines{"E zones.illegal_record @3 Zones may only contain filled areas (surfaces), not \"L\"",
               "E zones.illegal_record @4 Zones may only contain filled areas (surfaces), not \"OB\"",
               "E zones.illegal_record @5 Zones may only contain filled areas (surfaces), not \"SE\"",
               "E zones.illegal_record @6 Zones may only contain filled areas (surfaces), not \"\"",
               "E zones.illegal_record @7 Zones may only contain filled areas (surfaces), not \"zone\""}));
}

TEST(Zones, Shapes) {
    // Each S...SE surface becomes one shape, a list of outlines in file order. The second shape
    // holds a hole (H) whose OC arc ends in Y and reads as clockwise, followed by an island.
    auto r =
        read_body("ZONE z1\nS P 0\n" + kSquare + "SE\nS\nOB 5 5 H\nOC 5 5 6 5 Y\nOE\n" + kSquare + "SE\n");
    ASSERT_EQ(r.zones.zones.size(), 1u);
    const Zone& z = r.zones.zones[0];
    ASSERT_EQ(z.shapes.size(), 2u);
    ASSERT_EQ(z.shapes[0].size(), 1u);
    EXPECT_FALSE(z.shapes[0][0].hole);
    EXPECT_EQ(z.shapes[0][0].segments.size(), 3u);
    EXPECT_EQ(z.shapes[0][0].line, 4u);
    ASSERT_EQ(z.shapes[1].size(), 2u);
    EXPECT_TRUE(z.shapes[1][0].hole);
    EXPECT_EQ(z.shapes[1][0].segments[0].kind, kSegmentArc);
    EXPECT_TRUE(z.shapes[1][0].segments[0].clockwise);
    EXPECT_FALSE(z.shapes[1][1].hole);
    EXPECT_TRUE(r.findings.empty()) << describe(r.findings[0]);
}

TEST(Zones, ShapeEndedEarly) {
    // A surface cut short by the next zone keeps what it read; the ZONE record is then read normally.
    auto r = read_body("ZONE z1\nS\nOB 0 0 I\nOS 1 0\nZONE z2\nLYR 1\n");
    ASSERT_EQ(r.zones.zones.size(), 2u);
    ASSERT_EQ(r.zones.zones[0].shapes.size(), 1u);
    ASSERT_EQ(r.zones.zones[0].shapes[0].size(), 1u);
    EXPECT_EQ(r.zones.zones[0].shapes[0][0].segments.size(), 1u);
    EXPECT_EQ(r.zones.zones[1].layers, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(describe(r.findings),
              (Lines{"E contour.unterminated @6 Expected the area to end (SE) before \"ZONE\""}));

    // The file ends inside a surface: the outline read so far is kept.
    r = read_body("ZONE z1\nS\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\n");
    ASSERT_EQ(r.zones.zones[0].shapes.size(), 1u);
    EXPECT_EQ(r.zones.zones[0].shapes[0].size(), 1u);
    EXPECT_EQ(describe(r.findings),
              (Lines{"E contour.unterminated @- The file ends in the middle of an area (no closing SE)"}));

    // An S with nothing after it at all.
    r = read_body("ZONE z1\nS");
    ASSERT_EQ(r.zones.zones[0].shapes.size(), 1u);
    EXPECT_TRUE(r.zones.zones[0].shapes[0].empty());
    // The S still adds a shape, with no outlines, and gives exactly one finding.
    EXPECT_EQ(r.findings.size(), 1u);
}

TEST(Zones, ZoneNamesAreCheckedAndKept) {
    // 65 characters, one past the length the naming rule allows.
    const std::string long_name(65, 'z');
    // Names that break the naming rules are warned about but kept as written with their quotes
    // removed; a ZONE with no name gives an empty name, and ok_zone-1 passes.
    auto r = read_body("ZONE 'my zone'\nZONE " + long_name + "\nZONE .z\nZONE\nZONE ok_zone-1\n");
    ASSERT_EQ(r.zones.zones.size(), 5u);
    EXPECT_EQ(r.zones.zones[0].name, "my zone");
    EXPECT_EQ(r.zones.zones[1].name, long_name);
    EXPECT_EQ(r.zones.zones[3].name, "");
    EXPECT_EQ(
        describe(r.findings),
        (Lines{"W name.illegal @2 The zone name \"my zone\" breaks the ODB++ naming rules: it contains ' '",
               "W name.illegal @3 The zone name \"" + long_name +
                   "\" breaks the ODB++ naming rules: it is longer than 64 characters",
               "W name.illegal @4 The zone name \".z\" breaks the ODB++ naming rules: it starts with '.'",
               "W name.illegal @5 The zone name \"\" breaks the ODB++ naming rules: it is empty"}));
}

TEST(Zones, UnitsAndFileId) {
    Diagnostics findings;
    // Without a UNITS line the given design units are used and reported once, with no line number;
    // the file-level ID reads as a number.
    auto z = read_zones("ID=42\nZONE z1\n", kPath, FileUnits::Mm, findings);
    EXPECT_EQ(z.id, 42u);
    EXPECT_EQ(z.units, FileUnits::Mm);
    EXPECT_EQ(
        describe(findings),
        (Lines{"W units.missing @- This file does not say whether it uses millimetres or inches; the units "
               "of the whole design were used"}));

    findings.clear();
    // Setting keys here ignore case, unlike UID= in ZONE records, and the first UNITS line wins
    // over the later UNITS=MM; neither the repeat nor the unreadable id gives a finding.
    z = read_zones("id=x\nunits=inch\nUNITS=MM\nID=7\n", kPath, FileUnits::Mm, findings);
    EXPECT_EQ(z.id, std::nullopt); // the first ID setting counts, and it does not read
    EXPECT_EQ(z.units, FileUnits::Inch);
    EXPECT_TRUE(findings.empty());

    findings.clear();
    // Unknown units are an error; with no design units given, the result is inches.
    z = read_zones("UNITS=MILS\n", kPath, std::nullopt, findings);
    EXPECT_EQ(z.units, FileUnits::Inch);
    EXPECT_EQ(describe(findings),
              (Lines{"E units.invalid @1 Unknown units \"MILS\" (expected MM or INCH); the "
                     "units of the whole design were used"}));

    findings.clear();
    // An empty file gives no zones, inch units and a single finding.
    z = read_zones("", kPath, std::nullopt, findings);
    EXPECT_TRUE(z.zones.empty());
    EXPECT_EQ(z.units, FileUnits::Inch);
    EXPECT_EQ(findings.size(), 1u);
}

// Findings of the line reader for the whole file come before those of the record reader, even when
// the record finding is on an earlier line (2 against 3).
TEST(Zones, LexerFindingsComeFirst) {
    Diagnostics findings;
    read_zones("ZONE z1\nL 1\n$x bad\nUNITS=MM\n", kPath, std::nullopt, findings);
    EXPECT_EQ(describe(findings),
              (Lines{"W lex.table @3 Could not read the table entry \"$x bad\"",
                     "E zones.illegal_record @2 Zones may only contain filled areas (surfaces), not \"L\""}));
}

// Illegal records past the limit are summed up in one last entry, whose message is the one
// more_messages_text gives for the surplus.
TEST(Zones, RepeatedProblemIsSummedUp) {
    std::string text = "UNITS=MM\nZONE z1\n";
    const std::uint64_t n = kFindingGroupLimit + 5;
    for (std::uint64_t i = 0; i < n; ++i)
        text += "L 0 0 1 1 r10 P 0\n";
    Diagnostics findings;
    const auto z = read_zones(text, kPath, std::nullopt, findings);
    EXPECT_EQ(z.zones.size(), 1u);
    ASSERT_EQ(findings.size(), kFindingGroupLimit + 1);
    EXPECT_EQ(findings.back().id, "zones.illegal_record");
    EXPECT_EQ(findings.back().message, more_messages_text(5));
}

} // namespace
} // namespace tarvek::odb
