// The picture copy on a real GL context: a scene with shapes and a paint callback rendered off-screen
// by the UI renderer, read back without waiting, in picture order and with the background asked for.

#include <gtest/gtest.h>

#include <thread>

#include "app/picture/gl_picture.h"
#include "app/picture/picture_copy.h"
#include "render/headless_gl.h"
#include "ui/fonts.h"
#include "ui/gl_renderer.h"

namespace tarvek::app {
namespace {

// Paints its rectangle blue by clearing its scissor: a stand-in for the board's canvas.
struct BlueCallback final : ui::PaintCallback {
    void paint(const ui::PaintInfo&) override {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
};

// A 40 × 30-point scene: red over the top-left quarter, the callback over the bottom-right one, a
// half-transparent black square in the top-right corner, nothing elsewhere.
std::shared_ptr<PictureScene> scene(ui::UiCtx& ui) {
    auto s = std::make_shared<PictureScene>();
    ui.run_frame({}, [&](ui::UiCtx& u) {
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        list.PushClipRect({0, 0}, {40, 30});
        list.AddRectFilled({0, 0}, {20, 15}, IM_COL32(255, 0, 0, 255));
        list.AddRectFilled({30, 0}, {40, 10}, IM_COL32(0, 0, 0, 128));
        u.add_paint_callback(&list, {20, 15}, {40, 30}, std::make_shared<BlueCallback>());
        s->add_list(list, {0, 0});
    });
    return s;
}

TEST(PictureGl, RendersTheSceneOffScreenAndReadsItBackInPictureOrder) {
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    ui::UiCtx ui;
    ui::install_fonts(ui);
    ui::GlRenderer renderer;
    ASSERT_TRUE(renderer.error().empty()) << renderer.error();
    GlPictureGpu gpu(renderer);
    EXPECT_GE(gpu.max_texture_side(), 2048u);

    for (float ppp : {1.0f, 2.0f})
        for (PictureBackground bg : {PictureBackground::AsRendered, PictureBackground::Transparent}) {
            const auto w = std::uint32_t(40 * ppp), h = std::uint32_t(30 * ppp);
            PictureCopy copy;
            copy.state = picture_state::Pending{{scene(ui), "done", w, h, ppp, bg}};
            PictureResult r = render_picture(copy, ui, &gpu);
            ASSERT_TRUE(std::holds_alternative<picture_state::InFlight>(copy.state));
            for (int i = 0; i < 500 && std::holds_alternative<std::monostate>(r); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                r = render_picture(copy, ui, &gpu);
            }
            ASSERT_TRUE(std::holds_alternative<PictureReady>(r));
            const Picture& p = std::get<PictureReady>(r).picture;
            EXPECT_EQ(std::get<PictureReady>(r).message, "done");
            ASSERT_EQ(p.width, w);
            ASSERT_EQ(p.height, h);
            auto at = [&](float x, float y) {
                const std::size_t i = (std::size_t(y * ppp) * w + std::size_t(x * ppp)) * 4;
                return std::array<int, 4>{p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]};
            };
            const bool clear = bg == PictureBackground::Transparent;
            EXPECT_EQ(at(5, 5), (std::array<int, 4>{255, 0, 0, 255})) << ppp;
            EXPECT_EQ(at(35, 25), (std::array<int, 4>{0, 0, 255, 255})) << ppp;
            EXPECT_EQ(at(5, 25),
                      clear ? (std::array<int, 4>{0, 0, 0, 0}) : (std::array<int, 4>{255, 255, 255, 255}))
                << ppp;
            // Half-transparent black: over white it is grey; on a transparent background it keeps its
            // own colour and alpha once unpremultiplied.
            const auto half = at(35, 5);
            if (clear) {
                EXPECT_NEAR(half[0], 0, 1);
                EXPECT_NEAR(half[3], 128, 2);
            } else {
                EXPECT_NEAR(half[0], 127, 2);
                EXPECT_EQ(half[3], 255);
            }
        }
}

} // namespace
} // namespace tarvek::app
