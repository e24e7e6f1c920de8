/*
 * Checks how highlight geometry is assembled. cell_runs_to_rectangles turns per-row column ranges
 * of a plane grid into rectangles, and Design::features_outline turns a list of (layer, shape)
 * items into drawable shapes plus a bounding box. On a negative plane layer the fill is drawn
 * first as positive copper, followed by its clearances as negative shapes. A RegionFilter can
 * append one hiding surface that covers the grid cells away from a chosen net's region. The
 * SplitPlane fixture builds such a plane by hand and derives its PlaneCopper from net tables and a
 * drill span through build_planes.
 */
#include "design/highlight.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/design.h"

namespace tarvek::design {
namespace {

using board::BoundingBox;
using board::Contour;
using board::FeatureGeometry;
using board::FeatureKind;
using board::GeometryPrimitive;
using board::OwnedShape;
using board::Polygon;
using board::Stroke;

// Expected contours are compared point by point, so this corner order must match what the code
// under test emits.
Contour rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

OwnedShape shape(FeatureKind kind, bool negative, std::vector<GeometryPrimitive> primitives,
                 std::uint32_t feature) {
    OwnedShape g;
    g.primitives = std::move(primitives);
    g.kind = kind;
    g.negative = negative;
    g.feature = feature;
    return g;
}

// The grid has origin (100, -50), cells of 10, and zero columns and rows, yet every case converts,
// so only the origin and cell size are used. A run {2, 5} covers columns 2 to 4: x from 100 + 2·10
// = 120 to 100 + 5·10 = 150. Each row adds 10 in y, starting from -50.
TEST(CellRunsToRectangles, MergesIdenticalRangesOfConsecutiveRows) {
    const PlaneGrid grid{100, -50, 10, 0, 0};
    struct Case {
        std::string what;
        std::vector<std::vector<CellRun>> rows;
        std::vector<Contour> want;
    };
    // In the second case, {3, 4} stops at row 2 and closes first as x 130..140 over rows 0-1. The
    // empty row 3 then closes {0, 1} after three rows, and {3, 4} reopens in row 4. The order of
    // runs within a row does not matter.
    const std::vector<Case> cases = {
        {"a range that widens in the last row starts a new rectangle",
         {{{2, 5}}, {{2, 5}}, {{2, 5}}, {{2, 5}}, {{2, 6}}},
         {rect(120, -50, 150, -10), rect(120, -10, 160, 0)}},
        {"rectangles close in the order their ranges stop; a gap row closes all",
         {{{0, 1}, {3, 4}}, {{3, 4}, {0, 1}}, {{0, 1}}, {}, {{3, 4}}},
         {rect(130, -50, 140, -30), rect(100, -50, 110, -20), rect(130, -10, 140, 0)}},
        {"no rows, or rows without runs, give nothing", {{}, {}}, {}},
        {"a range listed twice in a row opens one rectangle", {{{1, 2}, {1, 2}}}, {rect(110, -50, 120, -40)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cell_runs_to_rectangles(grid, c.rows), c.want) << c.what;
    }
    EXPECT_TRUE(cell_runs_to_rectangles(grid, {}).empty());
}

// A plane of 50 x 25 um (11 x 6 cells of 5 um) cut in two by a clearance line down the middle
// (columns 4 and 5 cleared), with a clearance pad on the left; net A's hole on the left half, net
// B's on the right. Layer 0 is a positive signal layer, layer 1 the plane, layer 2 the drill layer.
struct SplitPlane {
    // Filled by the constructor; its planes come from build_planes, not from hand-made runs.
    Design design;

    SplitPlane() {
        board::BoardLayer top;
        top.name = "top";
        top.row = 1;
        // A negative line and a positive pad; the pad sits over the left hole and belongs to net
        // A.
        top.shapes = {shape(FeatureKind::Line, true, {Stroke{500, 0, 0, 10'000, 0}}, 0),
                      shape(FeatureKind::Pad, false, {Stroke{1'000, 7'500, 7'500, 7'500, 7'500}}, 1)};
        board::BoardLayer plane;
        plane.name = "gnd";
        plane.row = 2;
        plane.negative = true;
        OwnedShape fill = shape(FeatureKind::PlaneFill, false, {Polygon{{rect(0, 0, 50'000, 25'000)}}},
                                FeatureGeometry::kNoFeature);
        // Fill first, then the 3'000 clearance line down x = 25'000 running past both edges, which
        // splits the plane. After it come the negative clearance pad on the left half and a
        // positive pad over the right hole.
        plane.shapes = {fill,
                        shape(FeatureKind::Line, true, {Stroke{3'000, 25'000, -1'000, 25'000, 26'000}}, 0),
                        shape(FeatureKind::Pad, true, {Stroke{1'500, 12'500, 17'500, 12'500, 17'500}}, 1),
                        shape(FeatureKind::Pad, false, {Stroke{1'000, 40'000, 10'000, 40'000, 10'000}}, 2)};
        board::BoardLayer drill;
        drill.name = "drill";
        drill.row = 3;
        drill.kind = odb::LayerKind{odb::LayerKind::Drill, {}};
        drill.shapes = {shape(FeatureKind::Pad, false, {Stroke{500, 7'500, 7'500, 7'500, 7'500}}, 0),
                        shape(FeatureKind::Pad, false, {Stroke{500, 40'000, 10'000, 40'000, 10'000}}, 1)};
        design.board.layers = {top, plane, drill};

        NetTables& nets = design.net_tables;
        nets.net_names = {"A", "B", "C"};
        // Nets hold (layer, shape) pairs: A owns top's pad and the left hole, B the right hole,
        // and C nothing.
        nets.net_shapes = {{{0, 1}, {2, 0}}, {{2, 1}}, {}};
        // Drill layer 2 spans rows 1 to 3, which include the plane's row 2; with these holes,
        // region_nets comes out as A then B in the test below.
        const std::vector<DrillSpan> spans = {DrillSpan{2, 1, 3}};
        design.planes = build_planes(nets, design.board, spans);
    }
};

// The fill polygon's own bounds.
const BoundingBox kFillBox{0, 0, 50'000, 25'000};

std::vector<FeatureKind> kinds(const HighlightGeometry& h) {
    std::vector<FeatureKind> out;
    for (const auto& s : h.shapes)
        out.push_back(s.kind);
    return out;
}

std::vector<bool> negatives(const HighlightGeometry& h) {
    std::vector<bool> out;
    for (const auto& s : h.shapes)
        out.push_back(s.negative);
    return out;
}

// The contours of the hiding surface, the last shape.
std::vector<Contour> hidden(const HighlightGeometry& h) {
    // Empty unless the last shape is a surface with a primitive, so an outline without a hiding
    // surface compares equal to no contours.
    if (h.shapes.empty() || h.shapes.back().kind != FeatureKind::Surface ||
        h.shapes.back().primitives.empty())
        return {};
    return std::get<board::PolygonView>(h.shapes.back().primitives[0]).contours.to_vector();
}

TEST(FeaturesOutline, PlaneGroupsByFilter) {
    const SplitPlane s;
    ASSERT_EQ(s.design.planes.count(1), 1u);
    const PlaneCopper& p = s.design.planes.at(1);
    // Cells of 5'000 over a 50'000 by 25'000 fill give 11 columns and 6 rows, one more each way
    // than the fill divides into. That is why hiding rectangles run out to 55'000 and 30'000.
    ASSERT_EQ(p.grid(), (PlaneGrid{0, 0, 5000, 11, 6}));
    // Region 0 belongs to net A and region 1 to net B.
    ASSERT_EQ(p.region_nets, (std::vector<std::optional<NetIndex>>{0, 1}));
    // Shape 0 of layer 1 is the plane fill.
    const std::vector<ShapeAt> fill = {{1, 0}};
    using Kinds = std::vector<FeatureKind>;
    // Picking the fill brings its negative clearances along, but not the positive pad of the same
    // layer.
    const Kinds plane = {FeatureKind::PlaneFill, FeatureKind::Line, FeatureKind::Pad};
    // Narrowing adds the hiding surface last.
    const Kinds narrowed = {FeatureKind::PlaneFill, FeatureKind::Line, FeatureKind::Pad,
                            FeatureKind::Surface};

    struct Case {
        std::string what;
        RegionFilter filter;
        Kinds kinds;
        std::vector<Contour> hidden;
        BoundingBox box;
    };
    const std::vector<Case> cases = {
        {"no filter: the plane minus its clearances", RegionFilter::all(), plane, {}, kFillBox},
        // A's cells are columns 0..3; shown up to column 4, hidden from column 5 on.
        {"net A: everything farther than a cell from A's region hidden",
         RegionFilter::of_net(0),
         narrowed,
         {rect(25'000, 0, 55'000, 30'000)},
         BoundingBox{0, 0, 20'000, 25'000}},
        {"net B",
         RegionFilter::of_net(1),
         narrowed,
         {rect(0, 0, 25'000, 30'000)},
         BoundingBox{30'000, 0, 50'000, 25'000}},
        {"a net owning no region hides the whole grid",
         RegionFilter::of_net(2),
         narrowed,
         {rect(0, 0, 55'000, 30'000)},
         kFillBox},
        {"a point on the right half selects its region",
         RegionFilter::at(45'000, 1),
         narrowed,
         {rect(0, 0, 25'000, 30'000)},
         BoundingBox{30'000, 0, 50'000, 25'000}},
        {"a point in a clearance narrows nothing", RegionFilter::at(25'000, 12'000), plane, {}, kFillBox},
        {"a point off the grid narrows nothing", RegionFilter::at(-1, 12'000), plane, {}, kFillBox},
    };
    // The first shape is the fill, positive and tied to no feature; every later shape, including
    // the hiding surface, is negative.
    for (const Case& c : cases) {
        const HighlightGeometry h = s.design.features_outline(fill, c.filter);
        EXPECT_EQ(kinds(h), c.kinds) << c.what;
        EXPECT_EQ(hidden(h), c.hidden) << c.what;
        EXPECT_EQ(h.box, c.box) << c.what;
        ASSERT_FALSE(h.shapes.empty());
        EXPECT_FALSE(h.shapes[0].negative) << c.what;
        EXPECT_EQ(h.shapes[0].feature, FeatureGeometry::kNoFeature);
        for (std::size_t i = 1; i < h.shapes.size(); ++i)
            EXPECT_TRUE(h.shapes[i].negative) << c.what;
        if (c.kinds == narrowed) {
            EXPECT_EQ(h.shapes.back().feature, FeatureGeometry::kNoFeature) << c.what;
        }
    }
}

TEST(FeaturesOutline, NarrowingKeepsOneCellAroundTheRegionIncludingDiagonally) {
    // A hand-made plane copper of 5 x 5 cells whose region 0 is the single centre cell.
    Design d;
    board::BoardLayer plane;
    plane.negative = true;
    plane.shapes = {
        shape(FeatureKind::PlaneFill, false, {Polygon{{rect(0, 0, 50, 50)}}}, FeatureGeometry::kNoFeature)};
    d.board.layers = {plane};
    PlaneCopper p;
    p.cell = 10;
    p.columns = 5;
    p.rows = 5;
    // Each run starts at a column and lasts until the next run in its row. Row 2 has no region in
    // columns 0-1, region 0 in column 2, and none from column 3 on.
    const PlaneRun none{0, kNoRegion};
    p.row_runs = {{none}, {none}, {none, {2, 0}, {3, kNoRegion}}, {none}, {none}};
    p.region_nets = {7};
    // Plane copper is keyed by layer index.
    d.planes[0] = p;
    const HighlightGeometry h = d.features_outline(std::vector<ShapeAt>{{0, 0}}, RegionFilter::of_net(7));
    // Rows 1..3 show columns 1..3; rows 0 and 4 are hidden entirely.
    EXPECT_EQ(hidden(h), (std::vector<Contour>{rect(0, 0, 50, 10), rect(0, 10, 10, 40), rect(40, 10, 50, 40),
                                               rect(0, 40, 50, 50)}));
    // The box is the region's single cell, not the shown 3 × 3 block.
    EXPECT_EQ(h.box, (BoundingBox{20, 20, 30, 30}));
}

TEST(FeaturesOutline, ShapesAfterPlanesDrawnFilled) {
    SplitPlane s;
    // Items: a negative line of the top layer, the plane's clearance pad, the plane, an invalid pair,
    // the positive pad of the plane layer.
    const std::vector<ShapeAt> items = {{0, 0}, {1, 2}, {1, 0}, {7, 0}, {1, 99}, {1, 3}};
    {
        // The fill pulls in its clearance line and pad, so the clearance pad listed separately is
        // not drawn again; the out-of-range layer 7 and shape 99 add nothing.
        const HighlightGeometry h = s.design.features_outline(items, RegionFilter::all());
        // The plane group first; the clearance pad is already in it; then the line and the copper pad.
        EXPECT_EQ(kinds(h),
                  (std::vector<FeatureKind>{FeatureKind::PlaneFill, FeatureKind::Line, FeatureKind::Pad,
                                            FeatureKind::Line, FeatureKind::Pad}));
        // Shapes after the plane group are drawn filled even when they are negative as written.
        EXPECT_EQ(negatives(h), (std::vector<bool>{false, true, true, false, false}));
        EXPECT_EQ(h.shapes[3].feature, 0u);
        EXPECT_EQ(h.shapes[3].primitives, s.design.board.layers[0].shapes[0].primitives);
        // -500 comes from the top line's first Stroke field around (0, 0), while 50'000 and 25'000
        // come from the fill.
        EXPECT_EQ(h.box, (BoundingBox{-500, -500, 50'000, 25'000}));
    }
    {
        // Shown as written: no plane group; the clearance pad of the plane is drawn as a filled pad.
        s.design.negative_as_written = true;
        // Without a plane group there is nothing to narrow, so of_net(0) changes nothing, and the
        // fill item adds no shape at all.
        const HighlightGeometry h = s.design.features_outline(items, RegionFilter::of_net(0));
        EXPECT_EQ(kinds(h),
                  (std::vector<FeatureKind>{FeatureKind::Line, FeatureKind::Pad, FeatureKind::Pad}));
        EXPECT_EQ(negatives(h), (std::vector<bool>{false, false, false}));
        // 41'000 is the pad at 40'000 with first field 1'000, and 19'000 is the clearance pad at y
        // 17'500 with 1'500; the fill's extent does not count here.
        EXPECT_EQ(h.box, (BoundingBox{-500, -500, 41'000, 19'000}));
    }
    {
        const HighlightGeometry h = s.design.features_outline({}, RegionFilter::all());
        EXPECT_TRUE(h.shapes.empty());
        EXPECT_TRUE(h.box.is_empty());
        // Layer 3 is past the three layers, and shape 2 is past top's two shapes.
        const std::vector<ShapeAt> invalid = {{3, 0}, {0, 2}};
        EXPECT_TRUE(s.design.features_outline(invalid, RegionFilter::all()).shapes.empty());
    }
}

// With no PlaneCopper for the layer, the fill is grouped as usual but of_net(0) cannot narrow it:
// there is no hiding surface, and the box is the whole fill.
TEST(FeaturesOutline, PlaneWithoutCopperIsNotNarrowed) {
    SplitPlane s;
    s.design.planes.clear();
    const std::vector<ShapeAt> fill = {{1, 0}};
    const HighlightGeometry h = s.design.features_outline(fill, RegionFilter::of_net(0));
    EXPECT_EQ(kinds(h),
              (std::vector<FeatureKind>{FeatureKind::PlaneFill, FeatureKind::Line, FeatureKind::Pad}));
    EXPECT_EQ(h.box, kFillBox);
}

} // namespace
} // namespace tarvek::design
