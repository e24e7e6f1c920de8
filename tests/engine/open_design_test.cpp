/*
 * Tests opening an ODB++ design into an OpenDesign and the project round trip built on it. Designs
 * are made in memory with DesignBuilder and opened with the test clock. A Recorded sink keeps
 * every progress report, and stage_texts reduces the reports to the stages seen. The checks cover
 * stage order and shares of the bar, the drawing origin, and per-layer feature and fill drawings
 * that must equal a serial build_layer_drawing. They also cover redraws after a new origin or
 * negative-layer choice, 3D side bakes, cancellation through a StopSource, review edits and the
 * unsaved flag, and atomic saves that keep the old file whenever they fail.
 */
#include "engine/open_design.h"

#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file.h"
#include "design/compare/compare.h"
#include "engine/open_project.h"
#include "odb/container/archive_fixtures.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "support/test_support.h"

namespace tarvek::engine {
namespace {

// Fixed time passed as now to edits and saves, so two saves made at the same time can be compared
// byte for byte.
constexpr std::int64_t kT = 1'700'000'000'000;
// Nanometres per millimetre, the unit of board points and origins.
constexpr std::int64_t kMm = 1'000'000;

// Feature text in millimetres with one round symbol r100 and a single pad on it at (x, y).
std::string pad_at(int x, int y) {
    return "UNITS=MM\n$0 r100\nP " + std::to_string(x) + " " + std::to_string(y) + " 0 P 0 0\n";
}

// Two-layer board with a 10 by 10 mm square profile: two pads on top, one on the bottom. The
// default step "pcb" is written as "PCB" in the matrix.
test::DesignBuilder board_design(const std::string& step = "pcb") {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({step == "pcb" ? "PCB" : step}, {{"TOP"}, {"BOTTOM"}});
    b.step_header(step);
    b.file("steps/" + step + "/layers/top/features", pad_at(1, 1) + "P 3 3 0 P 0 0\n");
    b.file("steps/" + step + "/layers/bottom/features", pad_at(2, 2));
    b.file("steps/" + step + "/profile",
           "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 10\nOS 0 10\nOS 0 0\nOE\nSE\n");
    return b;
}

// Keeps every (stage, fraction) report in order. The sink's lambda captures this, so a Recorded
// must stay where it was made while opens report to it.
struct Recorded {
    std::vector<std::pair<std::string, float>> reports;
    board::FunctionProgressSink sink{
        [this](std::string_view s, float f) { reports.emplace_back(std::string(s), f); }};
};

const LocalClock& kNoClock = test::no_clock();

// The design of `b` opened without a clock, its progress recorded in `rec` when given.
OpenDesign open_without_clock(const test::DesignBuilder& b, std::string name = "board.tgz",
                              bool labels = true, Recorded* rec = nullptr) {
    // A null rec gives no sink, so the open runs without recording progress.
    return test::open_design_ok(b, std::move(name), labels, rec ? &rec->sink : nullptr, kNoClock);
}

// Drops only consecutive repeats. A stage reported once per layer appears once, but a stage that
// came back after another would appear twice.
std::vector<std::string> stage_texts(const Recorded& r) {
    std::vector<std::string> out;
    for (const auto& [s, f] : r.reports)
        if (out.empty() || out.back() != s) out.push_back(s);
    return out;
}

TEST(LoadDesign, StagesOriginNameAndDrawings) {
    Recorded rec;
    const OpenDesign d = open_without_clock(board_design(), "board.tgz", true, &rec);
    EXPECT_EQ(stage_texts(rec), (std::vector<std::string>{"Reading the layers", "Preparing the drawing",
                                                          "Placing the labels"}));
    // Stage boundaries divide the bar 16 : 3 : 10.
    auto first_of = [&](const std::string& s) {
        for (const auto& [t, f] : rec.reports)
            if (t == s) return f;
        return -1.0f;
    };
    // Shares 16 : 3 : 10 sum to 29. Reading starts at 0, drawing at 16/29 ≈ 0.552 and labels at
    // (16+3)/29 ≈ 0.655.
    EXPECT_FLOAT_EQ(first_of("Reading the layers"), 0.0f);
    EXPECT_NEAR(first_of("Preparing the drawing"), 16.0f / 29.0f, 1e-5);
    EXPECT_NEAR(first_of("Placing the labels"), 19.0f / 29.0f, 1e-5);
    EXPECT_FLOAT_EQ(rec.reports.back().second, 1.0f);
    // Drawing reports: one per layer, the last at the stage's end.
    int drawing_reports = 0;
    for (const auto& [t, f] : rec.reports)
        drawing_reports += t == "Preparing the drawing";
    // One report as the stage starts plus one per layer of this two-layer board.
    EXPECT_EQ(drawing_reports, 1 + 2);

    EXPECT_EQ(d.name, "board");
    // The profile spans 0 to 10 mm on both axes, so the origin falls at its middle, (5, 5) mm.
    EXPECT_EQ(d.origin, (board::Point{5 * kMm, 5 * kMm}));
    ASSERT_EQ(d.feature_drawings.size(), 2u);
    ASSERT_EQ(d.fill_drawings.size(), 2u);
    EXPECT_EQ(d.layer_drawings().size(), 5u);
    EXPECT_FALSE(d.profile_drawing.empty());
    // The stored drawing equals a fresh serial build of the first layer at the same origin with
    // negative layers not drawn as written.
    EXPECT_EQ(d.feature_drawings[0], build_layer_drawing(d.design.board.layers[0], d.origin, false).features);
    // Labels were placed, so the net labels are already computed and every spatial grid is built.
    EXPECT_TRUE(d.design.net_labels->peek());
    for (const auto& g : d.design.spatial_grids)
        EXPECT_TRUE(g->is_built());
    // A design opened straight from ODB++ has an empty review, no UI state, no creation time and
    // neither flag set.
    EXPECT_EQ(d.review, review::Review{});
    EXPECT_TRUE(d.ui.is_null());
    EXPECT_EQ(d.created_ms, 0);
    EXPECT_FALSE(d.saved);
    EXPECT_FALSE(d.unsaved);

    Recorded plain;
    // Without labels the bar ends after the drawing stage, and the last report still reaches 1
    // within rounding.
    const OpenDesign n = open_without_clock(board_design(), "x", false, &plain);
    EXPECT_EQ(stage_texts(plain), (std::vector<std::string>{"Reading the layers", "Preparing the drawing"}));
    EXPECT_NEAR(plain.reports.back().second, 1.0f, 1e-6);
    EXPECT_FALSE(n.design.net_labels->peek());
}

TEST(LoadDesign, NamesOriginsAndFailures) {
    const std::pair<const char*, const char*> names[] = {
        {"board.tgz", "board"}, {"my.board.rev.zip", "my"}, {".odb", ".odb"}, {"plain", "plain"}};
    for (auto [in, out] : names)
        EXPECT_EQ(project_name_of(in), out);
    EXPECT_EQ(drawing_origin(board::BoundingBox{}), (board::Point{0, 0}));
    // The midpoint of -3 and 0 is taken as -1, not -2, so the halving rounds toward zero here.
    EXPECT_EQ(drawing_origin(board::BoundingBox{-3, -3, 0, 0}), (board::Point{-1, -1}));
    // The edges are near INT64_MAX and the result is exact, so the midpoint is found without
    // adding the two edges.
    EXPECT_EQ(drawing_origin(board::BoundingBox{INT64_MAX - 1, 0, INT64_MAX, 0}),
              (board::Point{INT64_MAX - 1, 0}));

    Recorded rec;
    Progress p = Progress::make(rec.sink);
    // A step named "nope" does not exist, and the error names it.
    auto bad = load_design(test::open_ok(board_design()), "b", p, "nope", true, kNoClock);
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error().find("nope"), std::string::npos) << bad.error();
}

// A positive signal layer, a negative plane (pad clearance, thermal, a cut-out surface) and a negative
// signal layer with a pad and a surface.
test::DesignBuilder negative_design() {
    // Layer 0 is positive, and layers 1 (GND) and 2 (L3) are negative. The checks below index them
    // this way.
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"},
             {{"TOP"}, {"GND", "POWER_GROUND", "BOARD", "NEGATIVE"}, {"L3", "SIGNAL", "BOARD", "NEGATIVE"}});
    b.step_header("pcb");
    b.file("steps/pcb/layers/top/features",
           "UNITS=MM\n$0 r100\nP 0.2 0.2 0 P 0 0\nL 0.2 0.2 0.8 0.8 0 P 0\n");
    b.file("steps/pcb/layers/gnd/features", "UNITS=MM\n$0 r300\n$1 ths400x250x45x4x50\nP 0.4 0.4 0 P 0 0\n"
                                            "P 1.2 1.2 1 P 0 0\nS N 0\nOB 0.6 0.6 I\nOS 1 0.6\nOS 0.8 1\n"
                                            "OS 0.6 0.6\nOE\nSE\n");
    b.file("steps/pcb/layers/l3/features", "UNITS=MM\n$0 r100\nP 1.4 0.4 0 P 0 0\nS P 0\nOB 0.2 1.2 I\n"
                                           "OS 0.6 1.2\nOS 0.6 1.6\nOS 0.2 1.2\nOE\nSE\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 2 0\nOS 2 2\nOS 0 2\nOS 0 0\nOE\nSE\n");
    return b;
}

// The drawings the design holds are those of a serial run at its origin, for the current choice of how
// negative layers are drawn.
void expect_serial_drawings(const OpenDesign& d) {
    // Drawings are compared per layer index, so both lists must have one entry per board layer.
    const auto& layers = d.design.board.layers;
    ASSERT_EQ(d.feature_drawings.size(), layers.size());
    ASSERT_EQ(d.fill_drawings.size(), layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        SCOPED_TRACE(layers[i].name);
        // The current negative_as_written flag is used, so the check holds both before and after a
        // switch.
        const LayerDrawing serial = build_layer_drawing(layers[i], d.origin, d.design.negative_as_written);
        EXPECT_TRUE(d.feature_drawings[i] == serial.features);
        EXPECT_TRUE(d.fill_drawings[i] == serial.fills);
    }
}

TEST(LoadDesign, DrawingsMadeBesideTheModelAreTheSerialOnes) {
    for (bool labels : {true, false}) {
        OpenDesign d = open_without_clock(negative_design(), "n.tgz", labels);
        EXPECT_EQ(d.origin, drawing_origin(d.design.extent()));
        expect_serial_drawings(d);
        // Spatial grids are built only when labels are placed.
        for (const auto& g : d.design.spatial_grids)
            EXPECT_EQ(g->is_built(), labels);
        // Switching how negative layers are drawn redraws them (and only when it changes).
        EXPECT_FALSE(d.set_negative_as_written(false));
        // Layer 0 is positive; it is kept here to show that a switch leaves it untouched.
        const LayerGeometry top = d.feature_drawings[0];
        EXPECT_TRUE(d.set_negative_as_written(true));
        // With negative layers drawn as written, GND's features differ from the default build.
        EXPECT_FALSE(d.feature_drawings[1] ==
                     build_layer_drawing(d.design.board.layers[1], d.origin, false).features);
        expect_serial_drawings(d);
        EXPECT_TRUE(d.feature_drawings[0] == top);
        EXPECT_TRUE(d.set_negative_as_written(false));
        expect_serial_drawings(d);
    }
    // Without negative layers nothing is redrawn.
    OpenDesign plain = open_without_clock(board_design());
    // The flag is still stored even though no layer needed a redraw, which the next line confirms.
    EXPECT_FALSE(plain.set_negative_as_written(true));
    EXPECT_TRUE(plain.design.negative_as_written);
}

// Silkscreen and solder mask over the top, two copper layers (a pour on the top), a through drill and
// a blind one from the top copper.
test::DesignBuilder sides_design(bool profile) {
    // The matrix text is built here rather than through b.matrix so that the drill spans can be
    // spliced into it.
    test::DesignBuilder b = test::minimal_design();
    std::string m = test::matrix_text({"PCB"}, {{"SST", "SILK_SCREEN"},
                                                {"SMT", "SOLDER_MASK"},
                                                {"TOP"},
                                                {"BOTTOM"},
                                                {"THRU", "DRILL"},
                                                {"BLIND", "DRILL"}});
    // Inserts START_NAME and END_NAME right after the layer's NAME line. This relies on
    // test::matrix_text writing "NAME=<layer>\n".
    const auto span = [&](std::string_view layer, std::string_view end) {
        const std::string name = "NAME=" + std::string(layer) + "\n";
        m.insert(m.find(name) + name.size(), "    START_NAME=TOP\n    END_NAME=" + std::string(end) + "\n");
    };
    // The through drill runs from TOP to BOTTOM. The blind drill ends at TOP, so it never reaches
    // the bottom side.
    span("THRU", "BOTTOM");
    span("BLIND", "TOP");
    b.file("matrix/matrix", m);
    b.step_header("pcb");
    for (const char* l : {"sst", "smt", "thru", "blind"})
        b.file(std::string("steps/pcb/layers/") + l + "/features", pad_at(1, 1));
    b.file("steps/pcb/layers/top/features",
           pad_at(1, 1) + "S P 0\nOB 2 2 I\nOS 4 2\nOS 4 4\nOS 2 2\nOE\nSE\n");
    b.file("steps/pcb/layers/bottom/features", pad_at(2, 2) + "P 3 3 0 P 0 0\n");
    // Left out, the design has no board outline, which the bare bake below relies on.
    if (profile)
        b.file("steps/pcb/profile",
               "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 10\nOS 0 10\nOS 0 0\nOE\nSE\n");
    return b;
}

TEST(OpenDesignRecord, SideBakesOutlinesAndOrigin) {
    OpenDesign d = open_without_clock(sides_design(true));
    const auto& layers = d.design.board.layers;
    ASSERT_EQ(layers.size(), 6u);
    // Top copper holds the pour surface, so its fills drawing is non-empty. The bottom has only
    // pads, so its fills are empty.
    ASSERT_FALSE(d.fill_drawings[2].empty());
    ASSERT_TRUE(d.fill_drawings[3].empty());
    // Top: copper with its fills, mask, silkscreen, the board, both drills from the top copper.
    const SideBake top = d.side_layers_3d(true);
    EXPECT_EQ(top.entries, (std::vector<BakeEntry>{{2, 0, false},
                                                   {8, 0, false},
                                                   {1, 1, false},
                                                   {0, 2, false},
                                                   {12, 3, false},
                                                   {4, 3, true},
                                                   {5, 3, true}}));
    EXPECT_EQ(top.base, (std::array<float, 4>{0, 0, 0, 0}));
    // Bottom: an empty fills part is left out, no mask (base green), the blind drill does not reach.
    const SideBake bottom = d.side_layers_3d(false);
    EXPECT_EQ(bottom.entries, (std::vector<BakeEntry>{{3, 0, false}, {12, 3, false}, {4, 3, true}}));
    EXPECT_EQ(bottom.base, (std::array<float, 4>{0, 1, 0, 0}));
    // Without a profile the board is opaque and only the drills cut it.
    const SideBake bare = open_without_clock(sides_design(false)).side_layers_3d(false);
    EXPECT_EQ(bare.entries, (std::vector<BakeEntry>{{3, 0, false}, {4, 3, true}}));
    EXPECT_EQ(bare.base[3], 1.0f);

    // Outlines grouped by layer in ascending order; a layer without geometry is left out.
    const auto all = OutlineFilter::all();
    // Picks are (layer, feature) pairs. {0, 99} is past layer 0's features and adds nothing, and
    // layer 3's two picks merge into one entry.
    const auto outlines = d.selection_outlines({{3, 0}, {2, 0}, {3, 1}, {0, 99}}, all);
    ASSERT_EQ(outlines.size(), 2u);
    EXPECT_EQ(outlines[0].first, 2u);
    EXPECT_EQ(outlines[1].first, 3u);
    EXPECT_TRUE(outlines[1].second == d.feature_outline({{3, 0}, {3, 1}}, all).geometry);
    // Each of the bottom's two pads gives one capsule.
    EXPECT_EQ(outlines[1].second.capsules.size(), 2u);

    // A new origin redraws every layer and the profile around it.
    const board::Point old = d.origin;
    // Setting the current origin again leaves it unchanged.
    d.set_origin(old);
    EXPECT_EQ(d.origin, old);
    d.set_origin({0, 0});
    expect_serial_drawings(d);
    EXPECT_TRUE(d.profile_drawing == build_profile_drawing(d.design.board, {0, 0}));
    // At origin (0, 0) the bottom's first pad, at (2, 2) mm, is drawn at x = 2. At the old (5, 5)
    // mm origin it was at -3.
    EXPECT_NEAR(d.feature_drawings[3].capsules[0].a.x, 2.0f, 1e-6);
}

// The work told of the built board reads layers that the Design then keeps in place; it is not
// abandoned when the load succeeds, and a failing load never builds a board.
TEST(LoadDesign, WorkOnTheBuiltBoardSeesTheLayersTheDesignKeeps) {
    // Keeps the layer array the board had when board_built ran, and counts both calls.
    struct Watch final : design::BoardWork {
        const board::BoardLayer* layers = nullptr;
        int built = 0, abandoned = 0;
        void board_built(const board::Board& b) override {
            layers = b.layers.data();
            ++built;
        }
        void abandon() noexcept override { ++abandoned; }
    };
    Watch w;
    auto loaded = design::Design::load(board::LoadTime{}, test::open_ok(negative_design()), "n", nullptr,
                                       std::nullopt, {}, nullptr, &w);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    design::Design moved = std::move(loaded).value();
    EXPECT_EQ(w.built, 1);
    EXPECT_EQ(w.abandoned, 0);
    // Same data pointer: the layers reported to the work are the ones the moved Design holds, not
    // a copy.
    EXPECT_EQ(w.layers, moved.board.layers.data());

    // A load that stops by an exception after the board was built abandons the work first.
    Watch stopped;
    // 0.85 comes after the board is built, as built == 1 below confirms, so the throw tests
    // abandon on that path.
    const board::ProgressCallback throw_late = [](float f) {
        if (f > 0.85f) throw std::runtime_error("stop");
    };
    EXPECT_THROW((void)design::Design::load(board::LoadTime{}, test::open_ok(negative_design()), "n",
                                            throw_late, std::nullopt, {}, nullptr, &stopped),
                 std::runtime_error);
    EXPECT_EQ(stopped.built, 1);
    EXPECT_EQ(stopped.abandoned, 1);

    Watch missing;
    // The step name is not found, so the load fails before any board exists and board_built never
    // runs.
    EXPECT_FALSE(design::Design::load(board::LoadTime{}, test::open_ok(negative_design()), "n", nullptr,
                                      "nope", {}, nullptr, &missing)
                     .ok());
    EXPECT_EQ(missing.built, 0);
}

// An open that stops while the drawings are made beside the design model stops them before the
// board goes (the sanitizers would see a drawing read a freed layer), and the error reaches the caller.
TEST(LoadDesign, AnExceptionDuringTheModelStopsTheDrawingsFirst) {
    // The drawing stage starts at 16/29 ≈ 0.552 and labels at ≈ 0.655. 0.5 stops during reading,
    // 0.55 just before drawing, 0.6 during drawing and 0.7 during labels.
    for (float at : {0.5f, 0.55f, 0.6f, 0.7f}) {
        SCOPED_TRACE(at);
        board::FunctionProgressSink sink{[at](std::string_view, float f) {
            if (f >= at) throw std::runtime_error("stop");
        }};
        Progress p = Progress::make(sink);
        EXPECT_THROW(
            (void)load_design(test::open_ok(negative_design()), "n", p, std::nullopt, true, kNoClock),
            std::runtime_error);
    }
    // The same for a batch stopped by its owner: the layers may go at once.
    auto layers = std::make_unique<std::vector<board::BoardLayer>>(
        open_without_clock(negative_design()).design.board.layers);
    // The layers are a separate copy owned here, so reset frees them right after stop(). The batch
    // must touch nothing of them once stop returns.
    WorkerPool pool(3);
    DrawingBatch batch(pool, *layers, board::Point{0, 0});
    batch.stop();
    layers.reset();
}

// [SECTION] Projects

std::string save_ok(const OpenDesign& d, std::int64_t now, nlohmann::json ui = nullptr) {
    // On failure the error is recorded and an empty string comes back, so later comparisons fail
    // instead of taking the value of an error.
    auto bytes = d.save_project(std::move(ui), now);
    EXPECT_TRUE(bytes.ok()) << (bytes.ok() ? "" : bytes.error());
    return bytes.ok() ? *bytes : std::string();
}

// Reports go to rec when given, else to a local Recorded that lives for this call only.
OpenDesign open_project_ok(std::string bytes, Recorded* rec = nullptr) {
    Recorded local;
    Recorded& r = rec ? *rec : local;
    Progress p = Progress::make(r.sink);
    auto d = load_project(std::move(bytes), "p.tarvekpp", p, true, kNoClock);
    EXPECT_TRUE(d.ok()) << (d.ok() ? "" : d.error());
    // value() cannot be taken from an error, and the callers need an OpenDesign, so a failed open
    // ends the run.
    if (!d.ok()) std::abort();
    return std::move(d).value();
}

TEST(Project, SaveReopenResaveIsByteIdentical) {
    OpenDesign d = open_without_clock(board_design());
    ASSERT_TRUE(d.apply_review_edit(edit::AddComment{"Ann",
                                                     "check",
                                                     review::Severity::Major,
                                                     review::Anchor{review::ComponentAnchor{"U1", {1, 2}}},
                                                     std::nullopt,
                                                     {"x"}},
                                    kT)
                    .ok());
    // Surrounding spaces are trimmed: the reopened project is named "Board A".
    ASSERT_TRUE(d.apply_review_edit(edit::RenameProject{"  Board A  "}, kT).ok());
    const nlohmann::json ui = {{"zoom", 1.5}, {"layers", {{"top", true}}}};
    const std::string first = save_ok(d, kT + 10, ui);

    Recorded rec;
    OpenDesign again = open_project_ok(first, &rec);
    // A project open adds "Unpacking the project" before the design stages and "Opened" at the
    // end.
    EXPECT_EQ(stage_texts(rec),
              (std::vector<std::string>{"Unpacking the project", "Reading the layers",
                                        "Preparing the drawing", "Placing the labels", "Opened"}));
    EXPECT_FLOAT_EQ(rec.reports.back().second, 1.0f);
    EXPECT_EQ(again.name, "Board A");
    // created_ms comes from the first save, since the design opened from ODB++ had none.
    EXPECT_EQ(again.created_ms, kT + 10);
    EXPECT_TRUE(again.saved);
    EXPECT_FALSE(again.unsaved);
    EXPECT_EQ(again.review, d.review);
    EXPECT_EQ(again.ui, ui);
    // The design keeps the file name it was opened from, apart from the project's new name.
    EXPECT_EQ(again.design.name, "board.tgz");
    const design::CompareResult cmp = design::compare_designs(d.design, again.design);
    EXPECT_TRUE(cmp.changes.empty());
    // The same clock gives the same file; created_ms stays, saved_ms moves.
    EXPECT_EQ(save_ok(again, kT + 10, again.ui), first);
    const std::string later = save_ok(again, kT + 99, again.ui);
    auto contents = review::read_project(later, ready_progress());
    ASSERT_TRUE(contents.ok());
    EXPECT_EQ(contents->manifest.created_ms, kT + 10);
    EXPECT_EQ(contents->manifest.saved_ms, kT + 99);
}

TEST(Project, StoredStepIsMatchedIgnoringCase) {
    // A stored name that matches a step ignoring case is kept as stored. A name that matches no
    // step falls back to the step a plain open picks, here "pcb".
    for (const auto& [stored, opened] :
         std::vector<std::pair<std::string, std::string>>{{"PCB", "PCB"}, {"gone", "pcb"}}) {
        test::DesignBuilder b = board_design();
        // Two steps with "panel" named in the header, yet the plain open still picks "pcb", as the
        // next check requires.
        b.matrix({"panel", "pcb"}, {{"TOP"}, {"BOTTOM"}});
        b.step_header("panel");
        OpenDesign d = open_without_clock(b);
        ASSERT_EQ(d.design.board.step_name, "pcb");
        review::ProjectSnapshot s = d.project_manifest(nullptr, kT);
        s.manifest.step = stored;
        auto bytes = review::write_project(s, ready_progress());
        ASSERT_TRUE(bytes.ok());
        const OpenDesign p = open_project_ok(*bytes);
        EXPECT_EQ(p.design.board.step_name, opened);
    }
}

TEST(Project, UnreadableModelIsAWarningAndIsKept) {
    OpenDesign d = open_without_clock(board_design());
    review::ProjectSnapshot s = d.project_manifest(nullptr, kT);
    // Only the last part of the path is kept: the warning names it under model/ and the resave
    // stores "board.step".
    s.model = review::ModelFile{"parts/board.step", std::make_shared<const std::string>("not a step file")};
    auto bytes = review::write_project(s, ready_progress());
    ASSERT_TRUE(bytes.ok());

    Recorded rec;
    OpenDesign p = open_project_ok(*bytes, &rec);
    EXPECT_FALSE(p.model);
    const odb::Diagnostic& w = p.design.diagnostics.back();
    EXPECT_EQ(w.id, "model.unreadable");
    EXPECT_EQ(w.level, odb::DiagnosticLevel::Warning);
    EXPECT_EQ(w.file, "model/board.step");
    EXPECT_FALSE(w.line);
    EXPECT_EQ(w.message.rfind("the 3D model could not be read: board.step: ", 0), 0u) << w.message;
    // Fifth stage, after unpacking, layers, drawing and labels.
    EXPECT_EQ(stage_texts(rec).at(4), "Reading the 3D model");

    // Saved again, the model's file goes back unchanged; removing it drops it.
    auto resaved = review::read_project(save_ok(p, kT), ready_progress());
    ASSERT_TRUE(resaved.ok());
    ASSERT_TRUE(resaved->model);
    EXPECT_EQ(resaved->model->path, "board.step");
    EXPECT_EQ(resaved->model->bytes, "not a step file");
    ASSERT_TRUE(p.apply_review_edit(edit::RemoveModel{}, kT).ok());
    EXPECT_FALSE(review::read_project(save_ok(p, kT), ready_progress())->model);
    // The model was removed just above, so removing it again is refused.
    EXPECT_EQ(p.apply_review_edit(edit::RemoveModel{}, kT).error(), "there is no 3D model");
}

TEST(Project, OpeningFailures) {
    Recorded rec;
    Progress p = Progress::make(rec.sink);
    auto r = load_project("plain text", "x.tarvekpp", p, true, kNoClock);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "x.tarvekpp: not a Tarvek++ project: not a zip file");

    OpenDesign d = open_without_clock(board_design());
    review::ProjectSnapshot s = d.project_manifest(nullptr, kT);
    std::vector<odb::Container::MemoryFile> files{{"misc/info", "x"}};
    // An empty container makes the design part of the project fail to open, and the error says so
    // after the file name.
    s.container = odb::Container{};
    auto bytes = review::write_project(s, ready_progress());
    ASSERT_TRUE(bytes.ok());
    Progress q = Progress::make(rec.sink);
    auto e = load_project(*bytes, "x.tarvekpp", q, true, kNoClock);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().rfind("x.tarvekpp: design: ", 0), 0u) << e.error();
}

// A receiver that asks the open to stop when it is first told of stage `at` (the user's Cancel on the
// progress screen), and keeps the stages it was told of.
struct CancelAt final : ProgressSink {
    // Reports of stage `at` each ask for the stop again. Asking twice changes nothing, since the
    // token only ever goes from not stopped to stopped.
    explicit CancelAt(std::string stage) : at(std::move(stage)) {}
    void report(std::string_view stage, float) override {
        if (stages.empty() || stages.back() != stage) stages.emplace_back(stage);
        if (stage == at) source.request_stop();
    }
    // The open polls this token, so the request made in report is seen at its next check.
    StopToken stop_token() const override { return source.token(); }
    std::string at;
    StopSource source;
    std::vector<std::string> stages;
};

TEST(Cancel, AnOpenGivenUpEndsAtTheNextFileOrStage) {
    OpenDesign d = open_without_clock(board_design());
    const std::string project = save_ok(d, kT);
    struct Case {
        const char* at;
        bool project;
        std::vector<std::string> stages; // those told before it ended
    };
    // The stop is seen only at the next file or stage, so the stage that asked for it is always
    // the last one reported.
    const Case cases[] = {
        {"Reading the layers", false, {"Reading the layers"}},
        {"Preparing the drawing", false, {"Reading the layers", "Preparing the drawing"}},
        {"Unpacking the project", true, {"Unpacking the project"}},
        {"Reading the layers", true, {"Unpacking the project", "Reading the layers"}},
        {"Preparing the drawing",
         true,
         {"Unpacking the project", "Reading the layers", "Preparing the drawing"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} of a {}", c.at, c.project ? "project" : "design"));
        CancelAt sink(c.at);
        Progress p = Progress::make(sink);
        // Starts as an error so that either branch can assign the result.
        Result<OpenDesign, std::string> r = err(std::string());
        if (c.project) {
            r = load_project(project, "p.tarvekpp", p, true, kNoClock);
        } else {
            // The design's container reads for this open: its reads end once the stop is asked for.
            odb::ContainerLimits limits;
            // In a direct design open the reading happens inside the container, so the container
            // must watch the same token.
            limits.stop = sink.stop_token();
            r = load_design(test::open_ok(board_design(), limits), "board.tgz", p, std::nullopt, true,
                            kNoClock);
        }
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().find("the open was cancelled"), std::string::npos) << r.error();
        EXPECT_EQ(sink.stages, c.stages);
    }
    // Asked for only once the open has ended, a stop changes nothing.
    CancelAt late("Opened");
    // "Opened" is reported after all the work is done, so a stop asked for then is never checked.
    Progress p = Progress::make(late);
    EXPECT_TRUE(load_project(project, "p.tarvekpp", p, true, kNoClock).ok());
}

// [SECTION] Review edits

TEST(ReviewEdits, ElevenEditsWithTheirResultsAndRefusals) {
    OpenDesign d = open_without_clock(board_design());
    auto add = d.apply_review_edit(
        edit::AddComment{
            "a", "body", review::Severity::Minor, review::Anchor{review::PointAnchor{}}, std::nullopt, {}},
        kT);
    ASSERT_TRUE(add.ok());
    ASSERT_TRUE(add->has_value());
    // The id of the new comment, used by every case below.
    const std::string id = **add;
    EXPECT_TRUE(d.unsaved);

    // Cleared so that the refused edit can be shown to leave it unset.
    d.unsaved = false;
    auto failed = d.apply_review_edit(edit::EditBody{"nope", "x"}, kT);
    EXPECT_EQ(failed.error(), "no comment or measurement with id nope");
    EXPECT_FALSE(d.unsaved);

    struct Case {
        ReviewEdit edit;
        std::optional<std::string> error; // none: succeeds and returns no id
    };
    std::vector<Case> cases;
    // The body is trimmed. " " trims to nothing, which is refused.
    cases.push_back({edit::EditBody{id, "  body "}, std::nullopt});
    cases.push_back({edit::EditBody{id, " "}, "the comment is empty"});
    cases.push_back({edit::SetStatus{id, review::CommentStatus::Resolved, "Ann"}, std::nullopt});
    cases.push_back({edit::SetSeverity{id, review::Severity::Minor}, std::nullopt});
    cases.push_back(
        {edit::SetSeverity{"nope", review::Severity::Major}, "no comment or measurement with id nope"});
    // "#Urgent" is accepted. " ## " is empty once spaces and # marks are removed.
    cases.push_back({edit::ToggleTag{id, "#Urgent"}, std::nullopt});
    cases.push_back({edit::ToggleTag{id, " ## "}, "the tag is empty"});
    // A comment id does not name a measurement, so removing it as one is refused.
    cases.push_back({edit::RemoveMeasurement{id}, "no comment or measurement with id " + id});
    cases.push_back({edit::RenameProject{"  Board A  "}, std::nullopt});
    cases.push_back({edit::RenameProject{" \t "}, "the project name is empty"});
    cases.push_back({edit::RemoveModel{}, "there is no 3D model"});
    // A model with no mesh is still accepted as the design's model.
    cases.push_back({edit::SetModel{Model3d{"m.step", std::make_shared<const std::string>("x"), nullptr, {}}},
                     std::nullopt});
    // Succeeds now because SetModel above added a model.
    cases.push_back({edit::RemoveModel{}, std::nullopt});
    cases.push_back({edit::RemoveComment{id}, std::nullopt});
    cases.push_back({edit::RemoveComment{id}, "no comment or measurement with id " + id});
    for (auto& c : cases) {
        d.unsaved = false;
        // Taken before the move, so failure messages still name the kind of edit.
        const std::size_t kind = c.edit.index();
        auto r = d.apply_review_edit(std::move(c.edit), kT + 1);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << kind;
            EXPECT_EQ(r.error(), *c.error);
            EXPECT_FALSE(d.unsaved) << kind;
        } else {
            ASSERT_TRUE(r.ok()) << kind << ": " << r.error();
            EXPECT_FALSE(r->has_value()) << kind;
            EXPECT_TRUE(d.unsaved) << kind;
        }
    }
    EXPECT_EQ(d.name, "Board A");
    EXPECT_FALSE(d.model);
    EXPECT_TRUE(d.review.comments.empty());

    // The measurement gets a new id, and removing it by that id succeeds.
    auto m = d.apply_review_edit(edit::AddMeasurement{{0, 0}, {1, 1}, {}, "me", std::nullopt}, kT);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(**m, "m18bcfe56800-2");
    EXPECT_TRUE(d.apply_review_edit(edit::RemoveMeasurement{**m}, kT).ok());
}

TEST(ReviewEdits, UnchangedValuesStillMarkTheDesignUnsaved) {
    OpenDesign d = open_without_clock(board_design());
    const std::string id = **d.apply_review_edit(
        edit::AddComment{
            "a", "body", review::Severity::Major, review::Anchor{review::PointAnchor{}}, std::nullopt, {}},
        kT);
    d.unsaved = false;
    // Same severity, and " body " trims to the same body.
    ASSERT_TRUE(d.apply_review_edit(edit::SetSeverity{id, review::Severity::Major}, kT + 5).ok());
    ASSERT_TRUE(d.apply_review_edit(edit::EditBody{id, " body "}, kT + 6).ok());
    EXPECT_TRUE(d.unsaved);
    // updated_ms stays at kT because nothing changed, yet the design is marked unsaved.
    EXPECT_EQ(d.review.comments[0].updated_ms, kT);
}

// [SECTION] Saving to a file

TEST(SaveFile, FailuresKeepTheOldFile) {
    test::ScratchDir dir;
    OpenDesign d = open_without_clock(board_design());
    const std::string path = (dir.path() / "p.tarvekpp").string();
    // The first save sets saved and takes kT as the creation time.
    ASSERT_TRUE(save_project_file(d, path, nullptr, kT).ok());
    EXPECT_TRUE(d.saved);
    EXPECT_EQ(d.created_ms, kT);
    const std::string old = test::read_file(path);

    // Interrupted after half of the bytes: the old file stays, no temporary file is left.
    auto bytes = d.save_project(nullptr, kT + 1);
    ASSERT_TRUE(bytes.ok());
    // The callback receives the bytes written so far and returns false once half are written,
    // which ends the write.
    auto cut = write_file_atomically(path, *bytes, [&](std::uint64_t n) { return n < bytes->size() / 2; });
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error(), "interrupted");
    EXPECT_EQ(test::read_file(path), old);
    // Only the project file remains in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    // A folder that cannot be written.
    auto r = save_project_file(d, "/proc/no-such-folder/p.tarvekpp", nullptr, kT);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Could not save /proc/no-such-folder/p.tarvekpp: ", 0), 0u) << r.error();
    // root ignores folder permissions, so the read-only case runs only for other users.
    if (::geteuid() != 0) {
        ::chmod(dir.path().c_str(), 0555);
        // Set so that the check below shows a failed save leaves it set.
        d.unsaved = true;
        auto ro = save_project_file(d, path, nullptr, kT + 2);
        ::chmod(dir.path().c_str(), 0755);
        ASSERT_FALSE(ro.ok());
        EXPECT_EQ(ro.error(), "Could not save " + path + ": Permission denied");
        EXPECT_TRUE(d.unsaved);
        EXPECT_EQ(test::read_file(path), old);
    }
}

TEST(SaveFile, ModesLinksLongNamesAndLeftovers) {
    test::ScratchDir dir;
    OpenDesign d = open_without_clock(board_design());
    const auto mode_of = [](const std::filesystem::path& p) {
        struct stat st;
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode;
    };
    // A new file honours the umask; an old file keeps its permissions.
    const mode_t before = ::umask(077);
    const auto fresh = dir.path() / "fresh.tarvekpp";
    const bool saved = save_project_file(d, fresh.string(), nullptr, kT).ok();
    ::umask(before);
    ASSERT_TRUE(saved);
    EXPECT_EQ(mode_of(fresh) & 0777, 0600u);
    ::chmod(fresh.c_str(), 0640);
    // An existing file keeps the 0640 it was given, not the umask.
    ASSERT_TRUE(save_project_file(d, fresh.string(), nullptr, kT + 1).ok());
    EXPECT_EQ(mode_of(fresh) & 0777, 0640u);

    // Through a symbolic link (relative, to another folder): the target is replaced, the link stays.
    std::filesystem::create_directory(dir.path() / "real");
    // The link is relative to its own folder. Saving through it must write real/board.tarvekpp and
    // keep the link itself.
    const auto target = dir.path() / "real" / "board.tarvekpp";
    std::filesystem::create_symlink("real/board.tarvekpp", dir.path() / "link.tarvekpp");
    ASSERT_TRUE(save_project_file(d, (dir.path() / "link.tarvekpp").string(), nullptr, kT).ok());
    EXPECT_TRUE(S_ISLNK(mode_of(dir.path() / "link.tarvekpp")));
    EXPECT_TRUE(S_ISREG(mode_of(target)));
    NullProgressSink none;
    Progress progress = Progress::make(none);
    EXPECT_TRUE(load_project(test::read_file(target), "board", progress, false, kNoClock).ok());

    // A name of 250 bytes (the temporary name still fits the system's limit).
    const auto long_name = dir.path() / (std::string(241, 'n') + ".tarvekpp");
    // 241 'n' plus the 9 bytes of ".tarvekpp" make 250.
    ASSERT_EQ(long_name.filename().string().size(), 250u);
    ASSERT_TRUE(save_project_file(d, long_name.string(), nullptr, kT).ok());
    // A ZIP local file header is 30 bytes, so the first member's name starts at offset 30. It must
    // be the 13-byte "tarvekpp.json".
    EXPECT_EQ(test::read_file(long_name).substr(30, 13), "tarvekpp.json");

    // What a killed save left behind is removed by the next save of the same file; a save still running
    // in a live process, and other files, are not.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale = fmt::format(".fresh.tarvekpp.~tarvekpp.{}.aB3xYz", gone);
    // The parent's pid belongs to a running process, so that leftover must survive.
    const std::string live = fmt::format(".fresh.tarvekpp.~tarvekpp.{}.aB3xYz", ::getppid());
    for (const std::string& name : {stale, live, std::string(".fresh.tarvekpp.~tarvekpp.x"),
                                    fmt::format(".other.tarvekpp.~tarvekpp.{}.aB3xYz", gone)})
        dir.write(name, "partial");
    // Only ".fresh.tarvekpp.~tarvekpp.<pid>.<suffix>" with a dead pid is removed. A name without
    // pid and suffix, and leftovers of other files, are kept.
    ASSERT_TRUE(save_project_file(d, fresh.string(), nullptr, kT + 2).ok());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / stale));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / live));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".fresh.tarvekpp.~tarvekpp.x"));
    EXPECT_TRUE(
        std::filesystem::exists(dir.path() / fmt::format(".other.tarvekpp.~tarvekpp.{}.aB3xYz", gone)));
}

TEST(SaveFile, AMemberThatFailsItsChecksKeepsTheReviewAndTheOldFile) {
    // A design read from a ZIP whose unused member is not what its record says: the open never reads it,
    // the save does, and refuses before the old file is touched.
    test::DesignBuilder b = board_design();
    std::vector<test::ZipSpec> specs;
    for (const auto& [path, text] : b.files())
        specs.push_back({.name = path, .data = text, .method = 8});
    // The record gives 10 bytes but the data is 100,000. The read stops one byte past the record,
    // hence "got 11" below.
    specs.push_back({.name = "misc/unused", .data = std::string(100'000, 'u'), .method = 8, .usize = 10});
    auto container = odb::Container::open_archive(test::make_zip(specs), "board.zip", {});
    ASSERT_TRUE(container.ok()) << container.error().text();
    auto odb = odb::OdbDesign::open(std::move(container).value(), {});
    ASSERT_TRUE(odb.ok());
    NullProgressSink none;
    Progress progress = Progress::make(none);
    // Labels off; the open never reads misc/unused, so it succeeds.
    auto opened = load_design(std::move(odb).value(), "board.zip", progress, std::nullopt, false, kNoClock);
    ASSERT_TRUE(opened.ok());
    OpenDesign& d = *opened;
    ASSERT_TRUE(
        d.apply_review_edit(edit::AddComment{"Ann",
                                             "keep me",
                                             review::Severity::Major,
                                             review::Anchor{review::PointAnchor{{1, 2}, "top", {}, {}}},
                                             std::nullopt,
                                             {}},
                            kT)
            .ok());
    test::ScratchDir dir;
    const std::string path = dir.write("p.tarvekpp", "the old project").string();
    auto r = save_project_file(d, path, nullptr, kT);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Could not save: misc/unused is damaged (zip: expected 10 bytes, got 11)");
    EXPECT_EQ(test::read_file(path), "the old project");
    // The failed save leaves the design unsaved with its comment intact.
    EXPECT_TRUE(d.unsaved);
    ASSERT_EQ(d.review.comments.size(), 1u);
    EXPECT_EQ(d.review.comments[0].body, "keep me");
}

TEST(SaveFile, FirstBytesOfAFile) {
    test::ScratchDir dir;
    EXPECT_EQ(*read_file_head(dir.write("a", "0123456789").string()), "0123456789");
    // At most the first 64 bytes are returned.
    EXPECT_EQ(read_file_head(dir.write("b", std::string(1'000'000, 'x')).string())->size(), 64u);
    // A missing file is an error, not an empty head.
    EXPECT_FALSE(read_file_head((dir.path() / "missing").string()).ok());
}

} // namespace
} // namespace tarvek::engine
