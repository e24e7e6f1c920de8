#include "app/chrome/menus.h"

#include <fmt/format.h>
#include <imgui.h>

#include "app/panels/layer_list.h"
#include "ui/brand.h"
#include "ui/retro/retro.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"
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

std::vector<MenuRow> menu_rows(MenuId menu, const MenuState& s) {
    const bool open = s.open;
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
        if (s.comparing) add(row(MenuRowAction::EndCompare, "\uE1B2", "End compare"));
        add(row(MenuRowAction::AddModel, "\uE065", "Add 3D model (STEP)…", {}, open));
        if (open && s.has_model) add(row(MenuRowAction::RemoveModel, "\uE1B2", "Remove 3D model"));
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
                fmt::format("Layer focus: {}", next_focus_text(s.layer_focus)),
                command_shortcut("view.layer_mode"), open));
        add(row(MenuRowAction::SeeThrough, "\uE5A1", s.see_through ? "Solid fills" : "See-through fills",
                command_shortcut("view.see_through_fills"), open));
        add(row(MenuRowAction::Crosshair, "\uE0B0", std::string(next_crosshair_text(s.crosshair)),
                command_shortcut("view.crosshair")));
        // The 3D row never offers what the 3D view would refuse.
        add(row(MenuRowAction::Toggle3d, "\uE065", s.three_d_on ? "2D view" : "3D view",
                command_shortcut("view.3d"), open && s.has_model && !s.comparing));
        add(row(MenuRowAction::CopyPicture, "\uE0A2", "Copy as a picture…", command_shortcut("shell.copy"),
                open));
        // The switches, the theme and the palette follow (drawn apart), then these two.
        add(row(MenuRowAction::RestoreColours, "\uE14C", "Restore default colours", {}, open));
        if (s.layer_focus != LayerFocus::Normal)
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

bool view_menu_switches(ui::UiCtx& ui, Prefs& prefs, bool& messages_open) {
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
        ui::retro::set_retro(ui, prefs.retro);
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

std::optional<MenuRowAction> menu_body(ui::UiCtx& ui, const std::vector<MenuRow>& rows, Prefs& prefs,
                                       bool& messages_open) {
    std::optional<MenuRowAction> clicked;
    bool palette_changed = false;
    for (const MenuRow& r : rows) {
        // The View menu's switches and choices stand between its copy row and its colour rows.
        if (r.action == MenuRowAction::RestoreColours)
            palette_changed = view_menu_switches(ui, prefs, messages_open);
        if (r.separator_before) ImGui::Separator();
        ImGui::PushID(int(r.action));
        if (menu_item(ui, r.icon, r.label, r.shortcut, r.enabled)) clicked = r.action;
        ImGui::PopID();
    }
    // Choosing another palette recolours the open design at once, as the restore row does.
    if (palette_changed) clicked = MenuRowAction::RestoreColours;
    return clicked;
}

} // namespace tarvek::app
