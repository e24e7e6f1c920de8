#pragma once
// A single-line text field bound to a std::string.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Word wrapping for a multi-line field, which ImGui lays out only at the line breaks it holds. The field
// holds the text with some spaces turned into line breaks ("soft" breaks): one byte for one byte, so the
// offsets of the cursor and the selection are the same in both.
struct SoftWrap {
    std::string shown;             // the text with the soft breaks
    std::vector<std::size_t> soft; // their offsets, ascending
};
// Breaks at the last space before a line passes `width`, measured with `advance` of each code point; a
// word longer than the width stays whole on its line. Line breaks of the text stay where they are.
SoftWrap soft_wrap(std::string_view text, const std::function<float(char32_t)>& advance, float width);
// The soft breaks of `before` that are still in `after`, the field's text after an edit, at their new
// offsets: those before and after the changed part (a break inside it was typed over or deleted).
std::vector<std::size_t> surviving_breaks(std::string_view before, std::string_view after,
                                          const std::vector<std::size_t>& soft);

// A multi-line text field of `size` (points) whose lines wrap at spaces to its width; `text` is the text
// as typed, without the wrapping's breaks. `hint` shows while it is empty. True when the text changed.
// Home and End go to the start and end of the line as shown (Ctrl: of the text), Up and Down move by
// shown lines. `take_focus` asks for the keyboard focus, with the cursor at the end of the text once
// the field has it (an editor opened on a text already written goes on after it).
bool wrapped_text_area(UiCtx& ui, const char* id, const char* hint, std::string& text, float width, int rows,
                       bool take_focus = false);

} // namespace tarvek::ui
