/*
 * Builds a right-handed orthonormal frame from an optional axis and reference direction, and
 * rounds doubles into int64 with saturation.
 */
#include "step/geom.h"

#include <limits>

namespace tarvek::step {

Placement axis_frame(Vec3 origin, const Vec3* axis, const Vec3* ref_direction) {
    Placement p;
    p.origin = origin;
    Vec3 z{0, 0, 1};
    if (axis) {
        Vec3 n;
        if (normalized(*axis, n)) z = n;
    }
    Vec3 x;
    bool have_x = false;
    if (ref_direction) {
        Vec3 r = *ref_direction - z * dot(*ref_direction, z);
        have_x = normalized(r, x);
    }
    if (!have_x) {
        // The helper axis is chosen away from z so its cross product with z stays long.
        Vec3 h = std::abs(z.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        if (!normalized(cross(z, h), x)) x = {0, 1, 0};
    }
    p.z_axis = z;
    p.x_axis = x;
    p.y_axis = cross(z, x);
    return p;
}

std::int64_t round_saturating(double v) {
    if (std::isnan(v)) return 0;
    double r = std::round(v);
    // This literal is 2^63 as a double, one past the int64 maximum, hence the >=.
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return std::int64_t(r);
}

} // namespace tarvek::step
