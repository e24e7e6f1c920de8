// Baking a board side: sizes and mip levels, how entries combine per channel, the image's
// orientation, skipped entries, the averaged mip levels, and a bake cut into slices.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/open_design.h"
#include "render/canvas_passes.h"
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
        return bake_in(parts, entries, w, h, clear, nullptr);
    }
    // The same in `slices` (none: in one go), as the baker's thread bakes.
    BakedSide bake_in(const std::vector<engine::LayerGeometry>& parts, const std::vector<BakeLayer>& entries,
                      std::uint32_t w, std::uint32_t h, std::array<float, 4> clear,
                      const BakeSlices* slices) {
        parts_ = upload_layer_geometry(parts);
        BakeRequest q;
        q.parts = parts_;
        q.entries = entries;
        q.width = w;
        q.height = h;
        q.clear = clear;
        q.centre = {0.0f, 0.0f};
        q.mm_per_px = 1.0f;
        auto baked = slices ? bake_here_in(q, *slices) : renderer_->bake_side(q);
        EXPECT_TRUE(baked.ok()) << (baked.ok() ? "" : baked.error().detail);
        return baked.ok() ? std::move(baked).value() : BakedSide{};
    }
    Result<BakedSide, NoGpu> bake_here_in(const BakeRequest& q, const BakeSlices& slices) {
        const GlVertexArray capsules = make_vertex_array(VertexInput::Capsules);
        const GlVertexArray mesh = make_vertex_array(VertexInput::Mesh);
        return bake_side_with(bake_pipelines(*renderer_),
                              {capsules.get(), mesh.get(), renderer_->fullscreen_layout.get()}, q, slices);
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

TEST_F(SideBakeTest, SlicesBakeTheSameImageAndCanBeCalledOff) {
    // Many primitives in runs of both polarities, parts inside the image and reaching past it, so that
    // pieces of a part begin and end inside runs and bands cut through areas and level edges.
    PartBuilder many;
    many.run(false);
    for (int i = 0; i < 9; ++i)
        many.capsule(-7.0f + 1.6f * float(i), -5.0f, -6.0f + 1.3f * float(i), 6.0f, 0.7f);
    many.rect(-3, -3, 3, 3).run(true).capsule(-8, 0, 8, 0.5f, 1.2f).rect(-1, -6, 1, 6).run(false);
    many.capsule(0, 0, 0, 0, 1.5f);
    const std::vector<engine::LayerGeometry> parts = {
        many.done(),
        PartBuilder().run(false).rect(-20, -20, 20, 20).run(true).capsule(2, 2, 4, -3, 2.0f).done(),
        PartBuilder().run(false).rect(-5.5f, -1, -2, 4.5f).done(),
    };
    const std::vector<BakeLayer> entries = {{0, 0, 0}, {1, 3, 0}, {2, 3, 1}, {2, 1, 0}, {0, 2, 1}};
    const std::uint32_t w = 19, h = 13;
    const BakedSide whole = bake(parts, entries, w, h, {0.0f, 0.0f, 1.0f, 0.0f});
    auto levels_of = [](const BakedSide& side) {
        std::vector<Picture> out;
        for (std::uint32_t l = 0; l < side.levels; ++l)
            out.push_back(read_level(side, l));
        return out;
    };
    const std::vector<Picture> want = levels_of(whole);
    ASSERT_EQ(want.size(), 5u);

    struct Case {
        std::uint64_t texels, primitives;
        std::size_t at_least; // calls between slices that show the cut: more than a call per entry
    };
    for (const Case& c : {Case{1, 1, 2 * h}, Case{3 * w + 1, 3, 20}, Case{5, 0, h}, Case{0, 2, 10}}) {
        std::size_t calls = 0;
        BakeSlices slices{c.texels, c.primitives, [&] { return ++calls > 0; }};
        const BakedSide sliced = bake_in(parts, entries, w, h, {0.0f, 0.0f, 1.0f, 0.0f}, &slices);
        ASSERT_EQ(sliced.levels, whole.levels);
        const std::vector<Picture> got = levels_of(sliced);
        for (std::size_t l = 0; l < got.size(); ++l)
            EXPECT_EQ(got[l].rgba, want[l].rgba)
                << "level " << l << ", " << c.texels << " texels, " << c.primitives << " primitives";
        EXPECT_GE(calls, c.at_least) << c.texels << " texels, " << c.primitives << " primitives";
    }

    // A bake whose caller stops wanting it ends at the next slice with no image.
    parts_ = upload_layer_geometry(parts);
    BakeRequest q{parts_, entries, w, h, {0, 0, 0, 0}, {0.0f, 0.0f}, 1.0f};
    for (std::size_t stop_at : {1u, 7u, 40u}) {
        std::size_t calls = 0;
        const auto given_up = bake_here_in(q, BakeSlices{1, 1, [&] { return ++calls < stop_at; }});
        EXPECT_FALSE(given_up.ok()) << stop_at;
        EXPECT_EQ(calls, stop_at);
    }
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
