#include "app/chrome/menus.h"

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/panels/layer_list.h"
#include "ui/brand.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace tarvek::app {

bool menu_item(ui::UiCtx&, std::string_view icon, std::string_view label, std::string_view shortcut,
               bool enabled) {
    const std::string text = icon.empty() ? std::string(label) : fmt::format("{}  {}", icon, label);
    const std::string keys(shortcut);
    return ImGui::MenuItem(text.c_str(), keys.empty() ? nullptr : keys.c_str(), false, enabled);
}

namespace {

// The next layer focus, as the row names it.
std::string_view next_focus_text(LayerFocus focus) {
    switch (focus) {
    case LayerFocus::Normal:
        return "Current layer, others grey";
    case LayerFocus::Monochrome:
        return "Current layer only";
    case LayerFocus::Single:
        break;
    }
    return "All layers";
}

std::string_view next_crosshair_text(Crosshair c) {
    switch (c) {
    case Crosshair::None:
        return "Small crosshair";
    case Crosshair::Small:
        return "Full-size crosshair";
    case Crosshair::Full:
        break;
    }
    return "No crosshair";
}

MenuRow row(MenuRowAction action, std::string_view icon, std::string label, std::string_view shortcut = {},
            bool enabled = true) {
    return MenuRow{action, std::string(icon), std::move(label), std::string(shortcut), enabled, false};
}

} // namespace

std::vector<MenuRow> App::menu_rows(MenuId menu) const {
    const bool open = open_design != nullptr;
    std::vector<MenuRow> rows;
    bool gap = false;
    auto add = [&](MenuRow r) {
        r.separator_before = std::exchange(gap, false);
        rows.push_back(std::move(r));
    };
    switch (menu) {
    case MenuId::File:
        add(row(MenuRowAction::OpenFile, "\uE247", "Open design or project…", command_shortcut("file.open")));
        add(row(MenuRowAction::OpenFolder, "\uE0DE", "Open ODB++ folder…"));
        gap = true;
        add(row(MenuRowAction::Save, "\uE151", "Save project", command_shortcut("file.save"), open));
        add(row(MenuRowAction::SaveAs, "", "Save project as…", command_shortcut("file.save_as"), open));
        add(row(MenuRowAction::Compare, "\uE0A1", "Compare with another revision…", {}, open));
        add(row(MenuRowAction::CompareFolder, "", "Compare with a folder…", {}, open));
        if (compare_view.comparison.has_value()) add(row(MenuRowAction::EndCompare, "\uE1B2", "End compare"));
        add(row(MenuRowAction::AddModel, "\uE065", "Add 3D model (STEP)…", {}, open));
        if (open && open_design->model) add(row(MenuRowAction::RemoveModel, "\uE1B2", "Remove 3D model"));
        add(row(MenuRowAction::Rename, "\uE1F9", "Rename project…", {}, open));
        gap = true;
        add(row(MenuRowAction::Preferences, "\uE158", "Preferences…"));
        add(row(MenuRowAction::AuthorName, "\uE052", "Your name for comments…"));
        gap = true;
        add(row(MenuRowAction::Close, "\uE1B2", "Close", {}, open));
        add(row(MenuRowAction::Exit, "", "Exit"));
        break;
    case MenuId::View:
        add(row(MenuRowAction::Fit, "\uE116", "Fit board", command_shortcut("view.fit"), open));
        add(row(MenuRowAction::LayerFocus, "\uE0A1",
                fmt::format("Layer focus: {}", next_focus_text(design_view.layer_focus)),
                command_shortcut("view.layer_mode"), open));
        add(row(MenuRowAction::SeeThrough, "\uE5A1",
                design_view.fills.see_through ? "Solid fills" : "See-through fills",
                command_shortcut("view.see_through_fills"), open));
        add(row(MenuRowAction::Crosshair, "\uE0B0", std::string(next_crosshair_text(prefs.crosshair)),
                command_shortcut("view.crosshair")));
        // The 3D row never offers what the 3D view would refuse.
        add(row(MenuRowAction::Toggle3d, "\uE065", three_d_on() ? "2D view" : "3D view",
                command_shortcut("view.3d"),
                open && open_design->model && !compare_view.comparison.has_value()));
        add(row(MenuRowAction::CopyPicture, "\uE0A2", "Copy as a picture…", command_shortcut("shell.copy"),
                open));
        // The switches, the theme and the palette follow (drawn apart), then these two.
        add(row(MenuRowAction::RestoreColours, "\uE14C", "Restore default colours", {}, open));
        if (design_view.layer_focus != LayerFocus::Normal)
            add(row(MenuRowAction::AllLayersNormal, "\uE0BE", "Show all layers normally"));
        break;
    case MenuId::Review:
        add(row(MenuRowAction::AddComment, "\uE411", "Add comment", command_shortcut("review.add_comment")));
        add(row(MenuRowAction::AreaComment, "\uE50E", "Comment on an area",
                command_shortcut("review.add_area_comment")));
        add(row(MenuRowAction::Measure, "\uE14F", "Measure distance", command_shortcut("tools.measure")));
        gap = true;
        add(row(MenuRowAction::ExportViewer, "\uE408", "Export interactive viewer…"));
        break;
    case MenuId::Help:
        add(row(MenuRowAction::Palette, "\uE155", "Command palette", "Ctrl+K"));
        add(row(MenuRowAction::Shortcuts, "\uE0FE", "Keyboard and mouse"));
        add(row(MenuRowAction::CheckUpdates, "\uE0B6", "Check for updates…"));
        add(row(MenuRowAction::Licence, "", "Licence agreement"));
        add(row(MenuRowAction::About, "", fmt::format("About {}", "Tarvek++")));
        break;
    }
    return rows;
}

void App::menu_body(ui::UiCtx& ui, MenuId menu) {
    const std::vector<MenuRow> rows = menu_rows(menu);
    std::optional<MenuRowAction> clicked;
    bool palette_changed = false;
    for (const MenuRow& r : rows) {
        // The View menu's switches and choices stand between its copy row and its colour rows.
        if (r.action == MenuRowAction::RestoreColours) palette_changed = view_menu_switches(ui);
        if (r.separator_before) ImGui::Separator();
        ImGui::PushID(int(r.action));
        if (menu_item(ui, r.icon, r.label, r.shortcut, r.enabled)) clicked = r.action;
        ImGui::PopID();
    }
    // Choosing another palette recolours the open design at once, as the restore row does.
    if (palette_changed) clicked = MenuRowAction::RestoreColours;
    if (clicked) {
        menu_action(ui, *clicked);
        ui.request_repaint(); // the panels drawn before the click show its effect in the next frame
    }
}

bool App::view_menu_switches(ui::UiCtx& ui) {
    ImGui::Separator();
    ImGui::Checkbox("Comments panel", &prefs.comments_open);
    ImGui::Checkbox("Sidebar", &prefs.sidebar_open);
    ImGui::Checkbox("Reader messages", &messages_open);
    ImGui::Separator();
    const float size = ui::font_size(12.0f);
    ImGui::PushFont(ui.font(ui::Family::Proportional, size));
    ImGui::TextUnformatted("Theme");
    ImGui::PopFont();
    const ThemeChoice theme = prefs.theme;
    int t = int(prefs.theme);
    ImGui::RadioButton("Light", &t, int(ThemeChoice::Light));
    ImGui::SameLine();
    ImGui::RadioButton("Dark", &t, int(ThemeChoice::Dark));
    ImGui::SameLine();
    ImGui::RadioButton("System", &t, int(ThemeChoice::System));
    prefs.theme = ThemeChoice(t);
    if (prefs.theme != theme) {
        apply_retro(ui);
        ui::set_theme_choice(ui, prefs.theme);
        ui.request_repaint();
    }
    ImGui::Separator();
    ImGui::PushFont(ui.font(ui::Family::Proportional, size));
    ImGui::TextUnformatted("Layer colours");
    ImGui::PopFont();
    const Palette palette = prefs.palette;
    int p = int(prefs.palette);
    ImGui::RadioButton("Soft", &p, int(Palette::Soft));
    ImGui::SameLine();
    ImGui::RadioButton("Classic", &p, int(Palette::Classic));
    prefs.palette = Palette(p);
    return prefs.palette != palette;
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

void App::close_design(ui::UiCtx& ui) {
    if (!open_design) return;
    // A first "Close" over unsaved changes only warns; the changes stay marked until saved or discarded.
    if (open_design->unsaved && !close_warned) {
        close_warned = true;
        toast.set(ui, "The review has unsaved changes: save it or close again to discard");
        return;
    }
    open_design.reset();
    reset_3d_view();
    design_view.layer_displays.clear();
    picks = Picks{};
    project_path.reset();
    document_path.reset();
    close_warned = false;
    // A step switch still running belongs to the closed design: its result must not open it again.
    if (pending_design && pending_design->purpose == JobPurpose::StepSwitch) pending_design.reset();
}

} // namespace tarvek::app
