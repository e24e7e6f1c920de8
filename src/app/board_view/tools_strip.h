#pragma once
// What floats over the 2D board for the tools: the toolbar (bottom left: fit, layer focus, copper
// fills, annotations, crosshair, 3D), the tools strip (bottom right: measure, snapping, trace length,
// point and area comments), their three dark popups, the hint line of the active tool (top centre)
// and the selection chip (above the toolbar). The App draws them in its board overlays; the texts
// and choices are free functions here so that tests read them without a frame.

#include <optional>
#include <string>
#include <string_view>

#include "app/board_view/view_state.h"
#include "app/prefs.h"
#include "app/view_setup.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace tarvek::app {

// The icons of the tools over the board, named by what they do.
namespace icon {
inline constexpr std::string_view kFit = ui::icon::kMaximize;
inline constexpr std::string_view kFocus = ui::icon::kContrast;
inline constexpr std::string_view kFills = ui::icon::kBlend;
inline constexpr std::string_view kTag = ui::icon::kTag;
inline constexpr std::string_view kCrosshair = ui::icon::kCrosshair;
inline constexpr std::string_view kCube = ui::icon::kBox;
inline constexpr std::string_view kRuler = ui::icon::kRuler;
inline constexpr std::string_view kSliders = ui::icon::kSlidersHorizontal;
inline constexpr std::string_view kRoute = ui::icon::kWaypoints;
inline constexpr std::string_view kCommentAdd = ui::icon::kMessageSquarePlus;
inline constexpr std::string_view kAreaComment = ui::icon::kSquareDashedMousePointer;
inline constexpr std::string_view kClose = ui::icon::kX;
inline constexpr std::string_view kZoomTo = ui::icon::kScan;
inline constexpr std::string_view kPin = ui::icon::kPin;
inline constexpr std::string_view kComment = ui::icon::kMessageSquare;
inline constexpr std::string_view kPencil = ui::icon::kPencil;
inline constexpr std::string_view kBin = ui::icon::kTrash2;
inline constexpr std::string_view kInfo = ui::icon::kInfo;
inline constexpr std::string_view kHighlighter = ui::icon::kHighlighter;
inline constexpr std::string_view kEraser = ui::icon::kEraser;
inline constexpr std::string_view kCopy = ui::icon::kCopy;
inline constexpr std::string_view kSquare = ui::icon::kSquare;
inline constexpr std::string_view kSquareDashed = ui::icon::kSquareDashed;
inline constexpr std::string_view kSquareSlash = ui::icon::kSquareSlash;
inline constexpr std::string_view kOrbit = ui::icon::kRotate3d;
} // namespace icon

// The tool states the hint line reads.
struct ToolHintState {
    bool area_drag = false; // armed or dragging
    bool point_armed = false;
    bool trace_on = false;
    bool pad_a = false, pad_b = false;
    bool measuring = false;
    bool measure_start = false;
    bool measure_finished = false;
};
struct ToolHint {
    std::string_view icon;
    std::string_view text;
};
// The hint of the first state that holds, or none.
std::optional<ToolHint> tool_hint(const ToolHintState& s);
// The hint line's text: the icon, two spaces and the hint.
std::string tool_hint_line(std::string_view icon, std::string_view hint);
// The 3D view's hint line.
std::string view3d_hint_line();

// The chip's text: the close icon, two spaces, the text and "   · Esc".
std::string selection_chip_label(std::string_view text);

// The toolbar's cycling choices and hover texts.
LayerFocus next_layer_focus(LayerFocus f);
Crosshair next_crosshair(Crosshair c);
std::string layer_focus_hover(LayerFocus f);
std::string crosshair_hover(Crosshair c);
// Whether the fills and annotations buttons show as selected.
bool fills_button_selected(const FillSettings& f, bool popup_open);
bool annotations_button_selected(const Overlays& o, bool popup_open);

// Where the two strips along the bottom of the board view go. Side by side (toolbar bottom left, tools
// strip bottom right) when both fit the view's width; else the tools strip sits above the toolbar,
// and each wraps its buttons into as many rows as the width needs: the strips never overlap, so every
// button can be clicked. The selection chip stands above the strips on the left.
struct StripLayout {
    std::size_t toolbar_columns = 1; // buttons per row
    std::size_t tools_columns = 1;
    float tools_bottom = 0.0f; // the tools strip's bottom edge (points)
    float chip_bottom = 0.0f;  // the selection chip's bottom edge
};
StripLayout strip_layout(const ScreenRect& view, std::size_t toolbar_buttons, std::size_t tools_buttons);
// Width and height of a strip of `buttons` in rows of `columns` (its margins included).
Vec2 strip_size(std::size_t buttons, std::size_t columns);

// The frames of the dark popups and of the hint card (hint line or selection chip).
ui::FrameStyle dark_popup_frame();
ui::FrameStyle hint_card_frame(bool chip);

} // namespace tarvek::app
