// Every layer of every real design prepares for drawing: the parts are well formed, and the
// triangles of the fills cover exactly the even-odd area that Clipper finds for the same polygon.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "board/numeric.h"
#include "design/design.h"
#include "engine/earcut.h"
#include "engine/fill_check.h"
#include "engine/layer_drawing.h"
#include "engine/open_design.h"
#include "engine/triangulate.h"
#include "odb/read/design.h"
#include "support/open_design.h"
#include "support/test_support.h"

namespace tarvek::engine {
namespace {

namespace fs = std::filesystem;

// Asserts the layout every LayerGeometry must keep: whole triangles, every index inside the vertex
// list, runs that tile capsules and indices in order, and finite vertex coordinates. Being gtest
// ASSERTs in a void helper, a failure returns from this helper only; the calling test carries on.
void expect_well_formed(const LayerGeometry& g) {
    ASSERT_EQ(g.indices.size() % 3, 0u);
    for (std::uint32_t i : g.indices)
        ASSERT_LT(i, g.vertices.size());
    // cap and idx are where the next run must start; the first run starts at zero and each later
    // one where the previous ended, so no capsule or index is skipped or drawn twice.
    std::uint32_t cap = 0, idx = 0;
    for (const DrawRun& r : g.runs) {
        ASSERT_EQ(r.capsule_start, cap);
        ASSERT_EQ(r.index_start, idx);
        // A run with neither capsules nor triangles is not allowed.
        ASSERT_TRUE(r.capsule_end > r.capsule_start || r.index_end > r.index_start);
        cap = r.capsule_end;
        idx = r.index_end;
    }
    // After the last run both cursors must reach the list ends, so nothing trails outside a run;
    // with no runs at all, both lists must be empty.
    ASSERT_EQ(cap, g.capsules.size());
    ASSERT_EQ(idx, g.indices.size());
    for (const Vertex& v : g.vertices)
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

// Sums unsigned triangle areas in mm^2, with the float vertices widened to double; the absolute
// value makes the winding of each triangle irrelevant, and a trailing partial triple is skipped.
// Example: (0,0), (1,0), (0,1) gives |1*1 - 0*0| / 2 = 0.5.
double triangle_area_mm2(const Triangles& t) {
    double area = 0.0;
    for (std::size_t i = 0; i + 3 <= t.indices.size(); i += 3) {
        const Vertex& a = t.vertices[t.indices[i]];
        const Vertex& b = t.vertices[t.indices[i + 1]];
        const Vertex& c = t.vertices[t.indices[i + 2]];
        area +=
            std::abs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) /
            2;
    }
    return area;
}

// Sums each contour's edge lengths, including the closing edge from the last point back to the
// first, and divides the integer-unit lengths by 1e6 to give mm; it scales the edge-error part of
// the tolerance below.
double perimeter_mm(const board::ContourList& contours) {
    double p = 0.0;
    for (board::ContourView c : contours)
        for (std::size_t i = 0; i < c.size(); ++i)
            p += std::hypot(board::diff_f(c[(i + 1) % c.size()].x, c[i].x),
                            board::diff_f(c[(i + 1) % c.size()].y, c[i].y)) /
                 1e6;
    return p;
}

// Where the serial pass below keeps the drawing of layer i (a negative layer's as written after it).
std::size_t serial_index(const std::vector<board::BoardLayer>& layers, std::size_t i, bool as_written) {
    // The serial vector holds one drawing per positive layer and two per negative layer (as is,
    // then as written), so each earlier layer takes one or two slots. Example: layers [positive,
    // negative, positive] put layer 2 at 1 + 2 = 3 and layer 1 as written at 1 + 1 = 2.
    std::size_t at = 0;
    for (std::size_t j = 0; j < i; ++j)
        at += layers[j].negative ? 2 : 1;
    return at + (as_written ? 1 : 0);
}

TEST(LayerDrawingData, EveryLayerOfEveryDesignPrepares) {
    TARVEK_REQUIRE_DATA(root, "odb");
    const auto sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    // Across all designs: polygons whose area was checked, and how many of them ear clipping took
    // (checked exactly) versus the general path.
    std::size_t checked_polygons = 0, ear_polygons = 0, general_polygons = 0;
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.string());
        // The design model as the window loads it, once per process.
        const auto& opened = test::opened_design(src).design;
        ASSERT_TRUE(opened.ok()) << opened.error();
        const design::Design& d = opened->design;
        const board::BoundingBox extent = d.extent();
        ASSERT_FALSE(extent.is_empty());
        const board::Point origin = opened->origin;
        // The origin the opened design carries must be the one drawing_origin chooses for its
        // extent, or the drawings would be compared against a different frame.
        EXPECT_EQ(origin, drawing_origin(extent));

        // The timing covers the serial builds, the pool builds and the profile, and is only
        // printed, never asserted.
        const auto start = std::chrono::steady_clock::now();
        std::size_t capsules = 0, triangles = 0;
        std::vector<LayerDrawing> serial;
        for (const board::BoardLayer& layer : d.board.layers) {
            SCOPED_TRACE(layer.name);
            // Every layer is built as is; a negative layer is also built as written, right after,
            // which is the slot order serial_index assumes.
            for (bool as_written : {false, true}) {
                if (as_written && !layer.negative) continue;
                const LayerDrawing& drawing =
                    serial.emplace_back(build_layer_drawing(layer, origin, as_written));
                expect_well_formed(drawing.features);
                expect_well_formed(drawing.fills);
                // No real design may lose a shape during drawing preparation.
                EXPECT_FALSE(drawing.left_out.any());
                capsules += drawing.features.capsules.size() + drawing.fills.capsules.size();
                triangles += (drawing.features.indices.size() + drawing.fills.indices.size()) / 3;
            }
        }
        // The drawings the open design holds (made beside the design model) are the serial ones.
        for (std::size_t i = 0; i < d.board.layers.size(); ++i) {
            SCOPED_TRACE(d.board.layers[i].name);
            // The opened design holds only the as-is drawing of each layer, so it is compared with
            // the as-is serial slot.
            const std::size_t at = serial_index(d.board.layers, i, false);
            EXPECT_TRUE(opened->feature_drawings[i] == serial[at].features);
            EXPECT_TRUE(opened->fill_drawings[i] == serial[at].fills);
        }
        // Cut into small pieces over a pool, the layers give the serial drawings exactly.
        {
            // Three workers and pieces of 2048 units of work must give results identical to the
            // serial ones, run and capsule order included.
            WorkerPool pool(3);
            for (bool as_written : {false, true}) {
                const std::vector<LayerDrawing> pieces =
                    build_layer_drawings(pool, d.board.layers, origin,
                                         DrawingOptions{.as_written = as_written, .piece_work = 2048});
                for (std::size_t i = 0; i < d.board.layers.size(); ++i) {
                    // Positive layers have no as-written serial slot, so the as-written pass
                    // compares negative layers only.
                    if (as_written && !d.board.layers[i].negative) continue;
                    SCOPED_TRACE(d.board.layers[i].name);
                    const std::size_t at = serial_index(d.board.layers, i, as_written);
                    EXPECT_TRUE(pieces[i].features == serial[at].features);
                    EXPECT_TRUE(pieces[i].fills == serial[at].fills);
                    EXPECT_EQ(pieces[i].left_out, serial[at].left_out);
                }
            }
        }
        const LayerGeometry profile = build_profile_drawing(d.board, origin);
        expect_well_formed(profile);
        // The profile drawing is empty exactly when the board has no profile contours.
        EXPECT_EQ(profile.empty(), d.board.profile.empty());
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %zu layers, %zu capsules, %zu triangles prepared in %.1f ms\n",
                    src.filename().c_str(), d.board.layers.size(), capsules, triangles, ms);

        // Coverage: every polygon with holes or many points, and a sample of the simple ones.
        Triangles t;
        RingTriangles exact;
        std::size_t simple = 0;
        for (const board::BoardLayer& layer : d.board.layers) {
            for (const board::FeatureGeometry& shape : layer.shapes) {
                for (const board::PrimitiveView& p : shape.primitives) {
                    const auto* poly = std::get_if<board::PolygonView>(&p);
                    if (!poly) continue;
                    std::size_t points = 0;
                    for (const auto& c : poly->contours)
                        points += c.size();
                    // Polygons with holes or 16 or more points are always checked; of the others,
                    // the simple counter goes up once for each, and only every 64th (the 1st,
                    // 65th, 129th, ...) is checked.
                    if (poly->contours.size() < 2 && points < 16 && simple++ % 64 != 0) continue;
                    ASSERT_TRUE(triangulate_even_odd(poly->contours, origin, t)) << layer.name;
                    const double expected = even_odd_area_nm2(poly->contours) / 1e12;
                    const double got = triangle_area_mm2(t);
                    // Float vertices move each edge by about 1e-5 mm at board distances.
                    const double tolerance = 1e-5 * expected + 2e-5 * perimeter_mm(poly->contours) + 1e-9;
                    ASSERT_NEAR(got, expected, tolerance)
                        << layer.name << " feature " << shape.feature << ", " << poly->contours.size()
                        << " contours, " << points << " points";
                    ++checked_polygons;

                    // Where ear clipping takes the polygon, its integer triangles cover exactly the
                    // even-odd area: counter-clockwise, the polygon's edges as their boundary (mod 2),
                    // and the same area as the polygon (Clipper's, to double rounding).
                    std::vector<board::Point> flat;
                    std::vector<std::uint32_t> sizes;
                    std::vector<board::Contour> usable;
                    // Contours of fewer than three points are dropped before ear clipping; flat
                    // holds their points back to back, sizes says where each contour ends, and
                    // usable keeps the same contours for check_fill.
                    for (board::ContourView c : poly->contours) {
                        if (c.size() < 3) continue;
                        flat.insert(flat.end(), c.begin(), c.end());
                        sizes.push_back(static_cast<std::uint32_t>(c.size()));
                        usable.emplace_back(c.begin(), c.end());
                    }
                    // When ear clipping does not take the polygon, it is only counted; the float
                    // check above is all it gets.
                    if (!ear_clip_even_odd(flat, sizes, exact)) {
                        ++general_polygons;
                        continue;
                    }
                    ++ear_polygons;
                    const test::FillCheck check = test::check_fill(usable, exact);
                    ASSERT_TRUE(check.positive) << layer.name << " feature " << shape.feature;
                    ASSERT_TRUE(check.boundary_matches) << layer.name << " feature " << shape.feature;
                    // area2 is twice the area in the polygon's integer units squared, hence the
                    // halving; the tolerance is at least 1 nm^2 and grows to 1e-12 relative once
                    // the area passes 1e12 nm^2.
                    const double area_nm2 = static_cast<double>(check.area2) / 2;
                    const double clipper_nm2 = even_odd_area_nm2(poly->contours);
                    ASSERT_NEAR(area_nm2, clipper_nm2, std::max(1.0, 1e-12 * clipper_nm2))
                        << layer.name << " feature " << shape.feature;
                }
            }
        }
    }
    // Guards against a data set in which no polygon at all was checked.
    EXPECT_GT(checked_polygons, 0u);
    std::printf("coverage checked on %zu polygons (%zu by ear clipping, exactly; %zu by the general path)\n",
                checked_polygons, ear_polygons, general_polygons);
}

} // namespace
} // namespace tarvek::engine
