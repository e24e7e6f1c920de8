// The UI renderer on a headless OpenGL ES 3.0 context: a frame of the kit's widgets drawn into an
// off-screen target, with a paint callback. Set TARVEK_UI_SHOTS to a folder to keep the pictures.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "raster/raster.h"
#include "render/headless_gl.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/gl_renderer.h"
#include "ui/toast.h"
#include "ui/widgets.h"
#include "ui_harness.h"

namespace tarvek::ui {
namespace {

// Clears its viewport to a colour in the paint phase; the prepare phase renders into its own target.
class FillPaint : public PaintCallback {
public:
    // prepare_first records, at each paint, whether prepare had already run.
    int prepared = 0, painted = 0;
    bool prepare_first = false;
    // Draws into a throwaway 4 × 4 target and deletes it, so the test can check the renderer calls
    // prepare before paint.
    void prepare(const PaintInfo&) override {
        ++prepared;
        GLuint fb = 0, rb = 0;
        glGenFramebuffers(1, &fb);
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        glClearColor(1, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDeleteFramebuffers(1, &fb);
        glDeleteRenderbuffers(1, &rb);
    }
    // The clear colour is 51, 153, 51 in 8-bit terms, which the test looks for later; unbinding
    // the program and disabling blending leaves state the renderer has to restore.
    void paint(const PaintInfo& info) override {
        prepare_first = prepared > 0;
        ++painted;
        last = info;
        glClearColor(0.2f, 0.6f, 0.2f, 1.0f); // the scissor limits the clear to the visible part
        glClear(GL_COLOR_BUFFER_BIT);
        glUseProgram(0); // state the renderer must put back
        glDisable(GL_BLEND);
    }
    PaintInfo last;
};

// A w × h RGBA8 renderbuffer on a framebuffer left bound, so the renderer draws into it; read_back
// reads it through fb, and the destructor unbinds and deletes both.
struct Target {
    GLuint fb = 0, rb = 0;
    int w, h;
    Target(int width, int height) : w(width), h(height) {
        glGenFramebuffers(1, &fb);
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    }
    ~Target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fb);
        glDeleteRenderbuffers(1, &rb);
    }
};

// One frame of widgets at fixed logical positions; the statics keep toggle and choice state across
// the frames. The 300 × 60 paint rectangle at (24, 520) and the empty area left of x = 24 are what
// the test samples.
void gallery(testing::UiHarness& h, Toast& toast, std::shared_ptr<FillPaint> paint) {
    UiCtx& ui = h.ui;
    const ThemeColors& c = theme_colors(ui);
    bool dark = c.dark != 0;
    ImGui::SetCursorScreenPos({24, 20});
    ImGui::BeginGroup();
    draw_logo(ui, 20);
    title_bar(ui, "Shared widgets", 20);
    section_label(ui, "ICON AND TOOL BUTTONS");
    icon_button(ui, "\uE104", "Layers", true);
    ImGui::SameLine();
    icon_button(ui, "\uE155", "Search", false);
    ImGui::SameLine();
    icon_button(ui, "\uE158", "Settings", false);
    ImGui::SameLine();
    tool_button(ui, "\uE14F", "Measure", true, dark);
    ImGui::SameLine();
    tool_button(ui, "\uE0B0", "Crosshair", false, dark);
    static bool on = true, off = false;
    toggle_setting(ui, "Show net names", "Names along the copper of each net", on);
    toggle_setting(ui, "Snap to pads", "", off);
    progress_bar(ui, "Reading layers \u2026 62 %", rgb(0x1A8CFF), 0.62f, 260);
    static ThemeChoice choice = ThemeChoice::Dark;
    theme_chooser(ui, choice);
    badge(ui, "12 errors", c.destructive, gamma_multiply(c.destructive, 0.15f));
    ImGui::SameLine();
    badge(ui, "Top \u00B7 L1", c.foreground, c.muted);
    static std::uint8_t colour = 1;
    const ColorChoice choices[] = {
        {"Red", 1, rgb(0xEF4444)}, {"Green", 2, rgb(0x22C55E)}, {"Blue", 3, rgb(0x3B82F6)}};
    color_choices(ui, colour, choices);
    nav_item(ui, "Components", "\uE0AD", true, false, 1234);
    nav_item(ui, "Nets", "\uE547", false, false, 87);
    nav_item(ui, "Drill", "\uE349", false, true, 0);
    action_button(ui, "\uE0DE", "Open ODB++ folder\u2026", true);
    ImGui::SameLine();
    action_button(ui, "\uE151", "Save", false);
    hint_label(ui, "Latin-1 \u00E9\u00FC\u00F1 \u00B7 Extended-A \u0141\u0151\u017E \u00B7 \u00D7 \u2192 "
                   "\u2212 \u2014 \u2026 \u2022");
    muted_text(ui, "Muted text at the default size");
    ImGui::EndGroup();

    // A dialog in a popup frame, and the key help beside it.
    ImGui::SetCursorScreenPos({420, 20});
    {
        FrameScope frame(popup_frame(c));
        ImGui::PushItemWidth(360);
        ImGui::BeginGroup();
        ImGui::Dummy({360, 0});
        save_changes_dialog(ui, "The review has changes that are not saved in a project.");
        ImGui::EndGroup();
        ImGui::PopItemWidth();
    }
    ImGui::SetCursorScreenPos({420, 200});
    {
        FrameScope frame(popup_frame(c));
        ImGui::BeginGroup();
        keys_window(ui, testing::sample_key_rows().subspan(0, 8));
        ImGui::EndGroup();
    }
    // The board view's place: a paint callback.
    ImGui::SetCursorScreenPos({24, 520});
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy({300, 60});
    ui.add_paint_callback(ImGui::GetWindowDrawList(), p, {p.x + 300, p.y + 60}, paint);
    toast.show(ui);
}

raster::Image read_back(GLuint fb, int w, int h) {
    auto rgba = render::read_rgba(fb, std::uint32_t(w), std::uint32_t(h));
    // from_rgba keeps the rows read back and leaves any missing bytes transparent.
    return raster::Image::from_rgba(std::uint32_t(w), std::uint32_t(h), rgba);
}

// Writes a picture only when TARVEK_UI_SHOTS is set; w and h are unused.
void shoot(int w, int h, const raster::Image& img, const std::string& name) {
    (void)w, (void)h;
    if (const char* dir = std::getenv("TARVEK_UI_SHOTS")) {
        auto r = img.write_png(std::string(dir) + "/" + name);
        EXPECT_TRUE(r.ok());
    }
}

class GlRendererTest : public ::testing::TestWithParam<std::tuple<Theme, float>> {};

TEST_P(GlRendererTest, DrawsTheKitAndThePaintCallback) {
    auto gl = render::HeadlessGl::make();
    ASSERT_TRUE(gl.ok()) << gl.error();
    auto [theme, ppp] = GetParam();
    testing::UiHarness h;
    h.ui.set_theme_preference(theme == Theme::Dark ? ThemePreference::Dark : ThemePreference::Light);
    h.ui.set_screen({900, 600}, ppp);
    // The target is in physical pixels, logical size × ppp: 1800 × 1200 at 2.
    int w = int(900 * ppp), hgt = int(600 * ppp);
    Target target(w, hgt);
    GlRenderer renderer;
    ASSERT_TRUE(renderer.error().empty()) << renderer.error();
    Toast toast;
    auto paint = std::make_shared<FillPaint>();
    h.now = 1.0;
    h.frame([&] { toast.set_str(h.ui, "Exported board.html"); });
    for (int i = 0; i < 3; ++i) { // sizes settle, fonts of new sizes are baked
        h.now += 0.05;
        h.frame([&] { gallery(h, toast, paint); });
    }
    // Starts at 7 so the query has to overwrite it; with program 0 bound before rendering, the
    // renderer must leave 0 bound after its own shaders and after paint's glUseProgram(0).
    GLuint program_before = 7;
    glUseProgram(0);
    glGetIntegerv(GL_CURRENT_PROGRAM, reinterpret_cast<GLint*>(&program_before));
    const float clear[4] = {0, 0, 0, 1};
    renderer.render(h.ui, w, hgt, clear);
    GLint program_after = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_after);
    EXPECT_EQ(GLuint(program_after), program_before); // state put back
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(paint->painted, 1);
    EXPECT_TRUE(paint->prepare_first);
    // The callback's viewport width is its 300 logical pixels scaled by ppp, e.g. 600 at 2.
    EXPECT_EQ(paint->last.viewport[2], int(300 * ppp));

    auto img = read_back(target.fb, w, hgt);
    std::string name = std::string("kit-") + (theme == Theme::Dark ? "dark" : "light") + "-" +
                       std::to_string(int(ppp)) + "x.png";
    shoot(w, hgt, img, name);
    // The callback's rectangle is its colour, the pixel above it the window's background.
    auto cb = img.pixel(std::uint32_t((24 + 150) * ppp), std::uint32_t((520 + 30) * ppp));
    EXPECT_NEAR(cb.g, 153, 2);
    EXPECT_NEAR(cb.r, 51, 2);
    // (10, 590) lies left of the widget column near the bottom, where gallery draws nothing.
    auto bg = img.pixel(std::uint32_t(10 * ppp), std::uint32_t(590 * ppp));
    Rgba want = theme_colors(h.ui).background;
    EXPECT_NEAR(bg.r, want.r, 2);
    // Text and icons reach the screen: many pixels differ from the background in the widget column.
    int ink = 0;
    // Every second row and column samples a quarter of the 400 × 500 logical area; the threshold
    // grows with ppp², so 200 pixels at ppp 1 and 800 at ppp 2 must differ in red from the
    // background by more than 60.
    for (std::uint32_t y = 0; y < std::uint32_t(500 * ppp); y += 2)
        for (std::uint32_t x = 0; x < std::uint32_t(400 * ppp); x += 2)
            ink += std::abs(int(img.pixel(x, y).r) - int(want.r)) > 60;
    EXPECT_GT(ink, int(800 * ppp * ppp / 4));
}

// Dark and light at one pixel per point, and dark at two to check the scaled sizes.
INSTANTIATE_TEST_SUITE_P(Looks, GlRendererTest,
                         ::testing::Values(std::make_tuple(Theme::Dark, 1.0f),
                                           std::make_tuple(Theme::Light, 1.0f),
                                           std::make_tuple(Theme::Dark, 2.0f)));

} // namespace
} // namespace tarvek::ui
