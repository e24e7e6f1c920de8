/*
 * Checks the one-line import summary and the levels finish_mesh derives from hand-built meshes:
 * the bounds, a top height from upward-facing horizontal area, and a bottom height from
 * downward-facing area or else the lowest point.
 */
#include "step/mesh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvek::step {
namespace {

TEST(StepSummary, Text) {
    ImportSummary s;
    s.parts = 3;
    s.solids = 2;
    s.faces_drawn = 10;
    s.faces_total = 12;
    s.triangles = 2048;
    EXPECT_EQ(s.text(), "3 parts (2 solids), 10 of 12 faces, 2048 triangles");
    // Stopping and the two count maps each add a clause after a semicolon, every entry written as
    // its count, ×, then its name.
    s.stopped = true;
    s.reasons = {{"no closed boundary", 1}, {"a single loop around an open surface", 2}};
    s.unsupported = {{"OFFSET_SURFACE", 1}, {"B_SPLINE_CURVE", 12}};
    EXPECT_EQ(s.text(), "3 parts (2 solids), 10 of 12 faces, 2048 triangles; stopped at the triangle limit; "
                        "not drawn: 2\u00d7 a "
                        "single loop around an open surface, 1\u00d7 no closed boundary; unsupported: "
                        "12\u00d7 B_SPLINE_CURVE, "
                        "1\u00d7 OFFSET_SURFACE");
}

// A horizontal square of the given area at z, facing up or down.
void square(Mesh3d& m, double z, double area, bool up) {
    // Side h comes from the area, so 100 gives a 10 by 10 square; base skips vertices already in
    // the mesh so the new indices address these four corners.
    const float h = float(std::sqrt(area));
    const auto base = std::uint32_t(m.positions.size());
    m.positions.push_back({0, 0, float(z)});
    m.positions.push_back({h, 0, float(z)});
    m.positions.push_back({h, h, float(z)});
    m.positions.push_back({0, h, float(z)});
    // Corners 0, 1, 2 run counter-clockwise seen from above, giving an upward normal; the other
    // order turns it down.
    for (std::uint32_t i :
         up ? std::array<std::uint32_t, 6>{0, 1, 2, 0, 2, 3} : std::array<std::uint32_t, 6>{0, 2, 1, 0, 3, 2})
        m.indices.push_back(base + i);
}

TEST(StepSummary, Levels) {
    Mesh3d m;
    square(m, 1.6, 100, true);
    square(m, 0.2, 40, true);
    square(m, 0, 100, false);
    finish_mesh(m);
    EXPECT_DOUBLE_EQ(m.top_z, 1.6);
    EXPECT_DOUBLE_EQ(m.bottom_z, 0);
    EXPECT_NEAR(m.bounds_max[0], 10, 1e-6);

    Mesh3d tie;
    square(tie, 1.0, 50, true);
    square(tie, 2.0, 50, true);
    finish_mesh(tie);
    EXPECT_DOUBLE_EQ(tie.top_z, 2.0);
    EXPECT_DOUBLE_EQ(tie.bottom_z, 1.0); // no downward faces: the lowest point

    Mesh3d bands;
    square(bands, 1.004, 10, true);
    square(bands, 1.006, 20, true);
    finish_mesh(bands);
    EXPECT_DOUBLE_EQ(bands.top_z, 1.01);

    // Tilted by 2 degrees counts, by 3 degrees does not.
    for (double deg : {2.0, 3.0}) {
        Mesh3d t;
        // Rise across 10 units: about 0.349 at 2° and 0.524 at 3°; the second triangle stands
        // upright and never faces up.
        const float s = float(std::tan(deg * M_PI / 180) * 10);
        t.positions = {{0, 0, 5}, {10, 0, 5 + s}, {10, 10, 5 + s}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
        t.indices = {0, 1, 2, 3, 4, 5};
        finish_mesh(t);
        // At 2° the top is the triangle's mean height to hundredths, (15 + 0.698) / 3 ≈ 5.233
        // giving 5.23; at 3° nothing counts and the highest point is used.
        if (deg == 2.0)
            EXPECT_NEAR(t.top_z, std::round((15 + 2 * double(s)) / 3 * 100) / 100, 1e-9);
        else
            EXPECT_DOUBLE_EQ(t.top_z, t.bounds_max[2]);
    }

    Mesh3d empty;
    finish_mesh(empty);
    EXPECT_EQ(empty.bounds_min, (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(empty.top_z, 0);
}

} // namespace
} // namespace tarvek::step
