#pragma once
// The 3D view's shader module in GLSL ES 3.00: one text holding every entry point, from which each
// program takes a vertex and a fragment entry (the text is compiled once per stage with the entry's
// name defined, and `main` calls it).
//
//   fs_bg                    the gradient background
//   vs_mesh + fs_mesh        lit model faces
//   vs_decal + fs_decal      a baked board side over the board's face
//   vs_edge + fs_edge        feature edges, alpha-blended
//   fs_present               the resolved picture over the host's viewport, × opacity
//
// The background and the present pass run over the board module's full-screen triangle
// (fullscreen_vertex_shader), which hands them `v_uv`.
//
// Uniform blocks (std140): `U3` (176 bytes) at binding point 0, `DecalBlock` (32 bytes) at 1,
// `PresentBlock` (16 bytes) at 2. The sampler `image` reads texture unit 0.

#include <string>
#include <string_view>

namespace tarvek::render {

inline constexpr unsigned kU3Binding = 0;
inline constexpr unsigned kDecalBinding = 1;
inline constexpr unsigned kPresentBinding = 2;

// The two stages of one program: the module with its entry selected and a main calling it.
struct ModelProgramSource {
    std::string label;
    std::string vertex;
    std::string fragment;
};
// An empty vertex entry takes the full-screen triangle.
ModelProgramSource model_program_source(std::string_view vertex_entry, std::string_view fragment_entry);

} // namespace tarvek::render
