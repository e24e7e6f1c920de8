#include "ui/text_field.h"

#include <algorithm>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/text.h"
#include "ui/ui_ctx.h"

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

// [SECTION] Wrapping multi-line field

SoftWrap soft_wrap(std::string_view text, const std::function<float(char32_t)>& advance, float width) {
    SoftWrap out;
    out.shown.assign(text);
    constexpr std::size_t kNone = std::string_view::npos;
    float x = 0.0f;            // width of the line so far
    std::size_t space = kNone; // the line's last space
    float after_space = 0.0f;  // the line's width up to and with it
    for (const Utf8Char ch : utf8_chars(text)) {
        const char32_t c = ch.cp; // U+FFFD for a broken sequence, as ImGui shows it
        const std::size_t i = ch.pos;
        if (c == '\n') {
            x = 0.0f;
            space = kNone;
        } else if (c == ' ') {
            // A space may hang past the edge: the break goes there when the next word does not fit.
            x += advance(c);
            space = i;
            after_space = x;
        } else {
            const float a = advance(c);
            if (x + a > width && space != kNone) {
                out.shown[space] = '\n';
                out.soft.push_back(space);
                x -= after_space;
                space = kNone;
            }
            x += a;
        }
    }
    return out;
}

std::vector<std::size_t> surviving_breaks(std::string_view before, std::string_view after,
                                          const std::vector<std::size_t>& soft) {
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head])
        ++head;
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    std::vector<std::size_t> out;
    for (const std::size_t s : soft) {
        std::size_t at = std::string_view::npos;
        if (s < head)
            at = s;
        else if (s >= before.size() - tail && s < before.size())
            at = s + after.size() - before.size();
        if (at < after.size() && after[at] == '\n') out.push_back(at);
    }
    return out;
}

namespace {

// What a wrapping field keeps between frames (the toolkit's memory, by the field's id).
struct WrapMemo {
    std::string shown;             // the field's text, with the soft breaks (ImGui's buffer when idle)
    std::vector<std::size_t> soft; // offsets of the soft breaks in `shown`
    std::string text;              // the text it stands for
    float width = -1.0f;           // the width it was wrapped to
    bool cursor_to_end = false;    // set when the focus is asked for; the next edit frame takes it
};

struct WrapCall {
    WrapMemo* memo;
    std::function<float(char32_t)> advance;
    float width;
};

std::string unwrapped(std::string shown, const std::vector<std::size_t>& soft) {
    for (const std::size_t s : soft)
        if (s < shown.size() && shown[s] == '\n') shown[s] = ' ';
    return shown;
}

int wrap_callback(ImGuiInputTextCallbackData* data) {
    auto* call = static_cast<WrapCall*>(data->UserData);
    WrapMemo& m = *call->memo;
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        m.shown.resize(std::size_t(data->BufTextLen));
        data->Buf = m.shown.data();
        return 0;
    }
    // Each frame while the field is being edited: the breaks that outlived the edit stand for spaces
    // again, and the text is wrapped anew. Only breaks and spaces swap, byte for byte, so the cursor
    // and the selection stay where they are.
    if (m.cursor_to_end) {
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
        m.cursor_to_end = false;
    }
    const std::string_view now(data->Buf, std::size_t(data->BufTextLen));
    if (now == m.shown && call->width == m.width) return 0;
    const std::vector<std::size_t> kept = surviving_breaks(m.shown, now, m.soft);
    m.text = unwrapped(std::string(now), kept);
    m.width = call->width;
    SoftWrap w = soft_wrap(m.text, call->advance, call->width);
    for (std::size_t i = 0; i < w.shown.size(); ++i)
        if (data->Buf[i] != w.shown[i]) {
            data->Buf[i] = w.shown[i];
            data->BufDirty = true;
        }
    m.soft = std::move(w.soft);
    return 0;
}

} // namespace

bool wrapped_text_area(UiCtx& ui, const char* id, const char* hint, std::string& text, float width, int rows,
                       bool take_focus) {
    if (width <= 0.0f) width = ImGui::GetContentRegionAvail().x;
    const ImGuiStyle& st = ImGui::GetStyle();
    const ImVec2 size{width, ImGui::GetTextLineHeight() * float(rows) + st.FramePadding.y * 2};
    // Lines end before the scroll bar that a long text brings, and leave room for the cursor.
    const float wrap = std::max(1.0f, width - st.FramePadding.x * 2 - st.ScrollbarSize - 2.0f);
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    WrapCall call{
        &ui.data<WrapMemo>(ImHashStr("wrap-memo", 0, ImGui::GetID(id))),
        [font, scale](char32_t c) {
            return font->GetCharAdvance(c <= IM_UNICODE_CODEPOINT_MAX ? ImWchar(c) : ImWchar(0xFFFD)) * scale;
        },
        wrap};
    WrapMemo& m = *call.memo;
    const bool active = ImGui::GetActiveID() == ImGui::GetID(id);
    if (!active && (text != m.text || wrap != m.width)) {
        SoftWrap w = soft_wrap(text, call.advance, wrap);
        m.shown = std::move(w.shown);
        m.soft = std::move(w.soft);
        m.text = text;
        m.width = wrap;
    }
    if (take_focus) {
        ImGui::SetKeyboardFocusHere();
        m.cursor_to_end = true;
    }
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_Multiline;
    flags |= ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways;
    ImGui::InputTextEx(id, hint, m.shown.data(), int(m.shown.capacity()) + 1, size, flags, wrap_callback,
                       &call);
    std::string now = unwrapped(m.shown, m.soft);
    if (now == text) return false;
    text = std::move(now);
    m.text = text;
    return true;
}

} // namespace tarvek::ui
