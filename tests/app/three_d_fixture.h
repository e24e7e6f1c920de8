#pragma once
// A small 3D model for the 3D view's tests: one box (model millimetres) as the 3D-model operation would
// deliver it, with its corners as vertices, its twelve edges and its board-top and -bottom heights.

#include <array>
#include <memory>

#include "engine/model3d.h"

namespace tarvek::app::testing {

inline engine::Model3d box_model(std::array<float, 3> lo, std::array<float, 3> hi,
                                 std::array<std::uint8_t, 4> colour = {40, 160, 60, 255}) {
    auto mesh = std::make_shared<tarvek::step::Mesh3d>();
    for (int i = 0; i < 8; ++i) {
        const std::array<float, 3> p{(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1],
                                     (i & 4) ? hi[2] : lo[2]};
        mesh->positions.push_back(p);
        mesh->normals.push_back(
            {(i & 1) ? 0.577f : -0.577f, (i & 2) ? 0.577f : -0.577f, (i & 4) ? 0.577f : -0.577f});
        mesh->colours.push_back(colour);
    }
    // Counter-clockwise from outside: bottom, top, front, back, left, right.
    mesh->indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                     2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
    for (const auto [a, b] : std::array<std::array<int, 2>, 12>{{{0, 1},
                                                                 {1, 3},
                                                                 {3, 2},
                                                                 {2, 0},
                                                                 {4, 5},
                                                                 {5, 7},
                                                                 {7, 6},
                                                                 {6, 4},
                                                                 {0, 4},
                                                                 {1, 5},
                                                                 {2, 6},
                                                                 {3, 7}}}) {
        mesh->edge_points.push_back(mesh->positions[std::size_t(a)]);
        mesh->edge_points.push_back(mesh->positions[std::size_t(b)]);
    }
    mesh->bounds_min = {lo[0], lo[1], lo[2]};
    mesh->bounds_max = {hi[0], hi[1], hi[2]};
    mesh->top_z = hi[2];
    mesh->bottom_z = lo[2];
    engine::Model3d m;
    m.name = "box.step";
    m.bytes = std::make_shared<const std::string>("ISO-10303-21;");
    m.mesh = std::move(mesh);
    return m;
}

} // namespace tarvek::app::testing
