#pragma once
// The 3D view's camera maths: the orbit camera's axes, entering from and leaving to the 2D view so that
// the two views join up, the cross-fade and turn animations, the view presets, orbit, pan and zoom, and
// framing the model. Pure functions over cameras and times (seconds on the input clock), so the App's
// state machine (three_d_view.cpp) only sequences them.
//
// Frame coordinates: x and y are board millimetres from the open design's drawing origin, z is the
// height in millimetres. Angles: yaw turns about z; pitch 0 looks down on the top, pi up at the bottom.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/board_view/view_state.h"
#include "app/commands/three_d.h"

namespace tarvek::app {

inline constexpr double kFadeSeconds = 0.18;       // cross-fade between the 2D board and the 3D picture
inline constexpr double kEnterTurnSeconds = 0.45;  // turn to the last orientation after the fade in
inline constexpr double kLeaveTurnSeconds = 0.22;  // turn back to the top view before the fade out
inline constexpr double kPresetTurnSeconds = 0.35; // turn to a view preset
inline constexpr double kAngleEpsilon = 0.001;     // radians: orientations closer than this are equal
inline constexpr double kRotatePerPoint = 0.006;   // radians per point of drag
inline constexpr double kMinHalfHeight = 1e-4, kMaxHalfHeight = 1e7; // mm

struct CameraPreset {
    double yaw, pitch;
};
// Top, Front, ISO, Bottom; the fifth repeats ISO.
inline constexpr std::array<CameraPreset, 5> CAMERA_PRESETS{{{0.0, 0.0},
                                                             {0.0, 1.5707963267948966},
                                                             {-0.4363323129985824, 0.9599310885968813},
                                                             {0.0, 3.141592653589793},
                                                             {-0.4363323129985824, 0.9599310885968813}}};

// An angle brought into (-pi, pi].
double norm_angle(double a);

// The camera's unit vectors: towards the viewer, screen right and screen up.
using render::camera_axes;
using render::CameraAxes;

// [SECTION] Entering and leaving

// The top view that shows what the 2D view shows: its centre at the board's top height, yaw and pitch 0,
// half the view's height (points, at least 1) at the 2D scale.
Camera3d top_view_camera(const ViewPose& pose, float view_height, double top_z);
// The turn that follows the fade in: the last camera's orientation (yaw brought into (-pi, pi]) about
// the new top view's target and zoom; none without a last camera or when it was the top view.
std::optional<Camera3d> restored_orientation(const Camera3d& top, const std::optional<Camera3d>& last);

// Leaving: the camera with its target moved along the view onto the plane at height z (an orthographic
// picture does not change), and the top view at the nearest whole turn that the turn back ends at.
struct LeaveTurn {
    Camera3d from, to;
    bool turn = true; // false: already the top view, the fade to 2D starts at once
};
LeaveTurn leave_turn(const Camera3d& camera, double z);
// The 2D view that shows what the top view `c` shows in a view `view_height` points tall.
ViewPose pose_of_top_view(const Camera3d& c, float view_height);

// [SECTION] Animations

struct FadeStep {
    double opacity = 0.0; // of the 3D picture, eased
    bool done = false;    // the fade has run its time
};
FadeStep fade_advance(const three_d::Fading& fade, double now);

struct TurnStep {
    Camera3d camera;
    bool done = false;
};
// Eased linearly in target, yaw and pitch, and geometrically in the zoom.
TurnStep turn_advance(const CameraAnimation& a, double now);

// The camera turned to preset `index` the short way round; none when it shows that preset already or
// the index names none.
std::optional<Camera3d> preset_camera(const Camera3d& c, std::size_t index);
// The preset (0 Top, 1 Front, 2 ISO, 3 Bottom) the camera shows; none for another orientation.
std::optional<std::size_t> active_preset(const std::optional<Camera3d>& c);

// [SECTION] Pointer

// Moves the target so that the model follows a drag of (dx, dy) points in a view `view_height` tall.
Camera3d pan_camera(Camera3d c, double dx, double dy, double view_height);
// Orbits by a drag of (dx, dy) points; the pitch stays within 0 and pi.
Camera3d rotate_camera(Camera3d c, double dx, double dy);
// Zooms by `factor` about the view point `ndc` (-1..1, y up) so that the point under it keeps its place;
// a factor that is not finite and positive is ignored.
Camera3d orbit_zoom(Camera3d c, std::array<double, 2> ndc, double factor, double aspect);
// The wheel's zoom factor: a pinch or Ctrl+scroll factor that differs from 1, else one from the smooth
// vertical scroll (points, positive when the wheel turns away from the user: zoom in).
double wheel_zoom_factor(double toolkit_factor, double scroll_y_points);
// Frames the model's box (model mm, origin in nm) in a view of w × h points; the orientation stays.
Camera3d frame_model(Camera3d c, const std::array<double, 3>& min, const std::array<double, 3>& max,
                     const Origin& origin, double view_width, double view_height);

} // namespace tarvek::app
