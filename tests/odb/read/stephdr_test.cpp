/*
 * Checks how read_stephdr turns a step header's KEY=VALUE text into a StepHeader and which
 * findings it adds to a Diagnostics list. Each test feeds text through the local read helper,
 * which also checks that every finding names kPath. The tests then compare the header's fields and
 * the findings, rendered by describe as "level id @line message". The cases cover the fallback to
 * the design's units, number and count parsing, later settings replacing earlier ones, the split
 * of unknown keys into online and other, and STEP-REPEAT blocks. They also cover the order of
 * findings, CRLF input, the parsing helpers and the capping of repeated findings.
 */
#include "odb/read/stephdr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/text.h"
#include "odb/read/read_test_support.h"
#include "odb/text/findings.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

// The file name given to the reader; read expects every finding's file field to equal it.
constexpr std::string_view kPath = "steps/pcb/stephdr";
// The rendered units.missing finding; "@-" in place of a line number means the finding carries no
// line.
const std::string kMissingUnits =
    "W units.missing @- This file does not say whether it uses millimetres or inches; "
    "the units of the whole design were used";

// Keeps the parsed header together with the findings it produced, so a test can check both from
// one call.
struct Read {
    StepHeader header;
    Diagnostics findings;
};

// The design units default to millimetres, and nullopt stands for a design whose units are
// unknown. The loop adds a failure for any finding whose file is not kPath.
Read read(std::string_view text, std::optional<FileUnits> design = FileUnits::Mm) {
    Read r;
    r.header = read_stephdr(text, kPath, design, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

// UNITS=MM on line 1, the body from line 2.
Read read_body(std::string_view body) {
    return read("UNITS=MM\n" + std::string(body));
}

TEST(StepHeader, EmptyFileGivesDefaultsAndTheMissingUnitsFinding) {
    // Runs once with the design in millimetres and once with no design units.
    for (const auto design : {std::optional<FileUnits>(FileUnits::Mm), std::optional<FileUnits>()}) {
        const auto r = read("", design);
        StepHeader expected;
        expected.units = design.value_or(FileUnits::Inch);
        EXPECT_EQ(r.header, expected);
        EXPECT_FALSE(r.header.id);
        EXPECT_FALSE(r.header.top_active);
        EXPECT_EQ(describe(r.findings), Lines{kMissingUnits});
    }
}

// Every known key appears once, and UNITS=INCH wins over the millimetre design default. Values
// such as "3." and ".3" read as 3.0 and 0.3.
TEST(StepHeader, RealHeader) {
    const auto r = read("UNITS=INCH\nX_DATUM=0.5\nY_DATUM=-1.25\nX_ORIGIN=2\nY_ORIGIN=3.\n"
                        "TOP_ACTIVE=0.1\nBOTTOM_ACTIVE=0.2\nRIGHT_ACTIVE=.3\nLEFT_ACTIVE=0\n"
                        "AFFECTING_BOM=BOM\nAFFECTING_BOM_CHANGED=0\nID=5\n");
    const StepHeader& h = r.header;
    // Google Test evaluates the streamed message only when the expectation fails, and findings is
    // then non-empty, so element 0 exists.
    EXPECT_TRUE(r.findings.empty()) << describe(r.findings)[0];
    EXPECT_EQ(h.units, FileUnits::Inch);
    EXPECT_EQ(h.x_datum, 0.5);
    EXPECT_EQ(h.y_datum, -1.25);
    EXPECT_EQ(h.x_origin, 2.0);
    EXPECT_EQ(h.y_origin, 3.0);
    EXPECT_EQ(h.top_active, 0.1);
    EXPECT_EQ(h.bottom_active, 0.2);
    EXPECT_EQ(h.right_active, 0.3);
    EXPECT_EQ(h.left_active, 0.0);
    EXPECT_EQ(h.affecting_bom, "BOM");
    EXPECT_EQ(h.affecting_bom_changed, false);
    EXPECT_EQ(h.id, 5u);
    EXPECT_TRUE(h.online.empty());
    EXPECT_TRUE(h.other.empty());
    EXPECT_TRUE(h.repeats.empty());
}

TEST(StepHeader, Units) {
    // The first UNITS counts, in any case; later ones are not looked at.
    EXPECT_EQ(read("units=inch\nUNITS=MM\n").header.units, FileUnits::Inch);
    // The second UNITS line is never looked at, so its bad value adds no finding.
    EXPECT_TRUE(read("units=inch\nUNITS=bad\n").findings.empty());
    // An unknown word: the design's units, reported without a line.
    auto r = read("UNITS=MICRON\n", FileUnits::Mm);
    EXPECT_EQ(r.header.units, FileUnits::Mm);
    EXPECT_EQ(describe(r.findings),
              Lines{"E units.invalid @- Unknown units \"MICRON\" (expected MM or INCH); the "
                    "units of the whole design were used"});
    r = read("X_DATUM=1\n", std::nullopt);
    EXPECT_EQ(r.header.units, FileUnits::Inch);
    EXPECT_EQ(describe(r.findings), Lines{kMissingUnits});
    // A UNITS inside a block is not the header's.
    r = read("STEP-REPEAT {\nNAME=a\nNX=1\nNY=1\nUNITS=INCH\n}\n", FileUnits::Mm);
    EXPECT_EQ(r.header.units, FileUnits::Mm);
    EXPECT_EQ(describe(r.findings), Lines{kMissingUnits});
}

TEST(StepHeader, LengthValues) {
    // One X_DATUM value, the double expected in the header and whether a bad_number warning is
    // expected.
    struct Case {
        std::string value;
        double read;  // stored X_DATUM
        bool finding; // stephdr.bad_number
    };
    // Empty or blank values give 0 silently, and an underflow such as 1e-400 also gives 0
    // silently. Infinities, NaN, the overflow 1e400, a comma, hex, a lone sign or two numbers all
    // give 0 plus a warning.
    const std::vector<Case> cases = {
        {"1.5", 1.5, false},      {"", 0.0, false},       {"  ", 0.0, false},      {".5", 0.5, false},
        {"5.", 5.0, false},       {"+2", 2.0, false},     {"-0.25", -0.25, false}, {"1e3", 1000.0, false},
        {"2.5E-1", 0.25, false},  {"1e-400", 0.0, false}, {"abc", 0.0, true},      {"inf", 0.0, true},
        {"-Infinity", 0.0, true}, {"nan", 0.0, true},     {"1e400", 0.0, true},    {"1,5", 0.0, true},
        {".", 0.0, true},         {"-", 0.0, true},       {"0x10", 0.0, true},     {"1 2", 0.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Lower-case keys are read as their upper-case forms; the message keeps the key as written.
        const auto r = read_body("x_datum=" + c.value + "\n");
        EXPECT_EQ(r.header.x_datum, c.read);
        Lines expected;
        if (c.finding)
            expected.push_back(
                "W stephdr.bad_number @2 Step header value x_datum should be a number, but is \"" +
                std::string(trim_ascii(c.value)) + "\"");
        EXPECT_EQ(describe(r.findings), expected);
    }
}

TEST(StepHeader, LaterSettingWinsEvenWhenUnreadable) {
    auto r = read_body("TOP_ACTIVE=0.1\nTOP_ACTIVE=x\nX_DATUM=2\nX_DATUM=abc\nY_ORIGIN=3\nY_ORIGIN=\n"
                       "LEFT_ACTIVE=1\nLEFT_ACTIVE=\n");
    EXPECT_FALSE(r.header.top_active);
    EXPECT_EQ(r.header.x_datum, 0.0);
    EXPECT_EQ(r.header.y_origin, 0.0);
    EXPECT_FALSE(r.header.left_active);
    EXPECT_EQ(
        describe(r.findings),
        (Lines{"W stephdr.bad_number @3 Step header value TOP_ACTIVE should be a number, but is \"x\"",
               "W stephdr.bad_number @5 Step header value X_DATUM should be a number, but is \"abc\""}));
    // A good value after an unreadable one wins, and for text fields the last line wins.
    r = read_body("RIGHT_ACTIVE=x\nRIGHT_ACTIVE=0.4\nAFFECTING_BOM=a\nAFFECTING_BOM=b\n");
    EXPECT_EQ(r.header.right_active, 0.4);
    EXPECT_EQ(r.header.affecting_bom, "b");
}

TEST(StepHeader, Id) {
    // An ID value and the optional 64-bit number expected from it.
    struct Case {
        std::string value;
        std::optional<std::uint64_t> id;
    };
    // A leading plus and surrounding blanks are accepted. A sign, a fraction or a value past
    // 18446744073709551615 (the uint64 maximum) leaves no ID, and no case adds a finding.
    const std::vector<Case> cases = {
        {"42", 42},
        {"+42", 42},
        {" 7 ", 7},
        {"-1", std::nullopt},
        {"4x", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1.0", std::nullopt},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto r = read_body("ID=" + c.value + "\n");
        EXPECT_EQ(r.header.id, c.id);
        EXPECT_TRUE(r.findings.empty());
    }
    // A later unreadable ID clears an earlier one.
    EXPECT_FALSE(read_body("ID=3\nID=x\n").header.id);
}

// "yes" reads as true and "N" as false. A word the reader does not recognise, such as "maybe",
// sets the flag to false without a finding, even after an earlier "1".
TEST(StepHeader, BomChangedFlag) {
    EXPECT_EQ(read_body("AFFECTING_BOM_CHANGED=yes\n").header.affecting_bom_changed, true);
    EXPECT_EQ(read_body("AFFECTING_BOM_CHANGED=N\n").header.affecting_bom_changed, false);
    const auto r = read_body("AFFECTING_BOM_CHANGED=1\nAFFECTING_BOM_CHANGED=maybe\n");
    EXPECT_FALSE(r.header.affecting_bom_changed);
    EXPECT_TRUE(r.findings.empty());
}

TEST(StepHeader, OnlineAndOtherSettingsKeepTheirKeysAsWritten) {
    // Keys starting ONLINE_, DRC_ or NET_ in any case go to online, while ONLINEX (no underscore)
    // and FOO go to other. Both lists keep their file order and any empty values.
    const auto r =
        read_body("ONLINE_DRC_MODE=DISABLED\ndrc_x=1\nFOO=bar baz\nNet_y=\nONLINEX=2\nONLINE_DRC_NAME=\n");
    EXPECT_EQ(
        r.header.online,
        (TextPairs{{"ONLINE_DRC_MODE", "DISABLED"}, {"drc_x", "1"}, {"Net_y", ""}, {"ONLINE_DRC_NAME", ""}}));
    EXPECT_EQ(r.header.other, (TextPairs{{"FOO", "bar baz"}, {"ONLINEX", "2"}}));
    EXPECT_TRUE(r.findings.empty());
}

TEST(StepHeader, PanelRepeat) {
    const auto r = read_body("STEP-REPEAT {\n"      // 2
                             "  NAME= pcb \n"       // 3
                             "  X=1.5\n  Y=-2\n"    // 4, 5
                             "  DX=30\n  DY=40.5\n" // 6, 7
                             "  NX=3\n  NY=+2\n"    // 8, 9
                             "  ANGLE=90\n"         // 10
                             "  FLIP=yes\n  MIRROR=N\n"
                             "  LAYER=top\n"
                             "  NESTED {\n  A=1\n  }\n"
                             "  x=99\n" // a second X: the first counts, not kept in other
                             "}\n"
                             "step-repeat {\nNAME=coupon\nNX=0\nNY=1\nFLIP=maybe\nMIRROR=y\n}\n");
    EXPECT_TRUE(r.findings.empty()) << describe(r.findings)[0];
    ASSERT_EQ(r.header.repeats.size(), 2u);
    const StepRepeat& a = r.header.repeats[0];
    // NAME is trimmed of its surrounding blanks.
    EXPECT_EQ(a.name, "pcb");
    EXPECT_EQ(a.x, 1.5);
    EXPECT_EQ(a.y, -2.0);
    EXPECT_EQ(a.dx, 30.0);
    EXPECT_EQ(a.dy, 40.5);
    EXPECT_EQ(a.nx, 3u);
    // "+2" is accepted as a count.
    EXPECT_EQ(a.ny, 2u);
    EXPECT_EQ(a.angle, 90.0);
    EXPECT_TRUE(a.flip);
    EXPECT_FALSE(a.mirror);
    // A repeat records the line of its opening "STEP-REPEAT {", not the line of any of its
    // settings.
    EXPECT_EQ(a.line, 2u);
    // Unknown settings go to other, but the NESTED block and the repeated x do not.
    EXPECT_EQ(a.other, (TextPairs{{"LAYER", "top"}}));
    const StepRepeat& b = r.header.repeats[1];
    EXPECT_EQ(b.name, "coupon");
    // A count of 0 is kept as given, without a finding.
    EXPECT_EQ(b.nx, 0u);
    EXPECT_EQ(b.ny, 1u);
    EXPECT_EQ(b.x, 0.0);
    EXPECT_EQ(b.angle, 0.0);
    EXPECT_FALSE(b.flip);
    // "maybe" reads as false and "y" reads as true.
    EXPECT_TRUE(b.mirror);
    EXPECT_EQ(b.line, 19u);
    EXPECT_TRUE(b.other.empty());
}

TEST(StepHeader, PanelRepeatWithoutName) {
    // Covers no NAME line, an empty NAME, a blank NAME and a lowercase key with a tab value.
    for (const std::string name : {"", "NAME=\n", "NAME=   \n", "name=\t\n"}) {
        SCOPED_TRACE(name);
        // Dropping the block also drops the findings its bad NX, NY and X would have caused, so
        // only the name error remains.
        const auto r = read_body("STEP-REPEAT {\n" + name + "NX=x\nNY=-1\nX=abc\n}\n");
        EXPECT_TRUE(r.header.repeats.empty());
        EXPECT_EQ(describe(r.findings),
                  Lines{"E stephdr.repeat_name @2 A panel repeat (STEP-REPEAT) does not name the step to "
                        "repeat; it was ignored"});
    }
}

TEST(StepHeader, PanelRepeatCounts) {
    struct Case {
        // The case gives the NX setting, the count expected in the repeat, and the quoted value
        // expected in the error.
        std::string setting; // the NX line, or nothing
        std::uint32_t nx;
        std::string shown; // the quoted value in the finding; empty for none
    };
    // A missing or empty NX gives 1 plus an error quoting "". Zero and +7 are kept without a
    // finding. 4294967295 fits 32 bits, while 4294967296, -1, 2.0 and a lone "+" fall back to 1
    // with an error.
    const std::vector<Case> cases = {
        {"", 1, "\"\""},
        {"NX=\n", 1, "\"\""},
        {"NX=0\n", 0, ""},
        {"nx=+7\n", 7, ""},
        {"NX=4294967295\n", 4294967295u, ""},
        {"NX=4294967296\n", 1, "\"4294967296\""},
        {"NX=-1\n", 1, "\"-1\""},
        {"NX=2.0\n", 1, "\"2.0\""},
        {"NX=+\n", 1, "\"+\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const auto r = read_body("STEP-REPEAT {\nNAME=pcb\n" + c.setting + "NY=2\n}\n");
        ASSERT_EQ(r.header.repeats.size(), 1u);
        EXPECT_EQ(r.header.repeats[0].nx, c.nx);
        EXPECT_EQ(r.header.repeats[0].ny, 2u);
        Lines expected;
        if (!c.shown.empty())
            expected.push_back("E stephdr.bad_number @2 Panel repeat of pcb: NX should be a count, but is " +
                               c.shown);
        EXPECT_EQ(describe(r.findings), expected);
    }
}

TEST(StepHeader, PanelRepeatFindingsInOrder) {
    // Numbers at their settings' lines with the key in capitals; counts at the block's line.
    const auto r = read_body("STEP-REPEAT {\n" // 2
                             "NAME=panel_a\n"  // 3
                             "angle=north\n"   // 4
                             "dx=1e999\n"      // 5
                             "x=?\n"           // 6
                             "NY=many\n"       // 7
                             "}\n"
                             "REPEAT {\nNAME=x\n}\n"); // 9
    ASSERT_EQ(r.header.repeats.size(), 1u);
    const StepRepeat& p = r.header.repeats[0];
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.dx, 0.0);
    EXPECT_EQ(p.angle, 0.0);
    // No NX line and an unreadable NY both leave a count of 1.
    EXPECT_EQ(p.nx, 1u);
    EXPECT_EQ(p.ny, 1u);
    EXPECT_EQ(describe(r.findings),
              (Lines{
                  "W stephdr.bad_number @6 Step header value X should be a number, but is \"?\"",
                  "W stephdr.bad_number @5 Step header value DX should be a number, but is \"1e999\"",
                  "W stephdr.bad_number @4 Step header value ANGLE should be a number, but is \"north\"",
                  "E stephdr.bad_number @2 Panel repeat of panel_a: NX should be a count, but is \"\"",
                  "E stephdr.bad_number @2 Panel repeat of panel_a: NY should be a count, but is \"many\"",
                  "W stephdr.unknown_array @9 Unknown block REPEAT in the step header; it was ignored",
              }));
}

TEST(StepHeader, StructuredFindingsComeFirst) {
    const auto r = read("X_DATUM=abc\nnot a setting\nUNITS=MM\n}\n");
    EXPECT_EQ(
        describe(r.findings),
        (Lines{"W structured.syntax @2 Expected a KEY=VALUE line, found \"not a setting\"; it was ignored",
               "W structured.unbalanced @4 A closing '}' has no matching block start",
               "W stephdr.bad_number @1 Step header value X_DATUM should be a number, but is \"abc\""}));
}

TEST(StepHeader, CarriageReturnLineEnds) {
    const auto r =
        read("UNITS=INCH\r\nX_DATUM=0.0000\r\n\r\nSTEP-REPEAT {\r\nNAME=pcb\r\nNX=2\r\nNY=1\r\n}\r\n");
    EXPECT_TRUE(r.findings.empty());
    ASSERT_EQ(r.header.repeats.size(), 1u);
    EXPECT_EQ(r.header.repeats[0].name, "pcb");
    EXPECT_EQ(r.header.repeats[0].line, 4u);
}

TEST(StepHeader, Helpers) {
    Diagnostics findings;
    // The value is trimmed. An empty value gives no number and no finding, and "nan" gives no
    // number and a warning at the line passed in.
    EXPECT_EQ(parse_stephdr_number(kPath, " 2.5 ", "K", 3, findings), 2.5);
    EXPECT_FALSE(parse_stephdr_number(kPath, "", "K", 3, findings));
    EXPECT_TRUE(findings.empty());
    EXPECT_FALSE(parse_stephdr_number(kPath, "nan", "K", 3, findings));
    EXPECT_EQ(describe(findings),
              Lines{"W stephdr.bad_number @3 Step header value K should be a number, but is \"nan\""});

    StructuredBlock block{"STEP-REPEAT", 7, {}};
    block.items.push_back(StructuredItem{StructuredSetting{"dy", "4", 8}});
    block.items.push_back(StructuredItem{StructuredSetting{"NY", "x", 9}});
    findings.clear();
    // The lowercase key dy is matched by "DY", and a missing DX reads as 0.0.
    EXPECT_EQ(repeat_number(block, "DY", kPath, findings), 4.0);
    EXPECT_EQ(repeat_number(block, "DX", kPath, findings), 0.0);
    EXPECT_EQ(parse_repeat_count(block, "NY", "pcb", kPath, findings), 1u);
    EXPECT_EQ(describe(findings),
              Lines{"E stephdr.bad_number @7 Panel repeat of pcb: NY should be a count, but is \"x\""});
}

TEST(StepHeader, RepeatedProblemsAreSummedUp) {
    std::string text = "UNITS=MM\n";
    // Five more of the same warning than kFindingGroupLimit allows.
    const std::uint64_t n = kFindingGroupLimit + 5;
    for (std::uint64_t i = 0; i < n; ++i)
        text += "X_DATUM=bad\n";
    const auto r = read(text);
    // The excess collapses into one trailing summary finding, which keeps the group's id and whose
    // message comes from more_messages_text with the excess count.
    ASSERT_EQ(r.findings.size(), kFindingGroupLimit + 1);
    EXPECT_EQ(r.findings.back().id, "stephdr.bad_number");
    EXPECT_EQ(r.findings.back().message, more_messages_text(5));
}

} // namespace
} // namespace tarvek::odb
