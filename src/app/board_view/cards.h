#pragma once
// The cards over the 2D board: the finished measurement's card (keep or discard), the trace-length
// result card, the selection card (top right: what is selected, its inspector, close and zoom) and the
// comment editor of the pending comment. Also the floating-area helper that every element over the
// board (cards, strips, popups, hint line, chip) is drawn in.
//
// Each card is drawn from the records it shows and returns what was clicked in it; the App carries
// that out right after the card. The positions, titles and texts are free functions so that tests
// check them without a frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/board_view/comment_place.h"
#include "app/board_view/selection.h"
#include "app/board_view/trace_length.h"
#include "app/board_view/view_state.h"
#include "app/inspector.h"
#include "app/state.h"
#include "board/geometry.h"
#include "design/design.h"
#include "engine/open_design.h"
#include "review/review.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

// [SECTION] Floating areas

struct FloatingFlags {
    bool interactive = true; // takes clicks and hover
    bool foreground = false; // drawn above the other floating areas (popups)
};
// Opens a floating area with a fixed id whose `pivot` corner (0..1 in x and y) sits at `at`, drawn in
// the frame `f` (fill, stroke, margins, rounding, shadow). Always pair with end_floating; the content
// goes between them only when this returns true.
bool begin_floating(const char* id, ImVec2 at, ImVec2 pivot, const ui::FrameStyle& f, FloatingFlags flags);
void end_floating(const ui::FrameStyle& f);
// A release of `button` this frame that ends a click (the pointer did not travel past the drag
// threshold while the button was down).
bool click_released(int button);

// [SECTION] Card frames, positions and texts

// The two dark cards: the finished measurement's and the trace-length result's.
ui::FrameStyle measurement_card_frame();
ui::FrameStyle trace_card_frame();
// The theme card (selection card and comment editor) for the current theme's colours.
ui::FrameStyle theme_card_frame(const ui::ThemeColors& c);

// The trace result card's top-left corner: 16 points right of and below the shown route's end when it
// is known, else (view centre x - 120, view top + 56); never right of view right - 260 or below view
// bottom - 90.
Vec2 trace_card_position(std::optional<Vec2> route_end, const ScreenRect& view);
// The comment editor's top-left corner: the pending comment's position + (14, 14), at most
// (right - 320, bottom - 330), then at least (left + 10, top + 10).
Vec2 comment_editor_position(Vec2 position, const ScreenRect& view);

inline constexpr float kSelectionCardWidth = 290.0f;
inline constexpr float kWideSelectionCardWidth = 460.0f; // one component with more than 16 pins

struct CardTitle {
    std::string caption;
    std::string title;
};

// "{:.3}, {:.3}" in mm of a point anchor's point, an area anchor's centre or a component's position.
std::string anchor_position_label(const review::Anchor& anchor);
// "as NAME" with the author preference trimmed, or "Set your name".
std::string author_line(std::string_view author);
// Whether the editor's Add button is enabled: the body is not blank.
bool comment_body_postable(std::string_view body);
// The board point of an anchor: a point's, an area's centre (halves added), a component's.
board::Point anchor_point(const review::Anchor& anchor);

// The selection card's caption and title, its width, and the box its Zoom to frames (a feature's
// box, a net's box, or the union of the listed components' non-empty boxes). `design` is the design
// the selection belongs to, or null.
CardTitle selection_card_title(const Selection& s, const design::Design* design);
float selection_card_width(const Selection& s, const design::Design* design);
board::BoundingBox selection_zoom_box(const Selection& s, const design::Design* design);
// What the selection card shows (kind, side and the ids of what is selected): the card drawn for one
// key is the card of another selection with the same key.
std::vector<std::uint64_t> selection_card_key(const Selection& s, bool compared);
// Where the selection card of `s` will lie in `view` before it was drawn: its width, in the top-right
// corner, and as tall as it may grow.
ScreenRect expected_selection_card(const Selection& s, const design::Design* design, const ScreenRect& view);

// [SECTION] Drawing

// A result card's buttons.
enum class CardChoice { None, Keep, Discard };
// The finished measurement's card below its label's box.
CardChoice measurement_card(const ScreenRect& label_box);
// The trace-length result card while the tool is on and has a route or an error to show; its buttons
// only with a route. `open` is the open design (the route's origin), or null.
CardChoice trace_card(ui::UiCtx& ui, const TraceLengthState& trace, Units units,
                      const engine::OpenDesign* open, const ViewPose& pose, const ScreenRect& view);

// The selection card as a frame drew it, and what it showed.
struct ShownCard {
    ScreenRect rect;
    std::vector<std::uint64_t> key; // selection_card_key
};
struct SelectionCardClicks {
    bool close = false;
    bool zoom = false;
    InspectorResult inspector;      // what the user asked for in the inspector
    std::optional<ShownCard> shown; // where the card showed; none in the hidden frame that measures it
};
// The inspector of the selection in `picks` on `design` (the design it belongs to, or null: empty).
InspectorResult selection_inspector(ui::UiCtx& ui, const Picks& picks, const design::Design* design,
                                    Units units);
// The selection card in the view's top-right corner: caption, title, zoom and close, the inspector.
SelectionCardClicks selection_card(ui::UiCtx& ui, const Picks& picks, const design::Design* design,
                                   Units units, const ScreenRect& view);

struct CommentEditorClicks {
    bool cancel = false;      // Cancel or Esc: the comment is discarded
    bool change_name = false; // the author line
    bool post = false;        // Add or Ctrl+Enter in the body
};
// The pending comment's editor; the body and severity are edited in `pc`.
CommentEditorClicks comment_editor(ui::UiCtx& ui, PendingComment& pc, std::string_view author,
                                   const ScreenRect& view);

// After the frame's floating areas: asks for the frames that show areas that appeared (measured in a
// hidden frame) or took another size, a few in a row at most.
void settle_floating_areas(ui::UiCtx& ui);

} // namespace tarvek::app
