#pragma once
// Edge and profile curves: evaluation, parameter inversion, parameter ranges and sampling.

#include <cstddef>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "step/bspline.h"
#include "step/geom.h"

namespace tarvek::step {

struct LineCurve {
    Vec3 origin;
    Vec3 direction; // unit
};
struct CircleCurve {
    Placement placement;
    double radius = 1;
};
struct EllipseCurve {
    Placement placement;
    double semi_axis_1 = 1, semi_axis_2 = 1;
};
struct PolylineCurve {
    std::vector<Vec3> points;
};

struct Curve {
    std::variant<LineCurve, CircleCurve, EllipseCurve, BSplineCurve, PolylineCurve> kind;

    bool is_line() const { return std::holds_alternative<LineCurve>(kind); }
    Vec3 point_at(double t) const;
    double parameter_of(Vec3 q) const;
    std::pair<double, double> parameter_range() const;
    // Samples from t0 to t1 within distance d and angle a. Stops adding points once `max_points`
    // is passed (the caller treats such a list as too long). With `params`, the curve parameter of
    // each sample goes there too.
    std::vector<Vec3> sample(double t0, double t1, double d, double a,
                             std::size_t max_points = std::numeric_limits<std::size_t>::max(),
                             std::vector<double>* params = nullptr) const;
    std::vector<Vec3> sample_uniform(double t0, double t1, double step,
                                     std::vector<double>* params = nullptr) const;
};

// Largest angle step whose chord strays at most d from an arc of radius r, at most a, at least 0.001.
double chord_angle(double r, double d, double a);

// Adaptive subdivision of [s, e]; appends the points after s (and their parameters, when asked).
void sample_span(const BSplineCurve& c, double s, double e, int depth, double d, double a,
                 std::vector<Vec3>& out, std::size_t max_points, std::vector<double>* params = nullptr);

} // namespace tarvek::step
