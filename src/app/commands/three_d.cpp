/*
 * Field-by-field equality for the 3D camera and the 3D view state, comparing each floating value
 * with ==, so a NaN in any compared field makes the two values unequal.
 */
#include "app/commands/three_d.h"

namespace tarvek::app {

bool same_camera(const Camera3d& a, const Camera3d& b) {
    return a.target[0] == b.target[0] && a.target[1] == b.target[1] && a.target[2] == b.target[2] &&
           a.yaw == b.yaw && a.pitch == b.pitch && a.half_height == b.half_height;
}

// Off and On carry no payload, so matching tags alone make them equal.
bool three_d_state_equals(const ThreeDState& a, const ThreeDState& b) {
    if (a.index() != b.index()) return false;
    if (const auto* t = std::get_if<three_d::Fading>(&a)) {
        const auto& u = std::get<three_d::Fading>(b);
        if (t->to_3d != u.to_3d || !(t->start == u.start) || t->then.has_value() != u.then.has_value())
            return false;
        // Both hold a camera here, or both are empty, as checked above.
        return !t->then || same_camera(*t->then, *u.then);
    }
    if (const auto* t = std::get_if<three_d::Turning>(&a)) {
        const auto& u = std::get<three_d::Turning>(b);
        const CameraAnimation &x = t->animation, &y = u.animation;
        return t->leaving == u.leaving && same_camera(x.from, y.from) && same_camera(x.to, y.to) &&
               x.start == y.start && x.duration == y.duration;
    }
    return true;
}

} // namespace tarvek::app
