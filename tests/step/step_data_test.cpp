// The STEP models in ../shared/data/step: scale, closed solids facing outwards, colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "step/reader.h"
#include "support/test_support.h"

namespace tarvek::step {
namespace {

namespace fs = std::filesystem;

using test::read_file;

// Signed volume by the divergence theorem: each triangle adds dot(a,cross(b,c))/6, e.g.
// (1,0,0),(0,1,0),(0,0,1) adds 1/6. The result is positive only when triangles wind
// counter-clockwise seen from outside. A trailing partial triangle is skipped by the t+2 bound.
double volume(const Mesh3d& m) {
    double v = 0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        auto P = [&](std::size_t i) {
            const auto& q = m.positions[m.indices[i]];
            return Vec3{q[0], q[1], q[2]};
        };
        v += dot(P(t), cross(P(t + 1), P(t + 2))) / 6;
    }
    return v;
}

// Bounds hold min x,y,z then max x,y,z, compared within 1e-3 mm.
TEST(StepData, RealModels) {
    TARVEK_REQUIRE_DATA(dir, "step");
    const struct {
        const char* file;
        std::array<double, 6> bounds; // mm
        std::size_t parts;
    } cases[] = {
        {"kicad/R_0402_1005Metric.step", {-0.5, -0.25, 0, 0.5, 0.25, 0.35}, 1},
        {"kicad/SOIC-8_3.9x4.9mm_P1.27mm.step", {-3, -2.45, 0, 3, 2.45, 1.75}, 1},
        {"kicad/QFN-32-1EP_5x5mm_P0.5mm_EP3.45x3.45mm.step", {-2.5, -2.5, 0, 2.5, 2.5, 0.77}, 1},
        {"kicad/BGA-484_23.0x23.0mm_Layout22x22_P1.0mm.step", {-11, -11, -0.015, 11, 11, 2.3}, 1},
        {"kicad/CP_Elec_6.3x7.7.step", {-3.9, -3.3, 0, 3.9, 3.3, 7.7}, 1},
        {"kicad/PinHeader_2x20_P2.54mm_Vertical.step", {-1.27, -49.53, -3, 3.81, 1.27, 8.54}, 1},
        {"kicad/USB_C_Receptacle_GCT_USB4105-xx-A_16P_TopMnt_Horizontal.step",
         {-4.47, -3.675, -0.95, 4.47, 4.105, 3.31},
         36},
        {"stpz-as1/as1-oc-214.stp", {-10, 0, -4, 190, 150, 80}, 18},
        {"kicadstepup-demo/demo.step", {0, 0, -2.0002, 21.0845, 26.924, 3.101}, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto r = read_step_model(read_file(dir / c.file), TessellationOptions{}, {});
        ASSERT_TRUE(r.ok());
        const auto& [mesh, summary] = *r;
        // summary.text() is printed on failure to show which faces were dropped and why.
        EXPECT_EQ(summary.faces_drawn, summary.faces_total) << summary.text();
        EXPECT_TRUE(summary.reasons.empty()) << summary.text();
        EXPECT_EQ(summary.parts, c.parts);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(mesh.bounds_min[std::size_t(i)], c.bounds[std::size_t(i)], 1e-3);
            EXPECT_NEAR(mesh.bounds_max[std::size_t(i)], c.bounds[std::size_t(i + 3)], 1e-3);
        }
        // No open edges means the mesh is closed, and only then does a positive volume show
        // outward-facing triangles.
        EXPECT_EQ(open_edge_count(mesh), 0u);
        EXPECT_GT(volume(mesh), 0);
    }
}

TEST(StepData, ColoursOfTheAssembly) {
    TARVEK_REQUIRE_DATA(dir, "step/stpz-as1/as1-oc-214.stp");
    auto r = read_step_model(read_file(dir), TessellationOptions{}, {});
    ASSERT_TRUE(r.ok());
    // Counts how many entries carry each distinct RGBA value.
    std::map<std::array<std::uint8_t, 4>, std::size_t> colours;
    for (const auto& c : r->first.colours)
        ++colours[c];
    EXPECT_GE(colours.size(), 4u); // plate, brackets, bolts, rod
    // No entry may carry this particular RGBA value.
    EXPECT_EQ(colours.count({190, 192, 196, 255}), 0u);
}

// Faces tessellated on several threads give exactly the serial result.
TEST(StepData, ParallelImportEqualsSerial) {
    TARVEK_REQUIRE_DATA(dir, "step/kicadstepup-demo/demo.step");
    const std::string bytes = read_file(dir);
    // Comparisons below are exact, so the parallel run must reproduce the serial order of
    // vertices, triangles and edge points, not just the same geometry.
    auto serial = read_step_model(bytes, TessellationOptions{}, {}, 1);
    auto parallel = read_step_model(bytes, TessellationOptions{}, {}, 8);
    ASSERT_TRUE(serial.ok() && parallel.ok());
    EXPECT_EQ(serial->first.positions, parallel->first.positions);
    EXPECT_EQ(serial->first.indices, parallel->first.indices);
    EXPECT_EQ(serial->first.colours, parallel->first.colours);
    EXPECT_EQ(serial->first.edge_points, parallel->first.edge_points);
    EXPECT_EQ(serial->second.text(), parallel->second.text());
}

} // namespace
} // namespace tarvek::step
