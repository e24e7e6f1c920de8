// The App's dialogs: the modal host around the open dialog, the dispatch to each dialog's body, and
// what their answers do (a name, a restart, the close question before something replaces the review).

#include <imgui.h>

#include "app/app.h"
#include "app/dialogs/dialog_window.h"
#include "app/dialogs/preferences.h"
#include "app/dialogs/widgets.h"
#include "base/text.h"
#include "ui/dialogs.h"

namespace tarvek::app {

void App::dialog_host(ui::UiCtx& ui) {
    const Dialog d = *dialog;
    const DialogHost host = begin_dialog_host(ui, d);
    bool close = false;
    std::optional<Dialog> next;
    dialog_window(ui, d, close, next);
    const bool dismissed = end_dialog_host(ui, host);

    // The dialog may have been replaced while it drew (an opener inside it): leave that one alone.
    if (!dialog || !(*dialog == d)) return;
    if (close || dismissed) dialog.reset();
    if (next) dialog = *next;
    // What a dialog was opened for ends with it: a comment waiting for a name is dropped, and so is a
    // design waiting to replace the open one (Escape, a click beside the question).
    const bool gone = !(dialog && dialog->kind == d.kind);
    if (gone && d.kind == DialogKind::Author) post_after_author = false;
    if (gone && d.kind == DialogKind::About) about_after_check = false;
    if (gone && d.kind == DialogKind::ConfirmOpen) drop_held_open();
}

// [SECTION] Dispatch

namespace {

// The close question before something replaces the review: Save goes on once the project is saved (a
// save that fails or is cancelled keeps the review; its toast tells why), Don't save goes on at once,
// Cancel only closes the question. Returns the answer (kSaveDecisionNone while none is given).
template <class GoOn> std::uint8_t save_changes_question(App& app, ui::UiCtx& ui, bool& close, GoOn go_on) {
    const std::uint8_t answer =
        ui::save_changes_dialog(ui, "The review has changes that are not saved in a project.");
    if (answer == ui::kSaveDecisionNone) return answer;
    close = true;
    if (answer == ui::kSaveDecisionDiscard ||
        (answer == ui::kSaveDecisionSave && app.save_project_dialog(ui, false)))
        go_on();
    return answer;
}

} // namespace

void App::dialog_window(ui::UiCtx& ui, const Dialog& d, bool& close, std::optional<Dialog>& next) {
    ImGui::PushID(dialog_debug_text(d).c_str());
    switch (d.kind) {
    case DialogKind::Author:
    case DialogKind::RenameProject:
        name_dialog(ui, d, close);
        break;
    case DialogKind::About:
        about_box(ui, close, next);
        break;
    case DialogKind::Legal:
        switch (legal_window_frame(ui, d.page)) {
        case LegalOutcome::Close:
            close = true;
            break;
        case LegalOutcome::Back:
            next = Dialog(DialogKind::About);
            break;
        case LegalOutcome::None:
            break;
        }
        break;
    case DialogKind::Preferences: {
        bool restart = false;
        preferences_window(ui, settings_search,
                           PreferencesTarget{prefs, open_design.get(), design_view, update_state}, close,
                           restart);
        if (restart) ask_restart(ui, next);
        break;
    }
    case DialogKind::Shortcuts:
        if (ui::keys_window(ui, key_help_rows())) close = true;
        break;
    case DialogKind::ConfirmClose:
        if (save_changes_question(*this, ui, close, [&] { restart_after_update(ui); }) ==
            ui::kSaveDecisionCancel)
            restart_requested = false;
        break;
    case DialogKind::ConfirmOpen:
        save_changes_question(*this, ui, close, [&] { install_held_open(ui); });
        break;
    }
    ImGui::PopID();
}

void App::ask_restart(ui::UiCtx& ui, std::optional<Dialog>& next) {
    restart_requested = true;
    if (open_design && open_design->unsaved)
        next = Dialog(DialogKind::ConfirmClose);
    else
        restart_after_update(ui);
}

void App::name_dialog(ui::UiCtx& ui, const Dialog& d, bool& close) {
    if (!app::name_dialog(ui, d, name_input, close)) return;
    if (d.kind == DialogKind::Author) {
        prefs.author = std::string(trim_unicode(name_input));
        // The comment that waited for a name is posted now.
        if (d.next == AfterName::SubmitDraft || post_after_author) post_pending_comment(ui);
    } else {
        // The engine trims and refuses an empty name; its text becomes the toast.
        edit_review(ui, engine::edit::RenameProject{name_input});
    }
}

bool App::about_box(ui::UiCtx& ui, bool& close, std::optional<Dialog>& next) {
    const AboutOutcome out = app::about_box(ui, about_after_check, update_state, prefs.updates, close);
    if (out.restart) ask_restart(ui, next);
    if (out.page) next = Dialog::legal(*out.page);
    return out.restart;
}

} // namespace tarvek::app
