#pragma once
// The board tools' steps on the records they work on (state.h): which side of the compare split the
// pointer works on, picking a shape or a component, snapping, measuring, trace length, and arming and
// placing a comment. Each step takes the records and the parts of the open design it reads; the App hands
// them over and applies what needs the rest of it (review edits, toasts, dialogs).
//
// Call flow (the App's pointer handling):
//   events  -> board_pointer_events (presses, the area comment's drag, clicks) -> step_routes_by_tab
//   click   -> trace_click / measure_click / describe_hit (right-click), else picking:
//              on_compared_side -> side_design -> pick_layer_order (the side's draw list)
//           -> pick_feature, else component_at_point
//   measure -> snap_point (hover and clicks) -> measurement_to_keep (Keep)
//   comment -> start_point_comment / start_area_comment -> place_pending_comment -> comment_view (post)
//   trace   -> route_pad_at (hover and clicks) -> paint_trace_overlay -> trace_measurement_to_keep (Keep)

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/board_view/context_menu.h"
#include "app/board_view/measure.h"
#include "app/board_view/painter.h"
#include "app/board_view/picking.h"
#include "app/board_view/pointer.h"
#include "app/board_view/trace_length.h"
#include "app/board_view/view_state.h"
#include "app/prefs.h"
#include "app/state.h"
#include "engine/draw_list.h"
#include "engine/open_design.h"
#include "review/review.h"
#include "ui/color.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

// --- Sides of the compare split
// Whether the pointer x works on the compared revision: right of the divider the last frame drew.
bool on_compared_side(const CompareView& compare, float x);
// The compared revision (none while not comparing) or the open design.
const engine::OpenDesign* side_design(const engine::OpenDesign* open, const CompareView& compare,
                                      bool compared);

// --- Picking
// Board layers of a side in pick order, from that side's draw list: the current layer of the open
// design first; on the compared revision its layer named like that one (ASCII case ignored), if any.
// Empty without a design on that side.
std::vector<std::uint64_t> pick_layer_order(const engine::OpenDesign* open, const CompareView& compare,
                                            bool compared, std::span<const engine::LayerDraw> draws,
                                            std::size_t current_layer);
// The first shape within the pick tolerance under the pointer on `layers` (in their order) of `d`.
std::optional<FeatureHit> pick_feature(const engine::OpenDesign& d, std::span<const std::uint64_t> layers,
                                       const ViewPose& pose, const ScreenRect& rect, Vec2 p);
// The component whose box holds (x, y) nm: a top one before a bottom one, then the smallest.
std::optional<std::uint64_t> component_at_point(const engine::OpenDesign& d, std::int64_t x, std::int64_t y);

// --- Pointer
// The primary drag belongs to a tool (measuring, the area comment, trace length).
bool tool_claims_drag(const BoardTools& tools);
// The frame's pointer events over the board view in order (so that a slow frame holding a press,
// moves and the release still sees how far the pointer travelled): the presses are followed, an area
// comment's drag is started and, when it spans an area, placed as the pending comment; the clicks (a
// release that travelled less than kClickTravel) are returned in order. `taken`: the view widget took
// this frame's press.
std::vector<BoardClick> board_pointer_events(std::span<const ui::InputEvent> events, const ScreenRect& rect,
                                             bool taken, BoardPointerState& pointer, BoardTools& tools,
                                             const engine::OpenDesign* open, const DesignView& view);
// Tab and Shift+Tab step through the routes while trace length is on; true when Tab was pressed.
bool step_routes_by_tab(std::span<const ui::InputEvent> events, TraceLengthState& trace);
// A click in trace length on `pad` (none: no pad there) of the side `compared` whose design is `d`:
// the first pad, the second one with its routes measured, or a new first pad.
void trace_click(TraceLengthState& trace, std::optional<design::ShapeAt> pad, bool compared,
                 const engine::OpenDesign* d);
// A click while measuring at `point` (board mm): the start, or the end on the start's side.
void measure_click(MeasureState& measure, Vec2 point, bool compared);
// The right-click target's net and layer from its picked feature of `d`.
void describe_hit(ContextMenuTarget& target, const engine::OpenDesign& d);
// The comment marker drawn this frame under `p`, the topmost first.
std::optional<std::string> marker_at(std::span<const MarkerHit> markers, Vec2 p);
// The crosshair over the board and the pointer shape the tools want; returns the shape to set.
ImGuiMouseCursor paint_pointer_aids(Painter& painter, const BoardTools& tools, Crosshair crosshair,
                                    const ScreenRect& rect, std::optional<Vec2> pointer,
                                    ImGuiMouseCursor cursor);

// What the right-click menu shows for the recorded target and the state of the moment.
ContextMenuInput context_menu_input(const BoardTools& tools, const Picks& picks,
                                    const engine::OpenDesign* open, const CompareView& compare);

// --- Selection
// The net's name and item count (solder mask included) as the selection shows them; its box is its
// outline's.
NetSelection net_selection(const engine::OpenDesign& d, std::uint32_t net);
// The box around components' boxes (nm), and the outer copper layer of their side when all of them
// are on one side.
struct ComponentsFrame {
    board::BoundingBox box;
    std::optional<std::size_t> layer;
};
ComponentsFrame components_frame(const engine::OpenDesign& d, std::span<const std::uint64_t> components);
// The pads under the components' pins, component by component (indices out of range left out).
std::vector<design::ShapeAt> components_pads(const engine::OpenDesign& d,
                                             std::span<const std::uint64_t> components);
// Makes `layer` the current layer and shows it.
void show_current_layer(DesignView& view, std::size_t layer);
// Where a comment's anchor lies on `d`: its layer (as named, or its component's outer copper), its
// point, and its area; none when the comment is not there.
struct CommentPlace {
    std::optional<std::size_t> layer;
    std::optional<review::ReviewPoint> centre;
    std::optional<board::BoundingBox> area;
};
std::optional<CommentPlace> comment_place(const engine::OpenDesign& d, const std::string& id);
// The view a comment remembered: its centre, zoom (kept in range) and shown layers; the board shows.
void apply_view_snapshot(DesignView& view, const engine::OpenDesign& d, const review::ViewSnapshot& snapshot);
// A comment's anchor and editor title at `at` nm: on the picked feature when it has properties, else a
// point on the current layer.
std::pair<review::Anchor, std::string> anchor_at_point(const engine::OpenDesign* d, std::size_t current_layer,
                                                       std::array<std::int64_t, 2> at,
                                                       const std::optional<FeatureHit>& hit);

// --- Measuring
// The pointer as a measuring point: snapped on the side's `layers` (and outline and placement points)
// when snapping is wanted and switched on, else where it is; never to a point across the split.
SnapPoint snap_point(const engine::OpenDesign* d, const CompareView& compare, bool compared,
                     std::span<const std::uint64_t> layers, const SnapPrefs& snap, const ViewPose& pose,
                     const ScreenRect& rect, Vec2 p, bool snapping_wanted);
// Disarms every tool (measuring, trace length, comment placing); the board shows.
void clear_tools(BoardTools& tools, DesignView& view);
// Measuring on when it was off, else off; the other tools are disarmed either way.
void toggle_measure_mode(BoardTools& tools, DesignView& view);
// The review edit that keeps the finished measurement by `author`; none without one or a design.
std::optional<engine::edit::AddMeasurement>
measurement_to_keep(const BoardTools& tools, const engine::OpenDesign* open, std::string_view author);
// The kept measurement of the open design under the pointer, if any.
std::optional<std::string> measurement_at(const engine::OpenDesign& open, const ViewPose& pose,
                                          const ScreenRect& rect, Vec2 p);

// --- Comment placement
void start_point_comment(BoardTools& tools, DesignView& view);
void start_area_comment(BoardTools& tools, DesignView& view);
// A new pending comment replacing any older one; the placing tools and measuring are disarmed.
void place_pending_comment(BoardTools& tools, review::Anchor anchor, std::string label, Vec2 position);
// The view a posted comment remembers: the pose and the layers `draws` shows; none without a design.
std::optional<review::ViewSnapshot>
comment_view(const engine::OpenDesign* open, std::span<const engine::LayerDraw> draws, const ViewPose& pose);

// --- Trace length
// Trace length on when it was off, else off; the other tools are disarmed either way.
void toggle_trace_length_mode(BoardTools& tools, DesignView& view);
// The copper pad on a net under the pointer on `layers` (in their order) of `d`, if any.
std::optional<design::ShapeAt> route_pad_at(const engine::OpenDesign& d,
                                            const std::vector<std::uint64_t>& layers, const ViewPose& pose,
                                            const ScreenRect& rect, Vec2 p);
// The outline of shape `feature` of board layer `layer` of `d`, with a dark halo, drawn at `origin`.
void paint_shape_outline(Painter& painter, const engine::OpenDesign& d, Origin origin, const ViewPose& pose,
                         const ScreenRect& rect, std::uint64_t layer, std::uint64_t feature, ui::Rgba colour);
// The trace tool over the board while it is on: the pad under the pointer (`hovered`, on the compared
// revision when `hovered_compared`), the chosen route in its layers' colours (vias ringed, fill
// crossings and series parts dashed) and the chosen pads.
void paint_trace_overlay(Painter& painter, const TraceLengthState& trace, const engine::OpenDesign* open,
                         const engine::OpenDesign* revision, const DesignView& view, const ScreenRect& rect,
                         std::optional<design::ShapeAt> hovered, bool hovered_compared);
// The review edit that keeps the chosen route, with its measured length, by `author`; none without one.
std::optional<engine::edit::AddMeasurement> trace_measurement_to_keep(const TraceLengthState& trace,
                                                                      std::string_view author);

} // namespace tarvek::app
