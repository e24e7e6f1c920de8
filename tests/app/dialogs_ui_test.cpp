// Whole App frames of the modal dialogs, the preferences window and saving: the dialog transitions,
// Escape and the backdrop, the name dialogs, the settings search, and a save that fails or succeeds.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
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
        app->document = std::make_unique<engine::OpenDesign>(std::move(d));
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
    f.app->document->dirty = true;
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
    f.app->document->dirty = false;
    f.app->settings_search = {"", 4};
    f.open(DialogKind::Preferences);
    ASSERT_TRUE(f.click_text("Restart now"));
    EXPECT_TRUE(f.ui.commands().close);
    EXPECT_TRUE(f.app->close_confirmed);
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
    EXPECT_EQ(f.app->document->name, "board");
    f.app->name_input = " Main board ";
    f.open(DialogKind::RenameProject);
    ASSERT_TRUE(f.click_text("Rename"));
    EXPECT_EQ(f.app->document->name, "Main board");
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
    ASSERT_FALSE(f.app->layer_views.empty());
    f.app->layer_views[0].color = {1, 0, 1, 1}; // picked by hand
    f.app->layer_views[0].visible = false;
    f.app->settings_search = {"palette", 0};
    f.open(DialogKind::Preferences);
    ASSERT_TRUE(f.click_text("Classic"));
    EXPECT_EQ(f.app->prefs.palette, Palette::Classic);
    const auto classic = default_layer_colours(Palette::Classic, f.app->document->design.layer_styles);
    EXPECT_EQ(f.app->layer_views[0].color, classic[0]);
    EXPECT_FALSE(f.app->layer_views[0].visible);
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
    EXPECT_FALSE(f.app->document->dirty);
    EXPECT_TRUE(f.app->document->saved);
    EXPECT_GT(f.app->document->created_ms, 0);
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
    EXPECT_TRUE(f.app->document->dirty);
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
    EXPECT_TRUE(f.app->document->dirty);
    EXPECT_EQ(f.app->project_path, target);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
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
