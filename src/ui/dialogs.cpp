/*
 * Draws two dialog bodies into the caller's current ImGui window, one frame per call: the save
 * question, whose three buttons sit right-aligned, and the key help, a two-column table. Each call
 * returns what the user did in that frame.
 */
#include "ui/dialogs.h"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "ui/theme.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::ui {

std::uint8_t save_changes_dialog(UiCtx& ui, std::string_view message) {
    std::uint8_t decision = kSaveDecisionNone;
    // Closing the title bar counts as Cancel. A button clicked later in the same frame overwrites
    // that decision.
    if (title_bar(ui, "Save changes?", 20)) decision = kSaveDecisionCancel;
    ImGui::Dummy({0, 6});
    ImGui::TextUnformatted(message.data(), message.data() + message.size());
    ImGui::Dummy({0, 12});
    // Right to left: "Save" rightmost, then "Don't save", then "Cancel".
    const ThemeColors& c = theme_colors(ui);
    ButtonSpec save = dialog_button(c, "Save");
    ButtonSpec discard;
    discard.text = "Don't save";
    ButtonSpec cancel;
    cancel.text = "Cancel";
    ImVec2 pad = ImGui::GetStyle().FramePadding;
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Each button is taken to be its text plus FramePadding on both sides. The three widths plus
    // two ItemSpacing gaps give the row width, and the cursor is placed so the row ends at the
    // content region's right edge, but never left of where it already is when the window is too
    // narrow.
    auto width = [&](const ButtonSpec& b) { return ImGui::CalcTextSize(b.text.c_str()).x + pad.x * 2; };
    float total = width(save) + width(discard) + width(cancel) + spacing * 2;
    float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - total));
    if (add_button(ui, cancel).clicked) decision = kSaveDecisionCancel;
    ImGui::SameLine();
    if (add_button(ui, discard).clicked) decision = kSaveDecisionDiscard;
    ImGui::SameLine();
    if (add_button(ui, save).clicked) decision = kSaveDecisionSave;
    return decision;
}

bool keys_window(UiCtx& ui, std::span<const KeyHelp> rows) {
    bool closed = title_bar(ui, "Keyboard and mouse", 20);
    ImGui::Dummy({0, 8});
    const Style& st = ui.style();
    // 18 between columns and 5 between rows; rows at least the interaction height, text centred.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, {9, 2.5f});
    // The keys take the width they need; a description longer than the rest wraps within the window.
    if (ImGui::BeginTable("tarvek-keys", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("keys", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("what", ImGuiTableColumnFlags_WidthStretch);
        ImFont* mono = ui.font(st.monospace.family, st.monospace.size);
        // Moves the cursor down by half the spare row height so that text of height text_h sits in
        // the middle; text taller than the row gets no shift.
        auto centred = [&st](float text_h) {
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() +
                                 std::max(0.0f, (st.interact_size.y - text_h) * 0.5f));
        };
        for (const KeyHelp& row : rows) {
            ImGui::TableNextRow(0, st.interact_size.y + 5.0f);
            ImGui::TableNextColumn();
            centred(st.monospace.size);
            colored_label(row.keys, mono, theme_colors(ui).foreground);
            ImGui::TableNextColumn();
            const std::string_view d = row.description;
            const float wrap = ImGui::GetContentRegionAvail().x;
            // Measured wrapped at the column's width so that a multi-line description is centred
            // as a block; PushTextWrapPos(0) then wraps it at the same edge.
            centred(ImGui::CalcTextSize(d.data(), d.data() + d.size(), false, wrap).y);
            ImGui::PushTextWrapPos(0.0f);
            muted_text(ui, row.description);
            ImGui::PopTextWrapPos();
        }
        ImGui::EndTable();
    }
    // Popped outside the BeginTable check because it was pushed before that check.
    ImGui::PopStyleVar();
    ImGui::Dummy({0, 10});
    // close_footer comes first in the expression so that the footer is still drawn when the title
    // bar has already closed the window.
    closed = close_footer(ui) || closed;
    return closed;
}

} // namespace tarvek::ui
