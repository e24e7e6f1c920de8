#pragma once
// The modal dialog host's frame and the dialogs' bodies that have no file of their own: your name, the
// project name and the about box. The App opens the host around the open dialog and applies what the
// bodies report (app_dialogs.cpp).

#include <optional>
#include <string>

#include <imgui.h>

#include "app/dialogs/dialog.h"
#include "ui/widgets.h"
#include "update/state.h"

namespace tarvek::app {

// The host's window as begin_dialog_host left it, for end_dialog_host.
struct DialogHost {
    ImDrawList* backdrop = nullptr; // the backdrop's list, which gets the dialog's shadow
    ImVec2 pos, size;               // the dialog's window
    float rounding = 0.0f;
    ui::Shadow shadow;
};
// The backdrop (it takes the clicks that miss the dialog) and the dialog's framed window, centred;
// the dialog's body is drawn after it.
DialogHost begin_dialog_host(ui::UiCtx& ui, const Dialog& d);
// Ends the dialog's window and lays its shadow; true when Escape (unless a popup of the dialog's own is
// open, the press is then used up) or a press beside the dialog dismissed it.
bool end_dialog_host(ui::UiCtx& ui, const DialogHost& host);

// The Author and RenameProject dialogs' body, editing `name_input`: sets `close`; true when the name was
// confirmed (Save or Rename, or Enter while it may be saved).
bool name_dialog(ui::UiCtx& ui, const Dialog& d, std::string& name_input, bool& close);

// The about box's body; `after_check`: it was opened by "Check for updates…". What was asked for: a
// restart from the update line, or one of the legal pages.
struct AboutOutcome {
    bool restart = false;
    std::optional<LegalPage> page;
};
AboutOutcome about_box(ui::UiCtx& ui, bool after_check, update::UpdateState& update_state,
                       update::UpdatePrefs& updates, bool& close);

} // namespace tarvek::app
