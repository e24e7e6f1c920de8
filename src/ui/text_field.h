#pragma once
// A single-line text field bound to a std::string.

#include <string>
#include <string_view>

#include "ui/theme.h"

struct ImGuiInputTextCallbackData;

namespace tarvek::ui {

class UiCtx;

// ImGui's resize callback for a text field editing a std::string (passed as the user data): the string
// grows under ImGui's buffer as the text does.
int resize_string(ImGuiInputTextCallbackData* data);

struct TextFieldResponse {
    bool changed = false; // the text changed this frame
    bool focused = false; // the field has keyboard focus
};

// `width` in points (0: the available width); `hint` shows while the text is empty; `take_focus` asks
// for keyboard focus in this frame.
TextFieldResponse text_field(UiCtx& ui, std::string_view id, std::string& text, std::string_view hint,
                             float width, bool take_focus = false);

} // namespace tarvek::ui
