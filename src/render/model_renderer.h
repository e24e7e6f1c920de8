#pragma once
// The 3D view's renderer: a vertical gradient background, the assembly model's triangles lit by a key
// light that turns with the camera, a fixed fill light and a sky/ground ambient term, the two baked
// board sides laid over the board's faces as textured quads (decals), and the model's feature edges as
// lines. It draws into off-screen targets of its own (four samples, resolved into one image) and then
// presents that image into the host's viewport with an opacity (the cross-fade with the 2D view).
//
// Call flow (on the thread whose GL context is current):
//   ModelRenderer::make()                   programs, uniform buffers, samplers; no targets, no model
//   upload_model(input)                     once per model: vertex, index and edge buffers, bounds
//   set_decals(sides)                       once per model: the baked sides and their quads
//   draw(camera, w, h, ...)  (prepare)      uniforms -> (re)make targets -> background, faces, decals,
//                                           edges into the multisampled target -> resolve
//   present()                (paint)        the resolved image over the host's viewport, × opacity
//
// Coordinates are frame millimetres: board x and y from the design's drawing origin, z the height.
// The camera is orthographic; camera_view_proj places the eye outside the model's bounding sphere.
// Only the uniform records are written per frame; the model is uploaded once.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "render/board_renderer.h"
#include "render/gl.h"

namespace tarvek::render {

// The 3D view's orbit camera (orthographic).
struct Camera3d {
    double target[3] = {0.0, 0.0, 0.0}; // frame mm: the point at the centre of the view
    double yaw = 0.0;                   // radians, a turn about z
    double pitch = 0.0;                 // radians from straight above: 0 top, pi/2 front, pi bottom
    double half_height = 1.0;           // half the visible height, mm
};

// The camera's unit vectors: towards the viewer, screen right and screen up.
struct CameraAxes {
    std::array<double, 3> back{}, right{}, up{};
};
CameraAxes camera_axes(const Camera3d& camera);

// The eye of camera_view_proj: target + (|target − centre| + 2r + 1) × back, r = max(radius, 0.001).
std::array<double, 3> camera_eye(const Camera3d& camera, const std::array<double, 3>& centre, double radius);

// World to clip space for an orthographic view of the sphere (centre, radius): depth runs from just
// before the sphere to just behind it. Column-major 4 × 4.
std::array<float, 16> camera_view_proj(const Camera3d& camera, const std::array<double, 3>& centre,
                                       double aspect, double radius);

// The model to upload; lists are borrowed for the call. Vertices are the common length of the three
// vertex lists; indices naming no vertex and a trailing partial triangle are left out; consecutive
// edge points form segments (an unpaired last point is left out).
struct ModelInput {
    std::span<const std::array<float, 3>> positions;      // frame mm
    std::span<const std::array<float, 3>> normals;        // unit
    std::span<const std::array<std::uint8_t, 4>> colours; // sRGB RGBA
    std::span<const std::uint32_t> indices;               // triangle list
    std::span<const std::array<float, 3>> edge_points;    // frame mm, line list
};

// One baked board side to lay over the model.
struct DecalInput {
    std::array<float, 4> rect{0, 0, 0, 0}; // x0, y0, x1, y1: the image's rectangle, frame mm
    BakedSide image;                       // bake_side's result; the renderer keeps it
    float height = 0.0f;                   // the side's face height, mm
    bool facing_up = true;                 // true for the top side
};

// The model's bounding sphere (NaN coordinates left out; radius at least 1).
struct ModelBounds {
    std::array<double, 3> centre{0.0, 0.0, 0.0};
    double radius = 1.0;
};

// The light look's colours, which the view replaces every frame.
inline constexpr std::array<float, 4> kBgTopLight{0.96f, 0.97f, 0.98f, 1.0f};
inline constexpr std::array<float, 4> kBgBottomLight{0.74f, 0.78f, 0.84f, 1.0f};
inline constexpr std::array<float, 4> kEdgeLight{0.08f, 0.09f, 0.11f, 0.55f};

// What draw() draws besides the camera and the size.
struct ModelDraw {
    std::uint32_t width_px = 1, height_px = 1; // 0 counts as 1; clamped to the device's limit
    float opacity = 1.0f;                      // of the presented picture, clamped to 0..1
    bool show_edges = true;
    bool show_surfaces = true; // the decals
    bool background = true;    // the gradient; false leaves the picture transparent where nothing is
};

// Sizes of the vertex records: position, normal, colour (28 bytes); an edge point (12 bytes).
inline constexpr std::size_t kFaceVertexBytes = 28;
inline constexpr std::size_t kEdgePointBytes = 12;

// The uploaded model.
struct ModelGpu {
    GlBuffer vertices;             // "3d vertices": kFaceVertexBytes per vertex
    GlBuffer indices;              // "3d indices": u32
    GlBuffer edges;                // "3d edges": absent with fewer than two points
    std::uint32_t index_count = 0; // whole triangles only
    std::uint32_t edge_count = 0;  // points, even
    ModelBounds bounds;
};

// One laid-over side: its quad's uniform record and its image.
struct DecalGpu {
    GlBuffer uniform; // "3d decal": rect, place (height ± 0.02 mm, ±1 facing)
    BakedSide image;
};

// The off-screen picture: a four-sample colour and depth target resolved into a texture.
struct ModelTargets {
    std::uint32_t width = 0, height = 0; // pixels
    GlRenderbuffer colour;               // "3d color", RGBA8, 4 samples
    GlRenderbuffer depth;                // "3d depth", 24-bit depth, 4 samples
    GlTexture resolve;                   // "3d resolve", RGBA8
    GlFramebuffer draw_fb;               // over colour and depth
    GlFramebuffer resolve_fb;            // over resolve
};

struct ModelRenderer {
    // Compiles the shaders and makes the uniform buffers and samplers; a compile or link failure is no
    // GPU. No targets, no model, no decals.
    static Result<ModelRenderer, NoGpu> make();

    // Replaces the model; no positions or no indices leave none (nor edges).
    void upload_model(const ModelInput& input);
    // Replaces the decal list; a side with a rectangle or height that is not finite is left out (its
    // image released).
    void set_decals(std::vector<DecalInput> sides);
    // Drops the model and all decals.
    void clear();

    // The prepare step: renders the picture into the targets (remade when the size changes) and resolves
    // it. Without a model only the background is drawn. Fails only when the targets cannot be made.
    Result<void, NoGpu> draw(const Camera3d& camera, const ModelDraw& what);
    // The opacity that present() applies from now on (clamped to 0..1, NaN presents nothing), without
    // drawing the picture again: a fade only presents.
    void set_opacity(float opacity);
    // The paint step: the last picture over the current viewport, premultiplied over, × the opacity of
    // the last draw or set_opacity; nothing before the first draw.
    void present() const;

    // The resolved picture's framebuffer for read-backs (0 before the first draw).
    GLuint picture_framebuffer() const { return targets ? targets->resolve_fb.get() : 0; }

    std::array<float, 4> bg_top = kBgTopLight;       // background at the top of the view (sRGB)
    std::array<float, 4> bg_bottom = kBgBottomLight; // background at the bottom (sRGB)
    std::array<float, 4> edge = kEdgeLight;          // feature edges (sRGB, straight alpha)

    std::optional<ModelGpu> model;       // absent until uploaded
    std::vector<DecalGpu> decals;        // one per side, in the order given
    std::optional<ModelTargets> targets; // absent until the first draw
    GlProgram background_program;        // vs_fullscreen + fs_bg
    GlProgram faces_program;             // vs_mesh + fs_mesh
    GlProgram decal_program;             // vs_decal + fs_decal
    GlProgram edges_program;             // vs_edge + fs_edge
    GlProgram present_program;           // vs_fullscreen + fs_present
    GlVertexArray faces_layout;          // position, normal, colour
    GlVertexArray edges_layout;          // position
    GlVertexArray empty_layout;          // no attributes
    GlBuffer uniforms;                   // "3d uniforms", 176 bytes
    GlBuffer present_params;             // "3d present params", 16 bytes
    GlSampler nearest;                   // "3d nearest": presenting
    GlSampler decal_sampler;             // "3d decal": linear, mip-mapped, anisotropic where offered
    std::uint32_t size_limit = 1;        // largest target side
};

} // namespace tarvek::render
