/*
 * Builds each menu's rows from the command table and draws them with Dear ImGui. menu_rows filters
 * and orders the table's commands, resolving each label and enabled state against a MenuState.
 * menu_body draws those rows with menu_item and puts the View menu's switches in front of the
 * restore-colours row. It reports the id of the clicked row.
 */
#include "app/chrome/menus.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "app/commands/commands.h"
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
    // A null shortcut pointer draws no shortcut text; the item is never shown as checked.
    return ImGui::MenuItem(text.c_str(), keys.empty() ? nullptr : keys.c_str(), false, enabled);
}

namespace {

constexpr std::string_view kRestoreColours = "view.restore_colours";

} // namespace

std::vector<MenuRow> menu_rows(MenuId menu, const MenuState& s) {
    std::vector<const Command*> in_menu;
    for (const Command& c : command_rows())
        if (c.menu_row.menu == menu && (!c.menu_row.shown || c.menu_row.shown(s))) in_menu.push_back(&c);
    // stable_sort keeps the table's order among rows sharing one order value.
    std::stable_sort(in_menu.begin(), in_menu.end(), [](const Command* a, const Command* b) {
        return a->menu_row.order < b->menu_row.order;
    });
    std::vector<MenuRow> rows;
    rows.reserve(in_menu.size());
    for (const Command* c : in_menu) {
        const MenuPlace& m = c->menu_row;
        // Label precedence: the per-state function, then the menu's own label, then the command's
        // label.
        std::string label = m.label_for ? m.label_for(s) : std::string(m.label.empty() ? c->label : m.label);
        rows.push_back(MenuRow{c->id, m.no_icon ? std::string() : std::string(c->icon), std::move(label),
                               std::string(c->shortcut), !m.enabled || m.enabled(s), m.separator_before});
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
    // The radio buttons write into t; the choice is applied only when it differs from the theme
    // read before them.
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
    // Only a palette change is reported; a theme change is applied right here.
    return prefs.palette != palette;
}

std::optional<std::string_view> menu_body(ui::UiCtx& ui, const std::vector<MenuRow>& rows, Prefs& prefs,
                                          bool& messages_open) {
    std::optional<std::string_view> clicked;
    bool palette_changed = false;
    for (const MenuRow& r : rows) {
        // The View menu's switches and choices stand between its copy row and its colour rows.
        if (r.id == kRestoreColours) palette_changed = view_menu_switches(ui, prefs, messages_open);
        if (r.separator_before) ImGui::Separator();
        // The id range scopes each row's widgets by command id, so rows with equal labels stay
        // distinct.
        ImGui::PushID(r.id.data(), r.id.data() + r.id.size());
        if (menu_item(ui, r.icon, r.label, r.shortcut, r.enabled)) clicked = r.id;
        ImGui::PopID();
    }
    // Choosing another palette recolours the open design at once, as the restore row does.
    if (palette_changed) clicked = kRestoreColours;
    return clicked;
}

} // namespace tarvek::app
