#pragma once
// The board view's navigation maths: screen points <-> board millimetres <-> nanometres, fitting the
// board, framing a box, dragging and wheel or pinch zoom. Pure functions over the view's centre and
// scale, so every path keeps the same zoom range.
//
// Board millimetres (f32) are measured from the design's drawing origin; screen y grows downwards,
// board y upwards. The scale is millimetres per point and always within kMinScale ..= kMaxScale.

#include <array>
#include <cstdint>
#include <optional>

#include "board/geometry.h"

namespace tarvek::app {

inline constexpr float kMinScale = 0.00001f; // mm per point, most zoomed in
inline constexpr float kMaxScale = 50.0f;    // mm per point, most zoomed out
inline constexpr float kInitialScale = 0.1f;

struct Vec2 {
    float x = 0.0f, y = 0.0f;
    bool operator==(const Vec2&) const = default;
};

// A screen rectangle in points.
struct ScreenRect {
    float min_x = 0.0f, min_y = 0.0f, max_x = 800.0f, max_y = 600.0f;
    Vec2 centre() const { return {(min_x + max_x) / 2.0f, (min_y + max_y) / 2.0f}; }
    float width() const { return max_x - min_x; }
    float height() const { return max_y - min_y; }
    bool operator==(const ScreenRect&) const = default;
};

// Where the view looks: the board point at the middle of the rectangle and the scale.
struct ViewPose {
    Vec2 centre;                 // mm from the drawing origin
    float scale = kInitialScale; // mm per point
    bool operator==(const ViewPose&) const = default;
};

using Origin = std::array<std::int64_t, 2>; // nanometres

// The scale kept within the zoom range; a NaN scale becomes the initial one.
float clamp_scale(float scale);

Vec2 screen_to_board_mm(const ViewPose& pose, const ScreenRect& rect, Vec2 p);
Vec2 board_mm_to_screen(const ViewPose& pose, const ScreenRect& rect, Vec2 mm);
// mm x 1,000,000 to the nearest integer (halves away from zero, saturating, NaN 0) plus the origin.
std::array<std::int64_t, 2> board_mm_to_nm(Vec2 mm, Origin origin);
// (nm - origin) / 1,000,000 with saturating subtraction.
Vec2 board_nm_to_mm(std::array<std::int64_t, 2> nm, Origin origin);

// Frames the design's extent with the factor 1.08; none for an empty box.
std::optional<ViewPose> fit_pose(const board::BoundingBox& extent, Origin origin, const ScreenRect& rect);
// Frames a box with a margin of max(0.6 x its longer side, 0.5 mm) on each side; none for an empty box.
std::optional<ViewPose> zoom_to_box_pose(const board::BoundingBox& box, Origin origin,
                                         const ScreenRect& rect);
// The same into `area`, a part of the view `rect` (what a card over the view leaves free), centred
// there. Never farther out than `widest` (what Fit shows): the margin shrinks while the box fits the
// area at that scale; a box larger than that is framed in the whole view, at that scale or as far out
// as the box itself needs.
std::optional<ViewPose> zoom_to_box_pose(const board::BoundingBox& box, Origin origin, const ScreenRect& rect,
                                         const ScreenRect& area, std::optional<float> widest);

// The part of the view `rect` that a card in its top-right corner leaves free for framing: beside it
// or below it, whichever frames `box` larger; the whole view when neither is of a useful size.
ScreenRect area_beside_card(const ScreenRect& rect, const ScreenRect& card, const board::BoundingBox& box,
                            Origin origin);

// Moves the board with the pointer by `delta` points.
ViewPose pan_by(ViewPose pose, Vec2 delta);
// Zooms by the factor `zoom` keeping the board point under `pointer` in place; a factor within
// 0.0001 of 1, or one that is not finite, positive and normal, leaves the pose unchanged (false).
bool zoom_at(ViewPose& pose, const ScreenRect& rect, Vec2 pointer, float zoom);
// One frame of wheel input: a real zoom factor zooms, else a smooth scroll pans.
ViewPose wheel(ViewPose pose, const ScreenRect& rect, Vec2 pointer, float zoom, Vec2 scroll);

// Canvas pixels for `points` at `pixels_per_point`: rounded, at least 1, saturating.
std::uint32_t canvas_pixels(float points, float pixels_per_point);

} // namespace tarvek::app
