#pragma once
// Distance measurement on the board view: the measure tool's state, snapped points and the hit test
// of kept measurements.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/board_view/view_state.h"
#include "design/snapping.h"
#include "review/review.h"

namespace tarvek::app {

// Beside the design's kinds: a snapped point that is absent, and a free (unsnapped) point.
inline constexpr design::SnapKind kSnapAbsent = design::SnapKind(254);
inline constexpr design::SnapKind kSnapFree = design::SnapKind::None;

struct SnapPoint {
    float x = 0.0f, y = 0.0f; // mm from the drawing origin
    design::SnapKind kind = kSnapFree;
    bool operator==(const SnapPoint&) const = default;
};

struct MeasureState {
    bool measuring = false;
    std::optional<Vec2> start;   // mm from the origin
    bool start_compared = false; // the start was taken on the compared revision
    std::optional<std::array<Vec2, 2>> finished;
};

// A kept measurement is under the pointer when closer than this (points).
inline constexpr float kMeasurementHitPoints = 5.0f;

// Distance from p to the segment a-b (parameter clamped to 0..1).
float distance_to_segment(Vec2 p, Vec2 a, Vec2 b);
// The smallest distance (points) from p to a kept measurement drawn with `pose` in `rect`: its path
// when it has two points or more, else a-b. NaN distances are ignored (infinity when all are).
float measurement_distance(const review::Measurement& m, const ViewPose& pose, const ScreenRect& rect,
                           Origin origin, Vec2 p);

// The author written into kept measurements: the name trimmed, or "Anonymous".
std::string measurement_author(std::string_view author);

} // namespace tarvek::app
