/*
 * Tests how the UI chooses its theme and colour table, how colours are interpolated and
 * premultiplied, and how font families and sizes are baked and measured. A theme override is
 * installed globally through set_theme_override, so tests that install one wrap it in LookScope to
 * clear it on exit. Font tests run harness frames because a font size only exists after a frame
 * has baked it. Several tests change one theme source at a time and check that the source with
 * higher priority wins.
 */
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"
#include "ui_harness.h"

namespace tarvek::ui {
namespace {

// A look that maps text sizes as a retro look does and brings its own tables.
class FakeLook : public ThemeOverride {
public:
    std::string_view name() const override { return "fake"; }
    const ThemeColors& colors(bool dark) const override { return dark ? dark_ : light_; }
    // Every size from 9 to 16 inclusive becomes 12.5 and all others pass through, so 14 and 16
    // become 12.5 while 18 stays 18, as OverrideMapsSizesAndStyleFollowsTheTableFlag expects.
    float font_size(float s) const override { return s >= 9 && s <= 16 ? 12.5f : s; }
    std::optional<FrameStyle> popup_frame(const ThemeColors&) const override {
        FrameStyle f;
        f.fill = rgb(0xC0C0C0);
        f.inner = Margin::same(20);
        return f;
    }
    // Only the background differs from the light table, which is what
    // OverrideTablesReplaceBuiltIns checks; the dark flag stays whatever the light table says.
    ThemeColors dark_ = [] {
        ThemeColors c = kLightColors; // a "dark" table that says it is light
        c.background = rgb(0x123456);
        return c;
    }();
    ThemeColors light_ = [] {
        ThemeColors c = kLightColors;
        c.background = rgb(0x654321);
        return c;
    }();
};

// Clears the global override in its destructor, so a test that returns early on a failed ASSERT
// still leaves no look installed for later tests.
struct LookScope {
    explicit LookScope(const ThemeOverride* l) { set_theme_override(l); }
    ~LookScope() { set_theme_override(nullptr); }
};

// With the System preference and no system theme reported, the fallback decides; a reported system
// theme then wins; an explicit preference beats it; a value stored under theme_override_id beats
// the preference, and removing it restores the preference.
TEST(Theme, CurrentThemeFollowsOverrideThenPreferenceThenSystemThenFallback) {
    UiCtx ui;
    ui.set_theme_preference(ThemePreference::System);
    ui.set_fallback_theme(Theme::Light);
    EXPECT_EQ(current_theme(ui), Theme::Light);
    ui.set_system_theme(Theme::Dark);
    EXPECT_EQ(current_theme(ui), Theme::Dark);
    ui.set_theme_preference(ThemePreference::Light);
    EXPECT_EQ(current_theme(ui), Theme::Light);
    ui.insert(theme_override_id(), Theme::Dark);
    EXPECT_EQ(current_theme(ui), Theme::Dark);
    // Comparing addresses checks that theme_colors hands back the built-in table itself.
    EXPECT_EQ(&theme_colors(ui), &kDarkColors);
    ui.remove(theme_override_id());
    EXPECT_EQ(current_theme(ui), Theme::Light);
    EXPECT_EQ(&theme_colors(ui), &kLightColors);
}

TEST(Theme, ChoiceMapsToPreference) {
    UiCtx ui;
    set_theme_choice(ui, ThemeChoice::Light);
    EXPECT_EQ(ui.theme_preference(), ThemePreference::Light);
    set_theme_choice(ui, ThemeChoice::Dark);
    EXPECT_EQ(ui.theme_preference(), ThemePreference::Dark);
    set_theme_choice(ui, ThemeChoice::System);
    EXPECT_EQ(ui.theme_preference(), ThemePreference::System);
    // A value outside the enum is not rejected; it maps to System.
    EXPECT_EQ(theme_preference_of(ThemeChoice(7)), ThemePreference::System); // out of range
}

// With a look installed, theme_colors takes the look's table for the current dark or light choice,
// so the backgrounds come from FakeLook instead of the built-in tables.
TEST(Theme, OverrideTablesReplaceBuiltIns) {
    FakeLook look;
    LookScope scope(&look);
    UiCtx ui;
    ui.set_theme_preference(ThemePreference::Dark);
    EXPECT_EQ(theme_colors(ui).background, rgb(0x123456));
    ui.set_theme_preference(ThemePreference::Light);
    EXPECT_EQ(theme_colors(ui).background, rgb(0x654321));
}

// t is clamped into [0, 1] and NaN is treated as 0, so the ends return a and b unchanged.
TEST(Color, LerpClampsRoundsAndPremultiplies) {
    Rgba a = rgb(0x102030), b = rgb(0xF0E0D0);
    EXPECT_EQ(lerp_color(a, b, -1.0f), a);
    EXPECT_EQ(lerp_color(a, b, 2.0f), b);
    EXPECT_EQ(lerp_color(a, b, NAN), a);
    EXPECT_EQ(lerp_color(rgb(0x000000), rgb(0xFFFFFF), 0.5f), rgb(0x808080)); // 127.5 goes up
    // Alpha 0 is fully transparent whatever the channels.
    EXPECT_EQ(lerp_color(Rgba{200, 100, 50, 0}, Rgba{90, 80, 70, 0}, 0.3f), Rgba{});
    // Opaque toward transparent: bytes premultiplied once more, about c × (1 − t)².
    Rgba half = lerp_color(rgb(0xFFFFFF), Rgba{}, 0.5f);
    // Alpha goes from 255 to 0, so at t = 0.5 it is 127.5, rounded up to 128; red ends near 255 ×
    // 0.5² ≈ 64.
    EXPECT_EQ(half.a, 128);
    EXPECT_EQ(half.r, 64);
}

TEST(Color, PremultipliedConstantsMatchTheTables) {
    // Each channel is scaled by alpha / 255 and rounded: 0x0E × 50 / 255 ≈ 2.7 gives 0x03, and
    // 0xA5 × 50 / 255 ≈ 32.4 gives 0x20.
    EXPECT_EQ(rgb_alpha(0x0EA5E9, 50), (Rgba{0x03, 0x20, 0x2E, 0x32}));
    EXPECT_EQ(rgb_alpha(0x0EA5E9, 150), (Rgba{0x08, 0x61, 0x89, 0x96}));
    EXPECT_EQ(rgb_alpha(0x171717, 235), (Rgba{0x15, 0x15, 0x15, 0xEB}));
    // to_imgui divides the premultiplied channels back out: 0x1A / 0x1A × 255 gives 255 for each
    // channel, and alpha stays 26.
    EXPECT_EQ(to_imgui(Rgba{0x1A, 0x1A, 0x1A, 0x1A}), IM_COL32(255, 255, 255, 26));
}

// The icon family must also carry text glyphs, the proportional family must carry each listed
// non-ASCII character, and the other families must also reach the icon glyph.
TEST(Fonts, FamiliesResolveTextAndIcons) {
    testing::UiHarness h;
    h.frame({}); // bakes the atlas
    ImFont* icons = h.ui.font(Family::Icons, 16);
    ImFont* text = h.ui.font(Family::Proportional, 13.5f);
    ASSERT_NE(icons, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(icons->FindGlyphNoFallback(0xE0FE), nullptr); // from the icon font
    EXPECT_NE(icons->FindGlyphNoFallback('A'), nullptr);    // from Geist
    for (ImWchar c : {ImWchar(0xE9), ImWchar(0x100), ImWchar(0x17E), ImWchar(0xD7), ImWchar(0xB7),
                      ImWchar(0x2192), ImWchar(0x2212), ImWchar(0x2014), ImWchar(0x2026), ImWchar(0x2022),
                      ImWchar(0xE155), ImWchar(0x394)})
        EXPECT_NE(text->FindGlyphNoFallback(c), nullptr) << std::hex << unsigned(c);
    for (Family f : {Family::Monospace, Family::Medium, Family::Semibold})
        EXPECT_NE(h.ui.font(f, 12.5f)->FindGlyphNoFallback(0xE0FE), nullptr);
    // A size not baked yet stands in with the nearest and is baked for the next frame.
    ImFont* odd = h.ui.font(Family::Proportional, 27.0f);
    EXPECT_NE(odd, nullptr);
    // pending reports that the new size is queued; the next frame bakes it, and only then does the
    // lookup return a font whose size is exactly 27.
    EXPECT_TRUE(h.ui.fonts().pending());
    h.frame({});
    EXPECT_FLOAT_EQ(h.ui.font(Family::Proportional, 27.0f)->FontSize, 27.0f);
}

TEST(Fonts, EveryIconOfTheProgramHasItsGlyph) {
    testing::UiHarness h;
    h.frame({});
    // Each line that is neither empty nor starting with # begins with the four hex digits of a
    // code point.
    std::ifstream in(std::string(TARVEK_SOURCE_DIR) + "/src/ui/fonts/icons.txt");
    ASSERT_TRUE(in);
    std::string line;
    int n = 0;
    ImFont* icons = h.ui.font(Family::Icons, 16);
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // A line whose first four characters are not hex makes stoul throw, which fails the test.
        unsigned cp = std::stoul(line.substr(0, 4), nullptr, 16);
        const ImFontGlyph* g = icons->FindGlyphNoFallback(ImWchar(cp));
        ASSERT_NE(g, nullptr) << line;
        EXPECT_GT(g->X1 - g->X0, 0.0f) << line; // a drawn glyph, not an empty one
        ++n;
    }
    // More than 80 entries guards against a list that was read as nearly empty.
    EXPECT_GT(n, 80);
}

TEST(Fonts, TextWidthMeasuresAtTheFontsOwnSize) {
    testing::UiHarness h;
    // Asking for 24 before the first frame queues that size, so the frame bakes it together with
    // 12.
    h.ui.font(Family::Proportional, 24);
    h.frame({}); // bakes both sizes
    ImFont* small = h.ui.font(Family::Proportional, 12);
    ImFont* large = h.ui.font(Family::Proportional, 24);
    ASSERT_EQ(large->FontSize, 24.0f);
    // text_width returns 0 for a null font and for an empty string.
    EXPECT_EQ(text_width(nullptr, "Tarvek"), 0.0f);
    EXPECT_EQ(text_width(small, ""), 0.0f);
    const float w = text_width(small, "Tarvek");
    EXPECT_GT(w, 0.0f);
    // Measuring in two pieces must match measuring the whole word within 0.01.
    EXPECT_NEAR(text_width(small, "Tar") + text_width(small, "vek"), w, 0.01f);
    // Twice the font size gives about twice the width, so the width is measured at the font's own
    // size.
    EXPECT_NEAR(text_width(large, "Tarvek") / w, 2.0f, 0.1f);
    // A named icon is one glyph of the icon font, as wide as it is drawn.
    EXPECT_GT(text_width(h.ui.font(Family::Icons, 16), icon::kInfo), 8.0f);
}

TEST(Fonts, OverrideMapsSizesAndStyleFollowsTheTableFlag) {
    FakeLook look;
    LookScope scope(&look);
    testing::UiHarness h;
    h.frame({});
    // The heading is built at 15, which lies in 9 to 16, so the look turns it into 12.5.
    EXPECT_FLOAT_EQ(h.ui.style(Theme::Dark).heading.size, 12.5f);
    // Each mapped size needs a frame before a font of that size exists, hence the frames between
    // the checks.
    h.frame({});
    EXPECT_FLOAT_EQ(medium_font(h.ui, 14)->FontSize, 12.5f);
    EXPECT_FLOAT_EQ(semibold_font(h.ui, 16)->FontSize, 12.5f);
    h.frame({});
    EXPECT_FLOAT_EQ(semibold_font(h.ui, 18)->FontSize, 18.0f);
    // The look's "dark" table says it is light: the dark style uses light visuals.
    EXPECT_FALSE(h.ui.style(Theme::Dark).dark);
}

// Calling install_fonts a second time must leave the family lists unchanged; each list names its
// main font first and then the fonts it falls back to.
TEST(Fonts, InstallingTwiceGivesTheSameFamilies) {
    UiCtx ui;
    install_fonts(ui);
    auto first = ui.fonts().definitions().families;
    install_fonts(ui);
    EXPECT_EQ(ui.fonts().definitions().families, first);
    EXPECT_EQ(first.at(Family::Proportional), (std::vector<std::string>{"geist", "lucide"}));
    EXPECT_EQ(first.at(Family::Medium), (std::vector<std::string>{"geist-medium", "geist", "lucide"}));
    EXPECT_EQ(first.at(Family::Icons), (std::vector<std::string>{"lucide", "geist"}));
}

// build_style takes the dark flag and its colours from the table it is given; the light style's
// text-edit background is the table's own background, while the dark style uses a colour of its
// own.
TEST(Fonts, BuiltStyleTakesTheTable) {
    Style d = build_style(kDarkColors), l = build_style(kLightColors);
    EXPECT_TRUE(d.dark);
    EXPECT_FALSE(l.dark);
    EXPECT_EQ(d.text_edit_bg, rgb(0x121212));
    EXPECT_EQ(l.text_edit_bg, kLightColors.background);
    EXPECT_EQ(d.selection_fill, rgb(0x2B3A67));
    EXPECT_EQ(l.hyperlink, rgb(0x2563EB));
    EXPECT_EQ(d.inactive.bg_stroke, kDarkColors.input);
    EXPECT_EQ(d.window_shadow.color.a, 120);
    EXPECT_EQ(l.window_shadow.color.a, 30);
    EXPECT_FLOAT_EQ(d.heading.size, 15.0f);
}

} // namespace
} // namespace tarvek::ui
