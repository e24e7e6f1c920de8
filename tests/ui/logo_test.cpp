/*
 * Exercises the logo pipeline from vector outline to pixels. flatten_outline turns Move, Line,
 * Quad and Close commands into scaled, offset line segments, and rasterize_segments turns those
 * into per-pixel coverage under the non-zero winding rule. The logo's plus and word outlines are
 * checked against their bounding boxes. render_app_icon is checked for clamped size and colour.
 * draw_logo is checked for creating its textures per pixel height and reusing them on later
 * frames.
 */
#include <cmath>
#include <numeric>

#include <gtest/gtest.h>

#include "ui/logo.h"
#include "ui_harness.h"

namespace tarvek::ui {
namespace {

// Builds a closed square. The default order runs (x0,y0), (x1,y0), (x1,y1), (x0,y1); reverse walks
// the same corners the other way, so its winding has the opposite sign and it can cut a hole.
std::vector<PathCmd> square(float x0, float y0, float x1, float y1, bool reverse = false) {
    std::vector<PathCmd> v{{PathCmd::Move, x0, y0}};
    if (!reverse)
        v.insert(v.end(), {{PathCmd::Line, x1, y0}, {PathCmd::Line, x1, y1}, {PathCmd::Line, x0, y1}});
    else
        v.insert(v.end(), {{PathCmd::Line, x0, y1}, {PathCmd::Line, x1, y1}, {PathCmd::Line, x1, y0}});
    v.push_back({PathCmd::Close});
    return v;
}

TEST(Logo, QuadraticPiecesFollowTheScale) {
    std::vector<PathCmd> q{{PathCmd::Move, 0, 0}, {PathCmd::Quad, 10, 10, 20, 0}};
    // The segment counts for one quadratic piece are pinned at three scales: 0.05 gives 4, 0.5
    // gives 20 and 2 gives 32.
    EXPECT_EQ(flatten_outline(q, 0.05f, 0, 0).size(), 4u);
    EXPECT_EQ(flatten_outline(q, 2.0f, 0, 0).size(), 32u);
    EXPECT_EQ(flatten_outline(q, 0.5f, 0, 0).size(), 20u);
    auto segs = flatten_outline(q, 1.0f, 5, 7);
    // The quad's end point (20, 0) at scale 1 with offset (5, 7) lands at (25, 7).
    EXPECT_FLOAT_EQ(segs.back().x1, 25.0f); // p × scale + offset
    EXPECT_FLOAT_EQ(segs.back().y1, 7.0f);
    // Close adds a segment only when the point moved away from the start.
    std::vector<PathCmd> closed{{PathCmd::Move, 1, 1}, {PathCmd::Close}};
    // Move followed by Close at the same point yields no segments at all.
    EXPECT_TRUE(flatten_outline(closed, 1, 0, 0).empty());
}

TEST(Logo, NonZeroCoverage) {
    // A full pixel-aligned square covers its pixels exactly once.
    auto one = rasterize_segments(flatten_outline(square(1, 1, 3, 3), 1, 0, 0), 4, 4);
    // Coverage is row-major with width 4, so pixel (1, 1) is at index 5.
    EXPECT_NEAR(one[1 * 4 + 1], 1.0f, 1e-5f);
    EXPECT_NEAR(one[0], 0.0f, 1e-6f);
    // Two overlapping squares of one direction fill once.
    auto both = square(0, 0, 3, 3);
    auto more = square(1, 1, 4, 4);
    both.insert(both.end(), more.begin(), more.end());
    // In the overlap the winding reaches 2, but the non-zero rule still gives pixel (2, 2)
    // coverage 1, not 2.
    auto two = rasterize_segments(flatten_outline(both, 1, 0, 0), 4, 4);
    EXPECT_NEAR(two[2 * 4 + 2], 1.0f, 1e-5f);
    // A hole drawn the other way stays empty.
    auto ring = square(0, 0, 4, 4);
    auto hole = square(1, 1, 3, 3, true);
    ring.insert(ring.end(), hole.begin(), hole.end());
    // Inside the hole the outer square's winding and the reversed inner square's winding cancel to
    // 0. Pixel (0, 0) is covered by the outer square only.
    auto h = rasterize_segments(flatten_outline(ring, 1, 0, 0), 4, 4);
    EXPECT_NEAR(h[1 * 4 + 1], 0.0f, 1e-6f);
    EXPECT_NEAR(h[0], 1.0f, 1e-5f);
    // Half a pixel wide: half covered; spans outside the grid are clipped.
    auto half = rasterize_segments(flatten_outline(square(-5, 0, 0.5f, 1), 1, 0, 0), 2, 1);
    EXPECT_NEAR(half[0], 0.5f, 1e-5f);
    EXPECT_NEAR(half[1], 0.0f, 1e-6f);
}

TEST(Logo, OutlinesFitTheirBox) {
    // Bounding box of the flattened outline at scale 1 with no offset, starting from ±1e9
    // sentinels.
    auto box = [](const std::vector<PathCmd>& o) {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (auto s : flatten_outline(o, 1, 0, 0)) {
            x0 = std::min({x0, s.x0, s.x1}), x1 = std::max({x1, s.x0, s.x1});
            y0 = std::min({y0, s.y0, s.y1}), y1 = std::max({y1, s.y0, s.y1});
        }
        return std::array<float, 4>{x0, y0, x1, y1};
    };
    auto plus = box(logo_plus_outline());
    EXPECT_NEAR(plus[0], 751.0f, 0.01f);
    EXPECT_NEAR(plus[1], 84.2f, 0.01f);
    EXPECT_NEAR(plus[2], 972.6f, 0.01f);
    EXPECT_NEAR(plus[3], 186.6f, 0.01f);
    auto word = box(logo_word_outline());
    EXPECT_GE(word[0], 0.0f);
    EXPECT_GE(word[1], 0.0f);
    // The word must stay left of x = 751, where the plus box begins, and within kLogoHeight.
    EXPECT_LT(word[2], 751.0f);
    EXPECT_LE(word[3], kLogoHeight);
}

TEST(Logo, IconSizeAndColour) {
    auto small = render_app_icon(8);
    // A request for 8 is raised to 16 and a request for 1000 is capped at 512; the buffer is width
    // × width × 4 bytes.
    EXPECT_EQ(small.width, 16);
    EXPECT_EQ(small.rgba.size(), 16u * 16u * 4u);
    auto big = render_app_icon(1000);
    EXPECT_EQ(big.width, 512);
    auto icon = render_app_icon(128);
    // The first pixel carries the icon's RGB even though its alpha is 0 (checked below).
    EXPECT_EQ(icon.rgba[0], 0x1A);
    EXPECT_EQ(icon.rgba[1], 0x8C);
    EXPECT_EQ(icon.rgba[2], 0xFF);
    // The centre of the first plus (left half) is solid, the corners empty.
    std::size_t c = (64u * 128u + 30u) * 4u;
    EXPECT_EQ(icon.rgba[c + 3], 255);
    EXPECT_EQ(icon.rgba[3], 0);
}

TEST(Logo, TexturesPerPixelHeight) {
    testing::UiHarness h;
    // At 2 pixels per point a 20-point logo needs 40-pixel textures, which are named by their
    // pixel height.
    h.ui.set_screen({800, 600}, 2.0f);
    Response r;
    h.frame([&] { r = draw_logo(h.ui, 20); });
    EXPECT_NEAR(r.max.x - r.min.x, 20 * kLogoAspect, 1e-3);
    ImTextureID word = h.ui.texture("logo-word-40");
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(h.ui.texture_image(word)->width, 152);
    EXPECT_EQ(h.ui.texture_image(word)->height, 40);
    ASSERT_NE(h.ui.texture("logo-plus-40"), nullptr);
    std::size_t count = h.ui.textures().size();
    h.frame([&] { draw_logo(h.ui, 20); });
    // A second frame at the same height adds no textures.
    EXPECT_EQ(h.ui.textures().size(), count); // made once
    h.frame([&] { draw_logo(h.ui, 0); });
    // A height of 0 still yields a 1-pixel texture, and 900 points (1800 pixels) is capped at
    // 1024.
    EXPECT_NE(h.ui.texture("logo-word-1"), nullptr);
    h.frame([&] { draw_logo(h.ui, 900); });
    EXPECT_NE(h.ui.texture("logo-word-1024"), nullptr);
}

} // namespace
} // namespace tarvek::ui
