// The window's board and the inspector's render of a real design are the same pixels: both draw the
// engine's draw list (slots, order, default colours of each palette) over the same drawings. The
// window's side is the board view's paint callback drawing App::layer_draw_list over the App's parts;
// the inspector's side is `tarvek-inspect render` in a child process, framed alike.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "render/headless_gl.h"
#include "support/open_design.h"
#include "support/png_read.h"
#include "support/test_support.h"

namespace tarvek::app {
namespace {

constexpr std::uint32_t kWidth = 720, kHeight = 520;
constexpr float kMmPerPx = 0.25f; // the inspector's --px-per-mm 4, exact in binary

std::optional<test::Png> inspector_render(const std::filesystem::path& source, const char* palette,
                                          const test::ScratchDir& scratch) {
    const std::string png = (scratch.path() / (std::string(palette) + ".png")).string();
    const std::string cmd = std::string(TARVEK_INSPECT_BIN) + " render '" + source.string() + "' --palette " +
                            palette + " --size " + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                            " --px-per-mm 4 --out '" + png + "' >/dev/null 2>&1";
    const int st = std::system(cmd.c_str());
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return std::nullopt;
    const std::string bytes = test::read_file(png);
    return test::read_png({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The inspector's frame: centred on the box of the outline and the layers shown by default.
Vec2 inspector_centre(const engine::OpenDesign& d) {
    board::BoundingBox view;
    for (const auto& contour : d.design.board.profile)
        for (const auto& p : contour)
            view.add_point(p.x, p.y);
    for (std::size_t i = 0; i < d.design.layer_styles.size(); ++i)
        if (d.design.layer_styles[i].visible) board::union_box(view, d.design.board.layers[i].bounds);
    return {float((double(view.min_x) + double(view.max_x)) / 2e6 - double(d.origin.x) / 1e6),
            float((double(view.min_y) + double(view.max_y)) / 2e6 - double(d.origin.y) / 1e6)};
}

// The canvas the board view's paint callback draws of `draws` over the design's parts, on the dark
// look's background.
std::vector<std::uint8_t> window_canvas(const engine::OpenDesign& d, std::vector<render::LayerDraw> draws) {
    auto r = std::make_shared<BoardRenderers>();
    r->pending_upload = d.layer_drawing_parts();
    const ui::Rgba bg = ui::kDarkColors.canvas;
    r->clear_colour = {bg.r / 255.0f, bg.g / 255.0f, bg.b / 255.0f, 1.0f};
    BoardCallback cb(r, std::move(draws), kWidth, kHeight, {}, inspector_centre(d), kMmPerPx, 1.0f);
    cb.prepare(ui::PaintInfo{});
    EXPECT_FALSE(r->no_gpu) << r->no_gpu_detail;
    if (!r->current.renderer || !r->current.renderer->canvas) return {};
    const auto& c = r->current.renderer->canvas;
    return render::read_rgba(r->current.renderer->canvas_framebuffer(), c->width, c->height);
}

std::size_t differing_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return SIZE_MAX;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); i += 4)
        n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3];
    return n;
}

TEST(BoardDrawGl, TheWindowsBoardIsTheInspectorsRender) {
    TARVEK_REQUIRE_DATA(dir, "odb/allegro-beagleboneblack");
    auto gl = render::HeadlessGl::make();
    if (!gl) GTEST_SKIP() << gl.error();
    const std::filesystem::path source = dir / "beagleboneblack.tgz";
    test::ScratchDir scratch;

    for (const auto& [palette, name] :
         {std::pair{Palette::Soft, "soft"}, std::pair{Palette::Classic, "classic"}}) {
        SCOPED_TRACE(name);
        const std::optional<test::Png> inspector = inspector_render(source, name, scratch);
        ASSERT_TRUE(inspector);
        ASSERT_EQ(inspector->width, kWidth);
        ASSERT_EQ(inspector->height, kHeight);

        ui::UiCtx ui;
        ui.set_screen({1200, 800}, 1.0f);
        auto app = App::create(ui, nullptr);
        app->started = true;
        app->prefs.palette = palette;
        auto opened = test::open_real_design(source);
        ASSERT_TRUE(opened.ok()) << opened.error();
        app->restore_view_setup(std::move(opened).value());
        ASSERT_TRUE(app->open_design);
        const engine::OpenDesign& d = *app->open_design;

        const std::vector<render::LayerDraw> draws = app->layer_draw_list();
        ASSERT_GE(draws.size(), 10u);
        const std::vector<std::uint8_t> window = window_canvas(d, draws);
        ASSERT_EQ(window.size(), inspector->rgba.size());
        EXPECT_EQ(differing_pixels(window, inspector->rgba), 0u);

        // The comparison sees a list that differs: the current layer's features swapped with the layer
        // drawn before it, or one colour changed.
        const std::size_t layers = d.design.layer_styles.size();
        const auto current = std::find_if(draws.begin(), draws.end(), [&](const render::LayerDraw& e) {
            return e.slot == engine::features_slot(engine::initial_current_layer(d.design.layer_styles));
        });
        ASSERT_NE(current, draws.end());
        const auto below = std::find_if(std::make_reverse_iterator(current), draws.rend(),
                                        [&](const render::LayerDraw& e) { return e.slot < layers; });
        ASSERT_NE(below, draws.rend());
        std::vector<render::LayerDraw> swapped = draws;
        std::swap(swapped[std::size_t(current - draws.begin())],
                  swapped[std::size_t(draws.rend() - below - 1)]);
        EXPECT_GT(differing_pixels(window_canvas(d, swapped), inspector->rgba), 100u);
        std::vector<render::LayerDraw> recoloured = draws;
        recoloured.back().colour[0] = 1.0f - recoloured.back().colour[0];
        EXPECT_GT(differing_pixels(window_canvas(d, recoloured), inspector->rgba), 100u);
    }
}

} // namespace
} // namespace tarvek::app
