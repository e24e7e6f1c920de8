// B-spline arithmetic, curve evaluation and sampling, and every surface kind's point, inverse, normal,
// stretch and steps.
#include <gtest/gtest.h>

#include <cmath>

#include "step/curve.h"
#include "step/surface.h"

namespace tarvek::step {
namespace {

// Sampling tolerances: a chord may stray 0.01 from the curve, and a step may turn at most 15°,
// kept here in radians.
constexpr double kD = 0.01;
const double kA = 15 * kPi / 180;

void expect_vec(Vec3 a, Vec3 b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(StepBSpline, ExpandKnots) {
    using V = std::vector<double>;
    using M = std::vector<std::int64_t>;
    // Each knot value is repeated as often as its multiplicity says: 4 and 4 on 0 and 1 give the
    // cubic Bézier knot vector.
    EXPECT_EQ(*expand_knots(M{4, 4}, V{0, 1}), (V{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(*expand_knots(M{2, 1, 2}, V{0, 0.5, 1}), (V{0, 0, 0.5, 1, 1}));
    // Refused: zero, 65 and negative multiplicities, a non-finite knot, lists of different length,
    // empty input and decreasing knots.
    const std::pair<M, V> bad[] = {{{0, 4}, {0, 1}},        {{65, 1}, {0, 1}}, {{-1, 1}, {0, 1}},
                                   {{1, 1}, {0, INFINITY}}, {{1}, {0, 1}},     {{}, {}},
                                   {{1, 1}, {1, 0}}};
    for (const auto& [m, k] : bad)
        EXPECT_FALSE(expand_knots(m, k));
    // kMaxKnots / 2 values, each repeated twice, make exactly kMaxKnots knots, which passes; one
    // more repeat of the last value goes over and fails.
    M many(kMaxKnots / 2, 2);
    V knots(kMaxKnots / 2);
    for (std::size_t i = 0; i < knots.size(); ++i)
        knots[i] = double(i);
    EXPECT_TRUE(expand_knots(many, knots));
    many.back() = 3;
    EXPECT_FALSE(expand_knots(many, knots));
}

TEST(StepBSpline, SpanAndBasis) {
    const std::vector<double> k{0, 0, 0, 0, 1, 1, 1, 1};
    Basis N;
    // On a single cubic span the basis is Bernstein, and at 0.5 it is 1/8, 3/8, 3/8, 1/8.
    basis_functions(find_span(k, 3, 4, 0.5), 3, k, 0.5, N);
    EXPECT_DOUBLE_EQ(N[0], 0.125);
    EXPECT_DOUBLE_EQ(N[1], 0.375);
    EXPECT_DOUBLE_EQ(N[2], 0.375);
    EXPECT_DOUBLE_EQ(N[3], 0.125);
    const std::vector<double> k2{0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}; // 6 points
    // With 6 points the last span index is 5; t = 1 and t = 5, which lies past the end, both clamp
    // there, t = 0 gives the first span, 3, and 0.7 lies in [0.5, 1), span 5.
    EXPECT_EQ(find_span(k2, 3, 6, 1.0), 5u);
    EXPECT_EQ(find_span(k2, 3, 6, 0.0), 3u);
    EXPECT_EQ(find_span(k2, 3, 6, 5.0), 5u);
    EXPECT_EQ(find_span(k2, 3, 6, 0.7), 5u);
    for (double t : {0.1, 0.3, 0.6, 0.9}) {
        basis_functions(find_span(k2, 3, 6, t), 3, k2, t, N);
        // The basis sums to one anywhere in the domain.
        EXPECT_NEAR(N[0] + N[1] + N[2] + N[3], 1.0, 1e-14);
    }
}

// Builds a cubic, calls prepare_inversion on it and returns a copy.
BSplineCurve cubic(std::vector<Vec3> pts, std::vector<double> knots, const std::vector<double>* w = nullptr) {
    auto c = BSplineCurve::make(3, pts, w, std::move(knots));
    EXPECT_TRUE(c);
    c->prepare_inversion();
    return *c;
}

TEST(StepBSpline, CurvesAndPatches) {
    const std::vector<Vec3> pts{{0, 0, 0}, {1, 2, 0}, {3, 2, 0}, {4, 0, 1}};
    BSplineCurve c = cubic(pts, {0, 0, 0, 0, 1, 1, 1, 1});
    // Clamped end knots make the curve start and end on its first and last control points.
    expect_vec(c.point_at(0), pts[0]);
    expect_vec(c.point_at(1), pts[3]);
    EXPECT_TRUE(c.interior_knots().empty());
    const std::vector<double> w2{2, 2, 2, 2}, w0{1, 0, 1, 1};
    // Equal weights cancel, so a rational curve with all weights 2 matches the plain one.
    expect_vec(cubic(pts, {0, 0, 0, 0, 1, 1, 1, 1}, &w2).point_at(0.3), c.point_at(0.3));
    // A zero weight, 9 knots where 4 points of degree 3 need 8, and degree 0 are each refused.
    EXPECT_FALSE(BSplineCurve::make(3, pts, &w0, {0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_FALSE(BSplineCurve::make(3, pts, nullptr, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
    EXPECT_FALSE(BSplineCurve::make(0, pts, nullptr, {0, 0, 1, 1}));
    BSplineCurve k = cubic({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}},
                           {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1});
    // The doubled knot 0.5 is reported once.
    EXPECT_EQ(k.interior_knots(), std::vector<double>{0.5});

    std::vector<std::vector<Vec3>> grid(4, std::vector<Vec3>(4));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            grid[std::size_t(i)][std::size_t(j)] = {double(i), double(j), double((i * j) % 3)};
    auto patch =
        BSplineSurface::make(3, 3, grid, nullptr, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
    ASSERT_TRUE(patch);
    // Patch corners land on the corner control points, as curve ends do.
    expect_vec(patch->point_at(0, 0), grid[0][0]);
    expect_vec(patch->point_at(1, 1), grid[3][3]);
    std::vector<std::vector<double>> weights(4, std::vector<double>(4, 2.0));
    auto rational =
        BSplineSurface::make(3, 3, grid, &weights, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
    expect_vec(rational->point_at(0.3, 0.6), patch->point_at(0.3, 0.6));
    // A single zero weight is enough to refuse the surface.
    weights[2][1] = 0;
    EXPECT_FALSE(
        BSplineSurface::make(3, 3, grid, &weights, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1}));
}

TEST(StepCurves, Sampling) {
    const Placement xy{};
    const Curve circle10{CircleCurve{xy, 10}}, circle1{CircleCurve{xy, 1}}, tiny{CircleCurve{xy, 0.005}};
    // On radius 10 the chord limit allows 2·acos(1 − 0.01/10) ≈ 0.0894 rad per step, so a full
    // turn takes 71 steps, 72 points, and ends on its start.
    auto full = circle10.sample(0, kTwoPi, kD, kA);
    EXPECT_EQ(full.size(), 72u);
    expect_vec(full.front(), full.back());
    EXPECT_NEAR(chord_angle(10, kD, kA), 0.0894, 1e-4);
    // On radius 1 the chord limit, 2·acos(0.99) ≈ 0.283, exceeds 15°, so the angle limit gives 24
    // steps; the tiny circle, whose radius is below the distance tolerance, falls back to the same
    // 24 steps.
    EXPECT_EQ(circle1.sample(0, kTwoPi, kD, kA).size(), 25u);
    EXPECT_EQ(tiny.sample(0, kTwoPi, kD, kA).size(), 25u);
    // A step of 1 over 10000 would give 10001 points, but the count is held at 4097.
    EXPECT_EQ(circle10.sample_uniform(0, 10000, 1).size(), 4097u);
    // Reversed bounds sample from the first bound toward the second.
    auto back = circle1.sample(1, 0, kD, kA);
    expect_vec(back.front(), circle1.point_at(1));
    expect_vec(back.back(), circle1.point_at(0));
    // Angles come back in a signed range, so the bottom of the circle is −π/2, not 3π/2.
    EXPECT_NEAR(circle10.parameter_of({0, -10, 0}), -kPi / 2, 1e-12);

    const Curve poly{PolylineCurve{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}}}};
    // Polyline parameters count segments: 0.5 is halfway along the first segment, 2.5 halfway
    // along the third, and the vertices in between are kept.
    auto s = poly.sample(0.5, 2.5, kD, kA);
    ASSERT_EQ(s.size(), 4u);
    expect_vec(s[0], {0.5, 0, 0});
    expect_vec(s[1], {1, 0, 0});
    expect_vec(s[2], {1, 1, 0});
    expect_vec(s[3], {1.5, 1, 0});
    auto r = poly.sample(2.5, 0.5, kD, kA);
    expect_vec(r[0], {1.5, 1, 0});
    EXPECT_DOUBLE_EQ(poly.parameter_of({1, 0, 0}), 1.0);

    // Each knot span is sampled on its own; a straight span needs only its ends.
    BSplineCurve k = cubic({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 1, 0}},
                           {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1});
    const Curve kc{k};
    auto ks = kc.sample(0, 1, kD, kA);
    bool has_knot_point = false;
    for (const Vec3& p : ks)
        has_knot_point |= distance(p, k.point_at(0.5)) < 1e-12;
    EXPECT_TRUE(has_knot_point);
    const Curve straight{cubic({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1})};
    // A straight cubic gives just its two ends; its control points are evenly spaced, so x = 3t,
    // and the point off the line at x = 1.5 projects to t = 0.5.
    EXPECT_EQ(straight.sample(0, 1, kD, kA).size(), 2u);
    EXPECT_NEAR(straight.parameter_of({1.5, 0.2, 0}), 0.5, 1e-6);
    // A closed curve in one span is followed around, not taken for a point.
    const Curve loop{cubic({{0, 0, 0}, {4, 4, 0}, {-4, 4, 0}, {0, 0, 0}}, {0, 0, 0, 0, 1, 1, 1, 1})};
    // Start and end coincide here, so the samples must come from the span's inside, not from its
    // two ends.
    EXPECT_GT(loop.sample(0, 1, kD, kA).size(), 20u);
}

TEST(StepCurves, ArcsAHairApartSampleAlike) {
    // The two rims of a sliver face (a fuse holder's): quarter arcs between the same two vertices, of
    // radius 1 and 0.99999 about centres 10 nm apart. The inner one sweeps a hair more than 90°.
    const Vec3 p{-1, 0, 0}, q{0, -1, 0};
    const Curve outer{CircleCurve{Placement{}, 1}};
    const Curve inner{CircleCurve{Placement{{-9.581024e-6, -9.581034e-6, 0}}, 0.999990418975}};
    auto arc = [](const Curve& c, Vec3 from, Vec3 to) {
        double t0 = c.parameter_of(from), t1 = c.parameter_of(to);
        if (t1 < t0) t1 += kTwoPi;
        return c.sample(t0, t1, kD, kA);
    };
    const std::vector<Vec3> a = arc(outer, p, q), b = arc(inner, p, q);
    // 90° at 15° per step is 6 steps; the inner arc, a hair longer, must not round up to 7 steps,
    // so its points line up one for one with the outer arc's.
    ASSERT_EQ(a.size(), 7u); // 15° steps
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_LT(distance(a[i], b[i]), 2e-5) << i;
}

TEST(StepSurfaces, PointNormalInverse) {
    const Placement p = axis_frame({1, 2, 3}, nullptr, nullptr);
    std::vector<std::vector<Vec3>> grid(4, std::vector<Vec3>(4));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            grid[std::size_t(i)][std::size_t(j)] = {double(i), double(j), 0.3 * std::sin(double(i + j))};
    auto patch =
        BSplineSurface::make(3, 3, grid, nullptr, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
    patch->prepare_inversion();
    // The revolution's profile is a line from (2, 0, 0) with unit direction (0.6, 0, 0.8), and the
    // extrusion sweeps a circle of radius 2 along z.
    auto profile = std::make_shared<const Curve>(Curve{LineCurve{{2, 0, 0}, {0.6, 0, 0.8}}});
    auto arc = std::make_shared<const Curve>(Curve{CircleCurve{axis_frame({0, 0, 0}, nullptr, nullptr), 2}});
    const struct {
        const char* name;
        Surface s;
        double u, v;
    } cases[] = {
        {"plane", Surface{PlaneSurface{p}}, 1.5, -2},
        {"cylinder", Surface{CylinderSurface{p, 3}}, 2.0, 1.5},
        {"cone", Surface{ConeSurface{p, 2, 0.5}}, -1.0, 0.7},
        {"sphere", Surface{SphereSurface{p, 4}}, 0.5, 0.6},
        {"torus", Surface{TorusSurface{p, 5, 1}}, 1.0, -2.0},
        {"revolution", Surface{make_revolution({0, 0, 0}, {0, 0, 1}, profile)}, 0.8, 1.2},
        {"extrusion", Surface{ExtrusionSurface{{0, 0, 1}, arc}}, 1.0, 2.5},
        {"bspline", Surface{BSplineSurfaceRef{std::make_shared<const BSplineSurface>(*patch)}}, 0.3, 0.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 q = c.s.point_at(c.u, c.v);
        auto [u, v] = c.s.parameters_of(q);
        // The inverse is judged by the point it lands on, not by matching parameters, since a
        // periodic kind may return another turn.
        expect_vec(c.s.point_at(u, v), q, 1e-6);
        auto n = c.s.normal(c.u, c.v);
        ASSERT_TRUE(n);
        EXPECT_NEAR(length(*n), 1.0, 1e-9);
        // The normal is that of dP/du x dP/dv.
        const double h = 1e-6;
        // Central differences with step 1e-6 estimate the two tangents, and their cross product
        // must point the same way as the reported normal.
        const Vec3 nu = cross(c.s.point_at(c.u + h, c.v) - c.s.point_at(c.u - h, c.v),
                              c.s.point_at(c.u, c.v + h) - c.s.point_at(c.u, c.v - h));
        EXPECT_GT(dot(nu, *n), 0);
        // Each parameter's scale factor must be positive at the chosen sample.
        auto [su, sv] = c.s.scale_factors(c.u, c.v);
        EXPECT_GT(su, 0);
        EXPECT_GT(sv, 0);
    }
}

// A tube closed in u (its first and last control rows coincide): points just before the seam invert
// there, not to the other end of the domain, which the start search finds at the same place.
TEST(StepSurfaces, InverseNearTheSeamOfAClosedBSpline) {
    std::vector<std::vector<Vec3>> rows;
    // Row 8 repeats row 0 through k % 8, which closes the tube in u; 9 rows of degree 2 need 12
    // knots, and these give the domain 0 to 7.
    for (int k = 0; k <= 8; ++k) {
        const double a = kTwoPi * (k % 8) / 8;
        rows.push_back({{3 * std::cos(a), 3 * std::sin(a), 0}, {3 * std::cos(a), 3 * std::sin(a), 2}});
    }
    auto tube = BSplineSurface::make(2, 1, rows, nullptr, {0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7}, {0, 0, 1, 1});
    ASSERT_TRUE(tube);
    tube->prepare_inversion();
    const Surface s{BSplineSurfaceRef{std::make_shared<const BSplineSurface>(*tube)}};
    // Values near both ends of the u domain, each taken at the bottom, middle and top in v.
    for (const double u : {0.02, 0.1, 0.3, 6.7, 6.9, 6.98})
        for (const double v : {0.0, 0.5, 1.0}) {
            const Vec3 q = s.point_at(u, v);
            auto [pu, pv] = s.parameters_of(q);
            expect_vec(s.point_at(pu, pv), q, 1e-6);
        }
}

TEST(StepSurfaces, EdgeCases) {
    const Placement p{};
    const Surface sphere{SphereSurface{p, 2}};
    auto pole = std::pair{0.7, 0.0};
    // At a pole u is arbitrary, so the hint's u is kept and v is exactly π/2; without a hint the
    // south pole gets u = 0.
    EXPECT_EQ(sphere.parameters_of({0, 0, 2}, &pole), (std::pair{0.7, kPi / 2}));
    EXPECT_EQ(sphere.parameters_of({0, 0, -2}).first, 0.0);
    const Surface cyl1{CylinderSurface{p, 1}}, cyl10{CylinderSurface{p, 10}},
        cyl_tiny{CylinderSurface{p, 0.005}};
    EXPECT_NEAR(cyl1.parameters_of({0, -1, 0}).first, -kPi / 2, 1e-15);
    const Surface cone{ConeSurface{p, 1, kPi / 4}};
    // Radius 1 at a 45° half angle shrinks to nothing at v = −1, so the normals on either side of
    // that point face opposite ways.
    EXPECT_LT(dot(*cone.normal(0, -0.9), *cone.normal(0, -1.1)), 0);

    // The u step of a radius-10 cylinder is the same 0.0894 chord angle as the circle's, and the
    // straight rulings in v get no step.
    auto steps = cyl10.grid_steps(kD, kA, 0, 1, 1);
    EXPECT_NEAR(*steps.first, 0.0894, 1e-4);
    EXPECT_FALSE(steps.second);
    // A radius below the distance tolerance takes the 15° angle step.
    EXPECT_NEAR(*cyl_tiny.grid_steps(kD, kA, 0, 1, 1).first, kA, 1e-15);
    // Builds a surface with n control rows of the given degree in u, knots clamped at 0 and n with
    // unit interior knots, over a cubic in v.
    auto rows = [](std::size_t n, int degree) {
        std::vector<std::vector<Vec3>> g(n, std::vector<Vec3>(4));
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < 4; ++j)
                g[i][j] = {double(i), double(j), 0};
        std::vector<double> ku(std::size_t(degree) + 1, 0.0);
        for (std::size_t i = 1; i + std::size_t(degree) < n; ++i)
            ku.push_back(double(i));
        ku.insert(ku.end(), std::size_t(degree) + 1, double(n));
        auto s = BSplineSurface::make(degree, 3, g, nullptr, ku, {0, 0, 0, 0, 1, 1, 1, 1});
        EXPECT_TRUE(s);
        return Surface{BSplineSurfaceRef{std::make_shared<const BSplineSurface>(*s)}};
    };
    // Two rows of degree 1 are straight in u, so no step is given; 10 and 40 rows give 1/20 and
    // 1/48.
    EXPECT_FALSE(rows(2, 1).grid_steps(kD, kA, 0, 1, 1).first);
    EXPECT_DOUBLE_EQ(*rows(10, 3).grid_steps(kD, kA, 0, 1, 1).first, 1.0 / 20);
    EXPECT_DOUBLE_EQ(*rows(40, 3).grid_steps(kD, kA, 0, 1, 1).first, 1.0 / 48);

    // 70 points, two fewer than the 72 samples of the same full circle above.
    EXPECT_EQ(cyl10.iso_segment_points(true, 0, 0, kTwoPi, kD, kA).size(), 70u);
    const Surface plane{PlaneSurface{p}};
    // A plane's iso lines are straight, so no points are added.
    EXPECT_TRUE(plane.iso_segment_points(true, 0, 0, 5, kD, kA).empty());
}

} // namespace
} // namespace tarvek::step
