#include "odb/read/tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odb/read/read_test_support.h"
#include "odb/text/findings.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

constexpr std::string_view kPath = "steps/pcb/layers/drill/tools";

struct Read {
    LayerTools tools;
    Diagnostics findings;
};

// Unlike the step header tests, the design units default to inches here.
Read read(std::string_view text, std::optional<FileUnits> design = FileUnits::Inch) {
    Read r;
    r.tools = read_tools(text, kPath, design, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

// UNITS=MM on line 1, the body from line 2.
Read read_body(std::string_view body) {
    return read("UNITS=MM\n" + std::string(body));
}

// One TOOLS block starting at line 2 with the given settings.
Read read_tool(std::string_view settings) {
    return read_body("TOOLS {\n" + std::string(settings) + "}\n");
}

TEST(DrillTools, RealFile) {
    const auto r = read("UNITS=INCH\nTHICKNESS=80.8\nUSER_PARAMS=\n"
                        "TOOLS {\n    NUM=1\n    TYPE=VIA\n    TYPE2=STANDARD\n    MIN_TOL=0\n    MAX_TOL=3\n"
                        "    BIT=\n    FINISH_SIZE=10\n    DRILL_SIZE=10\n}\n\n"
                        "TOOLS {\n    NUM=2\n    TYPE=NON_PLATED\n    MIN_TOL=0\n    MAX_TOL=0\n"
                        "    BIT= B7 \n    FINISH_SIZE=-1\n    DRILL_SIZE=5\n}\n",
                        FileUnits::Mm);
    EXPECT_TRUE(r.findings.empty()) << describe(r.findings)[0];
    EXPECT_EQ(r.tools.units, FileUnits::Inch);
    EXPECT_EQ(r.tools.thickness, 80.8);
    EXPECT_FALSE(r.tools.user_params);
    ASSERT_EQ(r.tools.tools.size(), 2u);
    // Fields left unset here must still match the parsed tool's defaults.
    DrillTool a;
    a.number = 1;
    a.type.type = DrillToolType::Via;
    a.max_tol = 3;
    a.finish_size = 10;
    a.drill_size = 10;
    a.line = 4;
    EXPECT_EQ(r.tools.tools[0], a);
    DrillTool b;
    b.number = 2;
    b.type.type = DrillToolType::NonPlated;
    b.bit = "B7";
    b.finish_size = -1;
    b.drill_size = 5;
    b.line = 15;
    EXPECT_EQ(r.tools.tools[1], b);
}

TEST(DrillTools, MinimalBlockGetsTheDefaults) {
    // Lowercase keys and values are accepted. The defaults are sub-type STANDARD, finish size -1,
    // zero tolerances, an empty bit and no drill size.
    const auto r = read_body("tools {\nnum=3\ntype=plated\n}\n");
    EXPECT_TRUE(r.findings.empty());
    ASSERT_EQ(r.tools.tools.size(), 1u);
    const DrillTool& t = r.tools.tools[0];
    EXPECT_EQ(t.number, 3u);
    EXPECT_EQ(t.type, (DrillToolType{DrillToolType::Plated, ""}));
    EXPECT_EQ(t.sub_type, "STANDARD");
    EXPECT_EQ(t.finish_size, -1.0);
    EXPECT_EQ(t.min_tol, 0.0);
    EXPECT_EQ(t.max_tol, 0.0);
    EXPECT_EQ(t.bit, "");
    EXPECT_FALSE(t.drill_size);
    EXPECT_TRUE(t.other.empty());
    EXPECT_EQ(t.line, 2u);
}

TEST(DrillTools, TypesAndSubTypes) {
    // The case gives the TYPE and TYPE2 lines, the expected type and sub-type, and the expected
    // findings.
    struct Case {
        std::string settings;
        DrillToolType type;
        std::string sub_type;
        Lines findings;
    };
    const std::string t2 = "W tools.type2 @2 Drill tool 5: sub-type ";
    // Values are upper-cased and trimmed, and an empty TYPE2 becomes STANDARD. LASER and PHOTO fit
    // VIA, and PRESS_FIT fits PLATED; a mismatch is warned about but keeps its sub-type. An
    // unknown or missing type becomes Other with its upper-cased text.
    const std::vector<Case> cases = {
        {"TYPE=VIA\nTYPE2=LASER\n", {DrillToolType::Via, ""}, "LASER", {}},
        {"TYPE=via\nTYPE2=photo\n", {DrillToolType::Via, ""}, "PHOTO", {}},
        {"TYPE=PLATED\nTYPE2=PRESS_FIT\n", {DrillToolType::Plated, ""}, "PRESS_FIT", {}},
        {"TYPE= Non_Plated \nTYPE2=\n", {DrillToolType::NonPlated, ""}, "STANDARD", {}},
        {"TYPE=PLATED\nTYPE2=LASER\n",
         {DrillToolType::Plated, ""},
         "LASER",
         {t2 + "LASER does not fit its type"}},
        {"TYPE=NON_PLATED\nTYPE2=press_fit\n",
         {DrillToolType::NonPlated, ""},
         "PRESS_FIT",
         {t2 + "PRESS_FIT does not fit its type"}},
        {"TYPE=VIA\nTYPE2=PRESS_FIT\n",
         {DrillToolType::Via, ""},
         "PRESS_FIT",
         {t2 + "PRESS_FIT does not fit its type"}},
        // An unknown type takes any sub-type without a second finding.
        {"TYPE=blind\nTYPE2=WHATEVER\n",
         {DrillToolType::Other, "BLIND"},
         "WHATEVER",
         {"W tools.type @2 Drill tool 5 has type \"BLIND\"; expected PLATED, NON_PLATED or VIA"}},
        {"TYPE2=LASER\n",
         {DrillToolType::Other, ""},
         "LASER",
         {"W tools.type @2 Drill tool 5 has type \"\"; expected PLATED, NON_PLATED or VIA"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        const auto r = read_tool("NUM=5\n" + c.settings);
        ASSERT_EQ(r.tools.tools.size(), 1u);
        EXPECT_EQ(r.tools.tools[0].type, c.type);
        EXPECT_EQ(r.tools.tools[0].sub_type, c.sub_type);
        EXPECT_EQ(describe(r.findings), c.findings);
    }
}

TEST(DrillTools, Numbers) {
    struct Case {
        std::string num; // the NUM line, or nothing
        std::optional<std::uint32_t> number;
    };
    // NUM must fit 32 bits and may have a plus sign and blanks. A minus sign, letters, a missing
    // or empty value, a fraction, or 4294967296 all leave no number.
    const std::vector<Case> cases = {
        {"NUM=+7\n", 7},  {"num= 12 \n", 12}, {"NUM=4294967295\n", 4294967295u},
        {"NUM=-1\n", {}}, {"NUM=abc\n", {}},  {"", {}},
        {"NUM=\n", {}},   {"NUM=1.0\n", {}},  {"NUM=4294967296\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.num);
        // A block without a number is skipped entirely: its bad TYPE and sizes are not reported.
        const auto r = read_tool(c.num + "TYPE=VIA\nFINISH_SIZE=x\nTYPE2=bogus\n");
        if (c.number) {
            ASSERT_EQ(r.tools.tools.size(), 1u);
            EXPECT_EQ(r.tools.tools[0].number, *c.number);
        } else {
            EXPECT_TRUE(r.tools.tools.empty());
            EXPECT_EQ(describe(r.findings),
                      Lines{"E tools.no_num @2 A drill tool has no valid number; it was ignored"});
        }
    }
}

TEST(DrillTools, Sizes) {
    struct Case {
        std::string value;
        double finish;
        bool finding;
    };
    const std::vector<Case> cases = {
        {"12.5", 12.5, false}, {"1e-3", 0.001, false}, {"", -1.0, false},    {" ", -1.0, false},
        {"+.5", 0.5, false},   {"-1", -1.0, false},    {"inf", -1.0, true},  {"NaN", -1.0, true},
        {"x", -1.0, true},     {"1e999", -1.0, true},  {"1..2", -1.0, true}, {"3 mil", -1.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const auto r = read_tool("NUM=1\nTYPE=PLATED\nFINISH_SIZE=" + c.value + "\n");
        ASSERT_EQ(r.tools.tools.size(), 1u);
        EXPECT_EQ(r.tools.tools[0].finish_size, c.finish);
        Lines expected;
        if (c.finding)
            expected.push_back(
                "W tools.bad_number @5 Drill tool value FINISH_SIZE should be a number, but is \"" + c.value +
                "\"");
        EXPECT_EQ(describe(r.findings), expected);
    }
}

TEST(DrillTools, FindingsInOrder) {
    // Within one block, the sub-type warning at the block line comes first, then the size warnings
    // in the order FINISH, MIN, MAX, DRILL, whatever their file order. Later blocks follow in file
    // order, and the duplicate error comes last with no line. The block without NUM is dropped,
    // but the duplicate tool 1 is kept.
    const auto r = read_body("TOOLS {\n"        // 2
                             "drill_size=big\n" // 3
                             "max_tol=?\n"      // 4
                             "NUM=1\n"
                             "min_tol=-\n" // 6
                             "TYPE=VIA\nTYPE2=PRESS_FIT\n"
                             "finish_size=wide\n" // 9
                             "}\n"
                             "TOOLS {\nNUM=2\nTYPE=PLATED\n}\n" // 11
                             "TOOLS {\nTYPE=PLATED\n}\n"        // 15
                             "TOOLS {\nNUM=1\nTYPE=bad\n}\n");  // 18
    ASSERT_EQ(r.tools.tools.size(), 3u);
    // Every unreadable size of the first tool falls back to its default.
    const DrillTool& t = r.tools.tools[0];
    EXPECT_EQ(t.min_tol, 0.0);
    EXPECT_EQ(t.max_tol, 0.0);
    EXPECT_EQ(t.finish_size, -1.0);
    EXPECT_FALSE(t.drill_size);
    EXPECT_EQ(describe(r.findings),
              (Lines{
                  "W tools.type2 @2 Drill tool 1: sub-type PRESS_FIT does not fit its type",
                  "W tools.bad_number @9 Drill tool value FINISH_SIZE should be a number, but is \"wide\"",
                  "W tools.bad_number @6 Drill tool value MIN_TOL should be a number, but is \"-\"",
                  "W tools.bad_number @4 Drill tool value MAX_TOL should be a number, but is \"?\"",
                  "W tools.bad_number @3 Drill tool value DRILL_SIZE should be a number, but is \"big\"",
                  "E tools.no_num @15 A drill tool has no valid number; it was ignored",
                  "W tools.type @18 Drill tool 1 has type \"BAD\"; expected PLATED, NON_PLATED or VIA",
                  "E tools.duplicate @- Two drill tools have the same number",
              }));
}

TEST(DrillTools, DuplicateNumbersAreReportedOnceAndKept) {
    // Two numbers are each used twice, yet only one duplicate error is added, and all four tools
    // remain.
    const auto r =
        read_body("TOOLS {\nNUM=1\nTYPE=VIA\n}\nTOOLS {\nNUM=2\nTYPE=VIA\n}\nTOOLS {\nNUM=1\nTYPE=VIA\n}\n"
                  "TOOLS {\nNUM=2\nTYPE=VIA\n}\n");
    EXPECT_EQ(r.tools.tools.size(), 4u);
    EXPECT_EQ(describe(r.findings), Lines{"E tools.duplicate @- Two drill tools have the same number"});
}

TEST(DrillTools, OtherSettingsAndTopLevel) {
    // Thickness and user parameters are trimmed; the user parameters keep everything after the
    // first '=', so "a=b" survives. The FOO block's NUM creates no tool. In the tool, bit is
    // recognised in lowercase, unknown settings keep their keys and order, and the INNER block is
    // dropped.
    const auto r = read("UNITS=MM\nthickness= 1.6 \nuser_params= a=b \nFOO {\nNUM=9\n}\n"
                        "TOOLS {\nNUM=1\nTYPE=VIA\nUSER_DEF=7\nbit=B2\nEMPTY=\nINNER {\nQ=1\n}\nZ=last\n}\n");
    EXPECT_TRUE(r.findings.empty()) << describe(r.findings)[0];
    EXPECT_EQ(r.tools.units, FileUnits::Mm);
    EXPECT_EQ(r.tools.thickness, 1.6);
    EXPECT_EQ(r.tools.user_params, "a=b");
    // Blocks of other names are ignored without a finding.
    ASSERT_EQ(r.tools.tools.size(), 1u);
    EXPECT_EQ(r.tools.tools[0].bit, "B2");
    EXPECT_EQ(r.tools.tools[0].other, (TextPairs{{"USER_DEF", "7"}, {"EMPTY", ""}, {"Z", "last"}}));

    // Unreadable or infinite thickness: none, without a finding.
    for (const std::string t : {"THICKNESS=x\n", "THICKNESS=inf\n", "THICKNESS=\n", ""}) {
        SCOPED_TRACE(t);
        const auto u = read_body(t);
        EXPECT_FALSE(u.tools.thickness);
        EXPECT_TRUE(u.findings.empty());
    }
}

TEST(DrillTools, Units) {
    // With no UNITS line the Mm design units are used, with a lineless units.missing warning.
    auto r = read("TOOLS {\nNUM=1\nTYPE=VIA\n}\n", FileUnits::Mm);
    EXPECT_EQ(r.tools.units, FileUnits::Mm);
    EXPECT_EQ(
        describe(r.findings),
        Lines{"W units.missing @- This file does not say whether it uses millimetres or inches; the units of "
              "the whole design were used"});
    // An unknown word with no design units falls back to inches and adds an error.
    r = read("UNITS=mils\n", std::nullopt);
    EXPECT_EQ(r.tools.units, FileUnits::Inch);
    EXPECT_EQ(describe(r.findings),
              Lines{"E units.invalid @- Unknown units \"mils\" (expected MM or INCH); the "
                    "units of the whole design were used"});
}

TEST(DrillTools, Helpers) {
    std::vector<StructuredItem> items;
    // Two known keys in mixed case, one unknown key with an empty value and a nested block.
    items.push_back(StructuredItem{StructuredSetting{"Drill_Size", " 0.3 ", 4}});
    items.push_back(StructuredItem{StructuredSetting{"MAX_TOL", "x", 5}});
    items.push_back(StructuredItem{StructuredSetting{"Tip", "", 6}});
    items.push_back(StructuredItem{StructuredBlock{"NESTED", 7, {}}});
    Diagnostics findings;
    // The key is matched regardless of case, and the value is trimmed.
    EXPECT_EQ(parse_tool_number(kPath, items, "DRILL_SIZE", findings), 0.3);
    EXPECT_FALSE(parse_tool_number(kPath, items, "MIN_TOL", findings));
    EXPECT_TRUE(findings.empty());
    // The message shows the key in capitals and the line of the bad setting.
    EXPECT_FALSE(parse_tool_number(kPath, items, "max_tol", findings));
    EXPECT_EQ(describe(findings),
              Lines{"W tools.bad_number @5 Drill tool value MAX_TOL should be a number, but is \"x\""});
    // Known keys and blocks are left out, so only the unknown Tip setting is kept, under its key
    // as written.
    EXPECT_EQ(collect_tool_settings(items), (TextPairs{{"Tip", ""}}));
}

TEST(DrillTools, RepeatedProblemsAreSummedUp) {
    std::string text = "UNITS=MM\n";
    const std::uint64_t n = kFindingGroupLimit + 3;
    for (std::uint64_t i = 0; i < n; ++i)
        text += "TOOLS {\n}\n";
    const auto r = read(text);
    EXPECT_TRUE(r.tools.tools.empty());
    // The three extra errors are summed up into a final finding that keeps the group's id and
    // Error level.
    ASSERT_EQ(r.findings.size(), kFindingGroupLimit + 1);
    EXPECT_EQ(r.findings.back().id, "tools.no_num");
    EXPECT_EQ(r.findings.back().level, DiagnosticLevel::Error);
    EXPECT_EQ(r.findings.back().message, more_messages_text(3));
}

} // namespace
} // namespace tarvek::odb
