// The App's commands: the one dispatcher of palette rows and command ids (run_command), the keyboard
// shortcuts (the Ctrl shortcuts, which work everywhere, and the view keys, which work only while the
// board or 3D view has the keyboard to itself), and the scripted view steps of an embedding host with
// the status snapshot it reads. They reach every record, so they are the hub's.

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/chrome/top_bar.h"
#include "app/commands/steps.h"
#include "base/text.h"
#include "ui/theme.h"
#include "update/state.h"

namespace tarvek::app {

namespace {

using ui::Key;

bool no_modifier(const ui::Modifiers& m) {
    return !m.ctrl && !m.shift && !m.alt && !m.super;
}

// Whether a text field has the keyboard (this frame's or the last frame's).
bool text_field_active() {
    const ImGuiContext& g = *GImGui;
    return ImGui::GetIO().WantTextInput || (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID);
}

} // namespace

// [SECTION] Running a palette row or a command id

void App::run_command(ui::UiCtx& ui, const PaletteItem& item) {
    if (const auto* layer = std::get_if<palette_item::Layer>(&item)) {
        design_view.current_layer = layer->index;
        if (layer->index < design_view.layer_displays.size())
            design_view.layer_displays[layer->index].visible = true;
        design_view.central_view = CentralView::Board;
        return;
    }
    if (const auto* c = std::get_if<palette_item::Component>(&item)) {
        select_components({std::uint64_t(c->index)});
        return;
    }
    if (const auto* net = std::get_if<palette_item::Net>(&item)) {
        highlight_net(false, net->index);
        // Framed even while a table is shown: the zoom shows the board.
        if (const NetSelection* sel = picks.selection.net(); sel && sel->index == net->index)
            zoom_to_box(sel->box);
        return;
    }
    if (const auto* comment = std::get_if<palette_item::Comment>(&item)) {
        select_comment(comment->id, true);
        return;
    }
    const std::string_view id = std::get<palette_item::Command>(item).id;
    if (id == "view.3d") {
        toggle_3d_view(ui);
    } else if (id == "view.fit") {
        design_view.fit_requested = true;
        design_view.central_view = CentralView::Board;
    } else if (id == "file.open") {
        open_dialog(ui, false);
    } else if (id == "file.save") {
        save_project_dialog(ui, false);
    } else if (id == "file.save_as") {
        save_project_dialog(ui, true);
    } else if (id == "file.add_model") {
        add_model_dialog(ui);
    } else if (id == "file.remove_model") {
        remove_model(ui);
    } else if (id == "review.add_comment") {
        start_point_comment();
    } else if (id == "review.add_area_comment") {
        start_area_comment();
    } else if (id == "review.export_viewer") {
        export_viewer_dialog(ui);
    } else if (id == "tools.measure") {
        toggle_measure_mode();
    } else if (id == "view.layer_mode") {
        design_view.layer_focus = cycle_three(design_view.layer_focus);
    } else if (id == "view.fill_style") {
        design_view.fills.style = cycle_three(design_view.fills.style);
    } else if (id == "view.see_through_fills") {
        design_view.fills.see_through = !design_view.fills.see_through;
    } else if (id == "view.crosshair") {
        prefs.crosshair = cycle_three(prefs.crosshair);
    } else if (id == "shell.copy") {
        request_view_picture();
    } else if (id == "shell.bom") {
        design_view.central_view = CentralView::Bom;
    } else if (id == "shell.stackup") {
        design_view.central_view = CentralView::Stackup;
    } else if (id == "shell.board") {
        design_view.central_view = CentralView::Board;
    } else if (id == "shell.units") {
        prefs.units = prefs.units == Units::Mm ? Units::Mil : Units::Mm;
    } else if (id == "shell.comments") {
        prefs.comments_open = !prefs.comments_open;
    } else if (id == "shell.sidebar") {
        prefs.sidebar_open = !prefs.sidebar_open;
    } else if (id == "shell.name") {
        name_input = prefs.author;
        dialog = Dialog::author(AfterName::Nothing);
    } else if (id == "shell.theme") {
        toggle_theme(ui);
    } else if (id == "shell.updates") {
        update::start_check(update_state, prefs.updates, true);
        dialog = DialogKind::About; // shows the check's progress and result
        about_after_check = true;   // or that there is nothing to check with
    } else if (id == "shell.shortcuts") {
        dialog = DialogKind::Shortcuts;
    }
}

// [SECTION] Keyboard shortcuts

std::vector<ui::InputEvent> App::key_presses(ui::UiCtx& ui) {
    // A press of a key already held is the platform's repeat.
    std::vector<ui::InputEvent> pressed;
    for (const ui::InputEvent& e : ui.input().events) {
        if (e.kind == ui::InputEvent::Kind::Focus && !e.down) keys_held_.reset();
        if (e.kind != ui::InputEvent::Kind::Key) continue;
        const auto k = std::size_t(e.key);
        if (k == 0 || k >= keys_held_.size()) continue;
        if (!e.down) {
            keys_held_.reset(k);
            continue;
        }
        if (keys_held_.test(k)) continue;
        keys_held_.set(k);
        pressed.push_back(e);
    }
    return pressed;
}

void App::shortcuts(ui::UiCtx& ui) {
    const std::vector<ui::InputEvent> pressed = key_presses(ui);
    if (pressed.empty()) return;

    for (const ui::InputEvent& e : pressed) {
        if (!e.mods.ctrl) continue;
        if (e.key == Key::K) {
            const bool open = !palette_state.palette_open;
            palette_state = CommandPalette{};
            palette_state.palette_open = open;
        } else if (e.key == Key::O) {
            open_dialog(ui, false);
        } else if (e.key == Key::S && open_design) {
            save_project_dialog(ui, e.mods.shift);
        }
    }

    // The comment editor's field may take the keyboard only in its next frame; its keys are its own.
    // Nor do they act on the board behind an open menu.
    if (text_field_active() || comment_editor_open_ || !open_design || dialog || palette_state.palette_open ||
        any_bar_menu_open())
        return;
    for (const ui::InputEvent& e : pressed) {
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

void App::zoom_key(float factor) {
    // The board point under the focus point stays where it is.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const Vec2 c = view_rect.centre();
    Vec2 focus = c;
    if (ImGui::IsMousePosValid(&mouse) && mouse.x >= view_rect.min_x && mouse.x <= view_rect.max_x &&
        mouse.y >= view_rect.min_y && mouse.y <= view_rect.max_y)
        focus = {mouse.x, mouse.y};
    const Vec2 d{focus.x - c.x, focus.y - c.y};
    if (factor == 0.0f) { // Home: the focus point becomes the centre
        design_view.pose.centre.x += design_view.pose.scale * d.x;
        design_view.pose.centre.y -= design_view.pose.scale * d.y;
        return;
    }
    const float old = design_view.pose.scale;
    const float now = std::clamp(old / factor, kMinScale, kMaxScale);
    const float delta = old - now;
    design_view.pose.centre.x += delta * d.x;
    design_view.pose.centre.y -= delta * d.y;
    design_view.pose.scale = now;
}

void App::step_layer(int direction) {
    const auto n = std::int64_t(design_view.layer_displays.size());
    if (n == 0) return;
    const auto current = std::int64_t(design_view.current_layer % std::size_t(n));
    // The current layer itself is tried last, so with no other layer visible nothing changes.
    for (std::int64_t k = 1; k <= n; ++k) {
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
    case Key::Num1:
        if (plain) o.net_labels = !o.net_labels;
        break;
    case Key::N:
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
        if (board_tools.selected_comment) {
            edit_review(ui, engine::edit::RemoveComment{*board_tools.selected_comment});
            board_tools.selected_comment.reset();
        }
        break;
    case Key::K:
        if (!plain) break;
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
        if (board_tools.point_comment_armed)
            board_tools.point_comment_armed = false;
        else
            start_point_comment();
        break;
    case Key::S:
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
        board_tools.measure.start.reset();
        board_tools.measure.finished.reset();
        board_tools.measure.measuring = false;
    }
}

// [SECTION] Scripted steps and the status snapshot

void App::scripted_steps(ui::UiCtx& ui) {
    std::vector<Step> batch;
    const bool taken = jobs->with_host([&](HostEntry& host) {
        if (host.steps.empty()) return;
        batch.reserve(std::max<std::size_t>(4, host.steps.size()));
        for (Step& s : host.steps)
            batch.push_back(std::move(s));
        host.steps.clear();
    });
    if (!taken || batch.empty()) return;
    std::optional<std::string> outcome;
    for (const Step& s : batch) {
        std::optional<std::string> failure =
            open_design ? run_step(ui, s) : std::optional<std::string>("no design is open");
        if (failure) {
            outcome = std::move(failure);
        } else {
            ui.request_repaint();
        }
    }
    if (outcome) jobs->with_host([&](HostEntry& host) { host.status.error = std::move(outcome); });
}

std::optional<std::string> App::run_step(ui::UiCtx& ui, const Step& step) {
    const design::Design& d = open_design->design;
    if (std::holds_alternative<step::Fit>(step)) {
        run_command(ui, command_item("view.fit"));
    } else if (const auto* v = std::get_if<step::View>(&step)) {
        const double x = v->center[0], y = v->center[1], s = v->mm_per_pt;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(s) || s <= 0.0)
            return "view: not a centre and scale";
        auto to_nm = [](double mm) { return std::int64_t(std::llround(std::clamp(mm * 1e6, -1e15, 1e15))); };
        design_view.pose.centre = {float(double(to_nm(x) - open_design->origin.x) / 1e6),
                                   float(double(to_nm(y) - open_design->origin.y) / 1e6)};
        design_view.pose.scale = std::clamp(float(s), kMinScale, kMaxScale);
        design_view.fit_requested = false;
        design_view.central_view = CentralView::Board;
    } else if (const auto* n = std::get_if<step::SelectNet>(&step)) {
        const auto& names = d.net_tables.net_names;
        const auto it = std::find_if(names.begin(), names.end(),
                                     [&](const std::string& name) { return eq_ignore_case(name, n->name); });
        if (it == names.end()) return fmt::format("no net {}", n->name);
        highlight_net(false, std::uint32_t(it - names.begin()));
    } else if (std::holds_alternative<step::Clear>(step)) {
        picks.selection.clear();
    } else if (const auto* l = std::get_if<step::Layer>(&step)) {
        const auto& layers = d.layer_styles;
        const auto it = std::find_if(layers.begin(), layers.end(), [&](const design::LayerStyle& s) {
            return eq_ignore_case(s.name, l->name);
        });
        if (it == layers.end()) return fmt::format("no layer {}", l->name);
        run_command(ui, palette_item::Layer{std::size_t(it - layers.begin())});
    } else if (const auto* c = std::get_if<step::ShowComment>(&step)) {
        const auto& comments = open_design->review.comments;
        if (c->number == 0 || c->number > comments.size()) return fmt::format("no comment #{}", c->number);
        const review::Comment& comment = comments[c->number - 1];
        const std::optional<review::ViewSnapshot> view = comment.view;
        select_comment(comment.id, true);
        if (view) apply_view_snapshot(*view);
    } else if (const auto* sp = std::get_if<step::Split>(&step)) {
        if (!compare_view.comparison) return "no compare";
        if (std::isfinite(sp->at)) compare_view.compare_split = std::clamp(sp->at, 0.0f, 1.0f);
    } else if (const auto* sc = std::get_if<step::SelectChange>(&step)) {
        if (!compare_view.comparison) return "no compare";
        const std::optional<std::size_t> i = find_change(sc->name, sc->what);
        if (!i) return fmt::format("no change {}", sc->name);
        select_change(*i);
    } else if (const auto* t = std::get_if<step::ThreeD>(&step)) {
        const bool off = three_d_off(view_3d.three_d),
                   on = std::holds_alternative<three_d::On>(view_3d.three_d);
        if ((t->on && off) || (!t->on && on)) toggle_3d_view(ui);
    } else if (const auto* look = std::get_if<step::Look>(&step)) {
        if (std::holds_alternative<three_d::On>(view_3d.three_d)) start_camera_preset(ui, int(look->at));
    } else if (const auto* turn = std::get_if<step::Turn>(&step)) {
        if (std::holds_alternative<three_d::On>(view_3d.three_d) && std::isfinite(turn->degrees) &&
            view_3d.camera)
            view_3d.camera->yaw = std::fmod(view_3d.camera->yaw - turn->degrees * M_PI / 180.0, 2.0 * M_PI);
    }
    return std::nullopt;
}

std::optional<std::size_t> App::find_change(std::string_view name,
                                            const std::optional<std::string>& what) const {
    if (!compare_view.comparison) return std::nullopt;
    const auto& changes = compare_view.comparison->result.changes;
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (eq_ignore_case(changes[i].title, name) &&
            (!what || eq_ignore_case(design::change_subject_text(changes[i].subject), *what)))
            return i;
    return std::nullopt;
}

void App::publish_status(ui::UiCtx&) {
    bool wanted = false;
    if (!jobs->with_host([&](HostEntry& host) { wanted = host.status_wanted; }) || !wanted) return;
    StatusSnapshot s;
    s.ready = open_design && started;
    s.compare = compare_view.comparison.has_value();
    s.model = open_design && open_design->model.has_value();
    s.three_d = three_d_off(view_3d.three_d)                                ? ThreeDStatus::Off
                : std::holds_alternative<three_d::Turning>(view_3d.three_d) ? ThreeDStatus::Moving
                                                                            : ThreeDStatus::On;
    if (open_design) {
        const design::Design& d = open_design->design;
        s.comments = open_design->review.comments.size();
        if (design_view.current_layer < d.layer_styles.size())
            s.layer = d.layer_styles[design_view.current_layer].name;
        const board::BoundingBox box = d.extent();
        if (box.min_x <= box.max_x && box.min_y <= box.max_y)
            s.extent = std::array<double, 4>{double(box.min_x) / 1e6, double(box.min_y) / 1e6,
                                             double(box.max_x) / 1e6, double(box.max_y) / 1e6};
        const auto nm =
            board_mm_to_nm(design_view.pose.centre, {open_design->origin.x, open_design->origin.y});
        s.center = {double(nm[0]) / 1e6, double(nm[1]) / 1e6};
    }
    s.mm_per_pt = design_view.pose.scale;
    s.view_rect = {view_rect.min_x, view_rect.min_y, view_rect.max_x, view_rect.max_y};
    jobs->with_host([&](HostEntry& host) {
        if (!host.status_wanted) return;
        s.waiting = host.steps.size();
        s.error = std::move(host.status.error);
        host.status = std::move(s);
    });
}

// [SECTION] Menus

void App::menu_body(ui::UiCtx& ui, MenuId menu) {
    if (const std::optional<MenuRowAction> clicked =
            app::menu_body(ui, menu_rows(menu), prefs, messages_open)) {
        menu_action(ui, *clicked);
        ui.request_repaint(); // the panels drawn before the click show its effect in the next frame
    }
}

MenuState App::menu_state() const {
    return MenuState{open_design != nullptr,
                     compare_view.comparison.has_value(),
                     open_design && open_design->model,
                     design_view.layer_focus,
                     design_view.fills.see_through,
                     prefs.crosshair,
                     three_d_on()};
}

void App::menu_action(ui::UiCtx& ui, MenuRowAction action) {
    switch (action) {
    case MenuRowAction::OpenFile:
        run_command_id(ui, "file.open");
        break;
    case MenuRowAction::OpenFolder:
        open_dialog(ui, true);
        break;
    case MenuRowAction::Save:
        run_command_id(ui, "file.save");
        break;
    case MenuRowAction::SaveAs:
        run_command_id(ui, "file.save_as");
        break;
    case MenuRowAction::Compare:
        open_dialog(ui, false, JobPurpose::Compare);
        break;
    case MenuRowAction::CompareFolder:
        open_dialog(ui, true, JobPurpose::Compare);
        break;
    case MenuRowAction::EndCompare:
        end_compare();
        // A selection made on the revision goes with it.
        if (picks.selection_on_compared) {
            picks.selection.clear();
            picks.selection_on_compared = false;
        }
        break;
    case MenuRowAction::AddModel:
        run_command_id(ui, "file.add_model");
        break;
    case MenuRowAction::RemoveModel:
        run_command_id(ui, "file.remove_model");
        break;
    case MenuRowAction::Rename:
        if (!open_design) break;
        name_input = open_design->name;
        dialog = DialogKind::RenameProject;
        break;
    case MenuRowAction::Preferences:
        dialog = DialogKind::Preferences;
        break;
    case MenuRowAction::AuthorName:
        run_command_id(ui, "shell.name");
        break;
    case MenuRowAction::Close:
        close_design(ui);
        break;
    case MenuRowAction::Exit:
        // As the window's own close button: the close guard asks first about unsaved changes.
        if (on_close_requested(ui)) ui.close_window();
        break;
    case MenuRowAction::Fit:
        run_command_id(ui, "view.fit");
        break;
    case MenuRowAction::LayerFocus:
        run_command_id(ui, "view.layer_mode");
        break;
    case MenuRowAction::SeeThrough:
        run_command_id(ui, "view.see_through_fills");
        break;
    case MenuRowAction::Crosshair:
        run_command_id(ui, "view.crosshair");
        break;
    case MenuRowAction::Toggle3d:
        run_command_id(ui, "view.3d");
        break;
    case MenuRowAction::CopyPicture:
        ImGui::CloseCurrentPopup();
        run_command_id(ui, "shell.copy");
        break;
    case MenuRowAction::RestoreColours:
        if (open_design) {
            const std::vector<Rgba> colours =
                default_layer_colours(prefs.palette, open_design->design.layer_styles);
            for (std::size_t i = 0; i < colours.size() && i < design_view.layer_displays.size(); ++i)
                design_view.layer_displays[i].color = colours[i];
            design_view.layers_dirty = true;
        }
        break;
    case MenuRowAction::AllLayersNormal:
        design_view.layer_focus = LayerFocus::Normal;
        break;
    case MenuRowAction::AddComment:
        run_command_id(ui, "review.add_comment");
        break;
    case MenuRowAction::AreaComment:
        run_command_id(ui, "review.add_area_comment");
        break;
    case MenuRowAction::Measure:
        run_command_id(ui, "tools.measure");
        break;
    case MenuRowAction::ExportViewer:
        run_command_id(ui, "review.export_viewer");
        break;
    case MenuRowAction::Palette:
        palette_state = CommandPalette{};
        palette_state.palette_open = true;
        break;
    case MenuRowAction::Shortcuts:
        run_command_id(ui, "shell.shortcuts");
        break;
    case MenuRowAction::CheckUpdates:
        run_command_id(ui, "shell.updates");
        break;
    case MenuRowAction::Licence:
        dialog = Dialog::legal(LegalPage::Eula);
        break;
    case MenuRowAction::About:
        dialog = DialogKind::About;
        break;
    }
}

} // namespace tarvek::app
