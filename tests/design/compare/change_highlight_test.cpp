/*
 * Tests how `change_highlight` turns one `Change` into the shapes drawn on the before and after
 * boards, one case per change subject. Each test starts from two stripped designs, adds only the
 * layers, components or pins it needs, and compares the result with shapes built by the helpers
 * below. Shapes the highlight makes itself carry `kNoFeature`, while copies of board shapes keep
 * their feature number. The `Fixture` rebuilds both pin maps on every call, so edits made to
 * either design before a call are seen.
 */
#include "design/compare/change_highlight.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/compare/compare.h"
#include "support/design_builder.h"

namespace tarvek::design {
namespace {

using board::BoardLayer;
using board::Contour;
using board::FeatureGeometry;
using board::FeatureKind;
using board::OwnedShape;
using board::Polygon;
using board::Stroke;

constexpr std::int64_t kMm = 1'000'000;

// Loads the minimal test design, then clears layers, components and net tables so that a test sees
// only what it adds.
Design empty_design() {
    auto design = odb::OdbDesign::open(test::minimal_design().build(), odb::ContainerLimits{});
    EXPECT_TRUE(design.ok());
    auto loaded = Design::load(board::LoadTime{}, std::move(design).value(), "t", board::ready_progress());
    EXPECT_TRUE(loaded.ok());
    Design d = std::move(loaded).value();
    d.board.layers.clear();
    d.components.clear();
    d.net_tables = {};
    return d;
}

Contour rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Feature 3 marks a shape copied from the board, unlike `made_surface`, whose shapes are built by
// the highlight.
OwnedShape surface(std::vector<Contour> contours, FeatureKind kind = FeatureKind::Surface) {
    OwnedShape g;
    g.kind = kind;
    g.feature = 3;
    g.primitives.push_back(Polygon{std::move(contours)});
    return g;
}

// A zero-length stroke with half width 0.5 mm is a round pad 1 mm across; it is negative here, and
// the tests expect highlighted copies of it with `negative` cleared.
OwnedShape pad(std::int64_t x, std::int64_t y) {
    OwnedShape g;
    g.kind = FeatureKind::Pad;
    g.feature = 4;
    g.negative = true;
    g.primitives.push_back(Stroke{kMm / 2, x, y, x, y});
    return g;
}

BoardLayer layer(std::vector<OwnedShape> shapes) {
    BoardLayer l;
    l.name = "top";
    l.shapes = std::move(shapes);
    return l;
}

Change change(ChangeSubject subject, ChangeKind kind, std::string title = {}) {
    Change c;
    c.subject = subject;
    c.kind = kind;
    c.title = std::move(title);
    return c;
}

// The shape expected for one pin: a round dot of half width 400,000 nm with no feature number.
OwnedShape dot(std::int64_t x, std::int64_t y) {
    OwnedShape g;
    g.kind = FeatureKind::Pad;
    g.feature = FeatureGeometry::kNoFeature;
    g.primitives.push_back(Stroke{400'000, x, y, x, y});
    return g;
}

OwnedShape made_surface(std::vector<Contour> contours) {
    OwnedShape g = surface(std::move(contours));
    g.feature = FeatureGeometry::kNoFeature;
    return g;
}

bool same(const board::ShapeList& a, const board::ShapeList& b) {
    return a == b;
}

struct Fixture {
    Design before = empty_design();
    Design after = empty_design();
    PinMap pins_before, pins_after;

    // Pin maps are recomputed from the current designs before each highlight, so a test may change
    // components between calls.
    ChangeHighlight of(const Change& c) {
        pins_before = before.pins_by_net();
        pins_after = after.pins_by_net();
        return change_highlight(pins_before, pins_after, before, after, c);
    }
};

PlacedComponent component(std::string designator, std::vector<board::Point> hull) {
    PlacedComponent c;
    c.designator = std::move(designator);
    c.hull = std::move(hull);
    return c;
}

TEST(ChangeHighlight, LayersGiveNothing) {
    Fixture f;
    f.before.board.layers = {layer({pad(0, 0)})};
    Change c = change(ChangeSubject::Layer, ChangeKind::Removed, "top");
    c.before_items = {{0, 0}};
    const ChangeHighlight h = f.of(c);
    EXPECT_TRUE(h.before.empty());
    EXPECT_TRUE(h.after.empty());
}

TEST(ChangeHighlight, Components) {
    Fixture f;
    // Four points, the last repeating the first; the expected outline is this hull exactly as
    // given.
    const std::vector<board::Point> hull = {{0, 0}, {kMm, 0}, {kMm, kMm}, {0, 0}};
    // Two components named U1 on the before side give two shapes, one per hull.
    f.before.components = {component("U1", hull), component("U1", hull), component("U2", hull)};
    // A hull of only two points encloses nothing, so U1 after gives no shape.
    f.after.components = {component("U1", {{0, 0}, {kMm, 0}})}; // two points: no outline
    ChangeHighlight h = f.of(change(ChangeSubject::Component, ChangeKind::Changed, "U1"));
    ASSERT_EQ(h.before.size(), 2u);
    board::ShapeList first;
    first.push_back(h.before[0]);
    EXPECT_TRUE(same(first, {made_surface({Contour(hull.begin(), hull.end())})}));
    EXPECT_TRUE(h.after.empty());
    // Added U2 has no U2 on the after side, so both lists stay empty.
    h = f.of(change(ChangeSubject::Component, ChangeKind::Added, "U2"));
    EXPECT_TRUE(h.before.empty());
    EXPECT_TRUE(h.after.empty());
    h = f.of(change(ChangeSubject::Component, ChangeKind::Removed, "U2"));
    EXPECT_EQ(h.before.size(), 1u);
}

TEST(ChangeHighlight, NetPins) {
    Fixture f;
    PlacedComponent u1 = component("U1", {}), r5 = component("R5", {});
    // Each pin lists its name, x, y and net; U1.3 is listed before U1.2 on purpose.
    u1.pins = {{"3", 3 * kMm, 0, "SIG"}, {"2", 2 * kMm, 0, "SIG"}};
    f.before.components = {u1};
    PlacedComponent u1b = component("U1", {});
    u1b.pins = {{"2", 2 * kMm, kMm, "SIG"}};
    r5.pins = {{"2", 9 * kMm, 9 * kMm, "SIG"}};
    f.after.components = {u1b, r5};

    // Gained R5.2, lost U1.3: one dot each, at the pin's position in its own design.
    ChangeHighlight h = f.of(change(ChangeSubject::Net, ChangeKind::Changed, "SIG"));
    EXPECT_TRUE(same(h.before, {dot(3 * kMm, 0)}));
    EXPECT_TRUE(same(h.after, {dot(9 * kMm, 9 * kMm)}));
    // A removed net: every pin, in pin-text order.
    h = f.of(change(ChangeSubject::Net, ChangeKind::Removed, "SIG"));
    // Sorted by pin text, U1.2 comes before U1.3, whatever the input order.
    EXPECT_TRUE(same(h.before, {dot(2 * kMm, 0), dot(3 * kMm, 0)}));
    EXPECT_TRUE(h.after.empty());
    h = f.of(change(ChangeSubject::Net, ChangeKind::Added, "NOPE"));
    EXPECT_TRUE(h.before.empty());
    EXPECT_TRUE(h.after.empty());
}

TEST(ChangeHighlight, Features) {
    Fixture f;
    const Contour outer = rect(0, 0, 10 * kMm, 10 * kMm), hole = rect(kMm, kMm, 2 * kMm, 2 * kMm);
    OwnedShape fill = surface({outer}, FeatureKind::PlaneFill);
    f.before.board.layers = {layer({fill, surface({outer}), pad(0, 0)})};
    f.after.board.layers = {layer({fill, surface({outer, hole}), pad(kMm, 0), surface({outer})})};

    // A surface that gained a hole: only the hole, on both sides.
    Change c = change(ChangeSubject::Feature, ChangeKind::Changed);
    // Items are (layer, shape) index pairs into `board.layers` and their `shapes`.
    c.before_items = {{0, 1}};
    c.after_items = {{0, 1}};
    ChangeHighlight h = f.of(c);
    // Outer and hole against the outer alone differ only by the hole, so that hole alone is drawn
    // on both sides.
    EXPECT_TRUE(same(h.before, {made_surface({hole})}));
    EXPECT_TRUE(same(h.after, h.before));

    // A surface that became a pad: plain copies, the pad's clearance drawn filled.
    c.after_items = {{0, 2}};
    h = f.of(c);
    OwnedShape filled = pad(kMm, 0);
    filled.negative = false;
    EXPECT_TRUE(same(h.before, {surface({outer})}));
    EXPECT_TRUE(same(h.after, {filled}));

    // Two shapes on a side: plain copies too.
    c.after_items = {{0, 1}, {0, 3}};
    h = f.of(c);
    EXPECT_EQ(h.after.size(), 2u);
    EXPECT_TRUE(same(h.before, {surface({outer})}));

    // PlaneFills and items out of range give nothing.
    Change m = change(ChangeSubject::Feature, ChangeKind::Moved);
    // (0, 0) is the PlaneFill, (0, 9) is past the shapes and (5, 0) past the layers, so only the
    // pad at (0, 2) is drawn.
    m.before_items = {{0, 0}, {0, 9}, {5, 0}, {0, 2}};
    h = f.of(m);
    OwnedShape moved_pad = pad(0, 0);
    moved_pad.negative = false;
    EXPECT_TRUE(same(h.before, {moved_pad}));
    EXPECT_TRUE(h.after.empty());
}

TEST(ChangeHighlight, PlaneCopper) {
    Fixture f;
    Change c = change(ChangeSubject::Plane, ChangeKind::Changed, "GND");
    // Both outline rectangles become one surface with two contours on the after side.
    c.after_outline = {rect(0, 0, 5, 5), rect(5, 0, 10, 5)};
    const ChangeHighlight h = f.of(c);
    EXPECT_TRUE(h.before.empty());
    EXPECT_TRUE(same(h.after, {made_surface(c.after_outline)}));
}

} // namespace
} // namespace tarvek::design
