#pragma once
// The rows of the top bar's four menus: which rows exist and react (made afresh every frame from the
// command table and the state they read), `menu_item`, the one row widget, and the View menu's
// switches. A clicked row runs its command (App::menu_action).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/prefs.h"
#include "app/view_setup.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// The top bar's menus.
enum class MenuId : std::uint8_t { File, View, Review, Help };
// One clickable row of a menu: the command it runs, icon glyph (may be empty), label, shortcut text (may
// be empty).
struct MenuRow {
    std::string_view id;
    std::string icon, label, shortcut;
    bool enabled = true;
    bool separator_before = false;
};

// One menu row: "{icon}  {label}" (the label alone without an icon), the shortcut text right-aligned in
// the muted colour, faded and inert when disabled. True for a primary click on it in this frame.
bool menu_item(ui::UiCtx& ui, std::string_view icon, std::string_view label, std::string_view shortcut,
               bool enabled);

// What the rows read of the state: a design is open, a revision is compared, the design has a 3D model,
// the layer focus, the see-through fills, the crosshair, the 3D view shows.
struct MenuState {
    bool open = false;
    bool comparing = false;
    bool has_model = false;
    LayerFocus layer_focus = LayerFocus::Normal;
    bool see_through = false;
    Crosshair crosshair = Crosshair::None;
    bool three_d_on = false;
};
// The rows of one menu as they show now, from the command table (the View menu's switches and choices
// are drawn apart).
std::vector<MenuRow> menu_rows(MenuId menu, const MenuState& state);
// The View menu's switches (panels, reader messages), theme and palette; true when the palette changed.
bool view_menu_switches(ui::UiCtx& ui, Prefs& prefs, bool& messages_open);
// One menu's body from its rows (the View menu's switches between its copy and colour rows); the command
// of the row clicked, "view.restore_colours" when another palette was chosen.
std::optional<std::string_view> menu_body(ui::UiCtx& ui, const std::vector<MenuRow>& rows, Prefs& prefs,
                                          bool& messages_open);

} // namespace tarvek::app
