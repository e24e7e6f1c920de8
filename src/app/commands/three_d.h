#pragma once
// The 3D view's state as the rest of the application sees it: the orbit camera and whether the view is
// off, being entered, at rest or moving between camera presets.

#include <cstdint>
#include <optional>
#include <variant>

namespace tarvek::app {

struct Camera3d {
    double target[3] = {0.0, 0.0, 0.0}; // mm
    double yaw = 0.0, pitch = 0.0, distance = 0.0;
};

namespace three_d {
struct Off {};
struct Transition {
    std::uint8_t entering = 1;
    double start = 0.0;
    std::optional<Camera3d> move;
};
struct On {};
struct Animating {
    std::uint8_t kind = 0;
    Camera3d from, to;
    double start = 0.0, duration = 0.35;
};
} // namespace three_d
using ThreeDState = std::variant<three_d::Off, three_d::Transition, three_d::On, three_d::Animating>;

// Equal tags and equal payloads; a NaN is never equal.
bool three_d_state_equals(const ThreeDState& a, const ThreeDState& b);

inline bool three_d_off(const ThreeDState& s) {
    return std::holds_alternative<three_d::Off>(s);
}

} // namespace tarvek::app
