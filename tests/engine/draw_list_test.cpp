/*
 * Tests the layer draw list and the order helpers around it. A three-layer fixture is turned into
 * a DrawListInput and passed to layer_draw_list, and the resulting slots, colours and modes are
 * checked. Each test changes one input (palette, fill settings, focus, visibility, dimming,
 * outlines) and rebuilds the list. In the slot numbers, L is the layer count (3): the profile
 * takes 2L, a layer's fills take L plus its index, and outlines come after 2L + 1 + compare_marks.
 * shown_layer_indices and the two sort_layer_draw_order functions are then checked on their own.
 */
#include <gtest/gtest.h>

#include "engine/draw_list.h"

namespace tarvek::engine {
namespace {

// Fills only the name, kind and row of a LayerStyle. Every other field keeps its default, so the
// tests depend on kind and row alone.
design::LayerStyle style(std::string name, odb::LayerKind::Type type, std::uint32_t row) {
    design::LayerStyle s;
    s.name = std::move(name);
    s.kind.type = type;
    s.row = row;
    return s;
}

// One default capsule is enough to give a layer a fill entry in the draw list, as slot 3 shows for
// layer 0.
LayerGeometry one_capsule() {
    LayerGeometry g;
    g.capsules.resize(1);
    return g;
}

// Three layers: signal rows 1 and 4 with red and blue views, and a drill at row 6 in white, all
// visible. Only layer 0 has fills. in() copies the vectors, so a test that changes views must copy
// them into the input again.
struct Fixture {
    std::vector<design::LayerStyle> styles{style("top", odb::LayerKind::Signal, 1),
                                           style("bot", odb::LayerKind::Signal, 4),
                                           style("drill", odb::LayerKind::Drill, 6)};
    std::vector<LayerView> views{{{1, 0, 0, 1}, true}, {{0, 0, 1, 1}, true}, {{1, 1, 1, 1}, true}};
    std::vector<LayerGeometry> fills{one_capsule(), {}, {}};
    DrawListInput in() const {
        DrawListInput d;
        d.styles = styles;
        d.views = views;
        d.fills = fills;
        d.profile_drawn = true;
        // The profile entry takes this substrate colour in the default palette; the Classic
        // palette draws it black instead.
        d.substrate = {0x17 / 255.0f, 0x3D / 255.0f, 0x2C / 255.0f, 1.0f};
        return d;
    }
};

// Pulls out just the slot numbers so whole draw orders can be compared with one EXPECT_EQ.
std::vector<std::uint64_t> slots(const std::vector<LayerDraw>& d) {
    std::vector<std::uint64_t> out;
    for (const auto& e : d)
        out.push_back(e.slot);
    return out;
}

TEST(DrawList, OrderFillsProfileAndFocus) {
    Fixture f;
    DrawListInput in = f.in();
    auto d = layer_draw_list(in);
    // Profile (2L = 6) first; bottom layer; the current top layer with its fills (L + 0 = 3) under its
    // features; the drill layer over the current layer.
    EXPECT_EQ(slots(d), (std::vector<std::uint64_t>{6, 1, 3, 0, 2}));
    EXPECT_FLOAT_EQ(d[0].colour[1], 0x3D / 255.0f);
    in.palette = Palette::Classic;
    EXPECT_EQ(layer_draw_list(in)[0].colour, (std::array<float, 4>{0, 0, 0, 1}));

    // See-through opacity is clamped.
    in.fill_settings = {true, 1.7f, FillStyle::Hatched};
    d = layer_draw_list(in);
    EXPECT_EQ(d[2].colour[3], 1.0f);
    EXPECT_EQ(d[2].mode, kHatched);
    in.fill_settings.opacity = -0.2f;
    EXPECT_EQ(layer_draw_list(in)[2].colour[3], 0.0f);

    // Monochrome: others grey.
    in.focus = LayerFocus::Monochrome;
    // With layer 1 current in Monochrome, layer 0 loses its red and becomes a grey with red
    // channel near 0.34567 and alpha 0.75. Layer 1 keeps its blue view colour unchanged.
    in.current_layer = 1;
    d = layer_draw_list(in);
    const auto& top = *std::find_if(d.begin(), d.end(), [](auto& e) { return e.slot == 0; });
    EXPECT_NEAR(top.colour[0], 0.34567f, 1e-5f);
    EXPECT_FLOAT_EQ(top.colour[3], 0.75f);
    const auto& bot = *std::find_if(d.begin(), d.end(), [](auto& e) { return e.slot == 1; });
    EXPECT_EQ(bot.colour, (std::array<float, 4>{0, 0, 1, 1}));

    // Single with the current layer hidden: only the profile.
    in.focus = LayerFocus::Single;
    // The current layer is now hidden, so Single focus leaves only the profile (slot 6).
    // shown_layer_indices then reports no layer at all.
    f.views[1].visible = false;
    in.views = f.views;
    EXPECT_EQ(slots(layer_draw_list(in)), (std::vector<std::uint64_t>{6}));
    EXPECT_TRUE(shown_layer_indices(layer_draw_list(in), 3, 1).empty());
}

TEST(DrawList, DimmingAndOutlines) {
    Fixture f;
    DrawListInput in = f.in();
    const std::vector<std::uint64_t> outline_layers{2, 0, 1};
    in.outline_layers = outline_layers;
    in.compare_marks = 2;
    // outline_layers and compare_marks are set, but dim is still false, so the list keeps its five
    // plain entries.
    EXPECT_EQ(layer_draw_list(in).size(), 5u); // no selection: no dimming, no outlines
    in.dim = true;
    f.views[1].visible = false;
    in.views = f.views;
    auto d = layer_draw_list(in);
    // Outlines in the shown layers' drawing order: layer 0 (outline 1), then layer 2 (outline 0).
    ASSERT_EQ(d.size(), 4u + 4u);
    EXPECT_EQ(d[4].slot, 6u + 1 + 2 + 1);
    EXPECT_EQ(d[4].colour, (std::array<float, 4>{1, 0, 0, 0.96f}));
    EXPECT_EQ(d[5].mode, kOutline);
    EXPECT_EQ(d[6].slot, 6u + 1 + 2 + 0);
    // Dimming lifts layer 0's red channel from 1 to about 0.746 and halves its alpha.
    EXPECT_NEAR(d[3].colour[0], 0.65f + 0.0960784f, 1e-6f); // layer 0 features dimmed
    EXPECT_FLOAT_EQ(d[3].colour[3], 0.5f);
}

TEST(DrawList, PickOrder) {
    Fixture f;
    DrawListInput in = f.in();
    auto d = layer_draw_list(in);
    // Without a current layer the indices come in reverse draw order (drawn order was 1, 0, 2).
    // With current layer 1, that layer is moved to the front and the rest keep their order.
    EXPECT_EQ(shown_layer_indices(d, 3, std::nullopt), (std::vector<std::size_t>{2, 0, 1}));
    EXPECT_EQ(shown_layer_indices(d, 3, 1), (std::vector<std::size_t>{1, 2, 0}));
    EXPECT_TRUE(shown_layer_indices({}, 0, std::nullopt).empty());
}

TEST(DrawList, LayerDrawOrder) {
    using K = odb::LayerKind;
    std::vector<design::LayerStyle> styles{style("top", K::Signal, 3), style("drill", K::Drill, 10),
                                           style("bot", K::Signal, 8), style("silk", K::SilkScreen, 1),
                                           style("rout", K::Rout, 12)};
    std::vector<std::size_t> idx{0, 1, 2, 3, 4};
    sort_layer_draw_order(idx, styles, 0);
    // Signal and silk layers draw by descending row (bot 8, top 3, silk 1), followed by rout (12)
    // and drill (10). The current layer is moved to the end of its group, which is why top follows
    // silk here and rout follows drill when layer 4 is current.
    EXPECT_EQ(idx, (std::vector<std::size_t>{2, 3, 0, 4, 1}));
    sort_layer_draw_order(idx, styles, std::nullopt);
    EXPECT_EQ(idx, (std::vector<std::size_t>{2, 0, 3, 4, 1}));
    sort_layer_draw_order(idx, styles, 1); // a current drill layer goes last among its group
    EXPECT_EQ(idx, (std::vector<std::size_t>{2, 0, 3, 4, 1}));
    sort_layer_draw_order(idx, styles, 4);
    EXPECT_EQ(idx, (std::vector<std::size_t>{2, 0, 3, 1, 4}));

    std::vector<design::LayerStyle> revision{style("TOP", K::Signal, 2), style("inner", K::Signal, 5),
                                             style("Top", K::Signal, 4)};
    idx = {0, 1, 2};
    // The expected order is the plain descending-row order 5, 4, 2, and an out-of-range current
    // index of 99 gives the same result.
    sort_layer_draw_order_named(idx, revision, styles, 0); // open design's current layer is "top"
    EXPECT_EQ(idx, (std::vector<std::size_t>{1, 2, 0}));
    sort_layer_draw_order_named(idx, revision, styles, 99);
    EXPECT_EQ(idx, (std::vector<std::size_t>{1, 2, 0}));
}

} // namespace
} // namespace tarvek::engine
