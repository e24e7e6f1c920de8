#pragma once
// The board view's pointer in its tools: the right-click target and the crosshair.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/board_view/picking.h"
#include "app/board_view/view_state.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

// What lay under the pointer at the last secondary click, for the right-click menu.
struct ContextMenuTarget {
    enum class Kind : std::uint8_t { None, Nothing, Feature };
    Kind kind = Kind::None;                 // None: no design open
    std::optional<FeatureHit> hit;          // the picked feature
    std::optional<std::uint64_t> component; // component under the point
    std::optional<std::string> layer;       // the hit feature's layer name
    std::optional<std::string> measurement; // kept measurement under the pointer
    std::optional<std::string> comment;     // comment marker under the pointer
    std::optional<std::pair<std::uint32_t, std::optional<std::string>>> net; // index and name
    std::array<std::int64_t, 2> board{0, 0};                                 // nm
    Vec2 screen;                                                             // points
    bool compared = false; // on the compared side of the split
};

// A button held down over the board view, from the frame's events: where it went down and the
// farthest the pointer has travelled from there (squared points). Its release there is a click when
// the travel stays under the drag threshold.
struct PointerPress {
    bool down = false;
    Vec2 at;
    float travel2 = 0.0f;
};
inline constexpr float kClickTravel = 6.0f; // points

// The pointer as the board view's events leave it from frame to frame: the primary and secondary
// buttons held down over the view, and where the events last placed the pointer.
struct BoardPointerState {
    std::array<PointerPress, 2> presses;
    std::optional<Vec2> event_pointer;
};

// A click on the board view found in the frame's events: where, with which modifiers, and whether
// it was the secondary button.
struct BoardClick {
    Vec2 at;
    ui::Modifiers mods;
    bool secondary = false;
};

// The pointer shape the window shows as a crosshair (ImGui has no crosshair shape of its own).
inline constexpr ImGuiMouseCursor kCrosshairCursor = ImGuiMouseCursor_ResizeAll;

// The crosshair's two lines at p: 14 points each way (small) or across the rectangle (full).
std::array<std::array<Vec2, 2>, 2> crosshair_lines(const ScreenRect& r, Vec2 p, bool full);

} // namespace tarvek::app
