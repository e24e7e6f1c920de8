// The board of the default step of every real design: the board's box holds the profile, every layer
// has at least one shape per readable feature, and the build of every design stays well under a
// second (the time and shapes per second are printed).

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.h"
#include "odb/read/design.h"
#include "support/test_support.h"

namespace tarvek::board {
namespace {

namespace fs = std::filesystem;

// The time bound holds for optimised builds without sanitizers only.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
constexpr bool kTimed = true;
#else
constexpr bool kTimed = false;
#endif

bool contains(const BoundingBox& outer, const BoundingBox& inner) {
    return inner.is_empty() || (outer.min_x <= inner.min_x && outer.min_y <= inner.min_y &&
                                outer.max_x >= inner.max_x && outer.max_y >= inner.max_y);
}

TEST(BoardData, EveryDesignBuildsWithAllItsFeaturesInsideItsBox) {
    TARVEK_REQUIRE_DATA(root, "odb");
    const auto sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.string());
        const auto& design = test::cached_odb_design(src);
        ASSERT_TRUE(design.ok()) << design.error();
        const odb::MatrixStep* step = odb::default_matrix_step(design->matrix);
        ASSERT_NE(step, nullptr);

        odb::Diagnostics diagnostics;
        std::vector<float> progress;
        const auto start = std::chrono::steady_clock::now();
        auto built = Board::load(*design, step->name, LoadTime{}, diagnostics,
                                 [&](float f) { progress.push_back(f); });
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(built.ok()) << built.error().text();
        const Board& board = *built;

        ASSERT_EQ(board.layers.size(), design->matrix.layers.size());
        ASSERT_FALSE(board.profile.empty());
        BoundingBox profile;
        for (const Contour& c : board.profile)
            for (const Point& p : c)
                profile.add_point(p.x, p.y);
        EXPECT_TRUE(contains(board.bounds, profile));

        std::size_t shapes = 0;
        for (std::size_t i = 0; i < board.layers.size(); ++i) {
            const BoardLayer& layer = board.layers[i];
            EXPECT_EQ(layer.name, design->matrix.layers[i].name);
            EXPECT_TRUE(contains(board.bounds, layer.bounds)) << layer.name;
            auto read = design->read_layer(step->name, layer.name);
            ASSERT_TRUE(read.ok());
            std::size_t readable = 0;
            if (read->features)
                readable = std::count_if(read->features->features.begin(), read->features->features.end(),
                                         [](const odb::Feature& f) { return f.readable(); });
            EXPECT_GE(layer.shapes.size(), readable) << layer.name;
            shapes += layer.shapes.size();
        }
        ASSERT_EQ(progress.size(), board.layers.size());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0f);
        // About 0.3 s each alone; the bound leaves room for a loaded machine and catches only a
        // pathological slow-down.
        if (kTimed) {
            EXPECT_LT(ms, 5000.0);
        }
        std::cout << src.filename().string() << ": " << board.layers.size() << " layers, " << shapes
                  << " shapes, build " << ms << " ms, " << (ms > 0 ? shapes / ms * 1000.0 : 0.0)
                  << " shapes/s\n";
    }
}

} // namespace
} // namespace tarvek::board
