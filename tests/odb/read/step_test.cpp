// Reading one step of a design built in memory: finding the step, the optional files, the profile
// checks, shortf before shorts, netlist and BOM folders, layer folders against the matrix, panel
// repeats, and the order of the findings with the grouped attribute checks last.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "odb/container/archive_fixtures.h"
#include "odb/read/design.h"
#include "read_test_support.h"
#include "support/design_builder.h"

namespace tarvek::odb {
namespace {

using test::DesignBuilder;
using test::minimal_design;
using test::open_ok;
using test_read::describe;
using test_read::Lines;

// Reads the named step. If that fails, the failure is recorded without stopping the test and an
// empty OdbStep is returned, so the checks that follow still run and report their own failures.
OdbStep step_ok(const OdbDesign& d, std::string_view name = "PCB") {
    auto s = d.read_step(name);
    if (!s) {
        ADD_FAILURE() << "the step was not read: " << s.error().text();
        return OdbStep{};
    }
    return std::move(s).value();
}

// minimal_design with layer folders for its two layers, so that no missing-folder warning shows.
DesignBuilder with_layers() {
    DesignBuilder b = minimal_design();
    // The folder names are lower case while the matrix layers are TOP and BOTTOM; layer folders
    // are matched to layers without regard to case.
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n");
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n");
    return b;
}

// Findings with their file: "W model.orphan_layer_dir steps/pcb/layers/extra @- ...".
std::vector<std::string> with_files(const Diagnostics& list) {
    std::vector<std::string> out;
    for (const Diagnostic& d : list) {
        std::string s = describe(d);
        // The file name goes in at the blank after the id, which is found by searching from index
        // 2 so as to skip the blank after the one-letter level. This turns "W id @- ..." into "W
        // id file @- ...".
        s.insert(s.find(' ', 2), " " + d.file);
        out.push_back(std::move(s));
    }
    return out;
}

// These are closed contours for profile surfaces: a 10 by 10 island at the origin, a hole inside
// it from 2 to 4, and a second island from x 20 to 30 that touches neither.
const std::string kSquare = "OB 0 0 I\nOS 10 0\nOS 10 10\nOS 0 10\nOS 0 0\nOE\n";
const std::string kHole = "OB 2 2 H\nOS 4 2\nOS 4 4\nOS 2 4\nOS 2 2\nOE\n";
const std::string kSquare2 = "OB 20 0 I\nOS 30 0\nOS 30 10\nOS 20 10\nOS 20 0\nOE\n";

// [SECTION] Finding the step

TEST(StepRead, NameInOtherCaseReadsTheStepFolder) {
    DesignBuilder b = minimal_design();
    b.step_header("pcb", "UNITS=MM\nX_DATUM=1.5\n");
    const OdbDesign d = open_ok(b);
    // The stephdr folder is written in lower case and the step is asked for as pcb, yet the step
    // that comes back keeps the matrix spelling PCB.
    const OdbStep s = step_ok(d, "pcb");
    EXPECT_EQ(s.name, "PCB");
    ASSERT_TRUE(s.header);
    EXPECT_EQ(s.header->x_datum, 1.5);
    // Only stephdr: every other file is absent without a finding, and each matrix layer lacks its folder.
    EXPECT_FALSE(s.profile || s.attributes || s.eda || s.shorts || s.hdi || s.impedance || s.zones);
    EXPECT_TRUE(s.netlists.empty());
    EXPECT_TRUE(s.boms.empty());
    EXPECT_TRUE(s.layer_folders.empty());
    EXPECT_EQ(
        with_files(s.findings),
        (Lines{"W model.missing_layer_dir steps/pcb/layers @- Layer TOP is listed in the layer table but "
               "has no folder in step PCB, so it is empty",
               "W model.missing_layer_dir steps/pcb/layers @- Layer BOTTOM is listed in the layer table "
               "but has no folder in step PCB, so it is empty"}));
}

TEST(StepRead, UnknownStepFails) {
    const OdbDesign d = open_ok(minimal_design());
    // A name that is not in the matrix step list fails with NotFound, whereas a listed step
    // without a folder is still read, as the next test shows.
    auto s = d.read_step("panel2");
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, OdbError::Kind::NotFound);
    EXPECT_EQ(s.error().text(), "step panel2: not found");
}

TEST(StepRead, MissingStepFolderIsNoFailure) {
    DesignBuilder b = minimal_design();
    b.matrix({"PCB", "Panel"}, {{"TOP"}});
    const OdbDesign d = open_ok(b);
    // Panel is listed but has no folder. It is still found when asked for as PANEL, has no header,
    // and gives one finding for its single matrix layer.
    const OdbStep s = step_ok(d, "PANEL");
    EXPECT_EQ(s.name, "Panel");
    EXPECT_FALSE(s.header);
    EXPECT_EQ(describe(s.findings),
              (Lines{"W model.missing_layer_dir @- Layer TOP is listed in the layer table "
                     "but has no folder in step Panel, so it is empty"}));
}

TEST(StepRead, DefaultStep) {
    Matrix m;
    EXPECT_EQ(default_matrix_step(m), nullptr);
    m.steps.push_back(MatrixStep{1, "panel", {}, {}, 1});
    m.steps.push_back(MatrixStep{2, "Pcb", {}, {}, 5});
    // Pcb is chosen over the earlier panel. Once neither step is named pcb in any case, the test
    // expects panel.
    EXPECT_EQ(default_matrix_step(m)->name, "Pcb");
    m.steps[1].name = "pcb2";
    EXPECT_EQ(default_matrix_step(m)->name, "panel");
}

// [SECTION] Profile

TEST(StepRead, ProfileChecks) {
    struct Case {
        const char* what;
        std::string profile;
        Lines findings;
    };
    const Case cases[] = {
        {"one surface, one island and a hole", "UNITS=MM\nS P 0\n" + kSquare + kHole + "SE\n", {}},
        {"no feature", "UNITS=MM\n", {"W profile.empty @- The board outline (profile) is empty"}},
        {"two surfaces",
         "UNITS=MM\nS P 0\n" + kSquare + "SE\nS P 0\n" + kSquare2 + "SE\n",
         {"E profile.features @- The board outline should be one shape, but has 2 parts"}},
        {"one surface of two islands",
         "UNITS=MM\nS P 0\n" + kSquare + kSquare2 + "SE\n",
         {"E profile.islands @2 The board outline should be one closed shape, but has 2"}},
        {"one surface of holes only",
         "UNITS=MM\nS P 0\n" + kHole + "SE\n",
         {"E profile.islands @2 The board outline should be one closed shape, but has 0"}},
        {"a line",
         "UNITS=MM\n$0 r10\nL 0 0 1 1 0 P 0\n",
         {"E profile.not_surface @3 The board outline must be a filled area (surface)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DesignBuilder b = with_layers();
        b.file("steps/pcb/profile", c.profile);
        const OdbStep s = step_ok(open_ok(b));
        ASSERT_TRUE(s.profile);
        EXPECT_EQ(describe(s.findings), c.findings);
        for (const Diagnostic& f : s.findings)
            EXPECT_EQ(f.file, "steps/pcb/profile");
    }
}

TEST(StepRead, UnreadableProfileRecordIsNoSecondPart) {
    // A record that cannot be read keeps its number but is not a part of the outline.
    DesignBuilder b = with_layers();
    b.file("steps/pcb/profile", "UNITS=MM\n$0 r10\nL 0 0 x 1 0 P 0\nS P 0\n" + kSquare + "SE\n");
    const OdbStep s = step_ok(open_ok(b));
    ASSERT_TRUE(s.profile);
    // The count of 2 includes the unreadable L record, yet it leads to no profile.features or
    // profile.not_surface finding.
    EXPECT_EQ(s.profile->features.size(), 2u);
    for (const Diagnostic& f : s.findings)
        EXPECT_FALSE(std::string_view(f.id).starts_with("profile.")) << describe(f);
}

// [SECTION] Optional files

TEST(StepRead, ShortfBeforeShorts) {
    DesignBuilder b = with_layers();
    // With both files present only shortf is read: the layer names come from shortf, and shorts
    // gives no finding.
    b.file("steps/pcb/eda/shortf", "UNITS=MM\nLYR top\n");
    b.file("steps/pcb/eda/shorts", "UNITS=MM\nLYR bottom\n");
    OdbStep s = step_ok(open_ok(b));
    ASSERT_TRUE(s.shorts);
    EXPECT_EQ(s.shorts->layer_names, std::vector<std::string>{"top"});
    EXPECT_EQ(describe(s.findings), Lines{});

    // An unreadable shortf is reported, then shorts is read.
    b.remove("steps/pcb/eda/shortf");
    // A shortf.Z whose bytes are not compressed cannot be read, so one model.unreadable finding is
    // given and shorts is read instead.
    b.file("steps/pcb/eda/shortf.Z", "not compressed");
    s = step_ok(open_ok(b));
    ASSERT_TRUE(s.shorts);
    EXPECT_EQ(s.shorts->layer_names, std::vector<std::string>{"bottom"});
    ASSERT_EQ(s.findings.size(), 1u);
    EXPECT_EQ(s.findings[0].id, "model.unreadable");
    // This finding names the path without .Z, whereas the reader findings in the next test carry
    // the stored .Z name.
    EXPECT_EQ(s.findings[0].file, "steps/pcb/eda/shortf");
    EXPECT_FALSE(s.findings[0].line);
    EXPECT_TRUE(s.findings[0].message.starts_with("Could not read the file: ")) << s.findings[0].message;
}

TEST(StepRead, ReadersGetTheStoredPathAndTheDesignUnits) {
    DesignBuilder b = with_layers();
    // misc/info sets the design units to inches, and zones takes those units because it has no
    // UNITS line of its own.
    b.file("misc/info", test::info_text("INCH"));
    // No UNITS of its own: the design's units are taken, and the reader files its findings under the
    // path the container holds (with the .Z).
    b.file("steps/pcb/zones.Z", test::gzip_bytes("ZONE z1\nBOGUS\n"));
    const OdbStep s = step_ok(open_ok(b));
    ASSERT_TRUE(s.zones);
    EXPECT_EQ(s.zones->units, FileUnits::Inch);
    ASSERT_FALSE(s.findings.empty());
    for (const Diagnostic& f : s.findings)
        EXPECT_EQ(f.file, "steps/pcb/zones.Z") << describe(f);
}

TEST(StepRead, NetlistFolders) {
    DesignBuilder b = with_layers();
    // Netlists come back sorted by folder name rather than in the order they were written. The
    // folder without a netlist file yields no netlist but still gets a notice, and so does each
    // folder other than cadnet and refnet, with empty reported before mynet.
    for (const char* n : {"cadnet", "refnet", "mynet"})
        b.file(std::string("steps/pcb/netlists/") + n + "/netlist", "UNITS=MM\nH optimize n\n$0 GND\n");
    b.file("steps/pcb/netlists/empty/readme", "no netlist here");
    const OdbStep s = step_ok(open_ok(b));
    ASSERT_EQ(s.netlists.size(), 3u);
    EXPECT_EQ(s.netlists[0].first, "cadnet");
    EXPECT_EQ(s.netlists[1].first, "mynet");
    EXPECT_EQ(s.netlists[2].first, "refnet");
    EXPECT_EQ(s.netlists[1].second.nets.size(), 1u);
    EXPECT_EQ(
        with_files(s.findings),
        (Lines{"N netlist.unknown_kind steps/pcb/netlists/empty/netlist @- Netlist folder empty is not one "
               "of the standard ones (cadnet, refnet)",
               "N netlist.unknown_kind steps/pcb/netlists/mynet/netlist @- Netlist folder mynet is not one "
               "of the standard ones (cadnet, refnet)"}));
}

TEST(StepRead, BomFolders) {
    DesignBuilder b = with_layers();
    // BOM folder names and file paths are lower-cased and sorted. Only files under a files/ folder
    // are listed, at any depth, so filesx is left out. A folder that has only files/ still counts,
    // with no bom.
    b.file("steps/pcb/boms/Main/bom", "HEADER\nFILE_END\n");
    b.file("steps/pcb/boms/Main/files/list.csv", "x");
    b.file("steps/pcb/boms/Main/files/deep/er/notes.txt", "x");
    b.file("steps/pcb/boms/Main/filesx", "not under files/");
    b.file("steps/pcb/boms/spare/files/a.txt", "x");
    b.file("steps/pcb/boms/Rev.Z/files/b.txt", "x"); // a folder name ending in .z keeps it
    const OdbStep s = step_ok(open_ok(b));
    ASSERT_EQ(s.boms.size(), 3u);
    EXPECT_EQ(s.boms[0].name, "main");
    ASSERT_TRUE(s.boms[0].bom);
    EXPECT_TRUE(s.boms[0].bom->has_end);
    EXPECT_EQ(s.boms[0].files, (std::vector<std::string>{"steps/pcb/boms/main/files/deep/er/notes.txt",
                                                         "steps/pcb/boms/main/files/list.csv"}));
    EXPECT_EQ(s.boms[1].name, "rev.z");
    EXPECT_EQ(s.boms[1].files, std::vector<std::string>{"steps/pcb/boms/rev.z/files/b.txt"});
    EXPECT_EQ(s.boms[2].name, "spare");
    EXPECT_FALSE(s.boms[2].bom);
    EXPECT_EQ(s.boms[2].files, std::vector<std::string>{"steps/pcb/boms/spare/files/a.txt"});
    EXPECT_EQ(describe(s.findings), Lines{});
}

// [SECTION] Cross-checks

TEST(StepRead, LayerFoldersAgainstTheMatrix) {
    DesignBuilder b = minimal_design();
    // The matrix layers top and Inner are checked against the folders TOP and extra. top matches
    // despite the case difference, Inner lacks a folder and extra is an orphan; the two findings
    // come in that order, each filed under its own path.
    b.matrix({"PCB"}, {{"top"}, {"Inner"}});
    b.file("steps/pcb/layers/TOP/features", "UNITS=MM\n");
    b.file("steps/pcb/layers/extra/features", "UNITS=MM\n");
    const OdbStep s = step_ok(open_ok(b));
    EXPECT_EQ(s.layer_folders, (std::vector<std::string>{"extra", "top"}));
    EXPECT_EQ(
        with_files(s.findings),
        (Lines{"W model.missing_layer_dir steps/pcb/layers @- Layer Inner is listed in the layer table but "
               "has no folder in step PCB, so it is empty",
               "W model.orphan_layer_dir steps/pcb/layers/extra @- Layer folder extra is not listed in the "
               "layer table; it was ignored"}));
}

TEST(StepRead, PanelRepeats) {
    DesignBuilder b = with_layers();
    b.matrix({"PCB", "Panel"}, {{"TOP"}, {"BOTTOM"}});
    b.step_header("panel", "UNITS=MM\n"      // 1
                           "STEP-REPEAT {\n" // 2
                           "  NAME=pcb\n  NX=1\n  NY=1\n}\n"
                           "STEP-REPEAT {\n" // 7
                           "  NAME=coupon\n  NX=1\n  NY=1\n}\n"
                           "STEP-REPEAT {\n" // 12
                           "  NAME=PANEL\n  NX=1\n  NY=1\n}\n");
    b.file("steps/panel/layers/top/features", "UNITS=MM\n");
    b.file("steps/panel/layers/bottom/features", "UNITS=MM\n");
    const OdbStep s = step_ok(open_ok(b), "Panel");
    ASSERT_TRUE(s.header);
    EXPECT_EQ(s.header->repeats.size(), 3u);
    EXPECT_EQ(
        with_files(s.findings),
        (Lines{"E stephdr.unknown_step steps/panel/stephdr @7 A panel repeat names step coupon, which does "
               "not exist"}));
}

TEST(StepRead, EdaLayerNames) {
    DesignBuilder b = with_layers();
    // LYR names are checked against the matrix without regard to case. top and BOTTOM pass, while
    // Ghost and ghost each give their own finding, in file order and with no line.
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR top Ghost\nLYR BOTTOM ghost\nNET N1\n");
    const OdbStep s = step_ok(open_ok(b));
    ASSERT_TRUE(s.eda);
    EXPECT_EQ(
        with_files(s.findings),
        (Lines{"E eda.unknown_layer steps/pcb/eda/data @- The net data names layer Ghost, which is not in "
               "the layer table",
               "E eda.unknown_layer steps/pcb/eda/data @- The net data names layer ghost, which is not in "
               "the layer table"}));
}

TEST(StepRead, AttributeChecksAreGroupedAndLast) {
    DesignBuilder b = with_layers();
    std::string eda = "UNITS=MM\nLYR top\n@0 .no_such_net_attr\n@1 .no_such_pkg_attr\n";
    for (int i = 0; i < 2000; ++i)
        eda += "NET N" + std::to_string(i) + ";0\n";
    eda += "PKG P1 1 0 0 1 1;1\nRC 0 0 1 1\n";
    b.file("steps/pcb/eda/data", eda);
    b.file("steps/pcb/attrlist", "UNITS=MM\n.unknown_step_attr=1\n");
    b.step_header("pcb", "UNITS=MM\nSTEP-REPEAT {\n  NAME=nowhere\n  NX=1\n  NY=1\n}\n");
    const OdbStep s = step_ok(open_ok(b));
    std::vector<std::string> ids;
    for (const Diagnostic& f : s.findings)
        ids.push_back(std::string(f.id) + " " + f.file);
    // The repeat's finding comes before every attribute finding; of the 2000 net findings five are kept
    // and one sums up the rest, after the kept findings of every group.
    const std::vector<std::string> expected = {
        "stephdr.unknown_step steps/pcb/stephdr", "attr.undefined steps/pcb/attrlist",
        "attr.undefined steps/pcb/eda/data",      "attr.undefined steps/pcb/eda/data",
        "attr.undefined steps/pcb/eda/data",      "attr.undefined steps/pcb/eda/data",
        "attr.undefined steps/pcb/eda/data",      "attr.undefined steps/pcb/eda/data",
    };
    ASSERT_EQ(ids, expected);
    EXPECT_EQ(s.findings[2].line, 5u);
    EXPECT_NE(s.findings[2].message.find(".no_such_net_attr"), std::string::npos);
    EXPECT_FALSE(s.findings.back().line);
    EXPECT_NE(s.findings.back().message.find("1996"), std::string::npos) << s.findings.back().message;
}

TEST(StepRead, FindingsInReadingOrder) {
    DesignBuilder b = with_layers();
    // Each file gives one finding. They come out in the order profile, EDA data, netlists, layer
    // folders, with the stephdr repeat check coming after the layer-folder check.
    b.file("steps/pcb/profile", "UNITS=MM\n");
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR ghost\n");
    b.file("steps/pcb/netlists/odd/netlist", "UNITS=MM\nH optimize n\n");
    b.file("steps/pcb/layers/extra/features", "UNITS=MM\n");
    b.step_header("pcb", "UNITS=MM\nSTEP-REPEAT {\n  NAME=nowhere\n  NX=1\n  NY=1\n}\n");
    const OdbStep s = step_ok(open_ok(b));
    std::vector<std::string> ids;
    for (const Diagnostic& f : s.findings)
        ids.push_back(std::string(f.id));
    EXPECT_EQ(ids, (std::vector<std::string>{"profile.empty", "eda.unknown_layer", "netlist.unknown_kind",
                                             "model.orphan_layer_dir", "stephdr.unknown_step"}));
}

} // namespace
} // namespace tarvek::odb
