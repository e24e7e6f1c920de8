#pragma once
// The right-hand panel: its frame on the right of the window (resizable by its inner edge), the header
// with the choice between the comments and a comparison's changes, and the footer naming the author.

#include <cstdint>

namespace tarvek::app {

inline constexpr float kRightPanelDefaultWidth = 320.0f;
inline constexpr float kRightPanelMinWidth = 260.0f;

} // namespace tarvek::app
