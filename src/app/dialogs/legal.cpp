// The licence window: the agreement or the notices, in a fixed-height scroll area.

#include <imgui.h>

#include "app/dialogs/widgets.h"
#include "ui/fonts.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

// Generated at build time (licence_texts.cpp).
extern const char kAgreementText[];
extern const unsigned long kAgreementText_size;
extern const char kNoticesText[];
extern const unsigned long kNoticesText_size;

std::string_view legal_text(LegalPage page) {
    return page == LegalPage::Notices ? std::string_view(kNoticesText, kNoticesText_size)
                                      : std::string_view(kAgreementText, kAgreementText_size);
}

void legal_window(ui::UiCtx& ui, LegalPage page) {
    const std::string_view text = legal_text(page);
    const ui::Style& st = ui.style();
    ImGui::PushFont(ui.font(st.monospace.family, ui::font_size(11)));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
}

LegalOutcome legal_window_frame(ui::UiCtx& ui, LegalPage page) {
    LegalOutcome out = LegalOutcome::None;
    if (dialog_title(ui, page == LegalPage::Notices ? "Third-party licences" : "Licence agreement"))
        out = LegalOutcome::Close;
    ImGui::Dummy({0, 4});
    // As wide as the window whatever the text; the page's own scroll position in the dialog's memory.
    ImGui::BeginChild("legal-text", {ImGui::GetContentRegionAvail().x, 460}, false);
    legal_window(ui, page);
    ImGui::EndChild();
    ImGui::Dummy({0, 10});
    const DialogButton b = button_row(ui, {plain_button("Close"), plain_button("Back")}, {true, true});
    if (b == 0) out = LegalOutcome::Close;
    if (b == 1) out = LegalOutcome::Back;
    return out;
}

} // namespace tarvek::app
