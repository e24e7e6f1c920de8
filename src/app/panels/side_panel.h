#pragma once
// The side panel along the left edge (tabs Layers, Components, Nets) and the reader-messages panel
// along the bottom: their state. The draw functions are App members (side_panel.cpp and the files of
// the tabs), because the lists read and change the application's selection and layer views.

#include <algorithm>
#include <cstdint>

#include "app/panels/layer_list.h"
#include "app/panels/messages_panel.h"
#include "app/panels/object_lists.h"

namespace tarvek::app {

enum class SidebarTab : std::uint8_t { Layers, Components, Nets };

inline constexpr float kSidebarDefaultWidth = 300.0f;
inline constexpr float kSidebarMinWidth = 240.0f;
inline constexpr float kMessagesDefaultHeight = 200.0f;
inline constexpr float kMessagesMinHeight = 20.0f;

// The panels' sizes within the central area they take from (points): at least their least size, and
// never squeezing the area to nothing (the board view's first frame is predicted with these too).
inline float messages_panel_height(float wanted, float area_height) {
    return std::clamp(wanted, kMessagesMinHeight, std::max(kMessagesMinHeight, area_height - 60.0f));
}
inline float sidebar_panel_width(float wanted, float area_width) {
    return std::clamp(wanted, kSidebarMinWidth, std::max(kSidebarMinWidth, area_width - 120.0f));
}

struct SidePanelState {
    float sidebar_width = kSidebarDefaultWidth;     // dragged by the panel's inner edge; kept in storage
    float messages_height = kMessagesDefaultHeight; // dragged by the panel's top edge; kept in storage
    LayerListState layers;
    ObjectListState lists;
    MessagesPanelState messages;
};

} // namespace tarvek::app

#include <string_view>

#include <imgui.h>

#include "ui/fonts.h"
#include "ui/theme.h"

namespace tarvek::app::panel_rows {

// One clickable list row as wide as the list: filled with the row highlight while `marked` or hovered,
// with the primary-coloured bar (2 × `bar` points, 6 points below the top) while `marked`.
struct Row {
    ImVec2 min, max;
    bool hovered = false;
    bool clicked = false;
};
Row list_row(int id, float height, bool marked, float bar, const ui::ThemeColors& c);

// `text` in `font` at its size from `pos`, cut with "…" to `width`; true when it was cut.
bool ellipsis_text(ImDrawList* dl, ImFont* font, ImVec2 pos, float width, ui::Rgba color,
                   std::string_view text);

// A fixed, undecorated window at `pos` of `size` filled with `fill`, as a panel (the caller ends it).
bool begin_panel_window(const char* id, ImVec2 pos, ImVec2 size, ui::Rgba fill, ImVec2 padding);

// The size in points a font is drawn at.
inline float text_height(const ImFont* font) {
    return ui::font_points(font);
}

using ui::text_width;

} // namespace tarvek::app::panel_rows
