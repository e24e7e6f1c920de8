/*
 * Tests the feature fingerprints and the matcher that compares one board layer across two
 * revisions. Small builders make pads (a stroke from a point to itself), rectangular contours,
 * surfaces, plane fills and layers. match wraps each layer in a one-element list, runs
 * match_features on index 0 of both into a fresh CompareResult, and kinds flattens the result into
 * space-separated kind names so a whole sequence is checked as one string. The tests fix the hash
 * stream, stroke and even-odd areas, and how moves, reshapes, rounding, duplicates, ordering and
 * the per-kind cap become changes.
 */
#include "design/compare/fingerprint.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvek::design {
namespace {

using board::BoardLayer;
using board::BoundingBox;
using board::Contour;
using board::FeatureGeometry;
using board::FeatureKind;
using board::OwnedShape;
using board::Polygon;
using board::Stroke;

// Coordinates are integer nanometres, so one millimetre is a million units and every size below is
// in these units.
constexpr std::int64_t kMm = 1'000'000;

// The stroke radius is diameter / 2, so the pad is a disc; for diameter kMm its box is kMm wide
// and centred on (x, y).
OwnedShape pad(std::int64_t x, std::int64_t y, std::int64_t diameter, std::uint32_t feature = 0) {
    OwnedShape g;
    g.kind = FeatureKind::Pad;
    g.feature = feature;
    g.primitives.push_back(Stroke{diameter / 2, x, y, x, y});
    return g;
}

Contour rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

OwnedShape surface(std::vector<Contour> contours, bool negative = false) {
    OwnedShape g;
    g.kind = FeatureKind::Surface;
    g.negative = negative;
    g.primitives.push_back(Polygon{std::move(contours)});
    return g;
}

// Only the kind and the feature number differ from a plain square surface, so any silence from the
// matcher comes from the PlaneFill kind.
OwnedShape plane_fill(std::int64_t size) {
    OwnedShape g = surface({rect(0, 0, size, size)});
    g.kind = FeatureKind::PlaneFill;
    g.feature = FeatureGeometry::kNoFeature;
    return g;
}

BoardLayer layer(std::string name, std::vector<OwnedShape> shapes) {
    BoardLayer l;
    l.name = std::move(name);
    l.shapes = std::move(shapes);
    return l;
}

CompareResult match(const BoardLayer& before, const BoardLayer& after, const MovedOffsets& offsets = {}) {
    CompareResult r;
    const std::vector<BoardLayer> bl = {before}, al = {after};
    match_features(bl, 0, al, 0, offsets, r);
    return r;
}

std::string kinds(const CompareResult& r) {
    std::string out;
    for (const Change& c : r.changes) {
        if (!out.empty()) out += ' ';
        out += change_kind_text(c.kind);
    }
    return out;
}

TEST(Fingerprint, StreamLayout) {
    // Values from an independent SipHash-1-3 over the documented byte stream.
    const OwnedShape p = pad(1 * kMm, 2 * kMm, 500'000);
    const GeometryKey key = geometry_key(p);
    EXPECT_EQ(key.exact_hash, 0x479d7bd3e1279e8aull);
    EXPECT_EQ(key.shape_hash, 0x549552b47e11aa3dull);
    // A radius of 250'000 around (1 mm, 2 mm) gives x from 750'000 to 1'250'000 and y from
    // 1'750'000 to 2'250'000.
    EXPECT_EQ(key.bounds, (BoundingBox{750'000, 1'750'000, 1'250'000, 2'250'000}));

    OwnedShape s = surface({rect(0, 0, 10, 10)}, true);
    s.primitives.push_back(Polygon{}); // a polygon without contours still writes its tag byte
    EXPECT_EQ(geometry_key(s).exact_hash, 0xd86a04dc9f5aa3c7ull);

    // A translated copy keeps its shape hash; anything else about the shape changes both.
    const GeometryKey moved = geometry_key(pad(7 * kMm, -3 * kMm, 500'000));
    EXPECT_EQ(moved.shape_hash, key.shape_hash);
    EXPECT_NE(moved.exact_hash, key.exact_hash);
    OwnedShape neg = p;
    neg.negative = true;
    // Polarity goes into the shape hash, so a negative copy never shares it with the positive one.
    EXPECT_NE(geometry_key(neg).shape_hash, key.shape_hash);
    OwnedShape line = p;
    line.kind = FeatureKind::Line;
    EXPECT_NE(geometry_key(line).exact_hash, key.exact_hash);
    // A 2 nm larger diameter moves the radius by 1 nm and already changes the hash: the hash has
    // no tolerance, which the matcher supplies itself.
    EXPECT_NE(geometry_key(pad(1 * kMm, 2 * kMm, 500'002)).shape_hash, key.shape_hash);
}

TEST(Fingerprint, ShapeArea) {
    // A capsule: 2wL + pi w^2.
    OwnedShape line;
    line.primitives.push_back(Stroke{kMm / 2, 0, 0, 10 * kMm, 0});
    // The stroke radius is 0.5 mm and its length 10 mm, so 2 · 0.5 · 10 = 10 mm² plus π · 0.25 mm²
    // for the round ends.
    EXPECT_NEAR(shape_area_mm2(line.primitives), 10.0 + M_PI * 0.25, 1e-9);
    const OwnedShape square = surface({rect(0, 0, 10 * kMm, 10 * kMm)});
    EXPECT_NEAR(shape_area_mm2(square.primitives), 100.0, 1e-6);
    // A hole counts out (even-odd).
    const OwnedShape holed = surface({rect(0, 0, 10 * kMm, 10 * kMm), rect(kMm, kMm, 3 * kMm, 3 * kMm)});
    // The 2 × 2 mm inner square is taken from the 100 mm² outline, leaving 96.
    EXPECT_NEAR(shape_area_mm2(holed.primitives), 96.0, 1e-6);
    const double none = shape_area_mm2({});
    EXPECT_EQ(none, 0.0);
    // Empty input gives negative zero, which equals 0.0 and can only be told apart by its sign
    // bit.
    EXPECT_TRUE(std::signbit(none));
}

TEST(MatchFeatures, IdenticalLayersAndPlaneFills) {
    const BoardLayer l = layer("top", {pad(0, 0, kMm), pad(0, 0, kMm), surface({rect(0, 0, kMm, kMm)})});
    // The two identical pads pair up one to one with themselves, so duplicates alone report
    // nothing.
    EXPECT_TRUE(match(l, l).changes.empty());
    // PlaneFills never take part, however different.
    EXPECT_TRUE(
        match(layer("gnd", {plane_fill(10 * kMm)}), layer("gnd", {plane_fill(20 * kMm)})).changes.empty());
    // Out-of-range indexes do nothing.
    CompareResult r;
    const std::vector<BoardLayer> one = {l};
    // Before index 1 lies past a one-element list; the next call does the same with after index 5.
    match_features(one, 1, one, 0, {}, r);
    match_features(one, 0, one, 5, {}, r);
    EXPECT_TRUE(r.changes.empty());
}

TEST(MatchFeatures, MovesAndTheirTexts) {
    const struct {
        const char* name;
        std::int64_t diameter, dx, dy;
        MovedOffsets offsets;
        const char* kinds;
        const char* detail; // of the first change
    } cases[] = {
        {"pad moved 1 mm", kMm, kMm, 0, {}, "Moved", "moved by (1.000, 0.000) mm"},
        {"pad moved right and down", kMm, 100'000, -2'540'000, {}, "Moved", "moved by (0.100, -2.540) mm"},
        // 20 mm is more than ten times a 0.5 mm via.
        {"lone via moved far", 500'000, 20 * kMm, 0, {}, "Added Removed", ""},
        {"exactly ten times its size", 500'000, 5 * kMm, 0, {}, "Moved", "moved by (5.000, 0.000) mm"},
        {"component offset",
         200'000,
         3 * kMm,
         -2 * kMm,
         {{3 * kMm, -2 * kMm}},
         "Moved",
         "moved by (3.000, -2.000) mm"},
        {"another component's offset", 200'000, 3 * kMm, -2 * kMm, {{3 * kMm, 2 * kMm}}, "Added Removed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BoardLayer before = layer("top", {pad(0, 0, c.diameter, 7)});
        const BoardLayer after = layer("TOP", {pad(c.dx, c.dy, c.diameter, 9)});
        const CompareResult r = match(before, after, c.offsets);
        EXPECT_EQ(kinds(r), c.kinds);
        // For Added and Removed the first change carries an empty detail, which the table expects
        // too.
        ASSERT_FALSE(r.changes.empty());
        EXPECT_EQ(r.changes[0].detail, c.detail);
        for (const Change& ch : r.changes)
            EXPECT_EQ(ch.subject, ChangeSubject::Feature);
    }

    // For a move the layer name and title come from the after side: the pad is centred at (1, 0)
    // mm there.
    const CompareResult r = match(layer("top", {pad(0, 0, kMm)}), layer("TOP", {pad(kMm, 0, kMm)}));
    ASSERT_EQ(r.changes.size(), 1u);
    const Change& m = r.changes[0];
    EXPECT_EQ(m.layer_name, "TOP");
    EXPECT_EQ(m.title, "Pad 1.000 \u00d7 1.000 mm at (1.000, 0.000)");
    EXPECT_EQ(m.before_bounds, (BoundingBox{-kMm / 2, -kMm / 2, kMm / 2, kMm / 2}));
    EXPECT_EQ(m.after_bounds, (BoundingBox{kMm / 2, -kMm / 2, 3 * kMm / 2, kMm / 2}));
    EXPECT_EQ(m.before_items, (std::vector<ShapeAt>{{0, 0}}));
    EXPECT_EQ(m.after_items, (std::vector<ShapeAt>{{0, 0}}));
    // The area is that of the 1 mm disc, π · 0.5² = π / 4 mm².
    EXPECT_NEAR(m.area_mm2, M_PI * 0.25, 1e-9);

    // Removed changes name the before layer and describe the before shape.
    const CompareResult far =
        match(layer("top", {pad(0, 0, 500'000)}), layer("TOP", {pad(20 * kMm, 0, 500'000)}));
    // Added comes before Removed; the Added change has no before box and the Removed one has no
    // after box.
    ASSERT_EQ(far.changes.size(), 2u);
    EXPECT_EQ(far.changes[0].layer_name, "TOP");
    EXPECT_FALSE(far.changes[0].before_bounds);
    EXPECT_EQ(far.changes[1].layer_name, "top");
    EXPECT_EQ(far.changes[1].title, "Pad 0.500 \u00d7 0.500 mm at (0.000, 0.000)");
    EXPECT_FALSE(far.changes[1].after_bounds);
}

TEST(MatchFeatures, Duplicates) {
    // Three identical pads before, two after: the two later ones match, the first is removed.
    const CompareResult r = match(layer("top", {pad(0, 0, kMm), pad(0, 0, kMm), pad(0, 0, kMm)}),
                                  layer("top", {pad(0, 0, kMm), pad(0, 0, kMm)}));
    ASSERT_EQ(kinds(r), "Removed");
    EXPECT_EQ(r.changes[0].before_items, (std::vector<ShapeAt>{{0, 0}}));
}

OwnedShape line(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2, std::int64_t width) {
    OwnedShape g;
    g.kind = FeatureKind::Line;
    g.primitives.push_back(Stroke{width / 2, x1, y1, x2, y2});
    return g;
}

TEST(MatchFeatures, RoundingIsNoChange) {
    // A revision written again in other units or decimals differs by nanometres everywhere; below 1 µm
    // in every coordinate and width a shape is the same shape.
    const Contour square = rect(0, 0, 2 * kMm, 2 * kMm);
    Contour rounded = square;
    for (std::size_t i = 0; i < rounded.size(); ++i)
        rounded[i] = {rounded[i].x + std::int64_t(i) * 7 - 10, rounded[i].y - 25};
    // The cases probe a tolerance under 1 µm. The rounded square moves its corners by -10, -3, 4
    // and 11 nm in x and -25 nm in y. Line ends move by 999 nm, and a width 2 nm larger changes
    // the radius by 1 nm. A width 2 µm larger moves the radius by a full 1 µm, which is already
    // too much. In the last case the after pad at 900 nm is 600 nm from the second before pad and
    // 900 nm from the first, so the second one matches.
    const struct {
        const char* name;
        std::vector<OwnedShape> before, after;
        const char* kinds;
    } cases[] = {
        {"pad 10 nm aside", {pad(kMm, kMm, kMm)}, {pad(kMm + 10, kMm, kMm)}, ""},
        {"line ends and width rounded",
         {line(0, 0, 5 * kMm, 0, 200'000)},
         {line(999, -999, 5 * kMm - 999, 25, 200'002)},
         ""},
        {"surface points rounded", {surface({square})}, {surface({rounded})}, ""},
        {"pad 1 µm aside", {pad(kMm, kMm, kMm)}, {pad(kMm + 1'000, kMm, kMm)}, "Moved"},
        {"line 1 µm wider",
         {line(0, 0, 5 * kMm, 0, 200'000)},
         {line(0, 0, 5 * kMm, 0, 202'000)},
         "Added Removed"},
        {"a pad is no line", {pad(kMm, kMm, kMm)}, {line(kMm, kMm, kMm + 10, kMm, kMm)}, "Added Removed"},
        {"the closest of two", {pad(0, 0, kMm), pad(1'500, 0, kMm)}, {pad(900, 0, kMm)}, "Removed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CompareResult r = match(layer("top", c.before), layer("top", c.after));
        EXPECT_EQ(kinds(r), c.kinds);
        if (std::string_view(c.name) == "the closest of two") {
            ASSERT_EQ(r.changes.size(), 1u);
            EXPECT_EQ(r.changes[0].before_items, (std::vector<ShapeAt>{{0, 0}}));
        }
    }
}

TEST(MatchFeatures, SharedOffsetMovesAGroup) {
    // Twenty 1 mm pads 2 mm apart, all shifted by 5 mm: the shared offset wins over the neighbours'.
    std::vector<OwnedShape> before, after;
    for (int i = 0; i < 20; ++i) {
        before.push_back(pad(i * 2 * kMm, 0, kMm));
        after.push_back(pad(i * 2 * kMm + 5 * kMm, 0, kMm));
    }
    // After the 5 mm shift on a 2 mm pitch, each after pad lies 1 mm from two before pads, closer
    // than its own at 5 mm, yet all twenty report the common 5 mm offset.
    const CompareResult r = match(layer("top", before), layer("top", after));
    ASSERT_EQ(r.changes.size(), 20u);
    for (const Change& c : r.changes) {
        EXPECT_EQ(c.kind, ChangeKind::Moved);
        EXPECT_EQ(c.detail, "moved by (5.000, 0.000) mm");
    }
}

TEST(MatchFeatures, ReshapedSurfaces) {
    const std::int64_t s = 10 * kMm;
    // A notch 2 mm wide and 2 mm deep cut into the top edge.
    const Contour notched = {
        {0, 0}, {s, 0}, {s, s}, {6 * kMm, s}, {6 * kMm, 8 * kMm}, {4 * kMm, 8 * kMm}, {4 * kMm, s}, {0, s}};
    const CompareResult r =
        match(layer("top", {surface({rect(0, 0, s, s)})}), layer("top", {surface({notched})}));
    // The notch removes 2 × 2 = 4 mm², and both boxes frame the notch (4 to 6 mm by 8 to 10 mm).
    // The title still describes the whole 10 mm surface centred at (5, 5).
    ASSERT_EQ(kinds(r), "Changed");
    const Change& c = r.changes[0];
    EXPECT_EQ(c.detail, "shape changed");
    EXPECT_NEAR(c.area_mm2, 4.0, 1e-6);
    EXPECT_EQ(c.before_bounds, (BoundingBox{4 * kMm, 8 * kMm, 6 * kMm, s}));
    EXPECT_EQ(c.after_bounds, c.before_bounds);
    EXPECT_EQ(c.title, "Surface 10.000 \u00d7 10.000 mm at (5.000, 5.000)");

    // The same contours listed in another order: no change at all.
    const Contour inner = rect(kMm, kMm, 2 * kMm, 2 * kMm);
    EXPECT_TRUE(match(layer("top", {surface({rect(0, 0, s, s), inner})}),
                      layer("top", {surface({inner, rect(0, 0, s, s)})}))
                    .changes.empty());

    // Polarity must agree; a pad is never a reshaped surface.
    EXPECT_EQ(
        kinds(match(layer("top", {surface({rect(0, 0, s, s)})}), layer("top", {surface({notched}, true)}))),
        "Added Removed");
    // Overlap below one half: added and removed.
    EXPECT_EQ(kinds(match(layer("top", {surface({rect(0, 0, s, s)})}),
                          layer("top", {surface({rect(0, 0, s, s / 3)})}))),
              "Added Removed");
}

TEST(MatchFeatures, OrderOfKinds) {
    const std::int64_t s = 10 * kMm;
    const Contour notched = {
        {0, 0}, {s, 0}, {s, s}, {6 * kMm, s}, {6 * kMm, 8 * kMm}, {4 * kMm, 8 * kMm}, {4 * kMm, s}, {0, s}};
    const BoardLayer before =
        layer("top", {pad(50 * kMm, 50 * kMm, 300'000), surface({rect(0, 0, s, s)}), pad(80 * kMm, 0, kMm)});
    const BoardLayer after =
        layer("top", {pad(70 * kMm, 70 * kMm, 400'000), surface({notched}), pad(81 * kMm, 0, kMm)});
    // The 0.3 mm pad turns into a 0.4 mm pad 28 mm away, so it is Added and Removed. The 1 mm pad
    // shifted by 1 mm, its own size, is Moved. The output follows kind order, not the order of the
    // shapes in the layer.
    EXPECT_EQ(kinds(match(before, after)), "Moved Changed Added Removed");
}

TEST(MatchFeatures, ChangesOfAKindAreCapped) {
    std::vector<OwnedShape> shapes;
    for (int i = 0; i < 30'000; ++i)
        shapes.push_back(pad(i * 2 * kMm, 0, kMm, std::uint32_t(i)));
    const CompareResult r = match(layer("top", {}), layer("top", shapes));
    EXPECT_EQ(r.changes.size(), 20'000u);
    // Of 30'000 added pads only 20'000 are kept, and the other 10'000 are counted in the Added
    // slot of changes_dropped.
    EXPECT_EQ(r.changes_dropped[static_cast<std::size_t>(ChangeKind::Added)], 10'000u);
    // The last kept change points at after shape 19'999, so the kept changes are the first ones in
    // layer order.
    EXPECT_EQ(r.changes.back().after_items, (std::vector<ShapeAt>{{0, 19'999}}));
}

} // namespace
} // namespace tarvek::design
