// Baking one board side into an RGBA8 image with a mip chain, for the 3D view: per entry a four-sample
// coverage mask of its part, resolved, then raised (max) or erased (× (1 − coverage)) into the entry's
// channel of level 0; then each further level drawn from the one above it by bilinear sampling.
//
//   bake_side: clamp size -> textures, framebuffers, globals, channel tints -> clear level 0 ->
//              per entry: [skip?] mask (4 samples) -> resolve -> "bake+" / "bake-" -> mip levels
//
// The passes of an entry are cut to the pixels its part can touch, as on the canvas. Each pass may run
// in slices (BakeSlices: bands of rows, pieces of a part's primitives) with a call between them.

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include "board/numeric.h"
#include "engine/side_bake.h"
#include "render/board_renderer.h"
#include "render/canvas_passes.h"

namespace tarvek::render {

namespace {

// The Tint uniform block as the composite shader reads it: colour, then fill mode 0 and unused params.
struct BakeTint {
    std::array<float, 4> color{};
    std::array<float, 4> params{};
};
static_assert(sizeof(BakeTint) == 32);

constexpr int kBakeSamples = 4;

GlBuffer uniform_buffer(const void* data, std::size_t bytes) {
    GLuint id = 0;
    glGenBuffers(1, &id);
    glBindBuffer(GL_UNIFORM_BUFFER, id);
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    return GlBuffer(id);
}

GlFramebuffer framebuffer_of(GLuint texture, GLint level) {
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    glBindFramebuffer(GL_FRAMEBUFFER, id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, level);
    return GlFramebuffer(id);
}

bool complete() {
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool go_on(const BakeSlices& s) {
    return !s.between || s.between();
}

// `pass(band)` over `area` in bands of whole rows of at most `s.texels` texels, with `s.between` after
// each; false when the bake was given up.
template <class Pass> bool in_bands(const PixelRect& area, const BakeSlices& s, Pass&& pass) {
    if (area.empty()) return true;
    const std::uint64_t width = std::uint64_t(area.x1 - area.x0);
    const std::uint64_t rows =
        s.texels == 0 ? std::uint64_t(area.y1 - area.y0) : std::max<std::uint64_t>(1, s.texels / width);
    for (std::int64_t y = area.y0; y < area.y1; y += std::int64_t(rows)) {
        pass(PixelRect{area.x0, std::int32_t(y), area.x1,
                       std::int32_t(std::min<std::int64_t>(area.y1, y + std::int64_t(rows)))});
        if (!go_on(s)) return false;
    }
    return true;
}

} // namespace

std::vector<BakeLayer> bake_layers(std::span<const engine::BakeEntry> entries) {
    std::vector<BakeLayer> out;
    out.reserve(entries.size());
    for (const engine::BakeEntry& e : entries)
        out.push_back(BakeLayer{e.drawing, e.channel, std::uint8_t(e.cut ? 1 : 0)});
    return out;
}

BakeSize bake_size(const board::BoundingBox& extent, std::array<std::int64_t, 2> origin,
                   std::int64_t max_texture) {
    auto mm = [](std::int64_t v, std::int64_t o) { return float(double(board::sat_sub(v, o)) / 1e6); };
    const float x0 = mm(extent.min_x, origin[0]), y0 = mm(extent.min_y, origin[1]);
    const float x1 = mm(extent.max_x, origin[0]), y1 = mm(extent.max_y, origin[1]);
    auto side = [](float a, float b) {
        const float d = b - a;
        return std::isfinite(d) && d >= 0.001f ? double(d) : 0.001;
    };
    const double w = side(x0, x1), h = side(y0, y1);
    const double maxdim = double(std::min<std::int64_t>(std::max<std::int64_t>(max_texture, 1), 16'384));
    const double t =
        std::max(std::min({std::sqrt(16'777'216.0 / (w * h)), maxdim / std::max(w, h), 50.0}), 1e-6);
    auto texels = [&](double mm) { return std::uint32_t(std::clamp(std::ceil(mm * t), 1.0, maxdim)); };
    BakeSize out;
    out.width_px = texels(w);
    out.height_px = texels(h);
    out.mm_per_texel = float(1.0 / t);
    out.centre = {(x0 + x1) / 2.0f, (y0 + y1) / 2.0f};
    // The image's rectangle covers it exactly, so it may reach a little beyond the board.
    const float hw = float(out.width_px / t / 2.0), hh = float(out.height_px / t / 2.0);
    out.rect = {out.centre[0] - hw, out.centre[1] - hh, out.centre[0] + hw, out.centre[1] + hh};
    return out;
}

BakePipelines bake_pipelines(const BoardRenderer& r) {
    return {r.coverage, r.bake_add, r.bake_subtract, r.mip, r.nearest.get(), r.linear.get(), r.size_limit};
}

Result<BakedSide, NoGpu> BoardRenderer::bake_side(const BakeRequest& q) const {
    return bake_side_with(bake_pipelines(*this),
                          {capsule_layout.get(), mesh_layout.get(), fullscreen_layout.get()}, q);
}

Result<BakedSide, NoGpu> bake_side_with(const BakePipelines& p, const VertexLayouts& layouts,
                                        const BakeRequest& q, const BakeSlices& slices) {
    GlStateGuard guard;
    const std::uint32_t w = std::clamp<std::uint32_t>(q.width, 1, p.size_limit);
    const std::uint32_t h = std::clamp<std::uint32_t>(q.height, 1, p.size_limit);
    const auto levels = std::uint32_t(std::bit_width(std::max(w, h)));
    const auto called_off = [] { return err(NoGpu{"the bake was called off"}); };

    BakedSide out;
    out.width = w;
    out.height = h;
    out.levels = levels;
    {
        GLuint id = 0;
        glGenTextures(1, &id);
        out.texture = GlTexture(id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexStorage2D(GL_TEXTURE_2D, GLsizei(levels), GL_RGBA8, GLsizei(w), GLsizei(h));
    }
    const GlFramebuffer level0 = framebuffer_of(out.texture.get(), 0);
    if (!complete()) return err(NoGpu{"the baked side's framebuffer is incomplete"});

    // Four-sample masks, resolved into a single-sample one that the channel pass reads.
    const GlTexture mask = make_texture(GL_R8, w, h);
    auto mask_fb = make_framebuffer(mask, "bake coverage");
    if (!mask_fb) return err(std::move(mask_fb).error());
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    const GlRenderbuffer samples(rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, kBakeSamples, GL_R8, GLsizei(w), GLsizei(h));
    GLuint sfb = 0;
    glGenFramebuffers(1, &sfb);
    const GlFramebuffer samples_fb(sfb);
    glBindFramebuffer(GL_FRAMEBUFFER, sfb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
    if (!complete()) return err(NoGpu{"the bake coverage samples framebuffer is incomplete"});

    const float m = q.mm_per_px > 1e-9f ? q.mm_per_px : 1e-9f;
    const GlobalsData g{{q.centre[0], q.centre[1]}, {float(w) * 0.5f * m, float(h) * 0.5f * m}, m, {}};
    const GlBuffer bake_globals = uniform_buffer(&g, sizeof g);
    std::array<GlBuffer, 4> tints;
    for (std::size_t k = 0; k < 4; ++k) {
        BakeTint t;
        t.color[k] = 1.0f;
        tints[k] = uniform_buffer(&t, sizeof t);
    }

    set_pass_state();
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    const PixelRect whole{0, 0, std::int32_t(w), std::int32_t(h)};
    const bool cleared = in_bands(whole, slices, [&](const PixelRect& band) {
        glBindFramebuffer(GL_FRAMEBUFFER, level0.get());
        cut_to(band, w, h);
        glClearColor(q.clear[0], q.clear[1], q.clear[2], q.clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    });
    if (!cleared) return called_off();
    glActiveTexture(GL_TEXTURE0);
    for (const BakeLayer& e : q.entries) {
        if (!go_on(slices)) return called_off();
        if (e.slot >= q.parts.size() || e.channel >= 4) continue;
        const LayerGpu& part = q.parts[e.slot];
        if (part.runs.empty()) continue;
        const PixelRect area = part_pixels(part.bounds, w, h, q.centre, m);
        if (area.empty()) continue;
        const bool masked = in_bands(area, slices, [&](const PixelRect& band) {
            glBindFramebuffer(GL_FRAMEBUFFER, samples_fb.get());
            cut_to(band, w, h);
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        });
        if (!masked) return called_off();
        const std::uint64_t total = part_primitives(part);
        const std::uint64_t piece = slices.primitives == 0 ? total : std::min(slices.primitives, total);
        for (std::uint64_t from = 0; from < total; from += piece) {
            glBindFramebuffer(GL_FRAMEBUFFER, samples_fb.get());
            cut_to(area, w, h);
            draw_coverage_runs(layouts, p.coverage, bake_globals.get(), part, from, from + piece);
            if (!go_on(slices)) return called_off();
        }
        const bool laid = in_bands(area, slices, [&](const PixelRect& band) {
            // The resolve copies the band alone; the channel pass reads nothing outside it.
            glDisable(GL_SCISSOR_TEST);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, samples_fb.get());
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mask_fb->get());
            glBlitFramebuffer(band.x0, band.y0, band.x1, band.y1, band.x0, band.y0, band.x1, band.y1,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
            glBindFramebuffer(GL_FRAMEBUFFER, level0.get());
            cut_to(band, w, h);
            apply(layouts, e.subtract == 1 ? p.subtract : p.add);
            glBindTexture(GL_TEXTURE_2D, mask.get());
            glBindSampler(0, p.nearest);
            glBindBufferBase(GL_UNIFORM_BUFFER, kTintBinding, tints[e.channel].get());
            glDrawArrays(GL_TRIANGLES, 0, 3);
        });
        if (!laid) return called_off();
    }

    // Each level from the one above it: with the sampled range held to level L − 1, the level being
    // drawn is not read.
    glBindTexture(GL_TEXTURE_2D, out.texture.get());
    glBindSampler(0, p.linear);
    apply(layouts, p.mip);
    GLuint lfb = 0;
    glGenFramebuffers(1, &lfb);
    const GlFramebuffer level_fb(lfb);
    glBindFramebuffer(GL_FRAMEBUFFER, lfb);
    for (std::uint32_t level = 1; level < levels; ++level) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, GLint(level - 1));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(level - 1));
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out.texture.get(),
                               GLint(level));
        const std::uint32_t lw = std::max(1u, w >> level), lh = std::max(1u, h >> level);
        glViewport(0, 0, GLsizei(lw), GLsizei(lh));
        const bool drawn =
            in_bands({0, 0, std::int32_t(lw), std::int32_t(lh)}, slices, [&](const PixelRect& band) {
                cut_to(band, lw, lh);
                glDrawArrays(GL_TRIANGLES, 0, 3);
            });
        if (!drawn) return called_off();
    }
    glDisable(GL_SCISSOR_TEST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    return out;
}

} // namespace tarvek::render
