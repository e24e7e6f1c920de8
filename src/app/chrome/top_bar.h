#pragma once
// The top bar's menu buttons: a title that opens its menu below the bar, and the usual menu-bar
// behaviour (while one menu is open, pointing at another title opens that one instead).

#include <string_view>

#include "ui/theme.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

inline constexpr float kTopBarHeight = 46.0f;

// Draws one menu title in the bar's row; true while its menu is open this frame (the caller then draws
// the body and calls `end_bar_menu`). `any_open` tells whether one of the bar's menus was open.
bool begin_bar_menu(ui::UiCtx& ui, std::string_view title, bool any_open);
void end_bar_menu();

// A hover text under the pointer while `hovered`.
void hover_text(ui::UiCtx& ui, bool hovered, std::string_view text);

// The id of a menu's popup, by its title.
unsigned bar_menu_id(std::string_view title);
// One of the bar's menus is open (the view keys then leave the board alone).
bool any_bar_menu_open();

} // namespace tarvek::app
