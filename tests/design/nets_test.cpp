// Net tables from EDA feature references: layer names resolved ignoring case, features found by
// bisection past a PlaneFill, duplicates and shared shapes, and the net look-ups of the Design.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.h"
#include "design/design.h"
#include "design/nets.h"
#include "odb/read/eda.h"
#include "support/design_builder.h"

namespace tarvek::design {
namespace {

constexpr std::uint32_t kNo = board::FeatureGeometry::kNoFeature;

board::OwnedShape shape(std::uint32_t feature, board::FeatureKind kind = board::FeatureKind::Pad) {
    board::OwnedShape g;
    g.feature = feature;
    g.kind = kind;
    g.primitives.push_back(board::Stroke{10, 0, 0, 0, 0});
    return g;
}

board::BoardLayer layer(std::string name, std::vector<std::uint32_t> features,
                        odb::LayerKind::Type kind = odb::LayerKind::Signal) {
    board::BoardLayer l;
    l.name = std::move(name);
    l.kind.type = kind;
    for (std::uint32_t f : features)
        l.shapes.push_back(shape(f, f == kNo ? board::FeatureKind::PlaneFill : board::FeatureKind::Pad));
    return l;
}

odb::EdaFeatureRef fid(std::uint32_t layer, std::uint32_t feature) {
    return odb::EdaFeatureRef{odb::EdaRefKind::Copper, layer, feature};
}

// One net named `name` whose subnets hold the given references.
odb::EdaNet net(std::string name, std::vector<std::vector<odb::EdaFeatureRef>> subnets) {
    odb::EdaNet n;
    n.name = std::move(name);
    for (auto& refs : subnets) {
        odb::EdaConnection c;
        c.feature_refs = std::move(refs);
        n.connections.push_back(std::move(c));
    }
    return n;
}

using Refs = std::vector<ShapeAt>;

TEST(BuildNetFeatures, LayerNamesResolveIgnoringCaseAndBadLayerNumbersAreSkipped) {
    board::Board b;
    b.layers.push_back(layer("top", {0, 1, 2}));
    b.layers.push_back(layer("gnd", {0, 1}));
    b.layers.push_back(layer("Top", {0, 1, 2, 3})); // a later layer of the same name is never chosen

    odb::EdaData eda;
    eda.layers = {"TOP", "missing", "GND"};
    eda.nets.push_back(net("A", {{fid(0, 2), fid(1, 0), fid(3, 0), fid(2, 1)}}));
    eda.nets.push_back(net("B", {{fid(0, 3)}})); // feature 3 exists only on the later "Top"

    const NetTables t = build_net_features(eda, b);
    EXPECT_EQ(t.net_names, (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(t.net_shapes.size(), 2u);
    EXPECT_EQ(t.net_shapes[0], (Refs{{0, 2}, {1, 1}}));
    EXPECT_EQ(t.net_shapes[1], Refs{});
    EXPECT_TRUE(t.net_pin_counts.empty());
    EXPECT_EQ(t.shape_nets.size(), 2u);
    EXPECT_EQ(t.shape_nets.at(ShapeAt{1, 1}), 0u);
}

TEST(BuildNetFeatures, FeatureLookUp) {
    // Layer 0: a PlaneFill, then features 0, 1, 1 (one feature giving two shapes), 3, then two copies
    // of a nested step (which carry the PlaneFill's number).
    board::Board b;
    b.layers.push_back(layer("plane", {kNo, 0, 1, 1, 3, kNo, kNo}));
    b.layers.push_back(layer("empty", {}));
    b.layers.push_back(layer("fill_only", {kNo}));

    struct Case {
        std::uint32_t layer;
        std::uint32_t feature;
        std::optional<std::uint64_t> shape; // on the case's layer
    };
    const Case cases[] = {
        {0, 0, 1},    // feature 0 is the first real feature, not the PlaneFill
        {0, 1, 2},    // only the first shape of a feature
        {0, 2, {}},   // a gap in the numbering
        {0, 3, 4},    //
        {0, 4, {}},   // beyond the last feature
        {0, kNo, {}}, // never the PlaneFill or a nested copy
        {1, 0, {}},   // a layer without shapes
        {2, 0, {}},   // a layer holding only its PlaneFill
        {2, kNo, {}}, //
    };
    odb::EdaData eda;
    eda.layers = {"plane", "empty", "fill_only"};
    const auto resolved = resolve_eda_layers(eda, b);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layer " << c.layer << " feature " << c.feature);
        auto found = resolve_feature_ref(fid(c.layer, c.feature), resolved, b);
        if (c.shape) {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, (ShapeAt{c.layer, *c.shape}));
        } else {
            EXPECT_FALSE(found.has_value());
        }
        // The same through a whole build: one net holding only this reference.
        odb::EdaData one = eda;
        one.nets.push_back(net("N", {{fid(c.layer, c.feature)}}));
        const NetTables t = build_net_features(one, b);
        EXPECT_EQ(t.net_shapes.at(0), (c.shape ? Refs{{c.layer, *c.shape}} : Refs{}));
        EXPECT_EQ(t.shape_nets.size(), c.shape ? 1u : 0u);
    }
}

TEST(BuildNetFeatures, DuplicatesSortingAndShapesOnSeveralNets) {
    board::Board b;
    b.layers.push_back(layer("top", {0, 1, 2, 3}));
    b.layers.push_back(layer("bot", {0, 1}));
    odb::EdaData eda;
    eda.layers = {"bot", "top"};
    for (int i = 0; i < 8; ++i)
        eda.nets.push_back(net("N" + std::to_string(i), {}));
    // Net 3: the same shapes twice, across subnets, in no particular order.
    eda.nets[3] = net("N3", {{fid(0, 1), fid(1, 3)}, {fid(1, 0), fid(0, 1), fid(1, 3)}});
    // Net 7 shares pad (top, 0) with net 3.
    eda.nets[3].connections[0].feature_refs.push_back(fid(1, 0));
    eda.nets[7] = net("N7", {{fid(1, 0)}});

    const NetTables t = build_net_features(eda, b);
    ASSERT_EQ(t.net_shapes.size(), 8u);
    EXPECT_EQ(t.net_shapes[3], (Refs{{0, 0}, {0, 3}, {1, 1}}));
    EXPECT_EQ(t.net_shapes[7], (Refs{{0, 0}}));
    EXPECT_EQ(t.shape_nets.at(ShapeAt{0, 0}), 7u); // the later net
    EXPECT_EQ(t.shape_nets.at(ShapeAt{0, 3}), 3u);
    EXPECT_EQ(t.shape_nets.at(ShapeAt{1, 1}), 3u);
    EXPECT_EQ(t.shape_nets.size(), 3u);
    // Every listed pair is a key of the reverse map.
    for (const auto& list : t.net_shapes)
        for (const ShapeAt& r : list)
            EXPECT_TRUE(t.shape_nets.count(r));
}

TEST(BuildNetFeatures, NoBoardLayersLeavesEveryReferenceUnresolvedButKeepsTheNets) {
    board::Board b;
    odb::EdaData eda;
    eda.layers = {"top"};
    eda.nets.push_back(net("GND", {{fid(0, 0)}}));
    eda.nets.push_back(net("", {}));
    const NetTables t = build_net_features(eda, b);
    EXPECT_EQ(t.net_names, (std::vector<std::string>{"GND", ""}));
    EXPECT_EQ(t.net_shapes, (std::vector<Refs>{{}, {}}));
    EXPECT_TRUE(t.shape_nets.empty());
}

// A Design by hand: only the board, the styles and the net tables matter to the look-ups.
Design design_with(board::Board b, NetTables t) {
    Design d;
    d.layer_styles = default_layer_styles(b.layers);
    d.board = std::move(b);
    d.net_tables = std::move(t);
    return d;
}

TEST(NetLookUps, NetAtFeatureAndNetFeatures) {
    board::Board b;
    b.layers.push_back(layer("top", {0, 1, 2}));
    b.layers.push_back(layer("smt", {0, 1}, odb::LayerKind::SolderMask));
    b.layers.push_back(layer("bot", {0}));
    odb::EdaData eda;
    eda.layers = {"top", "smt", "bot"};
    eda.nets.push_back(net("A", {{fid(0, 0), fid(1, 1), fid(2, 0)}}));
    eda.nets.push_back(net("B", {{fid(0, 2)}}));
    NetTables t = build_net_features(eda, b);
    // A reference a later stage may add beyond the styles stays in the answer.
    t.net_shapes[1].push_back(ShapeAt{9, 0});
    const Design d = design_with(std::move(b), std::move(t));

    EXPECT_EQ(d.net_at_feature(0, 0, 0, 0), std::optional<NetIndex>(0));
    EXPECT_EQ(d.net_at_feature(0, 0, 1, 1), std::optional<NetIndex>(0));
    EXPECT_EQ(d.net_at_feature(0, 0, 0, 2), std::optional<NetIndex>(1));
    EXPECT_EQ(d.net_at_feature(0, 0, 0, 1), std::nullopt); // no net
    EXPECT_EQ(d.net_at_feature(0, 0, 0, 3), std::nullopt); // shape out of range
    EXPECT_EQ(d.net_at_feature(0, 0, 3, 0), std::nullopt); // layer out of range
    EXPECT_EQ(d.net_at_feature(0, 0, ~std::uint64_t{0}, ~std::uint64_t{0}), std::nullopt);

    EXPECT_EQ(d.net_features(0), (Refs{{0, 0}, {2, 0}})); // the solder-mask pad left out
    EXPECT_EQ(d.net_features(1), (Refs{{0, 2}, {9, 0}}));
    EXPECT_EQ(d.net_features(2), Refs{});
    EXPECT_EQ(d.net_features(~NetIndex{0}), Refs{});
}

TEST(NetLookUps, EmptyTablesAnswerNothing) {
    board::Board b;
    b.layers.push_back(layer("top", {0}));
    const Design d = design_with(std::move(b), NetTables{});
    EXPECT_EQ(d.net_at_feature(0, 0, 0, 0), std::nullopt);
    EXPECT_EQ(d.net_features(0), Refs{});
}

PlacedComponent component(std::string designator, std::vector<ComponentPin> pins) {
    PlacedComponent c;
    c.designator = std::move(designator);
    c.pins = std::move(pins);
    return c;
}

ComponentPin pin(std::string name, std::optional<std::string> net, std::int64_t x = 0, std::int64_t y = 0) {
    return ComponentPin{std::move(name), x, y, std::move(net)};
}

TEST(CountNetPins, ByExactNameTheLaterOfTwoNetsWithOneNameWinsAndCountsAreReplaced) {
    NetTables t;
    t.net_names = {"GND", "SIG", "GND", "gnd", ""};
    t.net_shapes.resize(5);
    t.net_pin_counts = {9, 9, 9, 9, 9, 9}; // stale, even of the wrong length
    const std::vector<PlacedComponent> components = {
        component("U1", {pin("1", "GND"), pin("2", "SIG"), pin("3", std::nullopt), pin("4", "VCC")}),
        component("C1", {pin("1", "GND"), pin("2", "")}),
    };
    count_net_pins(t, components);
    EXPECT_EQ(t.net_pin_counts, (std::vector<std::uint32_t>{0, 1, 2, 0, 1}));

    count_net_pins(t, {});
    EXPECT_EQ(t.net_pin_counts, (std::vector<std::uint32_t>{0, 0, 0, 0, 0}));
    NetTables empty;
    count_net_pins(empty, components);
    EXPECT_TRUE(empty.net_pin_counts.empty());
}

TEST(NetLookUps, PinsByNet) {
    Design d;
    d.components = {
        component("U3", {pin("7", "GND", 30, 31), pin("8", "$NONE$"), pin("9", ""), pin("10", std::nullopt)}),
        component("C1", {pin("2", "GND", 10, 11), pin("1", "$none$", 5, 5)}),
        component("C1", {pin("2", "GND", 20, 21)}), // the same pin text again: the later position
    };
    const auto pins = d.pins_by_net();
    using Inner = std::map<std::string, board::Point>;
    const std::map<std::string, Inner> want = {
        {"$none$", Inner{{"C1.1", {5, 5}}}}, // only the exact "$NONE$" is left out
        {"GND", Inner{{"C1.2", {20, 21}}, {"U3.7", {30, 31}}}},
    };
    EXPECT_EQ(pins, want);
    EXPECT_EQ(pins.begin()->first, "$none$"); // byte order: '$' before 'G'
    EXPECT_TRUE(Design{}.pins_by_net().empty());
}

// Through the load: the EDA data file of the step, and a step without one.
TEST(NetTablesLoad, FromTheStepsEdaDataOrEmptyWithout) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\nP 2 1 0 P 0 0\n");
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n");
    auto load = [](const test::DesignBuilder& builder) {
        auto loaded = Design::load(board::LoadTime{}, test::open_ok(builder), "d", nullptr);
        EXPECT_TRUE(loaded.ok());
        return std::move(loaded).value();
    };
    {
        const Design d = load(b);
        EXPECT_EQ(d.net_tables, NetTables{});
    }
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR BOTTOM TOP\n"
                                 "NET GND\nSNT TOP T 0 0\nFID C 1 1\nFID C 0 0\n"
                                 "NET SIG\nSNT TRC\nFID C 1 0\nFID C 1 7\n");
    const Design d = load(b);
    EXPECT_EQ(d.net_tables.net_names, (std::vector<std::string>{"GND", "SIG"}));
    EXPECT_EQ(d.net_tables.net_shapes, (std::vector<Refs>{{{0, 1}, {1, 0}}, {{0, 0}}}));
    EXPECT_EQ(d.net_at_feature(0, 0, 0, 1), std::optional<NetIndex>(0));
    EXPECT_EQ(d.net_at_feature(0, 0, 0, 0), std::optional<NetIndex>(1));
    EXPECT_EQ(d.net_tables.net_pin_counts, (std::vector<std::uint32_t>{0, 0})); // no components
    ASSERT_NE(d.net_labels, nullptr);
    EXPECT_EQ(d.net_labels->peek(), nullptr); // labels wait for their first use
}

} // namespace
} // namespace tarvek::design
