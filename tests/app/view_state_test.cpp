/*
 * Tests the pure view maths: conversion between screen points, board millimetres and board
 * nanometres, fitting and framing a box, zooming about the pointer, panning, and the clamps on
 * scale and canvas size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/board_view/view_state.h"

namespace tarvek::app {
namespace {

board::BoundingBox box(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    board::BoundingBox b;
    b.min_x = x0, b.min_y = y0, b.max_x = x1, b.max_y = y1;
    return b;
}

TEST(ViewState, ScreenAndBoardCoordinates) {
    const ScreenRect rect{100, 50, 900, 650};
    const ViewPose pose{{10.0f, 20.0f}, 0.5f};
    // The rect's centre is (500, 350). The point (600, 250) lies 100 right of it and 100 above it,
    // and at 0.5 mm per point both offsets add 50 mm, so the screen y axis runs opposite to the
    // board's.
    const Vec2 mm = screen_to_board_mm(pose, rect, {600, 250});
    EXPECT_EQ(mm, (Vec2{10.0f + 100 * 0.5f, 20.0f + 100 * 0.5f}));
    EXPECT_EQ(board_mm_to_screen(pose, rect, mm), (Vec2{600, 250}));
    // 1.5 mm is 1,500,000 nm, and adding the origin gives 1,500,007; -0.25 mm plus -7 gives
    // -250,007.
    EXPECT_EQ(board_mm_to_nm({1.5f, -0.25f}, {7, -7}), (std::array<std::int64_t, 2>{1500007, -250007}));
    // NaN converts to 0, and a value beyond the int64 range saturates.
    EXPECT_EQ(board_mm_to_nm({NAN, 1e30f}, {0, 0}), (std::array<std::int64_t, 2>{0, INT64_MAX}));
    EXPECT_EQ(board_nm_to_mm({INT64_MIN, 0}, {1, 0}).x, float(double(INT64_MIN) / 1e6));
}

TEST(ViewState, FitAndZoomToBox) {
    const ScreenRect rect{0, 0, 1000, 500};
    // A board of zero height uses 0.001 mm for that axis.
    auto fit = fit_pose(box(0, 0, 100'000'000, 0), {0, 0}, rect);
    ASSERT_TRUE(fit);
    EXPECT_EQ(fit->centre, (Vec2{50.0f, 0.0f}));
    EXPECT_FLOAT_EQ(fit->scale, 1.08f * 0.1f);
    // A view 0 points wide divides by 1.
    fit = fit_pose(box(0, 0, 10'000'000, 10'000'000), {0, 0}, ScreenRect{5, 0, 5, 100});
    EXPECT_FLOAT_EQ(fit->scale, 1.08f * 10.0f);
    EXPECT_FALSE(fit_pose(board::BoundingBox::empty(), {0, 0}, rect));
    // A single point frames 1 mm x 1 mm.
    auto z =
        zoom_to_box_pose(box(5'000'000, 5'000'000, 5'000'000, 5'000'000), {0, 0}, ScreenRect{0, 0, 100, 100});
    ASSERT_TRUE(z);
    EXPECT_EQ(z->centre, (Vec2{5.0f, 5.0f}));
    EXPECT_FLOAT_EQ(z->scale, 1.08f * 1.0f / 100.0f);
    // Huge boxes clamp to the zoom range.
    z = zoom_to_box_pose(box(INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX), {0, 0}, rect);
    EXPECT_EQ(z->scale, kMaxScale);
    // A box whose minimum exceeds its maximum cannot be framed.
    EXPECT_FALSE(zoom_to_box_pose(box(1, 0, 0, 0), {0, 0}, rect));
}

TEST(ViewState, ZoomAndPan) {
    const ScreenRect rect{0, 0, 800, 600};
    const Vec2 pointer{700, 100};
    struct Case {
        float start_scale, zoom, expected_scale;
    };
    // The scale is divided by the zoom factor, so 0.1 zoomed by 2 gives 0.05. Results beyond the
    // limits clamp, and the board point under the pointer stays put.
    for (Case c : {Case{0.1f, 2.0f, 0.05f}, Case{kMinScale, 4.0f, kMinScale}, Case{1.0f, 1e-3f, kMaxScale},
                   Case{40.0f, 0.5f, kMaxScale}}) {
        ViewPose pose{{3.0f, 4.0f}, c.start_scale};
        const Vec2 before = screen_to_board_mm(pose, rect, pointer);
        EXPECT_TRUE(zoom_at(pose, rect, pointer, c.zoom));
        EXPECT_FLOAT_EQ(pose.scale, c.expected_scale);
        const Vec2 after = screen_to_board_mm(pose, rect, pointer);
        EXPECT_NEAR(after.x, before.x, 1e-3f);
        EXPECT_NEAR(after.y, before.y, 1e-3f);
    }
    // Non-positive, non-finite and subnormal factors are refused, and the pose is left unchanged.
    for (float bad : {0.0f, -2.0f, INFINITY, NAN, 1e-40f}) {
        ViewPose pose{{3.0f, 4.0f}, 0.1f};
        EXPECT_FALSE(zoom_at(pose, rect, pointer, bad)) << bad;
        EXPECT_EQ(pose, (ViewPose{{3.0f, 4.0f}, 0.1f}));
    }
    // A pinch of 1.00005 is no zoom: a simultaneous scroll pans instead.
    ViewPose pose = wheel({{0, 0}, 0.5f}, rect, pointer, 1.00005f, {10, -4});
    EXPECT_EQ(pose, (ViewPose{{-5.0f, -2.0f}, 0.5f}));
    pose = wheel({{0, 0}, 0.5f}, rect, pointer, 2.0f, {10, -4});
    EXPECT_FLOAT_EQ(pose.scale, 0.25f);
    EXPECT_EQ(pan_by({{1, 1}, 2.0f}, {3, 4}), (ViewPose{{-5.0f, 9.0f}, 2.0f}));
    // The result is at least 1 pixel, rounds up (200.5 gives 201) and saturates at the uint32
    // maximum.
    EXPECT_EQ(canvas_pixels(0.0f, 2.0f), 1u);
    EXPECT_EQ(canvas_pixels(100.25f, 2.0f), 201u);
    EXPECT_EQ(canvas_pixels(1e12f, 2.0f), 0xFFFF'FFFFu);
    EXPECT_EQ(clamp_scale(NAN), kInitialScale);
}

} // namespace
} // namespace tarvek::app
