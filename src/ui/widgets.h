#pragma once
// The UI kit's shared widgets: immediate-mode functions called every frame inside the current ImGui
// window, taking the UiCtx first. Colours come from `theme_colors`, text sizes pass through `font_size`,
// and every widget with a ThemeOverride operation asks it first.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/segmented.h"
#include "ui/theme.h"

namespace tarvek::ui {

class UiCtx;

// A button built but not yet added: the caller adds it with `add_button`.
struct ButtonSpec {
    std::string text;
    std::optional<Rgba> text_color;
    std::optional<Rgba> fill;
    std::optional<Rgba> stroke;
    float stroke_width = 1;
    float rounding = 6;
    ImVec2 min_size{0, 0};
    ImFont* font = nullptr; // null: the current font
};
Response add_button(UiCtx& ui, const ButtonSpec& b);

struct ColorChoice {
    std::string label;
    std::uint8_t value = 0;
    Rgba color;
};

// Everything the brand block needs: the logo painter (paints the logo at a height in points), the
// caption under it, the logo's width ÷ height and the accent colour of the progress track.
struct BrandParams {
    std::function<void(UiCtx&, float)> logo;
    std::string caption;
    float aspect = 1.0f;
    Rgba accent;
};

// A rectangle frame around content: fill, stroke, margins, rounding, shadow.
class FrameScope {
public:
    FrameScope(const FrameStyle& style);
    ~FrameScope();
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;

private:
    FrameStyle style_;
    ImVec2 start_;
    ImDrawList* list_;
    // A splitter of its own (the draw list's may be split already), so that frames nest: a frame's
    // fill goes under its content, a frame inside another one included.
    ImDrawListSplitter splitter_;
};
// A soft shadow under a rounded rectangle.
void draw_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, const Shadow& s);

Response icon_button(UiCtx& ui, std::string_view icon, std::string_view tooltip, bool selected);
Response tool_button(UiCtx& ui, std::string_view icon, std::string_view tooltip, bool selected, bool dark);
Response checkbox(UiCtx& ui, bool& value);
// Frames of a screen that only shows work in progress (a busy bar's sweep, a progress bar) come at most
// this often, so that drawing them (on a software rasteriser, a good part of a core) leaves the cores
// to the work.
inline constexpr double kBusyFrameSeconds = 1.0 / 20.0;
// Without a fraction above 0 a third of the bar sweeps across once a second (at kBusyFrameSeconds).
Response progress_bar(UiCtx& ui, std::string_view text, Rgba fill, float fraction, float width);
bool title_bar(UiCtx& ui, std::string_view title, float margin);
bool close_footer(UiCtx& ui);
FrameStyle popup_frame(const ThemeColors& c);
Response section_label(UiCtx& ui, std::string_view text);
Response hint_label(UiCtx& ui, std::string_view text);
Response muted_label_sized(UiCtx& ui, std::string_view text, float size);
Response muted_text(UiCtx& ui, std::string_view text);
ButtonSpec dialog_button(const ThemeColors& c, std::string text);
Response action_button(UiCtx& ui, std::string_view icon, std::string_view label, bool primary);
Response badge(UiCtx& ui, std::string_view text, Rgba text_color, Rgba tint);
bool color_choices(UiCtx& ui, std::uint8_t& value, std::span<const ColorChoice> choices);
bool theme_chooser(UiCtx& ui, ThemeChoice& choice);
bool toggle_setting(UiCtx& ui, std::string_view title, std::string_view description, bool& value);
Response nav_item(UiCtx& ui, std::string_view label, std::string_view icon, bool selected, bool dimmed,
                  std::optional<std::uint64_t> count);
// The logo, caption, progress track and message centred in the available area; with `action`, a button
// of that text centred under them (the response's `clicked` is its click).
Response brand_block(UiCtx& ui, const BrandParams& params, std::optional<float> progress,
                     std::optional<std::string_view> message,
                     std::optional<std::string_view> action = std::nullopt);

// A label in a font and colour; the common piece of the text widgets.
Response colored_label(std::string_view text, ImFont* font, Rgba color);
// The logo height of the brand block in a region `width` points wide.
float brand_logo_height(float width, float aspect);

} // namespace tarvek::ui
