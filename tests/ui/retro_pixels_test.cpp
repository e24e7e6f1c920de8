// The retro look's pieces as pixels: frames drawn off-screen on a headless GL context after the look's
// pass, checked pixel by pixel at one and two pixels per point. Set TARVEK_UI_SHOTS to a folder to keep
// the pictures.

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "render/headless_gl.h"
#include "retro_harness.h"
#include "ui/retro/bevels.h"
#include "ui/retro/icons.h"
#include "ui/retro/rewrite.h"
#include "ui/widgets.h"

namespace tarvek::ui::retro {
namespace {

using testing::RetroHarness;

std::uint32_t hex(raster::Colour c) {
    return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}
std::uint32_t hex(Rgba c) {
    return std::uint32_t(c.r) << 16 | std::uint32_t(c.g) << 8 | c.b;
}

void keep(const raster::Image& img, const std::string& name) {
    if (const char* dir = std::getenv("TARVEK_UI_SHOTS")) (void)img.write_png(std::string(dir) + "/" + name);
}

struct GlFixture : ::testing::TestWithParam<float> {
    void SetUp() override {
        auto made = render::HeadlessGl::make();
        ASSERT_TRUE(made.ok()) << made.error();
        gl.emplace(std::move(made.value()));
    }
    std::optional<render::HeadlessGl> gl;
};

using RetroPixels = GlFixture;

// A raised button 40 × 20 points: white top and left, black bottom and right, light-grey and grey inner
// rings, each one physical pixel; the dark colour owns three corners.
TEST_P(RetroPixels, RaisedButtonAndEtchedFrame) {
    const float ppp = GetParam();
    RetroHarness h(ppp);
    h.retro_frame([&] {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled({20, 30}, {60, 50}, to_imgui(rgb(0xC0C0C0)));
        dl->AddRect({20, 30}, {60, 50}, to_imgui(mark(StrokeMark::Raised)), 0, 0, 1);
        dl->AddRectFilled({100, 30}, {140, 50}, to_imgui(rgb(0xC0C0C0)));
        dl->AddRect({100, 30}, {140, 50}, to_imgui(mark(StrokeMark::Etched)), 0, 0, 1);
    });
    auto img = testing::render_frame(h);
    keep(img, "retro-raised-" + std::to_string(int(ppp)) + "x.png");
    auto at = [&](int x, int y) { return hex(img.pixel(std::uint32_t(x), std::uint32_t(y))); };
    const int s = int(ppp), x0 = 20 * s, y0 = 30 * s, x1 = 60 * s - 1, y1 = 50 * s - 1, mx = 40 * s,
              my = 40 * s;
    struct Want {
        int x, y;
        std::uint32_t c;
    } wants[] = {
        {x0, y0, 0xFFFFFF},         {mx, y0, 0xFFFFFF},         {x0, my, 0xFFFFFF},
        {x1, y0, 0x000000},         {x0, y1, 0x000000},         {x1, y1, 0x000000},
        {mx, y1, 0x000000},         {x1, my, 0x000000},         {x0 + 1, y0 + 1, 0xDFDFDF},
        {mx, y0 + 1, 0xDFDFDF},     {x0 + 1, my, 0xDFDFDF},     {mx, y1 - 1, 0x808080},
        {x1 - 1, my, 0x808080},     {x1 - 1, y0 + 1, 0x808080}, {x0 + 1, y1 - 1, 0x808080},
        {x0 + 2, y0 + 2, 0xC0C0C0}, {mx, my, 0xC0C0C0},         {x0 - 1, my, 0xC0C0C0},
        {x1 + 1, my, 0xC0C0C0},
    };
    for (const Want& w : wants)
        EXPECT_EQ(at(w.x, w.y), w.c) << w.x << "," << w.y << " at " << ppp;

    // Etched: a grey outline on the first pixel row and column, a white one a pixel further in.
    const int e0 = 100 * s, e1 = 140 * s;
    struct Want etched[] = {
        {e0, my, 0x808080},          {e0 + 1, my, 0xFFFFFF},  {e1 - 2, my, 0x808080},
        {e1 - 1, my, 0xFFFFFF},      {e0 + 20, y0, 0x808080}, {e0 + 20, y0 + 1, 0xFFFFFF},
        {e0 + 20, y1 - 1, 0x808080}, {e0 + 20, y1, 0xFFFFFF}, {e1 - 1, y0, 0xC0C0C0},
        {e0 + 2, y0 + 2, 0xC0C0C0},
    };
    for (const Want& w : etched)
        EXPECT_EQ(at(w.x, w.y), w.c) << "etched " << w.x << "," << w.y << " at " << ppp;
}

// The block progress bar: 19 positions in 200 points, half of them lit at one half.
TEST_P(RetroPixels, ProgressBarBlocks) {
    const float ppp = GetParam();
    RetroHarness h(ppp);
    h.ui.set_screen({240, 80}, ppp);
    for (const auto& [fraction_, blocks] : {std::pair{0.5f, 10}, {1.7f, 19}}) {
        const float fraction = fraction_; // a plain variable, which every compiler lets a lambda capture
        h.retro_frame([&] {
            ImGui::SetCursorScreenPos({20, 20});
            progress_bar(h.ui, "", rgb(0x1A8CFF), fraction, 200);
        });
        auto img = testing::render_frame(h);
        keep(img, "retro-progress-" + std::to_string(blocks) + "-" + std::to_string(int(ppp)) + "x.png");
        const int s = int(ppp);
        int runs = 0, run = 0, widest = 0;
        for (int x = 20 * s; x < 220 * s; ++x) {
            bool navy = hex(img.pixel(std::uint32_t(x), std::uint32_t(28 * s))) == 0x000080;
            if (navy) ++run;
            if ((!navy || x == 220 * s - 1) && run) ++runs, widest = std::max(widest, run), run = 0;
        }
        EXPECT_EQ(runs, blocks) << fraction << " at " << ppp;
        EXPECT_EQ(widest, 8 * s);
        EXPECT_EQ(hex(img.pixel(std::uint32_t(22 * s), std::uint32_t(28 * s))), 0x000080u); // the first block
        // The thin sunken frame: grey above, white below.
        EXPECT_EQ(hex(img.pixel(std::uint32_t(100 * s), std::uint32_t(20 * s))), 0x808080u);
        EXPECT_EQ(hex(img.pixel(std::uint32_t(100 * s), std::uint32_t(36 * s - 1))), 0xFFFFFFu);
    }
}

// The title bar's gradient, raised close box and 8 × 7-pixel cross, and the check box with its tick,
// in both variants; a bar whose centre falls between pixels still draws the cross on whole pixels.
TEST_P(RetroPixels, TitleBarAndCheckBox) {
    const float ppp = GetParam();
    for (bool dark : {false, true}) {
        RetroHarness h(ppp, dark ? Theme::Dark : Theme::Light);
        const PieceColors& p = piece_colors(dark);
        Rect close{};
        h.retro_frame([&] {
            close =
                draw_title_bar(h.ui, ImGui::GetWindowDrawList(), {{10, 10.3f}, {210, 28.3f}}, "Layers", dark);
            draw_checkbox_box(h.ui, ImGui::GetWindowDrawList(), {{20, 50}, {33, 63}}, true, dark);
            draw_checkbox_box(h.ui, ImGui::GetWindowDrawList(), {{60, 50}, {73, 63}}, false, dark);
        });
        auto img = testing::render_frame(h);
        keep(img,
             std::string("retro-title-") + (dark ? "dark-" : "light-") + std::to_string(int(ppp)) + "x.png");
        const int s = int(ppp);
        auto at = [&](int x, int y) { return hex(img.pixel(std::uint32_t(x), std::uint32_t(y))); };
        EXPECT_EQ(at(10 * s, 22 * s), hex(p[0])) << dark;
        EXPECT_EQ(close.min.x, 192);
        // The cross: from the snapped origin, two 2 × 1 pixel quads per row.
        const Rgba ink = dark ? rgb(0xE6E6E6) : rgb(0x000000), face = p[2];
        const int ox = int(std::round((200 - 4) * ppp)), oy = int(std::round((19.3f - 3.5f) * ppp));
        std::set<std::pair<int, int>> cross;
        for (int k = 0; k <= 6; ++k)
            for (int x : {ox + k, ox + 6 - k})
                cross.insert({x, oy + k}), cross.insert({x + 1, oy + k});
        int inks = 0;
        for (int y = int(close.min.y * ppp) + 3; y < int(close.max.y * ppp) - 3; ++y)
            for (int x = int(close.min.x * ppp) + 3; x < int(close.max.x * ppp) - 3; ++x) {
                std::uint32_t c = at(x, y);
                ASSERT_TRUE(c == hex(ink) || c == hex(face)) << x << "," << y;
                EXPECT_EQ(c == hex(ink), cross.count({x, y}) == 1) << x << "," << y << " at " << ppp;
                inks += c == hex(ink);
            }
        EXPECT_EQ(inks, int(cross.size()));
        EXPECT_EQ(at(int(close.min.x * ppp), int(close.min.y * ppp) + 2),
                  hex(p[3])); // raised: white left edge

        // Check box: sunken white field, the tick's seven columns of three pixels.
        EXPECT_EQ(at(20 * s, 55 * s), hex(p[5]));
        EXPECT_EQ(at(20 * s + 1, 55 * s), hex(p[6]));
        EXPECT_EQ(at(33 * s - 1, 55 * s), hex(p[3]));
        EXPECT_EQ(at(33 * s - 2, 55 * s), hex(p[4]));
        std::set<std::pair<int, int>> tick;
        const int dy[7] = {2, 3, 4, 3, 2, 1, 0};
        for (int dx = 0; dx < 7; ++dx)
            for (int r = 0; r < 3; ++r)
                tick.insert({23 * s + dx, 53 * s + dy[dx] + r});
        for (int y = 50 * s + 2; y < 63 * s - 2; ++y)
            for (int x = 20 * s + 2; x < 33 * s - 2; ++x) {
                EXPECT_EQ(at(x, y), tick.count({x, y}) ? hex(ink) : hex(p[7])) << x << "," << y;
                EXPECT_EQ(at(x + 40 * s, y), hex(p[7])); // unchecked
            }
    }
}

// Letter-art pictures on whole pixels with nearest sampling; dithered tracks locked to the pixel grid.
TEST_P(RetroPixels, IconPicturesAndDither) {
    const float ppp = GetParam();
    RetroHarness h(ppp);
    h.retro_frame([&] {
        ImGui::SetCursorScreenPos({40, 40});
        icon_button(h.ui, "\uE140", "Pointer", false);
        ImGui::GetWindowDrawList()->AddRectFilled({120, 40}, {150, 60}, to_imgui(mark(FillMark::Track)));
    });
    RetroTextures t = retro_textures(h.ui);
    auto pics = h.quads({0, 0}, {240, 160}, t.icons);
    ASSERT_EQ(pics.size(), 1u);
    auto img = testing::render_frame(h);
    keep(img, "retro-icons-" + std::to_string(int(ppp)) + "x.png");
    const int k = int(ppp), px0 = int(pics[0].min.x * ppp), py0 = int(pics[0].min.y * ppp);
    // The picture fills 16 × 16 letters of k × k pixels: every letter's pixels in its colour, clear ones
    // showing the face.
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i) {
            auto c = letter_color(retro_icons()[0].rows[j][i]);
            for (int d = 0; d < k * k; ++d) {
                auto got =
                    hex(img.pixel(std::uint32_t(px0 + i * k + d % k), std::uint32_t(py0 + j * k + d / k)));
                EXPECT_EQ(got, c ? hex(*c) : 0xC0C0C0u) << i << "," << j;
            }
        }
    int s = int(ppp);
    for (int y = 40 * s; y < 60 * s; y += 3)
        for (int x = 120 * s; x < 150 * s; ++x)
            ASSERT_EQ(hex(img.pixel(std::uint32_t(x), std::uint32_t(y))), (x + y) % 2 ? 0xC0C0C0u : 0xFFFFFFu)
                << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Scales, RetroPixels, ::testing::Values(1.0f, 2.0f));

} // namespace
} // namespace tarvek::ui::retro
