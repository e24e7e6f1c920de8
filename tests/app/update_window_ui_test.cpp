// Whole frames of the update views on a prepared update state (no network): the texts on screen for
// every status, read back from the frame's glyphs, and what each button does.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app/update_window.h"
#include "base/png.h"
#include "render/headless_gl.h"
#include "ui/drawn_text.h"
#include "ui/gl_renderer.h"
#include "ui/ui_harness.h"

namespace tarvek::app {
namespace {

using namespace update;
using ui::testing::find_run;
using ui::testing::TextRun;
using ui::testing::texts;
using ui::testing::UiHarness;

// Builds a configuration that counts as set up, with a non-empty base address and one key, whose
// address scheme the check rejects before any connection. Tests that start a check therefore end
// in a network failure without reaching a server.
UpdateConfig set_up_config() {
    UpdateConfig c = UPDATE_CONFIG;
    // Set up, but the check refuses this address before any connection is made.
    c.base_url = "ftp://127.0.0.1/brevane/tarvekpp/updates";
    // The key list only has to be non-empty here: ABuildWithoutUpdatesSaysSoAndOffersNothing shows
    // that clearing it turns updates off just as clearing the address does.
    c.keys = {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="};
    return c;
}

// The one offer the tests draw. Its version gives the "Tarvek++ 2.2.0" texts. Its notes appear as
// faint text beside the offer and as the offer's hover text. Its notes link is what "What is new"
// hands to the web opener.
UpdateOffer offer_2_2_0() {
    UpdateOffer o;
    o.version = {2, 2, 0, std::nullopt};
    o.notes = "Faster loading of big boards.";
    o.notes_url = "https://updates.invalid/notes/2.2.0";
    o.url = "ftp://127.0.0.1/tarvekpp-2.2.0.zip";
    o.size = 3'000'000;
    return o;
}

// Shared state for every test. The three views read and change the same state and prefs. restart
// collects whether any view returned true, so a test can look at it after several frames.
struct Views : ::testing::Test {
    UiHarness h;
    UpdateState state;
    UpdatePrefs prefs;
    bool restart = false;

    // Every test starts with no program folder known.
    // InstallStartsTheInstallAndCloseDismissesItsFailure relies on this so that Install fails at
    // once.
    Views() {
        state.config = set_up_config();
        state.program = std::nullopt;
    }
    std::function<void()> panel() {
        // The view call is the left operand of ||, so it is drawn every frame even once restart is
        // true. A true answer stays in restart until a test clears it.
        return [this] { restart = update_panel(h.ui, state, prefs) || restart; };
    }
    std::function<void()> status_line() {
        return [this] { restart = update_status_line(h.ui, state, prefs) || restart; };
    }
    std::function<void()> settings() {
        return [this] { restart = updates_settings(h.ui, state, prefs) || restart; };
    }
    // Draws twice (fonts of new sizes are baked for the second frame) and gives the texts.
    std::vector<std::string> shown(const std::function<void()>& body) {
        h.frame(body);
        h.frame(body);
        return texts(h.ui);
    }
    // Clicks the centre of the first run of the given text after two frames have settled its
    // place. Because the ASSERT sits in a void helper, a missing text only returns from press; the
    // calling test carries on and fails on its later checks.
    void press(std::string_view text, const std::function<void()>& body) {
        shown(body);
        const TextRun* r = find_run(h.ui, text);
        ASSERT_TRUE(r) << "no \"" << text << "\" on screen";
        const ImVec2 c = r->centre();
        h.click(c.x, c.y, body);
    }
    // Moves the pointer onto the text's centre, then draws one more frame with no input so that
    // the hover text shows in the glyphs. Callers read the hover text as the last entry. A missing
    // text comes back as a message in the list, so the caller's comparison fails with a readable
    // reason instead of crashing.
    std::vector<std::string> hover(std::string_view text, const std::function<void()>& body) {
        shown(body);
        const TextRun* r = find_run(h.ui, text);
        if (!r) return {"no \"" + std::string(text) + "\" on screen"};
        const ImVec2 c = r->centre();
        ui::FrameInput in;
        in.move(c.x, c.y);
        h.frame(in, body);
        h.frame({}, body);
        return texts(h.ui);
    }
};

using Texts = std::vector<std::string>;

// Draws every status through all three views and compares the texts in screen order. The settings
// section shows its fixed head, then the same texts as the status line.
TEST_F(Views, EachStatusShowsItsTexts) {
    const UpdateOffer o = offer_2_2_0();
    const std::string failed = UpdateError::checksum().text();
    struct Case {
        UpdateStatus status;
        Texts panel, line;
    };
    // The panel draws nothing for idle, checking and up-to-date, and never shows the version line.
    // The status line always leads with "Version 2.1.3". Only the status line adds the offer's
    // notes and its "What is new" link.
    const Case cases[] = {
        {StatusIdle{}, {}, {"Version 2.1.3", "Check for updates"}},
        {StatusChecking{}, {}, {"Version 2.1.3", "Checking for updates"}},
        {StatusUpToDate{}, {}, {"Version 2.1.3", "· This is the latest version."}},
        {StatusAvailable{o},
         {"Tarvek++ 2.2.0 is available", "Install", "Later", "Skip this version"},
         {"Version 2.1.3", "Tarvek++ 2.2.0 is available", "Install", "Later", "Skip this version",
          "Faster loading of big boards.", "What is new"}},
        {StatusDownloading{o.version, 1'500'000, 3'000'000},
         {"Downloading Tarvek++ 2.2.0", "1.5 of 3.0 MB"},
         {"Version 2.1.3", "Downloading Tarvek++ 2.2.0", "1.5 of 3.0 MB"}},
        {StatusInstalled{o.version},
         {"Tarvek++ 2.2.0 is installed", "Restart now"},
         {"Version 2.1.3", "Tarvek++ 2.2.0 is installed", "Restart now"}},
        {StatusFailed{UpdateError::checksum()},
         {failed, "Close"},
         {"Version 2.1.3", "Check for updates", failed}},
    };
    // The fixed part of the settings section. The switch title, the channel label and both channel
    // choices come before any status texts.
    const Texts settings_head = {"Look for updates when the program starts (once a day)", "Channel", "Stable",
                                 "Beta"};
    for (const Case& c : cases) {
        // Labels any failure with the status variant's index, so a broken case can be told apart
        // inside the loop.
        SCOPED_TRACE(int(c.status.index()));
        state.status = c.status;
        EXPECT_EQ(shown(panel()), c.panel);
        EXPECT_EQ(shown(status_line()), c.line);
        Texts settings = settings_head;
        settings.insert(settings.end(), c.line.begin(), c.line.end());
        EXPECT_EQ(shown(this->settings()), settings);
        EXPECT_EQ(state.status, c.status); // drawing alone changes nothing
        EXPECT_FALSE(restart);
    }
    state.status = StatusChecking{};
    h.frame(status_line());
    // A checking status asks for another frame even with no input, so the spinner keeps moving.
    EXPECT_TRUE(h.ui.repaint_requested()); // the spinner turns
}

// A missing address and a missing key list lead to the same result. The settings section says
// updates are not set up, the status line keeps only the version, and the panel draws nothing.
TEST_F(Views, ABuildWithoutUpdatesSaysSoAndOffersNothing) {
    UpdateConfig no_address = set_up_config(), no_keys = set_up_config();
    no_address.base_url.clear();
    no_keys.keys.clear();
    for (const UpdateConfig& c : {no_address, no_keys}) {
        state.config = c;
        EXPECT_EQ(shown(settings()), (Texts{"Version 2.1.3. Updates are not set up in this build."}));
        EXPECT_EQ(shown(status_line()), (Texts{"Version 2.1.3"}));
        EXPECT_EQ(shown(panel()), Texts{});
    }
}

// Colours are read from the text runs. A failure uses the style's error colour in both the status
// line and the panel. Offer notes use the theme's muted foreground, and the link uses the
// hyperlink colour.
TEST_F(Views, FailuresAreInTheErrorColourAndNotesFaint) {
    state.status = StatusFailed{UpdateError::network("timed out")};
    const std::string text = UpdateError::network("timed out").text();
    shown(status_line());
    const ui::Style& style = h.ui.style();
    const TextRun* r = find_run(h.ui, text);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->col, ui::to_imgui(style.error_fg));
    shown(panel());
    ASSERT_TRUE((r = find_run(h.ui, text)));
    EXPECT_EQ(r->col, ui::to_imgui(style.error_fg));

    state.status = StatusAvailable{offer_2_2_0()};
    shown(status_line());
    ASSERT_TRUE((r = find_run(h.ui, "Faster loading of big boards.")));
    EXPECT_EQ(r->col, ui::to_imgui(ui::theme_colors(h.ui).muted_foreground));
    ASSERT_TRUE((r = find_run(h.ui, "What is new")));
    EXPECT_EQ(r->col, ui::to_imgui(style.hyperlink));
}

// An offer below the minimum supported version drops "Later" and "Skip this version", leaving only
// Install. With empty notes and no notes link, their texts are gone as well.
TEST_F(Views, OfferWithoutLinkOrNotesAndBelowTheMinimum) {
    UpdateOffer o = offer_2_2_0();
    o.notes.clear();
    o.notes_url.reset();
    o.below_min_supported = true;
    state.status = StatusAvailable{o};
    EXPECT_EQ(shown(panel()), (Texts{"Tarvek++ 2.2.0 is available", "Install"}));
    EXPECT_EQ(shown(status_line()), (Texts{"Version 2.1.3", "Tarvek++ 2.2.0 is available", "Install"}));
}

// At 300 px wide the buttons move onto a row below the version text: the top of "Skip this
// version" is lower than the bottom of the version line. They still end within the screen's right
// edge.
TEST_F(Views, TheCheckRowWrapsWhenNarrow) {
    state.status = StatusAvailable{offer_2_2_0()};
    h.ui.set_screen({300, 600}, 1.0f);
    EXPECT_EQ(shown(status_line()),
              (Texts{"Version 2.1.3", "Tarvek++ 2.2.0 is available", "Install", "Later", "Skip this version",
                     "Faster loading of big boards.", "What is new"}));
    const TextRun version = *find_run(h.ui, "Version 2.1.3");
    const TextRun* skip = find_run(h.ui, "Skip this version");
    ASSERT_TRUE(skip);
    EXPECT_GT(skip->min.y, version.max.y);
    EXPECT_LE(skip->max.x, 300.0f);
}

// Hovering the offer title shows its notes. Hovering "Later" and "Beta" each shows a short
// explanation.
TEST_F(Views, HoverTexts) {
    state.status = StatusAvailable{offer_2_2_0()};
    Texts t = hover("Tarvek++ 2.2.0 is available", panel());
    EXPECT_EQ(t.back(), "Faster loading of big boards.");
    t = hover("Later", panel());
    EXPECT_EQ(t.back(), "Asks again next time");
    t = hover("Beta", settings());
    EXPECT_EQ(t.back(), "Early releases, for testing");
}

// "Later" returns to idle and leaves skipped empty, so the same version can be offered again.
// "Skip this version" also returns to idle but stores "2.2.0" in the prefs. Afterwards the status
// line offers a check again.
TEST_F(Views, LaterAndSkipThisVersion) {
    state.status = StatusAvailable{offer_2_2_0()};
    press("Later", panel());
    EXPECT_EQ(status_kind(state.status), UpdateStatusKind::Idle);
    EXPECT_FALSE(prefs.skipped.has_value()); // offered again next time
    EXPECT_EQ(shown(panel()), Texts{});

    state.status = StatusAvailable{offer_2_2_0()};
    press("Skip this version", status_line());
    EXPECT_EQ(status_kind(state.status), UpdateStatusKind::Idle);
    EXPECT_EQ(prefs.skipped, "2.2.0");
    EXPECT_EQ(shown(status_line()), (Texts{"Version 2.1.3", "Check for updates"}));
}

// The failure text names the missing program folder. "Close" clears the failure back to idle,
// after which the panel draws nothing.
TEST_F(Views, InstallStartsTheInstallAndCloseDismissesItsFailure) {
    state.status = StatusAvailable{offer_2_2_0()};
    state.program.reset(); // no program folder: the install fails at once, without a worker
    press("Install", panel());
    const std::string why = UpdateError::install_failed("the program's folder is not known").text();
    ASSERT_EQ(state.status,
              UpdateStatus(StatusFailed{UpdateError::install_failed("the program's folder is not known")}));
    EXPECT_EQ(shown(panel()), (Texts{why, "Close"}));
    press("Close", panel());
    EXPECT_EQ(status_kind(state.status), UpdateStatusKind::Idle);
    EXPECT_EQ(shown(panel()), Texts{});
}

TEST_F(Views, CheckForUpdatesRunsAManualCheckShownToItsEnd) {
    // A failed status still shows "Check for updates" in the settings section, so a new check can
    // be started from there.
    state.status = StatusFailed{UpdateError::checksum()}; // a failure still offers a new check
    h.ui.set_screen({1400, 600}, 1.0f);                   // room for the failure's whole text on one line
    press("Check for updates", settings());
    EXPECT_TRUE(state.manual);
    // The refusal can land before the press's frame ends, so either Checking or Failed is accepted
    // straight after the click.
    EXPECT_TRUE(status_kind(state.status) == UpdateStatusKind::Checking ||
                status_kind(state.status) == UpdateStatusKind::Failed);
    // The check refuses the address without connecting; the status block polls its outcome.
    for (int i = 0; i < 500 && status_kind(state.status) != UpdateStatusKind::Failed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        h.frame(status_line());
    }
    // The expected error shows the checked address: the base address followed by the channel
    // folder for the default Stable channel and latest.json.
    const std::string why =
        UpdateError::network(
            "ftp://127.0.0.1/brevane/tarvekpp/updates/stable/latest.json is not an https address")
            .text();
    ASSERT_EQ(state.status, UpdateStatus(StatusFailed{UpdateError::network(
                                "ftp://127.0.0.1/brevane/tarvekpp/updates/stable/latest.json is not an https "
                                "address")}));
    // The check records a nonzero last_check time even though it failed.
    EXPECT_NE(prefs.last_check, 0u);
    EXPECT_EQ(shown(status_line()), (Texts{"Version 2.1.3", "Check for updates", why}));
}

// In each view, "Restart now" makes the view return true in the click frame only. The next frame
// returns false and the status stays Installed, so the caller must act on the single true.
TEST_F(Views, RestartNowAnswersTrueInThatFrameOnly) {
    const std::function<void()> views[] = {panel(), status_line(), settings()};
    for (const auto& view : views) {
        state.status = StatusInstalled{{2, 2, 0, std::nullopt}};
        restart = false;
        press("Restart now", view);
        EXPECT_TRUE(restart);
        restart = false;
        h.frame(view);
        EXPECT_FALSE(restart);
        EXPECT_EQ(status_kind(state.status), UpdateStatusKind::Installed);
    }
}

// Pressing "Beta" a second time keeps Beta, so the channel works as a choice rather than a toggle.
TEST_F(Views, ChannelAndAutomaticCheckSettings) {
    press("Beta", settings());
    EXPECT_EQ(prefs.channel, Channel::Beta);
    press("Beta", settings());
    EXPECT_EQ(prefs.channel, Channel::Beta);
    press("Stable", settings());
    EXPECT_EQ(prefs.channel, Channel::Stable);
    // The switch stands left of its title.
    shown(settings());
    const TextRun* r = find_run(h.ui, "Look for updates when the program starts (once a day)");
    ASSERT_TRUE(r);
    // Clicking 20 px left of the title hits the switch. It turns auto_check off and starts no
    // check: the status stays Idle.
    h.click(r->min.x - 20, r->centre().y, settings());
    EXPECT_FALSE(prefs.auto_check);
    EXPECT_EQ(status_kind(state.status), UpdateStatusKind::Idle); // nothing started
}

TEST_F(Views, WhatIsNewOpensTheNotesAddress) {
    std::vector<std::string> opened;
    bool refuse = false;
    // Swaps the web opener for one that records each address. When refuse is set it fails with a
    // message, and that message then shows as the link's hover text.
    set_web_opener([&](const std::string& a) -> Result<void, std::string> {
        opened.push_back(a);
        if (refuse) return err(std::string("xdg-open: No such file or directory"));
        return {};
    });
    state.status = StatusAvailable{offer_2_2_0()};
    press("What is new", status_line());
    EXPECT_EQ(opened, (std::vector<std::string>{"https://updates.invalid/notes/2.2.0"}));
    refuse = true;
    press("What is new", status_line());
    EXPECT_EQ(hover("What is new", status_line()).back(), "xdg-open: No such file or directory");
    // An empty function restores the default opener. It rejects a non-web address itself, and its
    // refusal also appears as the link's hover text.
    set_web_opener({});
    // The default opener refuses anything but a web address, without starting a program.
    UpdateOffer o = offer_2_2_0();
    o.notes_url = "file:///etc/passwd";
    state.status = StatusAvailable{o};
    press("What is new", status_line());
    EXPECT_EQ(hover("What is new", status_line()).back(), "file:///etc/passwd is not a web address");
}

// With 0 of 0 bytes the bar has no vertices. When more bytes arrive than the total, the bar is
// capped at its full width, about 120 px. Half of the total gives half that width.
TEST_F(Views, DownloadBar) {
    state.status = StatusDownloading{{2, 2, 0, std::nullopt}, 0, 0};
    EXPECT_EQ(shown(panel()), (Texts{"Downloading Tarvek++ 2.2.0", "0.0 of 0.0 MB"}));
    h.ui.make_current();
    const ImU32 bar = ImGui::GetColorU32(ImGuiCol_PlotHistogram);
    EXPECT_EQ(h.vertices_of(bar).count, 0); // empty
    state.status = StatusDownloading{{2, 2, 0, std::nullopt}, 5'000'000, 3'000'000};
    shown(panel());
    const float full = h.vertices_of(bar).width(); // capped at the whole bar, within its border
    EXPECT_NEAR(full, 120.0f, 4.0f);
    state.status = StatusDownloading{{2, 2, 0, std::nullopt}, 1'500'000, 3'000'000};
    shown(panel());
    EXPECT_NEAR(h.vertices_of(bar).width(), full * 0.5f, 1.5f);

    struct Amount {
        std::uint64_t received, total;
        const char* text;
        float fraction;
    };
    // Amounts are in units of 1,000,000 bytes with one decimal: 1,500,000 gives 1.5, and 99,999
    // rounds up to 0.1. A total of 0 shows 0.0 of 0.0 and gives fraction 0 whatever was received.
    // Receiving more than the total prints both numbers as they are but caps the fraction at 1.
    const Amount amounts[] = {
        {0, 0, "0.0 of 0.0 MB", 0.0f},
        {1'500'000, 3'000'000, "1.5 of 3.0 MB", 0.5f},
        {5, 0, "0.0 of 0.0 MB", 0.0f},
        {4'000'000, 3'000'000, "4.0 of 3.0 MB", 1.0f},
        {99'999, 123'456'789, "0.1 of 123.5 MB", 99'999.0f / 123'456'789.0f},
    };
    for (const Amount& a : amounts) {
        EXPECT_EQ(download_amount_text(a.received, a.total), a.text);
        EXPECT_FLOAT_EQ(download_fraction(a.received, a.total), a.fraction);
    }
}

// Writes straight RGBA rows as a PNG, for looking at the pictures by eye.
void write_png(const std::string& path, const std::vector<std::uint8_t>& rgba, std::uint32_t w,
               std::uint32_t h) {
    // Encodes the rows with the Up filter. An empty result stops the helper before it opens a
    // file.
    const std::vector<std::uint8_t> png = encode_png(w, h, rgba, PngFilter::Up);
    ASSERT_FALSE(png.empty());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// The settings section drawn by the GPU renderer: its texts reach the screen in both looks. Set
// TARVEK_UI_SHOTS to a folder to keep the pictures.
TEST_F(Views, SettingsSectionOnScreen) {
    // Needs a headless GL context. Rendering goes to a 640x200 RGBA8 renderbuffer on its own
    // framebuffer, which render::read_rgba later reads back.
    auto gl = render::HeadlessGl::make();
    ASSERT_TRUE(gl.ok()) << gl.error();
    constexpr int kW = 640, kH = 200;
    GLuint fb = 0, rb = 0;
    glGenFramebuffers(1, &fb);
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    ui::GlRenderer renderer;
    ASSERT_TRUE(renderer.error().empty()) << renderer.error();
    h.ui.set_screen({float(kW), float(kH)}, 1.0f);
    state.status = StatusAvailable{offer_2_2_0()};
    for (ui::ThemePreference look : {ui::ThemePreference::Dark, ui::ThemePreference::Light}) {
        h.ui.set_theme_preference(look);
        const auto body = [&] {
            ImGui::SetCursorPos({16, 16});
            ImGui::BeginGroup();
            updates_settings(h.ui, state, prefs);
            ImGui::EndGroup();
        };
        shown(body);
        const float clear[4] = {0, 0, 0, 1};
        renderer.render(h.ui, kW, kH, clear);
        const auto rgba = render::read_rgba(fb, kW, kH);
        ASSERT_EQ(rgba.size(), std::size_t(kW) * kH * 4);
        // Texts and buttons: many pixels differ from the window's background below the section.
        const std::uint8_t* bg = &rgba[(std::size_t(kH - 20) * kW + kW / 2) * 4];
        // A pixel counts as ink when its red and green distances from the background add up to
        // more than 60. For both looks, the count must lie between 2000 and a quarter of the
        // 128,000 pixels.
        int ink = 0;
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            ink += std::abs(int(rgba[i]) - bg[0]) + std::abs(int(rgba[i + 1]) - bg[1]) > 60;
        EXPECT_GT(ink, 2000);
        EXPECT_LT(ink, kW * kH / 4);
        if (const char* dir = std::getenv("TARVEK_UI_SHOTS"))
            write_png(std::string(dir) +
                          (look == ui::ThemePreference::Dark ? "/updates-dark.png" : "/updates-light.png"),
                      rgba, kW, kH);
    }
    // Restores the default framebuffer and deletes the objects made above. The renderer and the GL
    // context are released when they go out of scope.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    glDeleteRenderbuffers(1, &rb);
}

} // namespace
} // namespace tarvek::app
