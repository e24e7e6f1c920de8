#pragma once
// The 3D view's state as the rest of the application sees it: the orthographic orbit camera and
// whether the view is off, cross-fading with the 2D board, at rest or turning its camera.

#include <cstdint>
#include <optional>
#include <variant>

#include "render/model_renderer.h"

namespace tarvek::app {

// Orthographic orbit camera in frame millimetres (board mm from the drawing origin, z the height): the
// renderer's own, so that the view hands it over as it is.
using Camera3d = render::Camera3d;
// Every field equal; a NaN is never equal.
bool same_camera(const Camera3d& a, const Camera3d& b);

// A camera turn between two cameras, timed on the input clock.
struct CameraAnimation {
    Camera3d from, to;
    double start = 0.0;    // seconds
    double duration = 0.0; // seconds
};

namespace three_d {
// The 2D board view.
struct Off {};
// The 0.18 s cross-fade: the 3D picture fades in (to_3d) or out over the 2D board; `then` is the
// camera to turn to once a fade into 3D has ended.
struct Fading {
    bool to_3d = true;
    double start = 0.0;
    std::optional<Camera3d> then;
};
// The interactive 3D view.
struct On {};
// A camera turn; `leaving` when it is the turn back to the top view before the fade to 2D.
struct Turning {
    bool leaving = false;
    CameraAnimation animation;
};
} // namespace three_d
using ThreeDState = std::variant<three_d::Off, three_d::Fading, three_d::On, three_d::Turning>;

// Equal tags and equal payloads; a NaN is never equal.
bool three_d_state_equals(const ThreeDState& a, const ThreeDState& b);

inline bool three_d_off(const ThreeDState& s) {
    return std::holds_alternative<three_d::Off>(s);
}
// The 3D frame draws the view (rather than the 2D board with or without a fade over it).
inline bool three_d_frame_state(const ThreeDState& s) {
    return std::holds_alternative<three_d::On>(s) || std::holds_alternative<three_d::Turning>(s);
}

} // namespace tarvek::app
