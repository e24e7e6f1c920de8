#pragma once
// The retro look: grey bevelled widgets, a teal desktop, a pixel font and 16-colour letter-art icons,
// in a light and a dark variant. A stateless ThemeOverride; `set_retro` installs or removes it in the
// calling thread's override slot and re-installs fonts and styles when the slot changes.
//
// How it draws: its style and widget operations paint ordinary shapes in marker colours (rewrite.h);
// after the application's UI code, `after_frame` ends the frame's UI and rewrites the marked shapes of
// every draw list into bevelled pieces (bevels.h) and lays letter-art pictures over icon glyphs
// (icons.h).

#include "ui/theme.h"

namespace tarvek::ui::retro {

extern const ThemeColors kRetroLight;
extern const ThemeColors kRetroDark;

class RetroLook final : public ThemeOverride {
public:
    std::string_view name() const override { return "retro"; }
    const ThemeColors& colors(bool dark) const override { return dark ? kRetroDark : kRetroLight; }
    void fonts(FontDefinitions& defs) const override;
    void style(Style& s, const ThemeColors& c) const override;
    void imgui_style(ImGuiStyle& s, const Style& st) const override;
    float font_size(float size) const override;
    void after_frame(UiCtx& ui) const override;
    bool window_title_bars() const override { return true; }
    std::optional<Rgba> empty_background(bool dark) const override;
    bool icon_button(UiCtx& ui, const Response& r, std::string_view icon, bool selected) const override;
    bool tool_button(UiCtx& ui, const Response& r, std::string_view icon, bool selected) const override;
    std::optional<Response> checkbox(UiCtx& ui, bool& value) const override;
    std::optional<std::optional<std::size_t>> segmented(UiCtx& ui, const std::vector<SegmentOption>& options,
                                                        bool icons) const override;
    std::optional<Response> badge(UiCtx& ui, std::string_view text, Rgba text_color,
                                  Rgba tint) const override;
    std::optional<FrameStyle> popup_frame(const ThemeColors& c) const override;
    std::optional<bool> close_button(UiCtx& ui, std::string_view title, float margin) const override;
    std::optional<FrameStyle> bar_frame() const override;
    std::optional<Response> choice_button(UiCtx& ui, std::string_view text, Rgba color, bool selected,
                                          const ThemeColors& c) const override;
    bool progress_bar(UiCtx& ui, std::string_view text, float fraction, float width) const override;
};

// The one instance.
const RetroLook& retro_look();

// Installs (on) or removes (off) the retro look in this thread's override slot; true when the slot
// changed (fonts and both styles are then installed again). Removing leaves another look alone.
bool set_retro(UiCtx& ui, bool on);

// The title shown in the retro title bar: without leading spaces and icon glyphs.
std::string_view title_text(std::string_view title);

} // namespace tarvek::ui::retro
