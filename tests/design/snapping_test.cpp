// Snapping: every kind, the priority of point kinds over line kinds, ties, skipped shapes, the board
// outline, component centres and the pad-centre fallback.

#include "design/snapping.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/spatial/grid.h"

namespace tarvek::design {
namespace {

using board::FeatureGeometry;
using board::FeatureKind;
using board::OwnedShape;
using board::Polygon;
using board::Stroke;

constexpr std::int64_t kMm = 1'000'000;

OwnedShape rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                FeatureKind kind = FeatureKind::Pad) {
    OwnedShape g;
    g.primitives.push_back(Polygon{{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}});
    g.kind = kind;
    return g;
}

// A pad of side 2h centred on (cx, cy).
OwnedShape pad(std::int64_t cx, std::int64_t cy, std::int64_t h) {
    return rect(cx - h, cy - h, cx + h, cy + h);
}

OwnedShape track(std::vector<Stroke> strokes, FeatureKind kind = FeatureKind::Line) {
    OwnedShape g;
    for (const Stroke& s : strokes)
        g.primitives.push_back(s);
    g.kind = kind;
    return g;
}

// A board of layers with their grids, components and an outline.
struct Scene {
    board::Board board;
    std::vector<SpatialGrid> grids;
    std::vector<PlacedComponent> components;

    Scene& layer(std::vector<OwnedShape> shapes) {
        board::BoardLayer l;
        l.name = "L" + std::to_string(board.layers.size());
        l.shapes = std::move(shapes);
        grids.push_back(SpatialGrid::build(l));
        board.layers.push_back(std::move(l));
        return *this;
    }
    Scene& component(std::int64_t x, std::int64_t y) {
        PlacedComponent c;
        c.x = x;
        c.y = y;
        components.push_back(c);
        return *this;
    }
    SnapResult snap(std::vector<std::uint64_t> layers, std::int64_t x, std::int64_t y, std::int64_t radius,
                    const SnapKinds& kinds) const {
        const SnapGridSource source = [this](std::uint64_t i) -> const SpatialGrid* {
            return i < grids.size() ? &grids[i] : nullptr;
        };
        const SnapResult walked = find_snap(board, components, {}, source, layers, x, y, radius, kinds);
        const auto by_x = component_points_by_x(components);
        EXPECT_EQ(find_snap(board, components, by_x, source, layers, x, y, radius, kinds), walked);
        return walked;
    }
};

SnapKinds only(SnapKind kind) {
    SnapKinds k;
    switch (kind) {
    case SnapKind::PadCentre:
        k.pad_centers = true;
        break;
    case SnapKind::LineEnd:
        k.line_ends = true;
        break;
    case SnapKind::Midpoint:
        k.midpoints = true;
        break;
    case SnapKind::Vertex:
        k.vertices = true;
        break;
    case SnapKind::ComponentCentre:
        k.component_centers = true;
        break;
    case SnapKind::OnLine:
        k.on_lines = true;
        break;
    case SnapKind::CopperEdge:
        k.edges = true;
        break;
    case SnapKind::None:
        break;
    }
    return k;
}

TEST(SnappingTest, KindsHaveTheirLabelsAndGroups) {
    const SnapKind kinds[] = {SnapKind::PadCentre, SnapKind::LineEnd,         SnapKind::Midpoint,
                              SnapKind::Vertex,    SnapKind::ComponentCentre, SnapKind::OnLine,
                              SnapKind::CopperEdge};
    const char* labels[] = {"Pad centre",       "Line end", "Midpoint",   "Vertex",
                            "Component centre", "On line",  "Copper edge"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(static_cast<int>(kinds[i]), i);
        EXPECT_EQ(snap_kind_label(kinds[i]), labels[i]);
        EXPECT_EQ(is_point_snap(kinds[i]), i <= 4);
        EXPECT_TRUE(only(kinds[i]).enabled(kinds[i]));
        EXPECT_EQ(only(kinds[i]).enabled(kinds[(i + 1) % 7]), false);
    }
    EXPECT_EQ(static_cast<int>(SnapKind::None), 255);
    EXPECT_EQ(snap_kind_label(SnapKind::None), "");
}

// One snap per row: a scene, the pointer, radius, enabled kinds and the expected result.
TEST(SnappingTest, EachKindOnItsShapes) {
    const std::int64_t r = kMm;
    // A two-stroke line, a one-stroke line, an arc of two strokes, a surface and a pad, far apart.
    Scene s;
    s.layer({
        track({{50'000, 0, 0, 10 * kMm, 0}, {50'000, 10 * kMm, 0, 10 * kMm, 10 * kMm}}), // 0
        track({{100'000, 20 * kMm, 0, 30 * kMm, 0}}),                                    // 1
        track({{50'000, 40 * kMm, 0, 45 * kMm, 5 * kMm}, {50'000, 45 * kMm, 5 * kMm, 50 * kMm, 0}},
              FeatureKind::Arc),                                     // 2
        rect(60 * kMm, 0, 70 * kMm, 10 * kMm, FeatureKind::Surface), // 3
        pad(80 * kMm, 5 * kMm, kMm / 2),                             // 4
    });
    s.component(90 * kMm, 0);
    s.board.profile = {{{-10 * kMm, -10 * kMm}, {100 * kMm, -10 * kMm}, {100 * kMm, 20 * kMm}}};
    struct Case {
        const char* what;
        std::int64_t x, y;
        SnapKinds kinds;
        SnapResult want;
    };
    const SnapResult none{};
    const Case cases[] = {
        {"line start", 100, 100, only(SnapKind::LineEnd), {0, 0, SnapKind::LineEnd}},
        {"line end (of the last stroke)",
         10 * kMm + 5,
         10 * kMm - 5,
         only(SnapKind::LineEnd),
         {10 * kMm, 10 * kMm, SnapKind::LineEnd}},
        {"no end at the joint", 10 * kMm, 300'000, only(SnapKind::LineEnd), none},
        {"midpoint of a single stroke",
         25 * kMm,
         7,
         only(SnapKind::Midpoint),
         {25 * kMm, 0, SnapKind::Midpoint}},
        {"no midpoint of two strokes", 5 * kMm, 0, only(SnapKind::Midpoint), none},
        {"arc ends", 40 * kMm + 3, 3, only(SnapKind::LineEnd), {40 * kMm, 0, SnapKind::LineEnd}},
        {"no midpoint of an arc", 45 * kMm, 5 * kMm, only(SnapKind::Midpoint), none},
        {"on line", 5 * kMm, 300'000, only(SnapKind::OnLine), {5 * kMm, 0, SnapKind::OnLine}},
        {"on an arc's strokes",
         42 * kMm,
         2 * kMm + 200,
         only(SnapKind::OnLine),
         {42 * kMm + 100, 2 * kMm + 100, SnapKind::OnLine}},
        // Off the centre line: half the width towards the pointer.
        {"copper edge of a track",
         5 * kMm,
         300'000,
         only(SnapKind::CopperEdge),
         {5 * kMm, 50'000, SnapKind::CopperEdge}},
        {"copper edge below",
         5 * kMm,
         -300'000,
         only(SnapKind::CopperEdge),
         {5 * kMm, -50'000, SnapKind::CopperEdge}},
        // Exactly on the centre line: the left side of the direction start -> end (+x -> +y side).
        {"copper edge on the centre line",
         25 * kMm,
         0,
         only(SnapKind::CopperEdge),
         {25 * kMm, 100'000, SnapKind::CopperEdge}},
        {"surface vertex",
         60 * kMm + 10,
         10 * kMm - 10,
         only(SnapKind::Vertex),
         {60 * kMm, 10 * kMm, SnapKind::Vertex}},
        {"surface edge",
         65 * kMm,
         10 * kMm + 500,
         only(SnapKind::OnLine),
         {65 * kMm, 10 * kMm, SnapKind::OnLine}},
        {"surface edge as copper edge",
         65 * kMm,
         10 * kMm + 500,
         only(SnapKind::CopperEdge),
         {65 * kMm, 10 * kMm, SnapKind::CopperEdge}},
        {"pad centre",
         80 * kMm + 300'000,
         5 * kMm,
         only(SnapKind::PadCentre),
         {80 * kMm, 5 * kMm, SnapKind::PadCentre}},
        {"pad vertex",
         80 * kMm + 600'000,
         5 * kMm + 600'000,
         only(SnapKind::Vertex),
         {80 * kMm + kMm / 2, 5 * kMm + kMm / 2, SnapKind::Vertex}},
        {"no on-line point on a pad", 80 * kMm + 600'000, 5 * kMm, only(SnapKind::OnLine), none},
        {"pad edge",
         80 * kMm + 600'000,
         5 * kMm,
         only(SnapKind::CopperEdge),
         {80 * kMm + kMm / 2, 5 * kMm, SnapKind::CopperEdge}},
        {"component centre",
         90 * kMm + 700'000,
         0,
         only(SnapKind::ComponentCentre),
         {90 * kMm, 0, SnapKind::ComponentCentre}},
        {"outline vertex",
         100 * kMm,
         20 * kMm - 1,
         only(SnapKind::Vertex),
         {100 * kMm, 20 * kMm, SnapKind::Vertex}},
        {"outline edge",
         50 * kMm,
         -10 * kMm - 10,
         only(SnapKind::OnLine),
         {50 * kMm, -10 * kMm, SnapKind::OnLine}},
        {"outline edge with only copper edges",
         50 * kMm,
         -10 * kMm - 10,
         only(SnapKind::CopperEdge),
         {50 * kMm, -10 * kMm, SnapKind::OnLine}},
        // The closing edge, from the last point back to the first.
        {"outline closing edge",
         kMm,
         -7 * kMm - 1'000,
         only(SnapKind::OnLine),
         {kMm - 254, -7 * kMm - 69, SnapKind::OnLine}},
        {"nothing enabled", 0, 0, SnapKinds{}, none},
        {"nothing in reach", 0, 5 * kMm, SnapKinds::all(), none},
        {"edge of the circle counts",
         20 * kMm - kMm,
         0,
         only(SnapKind::LineEnd),
         {20 * kMm, 0, SnapKind::LineEnd}},
        {"just beyond it does not", 20 * kMm - kMm - 1, 0, only(SnapKind::LineEnd), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(s.snap({0}, c.x, c.y, r, c.kinds), c.want);
    }
}

TEST(SnappingTest, PointKindsWinOverLineKindsAndTheFirstMetWinsATie) {
    const std::int64_t r = kMm;
    // A pad centre 0.9 r away and a track's centre line 0.1 r away.
    Scene s;
    s.layer({pad(900'000, 0, 200'000), track({{10'000, -5 * kMm, 100'000, 5 * kMm, 100'000}})});
    SnapKinds centre_and_lines = only(SnapKind::PadCentre);
    centre_and_lines.on_lines = centre_and_lines.edges = true;
    EXPECT_EQ(s.snap({0}, 0, 0, r, centre_and_lines), (SnapResult{900'000, 0, SnapKind::PadCentre}));
    EXPECT_EQ(s.snap({0}, 0, 0, r, only(SnapKind::OnLine)), (SnapResult{0, 100'000, SnapKind::OnLine}));
    // The nearest line-kind point: the track's near edge, nearer than its centre line.
    SnapKinds lines = only(SnapKind::OnLine);
    lines.edges = true;
    EXPECT_EQ(s.snap({0}, 0, 0, r, lines), (SnapResult{0, 90'000, SnapKind::CopperEdge}));
    // Nearer point kinds win among themselves whatever their kind.
    Scene near;
    near.layer({pad(500'000, 0, 100'000), track({{10'000, 0, 300'000, 0, 2 * kMm}})});
    EXPECT_EQ(near.snap({0}, 0, 0, r, SnapKinds::all()), (SnapResult{0, 300'000, SnapKind::LineEnd}));

    // Two pads at the same distance on one layer: the larger shape index (listed first by the grid).
    Scene tie;
    tie.layer({pad(-kMm / 2, 0, 100'000), pad(kMm / 2, 0, 100'000)});
    tie.layer({pad(0, kMm / 2, 100'000)});
    EXPECT_EQ(tie.snap({0}, 0, 0, r, only(SnapKind::PadCentre)),
              (SnapResult{kMm / 2, 0, SnapKind::PadCentre}));
    // On two layers: the layer listed first.
    EXPECT_EQ(tie.snap({1, 0}, 0, 0, r, only(SnapKind::PadCentre)),
              (SnapResult{0, kMm / 2, SnapKind::PadCentre}));
    EXPECT_EQ(tie.snap({0, 1}, 0, 0, r, only(SnapKind::PadCentre)),
              (SnapResult{kMm / 2, 0, SnapKind::PadCentre}));
    // Layers not on the board are skipped.
    EXPECT_EQ(tie.snap({7, 1}, 0, 0, r, only(SnapKind::PadCentre)),
              (SnapResult{0, kMm / 2, SnapKind::PadCentre}));
    EXPECT_EQ(tie.snap({}, 0, 0, r, only(SnapKind::PadCentre)), SnapResult{});

    // Component centres at the same distance: the earlier in the list; a pad centre met before
    // them at that distance stays.
    Scene comps;
    comps.component(kMm / 2, 0).component(-kMm / 2, 0).component(0, -kMm / 2).component(0, kMm / 2 + 1);
    EXPECT_EQ(comps.snap({}, 0, 0, r, only(SnapKind::ComponentCentre)),
              (SnapResult{kMm / 2, 0, SnapKind::ComponentCentre}));
    comps.layer({pad(0, kMm / 2, 100'000)});
    SnapKinds centres = only(SnapKind::PadCentre);
    centres.component_centers = true;
    EXPECT_EQ(comps.snap({0}, 0, 0, r, centres), (SnapResult{0, kMm / 2, SnapKind::PadCentre}));
    EXPECT_EQ(comps.snap({0}, 0, 1, r, centres), (SnapResult{0, kMm / 2, SnapKind::PadCentre}));
    EXPECT_EQ(comps.snap({0}, 0, -1, r, centres), (SnapResult{0, -kMm / 2, SnapKind::ComponentCentre}));
}

TEST(SnappingTest, SquareTracksTextsAndPlaneFills) {
    const std::int64_t r = kMm;
    // A track drawn with a square symbol: a polygon and no strokes, so only its outline's edges.
    OwnedShape square_track = rect(0, -100'000, 10 * kMm, 100'000, FeatureKind::Line);
    Scene s;
    s.layer({square_track});
    EXPECT_EQ(s.snap({0}, 0, 0, r, only(SnapKind::LineEnd)), SnapResult{});
    EXPECT_EQ(s.snap({0}, 5 * kMm, 0, r, only(SnapKind::Midpoint)), SnapResult{});
    EXPECT_EQ(s.snap({0}, 5 * kMm, 0, r, only(SnapKind::OnLine)), SnapResult{});
    EXPECT_EQ(s.snap({0}, 5 * kMm, 30'000, r, only(SnapKind::CopperEdge)),
              (SnapResult{5 * kMm, 100'000, SnapKind::CopperEdge}));

    Scene skipped;
    OwnedShape text = pad(0, 0, 100'000);
    text.kind = FeatureKind::Text;
    OwnedShape barcode = track({{10'000, -kMm, 0, kMm, 0}}, FeatureKind::Barcode);
    OwnedShape fill = rect(-5 * kMm, -5 * kMm, 5 * kMm, 5 * kMm, FeatureKind::PlaneFill);
    skipped.layer({fill, text, barcode});
    skipped.board.layers[0].negative = true;
    EXPECT_EQ(skipped.snap({0}, 0, 0, r, SnapKinds::all()), SnapResult{});
}

TEST(SnappingTest, PadUnderThePointerSnapsToItsCentreWhenNothingElseIsInReach) {
    // A 10 mm pad, pointer inside it 4 mm from its centre, radius 1 mm.
    Scene s;
    s.layer({});
    s.layer({pad(20 * kMm, 20 * kMm, 5 * kMm)});
    EXPECT_EQ(s.snap({0, 1}, 24 * kMm, 20 * kMm, kMm, only(SnapKind::PadCentre)),
              (SnapResult{20 * kMm, 20 * kMm, SnapKind::PadCentre}));
    // Without pad centres enabled there is no fallback; a line kind in reach wins over it.
    EXPECT_EQ(s.snap({0, 1}, 24 * kMm, 20 * kMm, kMm, only(SnapKind::Midpoint)), SnapResult{});
    SnapKinds with_edges = only(SnapKind::PadCentre);
    with_edges.edges = true;
    EXPECT_EQ(s.snap({0, 1}, 24 * kMm + kMm / 2, 20 * kMm, kMm, with_edges),
              (SnapResult{25 * kMm, 20 * kMm, SnapKind::CopperEdge}));
    // The centre of a pad spanning the whole coordinate range is computed without overflow.
    Scene huge;
    huge.layer({rect(board::kI64Min + 1, -kMm, board::kI64Max, 3 * kMm)});
    EXPECT_EQ(huge.snap({0}, 0, 0, kMm, only(SnapKind::PadCentre)),
              (SnapResult{0, kMm, SnapKind::PadCentre}));
}

TEST(SnappingTest, RadiusZeroFindsOnlyWhatIsExactlyAtThePointer) {
    Scene s;
    s.layer({track({{10'000, 0, 0, kMm, 0}})});
    EXPECT_EQ(s.snap({0}, 0, 0, 0, only(SnapKind::LineEnd)), (SnapResult{0, 0, SnapKind::LineEnd}));
    EXPECT_EQ(s.snap({0}, 1, 0, 0, only(SnapKind::LineEnd)), SnapResult{});
    EXPECT_EQ(s.snap({0}, kMm / 2, 0, 0, only(SnapKind::OnLine)), (SnapResult{kMm / 2, 0, SnapKind::OnLine}));
    EXPECT_EQ(s.snap({0}, kMm / 2, 1, 0, only(SnapKind::OnLine)), SnapResult{});
    // A negative radius reaches no further than 0.
    EXPECT_EQ(s.snap({0}, 1, 0, -5, only(SnapKind::LineEnd)), SnapResult{});
    EXPECT_EQ(s.snap({0}, 0, 0, -5, only(SnapKind::LineEnd)), (SnapResult{0, 0, SnapKind::LineEnd}));
}

} // namespace
} // namespace tarvek::design
