// The side panels' rows and windows: list rows, cut texts and the panel window (the App places the
// panels, app_panels.cpp).

#include "app/panels/side_panel.h"

#include <algorithm>
#include <cfloat>

#include <imgui.h>

#include "ui/fonts.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace tarvek::app::panel_rows {

// The button is pushed under `id`, so every row's identical "##row" label still gets its own ImGui
// ID. The width is at least 1 point because ImGui asserts on a zero-sized button.
Row list_row(int id, float height, bool marked, float bar, const ui::ThemeColors& c) {
    Row r;
    r.min = ImGui::GetCursorScreenPos();
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::PushID(id);
    r.clicked = ImGui::InvisibleButton("##row", {width, height});
    ImGui::PopID();
    r.hovered = ImGui::IsItemHovered();
    r.max = {r.min.x + width, r.min.y + height};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (marked || r.hovered) dl->AddRectFilled(r.min, r.max, ui::to_imgui(c.row_highlight), 6.0f);
    // The bar is 2 points wide and `bar` points tall, starting 6 points below the row's top.
    if (marked)
        dl->AddRectFilled({r.min.x, r.min.y + 6}, {r.min.x + 2, r.min.y + 6 + bar}, ui::to_imgui(c.primary),
                          1.0f);
    return r;
}

bool ellipsis_text(ImDrawList* dl, ImFont* font, ImVec2 pos, float width, ui::Rgba color,
                   std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const float size = text_height(font);
    // Text that fits is drawn whole and reported as not cut.
    if (text_width(font, text) <= width) {
        dl->AddText(font, size, pos, ui::to_imgui(color), begin, end);
        return false;
    }
    static constexpr std::string_view kEllipsis = "…";
    // This is the room left for text after reserving the ellipsis's width. CalcTextSizeA stops at
    // that width and sets cut to the first byte that did not fit.
    const float room = std::max(0.0f, width - text_width(font, kEllipsis));
    const char* cut = begin;
    font->CalcTextSizeA(size, room, 0.0f, begin, end, &cut);
    // Never split a UTF-8 sequence.
    while (cut > begin && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80)
        --cut;
    dl->AddText(font, size, pos, ui::to_imgui(color), begin, cut);
    // The ellipsis starts where the kept bytes end, measured again without a limit.
    const float used = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, cut).x;
    dl->AddText(font, size, {pos.x + used, pos.y}, ui::to_imgui(color), kEllipsis.data(),
                kEllipsis.data() + kEllipsis.size());
    return true;
}

// The three style pushes are undone right after Begin, once the window has taken them; the caller
// ends the window whatever Begin returns.
bool begin_panel_window(const char* id, ImVec2 pos, ImVec2 size, ui::Rgba fill, ImVec2 padding) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui(fill));
    const bool open = ImGui::Begin(id, nullptr,
                                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    return open;
}

} // namespace tarvek::app::panel_rows
