/*
 * Checks SpatialGrid, a uniform grid over a layer's shape bounding boxes, against answers found by
 * testing every box. A grid is built from a BoardLayer by build, or from raw boxes by from_boxes,
 * which can also take a registration budget. Each cell keeps a run of shape indices in offsets and
 * indices. Shapes that span too many cells, or that exceed the budget, go to a separate large
 * list. query merges both sources into descending indices without duplicates; the hit-test helpers
 * take the grid alongside the layer and must pick the topmost matching shape; SpatialGridSlot
 * hands one grid to concurrent callers.
 */
#include "design/spatial/grid.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarvek::design {
namespace {

using board::BoardLayer;
using board::BoundingBox;
using board::FeatureGeometry;
using board::FeatureKind;
using board::kI64Max;
using board::kI64Min;
using board::Polygon;
using board::Stroke;

// The smallest cell size the grid uses. The size cases put it at 0.25 mm (250,000 nm), since a 10
// mm extent gives 10 mm / 0.25 mm + 1 = 41 columns.
constexpr std::int64_t kCell = SpatialGrid::kMinCell;
// Coordinates are in nanometres, so one millimetre is a million units.
constexpr std::int64_t kMm = 1'000'000;

// An axis-aligned rectangle; its bounds are exactly the corners given.
FeatureGeometry rect_shape(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                           FeatureKind kind = FeatureKind::Pad, bool negative = false) {
    FeatureGeometry g;
    g.primitives.push_back(Polygon{{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}});
    g.kind = kind;
    g.negative = negative;
    return g;
}

// A segment from (x1, y1) to (x2, y2) widened by half_width. With equal endpoints it is a dot,
// which the measurement uses as a round pad.
FeatureGeometry stroke_shape(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                             std::int64_t half_width, FeatureKind kind = FeatureKind::Line,
                             bool negative = false) {
    FeatureGeometry g;
    g.primitives.push_back(Stroke{half_width, x1, y1, x2, y2});
    g.kind = kind;
    g.negative = negative;
    return g;
}

// The layer-level negative flag is what the plane-fill test varies; every other test leaves it
// positive.
BoardLayer layer_of(std::vector<FeatureGeometry> shapes, bool negative = false) {
    BoardLayer layer;
    layer.name = "top";
    layer.shapes = std::move(shapes);
    layer.negative = negative;
    return layer;
}

BoundingBox box(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {x0, y0, x1, y1};
}

// What a query must answer, by testing every box.
std::vector<std::uint64_t> brute_query(const std::vector<BoundingBox>& boxes, const BoundingBox& r) {
    std::vector<std::uint64_t> out;
    // An empty query rectangle meets nothing, the same rule the empty-rectangle query case expects
    // of query.
    if (r.is_empty()) return out;
    // Walking from the last index down gives the descending order query must return, so the two
    // results can be compared with ==.
    for (std::uint64_t i = boxes.size(); i-- > 0;) {
        // Edges are inclusive, so boxes that only touch the rectangle count as meeting it; empty
        // boxes never meet anything.
        const BoundingBox& b = boxes[i];
        if (!b.is_empty() && b.min_x <= r.max_x && b.max_x >= r.min_x && b.min_y <= r.max_y &&
            b.max_y >= r.min_y)
            out.push_back(i);
    }
    return out;
}

// The number of cells a shape is registered in.
std::uint64_t registrations_of(const SpatialGrid& g, std::uint32_t index) {
    return static_cast<std::uint64_t>(std::count(g.indices.begin(), g.indices.end(), index));
}

// Runs are consistent: offsets ascend, cover the index list exactly and every run ascends.
void expect_well_formed(const SpatialGrid& g) {
    // A grid with no non-empty boxes has zero columns and must then also have no rows and no runs.
    if (g.columns == 0) {
        EXPECT_EQ(g.rows, 0u);
        EXPECT_TRUE(g.offsets.empty());
        EXPECT_TRUE(g.indices.empty());
        return;
    }
    // Cell c's run is indices[offsets[c], offsets[c + 1]), so offsets needs one entry per cell
    // plus the end; a 41 x 5 grid has 206.
    ASSERT_EQ(g.offsets.size(), g.columns * g.rows + 1);
    EXPECT_EQ(g.offsets.front(), 0u);
    EXPECT_EQ(g.offsets.back(), g.indices.size());
    for (std::size_t c = 0; c + 1 < g.offsets.size(); ++c) {
        // ASSERT stops here before an inverted pair of offsets would make the is_sorted range
        // below run backwards.
        ASSERT_LE(g.offsets[c], g.offsets[c + 1]);
        EXPECT_TRUE(std::is_sorted(g.indices.begin() + g.offsets[c], g.indices.begin() + g.offsets[c + 1]));
    }
    // The large list must be in ascending order, like each cell's run.
    EXPECT_TRUE(std::is_sorted(g.large.begin(), g.large.end()));
}

// ---- grid size -----------------------------------------------------------------------------

struct SizeCase {
    const char* name;
    BoundingBox extent; // given as two point shapes at its corners
    std::int64_t cell;
    std::uint64_t columns;
    std::uint64_t rows;
};

TEST(SpatialGridTest, CellSizeAndGridSizeFollowTheExtent) {
    // 2^56 is the cell for the full 64-bit range: 2^64 units spread over 256 columns.
    const std::int64_t two56 = std::int64_t{1} << 56;
    // The expectations follow columns = extent / cell + 1, capped at 256, with the cell grown past
    // kCell once the cap is reached. For 64 mm the cell is (64,000,000 + 1) / 256 rounded up,
    // 250,001, and 64,000,000 / 250,001 + 1 = 256. For 1000 mm by 10 mm the cell is 3,906,251,
    // giving 10 mm / cell + 1 = 3 rows. An extent of exactly one cell gives 2 columns, because the
    // far corner lies in the next cell.
    const SizeCase cases[] = {
        {"a single point", box(5, 7, 5, 7), kCell, 1, 1},
        {"1 nm wide", box(0, 0, 1, 0), kCell, 1, 1},
        {"10 mm by 1 mm", box(0, 0, 10 * kMm, 1 * kMm), kCell, 41, 5},
        {"just under one cell", box(0, 0, kCell - 1, kCell - 1), kCell, 1, 1},
        {"exactly one cell", box(0, 0, kCell, kCell), kCell, 2, 2},
        {"255 cells less 1 nm", box(0, 0, 255 * kCell - 1, 0), kCell, 255, 1},
        {"255 cells", box(0, 0, 255 * kCell, 0), kCell, 256, 1},
        {"64 mm less 1 nm", box(0, 0, 64 * kMm - 1, 0), kCell, 256, 1},
        {"64 mm", box(0, 0, 64 * kMm, 0), 250'001, 256, 1},
        {"1000 mm by 10 mm around 0", box(-500 * kMm, 0, 500 * kMm, 10 * kMm), 3'906'251, 256, 3},
        {"the whole coordinate range", box(kI64Min, kI64Min, kI64Max, kI64Max), two56, 256, 256},
        {"the whole range in x only", box(kI64Min, 0, kI64Max, 0), two56, 256, 1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The extent comes from two point boxes at its corners, so the origin must equal its
        // minimum corner.
        const SpatialGrid g =
            SpatialGrid::from_boxes({box(c.extent.min_x, c.extent.min_y, c.extent.min_x, c.extent.min_y),
                                     box(c.extent.max_x, c.extent.max_y, c.extent.max_x, c.extent.max_y)});
        EXPECT_EQ(g.cell, c.cell);
        EXPECT_EQ(g.columns, c.columns);
        EXPECT_EQ(g.rows, c.rows);
        EXPECT_EQ(g.origin_x, c.extent.min_x);
        EXPECT_EQ(g.origin_y, c.extent.min_y);
        expect_well_formed(g);
        // Both corners are found again by a point query at themselves.
        for (const BoundingBox& corner : g.boxes)
            EXPECT_EQ(g.query(corner), brute_query(g.boxes, corner));
    }
}

TEST(SpatialGridTest, LayerWithoutBoxesHasNoCellsAndAnswersNothing) {
    // Both an empty layer and a layer of two default shapes must give a grid with no cells. The
    // default shapes have no primitives, so they yield no cells, yet boxes still keeps one entry
    // per shape.
    const std::vector<std::vector<FeatureGeometry>> layers = {{}, {FeatureGeometry{}, FeatureGeometry{}}};
    for (const auto& shapes : layers) {
        SCOPED_TRACE(shapes.size());
        const BoardLayer layer = layer_of(shapes);
        const SpatialGrid g = SpatialGrid::build(layer);
        EXPECT_EQ(g.columns, 0u);
        EXPECT_EQ(g.rows, 0u);
        EXPECT_EQ(g.cell, 0);
        EXPECT_EQ(g.origin_x, 0);
        EXPECT_TRUE(g.offsets.empty());
        EXPECT_TRUE(g.indices.empty());
        EXPECT_TRUE(g.large.empty());
        EXPECT_EQ(g.boxes.size(), shapes.size());
        // cell_range returns a default CellRange when there are no cells, whatever box is asked
        // for.
        EXPECT_EQ(g.cell_range(box(0, 0, 10, 10)), CellRange{});
        EXPECT_TRUE(g.query(box(kI64Min, kI64Min, kI64Max, kI64Max)).empty());
        // The hit tests must answer nothing, even at a point where a non-empty grid would have
        // cells.
        EXPECT_FALSE(feature_at(layer, g, 0, 0, 1000, false));
        EXPECT_FALSE(pad_at(layer, g, 0, 0, 1000));
        EXPECT_FALSE(is_positive_at(layer, g, 0, 0, true));
    }
}

// ---- registration --------------------------------------------------------------------------

struct RegistrationCase {
    const char* name;
    std::int64_t columns; // cells spanned, the box starting at the lower left corner of cell (2, 2)
    std::int64_t rows;
    std::int64_t overhang; // nm past the last spanned cell: 0 stays inside, 1 reaches the next cell
    bool large;
    std::uint64_t cells; // cells registered in when not large
};

TEST(SpatialGridTest, ShapesOfUpTo64CellsAreRegisteredLargerOnesGoToTheLargeList) {
    const RegistrationCase cases[] = {
        {"1 x 1", 1, 1, 0, false, 1},
        {"8 x 8 = 64", 8, 8, 0, false, 64},
        {"1 x 64", 1, 64, 0, false, 64},
        {"64 x 1", 64, 1, 0, false, 64},
        {"1 x 65", 1, 65, 0, true, 0},
        {"65 x 1", 65, 1, 0, true, 0},
        {"8 x 9 = 72", 8, 9, 0, true, 0},
        // The box's maximum is inclusive: ending exactly on a cell border touches the next cell.
        {"8 x 8 ending on the border", 8, 8, 1, true, 0},
        {"1 x 1 ending on the border", 1, 1, 1, false, 4},
        {"1 x 31 ending on the border", 1, 31, 1, false, 64},
        {"1 x 32 ending on the border", 1, 32, 1, true, 0},
    };
    for (const RegistrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Point anchors fix the origin at (0, 0) and the cell at 0.25 mm (200 x 200 cells).
        const std::int64_t x0 = 2 * kCell, y0 = 2 * kCell;
        // Ending columns * kCell - 1 past x0 keeps the box inside its last cell. One more nm
        // crosses into the next cell, because the maximum is inclusive. So 1 x 1 with overhang 1
        // spans 2 x 2 = 4 cells, and 1 x 31 spans 2 x 32 = 64.
        const std::int64_t x1 = x0 + c.columns * kCell - 1 + c.overhang;
        const std::int64_t y1 = y0 + c.rows * kCell - 1 + c.overhang;
        const BoardLayer layer =
            layer_of({rect_shape(0, 0, 0, 0), rect_shape(50 * kMm, 50 * kMm, 50 * kMm, 50 * kMm),
                      rect_shape(x0, y0, x1, y1)});
        const SpatialGrid g = SpatialGrid::build(layer);
        ASSERT_EQ(g.cell, kCell);
        // 50 mm over 0.25 mm cells is 200 cells, plus one for the far corner: 201.
        ASSERT_EQ(g.columns, 201u);
        expect_well_formed(g);
        // Index 2 is the shape under test; indices 0 and 1 are the anchors.
        const bool in_large = std::find(g.large.begin(), g.large.end(), 2u) != g.large.end();
        EXPECT_EQ(in_large, c.large);
        EXPECT_EQ(registrations_of(g, 2), c.cells);
        // Either way the shape is found at both of its corners, once.
        EXPECT_EQ(g.query(box(x0, y0, x0, y0)), std::vector<std::uint64_t>{2});
        // This rectangle starts at the box's top right corner and reaches a cell beyond it, so
        // only that corner touches the shape.
        EXPECT_EQ(g.query(box(x1, y1, x1 + kCell, y1 + kCell)), std::vector<std::uint64_t>{2});
    }
}

// ---- queries -------------------------------------------------------------------------------

struct QueryCase {
    const char* name;
    BoundingBox rect;
    std::vector<std::uint64_t> expected;
};

TEST(SpatialGridTest, QueriesReturnEveryMeetingBoxOnceInDescendingOrder) {
    // 0: straddles the border between cells 0 and 1 (in both); 1: a small pad in cell 1;
    // 2: a large shape over the lower half; 3: an anchor fixing the extent at 10 mm.
    const std::vector<BoundingBox> boxes = {
        box(kCell - 10, 100, kCell + 10, 200),
        box(kCell + 1000, 1000, kCell + 2000, 2000),
        box(0, 0, 10 * kMm, 2 * kMm),
        box(10 * kMm, 10 * kMm, 10 * kMm, 10 * kMm),
    };
    const SpatialGrid g = SpatialGrid::from_boxes(boxes);
    // Shape 2 spans 41 x 9 cells, far over the 64-cell limit, so it is the only large shape. Shape
    // 0 crosses x = kCell and lies in two cells.
    ASSERT_EQ(g.large, std::vector<std::uint64_t>{2});
    ASSERT_EQ(registrations_of(g, 0), 2u);
    // Shape 2 sits in no cell, yet it turns up in every case that reaches its area, because the
    // large list is checked along with the cells. Shape 0 is reported once even when both of its
    // cells are covered.
    const QueryCase cases[] = {
        {"covering both cells of shape 0", box(0, 0, 2 * kCell, 300), {2, 0}},
        {"touching shape 0's right edge", box(kCell + 10, 150, kCell + 500, 150), {2, 0}},
        {"touching shape 0's left edge from the left", box(kCell - 20, 150, kCell - 10, 150), {2, 0}},
        {"1 nm right of shape 0", box(kCell + 11, 150, kCell + 500, 150), {2}},
        {"touching shape 1 at its top right corner", box(kCell + 2000, 2000, kCell + 3000, 3000), {2, 1}},
        {"1 nm beyond that corner", box(kCell + 2001, 2001, kCell + 3000, 3000), {2}},
        {"touching shape 1 at its lower left corner", box(0, 0, kCell + 1000, 1000), {2, 1, 0}},
        {"the anchor alone", box(10 * kMm, 10 * kMm, 10 * kMm, 10 * kMm), {3}},
        {"everything", box(kI64Min, kI64Min, kI64Max, kI64Max), {3, 2, 1, 0}},
        // Left of or below the origin the cells are skipped; the large list still answers.
        {"left of the origin", box(-100, 0, -1, 100), {}},
        {"left of the origin reaching it", box(-100, 0, 0, 100), {2}},
        {"below the origin", box(kCell, -100, kCell + 100, -1), {}},
        {"far left and below", box(kI64Min, kI64Min, kI64Min + 1, kI64Min + 1), {}},
        // Right of or above the grid the range clamps to the last cells; no box reaches there.
        {"right of the grid", box(10 * kMm + 1, 0, kI64Max, 10 * kMm), {}},
        {"above the grid", box(0, 10 * kMm + 1, 10 * kMm, kI64Max), {}},
        {"an empty rectangle", box(kCell + 1500, 1500, kCell + 1400, 1400), {}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(g.query(c.rect), c.expected);
        // The brute-force answer is checked against the table too, so a wrong expectation cannot
        // pass unnoticed.
        EXPECT_EQ(brute_query(boxes, c.rect), c.expected);
    }
}

TEST(SpatialGridTest, CellRangeClampsAndUsesFloorDivision) {
    // Point boxes at -1 mm and +1 mm put the origin at (-1 mm, -1 mm) and make the extent 2 mm.
    const SpatialGrid g = SpatialGrid::from_boxes({box(-kMm, -kMm, -kMm, -kMm), box(kMm, kMm, kMm, kMm)});
    ASSERT_EQ(g.columns, 9u); // 2 mm / 0.25 mm + 1
    // CellRange gives the low column and row, then the high column and row, counted from the
    // origin. For the box around (0, 0): (-1 - (-1 mm)) / 0.25 mm = 3 and (0 - (-1 mm)) / 0.25 mm
    // = 4, so it covers cells 3 to 4. Coordinates before the origin or past the grid clamp to the
    // first or last cell, even at the 64-bit limits.
    const struct {
        BoundingBox b;
        CellRange expected;
    } cases[] = {
        {box(-kMm, -kMm, -kMm, -kMm), {0, 0, 0, 0}},
        {box(-kMm + kCell - 1, -kMm, -kMm + kCell, -kMm), {0, 0, 1, 0}},
        {box(-1, -1, 0, 0), {3, 3, 4, 4}},
        {box(kI64Min, kI64Min, kI64Max, kI64Max), {0, 0, 8, 8}},
        {box(kMm, kMm, kI64Max, kI64Max), {8, 8, 8, 8}},
        {box(kI64Min, kI64Min, -kMm - 1, -kMm - 1), {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g.cell_range(c.b), c.expected) << c.b.min_x << " " << c.b.max_x;
    }
}

TEST(SpatialGridTest, RandomLayersAnswerLikeATestOfEveryBox) {
    // A fixed seed gives the same random layers on every run, so a failure can be repeated.
    std::mt19937_64 rng(12345);
    auto coord = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 4; ++round) {
        std::vector<BoundingBox> boxes;
        for (int i = 0; i < 3000; ++i) {
            // Out of 20 draws, one gives an empty box and one a wide box up to 60 mm by 5 mm; the
            // rest give boxes up to 2 mm square. The wide boxes can exceed the 64-cell limit and
            // so exercise the large list.
            const int kind = static_cast<int>(coord(0, 19));
            if (kind == 0) {
                boxes.push_back(BoundingBox::empty());
            } else if (kind == 1) { // spans much of the layer
                const std::int64_t x = coord(-40 * kMm, 40 * kMm), y = coord(-40 * kMm, 40 * kMm);
                boxes.push_back(box(x, y, x + coord(0, 60 * kMm), y + coord(0, 5 * kMm)));
            } else {
                const std::int64_t x = coord(-40 * kMm, 40 * kMm), y = coord(-40 * kMm, 40 * kMm);
                boxes.push_back(box(x, y, x + coord(0, 2 * kMm), y + coord(0, 2 * kMm)));
            }
        }
        // Three budgets: the full one, a tight one and zero. At zero, indices must stay empty, so
        // every shape that queries find has to come from the large list.
        for (const std::uint64_t budget :
             {SpatialGrid::kMaxRegistrations, std::uint64_t{500}, std::uint64_t{0}}) {
            SCOPED_TRACE(budget);
            const SpatialGrid g = SpatialGrid::from_boxes(boxes, budget);
            expect_well_formed(g);
            // The budget caps the total number of registrations, that is, the length of indices.
            EXPECT_LE(g.indices.size(), budget);
            for (int q = 0; q < 300; ++q) {
                // Query points reach 5 mm beyond the boxes' area on each side, so some queries
                // fall left of or below the origin.
                const std::int64_t x = coord(-45 * kMm, 45 * kMm), y = coord(-45 * kMm, 45 * kMm);
                const BoundingBox r = box(x, y, x + coord(0, 3 * kMm), y + coord(0, 3 * kMm));
                ASSERT_EQ(g.query(r), brute_query(boxes, r)) << x << ", " << y;
            }
        }
    }
}

// The registrations of a huge panel can exceed what 32-bit offsets address. Shapes past the budget
// go to the large list: the runs stay exactly as long as counted and no query loses a shape.
TEST(SpatialGridTest, RegistrationsBeyondTheBudgetGoToTheLargeList) {
    std::vector<BoundingBox> boxes;
    for (int i = 0; i < 40; ++i) { // each 2 x 2 cells
        // Ten shapes per row at a pitch of 3 cells, in four rows. Each box runs from half a cell
        // to one and a half cells past its slot.
        const std::int64_t x = (i % 10) * 3 * kCell, y = (i / 10) * 3 * kCell;
        // The origin is at kCell / 2, so each box spans exactly one cell length from it. With
        // inclusive maxima that touches 2 x 2 = 4 cells, hence 160 registrations for 40 shapes.
        boxes.push_back(box(x + kCell / 2, y + kCell / 2, x + kCell + kCell / 2, y + kCell + kCell / 2));
    }
    const SpatialGrid full = SpatialGrid::from_boxes(boxes);
    EXPECT_EQ(full.indices.size(), 160u);
    EXPECT_TRUE(full.large.empty());

    const struct {
        std::uint64_t budget;
        std::uint64_t registered;
        std::uint64_t large;
    } cases[] = {{160, 160, 0}, {159, 156, 1}, {10, 8, 38}, {3, 0, 40}, {0, 0, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        const SpatialGrid g = SpatialGrid::from_boxes(boxes, c.budget);
        expect_well_formed(g);
        EXPECT_EQ(g.indices.size(), c.registered);
        EXPECT_EQ(g.offsets.back(), c.registered);
        EXPECT_EQ(g.large.size(), c.large);
        // The first shapes in index order keep their cells; the rest are all in the large list.
        for (std::uint64_t i = 0; i < boxes.size(); ++i) {
            const bool in_large = std::find(g.large.begin(), g.large.end(), i) != g.large.end();
            EXPECT_EQ(in_large, i >= c.registered / 4) << i;
        }
        // Whichever way a shape is stored, each query must return what the unlimited grid returns.
        for (const BoundingBox& b : boxes)
            EXPECT_EQ(g.query(b), full.query(b));
    }
}

// ---- hit tests -----------------------------------------------------------------------------

TEST(SpatialGridTest, OverlappingPadsGiveTheOneDrawnLast) {
    const BoardLayer layer = layer_of({
        rect_shape(0, 0, kMm, kMm),                          // 0
        rect_shape(kMm / 2, 0, 2 * kMm, kMm),                // 1 overlaps 0
        stroke_shape(0, 3 * kMm, 2 * kMm, 3 * kMm, 100'000), // 2 a trace above
    });
    const SpatialGrid g = SpatialGrid::build(layer);
    // Pad 1 overlaps pad 0 from x = 0.5 mm to 1 mm. The trace's lower edge is at 3 mm - 0.1 mm =
    // 2.9 mm, so the point at 2.8 mm is 0.1 mm away. kMm + 50,000 lies 50,000 nm above the pads'
    // top. x = -1000 is 1000 nm left of pad 0: a tolerance of 1000 reaches it, 999 does not. The
    // point past pad 1's corner is 5 nm off in each axis, within 10.
    const struct {
        const char* name;
        std::int64_t x, y, tolerance;
        std::optional<std::uint64_t> feature, pad;
    } cases[] = {
        {"only pad 0", kMm / 4, kMm / 2, 0, 0, 0},
        {"both pads", 3 * kMm / 4, kMm / 2, 0, 1, 1},
        {"only pad 1", 3 * kMm / 2, kMm / 2, 0, 1, 1},
        {"on the trace", kMm, 3 * kMm, 0, 2, std::nullopt},
        {"between, nothing in reach", kMm, 2 * kMm, 1000, std::nullopt, std::nullopt},
        {"between, the trace within tolerance", kMm, 2 * kMm + 800'000, 100'000, 2, std::nullopt},
        {"between, the pads within tolerance", kMm / 4, kMm + 50'000, 50'000, 0, 0},
        {"a negative tolerance counts as 0", kMm / 4, kMm + 1, -5 * kMm, std::nullopt, std::nullopt},
        {"left of pad 0", -1000, kMm / 2, 999, std::nullopt, std::nullopt},
        {"left of pad 0, touching with tolerance", -1000, kMm / 2, 1000, 0, 0},
        {"beyond pad 1's corner", 2 * kMm + 5, kMm + 5, 10, 1, 1},
        {"at the coordinate limits", kI64Max, kI64Min, kI64Max, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // feature_at must return the later of two overlapping shapes, since later shapes are drawn
        // over earlier ones. pad_at applies the same rule to pads only, so the trace hits give no
        // pad.
        EXPECT_EQ(feature_at(layer, g, c.x, c.y, c.tolerance, false), c.feature);
        EXPECT_EQ(pad_at(layer, g, c.x, c.y, c.tolerance), c.pad);
    }
}

TEST(SpatialGridTest, PositiveCopperIsDecidedByTheTopmostShape) {
    const BoardLayer layer = layer_of({
        rect_shape(0, 0, 4 * kMm, 4 * kMm, FeatureKind::Surface),                // 0 positive surface
        stroke_shape(5 * kMm, 0, 9 * kMm, 0, 200'000),                           // 1 positive line
        rect_shape(6 * kMm, -kMm / 2, 7 * kMm, kMm / 2, FeatureKind::Pad, true), // 2 negative pad on it
        rect_shape(kMm, kMm, 2 * kMm, 2 * kMm, FeatureKind::Surface, true),      // 3 negative surface in 0
    });
    const SpatialGrid g = SpatialGrid::build(layer);
    // With all_kinds false, surfaces are ignored, so the surface on its own reads as not positive.
    // Otherwise the topmost shape under the point decides by its own polarity: a negative pad or
    // surface over copper clears it.
    const struct {
        const char* name;
        std::int64_t x, y;
        bool all_kinds, positive;
    } cases[] = {
        {"surface only, all kinds", 3 * kMm, 3 * kMm, true, true},
        {"surface only, surfaces ignored", 3 * kMm, 3 * kMm, false, false},
        {"line only", 8 * kMm, 0, false, true},
        {"negative pad over the line", 13 * kMm / 2, 0, false, false},
        {"negative pad over the line, all kinds", 13 * kMm / 2, 0, true, false},
        {"negative surface over the surface", 3 * kMm / 2, 3 * kMm / 2, true, false},
        {"nothing", 5 * kMm, 3 * kMm, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_positive_at(layer, g, c.x, c.y, c.all_kinds), c.positive);
    }
    // The negative pad is what the view picks, but it is no pad to snap to: the line below is none.
    EXPECT_EQ(feature_at(layer, g, 13 * kMm / 2, 0, 0, false), 2u);
    EXPECT_FALSE(pad_at(layer, g, 13 * kMm / 2, 0, 0));
}

TEST(SpatialGridTest, PlaneFillIsPickedOnlyOnANegativeLayerShownAsPlane) {
    // The plane fill (shape 0) is picked inside it only when the layer itself is negative and
    // negative_as_written is false. The negative pad (shape 1) is picked in all four cases.
    const struct {
        bool layer_negative, negative_as_written;
        std::optional<std::uint64_t> inside_fill, on_pad;
    } cases[] = {
        {true, false, 0, 1},
        {true, true, std::nullopt, 1},
        {false, false, std::nullopt, 1},
        {false, true, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.layer_negative << c.negative_as_written);
        const BoardLayer layer = layer_of({rect_shape(0, 0, 10 * kMm, 10 * kMm, FeatureKind::PlaneFill),
                                           rect_shape(kMm, kMm, 2 * kMm, 2 * kMm, FeatureKind::Pad, true)},
                                          c.layer_negative);
        const SpatialGrid g = SpatialGrid::build(layer);
        EXPECT_EQ(feature_at(layer, g, 5 * kMm, 5 * kMm, 0, c.negative_as_written), c.inside_fill);
        EXPECT_EQ(feature_at(layer, g, 3 * kMm / 2, 3 * kMm / 2, 0, c.negative_as_written), c.on_pad);
    }
}

// ---- one-time build ------------------------------------------------------------------------

TEST(SpatialGridTest, SlotBuildsOnceForConcurrentCallers) {
    // 2000 pads, one per cell along x, give the build enough work for the threads' calls to
    // overlap.
    std::vector<FeatureGeometry> shapes;
    for (int i = 0; i < 2000; ++i)
        shapes.push_back(rect_shape(i * kCell, 0, i * kCell + 1000, 1000));
    const BoardLayer layer = layer_of(std::move(shapes));
    SpatialGridSlot slot;
    EXPECT_FALSE(slot.is_built());
    std::vector<const SpatialGrid*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // Eight threads race on one empty slot; each records the address of the grid it got back.
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] { seen[t] = &SpatialGrid::get_or_build(slot, layer); });
    for (auto& th : threads)
        th.join();
    EXPECT_TRUE(slot.is_built());
    // All addresses must be equal: every caller received the same grid.
    for (const SpatialGrid* p : seen)
        EXPECT_EQ(p, seen.front());
    EXPECT_EQ(seen.front()->boxes.size(), 2000u);
    // A later call on a built slot returns that same grid.
    EXPECT_EQ(&SpatialGrid::get_or_build(slot, layer), seen.front());
}

// ---- measurement ---------------------------------------------------------------------------

// A layer of a million traces and pads over 300 x 300 mm: the median time of feature_at at random
// points (printed, not a pass condition), and its answers checked against a scan of every shape.
TEST(SpatialGridMeasure, FeatureAtOnAMillionShapes) {
    // Under the sanitizers, where the times mean nothing, a quarter of the board at the same density and
    // fewer points.
    constexpr int kShapes = test::kSanitized ? 250'000 : 1'000'000;
    // A 150 mm side has a quarter of the 300 mm board's area, which keeps 250,000 shapes at the
    // same density as a million.
    constexpr std::int64_t kSide = (test::kSanitized ? 150 : 300) * kMm;
    std::mt19937_64 rng(7);
    auto coord = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    BoardLayer layer;
    layer.shapes.reserve(kShapes);
    for (int i = 0; i < kShapes; ++i) {
        // Shapes are placed uniformly over the square; trace segments may reach up to 3 mm past
        // its edges.
        const std::int64_t x = coord(0, kSide), y = coord(0, kSide);
        if (i % 10 < 6) { // trace segment, 0.1 to 0.3 mm wide, up to 3 mm long
            layer.shapes.push_back(stroke_shape(x, y, x + coord(-3 * kMm, 3 * kMm),
                                                y + coord(-3 * kMm, 3 * kMm), coord(50'000, 150'000)));
        } else if (i % 10 < 9) { // round pad
            layer.shapes.push_back(stroke_shape(x, y, x, y, coord(100'000, 500'000), FeatureKind::Pad));
        } else { // rectangular pad
            layer.shapes.push_back(rect_shape(x, y, x + coord(200'000, kMm), y + coord(200'000, kMm)));
        }
    }
    // A few pours over large parts of the board, as on real layers.
    for (int i = 0; i < 20; ++i) {
        const std::int64_t x = coord(0, kSide - kSide / 6), y = coord(0, kSide - kSide / 6);
        // Each pour is a sixth of the side on each edge. At the cell size this extent gives (about
        // extent / 256), that is roughly 40 cells across, far over the 64-cell limit, so the pours
        // go to the large list.
        layer.shapes.push_back(rect_shape(x, y, x + kSide / 6, y + kSide / 6, FeatureKind::Surface));
    }

    const auto t0 = std::chrono::steady_clock::now();
    const SpatialGrid g = SpatialGrid::build(layer);
    const double build_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    expect_well_formed(g);

    // 3 screen points in a close-up (about 150 points per mm) and with the whole board in view.
    for (const std::int64_t tolerance : {std::int64_t{20'000}, std::int64_t{600'000}}) {
        // An odd count puts the median exactly at index kPoints / 2: with 20,001 points, 10,000
        // times lie on each side of it.
        constexpr int kPoints = test::kSanitized ? 4'001 : 20'001;
        std::vector<double> times;
        times.reserve(kPoints);
        std::uint64_t hits = 0;
        for (int p = 0; p < kPoints; ++p) {
            const std::int64_t x = coord(0, kSide), y = coord(0, kSide);
            const auto s = std::chrono::steady_clock::now();
            // At 150 points per mm, 3 points are 0.02 mm = 20,000 nm. 600,000 nm is 3 points when
            // the 300 mm board fills about 1,500 points.
            const auto hit = feature_at(layer, g, x, y, tolerance, false);
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - s).count());
            if (hit) ++hits;
            if (p < 50) { // the answer of a scan over every shape, topmost first
                std::optional<std::uint64_t> expected;
                for (std::uint64_t i = layer.shapes.size(); i-- > 0;) {
                    const BoundingBox& b = g.boxes[i];
                    // The bounding box widened by the tolerance rules out shapes that cannot be in
                    // reach before the exact hit_test is run.
                    if (b.max_x < x - tolerance || b.min_x > x + tolerance || b.max_y < y - tolerance ||
                        b.min_y > y + tolerance)
                        continue;
                    if (layer.shapes[i].hit_test(x, y, tolerance)) {
                        expected = i;
                        break;
                    }
                }
                ASSERT_EQ(hit, expected) << x << ", " << y;
            }
        }
        // nth_element puts the middle value in place without sorting all the times.
        std::nth_element(times.begin(), times.begin() + kPoints / 2, times.end());
        const double median_us = times[kPoints / 2];
        const double max_us = *std::max_element(times.begin(), times.end());
        std::printf(
            "[ measure  ] %d shapes: grid %llu x %llu, cell %lld nm, %zu registrations, %zu large; "
            "build %.1f ms; feature_at with tolerance %lld nm: median %.2f us, max %.1f us, %llu of %d "
            "points hit\n",
            static_cast<int>(layer.shapes.size()), static_cast<unsigned long long>(g.columns),
            static_cast<unsigned long long>(g.rows), static_cast<long long>(g.cell), g.indices.size(),
            g.large.size(), build_ms, static_cast<long long>(tolerance), median_us, max_us,
            static_cast<unsigned long long>(hits), kPoints);
        // RecordProperty adds the median to the test report under a key that names the tolerance.
        RecordProperty("feature_at_median_us_tolerance_" + std::to_string(tolerance),
                       std::to_string(median_us));
    }
}

} // namespace
} // namespace tarvek::design
