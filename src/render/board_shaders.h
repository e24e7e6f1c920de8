#pragma once
// The board shader module in GLSL ES 3.00 (the same text compiles in a desktop ES 3.0 context and in
// WebGL2): four programs, each a vertex and a fragment stage.
//
//   capsule:   vs_capsule + fs_capsule   antialiased round-ended segments, instanced, into a mask
//   mesh:      vs_mesh + fs_mesh         triangles at full coverage, into a mask
//   composite: vs_fullscreen + fs_composite   a mask laid over the canvas: filled, outline or hatched
//   filled:    vs_fullscreen + fs_filled      fs_composite's filled mode alone (no neighbour reads)
//   present:   vs_fullscreen + fs_present     a texture sampled over the viewport
//
// Uniform blocks (std140): `Globals` (centre, scale, mm_per_px, three pads; 32 bytes) at binding point
// 0, `Tint` (colour, params; 32 bytes) at binding point 1. The sampler `tex` reads texture unit 0.

#include <string_view>

namespace tarvek::render {

inline constexpr unsigned kGlobalsBinding = 0; // uniform binding point of Globals
inline constexpr unsigned kTintBinding = 1;    // uniform binding point of Tint

struct ShaderSource {
    std::string_view label;    // for failure texts
    std::string_view vertex;   // GLSL ES 3.00
    std::string_view fragment; // GLSL ES 3.00
};

ShaderSource capsule_shader();
ShaderSource mesh_shader();
ShaderSource composite_shader();
ShaderSource filled_shader();
ShaderSource present_shader();
// vs_fullscreen alone: one triangle over the viewport with `v_uv` running 0..1 across it, bottom-up; the
// 3D view's background and present programs use it too.
std::string_view fullscreen_vertex_shader();

} // namespace tarvek::render
