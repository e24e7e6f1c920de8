#pragma once
// Placing a review comment: the point and area tools and the comment waiting in the editor.

#include <cstdint>
#include <string>
#include <vector>

#include "app/board_view/view_state.h"
#include "review/review.h"

namespace tarvek::app {

struct AreaDrag {
    enum class State : std::uint8_t { Off, Armed, Dragging };
    State state = State::Off;
    std::int64_t start_x = 0, start_y = 0; // nm, while Dragging
};

struct PendingComment {
    std::string body;
    std::vector<std::string> tags;
    std::string label; // the editor's title
    review::Anchor anchor;
    Vec2 position;        // where the editor opens (points)
    bool editing = false; // the editor's own flag
    review::Severity severity = review::Severity::Minor;
};

// The view remembered with a posted comment: the centre in nm, nm per point and the drawn layers.
review::ViewSnapshot make_view_snapshot(const ViewPose& pose, Origin origin, std::vector<std::string> layers);

} // namespace tarvek::app
