// Baking a board side: sizes and mip levels, how entries combine per channel, the image's
// orientation, skipped entries, and the averaged mip levels.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/open_design.h"
#include "render_test_support.h"

namespace tarvek::render::test {
namespace {

// The pixels of one mip level of a baked side, rows top-down.
Picture read_level(const BakedSide& side, std::uint32_t level) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, side.texture.get(),
                           GLint(level));
    Picture p;
    p.width = std::max(1u, side.width >> level);
    p.height = std::max(1u, side.height >> level);
    p.rgba = read_rgba(fb, p.width, p.height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return p;
}

class SideBakeTest : public GlTest {
protected:
    BakedSide bake(const std::vector<engine::LayerGeometry>& parts, const std::vector<BakeLayer>& entries,
                   std::uint32_t w, std::uint32_t h, std::array<float, 4> clear = {0, 0, 0, 0}) {
        parts_ = upload_layer_geometry(parts);
        BakeRequest q;
        q.parts = parts_;
        q.entries = entries;
        q.width = w;
        q.height = h;
        q.clear = clear;
        q.centre = {0.0f, 0.0f};
        q.mm_per_px = 1.0f;
        auto baked = renderer_->bake_side(q);
        EXPECT_TRUE(baked.ok()) << (baked.ok() ? "" : baked.error().detail);
        return baked.ok() ? std::move(baked).value() : BakedSide{};
    }
};

TEST_F(SideBakeTest, SizeAndMipLevels) {
    struct Case {
        std::uint32_t w, h, want_w, want_h, levels;
    };
    for (const Case& c : {Case{1, 1, 1, 1, 1}, Case{1024, 512, 1024, 512, 11},
                          Case{1000, 1000, 1000, 1000, 10}, Case{0, 5, 1, 5, 3}}) {
        const BakedSide side = bake({}, {}, c.w, c.h, {0.25f, 0.5f, 0.75f, 1.0f});
        EXPECT_EQ(side.width, c.want_w);
        EXPECT_EQ(side.height, c.want_h);
        EXPECT_EQ(side.levels, c.levels) << c.w << " x " << c.h;
        // Without entries every level holds the clear colour.
        const Picture last = read_level(side, side.levels - 1);
        const auto px = last.at(0, 0);
        EXPECT_NEAR(px[0], 64, 1);
        EXPECT_NEAR(px[1], 128, 1);
        EXPECT_NEAR(px[2], 191, 1);
        EXPECT_EQ(px[3], 255);
    }
}

TEST_F(SideBakeTest, ChannelsRiseByMaximumAndEraseByCoverage) {
    // 8 × 8 texels of 1 mm around the origin; texel column i spans x = i − 4 .. i − 3 and row j (from
    // the top) spans y = 4 − j .. 3 − j.
    const std::vector<engine::LayerGeometry> parts = {
        PartBuilder().run(false).rect(-4, 0, 0.5f, 4).done(), // 0: top half, left of x = 0.5
        PartBuilder().run(false).rect(0.5f, 0, 4, 4).done(),  // 1: top half, right of x = 0.5
        PartBuilder().run(false).rect(-4, -4, 4, 4).done(),   // 2: the whole board
        PartBuilder().run(false).rect(-1, -1, 1, 1).done(),   // 3: a hole in the middle
        PartBuilder().run(false).rect(2, -4, 4, -2).done(),   // 4: the bottom-right corner
    };
    const std::vector<BakeLayer> entries = {
        {0, 0, 0},  {1, 0, 0}, // copper: two halves meeting inside column 4
        {2, 3, 0},  {3, 3, 1}, // board minus the hole
        {4, 1, 1},             // erasing green, which is cleared to 1 and never drawn
        {99, 0, 0}, {2, 4, 0}, // no such part, no such channel: ignored
        {2, 2, 0},             // silkscreen over everything: the entries after skipped ones still bake
    };
    const BakedSide side = bake(parts, entries, 8, 8, {0.0f, 1.0f, 0.0f, 0.0f});
    const Picture p = read_level(side, 0);
    ASSERT_EQ(p.width, 8u);
    // Red: top rows only; the column both halves cover by half holds one half, not the sum.
    EXPECT_EQ(p.at(1, 1)[0], 255);
    EXPECT_EQ(p.at(1, 6)[0], 0);
    EXPECT_NEAR(p.at(4, 1)[0], 128, 2);
    // Alpha: the board with the hole erased; the other channels are untouched inside the hole.
    EXPECT_EQ(p.at(0, 7)[3], 255);
    EXPECT_EQ(p.at(3, 4)[3], 0);
    EXPECT_EQ(p.at(3, 3)[0], 255);
    EXPECT_EQ(p.at(3, 4)[2], 255);
    // Green: cleared to 1 and erased in the bottom-right corner.
    EXPECT_EQ(p.at(0, 0)[1], 255);
    EXPECT_EQ(p.at(7, 7)[1], 0);
    EXPECT_EQ(p.at(6, 6)[1], 0);
    EXPECT_EQ(p.at(5, 4)[1], 255);
}

TEST_F(SideBakeTest, EdgesAreAntialiasedAndMipLevelsAverage) {
    // A disc of radius 2.5 mm: edge texels get partial coverage from the four samples; left half
    // copper for the mip check.
    const std::vector<engine::LayerGeometry> parts = {
        PartBuilder().run(false).capsule(0, 0, 0, 0, 2.5f).done(),
        PartBuilder().run(false).rect(-4, -4, 0, 4).done(),
    };
    const BakedSide side = bake(parts, {{0, 3, 0}, {1, 0, 0}}, 8, 8);
    const Picture p = read_level(side, 0);
    EXPECT_EQ(p.at(3, 3)[3], 255);
    EXPECT_EQ(p.at(0, 0)[3], 0);
    bool partial = false;
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            partial = partial || (p.at(x, y)[3] > 20 && p.at(x, y)[3] < 235);
    EXPECT_TRUE(partial);
    // Level 1 (4 × 4): each texel the mean of the 2 × 2 beneath it.
    const Picture l1 = read_level(side, 1);
    ASSERT_EQ(l1.width, 4u);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            for (int c : {0, 3}) {
                const int mean = (p.at(2 * x, 2 * y)[c] + p.at(2 * x + 1, 2 * y)[c] +
                                  p.at(2 * x, 2 * y + 1)[c] + p.at(2 * x + 1, 2 * y + 1)[c]) /
                                 4;
                EXPECT_NEAR(l1.at(x, y)[c], mean, 2) << x << "," << y << " channel " << c;
            }
        }
    EXPECT_EQ(l1.at(0, 0)[0], 255);
    EXPECT_EQ(l1.at(3, 0)[0], 0);
}

TEST_F(SideBakeTest, EngineEntriesKeepSlotChannelAndCut) {
    const std::vector<engine::BakeEntry> in = {{3, 0, false}, {7, 3, true}};
    const std::vector<BakeLayer> out = bake_layers(in);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].slot, 3u);
    EXPECT_EQ(out[0].subtract, 0);
    EXPECT_EQ(out[1].slot, 7u);
    EXPECT_EQ(out[1].channel, 3u);
    EXPECT_EQ(out[1].subtract, 1);
}

} // namespace
} // namespace tarvek::render::test
