// Keyboard shortcuts: the Ctrl shortcuts, which work everywhere, and the view keys, which work only
// while the board or 3D view has the keyboard to itself.

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "app/app.h"
#include "app/chrome/top_bar.h"

namespace tarvek::app {

namespace {

using ui::Key;

// True only when none of Ctrl, Shift, Alt or Super is held.
bool no_modifier(const ui::Modifiers& m) {
    return !m.ctrl && !m.shift && !m.alt && !m.super;
}

// Whether a text field has the keyboard (this frame's or the last frame's).
bool text_field_active() {
    const ImGuiContext& g = *GImGui;
    // WantTextInput reflects the last frame; the ActiveId test catches a text field that became
    // active in this one.
    return ImGui::GetIO().WantTextInput || (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID);
}

} // namespace

// Filters this frame's events down to fresh key presses. keys_held_ records which key codes are
// down across frames.
std::vector<ui::InputEvent> App::key_presses(ui::UiCtx& ui) {
    // A press of a key already held is the platform's repeat.
    std::vector<ui::InputEvent> pressed;
    for (const ui::InputEvent& e : ui.input().events) {
        // Losing window focus forgets every held key, so a key released while the window had no
        // focus doesn't block its next press.
        if (e.kind == ui::InputEvent::Kind::Focus && !e.down) keys_held_.reset();
        if (e.kind != ui::InputEvent::Kind::Key) continue;
        const auto k = std::size_t(e.key);
        // Key code 0 and codes beyond the size of keys_held_ are ignored.
        if (k == 0 || k >= keys_held_.size()) continue;
        if (!e.down) {
            keys_held_.reset(k);
            continue;
        }
        // A down event for a key already held is a repeat; only the first press passes.
        if (keys_held_.test(k)) continue;
        keys_held_.set(k);
        pressed.push_back(e);
    }
    return pressed;
}

// The Ctrl shortcuts run first and bypass the gate below, so Ctrl+K, Ctrl+O and Ctrl+S work while
// typing or with the palette open. The other presses then go to the board or 3D key handlers.
void App::shortcuts(ui::UiCtx& ui) {
    const std::vector<ui::InputEvent> pressed = key_presses(ui);
    if (pressed.empty()) return;

    for (const ui::InputEvent& e : pressed) {
        if (!e.mods.ctrl) continue;
        if (e.key == Key::K) {
            const bool open = !palette_state.palette_open;
            // Replacing the whole state means a reopened palette starts with an empty query on the
            // first row.
            palette_state = CommandPalette{};
            palette_state.palette_open = open;
        } else if (e.key == Key::O) {
            open_dialog(ui, false);
        } else if (e.key == Key::S && open_design) {
            // Ctrl+Shift+S is save-as; both need an open design.
            save_project_dialog(ui, e.mods.shift);
        }
    }

    // The comment editor's field may take the keyboard only in its next frame; its keys are its own.
    // Nor do they act on the board behind an open menu.
    if (text_field_active() || comment_editor_open_ || !open_design || dialog || palette_state.palette_open ||
        any_bar_menu_open())
        return;
    for (const ui::InputEvent& e : pressed) {
        // The view mode is checked for each press, so a D that leaves 3D sends the next press in
        // the same frame to the board keys.
        if (three_d_off(view_3d.three_d))
            view_keys(ui, e);
        else
            view_keys_3d(ui, e);
    }
}

void App::view_keys_3d(ui::UiCtx& ui, const ui::InputEvent& e) {
    if ((e.key == Key::Escape || e.key == Key::D) && no_modifier(e.mods)) {
        toggle_3d_view(ui);
    } else if (e.key == Key::B && e.mods.ctrl) {
        design_view.fit_requested = true;
    }
}

// Zooms by factor about the mouse when it is inside view_rect, otherwise about the view's centre.
// pose.scale acts as board units per screen pixel, so the board point under the focus is centre +
// scale * d, with y flipped. Keeping that point fixed needs centre' = centre + (old - now) * d.
// For example, scale 3 and factor 1.5 give scale 2, and the centre moves by 1 * d.
void App::zoom_key(float factor) {
    // The board point under the focus point stays where it is.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const Vec2 c = view_rect.centre();
    Vec2 focus = c;
    if (ImGui::IsMousePosValid(&mouse) && mouse.x >= view_rect.min_x && mouse.x <= view_rect.max_x &&
        mouse.y >= view_rect.min_y && mouse.y <= view_rect.max_y)
        focus = {mouse.x, mouse.y};
    const Vec2 d{focus.x - c.x, focus.y - c.y};
    // Factor 0 pans instead of zooming.
    if (factor == 0.0f) { // Home: the focus point becomes the centre
        design_view.pose.centre.x += design_view.pose.scale * d.x;
        design_view.pose.centre.y -= design_view.pose.scale * d.y;
        return;
    }
    const float old = design_view.pose.scale;
    // At a limit the clamp makes delta 0, so the centre doesn't move either.
    const float now = std::clamp(old / factor, kMinScale, kMaxScale);
    const float delta = old - now;
    design_view.pose.centre.x += delta * d.x;
    design_view.pose.centre.y -= delta * d.y;
    design_view.pose.scale = now;
}

// Moves the current layer to the next visible layer in the given direction, wrapping around the
// ends.
void App::step_layer(int direction) {
    const auto n = std::int64_t(design_view.layer_displays.size());
    if (n == 0) return;
    // The modulo first brings an out-of-range current_layer back into range.
    const auto current = std::int64_t(design_view.current_layer % std::size_t(n));
    // The current layer itself is tried last, so with no other layer visible nothing changes.
    for (std::int64_t k = 1; k <= n; ++k) {
        // Adding n undoes C++'s negative remainder: with n = 4, current 0, direction -1 and k = 1,
        // the result is ((-1 % 4) + 4) % 4 = 3.
        const std::int64_t i = ((current + direction * k) % n + n) % n;
        if (design_view.layer_displays[std::size_t(i)].visible) {
            design_view.current_layer = std::size_t(i);
            return;
        }
    }
}

void App::view_keys(ui::UiCtx& ui, const ui::InputEvent& e) {
    const ui::Modifiers& m = e.mods;
    const bool plain = no_modifier(m);
    Overlays& o = prefs.overlays;
    switch (e.key) {
    case Key::Home:
        zoom_key(0.0f);
        break;
    case Key::PageUp:
        zoom_key(1.5f);
        break;
    case Key::PageDown:
        // 0.6666667 is about 1 / 1.5, so PageDown after PageUp returns close to the same scale
        // unless the clamp intervened.
        zoom_key(0.6666667f);
        break;
    case Key::Minus:
    case Key::KeypadSubtract:
        step_layer(-1);
        break;
    case Key::Equal:
    case Key::KeypadAdd:
        step_layer(1);
        break;
    // The digit keys act only with no modifier held.
    case Key::Num1:
        if (plain) o.net_labels = !o.net_labels;
        break;
    case Key::N:
        // N also toggles net labels and allows Shift or Alt, but not Ctrl.
        if (!m.ctrl) o.net_labels = !o.net_labels;
        break;
    case Key::Num2:
        if (plain) o.pin_numbers = !o.pin_numbers;
        break;
    case Key::Num3:
        if (plain) o.designators = !o.designators;
        break;
    case Key::Num4:
        if (plain) o.centers = !o.centers;
        break;
    case Key::Num5:
        if (plain) o.pin1 = cycle_three(o.pin1);
        break;
    case Key::B:
        if (m.ctrl) design_view.fit_requested = true;
        break;
    case Key::D:
        if (plain) toggle_3d_view(ui);
        break;
    case Key::H:
        if (plain) design_view.fills.style = cycle_three(design_view.fills.style);
        break;
    case Key::Escape:
        escape_board();
        break;
    case Key::Delete:
        // Delete removes the selected comment through edit_review and then drops the selection.
        if (board_tools.selected_comment) {
            edit_review(ui, engine::edit::RemoveComment{*board_tools.selected_comment});
            board_tools.selected_comment.reset();
        }
        break;
    case Key::K:
        if (!plain) break;
        // K keeps the trace measurement when route_index points at a route, otherwise a finished
        // measurement.
        if (board_tools.trace.route_index < board_tools.trace.routes.size())
            keep_trace_measurement(ui);
        else if (board_tools.measure.finished)
            keep_measurement(ui);
        break;
    case Key::L:
        if (plain) toggle_trace_length_mode();
        break;
    case Key::M:
        if (!m.shift && !m.alt) {
            // M leaves trace mode before toggling measure mode; Shift and Alt block it, but Ctrl
            // does not.
            board_tools.trace.reset_pads();
            board_tools.trace.on = false;
            toggle_measure_mode();
        }
        break;
    case Key::O:
        if (plain) design_view.fills.see_through = !design_view.fills.see_through;
        break;
    case Key::Q:
        if (!plain) break;
        // Q and W each toggle: they cancel an armed point comment or an area drag in progress, or
        // else start one.
        if (board_tools.point_comment_armed)
            board_tools.point_comment_armed = false;
        else
            start_point_comment();
        break;
    case Key::S:
        // Shift+S without Ctrl steps the layer focus.
        if (m.shift && !m.ctrl) design_view.layer_focus = cycle_three(design_view.layer_focus);
        break;
    case Key::U:
        if (plain) prefs.units = prefs.units == Units::Mm ? Units::Mil : Units::Mm;
        break;
    case Key::W:
        if (!plain) break;
        if (board_tools.area_drag.state != AreaDrag::State::Off)
            board_tools.area_drag = {};
        else
            start_area_comment();
        break;
    case Key::X:
        if (plain) prefs.crosshair = cycle_three(prefs.crosshair);
        break;
    default:
        break;
    }
}

// Escape on the board: the first of these that applies.
void App::escape_board() {
    // When close_board_popups returns true, Escape ends there.
    if (close_board_popups()) {
    } else if (board_tools.area_drag.state != AreaDrag::State::Off) {
        board_tools.area_drag = {};
    } else if (board_tools.point_comment_armed) {
        board_tools.point_comment_armed = false;
    } else if (board_tools.trace.on) {
        board_tools.trace.reset_pads();
        board_tools.trace.on = false;
    } else if (!board_tools.measure.measuring && !board_tools.measure.finished) {
        if (!picks.selection.none()) {
            picks.selection.clear();
        } else if (compare_view.comparison && compare_view.comparison->selected) {
            compare_view.comparison->selected.reset();
        } else {
            board_tools.selected_comment.reset();
            selected_measurement.reset();
        }
    } else {
        // Otherwise Escape drops the measurement's start and result and stops measuring.
        board_tools.measure.start.reset();
        board_tools.measure.finished.reset();
        board_tools.measure.measuring = false;
    }
}

} // namespace tarvek::app
