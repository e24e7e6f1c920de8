#pragma once
// Theme colours of every screen, the current theme of a UiCtx, the built style of a theme, and the
// ThemeOverride hook through which another look replaces colours, fonts, style and widget drawing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/color.h"

namespace tarvek::ui {

class UiCtx;
struct FontDefinitions;

enum class Theme : std::uint8_t { Dark = 0, Light = 1 };
// The context's theme preference (its own order).
enum class ThemePreference : std::uint8_t { Dark = 0, Light = 1, System = 2 };
// The user's choice in the preferences.
enum class ThemeChoice : std::uint8_t { Light = 0, Dark = 1, System = 2 };

struct ThemeColors {
    Rgba background, foreground, card, popover, primary, primary_foreground, secondary, muted,
        muted_foreground, accent, border, input, ring, destructive, sidebar, row_highlight, canvas, substrate;
    std::uint8_t dark = 0; // 1 for a dark table
};

extern const ThemeColors kLightColors;
extern const ThemeColors kDarkColors;

// A rectangle's frame: fill, stroke, margins, corner radius and shadow.
struct Shadow {
    ImVec2 offset{0, 0};
    float blur = 0, spread = 0;
    Rgba color;
};
struct Margin {
    float left = 0, right = 0, top = 0, bottom = 0;
    static Margin same(float v) { return {v, v, v, v}; }
    static Margin symmetric(float x, float y) { return {x, x, y, y}; }
};
struct FrameStyle {
    Margin inner;
    Margin outer;
    float rounding = 0;
    Rgba fill;
    float stroke_width = 0;
    Rgba stroke;
    Shadow shadow;
};

// A widget's reaction in one frame.
struct Response {
    ImVec2 min{0, 0}, max{0, 0};
    bool hovered = false;
    bool clicked = false;
    bool changed = false;
    bool visible = true;
};

// Font families (fonts.h installs them).
enum class Family : std::uint8_t { Proportional, Monospace, Medium, Semibold, Icons, Count };

struct TextStyle {
    Family family = Family::Proportional;
    float size = 13.5f;
};

// How one interaction state of a widget looks.
struct WidgetVisuals {
    Rgba bg_fill, weak_bg_fill;
    float bg_stroke_width = 1;
    Rgba bg_stroke;
    float fg_stroke_width = 1;
    Rgba fg_stroke;
    float rounding = 6;
    float expansion = 0;
};

// The complete style of one theme: ImGui's values plus what the kit's widgets read.
struct Style {
    bool dark = true;
    TextStyle small{Family::Proportional, 11.5f}, body{Family::Proportional, 13.5f},
        button{Family::Proportional, 13.5f}, heading{Family::Semibold, 15.0f},
        monospace{Family::Monospace, 12.5f};
    ImVec2 item_spacing{8, 6}, button_padding{10, 5}, interact_size{28, 28};
    Margin window_margin = Margin::same(12);
    float menu_margin = 6, slider_width = 160, slider_rail_height = 6, icon_width = 16, icon_width_inner = 10,
          icon_spacing = 8, menu_width = 220, combo_height = 300, scroll_bar_width = 8,
          floating_scroll_bar_width = 3;
    bool selectable_labels = false;
    bool text_alpha_from_coverage = true;
    Rgba text_edit_bg;
    WidgetVisuals noninteractive, inactive, hovered, active, open;
    Rgba selection_fill;
    float selection_stroke_width = 1;
    Rgba selection_stroke;
    Rgba hyperlink, faint_bg, extreme_bg, code_bg, warn_fg, error_fg;
    float window_rounding = 10;
    Rgba window_fill;
    float window_stroke_width = 1;
    Rgba window_stroke;
    Shadow window_shadow, popup_shadow;
    float menu_rounding = 8;
    Rgba panel_fill;
    bool collapsing_header_frame = false, indent_has_left_vline = false, striped = false,
         slider_trailing_fill = true;

    // ImGui's style for these values.
    ImGuiStyle to_imgui() const;
};

// One option of a segmented control as an override sees it.
struct SegmentOption {
    std::string label, hint;
    bool selected = false;
};

// The hook of an alternative look. Each operation declines with its not-handled value (an empty
// optional or false); the kit then uses its own value or drawing.
class ThemeOverride {
public:
    virtual ~ThemeOverride() = default;
    virtual std::string_view name() const = 0;
    virtual const ThemeColors& colors(bool dark) const = 0;
    virtual void fonts(FontDefinitions&) const {}
    virtual void style(Style&, const ThemeColors&) const {}
    // ImGui's style for a built style, after the kit's mapping: ImGui draws its own widgets from it.
    virtual void imgui_style(ImGuiStyle&, const Style&) const {}
    virtual float font_size(float size) const { return size; }
    virtual void after_frame(UiCtx&) const {}
    virtual bool window_title_bars() const { return false; }
    virtual std::optional<Rgba> empty_background(bool /*dark*/) const { return std::nullopt; }
    virtual bool icon_button(UiCtx&, const Response&, std::string_view /*icon*/, bool /*selected*/) const {
        return false;
    }
    virtual bool tool_button(UiCtx&, const Response&, std::string_view /*icon*/, bool /*selected*/) const {
        return false;
    }
    virtual std::optional<Response> checkbox(UiCtx&, bool& /*value*/) const { return std::nullopt; }
    // The option clicked this frame, or none; the outer optional is empty when declined.
    virtual std::optional<std::optional<std::size_t>> segmented(UiCtx&, const std::vector<SegmentOption>&,
                                                                bool /*icons*/) const {
        return std::nullopt;
    }
    virtual std::optional<Response> badge(UiCtx&, std::string_view, Rgba, Rgba) const { return std::nullopt; }
    virtual std::optional<FrameStyle> popup_frame(const ThemeColors&) const { return std::nullopt; }
    virtual std::optional<bool> close_button(UiCtx&, std::string_view /*title*/, float /*margin*/) const {
        return std::nullopt;
    }
    virtual std::optional<FrameStyle> bar_frame() const { return std::nullopt; }
    // Draws a choice button itself and returns its response, or declines.
    virtual std::optional<Response> choice_button(UiCtx&, std::string_view /*text*/, Rgba /*color*/,
                                                  bool /*selected*/, const ThemeColors&) const {
        return std::nullopt;
    }
    virtual bool progress_bar(UiCtx&, std::string_view /*text*/, float /*fraction*/, float /*width*/) const {
        return false;
    }
};

// The override of the calling thread (empty: the normal look). Written by the look's installer, which
// re-installs fonts and styles after every change.
const ThemeOverride* theme_override();
void set_theme_override(const ThemeOverride* look);

// The size to use for a requested text size (the override may map it).
float font_size(float size);

ImGuiID theme_override_id();
Theme current_theme(const UiCtx& ui);
const ThemeColors& theme_colors(const UiCtx& ui);
void set_theme_choice(UiCtx& ui, ThemeChoice choice);
ThemePreference theme_preference_of(ThemeChoice choice);
void set_style_of(UiCtx& ui, Theme theme, Style style);

} // namespace tarvek::ui
