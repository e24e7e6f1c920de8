// Whole frames of the application without a window: start-up, opening designs on job threads, the
// routing of job results, the stored view set-up and board navigation.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "app/app.h"
#include "app/prefs_storage.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "ui/drawn_text.h"
#include "ui/widgets.h"

namespace tarvek::app {
namespace {

constexpr std::int64_t kMm = 1'000'000;

test::DesignBuilder board_design(const std::string& step = "pcb") {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({step == "pcb" ? "PCB" : step}, {{"TOP"}, {"BOTTOM"}});
    b.step_header(step);
    b.file("steps/" + step + "/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\nP 3 3 0 P 0 0\n");
    b.file("steps/" + step + "/layers/bottom/features", "UNITS=MM\n$0 r100\nP 2 2 0 P 0 0\n");
    b.file("steps/" + step + "/profile",
           "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 20\nOS 0 20\nOS 0 0\nOE\nSE\n");
    return b;
}

// A folder holding the design's files, removed at the end.
struct TempDesign {
    std::filesystem::path dir;
    explicit TempDesign(const test::DesignBuilder& b) {
        dir = std::filesystem::temp_directory_path() /
              ("tarvek-app-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        for (const auto& [path, text] : b.files()) {
            std::filesystem::create_directories((dir / path).parent_path());
            std::ofstream(dir / path, std::ios::binary) << text;
        }
    }
    ~TempDesign() { std::filesystem::remove_all(dir); }
    static inline int counter = 0;
};

// The default preferences after a start: the updater has recorded the running version.
Prefs started_prefs() {
    Prefs p;
    p.updates.last_run_version = update::UPDATE_CONFIG.version;
    return p;
}

struct AppHarness {
    ui::UiCtx ui;
    double now = 0.0;
    std::unique_ptr<App> app;

    explicit AppHarness(const Storage* storage = nullptr,
                        std::optional<std::filesystem::path> open_first = {}) {
        ui.set_clock([this] { return now; });
        ui.set_screen({1000, 700}, 1.0f);
        app = App::create(ui, storage, std::move(open_first));
    }
    void frame(const ui::FrameInput& input = {}) {
        ui.run_frame(input, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
    }
    // Runs frames (with real time passing for the job threads) until `done` or 20 s.
    template <class F> bool frames_until(F&& done) {
        for (int i = 0; i < 2000; ++i) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void pass_startup() {
        now = 0.0;
        while (!app->started && now < 5.0)
            frame();
    }
};

TEST(AppFrames, FirstStartShowsTheSplashThenTheWelcomeScreen) {
    AppHarness h;
    EXPECT_EQ(h.app->prefs, started_prefs());
    EXPECT_EQ(h.app->design_view.pose, (ViewPose{{0, 0}, 0.1f}));
    h.frame();
    EXPECT_EQ(h.ui.commands().title, "Tarvek++");
    EXPECT_FALSE(h.app->started);
    h.now = 1.0;
    h.frame();
    EXPECT_FALSE(h.app->started);
    h.now = 2.1;
    h.frame();
    EXPECT_TRUE(h.app->started);
    EXPECT_TRUE(h.ui.repaint_requested()); // one more frame for the windows that just appeared
}

TEST(AppFrames, ADesignNamedAtStartOpensWhileTheLoadingScreenDrawsTwentyTimesASecond) {
    TempDesign folder(board_design());
    AppHarness h(nullptr, folder.dir);
    ASSERT_TRUE(h.app->pending_design.has_value()); // started before the fonts and preferences
    EXPECT_EQ(h.app->prefs, started_prefs());       // which were set up all the same
    // The loading screen shows progress only: its next frame is due by a deadline, not at once.
    h.frame();
    if (h.app->pending_design) {
        EXPECT_FALSE(h.ui.repaint_requested());
        ASSERT_TRUE(h.ui.repaint_deadline().has_value());
        EXPECT_NEAR(*h.ui.repaint_deadline() - h.ui.input_time(), ui::kBusyFrameSeconds, 1e-9);
    }
    ASSERT_TRUE(h.frames_until([&] { return h.app->open_design != nullptr || h.app->open_error; }));
    ASSERT_TRUE(h.app->open_design) << *h.app->open_error;
    EXPECT_EQ(h.app->design_view.layer_displays.size(), 2u);
}

TEST(AppFrames, StoredPreferencesAreReadAndSaved) {
    Storage storage;
    storage.set("tarvekpp.prefs", "(theme:Light,units:Mil)");
    AppHarness h(&storage);
    EXPECT_EQ(h.app->prefs.theme, ThemeChoice::Light);
    EXPECT_EQ(h.ui.theme_preference(), ui::ThemePreference::Light);
    Storage bad;
    bad.set("tarvekpp.prefs", "(theme:light)");
    AppHarness d(&bad);
    EXPECT_EQ(d.app->prefs, started_prefs());
    EXPECT_FALSE(d.app->prefs_log.empty());
    Storage out;
    h.app->save(out);
    EXPECT_EQ(load_prefs(&out), h.app->prefs);
}

TEST(AppFrames, OpensAFolderOnAJobThreadAndFitsTheBoard) {
    TempDesign folder(board_design());
    AppHarness h;
    h.app->open_path(h.ui, folder.dir);
    EXPECT_TRUE(h.app->jobs->read_main_progress().has_value());
    ASSERT_TRUE(h.frames_until([&] { return h.app->open_design != nullptr || h.app->open_error; }));
    ASSERT_TRUE(h.app->open_design) << *h.app->open_error;
    EXPECT_FALSE(h.app->pending_design.has_value());
    EXPECT_FALSE(h.app->project_path.has_value()); // a design folder is not a project
    h.pass_startup();
    h.frame();
    const std::string name = folder.dir.filename().string();
    EXPECT_EQ(h.app->window_title, name + " — Tarvek++");
    EXPECT_EQ(h.app->design_view.layer_displays.size(), 2u);
    EXPECT_EQ(h.app->design_view.current_layer, 0u);
    // Fitted to the 10 x 20 mm profile in the board view's rectangle.
    const ScreenRect r = h.app->view_rect;
    EXPECT_FLOAT_EQ(r.min_y, 46.0f);
    EXPECT_FLOAT_EQ(r.max_y, 700.0f - 26.0f);
    auto fit = fit_pose(h.app->open_design->design.extent(),
                        {h.app->open_design->origin.x, h.app->open_design->origin.y}, r);
    EXPECT_EQ(h.app->design_view.pose, *fit);
    // The draw list: profile, then both layers (top, the current one, last).
    auto draws = h.app->layer_draw_list();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws.back().slot, 0u);
    // For the GL context's next prepare: the design's own drawings, in draw-list slot order.
    ASSERT_TRUE(h.app->renderers->pending_upload.has_value());
    EXPECT_EQ(*h.app->renderers->pending_upload, h.app->open_design->layer_drawing_parts());

    // Ctrl + wheel zooms about the pointer; a drag pans.
    const ViewPose before = h.app->design_view.pose;
    ui::FrameInput in;
    in.move(500, 300).key(ui::Key::LeftCtrl, true, {true}).wheel(0, 1);
    h.frame(in);
    h.frame(ui::FrameInput{}.key(ui::Key::LeftCtrl, false));
    EXPECT_NEAR(h.app->design_view.pose.scale, before.scale / std::exp(50.0f / 200.0f), 1e-6f);
    const ViewPose zoomed = h.app->design_view.pose;
    h.frame(ui::FrameInput{}.move(500, 300).button(0, true));
    h.frame(ui::FrameInput{}.move(520, 310));
    h.frame(ui::FrameInput{}.move(540, 320));
    h.frame(ui::FrameInput{}.button(0, false));
    EXPECT_NEAR(h.app->design_view.pose.centre.x, zoomed.centre.x - 40.0f * zoomed.scale, 1e-4f);
    EXPECT_NEAR(h.app->design_view.pose.centre.y, zoomed.centre.y + 20.0f * zoomed.scale, 1e-4f);
    // A plain wheel pans.
    const ViewPose panned = h.app->design_view.pose;
    h.frame(ui::FrameInput{}.move(500, 300).wheel(0, -1));
    EXPECT_NEAR(h.app->design_view.pose.centre.y, panned.centre.y - 50.0f * panned.scale, 1e-4f);
    EXPECT_EQ(h.app->design_view.pose.scale, panned.scale);
}

// The queued upload points into the open design's drawings: a design closed before the GL context
// took it leaves nothing behind that would read freed memory.
TEST(AppFrames, AQueuedUploadGoesWithItsDesign) {
    AppHarness h;
    h.pass_startup();
    h.app->restore_view_setup(test::open_design_ok(board_design()));
    h.frame();
    ASSERT_TRUE(h.app->renderers->pending_upload.has_value());
    h.app->open_design.reset();
    h.frame();
    EXPECT_FALSE(h.app->renderers->pending_upload.has_value());
    h.app->restore_view_setup(test::open_design_ok(board_design()));
    h.frame();
    ASSERT_TRUE(h.app->renderers->pending_upload.has_value());
    EXPECT_EQ(*h.app->renderers->pending_upload, h.app->open_design->layer_drawing_parts());
}

TEST(AppFrames, AFailedOpenLeavesNothingPending) {
    AppHarness h;
    h.app->open_path(h.ui, "/nonexistent/board.tgz");
    ASSERT_TRUE(h.frames_until([&] { return h.app->open_error.has_value(); }));
    EXPECT_FALSE(h.app->pending_design.has_value());
    EXPECT_FALSE(h.app->open_design);
    // The file is named once, by its name.
    EXPECT_EQ(*h.app->open_error, "board.tgz: No such file or directory");
    EXPECT_FALSE(h.app->jobs->read_main_progress().has_value());
}

// An open that is still reading: the job waits for its stop (at most 20 s) before it reads the design,
// as a reader of a huge archive would still be unpacking it.
struct SlowOpen {
    struct Shared {
        std::atomic<bool> done{false};
        std::string result; // "opened", or the error text; set before `done`
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    void start(App& app, ui::UiCtx& ui, std::filesystem::path path) {
        app.start_design_job(ui, "big.tgz", JobPurpose::Open, path,
                             [shared = shared, path](JobProgressSink& sink, engine::DrawingWatcher* w) {
                                 const StopToken stop = sink.stop_token();
                                 for (int i = 0; i < 2000 && !stop.stop_requested(); ++i)
                                     std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                 OpenResult r = open_file_job(path, sink, w);
                                 shared->result = r.ok() ? "opened" : r.error();
                                 shared->done = true;
                                 return r;
                             });
    }
};

TEST(AppFrames, CancelOnTheProgressScreenStopsTheOpenAndKeepsWhatWasOpen) {
    TempDesign first(board_design()), second(board_design("other"));
    for (const bool with_design : {true, false}) {
        SCOPED_TRACE(with_design ? "over an open design (the floating card)" : "from the welcome screen");
        AppHarness h;
        h.pass_startup();
        const engine::OpenDesign* open = nullptr;
        if (with_design) {
            h.app->open_path(h.ui, first.dir);
            ASSERT_TRUE(h.frames_until([&] { return h.app->open_design != nullptr; }));
            open = h.app->open_design.get();
        }
        const std::string title = h.app->window_title;
        SlowOpen slow;
        slow.start(*h.app, h.ui, second.dir);
        h.frame();
        h.frame();
        ASSERT_NE(ui::testing::find_run(h.ui, "Opening big.tgz\u2026"), nullptr);
        const ui::testing::TextRun* cancel = ui::testing::find_run(h.ui, "Cancel");
        ASSERT_NE(cancel, nullptr);
        const ImVec2 at = cancel->centre();
        h.frame(ui::FrameInput{}.click(at.x, at.y));
        h.frame(); // the button's release
        // At once: the bar has gone, nothing waits for the job, and the toast says why.
        EXPECT_FALSE(h.app->pending_design.has_value());
        EXPECT_FALSE(h.app->jobs->read_main_progress().has_value());
        h.frame();
        EXPECT_NE(ui::testing::find_run(h.ui, "Opening big.tgz was cancelled"), nullptr);
        EXPECT_EQ(ui::testing::find_run(h.ui, "Cancel"), nullptr);
        // The job gave up its reading: it ended with the cancelled error, not with a design.
        ASSERT_TRUE(h.frames_until([&] { return slow.shared->done.load(); }));
        EXPECT_NE(slow.shared->result.find("the open was cancelled"), std::string::npos)
            << slow.shared->result;
        for (int i = 0; i < 5; ++i)
            h.frame();
        // Whatever was open stays, untouched and in use; no error is told.
        EXPECT_EQ(h.app->open_design.get(), open);
        EXPECT_EQ(h.app->window_title, title);
        EXPECT_FALSE(h.app->open_error.has_value());
        EXPECT_FALSE(h.app->held_open.has_value());
        if (with_design) {
            EXPECT_EQ(h.app->design_view.layer_displays.size(), 2u);
            EXPECT_EQ(h.app->layer_draw_list().size(), 3u);
        } else {
            EXPECT_NE(ui::testing::find_run(h.ui, "Open design or project\u2026"), nullptr);
        }
        // A new open after it runs as usual.
        h.app->open_path(h.ui, second.dir);
        ASSERT_TRUE(h.frames_until([&] { return h.app->open_design && h.app->open_design.get() != open; }));
        EXPECT_EQ(h.app->open_design->design.board.step_name, "other");
    }
}

// Results are stored as a job thread would, then taken by the next frame.
TEST(AppFrames, ResultsAreRoutedByPurposeAndSequence) {
    AppHarness h;
    h.pass_startup();
    auto jobs = h.app->jobs;
    auto deliver = [&](JobPurpose purpose, std::uint64_t seq, OpenResult value,
                       std::optional<std::filesystem::path> path = std::nullopt) {
        jobs->store_open({JobTag{purpose, std::move(path), seq}, std::move(value)});
        h.frame();
    };

    // A design opened from a project keeps its path for saving.
    h.app->pending_design = PendingJob{JobPurpose::Open, jobs->new_sequence()};
    engine::OpenDesign first = test::open_design_ok(board_design(), "a.tgz");
    first.name = "a";
    first.saved = true;
    deliver(JobPurpose::Open, h.app->pending_design->sequence, std::move(first), "/p/a.tarvekpp");
    ASSERT_TRUE(h.app->open_design);
    EXPECT_EQ(h.app->open_design->name, "a");
    EXPECT_EQ(h.app->project_path, std::filesystem::path("/p/a.tarvekpp"));

    // Two overlapping opens: the older one's late result is dropped, the newer one is installed.
    const auto older = jobs->new_sequence();
    const auto newer = jobs->new_sequence();
    h.app->pending_design = PendingJob{JobPurpose::Open, newer};
    engine::OpenDesign stale = test::open_design_ok(board_design(), "stale.tgz");
    stale.name = "stale";
    deliver(JobPurpose::Open, older, std::move(stale));
    EXPECT_EQ(h.app->open_design->name, "a");
    EXPECT_TRUE(h.app->pending_design.has_value());
    engine::OpenDesign fresh = test::open_design_ok(board_design(), "b.tgz");
    fresh.name = "b";
    deliver(JobPurpose::Open, newer, std::move(fresh));
    EXPECT_EQ(h.app->open_design->name, "b");
    EXPECT_FALSE(h.app->project_path.has_value());

    // A revision that cannot be read: a toast, the document stays, nothing pending.
    h.app->pending_design = PendingJob{JobPurpose::Compare, jobs->new_sequence()};
    deliver(JobPurpose::Compare, h.app->pending_design->sequence, err(std::string("rev.tgz: damaged")));
    EXPECT_EQ(h.app->open_design->name, "b");
    ASSERT_TRUE(h.app->toast.value.has_value());
    EXPECT_EQ(h.app->toast.value->first, "Could not open the revision to compare with: rev.tgz: damaged");
    EXPECT_FALSE(h.app->pending_design.has_value());
    EXPECT_FALSE(h.app->open_error.has_value());

    // A step switch keeps the review and the project name, and names the new step.
    h.app->open_design->unsaved = true;
    h.app->pending_design = PendingJob{JobPurpose::StepSwitch, jobs->new_sequence()};
    deliver(JobPurpose::StepSwitch, h.app->pending_design->sequence,
            test::open_design_ok(board_design("panel"), "x"));
    EXPECT_EQ(h.app->open_design->name, "b");
    EXPECT_TRUE(h.app->open_design->unsaved);
    EXPECT_EQ(h.app->toast.value->first, "Showing step panel");
    h.frame();
    EXPECT_EQ(h.app->window_title, "• b — Tarvek++");

    // A failed plain open over the open design is told as a toast, with nothing pending.
    h.app->pending_design = PendingJob{JobPurpose::Open, jobs->new_sequence()};
    deliver(JobPurpose::Open, h.app->pending_design->sequence, err(std::string("c.tgz: not found")));
    EXPECT_EQ(h.app->toast.value->first, "c.tgz: not found");
    EXPECT_FALSE(h.app->open_error.has_value());
    EXPECT_FALSE(h.app->pending_design.has_value());
    EXPECT_EQ(h.app->open_design->name, "b");
}

TEST(AppFrames, StoredViewSetupIsAppliedAndClamped) {
    AppHarness h;
    h.pass_startup();
    engine::OpenDesign d = test::open_design_ok(board_design());
    const board::Point origin = d.origin;
    ViewSetup stored;
    stored.layers = {{"top", false, {0, 1, 0, 1}}};
    stored.current = "BOTTOM";
    stored.center_nm = std::array<std::int64_t, 2>{12'500'000 + origin.x, -3'000'000 + origin.y};
    stored.nm_per_pt = 62500.0;
    stored.fills = {true, 0.7f, FillStyle::Outline};
    d.ui = serialize_view_setup(stored);
    h.app->restore_view_setup(std::move(d));
    EXPECT_EQ(h.app->design_view.pose, (ViewPose{{12.5f, -3.0f}, 0.0625f}));
    EXPECT_FALSE(h.app->design_view.fit_requested);
    EXPECT_EQ(h.app->design_view.layer_displays[0], (LayerView{{0, 1, 0, 1}, false}));
    EXPECT_EQ(h.app->design_view.current_layer, 1u);
    EXPECT_EQ(h.app->design_view.fills, stored.fills);
    // Collected back: the same centre and zoom.
    const ViewSetup back = h.app->view_setup();
    EXPECT_EQ(back.center_nm, stored.center_nm);
    EXPECT_EQ(back.nm_per_pt, stored.nm_per_pt);

    // A colleague's project with a zero or absurd zoom: fitted, or kept within the zoom range.
    engine::OpenDesign z = test::open_design_ok(board_design());
    stored.nm_per_pt = 0.0;
    z.ui = serialize_view_setup(stored);
    h.app->restore_view_setup(std::move(z));
    EXPECT_TRUE(h.app->design_view.fit_requested);
    engine::OpenDesign big = test::open_design_ok(board_design());
    stored.nm_per_pt = 1e300;
    stored.center_nm = std::array<std::int64_t, 2>{INT64_MAX, INT64_MIN};
    big.ui = serialize_view_setup(stored);
    h.app->restore_view_setup(std::move(big));
    EXPECT_EQ(h.app->design_view.pose.scale, kMaxScale);
    EXPECT_TRUE(std::isfinite(h.app->design_view.pose.centre.x) &&
                std::isfinite(h.app->design_view.pose.centre.y));
    // An unreadable set-up opens with the default view.
    engine::OpenDesign bad = test::open_design_ok(board_design());
    bad.ui = nlohmann::json::parse(R"({"layers":[{"name":"top"}]})");
    h.app->restore_view_setup(std::move(bad));
    EXPECT_TRUE(h.app->design_view.fit_requested);
    EXPECT_EQ(h.app->design_view.fills, FillSettings{});
    (void)kMm;
}

// Installing another design (or step) ends whatever the tools held of the old one: their layers, pads
// and points mean nothing in the new drawing.
TEST(AppFrames, InstallingADesignEndsTheToolsAndDrafts) {
    AppHarness h;
    h.pass_startup();
    h.app->restore_view_setup(test::open_design_ok(board_design()));
    h.frame();
    h.app->board_tools.trace.on = true;
    h.app->board_tools.trace.pad_a = design::ShapeAt{99, 99};
    h.app->board_tools.trace.pad_b = design::ShapeAt{98, 98};
    h.app->board_tools.measure.measuring = true;
    h.app->board_tools.measure.start = Vec2{1, 2};
    h.app->board_tools.measure.finished = std::array<Vec2, 2>{Vec2{1, 2}, Vec2{3, 4}};
    h.app->picks.selection.value = std::vector<std::uint64_t>{42};
    h.app->board_tools.pending_comment = PendingComment{};
    h.app->board_tools.area_drag = {AreaDrag::State::Dragging, 1, 2};
    h.app->board_tools.point_comment_armed = true;
    h.app->board_tools.selected_comment = "c1";
    h.app->board_tools.comment_edit = CommentEdit{"c1", "draft", false};
    h.app->board_tools.context_target.kind = ContextMenuTarget::Kind::Feature;
    h.app->board_tools.context_target.component = 7;
    h.app->restore_view_setup(test::open_design_ok(board_design()));
    EXPECT_FALSE(h.app->board_tools.trace.on);
    EXPECT_FALSE(h.app->board_tools.trace.pad_a || h.app->board_tools.trace.pad_b);
    EXPECT_FALSE(h.app->board_tools.measure.measuring || h.app->board_tools.measure.start ||
                 h.app->board_tools.measure.finished);
    EXPECT_TRUE(h.app->picks.selection.none());
    EXPECT_FALSE(h.app->board_tools.pending_comment);
    EXPECT_EQ(h.app->board_tools.area_drag.state, AreaDrag::State::Off);
    EXPECT_FALSE(h.app->board_tools.point_comment_armed);
    EXPECT_FALSE(h.app->board_tools.selected_comment || h.app->board_tools.comment_edit);
    EXPECT_EQ(h.app->board_tools.context_target.kind, ContextMenuTarget::Kind::None);
    h.frame();
}

// A running job's card floats 54 points under the window's top in the popup frame, shadow included.
TEST(AppFrames, TheBusyCardHasThePopupFrame) {
    AppHarness h;
    h.pass_startup();
    ui::set_theme_choice(h.ui, ThemeChoice::Light);
    h.app->restore_view_setup(test::open_design_ok(board_design()));
    h.app->jobs->begin_progress(ProgressSlot::Export, h.app->jobs->new_sequence(), "Exporting a.html");
    h.frame();
    h.frame(); // an area that just appeared is sized first
    const ImU32 stroke = ui::to_imgui(ui::kLightColors.border);
    const ImU32 shadow = ui::to_imgui(ui::gamma_multiply({0, 0, 0, 40}, 1.0f / 9.0f)); // one of 8 layers
    float stroke_top = 1e9f, shadow_bottom = -1e9f;
    ImDrawData* dd = h.ui.draw_data();
    for (int n = 0; dd && n < dd->CmdListsCount; ++n)
        for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer) {
            if (std::abs(v.pos.x - 500.0f) > 300.0f || v.pos.y < 50.0f || v.pos.y > 200.0f)
                continue; // under the top bar
            if (v.col == stroke) stroke_top = std::min(stroke_top, v.pos.y);
            if (v.col == shadow) shadow_bottom = std::max(shadow_bottom, v.pos.y);
        }
    EXPECT_NEAR(stroke_top, 54.0f, 1.5f); // with its smoothed edge
    EXPECT_GT(shadow_bottom, 54.0f);
    h.app->jobs->finish_progress(ProgressSlot::Export, 1);
}

TEST(AppFrames, DroppedFilesOpenOnlyTheFirst) {
    TempDesign folder(board_design());
    AppHarness h;
    h.pass_startup();
    ui::FrameInput in;
    in.drop(folder.dir.string());
    in.drop("/nonexistent/second.tgz");
    h.frame(in);
    ASSERT_TRUE(h.app->pending_design.has_value());
    ASSERT_TRUE(h.frames_until([&] { return h.app->open_design != nullptr || h.app->open_error; }));
    EXPECT_TRUE(h.app->open_design);
    EXPECT_FALSE(h.app->open_error.has_value());
    EXPECT_EQ(dropped_display_name("/a/.."), "dropped");
    EXPECT_EQ(dropped_display_name("/a/b.STEP"), "b.STEP");
}

// Files dragged over the window darken it and show the hint on top of everything, centred; the frame
// after the drag leaves shows the window as before.
TEST(AppFrames, HoveringFilesShowsTheDropHintUntilTheyLeave) {
    AppHarness h;
    h.pass_startup();
    h.app->restore_view_setup(test::open_design_ok(board_design()));
    h.frame();
    auto veil = [&] {
        // The foreground list is the frame's last one.
        const ImDrawData* dd = h.ui.draw_data();
        const ImDrawList* top = dd->CmdLists[dd->CmdListsCount - 1];
        int corners = 0;
        for (const ImDrawVert& v : top->VtxBuffer)
            corners += v.col == IM_COL32(0, 0, 0, 170) && (v.pos.x == 0 || v.pos.x == 1000) &&
                       (v.pos.y == 0 || v.pos.y == 700);
        return corners >= 4;
    };
    EXPECT_FALSE(veil());
    EXPECT_EQ(ui::testing::find_run(h.ui, "Drop to open"), nullptr);
    h.frame(ui::FrameInput{}.hover_files());
    EXPECT_TRUE(veil());
    const ui::testing::TextRun* text = ui::testing::find_run(h.ui, "Drop to open");
    ASSERT_NE(text, nullptr);
    const ui::testing::TextRun text_copy = *text;
    const ui::testing::TextRun* icon = ui::testing::find_run(h.ui, "\uE19E");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(text_copy.col, IM_COL32_WHITE);
    EXPECT_LT(icon->max.x, text_copy.min.x);
    EXPECT_NEAR((icon->min.x + text_copy.max.x) / 2, 500.0f, 3.0f);
    EXPECT_NEAR(text_copy.centre().y, 350.0f, 6.0f);
    h.frame();
    EXPECT_FALSE(veil());
    EXPECT_EQ(ui::testing::find_run(h.ui, "Drop to open"), nullptr);
}

TEST(AppFrames, CloseGuardAsksWithUnsavedChanges) {
    AppHarness h;
    EXPECT_TRUE(h.app->on_close_requested(h.ui));
    h.app->restore_view_setup(test::open_design_ok(board_design()));
    h.app->open_design->unsaved = true;
    EXPECT_FALSE(h.app->on_close_requested(h.ui));
    EXPECT_EQ(h.app->dialog, DialogKind::ConfirmClose);
    // The question shows; Escape closes it and keeps the window.
    h.pass_startup();
    h.frame();
    EXPECT_EQ(h.app->dialog, DialogKind::ConfirmClose);
    h.frame(ui::FrameInput{}.tap(ui::Key::Escape));
    h.frame();
    EXPECT_FALSE(h.app->dialog.has_value());
    EXPECT_FALSE(h.ui.commands().close);
    // "Don't save" ends in restart_after_update: the window closes without asking again.
    h.app->restart_after_update(h.ui);
    EXPECT_TRUE(h.ui.commands().close);
    EXPECT_TRUE(h.app->on_close_requested(h.ui));
}

} // namespace
} // namespace tarvek::app
