/*
 * Holds the small pieces dialogs share. button_row measures all its buttons before drawing any, so
 * it can right-align the row, then draws them in reverse order so the first button given ends at
 * the right. disclaimer_height predicts the height of the disclaimer paragraphs without drawing
 * them.
 */
#include "app/dialogs/widgets.h"

#include <algorithm>
#include <vector>

#include <imgui.h>

#include "ui/fonts.h"
#include "ui/text_match.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

bool dialog_title(ui::UiCtx& ui, std::string_view title) {
    return ui::title_bar(ui, title, 20);
}

void paragraph(ui::UiCtx& ui, std::string_view text, float size, ui::Rgba colour) {
    // [label](address) parts are links.
    ui::sized_label(ui, text, colour, size > 0 ? size : ImGui::GetFontSize());
}

float disclaimer_height(ui::UiCtx& ui, float width) {
    const float s = ui::font_size(11.5f);
    ImFont* font = ui.font(ui::Family::Proportional, s);
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    float h = 0;
    for (std::string_view t : PRODUCT_INFO.disclaimer)
        h += font->CalcTextSizeA(s, FLT_MAX, width, t.data(), t.data() + t.size()).y + 6 + 2 * gap;
    return h;
}

ui::ButtonSpec plain_button(std::string text) {
    ui::ButtonSpec b;
    b.text = std::move(text);
    return b;
}

DialogButton button_row(ui::UiCtx& ui, std::initializer_list<ui::ButtonSpec> from_right,
                        std::initializer_list<bool> enabled) {
    const std::vector<ui::ButtonSpec> buttons(from_right);
    std::vector<bool> on(enabled);
    // Missing `enabled` entries count as enabled: three buttons with {false} give {false, true,
    // true}.
    on.resize(buttons.size(), true);
    const ImGuiStyle& st = ImGui::GetStyle();
    float total = 0;
    for (const ui::ButtonSpec& b : buttons)
        total += std::max(ImGui::CalcTextSize(b.text.c_str()).x + st.FramePadding.x * 2, b.min_size.x);
    // The total is the widest of text-plus-padding and each button's minimum width, summed, plus
    // one item spacing between each pair of buttons.
    total += st.ItemSpacing.x * float(buttons.empty() ? 0 : buttons.size() - 1);
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));
    DialogButton clicked = -1;
    // Drawn left to right, so the first given (the primary) ends at the right.
    for (std::size_t k = buttons.size(); k-- > 0;) {
        ImGui::BeginDisabled(!on[k]);
        // The click is checked against `on[k]` as well, so a disabled button never reports a
        // click.
        if (ui::add_button(ui, buttons[k]).clicked && on[k]) clicked = DialogButton(k);
        ImGui::EndDisabled();
        if (k > 0) ImGui::SameLine();
    }
    return clicked;
}

} // namespace tarvek::app
