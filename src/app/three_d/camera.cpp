/*
 * Implements the camera maths as pure functions that return new cameras and leave their inputs
 * alone. Entering the 3D view runs top_view_camera and then restored_orientation; leaving runs
 * leave_turn, and pose_of_top_view gives back the 2D pose. The turn and fade steps are evaluated
 * each frame from a start time. shows() is the one test of whether two orientations are equal: yaw
 * is compared modulo whole turns and pitch directly, both within kAngleEpsilon.
 */
#include "app/three_d/camera.h"

#include <algorithm>
#include <cmath>

namespace tarvek::app {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;

void move_target(Camera3d& c, const std::array<double, 3>& v, double k) {
    for (int i = 0; i < 3; ++i)
        c.target[i] += v[std::size_t(i)] * k;
}

// Yaw 2π and yaw 0 count as the same orientation here.
bool shows(const Camera3d& c, double yaw, double pitch) {
    return std::abs(norm_angle(yaw - c.yaw)) < kAngleEpsilon && std::abs(c.pitch - pitch) < kAngleEpsilon;
}

} // namespace

double norm_angle(double a) {
    const double r = std::fmod(a, kTwoPi);
    if (r > kPi) return r - kTwoPi;
    if (r <= -kPi) return r + kTwoPi;
    return r;
}

// [SECTION] Entering and leaving

Camera3d top_view_camera(const ViewPose& pose, float view_height, double top_z) {
    const double h = std::max(double(view_height), 1.0);
    Camera3d c;
    c.target[0] = pose.centre.x;
    c.target[1] = pose.centre.y;
    c.target[2] = top_z;
    c.yaw = c.pitch = 0.0;
    // Scale is mm per point, so a scale of 0.1 in a 600-point view gives a half height of 30 mm;
    // the floor keeps the zoom positive.
    c.half_height = std::max(double(pose.scale) * h * 0.5, 1e-6);
    return c;
}

std::optional<Camera3d> restored_orientation(const Camera3d& top, const std::optional<Camera3d>& last) {
    if (!last) return std::nullopt;
    const double y0 = norm_angle(last->yaw);
    if (shows(*last, 0.0, 0.0)) return std::nullopt;
    Camera3d then = top;
    then.yaw = y0;
    then.pitch = last->pitch;
    return then;
}

LeaveTurn leave_turn(const Camera3d& camera, double z) {
    Camera3d c = camera;
    const double cp = std::cos(c.pitch);
    // The target slides along the view axis until its height is z, stepping by the height gap over
    // cos(pitch). Near edge-on (|cos| ≤ 0.001) the slide is skipped and only the height is set.
    if (std::abs(cp) > 0.001) move_target(c, camera_axes(c).back, -(c.target[2] - z) / cp);
    c.target[2] = z;
    LeaveTurn out;
    out.from = c;
    out.to = c;
    // A yaw of 5.9 rounds to one whole turn (2π), so the turn back travels 0.38 rad instead of
    // unwinding 5.9.
    out.to.yaw = std::round(c.yaw / kTwoPi) * kTwoPi;
    out.to.pitch = 0.0;
    out.turn = !shows(c, out.to.yaw, 0.0);
    return out;
}

ViewPose pose_of_top_view(const Camera3d& c, float view_height) {
    ViewPose p;
    p.centre = {float(c.target[0]), float(c.target[1])};
    // The 2D zoom range is narrower than the camera's.
    p.scale = clamp_scale(float(2.0 * c.half_height / std::max(double(view_height), 1.0)));
    return p;
}

// [SECTION] Animations

FadeStep fade_advance(const three_d::Fading& fade, double now) {
    const double t = std::clamp((now - fade.start) / kFadeSeconds, 0.0, 1.0);
    const double a = fade.to_3d ? t : 1.0 - t;
    // This is smoothstep easing; when fading out, `a` runs from 1 down to 0.
    return {a * a * (3.0 - 2.0 * a), t >= 1.0};
}

TurnStep turn_advance(const CameraAnimation& a, double now) {
    const double t = std::clamp((now - a.start) / std::max(a.duration, 1e-6), 0.0, 1.0);
    const double s = std::clamp(t * t * (3.0 - 2.0 * t), 0.0, 1.0);
    TurnStep out;
    Camera3d& c = out.camera;
    for (int i = 0; i < 3; ++i)
        c.target[i] = a.from.target[i] * (1.0 - s) + a.to.target[i] * s;
    c.yaw = a.from.yaw + (a.to.yaw - a.from.yaw) * s;
    c.pitch = a.from.pitch + (a.to.pitch - a.from.pitch) * s;
    // The zoom is interpolated between the logs, so 10 mm to 1000 mm passes 100 mm at s = 0.5.
    c.half_height = std::exp(std::log(std::max(a.from.half_height, 1e-12)) * (1.0 - s) +
                             std::log(std::max(a.to.half_height, 1e-12)) * s);
    out.done = t >= 1.0;
    if (out.done) c = a.to; // exactly where the turn was going
    return out;
}

std::optional<Camera3d> preset_camera(const Camera3d& c, std::size_t index) {
    if (index >= CAMERA_PRESETS.size()) return std::nullopt;
    const CameraPreset p = CAMERA_PRESETS[index];
    Camera3d to = c;
    // With yaw 5 and preset 0, norm_angle(-5) is about 1.28, so the turn ends at 2π rather than 0.
    to.yaw = c.yaw + norm_angle(p.yaw - c.yaw); // the short way round, at most half a turn
    to.pitch = p.pitch;
    if (shows(c, to.yaw, p.pitch)) return std::nullopt;
    return to;
}

std::optional<std::size_t> active_preset(const std::optional<Camera3d>& c) {
    if (!c) return std::nullopt;
    // Only the first four presets are tested, so the repeated ISO at index 4 is never reported;
    // index 2 matches first.
    for (std::size_t i = 0; i < 4; ++i)
        if (shows(*c, CAMERA_PRESETS[i].yaw, CAMERA_PRESETS[i].pitch)) return i;
    return std::nullopt;
}

// [SECTION] Pointer

Camera3d pan_camera(Camera3d c, double dx, double dy, double view_height) {
    // k converts points to mm on the target plane.
    const double k = 2.0 * c.half_height / std::max(view_height, 1.0);
    const CameraAxes ax = camera_axes(c);
    move_target(c, ax.right, -dx * k);
    move_target(c, ax.up, dy * k);
    return c;
}

Camera3d rotate_camera(Camera3d c, double dx, double dy) {
    if (dx == 0.0 && dy == 0.0) return c;
    c.yaw = std::fmod(c.yaw - kRotatePerPoint * dx, kTwoPi);
    c.pitch = std::clamp(c.pitch - kRotatePerPoint * dy, 0.0, kPi);
    return c;
}

Camera3d orbit_zoom(Camera3d c, std::array<double, 2> ndc, double factor, double aspect) {
    if (!std::isfinite(factor) || !(factor > 0.0)) return c;
    // A factor of 2 halves the half height, which zooms in.
    const double now = std::clamp(c.half_height / factor, kMinHalfHeight, kMaxHalfHeight);
    const double d = c.half_height - now;
    const CameraAxes ax = camera_axes(c);
    // The target moves towards the pointer by the change in half height. Going from 10 to 5 with
    // ndc x = 1 and aspect 1.5 moves it 7.5 mm right, so the point under the pointer stays put.
    move_target(c, ax.right, ndc[0] * aspect * d);
    move_target(c, ax.up, ndc[1] * d);
    c.half_height = now;
    return c;
}

double wheel_zoom_factor(double toolkit_factor, double scroll_y_points) {
    if (std::abs(toolkit_factor - 1.0) > 1e-4) return toolkit_factor;
    // A scroll of 100 points gives e^0.25, about 1.28.
    return std::exp(0.0025 * scroll_y_points);
}

Camera3d frame_model(Camera3d c, const std::array<double, 3>& min, const std::array<double, 3>& max,
                     const Origin& origin, double view_width, double view_height) {
    const double w = std::max(view_width, 1.0), h = std::max(view_height, 1.0);
    // The origin is in nm; dividing by 1e6 turns it into mm.
    const double target[3] = {(min[0] + max[0]) / 2.0 - double(origin[0]) / 1e6,
                              (min[1] + max[1]) / 2.0 - double(origin[1]) / 1e6, (min[2] + max[2]) / 2.0};
    const double diagonal = std::hypot(max[0] - min[0], max[1] - min[1], max[2] - min[2]);
    // Half the diagonal plus 5% fits the height; a view taller than wide scales this by h/w so
    // that the box also fits across the width.
    const double half = std::max(1.05 * 0.5 * diagonal * std::max(1.0, h / w), 1.0);
    // A box that is not finite frames nothing.
    if (!std::isfinite(half) || !std::isfinite(target[0]) || !std::isfinite(target[1]) ||
        !std::isfinite(target[2]))
        return c;
    std::copy(target, target + 3, c.target);
    c.half_height = half;
    return c;
}

} // namespace tarvek::app
