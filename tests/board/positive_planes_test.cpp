// Negative layers written positive: recognised from the copper and the drills of the nets, read as
// positive copper with a warning; textbook planes stay planes.

#include "board/positive_planes.h"

#include <string>

#include <gtest/gtest.h>

#include "board/board.h"
#include "support/design_builder.h"

namespace tarvek::board {
namespace {

constexpr std::size_t kGnd = 1; // layer order: TOP, GND, BOTTOM, DRILL

// A 20 mm square board with a negative GND layer of the given features, a drill layer with two GND
// holes (5,5), (15,15) and two SIG holes (5,15), (15,5), and EDA data linking the holes and GND's
// first feature to their nets (`surface_net` names the net of that feature).
test::DesignBuilder plane_design(const std::string& gnd_features, const std::string& surface_net = "GND") {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"},
             {{"TOP"}, {"GND", "POWER_GROUND", "BOARD", "NEGATIVE"}, {"BOTTOM"}, {"DRILL", "DRILL"}});
    b.file("steps/pcb/profile",
           "UNITS=MM\n$0 r0\nS P 0\nOB 0 0 I\nOS 20 0\nOS 20 20\nOS 0 20\nOS 0 0\nOE\nSE\n");
    b.file("steps/pcb/layers/drill/features",
           "UNITS=MM\n$0 r500\nP 5 5 0 P 0 0\nP 15 15 0 P 0 0\nP 5 15 0 P 0 0\nP 15 5 0 P 0 0\n");
    b.file("steps/pcb/layers/gnd/features", gnd_features);
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n");
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n");
    const std::string other = surface_net == "GND" ? "SIG" : "GND";
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR GND DRILL\n"
                                 "NET GND\nSNT VIA\nFID H 1 0\nSNT VIA\nFID H 1 1\n"
                                 "NET SIG\nSNT VIA\nFID H 1 2\nSNT VIA\nFID H 1 3\n"
                                 "NET " +
                                     surface_net + "\nSNT TRC\nFID C 0 0\n");
    return b;
}

// One positive surface over nearly the whole board with square holes around the SIG drills, and
// positive thermal pads on the GND drills: how some exports write a plane they mark negative.
const std::string kWrittenPositive = "UNITS=MM\n$0 thr2000x1500x45x4x300\n"
                                     "S P 0\nOB 1 1 I\nOS 19 1\nOS 19 19\nOS 1 19\nOS 1 1\nOE\n"
                                     "OB 4 14 H\nOS 6 14\nOS 6 16\nOS 4 16\nOS 4 14\nOE\n"
                                     "OB 14 4 H\nOS 16 4\nOS 16 6\nOS 14 6\nOS 14 4\nOE\nSE\n"
                                     "P 5 5 0 P 0 0\nP 15 15 0 P 0 0\n";

struct Built {
    Board board;
    odb::Diagnostics findings;
};

Built build(const test::DesignBuilder& b) {
    Built out;
    const odb::OdbDesign design = test::open_ok(b);
    auto r = Board::load(design, "pcb", LoadTime{}, out.findings, ready_progress());
    EXPECT_TRUE(r.ok());
    if (r.ok()) out.board = std::move(r).value();
    return out;
}

std::vector<std::string_view> ids(const odb::Diagnostics& list) {
    std::vector<std::string_view> out;
    for (const auto& d : list)
        out.push_back(d.id);
    return out;
}

TEST(PositivePlanes, AWrittenPositivePlaneIsReadAsPositiveCopper) {
    const Built b = build(plane_design(kWrittenPositive));
    ASSERT_EQ(b.board.layers.size(), 4u);
    const BoardLayer& gnd = b.board.layers[kGnd];
    EXPECT_FALSE(gnd.negative);
    // The surface and the two thermals, each with its own polarity; no PlaneFill.
    ASSERT_EQ(gnd.shapes.size(), 3u);
    for (const FeatureGeometry& s : gnd.shapes) {
        EXPECT_NE(s.kind, FeatureKind::PlaneFill);
        EXPECT_FALSE(s.negative);
    }
    EXPECT_EQ(gnd.bounds, (BoundingBox{1'000'000, 1'000'000, 19'000'000, 19'000'000}));
    ASSERT_EQ(ids(b.findings), std::vector<std::string_view>{"board.positive_plane"});
    EXPECT_EQ(b.findings[0].level, odb::DiagnosticLevel::Warning);
    EXPECT_EQ(b.findings[0].file, "steps/pcb/layers/gnd/features");
    EXPECT_EQ(
        b.findings[0].message,
        "Layer GND is marked negative but is drawn positive: a positive surface covers 79% of the board, "
        "2 of 2 drills of net GND lie in its copper and 2 of 2 drills of other nets in its holes; it is "
        "shown as positive copper");
}

TEST(PositivePlanes, PlanesDrawnByTheRuleStayPlanes) {
    struct Case {
        const char* what;
        std::string features;
        std::string surface_net;
    };
    const Case cases[] = {
        // Antipads around the SIG drills and thermals on the GND drills: the textbook plane.
        {"textbook",
         "UNITS=MM\n$0 r2500\n$1 thr2000x1500x45x4x300\n"
         "P 5 15 0 P 0 0\nP 15 5 0 P 0 0\nP 5 5 1 P 0 0\nP 15 15 1 P 0 0\n",
         "GND"},
        // A positive surface over most of the board that cuts the plane: the SIG drills lie in it.
        {"cut region", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 20 0\nOS 20 20\nOS 0 20\nOS 0 0\nOE\nSE\n", "SIG"},
        // The written-positive layer with one negative feature is left as it is.
        {"negative feature", kWrittenPositive + "$1 r100\nP 10 10 1 N 0 0\n", "GND"},
        // A surface over less than half the board.
        {"small surface", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 20 0\nOS 20 9\nOS 0 9\nOS 0 0\nOE\nSE\n", "GND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Built b = build(plane_design(c.features, c.surface_net));
        ASSERT_EQ(b.board.layers.size(), 4u);
        const BoardLayer& gnd = b.board.layers[kGnd];
        EXPECT_TRUE(gnd.negative);
        ASSERT_FALSE(gnd.shapes.empty());
        EXPECT_EQ(gnd.shapes.front().kind, FeatureKind::PlaneFill);
        EXPECT_TRUE(b.findings.empty());
    }
}

TEST(PositivePlanes, EvidenceFigures) {
    const Built b = build(plane_design(kWrittenPositive));
    // The evidence of the layer as the build converted it, before it was read as positive.
    Board before = b.board;
    BoardLayer& gnd = before.layers[kGnd];
    gnd.negative = true;
    ShapeList shapes;
    shapes.push_back(FeatureGeometry::kNoFeature, FeatureKind::PlaneFill, false, {Polygon{before.profile}});
    for (FeatureGeometry s : gnd.shapes) {
        s.negative = true;
        shapes.push_back(s);
    }
    gnd.shapes = std::move(shapes);
    const odb::OdbDesign design = test::open_ok(plane_design(kWrittenPositive));
    odb::Diagnostics ignored;
    auto step = design.read_step("pcb");
    ASSERT_TRUE(step.ok() && step->eda);
    const auto e = positive_drawn_evidence(before, kGnd, design.matrix, *step->eda);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->covered, 0.79, 1e-9); // 324 - 8 of 400 mm²
    EXPECT_EQ(e->net, "GND");
    EXPECT_EQ(e->net_drills, 2u);
    EXPECT_EQ(e->net_drills_in_copper, 2u);
    EXPECT_EQ(e->other_drills, 2u);
    EXPECT_EQ(e->other_drills_in_holes, 2u);
    EXPECT_FALSE(positive_drawn_evidence(before, 0, design.matrix, *step->eda)); // TOP is no plane
    EXPECT_FALSE(positive_drawn_evidence(before, 99, design.matrix, *step->eda));
}

} // namespace
} // namespace tarvek::board
