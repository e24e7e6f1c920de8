#pragma once
// Face surfaces: parameterisation and its inverse, normals, stretch factors and the parameter steps
// that keep triangles within the tolerances.

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "step/bspline.h"
#include "step/curve.h"
#include "step/geom.h"

namespace tarvek::step {

struct PlaneSurface {
    Placement placement;
};
struct CylinderSurface {
    Placement placement;
    double radius = 1;
};
struct ConeSurface {
    Placement placement;
    double radius = 0;
    double semi_angle = 0;
};
struct SphereSurface {
    Placement placement;
    double radius = 1;
};
struct TorusSurface {
    Placement placement;
    double major_radius = 1, minor_radius = 0.5;
};
struct RevolutionSurface {
    Placement frame;
    std::shared_ptr<const Curve> profile;
    double phi = 0; // angle of the profile's middle point in the frame
};
struct ExtrusionSurface {
    Vec3 direction;
    std::shared_ptr<const Curve> profile;
};
struct BSplineSurfaceRef {
    std::shared_ptr<const BSplineSurface> s;
};

struct SurfacePoint {
    double u = 0, v = 0;
    Vec3 point;
};

struct Surface {
    std::variant<PlaneSurface, CylinderSurface, ConeSurface, SphereSurface, TorusSurface, RevolutionSurface,
                 ExtrusionSurface, BSplineSurfaceRef>
        kind;

    Vec3 point_at(double u, double v) const;
    std::pair<double, double> parameters_of(Vec3 q, const std::pair<double, double>* hint = nullptr) const;
    std::optional<Vec3> normal(double u, double v) const;
    std::pair<double, double> scale_factors(double u, double v) const;
    std::pair<std::optional<double>, std::optional<double>> grid_steps(double d, double a, double v_start,
                                                                       double u_span, double v_span) const;
    std::vector<SurfacePoint> iso_segment_points(bool along_u, double fixed, double from, double to, double d,
                                                 double a) const;
};

// A revolution of `profile` about the axis through `origin` along `axis` (unit).
RevolutionSurface make_revolution(Vec3 origin, Vec3 axis, std::shared_ptr<const Curve> profile);

} // namespace tarvek::step
