/*
 * Builds boards from small ODB++ designs held in memory and checks the layer order, the progress
 * reports, step-repeat placement with offsets, rotation, mirror and flip, the limits on copies and
 * on nesting depth, loop detection, missing steps, profile bounds and the layer flip map.
 * matrix_text and open_design pack a fixed matrix of eight layers, the job info and the given
 * files into a container and open it as a design. build loads one step into a Board, keeping its
 * diagnostics and every progress fraction, and copied_centres and with_id pick out the placed
 * copies and the findings of one kind for the checks.
 */
#include "board/board.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "odb/read/design.h"

namespace tarvek::board {
namespace {

using Files = std::map<std::string, std::string>;

// Board coordinates are in nanometres, so one millimetre is a million units and one inch is
// 25,400,000.
constexpr std::int64_t kMm = 1'000'000;

// Matrix: a component layer, top copper, top mask, an inner plane, bottom copper, bottom mask, a drill
// and a misc document layer; steps named in the files' step headers are added as STEP blocks.
std::string matrix_text(const std::vector<std::string>& steps) {
    std::string m;
    int col = 1;
    // Steps get columns counting from 1 in the order given, so the first step named is column 1.
    for (const auto& s : steps)
        m += "STEP {\n COL=" + std::to_string(col++) + "\n NAME=" + s + "\n}\n";
    m += "LAYER {\n ROW=1\n CONTEXT=BOARD\n TYPE=COMPONENT\n NAME=COMP_+_TOP\n}\n"
         "LAYER {\n ROW=2\n CONTEXT=BOARD\n TYPE=SIGNAL\n NAME=TOP\n}\n"
         "LAYER {\n ROW=3\n CONTEXT=BOARD\n TYPE=SOLDER_MASK\n NAME=SMT\n}\n"
         "LAYER {\n ROW=4\n CONTEXT=BOARD\n TYPE=POWER_GROUND\n NAME=GND\n}\n"
         "LAYER {\n ROW=5\n CONTEXT=BOARD\n TYPE=SIGNAL\n NAME=BOTTOM\n}\n"
         "LAYER {\n ROW=6\n CONTEXT=BOARD\n TYPE=SOLDER_MASK\n NAME=SMB\n}\n"
         "LAYER {\n ROW=7\n CONTEXT=BOARD\n TYPE=DRILL\n NAME=DRILL\n}\n"
         "LAYER {\n ROW=8\n CONTEXT=MISC\n TYPE=DOCUMENT\n NAME=NOTES\n}\n";
    return m;
}
// Zero-based indexes into the board's layers, each a layer's ROW minus one: TOP is row 2, SMT row
// 3, BOTTOM row 5 and SMB row 6.
constexpr std::size_t kTop = 1, kBottom = 4, kSmt = 2, kSmb = 5;

// One round pad at (x, y) mm.
std::string pad_at(double x, double y) {
    // std::to_string writes six decimals (1 gives "1.000000"), read here as millimetres under
    // UNITS=MM; the length of this text also enters the layer work estimate.
    return "UNITS=MM\n$0 r100\nP " + std::to_string(x) + " " + std::to_string(y) + " 0 P 0 0\n";
}

// Writes one STEP-REPEAT block of a step header; NX copies are spaced DX apart along x and NY
// copies DY apart along y, starting at X, Y.
std::string repeat_block(const std::string& name, double x, double y, double dx, double dy, int nx, int ny,
                         double angle = 0, bool flip = false, bool mirror = false) {
    return "STEP-REPEAT {\n NAME=" + name + "\n X=" + std::to_string(x) + "\n Y=" + std::to_string(y) +
           "\n DX=" + std::to_string(dx) + "\n DY=" + std::to_string(dy) + "\n NX=" + std::to_string(nx) +
           "\n NY=" + std::to_string(ny) + "\n ANGLE=" + std::to_string(angle) +
           "\n FLIP=" + (flip ? "YES" : "NO") + "\n MIRROR=" + (mirror ? "YES" : "NO") + "\n}\n";
}

// The default info makes millimetres the design units; info without UNITS leaves the design in
// inches, as the header test shows.
odb::OdbDesign open_design(const std::vector<std::string>& steps, Files files,
                           const std::string& info = "UNITS=MM\nJOB_NAME=job\n") {
    std::vector<odb::Container::MemoryFile> list;
    list.push_back({"matrix/matrix", odb::Bytes(matrix_text(steps))});
    list.push_back({"misc/info", odb::Bytes(info)});
    for (auto& [name, text] : files)
        list.push_back({name, odb::Bytes(text)});
    odb::ContainerLimits limits;
    auto container = odb::Container::from_files(std::move(list), limits);
    EXPECT_TRUE(container.ok());
    auto design = odb::OdbDesign::open(std::move(container).value(), limits);
    EXPECT_TRUE(design.ok());
    return std::move(design).value();
}

// Everything one build leaves behind: the board, the findings and each progress fraction, in the
// order they were reported.
struct Built {
    Board board;
    odb::Diagnostics diagnostics;
    std::vector<float> progress;
};

// On failure the board stays default-built while the diagnostics and progress gathered so far are
// still returned.
Built build(const odb::OdbDesign& design, const std::string& step, const BoardBuildLimits& limits = {}) {
    Built b;
    auto r = Board::load(
        design, step, LoadTime{}, b.diagnostics, [&](float f) { b.progress.push_back(f); }, limits);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    if (r.ok()) b.board = std::move(r).value();
    return b;
}

// Centres (nm) of the copied shapes of a layer, sorted.
std::vector<Point> copied_centres(const BoardLayer& layer) {
    std::vector<Point> out;
    for (const auto& s : layer.shapes) {
        if (s.feature != FeatureGeometry::kNoFeature || s.kind == FeatureKind::PlaneFill) continue;
        BoundingBox b = s.bounds();
        out.push_back({(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2});
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The pointers point into the list and hold only while it is left unchanged.
std::vector<const odb::Diagnostic*> with_id(const odb::Diagnostics& list, std::string_view id) {
    std::vector<const odb::Diagnostic*> out;
    for (const auto& d : list)
        if (d.id == id) out.push_back(&d);
    return out;
}

TEST(BoardBuild, SingleStepKeepsMatrixOrderAndReportsWeightedProgress) {
    Files files{{"steps/pcb/layers/top/features", pad_at(1, 2)},
                {"steps/pcb/layers/bottom/features", pad_at(3, 4) + "P 5 6 0 P 0 0\n"}};
    auto design = open_design({"PCB"}, files);
    Built b = build(design, "pcb");
    EXPECT_EQ(b.board.step_name, "pcb");
    // All eight matrix layers are built, including those without a features file.
    ASSERT_EQ(b.board.layers.size(), 8u);
    EXPECT_EQ(b.board.layers[kTop].name, "TOP");
    EXPECT_EQ(b.board.layers[kTop].shapes.size(), 1u);
    EXPECT_EQ(b.board.layers[kBottom].shapes.size(), 2u);
    // There is no profile file, so the profile is empty and the bounds come from the pads.
    EXPECT_TRUE(b.board.profile.empty());
    EXPECT_LE(b.board.bounds.min_x, 1 * kMm);
    EXPECT_GE(b.board.bounds.max_y, 6 * kMm);
    // One report per layer, rising, the last at the build's share of the load.
    ASSERT_EQ(b.progress.size(), 8u);
    EXPECT_TRUE(std::is_sorted(b.progress.begin(), b.progress.end()));
    EXPECT_EQ(b.progress.back(), 1.0f); // the build's own fraction; the design load scales it
    // The layers with a features file weigh more than those without.
    EXPECT_GT(b.progress[kTop] - b.progress[kTop - 1], b.progress[kSmt] - b.progress[kTop]);
    BoardBuildContext ctx = new_board_context(design);
    // A layer's work is 1 plus the size of its features file, and step and layer names match
    // regardless of case: SMT has no file and weighs 1.
    EXPECT_EQ(layer_work_estimate(ctx, "PCB", "TOP"), 1 + pad_at(1, 2).size());
    EXPECT_EQ(layer_work_estimate(ctx, "pcb", "smt"), 1u);
}

// The layers are built on a pool while the reports go out in order: a report that throws stops the
// build (the layers under way are waited for) and reaches the caller.
TEST(BoardBuild, AThrowingProgressReportEndsTheBuild) {
    Files files{{"steps/pcb/layers/top/features", pad_at(1, 2)},
                {"steps/pcb/layers/gnd/features", pad_at(2, 2)},
                {"steps/pcb/layers/bottom/features", pad_at(3, 4)}};
    auto design = open_design({"PCB"}, files);
    // The report at index 0 throws on the first report, the one at kBottom on the fifth.
    for (std::size_t at : {std::size_t{0}, kBottom}) {
        SCOPED_TRACE(at);
        std::size_t calls = 0;
        odb::Diagnostics d;
        EXPECT_THROW((void)Board::load(design, "pcb", LoadTime{}, d,
                                       [&](float) {
                                           if (calls++ == at) throw std::runtime_error("stop");
                                       }),
                     std::runtime_error);
        // No report follows the one that threw.
        EXPECT_EQ(calls, at + 1);
    }
}

// The matrix has a step but no layers, so there is no per-layer report at all and the bounds come
// from the profile alone.
TEST(BoardBuild, MatrixWithoutLayersGivesTheProfileAlone) {
    std::vector<odb::Container::MemoryFile> list = {
        {"matrix/matrix", odb::Bytes(std::string("STEP {\n COL=1\n NAME=PCB\n}\n"))},
        {"steps/pcb/profile",
         odb::Bytes(std::string("UNITS=MM\nS P 0\nOB 0 0 I\nOS 4 0\nOS 4 3\nOS 0 0\nOE\nSE\n"))}};
    auto container = odb::Container::from_files(std::move(list), odb::ContainerLimits{});
    ASSERT_TRUE(container.ok());
    auto design = odb::OdbDesign::open(std::move(container).value(), odb::ContainerLimits{});
    ASSERT_TRUE(design.ok());
    Built b = build(*design, "PCB");
    EXPECT_TRUE(b.board.layers.empty());
    EXPECT_TRUE(b.progress.empty());
    // The profile triangle runs from (0, 0) through (4, 0) to (4, 3), giving a box of 4 by 3
    // millimetres.
    EXPECT_EQ(b.board.bounds, (BoundingBox{0, 0, 4 * kMm, 3 * kMm}));
}

TEST(BoardBuild, UnknownStepFails) {
    auto design = open_design({"PCB"}, {});
    odb::Diagnostics d;
    auto r = Board::load(design, "nope", LoadTime{}, d, ready_progress());
    ASSERT_FALSE(r.ok());
    // A step the matrix does not name fails the whole load with NotFound rather than giving an
    // empty board.
    EXPECT_EQ(r.error().kind, odb::OdbError::Kind::NotFound);
}

struct PlacementCase {
    const char* what;
    std::string repeat;        // the panel's STEP-REPEAT block(s)
    std::string pcb_header;    // the nested step's header
    std::vector<Point> top;    // copied shape centres on TOP, sorted
    std::vector<Point> bottom; // ... and on BOTTOM
};

// The pad sits at (1, 0) mm in pcb, and panel places it through a single repeat block per case.
TEST(BoardBuild, RepeatPlacementTable) {
    const std::vector<PlacementCase> cases = {
        {"two copies along x",
         repeat_block("pcb", 5, 5, 10, 0, 2, 1),
         "UNITS=MM\n",
         {{6 * kMm, 5 * kMm}, {16 * kMm, 5 * kMm}},
         {}},
        {"nx = ny = 0 is one copy",
         repeat_block("PCB", 5, 5, 10, 10, 0, 0),
         "UNITS=MM\n",
         {{6 * kMm, 5 * kMm}},
         {}},
        {"rows and columns",
         repeat_block("pcb", 0, 0, 10, 20, 2, 2),
         "UNITS=MM\n",
         {{1 * kMm, 0}, {1 * kMm, 20 * kMm}, {11 * kMm, 0}, {11 * kMm, 20 * kMm}},
         {}},
        {"angle 90 turns right of the datum into below",
         repeat_block("pcb", 5, 5, 0, 0, 1, 1, 90),
         "UNITS=MM\n",
         {{5 * kMm, 4 * kMm}},
         {}},
        {"mirror puts right of the datum to the left",
         repeat_block("pcb", 5, 5, 0, 0, 1, 1, 0, false, true),
         "UNITS=MM\n",
         {{4 * kMm, 5 * kMm}},
         {}},
        {"flip mirrors and moves top copper to bottom",
         repeat_block("pcb", 5, 5, 0, 0, 1, 1, 0, true, false),
         "UNITS=MM\n",
         {},
         {{4 * kMm, 5 * kMm}}},
        {"flip and mirror mirror once",
         repeat_block("pcb", 5, 5, 0, 0, 1, 1, 0, true, true),
         "UNITS=MM\n",
         {},
         {{4 * kMm, 5 * kMm}}},
        {"the nested datum lands on the repeat position",
         repeat_block("pcb", 5, 5, 0, 0, 1, 1),
         "UNITS=MM\nX_DATUM=1\nY_DATUM=0\n",
         {{5 * kMm, 5 * kMm}},
         {}},
        {"angle 90 then mirror",
         repeat_block("pcb", 5, 5, 0, 0, 1, 1, 90, false, true),
         "UNITS=MM\n",
         {{5 * kMm, 4 * kMm}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Files files{{"steps/pcb/layers/top/features", pad_at(1, 0)},
                    {"steps/pcb/stephdr", c.pcb_header},
                    {"steps/panel/stephdr", "UNITS=MM\n" + c.repeat}};
        auto design = open_design({"PANEL", "PCB"}, files);
        Built b = build(design, "Panel");
        EXPECT_TRUE(with_id(b.diagnostics, "board.step_repeat_cycle").empty());
        EXPECT_EQ(copied_centres(b.board.layers[kTop]), c.top);
        EXPECT_EQ(copied_centres(b.board.layers[kBottom]), c.bottom);
        // Every shape on the panel is a copy with no feature of its own, and each lies inside the
        // board's bounds, so widening the bounds by it changes nothing.
        for (const auto& l : b.board.layers)
            for (const auto& s : l.shapes) {
                EXPECT_EQ(s.feature, FeatureGeometry::kNoFeature);
                BoundingBox widened = b.board.bounds;
                union_box(widened, s.bounds());
                EXPECT_EQ(widened, b.board.bounds);
            }
        // The step name is kept as it was asked for, not as the matrix writes it.
        EXPECT_EQ(b.board.step_name, "Panel");
    }
}

TEST(BoardBuild, HeaderWithoutUnitsUsesTheDesignUnits) {
    Files files{{"steps/pcb/layers/top/features", pad_at(0, 0)},
                {"steps/panel/stephdr", repeat_block("pcb", 3, 0, 0, 0, 1, 1)}};
    auto design = open_design({"PANEL", "PCB"}, files);
    Built b = build(design, "panel");
    // The panel header has no UNITS, so its X of 3 is read in the design's units: 3 mm here.
    EXPECT_EQ(copied_centres(b.board.layers[kTop]), (std::vector<Point>{{3 * kMm, 0}}));
    auto inch = open_design({"PANEL", "PCB"}, files, "JOB_NAME=x\n");
    Built bi = build(inch, "panel");
    // The info without UNITS makes the design units inches, so the same X of 3 is 3 inches,
    // 76,200,000 nm.
    EXPECT_EQ(copied_centres(bi.board.layers[kTop]), (std::vector<Point>{{3 * 25'400'000, 0}}));
}

TEST(BoardBuild, TenThousandCopiesAreShownAndMoreAreRefused) {
    Files files{{"steps/pcb/layers/top/features", pad_at(0, 0)},
                {"steps/panel/stephdr", "UNITS=MM\n" + repeat_block("pcb", 0, 0, 1, 1, 100, 100) +
                                            repeat_block("Pcb", 0, 0, 1, 1, 101, 100)}};
    auto design = open_design({"PANEL", "PCB"}, files);
    Built b = build(design, "panel");
    // 100 × 100 copies is exactly the limit of 10000 and is placed.
    EXPECT_EQ(copied_centres(b.board.layers[kTop]).size(), 10'000u);
    auto count = with_id(b.diagnostics, "board.step_repeat_count");
    ASSERT_EQ(count.size(), 1u);
    // 101 × 100 is 10100, so the second block is refused as a whole, and the message names the
    // step as the block writes it.
    EXPECT_EQ(count[0]->message,
              "101 × 100 copies of Pcb is more than the 10000 that can be shown; the repeat is not shown");
    EXPECT_EQ(count[0]->file, "steps/panel/stephdr");
    EXPECT_EQ(count[0]->level, odb::DiagnosticLevel::Error);
    EXPECT_TRUE(count[0]->line.has_value());
    // The finding points at the block's line in the header, which comes after the UNITS line.
    EXPECT_GT(*count[0]->line, 1u);
}

TEST(BoardBuild, CyclesAreRefusedAtTheHeaderThatClosesThem) {
    Files files{{"steps/a/layers/top/features", pad_at(0, 0)},
                {"steps/b/layers/top/features", pad_at(1, 0)},
                {"steps/a/stephdr",
                 "UNITS=MM\n" + repeat_block("A", 0, 0, 0, 0, 1, 1) + repeat_block("b", 10, 0, 0, 0, 1, 1)},
                {"steps/b/stephdr", "UNITS=MM\n" + repeat_block("a", 0, 0, 0, 0, 1, 1)}};
    // A repeats itself and also repeats b at x = 10, while b repeats a, so two loops close, one at
    // each header.
    auto design = open_design({"A", "B"}, files);
    Built b = build(design, "A");
    auto cycles = with_id(b.diagnostics, "board.step_repeat_cycle");
    ASSERT_EQ(cycles.size(), 2u);
    EXPECT_EQ(cycles[0]->message,
              "Step A repeats A in a loop or too many levels deep; that part of the panel is not shown");
    EXPECT_EQ(cycles[0]->file, "steps/a/stephdr");
    EXPECT_EQ(cycles[1]->message,
              "Step b repeats a in a loop or too many levels deep; that part of the panel is not shown");
    EXPECT_EQ(cycles[1]->file, "steps/b/stephdr");
    // Only B's own pad is copied.
    EXPECT_EQ(copied_centres(b.board.layers[kTop]), (std::vector<Point>{{11 * kMm, 0}}));
}

TEST(BoardBuild, EightLevelsAreBuiltAndTheNinthIsRefused) {
    Files files;
    std::vector<std::string> steps;
    for (int k = 1; k <= 9; ++k) {
        const std::string s = "s" + std::to_string(k);
        steps.push_back(s);
        files["steps/" + s + "/layers/top/features"] = pad_at(0, 0);
        // s9 has no header, so the chain s1 to s9 is nine levels deep.
        if (k < 9)
            files["steps/" + s + "/stephdr"] =
                "UNITS=MM\n" + repeat_block("s" + std::to_string(k + 1), 1, 0, 0, 0, 1, 1);
    }
    auto design = open_design(steps, files);
    Built b = build(design, "s1");
    auto cycles = with_id(b.diagnostics, "board.step_repeat_cycle");
    ASSERT_EQ(cycles.size(), 1u);
    // The refusal is reported at the header of s8, whose repeat of s9 would make the ninth level.
    EXPECT_EQ(cycles[0]->file, "steps/s8/stephdr");
    // s2 ... s8 each add their pad, one millimetre further per level.
    std::vector<Point> expected;
    for (int k = 1; k <= 7; ++k)
        expected.push_back({k * kMm, 0});
    EXPECT_EQ(copied_centres(b.board.layers[kTop]), expected);
}

TEST(BoardBuild, MissingNestedStepIsReportedAndTheOthersArePlaced) {
    Files files{{"steps/pcb/layers/top/features", pad_at(0, 0)},
                {"steps/panel/stephdr", "UNITS=MM\n" + repeat_block("nope", 0, 0, 0, 0, 1, 1) +
                                            repeat_block("pcb", 2, 0, 0, 0, 1, 1)}};
    auto design = open_design({"PANEL", "PCB"}, files);
    Built b = build(design, "panel");
    auto missing = with_id(b.diagnostics, "board.step_repeat_missing");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0]->message, "Could not load step nope, which is repeated here: " +
                                       odb::OdbError::not_found("step nope").text());
    EXPECT_EQ(copied_centres(b.board.layers[kTop]), (std::vector<Point>{{2 * kMm, 0}}));
}

TEST(BoardBuild, NestedStepOfSeveralBlocksIsBuiltOnceAndSymbolsAreReadOncePerBuild) {
    // The nested step's layer has a line the reader reports: built once, its finding comes once
    // however many blocks repeat the step.
    const std::string top = pad_at(0, 0) + "NOT A RECORD\n";
    auto panel = [&](int blocks) {
        std::string header = "UNITS=MM\n";
        for (int k = 0; k < blocks; ++k)
            header += repeat_block("pcb", 10.0 * k, 0, 0, 0, 1, 1);
        return open_design({"PANEL", "PCB"},
                           {{"steps/pcb/layers/top/features", top}, {"steps/panel/stephdr", header}});
    };
    // One and three blocks repeat the same nested step, so the only difference between the builds
    // is the number of copies.
    const auto one = panel(1), three = panel(3);
    Built b1 = build(one, "panel");
    Built b3 = build(three, "panel");
    ASSERT_FALSE(b1.diagnostics.empty());
    // The same count of findings for three blocks as for one shows that the nested step was built
    // once.
    EXPECT_EQ(b3.diagnostics.size(), b1.diagnostics.size());
    EXPECT_EQ(copied_centres(b3.board.layers[kTop]),
              (std::vector<Point>{{0, 0}, {10 * kMm, 0}, {20 * kMm, 0}}));

    // A user-defined symbol on two layers converted side by side is read once for the build, and the
    // build keeps what it read of the requested step.
    const std::string use = "UNITS=MM\n$0 logo\nP 1 1 0 P 0 0\n";
    auto design = open_design({"PCB"}, {{"steps/pcb/layers/top/features", use},
                                        {"steps/pcb/layers/bottom/features", use + "P 2 2 0 P 0 0\n"},
                                        {"symbols/logo/features", pad_at(0, 0)}});
    // The context's symbol store is shared by every layer of the build, and its read count shows
    // how often a symbol file was read.
    BoardBuildContext context = new_board_context(design);
    odb::Diagnostics diagnostics;
    StepChain chain;
    BuildBudget budget;
    StepRead read;
    // Builds the step directly with a fresh chain and budget and collects what was read of each
    // layer into read.
    auto built = expand_step("pcb", context, diagnostics, chain, ready_progress(), budget, &read);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->board.layers[kTop].shapes.size(), 1u);
    EXPECT_EQ(built->board.layers[kBottom].shapes.size(), 2u);
    EXPECT_EQ(context.symbols.reads(), 1u);
    ASSERT_EQ(read.layers.size(), 8u);
    // Feature records count the records of each features file: one pad on top, two on bottom, none
    // on SMT, which has no file.
    EXPECT_EQ(read.layers[kTop].feature_records, 1u);
    EXPECT_EQ(read.layers[kBottom].feature_records, 2u);
    EXPECT_EQ(read.layers[kSmt].feature_records, 0u);
    EXPECT_TRUE(read.step.findings.empty()); // they went to the build's diagnostics
    // The findings are counted by level, and those counts together match the diagnostics the build
    // gave.
    EXPECT_EQ(read.findings.note + read.findings.warning + read.findings.error, diagnostics.size());
}

TEST(BoardBuild, NestedRepeatsStayWithinThePlacedBudget) {
    // 100 x 100 copies of 100 x 100 copies would be 10^8 shapes: the outer repeat is refused.
    Files files{{"steps/pcb/layers/top/features", pad_at(0, 0)},
                {"steps/mid/stephdr", "UNITS=MM\n" + repeat_block("pcb", 0, 0, 1, 1, 100, 100)},
                {"steps/panel/stephdr", "UNITS=MM\n" + repeat_block("mid", 0, 0, 200, 200, 100, 100) +
                                            repeat_block("pcb", -5, -5, 0, 0, 1, 1)}};
    auto design = open_design({"PANEL", "MID", "PCB"}, files);
    Built b = build(design, "panel");
    auto count = with_id(b.diagnostics, "board.step_repeat_count");
    ASSERT_EQ(count.size(), 1u);
    // The outer block is refused whole, and the message gives the limit it went past.
    EXPECT_TRUE(count[0]->message.starts_with("100 × 100 copies of mid is more than the "));
    EXPECT_TRUE(count[0]->message.ends_with(" that can be shown; the repeat is not shown"));
    // The panel's other block, a single copy of pcb at (−5, −5), is still placed.
    EXPECT_EQ(copied_centres(b.board.layers[kTop]), (std::vector<Point>{{-5 * kMm, -5 * kMm}}));

    // A small budget refuses what a larger one places.
    BoardBuildLimits small;
    // 1000 is below the 10000 copies of the 100 × 100 block, which is then refused whole instead
    // of being cut short.
    small.max_placed_elements = 1000;
    Files one{{"steps/pcb/layers/top/features", pad_at(0, 0)},
              {"steps/panel/stephdr", "UNITS=MM\n" + repeat_block("pcb", 0, 0, 1, 1, 100, 100)}};
    auto d2 = open_design({"PANEL", "PCB"}, one);
    EXPECT_EQ(copied_centres(build(d2, "panel").board.layers[kTop]).size(), 10'000u);
    Built refused = build(d2, "panel", small);
    EXPECT_TRUE(copied_centres(refused.board.layers[kTop]).empty());
    EXPECT_EQ(with_id(refused.diagnostics, "board.step_repeat_count").size(), 1u);
}

TEST(BoardBuild, ProfileWidensBoundsAndNestedProfilesArePlaced) {
    const std::string profile = "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 5\nOS 0 5\nOS 0 0\nOE\nSE\n";
    Files files{{"steps/pcb/profile", profile},
                {"steps/panel/stephdr", "UNITS=MM\n" + repeat_block("pcb", 100, 0, 0, 0, 1, 1)}};
    auto design = open_design({"PANEL", "PCB"}, files);
    Built pcb = build(design, "pcb");
    ASSERT_EQ(pcb.board.profile.size(), 1u);
    // The profile alone sets the bounds, a 10 by 5 millimetre rectangle.
    EXPECT_EQ(pcb.board.bounds, (BoundingBox{0, 0, 10 * kMm, 5 * kMm}));
    Built panel = build(design, "panel");
    // The panel has no profile of its own; the nested profile only widens its bounds, moved by 100
    // mm along x.
    EXPECT_TRUE(panel.board.profile.empty());
    EXPECT_EQ(panel.board.bounds, (BoundingBox{100 * kMm, 0, 110 * kMm, 5 * kMm}));
}

TEST(BoardBuild, FlipMapSwapsMirroredLayersWithinTheirGroups) {
    auto design = open_design({"PCB"}, {});
    // Each layer maps to its mirror layer in the same group: top and bottom copper swap, as do the
    // two masks; a layer without a counterpart maps to itself.
    auto map = layer_flip_map(design.matrix.layers);
    // comp, top, smt, gnd, bottom, smb, drill, notes
    EXPECT_EQ(map, (std::vector<std::uint64_t>{0, kBottom, kSmb, 3, kTop, kSmt, 6, 7}));
    EXPECT_EQ(layer_kind_debug(odb::LayerKind{odb::LayerKind::SolderMask, ""}), "SolderMask");
    // A kind of Other also shows its text, in quotes.
    EXPECT_EQ(layer_kind_debug(odb::LayerKind{odb::LayerKind::Other, "WEIRD"}), "Other(\"WEIRD\")");
}

TEST(BoardBuild, PlaceRepeatPointOrder) {
    Transform t;
    t.angle = 90;
    t.x = 10;
    t.y = 20;
    // Datum first, then clockwise rotation, then offset.
    EXPECT_EQ(place_repeat_point({5, 0}, t, 4, 0), (Point{10, 19}));
    t.mirror = true;
    // (4, 1) minus the datum is (0, 1); turned clockwise it is (1, 0), mirrored (−1, 0), and with
    // the offset (9, 20).
    EXPECT_EQ(place_repeat_point({4, 1}, t, 4, 0), (Point{9, 20}));
}

} // namespace
} // namespace tarvek::board
