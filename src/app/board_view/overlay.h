#pragma once
// The review overlay painted over the board canvas: annotation labels (labels.h), kept measurements,
// the measurement being taken with its snap marker, the area comment being dragged, the selected
// components, area comments and the numbered comment markers with their hit regions.
//
// The pieces are free functions over plain inputs, so that tests paint them into a recording painter;
// paint_review_overlay paints them in the frame's order from the records the App hands over.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/board_view/labels.h"
#include "app/board_view/measure.h"
#include "app/board_view/painter.h"
#include "app/board_view/picking.h"
#include "app/prefs.h"
#include "app/state.h"
#include "engine/draw_list.h"
#include "engine/open_design.h"
#include "review/review.h"

namespace tarvek::app {

// The glyph of a snap kind (0 to 6; other values draw the pad-centre circle) centred on `at`.
void snap_marker_shape(Painter& p, std::uint8_t kind, Vec2 at, float width, ui::Rgba colour);

// "{:.3} mm" or "{:.2} mil" of a length in nanometres.
std::string format_length(double nm, Units units);

// A label box: the text grown by the margins, filled, the text inside; centred on `centre` or with its
// top-left at `top_left`. Returns the box.
struct LabelBoxStyle {
    FontFamily family = FontFamily::Medium;
    float size = 11.5f; // before the look's mapping
    ui::Rgba text{255, 255, 255, 255};
    Vec2 margin{5, 2};
    float rounding = 5.0f;
    ui::Rgba fill{0, 0, 0, 190};
};
ScreenRect label_box_centred(Painter& p, std::string_view text, Vec2 centre, const LabelBoxStyle& style);
ScreenRect label_box_at(Painter& p, std::string_view text, Vec2 top_left, const LabelBoxStyle& style);

// A dashed outline of a rectangle: one dash pattern (dash, gap) starting at the top-left corner and
// running clockwise on screen.
void dashed_rect(Painter& p, const ScreenRect& r, float width, ui::Rgba colour, float dash, float gap);

// Kept measurements of the review: straight ones with their length (and ΔX/ΔY when selected), traced
// ones as a polyline with "Trace {}".
void paint_kept_measurements(Painter& p, const ScreenMap& map, std::span<const review::Measurement> list,
                             const std::optional<std::string>& selected, Units units);

// The measurement being taken: the live point's snap marker (kind 255 a free-point cross), the first
// point, and the pair drawn (first and live point, else the finished pair) with its label. Returns the
// label box when it belongs to the finished measurement shown as finished.
struct LiveMeasurement {
    std::optional<Vec2> live;     // mm from the origin
    std::uint8_t live_kind = 255; // SnapKind
    std::optional<Vec2> first;    // mm
    std::optional<std::array<Vec2, 2>> finished;
};
std::optional<ScreenRect> paint_live_measurement(Painter& p, const ScreenMap& map, const LiveMeasurement& m,
                                                 Units units);

// The rectangle of an area comment being dragged, from its start corner (nm) to the pointer.
void paint_area_drag(Painter& p, const ScreenMap& map, std::int64_t x, std::int64_t y, Vec2 pointer);

// The outlines and designators of selected components.
void paint_selected_components(Painter& p, const ScreenMap& map, const design::Design& design,
                               std::span<const std::uint64_t> components);

// Area comments (filled, haloed, dashed unless selected), in list order; `shown` says which pass the
// comments filter.
void paint_area_comments(Painter& p, const ScreenMap& map, std::span<const review::Comment> comments,
                         const std::vector<bool>& shown, const std::optional<std::string>& selected);

// Numbered markers of the comments that pass the filter (numbers count every comment), within 30
// points of the view; their hit regions.
std::vector<MarkerHit> paint_comment_markers(Painter& p, const ScreenMap& map,
                                             std::span<const review::Comment> comments,
                                             const std::vector<bool>& shown,
                                             const std::optional<std::string>& selected);

// What the whole review overlay is painted from besides the board tools' record.
struct ReviewOverlayInput {
    const engine::OpenDesign& open;
    const std::vector<engine::LayerDraw>& draws; // the frame's draw list of the open design
    const DesignView& view;
    const Picks& picks;
    const CompareView& compare;
    const engine::OpenDesign* selection_side; // the design the selection belongs to
    std::optional<SnapPoint> live;            // the measuring point under the pointer
    const std::optional<std::string>& selected_measurement;
    const Prefs& prefs;
    const CommentFilter& filter; // the comments panel's: markers and areas of the comments it passes
    bool picture = false;        // the labels as the view shows them once still, all in this one pass
};
// What the overlay leaves for the frame's click handling and cards.
struct ReviewOverlayOutcome {
    std::vector<MarkerHit> markers;           // the comment markers drawn, with their hit regions
    std::optional<ScreenRect> finished_label; // the finished measurement's label
};
// Everything painted over the board canvas, in order: labels, component marks, kept measurements, the
// measurement being taken, the area being dragged, the selected components, area comments and
// markers; `pointer` none for a picture copy. Sets the pointer shape over a marker or while measuring.
ReviewOverlayOutcome paint_review_overlay(ui::UiCtx& ui, Painter& p, const ReviewOverlayInput& in,
                                          BoardTools& tools, const ScreenRect& view,
                                          std::optional<Vec2> pointer);

} // namespace tarvek::app
