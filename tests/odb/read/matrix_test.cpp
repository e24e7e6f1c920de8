/*
 * Tests read_matrix, which turns STEP and LAYER blocks of a layer table into steps sorted by
 * column, layers sorted by row and top-level extras, and reports diagnostics. Each test builds a
 * text, calls read_matrix (or read_structured and then read_layer_rows for a single block), and
 * compares the fields and the findings that describe renders as severity, code, line (or "-" for
 * none) and message. The expected lists show the order: problems found while reading a block come
 * first, then duplicate checks, then checks between layers.
 */
#include "odb/read/matrix.h"

#include <gtest/gtest.h>

#include "read_test_support.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

// Path handed to every reader call; the tests check that each diagnostic carries it.
constexpr std::string_view kFile = "matrix/matrix";

// A step on lines 1 to 4, so that the layers of a test start at line 5.
std::string with_step(std::string_view layers) {
    // Having one step keeps read_matrix from adding the no_steps error, so describe(f) lists only
    // the layer findings.
    return "STEP {\nCOL=1\nNAME=pcb\n}\n" + std::string(layers);
}

TEST(Matrix, ColumnsAreReadByTheNumberRuleAndSorted) {
    const std::string text = R"(STEP {
   COL=2
   NAME=second
}
STEP {
   COL=+1
   COL=7
   NAME=first
   ID=12
   Foo=bar
}
STEP {
   COL=-1
   NAME=bad
}
STEP {
   COL=4294967296
}
STEP {
   NAME=nocol
}
)";
    Diagnostics f;
    const Matrix m = read_matrix(text, kFile, f);
    ASSERT_EQ(m.steps.size(), 2u);
    EXPECT_EQ(m.steps[0].col, 1u);
    EXPECT_EQ(m.steps[0].name, "first");
    EXPECT_EQ(m.steps[0].id, 12u);
    EXPECT_EQ(m.steps[0].line, 5u);
    EXPECT_EQ(m.steps[0].extra, (TextPairs{{"Foo", "bar"}})); // the second COL is no extra setting
    EXPECT_EQ(m.steps[1].col, 2u);
    EXPECT_EQ(m.steps[1].name, "second");
    EXPECT_EQ(m.steps[1].id, std::nullopt);
    // A bad COL is reported at its own line (13) before the block's missing_field at the STEP line
    // (12). The block with no COL at all gives only missing_field.
    EXPECT_EQ(
        describe(f),
        (Lines{
            "E matrix.bad_number @13 In the layer table, STEP COL should be a positive whole number, but is "
            "\"-1\"",
            "E matrix.missing_field @12 A step in the layer table has no valid column number; it was ignored",
            "E matrix.bad_number @17 In the layer table, STEP COL should be a positive whole number, but is "
            "\"4294967296\"",
            "E matrix.missing_field @16 A step in the layer table has no valid column number; it was ignored",
            "E matrix.missing_field @19 A step in the layer table has no valid column number; it was ignored",
        }));
    EXPECT_TRUE(m.layers.empty());
    for (const auto& d : f)
        EXPECT_EQ(d.file, kFile);
}

// Layers alone still give no_steps; it has no line, hence "@-". Empty text gives the same single
// error and an empty Matrix.
TEST(Matrix, OnlyLayersGiveNoSteps) {
    Diagnostics f;
    const Matrix m =
        read_matrix("LAYER {\nROW=1\nNAME=top\nCONTEXT=BOARD\nTYPE=SIGNAL\nPOLARITY=POSITIVE\n}\n", kFile, f);
    EXPECT_TRUE(m.steps.empty());
    ASSERT_EQ(m.layers.size(), 1u);
    EXPECT_EQ(
        describe(f),
        (Lines{
            "E matrix.no_steps @- The layer table (matrix) defines no steps, so there is no board to show"}));

    Diagnostics empty_findings;
    const Matrix empty = read_matrix("", kFile, empty_findings);
    EXPECT_TRUE(empty.steps.empty() && empty.layers.empty() && empty.extra.empty());
    EXPECT_EQ(
        describe(empty_findings),
        (Lines{
            "E matrix.no_steps @- The layer table (matrix) defines no steps, so there is no board to show"}));
}

TEST(Matrix, DuplicateColumnsRowsAndNames) {
    const std::string text = R"(STEP {
COL=1
NAME=PCB
}
STEP {
COL=1
NAME=pcb
}
STEP {
COL=2
}
STEP {
COL=3
NAME=Pcb
}
LAYER {
ROW=2
NAME=Top
CONTEXT=BOARD
TYPE=SIGNAL
POLARITY=POSITIVE
}
LAYER {
ROW=2
NAME=top
CONTEXT=BOARD
TYPE=SIGNAL
POLARITY=POSITIVE
}
LAYER {
ROW=1
CONTEXT=BOARD
TYPE=SIGNAL
POLARITY=POSITIVE
}
)";
    Diagnostics f;
    const Matrix m = read_matrix(text, kFile, f);
    ASSERT_EQ(m.steps.size(), 4u);
    EXPECT_EQ(m.steps[0].name, "PCB"); // equal columns keep file order
    EXPECT_EQ(m.steps[1].name, "pcb");
    // The nameless step has column 2, so it sorts after both column-1 steps.
    EXPECT_EQ(m.steps[2].name, "");
    ASSERT_EQ(m.layers.size(), 3u);
    // Row 1 sorts first even though its block is last in the file; the two row-2 layers keep file
    // order.
    EXPECT_EQ(m.layers[0].name, "");
    EXPECT_EQ(m.layers[1].name, "Top");
    EXPECT_EQ(m.layers[2].name, "top");
    EXPECT_EQ(describe(f), (Lines{
                               "E matrix.missing_field @9 Step column 2 in the layer table has no name",
                               "E matrix.missing_field @30 Layer row 1 in the layer table has no name",
                               "E matrix.duplicate @5 Step column 1 appears twice in the layer table",
                               "E matrix.duplicate @23 Layer row 2 appears twice in the layer table",
                               "E matrix.duplicate @5 Step name pcb is used twice",
                               "E matrix.duplicate @12 Step name pcb is used twice",
                               "E matrix.duplicate @23 Layer name top is used twice",
                           }));
}

TEST(Matrix, LayerWordsContextTypeAndPolarity) {
    const std::string text = with_step(R"(LAYER {
ROW=1
NAME=top
CONTEXT=board
TYPE=solder_mask
POLARITY=positive
THICKNESS=1
}
LAYER {
ROW=2
NAME=l2
CONTEXT=inner
TYPE= power
POLARITY=neg
}
LAYER {
ROW=3
NAME=l3
}
LAYER {
ROW=4
NAME=l4
CONTEXT=MISC
TYPE=DRILL
POLARITY=NEGATIVE
}
)");
    Diagnostics f;
    const Matrix m = read_matrix(text, kFile, f);
    ASSERT_EQ(m.layers.size(), 4u);
    EXPECT_EQ(m.layers[0].context, (LayerContext{LayerContext::Board, ""}));
    EXPECT_EQ(m.layers[0].kind, (LayerKind{LayerKind::SolderMask, ""}));
    EXPECT_FALSE(m.layers[0].negative);
    EXPECT_EQ(m.layers[0].extra, (TextPairs{{"THICKNESS", "1"}}));
    EXPECT_EQ(m.layers[1].context, (LayerContext{LayerContext::Other, "INNER"}));
    EXPECT_EQ(m.layers[1].kind, (LayerKind{LayerKind::Other, "power"}));
    EXPECT_FALSE(m.layers[1].negative);
    EXPECT_EQ(m.layers[2].context, (LayerContext{LayerContext::Misc, ""}));
    EXPECT_EQ(m.layers[2].kind, (LayerKind{LayerKind::Other, ""}));
    EXPECT_EQ(m.layers[3].kind.type, LayerKind::Drill);
    EXPECT_TRUE(m.layers[3].negative);
    EXPECT_EQ(describe(f),
              (Lines{
                  "W matrix.unknown_value @13 Layer l2 has context INNER; expected BOARD or MISC",
                  "W matrix.unknown_value @13 Layer l2 has an unknown type power",
                  "W matrix.unknown_value @13 Layer l2 has an unknown polarity NEG; positive was assumed",
                  "E matrix.missing_field @20 Layer l3 does not say whether it is a board layer (no "
                  "CONTEXT)",
                  "E matrix.missing_field @20 Layer l3 has no type (copper, solder mask, drill, "
                  "\xE2\x80\xA6)",
                  "W matrix.missing_field @20 Layer l3 has no polarity; positive was assumed",
                  "W matrix.polarity @24 Layer l4 is negative, but drill layers should be positive",
              }));
}

// Kind words match ignoring case and surrounding spaces, but a word without its underscore ("
// SilkScreen ") falls to Other, keeping the trimmed text. The empty word gives Other with empty
// text.
TEST(Matrix, KindWords) {
    const std::pair<std::string_view, LayerKind::Type> table[] = {
        {"SIGNAL", LayerKind::Signal},
        {"power_ground", LayerKind::PowerGround},
        {"Dielectric", LayerKind::Dielectric},
        {"MIXED", LayerKind::Mixed},
        {"SOLDER_MASK", LayerKind::SolderMask},
        {"SOLDER_PASTE", LayerKind::SolderPaste},
        {"SILK_SCREEN", LayerKind::SilkScreen},
        {" DRILL ", LayerKind::Drill},
        {"ROUT", LayerKind::Rout},
        {"DOCUMENT", LayerKind::Document},
        {"COMPONENT", LayerKind::Component},
        {"MASK", LayerKind::Mask},
        {"CONDUCTIVE_PASTE", LayerKind::ConductivePaste},
    };
    for (const auto& [word, type] : table) {
        EXPECT_EQ(layer_kind_of_word(word), (LayerKind{type, ""})) << word;
        // Every known type has a display name other than the fallback "Other".
        EXPECT_NE(layer_kind_name(type), "Other");
    }
    EXPECT_EQ(layer_kind_of_word(" SilkScreen "), (LayerKind{LayerKind::Other, "SilkScreen"}));
    EXPECT_EQ(layer_kind_of_word(""), (LayerKind{LayerKind::Other, ""}));
    EXPECT_TRUE((LayerKind{LayerKind::Mixed, ""}.is_copper()));
    EXPECT_FALSE((LayerKind{LayerKind::Dielectric, ""}.is_copper()));
}

TEST(Matrix, RowAndNameProblems) {
    const std::string text = with_step(R"(LAYER {
ROW=abc
NAME=gone
}
LAYER {
NAME=gone_too
}
LAYER {
ROW=1
NAME=top layer
CONTEXT=BOARD
TYPE=SIGNAL
POLARITY=POSITIVE
}
)");
    Diagnostics f;
    const Matrix m = read_matrix(text, kFile, f);
    ASSERT_EQ(m.layers.size(), 1u);
    EXPECT_EQ(m.layers[0].name, "top layer");
    EXPECT_EQ(
        describe(f),
        (Lines{
            "E matrix.bad_number @6 In the layer table, LAYER ROW should be a positive whole number, but is "
            "\"abc\"",
            "E matrix.missing_field @5 A layer in the layer table has no valid row number; it was ignored",
            "E matrix.missing_field @9 A layer in the layer table has no valid row number; it was ignored",
            "W name.illegal @14 The layer name \"top layer\" breaks the ODB++ naming rules: it contains ' '",
        }));
}

// Each colour case goes through read_layer_rows on one parsed block, so no no_steps finding
// appears. "0" and "" mean no colour without a finding. Other values of up to six decimal digits
// are padded on the left into RRGGBB pairs: "5" gives 0,0,5 and "990000" gives 99,0,0. "00000" is
// a real black, unlike "0". Hex letters, seven digits, a sign or a space give bad_color at the
// LAYER line (1) and no colour.
TEST(Matrix, Colours) {
    struct Case {
        std::string_view value;
        std::optional<LayerColor> color;
        bool finding;
    };
    const Case cases[] = {
        {"0", std::nullopt, false},
        {"", std::nullopt, false},
        {"5", LayerColor{0, 0, 5}, false},
        {"990000", LayerColor{99, 0, 0}, false},
        {"102030", LayerColor{10, 20, 30}, false},
        {"00000", LayerColor{0, 0, 0}, false},
        {"FF0000", std::nullopt, true},
        {"1234567", std::nullopt, true},
        {"-5", std::nullopt, true},
        {"12 34", std::nullopt, true},
    };
    for (const auto& c : cases) {
        const std::string text =
            "LAYER {\nROW=1\nNAME=l\nCONTEXT=BOARD\nTYPE=SIGNAL\nPOLARITY=POSITIVE\nCOLOR=" +
            std::string(c.value) + "\n}\n";
        Diagnostics f;
        // read_structured splits the text into items; the single item is the LAYER block, which
        // block() returns.
        const StructuredFile parsed = read_structured(text, kFile, f);
        ASSERT_EQ(parsed.items.size(), 1u);
        const auto layer = read_layer_rows(*parsed.items[0].block(), kFile, f);
        ASSERT_TRUE(layer.has_value());
        EXPECT_EQ(layer->color, c.color) << c.value;
        if (c.finding)
            EXPECT_EQ(describe(f), (Lines{"W matrix.bad_color @1 Layer l has an invalid colour " +
                                          std::string(c.value) + "; expected RRGGBB"}))
                << c.value;
        else
            EXPECT_TRUE(f.empty()) << c.value;
    }
}

// Repeated REF lines add up, and a value may hold several IDs split by ';', ',' or spaces: "1;2,
// 3" and "9" give 1, 2, 3, 9. "x" is dropped with bad_id at the block line (14), whereas the bad
// CU_BOTTOM is reported at its own line (33). Empty ID and FORM give nullopt, an empty
// DIELECTRIC_TYPE gives None, and an empty DIELECTRIC_NAME stays an empty string. Checks between
// layers (REF on a signal layer, REF 9 and CU_TOP 7 with no such ID) follow all reading findings.
TEST(Matrix, RefsAndCopperSides) {
    const std::string text = with_step(R"(LAYER {
ROW=1
NAME=top
CONTEXT=BOARD
TYPE=SIGNAL
POLARITY=POSITIVE
ID=1
REF=3
}
LAYER {
ROW=2
NAME=mask
CONTEXT=BOARD
TYPE=SOLDER_MASK
POLARITY=POSITIVE
ID=2
REF=1;2, 3
REF=x
REF=9
}
LAYER {
ROW=3
NAME=d
CONTEXT=BOARD
TYPE=DIELECTRIC
POLARITY=POSITIVE
ID=3
CU_TOP=1
CU_BOTTOM=abc
DIELECTRIC_TYPE=core
DIELECTRIC_NAME=
FORM=flex
}
LAYER {
ROW=4
NAME=bot
CONTEXT=BOARD
TYPE=SIGNAL
POLARITY=NEGATIVE
CU_TOP=7
ID=
DIELECTRIC_TYPE=
FORM=
}
)");
    Diagnostics f;
    const Matrix m = read_matrix(text, kFile, f);
    ASSERT_EQ(m.layers.size(), 4u);
    EXPECT_EQ(m.layers[0].refs, (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(m.layers[1].refs, (std::vector<std::uint64_t>{1, 2, 3, 9}));
    EXPECT_EQ(m.layers[2].cu_top, 1u);
    EXPECT_EQ(m.layers[2].cu_bottom, std::nullopt);
    EXPECT_EQ(m.layers[2].dielectric_type, (DielectricType{DielectricType::Core, ""}));
    EXPECT_EQ(m.layers[2].dielectric_name, std::string());
    EXPECT_EQ(m.layers[2].form, (LayerForm{LayerForm::Flex, ""}));
    EXPECT_EQ(m.layers[3].id, std::nullopt);
    EXPECT_EQ(m.layers[3].dielectric_type, (DielectricType{DielectricType::None, ""}));
    EXPECT_EQ(m.layers[3].dielectric_name, std::nullopt);
    EXPECT_EQ(m.layers[3].form, std::nullopt);
    EXPECT_TRUE(m.layers[3].negative);
    EXPECT_EQ(
        describe(f),
        (Lines{
            "W matrix.bad_id @14 Layer mask refers (REF) to \"x\", which is not a layer ID",
            "W matrix.bad_id @33 In the layer table, CU_BOTTOM is not a valid ID (\"abc\")",
            "W matrix.field_misplaced @5 Layer top refers to another layer (REF), which only mask, paste and "
            "silkscreen layers do",
            "E matrix.bad_reference @14 Layer mask refers (REF) to layer ID 9, which does not exist",
            "W matrix.field_misplaced @38 Layer bot: CU_TOP only applies to dielectric layers",
            "E matrix.bad_reference @38 Layer bot: CU_TOP refers to layer ID 7, which does not exist",
        }));
}

// A span on a signal layer is ignored with a note. Span names match ignoring case (TOP and Top
// find layer top) but are stored as written. A MISC layer, a drill layer and an unknown name are
// all rejected as span targets. Each finding is at the block line: 5, 30 and 39.
TEST(Matrix, DrillSpans) {
    const std::string text = with_step(R"(LAYER {
ROW=1
NAME=top
CONTEXT=BOARD
TYPE=SIGNAL
POLARITY=POSITIVE
START_NAME=top
END_NAME=bot
}
LAYER {
ROW=2
NAME=notes
CONTEXT=MISC
TYPE=DOCUMENT
POLARITY=POSITIVE
}
LAYER {
ROW=3
NAME=drill
CONTEXT=BOARD
TYPE=DRILL
POLARITY=POSITIVE
START_NAME=TOP
END_NAME=Top
}
LAYER {
ROW=4
NAME=drill2
CONTEXT=BOARD
TYPE=DRILL
POLARITY=POSITIVE
START_NAME=notes
END_NAME=drill
}
LAYER {
ROW=5
NAME=rout
CONTEXT=BOARD
TYPE=ROUT
POLARITY=POSITIVE
END_NAME=missing
}
)");
    Diagnostics f;
    const Matrix m = read_matrix(text, kFile, f);
    ASSERT_EQ(m.layers.size(), 5u);
    EXPECT_EQ(m.layers[2].start_name, "TOP");
    EXPECT_EQ(
        describe(f),
        (Lines{
            "N matrix.span_ignored @5 Layer top has a start/end layer span, which only drill and rout layers "
            "use; it was ignored",
            "E matrix.bad_span @30 Layer drill2 spans to notes (START_NAME), which is not a board layer",
            "E matrix.bad_span @30 Layer drill2 spans to drill (END_NAME), which is not a board layer",
            "E matrix.bad_span @39 Layer rout spans to missing (END_NAME), which is not a board layer",
        }));
}

TEST(Matrix, NegativeLayers) {
    const std::pair<std::string_view, std::string_view> table[] = {
        {"SIGNAL", ""},
        {"POWER_GROUND", ""},
        {"DIELECTRIC", ""},
        {"MIXED", ""},
        {"SOLDER_PASTE", ""},
        {"CONDUCTIVE_PASTE", ""},
        {"SOLDER_MASK", "solder mask"},
        {"SILK_SCREEN", "silkscreen"},
        {"DRILL", "drill"},
        {"ROUT", "rout"},
        {"DOCUMENT", "document"},
        {"COMPONENT", "component"},
        {"MASK", "mask"},
    };
    for (const auto& [type, word] : table) {
        const std::string text = with_step("LAYER {\nROW=1\nNAME=l\nCONTEXT=MISC\nTYPE=" + std::string(type) +
                                           "\nPOLARITY=NEGATIVE\n}\n");
        Diagnostics f;
        read_matrix(text, kFile, f);
        if (word.empty())
            EXPECT_TRUE(f.empty()) << type;
        else
            EXPECT_EQ(describe(f), (Lines{"W matrix.polarity @5 Layer l is negative, but " +
                                          std::string(word) + " layers should be positive"}))
                << type;
    }
}

TEST(Matrix, TopLevelSettingsAndUnknownBlocks) {
    const std::string text = with_step(R"(UNITS=INCH
FOO {
  A=1
}
LAYER {
ROW=1
NAME=top
CONTEXT=BOARD
TYPE=SIGNAL
POLARITY=POSITIVE
OLD_NAME= was_top
ADD_TYPE=extra
COLOR=
SUB {
  ROW=9
}
}
)");
    Diagnostics f;
    const Matrix m = read_matrix(text, kFile, f);
    EXPECT_EQ(m.extra, (TextPairs{{"UNITS", "INCH"}, {"FOO", ""}}));
    ASSERT_EQ(m.layers.size(), 1u);
    EXPECT_EQ(m.layers[0].row, 1u);
    EXPECT_EQ(m.layers[0].old_name, "was_top");
    EXPECT_EQ(m.layers[0].add_type, "extra");
    EXPECT_EQ(m.layers[0].color, std::nullopt);
    EXPECT_TRUE(m.layers[0].extra.empty()); // a nested block is no setting
    EXPECT_EQ(m.layers[0].line, 9u);
    EXPECT_EQ(describe(f),
              (Lines{"W matrix.unknown_array @6 Unknown block FOO in the layer table; kept but not used"}));
}

// CRLF line ends are read like LF. The structured reader's own findings come before any matrix
// finding: the stray line is skipped with a warning, and the unclosed LAYER block is warned about
// but still becomes a layer.
TEST(Matrix, StructuredFindingsComeFirstAndCrlfIsRead) {
    const std::string text =
        "STEP {\r\nCOL=1\r\nNAME=PCB\r\n}\r\n"
        "garbage line\r\n"
        "LAYER {\r\nROW=1\r\nNAME=top\r\nCONTEXT=BOARD\r\nTYPE=SIGNAL\r\nPOLARITY=POSITIVE\r\n";
    Diagnostics f;
    const Matrix m = read_matrix(text, kFile, f);
    ASSERT_EQ(m.steps.size(), 1u);
    EXPECT_EQ(m.steps[0].name, "PCB");
    ASSERT_EQ(m.layers.size(), 1u); // the unclosed block is kept
    EXPECT_EQ(m.layers[0].kind.type, LayerKind::Signal);
    EXPECT_EQ(describe(f),
              (Lines{
                  "W structured.syntax @5 Expected a KEY=VALUE line, found \"garbage line\"; it was ignored",
                  "W structured.unbalanced @6 Block LAYER is never closed",
              }));
}

} // namespace
} // namespace tarvek::odb
