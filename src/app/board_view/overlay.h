#pragma once
// The review overlay painted over the board canvas: annotation labels (labels.h), kept measurements,
// the measurement being taken with its snap marker, the area comment being dragged, the selected
// components, area comments and the numbered comment markers with their hit regions.
//
// The pieces are free functions over plain inputs, so that tests paint them into a recording painter;
// App::paint_review_overlay gathers the inputs from the application state in the frame's order.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/board_view/labels.h"
#include "app/board_view/painter.h"
#include "app/board_view/picking.h"
#include "app/prefs.h"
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

} // namespace tarvek::app
