#pragma once
// The rows of the top bar's four menus: `menu_item`, the one row widget, and the shortcut texts the rows
// show. Which rows exist and react is App::menu_rows (menus.cpp), decided afresh every frame.

#include <string_view>

#include "app/commands/commands.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// One menu row: "{icon}  {label}" (the label alone without an icon), the shortcut text right-aligned in
// the muted colour, faded and inert when disabled. True for a primary click on it in this frame.
bool menu_item(ui::UiCtx& ui, std::string_view icon, std::string_view label, std::string_view shortcut,
               bool enabled);

} // namespace tarvek::app
