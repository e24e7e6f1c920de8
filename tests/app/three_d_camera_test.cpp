// The 3D view's camera maths: angles, entering and leaving, animations, presets, orbit, pan, zoom and
// framing; and the size of the baked board sides.

#include <gtest/gtest.h>

#include <cmath>

#include "app/three_d/camera.h"
#include "app/three_d/model_paint.h"

namespace tarvek::app {
namespace {

constexpr double kPi = 3.141592653589793;

Camera3d cam(double yaw, double pitch, double half = 10.0, std::array<double, 3> t = {0, 0, 0}) {
    Camera3d c;
    c.target[0] = t[0];
    c.target[1] = t[1];
    c.target[2] = t[2];
    c.yaw = yaw;
    c.pitch = pitch;
    c.half_height = half;
    return c;
}

double dot(const std::array<double, 3>& a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

TEST(Camera3d, AnglesAndAxes) {
    struct Case {
        double in, out;
    } cases[] = {
        {0.0, 0.0},           {kPi, kPi},  {-kPi, kPi}, {3 * kPi / 2, -kPi / 2}, {-3 * kPi / 2, kPi / 2},
        {7.0, 7.0 - 2 * kPi}, {-0.2, -0.2}};
    for (const Case& c : cases)
        EXPECT_NEAR(norm_angle(c.in), c.out, 1e-12) << c.in;
    // Yaw 0, pitch pi/2 looks from the front (-y) with +x to the right; pitch 0 is the 2D view.
    const CameraAxes front = camera_axes(cam(0, kPi / 2));
    EXPECT_NEAR(front.back[1], -1.0, 1e-12);
    EXPECT_NEAR(front.right[0], 1.0, 1e-12);
    EXPECT_NEAR(front.up[2], 1.0, 1e-12);
    const CameraAxes top = camera_axes(cam(0, 0));
    EXPECT_NEAR(top.back[2], 1.0, 1e-12);
    EXPECT_NEAR(top.up[1], 1.0, 1e-12);
}

TEST(Camera3d, EnteringShowsTheTwoDView) {
    const Camera3d top = top_view_camera(ViewPose{{12.5f, -3.0f}, 0.2f}, 500.0f, 1.6);
    EXPECT_EQ(top.target[0], 12.5);
    EXPECT_EQ(top.target[1], -3.0);
    EXPECT_EQ(top.target[2], 1.6);
    EXPECT_NEAR(top.half_height, 50.0, 1e-5); // 0.2 mm per point over 250 points
    EXPECT_NEAR(top_view_camera(ViewPose{{0, 0}, 0.00001f}, 0.0f, 0).half_height, 5e-6, 1e-12); // 1 point
    // First entry, or a last camera at the top view (a whole turn counts): no turn follows.
    EXPECT_FALSE(restored_orientation(top, std::nullopt));
    EXPECT_FALSE(restored_orientation(top, cam(2 * kPi + 0.0005, 0.0005)));
    // Otherwise only the orientation comes back, about the new target and zoom.
    const std::optional<Camera3d> then =
        restored_orientation(top, cam(2 * kPi - 0.4363, 0.96, 3.0, {9, 9, 9}));
    ASSERT_TRUE(then);
    EXPECT_NEAR(then->yaw, -0.4363, 1e-12);
    EXPECT_EQ(then->pitch, 0.96);
    EXPECT_EQ(then->half_height, top.half_height);
    EXPECT_EQ(then->target[0], 12.5);
}

TEST(Camera3d, LeavingTurnsToTheNearestWholeTurn) {
    struct Case {
        double yaw, pitch, to_yaw;
        bool turn;
    } cases[] = {{6.1, 0.3, 2 * kPi, true},  {-0.2, 0.3, 0.0, true},
                 {0.0, 0.0, 0.0, false},     {2 * kPi + 0.0004, 0.0004, 2 * kPi, false},
                 {kPi, 0.0, 2 * kPi, true}, // halves away from zero
                 {-kPi, 0.0, -2 * kPi, true}};
    for (const Case& c : cases) {
        const LeaveTurn t = leave_turn(cam(c.yaw, c.pitch), 0.0);
        EXPECT_NEAR(t.to.yaw, c.to_yaw, 1e-12) << c.yaw;
        EXPECT_EQ(t.to.pitch, 0.0);
        EXPECT_EQ(t.turn, c.turn) << c.yaw;
    }
}

TEST(Camera3d, LeavingMovesTheTargetAlongTheView) {
    // Tilted: the target slides along the viewing direction onto the board-top plane, so the picture
    // does not change (its screen coordinates stay).
    const Camera3d c = cam(0.7, 0.9, 20.0, {5, 6, 4});
    const LeaveTurn t = leave_turn(c, 1.6);
    EXPECT_NEAR(t.from.target[2], 1.6, 1e-12);
    const CameraAxes ax = camera_axes(c);
    EXPECT_NEAR(dot(ax.right, t.from.target), dot(ax.right, c.target), 1e-9);
    EXPECT_NEAR(dot(ax.up, t.from.target), dot(ax.up, c.target), 1e-9);
    EXPECT_EQ(t.to.target[0], t.from.target[0]);
    EXPECT_EQ(t.to.half_height, 20.0);
    // Horizontal: x and y stay, the height is set.
    const LeaveTurn h = leave_turn(cam(0.3, kPi / 2, 20.0, {5, 6, 4}), 1.6);
    EXPECT_EQ(h.from.target[0], 5.0);
    EXPECT_EQ(h.from.target[1], 6.0);
    EXPECT_EQ(h.from.target[2], 1.6);
    // The 2D view of the top view shows the same area, its scale within the 2D range.
    EXPECT_EQ(pose_of_top_view(cam(0, 0, 50.0, {1, 2, 0}), 500.0f), (ViewPose{{1.0f, 2.0f}, 0.2f}));
    EXPECT_EQ(pose_of_top_view(cam(0, 0, 1e7), 100.0f).scale, kMaxScale);
}

TEST(Camera3d, FadeAndTurnAdvance) {
    const three_d::Fading in{true, 10.0, std::nullopt};
    EXPECT_EQ(fade_advance(in, 10.0).opacity, 0.0);
    EXPECT_NEAR(fade_advance(in, 10.09).opacity, 0.5, 1e-9);
    EXPECT_FALSE(fade_advance(in, 10.17).done);
    const FadeStep end = fade_advance(in, 10.2);
    EXPECT_TRUE(end.done);
    EXPECT_EQ(end.opacity, 1.0);
    const three_d::Fading out{false, 10.0, std::nullopt};
    EXPECT_EQ(fade_advance(out, 10.2).opacity, 0.0);
    EXPECT_EQ(fade_advance(out, 9.0).opacity, 1.0);

    // Choosing Front at -170 degrees turns through -85 degrees, and the zoom moves geometrically.
    const Camera3d from = cam(-170.0 * kPi / 180.0, 0.0, 4.0);
    const std::optional<Camera3d> to = preset_camera(from, 1);
    ASSERT_TRUE(to);
    CameraAnimation a{from, *to, 1.0, kPresetTurnSeconds};
    a.to.half_height = 16.0;
    const TurnStep mid = turn_advance(a, 1.0 + kPresetTurnSeconds / 2);
    EXPECT_NEAR(mid.camera.yaw, -85.0 * kPi / 180.0, 1e-9);
    EXPECT_NEAR(mid.camera.pitch, kPi / 4, 1e-9);
    EXPECT_NEAR(mid.camera.half_height, 8.0, 1e-9);
    EXPECT_FALSE(mid.done);
    const TurnStep last = turn_advance(a, 5.0);
    EXPECT_TRUE(last.done);
    EXPECT_EQ(last.camera.yaw, a.to.yaw);
    EXPECT_EQ(last.camera.half_height, 16.0);
    // A zero duration ends with the next frame.
    EXPECT_TRUE(turn_advance(CameraAnimation{from, *to, 1.0, 0.0}, 1.001).done);
}

TEST(Camera3d, PresetsTakeTheShortWayAndTheActiveOneDoesNothing) {
    const std::optional<Camera3d> iso = preset_camera(cam(3.0, 0.2), 2);
    ASSERT_TRUE(iso);
    EXPECT_LE(std::abs(iso->yaw - 3.0), kPi);
    EXPECT_NEAR(norm_angle(iso->yaw), -0.4363323129985824, 1e-12);
    EXPECT_EQ(active_preset(*iso), 2u);
    EXPECT_FALSE(preset_camera(*iso, 2));
    EXPECT_FALSE(preset_camera(*iso, 4)); // the fifth entry repeats ISO
    EXPECT_FALSE(preset_camera(*iso, 5));
    struct Case {
        double yaw, pitch;
        std::optional<std::size_t> preset;
    } cases[] = {{0, 0, 0},        {2 * kPi, 0.0009, 0}, {0, kPi / 2, 1},
                 {0.0005, kPi, 3}, {0.002, 0, {}},       {0, 1.0, {}}};
    for (const Case& c : cases)
        EXPECT_EQ(active_preset(cam(c.yaw, c.pitch)), c.preset) << c.yaw << " " << c.pitch;
    EXPECT_EQ(active_preset(std::nullopt), std::nullopt);
}

TEST(Camera3d, OrbitPanAndZoom) {
    // Rotation: 0.006 rad per point, the pitch held within 0 and pi.
    EXPECT_NEAR(rotate_camera(cam(0, 1), 100, 50).yaw, -0.6, 1e-12);
    EXPECT_NEAR(rotate_camera(cam(0, 1), 100, 50).pitch, 0.7, 1e-12);
    EXPECT_EQ(rotate_camera(cam(0, 0.1), 0, 1000).pitch, 0.0);
    EXPECT_EQ(rotate_camera(cam(0, 3.0), 0, -1000).pitch, kPi);
    // Pan: the model follows the pointer; 20 mm visible over 100 points is 0.2 mm per point.
    const Camera3d p = pan_camera(cam(0, 0, 10.0), 10, 5, 100);
    EXPECT_NEAR(p.target[0], -2.0, 1e-12);
    EXPECT_NEAR(p.target[1], 1.0, 1e-12);

    // Zoom keeps the point under the pointer: at the right edge of a 2:1 view.
    const Camera3d c = cam(0.4, 0.8, 10.0, {3, 4, 5});
    const Camera3d z = orbit_zoom(c, {1.0, 0.0}, 2.0, 2.0);
    EXPECT_EQ(z.half_height, 5.0);
    const CameraAxes ax = camera_axes(c);
    const double edge_before = dot(ax.right, c.target) + 1.0 * 2.0 * c.half_height;
    const double edge_after = dot(ax.right, z.target) + 1.0 * 2.0 * z.half_height;
    EXPECT_NEAR(edge_before, edge_after, 1e-9);
    EXPECT_NEAR(dot(ax.up, z.target), dot(ax.up, c.target), 1e-9);
    for (double bad : {0.0, -1.0, double(NAN), double(INFINITY)}) {
        const Camera3d same = orbit_zoom(c, {0.5, 0.5}, bad, 1.0);
        EXPECT_EQ(same.half_height, 10.0) << bad;
        EXPECT_EQ(same.target[0], 3.0) << bad;
    }
    EXPECT_EQ(orbit_zoom(c, {0, 0}, 1e12, 1.0).half_height, kMinHalfHeight);
    EXPECT_EQ(orbit_zoom(c, {0, 0}, 1e-12, 1.0).half_height, kMaxHalfHeight);
    // The wheel: a pinch or Ctrl factor that differs from 1 wins, else the scroll zooms (away: in).
    EXPECT_EQ(wheel_zoom_factor(1.5, 40.0), 1.5);
    EXPECT_NEAR(wheel_zoom_factor(1.00005, 40.0), std::exp(0.1), 1e-12);
    EXPECT_EQ(wheel_zoom_factor(1.0, 0.0), 1.0);
}

TEST(Camera3d, FramingTheModel) {
    const Origin origin{10'000'000, -5'000'000};
    const Camera3d c = cam(0.3, 0.7, 1.0);
    // A 30 × 40 × 0 box (diagonal 50) in a view twice as tall as wide.
    const Camera3d f = frame_model(c, {0, 0, 1}, {30, 40, 1}, origin, 200, 400);
    EXPECT_EQ(f.target[0], 15.0 - 10.0);
    EXPECT_EQ(f.target[1], 20.0 + 5.0);
    EXPECT_EQ(f.target[2], 1.0);
    EXPECT_NEAR(f.half_height, 1.05 * 25.0 * 2.0, 1e-9);
    EXPECT_EQ(f.yaw, 0.3);
    EXPECT_EQ(f.pitch, 0.7);
    EXPECT_NEAR(frame_model(c, {0, 0, 1}, {30, 40, 1}, origin, 400, 200).half_height, 1.05 * 25.0, 1e-9);
    EXPECT_EQ(frame_model(c, {2, 2, 2}, {2, 2, 2}, origin, 0, 0).half_height, 1.0);
    EXPECT_EQ(frame_model(c, {0, 0, 0}, {NAN, 1, 1}, origin, 100, 100).half_height, 1.0); // unchanged
}

TEST(ModelPaint, BakeSizes) {
    struct Case {
        board::BoundingBox extent;
        std::int64_t max_texture;
        std::uint32_t width, height;
        float texels_per_mm;
    } cases[] = {
        // A single point bakes one texel at 50 per millimetre.
        {{7, 7, 7, 7}, 16'384, 1, 1, 50.0f},
        // 100 × 50 mm: capped at 50 texels per millimetre.
        {{0, 0, 100'000'000, 50'000'000}, 16'384, 5'000, 2'500, 50.0f},
        // 1000 × 10 mm: the device's largest texture across.
        {{0, 0, 1'000'000'000, 10'000'000}, 16'384, 16'384, 164, 16.384f},
        // A device limit above 16,384 is not used; one of 0 counts as 1.
        {{0, 0, 1'000'000'000, 10'000'000}, 65'536, 16'384, 164, 16.384f},
        {{0, 0, 100'000'000, 50'000'000}, 0, 1, 1, 0.01f},
    };
    for (const Case& c : cases) {
        const BakeSize s = bake_size(c.extent, {0, 0}, c.max_texture);
        EXPECT_EQ(s.width_px, c.width);
        EXPECT_EQ(s.height_px, c.height);
        EXPECT_NEAR(1.0f / s.mm_per_texel, c.texels_per_mm, 1e-3f * c.texels_per_mm);
        // The rectangle covers the image exactly, about the box's centre.
        EXPECT_NEAR(s.rect[2] - s.rect[0], float(s.width_px) * s.mm_per_texel, 1e-3f);
        EXPECT_NEAR((s.rect[1] + s.rect[3]) / 2, s.centre[1], 1e-3f);
    }
    const BakeSize moved = bake_size({0, 0, 100'000'000, 50'000'000}, {50'000'000, 25'000'000}, 16'384);
    EXPECT_EQ(moved.centre, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_NEAR(moved.rect[0], -50.0f, 1e-3f);
}

} // namespace
} // namespace tarvek::app
