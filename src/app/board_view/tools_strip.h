#pragma once
// What floats over the 2D board for the tools: the toolbar (bottom left: fit, layer focus, copper
// fills, annotations, crosshair, 3D), the tools strip (bottom right: measure, snapping, trace length,
// point and area comments), their three dark popups, the hint line of the active tool (top centre)
// and the selection chip (above the toolbar). Each is drawn from the records it shows: a button that
// changes a record (a view switch, a tool, a popup's open state) changes it at once, and what needs the
// App (the 3D view, clearing the selection) is returned for it to carry out. The texts and choices are
// free functions here so that tests read them without a frame.

#include <optional>
#include <string>
#include <string_view>

#include "app/board_view/board_tools.h"
#include "app/board_view/selection.h"
#include "app/board_view/view_state.h"
#include "app/prefs.h"
#include "app/state.h"
#include "app/view_setup.h"
#include "design/design.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"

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

// The chip's text for a net or components selected (their designators in `design`, the open design,
// or none without it); none: no chip.
std::optional<std::string> selection_chip_text(const Selection& selection, const design::Design* design);

// [SECTION] Drawing

// The toolbar's buttons that popups hang from, and whether its 3D button was clicked.
struct ToolbarButtons {
    ui::Response fills, overlays;
    bool cube_clicked = false;
};
// The toolbar in `columns` per row at the view's bottom left; the 3D button only with `cube`. Fit,
// focus and crosshair change `view` and `prefs`, the fills and annotations buttons open their popups.
ToolbarButtons board_toolbar(ui::UiCtx& ui, DesignView& view, Prefs& prefs, bool& fills_open,
                             bool& overlays_open, bool cube, const ScreenRect& r, std::size_t columns);
// The open ones of the toolbar's two popups, hanging from their buttons.
void toolbar_popups(ui::UiCtx& ui, const ToolbarButtons& buttons, bool fills_open, bool overlays_open,
                    FillSettings& fills, Overlays& overlays);
// The tools strip at `layout`'s place and its snapping popup: the buttons switch the tools in `tools`.
void board_tools_strip(ui::UiCtx& ui, BoardTools& tools, DesignView& view, SnapPrefs& snap, bool& snap_open,
                       const ScreenRect& r, const StripLayout& layout);
// The active tool's hint line and the selection chip standing on `chip_bottom`; true when the chip was
// clicked (the selection is to be cleared).
bool board_hint_and_chip(ui::UiCtx& ui, const BoardTools& tools, const Selection& selection,
                         const design::Design* design, const ScreenRect& r, float chip_bottom);

} // namespace tarvek::app
