#pragma once
// The board renderer: draws the layers of a design on OpenGL ES 3.0 in two stages. Every shown layer
// part first becomes an 8-bit coverage mask (antialiased capsules and triangle meshes, in polarity
// runs: positive runs keep the larger coverage, negative runs cut away what came before), and the mask
// is then composited over an RGBA canvas with the part's colour and fill mode (filled, outline or
// hatched). The finished canvas is presented into the host's framebuffer.
//
// Call flow (per frame, on the thread whose GL context is current):
//   upload_layer_geometry(parts)             once per change of the drawing: immutable buffers
//   BoardRenderer::draw_canvas(request)      canvas clear; per draw-list entry:
//     draw_layer_coverage(coverage set, part)   -> "coverage" mask (MAX / old × (1 − new) blends)
//     composite pipeline                         -> "canvas" (premultiplied over)
//   BoardRenderer::present()                 the canvas over the host's current viewport
//
// Geometry is in millimetres (f32) in the board frame, y up. GL's framebuffers run bottom-up, so the
// canvas texture's first row is the bottom of the view; present() and read-backs account for it.
// All GL objects belong to the context that was current when they were made; it must be current
// whenever the renderer or its parts are used or destroyed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <memory>

#include "base/result.h"
#include "board/geometry.h"
#include "engine/draw_list.h"
#include "engine/layer_drawing.h"
#include "engine/side_bake.h"
#include "render/gl.h"
#include "render/headless_gl.h"

namespace tarvek::render {

// What the board view shows when the renderer cannot be made or cannot draw.
inline constexpr std::string_view kNoGpuText = "The board view needs WebGPU, WebGL2, Vulkan, Metal or DX12.";

// No GPU render state: a shader, program or framebuffer the renderer needs could not be made.
struct NoGpu {
    std::string detail; // what GL reported (compile or link log, framebuffer status)
    std::string text() const { return std::string(kNoGpuText); }
};

// A draw-list entry and its fill modes: the engine's (engine/draw_list.h builds the lists).
using engine::kFilled;
using engine::kHatched;
using engine::kOutline;
using engine::LayerDraw;

// A part's extent in board millimetres; `all` when some coordinate is not finite (then no pass is cut).
struct PartBounds {
    float min_x = 0.0f, min_y = 0.0f, max_x = -1.0f, max_y = -1.0f; // empty while min > max
    bool all = false;
    bool empty() const { return !all && (min_x > max_x || min_y > max_y); }
};

// How a part's capsules are stored. Instanced: once each, drawn six vertices per instance. Per corner:
// six times each, drawn without instancing, for a driver that sets up every instance as a draw of its
// own (a software rasteriser of the browser's), where that setup costs more than the capsule's pixels.
// The pixels are the same either way.
enum class CapsuleStorage : std::uint8_t { Instanced, PerCorner };
// The vertices a capsule is drawn with: two triangles.
inline constexpr std::size_t kCapsuleCorners = 6;

// One uploaded drawing part. Buffers are absent (0) when their list is empty.
struct LayerGpu {
    std::vector<engine::DrawRun> runs; // copy of the part's runs, ranges limited to the uploaded lists
    GlBuffer capsules;                 // "capsules": 20 bytes per instance (or per corner), vertex data
    GlBuffer vertices;                 // "vertices": 8 bytes per vertex, vertex data
    GlBuffer indices;                  // "indices": u32, element data
    std::uint64_t capsule_count = 0;   // capsules in `capsules`, each counted once
    std::uint64_t index_count = 0;     // indices in `indices`
    PartBounds bounds;                 // of the capsules (radius included) and the indexed vertices
    // How `capsules` holds them.
    CapsuleStorage storage = CapsuleStorage::Instanced;
};

// A drawing part's lists, held elsewhere.
struct GeometryView {
    std::span<const engine::Capsule> capsules;
    std::span<const engine::Vertex> vertices;
    std::span<const std::uint32_t> indices;
    std::span<const engine::DrawRun> runs;
    GeometryView() = default;
    GeometryView(const engine::LayerGeometry& g)
        : capsules(g.capsules), vertices(g.vertices), indices(g.indices), runs(g.runs) {}
};

// The extent of a part's capsules (radius included) and of the vertices its indices name: what an
// upload measures of each part (a pass over all of them), so a maker of parts on another thread may
// measure them there and hand the bounds over.
PartBounds part_bounds(const GeometryView& part);

// One part per input, in the same order; buffers are created with their contents, the capsules stored
// as `storage` says. `bounds`, when it has one entry per part, are the parts' part_bounds, measured
// already.
std::vector<LayerGpu> upload_layer_geometry(std::span<const engine::LayerGeometry> parts,
                                            CapsuleStorage storage = CapsuleStorage::Instanced,
                                            std::span<const PartBounds> bounds = {});
// The same for parts held elsewhere (no copy of them is made but the capsules' per corner).
std::vector<LayerGpu> upload_layer_parts(std::span<const engine::LayerGeometry* const> parts,
                                         CapsuleStorage storage = CapsuleStorage::Instanced);
std::vector<LayerGpu> upload_layer_views(std::span<const GeometryView> parts,
                                         CapsuleStorage storage = CapsuleStorage::Instanced,
                                         std::span<const PartBounds> bounds = {});

// A render pipeline of the GL port: program, vertex input and blend (the same for colour and alpha).
enum class VertexInput : std::uint8_t { Capsules, Mesh, None };
struct Blend {
    GLenum equation = GL_FUNC_ADD;
    GLenum src = GL_ONE;
    GLenum dst = GL_ZERO;
};
struct Pipeline {
    std::string_view label;
    GLuint program = 0; // owned by the renderer
    VertexInput input = VertexInput::None;
    Blend blend;
};

// "capsules+", "capsules-", "mesh+", "mesh-": index 0 or 2, plus 1 for negative polarity. In GL the
// sample count belongs to the framebuffer, so one set serves single- and multi-sample masks.
using CoveragePipelines = std::array<Pipeline, 4>;

// A rectangle of canvas pixels in GL's orientation (row 0 at the bottom); x0 <= x1, y0 <= y1.
struct PixelRect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const PixelRect&) const = default;
};

// The canvas of the last draw_canvas: the coverage mask and the canvas, each a texture with a
// framebuffer over it, of one size.
struct CanvasTargets {
    std::uint32_t width = 0, height = 0; // pixels
    // The mask is zero outside this rectangle (what the last coverage pass may have written).
    PixelRect coverage_written;
    GlTexture coverage;        // "coverage", R8
    GlTexture canvas;          // "canvas", RGBA8, premultiplied colour
    GlFramebuffer coverage_fb; // renders into `coverage`
    GlFramebuffer canvas_fb;   // renders into `canvas`
};

// A drawn canvas's textures without its framebuffers, which contexts never share: how a canvas drawn on
// one context of a share group goes to another (take_canvas, then adopt_canvas).
struct CanvasTextures {
    std::uint32_t width = 0, height = 0;
    PixelRect coverage_written;
    GlTexture coverage;
    GlTexture canvas;
};

// Where a canvas looks: its size in pixels (clamped as draw_canvas clamps it), the board point at its
// centre and the millimetres per pixel.
struct CanvasFrame {
    std::uint32_t width = 1, height = 1;
    std::array<float, 2> centre{0, 0};
    float mm_per_px = 1.0f;
    bool operator==(const CanvasFrame&) const = default;
};

// A part's coverage mask drawn before the canvas that uses it (BoardRenderer::draw_mask_ahead): the
// mask a canvas of `frame` draws for that part, zero outside `area`.
struct PartMask {
    GlTexture texture; // R8
    CanvasFrame frame;
    PixelRect area;
};

// What draw_canvas draws.
struct CanvasRequest {
    std::span<const LayerGpu> parts;     // a LayerDraw slot indexes this
    std::span<const LayerDraw> draws;    // first drawn first
    std::uint32_t width = 1, height = 1; // canvas pixels
    std::array<float, 2> centre{0, 0};   // board mm at the canvas centre
    float mm_per_px = 1.0f;              // millimetres per canvas pixel
    float pixels_per_point = 1.0f;       // the toolkit's physical pixels per logical point
    // Every pass over the whole canvas with the general composite, as drawn before passes were cut to
    // the parts' extents: the reference the faster passes are checked against (tests, benchmarks).
    bool whole_passes = false;
    // Per slot, none or the part's mask drawn ahead: an entry whose mask was drawn for this canvas's
    // frame and area is composited from it (ignored with whole_passes).
    std::span<const PartMask* const> masks;
    // The entries this call draws, [first, last) of `draws` (cut to the list): a draw list drawn in
    // pieces over several calls, each within a frame's time where the GPU is slow. The piece that
    // starts at 0 clears the canvas; a later one draws over it as the earlier pieces left it (over
    // the clear colour when the canvas had to be made anew).
    std::size_t first = 0;
    std::size_t last = SIZE_MAX;
    // Of entry `first` alone (when it is the only one drawn), its part's primitives [from, to) in draw
    // order (part_primitives): one heavy entry drawn over several calls. The piece from 0 begins its
    // mask, the one reaching the end composites it; in between, the mask is left as drawn so far and
    // the canvas untouched. Such an entry never uses a mask drawn ahead or a helper.
    std::uint64_t primitives_from = 0;
    std::uint64_t primitives_to = UINT64_MAX;
};

// How many primitives a part draws (its triangles and capsules over every run): the unit of
// CanvasRequest's primitive range. Per run its triangles come first, then its capsules.
std::uint64_t part_primitives(const LayerGpu& part);

// One part to bake into one channel of a board side's image.
struct BakeLayer {
    std::uint64_t slot = 0;    // index into the uploaded parts
    std::uint64_t channel = 0; // 0 red, 1 green, 2 blue, 3 alpha
    std::uint8_t subtract = 0; // 0: the channel rises to the part's coverage; 1: the coverage erases it
};

// The entries of the open design's side as the engine lists them.
std::vector<BakeLayer> bake_layers(std::span<const engine::BakeEntry> entries);

// What bake_side draws: one board side as an RGBA8 image, a channel per kind of layer.
struct BakeRequest {
    std::span<const LayerGpu> parts;         // a BakeLayer slot indexes this
    std::span<const BakeLayer> entries;      // baked in order
    std::uint32_t width = 1, height = 1;     // texels of the largest level (0 counts as 1)
    std::array<float, 4> clear{0, 0, 0, 0};  // each channel where no entry draws
    std::array<float, 2> centre{0.0f, 0.0f}; // board mm at the image's centre
    float mm_per_px = 1.0f;                  // board mm per texel of the largest level
};

// What a board side's image covers and how finely: at most 16,777,216 texels, 50 texels per millimetre
// and `max_texture` (itself at most 16,384) texels across.
struct BakeSize {
    std::uint32_t width_px = 1, height_px = 1;
    float mm_per_texel = 0.02f;
    std::array<float, 2> centre{0.0f, 0.0f};           // frame mm
    std::array<float, 4> rect{0.0f, 0.0f, 0.0f, 0.0f}; // x0, y0, x1, y1: the whole image, frame mm
};
// The size for the design's extent (nm) about the drawing origin (nm) on a device whose largest texture
// is `max_texture` texels.
BakeSize bake_size(const board::BoundingBox& extent, std::array<std::int64_t, 2> origin,
                   std::int64_t max_texture);

// A baked side: an RGBA8 texture with its full mip chain. Level 0's last GL row (the top of the
// image as read_rgba returns it) is the side of largest y, seen from above the board.
struct BakedSide {
    GlTexture texture;                   // sampled by the 3D view
    std::uint32_t width = 0, height = 0; // of level 0, after clamping
    std::uint32_t levels = 0;            // floor(log2(max(width, height))) + 1
};

// The pixels a part can touch on a canvas of w × h pixels showing `centre` at m mm per pixel: its
// bounds widened by the capsules' smallest radius and antialiasing margin (1.5 pixels) and a pixel
// more for rounding, cut to the canvas. Empty when the part lies outside the canvas.
PixelRect part_pixels(const PartBounds& bounds, std::uint32_t w, std::uint32_t h, std::array<float, 2> centre,
                      float m);

class ParallelCoverage;

// Parts with at least this many capsules and triangles go to the helper contexts, when there are any.
inline constexpr std::uint64_t kHelperPartWork = 16'384;

struct BoardRenderer {
    // Compiles the shaders and sets up the pipelines; a compile, link or framebuffer failure is no GPU.
    static Result<BoardRenderer, NoGpu> make();

    // Lets helper threads draw the coverage masks of heavy parts, one per context; the contexts share
    // the objects of the current one (HeadlessGl::make_sharing_current). Without any, or when one
    // cannot be made current on its thread, every mask is drawn on the calling thread. The pixels are
    // the same either way.
    void use_helpers(std::vector<HeadlessGl> contexts);
    // use_helpers with default_helper_count() contexts sharing the current one's objects.
    void use_default_helpers();

    // Draws the request into the canvas (replaced when the clamped size changes). Entries whose slot
    // names no part, whose part has no runs or whose alpha is not above 0 are skipped. Fails only when
    // the canvas framebuffers cannot be made.
    Result<void, NoGpu> draw_canvas(const CanvasRequest& request);

    // The mask a canvas of `frame` would draw for `part`, into a texture of its own: on a helper
    // context when there is one (finish_masks waits for those), else here. None when the part draws
    // nothing on that canvas.
    std::optional<PartMask> draw_mask_ahead(const LayerGpu& part, const CanvasFrame& frame);
    // Waits until every mask drawn ahead is finished on the GPU.
    void finish_masks();

    // Bakes one board side (see BakeRequest) with four-sample coverage, each channel raised (max) or
    // erased (× (1 − coverage)) by its entries in order, and fills the mip chain by averaging. Entries
    // naming no part, a channel above 3 or a part without runs are skipped. The canvas is untouched.
    Result<BakedSide, NoGpu> bake_side(const BakeRequest& request) const;

    // Draws the canvas over the current framebuffer's viewport, premultiplied over; nothing without a
    // canvas.
    void present() const;
    // The same for a canvas texture of this renderer's context or its share group (one that
    // take_canvas handed out): a canvas kept from an earlier frame, moved and scaled by the viewport,
    // while the next one is drawn. `smooth` samples it linearly, for a canvas shown at another scale.
    void present_texture(GLuint texture, bool smooth) const;

    // Hands the canvas's textures out (the framebuffers go here, on the context that made them); none
    // before the first draw_canvas. The GPU work that drew them must be finished (a fence) before
    // another context uses them.
    std::optional<CanvasTextures> take_canvas();
    // Makes `textures`, drawn on a context sharing objects with the current one, this renderer's
    // canvas, with framebuffers of this context over them: present() then shows it as drawn.
    Result<void, NoGpu> adopt_canvas(CanvasTextures textures);

    // The canvas's framebuffer for read-backs (0 before the first draw_canvas).
    GLuint canvas_framebuffer() const { return canvas ? canvas->canvas_fb.get() : 0; }

    std::vector<GlBuffer> tints;         // "tint" pool: entry k serves draw-list position k; only grows
    std::optional<CanvasTargets> canvas; // absent until the first draw_canvas
    GlBuffer globals;                    // "globals", 32 bytes
    GlProgram capsule_program;           // vs_capsule + fs_capsule
    GlProgram mesh_program;              // vs_mesh + fs_mesh
    GlProgram composite_program;         // vs_fullscreen + fs_composite
    GlProgram filled_program;            // vs_fullscreen + fs_composite's filled mode alone
    GlProgram present_program;           // vs_fullscreen + fs_present
    GlVertexArray capsule_layout;        // attributes 0..2 per instance, re-pointed per run
    GlVertexArray mesh_layout;           // attribute 0 per vertex
    GlVertexArray fullscreen_layout;     // no attributes
    GlSampler nearest;                   // "nearest"
    GlSampler linear;                    // "linear"
    CoveragePipelines coverage{};        // the coverage set
    Pipeline composite, composite_filled, present_pipeline, bake_add, bake_subtract, mip;
    std::array<float, 4> clear_colour{0.0f, 0.0f, 0.0f, 1.0f}; // canvas background, RGBA
    std::uint32_t size_limit = 1; // largest canvas side: texture, renderbuffer and viewport limits
    std::shared_ptr<ParallelCoverage> helpers;        // none: every mask on the calling thread
    std::uint64_t helper_part_work = kHelperPartWork; // capsules and triangles of a part for a helper
};

// Draws a throwaway canvas (tiny unless a size is given) with every pipeline of `r`, its capsules stored
// as the real parts' are, so that the GL driver compiles its shaders now rather than when the first
// real canvas is drawn (a software driver compiles a pipeline at its first use, and again for other
// vertex input, which takes longer than drawing a whole board). The canvas is left in `r`: a first
// canvas of the same size is then drawn into storage the driver has set up.
void warm_up_renderer(BoardRenderer& r, std::uint32_t width = 8, std::uint32_t height = 8,
                      CapsuleStorage storage = CapsuleStorage::Instanced);

// Contexts sharing the current one's objects for BoardRenderer::use_helpers: up to `count`, fewer when
// EGL makes no more.
std::vector<HeadlessGl> sharing_contexts(std::size_t count);
// How many helper contexts a renderer gets on this machine: none below four cores, at most three.
std::size_t default_helper_count();

// `request`'s frame, its size clamped to `size_limit` as draw_canvas does.
CanvasFrame canvas_frame(const CanvasRequest& request, std::uint32_t size_limit);

// Records the draws of one part into the bound coverage framebuffer: per run in order, its triangles
// then its capsules, with the pipeline of the run's polarity.
void draw_layer_coverage(const BoardRenderer& renderer, const CoveragePipelines& set, GLuint globals,
                         const LayerGpu& part);

} // namespace tarvek::render
