/*
 * Holds the GLSL ES 3.00 text of the board's shader stages as compile-time strings, each made by
 * pasting a shared header and, for the coverage stages, the Globals block ahead of a raw-string
 * body. The capsule and mesh stages write coverage into a single-channel mask. The composite and
 * filled stages read that mask at each fragment's own pixel and scale a premultiplied tint by it.
 * The present stage samples a texture over the viewport. The accessors pair the stages with a
 * label, and three programs share the fullscreen vertex stage.
 */
#include "render/board_shaders.h"

namespace tarvek::render {

namespace {

// Shared by the coverage stages: board millimetres to clip space, y up, so that the target shows
// the rectangle centre ± scale.
#define TARVEK_GLOBALS                                                                                       \
    "layout(std140) uniform Globals {\n"                                                                     \
    "    vec2 center;\n"                                                                                     \
    "    vec2 scale;\n"                                                                                      \
    "    float mm_per_px;\n"                                                                                 \
    "    float pad0;\n"                                                                                      \
    "    float pad1;\n"                                                                                      \
    "    float pad2;\n"                                                                                      \
    "} globals;\n"

// The version directive must open the source, so this header always comes before the Globals
// block. Fragment stages in ES have no default float precision, hence the explicit qualifiers.
#define TARVEK_HEADER                                                                                        \
    "#version 300 es\n"                                                                                      \
    "precision highp float;\n"                                                                               \
    "precision highp int;\n"

// Each corner's x picks an end, pushed out by pad along the segment, and its y offsets by pad
// along the normal. For example, a=(0,0), b=(10,0), r=1 and mm_per_px=0.1 give pad=1.1 and a quad
// spanning x -1.1..11.1 and y -1.1..1.1. A zero-length segment falls back to direction (1,0),
// giving a square around a.
constexpr std::string_view kCapsuleVertex = TARVEK_HEADER TARVEK_GLOBALS R"(
layout(location = 0) in vec2 a;
layout(location = 1) in vec2 b;
layout(location = 2) in float r_in;
out vec2 v_world;
flat out vec2 v_a;
flat out vec2 v_b;
flat out float v_r;

vec4 to_clip(vec2 p) { return vec4((p - globals.center) / globals.scale, 0.0, 1.0); }

const vec2 kCorners[6] = vec2[6](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0),
                                 vec2(-1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, 1.0));

void main() {
    // A hairline is at least half a pixel in radius, so that it stays visible.
    float r = max(r_in, 0.5 * globals.mm_per_px);
    // One pixel of margin for the antialiased edge.
    float pad = r + globals.mm_per_px;
    vec2 dir = b - a;
    float len = length(dir);
    dir = len > 1e-9 ? dir / len : vec2(1.0, 0.0);
    vec2 n = vec2(-dir.y, dir.x);
    // Six vertices per capsule: of one instance, or of one capsule stored once per corner.
    vec2 c = kCorners[gl_VertexID % 6];
    vec2 along = c.x < 0.0 ? a - dir * pad : b + dir * pad;
    vec2 world = along + n * pad * c.y;
    gl_Position = to_clip(world);
    v_world = world;
    v_a = a;
    v_b = b;
    v_r = r;
}
)";

constexpr std::string_view kCapsuleFragment = TARVEK_HEADER TARVEK_GLOBALS R"(
in vec2 v_world;
flat in vec2 v_a;
flat in vec2 v_b;
flat in float v_r;
out vec4 out_colour;

void main() {
    vec2 ab = v_b - v_a;
    float denom = max(dot(ab, ab), 1e-12);
    float t = clamp(dot(v_world - v_a, ab) / denom, 0.0, 1.0);
    // Signed distance from the capsule's edge in millimetres, negative inside.
    float d = length(v_world - (v_a + ab * t)) - v_r;
    float cov = clamp(0.5 - d / globals.mm_per_px, 0.0, 1.0);
    out_colour = vec4(cov);
}
)";

// Uses the same millimetre-to-clip mapping as the capsule stage's to_clip, with no margin or
// antialiasing.
constexpr std::string_view kMeshVertex = TARVEK_HEADER TARVEK_GLOBALS R"(
layout(location = 0) in vec2 p;

void main() { gl_Position = vec4((p - globals.center) / globals.scale, 0.0, 1.0); }
)";

// Writes full coverage wherever a triangle lands, so it needs no Globals block.
constexpr std::string_view kMeshFragment = TARVEK_HEADER R"(
out vec4 out_colour;

void main() { out_colour = vec4(1.0); }
)";

// One triangle over the viewport. GL's textures and framebuffers run bottom-up, so uv (0, 0) is the
// bottom-left corner here: a canvas drawn with y up lands the right way up when presented.
constexpr std::string_view kFullscreenVertex = TARVEK_HEADER R"(
out vec2 v_uv;

void main() {
    int vi = gl_VertexID;
    float x = float((vi / 2) * 4 - 1);
    float y = float((vi % 2) * 4 - 1);
    gl_Position = vec4(x, y, 0.0, 1.0);
    v_uv = vec2((x + 1.0) * 0.5, (y + 1.0) * 0.5);
}
)";

// The mode is rounded from a float: 0 is filled, 1 is outline, and anything else is hatched. With
// line width 1.25, r = roundEven(0.625) = 0 is raised to 1, so the erosion reads a 3x3 block.
// cov_at repeats the border texel, so the canvas edge is not eroded as if zero lay beyond it. For
// the hatch, with width 1.25 a line is full where d ≤ 0.125 and fades to 0 at d = 1.125. The
// interior keeps at least the fill share of its coverage.
constexpr std::string_view kCompositeFragment = TARVEK_HEADER R"(
uniform highp sampler2D tex;
layout(std140) uniform Tint {
    vec4 color;  // premultiplied
    vec4 params; // fill mode, hatch spacing (px), line width (px), fill share of hatched shapes
} tint;
out vec4 out_colour;

// The mask texel at q, clamped to the mask's border.
float cov_at(ivec2 q) {
    ivec2 size = textureSize(tex, 0);
    return texelFetch(tex, clamp(q, ivec2(0), size - 1), 0).r;
}

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    float cov = cov_at(p);
    int mode = int(tint.params.x + 0.5);
    if (mode == 0) {
        out_colour = tint.color * cov;
        return;
    }
    // The edge is what an erosion by r pixels takes away: a band along the inside of the outline.
    int r = max(int(roundEven(tint.params.z * 0.5)), 1);
    float lo = cov;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            lo = min(lo, cov_at(p + ivec2(dx, dy)));
    float edge = clamp(cov - lo, 0.0, 1.0);
    if (mode == 1) {
        out_colour = tint.color * edge;
        return;
    }
    // Lines at 45 degrees where x + y is constant with y counted from the top, as on screen.
    float spacing = max(tint.params.y, 3.0);
    float from_top = float(textureSize(tex, 0).y) - gl_FragCoord.y;
    float s = gl_FragCoord.x + from_top;
    float t = s - spacing * floor(s / spacing);
    float d = abs(t - spacing * 0.5);
    float line = clamp(tint.params.z * 0.5 + 0.5 - d, 0.0, 1.0);
    float a = max(edge, cov * max(line, tint.params.w));
    out_colour = tint.color * a;
}
)";

// The filled mode of kCompositeFragment with the same arithmetic: the pass covers only the mask, so
// the texel is the fragment's own.
constexpr std::string_view kFilledFragment = TARVEK_HEADER R"(
uniform highp sampler2D tex;
layout(std140) uniform Tint {
    vec4 color;  // premultiplied
    vec4 params;
} tint;
out vec4 out_colour;

void main() { out_colour = tint.color * texelFetch(tex, ivec2(gl_FragCoord.xy), 0).r; }
)";

// Unlike texelFetch in the other stages, texture() filters, so the bound sampler decides between
// nearest and linear.
constexpr std::string_view kPresentFragment = TARVEK_HEADER R"(
uniform highp sampler2D tex;
in vec2 v_uv;
out vec4 out_colour;

void main() { out_colour = texture(tex, v_uv); }
)";

#undef TARVEK_GLOBALS
#undef TARVEK_HEADER

} // namespace

// The views point into constexpr string literals of static storage, so they stay valid for the
// whole program.
ShaderSource capsule_shader() {
    return {"capsule", kCapsuleVertex, kCapsuleFragment};
}
ShaderSource mesh_shader() {
    return {"mesh", kMeshVertex, kMeshFragment};
}
ShaderSource composite_shader() {
    return {"composite", kFullscreenVertex, kCompositeFragment};
}
ShaderSource filled_shader() {
    return {"filled", kFullscreenVertex, kFilledFragment};
}
ShaderSource present_shader() {
    return {"present", kFullscreenVertex, kPresentFragment};
}
// Vertex IDs 0, 1 and 2 map to (-1,-1), (-1,3) and (3,-1), one triangle whose clipped area is the
// whole viewport.
std::string_view fullscreen_vertex_shader() {
    return kFullscreenVertex;
}

} // namespace tarvek::render
