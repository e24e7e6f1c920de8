#pragma once
// What the canvas's passes share between the renderer's context and the helper contexts that draw
// coverage masks beside it (parallel_coverage.cpp): the uniform records, the vertex arrays of one
// context, pipeline and pass state, and the drawing of one part's mask. Internal to the renderer.

#include <array>
#include <cstdint>
#include <functional>

#include "render/board_renderer.h"
#include "render/board_shaders.h"

namespace tarvek::render {

// The Globals uniform block (std140): centre, scale, mm_per_px and three pads.
struct GlobalsData {
    std::array<float, 2> center{};
    std::array<float, 2> scale{};
    float mm_per_px = 0.0f;
    std::array<float, 3> pad{};
};
static_assert(sizeof(GlobalsData) == 32);

// The globals of a canvas of frame `f` (its scale already kept above zero).
GlobalsData globals_of(const CanvasFrame& f);

// The vertex arrays of one context (vertex arrays are never shared between contexts).
struct VertexLayouts {
    GLuint capsules = 0, mesh = 0, fullscreen = 0;
};

GlVertexArray make_vertex_array(VertexInput input);

// Program, blend and vertex array of a pipeline.
void apply(const VertexLayouts& layouts, const Pipeline& p);

// Fixed state of the canvas passes (a guard restores the host's).
void set_pass_state();

// State of presenting a finished picture into the host's target: the host's viewport and scissor
// stay (they place and clip the view); depth, stencil and culling off, every channel written,
// blending on (the caller picks the blend).
void set_present_state();

void scissor(const PixelRect& r);

// Cuts the following passes to `area` (scissor off for the whole canvas of w × h pixels).
void cut_to(const PixelRect& area, std::uint32_t w, std::uint32_t h);

// Readies a mask of w × h pixels for a part drawn within `area`: clears what the last part wrote
// (`written`, which then becomes `area`) and cuts the following passes to `area`.
void begin_mask(PixelRect& written, const PixelRect& area, std::uint32_t w, std::uint32_t h);

// The runs of one part into the bound coverage framebuffer (see draw_layer_coverage); only its
// primitives [from, to) in draw order (part_primitives) when given.
void draw_coverage_runs(const VertexLayouts& layouts, const CoveragePipelines& set, GLuint globals,
                        const LayerGpu& part, std::uint64_t from = 0, std::uint64_t to = UINT64_MAX);

// Compiles and links one program and ties its uniform blocks (Globals, Tint) and sampler `tex` to their
// fixed bindings; a compile or link failure is no GPU, with the log.
Result<GlProgram, NoGpu> build_program(const ShaderSource& source);

// The smallest of the texture, renderbuffer and viewport limits, at least 1.
std::uint32_t query_size_limit();

GlTexture make_texture(GLenum format, std::uint32_t w, std::uint32_t h);
Result<GlFramebuffer, NoGpu> make_framebuffer(const GlTexture& texture, const char* what);

// Waits on the calling thread until `fence` (of any context of the share group) has signalled, then
// deletes it.
void wait_for_fence(GLsync fence);

// What baking a side takes from a renderer; all of it is shared by the contexts of its share group.
struct BakePipelines {
    CoveragePipelines coverage{};
    Pipeline add, subtract, mip;
    GLuint nearest = 0, linear = 0; // samplers
    std::uint32_t size_limit = 1;
};
BakePipelines bake_pipelines(const BoardRenderer& r);

// How a bake is cut into slices. A rasteriser that runs on the CPU draws the work of every context of
// the share group in one queue, so the window's frame waits for whatever a bake beside it has queued: a
// bake on its own thread finishes each slice (in `between`) before it queues the next, and the window
// waits for one slice at most. The slices draw exactly what the whole passes draw.
struct BakeSlices {
    std::uint64_t texels = 0;     // passes over an area in bands of whole rows, at most this many texels
                                  // each (at least one row; 0: the whole area at once)
    std::uint64_t primitives = 0; // a part's coverage in pieces of at most this many primitives (0: whole)
    // Asked before each entry and after each slice; false gives up the bake.
    std::function<bool()> between;
};

// BoardRenderer::bake_side with `p` and the vertex arrays of the calling thread's context, in `slices`.
Result<BakedSide, NoGpu> bake_side_with(const BakePipelines& p, const VertexLayouts& layouts,
                                        const BakeRequest& request, const BakeSlices& slices = {});

} // namespace tarvek::render
