#pragma once
// A single-line text field bound to a std::string.

#include <string>
#include <string_view>

#include "ui/theme.h"

namespace tarvek::ui {

class UiCtx;

struct TextFieldResponse {
    bool changed = false; // the text changed this frame
    bool focused = false; // the field has keyboard focus
};

// `width` in points (0: the available width); `hint` shows while the text is empty; `take_focus` asks
// for keyboard focus in this frame.
TextFieldResponse text_field(UiCtx& ui, std::string_view id, std::string& text, std::string_view hint,
                             float width, bool take_focus = false);

} // namespace tarvek::ui
