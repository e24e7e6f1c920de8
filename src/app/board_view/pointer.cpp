/*
 * Turns a frame's input events into board-view clicks and tool state, and holds the small state
 * machines the clicks drive: the two pads of a trace-length measurement, the two points of a
 * measure, and the route stepped by Tab. board_pointer_events keeps BoardPointerState across
 * frames, starts and ends area drags and returns the clicks left for the caller, which then picks
 * and calls trace_click, measure_click, describe_hit or marker_at. paint_pointer_aids draws the
 * crosshair and chooses the cursor shape.
 */
#include "app/board_view/pointer.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/board_view/board_tools.h"
#include "app/board_view/painter.h"
#include "base/text.h"
#include "design/route.h"

namespace tarvek::app {

std::array<std::array<Vec2, 2>, 2> crosshair_lines(const ScreenRect& r, Vec2 p, bool full) {
    // The horizontal line comes first, then the vertical; a small crosshair is 28 points across.
    if (full) return {{{Vec2{r.min_x, p.y}, Vec2{r.max_x, p.y}}, {Vec2{p.x, r.min_y}, Vec2{p.x, r.max_y}}}};
    return {{{Vec2{p.x - 14, p.y}, Vec2{p.x + 14, p.y}}, {Vec2{p.x, p.y - 14}, Vec2{p.x, p.y + 14}}}};
}

bool tool_claims_drag(const BoardTools& tools) {
    return tools.measure.measuring || tools.area_drag.state != AreaDrag::State::Off || tools.trace.on;
}

std::vector<BoardClick> board_pointer_events(std::span<const ui::InputEvent> events, const ScreenRect& rect,
                                             bool taken, BoardPointerState& pointer, BoardTools& tools,
                                             const engine::OpenDesign* open, const DesignView& view) {
    std::vector<BoardClick> clicks;
    auto finite = [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    auto board_nm = [&](Vec2 at) {
        return pointer_to_nm(view.pose, rect, at, {open->origin.x, open->origin.y});
    };
    // Read once before the events, so while the area tool was on at the frame's start no primary
    // click comes out, not even for the release that ends the drag.
    const bool area_tool = tools.area_drag.state != AreaDrag::State::Off;
    for (const ui::InputEvent& e : events) {
        using Kind = ui::InputEvent::Kind;
        if (e.kind == Kind::MouseMove) {
            const Vec2 p{e.x, e.y};
            pointer.event_pointer = p;
            for (PointerPress& b : pointer.presses)
                if (b.down) {
                    const float dx = p.x - b.at.x, dy = p.y - b.at.y;
                    // The farthest distance ever reached is kept, so a drag that returns to its
                    // start is still not a click.
                    b.travel2 = std::max(b.travel2, dx * dx + dy * dy);
                }
        } else if (e.kind == Kind::MouseLeave) {
            pointer.event_pointer.reset();
        } else if (e.kind == Kind::Focus && !e.down) {
            // Losing focus drops both presses, so a release the view never sees does not leave a
            // button stuck down.
            pointer.presses = {};
        } else if (e.kind == Kind::MouseButton && (e.button == 0 || e.button == 1)) {
            PointerPress& b = pointer.presses[std::size_t(e.button)];
            const std::optional<Vec2> at = pointer.event_pointer;
            if (e.down) {
                b = {};
                // The press is cleared first, so one that starts outside the view, before any
                // move, off the finite plane or while the view does not take input leaves no
                // release to act on.
                if (!at || !finite(*at) || !taken || !rect_contains(rect, *at)) continue;
                b = {true, *at, 0.0f};
                if (e.button == 0 && tools.area_drag.state != AreaDrag::State::Off) {
                    // board_nm dereferences the open design, so it is only called here and in the
                    // release branch where open is checked.
                    if (open) {
                        const auto nm = board_nm(*at);
                        tools.area_drag = {AreaDrag::State::Dragging, nm[0], nm[1]};
                    } else {
                        tools.area_drag.state = AreaDrag::State::Armed;
                    }
                }
                continue;
            }
            if (!b.down) continue;
            // Squared travel against the squared threshold: under 6 points, i.e. travel2 below 36,
            // the release is a click.
            const bool click = b.travel2 < kClickTravel * kClickTravel;
            b.down = false;
            // A release is accepted anywhere the pointer is known, inside the rectangle or not.
            if (!at || !finite(*at)) continue;
            if (e.button == 0 && tools.area_drag.state == AreaDrag::State::Dragging && open) {
                const auto end = board_nm(*at);
                const review::ReviewPoint lo{std::min(tools.area_drag.start_x, end[0]),
                                             std::min(tools.area_drag.start_y, end[1])};
                const review::ReviewPoint hi{std::max(tools.area_drag.start_x, end[0]),
                                             std::max(tools.area_drag.start_y, end[1])};
                tools.area_drag = {};
                // Corners are sorted into lo and hi; an area with zero width or height is dropped
                // without a comment.
                if (lo.x != hi.x && lo.y != hi.y) {
                    std::optional<std::string> layer;
                    if (view.current_layer < open->design.layer_styles.size())
                        layer = open->design.layer_styles[view.current_layer].name;
                    // With no current layer the label ends at "Area on ".
                    std::string label = "Area on " + layer.value_or("");
                    place_pending_comment(tools, review::Anchor{review::AreaAnchor{lo, hi, std::move(layer)}},
                                          std::move(label), *at);
                }
            } else if (click && e.button == 0 && !area_tool) {
                clicks.push_back({*at, e.mods, false});
            } else if (click && e.button == 1) {
                clicks.push_back({*at, e.mods, true});
            }
        }
    }
    return clicks;
}

bool step_routes_by_tab(std::span<const ui::InputEvent> events, TraceLengthState& trace) {
    if (!trace.on) return false;
    // Tab with Ctrl, Alt or Super still counts as seen and is reported as handled, but steps no
    // route.
    bool tab = false, forward = false, back = false;
    for (const ui::InputEvent& e : events) {
        if (e.kind != ui::InputEvent::Kind::Key || !e.down || e.key != ui::Key::Tab) continue;
        tab = true;
        const bool other = e.mods.ctrl || e.mods.alt || e.mods.super;
        if (!other && !e.mods.shift) forward = true;
        if (!other && e.mods.shift) back = true;
    }
    // Both directions may be set when a frame holds Tab and Shift+Tab; step_route_index settles
    // that.
    if (tab) trace.route_index = step_route_index(trace.route_index, trace.routes.size(), forward, back);
    return tab;
}

void trace_click(TraceLengthState& trace, std::optional<design::ShapeAt> pad, bool compared,
                 const engine::OpenDesign* d) {
    if (!pad) {
        trace.error = "Click a pad (on a copper layer that is shown)";
    } else if (trace.pad_a && !trace.pad_b && *pad != *trace.pad_a && compared == trace.on_compared) {
        trace.pad_b = *pad;
        trace.route_index = 0;
        // Without a design the second pad is kept but the routes and error stay as they were.
        if (d) {
            auto r = design::measure_route(d->design, *trace.pad_a, *pad, design::kRoutesWanted);
            if (r) {
                trace.routes = std::move(r).value();
                trace.error.reset();
            } else {
                trace.routes.clear();
                trace.error = std::move(r).error();
            }
        }
    } else {
        trace.reset_pads();
        trace.pad_a = *pad;
        trace.on_compared = compared;
    }
}

void measure_click(MeasureState& measure, Vec2 point, bool compared) {
    if (!measure.start) {
        measure.start = point;
        measure.start_compared = compared;
        measure.finished.reset();
    } else if (measure.start_compared == compared) {
        measure.finished = {{*measure.start, point}};
        measure.start.reset();
        measure.start_compared = false;
    }
}

void describe_hit(ContextMenuTarget& t, const engine::OpenDesign& d) {
    if (!t.hit) return;
    t.kind = ContextMenuTarget::Kind::Feature;
    if (auto net = d.design.net_at_feature(t.hit->x, t.hit->y, t.hit->layer, t.hit->shape)) {
        const auto& names = d.design.net_tables.net_names;
        // The net index is kept even when it lies outside the name table, then with no name.
        t.net = {*net, *net < names.size() ? std::optional<std::string>(names[*net]) : std::nullopt};
    }
    if (t.hit->layer < d.design.layer_styles.size()) t.layer = d.design.layer_styles[t.hit->layer].name;
}

std::optional<std::string> marker_at(std::span<const MarkerHit> markers, Vec2 p) {
    // Searched from the end, so the marker drawn last, the topmost, wins where markers overlap.
    for (auto it = markers.rbegin(); it != markers.rend(); ++it)
        if (rect_contains(it->rect, p)) return it->id;
    return std::nullopt;
}

ImGuiMouseCursor paint_pointer_aids(Painter& painter, const BoardTools& tools, Crosshair crosshair,
                                    const ScreenRect& rect, std::optional<Vec2> pointer,
                                    ImGuiMouseCursor cursor) {
    if (tools.trace.on && pointer) cursor = kCrosshairCursor;
    if (tools.point_comment_armed && pointer) cursor = kCrosshairCursor;
    if (pointer && crosshair != Crosshair::None) {
        for (const auto& l : crosshair_lines(rect, *pointer, crosshair == Crosshair::Full))
            painter.line(l[0], l[1], 1.0f, ui::Rgba{170, 170, 170, 170});
        // The painted crosshair replaces only the arrow or the crosshair cursor; any other shape a
        // widget asked for stays.
        if (cursor == ImGuiMouseCursor_Arrow || cursor == kCrosshairCursor) cursor = ImGuiMouseCursor_None;
    }
    return cursor;
}

} // namespace tarvek::app
