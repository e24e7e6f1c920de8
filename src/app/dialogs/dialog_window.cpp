// The modal dialog host and the dialogs without a file of their own: your name, project name, about box,
// keyboard help and the unsaved-changes question.

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/dialogs/widgets.h"
#include "app/update_window.h"
#include "base/text.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/logo.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace tarvek::app {

// [SECTION] Product texts

namespace {

constexpr std::string_view kTagline[] = {
    "Because I thought this should be better. Tarvek++ is an ODB++ viewer and reviewer designed to be "
    "fast and comfortable to use.",
};

constexpr std::string_view kDisclaimer[] = {
    "Tarvek++ reads ODB++ data following the published ODB++ 8.1 specification "
    "([odbplusplus.com](https://odbplusplus.com/)) in good faith. It is provided as is, without warranty "
    "of any kind, for the accuracy of parsing or drawing.",
    "Verify all design data and confirm the final manufacturing data with your board manufacturer before "
    "production.",
    "Installing or using Tarvek++ means accepting its licence agreement (Help \u203A Licence agreement).",
    "ODB++ is a proprietary format of its owner. Tarvek++ is not affiliated with, endorsed by or sponsored "
    "by that owner.",
};

} // namespace

const ProductInfo PRODUCT_INFO{
    "Tarvek++",
    "2.1.3",
    ui::kProductDescription,
    ui::kMakerName,
    kTagline,
    kDisclaimer,
    "Geist (SIL OFL 1.1), Lucide icons (ISC).",
};

std::string maker_line() {
    return fmt::format("{} - Developed by {}", PRODUCT_INFO.subtitle, PRODUCT_INFO.maker);
}

std::string dialog_debug_text(const Dialog& d) {
    switch (d.kind) {
    case DialogKind::Author:
        return fmt::format("Author {{ next: {} }}",
                           d.next == AfterName::SubmitDraft ? "SubmitDraft" : "Nothing");
    case DialogKind::RenameProject:
        return "RenameProject";
    case DialogKind::About:
        return "About";
    case DialogKind::Legal:
        return fmt::format("Legal({})", d.page == LegalPage::Notices ? "Notices" : "Eula");
    case DialogKind::Preferences:
        return "Preferences";
    case DialogKind::Shortcuts:
        return "Shortcuts";
    case DialogKind::ConfirmClose:
        return "ConfirmClose";
    case DialogKind::ConfirmOpen:
        return "ConfirmOpen";
    }
    return "Dialog";
}

float dialog_width(DialogKind kind) {
    switch (kind) {
    case DialogKind::About:
    case DialogKind::Shortcuts:
        return 460.0f;
    case DialogKind::Legal:
        return 640.0f;
    case DialogKind::Preferences:
        return 720.0f;
    default:
        return 360.0f;
    }
}

// [SECTION] Host

void App::dialog_host(ui::UiCtx& ui) {
    const Dialog d = *dialog;
    const float width = dialog_width(d.kind);
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const std::string id = "dialog-" + dialog_debug_text(d);
    const ImVec2 screen = ui.screen_size();

    // The backdrop darkens the window and takes the clicks that miss the dialog.
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(screen);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 100));
    ImGui::Begin("dialog-backdrop", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    ImDrawList* backdrop = ImGui::GetWindowDrawList();
    // Over every other window, so that nothing under the dialog takes the pointer.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::InvisibleButton("backdrop", screen);
    ImGui::End();

    // The dialog's frame: the look's, or the popover frame with its shadow.
    ui::FrameStyle frame = ui::popup_frame(c);
    // Every dialog keeps 20 points inside its frame; a look's title bar is drawn in that margin.
    frame.inner = ui::Margin::same(20);
    const float pad_x = frame.inner.left + frame.inner.right;
    ImGui::SetNextWindowPos({screen.x / 2, screen.y / 2}, ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::SetNextWindowSizeConstraints({width + pad_x, 0}, {width + pad_x, FLT_MAX});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {frame.inner.left, frame.inner.top});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, frame.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, frame.stroke_width);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui(frame.fill));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::to_imgui(frame.stroke));
    ImGui::SetNextWindowFocus();
    ImGui::Begin(id.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    // A dialog that just appeared is measured in this frame and shown in the next: ask for it, since
    // frames come only with input otherwise.
    if (const ImGuiWindow* w = ImGui::GetCurrentWindow();
        w->Appearing || w->AutoFitFramesX > 0 || w->AutoFitFramesY > 0)
        ui.request_repaint();
    bool close = false;
    std::optional<Dialog> next;
    dialog_window(ui, d, close, next);
    // Escape closes the topmost modal unless a popup of its own (a combo's list) is open; the press is
    // used up here, so that the shortcuts of this frame do not act on it too.
    const bool popup_open =
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    ImGui::End();
    ui::draw_shadow(backdrop, pos, {pos.x + size.x, pos.y + size.y}, frame.rounding, frame.shadow);
    const bool escape = !popup_open && ui.take_key_press(ui::Key::Escape);
    // A press outside the dialog is a click on the backdrop (the press decides: the dialog takes the
    // focus back every frame, which would end a backdrop button's press before its release).
    const ImVec2 m = ImGui::GetIO().MousePos;
    const bool outside = m.x < pos.x || m.y < pos.y || m.x >= pos.x + size.x || m.y >= pos.y + size.y;
    const bool backdrop_click = !popup_open && outside && ImGui::IsMouseClicked(ImGuiMouseButton_Left);

    // The dialog may have been replaced while it drew (an opener inside it): leave that one alone.
    if (!dialog || !(*dialog == d)) return;
    if (close || backdrop_click || escape) dialog.reset();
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
        preferences_window(ui, close, restart);
        if (restart) ask_restart(ui, next);
        break;
    }
    case DialogKind::Shortcuts:
        if (ui::keys_window(ui, ui::key_help_rows())) close = true;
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

// [SECTION] Name dialogs

namespace {

bool enter_pressed(const ui::UiCtx& ui) {
    return std::any_of(ui.input().events.begin(), ui.input().events.end(), [](const ui::InputEvent& e) {
        return e.kind == ui::InputEvent::Kind::Key && e.down &&
               (e.key == ui::Key::Enter || e.key == ui::Key::KeypadEnter);
    });
}

} // namespace

void App::name_dialog(ui::UiCtx& ui, const Dialog& d, bool& close) {
    const bool author = d.kind == DialogKind::Author;
    if (dialog_title(ui, author ? "Your name" : "Project name")) close = true;
    if (author) ui::muted_text(ui, "Shown with your comments, and remembered on this computer.");
    ImGui::Dummy({0, 8});
    ui::text_field(ui, "name", name_input, author ? "Name" : "", 0, true);
    const bool enter = enter_pressed(ui);
    ImGui::Dummy({0, 8});
    const std::string_view trimmed = trim_unicode(name_input);
    const bool can_save = !author || !trimmed.empty();
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const DialogButton pressed = button_row(
        ui, {ui::dialog_button(c, author ? "Save" : "Rename"), plain_button("Cancel")}, {can_save, true});
    if (pressed == 1) close = true;
    if (!(pressed == 0 || (enter && can_save))) return;
    close = true;
    if (author) {
        prefs.author = std::string(trimmed);
        // The comment that waited for a name is posted now.
        if (d.next == AfterName::SubmitDraft || post_after_author) post_pending_comment(ui);
    } else {
        // The engine trims and refuses an empty name; its text becomes the toast.
        edit_review(ui, engine::edit::RenameProject{name_input});
    }
}

// [SECTION] About box

bool App::about_box(ui::UiCtx& ui, bool& close, std::optional<Dialog>& next) {
    const ui::ThemeOverride* look = ui::theme_override();
    const ui::ThemeColors& c = ui::theme_colors(ui);
    if (look && look->window_title_bars())
        if (dialog_title(ui, fmt::format("About {}", PRODUCT_INFO.name))) close = true;
    ui::draw_logo(ui, 34);
    ImGui::Dummy({0, 8});
    paragraph(ui, fmt::format("{}, by {}", PRODUCT_INFO.subtitle, PRODUCT_INFO.maker), 0, c.muted_foreground);
    ImGui::Dummy({0, 8});
    for (std::string_view t : PRODUCT_INFO.tagline)
        paragraph(ui, t, 13.5f, c.foreground);
    ImGui::Dummy({0, 6});
    bool restart = false;
    if (about_after_check && !update::updates_set_up(update_state.config))
        paragraph(ui, updates_not_set_up_text(update_state.config), 0, c.foreground);
    else
        restart = update_status_line(ui, update_state, prefs.updates);
    ImGui::Dummy({0, 4});
    std::optional<LegalPage> page;
    if (ui::add_button(ui, plain_button("Licence agreement")).clicked) page = LegalPage::Eula;
    ImGui::SameLine();
    if (ui::add_button(ui, plain_button("Third-party licences")).clicked) page = LegalPage::Notices;
    ImGui::Dummy({0, 4});
    ui::muted_label_sized(ui, maker_line(), 12);
    ui::muted_label_sized(ui, PRODUCT_INFO.font_credits, 12);
    ImGui::Dummy({0, 8});
    // The disclaimer scrolls within at most 220 points.
    const float text_h = disclaimer_height(ui, ImGui::GetContentRegionAvail().x);
    ImGui::BeginChild("disclaimer", {0, std::min(220.0f, text_h)}, false);
    for (std::string_view t : PRODUCT_INFO.disclaimer) {
        paragraph(ui, t, 11.5f, c.muted_foreground);
        ImGui::Dummy({0, 6});
    }
    ImGui::EndChild();
    ImGui::Dummy({0, 10});
    if (ui::close_footer(ui)) close = true;
    if (restart) ask_restart(ui, next);
    if (page) next = Dialog::legal(*page);
    return restart;
}

} // namespace tarvek::app
