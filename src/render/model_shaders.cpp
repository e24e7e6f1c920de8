/*
 * Builds the GLSL ES 3.00 source of each 3D-view program from a single module text. The module
 * holds every entry point inside `#ifdef ENTRY_<name>` blocks; stage wraps it so that one block is
 * compiled and its entry becomes `main`, and model_program_source pairs a vertex and a fragment
 * stage under a label. In the module, colours are decoded from sRGB, lit, and encoded again on
 * output; faces and decals share light_terms. Every clip position passes through to_gl, which maps
 * the matrix's 0..1 depth onto GL's -1..1 range.
 */
#include "render/model_shaders.h"

#include "render/board_shaders.h"

namespace tarvek::render {

namespace {

// Clip positions below are those of camera_view_proj, whose depth runs 0..1; GL's clip volume runs
// -1..1 in z, hence to_gl. GL's textures and framebuffers run bottom-up: uv (0, 0) is the bottom-left
// texel, so the presented picture and the baked images (row 0 at the smallest y) need no flip.
constexpr std::string_view kModule =
    R"(// The 3D view: a gradient background, lit model faces and their feature edges, drawn into a
// multisampled offscreen target and presented like the 2D canvas (values stored sRGB-encoded).
precision highp float;
precision highp int;

layout(std140) uniform U3 {
    mat4 view_proj;
    vec4 eye;       // w = 1
    vec4 key;       // towards the key light, w = 0
    vec4 fill;      // towards the fill light, w = 0
    vec4 bg_top;
    vec4 bg_bottom;
    vec4 edge;      // straight alpha
    vec4 light;     // ambient, key, fill, specular strengths
} u;

layout(std140) uniform DecalBlock {
    vec4 rect;  // x0, y0, x1, y1
    vec4 place; // height, facing (+1 up, -1 down)
} decal;

layout(std140) uniform PresentBlock {
    vec4 params; // opacity
} present;

uniform highp sampler2D image;

// Board materials (sRGB).
const vec3 FR4 = vec3(0.62, 0.55, 0.36);
const vec3 MASK_ON_LAMINATE = vec3(0.03, 0.29, 0.12);
const vec3 MASK_ON_COPPER = vec3(0.11, 0.45, 0.17);
const vec3 FINISH = vec3(0.86, 0.69, 0.36);
const vec3 SILK = vec3(0.94, 0.94, 0.90);

vec3 to_linear(vec3 c) {
    vec3 lo = c / 12.92;
    vec3 hi = pow((c + 0.055) / 1.055, vec3(2.4));
    return mix(hi, lo, vec3(lessThanEqual(c, vec3(0.04045))));
}

vec3 to_srgb(vec3 x) {
    x = clamp(x, 0.0, 1.0);
    vec3 lo = 12.92 * x;
    vec3 hi = 1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055;
    return mix(hi, lo, vec3(lessThanEqual(x, vec3(0.0031308))));
}

vec4 to_gl(vec4 clip) { return vec4(clip.xy, clip.z * 2.0 - clip.w, clip.w); }

// The lighting shared by faces and decals: `diffuse` gets the light falling on a surface of normal n
// (sky/ground ambient, key and fill); the result is the highlight, the half vector's term to `shine`.
float light_terms(vec3 n, vec3 world, float shine, out vec3 diffuse) {
    vec3 v = normalize(u.eye.xyz - world);
    vec3 hemi = mix(vec3(0.55, 0.55, 0.6), vec3(1.0, 1.0, 1.02), n.z * 0.5 + 0.5);
    float k = max(dot(n, u.key.xyz), 0.0);
    float f = max(dot(n, u.fill.xyz), 0.0);
    vec3 half_vec = normalize(u.key.xyz + v);
    diffuse = u.light.x * hemi + vec3(u.light.y * k + u.light.z * f);
    return pow(max(dot(n, half_vec), 0.0), shine);
}

#ifdef ENTRY_fs_bg
in vec2 v_uv;
out vec4 out_colour;
void fs_bg() {
    // Clamped per fragment: the full-screen triangle's corner at y = 3 would otherwise halve the slope.
    vec3 c = mix(to_linear(u.bg_bottom.rgb), to_linear(u.bg_top.rgb), smoothstep(0.0, 1.0, clamp(v_uv.y, 0.0, 1.0)));
    out_colour = vec4(to_srgb(c), 1.0);
}
#endif

#ifdef ENTRY_fs_present
in vec2 v_uv;
out vec4 out_colour;
void fs_present() { out_colour = texture(image, v_uv) * present.params.x; }
#endif

#ifdef ENTRY_vs_mesh
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 colour;
out vec3 v_world;
out vec3 v_normal;
out vec4 v_colour;
void vs_mesh() {
    gl_Position = to_gl(u.view_proj * vec4(position, 1.0));
    v_world = position;
    v_normal = normal;
    v_colour = colour;
}
#endif

#ifdef ENTRY_fs_mesh
in vec3 v_world;
in vec3 v_normal;
in vec4 v_colour;
out vec4 out_colour;
void fs_mesh() {
    vec3 base = to_linear(v_colour.rgb);
    vec3 v = normalize(u.eye.xyz - v_world);
    // A zero normal (degenerate input) is lit as if it faced the viewer.
    vec3 n = dot(v_normal, v_normal) > 1e-20 ? normalize(v_normal) : v;
    // Shells of either orientation are lit from the viewer's side.
    if (dot(n, v) < 0.0) n = -n;
    vec3 diffuse;
    float s = light_terms(n, v_world, 48.0, diffuse);
    vec3 lit = base * diffuse + vec3(u.light.w * s);
    out_colour = vec4(to_srgb(lit), 1.0);
}
#endif

#ifdef ENTRY_vs_decal
out vec3 v_world;
out vec2 v_uv;
const vec2 kCorners[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                 vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));
void vs_decal() {
    vec2 c = kCorners[gl_VertexID];
    vec3 world = vec3(mix(decal.rect.x, decal.rect.z, c.x), mix(decal.rect.y, decal.rect.w, c.y), decal.place.x);
    gl_Position = to_gl(u.view_proj * vec4(world, 1.0));
    v_world = world;
    v_uv = c;
}
#endif

#ifdef ENTRY_fs_decal
in vec3 v_world;
in vec2 v_uv;
out vec4 out_colour;

// The filtered coverage v cut at one half with one screen pixel of antialiasing while the image is
// magnified; where it is minified the filtered value stays, so thin lines fade rather than break.
vec3 crisp(vec3 v, float texels) {
    vec3 sharp = clamp((v - 0.5) / max(fwidth(v), vec3(1e-4)) + 0.5, 0.0, 1.0);
    return mix(sharp, v, smoothstep(0.5, 1.0, texels));
}

void fs_decal() {
    vec4 raw = texture(image, v_uv);
    vec2 d = fwidth(v_uv * vec2(textureSize(image, 0)));
    float texels = max(d.x, d.y);
    vec4 m = vec4(crisp(raw.rgb, texels), raw.a);
    float cu = m.r;
    float open = m.g;
    float silk = m.b * (1.0 - open); // no legend ink on openings
    vec3 base = mix(mix(to_linear(MASK_ON_LAMINATE), to_linear(MASK_ON_COPPER), cu),
                    mix(to_linear(FR4), to_linear(FINISH), cu), open);
    base = mix(base, to_linear(SILK), silk);
    float metal = cu * open * (1.0 - silk); // exposed copper
    float gloss = mix(mix(0.30, 0.06, open), 0.85, metal) * (1.0 - 0.9 * silk);
    float shine = mix(70.0, 28.0, metal);
    vec3 n = vec3(0.0, 0.0, decal.place.y);
    vec3 diffuse;
    float s = light_terms(n, v_world, shine, diffuse);
    vec3 lit = base * diffuse * (1.0 - 0.45 * metal) + mix(vec3(1.0), base, metal) * gloss * s;
    // The board's outline and holes with a one-pixel edge, turned into sample coverage.
    float a = clamp((m.a - 0.5) / max(fwidth(m.a), 1e-4) + 0.5, 0.0, 1.0);
    out_colour = vec4(to_srgb(lit), a);
}
#endif

#ifdef ENTRY_vs_edge
layout(location = 0) in vec3 position;
void vs_edge() { gl_Position = to_gl(u.view_proj * vec4(position, 1.0)); }
#endif

#ifdef ENTRY_fs_edge
out vec4 out_colour;
void fs_edge() { out_colour = u.edge; }
#endif
)";

// Builds one stage. Only the selected block survives the preprocessor, which matters because
// several blocks declare the same names: `v_uv` and `out_colour` appear in fs_bg and fs_present,
// and `position` in vs_mesh and vs_edge. Compiling two blocks together would fail. For example,
// stage("fs_bg") gives "#version 300 es", "#define ENTRY_fs_bg", the module, then "void main() {
// fs_bg(); }".
std::string stage(std::string_view entry) {
    // GLSL ES requires the version directive as the first line, so the define follows it and
    // cannot come first.
    std::string s = "#version 300 es\n#define ENTRY_";
    s += entry;
    s += "\n";
    // The module comes after the define, so its `#ifdef` tests see the selected entry.
    s += kModule;
    // `main` is appended after the module because the entry function must be declared before it is
    // called.
    s += "\nvoid main() { ";
    s += entry;
    s += "(); }\n";
    return s;
}

} // namespace

// The label names both entries, as in "vs_mesh + fs_mesh". With an empty vertex entry, the board
// module's full-screen vertex shader is used unchanged, and the label reads, for example,
// "vs_fullscreen + fs_present". The fragment stage is always built from the module.
ModelProgramSource model_program_source(std::string_view vertex_entry, std::string_view fragment_entry) {
    // Only the vertex entry can select the full-screen path. The background and present programs
    // use it to receive `v_uv`.
    const bool fullscreen = vertex_entry.empty();
    return {std::string(fullscreen ? "vs_fullscreen" : vertex_entry) + " + " + std::string(fragment_entry),
            fullscreen ? std::string(fullscreen_vertex_shader()) : stage(vertex_entry),
            stage(fragment_entry)};
}

} // namespace tarvek::render
