#include "step/tessellate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace tarvek::step {
namespace {

constexpr double kD = 0.01;
const double kA = 15 * kPi / 180;

std::vector<Vec3> circle(Vec3 c, double r, int n, bool ccw = true, double z = 0) {
    std::vector<Vec3> out;
    for (int i = 0; i < n; ++i) {
        const double t = (ccw ? 1 : -1) * kTwoPi * i / n;
        out.push_back({c.x + r * std::cos(t), c.y + r * std::sin(t), z});
    }
    return out;
}

// Every triangle faces along `outward(p)` (a function of its centroid).
template <class F> void expect_facing(const FaceMesh& m, F outward) {
    for (const auto& t : m.triangles) {
        const Vec3 a = m.positions[t[0]], b = m.positions[t[1]], c = m.positions[t[2]];
        const Vec3 g = cross(b - a, c - a);
        if (length(g) < 1e-12) continue;
        EXPECT_GT(dot(g, outward((a + b + c) * (1.0 / 3))), 0);
    }
}

FaceMesh mesh_of(const FaceResult& r) {
    EXPECT_TRUE(std::holds_alternative<FaceMesh>(r))
        << (std::holds_alternative<std::string_view>(r) ? std::get<std::string_view>(r) : "");
    return std::holds_alternative<FaceMesh>(r) ? std::get<FaceMesh>(r) : FaceMesh{};
}

double area(const FaceMesh& m) {
    double s = 0;
    for (const auto& t : m.triangles)
        s += length(cross(m.positions[t[1]] - m.positions[t[0]], m.positions[t[2]] - m.positions[t[0]])) / 2;
    return s;
}

TEST(StepTessellate, PlanarFaceUsesOnlyItsBoundary) {
    const Surface plane{PlaneSurface{}};
    const std::vector<std::vector<Vec3>> loops{{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}};
    auto r = tessellate_face(plane, true, loops, kD, kA);
    const FaceMesh m = mesh_of(r);
    EXPECT_EQ(m.positions.size(), 4u);
    EXPECT_EQ(m.triangles.size(), 2u);
    expect_facing(m, [](Vec3) { return Vec3{0, 0, 1}; });
    // The reversed face turns the triangles over; a reversed loop changes nothing.
    expect_facing(mesh_of(tessellate_face(plane, false, loops, kD, kA)), [](Vec3) { return Vec3{0, 0, -1}; });
    std::vector<std::vector<Vec3>> rev{{loops[0].rbegin(), loops[0].rend()}};
    auto rr = tessellate_face(plane, true, rev, kD, kA);
    EXPECT_EQ(mesh_of(rr).triangles.size(), 2u);
    expect_facing(mesh_of(rr), [](Vec3) { return Vec3{0, 0, 1}; });
}

TEST(StepTessellate, CylinderBetweenTwoCircles) {
    const Surface cyl{CylinderSurface{Placement{}, 2}};
    const std::vector<std::vector<Vec3>> loops{circle({}, 2, 24, true, 0), circle({}, 2, 24, false, 3)};
    const FaceMesh m = mesh_of(tessellate_face(cyl, true, loops, kD, kA));
    expect_facing(m, [](Vec3 p) { return Vec3{p.x, p.y, 0}; });
    EXPECT_NEAR(area(m), kTwoPi * 2 * 3, 0.6);
    // One row of interior points at the middle height.
    int middle = 0;
    for (const Vec3& p : m.positions)
        middle += std::abs(p.z - 1.5) < 1e-9;
    EXPECT_GT(middle, 0);
}

TEST(StepTessellate, PolesCloseSingleLoops) {
    const Surface sphere{SphereSurface{Placement{}, 1}};
    // A cap above z = 0.5 bounded by one circle running with increasing u.
    const double r = std::sqrt(0.75);
    std::vector<std::vector<Vec3>> cap{circle({}, r, 48, true, 0.5)};
    const FaceMesh up = mesh_of(tessellate_face(sphere, true, cap, kD, kA));
    for (const Vec3& p : up.positions)
        EXPECT_GE(p.z, 0.5 - 1e-9);
    expect_facing(up, [](Vec3 p) { return p; });
    const FaceMesh down = mesh_of(tessellate_face(sphere, false, cap, kD, kA));
    for (const Vec3& p : down.positions)
        EXPECT_LE(p.z, 0.5 + 1e-9);

    const Surface cone{ConeSurface{Placement{}, 1, kPi / 4}}; // apex at z = -1
    std::vector<std::vector<Vec3>> base{circle({}, 1, 32, true, 0)};
    EXPECT_EQ(std::get<std::string_view>(tessellate_face(cone, true, base, kD, kA)),
              "a single loop around an open surface");
    base.push_back({{0, 0, -1}});
    const FaceMesh c = mesh_of(tessellate_face(cone, true, base, kD, kA));
    double zmin = 0;
    for (const Vec3& p : c.positions)
        zmin = std::min(zmin, p.z);
    EXPECT_NEAR(zmin, -1, 1e-9);

    // A whole sphere without bounds.
    const FaceMesh whole = mesh_of(tessellate_face(sphere, true, {}, kD, kA));
    EXPECT_NEAR(area(whole), 4 * kPi, 0.3); // 15° steps on a unit sphere
    expect_facing(whole, [](Vec3 p) { return p; });
}

TEST(StepTessellate, DomeWithANotchPastWhereItsLoopStarts) {
    // A dome above z = -0.6 whose loop starts on the rim at u = -60°, runs along the rim, up its seam
    // (u = 0) to the pole and back, on along the rim, and returns through a notch whose last corner
    // lies a little past the start (u = -59°). The loop is cut at its seam, not at its start: a seam
    // line drawn up from the start would cross the notch and leave a hole beside it.
    const Surface sphere{SphereSurface{Placement{}, 1}};
    const double v0 = std::asin(-0.6), deg = kPi / 180;
    std::vector<Vec3> loop;
    auto run = [&](double u0, double v0_, double u1, double v1, int n) {
        for (int i = 0; i < n; ++i) {
            const double t = double(i) / n;
            loop.push_back(sphere.point_at(u0 + (u1 - u0) * t, v0_ + (v1 - v0_) * t));
        }
    };
    run(-60 * deg, v0, 0, v0, 12);              // rim to the seam
    run(0, v0, 0, kPi / 2, 10);                 // up the seam
    run(0, kPi / 2, 0, v0, 10);                 // and down again (the pole is the first point)
    run(0, v0, 270 * deg, v0, 54);              // on along the rim
    run(270 * deg, v0, 280 * deg, v0 + 0.3, 4); // up into the notch
    run(280 * deg, v0 + 0.3, 301 * deg, v0 + 0.05, 6);
    run(301 * deg, v0 + 0.05, 300 * deg, v0, 1); // its last corner, then back to the start
    const FaceMesh m = mesh_of(tessellate_face(sphere, true, {loop}, kD, kA));
    // Positions joined on a 1 nm grid; the edges used by one triangle must join neighbours on the loop
    // (the seam's two sides meet).
    std::map<std::array<std::int64_t, 3>, std::uint32_t> ids;
    auto id = [&](Vec3 p) {
        const std::array<std::int64_t, 3> k{std::llround(p.x * 1e6), std::llround(p.y * 1e6),
                                            std::llround(p.z * 1e6)};
        return ids.emplace(k, std::uint32_t(ids.size())).first->second;
    };
    std::set<std::pair<std::uint32_t, std::uint32_t>> along;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const std::uint32_t a = id(loop[i]), b = id(loop[(i + 1) % loop.size()]);
        along.insert({std::min(a, b), std::max(a, b)});
    }
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (const auto& t : m.triangles)
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = id(m.positions[t[k]]), b = id(m.positions[t[(k + 1) % 3]]);
            if (a != b) ++uses[{std::min(a, b), std::max(a, b)}];
        }
    std::size_t off_loop = 0;
    for (const auto& [e, n] : uses)
        off_loop += n == 1 && !along.count(e);
    EXPECT_EQ(off_loop, 0u);
    expect_facing(m, [](Vec3 p) { return p; });
}

TEST(StepTessellate, Reasons) {
    const Surface plane{PlaneSurface{}};
    const Surface torus{TorusSurface{Placement{}, 5, 1}};
    const Surface cyl{CylinderSurface{Placement{}, 1}};
    const double nan = std::nan("");
    std::vector<Vec3> around_u = circle({}, 6, 24), around_v;
    for (int i = 0; i < 24; ++i)
        around_v.push_back(torus.point_at(0.3, kTwoPi * i / 24));
    const struct {
        const Surface& s;
        std::vector<std::vector<Vec3>> loops;
        std::string_view reason;
    } cases[] = {
        {plane, {}, "a face without boundary on an unbounded surface"},
        {plane, {{{0, 0, 0}}, {{1, 1, 0}}}, "no closed boundary"},
        {plane, {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, "the boundary encloses no area"},
        {plane, {{{0, 0, 0}, {nan, 0, 0}, {2, 1, 0}}}, "a boundary point could not be placed on the surface"},
        {torus, {around_u, around_v}, "loops wrap around a torus both ways"},
        {cyl,
         {circle({}, 1, 12, true, 0), circle({}, 1, 12, true, 1), circle({}, 1, 12, true, 2)},
         "more than two loops around the surface"},
    };
    for (const auto& c : cases) {
        auto r = tessellate_face(c.s, true, c.loops, kD, kA);
        ASSERT_TRUE(std::holds_alternative<std::string_view>(r)) << c.reason;
        EXPECT_EQ(std::get<std::string_view>(r), c.reason);
    }
}

// Random holes in a plate: the indexed inside test answers exactly as walking every edge.
TEST(StepTessellate, IndexedInsideTestMatchesWalk) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(0, 100), rad(0.1, 0.6);
    std::vector<std::vector<SurfacePoint>> polys{{{0, 0, {}}, {100, 0, {}}, {100, 100, {}}, {0, 100, {}}}};
    for (int h = 0; h < 300; ++h) {
        const double cx = pos(rng), cy = pos(rng), r = rad(rng);
        std::vector<SurfacePoint> hole;
        for (int i = 0; i < 12; ++i)
            hole.push_back({cx + r * std::cos(kTwoPi * i / 12), cy + r * std::sin(kTwoPi * i / 12), {}});
        polys.push_back(hole);
    }
    const InsideIndex index(polys);
    // The walk skips a polygon whose height range misses the ray: none of its edges crosses it.
    std::vector<std::pair<double, double>> heights;
    for (const auto& poly : polys) {
        const auto [lo, hi] = std::minmax_element(
            poly.begin(), poly.end(), [](const SurfacePoint& a, const SurfacePoint& b) { return a.v < b.v; });
        heights.emplace_back(lo->v, hi->v);
    }
    std::uniform_real_distribution<double> q(-5, 105);
    for (int i = 0; i < 20000; ++i) {
        const double u = q(rng), v = q(rng);
        bool odd = false;
        for (std::size_t n = 0; n < polys.size(); ++n) {
            if (v < heights[n].first || !(v < heights[n].second)) continue;
            const auto& poly = polys[n];
            for (std::size_t k = 0; k < poly.size(); ++k) {
                const SurfacePoint& p = poly[k];
                const SurfacePoint& r = poly[(k + 1) % poly.size()];
                if (((v < p.v) != (v < r.v)) && (u < p.u + (v - p.v) * (r.u - p.u) / (r.v - p.v))) odd = !odd;
            }
        }
        ASSERT_EQ(index.inside(u, v), odd) << u << " " << v;
    }
}

// The triangles cover the face without cracks: each boundary segment is the side of one triangle, every
// other side is shared by two.
void expect_closed_against(const FaceMesh& m, const std::vector<std::vector<Vec3>>& loops) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (const auto& t : m.triangles)
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t a = t[k], b = t[(k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    auto index = [&](Vec3 p) {
        for (std::uint32_t i = 0; i < m.positions.size(); ++i)
            if (m.positions[i] == p) return i;
        ADD_FAILURE() << "boundary point left out: " << p.x << " " << p.y << " " << p.z;
        return std::uint32_t(0);
    };
    std::size_t boundary = 0;
    for (const auto& loop : loops)
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const std::uint32_t a = index(loop[i]), b = index(loop[(i + 1) % loop.size()]);
            EXPECT_EQ(uses[std::pair(std::min(a, b), std::max(a, b))], 1) << i;
            ++boundary;
        }
    std::size_t shared = 0;
    for (const auto& [e, n] : uses)
        shared += n == 2;
    EXPECT_EQ(shared + boundary, uses.size());
}

// Plates whose sides are long runs of nearly collinear points, as a straight B-spline edge is sampled:
// the slivers between neighbouring points are decided as their neighbours are, not by a centroid that
// lies on the boundary up to rounding.
TEST(StepTessellate, NearlyCollinearBoundaryLeavesNoCrack) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-1, 1);
    for (const double slant : {0.0, 0.25, 1.0}) {
        SCOPED_TRACE(slant);
        std::vector<Vec3> loop;
        auto run = [&](Vec3 a, Vec3 b, int n) {
            const Vec3 across{-(b.y - a.y), b.x - a.x, 0};
            for (int i = 0; i < n; ++i) {
                const double t = double(i) / n;
                loop.push_back(a + (b - a) * t + across * (i ? 1e-13 * noise(rng) : 0.0));
            }
        };
        run({0, 0, 0}, {10, slant, 0}, 160);
        run({10, slant, 0}, {10, 1 + slant, 0}, 1);
        run({10, 1 + slant, 0}, {0, 1, 0}, 160);
        run({0, 1, 0}, {0, 0, 0}, 1);
        const std::vector<std::vector<Vec3>> loops{loop};
        const FaceMesh m = mesh_of(tessellate_face(Surface{PlaneSurface{}}, true, loops, kD, kA));
        expect_closed_against(m, loops);
        EXPECT_NEAR(area(m), 10, 1e-9);
    }
}

// A band around a cylinder, 0.1 high with a notch down to -0.1: its one row of interior points lies at
// the middle of that range, on the band's lower boundary, where no point may split a boundary segment.
TEST(StepTessellate, InteriorPointsLeaveTheBoundaryWhole) {
    const Surface cyl{CylinderSurface{Placement{}, 10}};
    std::vector<Vec3> loop;
    auto run = [&](double u0, double v0, double u1, double v1, int n) {
        for (int i = 0; i < n; ++i)
            loop.push_back(cyl.point_at(u0 + (u1 - u0) * i / n, v0 + (v1 - v0) * i / n));
    };
    run(0.2, 0, 2.8, 0, 52);
    run(2.8, 0, 2.8, -0.1, 1);
    run(2.8, -0.1, 3.2, -0.1, 8);
    run(3.2, -0.1, 3.2, 0, 1);
    run(3.2, 0, 5.8, 0, 52);
    run(5.8, 0, 5.8, 0.1, 1);
    run(5.8, 0.1, 0.2, 0.1, 112);
    run(0.2, 0.1, 0.2, 0, 1);
    const std::vector<std::vector<Vec3>> loops{loop};
    const FaceMesh m = mesh_of(tessellate_face(cyl, true, loops, kD, kA));
    expect_closed_against(m, loops);
}

// Boundary segments that the triangulation cannot hold as one edge are reported with where they are
// cut, so that the edge can get a point there for every face that shares it.
TEST(StepTessellate, BoundaryCutsWhereSegmentsDoNotStayWhole) {
    const double h = 0.00036;
    struct Cut {
        Vec3 from, to;
        double at;
        Vec3 point; // where the edge is to get its new point (one for both segments that cross)
    };
    struct Case {
        const char* name;
        std::vector<std::vector<Vec3>> loops;
        std::vector<Cut> cuts; // in any order
    };
    const Case cases[] = {
        {"clean",
         {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0.5, 0.5, 0}, {0.5, 1, 0}, {1, 1, 0}}},
         {}},
        // A corner where the top runs a hair past the side and the side a hair past the top.
        {"loop crossing itself",
         {{{-1, 1, 0}, {1, 1, 0}, {1 - h, 1 + h, 0}, {1 - h, -1, 0}, {-1, -1, 0}}},
         {{{-1, 1, 0}, {1, 1, 0}, (2 - h) / 2, {1 - h, 1, 0}},
          {{1 - h, 1 + h, 0}, {1 - h, -1, 0}, h / (2 + h), {1 - h, 1, 0}}}},
        // A hole whose corner lies on the outline's bottom side.
        {"corner on a side",
         {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0.5, 0, 0}, {0.5, 1, 0}, {1, 1, 0}}},
         {{{0, 0, 0}, {2, 0, 0}, 0.25, {0.5, 0, 0}}}},
        // A hole's corner past a side (as past the chord of an arc).
        {"corner past a side",
         {{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{1, 0.5, 0}, {1, -0.1, 0}, {0.5, 0.5, 0}}},
         {{{0, 0, 0}, {2, 0, 0}, 0.5 - 0.5 / 12, {1 - 0.5 / 6, 0, 0}},
          {{0.5, 0.5, 0}, {1, -0.1, 0}, 5.0 / 6, {1 - 0.5 / 6, 0, 0}},
          {{1, 0.5, 0}, {1, -0.1, 0}, 5.0 / 6, {1, 0, 0}},
          {{0, 0, 0}, {2, 0, 0}, 0.5, {1, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FaceMesh m = mesh_of(tessellate_face(Surface{PlaneSurface{}}, true, c.loops, kD, kA));
        std::vector<Cut> expected = c.cuts;
        for (const BoundaryCut& got : m.cuts) {
            // The same segment either way round, at the same place along it.
            auto same = [&](const Cut& e) {
                return ((got.from == e.from && got.to == e.to && std::abs(got.at - e.at) < 1e-9) ||
                        (got.from == e.to && got.to == e.from && std::abs(got.at - (1 - e.at)) < 1e-9)) &&
                       distance(got.point, e.point) < 1e-9;
            };
            auto it = std::find_if(expected.begin(), expected.end(), same);
            if (it == expected.end()) {
                ADD_FAILURE() << "unexpected cut (" << got.from.x << ", " << got.from.y << ") - (" << got.to.x
                              << ", " << got.to.y << ") at " << got.at;
                continue;
            }
            expected.erase(it);
        }
        EXPECT_TRUE(expected.empty()) << expected.size() << " cuts not reported";
    }
}

TEST(StepTessellate, PlateWithManyHoles) {
    const Surface plane{PlaneSurface{}};
    std::vector<std::vector<Vec3>> loops{{{0, 0, 0}, {200, 0, 0}, {200, 100, 0}, {0, 100, 0}}};
    for (int i = 0; i < 50; ++i)
        for (int j = 0; j < 40; ++j)
            loops.push_back(circle({2 + 4.0 * i, 1.5 + 2.5 * j, 0}, 0.4, 16, false));
    // The thread's CPU time, which a busy machine leaves as it is.
    auto cpu_s = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    };
    const double start = cpu_s();
    const FaceMesh m = mesh_of(tessellate_face(plane, true, loops, kD, kA));
    const double s = cpu_s() - start;
    EXPECT_NEAR(area(m), 200 * 100 - 2000 * 16 * 0.5 * 0.16 * std::sin(kTwoPi / 16), 1e-6);
    EXPECT_LT(s, 10.0); // thousands of holes stay far from walking every edge per triangle
}

} // namespace
} // namespace tarvek::step
