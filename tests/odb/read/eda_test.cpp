/*
 * Tests read_eda_data and its helpers split_record_line, parse_feature_ref, eda_connection and
 * eda_pin on small inline EDA data texts. Most tests go through the local read helper, which
 * parses under one fixed path and checks that every finding carries that path. They then compare
 * the parsed nets, connections, feature groups, packages, pins, outlines and properties, and the
 * findings as rendered by show. In that form a finding reads as severity, id, line number ("-"
 * when it has none) and message. The tests fix which records attach to which owner, how unreadable
 * records keep their place, and the order and bound of findings.
 */
#include "odb/read/eda.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odb/text/findings.h"
#include "read_test_support.h"

namespace tarvek::odb {
namespace {

// Every finding must name this path; read checks that for each test.
constexpr std::string_view kPath = "steps/pcb/eda/data";

using test_read::show;
// Bundles the parse result with its findings so a test can compare both.
struct Read {
    EdaData eda;
    Diagnostics findings;
};
// design stands for the units of the whole design, used when the file has no UNITS line or an
// unknown one; with nullopt an unknown UNITS falls back to inches, as UnitsHeaderAndLayers shows.
Read read(std::string_view text, std::optional<FileUnits> design = std::nullopt) {
    Read r;
    r.eda = read_eda_data(text, kPath, design, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

using Strings = std::vector<std::string>;

// [SECTION] File level: tables, units, header, layers

TEST(EdaData, AttributeTablesWrittenAsCommentsBecomeTableRows) {
    // Table lines written as comments ("#@0", indented "#&0") are read as table rows. "# @1" with
    // a blank, "#@a" without a digit and a bare "#&" are left as comments without any finding, and
    // a plain "@1" row is read as well.
    const auto r = read("UNITS=MM\n"
                        "#@0 .net_type\n"
                        "  #&0 signal net\n"
                        "# @1 not a table\n"
                        "#@a no digit\n"
                        "#&\n"
                        "@1 .plain\n"
                        "NET N1\n");
    EXPECT_EQ(r.eda.attr_names, (NumberedTexts{{0, ".net_type"}, {1, ".plain"}}));
    EXPECT_EQ(r.eda.attr_texts, (NumberedTexts{{0, "signal net"}}));
    ASSERT_EQ(r.eda.nets.size(), 1u);
    EXPECT_EQ(r.eda.nets[0].line, 8u); // the rewriting keeps line numbers
    EXPECT_EQ(r.eda.units, FileUnits::Mm);
    // The streamed message is evaluated only when the check fails, so front() then sees at least
    // one finding.
    EXPECT_TRUE(r.findings.empty()) << show(r.findings).front();
}

TEST(EdaData, UnitsHeaderAndLayers) {
    // Each HDR replaces the previous source and is trimmed of surrounding blanks, LYR lines append
    // layers in order, and the second UNITS line is ignored without a finding even though the
    // design says Mm.
    auto r = read("HDR Mentor  \nHDR  Tool 2.0 \nLYR top bottom\nLYR inner\nUNITS=inch\nUNITS=MM\n",
                  FileUnits::Mm);
    EXPECT_EQ(r.eda.source, std::optional<std::string>("Tool 2.0"));
    EXPECT_EQ(r.eda.layers, (Strings{"top", "bottom", "inner"}));
    EXPECT_EQ(r.eda.units, FileUnits::Inch); // the first UNITS setting counts
    EXPECT_TRUE(r.findings.empty());

    // Without a UNITS line the design units are used and the warning has no line number.
    r = read("NET A\n", FileUnits::Mm);
    EXPECT_EQ(r.eda.units, FileUnits::Mm);
    EXPECT_EQ(show(r.findings),
              (Strings{"W units.missing - This file does not say whether it uses millimetres or "
                       "inches; the units of the whole design were used"}));

    r = read("UNITS=MICRON\n");
    EXPECT_EQ(r.eda.units, FileUnits::Inch);
    EXPECT_EQ(show(r.findings),
              (Strings{"E units.invalid 1 Unknown units \"MICRON\" (expected MM or INCH); the "
                       "units of the whole design were used"}));
}

TEST(EdaData, FindingsOrderLexerThenUnitsThenRecords) {
    const auto r = read("pkg x\n@ bad\nUNITS=MILS\n");
    EXPECT_EQ(
        show(r.findings),
        (Strings{
            "W lex.table 2 Could not read the table entry \"@ bad\"",
            "E units.invalid 3 Unknown units \"MILS\" (expected MM or INCH); the units of the whole design "
            "were used",
            "W eda.unknown_record 1 Unknown line type \"pkg\"; it was ignored"}));
}

TEST(EdaData, LowerCaseKeywordsAreUnknownRecords) {
    // Keywords are case-sensitive: "net" and "pkg" are skipped with a warning, so only N2 becomes
    // a net.
    const auto r = read("UNITS=MM\nnet N1\npkg P 1 0 0 1 1\nNET N2\n");
    ASSERT_EQ(r.eda.nets.size(), 1u);
    EXPECT_EQ(r.eda.nets[0].name, "N2");
    EXPECT_TRUE(r.eda.packages.empty());
    EXPECT_EQ(show(r.findings),
              (Strings{"W eda.unknown_record 2 Unknown line type \"net\"; it was ignored",
                       "W eda.unknown_record 3 Unknown line type \"pkg\"; it was ignored"}));
}

// [SECTION] Nets and connections

TEST(EdaData, NetNameIdAndAttributes) {
    const auto r = read("UNITS=MM\nNET GND;0,1=abc;ID=+42\nNET\nNET X;;ID=x\n");
    ASSERT_EQ(r.eda.nets.size(), 3u);
    EXPECT_EQ(r.eda.nets[0].name, "GND");
    EXPECT_EQ(r.eda.nets[0].id, std::optional<std::uint64_t>(42));
    EXPECT_EQ(r.eda.nets[0].attributes, (std::vector<AttrSetting>{{0, std::nullopt}, {1, "abc"}}));
    EXPECT_EQ(r.eda.nets[1].name, "");
    EXPECT_EQ(r.eda.nets[2].id, std::nullopt);
    EXPECT_EQ(show(r.findings), (Strings{"E eda.net_name 3 A net has no name"}));
}

// A package name written with blanks: the fields before the last five numbers.
TEST(EdaData, PackageNamesWithBlanks) {
    // "SO 8 WIDE 1.27 -2 -3 2 3" gives the name "SO 8 WIDE", pitch 1.27, xmin -2, ymin -3, xmax 2
    // and ymax 3. In "P 1 0 0 1 1 x" the last five fields end in x, so the fields are read from
    // the front and the trailing x is ignored without a finding.
    const auto r =
        read("UNITS=MM\nPKG SO 8 WIDE 1.27 -2 -3 2 3;;ID=5\nRC 0 0 1 1\nPKG P 1 0 0 1 1 x\nRC 0 0 1 1\n");
    ASSERT_EQ(r.eda.packages.size(), 2u);
    EXPECT_EQ(r.eda.packages[0].name, "SO 8 WIDE");
    EXPECT_EQ(r.eda.packages[0].pitch, 1.27);
    EXPECT_EQ(r.eda.packages[0].xmin, -2.0);
    EXPECT_EQ(r.eda.packages[0].ymax, 3.0);
    EXPECT_EQ(r.eda.packages[0].id, std::optional<std::uint64_t>(5));
    EXPECT_EQ(r.eda.packages[1].name, "P"); // a trailing word is no number: read as before
    EXPECT_EQ(r.eda.packages[1].xmax, 1.0);
    EXPECT_TRUE(r.findings.empty());
}

// Some tools write net names with blanks: the name is all the text before the attribute part.
TEST(EdaData, NetNamesWithBlanks) {
    // Inner blanks of a name are kept ("DRV   B") and the blank before ';' is dropped. Quotes are
    // removed only when they enclose the whole name, so "'Q Y' Z" stays verbatim.
    const auto r = read("UNITS=MM\nNET DRV A\nNET  DRV   B ;0;ID=7\nNET 'Q X'\nNET 'Q Y' Z\n");
    ASSERT_EQ(r.eda.nets.size(), 4u);
    EXPECT_EQ(r.eda.nets[0].name, "DRV A");
    EXPECT_EQ(r.eda.nets[1].name, "DRV   B");
    EXPECT_EQ(r.eda.nets[1].id, std::optional<std::uint64_t>(7));
    EXPECT_EQ(r.eda.nets[1].attributes, (std::vector<AttrSetting>{{0, std::nullopt}}));
    EXPECT_EQ(r.eda.nets[2].name, "Q X");
    EXPECT_EQ(r.eda.nets[3].name, "'Q Y' Z");
    EXPECT_TRUE(r.findings.empty());
}

// One SNT line, the kind it must read as, and the messages it must raise.
struct SntCase {
    std::string record;
    EdaConnectionKind kind;
    std::vector<std::string> findings; // without "E eda.syntax 2 "
};

TEST(EdaData, ConnectionRecords) {
    // Side letters must be upper-case T or B. Component and pin must be unsigned whole numbers: +3
    // reads, while -7 and 4294967296, one past the largest 32-bit unsigned value, are rejected.
    // VIA and TRC ignore extra fields, and lower-case "via" is an unknown type.
    const std::vector<SntCase> cases = {
        {"SNT TOP T 3 7", EdaConnectionKind::Top, {}},
        {"SNT TOP B +3 7", EdaConnectionKind::Top, {}},
        {"SNT TOP X 3 7",
         EdaConnectionKind::Unreadable,
         {"A pin connection gives side Some(\"X\"); expected T (top) or B (bottom)"}},
        {"SNT TOP t 3 7",
         EdaConnectionKind::Unreadable,
         {"A pin connection gives side Some(\"t\"); expected T (top) or B (bottom)"}},
        {"SNT TOP T 3",
         EdaConnectionKind::Unreadable,
         {"A pin connection (SNT TOP) is missing its component or pin number"}},
        {"SNT TOP T 3 -7",
         EdaConnectionKind::Unreadable,
         {"A pin connection (SNT TOP) is missing its component or pin number"}},
        {"SNT TOP T 3 4294967296",
         EdaConnectionKind::Unreadable,
         {"A pin connection (SNT TOP) is missing its component or pin number"}},
        {"SNT TOP",
         EdaConnectionKind::Unreadable,
         {"A pin connection gives side None; expected T (top) or B (bottom)"}},
        {"SNT VIA", EdaConnectionKind::Via, {}},
        {"SNT TRC extra", EdaConnectionKind::Trc, {}},
        {"SNT PLN", EdaConnectionKind::Pln, {}},
        {"SNT PLN H N 0.25", EdaConnectionKind::Pln, {}},
        {"SNT via", EdaConnectionKind::Unreadable, {"Unknown net connection type Some(\"via\")"}},
        {"SNT", EdaConnectionKind::Unreadable, {"Unknown net connection type None"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const auto r = read("NET N\n" + c.record + "\nUNITS=MM\n");
        ASSERT_EQ(r.eda.nets.size(), 1u);
        ASSERT_EQ(r.eda.nets[0].connections.size(), 1u); // an unreadable record keeps its place
        const EdaConnection& conn = r.eda.nets[0].connections[0];
        EXPECT_EQ(conn.kind, c.kind);
        EXPECT_EQ(conn.line, 2u);
        Strings expected;
        for (const auto& f : c.findings)
            expected.push_back("E eda.syntax 2 " + f);
        EXPECT_EQ(show(r.findings), expected);
    }

    // Side B reads as 1. A PLN without fields defaults to fill and cutout type 'S' with fill size
    // 0, while "H N 0.25" sets all three.
    auto r = read("UNITS=MM\nNET N\nSNT TOP B 3 7\nSNT PLN\nSNT PLN H N 0.25\n");
    const auto& c = r.eda.nets[0].connections;
    EXPECT_EQ(c[0].side, 1);
    EXPECT_EQ(c[0].component, 3u);
    EXPECT_EQ(c[0].pin, 7u);
    EXPECT_EQ(c[1].fill_type, 'S');
    EXPECT_EQ(c[1].cutout_type, 'S');
    EXPECT_EQ(c[1].fill_size, 0.0);
    EXPECT_EQ(c[2].fill_type, 'H');
    EXPECT_EQ(c[2].cutout_type, 'N');
    EXPECT_EQ(c[2].fill_size, 0.25);
}

TEST(EdaData, ConnectionBeforeAnyNetIsDropped) {
    // The SNT before any NET is dropped, so the FID after it has no connection either and is a
    // second orphan; the later NET N starts with no connections.
    const auto r = read("UNITS=MM\nSNT VIA\nFID C 0 1\nNET N\n");
    EXPECT_TRUE(r.eda.nets[0].connections.empty());
    EXPECT_EQ(
        show(r.findings),
        (Strings{"E eda.orphan 2 A net connection (SNT) appears before any net (NET); it was ignored",
                 "E eda.orphan 3 A feature reference (FID) appears outside any net connection or feature "
                 "group; it was ignored"}));
}

// An unreadable SNT keeps its subnet number: a component pin that names connection 2 must get the
// via, not the trace after it, and the FIDs of the bad record must not join the connection before it.
TEST(EdaData, UnreadableConnectionKeepsItsNumberAndItsFeatures) {
    const auto r = read("UNITS=MM\nLYR top\n"
                        "NET N\n"
                        "SNT TOP T 0 0\nFID C 0 1\n"
                        "SNT TOP Q 0 1\nFID C 0 2\nFID C 0 3\n"
                        "SNT VIA\nFID H 0 4\n");
    const auto& conns = r.eda.nets[0].connections;
    ASSERT_EQ(conns.size(), 3u);
    EXPECT_EQ(conns[0].feature_refs, (std::vector<EdaFeatureRef>{{EdaRefKind::Copper, 0, 1}}));
    EXPECT_EQ(conns[1].kind, EdaConnectionKind::Unreadable);
    EXPECT_EQ(conns[1].feature_refs,
              (std::vector<EdaFeatureRef>{{EdaRefKind::Copper, 0, 2}, {EdaRefKind::Copper, 0, 3}}));
    const EdaConnection* via = eda_connection(r.eda, 0, 2);
    ASSERT_NE(via, nullptr);
    EXPECT_EQ(via->kind, EdaConnectionKind::Via);
    EXPECT_EQ(via->feature_refs, (std::vector<EdaFeatureRef>{{EdaRefKind::Hole, 0, 4}}));
    // An index past the last connection and a net number past the last net both give nullptr.
    EXPECT_EQ(eda_connection(r.eda, 0, 3), nullptr);
    EXPECT_EQ(eda_connection(r.eda, 1, 0), nullptr);
    EXPECT_EQ(
        show(r.findings),
        (Strings{"E eda.syntax 6 A pin connection gives side Some(\"Q\"); expected T (top) or B (bottom)"}));
}

TEST(EdaData, FeatureReferencesGoByContext) {
    const auto r = read("UNITS=MM\nLYR a\n"
                        "NET N1\nFID C 0 12\n"       // no connection yet: orphan
                        "SNT VIA\nFID C 0 12\n"      // joins the via
                        "FGR GROUP\nFID L 0 13\n"    // joins the group although nets exist
                        "PRP NAME 'v'\nFID H 0 14\n" // still the group
                        "NET N2\nFID C 0 15\n");     // a net without connection: orphan
    ASSERT_EQ(r.eda.nets.size(), 2u);
    EXPECT_EQ(r.eda.nets[0].connections[0].feature_refs,
              (std::vector<EdaFeatureRef>{{EdaRefKind::Copper, 0, 12}}));
    ASSERT_EQ(r.eda.feature_groups.size(), 1u);
    EXPECT_EQ(r.eda.feature_groups[0].group_type, "GROUP");
    EXPECT_EQ(r.eda.feature_groups[0].line, 7u);
    EXPECT_EQ(r.eda.feature_groups[0].feature_refs,
              (std::vector<EdaFeatureRef>{{EdaRefKind::Laminate, 0, 13}, {EdaRefKind::Hole, 0, 14}}));
    ASSERT_EQ(r.eda.feature_groups[0].properties.size(), 1u);
    EXPECT_EQ(r.eda.feature_groups[0].properties[0].value, "v");
    const std::string orphan =
        " A feature reference (FID) appears outside any net connection or feature group; it was ignored";
    EXPECT_EQ(show(r.findings), (Strings{"E eda.orphan 4" + orphan, "E eda.orphan 12" + orphan}));
}

TEST(EdaData, FeatureReferenceSyntax) {
    // Cases for parse_feature_ref alone: a type field, a layer number and a feature number.
    struct Case {
        std::string fields;
        std::string finding; // empty: read
    };
    // The type must be exactly C, L or H. Layer and feature must be unsigned whole numbers: "+1"
    // reads, while "-1" and "1.5" are rejected. Empty fields report the type as None.
    const std::vector<Case> cases = {
        {"C 0 12", ""},
        {"H +1 0", ""},
        {"X 0 12", "A feature reference has type Some(\"X\"); expected C (copper), L (laminate) or H (hole)"},
        {"CU 0 12",
         "A feature reference has type Some(\"CU\"); expected C (copper), L (laminate) or H (hole)"},
        {"c 0 12", "A feature reference has type Some(\"c\"); expected C (copper), L (laminate) or H (hole)"},
        {"", "A feature reference has type None; expected C (copper), L (laminate) or H (hole)"},
        {"C 0", "A feature reference (FID) is missing its layer or feature number"},
        {"C -1 2", "A feature reference (FID) is missing its layer or feature number"},
        {"C 0 1.5", "A feature reference (FID) is missing its layer or feature number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string text = "FID " + c.fields; // the record holds views into it
        // The line number given here (9) is the one every finding must carry.
        const RecordLine line = split_record_line(text, 9);
        Diagnostics findings;
        const auto ref = parse_feature_ref(line.fields, kPath, 9, findings);
        EXPECT_EQ(ref.has_value(), c.finding.empty());
        if (c.finding.empty())
            EXPECT_TRUE(findings.empty());
        else
            EXPECT_EQ(show(findings), (Strings{"E eda.syntax 9 " + c.finding}));
    }
    const RecordLine line = split_record_line("FID H +1 0", 1);
    Diagnostics findings;
    // "+1" reads as layer 1, feature 0.
    EXPECT_EQ(parse_feature_ref(line.fields, kPath, 1, findings), (EdaFeatureRef{EdaRefKind::Hole, 1, 0}));
}

TEST(EdaData, OnlyTheFirstFeatureReferenceBeyondTheLayerListIsReported) {
    // With two layers the valid indices are 0 and 1, so layer 2 is the first out-of-range
    // reference. Layers 7 and 9 are not reported, the check gives no line number, and every
    // reference is kept.
    const auto r = read("UNITS=MM\nLYR top bottom\nNET N\nSNT TRC\nFID C 2 0\nFID C 1 0\nFID C 7 0\n"
                        "FGR G\nFID C 9 9\n");
    EXPECT_EQ(
        show(r.findings),
        (Strings{"E eda.fid_layer - A feature reference points to layer number 2, but only 2 layers are "
                 "listed (LYR)"}));
    EXPECT_EQ(r.eda.nets[0].connections[0].feature_refs.size(), 3u); // all kept

    // Groups are searched after every net.
    const auto g = read("UNITS=MM\nFGR G\nFID C 5 0\nNET N\nSNT VIA\nFID C 4 0\n");
    EXPECT_EQ(
        show(g.findings),
        (Strings{"E eda.fid_layer - A feature reference points to layer number 4, but only 0 layers are "
                 "listed (LYR)"}));
}

// [SECTION] Packages, pins and outlines

TEST(EdaData, PackageWithOutlinesAndPins) {
    // An outline written as a CT…CE block, a property before the first pin, a pin with hole size,
    // electrical and mount types and an ID, and outlines after a PIN that belong to that pin. The
    // trailing "extra" on RC is ignored.
    const auto r = read("UNITS=MM\n"
                        "PKG SO8 1.27 -2 -3 2 3;0=1;ID=9\n"
                        "CT\nOB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 0\nOE\nCE\n"
                        "PRP HEIGHT '1.5' 1.5\n"
                        "PIN 1 S 0.5 -0.5 0.3 E T ID=11\n"
                        "RC 0 0 1 2 extra\n"
                        "SQ 1 1 0.25\n"
                        "PRP AFTER_PIN 'x'\n"
                        "PIN 2 T 1 -0.5\n"
                        "CR 1 -0.5 0.2\n");
    EXPECT_TRUE(r.findings.empty()) << show(r.findings).front();
    ASSERT_EQ(r.eda.packages.size(), 1u);
    const EdaPackage& p = r.eda.packages[0];
    EXPECT_EQ(p.name, "SO8");
    EXPECT_EQ(p.id, std::optional<std::uint64_t>(9));
    EXPECT_EQ(p.attributes, (std::vector<AttrSetting>{{0, "1"}}));
    EXPECT_EQ(p.pitch, 1.27);
    EXPECT_EQ(p.xmin, -2.0);
    EXPECT_EQ(p.ymax, 3.0);
    EXPECT_FALSE(p.placeholder);
    ASSERT_EQ(p.outlines.size(), 1u);
    EXPECT_EQ(p.outlines[0].kind, EdaOutlineKind::Contours);
    ASSERT_EQ(p.outlines[0].contours.size(), 1u);
    EXPECT_EQ(p.outlines[0].contours[0].segments.size(), 3u);
    ASSERT_EQ(p.properties.size(), 2u);
    EXPECT_EQ(p.properties[0].numbers, (std::vector<double>{1.5}));
    EXPECT_EQ(p.properties[1].name, "AFTER_PIN"); // a property after a pin belongs to its package
    ASSERT_EQ(p.pins.size(), 2u);
    const EdaPin& a = p.pins[0];
    EXPECT_EQ(a.name, "1");
    EXPECT_EQ(a.id, std::optional<std::uint64_t>(11));
    EXPECT_EQ(a.x, 0.5);
    EXPECT_EQ(a.y, -0.5);
    EXPECT_EQ(a.finished_hole_size, 0.3);
    EXPECT_EQ(a.pin_type, 'S');
    EXPECT_EQ(a.electrical_type, 'E');
    EXPECT_EQ(a.mount_type, 'T');
    ASSERT_EQ(a.outlines.size(), 2u);
    EXPECT_EQ(a.outlines[0].kind, EdaOutlineKind::Rect);
    EXPECT_EQ(a.outlines[0].size, 1.0);
    EXPECT_EQ(a.outlines[0].height, 2.0);
    EXPECT_EQ(a.outlines[1].kind, EdaOutlineKind::Square);
    EXPECT_EQ(a.outlines[1].size, 0.25);
    ASSERT_EQ(p.pins[1].outlines.size(), 1u);
    EXPECT_EQ(p.pins[1].outlines[0].kind, EdaOutlineKind::Circle);
    EXPECT_EQ(p.pins[1].outlines[0].x, 1.0);
    EXPECT_EQ(p.pins[1].outlines[0].size, 0.2);
    // eda_pin takes a package index and a pin index: pin 1 is the second pin, while pin 2 and
    // package 1 do not exist.
    EXPECT_EQ(eda_pin(r.eda, 0, 1), &p.pins[1]);
    EXPECT_EQ(eda_pin(r.eda, 0, 2), nullptr);
    EXPECT_EQ(eda_pin(r.eda, 1, 0), nullptr);
}

TEST(EdaData, PackageOutlineMustFollowDirectly) {
    auto r = read("UNITS=MM\nPKG P 1 0 0 1 1\nPIN 1 S 0 0\nRC 0 0 1 1\n");
    EXPECT_EQ(show(r.findings),
              (Strings{"W eda.package_outline 2 A package (PKG) has no outline directly after it"}));

    // Comment and table lines between PKG and its outline do not break the adjacency.
    r = read("UNITS=MM\nPKG P 1 0 0 1 1\n# a comment does not count\n@0 .x\nCR 0 0 1\n");
    EXPECT_TRUE(r.findings.empty());

    r = read("UNITS=MM\nPKG P 1 0 0 1 1\n"); // the file ends
    EXPECT_EQ(show(r.findings),
              (Strings{"W eda.package_outline 2 A package (PKG) has no outline directly after it"}));

    // A placeholder gets no outline check.
    r = read("UNITS=MM\nPKG P 1\nPKG Q 1 0 0 1 1\nSQ 0 0 1\n");
    EXPECT_EQ(show(r.findings),
              (Strings{"E eda.syntax 2 Could not read this package line (PKG): \"PKG P 1\""}));
}

TEST(EdaData, UnreadablePackageIsAPlaceholderThatKeepsItsPins) {
    // An unreadable PKG still becomes a package: it keeps its first field as its name but no id,
    // attributes or pitch, and it collects the following pins and outlines. "Q 1 0 0 1 x" has no
    // room for a trailing word, unlike "P 1 0 0 1 1 x", so it fails.
    const auto r = read("UNITS=MM\nPKG SO8 1;0=1;ID=4\nPIN 1 S 0 0\nCR 0 0 1\nPKG\nPKG Q 1 0 0 1 x\n");
    ASSERT_EQ(r.eda.packages.size(), 3u);
    const EdaPackage& p = r.eda.packages[0];
    EXPECT_TRUE(p.placeholder);
    EXPECT_EQ(p.name, "SO8");
    EXPECT_EQ(p.id, std::nullopt);
    EXPECT_TRUE(p.attributes.empty());
    EXPECT_EQ(p.pitch, 0.0);
    ASSERT_EQ(p.pins.size(), 1u);
    EXPECT_EQ(p.pins[0].outlines.size(), 1u);
    EXPECT_EQ(r.eda.packages[1].name, "");
    EXPECT_EQ(r.eda.packages[2].name, "Q");
    EXPECT_EQ(show(r.findings),
              (Strings{"E eda.syntax 2 Could not read this package line (PKG): \"PKG SO8 1;0=1;ID=4\"",
                       "E eda.syntax 5 Could not read this package line (PKG): \"PKG\"",
                       "E eda.syntax 6 Could not read this package line (PKG): \"PKG Q 1 0 0 1 x\""}));
}

TEST(EdaData, PinIdFieldAndDefaults) {
    // Hole size defaults to 0 and electrical and mount types to 'U'. An ID may be a trailing
    // "ID=5" field or stand in the attribute part ";;ID=6", and an unreadable hole size "x" falls
    // back to 0 without a finding.
    const auto r = read("UNITS=MM\nPKG P 1 0 0 1 1\nRC 0 0 1 1\nPIN 1 S 0 0 ID=5\nCR 0 0 1\n"
                        "PIN 2 T 1 1 x;;ID=6\nCR 0 0 1\n");
    ASSERT_EQ(r.eda.packages[0].pins.size(), 2u);
    const EdaPin& a = r.eda.packages[0].pins[0];
    EXPECT_EQ(a.id, std::optional<std::uint64_t>(5));
    EXPECT_EQ(a.finished_hole_size, 0.0);
    EXPECT_EQ(a.electrical_type, 'U');
    EXPECT_EQ(a.mount_type, 'U');
    const EdaPin& b = r.eda.packages[0].pins[1];
    EXPECT_EQ(b.id, std::optional<std::uint64_t>(6));
    EXPECT_EQ(b.pin_type, 'T');
    EXPECT_EQ(b.finished_hole_size, 0.0); // x does not read
    EXPECT_EQ(b.electrical_type, 'U');
    EXPECT_TRUE(r.findings.empty()) << show(r.findings).front();
}

// A PIN record that cannot be read keeps its pin number, and the outlines written for it are its own:
// they must not change the pad shape of the pin read before it.
TEST(EdaData, UnreadablePinKeepsItsNumberAndItsOutlines) {
    // Pin 2 fails on "y" but stays as a placeholder named "2" that owns CR 5 5, so pin index 2 is
    // still "3". "PIN A S 0" has too few fields and also becomes a placeholder.
    const auto r = read("UNITS=MM\nPKG P 1 0 0 1 1\nRC 0 0 1 1\n"
                        "PIN 1 S 0 0\nCR 0 0 1\n"
                        "PIN 2 S 0 y\nCR 5 5 1\n"
                        "PIN 3 S 1 1\nSQ 1 1 1\n"
                        "PKG Q 1 0 0 1 1\nRC 0 0 1 1\nPIN A S 0\nCR 0 0 1\n");
    const auto& pins = r.eda.packages[0].pins;
    ASSERT_EQ(pins.size(), 3u);
    EXPECT_EQ(pins[0].outlines.size(), 1u);
    EXPECT_TRUE(pins[1].placeholder);
    EXPECT_EQ(pins[1].name, "2");
    ASSERT_EQ(pins[1].outlines.size(), 1u);
    EXPECT_EQ(pins[1].outlines[0].x, 5.0);
    EXPECT_EQ(eda_pin(r.eda, 0, 2)->name, "3");
    ASSERT_EQ(r.eda.packages[1].pins.size(), 1u);
    EXPECT_TRUE(r.eda.packages[1].pins[0].placeholder);
    EXPECT_EQ(show(r.findings),
              (Strings{"E eda.syntax 6 Could not read this pin line (PIN): \"PIN 2 S 0 y\"",
                       "E eda.syntax 12 Could not read this pin line (PIN): \"PIN A S 0\""}));
}

TEST(EdaData, PinBeforeAnyPackage) {
    // Without a package the PIN is dropped, and its CR then has no owner and is an orphan too.
    const auto r = read("UNITS=MM\nNET N\nPIN 1 S 0 0\nCR 0 0 1\n");
    EXPECT_TRUE(r.eda.packages.empty());
    EXPECT_EQ(show(r.findings),
              (Strings{"E eda.orphan 3 A pin (PIN) appears before any package (PKG); it was ignored",
                       "E eda.orphan 4 An outline (CR) appears outside a package or pin; it was ignored"}));
}

TEST(EdaData, OutlinesThatDoNotReadAreDroppedWithoutFinding) {
    // RC with three numbers, CR with two and SQ with "a" are dropped silently, and only "RC 0 0 1
    // 1" is kept. Even "RC 1 2" after FGR gives no orphan finding, so outlines that do not read
    // are dropped before the owner is checked.
    const auto r = read("UNITS=MM\nPKG P 1 0 0 1 1\nRC 0 0 1\nCR 0 0\nSQ a 0 1\nRC 0 0 1 1\nFGR G\nRC 1 2\n");
    ASSERT_EQ(r.eda.packages[0].outlines.size(), 1u);
    EXPECT_TRUE(r.findings.empty()) << show(r.findings).front();
}

TEST(EdaData, ContourOutlinesEndAtCeOrAtAForeignRecord) {
    auto r = read("UNITS=MM\nPKG P 1 0 0 1 1\nCT\nOB 0 0 I\nOS 1 0\nOS 0 0\nPIN 1 S 0 0\nCR 0 0 1\n");
    ASSERT_EQ(r.eda.packages[0].outlines.size(), 1u);
    EXPECT_EQ(r.eda.packages[0].outlines[0].contours.size(), 1u); // the open outline, kept as it is
    ASSERT_EQ(r.eda.packages[0].pins.size(), 1u);                 // the PIN was read after the area
    EXPECT_EQ(show(r.findings),
              (Strings{"E contour.unterminated 7 Expected the area to end (CE) before \"PIN\""}));

    // The contour follows a PIN, so it becomes the pin's outline; its OB ends in H, making it a
    // hole, and end of file is reported without a line.
    r = read("UNITS=MM\nPKG P 1 0 0 1 1\nRC 0 0 1 1\nPIN 1 S 0 0\nCT\nOB 0 0 H\nOC 0 0 1 0 Y\nOE\n");
    ASSERT_EQ(r.eda.packages[0].pins[0].outlines.size(), 1u);
    EXPECT_TRUE(r.eda.packages[0].pins[0].outlines[0].contours[0].hole);
    EXPECT_EQ(show(r.findings),
              (Strings{"E contour.unterminated - The file ends in the middle of an area (no closing CE)"}));

    // Outside a package: the contour records are read and the outline reported afterwards.
    r = read("UNITS=MM\nCT\nOB 0 0 I\nOS 1 0\nOE\nCE\nNET N\n");
    EXPECT_EQ(show(r.findings),
              (Strings{"W contour.not_closed 3 An outline does not end where it starts",
                       "E eda.orphan 2 An outline (CT) appears outside a package or pin; it was ignored"}));
    EXPECT_EQ(r.eda.nets.size(), 1u);
}

TEST(EdaData, PinsWithoutOutline) {
    const auto r = read("UNITS=MM\nPKG A 1 0 0 1 1\nRC 0 0 1 1\nPKG B 1 0 0 1 1\nRC 0 0 1 1\n"
                        "PIN 1 S 0 0\nCR 0 0 1\nPIN 2 S 0 0\n");
    EXPECT_EQ(
        show(r.findings),
        (Strings{"W eda.pin_outline 8 Pin 2 of package B (number 1) has no outline, so its pad shape is "
                 "unknown"}));
}

// [SECTION] Properties

TEST(EdaData, PropertiesGoByContext) {
    // A PRP before any NET or PKG belongs to the file. Numbers after the quoted value are
    // collected, and the non-number x is skipped. Inside a package an unquoted value is kept with
    // a warning, and a bare PRP gives an empty name and value without a finding.
    const auto r = read("UNITS=MM\nPRP FILE 'f' 1 x 2\nNET N\nPRP NETP 'n'\nPKG P 1 0 0 1 1\nRC 0 0 1 1\n"
                        "PRP PKGP 'p'\nPRP BARE value\nPRP\n");
    ASSERT_EQ(r.eda.properties.size(), 1u);
    EXPECT_EQ(r.eda.properties[0].name, "FILE");
    EXPECT_EQ(r.eda.properties[0].value, "f");
    EXPECT_EQ(r.eda.properties[0].numbers, (std::vector<double>{1.0, 2.0})); // x is skipped
    EXPECT_EQ(r.eda.properties[0].line, 2u);
    ASSERT_EQ(r.eda.nets[0].properties.size(), 1u);
    ASSERT_EQ(r.eda.packages[0].properties.size(), 3u);
    EXPECT_EQ(r.eda.packages[0].properties[1].value, "value");
    EXPECT_EQ(r.eda.packages[0].properties[2].name, "");
    EXPECT_EQ(r.eda.packages[0].properties[2].value, "");
    EXPECT_EQ(show(r.findings),
              (Strings{"W eda.property_unquoted 8 The value of property BARE is not in quotes"}));
}

// [SECTION] Limits

// A file that repeats one bad record on every line keeps a bounded list of findings, and every
// connection still keeps its place.
TEST(EdaData, RepeatedProblemsKeepTheFindingsBounded) {
    // Each of the n lines raises the same eda.syntax finding. Only kFindingGroupLimit of them are
    // listed, and one last entry without a line holds more_messages_text(500) for the 500 left
    // out.
    std::string text = "UNITS=MM\nNET N\n";
    const std::size_t n = kFindingGroupLimit + 500;
    for (std::size_t i = 0; i < n; ++i)
        text += "SNT BAD\n";
    const auto r = read(text);
    EXPECT_EQ(r.eda.nets[0].connections.size(), n);
    ASSERT_EQ(r.findings.size(), kFindingGroupLimit + 1);
    EXPECT_EQ(r.findings.back().id, "eda.syntax");
    EXPECT_EQ(r.findings.back().line, std::nullopt);
    EXPECT_EQ(r.findings.back().message, more_messages_text(500));
}

} // namespace
} // namespace tarvek::odb
