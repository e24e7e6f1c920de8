// The copper cell index: which shapes it files under which 1 mm cells, which one a point finds, and
// which layers the outer indexes cover.

#include "design/copper_cells.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace tarvek::design {
namespace {

using board::BoardLayer;
using board::FeatureGeometry;
using board::FeatureKind;
using board::OwnedShape;
using board::Polygon;
using board::Stroke;

// One millimetre in board units. It is also the side of one copper cell.
constexpr std::int64_t kMm = 1'000'000;

// A rectangle as a single polygon primitive. By default it is a positive pad, and its kind and
// negative flag let the cases build surfaces, text, fills and clearances.
OwnedShape rect_shape(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                      FeatureKind kind = FeatureKind::Pad, bool negative = false) {
    OwnedShape g;
    g.primitives.push_back(Polygon{{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}});
    g.kind = kind;
    g.negative = negative;
    return g;
}

// The shape indices filed under one cell; empty when the cell is absent.
std::vector<std::uint32_t> filed(const CopperCellIndex& idx, std::int64_t cx, std::int64_t cy) {
    return idx.shapes_in(CopperCell{cx, cy});
}

// cell_of divides by one millimetre and rounds down, not toward zero. For example, -1 falls in
// cell -1 and -1'000'001 in cell -2. At the lowest int64 value, truncating division gives kI64Min
// / kMm, and the floor is one below that because the value is not a whole number of millimetres.
TEST(CopperCellIndexTest, CellsUseFloorDivisionAroundZero) {
    struct Case {
        std::int64_t v;
        std::int64_t cell;
    };
    const Case cases[] = {
        {0, 0},
        {1, 0},
        {999'999, 0},
        {kMm, 1},
        {-1, -1},
        {-kMm, -1},
        {-kMm - 1, -2},
        {20 * kMm, 20},
        {-20 * kMm, -20},
        {20 * kMm - 1, 19},
        {board::kI64Min, board::kI64Min / kMm - 1},
        {board::kI64Max, board::kI64Max / kMm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(CopperCellIndex::cell_of(c.v, 0), (CopperCell{c.cell, 0}));
        EXPECT_EQ(CopperCellIndex::cell_of(0, c.v), (CopperCell{0, c.cell}));
    }
}

TEST(CopperCellIndexTest, ShapesAreFiledUnderEveryCellTheirBoxTouches) {
    // A pad from -0.5 mm to +0.5 mm in x and 0.2 to 0.4 mm in y: cells (-1, 0) and (0, 0).
    const std::vector<OwnedShape> shapes = {
        rect_shape(-kMm / 2, kMm / 5, kMm / 2, 2 * kMm / 5),
        // A surface ending exactly on a cell edge touches the next cell too (bounds are inclusive).
        rect_shape(kMm / 2, kMm / 2, kMm, kMm, FeatureKind::Surface),
    };
    // The 3 is the layer number the index reports back.
    const CopperCellIndex idx = CopperCellIndex::build(shapes, 3);
    EXPECT_EQ(idx.layer, 3u);
    EXPECT_EQ(filed(idx, -1, 0), (std::vector<std::uint32_t>{0}));
    // Each cell lists its shape numbers in ascending order. Cell (0, 0) holds both the pad and the
    // corner of the surface.
    EXPECT_EQ(filed(idx, 0, 0), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(filed(idx, 1, 0), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(filed(idx, 0, 1), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(filed(idx, 1, 1), (std::vector<std::uint32_t>{1}));
    // The pad touches cells (-1,0) and (0,0), and the surface touches (0,0), (1,0), (0,1) and
    // (1,1), which makes five distinct cells.
    EXPECT_EQ(idx.cells.size(), 5u);
    EXPECT_EQ(idx.feature_at(shapes, -kMm / 4, kMm / 4), 0u);
    EXPECT_EQ(idx.feature_at(shapes, kMm / 4, kMm / 4), 0u);
    EXPECT_EQ(idx.feature_at(shapes, 9 * kMm / 10, 9 * kMm / 10), 1u);
    // (0.25, 0.75) mm lies in cell (0, 0), which is filed, yet it is above the pad and left of the
    // surface. A filed cell is only a candidate list, and the point must also lie on the shape.
    EXPECT_EQ(idx.feature_at(shapes, kMm / 4, 3 * kMm / 4), std::nullopt); // in a filed cell, on nothing
    EXPECT_EQ(idx.feature_at(shapes, 5 * kMm, 5 * kMm), std::nullopt);     // in no cell
}

// Only positive pads and surfaces are filed, and only if both sides are at most 20 mm. Lines,
// arcs, text, plane fills, clearances and shapes without primitives are skipped.
TEST(CopperCellIndexTest, OnlyPositivePadsAndSurfacesOfAtMost20MmAreIndexed) {
    OwnedShape line;
    line.primitives.push_back(Stroke{kMm / 10, 0, 0, kMm, 0});
    line.kind = FeatureKind::Line;
    OwnedShape arc = line;
    arc.kind = FeatureKind::Arc;
    OwnedShape no_primitives;
    no_primitives.kind = FeatureKind::Pad;
    const std::vector<OwnedShape> shapes = {
        rect_shape(0, 0, 20 * kMm, kMm),                                       // 0: exactly 20 mm wide
        rect_shape(0, 30 * kMm, 20 * kMm + 1, 31 * kMm),                       // 1: 20.000001 mm wide
        rect_shape(40 * kMm, 0, 41 * kMm, 20 * kMm + 1, FeatureKind::Surface), // 2: 20.000001 mm high
        rect_shape(50 * kMm, 0, 51 * kMm, kMm, FeatureKind::Pad, true),        // 3: a clearance
        line,                                                                  // 4
        arc,                                                                   // 5
        rect_shape(60 * kMm, 0, 61 * kMm, kMm, FeatureKind::Text),             // 6
        rect_shape(70 * kMm, 0, 71 * kMm, kMm, FeatureKind::PlaneFill),        // 7
        no_primitives,                                                         // 8: empty box
    };
    const CopperCellIndex idx = CopperCellIndex::build(shapes, 0);
    EXPECT_EQ(idx.feature_at(shapes, 19 * kMm, kMm / 2), 0u);
    // A point just inside the far corner of the 20 mm pad still finds it, so the limit includes
    // exactly 20 mm.
    EXPECT_EQ(idx.feature_at(shapes, 20 * kMm - 1, kMm - 1), 0u);
    EXPECT_EQ(idx.feature_at(shapes, 10 * kMm, 30 * kMm + kMm / 2), std::nullopt);
    EXPECT_EQ(idx.feature_at(shapes, 40 * kMm + kMm / 2, 10 * kMm), std::nullopt);
    EXPECT_EQ(idx.feature_at(shapes, 50 * kMm + kMm / 2, kMm / 2), std::nullopt);
    EXPECT_EQ(idx.feature_at(shapes, 60 * kMm + kMm / 2, kMm / 2), std::nullopt);
    EXPECT_EQ(idx.feature_at(shapes, 70 * kMm + kMm / 2, kMm / 2), std::nullopt);
    // Only the 20 mm pad is filed: 21 columns by 2 rows.
    EXPECT_EQ(idx.cells.size(), 21u * 2u);
    for (const CopperCell& cell : idx.cells)
        EXPECT_EQ(filed(idx, cell.x, cell.y), (std::vector<std::uint32_t>{0}));
}

// Where shapes overlap, the one with the smaller box wins whatever the list order. The point (1,
// 1) mm lies only on the surface.
TEST(CopperCellIndexTest, ThePadWithTheSmallestBoxWinsThenTheEarlierOne) {
    const OwnedShape pad = rect_shape(4 * kMm, 4 * kMm, 5 * kMm, 5 * kMm);
    const OwnedShape surface = rect_shape(0, 0, 10 * kMm, 10 * kMm, FeatureKind::Surface);
    for (const bool pad_first : {true, false}) {
        SCOPED_TRACE(pad_first);
        const std::vector<OwnedShape> shapes =
            pad_first ? std::vector{pad, surface} : std::vector{surface, pad};
        const CopperCellIndex idx = CopperCellIndex::build(shapes, 0);
        EXPECT_EQ(idx.feature_at(shapes, 4 * kMm + kMm / 2, 4 * kMm + kMm / 2), pad_first ? 0u : 1u);
        EXPECT_EQ(idx.feature_at(shapes, kMm, kMm), pad_first ? 1u : 0u);
    }
    // Two identical pads stacked: the smaller shape index.
    const std::vector<OwnedShape> stacked = {rect_shape(-3 * kMm, 0, -2 * kMm, kMm), pad, pad};
    const CopperCellIndex idx = CopperCellIndex::build(stacked, 0);
    // Shape 0 lies elsewhere. Shapes 1 and 2 are the same pad, and the tie goes to the lower
    // number.
    EXPECT_EQ(idx.feature_at(stacked, 4 * kMm + 1, 4 * kMm + 1), 1u);
    // A clearance drawn over the pad does not hide it from the index (it never answers itself).
    std::vector<OwnedShape> cleared = {
        pad, rect_shape(4 * kMm, 4 * kMm, 5 * kMm, 5 * kMm, FeatureKind::Pad, true)};
    // The negative rectangle is never filed, so the positive pad under it is still found.
    EXPECT_EQ(CopperCellIndex::build(cleared, 0).feature_at(cleared, 4 * kMm + 1, 4 * kMm + 1), 0u);
}

TEST(CopperCellIndexTest, AnIndexCutToSomeCellsAnswersThereAsTheWholeOne) {
    // Pads of 0.6 mm every 0.5 mm (overlapping, some across cell edges), a surface over all of them,
    // one pad too large to index and a clearance.
    std::vector<OwnedShape> list;
    // Sixty-four 0.6 mm pads on a 0.5 mm pitch overlap their neighbours. They are followed by the
    // surface (64), a 31 mm pad too large to file (65) and a clearance (66).
    for (std::int64_t i = 0; i < 8; ++i)
        for (std::int64_t j = 0; j < 8; ++j)
            list.push_back(
                rect_shape(i * kMm / 2, j * kMm / 2, i * kMm / 2 + 3 * kMm / 5, j * kMm / 2 + 3 * kMm / 5));
    list.push_back(rect_shape(-kMm, -kMm, 5 * kMm, 5 * kMm, FeatureKind::Surface));
    list.push_back(rect_shape(-30 * kMm, 0, kMm, kMm));
    list.push_back(rect_shape(kMm, kMm, 2 * kMm, 2 * kMm, FeatureKind::Pad, true));
    const board::ShapeList shapes(list);
    const CopperCellIndex whole = CopperCellIndex::build(shapes, 2);
    // The cells are listed in ascending order, which the binary_search below relies on. Cell (9,
    // 9) holds no shapes.
    const std::vector<CopperCell> within = {{-1, 3}, {0, 0}, {1, 1}, {2, 0}, {3, 3}, {9, 9}};
    const CopperCellIndex cut = CopperCellIndex::build_within(shapes, 2, within);
    EXPECT_EQ(cut.layer, 2u);
    EXPECT_LT(cut.filed_shapes.size(), whole.filed_shapes.size());
    // The uneven steps put samples at many offsets within each cell. Inside a kept cell the cut
    // index must answer as the whole one does, and outside one it must find nothing.
    for (std::int64_t x = -3 * kMm / 2; x < 6 * kMm; x += kMm / 8 + 1)
        for (std::int64_t y = -3 * kMm / 2; y < 6 * kMm; y += kMm / 8 + 3) {
            SCOPED_TRACE(testing::Message() << x << " " << y);
            const bool kept =
                std::binary_search(within.begin(), within.end(), CopperCellIndex::cell_of(x, y));
            EXPECT_EQ(cut.feature_at(shapes, x, y), kept ? whole.feature_at(shapes, x, y) : std::nullopt);
        }
    for (const CopperCell& cell : within)
        EXPECT_EQ(cut.shapes_in(cell), whole.shapes_in(cell));
}

TEST(CopperCellIndexTest, IndicesBeyondTheGivenShapesAreIgnored) {
    const std::vector<OwnedShape> shapes = {rect_shape(0, 0, kMm, kMm), rect_shape(0, 0, kMm / 2, kMm / 2)};
    const CopperCellIndex idx = CopperCellIndex::build(shapes, 0);
    // Shape 1 is the smaller box and would win, but it lies past the shorter span, so shape 0 is
    // returned.
    EXPECT_EQ(idx.feature_at(std::span(shapes).first(1), kMm / 4, kMm / 4), 0u);
    EXPECT_EQ(idx.feature_at({}, kMm / 4, kMm / 4), std::nullopt);
    // A default-built index has no cells and finds nothing.
    EXPECT_EQ(CopperCellIndex{}.feature_at(shapes, kMm / 4, kMm / 4), std::nullopt);
}

// A board layer of the given kind and context holding one 1 mm pad at the origin. Each outer index
// should find that pad at (0.5, 0.5) mm.
BoardLayer layer(const char* name, odb::LayerKind::Type kind,
                 odb::LayerContext::Type context = odb::LayerContext::Board) {
    BoardLayer l;
    l.name = name;
    l.kind.type = kind;
    l.context.type = context;
    l.shapes.push_back(rect_shape(0, 0, kMm, kMm));
    return l;
}

TEST(CopperCellIndexTest, OuterIndexesCoverTheFirstAndLastBoardCopperLayer) {
    using K = odb::LayerKind;
    struct Case {
        const char* what;
        std::vector<BoardLayer> layers;
        std::optional<std::uint64_t> top, bottom;
    };
    // Signal, power-ground and mixed layers count as copper only in board context. Top is the
    // first such layer in list order and bottom the last. A single copper layer serves as both,
    // and with none both are empty.
    const std::vector<Case> cases = {
        {"no layers", {}, std::nullopt, std::nullopt},
        {"no copper",
         {layer("mask", K::SolderMask), layer("drill", K::Drill),
          layer("misc", K::Signal, odb::LayerContext::Misc)},
         std::nullopt,
         std::nullopt},
        {"one copper layer", {layer("silk", K::SilkScreen), layer("only", K::Signal)}, 1, 1},
        {"layer order, kinds and context",
         {layer("frame", K::Signal, odb::LayerContext::Misc), layer("gnd", K::PowerGround),
          layer("mask", K::SolderMask), layer("top", K::Signal), layer("mix", K::Mixed),
          layer("doc", K::Document), layer("late", K::Signal, odb::LayerContext::Misc)},
         1,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        board::Board b;
        b.layers = c.layers;
        const OuterCopperIndexes out = build_outer_copper_indexes(b);
        ASSERT_EQ(out.top.has_value(), c.top.has_value());
        ASSERT_EQ(out.bottom.has_value(), c.bottom.has_value());
        if (c.top) {
            EXPECT_EQ(out.top->layer, *c.top);
            EXPECT_EQ(out.bottom->layer, *c.bottom);
            // The layer number in each index picks the shapes it is queried against.
            EXPECT_EQ(out.top->feature_at(b.layers[out.top->layer].shapes, kMm / 2, kMm / 2), 0u);
            EXPECT_EQ(out.bottom->feature_at(b.layers[out.bottom->layer].shapes, kMm / 2, kMm / 2), 0u);
        }
    }
}

} // namespace
} // namespace tarvek::design
