// Every surface of the default step of every real design, converted: each contour handed on has at
// least three points, and at probe points inside each surface's box the result is filled exactly
// where the outlines as written put a point in more islands than holes. The step's profile gives
// board outline contours.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/surface.h"
#include "odb/read/design.h"
#include "odb/read/layer.h"
#include "odb/read/parallel.h"
#include "odb/read/step.h"
#include "support/test_support.h"

namespace tarvek::board {
namespace {

namespace fs = std::filesystem;

// More islands than holes at p, each outline by its own even-odd inside.
bool expected_fill(const std::vector<SurfaceItem>& items, PointF p) {
    // Adds one for each island and subtracts one for each hole whose own even-odd test contains p.
    // Outlines under three points are skipped, as in the written list below. For example, an
    // island inside a hole inside an island gives 1 - 1 + 1 = 1, so p is filled there.
    int count = 0;
    for (const SurfaceItem& it : items) {
        if (it.points.size() < 3) continue;
        if (polygon_contains(p, std::vector<Contour>{it.points})) count += it.hole ? -1 : 1;
    }
    return count >= 1;
}

// Running figures over all designs, printed once at the end; only surfaces and mismatches decide
// the test.
struct Totals {
    std::uint64_t surfaces = 0, outlines = 0, points = 0, probes = 0, mismatches = 0;
    std::uint64_t changed = 0; // surfaces not handed on as written
    double seconds = 0, slowest = 0;
    std::uint64_t slowest_points = 0, slowest_outlines = 0;
};

// Turns the surface's outlines into nanometre points with no transform, then times
// convert_surface. It checks each output contour has at least three points and compares 81 probes
// against expected_fill.
void check_surface(const odb::FeatureFile& file, const odb::Feature& f, Totals& totals) {
    const double unit = file_unit_nm(file.units);
    std::vector<SurfaceItem> items;
    for (const odb::PooledContour& c : file.surface(f))
        items.push_back(SurfaceItem{c.hole, contour_points(file, c, Transform::identity(), unit)});
    // The clock covers only the conversion, so reading contours and probing count towards neither
    // seconds nor slowest.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Contour> out = convert_surface(items);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    totals.seconds += took;
    // The point and outline counts are rewritten only when this time becomes the new maximum, so
    // they always describe the same surface as slowest.
    if (took > totals.slowest) {
        totals.slowest = took;
        totals.slowest_points = 0;
        for (const SurfaceItem& it : items)
            totals.slowest_points += it.points.size();
        totals.slowest_outlines = items.size();
    }

    totals.surfaces++;
    BoundingBox box;
    std::vector<Contour> written;
    for (const SurfaceItem& it : items) {
        totals.outlines++;
        totals.points += it.points.size();
        for (const Point& p : it.points)
            box.add_point(p.x, p.y);
        // Short outlines are dropped here just as in expected_fill, so changed counts only
        // surfaces whose conversion altered the outlines that remain.
        if (it.points.size() >= 3) written.push_back(it.points);
    }
    if (out != written) totals.changed++;
    for (const Contour& c : out)
        ASSERT_GE(c.size(), 3u) << "line " << f.line;
    // A surface with no points leaves the box empty and gets no probes, though it still counts in
    // surfaces.
    if (box.is_empty()) return;

    // Probes off the whole-nanometre grid, so that none lies on an edge of axis-parallel outlines.
    const double w = double(box.max_x) - double(box.min_x), h = double(box.max_y) - double(box.min_y);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) {
            // Cell centres of a 9 by 9 grid over the box, nudged by a fraction of a nanometre; a
            // box 900 wide from 0 gives x = 50.37, 150.37, up to 850.37.
            const PointF p{double(box.min_x) + w * (i + 0.5) / 9 + 0.37,
                           double(box.min_y) + h * (j + 0.5) / 9 + 0.41};
            totals.probes++;
            if (polygon_contains(p, out) != expected_fill(items, p)) totals.mismatches++;
        }
}

TEST(SurfaceData, EverySurfaceOfEveryDesign) {
    TARVEK_REQUIRE_DATA(root, "odb");
    const std::vector<fs::path> sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    odb::WorkerPool pool;
    Totals totals;
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        const auto& design = test::cached_odb_design(source);
        ASSERT_TRUE(design.ok()) << design.error();
        const odb::MatrixStep* ms = odb::default_matrix_step(design->matrix);
        ASSERT_NE(ms, nullptr);
        auto step = design->read_step(ms->name);
        ASSERT_TRUE(step) << step.error().text();
        if (step->profile) {
            const std::vector<Contour> profile = profile_contours(*step->profile);
            EXPECT_FALSE(profile.empty());
            for (const Contour& c : profile)
                EXPECT_GE(c.size(), 3u);
        }
        // The layer reader takes the step's EDA data by pointer, null when the step has none.
        const odb::EdaData* eda = step->eda ? &*step->eda : nullptr;
        const auto layers = odb::read_all_layers(*design, ms->name, eda, &pool);
        for (const auto& layer : layers) {
            ASSERT_TRUE(layer) << layer.error().text();
            if (!layer->features) continue;
            SCOPED_TRACE(layer->name);
            // Only surface features are checked; every other kind is passed over.
            for (const odb::Feature& f : layer->features->features)
                if (f.kind == odb::FeatureKind::Surface) check_surface(*layer->features, f, totals);
        }
    }
    // The changed count is printed under the word resolved.
    std::printf("surfaces %llu, outlines %llu, points %llu, resolved %llu; %.3f s converting; probes %llu, "
                "mismatches %llu; slowest %.3f s (%llu outlines, %llu points)\n",
                (unsigned long long)totals.surfaces, (unsigned long long)totals.outlines,
                (unsigned long long)totals.points, (unsigned long long)totals.changed, totals.seconds,
                (unsigned long long)totals.probes, (unsigned long long)totals.mismatches, totals.slowest,
                (unsigned long long)totals.slowest_outlines, (unsigned long long)totals.slowest_points);
    // Without surfaces the mismatch check would pass with nothing probed.
    EXPECT_GT(totals.surfaces, 0u);
    EXPECT_EQ(totals.mismatches, 0u);
}

} // namespace
} // namespace tarvek::board
