// Drawing a canvas: per draw-list entry a coverage mask from the part's polarity runs, composited over
// the canvas with the entry's tint; then presenting the canvas into the host's framebuffer.
//
//   draw_canvas: clamp size -> (re)make targets -> grow tint pool -> write globals and every tint
//                -> clear canvas (first piece) -> per entry of the piece: [skip?] clear mask,
//                draw_layer_coverage, composite
//
// On a software rasteriser every pixel of a pass costs, so the passes of an entry are cut (scissor)
// to the pixels its part can touch, and an entry whose part lies off the canvas is skipped: outside
// those pixels its mask is zero, and a zero mask leaves the canvas as it was in every fill mode. The
// mask is cleared only where the previous entry wrote, and filled entries use a composite without
// the outline's neighbour reads. The pixels are those of whole-canvas passes (`whole_passes`).
//   present:     full-viewport triangle sampling the canvas, premultiplied over

#include "render/board_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "render/board_shaders.h"
#include "render/canvas_passes.h"
#include "render/parallel_coverage.h"

namespace tarvek::render {

namespace {

// The Tint uniform block (std140): premultiplied colour; mode, hatch spacing, line width, fill share.
struct TintData {
    std::array<float, 4> color{};
    std::array<float, 4> params{};
};
static_assert(sizeof(TintData) == 32);

// GL's draw counts are 32-bit signed: longer ranges go in pieces.
constexpr std::uint64_t kMaxInstancesPerDraw = std::uint64_t{1} << 30;
constexpr std::uint64_t kMaxIndicesPerDraw = std::uint64_t{3} << 29;

const void* byte_offset(std::uint64_t bytes) {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bytes));
}

} // namespace

void apply(const VertexLayouts& layouts, const Pipeline& p) {
    glUseProgram(p.program);
    // Replacing is blending switched off: the rasteriser then need not read the target.
    if (p.blend.equation == GL_FUNC_ADD && p.blend.src == GL_ONE && p.blend.dst == GL_ZERO) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendEquation(p.blend.equation);
        glBlendFunc(p.blend.src, p.blend.dst);
    }
    switch (p.input) {
    case VertexInput::Capsules:
        glBindVertexArray(layouts.capsules);
        break;
    case VertexInput::Mesh:
        glBindVertexArray(layouts.mesh);
        break;
    case VertexInput::None:
        glBindVertexArray(layouts.fullscreen);
        break;
    }
}

namespace {

VertexLayouts layouts_of(const BoardRenderer& r) {
    return {r.capsule_layout.get(), r.mesh_layout.get(), r.fullscreen_layout.get()};
}

// Capsules start..end of a part. ES 3.0 has no base instance, so the attributes are pointed at the
// range's first capsule instead.
void draw_capsules(const LayerGpu& part, std::uint64_t start, std::uint64_t end) {
    constexpr GLsizei kStride = sizeof(engine::Capsule);
    const bool per_corner = part.storage == CapsuleStorage::PerCorner;
    const std::uint64_t copies = per_corner ? kCapsuleCorners : 1;
    glBindBuffer(GL_ARRAY_BUFFER, part.capsules.get());
    for (GLuint loc = 0; loc < 3; ++loc)
        glVertexAttribDivisor(loc, per_corner ? 0 : 1);
    while (start < end) {
        const std::uint64_t n = std::min(end - start, kMaxInstancesPerDraw / kCapsuleCorners);
        const std::uint64_t base = start * copies * sizeof(engine::Capsule);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kStride, byte_offset(base));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kStride, byte_offset(base + 8));
        glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, kStride, byte_offset(base + 16));
        if (per_corner)
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(n * kCapsuleCorners));
        else
            glDrawArraysInstanced(GL_TRIANGLES, 0, GLsizei(kCapsuleCorners), static_cast<GLsizei>(n));
        start += n;
    }
}

void draw_mesh(GLuint vertices, GLuint indices, std::uint64_t start, std::uint64_t end) {
    glBindBuffer(GL_ARRAY_BUFFER, vertices);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(engine::Vertex), byte_offset(0));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    while (start < end) {
        const std::uint64_t n = std::min(end - start, kMaxIndicesPerDraw);
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(n), GL_UNSIGNED_INT, byte_offset(start * 4));
        start += n;
    }
}

} // namespace

GlTexture make_texture(GLenum format, std::uint32_t w, std::uint32_t h) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexStorage2D(GL_TEXTURE_2D, 1, format, GLsizei(w), GLsizei(h));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return GlTexture(id);
}

Result<GlFramebuffer, NoGpu> make_framebuffer(const GlTexture& texture, const char* what) {
    GLuint id = 0;
    glGenFramebuffers(1, &id);
    GlFramebuffer fb(id);
    glBindFramebuffer(GL_FRAMEBUFFER, id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.get(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "the %s framebuffer is incomplete (status 0x%04X)", what,
                      static_cast<unsigned>(status));
        return err(NoGpu{buf});
    }
    return fb;
}

namespace {

// Framebuffers over the targets' textures.
Result<void, NoGpu> attach_framebuffers(CanvasTargets& t) {
    auto coverage_fb = make_framebuffer(t.coverage, "coverage");
    if (!coverage_fb) return err(std::move(coverage_fb).error());
    auto canvas_fb = make_framebuffer(t.canvas, "canvas");
    if (!canvas_fb) return err(std::move(canvas_fb).error());
    t.coverage_fb = std::move(coverage_fb).value();
    t.canvas_fb = std::move(canvas_fb).value();
    return {};
}

Result<CanvasTargets, NoGpu> make_targets(std::uint32_t w, std::uint32_t h) {
    CanvasTargets t;
    t.width = w;
    t.height = h;
    t.coverage = make_texture(GL_R8, w, h);
    t.canvas = make_texture(GL_RGBA8, w, h);
    if (auto made = attach_framebuffers(t); !made) return err(std::move(made).error());
    return t;
}

// A requested side: 0 becomes 1, and no side exceeds the limit.
std::uint32_t clamp_side(std::uint32_t v, std::uint32_t limit) {
    return std::clamp<std::uint32_t>(v, 1, limit);
}

} // namespace

void scissor(const PixelRect& r) {
    glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
}

void set_pass_state() {
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DITHER);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void set_present_state() {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable(GL_BLEND);
}

void begin_mask(PixelRect& written, const PixelRect& area, std::uint32_t w, std::uint32_t h) {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    if (!written.empty()) {
        cut_to(written, w, h);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    cut_to(area, w, h);
    written = area;
}

void cut_to(const PixelRect& area, std::uint32_t w, std::uint32_t h) {
    if (area == PixelRect{0, 0, std::int32_t(w), std::int32_t(h)}) {
        glDisable(GL_SCISSOR_TEST);
    } else {
        glEnable(GL_SCISSOR_TEST);
        scissor(area);
    }
}

PixelRect part_pixels(const PartBounds& b, std::uint32_t w, std::uint32_t h, std::array<float, 2> centre,
                      float m) {
    const PixelRect whole{0, 0, std::int32_t(w), std::int32_t(h)};
    if (b.all) return whole;
    if (b.empty()) return {};
    // In doubles, so that far-away parts and tiny scales neither overflow nor lose the margin. The
    // shaders work in floats: their rounding, a few units in the last place of the largest coordinate,
    // widens the margin at deep zoom.
    const double reach =
        std::max({std::fabs(double(b.min_x)), std::fabs(double(b.max_x)), std::fabs(double(b.min_y)),
                  std::fabs(double(b.max_y)), std::fabs(double(centre[0])), std::fabs(double(centre[1]))});
    const double kMargin = 2.5 + reach * 1e-6 / m;
    const double x0 = (double(b.min_x) - centre[0]) / m + w * 0.5 - kMargin;
    const double x1 = (double(b.max_x) - centre[0]) / m + w * 0.5 + kMargin;
    const double y0 = (double(b.min_y) - centre[1]) / m + h * 0.5 - kMargin;
    const double y1 = (double(b.max_y) - centre[1]) / m + h * 0.5 + kMargin;
    if (!(x0 < w && y0 < h && x1 > 0 && y1 > 0)) return {}; // also NaN
    return {std::int32_t(std::max(0.0, std::floor(x0))), std::int32_t(std::max(0.0, std::floor(y0))),
            std::int32_t(std::min(double(w), std::ceil(x1))),
            std::int32_t(std::min(double(h), std::ceil(y1)))};
}

void draw_layer_coverage(const BoardRenderer& renderer, const CoveragePipelines& set, GLuint globals,
                         const LayerGpu& part) {
    draw_coverage_runs(layouts_of(renderer), set, globals, part);
}

namespace {

// A run's triangles (a last incomplete one counted) and capsules, as part_primitives counts them.
std::uint64_t run_triangles(const engine::DrawRun& run) {
    return run.index_end > run.index_start ? (run.index_end - run.index_start + 2) / 3 : 0;
}
std::uint64_t run_capsules(const engine::DrawRun& run) {
    return run.capsule_end > run.capsule_start ? run.capsule_end - run.capsule_start : 0;
}

} // namespace

std::uint64_t part_primitives(const LayerGpu& part) {
    std::uint64_t n = 0;
    for (const engine::DrawRun& run : part.runs)
        n += run_triangles(run) + run_capsules(run);
    return n;
}

void draw_coverage_runs(const VertexLayouts& layouts, const CoveragePipelines& set, GLuint globals,
                        const LayerGpu& part, std::uint64_t from, std::uint64_t to) {
    glBindBufferBase(GL_UNIFORM_BUFFER, kGlobalsBinding, globals);
    if (part.runs.empty() || from >= to) return;
    const bool has_mesh = part.vertices && part.indices;
    if (!has_mesh && !part.capsules) return;
    // `at` counts the primitives before the current list; each list draws its share of [from, to).
    std::uint64_t at = 0;
    const auto share = [&](std::uint64_t count, std::uint64_t& a, std::uint64_t& b) {
        a = std::clamp(from, at, at + count) - at;
        b = std::clamp(to, at, at + count) - at;
        at += count;
        return a < b;
    };
    for (const engine::DrawRun& run : part.runs) {
        if (at >= to) break;
        const std::size_t neg = run.negative ? 1 : 0;
        std::uint64_t a = 0, b = 0;
        // Within a run the filled areas go first, then the strokes.
        if (share(run_triangles(run), a, b) && has_mesh) {
            apply(layouts, set[2 + neg]);
            draw_mesh(part.vertices.get(), part.indices.get(), run.index_start + 3 * a,
                      std::min<std::uint64_t>(run.index_start + 3 * b, run.index_end));
        }
        if (share(run_capsules(run), a, b) && part.capsules) {
            apply(layouts, set[neg]);
            draw_capsules(part, run.capsule_start + a, run.capsule_start + b);
        }
    }
}

namespace {

CanvasFrame clamp_frame(const CanvasFrame& f, std::uint32_t size_limit) {
    // A zero, negative or NaN scale would divide by zero in the shaders.
    return {clamp_side(f.width, size_limit), clamp_side(f.height, size_limit), f.centre,
            f.mm_per_px > 1e-9f ? f.mm_per_px : 1e-9f};
}

} // namespace

CanvasFrame canvas_frame(const CanvasRequest& q, std::uint32_t size_limit) {
    return clamp_frame({q.width, q.height, q.centre, q.mm_per_px}, size_limit);
}

GlobalsData globals_of(const CanvasFrame& f) {
    const float m = f.mm_per_px;
    return {{f.centre[0], f.centre[1]}, {float(f.width) * 0.5f * m, float(f.height) * 0.5f * m}, m, {}};
}

std::optional<PartMask> BoardRenderer::draw_mask_ahead(const LayerGpu& part, const CanvasFrame& frame) {
    if (part.runs.empty()) return std::nullopt;
    const CanvasFrame f = clamp_frame(frame, size_limit);
    const std::uint32_t w = f.width, h = f.height;
    const PixelRect area = part_pixels(part.bounds, w, h, f.centre, f.mm_per_px);
    if (area.empty()) return std::nullopt;
    GlStateGuard guard;
    PartMask out{make_texture(GL_R8, w, h), f, area};
    const GlobalsData g = globals_of(f);
    if (helpers) {
        helpers->draw_apart(part, area, out.texture.get(), w, h, g);
        return out;
    }
    auto fb = make_framebuffer(out.texture, "coverage");
    if (!fb) return std::nullopt;
    glBindBuffer(GL_UNIFORM_BUFFER, globals.get());
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof g, &g);
    set_pass_state();
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    glEnable(GL_BLEND);
    // New storage: cleared whole, as the outline and hatch modes read around the area.
    PixelRect written{0, 0, std::int32_t(w), std::int32_t(h)};
    begin_mask(written, area, w, h);
    draw_layer_coverage(*this, coverage, globals.get(), part);
    return out;
}

void BoardRenderer::finish_masks() {
    if (helpers) helpers->wait_apart();
}

Result<void, NoGpu> BoardRenderer::draw_canvas(const CanvasRequest& q) {
    GlStateGuard guard;
    const CanvasFrame frame = canvas_frame(q, size_limit);
    const std::uint32_t w = frame.width, h = frame.height;
    const std::size_t first = std::min(q.first, q.draws.size());
    const std::size_t last = std::clamp(q.last, first, q.draws.size());
    const bool fresh = !canvas || canvas->width != w || canvas->height != h;
    if (fresh) {
        canvas.reset();
        auto made = make_targets(w, h);
        if (!made) return err(std::move(made).error());
        canvas = std::move(made).value();
        canvas->coverage_written = {0, 0, std::int32_t(w), std::int32_t(h)}; // new storage: unknown
    }
    while (tints.size() < q.draws.size()) {
        GLuint id = 0;
        glGenBuffers(1, &id);
        glBindBuffer(GL_UNIFORM_BUFFER, id);
        glBufferData(GL_UNIFORM_BUFFER, sizeof(TintData), nullptr, GL_DYNAMIC_DRAW);
        tints.emplace_back(id);
    }

    const float m = frame.mm_per_px;
    const GlobalsData g = globals_of(frame);
    glBindBuffer(GL_UNIFORM_BUFFER, globals.get());
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof g, &g);
    const float p = q.pixels_per_point > 0.5f ? q.pixels_per_point : 0.5f;
    // Only the entries drawn now: a list drawn in pieces writes each tint once.
    for (std::size_t k = first; k < last; ++k) {
        const LayerDraw& d = q.draws[k];
        const float a = d.colour[3];
        const TintData t{{d.colour[0] * a, d.colour[1] * a, d.colour[2] * a, a},
                         {float(std::min<std::uint8_t>(d.mode, kHatched)), 7.0f * p, 1.25f * p, 0.12f}};
        glBindBuffer(GL_UNIFORM_BUFFER, tints[k].get());
        glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof t, &t);
    }

    set_pass_state();
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    glBindFramebuffer(GL_FRAMEBUFFER, canvas->canvas_fb.get());
    const PixelRect whole{0, 0, std::int32_t(w), std::int32_t(h)};
    // The pixels each entry is cut to; empty for an entry that draws nothing.
    std::vector<PixelRect> areas(q.draws.size());
    for (std::size_t k = first; k < last; ++k) {
        const LayerDraw& d = q.draws[k];
        if (d.slot >= q.parts.size()) continue;
        const LayerGpu& part = q.parts[d.slot];
        if (part.runs.empty() || !(d.colour[3] > 0.0f)) continue;
        areas[k] = q.whole_passes ? whole : part_pixels(part.bounds, w, h, q.centre, m);
    }
    // One entry in pieces: the share of its primitives this call draws.
    const bool one_entry = last == first + 1 && !areas[first].empty();
    const std::uint64_t primitives = one_entry ? part_primitives(q.parts[q.draws[first].slot]) : 0;
    const bool in_pieces = one_entry && (q.primitives_from > 0 || q.primitives_to < primitives);
    // A later piece of the first entry goes on over what the earlier ones drew.
    if ((first == 0 && !(in_pieces && q.primitives_from > 0)) || fresh) {
        glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glEnable(GL_BLEND);
    glActiveTexture(GL_TEXTURE0);
    // Masks drawn ahead for this very canvas.
    std::vector<GLuint> ahead(q.draws.size(), 0);
    if (!q.whole_passes && !in_pieces)
        for (std::size_t k = 0; k < q.draws.size(); ++k) {
            const std::uint64_t slot = q.draws[k].slot;
            if (areas[k].empty() || slot >= q.masks.size() || !q.masks[slot]) continue;
            const PartMask& made = *q.masks[slot];
            if (made.frame == frame && made.area == areas[k]) ahead[k] = made.texture.get();
        }
    // Heavy parts' masks go to the helpers, when there are two or more of them to share.
    constexpr std::size_t kOwn = SIZE_MAX;
    std::vector<std::size_t> job_of(q.draws.size(), kOwn);
    std::vector<CoverageJob> jobs;
    if (helpers && !q.whole_passes && !in_pieces) {
        for (std::size_t k = 0; k < q.draws.size(); ++k) {
            if (areas[k].empty() || ahead[k]) continue;
            const LayerGpu& part = q.parts[q.draws[k].slot];
            if (part.capsule_count + part.index_count / 3 < helper_part_work) continue;
            job_of[k] = jobs.size();
            jobs.push_back({&part, areas[k]});
        }
        if (jobs.size() < 2) {
            jobs.clear();
            std::fill(job_of.begin(), job_of.end(), kOwn);
        }
    }
    if (!jobs.empty()) helpers->start(jobs, w, h, g);
    for (std::size_t k = 0; k < q.draws.size(); ++k) {
        const LayerDraw& d = q.draws[k];
        const PixelRect& area = areas[k];
        if (area.empty()) continue;
        GLuint mask = canvas->coverage.get();
        if (ahead[k]) {
            mask = ahead[k];
            cut_to(area, w, h);
        } else if (in_pieces) {
            glBindFramebuffer(GL_FRAMEBUFFER, canvas->coverage_fb.get());
            if (q.primitives_from == 0)
                begin_mask(canvas->coverage_written, area, w, h);
            else
                cut_to(area, w, h);
            draw_coverage_runs(layouts_of(*this), coverage, globals.get(), q.parts[d.slot], q.primitives_from,
                               q.primitives_to);
            if (q.primitives_to < primitives) continue; // composited by the piece that ends it
        } else if (job_of[k] == kOwn) {
            glBindFramebuffer(GL_FRAMEBUFFER, canvas->coverage_fb.get());
            begin_mask(canvas->coverage_written, area, w, h);
            draw_layer_coverage(*this, coverage, globals.get(), q.parts[d.slot]);
        } else {
            mask = helpers->mask(job_of[k]);
            cut_to(area, w, h);
        }

        glBindFramebuffer(GL_FRAMEBUFFER, canvas->canvas_fb.get());
        apply(layouts_of(*this), d.mode == kFilled && !q.whole_passes ? composite_filled : composite);
        glBindTexture(GL_TEXTURE_2D, mask);
        glBindSampler(0, nearest.get());
        glBindBufferBase(GL_UNIFORM_BUFFER, kTintBinding, tints[k].get());
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (job_of[k] != kOwn) helpers->composited(job_of[k]);
    }
    if (!jobs.empty()) helpers->finish();
    return {};
}

void warm_up_renderer(BoardRenderer& r, std::uint32_t width, std::uint32_t height, CapsuleStorage storage) {
    // One capsule and one triangle per part, positive and negative runs, in every fill mode.
    engine::LayerGeometry positive;
    positive.capsules = {{{0.0f, 0.0f}, {1.0f, 1.0f}, 0.5f}};
    positive.vertices = {{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, 2.0f}};
    positive.indices = {0, 1, 2};
    positive.runs = {{0, 1, 0, 3, false}};
    engine::LayerGeometry negative = positive;
    negative.capsules.push_back(positive.capsules[0]);
    negative.indices.insert(negative.indices.end(), {0, 1, 2});
    negative.runs.push_back({1, 2, 3, 6, true});
    const std::vector<engine::LayerGeometry> geometry = {positive, negative};
    const std::vector<LayerGpu> parts = upload_layer_geometry(geometry, storage);
    const std::vector<LayerDraw> draws = {
        {0, {1, 1, 1, 1}, kFilled}, {1, {1, 1, 1, 0.5f}, kOutline}, {0, {1, 1, 1, 1}, kHatched}};
    CanvasRequest req;
    req.parts = parts;
    req.draws = draws;
    req.width = width;
    req.height = height;
    req.mm_per_px = 0.5f;
    (void)r.draw_canvas(req);
}

std::optional<CanvasTextures> BoardRenderer::take_canvas() {
    if (!canvas) return std::nullopt;
    CanvasTextures t{canvas->width, canvas->height, canvas->coverage_written, std::move(canvas->coverage),
                     std::move(canvas->canvas)};
    canvas.reset();
    return t;
}

Result<void, NoGpu> BoardRenderer::adopt_canvas(CanvasTextures textures) {
    GlStateGuard guard;
    canvas.reset();
    CanvasTargets t;
    t.width = textures.width;
    t.height = textures.height;
    t.coverage_written = textures.coverage_written;
    t.coverage = std::move(textures.coverage);
    t.canvas = std::move(textures.canvas);
    if (auto made = attach_framebuffers(t); !made) return err(std::move(made).error());
    canvas = std::move(t);
    return {};
}

void BoardRenderer::present() const {
    if (canvas) present_texture(canvas->canvas.get(), false);
}

void BoardRenderer::present_texture(GLuint texture, bool smooth) const {
    GlStateGuard guard;
    set_present_state();
    apply(layouts_of(*this), present_pipeline);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, smooth ? linear.get() : nearest.get());
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

} // namespace tarvek::render
