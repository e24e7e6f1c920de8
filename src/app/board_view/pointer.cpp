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
    return board_tools.measure.measuring || board_tools.area_drag.state != AreaDrag::State::Off ||
           board_tools.trace.on;
}

void App::board_pointer_actions(ui::UiCtx& ui, bool hovered) {
    const ScreenRect rect = view_rect;
    pointer_position = hovered ? hover_in_view() : std::nullopt;
    // The view widget took this frame's press (nothing over the board caught it).
    const bool taken = ImGui::IsItemActivated() || ImGui::IsItemActive();
    auto finite = [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); };

    // Clicks and the area drag from the events in order, so that a slow frame holding a press, moves
    // and the release still sees how far the pointer travelled.
    const bool area_tool = board_tools.area_drag.state != AreaDrag::State::Off;
    for (const ui::InputEvent& e : ui.input().events) {
        using Kind = ui::InputEvent::Kind;
        if (e.kind == Kind::MouseMove) {
            const Vec2 p{e.x, e.y};
            board_event_pointer_ = p;
            for (PointerPress& b : board_presses_)
                if (b.down) {
                    const float dx = p.x - b.at.x, dy = p.y - b.at.y;
                    b.travel2 = std::max(b.travel2, dx * dx + dy * dy);
                }
        } else if (e.kind == Kind::MouseLeave) {
            board_event_pointer_.reset();
        } else if (e.kind == Kind::Focus && !e.down) {
            board_presses_ = {};
        } else if (e.kind == Kind::MouseButton && (e.button == 0 || e.button == 1)) {
            PointerPress& b = board_presses_[std::size_t(e.button)];
            const std::optional<Vec2> at = board_event_pointer_;
            if (e.down) {
                b = {};
                if (!at || !finite(*at) || !taken || !rect_contains(rect, *at)) continue;
                b = {true, *at, 0.0f};
                if (e.button == 0 && board_tools.area_drag.state != AreaDrag::State::Off) {
                    if (open_design) {
                        const auto nm = pointer_to_nm(design_view.pose, rect, *at,
                                                      {open_design->origin.x, open_design->origin.y});
                        board_tools.area_drag = {AreaDrag::State::Dragging, nm[0], nm[1]};
                    } else {
                        board_tools.area_drag.state = AreaDrag::State::Armed;
                    }
                }
                continue;
            }
            if (!b.down) continue;
            const bool click = b.travel2 < kClickTravel * kClickTravel;
            b.down = false;
            if (!at || !finite(*at)) continue;
            if (e.button == 0 && board_tools.area_drag.state == AreaDrag::State::Dragging && open_design) {
                const auto end = pointer_to_nm(design_view.pose, rect, *at,
                                               {open_design->origin.x, open_design->origin.y});
                const review::ReviewPoint lo{std::min(board_tools.area_drag.start_x, end[0]),
                                             std::min(board_tools.area_drag.start_y, end[1])};
                const review::ReviewPoint hi{std::max(board_tools.area_drag.start_x, end[0]),
                                             std::max(board_tools.area_drag.start_y, end[1])};
                board_tools.area_drag = {};
                if (lo.x != hi.x && lo.y != hi.y) {
                    std::optional<std::string> layer;
                    if (design_view.current_layer < open_design->design.layer_styles.size())
                        layer = open_design->design.layer_styles[design_view.current_layer].name;
                    std::string label = "Area on " + layer.value_or("");
                    place_pending_comment(review::Anchor{review::AreaAnchor{lo, hi, std::move(layer)}},
                                          std::move(label), *at);
                }
            } else if (click && e.button == 0 && !area_tool) {
                board_primary_click(*at, e.mods);
            } else if (click && e.button == 1) {
                board_secondary_click(*at);
            }
        }
    }

    // Tab and Shift+Tab step through the routes while trace length is on.
    if (board_tools.trace.on) {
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
            board_tools.trace.route_index = step_route_index(board_tools.trace.route_index,
                                                             board_tools.trace.routes.size(), forward, back);
        }
    }
    copy_view_shortcut(ui);
}

void App::board_primary_click(Vec2 pos, const ui::Modifiers& mods) {
    const ImGuiIO& io = ImGui::GetIO();
    const ScreenRect rect = view_rect;
    const bool compared = on_compared_side(pos.x);
    if (board_tools.point_comment_armed && open_design) {
        const auto at =
            pointer_to_nm(design_view.pose, rect, pos, {open_design->origin.x, open_design->origin.y});
        std::optional<FeatureHit> hit = pick_feature(rect, pos);
        if (compared) hit.reset();
        auto [anchor, label] = anchor_at_point(at, hit);
        place_pending_comment(std::move(anchor), std::move(label), pos);
    } else if (board_tools.trace.on) {
        const auto pad = route_pad_at_pointer(rect, pos);
        if (!pad) {
            board_tools.trace.error = "Click a pad (on a copper layer that is shown)";
        } else if (board_tools.trace.pad_a && !board_tools.trace.pad_b && *pad != *board_tools.trace.pad_a &&
                   compared == board_tools.trace.on_compared) {
            board_tools.trace.pad_b = *pad;
            board_tools.trace.route_index = 0;
            if (const engine::OpenDesign* d = side_design(compared)) {
                auto r =
                    design::measure_route(d->design, *board_tools.trace.pad_a, *pad, design::kRoutesWanted);
                if (r) {
                    board_tools.trace.routes = std::move(r).value();
                    board_tools.trace.error.reset();
                } else {
                    board_tools.trace.routes.clear();
                    board_tools.trace.error = std::move(r).error();
                }
            }
        } else {
            board_tools.trace.reset_pads();
            board_tools.trace.pad_a = *pad;
            board_tools.trace.on_compared = compared;
        }
    } else if (board_tools.measure.measuring) {
        const SnapPoint s = snap_point(rect, pos, !(mods.shift || io.KeyShift));
        const Vec2 point{s.x, s.y};
        if (!board_tools.measure.start) {
            board_tools.measure.start = point;
            board_tools.measure.start_compared = compared;
            board_tools.measure.finished.reset();
        } else if (board_tools.measure.start_compared == compared) {
            board_tools.measure.finished = {{*board_tools.measure.start, point}};
            board_tools.measure.start.reset();
            board_tools.measure.start_compared = false;
        }
    } else {
        selected_measurement = measurement_at_pointer(rect, pos);
        if (!selected_measurement) click_select(rect, mods.ctrl || ctrl_down_ || io.KeyCtrl, pos);
    }
}

void App::board_secondary_click(Vec2 pos) {
    const ScreenRect rect = view_rect;
    ContextMenuTarget t;
    t.screen = pos;
    if (open_design) {
        const bool compared = on_compared_side(pos.x);
        const engine::OpenDesign* d = side_design(compared);
        t.kind = ContextMenuTarget::Kind::Nothing;
        t.compared = compared;
        t.board = pointer_to_nm(design_view.pose, rect, pos, {open_design->origin.x, open_design->origin.y});
        t.hit = pick_feature(rect, pos);
        if (t.hit && d) {
            t.kind = ContextMenuTarget::Kind::Feature;
            if (auto net = d->design.net_at_feature(t.hit->x, t.hit->y, t.hit->layer, t.hit->shape)) {
                const auto& names = d->design.net_tables.net_names;
                t.net = {*net, *net < names.size() ? std::optional<std::string>(names[*net]) : std::nullopt};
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
    board_tools.context_target = std::move(t);
}

void App::board_tool_overlays(ui::UiCtx& ui) {
    const ScreenRect r = view_rect;
    ImGuiPainter painter(ui, ImGui::GetWindowDrawList());
    ClipGuard clip(painter, r);
    ImGuiMouseCursor cursor = ImGui::GetMouseCursor();
    if (board_tools.trace.on) {
        paint_trace_overlay(painter, r, pointer_position);
        if (pointer_position) cursor = kCrosshairCursor;
    }
    if (board_tools.point_comment_armed && pointer_position) cursor = kCrosshairCursor;
    if (pointer_position && prefs.crosshair != Crosshair::None) {
        for (const auto& l : crosshair_lines(r, *pointer_position, prefs.crosshair == Crosshair::Full))
            painter.line(l[0], l[1], 1.0f, ui::Rgba{170, 170, 170, 170});
        if (cursor == ImGuiMouseCursor_Arrow || cursor == kCrosshairCursor) cursor = ImGuiMouseCursor_None;
    }
    if (pointer_position) ImGui::SetMouseCursor(cursor);
}

} // namespace tarvek::app
