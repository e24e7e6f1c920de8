#include "design/planes.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/design.h"
#include "support/design_builder.h"

namespace tarvek::design {
namespace {

using board::BoardLayer;
using board::Contour;
using board::FeatureGeometry;
using board::FeatureKind;
using board::GeometryPrimitive;
using board::OwnedShape;
using board::Polygon;
using board::Stroke;

constexpr std::int64_t kMm = 1'000'000;

Contour rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

OwnedShape shape(FeatureKind kind, bool negative, std::vector<GeometryPrimitive> primitives,
                 std::uint32_t feature = 0) {
    OwnedShape g;
    g.primitives = std::move(primitives);
    g.kind = kind;
    g.negative = negative;
    g.feature = feature;
    return g;
}

OwnedShape plane_fill(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    OwnedShape g = shape(FeatureKind::PlaneFill, false, {Polygon{{rect(x0, y0, x1, y1)}}});
    g.feature = FeatureGeometry::kNoFeature;
    return g;
}

// A thermal relief: the square ring between [x0, x1] and [x0 + t, x1 - t], cut as a clearance.
OwnedShape ring_pad(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t t) {
    return shape(FeatureKind::Pad, true,
                 {Polygon{{rect(x0, y0, x1, y1), rect(x0 + t, y0 + t, x1 - t, y1 - t)}}});
}

BoardLayer plane_layer(std::vector<OwnedShape> shapes, std::uint32_t row = 2) {
    BoardLayer l;
    l.name = "gnd";
    l.negative = true;
    l.row = row;
    l.kind = odb::LayerKind{odb::LayerKind::PowerGround, {}};
    l.shapes = std::move(shapes);
    return l;
}

// Row strings of a mask, top row first, '#' for copper: readable failures for small grids.
std::vector<std::string> picture(const std::vector<std::uint8_t>& mask, std::int64_t columns) {
    std::vector<std::string> rows;
    for (std::size_t start = 0; start < mask.size(); start += std::size_t(columns)) {
        std::string row;
        for (std::int64_t c = 0; c < columns; ++c)
            row += mask[start + std::size_t(c)] ? '#' : '.';
        rows.insert(rows.begin(), row);
    }
    return rows;
}

// 5 x 5 cells of 5,000 nm over [0, 25,000]; cell centres at 2,500 + 5,000 k.
const PlaneGrid kSmall{0, 0, 5000, 5, 5};

TEST(PlaneGrid, ForBox) {
    struct Case {
        board::BoundingBox box;
        PlaneGrid want;
    };
    const std::vector<Case> cases = {
        {{0, 0, 10 * kMm, 5 * kMm}, {0, 0, 5000, 2001, 1001}},
        {{-7, 3, 400 * kMm - 7, 10 * kMm + 3}, {-7, 3, 195'313, 2048, 52}},
        {{5, 6, 5, 6}, {5, 6, 5000, 1, 1}},
        {{0, 0, 10'240'000, 1}, {0, 0, 5001, 2048, 1}},
        {{0, 0, 10'239'999, 0}, {0, 0, 5000, 2048, 1}},
        // Extreme boxes saturate their width and still give a grid of at most 2048 cells a side.
        {{board::kI64Min, board::kI64Min, board::kI64Max, 0},
         {board::kI64Min, board::kI64Min, (board::kI64Max >> 11) + 1, 2048, 2048}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plane_grid_for_box(c.box), c.want) << testing::PrintToString(c.box);
    }
}

TEST(PlanePaint, StrokesPolygonsAndDrawingOrder) {
    struct Case {
        std::string what;
        std::vector<OwnedShape> shapes;
        std::vector<std::string> want;
    };
    const OwnedShape fill = plane_fill(0, 0, 25'000, 25'000);
    const std::vector<Case> cases = {
        {"a stroke of half-width 0 paints only the centres on its segment",
         {fill, shape(FeatureKind::Line, true, {Stroke{0, 2'500, 12'500, 17'500, 12'500}}),
          shape(FeatureKind::Line, true, {Stroke{0, 2'500, 3'000, 2'500, 9'000}})},
         {"#####", "#####", "....#", ".####", "#####"}},
        {"a zero-length stroke clears the centres within its half-width of its point",
         {fill, shape(FeatureKind::Pad, true, {Stroke{5'000, 12'500, 12'500, 12'500, 12'500}})},
         {"#####", "##.##", "#...#", "##.##", "#####"}},
        {"copper drawn after a clearance comes back, a clearance drawn after it removes it again",
         {fill, shape(FeatureKind::Surface, true, {Polygon{{rect(0, 0, 25'000, 15'000)}}}),
          shape(FeatureKind::Surface, false, {Polygon{{rect(5'000, 0, 20'000, 15'000)}}}),
          shape(FeatureKind::Line, true, {Stroke{0, 12'500, 0, 12'500, 25'000}})},
         {"##.##", "##.##", ".#.#.", ".#.#.", ".#.#."}},
        {"contours of one polygon combine by the even-odd rule",
         {fill, ring_pad(0, 0, 25'000, 25'000, 5'000)},
         {".....", ".###.", ".###.", ".###.", "....."}},
        {"shapes before the PlaneFill are ignored; without copper the plane is empty",
         {shape(FeatureKind::Surface, false, {Polygon{{rect(0, 0, 25'000, 25'000)}}}),
          plane_fill(0, 0, 25'000, 25'000),
          shape(FeatureKind::Surface, true, {Polygon{{rect(0, 0, 25'000, 25'000)}}})},
         {".....", ".....", ".....", ".....", "....."}},
        {"a negative half-width covers nothing",
         {fill, shape(FeatureKind::Line, true, {Stroke{-3'000, 0, 12'500, 25'000, 12'500}})},
         {"#####", "#####", "#####", "#####", "#####"}},
        {"shapes beyond the grid paint nothing",
         {fill, shape(FeatureKind::Line, true, {Stroke{1'000, -90'000, -90'000, -80'000, -80'000}}),
          shape(FeatureKind::Surface, true, {Polygon{{rect(board::kI64Max - 10, 0, board::kI64Max, 5)}}})},
         {"#####", "#####", "#####", "#####", "#####"}},
    };
    for (const Case& c : cases) {
        const auto mask = paint_plane_mask(c.shapes, kSmall);
        ASSERT_TRUE(mask.has_value()) << c.what;
        EXPECT_EQ(picture(*mask, kSmall.columns), c.want) << c.what;
    }
}

TEST(PlanePaint, GivesNothingWithoutFillOverBudgetOrOnOversizedGrids) {
    const OwnedShape fill = plane_fill(0, 0, 25'000, 25'000);
    EXPECT_FALSE(paint_plane_mask(std::vector<OwnedShape>{}, kSmall).has_value());
    EXPECT_FALSE(paint_plane_mask(
                     std::vector{shape(FeatureKind::Surface, false, {Polygon{{rect(0, 0, 5, 5)}}})}, kSmall)
                     .has_value());
    // The fill costs 5 rows x (5 columns + 4 vertices) = 45 cell tests.
    EXPECT_TRUE(paint_plane_mask(std::vector{fill}, kSmall, 45).has_value());
    EXPECT_FALSE(paint_plane_mask(std::vector{fill}, kSmall, 44).has_value());
    // A stroke's window: 3 x 3 cells.
    const std::vector<OwnedShape> stroked = {
        fill, shape(FeatureKind::Pad, true, {Stroke{1'000, 12'500, 12'500, 12'500, 12'500}})};
    EXPECT_TRUE(paint_plane_mask(stroked, kSmall, 54).has_value());
    EXPECT_FALSE(paint_plane_mask(stroked, kSmall, 53).has_value());
    EXPECT_FALSE(paint_plane_mask(std::vector{fill}, PlaneGrid{0, 0, 5000, 2049, 1}).has_value());
    EXPECT_FALSE(paint_plane_mask(std::vector{fill}, PlaneGrid{0, 0, 5000, 1, board::kI64Max}).has_value());
}

TEST(PlaneRegions, FourConnectedInOrderOfTheLowestCell) {
    // Top row first in the picture; cell 0 is bottom left.
    const std::vector<std::string> rows = {"#..#", ".#.#", "#..#"};
    std::vector<std::uint8_t> mask;
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        for (char ch : *r)
            mask.push_back(ch == '#');
    const auto [labels, count] = label_plane_regions(mask, 4);
    EXPECT_EQ(count, 4u);
    const std::uint32_t N = kNoRegion;
    // Corner contact does not join: the middle cell is its own region.
    EXPECT_EQ(labels, (std::vector<std::uint32_t>{0, N, N, 1, N, 2, N, 1, 3, N, N, 1}));
}

NetTables tables(std::vector<std::string> names, std::vector<std::vector<ShapeAt>> shapes) {
    NetTables t;
    t.net_names = std::move(names);
    t.net_shapes = std::move(shapes);
    for (std::size_t n = 0; n < t.net_shapes.size(); ++n)
        for (const ShapeAt& r : t.net_shapes[n])
            t.shape_nets[r] = NetIndex(n);
    return t;
}

// A 100 um square plane (21 x 21 cells of 5 um) on row 2, a signal layer on row 1 and a drill layer.
struct ThermalBoard {
    std::vector<BoardLayer> layers;
    std::vector<DrillSpan> spans;

    ThermalBoard() {
        BoardLayer top;
        top.name = "top";
        top.row = 1;
        top.shapes = {shape(FeatureKind::Pad, false, {Stroke{2'000, 50'000, 50'000, 50'000, 50'000}})};
        layers.push_back(top);
        layers.push_back(plane_layer(
            {plane_fill(0, 0, 100'000, 100'000), ring_pad(30'000, 30'000, 70'000, 70'000, 10'000), // thermal
             shape(FeatureKind::Pad, true, {Polygon{{rect(75'000, 75'000, 95'000, 95'000)}}}),
             shape(FeatureKind::Line, true, {Stroke{0, 0, 0, 1, 1}})}));
        BoardLayer drill;
        drill.name = "drill";
        drill.row = 3;
        drill.shapes = {shape(FeatureKind::Pad, false, {Stroke{1'000, 50'000, 50'000, 50'000, 50'000}}),
                        shape(FeatureKind::Pad, false, {Stroke{1'000, 10'000, 10'000, 10'000, 10'000}})};
        layers.push_back(drill);
        spans = {DrillSpan{2, 1, 3}};
    }
};

TEST(PlaneCopperNets, ThermalTiesIslandAndSurroundingsClearanceTiesNothing) {
    const ThermalBoard b;
    const PlaneGrid grid = plane_grid_for_box({0, 0, 100'000, 100'000});
    ASSERT_EQ(grid, (PlaneGrid{0, 0, 5000, 21, 21}));

    // Net A: the thermal. Net B: the clearance pad (no copper at its centre) and a pad on the top
    // layer right above the island and a negative line. Net C: "$none$" on a hole in the plane.
    const NetTables nets = tables({"A", "B", "$none$"}, {{{1, 1}}, {{0, 0}, {1, 2}, {1, 3}}, {{2, 1}}});
    const auto raster = compute_plane_copper(b.layers, 1, grid, nets, b.spans);
    ASSERT_TRUE(raster.has_value());
    ASSERT_EQ(raster->region_nets.size(), 2u); // the plane around, the island
    EXPECT_EQ(raster->region_nets[0], NetIndex(0));
    EXPECT_EQ(raster->region_nets[1], NetIndex(0));
    EXPECT_EQ(raster->nets, std::vector<NetIndex>{0});
    EXPECT_EQ(raster->labels[10 * 21 + 10], 1u);
    EXPECT_EQ(raster->labels[0], 0u);
    EXPECT_EQ(raster->labels[17 * 21 + 17], kNoRegion);

    // A drill hole of B through the island joins it to B: the island has two nets, the plane one.
    const NetTables shorted = tables({"A", "B"}, {{{1, 1}}, {{2, 0}}});
    const auto both = compute_plane_copper(b.layers, 1, grid, shorted, b.spans);
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->region_nets[0], NetIndex(0));
    EXPECT_EQ(both->region_nets[1], std::nullopt);
    EXPECT_EQ(both->nets, (std::vector<NetIndex>{0, 1}));

    // A drill layer whose span misses the plane's row ties nothing.
    const std::vector<DrillSpan> above = {DrillSpan{2, 0, 1}};
    const auto missed = compute_plane_copper(b.layers, 1, grid, tables({"B"}, {{{2, 0}}}), above);
    ASSERT_TRUE(missed.has_value());
    EXPECT_TRUE(missed->nets.empty());
    // The first span of a layer decides.
    const std::vector<DrillSpan> two = {DrillSpan{2, 0, 1}, DrillSpan{2, 0, kAllRows}};
    EXPECT_TRUE(compute_plane_copper(b.layers, 1, grid, tables({"B"}, {{{2, 0}}}), two)->nets.empty());
    const std::vector<DrillSpan> unknown = {DrillSpan{2, 0, kAllRows}};
    EXPECT_EQ(compute_plane_copper(b.layers, 1, grid, tables({"B"}, {{{2, 0}}}), unknown)->nets,
              std::vector<NetIndex>{0});
}

TEST(PlaneCopperNets, OwnCopperProbesItsCentreElseItsFirstStroke) {
    // Copper added back inside a big clearance: an L whose box centre is not on it (the start of its
    // first stroke is probed) and a bar probed at its centre.
    const std::vector<BoardLayer> layers = {plane_layer({
        plane_fill(0, 0, 100'000, 100'000),
        shape(FeatureKind::Surface, true, {Polygon{{rect(20'000, 20'000, 80'000, 80'000)}}}),
        shape(FeatureKind::Arc, false,
              {Stroke{3'000, 30'000, 50'000, 30'000, 70'000}, Stroke{3'000, 30'000, 70'000, 70'000, 70'000}}),
        shape(FeatureKind::Surface, false, {Polygon{{rect(40'000, 25'000, 60'000, 35'000)}}}),
    })};
    const PlaneGrid grid = plane_grid_for_box({0, 0, 100'000, 100'000});
    const auto raster = compute_plane_copper(layers, 0, grid, tables({"A", "B"}, {{{0, 2}}, {{0, 3}}}), {});
    ASSERT_TRUE(raster.has_value());
    ASSERT_EQ(raster->region_nets.size(), 3u); // plane, bar (lower), L
    EXPECT_EQ(raster->region_nets[0], std::nullopt);
    EXPECT_EQ(raster->region_nets[1], NetIndex(1));
    EXPECT_EQ(raster->region_nets[2], NetIndex(0));
}

TEST(PlaneCopperNets, NothingForLayersThatAreNoPlanes) {
    const ThermalBoard b;
    const PlaneGrid grid = plane_grid_for_box({0, 0, 100'000, 100'000});
    const NetTables nets = tables({"A"}, {{{1, 1}}});
    EXPECT_FALSE(compute_plane_copper(b.layers, 0, grid, nets, b.spans).has_value()); // positive
    EXPECT_FALSE(compute_plane_copper(b.layers, 3, grid, nets, b.spans).has_value()); // out of range
    std::vector<BoardLayer> no_fill = {plane_layer({shape(FeatureKind::Pad, true, {})})};
    EXPECT_FALSE(compute_plane_copper(no_fill, 0, grid, nets, {}).has_value());
    std::vector<BoardLayer> empty = {plane_layer({})};
    EXPECT_FALSE(compute_plane_copper(empty, 0, grid, nets, {}).has_value());
    // Net references to missing layers and shapes are skipped.
    const auto raster = compute_plane_copper(b.layers, 1, grid, tables({"A"}, {{{9, 0}, {1, 99}}}), b.spans);
    ASSERT_TRUE(raster.has_value());
    EXPECT_TRUE(raster->nets.empty());
}

TEST(BuildPlanes, NetTablesAndRuns) {
    const ThermalBoard tb;
    board::Board board;
    board.layers = tb.layers;

    {
        // Only A reaches the plane: the PlaneFill becomes a shape of A in both tables.
        NetTables nets = tables({"A", "B"}, {{{0, 0}, {1, 1}, {2, 1}}, {{1, 2}}});
        const PlaneMap planes = build_planes(nets, board, tb.spans);
        ASSERT_EQ(planes.size(), 1u);
        EXPECT_EQ(nets.net_shapes[0], (std::vector<ShapeAt>{{0, 0}, {1, 0}, {1, 1}, {2, 1}}));
        EXPECT_EQ(nets.net_shapes[1], (std::vector<ShapeAt>{{1, 2}}));
        EXPECT_EQ(nets.shape_nets.at(ShapeAt{1, 0}), 0u);

        const PlaneCopper& p = planes.at(1);
        EXPECT_EQ(p.grid(), (PlaneGrid{0, 0, 5000, 21, 21}));
        ASSERT_EQ(p.row_runs.size(), 21u);
        for (const auto& runs : p.row_runs) {
            ASSERT_FALSE(runs.empty());
            EXPECT_EQ(runs.front().start_column, 0u);
            for (std::size_t i = 1; i < runs.size(); ++i) {
                EXPECT_LT(runs[i - 1].start_column, runs[i].start_column);
                EXPECT_NE(runs[i - 1].region, runs[i].region);
            }
        }
        // Row 10 crosses the ring and the island: plane, ring cleared, island, ring, plane; the last
        // column's centre lies beyond the fill.
        EXPECT_EQ(p.row_runs[10],
                  (std::vector<PlaneRun>{
                      {0, 0}, {6, kNoRegion}, {8, 1}, {12, kNoRegion}, {14, 0}, {20, kNoRegion}}));

        EXPECT_EQ(p.region_at(50'000, 50'000), 1u);
        EXPECT_EQ(p.net_at(50'000, 50'000), NetIndex(0));
        EXPECT_EQ(p.region_at(85'000, 85'000), std::nullopt); // in the clearance
        EXPECT_EQ(p.region_at(-1, 50'000), std::nullopt);
        EXPECT_EQ(p.region_at(50'000, 105'000), std::nullopt);
        EXPECT_EQ(p.region_at(board::kI64Min, board::kI64Max), std::nullopt);
    }
    {
        // A and B both reach the plane: listed under both, mapped to neither.
        NetTables nets = tables({"A", "B"}, {{{1, 1}}, {{2, 1}}});
        const PlaneMap planes = build_planes(nets, board, tb.spans);
        ASSERT_EQ(planes.size(), 1u);
        EXPECT_EQ(nets.net_shapes[0], (std::vector<ShapeAt>{{1, 0}, {1, 1}}));
        EXPECT_EQ(nets.net_shapes[1], (std::vector<ShapeAt>{{1, 0}, {2, 1}}));
        EXPECT_EQ(nets.shape_nets.count(ShapeAt{1, 0}), 0u);
    }
    {
        // Reached by no net: no entry, tables unchanged.
        NetTables nets = tables({"A"}, {{{0, 0}}});
        const NetTables before = nets;
        EXPECT_TRUE(build_planes(nets, board, tb.spans).empty());
        EXPECT_EQ(nets, before);
    }
}

TEST(BuildPlanes, PlaneOverTheWorkBudgetIsSkipped) {
    // 10 mm square: 2001 x 2001 cells. The fill costs 2001 x 2005 cell tests, a surface of 200,000
    // vertices over the whole plane 2001 x 202,001 more: beyond 400,000,000, refused before painting.
    Contour jagged;
    for (std::int64_t i = 0; i < 200'000; ++i)
        jagged.push_back({i % 2 ? 10 * kMm : 0, i * 50});
    board::Board board;
    board.layers = {plane_layer({plane_fill(0, 0, 10 * kMm, 10 * kMm),
                                 shape(FeatureKind::Pad, false, {Stroke{100'000, kMm, kMm, kMm, kMm}}),
                                 shape(FeatureKind::Surface, true, {Polygon{{jagged}}})})};
    NetTables nets = tables({"A"}, {{{0, 1}}});
    const NetTables before = nets;
    EXPECT_TRUE(build_planes(nets, board, {}).empty());
    EXPECT_EQ(nets, before);

    board.layers[0].shapes.pop_back();
    EXPECT_EQ(build_planes(nets, board, {}).size(), 1u);
}

TEST(PlaneCellNets, StatesPerCell) {
    const ThermalBoard b;
    const NetTables nets = tables({"A", "B"}, {{{1, 1}}, {{2, 1}}});
    const PlaneGrid grid = plane_grid_for_box({0, 0, 100'000, 100'000});
    const auto states = plane_cell_nets(b.layers, 1, grid, nets, b.spans);
    ASSERT_TRUE(states.has_value());
    ASSERT_EQ(states->size(), 21u * 21u);
    EXPECT_EQ((*states)[10 * 21 + 10], (PlaneCellState{PlaneCellState::Tag::Net, 0}));
    EXPECT_EQ((*states)[0].tag, PlaneCellState::Tag::Copper); // A and B
    EXPECT_EQ((*states)[17 * 21 + 17].tag, PlaneCellState::Tag::Empty);
    EXPECT_FALSE(plane_cell_nets(b.layers, 0, grid, nets, b.spans).has_value());
}

TEST(ContoursArea, StripSampledArea) {
    const std::vector<Contour> square = {rect(0, 0, 10 * kMm, 10 * kMm)};
    const auto whole = contours_area(square, {0, 0, 10 * kMm, 10 * kMm});
    ASSERT_TRUE(whole.has_value());
    EXPECT_DOUBLE_EQ(whole->area, 1.0e14);
    EXPECT_EQ(whole->covered, (board::BoundingBox{0, 0, 10 * kMm, 10 * kMm}));

    // A hole is a further contour; the box clips.
    const std::vector<Contour> holed = {rect(0, 0, 10 * kMm, 10 * kMm),
                                        rect(2 * kMm, 2 * kMm, 4 * kMm, 4 * kMm)};
    EXPECT_DOUBLE_EQ(contours_area(holed, {0, 0, 10 * kMm, 10 * kMm})->area, 0.96e14);
    const auto half = contours_area(square, {5 * kMm, 0, 20 * kMm, 10 * kMm});
    EXPECT_DOUBLE_EQ(half->area, 0.5e14);
    EXPECT_EQ(half->covered, (board::BoundingBox{5 * kMm, 0, 10 * kMm, 10 * kMm}));

    // Tall boxes use at most 4096 strips.
    const auto tall = contours_area(square, {0, 0, 10 * kMm, 100 * kMm});
    EXPECT_NEAR(tall->area, 1.0e14, 1.0e14 * 1e-3);

    for (const board::BoundingBox& none :
         {board::BoundingBox::empty(), board::BoundingBox{0, 0, 0, 5}, board::BoundingBox{0, 5, 5, 5}}) {
        const auto a = contours_area(square, none);
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->area, 0.0);
        EXPECT_TRUE(a->covered.is_empty());
    }

    // 6,000 edges across all 4096 strips need more crossings than allowed.
    Contour zigzag;
    for (int i = 0; i < 6000; ++i)
        zigzag.push_back({i, i % 2 ? 100 * kMm : 0});
    EXPECT_FALSE(contours_area(std::vector<Contour>{zigzag}, {0, 0, 10'000, 100 * kMm}).has_value());
}

// ---- a design with a negative plane layer, loaded like any other ---------------------------------

std::string matrix_with_drill() {
    std::string m = "STEP {\n    COL=1\n    NAME=PCB\n}\n\n";
    const char* layers[][3] = {{"TOP", "SIGNAL", "POSITIVE"},
                               {"GND", "POWER_GROUND", "NEGATIVE"},
                               {"BOT", "SIGNAL", "POSITIVE"},
                               {"DRILL", "DRILL", "POSITIVE"}};
    for (int i = 0; i < 4; ++i) {
        m += "LAYER {\n    ROW=" + std::to_string(i + 1) + "\n    CONTEXT=BOARD\n    TYPE=" + layers[i][1] +
             "\n    NAME=" + layers[i][0] + "\n    POLARITY=" + layers[i][2] + "\n";
        if (i == 3) m += "    START_NAME=TOP\n    END_NAME=BOT\n";
        m += "}\n\n";
    }
    return m;
}

// A 6 x 4 mm board. The GND plane (written negative: its positive records cut clearances) is split
// by a cut at x = 4 mm. Left of it a thermal relief of GND at (1, 1) and a plain clearance of SIG at
// (2.5, 2); right of it a thermal relief of VCC at (5, 2). A via of each net goes through the plane
// (drill from TOP to BOT), with pads on TOP. `extra` adds records to the plane.
test::DesignBuilder plane_design(const std::string& extra_plane = "", const std::string& extra_nets = "") {
    test::DesignBuilder b = test::minimal_design();
    b.file("matrix/matrix", matrix_with_drill());
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 6 0\nOS 6 4\nOS 0 4\nOS 0 0\nOE\nSE\n");
    const std::string vias = "P 1 1 0 P 0 0\nP 2.5 2 0 P 0 0\nP 5 2 0 P 0 0\n";
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r600\n" + vias);
    b.file("steps/pcb/layers/drill/features", "UNITS=MM\n$0 r300\n" + vias);
    b.file("steps/pcb/layers/gnd/features", "UNITS=MM\n$0 thr1000x600x45x4x150\n$1 r800\n$2 r200\n"
                                            "P 1 1 0 P 0 0\n"
                                            "P 2.5 2 1 P 0 0\n"
                                            "P 5 2 0 P 0 0\n"
                                            "L 4 -1 4 5 2 P 0\n" +
                                                extra_plane);
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR top gnd bot drill\n"
                                 "NET GND\nSNT VIA\nFID C 0 0\nFID C 1 0\nFID H 3 0\n"
                                 "NET SIG\nSNT VIA\nFID C 0 1\nFID C 1 1\nFID H 3 1\n"
                                 "NET VCC\nSNT VIA\nFID C 0 2\nFID C 1 2\nFID H 3 2\n" +
                                     extra_nets);
    return b;
}

Design load_plane_design(const test::DesignBuilder& b) {
    auto opened = odb::OdbDesign::open(b.build(), odb::ContainerLimits{});
    EXPECT_TRUE(opened.ok());
    auto loaded = Design::load(board::LoadTime{}, std::move(opened).value(), "planes", {});
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
    return std::move(loaded).value();
}

TEST(PlaneDesign, ThermalsTieRegionsClearancesDoNot) {
    const Design d = load_plane_design(plane_design());
    ASSERT_EQ(d.board.layers.size(), 4u);
    const board::BoardLayer& gnd = d.board.layers[1];
    ASSERT_TRUE(gnd.negative);
    ASSERT_EQ(gnd.shapes.front().kind, FeatureKind::PlaneFill);
    ASSERT_EQ(d.net_tables.net_names, (std::vector<std::string>{"GND", "SIG", "VCC"}));

    ASSERT_EQ(d.planes.size(), 1u);
    const PlaneCopper& p = d.planes.at(1);
    EXPECT_EQ(p.grid(), (PlaneGrid{0, 0, 5000, 1201, 801}));
    // The thermal's spokes join its island to the plane: left half and right half.
    EXPECT_EQ(p.region_nets, (std::vector<std::optional<NetIndex>>{0, 2}));

    // The net of a click on the plane.
    struct Click {
        double x_mm, y_mm;
        std::optional<NetIndex> net;
    };
    const std::vector<Click> clicks = {
        {0.5, 3.5, 0},
        {1.0, 1.0, 0}, // plane and thermal island left of the cut
        {5.9, 0.1, 2},
        {5.0, 2.0, 2}, // right of the cut
        {2.5, 2.0, std::nullopt},
        {4.0, 2.0, std::nullopt},  // inside the clearance and the cut
        {1.35, 1.0, std::nullopt}, // in the thermal's ring
        {-0.1, 2.0, std::nullopt},
        {3.0, 4.5, std::nullopt}, // off the plane
    };
    for (const Click& c : clicks) {
        const std::int64_t x = std::int64_t(c.x_mm * kMm), y = std::int64_t(c.y_mm * kMm);
        EXPECT_EQ(p.net_at(x, y), c.net) << c.x_mm << ", " << c.y_mm;
        EXPECT_EQ(d.net_at_feature(x, y, 1, 0), c.net) << c.x_mm << ", " << c.y_mm;
    }

    // Two nets reach the plane: its PlaneFill is listed under both and mapped to neither.
    const ShapeAt fill{1, 0};
    EXPECT_EQ(d.net_tables.shape_nets.count(fill), 0u);
    auto listed = [&](NetIndex n) {
        const auto& l = d.net_tables.net_shapes[n];
        return std::find(l.begin(), l.end(), fill) != l.end();
    };
    EXPECT_TRUE(listed(0));
    EXPECT_FALSE(listed(1));
    EXPECT_TRUE(listed(2));

    // Highlighting GND keeps the left half and hides the right half beyond one cell from the cut.
    const HighlightGeometry h = d.features_outline(d.net_features(0), RegionFilter::of_net(0));
    const std::size_t clearances = std::size_t(std::count_if(
        gnd.shapes.begin(), gnd.shapes.end(), [](const FeatureGeometry& g) { return g.negative; }));
    ASSERT_GT(h.shapes.size(), 1u + clearances);
    EXPECT_EQ(h.shapes.front().kind, FeatureKind::PlaneFill);
    const FeatureGeometry hide = h.shapes[1 + clearances];
    EXPECT_EQ(hide.kind, FeatureKind::Surface);
    EXPECT_TRUE(hide.negative);
    EXPECT_TRUE(hide.hit_test(5 * kMm, 2 * kMm, 0));
    EXPECT_FALSE(hide.hit_test(3 * kMm, 2 * kMm, 0));
    EXPECT_EQ(h.box.min_x, 0);
    EXPECT_LT(h.box.max_x, 4 * kMm);
}

TEST(PlaneDesign, OneNetOwnsAPlaneAloneOrTwoNetsShareARegion) {
    {
        // Without VCC's thermal and the cut, GND alone reaches the plane; VCC's via has a clearance.
        test::DesignBuilder b = plane_design();
        b.file("steps/pcb/layers/gnd/features", "UNITS=MM\n$0 thr1000x600x45x4x150\n$1 r800\n"
                                                "P 1 1 0 P 0 0\nP 2.5 2 1 P 0 0\nP 5 2 1 P 0 0\n");
        const Design d = load_plane_design(b);
        ASSERT_EQ(d.planes.size(), 1u);
        EXPECT_EQ(d.planes.at(1).region_nets, (std::vector<std::optional<NetIndex>>{0}));
        EXPECT_EQ(d.net_tables.shape_nets.at(ShapeAt{1, 0}), 0u);
        EXPECT_EQ(d.net_at_feature(3 * kMm, 3 * kMm, 1, 0), NetIndex(0));
    }
    {
        // A fourth via without clearance shorts net X to the left half: it has no single net.
        test::DesignBuilder b = plane_design("", "NET X\nSNT VIA\nFID H 3 3\n");
        b.file("steps/pcb/layers/drill/features", "UNITS=MM\n$0 r300\nP 1 1 0 P 0 0\nP 2.5 2 0 P 0 0\n"
                                                  "P 5 2 0 P 0 0\nP 3 3 0 P 0 0\n");
        const Design d = load_plane_design(b);
        ASSERT_EQ(d.planes.size(), 1u);
        EXPECT_EQ(d.planes.at(1).region_nets, (std::vector<std::optional<NetIndex>>{std::nullopt, 2}));
        EXPECT_EQ(d.net_at_feature(kMm, 3 * kMm, 1, 0), std::nullopt);
        EXPECT_EQ(d.net_at_feature(5 * kMm, 3 * kMm, 1, 0), NetIndex(2));
    }
    {
        // No net reaches a plane whose vias all have clearances: no plane copper.
        test::DesignBuilder b = plane_design();
        b.file("steps/pcb/layers/gnd/features",
               "UNITS=MM\n$0 r800\nP 1 1 0 P 0 0\nP 2.5 2 0 P 0 0\nP 5 2 0 P 0 0\n");
        const Design d = load_plane_design(b);
        EXPECT_TRUE(d.planes.empty());
        EXPECT_EQ(d.net_at_feature(3 * kMm, 3 * kMm, 1, 0), std::nullopt);
    }
}

} // namespace
} // namespace tarvek::design
