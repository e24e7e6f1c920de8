#include "app/board_view/pointer.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "app/app.h"
#include "app/board_view/painter.h"
#include "base/text.h"
#include "design/route.h"

namespace tarvek::app {

std::array<std::array<Vec2, 2>, 2> crosshair_lines(const ScreenRect& r, Vec2 p, bool full) {
    if (full) return {{{Vec2{r.min_x, p.y}, Vec2{r.max_x, p.y}}, {Vec2{p.x, r.min_y}, Vec2{p.x, r.max_y}}}};
    return {{{Vec2{p.x - 14, p.y}, Vec2{p.x + 14, p.y}}, {Vec2{p.x, p.y - 14}, Vec2{p.x, p.y + 14}}}};
}

bool App::tool_claims_drag() const {
    return measure.measuring || area_drag.state != AreaDrag::State::Off || trace.on;
}

void App::board_pointer_actions(ui::UiCtx& ui, bool hovered) {
    const ImGuiIO& io = ImGui::GetIO();
    const ScreenRect rect = view_rect;
    pointer_position.reset();
    if (hovered && ImGui::IsMousePosValid()) pointer_position = Vec2{io.MousePos.x, io.MousePos.y};
    const bool pos_known =
        std::isfinite(io.MousePos.x) && std::isfinite(io.MousePos.y) && ImGui::IsMousePosValid();
    const Vec2 pos{io.MousePos.x, io.MousePos.y};
    const bool released = ImGui::IsItemDeactivated();
    auto clicked = [&](int b) {
        return released && ImGui::IsMouseReleased(b) &&
               io.MouseDragMaxDistanceSqr[b] < io.MouseDragThreshold * io.MouseDragThreshold && pos_known;
    };
    const bool primary = clicked(0);
    const bool secondary = clicked(1);

    bool area_handled = false;
    if (area_drag.state != AreaDrag::State::Off) {
        area_handled = true;
        if (ImGui::IsItemActivated() && ImGui::IsMouseDown(0)) {
            const Vec2 at{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
            if (document && std::isfinite(at.x) && std::isfinite(at.y)) {
                const auto nm = pointer_to_nm(pose, rect, at, {document->origin.x, document->origin.y});
                area_drag = {AreaDrag::State::Dragging, nm[0], nm[1]};
            } else {
                area_drag.state = AreaDrag::State::Armed;
            }
        }
        if (released && ImGui::IsMouseReleased(0) && pos_known &&
            area_drag.state == AreaDrag::State::Dragging && document) {
            const auto end = pointer_to_nm(pose, rect, pos, {document->origin.x, document->origin.y});
            const review::ReviewPoint lo{std::min(area_drag.start_x, end[0]),
                                         std::min(area_drag.start_y, end[1])};
            const review::ReviewPoint hi{std::max(area_drag.start_x, end[0]),
                                         std::max(area_drag.start_y, end[1])};
            area_drag = {};
            if (lo.x != hi.x && lo.y != hi.y) {
                std::optional<std::string> layer;
                if (current_layer < document->design.layer_styles.size())
                    layer = document->design.layer_styles[current_layer].name;
                std::string label = "Area on " + layer.value_or("");
                place_pending_comment(review::Anchor{review::AreaAnchor{lo, hi, std::move(layer)}},
                                      std::move(label), pos);
            }
        }
    }
    if (!area_handled && primary) {
        const bool compared = on_compared_side(pos.x);
        if (point_comment_armed && document) {
            const auto at = pointer_to_nm(pose, rect, pos, {document->origin.x, document->origin.y});
            std::optional<FeatureHit> hit = pick_feature(rect, pos);
            if (compared) hit.reset();
            auto [anchor, label] = anchor_at_point(at, hit);
            place_pending_comment(std::move(anchor), std::move(label), pos);
        } else if (trace.on) {
            const auto pad = route_pad_at_pointer(rect, pos);
            if (!pad) {
                trace.error = "Click a pad (on a copper layer that is shown)";
            } else if (trace.pad_a && !trace.pad_b && *pad != *trace.pad_a && compared == trace.on_compared) {
                trace.pad_b = *pad;
                trace.route_index = 0;
                if (const engine::OpenDesign* d = side_design(compared)) {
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
        } else if (measure.measuring) {
            const bool shift = io.KeyShift;
            const SnapPoint s = snap_point(rect, pos, !shift);
            const Vec2 point{s.x, s.y};
            if (!measure.start) {
                measure.start = point;
                measure.start_compared = compared;
                measure.finished.reset();
            } else if (measure.start_compared == compared) {
                measure.finished = {{*measure.start, point}};
                measure.start.reset();
                measure.start_compared = false;
            }
        } else {
            const bool ctrl = ctrl_down_ || io.KeyCtrl;
            selected_measurement = measurement_at_pointer(rect, pos);
            if (!selected_measurement) click_select(rect, ctrl, pos);
        }
    }
    if (secondary) {
        ContextMenuTarget t;
        t.screen = pos;
        if (document) {
            const bool compared = on_compared_side(pos.x);
            const engine::OpenDesign* d = side_design(compared);
            t.kind = ContextMenuTarget::Kind::Nothing;
            t.compared = compared;
            t.board = pointer_to_nm(pose, rect, pos, {document->origin.x, document->origin.y});
            t.hit = pick_feature(rect, pos);
            if (t.hit && d) {
                t.kind = ContextMenuTarget::Kind::Feature;
                if (auto net = d->design.net_at_feature(t.hit->x, t.hit->y, t.hit->layer, t.hit->shape)) {
                    const auto& names = d->design.net_tables.net_names;
                    t.net = {*net,
                             *net < names.size() ? std::optional<std::string>(names[*net]) : std::nullopt};
                }
                if (t.hit->layer < d->design.layer_styles.size())
                    t.layer = d->design.layer_styles[t.hit->layer].name;
            }
            t.component = component_at_point(compared, t.board[0], t.board[1]);
            t.measurement = measurement_at_pointer(rect, pos);
            for (auto it = marker_hits.rbegin(); it != marker_hits.rend(); ++it)
                if (rect_contains(it->rect, pos)) {
                    t.comment = it->id;
                    break;
                }
        }
        context_target = std::move(t);
    }

    // Tab and Shift+Tab step through the routes while trace length is on.
    if (trace.on) {
        bool tab = false, forward = false, back = false;
        for (const ui::InputEvent& e : ui.input().events) {
            if (e.kind != ui::InputEvent::Kind::Key || !e.down || e.key != ui::Key::Tab) continue;
            tab = true;
            const bool other = e.mods.ctrl || e.mods.alt || e.mods.super;
            if (!other && !e.mods.shift) forward = true;
            if (!other && e.mods.shift) back = true;
        }
        if (tab) {
            ImGui::SetWindowFocus(nullptr);
            trace.route_index = step_route_index(trace.route_index, trace.routes.size(), forward, back);
        }
    }
    copy_view_shortcut(ui);
}

void App::board_tool_overlays(ui::UiCtx& ui) {
    const ScreenRect r = view_rect;
    ImGuiPainter painter(ui, ImGui::GetWindowDrawList());
    ClipGuard clip(painter, r);
    ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    if (trace.on) {
        paint_trace_overlay(painter, r, pointer_position);
        if (pointer_position) cursor = kCrosshairCursor;
    }
    if (point_comment_armed && pointer_position) cursor = kCrosshairCursor;
    if (pointer_position && prefs.crosshair != Crosshair::None) {
        for (const auto& l : crosshair_lines(r, *pointer_position, prefs.crosshair == Crosshair::Full))
            painter.line(l[0], l[1], 1.0f, ui::Rgba{170, 170, 170, 170});
        if (cursor == ImGuiMouseCursor_Arrow || cursor == kCrosshairCursor) cursor = ImGuiMouseCursor_None;
    }
    if (pointer_position) ImGui::SetMouseCursor(cursor);
}

} // namespace tarvek::app
