#pragma once
// The right-hand panel: its frame on the right of the window (resizable by its inner edge), the header
// with the choice between the comments and a comparison's changes, and the footer naming the author.

#include <algorithm>
#include <cstdint>

namespace tarvek::app {

inline constexpr float kRightPanelDefaultWidth = 320.0f;
inline constexpr float kRightPanelMinWidth = 260.0f;

// The panel's width within the central area it takes from (points), as the side panels' sizes are kept.
inline float right_panel_width_in(float wanted, float area_width) {
    return std::clamp(wanted, kRightPanelMinWidth, std::max(kRightPanelMinWidth, area_width - 120.0f));
}

} // namespace tarvek::app
