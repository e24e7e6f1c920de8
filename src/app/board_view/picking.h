#pragma once
// What lies under the pointer on the board view: the pointer mapped to board nanometres, the pick
// tolerance, and the comment-marker hit regions the review overlay leaves for the click handling.

#include <cstdint>
#include <optional>
#include <string>

#include "app/board_view/view_state.h"
#include "design/property_rows.h"

namespace tarvek::app {

using design::FeatureHit;

// A comment marker drawn this frame: its comment id and its rectangle in points.
struct MarkerHit {
    std::string id;
    ScreenRect rect;
};

// Tolerances in points, turned into nanometres at the current scale (trunc(points x scale x 1e6)).
inline constexpr float kPickPoints = 3.0f;
inline constexpr float kSnapPoints = 12.0f;
std::int64_t points_to_nm(float points, float scale);

// The pointer (points) as a board point in nanometres.
std::array<std::int64_t, 2> pointer_to_nm(const ViewPose& pose, const ScreenRect& rect, Vec2 p,
                                          Origin origin);

// Whether `p` lies in `r`, edges included.
bool rect_contains(const ScreenRect& r, Vec2 p);

// The pointer over the last item while it is hovered, else none.
std::optional<Vec2> hover_in_view();

} // namespace tarvek::app
