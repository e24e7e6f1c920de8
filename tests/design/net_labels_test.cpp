// Label placement (net names on pads, tracks and surfaces; pin names; designators), the signed
// contour distance and the inscribed circle.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.h"
#include "design/copper_cells.h"
#include "design/design.h"
#include "design/net_labels.h"

namespace tarvek::design {
namespace {

// Tests label placement for net names, pin names and designators, as well as the signed contour
// distance, its edge-tree form ContourDistance, the inscribed circle and grid_search. Small
// helpers build rectangles, strokes and layers. design_of wraps these into a Design with three
// named nets and built outer copper indexes, and label_of runs compute_net_labels on a single
// shape on net 1. Each test compares a label's anchor, centre, angle and room (along and across)
// with values worked out by hand. Other tests check that placement matches on one thread and on
// four, and that place_net_labels keeps its result on the Design across a move.
constexpr std::int64_t kMm = 1'000'000;
// Labels made from vertical strokes or tall pads carry this angle; every track label's angle is
// checked to lie in (-pi/2, pi/2].
constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;

// Outlines and holes are built with the same corner order, and the ring cases still read their
// inner square as a hole.
board::Contour rect_contour(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A one-polygon shape; negative only sets the shape's flag, and a negative pad is expected to get
// no label.
board::OwnedShape rect(board::FeatureKind kind, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                       std::int64_t y1, bool negative = false) {
    board::OwnedShape g;
    g.kind = kind;
    g.negative = negative;
    g.primitives.push_back(board::Polygon{{rect_contour(x0, y0, x1, y1)}});
    return g;
}

// The stroke's full width is twice half_width: 150'000 gives the 0.3 mm of the first track case.
board::OwnedShape track(std::int64_t half_width, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                        std::int64_t y2) {
    board::OwnedShape g;
    g.kind = board::FeatureKind::Line;
    g.primitives.push_back(board::Stroke{half_width, x1, y1, x2, y2});
    return g;
}

// The kind defaults to a signal layer in board context, which the label code treats as copper.
board::BoardLayer layer(std::string name, std::vector<board::OwnedShape> shapes,
                        odb::LayerKind::Type kind = odb::LayerKind::Signal) {
    board::BoardLayer l;
    l.name = std::move(name);
    l.kind.type = kind;
    l.context.type = odb::LayerContext::Board;
    l.shapes = std::move(shapes);
    // The layer's bounds grow from a default box to cover every shape's box.
    for (const auto& s : l.shapes)
        board::union_box(l.bounds, s.bounds());
    return l;
}

// A design of the given layers where every listed shape is on net `net`.
Design design_of(std::vector<board::BoardLayer> layers,
                 const std::vector<std::pair<ShapeAt, NetIndex>>& nets) {
    Design d;
    d.board.layers = std::move(layers);
    d.layer_styles = default_layer_styles(d.board.layers);
    // Exactly three nets exist (N0 to N2), so every NetIndex passed in must be 0, 1 or 2, or
    // net_shapes is indexed out of range.
    d.net_tables.net_names = {"N0", "N1", "N2"};
    d.net_tables.net_shapes.resize(3);
    // Each pair fills both the per-net list and the reverse shape-to-net map, so the two agree.
    for (const auto& [at, net] : nets) {
        d.net_tables.net_shapes[net].push_back(at);
        d.net_tables.shape_nets[at] = net;
    }
    // The indexes are built after the layers are set because they read d.board; with no outer
    // copper the top stays empty, as the copper-free test asserts.
    auto indexes = build_outer_copper_indexes(d.board);
    d.top_copper = std::move(indexes.top);
    d.bottom_copper = std::move(indexes.bottom);
    return d;
}

// The one label made for a single shape on net 1, if any.
std::optional<AnnotationLabel> label_of(board::OwnedShape g) {
    // The shape sits at layer 0, index 0, on net 1, so any label must carry text 1, layer 0 and
    // shape 0.
    const Design d = design_of({layer("top", {std::move(g)})}, {{{0, 0}, 1}});
    const AnnotationLabels labels = compute_net_labels(d);
    EXPECT_LE(labels.labels.size(), 1u);
    if (labels.labels.empty()) return std::nullopt;
    const AnnotationLabel& l = labels.labels[0];
    EXPECT_EQ(l.kind, LabelKind::NetName);
    EXPECT_EQ(l.text, 1u);
    EXPECT_EQ(l.layer, 0u);
    EXPECT_EQ(l.shape, 0u);
    return l;
}

TEST(NetNameLabels, Tracks) {
    // along is the stroke's length, across its full width, and (x, y) the rounded midpoint.
    struct Case {
        const char* name;
        board::OwnedShape g;
        bool labelled;
        std::int64_t x, y;
        double along, across;
        float angle;
    };
    // A track is labelled when its length reaches four half-widths: 1 mm against 4 * 250'000
    // passes exactly, and 0.5 mm against 4 * 150'000 = 0.6 mm fails. Angles fold into (-pi/2,
    // pi/2]: up to the left is atan2(1, -1) - pi = -pi/4, and a right-to-left stroke gives 0, not
    // pi. The zero-width stroke from -3 to 0 has length 3, and its midpoint -1.5 rounds to -2.
    const Case cases[] = {
        {"1 mm by 0.3 mm", track(150'000, 0, 0, kMm, 0), true, kMm / 2, 0, 1e6, 3e5, 0.0f},
        {"0.5 mm by 0.3 mm", track(150'000, 0, 0, kMm / 2, 0), false, 0, 0, 0, 0, 0},
        {"exactly 4 half-widths long", track(250'000, 0, 0, kMm, 0), true, kMm / 2, 0, 1e6, 5e5, 0.0f},
        {"right to left", track(10'000, 2 * kMm, kMm, 0, kMm), true, kMm, kMm, 2e6, 2e4, 0.0f},
        {"straight down", track(10'000, 0, 2 * kMm, 0, 0), true, 0, kMm, 2e6, 2e4, kHalfPi},
        {"straight up", track(10'000, 0, 0, 0, 2 * kMm), true, 0, kMm, 2e6, 2e4, kHalfPi},
        {"up to the left", track(10'000, kMm, 0, 0, kMm), true, kMm / 2, kMm / 2, std::sqrt(2.0) * 1e6, 2e4,
         static_cast<float>(std::atan2(1.0, -1.0)) - std::numbers::pi_v<float>},
        {"down to the left", track(10'000, kMm, kMm, 0, 0), true, kMm / 2, kMm / 2, std::sqrt(2.0) * 1e6, 2e4,
         static_cast<float>(std::atan2(-1.0, -1.0)) + std::numbers::pi_v<float>},
        {"odd midpoint rounds half away from zero", track(0, -3, 0, 0, 0), true, -2, 0, 3, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = label_of(c.g);
        ASSERT_EQ(l.has_value(), c.labelled);
        if (!l) continue;
        EXPECT_EQ(l->anchor, LabelAnchor::Track);
        EXPECT_FALSE(l->pad.has_value());
        EXPECT_EQ(l->x, c.x);
        EXPECT_EQ(l->y, c.y);
        EXPECT_DOUBLE_EQ(l->along, c.along);
        EXPECT_DOUBLE_EQ(l->across, c.across);
        EXPECT_FLOAT_EQ(l->angle, c.angle);
        EXPECT_GT(l->angle, -kHalfPi);
        EXPECT_LE(l->angle, kHalfPi);
    }

    // The longest stroke decides; on equal lengths the later one.
    board::OwnedShape arc;
    arc.kind = board::FeatureKind::Arc;
    // Lengths are 1 mm, 3 mm and 3 mm, and the later 3 mm stroke at x = 5 mm wins, so the centre
    // is (5 mm, 1.5 mm). The larger polygon plays no part for an arc.
    arc.primitives = {board::Stroke{10, 0, 0, kMm, 0}, board::Stroke{10, 0, 0, 0, 3 * kMm},
                      board::Stroke{10, 5 * kMm, 0, 5 * kMm, 3 * kMm},
                      board::Polygon{{rect_contour(0, 0, 9 * kMm, 9 * kMm)}}};
    auto l = label_of(arc);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->x, 5 * kMm);
    EXPECT_EQ(l->y, 3 * kMm / 2);
    // A line of polygons only gets none.
    board::OwnedShape flat = rect(board::FeatureKind::Line, 0, 0, kMm, kMm);
    EXPECT_FALSE(label_of(flat).has_value());
}

TEST(NetNameLabels, PadsTallOrWide) {
    // The pad is 1 by 1.5 mm, so it is taller than wide and the label turns upright: along takes
    // the height and across the width.
    auto pad = label_of(rect(board::FeatureKind::Pad, 0, 0, kMm, 3 * kMm / 2));
    ASSERT_TRUE(pad.has_value());
    EXPECT_EQ(pad->anchor, LabelAnchor::Pad);
    EXPECT_EQ(pad->pad, (std::optional<ShapeAt>{{0, 0}}));
    EXPECT_EQ(pad->x, kMm / 2);
    EXPECT_EQ(pad->y, 3 * kMm / 4);
    EXPECT_FLOAT_EQ(pad->angle, kHalfPi);
    EXPECT_DOUBLE_EQ(pad->along, 1.5e6);
    EXPECT_DOUBLE_EQ(pad->across, 1e6);

    // At a height-to-width ratio of 1.4 the label stays flat, so along is the 1 mm width and
    // across the 1.4 mm height; a net-name pad label may have along below across.
    pad = label_of(rect(board::FeatureKind::Pad, -kMm, 0, 0, 7 * kMm / 5)); // 1.4 is not taller than 1.4
    ASSERT_TRUE(pad.has_value());
    EXPECT_EQ(pad->x, -kMm / 2);
    EXPECT_EQ(pad->angle, 0.0f);
    EXPECT_DOUBLE_EQ(pad->along, 1e6);
    EXPECT_DOUBLE_EQ(pad->across, 1.4e6);

    // Odd sizes: the centre rounds half away from zero.
    pad = label_of(rect(board::FeatureKind::Pad, -3, -3, 0, 0));
    ASSERT_TRUE(pad.has_value());
    EXPECT_EQ(pad->x, -2);
    EXPECT_EQ(pad->y, -2);
}

TEST(NetNameLabels, Surfaces) {
    // Too narrow.
    EXPECT_FALSE(label_of(rect(board::FeatureKind::Surface, 0, 0, 10 * kMm, 250'000)).has_value());
    // A plain square: centred, room across and along its side.
    auto l = label_of(rect(board::FeatureKind::Surface, 0, 0, 4 * kMm, 4 * kMm));
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->anchor, LabelAnchor::Surface);
    EXPECT_EQ(l->x, 2 * kMm);
    EXPECT_EQ(l->y, 2 * kMm);
    // across is the inscribed circle's diameter, twice the 2 mm distance from the centre to each
    // side.
    EXPECT_DOUBLE_EQ(l->across, 4e6);
    EXPECT_DOUBLE_EQ(l->along, 4e6);
    EXPECT_FALSE(l->pad.has_value());

    // A ring whose hole holds the box centre: the label goes into the copper.
    board::OwnedShape ring;
    ring.kind = board::FeatureKind::Surface;
    ring.primitives.push_back(board::Polygon{
        {rect_contour(0, 0, 10 * kMm, 10 * kMm), rect_contour(2 * kMm, 2 * kMm, 8 * kMm, 8 * kMm)}});
    l = label_of(ring);
    ASSERT_TRUE(l.has_value());
    // label_of takes its shape by value, so ring still holds its polygon here.
    const std::vector<board::Contour> contours = std::get<board::Polygon>(ring.primitives[0]).contours;
    const double d = signed_contour_distance(contours, double(l->x), double(l->y));
    EXPECT_GT(d, 0.0);
    // across stays within 2 nm of twice the signed distance at the label's point, so it measures
    // the circle that actually fits there.
    EXPECT_NEAR(l->across, 2.0 * d, 2.0);
    // The roomiest spot is a corner of the ring, where the circle touches the two outer edges and
    // the hole's corner: radius 2 mm * sqrt(2) / (1 + sqrt(2)), wider than the 2 mm of the sides.
    const double corner = 4e6 * std::sqrt(2.0) / (1.0 + std::sqrt(2.0));
    EXPECT_GT(l->across, 2e6);
    EXPECT_LE(l->across, corner + 1.0);

    // No polygons: no label.
    board::OwnedShape hollow;
    hollow.kind = board::FeatureKind::Surface;
    hollow.primitives.push_back(board::Stroke{kMm, 0, 0, 5 * kMm, 0});
    EXPECT_FALSE(label_of(hollow).has_value());
}

TEST(NetNameLabels, ShapesThatGetNone) {
    // Each alone on a net.
    board::OwnedShape text = rect(board::FeatureKind::Text, 0, 0, kMm, kMm);
    board::OwnedShape plane = rect(board::FeatureKind::PlaneFill, 0, 0, kMm, kMm);
    // This pad's negative flag alone keeps it from being labelled.
    EXPECT_FALSE(label_of(rect(board::FeatureKind::Pad, 0, 0, kMm, kMm, true)).has_value()); // negative
    EXPECT_FALSE(label_of(text).has_value());
    EXPECT_FALSE(label_of(plane).has_value());

    // A pad on a solder-mask layer with a net, and a pad without a net.
    Design d =
        design_of({layer("smt", {rect(board::FeatureKind::Pad, 0, 0, kMm, kMm)}, odb::LayerKind::SolderMask),
                   layer("top", {rect(board::FeatureKind::Pad, 0, 0, kMm, kMm)})},
                  {{{0, 0}, 0}});
    // Layer 0's pad has net 0 but sits on a solder-mask layer, while layer 1's copper pad has no
    // net entry, so neither gets a label.
    EXPECT_TRUE(compute_net_labels(d).labels.empty());
    // Power-ground and mixed layers count as copper whatever their context.
    board::BoardLayer pg =
        layer("gnd", {rect(board::FeatureKind::Pad, 0, 0, kMm, kMm)}, odb::LayerKind::PowerGround);
    pg.context.type = odb::LayerContext::Misc;
    d = design_of({pg, layer("mix", {rect(board::FeatureKind::Pad, 0, 0, kMm, kMm)}, odb::LayerKind::Mixed)},
                  {{{0, 0}, 0}, {{1, 0}, 2}});
    EXPECT_EQ(compute_net_labels(d).labels.size(), 2u);
}

// bottom puts the component on the bottom side, where its designator and pins use the bottom
// copper layer.
PlacedComponent component(std::string designator, board::BoundingBox bounds, std::vector<ComponentPin> pins,
                          bool bottom = false) {
    PlacedComponent c;
    c.designator = std::move(designator);
    c.bounds = bounds;
    c.pins = std::move(pins);
    c.bottom = bottom;
    return c;
}

TEST(ComponentLabels, PinNamesOnPadsAndDesignators) {
    // top: a 1 x 2 mm pad at (0..1, 0..2) mm and a zero-height pad; bottom: a 0.5 mm square pad.
    board::OwnedShape thin;
    thin.kind = board::FeatureKind::Pad;
    thin.primitives.push_back(board::Stroke{0, 5 * kMm, 5 * kMm, 6 * kMm, 5 * kMm});
    Design d = design_of({layer("top", {rect(board::FeatureKind::Pad, 0, 0, kMm, 2 * kMm), thin}),
                          layer("bot", {rect(board::FeatureKind::Pad, 0, 0, kMm / 2, kMm / 2)})},
                         {});
    ASSERT_TRUE(d.top_copper && d.bottom_copper);
    // Pin 1 lies inside the 1 by 2 mm pad. Pin 2 lies on no pad, and pin 3 lies on the zero-height
    // stroke pad. C2's pin A lies on the bottom pad. X3 has an empty box and no pins, and it gets
    // no designator.
    d.components = {
        component("U1", {0, 0, 3 * kMm, 2 * kMm},
                  {{"1", kMm / 4, kMm / 4, "N0"},
                   {"2", 9 * kMm, 9 * kMm, std::nullopt},
                   {"3", 5'500'000, 5 * kMm, {}}}),
        component("C2", {-3, -3, 4, 8}, {{"A", kMm / 4, kMm / 4, {}}}, true),
        component("X3", board::BoundingBox{}, {}),
    };
    // Pins receive their pads from the same top and bottom indexes before any label is computed.
    resolve_pin_pads(d.components, d.board, OuterCopperIndexes{d.top_copper, d.bottom_copper});
    const AnnotationLabels out = compute_net_labels(d);
    // Only pins that got a label appear here, in creation order; each pin label's text indexes
    // this list.
    EXPECT_EQ(out.pin_names, (std::vector<std::string>{"1", "A"}));
    ASSERT_EQ(out.labels.size(), 4u);
    // Sorted by room across, largest first: U1's designator (2 mm), U1.1 (1 mm), C2.A (0.5 mm), C2's
    // designator (7 nm).
    const AnnotationLabel& u1 = out.labels[0];
    EXPECT_EQ(u1.kind, LabelKind::Designator);
    EXPECT_EQ(u1.anchor, LabelAnchor::Component);
    EXPECT_EQ(u1.text, 0u);
    EXPECT_EQ(u1.layer, 0u);
    EXPECT_EQ(u1.shape, AnnotationLabel::kNoShape);
    EXPECT_EQ(u1.x, 3 * kMm / 2);
    EXPECT_EQ(u1.y, kMm);
    EXPECT_DOUBLE_EQ(u1.across, 2e6);
    // U1's box is 3 by 2 mm, so across is the shorter side, along the longer, and the centre is
    // (1.5 mm, 1 mm).
    EXPECT_DOUBLE_EQ(u1.along, 3e6);
    EXPECT_FALSE(u1.pad.has_value());

    const AnnotationLabel& p1 = out.labels[1];
    EXPECT_EQ(p1.kind, LabelKind::PinName);
    EXPECT_EQ(p1.anchor, LabelAnchor::Pad);
    EXPECT_EQ(p1.pad, (std::optional<ShapeAt>{{0, 0}}));
    EXPECT_EQ(p1.layer, 0u);
    EXPECT_EQ(p1.shape, 0u);
    EXPECT_EQ(p1.x, kMm / 4); // at the pin, not the pad centre
    EXPECT_EQ(p1.y, kMm / 4);
    EXPECT_DOUBLE_EQ(p1.across, 1e6);
    EXPECT_DOUBLE_EQ(p1.along, 2e6);
    EXPECT_EQ(p1.text, 0u);
    // The pad is twice as tall as wide, yet the pin name stays flat; along still takes the 2 mm
    // height.
    EXPECT_EQ(p1.angle, 0.0f);

    const AnnotationLabel& pa = out.labels[2];
    EXPECT_EQ(pa.pad, (std::optional<ShapeAt>{{1, 0}})); // the bottom side's layer
    EXPECT_EQ(pa.text, 1u);

    const AnnotationLabel& c2 = out.labels[3];
    EXPECT_EQ(c2.kind, LabelKind::Designator);
    // C2 is on the bottom, whose copper here is layer 1.
    EXPECT_EQ(c2.layer, 1u);
    EXPECT_EQ(c2.text, 1u);
    // x is -3 / 2 + 4 / 2 = -1 + 2 = 1, and y is -3 / 2 + 8 / 2 = -1 + 4 = 3; across and along are
    // the box's 7 and 11.
    EXPECT_EQ(c2.x, 2 + -1); // halves truncated towards zero
    EXPECT_EQ(c2.y, 4 + -1);
    EXPECT_DOUBLE_EQ(c2.across, 7.0);
    EXPECT_DOUBLE_EQ(c2.along, 11.0);
}

TEST(ComponentLabels, WithoutCopperOnlyDesignatorsWithoutALayer) {
    // The only layer is solder mask, so neither copper index exists.
    Design d = design_of({layer("smt", {}, odb::LayerKind::SolderMask)}, {});
    ASSERT_FALSE(d.top_copper.has_value());
    d.components = {component("R1", {0, 0, 2, 2}, {{"1", 1, 1, "N0"}}),
                    component("R2", {0, 0, 2, 2}, {{"1", 1, 1, "N0"}}, true)};
    // With no copper index, pins get no pads, so only the two designators remain.
    const AnnotationLabels out = compute_net_labels(d);
    ASSERT_EQ(out.labels.size(), 2u);
    EXPECT_TRUE(out.pin_names.empty());
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out.labels[i].layer, AnnotationLabel::kNoLayer);
        EXPECT_EQ(out.labels[i].text, i); // equal room: creation order kept
        EXPECT_EQ(out.labels[i].x, 1);
    }
}

// Many shapes over three copper layers, cut into runs labelled side by side: the same labels in the
// same order whatever the pool's size, equal room keeping the order the shapes were met in.
TEST(NetNameLabels, TheSameOnOneThreadAndOnMany) {
    std::vector<board::BoardLayer> layers;
    std::vector<std::pair<ShapeAt, NetIndex>> nets;
    // There are three layers of 1500 shapes on a grid of 40 columns 3 mm apart, cycling pad,
    // track, notched pour and negative pad.
    for (std::size_t li = 0; li < 3; ++li) {
        std::vector<board::OwnedShape> shapes;
        for (std::int64_t i = 0; i < 1500; ++i) {
            const std::int64_t x = (i % 40) * 3 * kMm, y = (i / 40) * 3 * kMm;
            switch (i % 4) {
            case 0:
                shapes.push_back(rect(board::FeatureKind::Pad, x, y, x + kMm, y + kMm));
                break;
            case 1:
                shapes.push_back(track(kMm / 10, x, y, x + 2 * kMm, y + kMm));
                break;
            case 2: {
                // A pour with a notched edge: many points, so the runs differ in work.
                board::Contour c;
                // Each pour has between 8 and 57 teeth, so the cost of a single shape varies
                // across the run.
                const std::int64_t n = 8 + i % 50;
                for (std::int64_t k = 0; k <= n; ++k)
                    c.push_back({x + k * 2 * kMm / n, y + (k % 2) * kMm / 20});
                c.push_back({x + 2 * kMm, y + 2 * kMm});
                c.push_back({x, y + 2 * kMm});
                board::OwnedShape g;
                g.kind = board::FeatureKind::Surface;
                g.primitives.push_back(board::Polygon{{c}});
                shapes.push_back(std::move(g));
                break;
            }
            default:
                shapes.push_back(rect(board::FeatureKind::Pad, x, y, x + kMm, y + kMm, true));
                break;
            }
            // Every shape with i % 7 == 3 stays without a net, and the rest cycle through nets 0,
            // 1 and 2.
            if (i % 7 != 3) nets.push_back({{li, std::size_t(i)}, NetIndex(i % 3)});
        }
        layers.push_back(layer("l" + std::to_string(li), std::move(shapes)));
    }
    const Design d = design_of(std::move(layers), nets);
    WorkerPool one(1), four(4);
    const AnnotationLabels serial = compute_net_labels(d, one);
    // This guards that most shapes were labelled, so the comparison covers a large list.
    EXPECT_GT(serial.labels.size(), 2000u);
    // The whole result must match, including label order.
    EXPECT_EQ(compute_net_labels(d, four), serial);
}

TEST(NetLabels, PlacedOnceAndKeptAcrossMoves) {
    Design d = design_of({layer("top", {rect(board::FeatureKind::Pad, 0, 0, kMm, kMm)})}, {{{0, 0}, 2}});
    // The holder exists from the start but stays empty until the first placement.
    ASSERT_NE(d.net_labels, nullptr);
    EXPECT_EQ(d.net_labels->peek(), nullptr);
    const AnnotationLabels& first = place_net_labels(d);
    ASSERT_EQ(first.labels.size(), 1u);
    EXPECT_EQ(d.net_labels->peek(), &first);
    // Clearing the nets would leave nothing to label, so an unchanged result shows the second call
    // reused the first.
    d.net_tables.shape_nets.clear(); // a second call does not place again
    EXPECT_EQ(&place_net_labels(d), &first);
    EXPECT_EQ(first.labels.size(), 1u);
    Design moved = std::move(d);
    // The labels keep their address after the Design is moved, so references taken before the move
    // stay valid.
    EXPECT_EQ(&place_net_labels(moved), &first);
}

TEST(SignedContourDistance, Cases) {
    const std::vector<board::Contour> square = {rect_contour(0, 0, 10, 10)};
    // Inside copper is positive and outside negative; the ring's inner square is a hole, so points
    // in it count as outside.
    const std::vector<board::Contour> ring = {rect_contour(0, 0, 10, 10), rect_contour(4, 4, 6, 6)};
    struct Case {
        const char* name;
        const std::vector<board::Contour>* contours;
        double x, y, want;
    };
    // Beyond a corner, (13, 14) lies 3 and 4 away from corner (10, 10), giving -5. In the hole,
    // (5, 5) is 1 from the hole's edges at 4 and 6, giving -1.
    const Case cases[] = {
        {"centre", &square, 5, 5, 5},         {"near an edge", &square, 1, 5, 1},
        {"on an edge", &square, 0, 5, 0}, // zero either way
        {"left outside", &square, -3, 5, -3}, {"beyond a corner", &square, 13, 14, -5},
        {"in the hole", &ring, 5, 5, -1},     {"in the ring's copper", &ring, 2, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Magnitudes are compared first because a point on an edge may come back as +0 or -0.
        EXPECT_DOUBLE_EQ(std::abs(signed_contour_distance(*c.contours, c.x, c.y)), std::abs(c.want));
        if (c.want != 0) {
            EXPECT_DOUBLE_EQ(signed_contour_distance(*c.contours, c.x, c.y), c.want);
        }
    }
    // A list whose single contour is empty has no edge to measure, so the result is minus
    // infinity.
    EXPECT_EQ(signed_contour_distance({{}}, 1, 1), -std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(signed_contour_distance({{}, {{3, 4}}}, 0, 0), -5.0); // one point: its distance
}

// Pours as boards have them: a jagged outline of many points with square and round holes, on top of
// plain and degenerate cases. The edge tree must give every point the plain walk's value, bit for bit.
TEST(SignedContourDistance, TheEdgeTreeGivesThePlainWalksValues) {
    // A fixed seed makes every run draw the same shapes and points.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    // Shifts and xors advance the seed, and the result is reduced into [lo, hi] inclusive.
    auto next = [&seed](std::int64_t lo, std::int64_t hi) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return lo + std::int64_t(seed % std::uint64_t(hi - lo + 1));
    };
    // The degenerate inputs are: no contours, one empty contour, a single point, a ring, repeated
    // points, and coordinates near 4e18.
    std::vector<std::vector<board::Contour>> shapes = {
        {},
        {{}},
        {{{3, 4}}},
        {rect_contour(0, 0, 10, 10), rect_contour(4, 4, 6, 6)},
        {{{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, 5}}}, // repeated points
        {{{-4'000'000'000'000'000'000, 0}, {4'000'000'000'000'000'000, 1}, {0, 4'000'000'000'000'000'000}}},
    };
    for (int s = 0; s < 6; ++s) {
        std::vector<board::Contour> pour;
        board::Contour outline;
        // Outlines get 100, 300, up to 1100 points at radii from 30 to 50 mm; pour s adds 10 * s
        // holes, alternating 1 to 3 mm squares and 24-point circles of 1 mm radius.
        const int n = 100 + 200 * s;
        for (int i = 0; i < n; ++i) {
            const double a = 2.0 * std::numbers::pi * i / n;
            const double r = double(next(30, 50)) * kMm;
            outline.push_back({std::int64_t(r * std::cos(a)), std::int64_t(r * std::sin(a))});
        }
        pour.push_back(outline);
        for (int h = 0; h < 10 * s; ++h) {
            const std::int64_t x = next(-20, 20) * kMm, y = next(-20, 20) * kMm;
            if (h % 2 == 0) {
                pour.push_back(rect_contour(x, y, x + next(1, 3) * kMm, y + next(1, 3) * kMm));
            } else {
                board::Contour round;
                for (int i = 0; i < 24; ++i)
                    round.push_back({x + std::int64_t(kMm * std::cos(i * std::numbers::pi / 12)),
                                     y + std::int64_t(kMm * std::sin(i * std::numbers::pi / 12))});
                pour.push_back(round);
            }
        }
        shapes.push_back(std::move(pour));
    }
    ContourDistance tree; // reused from shape to shape, as the labels use it
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        SCOPED_TRACE(k);
        const std::vector<board::Contour>& contours = shapes[k];
        // assign rebuilds the tree for the new contours, replacing what the previous shape left.
        tree.assign(contours);
        // The far point at -1e300 tests values well beyond any edge.
        std::vector<std::pair<double, double>> points = {{0, 0}, {5, 5}, {10, 5}, {0, 10}, {-1e300, 3}};
        for (const board::Contour& c : contours)
            for (std::size_t i = 0; i < c.size(); i += 7) // on the points and on the edges' lines
                points.push_back({double(c[i].x), double(c[i].y) + (i % 2 ? 0.5 : 0.0)});
        for (int i = 0; i < 800; ++i)
            points.push_back(
                {double(next(-60, 60) * kMm + next(0, kMm)), double(next(-60, 60) * kMm + next(0, kMm))});
        for (const auto& [x, y] : points) {
            const double want = signed_contour_distance(contours, x, y);
            const double got = tree(x, y);
            // The bits must match exactly, so the tree may not round differently or flip the sign
            // of zero.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
                << x << ", " << y;
        }
        // Building from the constructor must agree with building through assign.
        EXPECT_EQ(ContourDistance(contours)(1, 2), signed_contour_distance(contours, 1, 2));
    }
}

TEST(InscribedCircle, Cases) {
    board::OwnedShape stroke_only = track(kMm, 0, 0, kMm, 0);
    board::OwnedShape empty_poly;
    empty_poly.kind = board::FeatureKind::Surface;
    empty_poly.primitives.push_back(board::Polygon{});
    const Design d = design_of(
        {layer("top", {rect(board::FeatureKind::Pad, -kMm, -kMm, kMm, kMm), stroke_only, empty_poly})}, {});
    // This clip covers the whole pad, so only the shape limits the circle.
    const board::BoundingBox all{-50 * kMm, -50 * kMm, 50 * kMm, 50 * kMm};

    auto c = d.inscribed_circle(0, 0, all);
    ASSERT_TRUE(c.has_value());
    // The 2 by 2 mm pad centred on the origin holds a circle of 2 mm diameter at its centre.
    EXPECT_EQ(*c, (InscribedCircle{0, 0, 2e6}));

    // The clip's left edge through the pad's middle: the circle fits the visible half.
    c = d.inscribed_circle(0, 0, {0, -50 * kMm, 50 * kMm, 50 * kMm});
    ASSERT_TRUE(c.has_value());
    // The visible part is 1 by 2 mm, so the circle shrinks to 1 mm diameter and moves to x = 0.5
    // mm.
    EXPECT_EQ(*c, (InscribedCircle{kMm / 2, 0, 1e6}));
    // The circle stays wholly right of the clip's left edge.
    EXPECT_GE(double(c->x) - c->diameter / 2, 0.0);

    EXPECT_FALSE(d.inscribed_circle(0, 0, {kMm, -kMm, 5 * kMm, kMm}).has_value());  // touches only
    EXPECT_FALSE(d.inscribed_circle(0, 0, {2 * kMm, 0, 5 * kMm, kMm}).has_value()); // apart
    EXPECT_FALSE(d.inscribed_circle(0, 0, board::BoundingBox{}).has_value());       // empty clip
    // Shape 1 is the stroke-only track.
    EXPECT_FALSE(d.inscribed_circle(0, 1, all).has_value());                        // no polygon
    EXPECT_FALSE(d.inscribed_circle(0, 2, all).has_value());                        // no points
    // This layer holds only three shapes, so index 3 finds none, and the design has no layer 1.
    EXPECT_FALSE(d.inscribed_circle(0, 3, all).has_value());
    EXPECT_FALSE(d.inscribed_circle(1, 0, all).has_value());
}

TEST(GridSearch, StrictlyBetterPointsOnlyAndTheWindowShrinks) {
    int calls = 0;
    // A flat score: the start point stays.
    auto flat = grid_search({1.0, 2.0}, 6.0, 6.0, [&](double, double) {
        ++calls;
        return 0.0;
    });
    // One call scores the start point, then each of four rounds scores 49 grid points. Only a
    // strictly better score moves the point, so a flat score keeps the start.
    EXPECT_EQ(calls, 4 * 49 + 1);
    EXPECT_EQ(flat.point, (board::PointF{1.0, 2.0}));
    // A peak at (2, -1): found within the last round's step (window 6 / 4^3, 1/6 of it).
    auto peak =
        grid_search({0.0, 0.0}, 6.0, 6.0, [](double x, double y) { return -std::hypot(x - 2.0, y + 1.0); });
    // The window shrinks fourfold each round: 6, 1.5, 0.375, then 6 / 64, with a step of a sixth
    // of it in the last round.
    EXPECT_NEAR(peak.point.x, 2.0, 6.0 / 64 / 6);
    EXPECT_NEAR(peak.point.y, -1.0, 6.0 / 64 / 6);
}

} // namespace
} // namespace tarvek::design
