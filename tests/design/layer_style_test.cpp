/*
 * Checks the styles default_layer_styles gives a board's layers and the spans drill_spans derives
 * for drill layers. A style takes its side from where the layer sits against the board-context
 * copper rows. Its colour comes from a fixed colour per kind, a table for inner copper or a
 * cycling palette, and its start visibility from kind, context and emptiness. Drill spans read
 * START_NAME and END_NAME from the matrix and turn them into row ranges, falling back to every
 * row. layers_of builds board layers from compact L specs.
 */
#include "design/layer_style.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/design_builder.h"

namespace tarvek::design {
namespace {

using Kind = odb::LayerKind;

// One layer spec: board false puts the layer in the misc context, shapes is how many placeholder
// lines it holds, and other is the text of an Other kind.
struct L {
    std::string name;
    Kind::Type kind;
    std::uint32_t row;
    bool board = true;
    std::size_t shapes = 1;
    std::string other = {};
};

std::vector<board::BoardLayer> layers_of(const std::vector<L>& specs) {
    std::vector<board::BoardLayer> out;
    for (const L& s : specs) {
        board::BoardLayer l;
        l.name = s.name;
        l.kind.type = s.kind;
        l.kind.other = s.other;
        l.row = s.row;
        l.context.type = s.board ? odb::LayerContext::Board : odb::LayerContext::Misc;
        for (std::size_t i = 0; i < std::size_t(s.shapes); ++i)
            l.shapes.push_back(0, board::FeatureKind::Line, false, {});
        out.push_back(std::move(l));
    }
    return out;
}

// Channels are scaled from 0-255 into 0-1 and alpha is taken as is: 220 becomes 220 / 255 =
// 0.8627451, the value checked at the end of the palette test.
Colour rgb(int r, int g, int b, float a) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            a};
}

// Each of the four channels is compared as a float within gtest's ULP tolerance, naming the layer
// on failure.
void expect_colour(const LayerStyle& s, const Colour& c) {
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(s.colour[i], c[i]) << s.name << " channel " << i;
}

TEST(LayerStyle, GroupTextOfEveryKind) {
    const std::vector<std::pair<Kind::Type, const char*>> cases = {
        {Kind::Signal, "Signal"},
        {Kind::PowerGround, "Plane"},
        {Kind::Dielectric, "Dielectric"},
        {Kind::Mixed, "Mixed"},
        {Kind::SolderMask, "Solder Mask"},
        {Kind::SolderPaste, "Paste"},
        {Kind::SilkScreen, "Overlay"},
        {Kind::Drill, "Drill"},
        {Kind::Rout, "Rout"},
        {Kind::Document, "Document"},
        {Kind::Component, "Component"},
        {Kind::Mask, "Mask"},
        {Kind::ConductivePaste, "Conductive Paste"},
    };
    for (const auto& [type, text] : cases)
        EXPECT_EQ(layer_group_text(Kind{type, {}}), text);
    EXPECT_EQ(layer_group_text(Kind{Kind::Other, "FANCY"}), "FANCY");
    // An Other kind shows its own text, even when that text is empty.
    EXPECT_EQ(layer_group_text(Kind{Kind::Other, ""}), "");
}

TEST(LayerStyle, NoLayersGiveNoStyles) {
    EXPECT_TRUE(default_layer_styles({}).empty());
}

// Top copper at row 5 and bottom copper at row 10 split the stack. Rows up to top are Top, rows
// between are Inner, and rows from bottom on are Bottom. Dielectric, drill, rout and the misc
// frame get no side.
TEST(LayerStyle, SidesColoursAndVisibilityOfATypicalStack) {
    const auto layers = layers_of({
        {"comp_top", Kind::Component, 1},
        {"sst", Kind::SilkScreen, 2},
        {"spt", Kind::SolderPaste, 3},
        {"smt", Kind::SolderMask, 4},
        {"top", Kind::Signal, 5},
        {"diel", Kind::Dielectric, 6},
        {"in1", Kind::PowerGround, 7},
        {"mid_silk", Kind::SilkScreen, 8},
        {"in2", Kind::Mixed, 9, true, 0},
        {"bot", Kind::Signal, 10},
        {"smb", Kind::SolderMask, 11},
        {"spb", Kind::SolderPaste, 12},
        {"ssb", Kind::SilkScreen, 13},
        {"drill", Kind::Drill, 14},
        {"rout", Kind::Rout, 15},
        {"frame", Kind::SilkScreen, 16, false},
    });
    const auto styles = default_layer_styles(layers);
    ASSERT_EQ(styles.size(), layers.size());

    struct Want {
        LayerSide side;
        Colour colour;
        bool visible;
    };
    // Inner copper takes the copper table in order, in1 entry 0 and in2 entry 1, even though in2
    // is empty and starts hidden.
    const std::vector<Want> want = {
        {LayerSide::Top, rgb(220, 220, 220, 0.6f), true},
        {LayerSide::Top, rgb(255, 255, 0, 1.0f), true},
        {LayerSide::Top, rgb(128, 128, 128, 0.6f), false}, // paste never starts visible
        {LayerSide::Top, rgb(128, 0, 128, 0.45f), true},
        {LayerSide::Top, rgb(255, 0, 0, 1.0f), true},
        {LayerSide::None, rgb(128, 128, 255, 0.8f), false}, // palette 1: the component layer took 0
        {LayerSide::Inner, rgb(255, 182, 193, 1.0f), true},
        {LayerSide::Inner, rgb(255, 255, 0, 1.0f), true}, // inner silkscreen takes the top colour
        {LayerSide::Inner, rgb(0, 160, 0, 1.0f), false},  // empty
        {LayerSide::Bottom, rgb(0, 0, 255, 1.0f), true},
        {LayerSide::Bottom, rgb(255, 0, 255, 0.45f), true},
        {LayerSide::Bottom, rgb(128, 0, 0, 0.6f), false},
        {LayerSide::Bottom, rgb(128, 128, 0, 1.0f), true},
        {LayerSide::None, rgb(192, 192, 192, 1.0f), true},
        {LayerSide::None, rgb(255, 128, 0, 1.0f), true},
        {LayerSide::None, rgb(255, 255, 0, 1.0f), false}, // misc context
    };
    // The style copies name, row, shape count and board context from its layer.
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(styles[i].name);
        EXPECT_EQ(styles[i].name, layers[i].name);
        EXPECT_EQ(styles[i].side, want[i].side);
        expect_colour(styles[i], want[i].colour);
        EXPECT_EQ(styles[i].visible, want[i].visible);
        EXPECT_EQ(styles[i].row, layers[i].row);
        EXPECT_EQ(styles[i].shape_count, layers[i].shapes.size());
        EXPECT_EQ(styles[i].board, layers[i].context.type == odb::LayerContext::Board);
    }
    EXPECT_EQ(styles[6].group, "Plane");
    EXPECT_EQ(styles[12].group, "Overlay");
}

// Top stays red and bottom blue, while the eight-entry table repeats for inner layers, so in9 and
// in10 get entries 0 and 1 again.
TEST(LayerStyle, TenInnerCopperLayersWrapTheCopperTable) {
    std::vector<L> specs = {{"top", Kind::Signal, 1}};
    for (std::uint32_t i = 0; i < 10; ++i)
        specs.push_back({"in" + std::to_string(i + 1), Kind::Signal, 2 + i});
    specs.push_back({"bot", Kind::Signal, 12});
    const auto styles = default_layer_styles(layers_of(specs));
    const std::vector<Colour> table = {rgb(255, 182, 193, 1), rgb(0, 160, 0, 1),     rgb(255, 165, 0, 1),
                                       rgb(0, 200, 200, 1),   rgb(180, 120, 255, 1), rgb(200, 200, 0, 1),
                                       rgb(120, 180, 255, 1), rgb(255, 120, 120, 1)};
    expect_colour(styles.front(), rgb(255, 0, 0, 1));
    expect_colour(styles.back(), rgb(0, 0, 255, 1));
    for (std::size_t i = 0; i < 10; ++i)
        expect_colour(styles[1 + i], table[i % 8]);
}

// Copper outside the board context neither takes a side nor advances the table, so all three
// copper layers get entry 0; without board copper the mask has no side either.
TEST(LayerStyle, CopperOutsideTheBoardHasNoSideAndKeepsTheFirstTableEntry) {
    const auto styles = default_layer_styles(layers_of({
        {"a", Kind::Signal, 1, false},
        {"b", Kind::PowerGround, 2, false},
        {"mask", Kind::SolderMask, 3},
        {"c", Kind::Mixed, 4, false},
    }));
    for (const auto& s : styles)
        EXPECT_EQ(s.side, LayerSide::None) << s.name;
    expect_colour(styles[0], rgb(255, 182, 193, 1));
    expect_colour(styles[1], rgb(255, 182, 193, 1));
    expect_colour(styles[3], rgb(255, 182, 193, 1));
    EXPECT_FALSE(styles[0].visible);
}

// A lone copper layer counts as the top: it and the rows above it are Top, rows after it are
// Bottom, and it is drawn red.
TEST(LayerStyle, SingleCopperLayerSplitsTheStackAtItsRow) {
    const auto styles = default_layer_styles(layers_of({
        {"smt", Kind::SolderMask, 1},
        {"only", Kind::Signal, 2},
        {"smb", Kind::SolderMask, 3},
    }));
    EXPECT_EQ(styles[0].side, LayerSide::Top);
    EXPECT_EQ(styles[1].side, LayerSide::Top);
    EXPECT_EQ(styles[2].side, LayerSide::Bottom);
    expect_colour(styles[1], rgb(255, 0, 0, 1));
}

// Palette positions follow layer order, and the component layer uses up one of them despite its
// fixed colour. So d1 gets 0, doc1 1, comp 2, doc2 3, mask 4 and cp 5, then x at position 6 wraps
// to the first colour and doc3 gets the second.
TEST(LayerStyle, OtherLayersCycleThePaletteAndComponentLayersAdvanceIt) {
    const auto styles = default_layer_styles(layers_of({
        {"d1", Kind::Dielectric, 1},
        {"doc1", Kind::Document, 2},
        {"comp", Kind::Component, 3},
        {"doc2", Kind::Document, 4},
        {"mask", Kind::Mask, 5},
        {"cp", Kind::ConductivePaste, 6},
        {"x", Kind::Other, 7, true, 1, "WEIRD"},
        {"doc3", Kind::Document, 8},
    }));
    expect_colour(styles[0], rgb(255, 0, 255, 0.8f));
    expect_colour(styles[1], rgb(128, 128, 255, 0.8f));
    expect_colour(styles[2], rgb(220, 220, 220, 0.6f));
    expect_colour(styles[3], rgb(255, 128, 64, 0.8f));
    expect_colour(styles[4], rgb(128, 255, 255, 0.8f));
    expect_colour(styles[5], rgb(200, 160, 255, 0.8f));
    expect_colour(styles[6], rgb(255, 0, 255, 0.8f)); // wrapped
    EXPECT_EQ(styles[6].group, "WEIRD");
    expect_colour(styles[7], rgb(128, 128, 255, 0.8f));
    EXPECT_FLOAT_EQ(styles[2].colour[0], 0.8627451f);
}

// Drill spans from the matrix's START_NAME / END_NAME.
odb::OdbDesign open_matrix(const std::string& matrix) {
    test::DesignBuilder b = test::minimal_design();
    b.file("matrix/matrix", matrix);
    auto design = odb::OdbDesign::open(b.build(), odb::ContainerLimits{});
    EXPECT_TRUE(design.ok());
    return std::move(design).value();
}

// START_NAME and END_NAME are written only when given, so an empty end leaves the key out.
std::string layer_block(int row, const std::string& type, const std::string& name,
                        const std::string& start = "", const std::string& end = "") {
    std::string s =
        "LAYER {\n ROW=" + std::to_string(row) + "\n CONTEXT=BOARD\n TYPE=" + type + "\n NAME=" + name + "\n";
    if (!start.empty()) s += " START_NAME=" + start + "\n";
    if (!end.empty()) s += " END_NAME=" + end + "\n";
    return s + "}\n";
}

// D_THRU runs from BOT to top and comes out as rows 2..9, low end first, with names matched in any
// case; D_BLIND gives 2..5. An end naming no layer, a missing END_NAME, or a drill layer absent
// from the matrix each give 0..kAllRows. The first field is the layer's index, and signal layers
// get no span.
TEST(DrillSpans, RowsFromTheMatrixWhateverTheOrderAndCase) {
    const std::string matrix =
        "STEP {\n COL=1\n NAME=PCB\n}\n" + layer_block(2, "SIGNAL", "TOP") + layer_block(5, "SIGNAL", "IN") +
        layer_block(9, "SIGNAL", "BOT") + layer_block(10, "DRILL", "D_THRU", "BOT", "top") +
        layer_block(11, "DRILL", "D_BLIND", "top", "in") +
        layer_block(12, "DRILL", "D_LOST", "TOP", "NOWHERE") + layer_block(13, "DRILL", "D_EMPTY", "TOP", "");
    const odb::OdbDesign design = open_matrix(matrix);
    // These board layer names differ in case from the matrix names and still match.
    auto layers = layers_of({
        {"top", Kind::Signal, 2},
        {"in", Kind::Signal, 5},
        {"bot", Kind::Signal, 9},
        {"d_thru", Kind::Drill, 10},
        {"D_Blind", Kind::Drill, 11},
        {"d_lost", Kind::Drill, 12},
        {"d_empty", Kind::Drill, 13},
        {"d_unknown", Kind::Drill, 14},
    });
    const auto spans = drill_spans(design, layers);
    const std::vector<DrillSpan> want = {
        {3, 2, 9}, {4, 2, 5}, {5, 0, kAllRows}, {6, 0, kAllRows}, {7, 0, kAllRows},
    };
    EXPECT_EQ(spans, want);
}

TEST(DrillSpans, NoDrillLayersGiveNoSpans) {
    const odb::OdbDesign design =
        open_matrix("STEP {\n COL=1\n NAME=PCB\n}\n" + layer_block(1, "SIGNAL", "TOP"));
    EXPECT_TRUE(drill_spans(design, layers_of({{"top", Kind::Signal, 1}})).empty());
    // An empty layer list gives no spans either.
    EXPECT_TRUE(drill_spans(design, {}).empty());
}

} // namespace
} // namespace tarvek::design
