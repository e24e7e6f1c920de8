#pragma once
// The top bar: its row (logo, sidebar toggle, the four menus, the view switch, the step chooser, and from
// the right end the comments and theme toggles, the saved mark and the project title), and its menu
// buttons (a title that opens its menu below the bar, with the usual menu-bar behaviour: while one menu
// is open, pointing at another title opens that one instead). The row draws from what it is handed and
// reports what was clicked; the App acts on it.

#include <optional>
#include <string>
#include <string_view>

#include "app/chrome/menus.h"
#include "app/panels/central_panel.h"
#include "app/prefs.h"
#include "engine/open_design.h"
#include "ui/theme.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

inline constexpr float kTopBarHeight = 46.0f;

// What the row reads: the open design (none: the welcome screen's bar), what the menus' rows read, and
// whether a dialog is open (an open menu then leaves Escape to it).
struct TopBarState {
    const engine::OpenDesign* open = nullptr;
    MenuState menus;
    bool dialog_open = false;
};
// What the row changes at once: the panel toggles and the View menu's switches (prefs, the reader
// messages), the view switch (the central view).
struct TopBarRecords {
    Prefs& prefs;
    bool& messages_open;
    CentralView& central_view;
};
// What was clicked that the App carries out.
struct TopBarClicks {
    // The command of the menu row, the theme toggle ("shell.theme") or the project title ("file.rename")
    std::optional<std::string_view> command;
    std::optional<std::string> step; // the step chosen in the step chooser
};
// One frame of the bar's row, laid out inside the bar's window.
TopBarClicks top_bar_row(ui::UiCtx& ui, const TopBarState& state, TopBarRecords records);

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
