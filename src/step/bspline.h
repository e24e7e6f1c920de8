#pragma once
// B-spline arithmetic shared by curves and surfaces: knot expansion, span search, basis functions,
// and the two B-spline records with their point evaluation.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "step/geom.h"

namespace tarvek::step {

inline constexpr int kMaxDegree = 25;
inline constexpr std::size_t kMaxControlPoints = 4'000'000;
inline constexpr std::size_t kMaxKnots = 4'000'026;

using Homogeneous = std::array<double, 4>; // x*w, y*w, z*w, w
using Basis = std::array<double, kMaxDegree + 1>;

// m copies of each knot; absent on unequal or empty lists, a multiplicity outside 1..64, a knot
// that is not finite, more than kMaxKnots values, or values that go down.
std::optional<std::vector<double>> expand_knots(std::span<const std::int64_t> multiplicities,
                                                std::span<const double> knots);

std::size_t find_span(std::span<const double> knots, std::size_t p, std::size_t n, double t);
// p + 1 values into `out` (p <= 25).
void basis_functions(std::size_t s, std::size_t p, std::span<const double> knots, double t, Basis& out);

struct BSplineCurve {
    std::vector<Homogeneous> control_points;
    std::vector<double> knots; // expanded
    std::size_t degree = 1;
    // Points at lo + i (hi - lo) / N for the parameter inversion, computed once per curve.
    std::shared_ptr<const std::vector<Vec3>> inversion_samples;

    static std::optional<BSplineCurve> make(std::int64_t degree, const std::vector<Vec3>& points,
                                            const std::vector<double>* weights, std::vector<double> knots);
    std::size_t n() const { return control_points.size(); }
    double lo() const;
    double hi() const;
    Vec3 point_at(double t) const;
    std::vector<double> interior_knots() const;
    void prepare_inversion();
};

struct BSplineSurface {
    std::vector<Homogeneous> control_points; // n_u rows of n_v points, row-major
    std::size_t n_u = 0, n_v = 0;
    std::vector<double> knots_u, knots_v;
    std::size_t degree_u = 1, degree_v = 1;
    // 17 x 17 points over the domain (i along u outer), computed once per surface.
    std::shared_ptr<const std::vector<Vec3>> inversion_grid;

    // rows: the control grid; weights: optional rows of weights (each at least as long as its row).
    static std::optional<BSplineSurface> make(std::int64_t degree_u, std::int64_t degree_v,
                                              const std::vector<std::vector<Vec3>>& rows,
                                              const std::vector<std::vector<double>>* weights,
                                              std::vector<double> knots_u, std::vector<double> knots_v);
    double u_lo() const;
    double u_hi() const;
    double v_lo() const;
    double v_hi() const;
    Vec3 point_at(double u, double v) const;
    void prepare_inversion();
};

// knots[i], 0 past the end.
inline double knot_at(std::span<const double> k, std::size_t i) {
    return i < k.size() ? k[i] : 0.0;
}

} // namespace tarvek::step
