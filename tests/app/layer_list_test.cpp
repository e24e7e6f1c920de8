// Default layer colours of the palettes, the layer groups and the visibility presets.

#include <gtest/gtest.h>

#include "app/panels/layer_groups.h"
#include "app/panels/layer_list.h"

namespace tarvek::app {
namespace {

using design::LayerSide;
using design::LayerStyle;
using K = odb::LayerKind;

// Builds a style that differs only in what each test varies: the name and the colour are fixed,
// and by default the layer is a board layer with five shapes.
LayerStyle layer(K::Type kind, LayerSide side, bool board = true, std::uint64_t shapes = 5) {
    LayerStyle s;
    s.name = "L";
    s.kind.type = kind;
    s.side = side;
    s.board = board;
    s.shape_count = shapes;
    s.colour = {0.1f, 0.2f, 0.3f, 0.4f};
    return s;
}

// Splits 0xRRGGBB into three channels of 0 to 1; for example 0xF59E0B gives 245/255, 158/255 and
// 11/255, with the alpha passed through.
Rgba hex(std::uint32_t v, float a) {
    return {float(v >> 16 & 0xFF) / 255.0f, float(v >> 8 & 0xFF) / 255.0f, float(v & 0xFF) / 255.0f, a};
}

TEST(DefaultLayerColours, SoftColoursCopperBySideAndCyclesInnerLayers) {
    // Top and bottom copper each get their own colour, while PowerGround and Mixed inner layers
    // draw from one shared table in turn.
    std::vector<LayerStyle> four{layer(K::Signal, LayerSide::Top), layer(K::PowerGround, LayerSide::Inner),
                                 layer(K::Mixed, LayerSide::Inner), layer(K::Signal, LayerSide::Bottom)};
    EXPECT_EQ(default_layer_colours(Palette::Soft, four),
              (std::vector<Rgba>{hex(0xE05252, 1), hex(0xF59E0B, 1), hex(0x10B981, 1), hex(0x4F86F7, 1)}));

    std::vector<LayerStyle> nine{layer(K::Signal, LayerSide::Top)};
    for (int i = 0; i < 9; ++i)
        nine.push_back(layer(K::Signal, LayerSide::Inner));
    nine.push_back(layer(K::Signal, LayerSide::Bottom));
    const auto colours = default_layer_colours(Palette::Soft, nine);
    ASSERT_EQ(colours.size(), 11u);
    // The first inner layer takes the table's first entry, the same as in the four-layer case.
    EXPECT_EQ(colours[1], hex(0xF59E0B, 1));
    EXPECT_EQ(colours[8], hex(0x818CF8, 1)); // the eighth inner layer ends the table
    // The table wraps after eight entries, so inner layer n takes entry (n - 1) mod 8.
    EXPECT_EQ(colours[9], hex(0xF59E0B, 1)); // the ninth starts it again
    EXPECT_EQ(colours[10], hex(0x4F86F7, 1));
}

TEST(DefaultLayerColours, SoftKindsAndTheDocumentationCycle) {
    std::vector<LayerStyle> styles{
        layer(K::Document, LayerSide::None),     layer(K::SolderMask, LayerSide::Top),
        layer(K::SolderMask, LayerSide::Bottom), layer(K::Document, LayerSide::None),
        layer(K::SilkScreen, LayerSide::Bottom), layer(K::Mask, LayerSide::None),
        layer(K::Drill, LayerSide::None),        layer(K::Rout, LayerSide::None),
        layer(K::SolderPaste, LayerSide::Top),   layer(K::Component, LayerSide::Top),
        layer(K::Other, LayerSide::None),        layer(K::SilkScreen, LayerSide::Top)};
    // The two Document layers take successive entries of their own cycle, and the first of them
    // matches the inner table's last entry. Top and bottom solder mask differ only in colour.
    // Drill and Rout are opaque, while the other kinds here are drawn with alpha below 1.
    EXPECT_EQ(default_layer_colours(Palette::Soft, styles),
              (std::vector<Rgba>{hex(0x818CF8, 0.85f), hex(0x22C55E, 0.35f), hex(0x16A34A, 0.35f),
                                 hex(0x2DD4BF, 0.85f), hex(0xD4D4D4, 0.75f), hex(0xF0ABFC, 0.85f),
                                 hex(0x0B0B0B, 1), hex(0xF97316, 1), hex(0xA3A3A3, 0.55f),
                                 hex(0xE5E5E5, 0.5f), hex(0xFCD34D, 0.85f), hex(0xF5F5F5, 0.95f)}));
}

TEST(DefaultLayerColours, ClassicGivesEachLayerItsOwnColour) {
    std::vector<LayerStyle> styles{layer(K::Signal, LayerSide::Top), layer(K::Document, LayerSide::None)};
    styles[1].colour = {1, 0, 0, 1};
    // Classic takes each style's own colour unchanged, including the fixed colour set by the
    // helper.
    EXPECT_EQ(default_layer_colours(Palette::Classic, styles),
              (std::vector<Rgba>{styles[0].colour, styles[1].colour}));
    // An empty style list gives an empty colour list.
    EXPECT_TRUE(default_layer_colours(Palette::Soft, {}).empty());
}

TEST(LayerGroups, MembersInLayerOrderAndMiscDielectricInTwoGroups) {
    std::vector<LayerStyle> styles{layer(K::Signal, LayerSide::Top), layer(K::Dielectric, LayerSide::None),
                                   layer(K::Document, LayerSide::None, false),
                                   layer(K::Dielectric, LayerSide::None, false)};
    // One index list per group, each in layer order.
    const auto members = layer_group_members(styles);
    EXPECT_EQ(LAYER_GROUPS[0].title, "Board");
    // The board dielectric is not in the first group, only in the dielectric one.
    EXPECT_EQ(members[0], (std::vector<std::size_t>{0}));
    // Layers that are not on the board fall into the second group, whatever their kind.
    EXPECT_EQ(members[1], (std::vector<std::size_t>{2, 3}));
    // A dielectric layer joins the third group whether or not it is on the board, so index 3
    // appears in two groups.
    EXPECT_EQ(members[2], (std::vector<std::size_t>{1, 3}));
    // Only the third group starts folded.
    EXPECT_TRUE(LAYER_GROUPS[0].open_at_first && LAYER_GROUPS[1].open_at_first);
    EXPECT_FALSE(LAYER_GROUPS[2].open_at_first);
}

TEST(LayerPresets, EachPresetShowsItsLayers) {
    const std::vector<LayerStyle> styles{layer(K::SilkScreen, LayerSide::Top),
                                         layer(K::SolderMask, LayerSide::Top),
                                         layer(K::Signal, LayerSide::Top),
                                         layer(K::Signal, LayerSide::Inner),
                                         layer(K::Dielectric, LayerSide::None),
                                         layer(K::Signal, LayerSide::Bottom),
                                         layer(K::Drill, LayerSide::None),
                                         layer(K::Rout, LayerSide::None),
                                         layer(K::Document, LayerSide::None, false),
                                         layer(K::Signal, LayerSide::None, false),
                                         layer(K::SolderMask, LayerSide::Bottom, true, 0)};
    struct Case {
        LayerPreset preset;
        std::vector<bool> shown;
    };
    // No preset shows the board dielectric (index 4) or the empty solder mask (index 10), not even
    // All. The non-board document shows only under All. Drill shows under every preset but None,
    // Rout under every preset but None and Copper, and the non-board signal with side None counts
    // as copper.
    const Case cases[] = {
        {LayerPreset::Top, {1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0}},
        {LayerPreset::Bottom, {0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}},
        {LayerPreset::Copper, {0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0}},
        {LayerPreset::None, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {LayerPreset::All, {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        std::vector<LayerView> views(styles.size());
        for (auto& v : views)
            v.visible = !c.shown[0], v.color = {0.5f, 0.5f, 0.5f, 1};
        apply_layer_preset(c.preset, styles, views);
        for (std::size_t i = 0; i < styles.size(); ++i) {
            EXPECT_EQ(views[i].visible, c.shown[i]) << "preset " << int(c.preset) << " layer " << i;
            EXPECT_EQ(views[i].color, (Rgba{0.5f, 0.5f, 0.5f, 1}));
        }
    }
}

TEST(LayerPresets, OnlyIndicesInBothListsChange) {
    const std::vector<LayerStyle> styles{layer(K::Signal, LayerSide::Top),
                                         layer(K::Signal, LayerSide::Bottom)};
    std::vector<LayerView> one(1);
    // With more styles than views, only the one view is set, and no index beyond the shorter list
    // is touched.
    apply_layer_preset(LayerPreset::All, styles, one);
    EXPECT_TRUE(one[0].visible);
    std::vector<LayerView> three(3);
    three[2].visible = true;
    // A view with no matching style keeps its visibility even under None.
    apply_layer_preset(LayerPreset::None, styles, three);
    EXPECT_TRUE(three[2].visible);
    // Without board copper every board layer has side None: Top and Bottom agree.
    const LayerStyle mask = layer(K::SolderMask, LayerSide::None);
    // A mask with side None passes both Top and Bottom.
    EXPECT_TRUE(layer_preset_shows(LayerPreset::Top, mask));
    EXPECT_TRUE(layer_preset_shows(LayerPreset::Bottom, mask));
}

} // namespace
} // namespace tarvek::app
