/*
 * Exercises Design::load on containers built with DesignBuilder and opened with default limits. It
 * covers which step is chosen by default, how failures are worded, and the layer styles,
 * diagnostics and progress a load yields. It also covers the per-layer hit-test grids that are
 * built on first use, build limits on nested step repeats, which box extent() reports, and
 * OnceCell under concurrent first use. The helpers open a built container, then load it under the
 * name "mine" while recording each progress fraction, so every error text checked here starts with
 * "mine: ".
 */
#include "design/design.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/design_builder.h"

namespace tarvek::design {
namespace {

// One millimetre in board coordinates: the 0.1 mm pad of pad_at reaches 50'000 of these units from
// its centre.
constexpr std::int64_t kMm = 1'000'000;

// A failed open is recorded as a test failure carrying the container's own error text.
odb::OdbDesign open(const test::DesignBuilder& b) {
    auto design = odb::OdbDesign::open(b.build(), odb::ContainerLimits{});
    EXPECT_TRUE(design.ok()) << (design.ok() ? "" : design.error().text());
    return std::move(design).value();
}

// A round pad of 0.1 mm at (x, y) mm.
std::string pad_at(int x, int y) {
    // Symbol 0 is declared as r100, and the single P record places it at (x, y).
    return "UNITS=MM\n$0 r100\nP " + std::to_string(x) + " " + std::to_string(y) + " 0 P 0 0\n";
}

// A square outline from (0, 0) to (s, s) mm.
std::string square_profile(int s) {
    const std::string n = std::to_string(s);
    // One surface holding a single island contour that starts at the origin, runs through the
    // other three corners and closes back at (0, 0).
    return "UNITS=MM\nS P 0\nOB 0 0 I\nOS " + n + " 0\nOS " + n + " " + n + "\nOS 0 " + n +
           "\nOS 0 0\nOE\nSE\n";
}

// The load result together with every fraction the progress callback received, in order of
// arrival.
struct Loaded {
    Result<Design, std::string> result;
    std::vector<float> progress;
};

// Loads under the name "mine"; with no step given, Design::load picks the default step itself, as
// the "PCB" check below shows.
Loaded load(odb::OdbDesign design, std::optional<std::string_view> step = std::nullopt) {
    std::vector<float> progress;
    auto r = Design::load(
        board::LoadTime{}, std::move(design), "mine", [&](float f) { progress.push_back(f); }, step);
    return {std::move(r), std::move(progress)};
}

// Only a whole name equal to pcb in any case is preferred, and the first such name wins: {"Pcb",
// "pcb"} gives "Pcb", while "xpcb" and "pcbx" lose to "pcb". With no such name the first step is
// taken, and with no steps there is none.
TEST(DesignSteps, DefaultStepIsTheWholeNamePcbIgnoringCaseElseTheFirst) {
    struct Case {
        std::vector<std::string> steps;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {{"panel", "PCB", "pcb2"}, "PCB"}, {{"panel", "pcb2"}, "panel"}, {{"Pcb", "pcb"}, "Pcb"},
        {{"xpcb", "pcbx", "pcb"}, "pcb"},  {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        test::DesignBuilder b = test::minimal_design();
        b.matrix(c.steps, {{"TOP"}});
        const odb::OdbDesign design = open(b);
        EXPECT_EQ(default_step_name(design), c.want) << testing::PrintToString(c.steps);
        // Step names come back in matrix order.
        EXPECT_EQ(list_step_names(design), c.steps);
    }
}

// A design without steps fails before any progress is reported; an unknown step fails with the
// container's own read error behind the design-name prefix.
TEST(DesignLoad, FailuresNameTheDesign) {
    {
        test::DesignBuilder b = test::minimal_design();
        b.matrix({}, {{"TOP"}});
        const Loaded l = load(open(b));
        ASSERT_FALSE(l.result.ok());
        EXPECT_EQ(l.result.error(), "mine: the design has no steps");
        EXPECT_TRUE(l.progress.empty());
    }
    {
        const odb::OdbDesign design = open(test::minimal_design());
        // A separately opened copy gives the exact error text the load is expected to repeat.
        auto read_error = design.read_step("nowhere");
        ASSERT_FALSE(read_error.ok());
        const Loaded l = load(open(test::minimal_design()), "nowhere");
        ASSERT_FALSE(l.result.ok());
        EXPECT_EQ(l.result.error(), "mine: " + read_error.error().text());
    }
}

TEST(DesignLoad, BoardStylesDiagnosticsAndProgress) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", pad_at(1, 1));
    b.file("steps/pcb/layers/bottom/features", pad_at(2, 2));
    b.file("misc/attrlist", "NOT A SETTING\n"); // a design-level finding
    odb::OdbDesign design = open(b);
    // Copied before the design is moved into the load, so the load's diagnostics can be compared
    // against them.
    const odb::Diagnostics design_findings = design.findings;
    ASSERT_FALSE(design_findings.empty());

    Loaded l = load(std::move(design));
    ASSERT_TRUE(l.result.ok()) << l.result.error();
    const Design& d = *l.result;
    EXPECT_EQ(d.name, "mine");
    // The step keeps its matrix spelling "PCB" although its files live under steps/pcb.
    EXPECT_EQ(d.board.step_name, "PCB");
    ASSERT_EQ(d.board.layers.size(), 2u);
    // One style per board layer, in board layer order.
    ASSERT_EQ(d.layer_styles.size(), 2u);
    EXPECT_EQ(d.layer_styles[0].side, LayerSide::Top);
    EXPECT_EQ(d.layer_styles[1].side, LayerSide::Bottom);
    EXPECT_FALSE(d.negative_as_written);

    // Design-level findings lead the diagnostics in their original order; the board load may
    // append more after them.
    ASSERT_GE(d.diagnostics.size(), design_findings.size());
    for (std::size_t i = 0; i < design_findings.size(); ++i) {
        EXPECT_EQ(d.diagnostics[i].id, design_findings[i].id);
        EXPECT_EQ(d.diagnostics[i].message, design_findings[i].message);
    }

    // Six or more reports: at least two come before the four fixed closing fractions, and the
    // sequence never goes down.
    ASSERT_GE(l.progress.size(), 6u);
    for (std::size_t i = 1; i < l.progress.size(); ++i)
        EXPECT_LE(l.progress[i - 1], l.progress[i]);
    const std::vector<float> tail(l.progress.end() - 4, l.progress.end());
    EXPECT_EQ(tail, (std::vector<float>{0.88f, 0.92f, 0.97f, 1.0f}));
    // The last report before the closing four stays at or below 0.8.
    EXPECT_LE(l.progress[l.progress.size() - 5], 0.8f);

    // The design stays movable with everything it holds.
    Design moved = std::move(l.result).value();
    EXPECT_EQ(moved.board.layers.size(), 2u);
}

// Each layer gets its own grid slot, which the load leaves unbuilt; a query builds only the grid
// of the layer it asks about.
TEST(DesignHitTests, OneUnbuiltGridPerLayerBuiltOnFirstUseAndKeptAcrossMoves) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", pad_at(1, 1));
    b.file("steps/pcb/layers/bottom/features", pad_at(2, 2));
    Loaded l = load(open(b));
    ASSERT_TRUE(l.result.ok()) << l.result.error();
    Design d = std::move(l.result).value();
    ASSERT_EQ(d.spatial_grids.size(), 2u);
    for (const auto& slot : d.spatial_grids)
        EXPECT_FALSE(slot->is_built());

    EXPECT_EQ(d.feature_at(0, kMm, kMm, 0), std::optional<std::uint64_t>(0));
    EXPECT_TRUE(d.spatial_grids[0]->is_built());
    EXPECT_FALSE(d.spatial_grids[1]->is_built());
    EXPECT_EQ(d.feature_at(0, 2 * kMm, 2 * kMm, 0), std::nullopt);
    // The pad at x = 2 mm has radius 50'000. A point 40'000 off centre is inside and 60'000 is
    // outside. A tolerance of 20'000 stretches the reach to 70'000, so 60'000 hits again.
    EXPECT_EQ(d.pad_at(1, 2 * kMm + 40'000, 2 * kMm, 0), std::optional<std::uint64_t>(0));
    EXPECT_EQ(d.pad_at(1, 2 * kMm + 60'000, 2 * kMm, 0), std::nullopt);
    EXPECT_EQ(d.pad_at(1, 2 * kMm + 60'000, 2 * kMm, 20'000), std::optional<std::uint64_t>(0));
    EXPECT_TRUE(d.is_positive_at(1, 2 * kMm, 2 * kMm, true));

    // Layer indices outside the board find nothing.
    EXPECT_EQ(d.spatial_grid(2), nullptr);
    EXPECT_EQ(d.feature_at(2, kMm, kMm, kMm), std::nullopt);
    // The largest index finds nothing rather than wrapping around.
    EXPECT_EQ(d.pad_at(~std::uint64_t{0}, kMm, kMm, 0), std::nullopt);
    EXPECT_FALSE(d.is_positive_at(7, kMm, kMm, true));

    // Taken after the first query above has built layer 0's grid.
    const SpatialGrid* before = d.spatial_grid(0);
    Design moved = std::move(d);
    EXPECT_EQ(moved.spatial_grid(0), before); // the built grid moves with the design, not rebuilt
    EXPECT_EQ(moved.feature_at(0, kMm, kMm, 0), std::optional<std::uint64_t>(0));
}

// With no layers there is nothing to report while layers load, so the progress is exactly the four
// closing fractions.
TEST(DesignLoad, WithoutLayersTheFirstReportIs088) {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"}, {});
    const Loaded l = load(open(b));
    ASSERT_TRUE(l.result.ok()) << l.result.error();
    EXPECT_TRUE(l.result->layer_styles.empty());
    EXPECT_EQ(l.progress, (std::vector<float>{0.88f, 0.92f, 0.97f, 1.0f}));
}

// The matrix spells the step "Panel", but the board keeps the spelling "panel" that was asked for.
TEST(DesignLoad, AGivenStepIsLoadedAsNamed) {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB", "Panel"}, {{"TOP"}});
    b.step_header("panel");
    const Loaded l = load(open(b), "panel");
    ASSERT_TRUE(l.result.ok()) << l.result.error();
    EXPECT_EQ(l.result->board.step_name, "panel");
}

// A few hundred bytes of nested step repeats can ask for tens of millions of copies; the caller's
// build limits bound them, and a repeat beyond the budget is left out with a finding.
TEST(DesignLoad, BoardBuildLimitsBoundNestedCopies) {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB", "SUB"}, {{"TOP"}});
    // A 10 × 10 repeat of SUB at 1 mm pitch, placed inside the pcb step.
    b.step_header("pcb", "UNITS=MM\nSTEP-REPEAT {\n NAME=SUB\n X=0\n Y=0\n DX=1\n DY=1\n NX=10\n NY=10\n"
                         " ANGLE=0\n FLIP=NO\n MIRROR=NO\n}\n");
    b.step_header("sub");
    // SUB holds three pads, at (0, 0), (0, 1) and (1, 0) mm.
    b.file("steps/sub/layers/top/features", pad_at(0, 0) + "P 0 1 0 P 0 0\nP 1 0 0 P 0 0\n");

    auto whole = Design::load(board::LoadTime{}, open(b), "mine", nullptr);
    ASSERT_TRUE(whole.ok()) << whole.error();
    // 10 × 10 copies of three pads give 300 shapes.
    EXPECT_EQ(whole->board.layers.at(0).shapes.size(), 300u);

    board::BoardBuildLimits limits;
    // One below the 300 the repeat needs, so the whole repeat is left out rather than cut short,
    // and the layer ends up empty.
    limits.max_placed_elements = 299;
    auto bounded = Design::load(board::LoadTime{}, open(b), "mine", nullptr, std::nullopt, limits);
    ASSERT_TRUE(bounded.ok()) << bounded.error();
    EXPECT_TRUE(bounded->board.layers.at(0).shapes.empty());
    bool reported = false;
    // The finding names the step whose copies were left out.
    for (const odb::Diagnostic& d : bounded->diagnostics)
        reported = reported || d.message.find("copies of SUB is more than the") != std::string::npos;
    EXPECT_TRUE(reported);
}

// extent() prefers the step profile, then the union of board-context layers, then the board bounds
// that include misc layers, and gives the empty box when nothing is drawn.
TEST(DesignExtent, ProfileThenBoardLayersThenTheBoard) {
    const std::vector<test::LayerSpec> layers = {{"TOP"}, {"FRAME", "DOCUMENT", "MISC"}};
    auto extent_of = [&](bool profile, bool copper, bool frame) {
        test::DesignBuilder b = test::minimal_design();
        b.matrix({"PCB"}, layers);
        if (profile) b.file("steps/pcb/profile", square_profile(5));
        if (copper) b.file("steps/pcb/layers/top/features", pad_at(8, 8));
        if (frame) b.file("steps/pcb/layers/frame/features", pad_at(50, 50));
        Loaded l = load(open(b));
        EXPECT_TRUE(l.result.ok());
        // extent() and the board bounds come back together so each case can compare them.
        return std::pair{l.result->extent(), l.result->board.bounds};
    };
    // Half of the 0.1 mm pad, in board units.
    const std::int64_t r = 50'000; // pad radius

    // The profile decides even when copper reaches beyond it.
    auto [with_profile, board_bounds] = extent_of(true, true, true);
    EXPECT_EQ(with_profile, (board::BoundingBox{0, 0, 5 * kMm, 5 * kMm}));
    // The board bounds still reach the frame pad at 50 mm plus its radius.
    EXPECT_EQ(board_bounds.max_x, 50 * kMm + r);

    // Without a profile: the board-context layers only, not the misc frame.
    auto [no_profile, _] = extent_of(false, true, true);
    EXPECT_EQ(no_profile, (board::BoundingBox{8 * kMm - r, 8 * kMm - r, 8 * kMm + r, 8 * kMm + r}));

    // Nothing on board layers: the board's bounds, the frame included.
    auto [frame_only, frame_board] = extent_of(false, false, true);
    EXPECT_EQ(frame_only, frame_board);
    EXPECT_EQ(frame_only.max_x, 50 * kMm + r);

    // Nothing at all: the empty box.
    auto [nothing, __] = extent_of(false, false, false);
    EXPECT_TRUE(nothing.is_empty());
    EXPECT_EQ(nothing, board::BoundingBox::empty());
}

// Eight threads race the first get_or_init; exactly one initialiser runs, and every caller gets a
// reference to the same stored vector.
TEST(OnceCell, BuildsOnceForConcurrentCallersAndMovesBehindAPointer) {
    auto cell = std::make_unique<OnceCell<std::vector<int>>>();
    // Nothing is stored before the first get_or_init.
    EXPECT_EQ(cell->peek(), nullptr);
    std::atomic<int> builds{0};
    std::vector<const std::vector<int>*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] {
            seen[i] = &cell->get_or_init([&] {
                ++builds;
                return std::vector<int>{1, 2, 3};
            });
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(builds.load(), 1);
    for (const auto* p : seen)
        EXPECT_EQ(p, cell->peek());

    // The owner moves; the built value stays where it was.
    const auto* before = cell->peek();
    auto moved = std::move(cell);
    EXPECT_EQ(moved->peek(), before);
    EXPECT_EQ(*moved->peek(), (std::vector<int>{1, 2, 3}));
}

} // namespace
} // namespace tarvek::design
