// The side panel and the reader-messages panel: their placement beside the central area, resizing by
// their inner edge, the tab row and the shared list filter field.
//
// Call flow (App::side_panels, each frame while a design is open):
//   reader-messages panel along the bottom (when open) -> side panel on the left (when shown)
//   -> both carve their part out of `central_area`; the central panel takes the rest.

#include "app/panels/side_panel.h"

#include <algorithm>
#include <cfloat>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "ui/fonts.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace tarvek::app {

namespace {

constexpr const char* kPanelMemoryKey = "tarvekpp.panels";
constexpr float kEdgeGrip = 5.0f; // points of the resize grip inside the panel's edge

// The separator line along a panel's edge and the grip that drags it: returns the pointer's movement
// along the axis while the grip is dragged (0 otherwise).
float edge_grip(const char* id, ImVec2 min, ImVec2 max, bool vertical_edge, ui::Rgba line) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::PushClipRect(min, max, false);
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton(id, {max.x - min.x, max.y - min.y});
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hot) ImGui::SetMouseCursor(vertical_edge ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    if (vertical_edge)
        dl->AddLine({max.x - 0.5f, min.y}, {max.x - 0.5f, max.y}, ui::to_imgui(line), hot ? 2.0f : 1.0f);
    else
        dl->AddLine({min.x, min.y + 0.5f}, {max.x, min.y + 0.5f}, ui::to_imgui(line), hot ? 2.0f : 1.0f);
    float delta = 0.0f;
    if (ImGui::IsItemActive())
        delta = vertical_edge ? ImGui::GetIO().MouseDelta.x : ImGui::GetIO().MouseDelta.y;
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(keep);
    return delta;
}

} // namespace

void App::side_panels(ui::UiCtx& ui) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ScreenRect& area = central_area;
    if (messages_open) {
        float& h = side_panel.messages_height;
        h = messages_panel_height(h, area.height());
        const ImVec2 min{area.min_x, area.max_y - h}, max{area.max_x, area.max_y};
        if (panel_rows::begin_panel_window("tarvek-messages", min, {max.x - min.x, max.y - min.y}, c.sidebar,
                                           {10, 10})) {
            reader_messages_panel(ui);
            h -= edge_grip("##messages-edge", min, {max.x, min.y + kEdgeGrip}, false, c.border);
        }
        ImGui::End();
        area.max_y = min.y;
    }
    if (prefs.sidebar_open) {
        float& w = side_panel.sidebar_width;
        w = sidebar_panel_width(w, area.width());
        const ImVec2 min{area.min_x, area.min_y}, max{area.min_x + w, area.max_y};
        if (panel_rows::begin_panel_window("tarvek-sidebar", min, {max.x - min.x, max.y - min.y}, c.sidebar,
                                           {10, 10})) {
            sidebar_panel(ui);
            w += edge_grip("##sidebar-edge", {max.x - kEdgeGrip, min.y}, max, true, c.border);
        }
        ImGui::End();
        area.min_x = max.x;
    }
}

void App::sidebar_panel(ui::UiCtx& ui) {
    SidebarTab tab = sidebar_tab;
    const ui::SegmentChoice<SidebarTab> tabs[] = {
        {"Layers", SidebarTab::Layers, ""},
        {"Components", SidebarTab::Components, ""},
        {"Nets", SidebarTab::Nets, ""},
    };
    ui::segmented(ui, tab, std::span<const ui::SegmentChoice<SidebarTab>>(tabs), false);
    if (tab != sidebar_tab) {
        sidebar_tab = tab;
        list_filter.clear();
        ui.request_repaint(); // the tab row drew the old choice
    }
    ImGui::Dummy({0, 8});
    switch (sidebar_tab) {
    case SidebarTab::Layers:
        if (open_design) layers_tab(ui);
        break;
    case SidebarTab::Components:
        list_filter_field(ui, "Filter designator, part, package…");
        if (open_design) component_list(ui);
        break;
    case SidebarTab::Nets:
        list_filter_field(ui, "Filter nets…");
        if (open_design) net_list(ui);
        break;
    }
}

void App::list_filter_field(ui::UiCtx& ui, const char* hint) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ui::FrameStyle f;
    f.stroke_width = 1;
    f.stroke = c.input;
    f.fill = c.background;
    f.rounding = 6;
    f.inner = {8, 8, 4, 4};
    {
        ui::FrameScope frame(f);
        ui::colored_label("\xee\x85\x95", ui.font(ui::Family::Icons, ui::font_size(14)), c.muted_foreground);
        ImGui::SameLine();
        // The field fills the rest of the row inside the frame's margins.
        ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - f.inner.right));
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {2, 2});
        list_filter.reserve(list_filter.size() + 1);
        ImGui::InputTextWithHint("##list-filter", hint, list_filter.data(), list_filter.capacity() + 1,
                                 ImGuiInputTextFlags_CallbackResize, ui::resize_string, &list_filter);
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy({0, 6});
}

// [SECTION] Sizes and open groups in the shell's storage

void App::load_panel_memory(const Storage* storage) {
    if (!storage) return;
    const std::optional<std::string> text = storage->get(kPanelMemoryKey);
    if (!text) return;
    const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) return; // unreadable memory only costs the remembered sizes
    auto number = [&](const char* key, float& out, float min) {
        auto it = j.find(key);
        if (it != j.end() && it->is_number()) {
            const double v = it->get<double>();
            if (v >= min && v < 1e6) out = float(v);
        }
    };
    number("sidebar_width", side_panel.sidebar_width, kSidebarMinWidth);
    number("messages_height", side_panel.messages_height, kMessagesMinHeight);
    if (auto it = j.find("layer_groups"); it != j.end() && it->is_object())
        for (std::size_t g = 0; g < LAYER_GROUPS.size(); ++g)
            if (auto o = it->find(std::string(LAYER_GROUPS[g].title)); o != it->end() && o->is_boolean())
                side_panel.layers.group_open[g] = o->get<bool>();
}

void App::save_panel_memory(Storage& storage) const {
    nlohmann::json groups = nlohmann::json::object();
    for (std::size_t g = 0; g < LAYER_GROUPS.size(); ++g)
        groups[std::string(LAYER_GROUPS[g].title)] = side_panel.layers.group_open[g];
    const nlohmann::json j = {{"sidebar_width", side_panel.sidebar_width},
                              {"messages_height", side_panel.messages_height},
                              {"layer_groups", groups}};
    storage.set(kPanelMemoryKey, j.dump());
}

} // namespace tarvek::app

namespace tarvek::app::panel_rows {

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
    if (marked)
        dl->AddRectFilled({r.min.x, r.min.y + 6}, {r.min.x + 2, r.min.y + 6 + bar}, ui::to_imgui(c.primary),
                          1.0f);
    return r;
}

float text_width(ImFont* font, std::string_view text) {
    return font->CalcTextSizeA(text_height(font), FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

bool ellipsis_text(ImDrawList* dl, ImFont* font, ImVec2 pos, float width, ui::Rgba color,
                   std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    const float size = text_height(font);
    if (text_width(font, text) <= width) {
        dl->AddText(font, size, pos, ui::to_imgui(color), begin, end);
        return false;
    }
    static constexpr std::string_view kEllipsis = "…";
    const float room = std::max(0.0f, width - text_width(font, kEllipsis));
    const char* cut = begin;
    font->CalcTextSizeA(size, room, 0.0f, begin, end, &cut);
    // Never split a UTF-8 sequence.
    while (cut > begin && (static_cast<unsigned char>(*cut) & 0xC0) == 0x80)
        --cut;
    dl->AddText(font, size, pos, ui::to_imgui(color), begin, cut);
    const float used = font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, cut).x;
    dl->AddText(font, size, {pos.x + used, pos.y}, ui::to_imgui(color), kEllipsis.data(),
                kEllipsis.data() + kEllipsis.size());
    return true;
}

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
