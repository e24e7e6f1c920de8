// Plane copper on the real designs: every design loads with its planes built (none of them has a
// negative layer, so none gets plane copper), and a copper layer of each, turned into a plane with its
// features as clearances, is sampled within the work budget and in reasonable time.

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/design.h"
#include "design/planes.h"
#include "odb/read/design.h"
#include "support/loaded_design.h"
#include "support/test_support.h"

namespace tarvek::design {
namespace {

namespace fs = std::filesystem;

// The board with copper layer `l` drawn as a plane: the profile as PlaneFill first and every feature
// cutting a clearance, as a negative layer of the design would be built. Net references to the layer
// move up by one shape.
std::pair<board::Board, NetTables> as_plane(const Design& d, std::size_t l) {
    board::Board b = d.board;
    board::BoardLayer& layer = b.layers[l];
    board::FeatureGeometry fill;
    fill.kind = board::FeatureKind::PlaneFill;
    fill.feature = board::FeatureGeometry::kNoFeature;
    fill.primitives.emplace_back(board::Polygon{b.profile});
    for (auto& s : layer.shapes)
        s.negative = !s.negative;
    layer.shapes.insert(layer.shapes.begin(), std::move(fill));
    layer.negative = true;
    NetTables nets = d.net_tables;
    nets.shape_nets.clear();
    for (std::size_t n = 0; n < nets.net_shapes.size(); ++n)
        for (ShapeAt& r : nets.net_shapes[n]) {
            if (r.first == l) ++r.second;
            nets.shape_nets[r] = NetIndex(n);
        }
    return {std::move(b), std::move(nets)};
}

TEST(PlanesData, EveryDesignLoadsWithPlanesAndCopperLayersSampleAsPlanes) {
    TARVEK_REQUIRE_DATA(root, "odb");
    const auto sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.string());
        const auto& loaded = test::loaded_design(src).design;
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        const Design& d = *loaded;

        std::size_t negative = 0;
        for (const auto& layer : d.board.layers)
            negative += layer.negative ? 1 : 0;
        EXPECT_EQ(negative, 0u); // the real designs have no plane layers
        EXPECT_TRUE(d.planes.empty());

        // Built again on its own, for the time.
        const std::vector<DrillSpan> spans = drill_spans(d.design, d.board.layers);
        NetTables tables = d.net_tables;
        auto t0 = std::chrono::steady_clock::now();
        const PlaneMap again = build_planes(tables, d.board, spans);
        const double build_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_TRUE(again.empty());
        EXPECT_EQ(tables, d.net_tables);

        // The copper layer with the most shapes, as a plane.
        std::size_t best = d.board.layers.size();
        for (std::size_t l = 0; l < d.board.layers.size(); ++l) {
            const auto& layer = d.board.layers[l];
            const bool copper = layer.kind.type == odb::LayerKind::Signal ||
                                layer.kind.type == odb::LayerKind::PowerGround ||
                                layer.kind.type == odb::LayerKind::Mixed;
            if (copper && layer.context.type == odb::LayerContext::Board &&
                (best == d.board.layers.size() || layer.shapes.size() > d.board.layers[best].shapes.size()))
                best = l;
        }
        if (best == d.board.layers.size() || d.board.profile.empty()) {
            std::cout << "[planes] " << src.filename().string() << ": build_planes " << build_ms
                      << " ms, no copper layer or profile to sample\n";
            continue;
        }
        auto [board, nets] = as_plane(d, best);
        const PlaneGrid grid = plane_grid_for_box(board.layers[best].shapes.front().bounds());
        t0 = std::chrono::steady_clock::now();
        const auto raster = compute_plane_copper(board.layers, best, grid, nets, spans);
        const double plane_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_TRUE(raster.has_value()) << "within the work budget";
        EXPECT_LE(grid.columns, kPlaneGridMaxSide);
        EXPECT_LE(grid.rows, kPlaneGridMaxSide);
        std::size_t copper = 0, with_net = 0;
        for (const auto c : raster->mask)
            copper += c;
        for (const auto& n : raster->region_nets)
            with_net += n ? 1 : 0;

        // The whole build on that board keeps a plane exactly when some net reaches it.
        const PlaneMap planes = build_planes(nets, board, spans);
        EXPECT_EQ(planes.count(best), raster->nets.empty() ? 0u : 1u);

        std::cout << "[planes] " << src.filename().string() << ": build_planes " << build_ms << " ms; layer "
                  << d.board.layers[best].name << " (" << d.board.layers[best].shapes.size()
                  << " shapes) as a plane: " << grid.columns << " x " << grid.rows << " cells of "
                  << grid.cell << " nm, " << copper << " copper, " << raster->region_nets.size()
                  << " regions, " << with_net << " with one net, " << raster->nets.size() << " nets, "
                  << plane_ms << " ms\n";
    }
}

} // namespace
} // namespace tarvek::design
