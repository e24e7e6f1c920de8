#include "app/commands/three_d.h"

namespace tarvek::app {

namespace {

bool same_camera(const Camera3d& a, const Camera3d& b) {
    return a.target[0] == b.target[0] && a.target[1] == b.target[1] && a.target[2] == b.target[2] &&
           a.yaw == b.yaw && a.pitch == b.pitch && a.distance == b.distance;
}

} // namespace

bool three_d_state_equals(const ThreeDState& a, const ThreeDState& b) {
    if (a.index() != b.index()) return false;
    if (const auto* t = std::get_if<three_d::Transition>(&a)) {
        const auto& u = std::get<three_d::Transition>(b);
        if (t->entering != u.entering || !(t->start == u.start) || t->move.has_value() != u.move.has_value())
            return false;
        return !t->move || same_camera(*t->move, *u.move);
    }
    if (const auto* t = std::get_if<three_d::Animating>(&a)) {
        const auto& u = std::get<three_d::Animating>(b);
        return t->kind == u.kind && same_camera(t->from, u.from) && same_camera(t->to, u.to) &&
               t->start == u.start && t->duration == u.duration;
    }
    return true;
}

} // namespace tarvek::app
