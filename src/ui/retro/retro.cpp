/*
 * Defines the retro look's two palettes and its ThemeOverride operations, which paint with marker
 * colours from mark(...) rather than drawing bevels themselves. The theme colours, style() and
 * imgui_style() give ImGui's own frames those markers. The widget operations draw plain rectangles
 * stroked in them through paint_rect. After the application's frame, after_frame renders ImGui and
 * passes the draw data to rewrite_frame, which turns marked shapes into bevelled pieces. set_retro
 * swaps the single stateless kLook in or out of the override slot and then reinstalls fonts, which
 * is when fonts() adds the pixel font and the blank icon glyphs.
 */
#include "ui/retro/retro.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "ui/fonts.h"
#include "ui/retro/bevels.h"
#include "ui/retro/icons.h"
#include "ui/retro/rewrite.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::ui::retro {

namespace font_data {
extern const std::uint8_t pixel[];
extern const std::size_t pixel_size;
} // namespace font_data

// Border, input and ring hold stroke markers, not colours: a frame drawn in them is recognised by
// the rewriting pass and replaced by an etched or raised bevel, while dark = 0 selects the light
// piece colours wherever c.dark is read.
const ThemeColors kRetroLight{
    .background = rgb(0xC0C0C0),
    .foreground = rgb(0x000000),
    .card = rgb(0xC0C0C0),
    .popover = rgb(0xC0C0C0),
    .primary = rgb(0xC0C0C0),
    .primary_foreground = rgb(0x000000),
    .secondary = rgb(0xDFDFDF),
    .muted = rgb(0xC0C0C0),
    .muted_foreground = rgb(0x404040),
    .accent = rgb(0xDFDFDF),
    .border = mark(StrokeMark::Etched),
    .input = mark(StrokeMark::Raised),
    .ring = mark(StrokeMark::Raised),
    .destructive = rgb(0xC00000),
    .sidebar = rgb(0xC0C0C0),
    .row_highlight = rgb(0xDFDFDF),
    .canvas = rgb(0xFFFFFF),
    .substrate = rgb(0x008080),
    .dark = 0,
};

// The same slots as kRetroLight with darker faces and lighter ink; its substrate is the value
// empty_background returns for dark.
const ThemeColors kRetroDark{
    .background = rgb(0x3C3C3C),
    .foreground = rgb(0xE6E6E6),
    .card = rgb(0x3C3C3C),
    .popover = rgb(0x3C3C3C),
    .primary = rgb(0x3C3C3C),
    .primary_foreground = rgb(0xE6E6E6),
    .secondary = rgb(0x555555),
    .muted = rgb(0x3C3C3C),
    .muted_foreground = rgb(0xA8A8A8),
    .accent = rgb(0x555555),
    .border = mark(StrokeMark::Etched),
    .input = mark(StrokeMark::Raised),
    .ring = mark(StrokeMark::Raised),
    .destructive = rgb(0xFF6060),
    .sidebar = rgb(0x3C3C3C),
    .row_highlight = rgb(0x555555),
    .canvas = rgb(0x000000),
    .substrate = rgb(0x0C3C3C),
    .dark = 1,
};

namespace {

// The single look instance: set_retro installs its address and retro_look returns it, so every
// caller shares this stateless object.
const RetroLook kLook;

// The button face and text colours, the same values as background and foreground in kRetroDark and
// kRetroLight.
Rgba face(bool dark) {
    return dark ? rgb(0x3C3C3C) : rgb(0xC0C0C0);
}
Rgba ink(bool dark) {
    return dark ? rgb(0xE6E6E6) : rgb(0x000000);
}

// The pixel font's em is 11 of its pixels (4,096 units, ascent 3,723, descent 744); ImGui sizes a font
// by ascent + descent, so at 12.5 points this scale puts one of its pixels on one screen pixel.
constexpr float kPixelFontScale = 11.0f * (3723.0f + 744.0f) / (4096.0f * 12.5f);

// Fills only when the fill is not fully clear, but always strokes at width 1, because the
// rewriting pass looks for a fill followed by a stroke loop with the same bounds, or a lone stroke
// loop, and classifies the stroke's colour to choose the piece.
void paint_rect(ImDrawList* dl, ImVec2 a, ImVec2 b, Rgba fill, Rgba stroke) {
    if (fill.a) dl->AddRectFilled(a, b, to_imgui(fill));
    dl->AddRect(a, b, to_imgui(stroke), 0, 0, 1);
}

// Text centred in a rectangle, on whole pixels.
void centred_text(UiCtx& ui, ImDrawList* dl, ImFont* font, float size, ImVec2 a, ImVec2 b, Rgba col,
                  std::string_view text) {
    // Nothing is drawn for a missing font or empty text.
    if (!font || text.empty()) return;
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    float ppp = ui.pixels_per_point();
    // The centred top left is snapped to the physical pixel grid so the pixel font is not
    // resampled; e.g. a 40-wide box at x = 0 with 25-wide text gives 7.5, which snap moves onto a
    // pixel boundary.
    ImVec2 at{snap((a.x + b.x - ts.x) * 0.5f, ppp), snap((a.y + b.y - ts.y) * 0.5f, ppp)};
    dl->AddText(font, size, at, to_imgui(col), text.data(), text.data() + text.size());
}

// A button framed in a stroke marker: `idle` while untouched, pressed while the pointer holds it
// (a raised button only).
Response marked_button(UiCtx& ui, std::string_view text, ImFont* font, Rgba text_col, Rgba fill,
                       StrokeMark idle, ImVec2 min_size) {
    // Without a font, the current ImGui font is used at that font's own size.
    if (!font) font = ImGui::GetFont();
    const float size = font_points(font);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImVec2 ts = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    // The button is the text plus frame padding on each side, never smaller than min_size; e.g.
    // text 30 × 13 with padding 8 × 3 and a minimum of 26 × 23 gives 46 × 23.
    ImVec2 want{std::max(ts.x + pad.x * 2, min_size.x), std::max(ts.y + pad.y * 2, min_size.y)};
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // The label becomes part of the ID so the fixed invisible-button name stays unique per label;
    // segmented also pushes an index, which keeps equal labels apart.
    ImGui::PushID(text.data(), text.data() + text.size());
    bool clicked = ImGui::InvisibleButton("##retro-button", want);
    ImGui::PopID();
    Response r;
    r.min = ImGui::GetItemRectMin(), r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered(), r.clicked = clicked, r.visible = ImGui::IsItemVisible();
    // A hidden button still reports its geometry, hover and click, but paints nothing.
    if (!r.visible) return r;
    // Only a raised idle frame turns pressed while held; a checked frame keeps its look.
    StrokeMark m = idle == StrokeMark::Raised && ImGui::IsItemActive() ? StrokeMark::Pressed : idle;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 end{pos.x + want.x, pos.y + want.y};
    paint_rect(dl, pos, end, fill, mark(m));
    centred_text(ui, dl, font, size, pos, end, text_col, text);
    return r;
}

} // namespace

const RetroLook& retro_look() {
    return kLook;
}

bool set_retro(UiCtx& ui, bool on) {
    const ThemeOverride* cur = theme_override();
    // The slot holds this look exactly when the installed override's name is "retro".
    const bool installed = cur && cur->name() == "retro";
    // No change means nothing is reinstalled; turning off while a different look is installed also
    // ends here and leaves that look in place.
    if (on == installed) return false;
    set_theme_override(on ? &kLook : nullptr);
    // Fonts are reinstalled after every change, since fonts() adds the pixel font and the blank
    // icon glyphs only while this look is installed.
    install_fonts(ui);
    return true;
}

std::string_view title_text(std::string_view t) {
    // Loops until the front is neither a space nor a private-use character, so any mix of them is
    // stripped; e.g. two spaces, an icon and a space before "Files" all go, while spaces inside or
    // after the title stay.
    for (;;) {
        if (!t.empty() && t.front() == ' ') {
            t.remove_prefix(1);
            continue;
        }
        // U+E000–U+F8FF in UTF-8: EE 80 80 … EF A3 BF.
        if (t.size() >= 3) {
            auto b0 = static_cast<unsigned char>(t[0]), b1 = static_cast<unsigned char>(t[1]);
            // Lead byte EE covers U+E000–U+EFFF, and lead EF with a second byte up to A3 covers
            // U+F000–U+F8FF, so U+F900 (EF A4 80) is kept; only the first two bytes are examined.
            if (b0 == 0xEE || (b0 == 0xEF && b1 <= 0xA3)) {
                t.remove_prefix(3);
                continue;
            }
        }
        return t;
    }
}

// [SECTION] Look values

void RetroLook::fonts(FontDefinitions& defs) const {
    // The pixel font entry, scaled by kPixelFontScale (about 0.96) so that one font pixel is one
    // screen pixel at 12.5 points.
    FontDefinitions::Data pixel;
    pixel.key = "w95fa";
    pixel.bytes = {font_data::pixel, font_data::pixel_size};
    pixel.scale = kPixelFontScale;
    pixel.pixel = true;
    defs.data.push_back(pixel);
    // A font of blank glyphs at every retro icon code point; rewrite_draw_list finds these glyphs
    // by their UVs and lays a letter-art picture over each one.
    FontDefinitions::Data blank;
    blank.key = "retro-icons";
    blank.blank_glyphs = retro_icon_code_points();
    defs.data.push_back(std::move(blank));
    // w95fa goes first in the three text families only; the monospace and icon families keep their
    // own fonts.
    for (Family f : {Family::Proportional, Family::Medium, Family::Semibold})
        if (auto it = defs.families.find(f); it != defs.families.end())
            it->second.insert(it->second.begin(), "w95fa");
    // In every family that uses lucide, the blank icon glyphs are inserted just ahead of it in the
    // key order.
    for (auto& [family, keys] : defs.families)
        if (auto it = std::find(keys.begin(), keys.end(), "lucide"); it != keys.end())
            keys.insert(it, "retro-icons");
}

void RetroLook::style(Style& s, const ThemeColors& c) const {
    const bool dark = c.dark != 0;
    const Rgba fc = face(dark), tc = ink(dark);
    // Every text role uses 12.5 points, the size at which the pixel font lands on whole pixels,
    // except monospace. Widget states differ only in their marker fill and stroke: raised when
    // inactive or hovered, pressed when active or open, and etched when non-interactive;
    // rewrite_rect turns each pair into a bevel.
    s.small = {Family::Proportional, 12.5f};
    s.body = {Family::Proportional, 12.5f};
    s.button = {Family::Proportional, 12.5f};
    s.heading = {Family::Semibold, 12.5f};
    s.monospace = {Family::Monospace, 12.0f};
    s.item_spacing = {6, 5};
    s.button_padding = {8, 3};
    s.interact_size = {24, 23};
    s.menu_margin = 3;
    s.slider_rail_height = 4;
    s.icon_width = 13;
    s.icon_width_inner = 7;
    s.icon_spacing = 6;
    s.scroll_bar_width = 16;
    s.floating_scroll_bar_width = 2;
    s.text_alpha_from_coverage = false;
    s.text_edit_bg = mark(FillMark::Field);
    auto visuals = [&](Rgba fill, Rgba weak, Rgba border) {
        WidgetVisuals v;
        v.bg_fill = fill, v.weak_bg_fill = weak;
        v.bg_stroke_width = 1, v.bg_stroke = border;
        v.fg_stroke_width = 1, v.fg_stroke = tc;
        v.rounding = 0, v.expansion = 0;
        return v;
    };
    const Rgba control = mark(FillMark::Control), highlight = mark(FillMark::Highlight);
    s.noninteractive = visuals(fc, fc, mark(StrokeMark::Etched));
    s.inactive = visuals(control, fc, mark(StrokeMark::Raised));
    s.hovered = visuals(control, highlight, mark(StrokeMark::Raised));
    s.active = visuals(control, fc, mark(StrokeMark::Pressed));
    s.open = visuals(control, highlight, mark(StrokeMark::Pressed));
    s.selection_fill = dark ? rgb(0x1C3A9E) : rgb(0x000080);
    s.selection_stroke_width = 1;
    s.selection_stroke = rgb(0xFFFFFF);
    s.hyperlink = dark ? rgb(0x8AB4FF) : rgb(0x0000FF);
    s.faint_bg = fc;
    // The extreme background is the track marker, which rewrite_rect turns into a dither when it
    // has no stroke.
    s.extreme_bg = mark(FillMark::Track);
    s.code_bg = dark ? rgb(0x1C1C1C) : rgb(0xFFFFFF);
    s.warn_fg = dark ? rgb(0xFFFF00) : rgb(0x808000);
    s.error_fg = c.destructive;
    s.window_rounding = 0;
    s.window_fill = fc;
    s.window_stroke_width = 1;
    s.window_stroke = mark(StrokeMark::Window);
    // There are no shadows, so only the stroke loop outlines a window or popup.
    s.window_shadow = {};
    s.menu_rounding = 0;
    s.popup_shadow = {};
    s.panel_fill = fc;
    s.indent_has_left_vline = true;
    s.slider_trailing_fill = false;
}

void RetroLook::imgui_style(ImGuiStyle& s, const Style& st) const {
    // Pixel pieces: no smoothing, square corners, every frame stroked (the rewriting reads the strokes).
    s.AntiAliasedLines = s.AntiAliasedLinesUseTex = s.AntiAliasedFill = false;
    s.WindowRounding = s.ChildRounding = s.FrameRounding = s.PopupRounding = s.ScrollbarRounding =
        s.GrabRounding = s.TabRounding = 0;
    s.FrameBorderSize = s.WindowBorderSize = s.PopupBorderSize = 1;
    s.GrabMinSize = 16;
    auto set = [&s](ImGuiCol c, Rgba v) { s.Colors[c] = to_imgui_vec4(v); };
    // The colours mirror style() with the same markers and panel fill, so ImGui's own headers,
    // scrollbars, sliders, separators, tables and tabs reach the rewriting pass in marker colours.
    const Rgba fc = st.panel_fill, highlight = mark(FillMark::Highlight), control = mark(FillMark::Control);
    set(ImGuiCol_Border, mark(StrokeMark::Window));
    set(ImGuiCol_BorderShadow, {});
    for (ImGuiCol c : {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive})
        set(c, highlight);
    set(ImGuiCol_ScrollbarBg, mark(FillMark::Track));
    for (ImGuiCol c : {ImGuiCol_ScrollbarGrab, ImGuiCol_ScrollbarGrabHovered, ImGuiCol_ScrollbarGrabActive,
                       ImGuiCol_SliderGrab, ImGuiCol_SliderGrabActive})
        set(c, control);
    for (ImGuiCol c : {ImGuiCol_Separator, ImGuiCol_SeparatorHovered, ImGuiCol_SeparatorActive,
                       ImGuiCol_TableBorderStrong, ImGuiCol_TableBorderLight})
        set(c, mark(StrokeMark::Etched));
    for (ImGuiCol c : {ImGuiCol_Tab, ImGuiCol_TabHovered, ImGuiCol_TabActive, ImGuiCol_TabUnfocused,
                       ImGuiCol_TabUnfocusedActive, ImGuiCol_TableHeaderBg, ImGuiCol_MenuBarBg})
        set(c, fc);
    // Title bars take piece colour 0 of the current light or dark set rather than a marker.
    const PieceColors& p = piece_colors(st.dark);
    for (ImGuiCol c : {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed})
        set(c, p[0]);
}

float RetroLook::font_size(float size) const {
    // Any requested size from 9 to 16 points, both ends included, becomes 12.5 so that text lands
    // on the pixel font's grid; e.g. 14 becomes 12.5, while 18 and 8 stay as they are.
    return size >= 9.0f && size <= 16.0f ? 12.5f : size;
}

void RetroLook::after_frame(UiCtx& ui) const {
    // ImGui's lists are final once the frame is rendered; the window's end of frame renders again
    // from the same, rewritten lists.
    ui.make_current();
    ImGui::Render();
    // Without draw data nothing is rewritten.
    if (ImDrawData* dd = ImGui::GetDrawData()) rewrite_frame(ui, *dd);
}

std::optional<Rgba> RetroLook::empty_background(bool dark) const {
    // The desktop colour, the same value as each palette's substrate.
    return dark ? rgb(0x0C3C3C) : rgb(0x008080);
}

// [SECTION] Widgets

bool RetroLook::icon_button(UiCtx& ui, const Response& r, std::string_view icon, bool selected) const {
    // The priority is selected, then held, then hovered; an idle, unselected icon button gets no
    // frame, only its glyph.
    std::optional<StrokeMark> m;
    if (selected)
        m = StrokeMark::Checked;
    else if (ImGui::IsItemActive())
        m = StrokeMark::ThinSunken;
    else if (r.hovered)
        m = StrokeMark::ThinRaised;
    const ThemeColors& c = theme_colors(ui);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (m) paint_rect(dl, r.min, r.max, c.background, mark(*m));
    // The glyph is drawn at 16 points in the icon family; when it is a blank retro icon glyph, the
    // rewriting pass lays the letter-art picture over it.
    centred_text(ui, dl, ui.font(Family::Icons, 16), 16, r.min, r.max, c.foreground, icon);
    return true;
}

bool RetroLook::tool_button(UiCtx& ui, const Response& r, std::string_view icon, bool selected) const {
    // Unlike icon_button, a tool button is always framed and stays raised while it is only
    // hovered.
    StrokeMark m = selected                ? StrokeMark::Checked
                   : ImGui::IsItemActive() ? StrokeMark::Pressed
                                           : StrokeMark::Raised;
    const ThemeColors& c = theme_colors(ui);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    paint_rect(dl, r.min, r.max, c.background, mark(m));
    centred_text(ui, dl, ui.font(Family::Icons, 16), 16, r.min, r.max, c.foreground, icon);
    return true;
}

std::optional<Response> RetroLook::checkbox(UiCtx& ui, bool& value) const {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // A fixed 13 × 13 hit box, the same size given to draw_checkbox_box; a click toggles value and
    // is reported as both clicked and changed.
    bool clicked = ImGui::InvisibleButton("##retro-check", {13, 13});
    if (clicked) value = !value;
    Response r;
    r.min = ImGui::GetItemRectMin(), r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered(), r.clicked = clicked, r.changed = clicked;
    r.visible = ImGui::IsItemVisible();
    if (r.visible)
        draw_checkbox_box(ui, ImGui::GetWindowDrawList(), {pos, {pos.x + 13, pos.y + 13}}, value,
                          theme_colors(ui).dark != 0);
    return r;
}

std::optional<std::optional<std::size_t>>
RetroLook::segmented(UiCtx& ui, const std::vector<SegmentOption>& options, bool icons) const {
    const ThemeColors& c = theme_colors(ui);
    std::optional<std::size_t> result;
    // Icon segments use the 15-point icon font and are at least 26 wide, and text segments use the
    // current font; all are at least 23 tall.
    ImFont* font = icons ? ui.font(Family::Icons, 15) : nullptr;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const SegmentOption& o = options[i];
        if (i) ImGui::SameLine();
        // The index ID keeps segments with equal labels apart.
        ImGui::PushID(int(i));
        Response r =
            marked_button(ui, o.label, font, c.foreground, c.background,
                          o.selected ? StrokeMark::Checked : StrokeMark::Raised, {icons ? 26.0f : 0.0f, 23});
        ImGui::PopID();
        if (!o.hint.empty() && r.hovered) ImGui::SetTooltip("%s", o.hint.c_str());
        // Only a click on an unselected segment counts, and a later one in the same pass wins; the
        // outer optional is always engaged, and it holds no index when nothing new was picked.
        if (r.clicked && !o.selected) result = i;
    }
    return result;
}

std::optional<Response> RetroLook::badge(UiCtx&, std::string_view text, Rgba text_color, Rgba tint) const {
    FrameStyle f;
    // The label sits in a thin sunken frame tinted with tint; the response is read from the last
    // item once the frame scope has closed.
    f.inner = Margin::symmetric(5, 1);
    f.fill = tint;
    f.stroke_width = 1;
    f.stroke = mark(StrokeMark::ThinSunken);
    {
        FrameScope frame(f);
        colored_label(text, nullptr, text_color);
    }
    Response r;
    r.min = ImGui::GetItemRectMin(), r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered(), r.visible = ImGui::IsItemVisible();
    return r;
}

std::optional<FrameStyle> RetroLook::popup_frame(const ThemeColors& c) const {
    FrameStyle f;
    // The window marker stroke makes popups bevel like windows; inside a tooltip's list,
    // rewrite_rect gives a one-line frame on piece colour 13 instead.
    f.inner = Margin::same(12);
    f.fill = c.popover;
    f.stroke_width = 1;
    f.stroke = mark(StrokeMark::Window);
    return f;
}

std::optional<FrameStyle> RetroLook::bar_frame() const {
    FrameStyle f;
    f.inner = Margin::symmetric(5, 1);
    f.stroke_width = 1;
    f.stroke = mark(StrokeMark::ThinSunken);
    return f;
}

std::optional<bool> RetroLook::close_button(UiCtx& ui, std::string_view title, float m) const {
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    // The region: inside a group (a frame around content) as wide as the group has grown so far,
    // else the window's content width.
    float right = top_left.x + ImGui::GetContentRegionAvail().x;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiWindow* w = g.CurrentWindow;
    // The group's extent is used only when the innermost group belongs to this window and
    // something has been laid out past the cursor; CursorMaxPos then gives the group's right edge
    // so far.
    if (!g.GroupStack.empty() && g.GroupStack.back().WindowID == w->ID &&
        w->DC.CursorMaxPos.x > top_left.x + 1)
        right = w->DC.CursorMaxPos.x;
    // The bar starts 3 in from the frame's outer edge and is 18 tall; e.g. m = 12 with the cursor
    // at (100, 100) gives a bar from (91, 91) to (right + 9, 109).
    Rect bar{{top_left.x - m + 3, top_left.y - m + 3}, {right + m - 3, top_left.y - m + 3 + 18}};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The bar sits in the frame's margin, outside the content's clip.
    dl->PushClipRect(bar.min, bar.max, false);
    // draw_title_bar paints the bar and returns the close box, which gets its own invisible
    // button.
    Rect box = draw_title_bar(ui, dl, bar, title_text(title), theme_colors(ui).dark != 0);
    dl->PopClipRect();
    ImGui::SetCursorScreenPos(box.min);
    // The close box lies outside the content clip, so a clip covering just the box replaces it for
    // the button's hit test.
    ImGui::PushClipRect(box.min, box.max, false);
    bool clicked = ImGui::InvisibleButton("##retro-close", {box.max.x - box.min.x, box.max.y - box.min.y});
    ImGui::PopClipRect();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Close");
    // The cursor goes back to where it was, and a dummy then reserves the bar plus an 8-point gap;
    // in the example above 109 + 8 − 100 = 17, less an item spacing of 5, makes a 12-high dummy,
    // so the next item starts at 117.
    ImGui::SetCursorScreenPos(top_left);
    float advance = std::max(0.0f, bar.max.y + 8 - top_left.y);
    advance = std::round(advance * 32.0f) / 32.0f;
    ImGui::Dummy({1, std::max(0.0f, advance - ImGui::GetStyle().ItemSpacing.y)});
    return clicked;
}

std::optional<Response> RetroLook::choice_button(UiCtx& ui, std::string_view text, Rgba color, bool selected,
                                                 const ThemeColors& c) const {
    // A selected choice shows foreground text on a checked frame and an unselected one its own
    // colour on a raised frame, each at least 21 tall.
    return marked_button(ui, text, nullptr, selected ? c.foreground : color, c.background,
                         selected ? StrokeMark::Checked : StrokeMark::Raised, {0, 21});
}

bool RetroLook::progress_bar(UiCtx& ui, std::string_view text, float fraction, float width) const {
    draw_progress_bar(ui, text, fraction, width);
    return true;
}

} // namespace tarvek::ui::retro
