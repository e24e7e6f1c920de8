// The top bar, its menus and the status strip in whole frames: which menu rows show and react in each
// state, closing a design with unsaved changes, switching steps on a job thread, the project title, the
// step chooser's rows, the strip's texts, and the updater's start-up and restart.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/chrome/menus.h"
#include "app/chrome/status_strip.h"
#include "app/chrome/title.h"
#include "app/chrome/top_bar.h"
#include "app/prefs_storage.h"
#include "app/save.h"
#include "fake_chooser.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "ui/drawn_text.h"
#include "ui/ui_harness.h"

namespace tarvek::app {
namespace {

// Two steps, "PCB" and "PANEL", each with a top and a bottom layer and an outline.
test::DesignBuilder two_step_design() {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB", "PANEL"}, {{"TOP"}, {"BOTTOM"}});
    for (const std::string step : {"pcb", "panel"}) {
        b.step_header(step);
        b.file("steps/" + step + "/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n");
        b.file("steps/" + step + "/layers/bottom/features", "UNITS=MM\n$0 r100\nP 2 2 0 P 0 0\n");
        b.file("steps/" + step + "/profile",
               "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 20\nOS 0 20\nOS 0 0\nOE\nSE\n");
    }
    return b;
}

// A folder holding the design's files, removed at the end.
struct TempDesign {
    std::filesystem::path dir;
    explicit TempDesign(const test::DesignBuilder& b) {
        dir = std::filesystem::temp_directory_path() / ("tarvek-menus-" + std::to_string(::getpid()));
        for (const auto& [path, text] : b.files()) {
            std::filesystem::create_directories((dir / path).parent_path());
            std::ofstream(dir / path, std::ios::binary) << text;
        }
    }
    ~TempDesign() { std::filesystem::remove_all(dir); }
};

struct Harness {
    ui::UiCtx ui;
    double now = 0.0;
    std::unique_ptr<App> app;

    explicit Harness(const Storage* storage = nullptr, float pixels_per_point = 1.0f) {
        ui.set_clock([this] { return now; });
        ui.set_screen({1000, 700}, pixels_per_point);
        app = App::create(ui, storage);
        while (!app->started && now < 5.0)
            frame();
        frame(); // the splash's window has gone from under the pointer
    }
    void frame(const ui::FrameInput& input = {}) {
        ui.run_frame(input, [&](ui::UiCtx& u) { app->update(u); });
        now += 1.0 / 60.0;
    }
    void click(float x, float y) {
        ui::FrameInput in;
        in.click(x, y);
        frame(in);
        frame();
    }
    void open(engine::OpenDesign d) {
        app->restore_view_setup(std::move(d));
        frame();
    }
    // Frames with real time passing for the job threads, until `done` or 20 s.
    template <class F> bool frames_until(F&& done) {
        for (int i = 0; i < 2000; ++i) {
            frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string toast() const { return app->toast.value ? app->toast.value->first : std::string(); }
    void edit() { ASSERT_TRUE(app->edit_review(ui, engine::edit::RenameProject{"renamed"}).has_value()); }
};

// "label" or "label (off)" for each row of a menu.
std::vector<std::string> rows(const App& app, MenuId menu) {
    std::vector<std::string> out;
    for (const MenuRow& r : app.menu_rows(menu))
        out.push_back(r.enabled ? r.label : r.label + " (off)");
    return out;
}

// Most revisions come as unpacked folders: the compare rows ask for a file or a folder, in dialogs
// titled for comparing, and the chosen folder becomes the compared revision.
TEST(Menus, CompareWithAFolder) {
    Harness h;
    h.open(test::open_design_ok(two_step_design()));
    test::DesignBuilder b = two_step_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\nP 5 5 0 P 0 0\n");
    TempDesign folder(b);
    testing::FakeChooser chooser;
    chooser.answers = {std::nullopt, folder.dir};
    h.app->menu_action(h.ui, "file.compare"); // cancelled
    h.app->menu_action(h.ui, "file.compare_folder");
    ASSERT_EQ(chooser.asked.size(), 2u);
    EXPECT_EQ(chooser.asked[0].kind, FileDialogKind::OpenFile);
    EXPECT_EQ(chooser.asked[0].title, "Compare with another revision");
    EXPECT_EQ(chooser.asked[1].kind, FileDialogKind::OpenFolder);
    EXPECT_EQ(chooser.asked[1].title, "Compare with an ODB++ folder");
    ASSERT_TRUE(h.frames_until([&] { return h.app->compare_view.comparison.has_value(); })) << h.toast();
    EXPECT_EQ(h.app->compare_view.right_panel_mode, RightPanelMode::Changes);
    const auto& changes = h.app->compare_view.comparison->result.changes;
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, design::ChangeKind::Added);
    // Open keeps its own titles.
    EXPECT_EQ(open_design_request(true).title, "Open ODB++ folder");
    EXPECT_EQ(open_design_request(false).title, "Open design or project");
}

TEST(Menus, RowsShowAndReactByState) {
    Harness h;
    struct Case {
        const char* name;
        std::function<void(Harness&)> setup;
        MenuId menu;
        std::vector<std::string> expected;
    };
    const auto design = [](Harness& h) { h.open(test::open_design_ok(two_step_design())); };
    const auto model = [&](Harness& h) {
        design(h);
        h.app->open_design->model = engine::Model3d{};
    };
    const auto comparing = [&](Harness& h) {
        model(h);
        // As the compare job's result arrives.
        const std::uint64_t seq = h.app->jobs->new_sequence();
        h.app->pending_design = PendingJob{JobPurpose::Compare, seq};
        h.app->jobs->store_open(
            {JobTag{JobPurpose::Compare, std::nullopt, seq}, test::open_design_ok(two_step_design(), "rev")});
        h.frame();
        ASSERT_TRUE(h.app->compare_view.comparison);
    };
    const std::vector<Case> cases = {
        {"no design",
         [](Harness&) {},
         MenuId::File,
         {"Open design or project…", "Open ODB++ folder…", "Save project (off)", "Save project as… (off)",
          "Compare with another revision… (off)", "Compare with a folder… (off)",
          "Add 3D model (STEP)… (off)", "Rename project… (off)", "Preferences…", "Your name for comments…",
          "Close (off)", "Exit"}},
        {"design",
         design,
         MenuId::File,
         {"Open design or project…", "Open ODB++ folder…", "Save project", "Save project as…",
          "Compare with another revision…", "Compare with a folder…", "Add 3D model (STEP)…",
          "Rename project…", "Preferences…", "Your name for comments…", "Close", "Exit"}},
        {"model and comparison",
         comparing,
         MenuId::File,
         {"Open design or project…", "Open ODB++ folder…", "Save project", "Save project as…",
          "Compare with another revision…", "Compare with a folder…", "End compare", "Add 3D model (STEP)…",
          "Remove 3D model", "Rename project…", "Preferences…", "Your name for comments…", "Close", "Exit"}},
        {"no design",
         [](Harness&) {},
         MenuId::View,
         {"Fit board (off)", "Layer focus: Current layer, others grey (off)", "See-through fills (off)",
          "Small crosshair", "3D view (off)", "Copy as a picture… (off)", "Restore default colours (off)"}},
        {"design without a model",
         design,
         MenuId::View,
         {"Fit board", "Layer focus: Current layer, others grey", "See-through fills", "Small crosshair",
          "3D view (off)", "Copy as a picture…", "Restore default colours"}},
        {"model",
         model,
         MenuId::View,
         {"Fit board", "Layer focus: Current layer, others grey", "See-through fills", "Small crosshair",
          "3D view", "Copy as a picture…", "Restore default colours"}},
        {"model while comparing",
         comparing,
         MenuId::View,
         {"Fit board", "Layer focus: Current layer, others grey", "See-through fills", "Small crosshair",
          "3D view (off)", "Copy as a picture…", "Restore default colours"}},
        {"states named by where a click leads",
         [&](Harness& h) {
             design(h);
             h.app->design_view.layer_focus = LayerFocus::Single;
             h.app->design_view.fills.see_through = true;
             h.app->prefs.crosshair = Crosshair::Full;
         },
         MenuId::View,
         {"Fit board", "Layer focus: All layers", "Solid fills", "No crosshair", "3D view (off)",
          "Copy as a picture…", "Restore default colours", "Show all layers normally"}},
        {"design",
         design,
         MenuId::Review,
         {"Add comment", "Comment on an area", "Measure distance", "Export interactive viewer…"}},
        {"no design",
         [](Harness&) {},
         MenuId::Help,
         {"Command palette", "Keyboard and mouse", "Check for updates…", "Licence agreement",
          "About Tarvek++"}},
    };
    for (const Case& c : cases) {
        Harness h;
        c.setup(h);
        EXPECT_EQ(rows(*h.app, c.menu), c.expected) << c.name;
    }
    // Shortcut texts stand beside their rows; separators fall where the groups change.
    const std::vector<MenuRow> file = h.app->menu_rows(MenuId::File);
    EXPECT_EQ(file[0].shortcut, "Ctrl+O");
    EXPECT_EQ(file[2].shortcut, "Ctrl+S");
    EXPECT_EQ(file[3].shortcut, "Ctrl+Shift+S");
    EXPECT_TRUE(file[2].separator_before);
    EXPECT_EQ(file[0].icon, "\uE247");
    EXPECT_TRUE(file[3].icon.empty());
    EXPECT_EQ(h.app->menu_rows(MenuId::Help)[0].shortcut, "Ctrl+K");
}

TEST(Menus, ViewRowsChangeTheView) {
    Harness h;
    h.open(test::open_design_ok(two_step_design()));
    h.app->menu_action(h.ui, "view.layer_mode");
    EXPECT_EQ(h.app->design_view.layer_focus, LayerFocus::Monochrome);
    h.app->menu_action(h.ui, "view.all_layers_normal");
    EXPECT_EQ(h.app->design_view.layer_focus, LayerFocus::Normal);
    h.app->menu_action(h.ui, "view.crosshair");
    EXPECT_EQ(h.app->prefs.crosshair, Crosshair::Small);
    // Restoring the colours takes the palette's defaults, visibility untouched.
    h.app->design_view.layer_displays[0].color = {1, 0, 1, 1};
    h.app->design_view.layer_displays[0].visible = false;
    h.app->menu_action(h.ui, "view.restore_colours");
    EXPECT_NE(h.app->design_view.layer_displays[0].color, (Rgba{1, 0, 1, 1}));
    EXPECT_FALSE(h.app->design_view.layer_displays[0].visible);
    h.app->menu_action(h.ui, "file.rename");
    EXPECT_EQ(h.app->name_input, h.app->open_design->name);
    EXPECT_EQ(h.app->dialog, Dialog(DialogKind::RenameProject));
    h.app->menu_action(h.ui, "help.licence");
    EXPECT_EQ(h.app->dialog, Dialog::legal(LegalPage::Eula));
    h.app->menu_action(h.ui, "help.palette");
    EXPECT_TRUE(h.app->palette_state.palette_open);
}

TEST(Menus, CloseWithUnsavedChangesWarnsOnceThenDiscards) {
    Harness h;
    engine::OpenDesign project = test::open_design_ok(two_step_design());
    project.saved = true; // opened from a project file
    h.open(std::move(project));
    h.app->project_path = "/p/board.tarvekpp";
    h.edit();
    EXPECT_EQ(h.app->saved_mark_text(), "\uE349 unsaved");

    h.app->menu_action(h.ui, "file.close");
    EXPECT_EQ(h.toast(), "The review has unsaved changes: save it or close again to discard");
    ASSERT_TRUE(h.app->open_design);
    // The warning leaves the changes marked: the project never reads "saved" after edits.
    EXPECT_TRUE(h.app->open_design->unsaved);
    EXPECT_EQ(h.app->saved_mark_text(), "\uE349 unsaved");
    h.frame();
    EXPECT_EQ(h.app->window_title, "• renamed — Tarvek++");

    // An edit in between takes the warning back: the next Close warns again.
    h.app->toast.value.reset();
    h.edit();
    h.app->menu_action(h.ui, "file.close");
    EXPECT_TRUE(h.app->open_design);
    EXPECT_FALSE(h.toast().empty());

    // The second Close in a row discards.
    h.app->menu_action(h.ui, "file.close");
    EXPECT_FALSE(h.app->open_design);
    EXPECT_TRUE(h.app->design_view.layer_displays.empty());
    EXPECT_FALSE(h.app->project_path);
    EXPECT_EQ(h.app->saved_mark_text(), std::nullopt);

    // A design without changes closes at once; the next design starts without a warning.
    h.open(test::open_design_ok(two_step_design()));
    EXPECT_FALSE(h.app->close_warned);
    h.app->menu_action(h.ui, "file.close");
    EXPECT_FALSE(h.app->open_design);
}

TEST(Menus, ExitAsksAboutUnsavedChanges) {
    Harness h;
    h.open(test::open_design_ok(two_step_design()));
    h.edit();
    h.app->menu_action(h.ui, "file.exit");
    EXPECT_EQ(h.app->dialog, Dialog(DialogKind::ConfirmClose));
    EXPECT_FALSE(h.ui.commands().close);
}

TEST(Menus, AMenuOpensFromItsTitleAndFollowsThePointer) {
    // The titles sit at the same places in points on a dense screen.
    for (const float ppp : {1.0f, 2.0f}) {
        SCOPED_TRACE(ppp);
        Harness h(nullptr, ppp);
        h.open(test::open_design_ok(two_step_design()));
        // With a design: logo, sidebar toggle and separator, then "File" from x = 147 and "View" after it.
        constexpr float kFileX = 165, kViewX = 215, kHelpX = 305, kTitleY = 23;
        const ImGuiID file = bar_menu_id("File"), view = bar_menu_id("View");
        h.click(kFileX, kTitleY);
        h.frame();
        EXPECT_TRUE(ImGui::IsPopupOpen(file, ImGuiPopupFlags_None));
        ui::FrameInput move;
        move.move(kViewX, kTitleY);
        h.frame(move);
        h.frame();
        EXPECT_FALSE(ImGui::IsPopupOpen(file, ImGuiPopupFlags_None));
        EXPECT_TRUE(ImGui::IsPopupOpen(view, ImGuiPopupFlags_None));
        // A click on another title opens that menu; a click on the open menu's title shuts it.
        h.click(kFileX, kTitleY);
        h.frame();
        EXPECT_TRUE(ImGui::IsPopupOpen(file, ImGuiPopupFlags_None));
        h.click(kFileX, kTitleY);
        h.frame();
        EXPECT_FALSE(ImGui::IsPopupOpen(file, ImGuiPopupFlags_None));
        // A click on the board closes an open menu.
        h.click(kViewX, kTitleY);
        h.frame();
        EXPECT_TRUE(ImGui::IsPopupOpen(view, ImGuiPopupFlags_None));
        h.click(600, 400);
        EXPECT_FALSE(ImGui::IsPopupOpen(view, ImGuiPopupFlags_None));
        // The last title, after the others' widths.
        h.click(kHelpX, kTitleY);
        h.frame();
        EXPECT_TRUE(ImGui::IsPopupOpen(bar_menu_id("Help"), ImGuiPopupFlags_None));
    }
}

// Escape closes an open menu (and only that); the view keys leave the board alone behind an open menu;
// the click after an Escape lands.
TEST(Menus, EscapeClosesAMenuAndTheViewKeysWaitForIt) {
    Harness h;
    h.open(test::open_design_ok(two_step_design()));
    constexpr float kFileX = 165, kTitleY = 23;
    const ImGuiID file = bar_menu_id("File");
    h.app->board_tools.selected_comment = "c1"; // what a stray Escape would clear
    h.click(kFileX, kTitleY);
    h.frame();
    ASSERT_TRUE(ImGui::IsPopupOpen(file, ImGuiPopupFlags_None));
    const FillSettings fills = h.app->design_view.fills;
    const Units units = h.app->prefs.units;
    for (ui::Key k : {ui::Key::H, ui::Key::O, ui::Key::U, ui::Key::Num2})
        h.frame(ui::FrameInput{}.tap(k));
    EXPECT_EQ(h.app->design_view.fills.style, fills.style);
    EXPECT_EQ(h.app->design_view.fills.see_through, fills.see_through);
    EXPECT_EQ(h.app->prefs.units, units);
    EXPECT_FALSE(h.app->prefs.overlays.pin_numbers);
    EXPECT_TRUE(ImGui::IsPopupOpen(file, ImGuiPopupFlags_None));
    h.frame(ui::FrameInput{}.tap(ui::Key::Escape));
    h.frame();
    EXPECT_FALSE(ImGui::IsPopupOpen(file, ImGuiPopupFlags_None));
    EXPECT_EQ(h.app->board_tools.selected_comment, "c1"); // the Escape was the menu's
    // The next click lands: on the theme switch at the bar's right end.
    const bool dark = ui::current_theme(h.ui) == ui::Theme::Dark;
    const ui::testing::TextRun* toggle = ui::testing::find_run(h.ui, dark ? "\uE17C" : "\uE122");
    ASSERT_NE(toggle, nullptr);
    h.click(toggle->centre().x, toggle->centre().y);
    EXPECT_NE(ui::current_theme(h.ui) == ui::Theme::Dark, dark);
    // And the view keys work again.
    h.frame(ui::FrameInput{}.tap(ui::Key::O));
    EXPECT_NE(h.app->design_view.fills.see_through, fills.see_through);
}

// The project's title at the bar's right end opens the rename dialog with the name to edit.
TEST(Menus, TheTitleRenamesTheProject) {
    Harness h;
    h.open(test::open_design_ok(two_step_design()));
    const ui::testing::TextRun* title =
        ui::testing::find_run(h.ui, project_title_text(h.app->open_design->name));
    ASSERT_NE(title, nullptr);
    h.click(title->centre().x, title->centre().y);
    EXPECT_EQ(h.app->dialog, Dialog(DialogKind::RenameProject));
    EXPECT_EQ(h.app->name_input, h.app->open_design->name);
}

TEST(Menus, ASwitchedStepKeepsTheReview) {
    Harness h;
    h.open(test::open_design_ok(two_step_design()));
    h.edit();
    h.app->switch_step(h.ui, "PANEL");
    ASSERT_TRUE(h.app->pending_design);
    EXPECT_EQ(h.app->pending_design->purpose, JobPurpose::StepSwitch);
    ASSERT_TRUE(h.frames_until([&] { return !h.app->pending_design; }));
    EXPECT_EQ(h.app->open_design->design.board.step_name, "PANEL");
    EXPECT_EQ(h.app->open_design->name, "renamed");
    EXPECT_TRUE(h.app->open_design->unsaved);
    EXPECT_EQ(h.toast(), "Showing step PANEL");
}

// A damaged model file added from the File menu: the window stays, with the design and its unsaved
// review, and says why the model could not be read.
TEST(Menus, ADamagedModelIsReportedAndTheWindowStays) {
    Harness h;
    testing::FakeChooser chooser;
    std::string t = (std::filesystem::temp_directory_path() / "tarvek-model-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(t.data());
    const std::filesystem::path damaged = dir / "damaged.step";
    // Cut off inside its data section, in the middle of a face.
    std::ofstream(damaged, std::ios::binary)
        << "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n"
           "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=ADVANCED_FACE('',(#3,";
    h.open(test::open_design_ok(two_step_design()));
    h.edit();
    chooser.answers = {damaged};
    h.click(165, 23); // "File"
    h.frame();
    const ui::testing::TextRun* row = ui::testing::find_run(h.ui, "Add 3D model (STEP)\u2026");
    ASSERT_TRUE(row);
    h.click(row->centre().x, row->centre().y);
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].title, "Add 3D model");
    ASSERT_TRUE(h.frames_until([&] { return !h.app->pending_model; }));
    h.frame();
    const std::string text =
        "Could not read the 3D model: damaged.step: no solids that could be drawn (0 parts "
        "(0 solids), 0 of 0 faces, 0 triangles)";
    EXPECT_EQ(h.toast(), text);
    EXPECT_TRUE(ui::testing::find_run(h.ui, text));
    ASSERT_TRUE(h.app->open_design);
    EXPECT_FALSE(h.app->open_design->model);
    EXPECT_EQ(h.app->open_design->name, "renamed");
    EXPECT_TRUE(h.app->open_design->unsaved);
    EXPECT_FALSE(h.ui.commands().close);
    std::filesystem::remove_all(dir);
}

TEST(Menus, AFailedStepSwitchLeavesNothingForTheNextOpen) {
    Harness h;
    const test::DesignBuilder b = two_step_design();
    h.open(test::open_design_ok(b));
    h.edit();
    h.app->switch_step(h.ui, "GHOST");
    ASSERT_TRUE(h.frames_until([&] { return !h.app->pending_design; }));
    EXPECT_FALSE(h.toast().empty()); // told over the open design
    EXPECT_FALSE(h.app->open_error.has_value());
    EXPECT_EQ(h.app->open_design->design.board.step_name, "PCB");
    EXPECT_EQ(h.app->open_design->name, "renamed");

    // The next open is a plain open: the old review does not travel into it (once the close question
    // is answered "Don't save").
    TempDesign folder(b);
    h.app->open_path(h.ui, folder.dir);
    ASSERT_TRUE(h.frames_until([&] { return !h.app->pending_design; }));
    EXPECT_EQ(h.app->dialog, DialogKind::ConfirmOpen);
    h.app->install_held_open(h.ui);
    EXPECT_NE(h.app->open_design->name, "renamed");
    EXPECT_FALSE(h.app->open_design->unsaved);

    // A switch still running when its design is closed is dropped with it.
    h.app->switch_step(h.ui, "PANEL");
    h.app->menu_action(h.ui, "file.close");
    EXPECT_FALSE(h.app->pending_design);
    for (int i = 0; i < 50 && h.app->jobs->read_main_progress(); ++i) {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    h.frame();
    EXPECT_FALSE(h.app->open_design);
}

TEST(TopBar, ProjectTitleShortensPastFortyCharacters) {
    const std::string forty(40, 'a');
    EXPECT_EQ(project_title_text(forty), forty);
    EXPECT_EQ(project_title_text(forty + "b"), std::string(38, 'a') + "…");
    EXPECT_EQ(project_title_text(""), "");
    // Characters, not bytes: 41 two-byte letters keep 38 of them whole.
    std::string umlauts;
    for (int i = 0; i < 41; ++i)
        umlauts += "ü";
    EXPECT_EQ(project_title_text(umlauts), umlauts.substr(0, 38 * 2) + "…");
    EXPECT_EQ(project_title_text(umlauts.substr(0, 80)), umlauts.substr(0, 80));
}

TEST(TopBar, StepRowsFoldAsciiCase) {
    EXPECT_TRUE(step_row_selected("PCB", "pcb"));
    EXPECT_TRUE(step_row_selected("pcb", "PCB"));
    EXPECT_FALSE(step_row_selected("PCB1", "pcb"));
    EXPECT_FALSE(step_row_selected("ÄB", "äb")); // only A to Z fold

    ui::testing::UiHarness u;
    const std::vector<std::string> names{"PCB", "pcb", "PANEL"};
    std::optional<std::string> chosen;
    auto body = [&] { step_rows(names, "Pcb", chosen); };
    u.frame(body);
    const float row = ImGui::GetTextLineHeightWithSpacing();
    u.click(10, row * 0.5f, body); // "PCB" looks selected: nothing happens
    EXPECT_FALSE(chosen);
    u.click(10, row * 2.5f, body);
    EXPECT_EQ(chosen, "PANEL");
}

TEST(TopBar, ThemeToggleSwitchesBetweenLightAndDark) {
    Harness h;
    h.app->prefs.theme = ThemeChoice::System;
    ui::set_theme_choice(h.ui, ThemeChoice::System);
    h.ui.set_system_theme(ui::Theme::Dark);
    h.app->toggle_theme(h.ui);
    EXPECT_EQ(h.app->prefs.theme, ThemeChoice::Light);
    EXPECT_EQ(ui::current_theme(h.ui), ui::Theme::Light);
    h.app->toggle_theme(h.ui);
    EXPECT_EQ(h.app->prefs.theme, ThemeChoice::Dark);
}

// The top bar's bottom line runs the whole width of the window, in the border colour of both themes.
TEST(TopBar, BottomLineSpansTheWindow) {
    Harness h;
    for (const ThemeChoice theme : {ThemeChoice::Light, ThemeChoice::Dark}) {
        ui::set_theme_choice(h.ui, theme);
        h.frame();
        const ImU32 border = ui::to_imgui(ui::theme_colors(h.ui).border);
        float x0 = 1e9f, x1 = -1e9f;
        ImDrawData* dd = h.ui.draw_data();
        for (int n = 0; dd && n < dd->CmdListsCount; ++n)
            for (const ImDrawVert& v : dd->CmdLists[n]->VtxBuffer) {
                if (v.col == border && std::abs(v.pos.y - 46.0f) <= 2.0f)
                    x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x);
            }
        EXPECT_LE(x0, 0.5f) << enum_word(theme);
        EXPECT_GE(x1, h.ui.screen_size().x - 0.5f) << enum_word(theme);
    }
}

TEST(StatusStrip, Texts) {
    EXPECT_EQ(pointer_text(1'000'000, -2'540'000, Units::Mm), "X 1.000 mm   Y -2.540 mm");
    EXPECT_EQ(pointer_text(1'000'000, 0, Units::Mil), "X 39.37 mil   Y 0.00 mil");
    EXPECT_EQ(version_text_line(),
              "Tarvek++ 2.1.3 · ODB++ Viewer & Reviewer - Developed by the Tarvek++ developers");

    const ui::ThemeColors& c = ui::kDarkColors;
    struct Case {
        std::uint64_t errors, warnings;
        ui::Rgba color;
        const char* text; // a count of 1 takes the singular
    };
    for (const Case& k : {Case{0, 0, ui::rgb(0x10B981), "0 errors · 0 warnings"},
                          Case{0, 1, ui::rgb(0xF59E0B), "0 errors · 1 warning"},
                          Case{1, 0, c.destructive, "1 error · 0 warnings"},
                          Case{2, 5, c.destructive, "2 errors · 5 warnings"}}) {
        odb::Diagnostics list;
        for (std::uint64_t i = 0; i < k.errors; ++i)
            list.push_back(odb::Diagnostic::make(odb::DiagnosticLevel::Error, "x.y", "f", std::nullopt, "e"));
        for (std::uint64_t i = 0; i < k.warnings; ++i)
            list.push_back(
                odb::Diagnostic::make(odb::DiagnosticLevel::Warning, "x.y", "f", std::nullopt, "w"));
        list.push_back(odb::Diagnostic::make(odb::DiagnosticLevel::Note, "x.y", "f", std::nullopt, "n"));
        const ReaderCounts n = reader_counts(list);
        EXPECT_EQ(n.errors, k.errors);
        EXPECT_EQ(n.warnings, k.warnings);
        EXPECT_EQ(reader_counts_color(n, c), k.color);
        EXPECT_EQ(reader_counts_text(n), fmt::format("\uE193 {}", k.text));
    }
}

TEST(StatusStrip, UnitsAndCountsButtons) {
    Harness h;
    // Without a design the unit switch stands at the right end.
    h.click(1000 - 8 - 6, 700 - 13);
    EXPECT_EQ(h.app->prefs.units, Units::Mil);
    h.click(1000 - 8 - 6, 700 - 13);
    EXPECT_EQ(h.app->prefs.units, Units::Mm);
    // With a design the reader's counts stand left of it and show the messages.
    h.open(test::open_design_ok(two_step_design()));
    h.click(1000 - 8 - 30 - 14 - 40, 700 - 13);
    EXPECT_TRUE(h.app->messages_open);
    // A current layer beyond the list hides the layer label instead of failing.
    h.app->design_view.current_layer = 99;
    h.frame();
}

TEST(Updater, StartUpRecordsTheVersionAndToastsAnUpdate) {
    Storage storage;
    storage.set("tarvekpp.prefs", "(updates:(last_run_version:Some(\" v2.0.9\")))");
    Harness h(&storage);
    // The older version as it was stored; the running one recorded from now on.
    EXPECT_EQ(h.toast(), "Updated from  v2.0.9 to 2.1.3");
    EXPECT_EQ(h.app->prefs.updates.last_run_version, "2.1.3");
    EXPECT_TRUE(h.app->update_state.program.has_value());
    Storage fresh;
    Harness first(&fresh);
    EXPECT_TRUE(first.toast().empty());
    EXPECT_EQ(first.app->prefs.updates.last_run_version, "2.1.3");
}

TEST(Updater, RestartNeedsTheProgramsPath) {
    Harness h;
    h.app->update_state.program.reset();
    h.app->restart_requested = true;
    h.app->restart_after_update(h.ui);
    EXPECT_EQ(
        h.toast(),
        "Could not install the update (the program's path is not known). The program was left as it was.");
    EXPECT_FALSE(h.ui.commands().close);
    EXPECT_FALSE(h.app->restart_requested);
    // Without a restart asked for, the window just closes.
    h.app->restart_after_update(h.ui);
    EXPECT_TRUE(h.ui.commands().close);
}

} // namespace
} // namespace tarvek::app
