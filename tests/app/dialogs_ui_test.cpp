// Whole App frames of the modal dialogs, the preferences window and saving: the dialog transitions,
// Escape and the backdrop, the name dialogs, the settings search, and a save that fails or succeeds.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/dialogs/welcome.h"
#include "app/save.h"
#include "base/text.h"
#include "fake_chooser.h"
#include "panel_frames.h"
#include "support/design_builder.h"
#include "support/open_design.h"
#include "ui/drawn_text.h"
#include "ui/retro/retro.h"
#include "ui/theme.h"
#include "ui/ui_harness.h"

namespace tarvek::app {
namespace {

namespace fs = std::filesystem;
using ui::testing::find_run;

engine::OpenDesign small_design() {
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"}, {{"TOP"}, {"BOTTOM"}});
    b.step_header("pcb");
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 20\nOS 0 20\nOS 0 0\nOE\nSE\n");
    engine::OpenDesign d = test::open_design_ok(b);
    d.name = "board";
    return d;
}

} // namespace
// The dialogs need a taller screen; their texts are looked for between the bars.
struct Frames : testing::Frames {
    Frames() : testing::Frames({1200, 800}) {}
    void open(Dialog d) {
        app->dialog = d;
        frame();
        frame(); // windows that just appeared settle their size
    }
    // Clicks the centre of a text drawn in the last frame.
    // Texts of the bars (the status strip's update panel) are not the dialog's.
    bool click_text(std::string_view text) {
        const ui::testing::TextRun* r = nullptr;
        static std::vector<ui::testing::TextRun> runs;
        runs = ui::testing::drawn_texts(ui);
        for (const auto& run : runs)
            if (run.text == text && run.centre().y > 50 && run.centre().y < ui.screen_size().y - 30) r = &run;
        if (!r) return false;
        const ImVec2 c = r->centre();
        frame(ui::FrameInput{}.click(c.x, c.y));
        frame(); // the release, which clicks
        frame(); // a window that appeared lays itself out
        frame();
        return true;
    }
    bool shows(std::string_view text) const { return find_run(ui, text) != nullptr; }
    void install(engine::OpenDesign d) {
        app->open_design = std::make_unique<engine::OpenDesign>(std::move(d));
        app->project_path.reset();
    }
};

namespace {
TEST(Dialogs, AboutAndLicenceWindowsLeadToEachOther) {
    Frames f;
    f.open(DialogKind::About);
    EXPECT_TRUE(f.shows("Licence agreement"));
    ASSERT_TRUE(f.click_text("Third-party licences"));
    EXPECT_EQ(f.app->dialog, Dialog::legal(LegalPage::Notices));
    f.frame();
    ASSERT_TRUE(f.click_text("Back"));
    EXPECT_EQ(f.app->dialog, DialogKind::About);
    f.frame();
    ASSERT_TRUE(f.click_text("Licence agreement"));
    EXPECT_EQ(f.app->dialog, Dialog::legal(LegalPage::Eula));
    f.frame();
    EXPECT_TRUE(f.shows("TARVEK++ LICENCE AGREEMENT"));
    ASSERT_TRUE(f.click_text("Close"));
    EXPECT_FALSE(f.app->dialog);
    // Back leads to the about box also when the window was opened on its own.
    f.open(Dialog::legal(LegalPage::Notices));
    ASSERT_TRUE(f.click_text("Back"));
    EXPECT_EQ(f.app->dialog, DialogKind::About);
}

TEST(Dialogs, EscapeClosesEveryDialogAndIsUsedUp) {
    Frames f;
    f.install(small_design());
    const Dialog all[] = {Dialog::author(AfterName::Nothing),
                          DialogKind::RenameProject,
                          DialogKind::About,
                          Dialog::legal(LegalPage::Eula),
                          DialogKind::Preferences,
                          DialogKind::Shortcuts,
                          DialogKind::ConfirmClose};
    for (const Dialog& d : all) {
        f.open(d);
        ASSERT_EQ(f.app->dialog, d) << dialog_debug_text(d);
        f.frame(ui::FrameInput{}.tap(ui::Key::Escape));
        EXPECT_FALSE(f.app->dialog) << dialog_debug_text(d);
        // Nothing after the dialog saw the press.
        for (const ui::InputEvent& e : f.ui.input().events)
            EXPECT_FALSE(e.kind == ui::InputEvent::Kind::Key && e.key == ui::Key::Escape && e.down);
    }
    // A click beside the dialog closes it; a click inside does not.
    f.open(DialogKind::Shortcuts);
    ASSERT_TRUE(f.shows("Keyboard and mouse"));
    f.click_text("Fit board");
    EXPECT_EQ(f.app->dialog, DialogKind::Shortcuts);
    f.frame(ui::FrameInput{}.click(5, 300));
    f.frame();
    EXPECT_FALSE(f.app->dialog);
    EXPECT_EQ(dialog_debug_text(Dialog::author(AfterName::SubmitDraft)), "Author { next: SubmitDraft }");
    EXPECT_EQ(dialog_debug_text(Dialog::legal(LegalPage::Notices)), "Legal(Notices)");
}

// A look that draws its own title bars draws them in the dialog's 20-point margin: inside the window.
TEST(Dialogs, ALooksTitleBarLiesInsideTheDialog) {
    Frames f;
    ui::retro::set_retro(f.ui, true);
    f.open(DialogKind::Shortcuts);
    const ui::testing::TextRun* title = f.find("Keyboard and mouse");
    ASSERT_TRUE(title);
    f.ui.make_current();
    const ImGuiWindow* w = ImGui::FindWindowByName("dialog-Shortcuts");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->WindowPadding.x, 20.0f);
    EXPECT_GT(title->min.y, w->Pos.y);
    EXPECT_LT(title->max.y, w->Pos.y + 20.0f);
    ui::retro::set_retro(f.ui, false);
}

std::optional<ui::testing::TextRun> opt(const ui::testing::TextRun* r) {
    return r ? std::optional<ui::testing::TextRun>(*r) : std::nullopt;
}

// The welcome card's title bar under such a look lies in the card's own margin, inside the card: its
// text starts a few points right of the card's left edge, which lies one margin left of the text under it.
TEST(Dialogs, ALooksWelcomeTitleBarLiesInsideTheCard) {
    Frames f;
    ui::retro::set_retro(f.ui, true);
    f.frame();
    f.frame();
    // Copies: each look-up reuses the runs of the last.
    const std::optional<ui::testing::TextRun> title = opt(f.find("Welcome to Tarvek++"));
    const std::optional<ui::testing::TextRun> maker =
        opt(f.find("ODB++ Viewer & Reviewer - Developed by the Tarvek++ developers"));
    ui::retro::set_retro(f.ui, false);
    ASSERT_TRUE(title && maker);
    const ui::FrameStyle card = *ui::retro::retro_look().popup_frame(ui::retro::kRetroLight);
    EXPECT_GE(title->min.x, maker->min.x - card.inner.left + 3); // the bar lies 3 points inside
}

TEST(Dialogs, RestartAsksAboutUnsavedChangesAndCancelDropsIt) {
    Frames f;
    f.app->update_state.config.base_url = "https://127.0.0.1/updates";
    f.app->update_state.config.keys = {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="};
    f.app->update_state.status = update::StatusInstalled{};
    f.app->update_state.program = "/bin/true"; // what the restart starts: never the test itself
    f.install(small_design());
    f.app->open_design->unsaved = true;
    f.open(DialogKind::About);
    ASSERT_TRUE(f.click_text("Restart now"));
    EXPECT_EQ(f.app->dialog, DialogKind::ConfirmClose);
    EXPECT_TRUE(f.app->restart_requested);
    f.frame();
    ASSERT_TRUE(f.click_text("Cancel"));
    EXPECT_FALSE(f.app->dialog);
    EXPECT_FALSE(f.app->restart_requested); // a later close of the window does not restart
    EXPECT_FALSE(f.ui.commands().close);
    // From the preferences with nothing unsaved, the restart goes ahead at once and the window closes.
    f.app->open_design->unsaved = false;
    f.app->settings_search = {"", 4};
    f.open(DialogKind::Preferences);
    ASSERT_TRUE(f.click_text("Restart now"));
    EXPECT_TRUE(f.ui.commands().close);
    EXPECT_TRUE(f.app->close_allowed);
}

TEST(Dialogs, NameDialogsTrimStoreAndRename) {
    Frames f;
    f.install(small_design());
    f.app->name_input = "   ";
    f.open(Dialog::author(AfterName::SubmitDraft));
    f.app->post_after_author = true;
    f.frame(ui::FrameInput{}.tap(ui::Key::Enter));
    EXPECT_EQ(f.app->dialog, Dialog::author(AfterName::SubmitDraft)); // spaces only: Save is disabled
    f.click_text("Save");
    EXPECT_TRUE(f.app->dialog);
    ASSERT_TRUE(f.click_text("Cancel"));
    EXPECT_FALSE(f.app->dialog);
    EXPECT_EQ(f.app->prefs.author, "");
    EXPECT_FALSE(f.app->post_after_author); // the waiting comment is not posted

    f.app->name_input.clear();
    f.open(Dialog::author(AfterName::Nothing));
    f.frame(ui::FrameInput{}.text("  Ann Lee "));
    f.frame(ui::FrameInput{}.tap(ui::Key::Enter));
    EXPECT_FALSE(f.app->dialog);
    EXPECT_EQ(f.app->prefs.author, "Ann Lee");

    // Renaming to blanks is refused by the engine: a toast, the old name, the dialog closed.
    f.app->name_input = "  ";
    f.open(DialogKind::RenameProject);
    f.frame(ui::FrameInput{}.tap(ui::Key::Enter));
    EXPECT_FALSE(f.app->dialog);
    ASSERT_TRUE(f.app->toast.value);
    EXPECT_EQ(f.app->toast.value->first, "the project name is empty");
    EXPECT_EQ(f.app->open_design->name, "board");
    f.app->name_input = " Main board ";
    f.open(DialogKind::RenameProject);
    ASSERT_TRUE(f.click_text("Rename"));
    EXPECT_EQ(f.app->open_design->name, "Main board");
}

// "Check for updates…" in a build without an update service says so in the about box it opens; the
// about box opened on its own shows the version alone.
TEST(Dialogs, CheckForUpdatesWithoutAServiceSaysSo) {
    Frames f;
    ASSERT_FALSE(update::updates_set_up(f.app->update_state.config));
    const std::string text = "Version 2.1.3. Updates are not set up in this build.";
    f.app->run_command_id(f.ui, "shell.updates");
    f.frame();
    f.frame();
    EXPECT_EQ(f.app->dialog, DialogKind::About);
    EXPECT_TRUE(f.shows(text));
    f.frame(ui::FrameInput{}.tap(ui::Key::Escape));
    f.open(DialogKind::About);
    EXPECT_FALSE(f.shows(text));
    EXPECT_TRUE(f.shows("Version 2.1.3"));
}

// Long texts wrap inside their windows: the "D" row of the keyboard help and the pictures' hint in the
// settings show whole, every line within the dialog.
TEST(Dialogs, LongTextsWrapInsideTheirWindows) {
    struct Case {
        Dialog dialog;
        std::size_t group;
        float width;
        std::string text;
    };
    const Case cases[] = {
        {DialogKind::Shortcuts, 0, 460,
         "3D view of the board's model (drag: rotate \u00B7 right-drag: pan \u00B7 scroll: zoom)"},
        {DialogKind::Preferences, 2, 720,
         "Copy as a picture \u203A Standard size: what the view shows, at this size, whatever the size of "
         "the "
         "window. The view is not refitted, so highlights and zoom stay."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Frames f;
        f.app->settings_search = {"", c.group};
        f.open(c.dialog);
        f.frame();
        const float right = f.ui.screen_size().x / 2 + c.width / 2;
        std::string joined;
        for (const ui::testing::TextRun& r : ui::testing::drawn_texts(f.ui)) {
            joined += r.text + " ";
            // The lines of the text: each one within the dialog.
            if (r.text.size() > 4 && c.text.find(r.text) != std::string::npos) {
                EXPECT_LE(r.max.x, right + 1.0f) << r.text;
            }
        }
        EXPECT_NE(joined.find(c.text), std::string::npos) << joined;
    }
}

// The author dialog's Save is drawn faded while the name is blank, and at full strength once it is not.
TEST(Dialogs, AuthorSaveLooksDisabledWithABlankName) {
    Frames f;
    f.app->name_input = "  ";
    f.open(Dialog::author(AfterName::Nothing));
    auto alpha = [&] {
        const ui::testing::TextRun* save = f.find("Save");
        return save ? int(save->col >> IM_COL32_A_SHIFT & 0xFF) : -1;
    };
    EXPECT_GT(alpha(), 0);
    EXPECT_LT(alpha(), 200);
    f.frame(ui::FrameInput{}.text("Ann"));
    f.frame();
    EXPECT_EQ(alpha(), 255);
}

TEST(Preferences, WordSearchFindsSectionsAcrossGroups) {
    struct Case {
        const char* query;
        std::vector<std::string> headings; // shown, in order
        bool none = false;                 // "No settings match"
    };
    const Case cases[] = {
        {"pixel", {"Appearance \u203A Retro mode"}},
        {"Pixel  BEVEL", {"Appearance \u203A Retro mode"}},
        {"copy picture", {"Pictures \u203A Standard size", "Pictures \u203A Logo on pictures"}},
        {"board",
         {"Board \u203A Negative layers", "Board \u203A Net names", "Pictures \u203A Standard size",
          "Pictures \u203A Logo on pictures"}},
        {"colours", {"Appearance \u203A Theme", "Appearance \u203A Layer colours"}},
        {"pixel board", {}, true},
        {"   ", {"Theme", "Retro mode", "Layer colours"}}, // blanks only: browsing the chosen group
    };
    Frames f;
    for (const Case& c : cases) {
        f.app->settings_search = {c.query, 0};
        f.open(DialogKind::Preferences);
        std::vector<std::string> shown;
        for (const auto& run : ui::testing::drawn_texts(f.ui))
            for (const char* h : {"Appearance \u203A Retro mode", "Pictures \u203A Standard size",
                                  "Pictures \u203A Logo on pictures", "Board \u203A Negative layers",
                                  "Board \u203A Net names", "Appearance \u203A Theme",
                                  "Appearance \u203A Layer colours", "Theme", "Retro mode", "Layer colours"})
                if (run.text == h) shown.push_back(h);
        EXPECT_EQ(shown, c.headings) << c.query;
        EXPECT_EQ(f.shows(fmt::format("No settings match \u201C{}\u201D.", trim_unicode(c.query))), c.none)
            << c.query;
        f.app->dialog.reset();
        f.frame();
    }
    // The search outlives the window; a click on a group ends it.
    f.app->settings_search = {"copy", 0};
    f.open(DialogKind::Preferences);
    ASSERT_TRUE(f.click_text("Review"));
    EXPECT_EQ(f.app->settings_search.text, "");
    EXPECT_EQ(f.app->settings_search.group, 3u);
    f.frame();
    EXPECT_TRUE(f.shows("Shown with your comments."));
}

TEST(Preferences, PaletteRecoloursTheOpenDesignsLayers) {
    Frames f;
    f.app->restore_view_setup(small_design());
    ASSERT_FALSE(f.app->design_view.layer_displays.empty());
    f.app->design_view.layer_displays[0].color = {1, 0, 1, 1}; // picked by hand
    f.app->design_view.layer_displays[0].visible = false;
    f.app->settings_search = {"palette", 0};
    f.open(DialogKind::Preferences);
    ASSERT_TRUE(f.click_text("Classic"));
    EXPECT_EQ(f.app->prefs.palette, Palette::Classic);
    const auto classic = default_layer_colours(Palette::Classic, f.app->open_design->design.layer_styles);
    EXPECT_EQ(f.app->design_view.layer_displays[0].color, classic[0]);
    EXPECT_FALSE(f.app->design_view.layer_displays[0].visible);
}

using testing::FakeChooser;

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Saving, SaveAsksOnceWritesAtomicallyAndAFailureKeepsTheOldFile) {
    Frames f;
    FakeChooser chooser;
    std::string t = (fs::temp_directory_path() / "tarvek-save-XXXXXX").string();
    const fs::path dir = ::mkdtemp(t.data());
    const fs::path target = dir / "review.tarvekpp";
    f.app->restore_view_setup(small_design());
    ASSERT_TRUE(f.app->edit_review(f.ui, engine::edit::RenameProject{"Main: board"}));
    f.frame();
    EXPECT_EQ(f.ui.commands().title, "\u2022 Main: board \u2014 Tarvek++");

    // The first save asks, suggesting the project's name.
    chooser.answers = {target};
    EXPECT_TRUE(f.app->save_project_dialog(f.ui, false));
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].title, "Save project");
    EXPECT_EQ(chooser.asked[0].suggested_name, "Main_ board.tarvekpp");
    EXPECT_EQ(f.app->project_path, target);
    EXPECT_FALSE(f.app->open_design->unsaved);
    EXPECT_TRUE(f.app->open_design->saved);
    EXPECT_GT(f.app->open_design->created_ms, 0);
    EXPECT_EQ(f.app->toast.value->first, "Saved review.tarvekpp");
    f.frame();
    EXPECT_EQ(f.ui.commands().title, "Main: board \u2014 Tarvek++");
    const std::string first = read_all(target);
    ASSERT_GT(first.size(), 100u);

    // Then Save writes there without asking; Save as asks, and a cancel changes nothing.
    ASSERT_TRUE(f.app->edit_review(f.ui, engine::edit::RenameProject{"Second"}));
    EXPECT_TRUE(f.app->save_project_dialog(f.ui, false));
    EXPECT_EQ(chooser.asked.size(), 1u);
    ASSERT_TRUE(f.app->edit_review(f.ui, engine::edit::RenameProject{"Third"}));
    EXPECT_FALSE(f.app->save_project_dialog(f.ui, true));
    EXPECT_EQ(chooser.asked.size(), 2u);
    EXPECT_TRUE(f.app->open_design->unsaved);
    const std::string second = read_all(target);
    EXPECT_NE(second, first);

    // A write that fails half-way (the file size limit) leaves the old file whole and nothing beside it.
    struct rlimit old_limit;
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    small.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = f.app->save_project_dialog(f.ui, false);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(f.app->toast.value->first, fmt::format("Could not save {}: File too large", target.string()));
    EXPECT_EQ(read_all(target), second);
    EXPECT_TRUE(f.app->open_design->unsaved);
    EXPECT_EQ(f.app->project_path, target);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir);
}

// The save dialog holds the frame up: the toast after it, failure or success, shows for its whole
// three seconds once the window draws again.
TEST(Saving, TheToastAfterALongDialogShowsItsWholeTime) {
    const fs::path dir = [] {
        std::string t = (fs::temp_directory_path() / "tarvek-toast-XXXXXX").string();
        return fs::path(::mkdtemp(t.data()));
    }();
    struct Case {
        fs::path answer;
        std::string toast;
    };
    const Case cases[] = {
        {dir / "missing" / "review.tarvekpp", fmt::format("Could not save {}: No such file or directory",
                                                          (dir / "missing" / "review.tarvekpp").string())},
        {dir / "review.tarvekpp", "Saved review.tarvekpp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toast);
        Frames f;
        f.app->restore_view_setup(small_design());
        ASSERT_TRUE(f.app->edit_review(f.ui, engine::edit::RenameProject{"Reviewed"}));
        f.frame();
        set_file_chooser([&](const FileDialogRequest&) -> FileDialogResult {
            f.now += 8.0; // the user takes their time
            return std::optional<fs::path>(c.answer);
        });
        f.frame(ui::FrameInput{}.tap(ui::Key::S, {.ctrl = true, .shift = true}));
        set_file_chooser({});
        const double base = f.now;
        for (double t : {0.1, 1.5, 2.9}) {
            f.now = base + t;
            f.frame();
            ASSERT_TRUE(f.app->toast.value) << t;
            EXPECT_EQ(f.app->toast.value->first, c.toast);
            EXPECT_TRUE(f.shows(c.toast)) << t;
        }
        f.now = base + 3.3;
        f.frame();
        EXPECT_FALSE(f.app->toast.value);
    }
    fs::remove_all(dir);
}

TEST(Welcome, ProgressTextsAndTheCardsWidths) {
    EXPECT_EQ(progress_text({"Opening a.tgz", "Reading layers", 0.5f}),
              "Opening a.tgz \u00B7 Reading layers\u2026");
    EXPECT_EQ(progress_text({"Opening a.tgz", "", 0.5f}), "Opening a.tgz\u2026");
    EXPECT_EQ(percent_text(0.4213f), "42%");
    EXPECT_EQ(percent_text(1.7f), "100%");
    EXPECT_EQ(percent_text(-0.2f), "0%");
    EXPECT_EQ(disclaimer_column_width(100), 120);
    EXPECT_EQ(disclaimer_column_width(400), 368);
    EXPECT_EQ(disclaimer_column_width(2000), 560);

    // A failed open shows its text under the hint until a design is installed.
    Frames f;
    f.app->open_error = "a.tgz: not an ODB++ design";
    f.frame();
    EXPECT_TRUE(f.shows("Open design or project\u2026"));
    EXPECT_TRUE(f.shows("a.tgz: not an ODB++ design"));
    FakeChooser chooser;
    ASSERT_TRUE(f.click_text("Open ODB++ folder\u2026"));
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].kind, FileDialogKind::OpenFolder);
    EXPECT_EQ(chooser.asked[0].title, "Open ODB++ folder");
}

TEST(Welcome, ProgressCardFloatsUnderTheTopBarMainJobFirst) {
    // With a design open, the running jobs show in one card 54 points below the window's top, inside
    // its frame's margin, centred; the main job's record comes first.
    Frames f;
    f.install(small_design());
    JobStateCore& jobs = *f.app->jobs;
    jobs.begin_progress(ProgressSlot::Export, jobs.new_sequence(), "Exporting v.html");
    const std::uint64_t model = jobs.new_sequence();
    jobs.begin_progress(ProgressSlot::Main, model, "Opening b.step (3D model)");
    jobs.update_progress(ProgressSlot::Main, model, "Reading", 0.4213f);
    f.frame();
    f.frame();
    // Copies: each look-up reads the frame's texts afresh.
    auto run = [&](std::string_view text) {
        const ui::testing::TextRun* r = f.find(text);
        return r ? std::optional<ui::testing::TextRun>(*r) : std::nullopt;
    };
    const auto main_text = run("Opening b.step (3D model) \u00B7 Reading\u2026");
    const auto export_text = run("Exporting v.html\u2026");
    const auto percent = run("42%");
    ASSERT_TRUE(main_text && export_text && percent);
    EXPECT_LT(main_text->min.y, export_text->min.y);
    EXPECT_GE(percent->min.y, 54.0f + 10.0f);
    EXPECT_LT(percent->min.y, 54.0f + 40.0f);
    // The 340-point content is centred on the 1200-point window; the bar's text starts 6 points in.
    EXPECT_NEAR(main_text->min.x, 600.0f - 170.0f, 2.0f);
    EXPECT_NEAR(percent->min.x, 600.0f - 170.0f + 6.0f, 2.0f);

    // An installed look frames the card its own way (here with 30-point margins).
    struct WideFrameLook : ui::ThemeOverride {
        std::string_view name() const override { return "wide"; }
        const ui::ThemeColors& colors(bool dark) const override {
            return dark ? ui::kDarkColors : ui::kLightColors;
        }
        std::optional<ui::FrameStyle> popup_frame(const ui::ThemeColors& c) const override {
            ui::FrameStyle frame;
            frame.fill = c.popover;
            frame.inner = ui::Margin::same(30);
            return frame;
        }
    } look;
    ui::set_theme_override(&look);
    f.frame();
    f.frame();
    ui::set_theme_override(nullptr);
    const auto framed = run("Opening b.step (3D model) \u00B7 Reading\u2026");
    ASSERT_TRUE(framed);
    EXPECT_NEAR(framed->min.x, 600.0f - 170.0f, 2.0f);
    EXPECT_NEAR(framed->min.y, main_text->min.y + 20.0f, 2.0f);
}

} // namespace
} // namespace tarvek::app

namespace tarvek::app {
namespace {

using testing::FakeChooser;

// A design with unsaved review work: a comment and a new project name.
void review_work(Frames& f) {
    f.app->restore_view_setup(small_design());
    ASSERT_TRUE(f.app->edit_review(f.ui, engine::edit::RenameProject{"Reviewed"}));
    engine::edit::AddComment add;
    add.body = "Keep me";
    ASSERT_TRUE(f.app->edit_review(f.ui, std::move(add)));
    f.frame();
    ASSERT_TRUE(f.app->open_design->unsaved);
}

// The result of a plain open as its job thread leaves it.
void deliver_open(Frames& f, std::string name) {
    engine::OpenDesign d = small_design();
    d.name = std::move(name);
    f.app->pending_design = PendingJob{JobPurpose::Open, f.app->jobs->new_sequence()};
    f.app->jobs->store_open(
        {JobTag{JobPurpose::Open, std::nullopt, f.app->pending_design->sequence}, std::move(d)});
    f.frame();
    f.frame(); // the question lays itself out
}

fs::path temp_folder() {
    std::string t = (fs::temp_directory_path() / "tarvek-guard-XXXXXX").string();
    return ::mkdtemp(t.data());
}

// Another design replaces one with unsaved changes only once the close question is answered: Cancel
// (or Escape) keeps the review, "Don't save" replaces it, Save saves first, and a save that fails or
// is cancelled keeps it.
TEST(OpenGuard, AnOpenOverUnsavedChangesAsksFirst) {
    const fs::path dir = temp_folder();
    struct Case {
        const char* what;
        std::optional<std::string> click; // none: Escape
        std::vector<std::optional<fs::path>> chooser;
        bool replaced;
        std::string toast_starts;
    };
    const std::vector<Case> cases = {
        {"cancel", "Cancel", {}, false, ""},
        {"escape", std::nullopt, {}, false, ""},
        {"don't save", "Don't save", {}, true, ""},
        {"save", "Save", {dir / "saved.tarvekpp"}, true, "Saved saved.tarvekpp"},
        {"save fails", "Save", {dir / "missing" / "x.tarvekpp"}, false, "Could not save "},
        {"save cancelled", "Save", {std::nullopt}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frames f;
        FakeChooser chooser;
        chooser.answers = c.chooser;
        review_work(f);
        f.app->toast.value.reset();
        deliver_open(f, "other");
        EXPECT_EQ(f.app->dialog, DialogKind::ConfirmOpen);
        EXPECT_TRUE(f.shows("Save changes?"));
        EXPECT_EQ(f.app->open_design->name, "Reviewed"); // nothing replaced while it asks
        if (c.click)
            ASSERT_TRUE(f.click_text(*c.click));
        else
            f.frame(ui::FrameInput{}.tap(ui::Key::Escape));
        f.frame();
        EXPECT_FALSE(f.app->dialog);
        EXPECT_FALSE(f.app->held_open);
        ASSERT_TRUE(f.app->open_design);
        EXPECT_EQ(f.app->open_design->name, c.replaced ? "other" : "Reviewed");
        if (!c.replaced) {
            EXPECT_TRUE(f.app->open_design->unsaved);
            ASSERT_EQ(f.app->open_design->review.comments.size(), 1u);
            EXPECT_EQ(f.app->open_design->review.comments[0].body, "Keep me");
        }
        if (c.toast_starts.empty()) {
            EXPECT_FALSE(f.app->toast.value) << f.app->toast.value->first;
        } else {
            ASSERT_TRUE(f.app->toast.value);
            EXPECT_TRUE(f.app->toast.value->first.starts_with(c.toast_starts)) << f.app->toast.value->first;
        }
    }
    EXPECT_TRUE(fs::exists(dir / "saved.tarvekpp"));
    fs::remove_all(dir);
}

// The real ways in: Ctrl+O and a dropped folder read the design on a job thread, then ask; a clean
// review is replaced without a question, and a design delivered while another dialog is open waits
// for it to close.
TEST(OpenGuard, CtrlOAndDropsAskAndWaitForOtherDialogs) {
    const fs::path dir = temp_folder();
    test::DesignBuilder b = test::minimal_design();
    b.matrix({"PCB"}, {{"TOP"}});
    b.step_header("pcb");
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n");
    for (const auto& [path, text] : b.files()) {
        fs::create_directories((dir / path).parent_path());
        std::ofstream(dir / path, std::ios::binary) << text;
    }
    Frames f;
    FakeChooser chooser;
    review_work(f);
    auto until = [&](auto done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            f.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        f.frame();
        return done();
    };
    chooser.answers = {dir};
    f.frame(ui::FrameInput{}.tap(ui::Key::O, {.ctrl = true}));
    ASSERT_TRUE(until([&] { return f.app->dialog == DialogKind::ConfirmOpen; }));
    EXPECT_TRUE(f.shows("The review has changes that are not saved in a project."));
    ASSERT_TRUE(f.click_text("Cancel"));
    EXPECT_EQ(f.app->open_design->name, "Reviewed");
    EXPECT_EQ(f.app->open_design->review.comments.size(), 1u);

    // A drop while the preferences are open: the question comes once they close.
    f.app->dialog = DialogKind::Preferences;
    f.frame(ui::FrameInput{}.drop(dir.string()));
    ASSERT_TRUE(until([&] { return f.app->held_open.has_value(); }));
    EXPECT_EQ(f.app->dialog, DialogKind::Preferences);
    f.frame(ui::FrameInput{}.tap(ui::Key::Escape));
    f.frame();
    f.frame();
    EXPECT_EQ(f.app->dialog, DialogKind::ConfirmOpen);
    ASSERT_TRUE(f.click_text("Don't save"));
    EXPECT_EQ(f.app->open_design->name, dir.filename().string());
    EXPECT_FALSE(f.app->open_design->unsaved);

    // Nothing unsaved: the next open replaces it at once.
    chooser.answers = {dir};
    f.app->open_dialog(f.ui, false);
    const std::uint64_t generation = f.app->document_generation;
    ASSERT_TRUE(until([&] { return f.app->document_generation != generation; }));
    EXPECT_FALSE(f.app->dialog);
    fs::remove_all(dir);
}

// A failed open while a design is open is a toast naming the file once; the design stays. With no
// design open the welcome card shows it.
TEST(OpenGuard, AFailedOpenIsToldOverTheOpenDesign) {
    const fs::path dir = temp_folder();
    const fs::path bad = dir / "video-truncated.tgz";
    std::ofstream(bad, std::ios::binary)
        << std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) << "abc";
    Frames f;
    auto until = [&](auto done) {
        for (int i = 0; i < 2000 && !done(); ++i) {
            f.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    f.app->open_path(f.ui, bad);
    ASSERT_TRUE(until([&] { return f.app->open_error.has_value(); }));
    const std::string text = *f.app->open_error;
    EXPECT_TRUE(text.starts_with("video-truncated.tgz is damaged (")) << text;
    EXPECT_EQ(text.find(bad.string()), std::string::npos) << text;
    f.frame();
    EXPECT_TRUE(f.shows(text));

    review_work(f);
    f.app->open_error.reset();
    f.app->open_path(f.ui, bad);
    ASSERT_TRUE(until([&] { return f.app->toast.value.has_value() && !f.app->pending_design; }));
    EXPECT_EQ(f.app->toast.value->first, text);
    EXPECT_FALSE(f.app->open_error);
    EXPECT_EQ(f.app->open_design->name, "Reviewed");
    EXPECT_TRUE(f.app->open_design->unsaved);
    fs::remove_all(dir);
}

// A step switch keeps the review, so it asks nothing; the comment being written and the body being
// edited go along with it.
TEST(OpenGuard, AStepSwitchKeepsTheDrafts) {
    Frames f;
    review_work(f);
    PendingComment draft;
    draft.body = "half a thought";
    f.app->board_tools.pending_comment = draft;
    f.app->board_tools.comment_edit =
        CommentEdit{f.app->open_design->review.comments[0].id, "Keep me, edited", true};
    engine::OpenDesign d = small_design();
    f.app->pending_design = PendingJob{JobPurpose::StepSwitch, f.app->jobs->new_sequence()};
    f.app->jobs->store_open(
        {JobTag{JobPurpose::StepSwitch, std::nullopt, f.app->pending_design->sequence}, std::move(d)});
    f.frame();
    EXPECT_FALSE(f.app->dialog);
    EXPECT_EQ(f.app->open_design->name, "Reviewed");
    ASSERT_TRUE(f.app->board_tools.pending_comment);
    EXPECT_EQ(f.app->board_tools.pending_comment->body, "half a thought");
    ASSERT_TRUE(f.app->board_tools.comment_edit);
    EXPECT_EQ(f.app->board_tools.comment_edit->text, "Keep me, edited");
}

} // namespace
} // namespace tarvek::app

// The key help window with the lines the App makes from its command table.
namespace tarvek::ui {
namespace {

using app::key_help_rows;
using testing::UiHarness;

ImVec2 centre(const Response& r) {
    return {(r.min.x + r.max.x) * 0.5f, (r.min.y + r.max.y) * 0.5f};
}

TEST(Dialogs, KeyHelpTableAndEmptyWindow) {
    auto rows = key_help_rows();
    ASSERT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[9].keys, "+ / \u2212");
    EXPECT_EQ(rows[5].description, "Pin 1 indicator: none \u2192 highlight \u2192 dot");
    UiHarness h;
    bool closed = false;
    Response close_rect;
    auto body = [&] {
        closed = keys_window(h.ui, {}) || closed;
        close_rect.min = ImGui::GetItemRectMin();
        close_rect.max = ImGui::GetItemRectMax();
    };
    h.frame(body);
    EXPECT_FALSE(closed);
    h.click(centre(close_rect).x, centre(close_rect).y, body);
    EXPECT_TRUE(closed);
    closed = false;
    h.frame([&] { closed = keys_window(h.ui, key_help_rows()); });
    EXPECT_FALSE(closed);
}

} // namespace
} // namespace tarvek::ui
