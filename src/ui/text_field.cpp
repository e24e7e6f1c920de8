#include "ui/text_field.h"

#include <imgui.h>

namespace tarvek::ui {

int resize_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(std::size_t(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

TextFieldResponse text_field(UiCtx&, std::string_view id, std::string& text, std::string_view hint,
                             float width, bool take_focus) {
    const std::string label = "##" + std::string(id);
    const std::string hint_text(hint);
    // Asked for again every frame, but never from a widget the user is pressing (a button's click would
    // be lost).
    if (take_focus && !ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(width > 0 ? width : ImGui::GetContentRegionAvail().x);
    TextFieldResponse r;
    r.changed = ImGui::InputTextWithHint(label.c_str(), hint_text.c_str(), text.data(), text.capacity() + 1,
                                         ImGuiInputTextFlags_CallbackResize, resize_string, &text);
    r.focused = ImGui::IsItemActive() || ImGui::IsItemFocused();
    return r;
}

} // namespace tarvek::ui
