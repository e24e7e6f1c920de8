/*
 * Holds the kit's two built-in colour tables and a per-thread look override, and works out a
 * UiCtx's theme and colours from them. A Theme stored in the context under the override id comes
 * first, then an explicit preference, then the system theme, then the fallback. Style::to_imgui
 * maps a built style onto ImGui's own style, and an installed override has the last word on font
 * sizes, colours and that ImGui style.
 */
#include "ui/theme.h"

#include <memory>

#include "engine/draw_list.h"
#include "ui/ui_ctx.h"

namespace tarvek::ui {

const ThemeColors kLightColors{
    .background = rgb(0xFFFFFF),
    .foreground = rgb(0x0A0A0A),
    .card = rgb(0xFFFFFF),
    .popover = rgb(0xFFFFFF),
    .primary = rgb(0x171717),
    .primary_foreground = rgb(0xFAFAFA),
    .secondary = rgb(0xF5F5F5),
    .muted = rgb(0xF5F5F5),
    .muted_foreground = rgb(0x737373),
    .accent = rgb(0xF5F5F5),
    .border = rgb(0xE5E5E5),
    .input = rgb(0xE5E5E5),
    .ring = rgb(0xA1A1A1),
    .destructive = rgb(0xE7000B),
    .sidebar = rgb(0xFAFAFA),
    .row_highlight = rgb(0xF0F0F0),
    .canvas = rgb(0x1C1C1E),
    .substrate = rgb(0x1D4A35),
    .dark = 0,
};

const ThemeColors kDarkColors{
    .background = rgb(0x0A0A0A),
    .foreground = rgb(0xFAFAFA),
    .card = rgb(0x171717),
    .popover = rgb(0x171717),
    .primary = rgb(0xE5E5E5),
    .primary_foreground = rgb(0x171717),
    .secondary = rgb(0x262626),
    .muted = rgb(0x262626),
    .muted_foreground = rgb(0xA1A1A1),
    .accent = rgb(0x262626),
    .border = {0x1A, 0x1A, 0x1A, 0x1A},
    .input = {0x26, 0x26, 0x26, 0x26},
    .ring = rgb(0x737373),
    .destructive = rgb(0xFF6467),
    .sidebar = rgb(0x171717),
    .row_highlight = rgb(0x262626),
    .canvas = rgb(engine::kBoardBackgroundRgb), // the board's own default look
    .substrate = rgb(engine::kSubstrateRgb),
    .dark = 1,
};

namespace {
// There is one override pointer per thread, so a look installed on one thread is not seen by
// another. It points at the caller's object, and nothing here owns or frees it; the look must
// outlive its installation.
thread_local const ThemeOverride* t_override = nullptr;
} // namespace

const ThemeOverride* theme_override() {
    return t_override;
}

void set_theme_override(const ThemeOverride* look) {
    t_override = look;
}

float font_size(float size) {
    return t_override ? t_override->font_size(size) : size;
}

ImGuiID theme_override_id() {
    // Hashes a fixed string, so every call gives the same id; current_theme looks up a forced
    // Theme under it.
    return id_of("tarvek-theme-override");
}

// Precedence runs from a Theme stored under theme_override_id, to a Dark or Light preference, to
// the system's theme. The context's fallback is used only when the system reports none.
Theme current_theme(const UiCtx& ui) {
    if (const Theme* t = const_cast<UiCtx&>(ui).get<Theme>(theme_override_id())) return *t;
    switch (ui.theme_preference()) {
    case ThemePreference::Dark:
        return Theme::Dark;
    case ThemePreference::Light:
        return Theme::Light;
    case ThemePreference::System:
        break;
    }
    return ui.system_theme().value_or(ui.fallback_theme());
}

const ThemeColors& theme_colors(const UiCtx& ui) {
    bool dark = current_theme(ui) == Theme::Dark;
    // An override replaces both built-in tables, but it still receives the dark or light decision
    // made above.
    if (t_override) return t_override->colors(dark);
    return dark ? kDarkColors : kLightColors;
}

// ThemeChoice and ThemePreference list Light and Dark in opposite orders, so the choice's number
// indexes a table rather than being cast. Light (0) maps to ThemePreference::Light (1), and any
// value outside 0 to 2 becomes System.
ThemePreference theme_preference_of(ThemeChoice choice) {
    static constexpr ThemePreference kMap[3] = {ThemePreference::Light, ThemePreference::Dark,
                                                ThemePreference::System};
    auto i = std::size_t(choice);
    return i < 3 ? kMap[i] : ThemePreference::System;
}

void set_theme_choice(UiCtx& ui, ThemeChoice choice) {
    ui.set_theme_preference(theme_preference_of(choice));
}

void set_style_of(UiCtx& ui, Theme theme, Style style) {
    // The style is moved into a shared, read-only object that the context keeps for that theme.
    ui.set_style(theme, std::make_shared<const Style>(std::move(style)));
}

ImGuiStyle Style::to_imgui() const {
    ImGuiStyle s;
    // Starts from ImGui's dark or light preset, so any colour slot not set below keeps the
    // preset's value.
    if (dark)
        ImGui::StyleColorsDark(&s);
    else
        ImGui::StyleColorsLight(&s);
    s.WindowPadding = {window_margin.left, window_margin.top};
    s.WindowRounding = window_rounding;
    s.WindowBorderSize = window_stroke_width;
    s.ChildRounding = 0;
    s.ChildBorderSize = 0;
    s.PopupRounding = menu_rounding;
    s.PopupBorderSize = 1;
    s.FramePadding = button_padding;
    s.FrameRounding = inactive.rounding;
    s.FrameBorderSize = inactive.bg_stroke_width;
    s.ItemSpacing = item_spacing;
    s.ItemInnerSpacing = {icon_spacing, item_spacing.y};
    // With the default interact width of 28, this gives an indent of 21.
    s.IndentSpacing = interact_size.x * 0.75f;
    s.ScrollbarSize = scroll_bar_width;
    // Half the width rounds the ends fully: a bar 8 wide gets radius 4.
    s.ScrollbarRounding = scroll_bar_width * 0.5f;
    s.GrabMinSize = 10;
    s.GrabRounding = 6;
    s.TabRounding = 6;
    s.WindowTitleAlign = {0.0f, 0.5f};
    s.AntiAliasedLines = true;
    s.AntiAliasedFill = true;

    // Buttons use the weak fill unless its alpha is zero, in which case they use the strong fill.
    // Alternate table rows take the faint background only when striped is set, and disabled text
    // is the noninteractive stroke at half its alpha.
    auto set = [&s](ImGuiCol c, Rgba v) { s.Colors[c] = to_imgui_vec4(v); };
    set(ImGuiCol_Text, inactive.fg_stroke);
    set(ImGuiCol_TextDisabled, noninteractive.fg_stroke);
    s.Colors[ImGuiCol_TextDisabled].w *= 0.5f;
    set(ImGuiCol_WindowBg, panel_fill);
    set(ImGuiCol_ChildBg, {});
    set(ImGuiCol_PopupBg, window_fill);
    set(ImGuiCol_Border, window_stroke);
    set(ImGuiCol_BorderShadow, {});
    set(ImGuiCol_FrameBg, text_edit_bg);
    set(ImGuiCol_FrameBgHovered, text_edit_bg);
    set(ImGuiCol_FrameBgActive, text_edit_bg);
    set(ImGuiCol_TitleBg, window_fill);
    set(ImGuiCol_TitleBgActive, window_fill);
    set(ImGuiCol_TitleBgCollapsed, window_fill);
    set(ImGuiCol_MenuBarBg, panel_fill);
    set(ImGuiCol_ScrollbarBg, {});
    set(ImGuiCol_ScrollbarGrab, inactive.bg_fill);
    set(ImGuiCol_ScrollbarGrabHovered, hovered.bg_stroke);
    set(ImGuiCol_ScrollbarGrabActive, active.bg_stroke);
    set(ImGuiCol_CheckMark, inactive.fg_stroke);
    set(ImGuiCol_SliderGrab, inactive.fg_stroke);
    set(ImGuiCol_SliderGrabActive, active.fg_stroke);
    set(ImGuiCol_Button, inactive.weak_bg_fill.a ? inactive.weak_bg_fill : inactive.bg_fill);
    set(ImGuiCol_ButtonHovered, hovered.weak_bg_fill);
    set(ImGuiCol_ButtonActive, active.weak_bg_fill);
    set(ImGuiCol_Header, selection_fill);
    set(ImGuiCol_HeaderHovered, hovered.bg_fill);
    set(ImGuiCol_HeaderActive, active.bg_fill);
    set(ImGuiCol_Separator, noninteractive.bg_stroke);
    set(ImGuiCol_SeparatorHovered, hovered.bg_stroke);
    set(ImGuiCol_SeparatorActive, active.bg_stroke);
    set(ImGuiCol_ResizeGrip, {});
    set(ImGuiCol_ResizeGripHovered, hovered.bg_stroke);
    set(ImGuiCol_ResizeGripActive, active.bg_stroke);
    set(ImGuiCol_Tab, inactive.bg_fill);
    set(ImGuiCol_TabHovered, hovered.bg_fill);
    set(ImGuiCol_TabActive, active.bg_fill);
    set(ImGuiCol_TabUnfocused, inactive.bg_fill);
    set(ImGuiCol_TabUnfocusedActive, active.bg_fill);
    set(ImGuiCol_PlotHistogram, selection_fill);
    set(ImGuiCol_TableHeaderBg, faint_bg);
    set(ImGuiCol_TableBorderStrong, noninteractive.bg_stroke);
    set(ImGuiCol_TableBorderLight, noninteractive.bg_stroke);
    set(ImGuiCol_TableRowBg, {});
    set(ImGuiCol_TableRowBgAlt, striped ? faint_bg : Rgba{});
    set(ImGuiCol_TextSelectedBg, selection_fill);
    set(ImGuiCol_NavHighlight, hovered.bg_stroke);
    set(ImGuiCol_ModalWindowDimBg, {0, 0, 0, 90});
    // The override runs after every assignment above, so it can change any value the mapping set.
    if (t_override) t_override->imgui_style(s, *this);
    return s;
}

} // namespace tarvek::ui
