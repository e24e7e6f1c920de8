#pragma once
// A large board held in memory for the benchmarks of point queries: one copper layer of about
// `shapes` shapes over 300 x 300 mm (traces, round and square pads, small copper areas with holes, a
// few large pours), a profile, and one component per 50 shapes.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "design/design.h"

namespace tarvek::gen {

using board::FeatureGeometry;
using board::FeatureKind;

inline constexpr std::int64_t kQueryMm = 1'000'000;
inline constexpr std::int64_t kSide = 300 * kQueryMm;

namespace query_board_detail {
constexpr std::int64_t kMm = kQueryMm;

inline void stroke(board::ShapeList& shapes, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                   std::int64_t y2, std::int64_t hw, FeatureKind kind) {
    shapes.push_back(0, kind, false, {board::Stroke{hw, x1, y1, x2, y2}});
}

inline board::Contour rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline void polygon(board::ShapeList& shapes, std::vector<board::Contour> contours, FeatureKind kind) {
    shapes.push_back(0, kind, false, {board::Polygon{std::move(contours)}});
}

} // namespace query_board_detail

// The board of `shapes` random shapes from `seed`, its layer grid not built yet.
inline design::Design make_query_board(std::size_t shapes, std::uint64_t seed) {
    using namespace query_board_detail;
    std::mt19937_64 rng(seed);
    auto coord = [&](std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
    };
    board::BoardLayer layer;
    layer.name = "top";
    layer.kind.type = odb::LayerKind::Signal;
    layer.context.type = odb::LayerContext::Board;
    layer.shapes.reserve(shapes + 20, shapes + 20);
    for (std::size_t i = 0; i < shapes; ++i) {
        const std::int64_t x = coord(0, kSide), y = coord(0, kSide);
        const std::size_t k = i % 20;
        if (k < 11) { // trace segment, 0.1 to 0.3 mm wide, up to 3 mm long
            stroke(layer.shapes, x, y, x + coord(-3 * kMm, 3 * kMm), y + coord(-3 * kMm, 3 * kMm),
                   coord(50'000, 150'000), FeatureKind::Line);
        } else if (k < 17) { // round pad
            stroke(layer.shapes, x, y, x, y, coord(100'000, 500'000), FeatureKind::Pad);
        } else if (k < 19) { // rectangular pad
            polygon(layer.shapes, {rect(x, y, x + coord(200'000, kMm), y + coord(200'000, kMm))},
                    FeatureKind::Pad);
        } else { // small copper area with a hole
            const std::int64_t w = coord(2 * kMm, 8 * kMm), h = coord(2 * kMm, 8 * kMm);
            polygon(layer.shapes,
                    {rect(x, y, x + w, y + h), rect(x + w / 4, y + h / 4, x + w / 2, y + h / 2)},
                    FeatureKind::Surface);
        }
    }
    for (int i = 0; i < 20; ++i) { // pours over large parts of the board
        const std::int64_t x = coord(0, kSide - 50 * kMm), y = coord(0, kSide - 50 * kMm);
        polygon(layer.shapes, {rect(x, y, x + 50 * kMm, y + 50 * kMm)}, FeatureKind::Surface);
    }
    for (const auto& s : layer.shapes)
        board::union_box(layer.bounds, s.bounds());

    design::Design d;
    d.board.step_name = "pcb";
    d.board.profile = {rect(0, 0, kSide, kSide)};
    d.board.bounds = layer.bounds;
    d.board.layers.push_back(std::move(layer));
    d.spatial_grids.push_back(std::make_unique<design::SpatialGridSlot>());
    // One component per 50 shapes, as on a dense assembly.
    for (std::size_t i = 0; i < shapes / 50; ++i) {
        design::PlacedComponent c;
        c.designator = "U" + std::to_string(i + 1);
        c.x = coord(0, kSide);
        c.y = coord(0, kSide);
        d.components.push_back(std::move(c));
    }
    d.component_points = design::component_points_by_x(d.components);
    return d;
}

} // namespace tarvek::gen
