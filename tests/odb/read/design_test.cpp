// Opening whole designs built in memory: the optional-file rules, the order of the findings, custom
// symbols and wheels, the attribute definition files and the checks of the design-level attributes.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "odb/container/archive_fixtures.h"
#include "odb/read/design.h"
#include "read_test_support.h"
#include "support/design_builder.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

using test::DesignBuilder;
using test::minimal_design;
using test::open_ok;
using test_read::describe;
using test_read::Lines;

// Findings with their file, for lists where the file matters: "E model.missing_file misc/info @- ...".
std::vector<std::string> with_files(const Diagnostics& list) {
    std::vector<std::string> out;
    for (const Diagnostic& d : list) {
        std::string s = describe(d);
        // The search for a space starts at index 2, past the one-letter level and its space, so it
        // finds the space after the id. The file is inserted there: "E model.missing_file @- ..."
        // becomes "E model.missing_file misc/info @- ...".
        const std::size_t space = s.find(' ', 2);
        s.insert(space, " " + d.file);
        out.push_back(std::move(s));
    }
    return out;
}

using test::gzip_bytes;

// Expected texts in with_files form that several tests share; the missing info is an error, while
// the missing font is only a warning.
const char* const kInfoMissing =
    "E model.missing_file misc/info @- The required file misc/info (design name, units, ODB++ version) is "
    "missing";
const char* const kFontMissing =
    "W model.missing_file fonts/standard @- The required font file fonts/standard "
    "is missing; text on the board may not be drawn";

// [SECTION] What every design gives

TEST(DesignOpen, MinimalDesignOpensWithoutFindings) {
    // The minimal design opens with no finding, millimetre units, a one-character font, the step
    // PCB and two layers.
    const OdbDesign d = open_ok(minimal_design());
    EXPECT_EQ(describe(d.findings), Lines{});
    ASSERT_TRUE(d.info);
    EXPECT_EQ(d.design_units(), FileUnits::Mm);
    ASSERT_TRUE(d.font);
    EXPECT_EQ(d.font->chars.size(), 1u);
    ASSERT_EQ(d.matrix.steps.size(), 1u);
    EXPECT_EQ(d.matrix.steps[0].name, "PCB");
    ASSERT_EQ(d.matrix.layers.size(), 2u);
    EXPECT_EQ(d.matrix.layers[1].name, "BOTTOM");
    // The design keeps its files for the step and layer readers.
    EXPECT_TRUE(d.container.find_entry("steps/pcb/stephdr"));
}

TEST(DesignOpen, OnlyTheMatrix) {
    DesignBuilder b;
    b.matrix({"PCB", "Panel"}, {{"TOP"}});
    const OdbDesign d = open_ok(b);
    EXPECT_FALSE(d.info);
    EXPECT_FALSE(d.font);
    EXPECT_FALSE(d.stackup);
    EXPECT_FALSE(d.metadata);
    EXPECT_FALSE(d.job_attributes);
    EXPECT_FALSE(d.last_save);
    EXPECT_FALSE(d.design_units());
    EXPECT_TRUE(d.symbols.empty());
    EXPECT_TRUE(d.wheels.empty());
    EXPECT_TRUE(d.other_files.empty());
    EXPECT_TRUE(d.attr_definitions.empty());
    // With the matrix as the only file, every optional part stays empty. The findings list the
    // missing info and font first, then one missing header for each matrix step in matrix order.
    // Each step's folder path is in lower case, for example Panel under steps/panel.
    EXPECT_EQ(
        with_files(d.findings),
        (Lines{kInfoMissing, kFontMissing,
               "E model.missing_file steps/pcb/stephdr @- Step PCB has no header file (stephdr), so its "
               "origin and panel repeats are unknown",
               "E model.missing_file steps/panel/stephdr @- Step Panel has no header file (stephdr), so "
               "its origin and panel repeats are unknown"}));
}

TEST(DesignOpen, TheMatrixIsIndispensable) {
    // A container without matrix/matrix (the archive openers never build one; an empty one will do).
    auto none = OdbDesign::open(Container{}, {});
    // An empty container has no matrix, so opening fails outright with NotFound naming
    // matrix/matrix; no finding is added instead.
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, OdbError::Kind::NotFound);
    EXPECT_EQ(none.error().path, "matrix/matrix");

    // A packed matrix that does not unpack: the damage is the error of the opening.
    DesignBuilder damaged = minimal_design();
    damaged.remove("matrix/matrix");
    // A .Z entry whose bytes are not compressed makes the matrix unreadable, and that also fails
    // the whole opening: the error is Damaged and names the packing.
    damaged.file("matrix/matrix.Z", "not compressed at all");
    auto d = OdbDesign::open(damaged.build(), {});
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().kind, OdbError::Kind::Damaged);
    EXPECT_EQ(d.error().damage_kind, "UNIX compress (.Z)");
}

TEST(DesignOpen, ContainerFindingsComeFirstAndStayWithTheContainer) {
    DesignBuilder b = minimal_design();
    // Storing misc/attrlist both plain and as .Z is what gives the container a finding here, as
    // the assert below requires.
    b.file("misc/attrlist", "UNITS=MM\n");
    b.file("misc/attrlist.Z", gzip_bytes("UNITS=MM\n"));
    Container c = b.build();
    ASSERT_FALSE(c.findings().empty());
    const Diagnostics container_findings = c.findings();
    // open_ok builds the container a second time, so the check is made against a separately built
    // copy. The design's list must start with those findings in the same order, and the design's
    // container must still hold them unchanged.
    const OdbDesign d = open_ok(b);
    ASSERT_GE(d.findings.size(), container_findings.size());
    EXPECT_EQ(Diagnostics(d.findings.begin(), d.findings.begin() + std::ptrdiff_t(container_findings.size())),
              container_findings);
    EXPECT_EQ(d.container.findings(), container_findings);
}

TEST(DesignOpen, KeepsACopyOfTheLimits) {
    ContainerLimits limits;
    limits.max_files = 77;
    // 1 << 20 is 1048576 bytes; both values must come back unchanged through d.limits.
    limits.max_entry_size = 1 << 20;
    const OdbDesign d = open_ok(minimal_design(), limits);
    EXPECT_EQ(d.limits.max_files, 77u);
    EXPECT_EQ(d.limits.max_entry_size, 1u << 20);
}

TEST(DesignOpen, DesignInsideARootFolder) {
    DesignBuilder b = minimal_design();
    // Every file sits under the folder job, and paths are then given relative to it, as the
    // other_files entry shows.
    b.root("job");
    b.file("input/readme.txt", "hello");
    const OdbDesign d = open_ok(b);
    EXPECT_EQ(describe(d.findings), Lines{});
    EXPECT_EQ(d.other_files, std::vector<std::string>{"input/readme.txt"});
}

// [SECTION] misc/info and the design units

TEST(DesignOpen, UnreadableInfoGivesBothErrors) {
    DesignBuilder b = minimal_design();
    b.remove("misc/info");
    // Bytes that are neither compress nor gzip make misc/info unreadable. The read error comes
    // first, with no line and the unpacker's reason in its message, followed by the missing-file
    // error; both are filed under misc/info without the .Z.
    b.file("misc/info.Z", "garbage that is neither compress nor gzip");
    const OdbDesign d = open_ok(b);
    EXPECT_FALSE(d.info);
    ASSERT_EQ(d.findings.size(), 2u);
    EXPECT_EQ(d.findings[0].id, "model.unreadable");
    EXPECT_EQ(d.findings[0].file, "misc/info");
    EXPECT_EQ(d.findings[0].level, DiagnosticLevel::Error);
    EXPECT_FALSE(d.findings[0].line);
    EXPECT_TRUE(d.findings[0].message.starts_with("Could not read the file: ")) << d.findings[0].message;
    EXPECT_NE(d.findings[0].message.find("missing 1f 9d magic"), std::string::npos) << d.findings[0].message;
    EXPECT_EQ(with_files({d.findings[1]}), Lines{kInfoMissing});
}

TEST(DesignOpen, FileGoneFromDiskAfterTheFolderWalk) {
    test::ScratchDir dir;
    const DesignBuilder b = minimal_design();
    for (const auto& [path, text] : b.files())
        dir.write(path, text);
    dir.write("misc/attrlist", "UNITS=MM\n");
    auto c = Container::open_folder_container(dir.path().string(), {});
    ASSERT_TRUE(c) << c.error().text();
    // The folder is indexed while all files are present, and three files are deleted afterwards,
    // so the index still lists entries whose reads then fail.
    std::filesystem::remove(dir.path() / "misc" / "info");
    std::filesystem::remove(dir.path() / "misc" / "attrlist");
    std::filesystem::remove(dir.path() / "fonts" / "standard");
    auto d = OdbDesign::open(std::move(c).value(), {});
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_FALSE(d->info);
    EXPECT_FALSE(d->font);
    EXPECT_FALSE(d->job_attributes);
    // The findings follow the reading order: misc/info (read error, then missing), then the font,
    // then the job attribute list.
    std::vector<std::string> seen;
    for (const Diagnostic& f : d->findings)
        seen.push_back(std::string(f.id) + " " + f.file);
    // The font's entry is still indexed, so only its read error is reported, not its absence.
    EXPECT_EQ(seen, (std::vector<std::string>{"model.unreadable misc/info", "model.missing_file misc/info",
                                              "model.unreadable fonts/standard",
                                              "model.unreadable misc/attrlist"}));
}

TEST(DesignOpen, PackedInfoIsReadUnderItsStoredName) {
    DesignBuilder b = minimal_design();
    b.remove("misc/info");
    // MILS is not an accepted units word. Its units.invalid finding names the stored file
    // misc/info.Z, unlike the read errors, which drop the .Z, and design_units() then gives
    // inches.
    b.file("misc/info.Z", gzip_bytes("UNITS=MILS\nODB_VERSION_MAJOR=8\n"));
    const OdbDesign d = open_ok(b);
    ASSERT_TRUE(d.info);
    ASSERT_EQ(d.findings.size(), 1u);
    EXPECT_EQ(d.findings[0].id, "units.invalid");
    EXPECT_EQ(d.findings[0].file, "misc/info.Z");
    EXPECT_EQ(d.design_units(), FileUnits::Inch);
}

TEST(DesignOpen, DesignUnitsReachTheAttributeLists) {
    struct Case {
        const char* info; // nullptr: no misc/info
        std::optional<FileUnits> design_units;
        FileUnits list_units;
    };
    // Each case sets misc/info or removes it, then checks the units taken by a job attribute list
    // that has no UNITS: the design's units, or inches when the design states none, in which case
    // design_units() stays empty.
    const Case cases[] = {
        {"UNITS=MM\nODB_VERSION_MAJOR=8\n", FileUnits::Mm, FileUnits::Mm},
        {"UNITS=INCH\nODB_VERSION_MAJOR=8\n", FileUnits::Inch, FileUnits::Inch},
        // Older exports: no UNITS (inches assumed) or no misc/info at all.
        {"ODB_VERSION_MAJOR=7\n", std::nullopt, FileUnits::Inch},
        {nullptr, std::nullopt, FileUnits::Inch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info ? c.info : "(no misc/info)");
        DesignBuilder b = minimal_design();
        if (c.info)
            b.file("misc/info", c.info);
        else
            b.remove("misc/info");
        b.file("misc/attrlist", ".comment=x\n");
        b.file("symbols/s1/attrlist", "UNITS=MM\n.comment=y\n");
        b.file("symbols/s1/features", "");
        const OdbDesign d = open_ok(b);
        EXPECT_EQ(d.design_units(), c.design_units);
        ASSERT_TRUE(d.job_attributes);
        EXPECT_EQ(d.job_attributes->units, c.list_units);
        ASSERT_EQ(d.symbols.size(), 1u);
        ASSERT_TRUE(d.symbols[0].attributes);
        EXPECT_EQ(d.symbols[0].attributes->units, FileUnits::Mm); // its own UNITS wins
    }
}

TEST(DesignOpen, InfoWithoutUnitsIsReportedOnce) {
    DesignBuilder b = minimal_design();
    b.file("misc/info", "JOB_NAME=old\nODB_VERSION_MAJOR=7\nODB_VERSION_MINOR=0\n");
    const OdbDesign d = open_ok(b);
    ASSERT_TRUE(d.info);
    EXPECT_EQ(d.info->odb_version_major, 7u);
    // A misc/info without UNITS gives a single warning for the design, and its version words are
    // still read.
    EXPECT_EQ(
        describe(d.findings),
        Lines{"W units.missing @- The design does not say whether it uses millimetres or inches (no UNITS "
              "in misc/info); inches were assumed"});
}

// How older exports look: no misc/info, CRLF line ends, upper-case matrix names over lower-case folders,
// a job attribute list without UNITS holding a vendor attribute and an outdated one.
TEST(DesignOpen, OlderExportWithoutJobInfo) {
    DesignBuilder b;
    std::string matrix = test::matrix_text({"PCB"}, {{"TOP_LAYER"}, {"DRILL", "DRILL"}});
    std::string crlf;
    // Puts a carriage return before each line feed, so the whole matrix has CRLF line ends.
    for (char c : matrix) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    b.file("matrix/matrix", crlf);
    b.file("fonts/standard", test::font_text());
    // .comment passes, and the other two lines give the findings at @1 and @2 below.
    b.file("misc/attrlist", ".global_camtek_aoiset=\r\n_board_material=FR4\r\n.comment=x\r\n");
    b.step_header("pcb", "UNITS=INCH\r\n");
    const OdbDesign d = open_ok(b);
    ASSERT_EQ(d.matrix.layers.size(), 2u);
    EXPECT_EQ(d.matrix.layers[0].name, "TOP_LAYER");
    EXPECT_EQ(d.matrix.layers[1].kind.type, LayerKind::Drill);
    ASSERT_TRUE(d.job_attributes);
    // Without misc/info and without its own UNITS, the job list is read in inches.
    EXPECT_EQ(d.job_attributes->units, FileUnits::Inch);
    EXPECT_EQ(
        with_files(d.findings),
        (Lines{
            kInfoMissing,
            "W units.missing misc/attrlist @- This file does not say whether it uses millimetres or "
            "inches; the units of the whole design were used",
            "N attr.obsolete misc/attrlist @1 Attribute .global_camtek_aoiset is outdated (obsolete in the "
            "ODB++ specification); it was read anyway",
            "N attr.user_undefined misc/attrlist @2 Custom attribute _board_material is not declared in "
            "the design's attribute list (misc/userattr); its value is kept as text"}));
}

TEST(DesignOpen, TextEncodingNotesNameTheFile) {
    DesignBuilder b = minimal_design();
    // \xfc is a Latin-1 byte that is not valid UTF-8. The file is decoded as Latin-1, the name
    // comes back as UTF-8 (\xc3\xbc), and a note names misc/info with no line.
    b.file("misc/info", "UNITS=MM\nODB_VERSION_MAJOR=8\nJOB_NAME=M\xfcller\n");
    const OdbDesign d = open_ok(b);
    ASSERT_TRUE(d.info);
    EXPECT_EQ(d.info->job_name, "M\xc3\xbcller");
    EXPECT_EQ(with_files(d.findings),
              Lines{"N text.latin1 misc/info @- The file is not UTF-8; it was read as Western European text "
                    "(Latin-1)"});
}

// [SECTION] Font, last save, stack-up, metadata

TEST(DesignOpen, UnreadableFontGivesOnlyTheReadError) {
    DesignBuilder b = minimal_design();
    b.remove("fonts/standard");
    // Unlike misc/info, an unreadable font gives only the read error and no missing-file warning.
    b.file("fonts/standard.Z", "xx");
    const OdbDesign d = open_ok(b);
    EXPECT_FALSE(d.font);
    ASSERT_EQ(d.findings.size(), 1u);
    EXPECT_EQ(d.findings[0].id, "model.unreadable");
    EXPECT_EQ(d.findings[0].file, "fonts/standard");
}

TEST(DesignOpen, LastSaveDates) {
    struct Case {
        std::string text;
        std::string kept;
        bool valid;
    };
    const Case cases[] = {
        {"20240131.120000", "20240131.120000", true},
        {"  20240131.120000\r\n", "20240131.120000", true},
        {"abcdefgh.ijklmn", "abcdefgh.ijklmn", true}, // only the length and the point count
        {"2024-01-31", "2024-01-31", false},
        {"20240131 120000", "20240131 120000", false},
        {"20240131.1200000", "20240131.1200000", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DesignBuilder b = minimal_design();
        b.file("misc/last_save", c.text);
        const OdbDesign d = open_ok(b);
        EXPECT_EQ(d.last_save, c.kept);
        if (c.valid) {
            EXPECT_EQ(describe(d.findings), Lines{});
        } else {
            EXPECT_EQ(with_files(d.findings),
                      Lines{"W last_save.bad_date misc/last_save @1 The last-saved date \"" + c.kept +
                            "\" is not valid; expected yyyymmdd.hhmmss"});
        }
    }
}

TEST(DesignOpen, StackupAndMetadata) {
    DesignBuilder b = minimal_design();
    b.file("matrix/stackup.xml", "<?xml version=\"1.0\"?>\n<Stackup Units=\"MM\"><EdaData/></Stackup>\n");
    b.file("misc/metadata.xml", "<Metadata><Section Name=\"header\"/></Metadata>\n");
    const OdbDesign d = open_ok(b);
    EXPECT_TRUE(d.stackup);
    EXPECT_TRUE(d.metadata);

    // Files that hold no XML element give nothing (their readers report it).
    DesignBuilder empty = minimal_design();
    empty.file("matrix/stackup.xml", "");
    empty.file("misc/metadata.xml", "   ");
    const OdbDesign e = open_ok(empty);
    EXPECT_FALSE(e.stackup);
    EXPECT_FALSE(e.metadata);
    // Each empty file gives one finding, and the stackup.xml finding comes before the metadata.xml
    // one.
    ASSERT_EQ(e.findings.size(), 2u);
    EXPECT_EQ(e.findings[0].file, "matrix/stackup.xml");
    EXPECT_EQ(e.findings[1].file, "misc/metadata.xml");
}

// [SECTION] Attribute definitions and checks

TEST(DesignOpen, SeveralAttributeDefinitionFiles) {
    DesignBuilder b = minimal_design();
    b.file("misc/sysattr", "UNITS=MM\nTEXT {\nNAME=.sys_text\n}\n");
    b.file("misc/sysattr.dfm", "UNITS=MM\nINTEGER {\nNAME=.dfm_count\nMIN_VAL=0\nMAX_VAL=10\n}\n");
    // Only misc/sysattr, misc/sysattr.dfm and misc/userattr are definition files here; sysattrx
    // and notes.txt are neither read as definitions nor listed as other files.
    b.file("misc/sysattrx", "TEXT {\nNAME=.ignored\n}\n");
    b.file("misc/userattr", "UNITS=MM\nBOOLEAN {\nNAME=my_flag\n}\n");
    b.file("misc/notes.txt", "not a definition file");
    // Each value tests one rule: 11 is above MAX_VAL 10, maybe is not a boolean, .ignored is
    // defined only in the unread sysattrx, and no file declares the user attribute other.
    b.file("misc/attrlist", "UNITS=MM\n.sys_text=hello\n.dfm_count=11\nmy_flag=maybe\n.ignored=1\nother=2\n");
    const OdbDesign d = open_ok(b);
    std::vector<std::string> names;
    for (const auto& [name, file] : d.attr_definitions)
        names.push_back(name);
    // Definition files are keyed by their name after misc/ and come out in name order.
    EXPECT_EQ(names, (std::vector<std::string>{"sysattr", "sysattr.dfm", "userattr"}));
    ASSERT_EQ(d.attr_definitions.at("sysattr.dfm").definitions.size(), 1u);
    EXPECT_EQ(d.attr_definitions.at("userattr").definitions.at(0).name, "my_flag");
    EXPECT_TRUE(d.other_files.empty()); // misc/notes.txt is not one of them

    std::vector<std::string> ids;
    for (const Diagnostic& f : d.findings) {
        ids.push_back(std::string(f.id));
        EXPECT_EQ(f.file, "misc/attrlist");
    }
    // .sys_text passes; .dfm_count is out of range; my_flag is no yes/no word; .ignored is defined
    // nowhere that is read; other is an undeclared user attribute.
    EXPECT_EQ(ids, (std::vector<std::string>{"attr.out_of_range", "attr.bad_value", "attr.undefined",
                                             "attr.user_undefined"}));
}

TEST(DesignOpen, UnreadableDefinitionFileIsReportedUnderItsPath) {
    DesignBuilder b = minimal_design();
    // A read error in a definition file is reported under the path without .Z and leaves no
    // definitions.
    b.file("misc/userattr.Z", "bad");
    const OdbDesign d = open_ok(b);
    EXPECT_TRUE(d.attr_definitions.empty());
    ASSERT_EQ(d.findings.size(), 1u);
    EXPECT_EQ(d.findings[0].id, "model.unreadable");
    EXPECT_EQ(d.findings[0].file, "misc/userattr");
}

TEST(DesignOpen, RepeatedAttributeFindingsAreGroupedAndComeLast) {
    DesignBuilder b = minimal_design();
    std::string list = "UNITS=MM\n";
    for (int i = 0; i < 8; ++i)
        list += ".nowhere_" + std::to_string(i) + "=1\n";
    b.file("misc/attrlist", list);
    b.file("misc/last_save", "yesterday");
    b.file("symbols/s1/features", "");
    // The symbol's list has an entry but no UNITS, which gives the units.missing finding at index
    // 1.
    b.file("symbols/s1/attrlist", ".nowhere=1\n");
    const OdbDesign d = open_ok(b);
    // Nine findings in all: the bad date, the symbol's missing units, five attr.undefined from
    // misc/attrlist, the symbol's own attr.undefined, and the summary for misc/attrlist.
    ASSERT_EQ(d.findings.size(), 1u + 1u + 5u + 1u + 1u) << ::testing::PrintToString(describe(d.findings));
    EXPECT_EQ(d.findings[0].id, "last_save.bad_date");
    EXPECT_EQ(d.findings[1].id, "units.missing"); // the symbol's attrlist has entries but no UNITS
    EXPECT_EQ(d.findings[1].file, "symbols/s1/attrlist");
    for (int i = 2; i < 7; ++i) {
        EXPECT_EQ(d.findings[std::size_t(i)].id, "attr.undefined");
        EXPECT_EQ(d.findings[std::size_t(i)].file, "misc/attrlist");
    }
    // Grouping keeps each file's first five in order and puts the summaries after them.
    EXPECT_EQ(d.findings[7].file, "symbols/s1/attrlist");
    EXPECT_EQ(d.findings[8].file, "misc/attrlist");
    EXPECT_FALSE(d.findings[8].line);
    // Eight undefined attributes minus the five shown gives "3 more", and the summary has no line.
    EXPECT_NE(d.findings[8].message.find("3 more"), std::string::npos) << d.findings[8].message;
}

// [SECTION] Custom symbols and wheels

TEST(DesignOpen, CustomSymbols) {
    DesignBuilder b = minimal_design();
    b.file("symbols/Pad_A/attrlist", "UNITS=MM\n.comment=x\n");
    // A symbol folder with a features file has geometry even when that file is empty; a folder
    // with only an attrlist has none.
    b.file("symbols/round1/features", "UNITS=MM\n$0 r10\n#\nP 0 0 0 P 0 0\n");
    b.file("symbols/bad name/features", "");
    const OdbDesign d = open_ok(b);
    // Symbols come back in name order with lower-case names, so Pad_A is listed as pad_a, after
    // "bad name".
    ASSERT_EQ(d.symbols.size(), 3u);
    EXPECT_EQ(d.symbols[0].name, "bad name");
    EXPECT_TRUE(d.symbols[0].has_features);
    EXPECT_FALSE(d.symbols[0].attributes);
    EXPECT_EQ(d.symbols[1].name, "pad_a");
    EXPECT_FALSE(d.symbols[1].has_features);
    ASSERT_TRUE(d.symbols[1].attributes);
    EXPECT_EQ(d.symbols[1].attributes->entries.size(), 1u);
    EXPECT_EQ(d.symbols[2].name, "round1");
    EXPECT_TRUE(d.symbols[2].has_features);

    // The illegal folder name is reported first, without a line, and then the missing geometry of
    // pad_a as an error.
    ASSERT_EQ(d.findings.size(), 2u) << ::testing::PrintToString(describe(d.findings));
    EXPECT_EQ(d.findings[0].id, "name.illegal");
    EXPECT_EQ(d.findings[0].file, "symbols/bad name");
    EXPECT_FALSE(d.findings[0].line);
    EXPECT_EQ(
        with_files({d.findings[1]}),
        Lines{"E model.missing_file symbols/pad_a @- Custom shape pad_a has no geometry file; it cannot be "
              "drawn"});
}

TEST(DesignOpen, SymbolAttributesAreCheckedAsSymbolAttributes) {
    DesignBuilder b = minimal_design();
    // An attribute meant for components only: a Note under each attrlist that sets it.
    b.file("misc/userattr", "UNITS=MM\nTEXT {\nNAME=only_comp\nENTITY=COMP\n}\n");
    b.file("symbols/pad_a/attrlist", "UNITS=MM\nonly_comp=x\n");
    b.file("symbols/pad_a/features", "");
    // The wheel has an attrlist but no dcodes file, and that alone gives no finding.
    b.file("wheels/w1/attrlist", "UNITS=MM\nonly_comp=y\n");
    const OdbDesign d = open_ok(b);
    EXPECT_EQ(
        with_files(d.findings),
        (Lines{"N attr.entity symbols/pad_a/attrlist @2 Attribute only_comp is not meant for a symbol in "
               "the ODB++ specification; it was read anyway",
               "N attr.entity wheels/w1/attrlist @2 Attribute only_comp is not meant for a wheel in the "
               "ODB++ specification; it was read anyway"}));
}

TEST(DesignOpen, Wheels) {
    DesignBuilder b = minimal_design();
    b.file("wheels/w1/dcodes", "DCODE10 r10\nD11 r20\nDCODE12 s20 0.02 mirror\n");
    b.file("wheels/w1/attrlist", "UNITS=INCH\n");
    // An empty attrlist still gives the wheel its attributes, and it causes no units finding.
    b.file("wheels/empty/attrlist", "");
    const OdbDesign d = open_ok(b);
    // Wheels come back in name order, so empty comes before w1.
    ASSERT_EQ(d.wheels.size(), 2u);
    EXPECT_EQ(d.wheels[0].name, "empty");
    EXPECT_TRUE(d.wheels[0].dcodes.empty()); // no dcodes file and no finding
    EXPECT_TRUE(d.wheels[0].attributes);
    EXPECT_EQ(d.wheels[1].name, "w1");
    ASSERT_EQ(d.wheels[1].dcodes.size(), 2u);
    EXPECT_EQ(d.wheels[1].dcodes[1].number, 12u);
    EXPECT_TRUE(d.wheels[1].dcodes[1].mirror);
    EXPECT_EQ(with_files(d.findings),
              Lines{"W dcodes.syntax wheels/w1/dcodes @2 Could not read the aperture line \"D11 r20\""});
}

// [SECTION] Steps and other files

TEST(DesignOpen, StepFoldersAgainstTheMatrix) {
    DesignBuilder b;
    // The step names PCB, Panel and array are matched to their folders without regard to case.
    b.matrix({"PCB", "Panel", "array"}, {{"TOP"}});
    b.file("misc/info", test::info_text());
    b.file("fonts/standard", test::font_text());
    b.step_header("pcb");              // upper case in the matrix, lower case on disk
    b.file("steps/Array/stephdr", ""); // folder case does not matter either
    // Panel has a folder but no stephdr, so its header is reported missing. panel2 has a header
    // but is not a matrix step, so it is reported as an orphan and ignored.
    b.file("steps/panel/profile", "");
    b.step_header("panel2");
    const OdbDesign d = open_ok(b);
    EXPECT_EQ(
        with_files(d.findings),
        (Lines{"E model.missing_file steps/panel/stephdr @- Step Panel has no header file (stephdr), so "
               "its origin and panel repeats are unknown",
               "W model.orphan_step steps/panel2 @- Folder panel2 is not a step listed in the layer table; "
               "it was ignored"}));
}

TEST(DesignOpen, EveryStepFolderIsAnOrphanWithoutMatrixSteps) {
    DesignBuilder b = minimal_design();
    // With no matrix steps, the design gives a no_steps error, and the minimal design's pcb folder
    // becomes an orphan.
    b.matrix({}, {{"TOP"}});
    const OdbDesign d = open_ok(b);
    EXPECT_EQ(
        describe(d.findings),
        (Lines{"E matrix.no_steps @- The layer table (matrix) defines no steps, so there is no board to show",
               "W model.orphan_step @- Folder pcb is not a step listed in the layer table; it was ignored"}));
}

TEST(DesignOpen, OtherFilesAreListedNotRead) {
    DesignBuilder b = minimal_design();
    b.file("input/readme.txt", "x");
    // Other files are not read, so neither the binary bytes nor the uncompressed .Z give a
    // finding.
    b.file("user/Notes/a.txt", "\xff\xfe binary");
    b.file("ext/vendor.dat.Z", "not really compressed");
    b.file("misc/notes.txt", "x");
    b.file("inputs/no.txt", "x");
    const OdbDesign d = open_ok(b);
    EXPECT_EQ(d.other_files,
              (std::vector<std::string>{"ext/vendor.dat", "input/readme.txt", "user/notes/a.txt"}));
    EXPECT_EQ(describe(d.findings), Lines{});
}

} // namespace
} // namespace tarvek::odb
