#pragma once
// Points, frames and affine maps of the STEP import (64-bit floats, millimetres).

#include <array>
#include <cmath>
#include <cstdint>

namespace tarvek::step {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vec3 operator*(double s, Vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    Vec3& operator+=(Vec3 b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    friend bool operator==(Vec3 a, Vec3 b) = default;
};

inline double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
inline double distance(Vec3 a, Vec3 b) {
    return length(a - b);
}
inline bool finite(Vec3 a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// The vector scaled to unit length when its length is above 1e-300 and finite.
inline bool normalized(Vec3 a, Vec3& out) {
    double l = length(a);
    if (!(l > 1e-300) || !std::isfinite(l)) return false;
    out = a * (1.0 / l);
    return true;
}

// Right-handed orthonormal frame; y_axis = z_axis x x_axis.
struct Placement {
    Vec3 origin;
    Vec3 x_axis{1, 0, 0};
    Vec3 y_axis{0, 1, 0};
    Vec3 z_axis{0, 0, 1};
};

// p -> linear . p + translation; linear row-major.
struct Transform {
    std::array<double, 9> linear{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vec3 translation;

    static Transform identity() { return {}; }
    static Transform from_placement(const Placement& p) {
        Transform t;
        t.linear = {p.x_axis.x, p.y_axis.x, p.z_axis.x, p.x_axis.y, p.y_axis.y,
                    p.z_axis.y, p.x_axis.z, p.y_axis.z, p.z_axis.z};
        t.translation = p.origin;
        return t;
    }
    Vec3 apply_linear(Vec3 v) const {
        const auto& m = linear;
        return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
                m[6] * v.x + m[7] * v.y + m[8] * v.z};
    }
    Vec3 apply(Vec3 p) const { return apply_linear(p) + translation; }
    // p -> outer(inner(p)).
    static Transform then(const Transform& outer, const Transform& inner) {
        Transform r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                for (int k = 0; k < 3; ++k)
                    s += outer.linear[i * 3 + k] * inner.linear[k * 3 + j];
                r.linear[i * 3 + j] = s;
            }
        r.translation = outer.apply_linear(inner.translation) + outer.translation;
        return r;
    }
    // Inverse of an orthonormal linear part.
    Transform inverse_rigid() const {
        Transform r;
        const auto& m = linear;
        r.linear = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
        r.translation = -r.apply_linear(translation);
        return r;
    }
    double determinant() const {
        const auto& m = linear;
        return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
               m[2] * (m[3] * m[7] - m[4] * m[6]);
    }
};

// Frame from an origin, an optional axis and an optional reference direction (never fails).
Placement axis_frame(Vec3 origin, const Vec3* axis, const Vec3* ref_direction);

// Rounds half away from zero into int64, saturating; NaN gives 0.
std::int64_t round_saturating(double v);

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2 * kPi;

} // namespace tarvek::step
