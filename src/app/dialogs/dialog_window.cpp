// The modal dialog host's frame and the dialogs without a file of their own: your name, project name and
// the about box (the App dispatches them, app_dialogs.cpp).

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/dialogs/dialog_window.h"

#include "app/dialogs/widgets.h"
#include "app/update_window.h"
#include "base/text.h"
#include "ui/brand.h"
#include "ui/dialogs.h"
#include "ui/logo.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"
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

DialogHost begin_dialog_host(ui::UiCtx& ui, const Dialog& d) {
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
    return DialogHost{backdrop, pos, size, frame.rounding, frame.shadow};
}

bool end_dialog_host(ui::UiCtx& ui, const DialogHost& host) {
    // Escape closes the topmost modal unless a popup of its own (a combo's list) is open; the press is
    // used up here, so that the shortcuts of this frame do not act on it too.
    const bool popup_open =
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
    ImGui::End();
    ui::draw_shadow(host.backdrop, host.pos, {host.pos.x + host.size.x, host.pos.y + host.size.y},
                    host.rounding, host.shadow);
    const bool escape = !popup_open && ui.take_key_press(ui::Key::Escape);
    // A press outside the dialog is a click on the backdrop (the press decides: the dialog takes the
    // focus back every frame, which would end a backdrop button's press before its release).
    const ImVec2 m = ImGui::GetIO().MousePos;
    const bool outside = m.x < host.pos.x || m.y < host.pos.y || m.x >= host.pos.x + host.size.x ||
                         m.y >= host.pos.y + host.size.y;
    const bool backdrop_click = !popup_open && outside && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    return backdrop_click || escape;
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

bool name_dialog(ui::UiCtx& ui, const Dialog& d, std::string& name_input, bool& close) {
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
    if (!(pressed == 0 || (enter && can_save))) return false;
    close = true;
    return true;
}

// [SECTION] About box

AboutOutcome about_box(ui::UiCtx& ui, bool after_check, update::UpdateState& update_state,
                       update::UpdatePrefs& updates, bool& close) {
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
    if (after_check && !update::updates_set_up(update_state.config))
        paragraph(ui, updates_not_set_up_text(update_state.config), 0, c.foreground);
    else
        restart = update_status_line(ui, update_state, updates);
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
    return AboutOutcome{restart, page};
}

} // namespace tarvek::app
