/*
 * Builds and drives the OpenGL ES 3 renderer for a 3D model. make compiles five programs, binds
 * their uniform blocks to fixed points, and creates the vertex arrays, uniform buffers and
 * samplers. upload_model checks and uploads the mesh and edge points and records the bounding
 * sphere that the camera helpers frame. draw renders into multisampled targets that are kept until
 * the size changes, then resolves them into a texture, and present blends that texture over the
 * bound framebuffer using the opacity held in present_params. make must come first, and present
 * draws nothing until a draw has succeeded.
 */
#include "render/model_renderer.h"

// The 3D renderer's set-up, uploads and drawing.
//
//   make:         programs (one per entry pair of the module) -> vertex arrays -> uniform buffers,
//                 samplers, size limit
//   upload_model: common vertex count -> interleaved vertices -> whole triangles of valid indices ->
//                 even edge points -> buffers -> bounding sphere
//   draw:         clamp size -> (re)make targets -> U3 and present records -> clear -> background,
//                 faces, decals, edges -> resolve
//   present:      the resolved picture, × opacity, premultiplied over

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/canvas_passes.h"
#include "render/model_shaders.h"

namespace tarvek::render {

namespace {

// The U3 uniform block (std140): eight 16-byte rows.
struct U3Data {
    // Column-major, as camera_view_proj fills it: 64 bytes, followed by seven vec4 rows, which
    // gives the 176 bytes asserted below.
    std::array<float, 16> view_proj{};
    std::array<float, 4> eye{}, key{}, fill{}, bg_top{}, bg_bottom{}, edge{}, light{};
};
// The whole struct goes to the GPU in one glBufferSubData, so its size must match the shader block
// exactly, with no padding.
static_assert(sizeof(U3Data) == 176);

// The DecalBlock uniform block: the quad's rectangle and its height and facing.
struct DecalData {
    std::array<float, 4> rect{};
    // Set by set_decals: the height nudged 0.02 toward the facing side, the facing sign (+1 or
    // −1), then two zeros.
    std::array<float, 4> place{};
};
static_assert(sizeof(DecalData) == 32);

// Interleaved vertex: 12 bytes of position, 12 of normal and 4 of colour, 28 in all; point_faces
// reads them at offsets 0, 12 and 24.
struct FaceVertex {
    std::array<float, 3> position;
    std::array<float, 3> normal;
    std::array<std::uint8_t, 4> colour;
};
static_assert(sizeof(FaceVertex) == kFaceVertexBytes);

constexpr std::array<float, 4> kFill{0.188144f, 0.282216f, 0.940721f, 0.0f};
constexpr std::array<float, 4> kLight{0.42f, 0.62f, 0.16f, 0.14f};
// The sample count of both renderbuffers of the draw target; the blit in draw resolves them into
// one.
constexpr int kSamples = 4;

// GL's draw counts are 32-bit signed: longer ranges go in pieces (a multiple of 6 keeps whole
// triangles and whole segments).
constexpr std::uint64_t kMaxPerDraw = std::uint64_t{3} << 29;

// While a buffer is bound, GL takes its offsets as pointer arguments, so this turns a byte count
// into one.
const void* byte_offset(std::uint64_t bytes) {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bytes));
}

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Result<GlProgram, NoGpu> build_model_program(std::string_view vs, std::string_view fs) {
    const ModelProgramSource src = model_program_source(vs, fs);
    auto made = build_program(ShaderSource{src.label, src.vertex, src.fragment});
    if (!made) return made;
    // Each block is bound to a fixed binding point, so draw and present attach buffers with
    // glBindBufferBase and never look blocks up per program. A program that lacks a block gets
    // GL_INVALID_INDEX and is skipped.
    const GLuint p = made->get();
    const std::pair<const char*, unsigned> blocks[] = {
        {"U3", kU3Binding}, {"DecalBlock", kDecalBinding}, {"PresentBlock", kPresentBinding}};
    for (const auto& [name, binding] : blocks)
        if (const GLuint block = glGetUniformBlockIndex(p, name); block != GL_INVALID_INDEX)
            glUniformBlockBinding(p, block, binding);
    // The decal and present programs sample through "image", which is set to unit 0 once; draw and
    // present then bind their textures to GL_TEXTURE0.
    if (const GLint image = glGetUniformLocation(p, "image"); image >= 0) {
        glUseProgram(p);
        glUniform1i(image, 0);
    }
    return made;
}

// The buffer stays bound to `target` on return. upload_model relies on this: binding an element
// buffer while a vertex array is bound records it in that array. Null data allocates storage
// without contents.
GlBuffer make_buffer(GLenum target, const void* data, std::size_t bytes, GLenum usage) {
    GLuint id = 0;
    glGenBuffers(1, &id);
    glBindBuffer(target, id);
    glBufferData(target, static_cast<GLsizeiptr>(bytes), data, usage);
    return GlBuffer(id);
}

// Unmipmapped samplers filter nearest both ways (used by present); mipmapped ones are trilinear
// (used by decals). Both clamp to the edge.
GlSampler make_sampler(bool mipmapped) {
    GLuint id = 0;
    glGenSamplers(1, &id);
    glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, mipmapped ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST);
    glSamplerParameteri(id, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(id, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Anisotropic filtering is an extension of ES 3.0 (and WebGL2); without it the images are only
    // blurrier at grazing angles. A rasteriser on the CPU goes without: there the board sides' 16
    // taps per pixel cost about two thirds of a 3D picture (60 of 95 ms at 820 x 828 on llvmpipe).
    if (mipmapped && !software_rasteriser()) {
        const auto* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (ext != nullptr && std::strstr(ext, "GL_EXT_texture_filter_anisotropic") != nullptr) {
            constexpr GLenum kMaxAnisotropy = 0x84FE, kMaxAnisotropyLimit = 0x84FF;
            GLfloat limit = 1.0f;
            glGetFloatv(kMaxAnisotropyLimit, &limit);
            // The queried limit is clamped to 1..16, so a driver reporting less than 1 still gets
            // a valid value.
            glSamplerParameterf(id, kMaxAnisotropy, std::clamp(limit, 1.0f, 16.0f));
        }
    }
    return GlSampler(id);
}

// Attribute pointers of a vertex array over `buffer` (and an index buffer, which the array keeps).
void point_faces(GLuint layout, GLuint vertices, GLuint indices) {
    // Locations 0, 1 and 2 are position, normal and colour; the colour bytes are normalised,
    // mapping 0..255 to 0..1. The element binding is vertex-array state, so it is set while
    // `layout` is bound. Unbinding afterwards keeps later buffer binds from altering the array.
    glBindVertexArray(layout);
    glBindBuffer(GL_ARRAY_BUFFER, vertices);
    for (GLuint loc = 0; loc < 3; ++loc)
        glEnableVertexAttribArray(loc);
    constexpr GLsizei kStride = kFaceVertexBytes;
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, byte_offset(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kStride, byte_offset(12));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, kStride, byte_offset(24));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    glBindVertexArray(0);
}

void point_edges(GLuint layout, GLuint edges) {
    // Edge points carry only a position at location 0, with a stride of kEdgePointBytes.
    glBindVertexArray(layout);
    glBindBuffer(GL_ARRAY_BUFFER, edges);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kEdgePointBytes, byte_offset(0));
    glBindVertexArray(0);
}

// The bounding sphere of the box of the positions, NaN coordinates left out per axis.
ModelBounds sphere_of(std::span<const std::array<float, 3>> positions) {
    // The bounds start empty at ±infinity. An axis where every value is NaN keeps lo = inf and hi
    // = −inf, so its centre becomes NaN and the centre falls back to the origin below.
    std::array<double, 3> lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (const auto& p : positions)
        for (int a = 0; a < 3; ++a)
            if (!std::isnan(p[a])) {
                lo[a] = std::min(lo[a], double(p[a]));
                hi[a] = std::max(hi[a], double(p[a]));
            }
    ModelBounds b;
    double d2 = 0.0;
    bool centre_finite = true;
    for (int a = 0; a < 3; ++a) {
        b.centre[a] = (lo[a] + hi[a]) * 0.5;
        centre_finite = centre_finite && std::isfinite(b.centre[a]);
        // d2 is the squared diagonal of the box and the radius is half of it. Example: a box from
        // (0,0,0) to (6,8,0) gives d2 = 100, radius 5 and centre (3,4,0).
        d2 += (hi[a] - lo[a]) * (hi[a] - lo[a]);
    }
    if (!centre_finite) b.centre = {0.0, 0.0, 0.0};
    const double r = std::sqrt(d2) * 0.5;
    // The radius is at least 1, so a single point or a flat degenerate box still has room around
    // it. An infinite or NaN result also gives 1.
    b.radius = std::isfinite(r) ? std::max(r, 1.0) : 1.0;
    return b;
}

// A multisampled RGBA8 colour renderbuffer and a 24-bit depth renderbuffer sit on draw_fb. A
// single-sample texture with its own framebuffer receives the resolve. Any incomplete framebuffer
// returns NoGpu.
Result<ModelTargets, NoGpu> make_targets(std::uint32_t w, std::uint32_t h) {
    ModelTargets t;
    t.width = w;
    t.height = h;
    auto renderbuffer = [&](GLenum format) {
        GLuint id = 0;
        glGenRenderbuffers(1, &id);
        glBindRenderbuffer(GL_RENDERBUFFER, id);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, format, GLsizei(w), GLsizei(h));
        return GlRenderbuffer(id);
    };
    t.colour = renderbuffer(GL_RGBA8);
    t.depth = renderbuffer(GL_DEPTH_COMPONENT24);
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    t.draw_fb = GlFramebuffer(fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.colour.get());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth.get());
    if (const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER); status != GL_FRAMEBUFFER_COMPLETE)
        return err(NoGpu{"the 3D framebuffer is incomplete (status " + std::to_string(status) + ")"});
    t.resolve = make_texture(GL_RGBA8, w, h);
    auto resolve_fb = make_framebuffer(t.resolve, "3D resolve");
    if (!resolve_fb) return err(std::move(resolve_fb).error());
    t.resolve_fb = std::move(resolve_fb).value();
    return t;
}

} // namespace

CameraAxes camera_axes(const Camera3d& c) {
    const double sy = std::sin(c.yaw), cy = std::cos(c.yaw), sp = std::sin(c.pitch), cp = std::cos(c.pitch);
    // The three vectors are unit length and mutually perpendicular for any yaw and pitch, and the
    // second lies in the x–y plane. Example: yaw 0 and pitch 0 give (0,0,1), (1,0,0) and (0,1,0).
    return {{sy * sp, -cy * sp, cp}, {cy, sy, 0.0}, {-sy * cp, cy * cp, sp}};
}

std::array<double, 3> camera_eye(const Camera3d& c, const std::array<double, 3>& centre, double radius) {
    const CameraAxes ax = camera_axes(c);
    const double r = std::max(radius, 0.001);
    const std::array<double, 3> d{c.target[0] - centre[0], c.target[1] - centre[1], c.target[2] - centre[2]};
    // The eye sits on the back axis from the target at |target − centre| + 2r + 1. By the triangle
    // inequality it is then at least 2r + 1 from the centre, so the whole sphere stays in front.
    // Example: target at the centre and r = 10 put the eye 21 units behind the target.
    const double dist = std::sqrt(dot(d, d)) + 2.0 * r + 1.0;
    return {c.target[0] + dist * ax.back[0], c.target[1] + dist * ax.back[1],
            c.target[2] + dist * ax.back[2]};
}

std::array<float, 16> camera_view_proj(const Camera3d& c, const std::array<double, 3>& centre, double aspect,
                                       double radius) {
    const CameraAxes ax = camera_axes(c);
    const double r = std::max(radius, 0.001);
    const std::array<double, 3> eye = camera_eye(c, centre, radius);
    // The projection is orthographic, since the last row is 0 0 0 1 and there is no divide.
    // half_height is half the visible height in world units, and the width is that times the
    // aspect ratio.
    const double h = std::max(c.half_height, 1e-9), a = std::max(aspect, 1e-6);
    const std::array<double, 3> to_centre{eye[0] - centre[0], eye[1] - centre[1], eye[2] - centre[2]};
    const double dc = dot(ax.back, to_centre);
    // dc = back·(target − centre) + dist is at least 2r + 1, so near is normally 0.98r + 1 or
    // more. The planes enclose the sphere with 2% to spare, and the 0.001 floor only guards a
    // degenerate radius.
    const double near = std::max(dc - 1.02 * r, 0.001), far = std::max(dc + 1.02 * r, 0.001);
    // Rows: x = right·(p − eye) / (h a); y = up·(p − eye) / h; z = (back·(eye − p) − near) / (far − near).
    const double sx = 1.0 / (h * a), sy = 1.0 / h, sz = 1.0 / (far - near);
    std::array<std::array<double, 4>, 4> rows{};
    for (int i = 0; i < 3; ++i) {
        rows[0][i] = ax.right[i] * sx;
        rows[1][i] = ax.up[i] * sy;
        rows[2][i] = -ax.back[i] * sz;
    }
    rows[0][3] = -dot(ax.right, eye) * sx;
    rows[1][3] = -dot(ax.up, eye) * sy;
    rows[2][3] = (dot(ax.back, eye) - near) * sz;
    rows[3] = {0.0, 0.0, 0.0, 1.0};
    std::array<float, 16> m{};
    // Written column-major (m[col·4 + row]), the order a GL mat4 uniform expects without
    // transposing.
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row)
            m[std::size_t(col * 4 + row)] = float(rows[std::size_t(row)][std::size_t(col)]);
    return m;
}

Result<ModelRenderer, NoGpu> ModelRenderer::make() {
    GlStateGuard guard;
    ModelRenderer r;
    const std::pair<GlProgram*, std::array<std::string_view, 2>> programs[] = {
        {&r.background_program, {"", "fs_bg"}},
        {&r.faces_program, {"vs_mesh", "fs_mesh"}},
        {&r.decal_program, {"vs_decal", "fs_decal"}},
        {&r.edges_program, {"vs_edge", "fs_edge"}},
        {&r.present_program, {"", "fs_present"}}};
    // Programs are built in order, and the first failure returns its error. An empty vertex entry
    // marks the background and present programs, which draw with empty_layout and no attributes.
    for (const auto& [program, entries] : programs) {
        auto made = build_model_program(entries[0], entries[1]);
        if (!made) return err(std::move(made).error());
        *program = std::move(made).value();
    }
    for (GlVertexArray* layout : {&r.faces_layout, &r.edges_layout, &r.empty_layout}) {
        GLuint id = 0;
        glGenVertexArrays(1, &id);
        *layout = GlVertexArray(id);
    }
    // Allocated without contents; draw fills it before any pass reads it.
    r.uniforms = make_buffer(GL_UNIFORM_BUFFER, nullptr, sizeof(U3Data), GL_DYNAMIC_DRAW);
    const std::array<float, 4> opaque{1.0f, 0.0f, 0.0f, 0.0f};
    // Opacity starts at 1, so a present before any set_opacity shows the picture fully.
    r.present_params = make_buffer(GL_UNIFORM_BUFFER, opaque.data(), sizeof opaque, GL_DYNAMIC_DRAW);
    r.nearest = make_sampler(false);
    r.decal_sampler = make_sampler(true);
    r.size_limit = query_size_limit();
    return r;
}

void ModelRenderer::upload_model(const ModelInput& in) {
    GlStateGuard guard;
    // The old model is dropped first, so each early return below leaves no model at all.
    model.reset();
    // Only the first n entries of each array are used, n being the shortest array. Example: with n
    // = 5, indices {0,1,2, 0,1,9} keep only the first triangle, and a trailing one or two indices
    // that do not complete a triangle are dropped.
    const std::size_t n = std::min({in.positions.size(), in.normals.size(), in.colours.size()});
    if (n == 0 || in.indices.empty()) return;
    // Whole triangles whose three corners name uploaded vertices; a triangle with a bad corner goes as
    // a whole, so that the rest keep their own corners.
    std::vector<std::uint32_t> indices;
    indices.reserve(in.indices.size() - in.indices.size() % 3);
    for (std::size_t i = 0; i + 3 <= in.indices.size(); i += 3) {
        const std::uint32_t a = in.indices[i], b = in.indices[i + 1], c = in.indices[i + 2];
        if (a < n && b < n && c < n) indices.insert(indices.end(), {a, b, c});
    }
    // Nothing to draw keeps no model: the background alone is drawn.
    if (indices.empty()) return;
    std::vector<FaceVertex> vertices(n);
    for (std::size_t i = 0; i < n; ++i)
        vertices[i] = FaceVertex{in.positions[i], in.normals[i], in.colours[i]};

    ModelGpu m;
    // Index buffers bind to the vertex array: the faces' own one keeps them.
    m.vertices =
        make_buffer(GL_ARRAY_BUFFER, vertices.data(), vertices.size() * sizeof(FaceVertex), GL_STATIC_DRAW);
    // With the faces array bound, the element binding made inside make_buffer is recorded in that
    // array and not in whichever one happened to be bound.
    glBindVertexArray(faces_layout.get());
    m.indices = make_buffer(GL_ELEMENT_ARRAY_BUFFER, indices.data(), indices.size() * sizeof(std::uint32_t),
                            GL_STATIC_DRAW);
    glBindVertexArray(0);
    point_faces(faces_layout.get(), m.vertices.get(), m.indices.get());
    // The count is capped at the largest multiple of 3 that fits in 32 bits, so the draw loop only
    // ever issues whole triangles.
    m.index_count = std::uint32_t(std::min<std::size_t>(indices.size(), UINT32_MAX - UINT32_MAX % 3));
    // GL counts and firsts are signed 32-bit.
    const std::size_t edge_points =
        std::min<std::size_t>(in.edge_points.size(), std::numeric_limits<GLint>::max()) & ~std::size_t{1};
    // The point count is rounded down to an even number so that GL_LINES gets whole segments; for
    // example, 7 points draw 6 points, which is 3 segments. A single point uploads no edges.
    if (edge_points >= 2) {
        m.edges = make_buffer(GL_ARRAY_BUFFER, in.edge_points.data(), edge_points * kEdgePointBytes,
                              GL_STATIC_DRAW);
        m.edge_count = std::uint32_t(edge_points);
        point_edges(edges_layout.get(), m.edges.get());
    }
    // Only the uploaded positions count toward the bounds, never the extra ones from a longer
    // array.
    m.bounds = sphere_of(in.positions.first(n));
    model = std::move(m);
}

// Replaces every decal. A side with a non-finite rectangle or height, or with no texture, is
// skipped. Each kept image is moved out of `sides`.
void ModelRenderer::set_decals(std::vector<DecalInput> sides) {
    GlStateGuard guard;
    decals.clear();
    for (DecalInput& side : sides) {
        const bool finite =
            std::all_of(side.rect.begin(), side.rect.end(), [](float v) { return std::isfinite(v); }) &&
            std::isfinite(side.height);
        if (!finite || !side.image.texture) continue;
        const float s = side.facing_up ? 1.0f : -1.0f;
        const DecalData d{side.rect, {side.height + 0.02f * s, s, 0.0f, 0.0f}};
        decals.push_back(
            DecalGpu{make_buffer(GL_UNIFORM_BUFFER, &d, sizeof d, GL_STATIC_DRAW), std::move(side.image)});
    }
}

// Programs, buffers of set-up and targets stay; only the model and decals go, so the next draw
// shows the background alone.
void ModelRenderer::clear() {
    model.reset();
    decals.clear();
}

Result<void, NoGpu> ModelRenderer::draw(const Camera3d& camera, const ModelDraw& what) {
    GlStateGuard guard;
    // A zero size becomes 1 and anything above size_limit becomes size_limit. The targets are
    // remade only when the clamped size differs from theirs.
    const std::uint32_t w = std::clamp<std::uint32_t>(what.width_px, 1, size_limit);
    const std::uint32_t h = std::clamp<std::uint32_t>(what.height_px, 1, size_limit);
    if (!targets || targets->width != w || targets->height != h) {
        targets.reset();
        auto made = make_targets(w, h);
        if (!made) return err(std::move(made).error());
        targets = std::move(made).value();
    }

    const double aspect = double(w) / double(h);
    const std::array<double, 3> centre = model ? model->bounds.centre : std::array<double, 3>{0, 0, 0};
    // With no model, the camera frames the origin with a radius of 100.
    const double radius = model ? model->bounds.radius : 100.0;
    const CameraAxes ax = camera_axes(camera);
    const std::array<double, 3> eye = camera_eye(camera, centre, radius);
    std::array<double, 3> key{};
    // The key light is a fixed mix of the camera axes, so it turns with the view. Because the axes
    // are orthonormal, its length is √0.9875 ≈ 0.994 and never zero.
    for (int i = 0; i < 3; ++i)
        key[i] = -0.35 * ax.right[i] + 0.55 * ax.up[i] + 0.75 * ax.back[i];
    const double key_len = std::sqrt(dot(key, key));
    U3Data u;
    u.view_proj = camera_view_proj(camera, centre, aspect, radius);
    u.eye = {float(eye[0]), float(eye[1]), float(eye[2]), 1.0f};
    u.key = {float(key[0] / key_len), float(key[1] / key_len), float(key[2] / key_len), 0.0f};
    u.fill = kFill;
    u.bg_top = bg_top;
    u.bg_bottom = bg_bottom;
    u.edge = edge;
    u.light = kLight;
    glBindBuffer(GL_UNIFORM_BUFFER, uniforms.get());
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof u, &u);
    // Writing opacity here means the next present uses this draw's value.
    set_opacity(what.opacity);

    set_pass_state();
    glViewport(0, 0, GLsizei(w), GLsizei(h));
    glBindFramebuffer(GL_FRAMEBUFFER, targets->draw_fb.get());
    // With no background, alpha clears to 0, so the premultiplied present leaves the host's pixels
    // showing wherever the model is absent.
    glClearColor(0.0f, 0.0f, 0.0f, what.background ? 1.0f : 0.0f);
    glClearDepthf(1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBindBufferBase(GL_UNIFORM_BUFFER, kU3Binding, uniforms.get());
    glDisable(GL_BLEND);

    if (what.background) {
        // Before the depth test is on: it neither tests nor writes depth.
        glUseProgram(background_program.get());
        glBindVertexArray(empty_layout.get());
        // One full-screen triangle of three attribute-less vertices.
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    if (model) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // Faces and decals sit a little behind the edges drawn on them.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 2.0f);
        glUseProgram(faces_program.get());
        glBindVertexArray(faces_layout.get());
        // Index offsets are in bytes, start × 4 for 32-bit indices. Pieces of kMaxPerDraw keep
        // each count within GLsizei.
        for (std::uint64_t start = 0; start < model->index_count;) {
            const std::uint64_t count = std::min<std::uint64_t>(model->index_count - start, kMaxPerDraw);
            glDrawElements(GL_TRIANGLES, GLsizei(count), GL_UNSIGNED_INT, byte_offset(start * 4));
            start += count;
        }
        if (what.show_surfaces && !decals.empty()) {
            glUseProgram(decal_program.get());
            glBindVertexArray(empty_layout.get());
            // Alpha to coverage turns a decal's alpha into the share of the 4 samples it covers,
            // so the decals need no sorting or blending.
            glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
            glActiveTexture(GL_TEXTURE0);
            glBindSampler(0, decal_sampler.get());
            for (const DecalGpu& d : decals) {
                glBindBufferBase(GL_UNIFORM_BUFFER, kDecalBinding, d.uniform.get());
                glBindTexture(GL_TEXTURE_2D, d.image.texture.get());
                // Six vertices make the two triangles of the quad, placed from the decal's uniform
                // block.
                glDrawArrays(GL_TRIANGLES, 0, 6);
            }
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        if (what.show_edges && model->edges) {
            // LEQUAL lets edges pass at the depth the offset faces left behind. With depth writes
            // off, overlapping edges never hide one another.
            glDepthFunc(GL_LEQUAL);
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            // Colour blends by the source alpha, while alpha accumulates as one plus the
            // remainder, keeping the target's alpha usable by the premultiplied present.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glUseProgram(edges_program.get());
            glBindVertexArray(edges_layout.get());
            for (std::uint64_t start = 0; start < model->edge_count;) {
                const std::uint64_t count = std::min<std::uint64_t>(model->edge_count - start, kMaxPerDraw);
                glDrawArrays(GL_LINES, GLint(start), GLsizei(count));
                start += count;
            }
        }
        // The depth state is left as the faces pass expects it.
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
    }

    // Resolve the four samples into the picture.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets->draw_fb.get());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targets->resolve_fb.get());
    // A multisample resolve at the same size requires GL_NEAREST.
    glBlitFramebuffer(0, 0, GLint(w), GLint(h), 0, 0, GLint(w), GLint(h), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    const GLenum discard[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    glBindFramebuffer(GL_FRAMEBUFFER, targets->draw_fb.get());
    // The samples and depth are not needed after the resolve, and the next draw clears them
    // anyway, so the driver may skip storing them.
    glInvalidateFramebuffer(GL_FRAMEBUFFER, 2, discard);
    return {};
}

void ModelRenderer::set_opacity(float opacity) {
    GlStateGuard guard;
    // NaN fails both comparisons of clamp's order: it presents nothing.
    const std::array<float, 4> params{opacity > 0.0f ? std::min(opacity, 1.0f) : 0.0f, 0.0f, 0.0f, 0.0f};
    glBindBuffer(GL_UNIFORM_BUFFER, present_params.get());
    glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof params, params.data());
}

// Nothing is drawn before the first successful draw. The resolved texture is blended with ONE and
// ONE_MINUS_SRC_ALPHA, a premultiplied "over", and sampled nearest, with no filtering between
// texels.
void ModelRenderer::present() const {
    if (!targets) return;
    GlStateGuard guard;
    set_present_state();
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(present_program.get());
    glBindVertexArray(empty_layout.get());
    glBindBufferBase(GL_UNIFORM_BUFFER, kPresentBinding, present_params.get());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, targets->resolve.get());
    glBindSampler(0, nearest.get());
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

} // namespace tarvek::render
