/*
 * Draws the kit's widgets straight onto ImGui's window draw list. Each widget first submits an
 * ImGui item for layout and hit-testing, either an invisible button or a Dummy, and reads a
 * Response from that last item. It returns early when the item is not visible, then paints its
 * shapes and text. Many widgets first offer the job to `theme_override()` and skip their own
 * drawing when it takes it. Colours come from `theme_colors(ui)` and fonts from `ui.font`, while
 * switches and busy bars use the frame's input time and repaint requests from UiCtx. FrameScope
 * draws a background under contents that were laid out before their size was known.
 */
#include "ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include "ui/fonts.h"
#include "ui/ui_ctx.h"

namespace tarvek::ui {

namespace {

// Reads ImGui's last submitted item, so it must be called right after that item and before any
// other is submitted. `changed` keeps its default; callers set it themselves.
Response item_response(bool clicked) {
    Response r;
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.hovered = ImGui::IsItemHovered();
    r.clicked = clicked;
    r.visible = ImGui::IsItemVisible();
    return r;
}

// A null font measures as zero. The wrap width of 0 means no wrapping, but newlines in the text
// still add lines.
ImVec2 text_size(ImFont* font, float size, std::string_view text) {
    if (!font) return {0, 0};
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Draws nothing for a null font or empty text.
void draw_text(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, Rgba color, std::string_view text) {
    if (!font || text.empty()) return;
    dl->AddText(font, size, pos, to_imgui(color), text.data(), text.data() + text.size());
}

// Centre of a rectangle with the text of that size centred on it.
void draw_text_centered(ImDrawList* dl, ImFont* font, float size, ImVec2 centre, Rgba color,
                        std::string_view text) {
    // Rounds the top left to whole points. For example, centre (100, 50) with text 31×13 gives
    // (round(84.5), round(43.5)) = (85, 44).
    ImVec2 ts = text_size(font, size, text);
    draw_text(dl, font, size, {std::round(centre.x - ts.x * 0.5f), std::round(centre.y - ts.y * 0.5f)}, color,
              text);
}

// Applies to the item submitted just before, and shows nothing for empty text.
void tooltip(std::string_view text) {
    if (!text.empty() && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::EndTooltip();
    }
}

// An invisible button of `size` with an id from `id_text` and the position in the window.
bool sense_click(std::string_view id_text, ImVec2 size) {
    // Scoping "##w" under the text gives each distinct text its own id. Two calls with the same
    // text in the same ID scope share one id. The size is kept at least 1×1 because ImGui asserts
    // that an invisible button's size is non-zero.
    ImGui::PushID(id_text.data(), id_text.data() + id_text.size());
    bool clicked = ImGui::InvisibleButton("##w", {std::max(size.x, 1.0f), std::max(size.y, 1.0f)});
    ImGui::PopID();
    return clicked;
}

} // namespace

// A fully transparent colour draws nothing. The layer count is blur/3, clamped to 1..8: blur 24
// gives 8 layers, each growing by spread + 12·i/8 on every side. The largest layer is drawn first
// and the corner rounding grows with it, so the outlines stay concentric.
void draw_shadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float rounding, const Shadow& s) {
    if (s.color.a == 0) return;
    // Layers of growing, fading rectangles approximate the blur.
    int steps = std::clamp(int(s.blur / 3.0f), 1, 8);
    for (int i = steps; i >= 1; --i) {
        float grow = s.spread + s.blur * 0.5f * float(i) / float(steps);
        // Each layer gets 1/(steps+1) of the colour, so the overlapping layers build up density
        // towards the rectangle.
        Rgba c = gamma_multiply(s.color, 1.0f / float(steps + 1));
        dl->AddRectFilled({min.x + s.offset.x - grow, min.y + s.offset.y - grow},
                          {max.x + s.offset.x + grow, max.y + s.offset.y + grow}, to_imgui(c),
                          rounding + grow);
    }
}

// Contents go to channel 1 while the scope lives, and the destructor paints the background on
// channel 0 so that it ends up underneath. `start_` is the cursor shifted by the outer margin, and
// contents begin a further inner margin in. The group measures them.
FrameScope::FrameScope(const FrameStyle& style) : style_(style), list_(ImGui::GetWindowDrawList()) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    p.x += style_.outer.left;
    p.y += style_.outer.top;
    start_ = p;
    splitter_.Split(list_, 2);
    splitter_.SetCurrentChannel(list_, 1);
    ImGui::SetCursorScreenPos({p.x + style_.inner.left, p.y + style_.inner.top});
    ImGui::BeginGroup();
}

// EndGroup makes the group the last item, so its rectangle plus the inner right and bottom margins
// gives the frame's corner. The Dummy starts at `start_`, so the layout item covers the frame and
// its right and bottom outer margin. For example, with outer 4, inner 6 and contents 50×20 at
// (0,0): start (4,4), max (66,36), Dummy 66×36.
FrameScope::~FrameScope() {
    ImGui::EndGroup();
    ImVec2 cmax = ImGui::GetItemRectMax();
    ImVec2 max{cmax.x + style_.inner.right, cmax.y + style_.inner.bottom};
    splitter_.SetCurrentChannel(list_, 0);
    draw_shadow(list_, start_, max, style_.rounding, style_.shadow);
    if (style_.fill.a) list_->AddRectFilled(start_, max, to_imgui(style_.fill), style_.rounding);
    if (style_.stroke_width > 0 && style_.stroke.a)
        list_->AddRect(start_, max, to_imgui(style_.stroke), style_.rounding, 0, style_.stroke_width);
    splitter_.Merge(list_);
    ImGui::SetCursorScreenPos(start_);
    ImGui::Dummy({max.x - start_.x + style_.outer.right, max.y - start_.y + style_.outer.bottom});
}

// The size is the text plus frame padding on both sides, but no less than `min_size`. For example,
// text 40×13 with padding (8,4) and min (0,34) gives 56×34. The id comes from the text, so equal
// labels in one ID scope share an id.
Response add_button(UiCtx& ui, const ButtonSpec& b) {
    ImFont* font = b.font ? b.font : ImGui::GetFont();
    float size = b.font ? b.font->FontSize * b.font->Scale : ImGui::GetFontSize();
    ImVec2 pad = ImGui::GetStyle().FramePadding;
    ImVec2 ts = text_size(font, size, b.text);
    ImVec2 want{std::max(ts.x + pad.x * 2, b.min_size.x), std::max(ts.y + pad.y * 2, b.min_size.y)};
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool clicked = sense_click(b.text, want);
    Response r = item_response(clicked);
    // A button outside the clip still reports hover and click, but nothing is drawn.
    if (!r.visible) return r;
    bool active = ImGui::IsItemActive();
    const ImGuiStyle& st = ImGui::GetStyle();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 end{pos.x + want.x, pos.y + want.y};
    // Another look frames every button in its style's stroke of the state, whatever fill it was given.
    const bool look = theme_override() != nullptr;
    // Colours of its own fade like the style's in a disabled block (ImGui::GetColorU32 applies the
    // style's alpha), so that a button that cannot be pressed does not look as if it could. Another
    // look recognises its colours as they are given.
    auto own = [look](ImU32 c) { return look ? c : ImGui::GetColorU32(c); };
    // An explicit fill wins. Otherwise ImGui's button colour for the active, hovered or idle state
    // is used.
    ImU32 fill = b.fill ? own(to_imgui(*b.fill))
                        : ImGui::GetColorU32(active      ? ImGuiCol_ButtonActive
                                             : r.hovered ? ImGuiCol_ButtonHovered
                                                         : ImGuiCol_Button);
    // Scales RGB by 0.9 and keeps alpha. This applies only without an override look.
    if (b.fill && (r.hovered || active) && !look) {
        // A filled button darkens or lightens a little under the pointer.
        ImVec4 f = to_imgui_vec4(*b.fill);
        f.x *= 0.9f, f.y *= 0.9f, f.z *= 0.9f;
        fill = own(ImGui::ColorConvertFloat4ToU32(f));
    }
    dl->AddRectFilled(pos, end, fill, b.rounding);
    ImU32 stroke = b.stroke ? own(to_imgui(*b.stroke)) : ImGui::GetColorU32(ImGuiCol_Border);
    float stroke_width = b.stroke_width;
    // Under an override look, a button with no stroke of its own takes the border of the style's
    // visuals for its state.
    if (look && !b.stroke) {
        const Style& s = ui.style();
        const WidgetVisuals& v = active ? s.active : r.hovered ? s.hovered : s.inactive;
        stroke = to_imgui(v.bg_stroke);
        stroke_width = v.bg_stroke_width;
    }
    // An outline is drawn only with a positive width and either an explicit stroke, an override
    // look or a bordered ImGui frame style.
    if (stroke_width > 0 && (b.stroke || look || st.FrameBorderSize > 0))
        dl->AddRect(pos, end, stroke, b.rounding, 0, stroke_width);
    Rgba tc = b.text_color ? *b.text_color : Rgba{};
    ImU32 tcol = b.text_color ? own(to_imgui(tc)) : ImGui::GetColorU32(ImGuiCol_Text);
    // Centres the whole string inside `want` on whole points, as in draw_text_centered.
    dl->AddText(font, size,
                {std::round(pos.x + (want.x - ts.x) * 0.5f), std::round(pos.y + (want.y - ts.y) * 0.5f)},
                tcol, b.text.c_str());
    return r;
}

// Font and colour are pushed only around this text and popped in reverse order. A null font keeps
// the current one.
Response colored_label(std::string_view text, ImFont* font, Rgba color) {
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui_vec4(color));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    return item_response(false);
}

// A fixed 28×28 item whose id comes from the tooltip, or from the icon when the tooltip is empty.
// The tooltip is shown even when the item is clipped. An override that returns true has drawn the
// button itself.
Response icon_button(UiCtx& ui, std::string_view icon, std::string_view tooltip_text, bool selected) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool clicked = sense_click(tooltip_text.empty() ? icon : tooltip_text, {28, 28});
    Response r = item_response(clicked);
    tooltip(tooltip_text);
    if (!r.visible) return r;
    if (const auto* o = theme_override(); o && o->icon_button(ui, r, icon, selected)) return r;
    const ThemeColors& c = theme_colors(ui);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 end{pos.x + 28, pos.y + 28};
    if (selected)
        dl->AddRectFilled(pos, end, to_imgui(c.secondary), 6);
    else if (r.hovered)
        dl->AddRectFilled(pos, end, to_imgui(c.accent), 6);
    // Full foreground when selected or hovered, otherwise muted.
    Rgba ink = selected || r.hovered ? c.foreground : c.muted_foreground;
    draw_text_centered(dl, ui.font(Family::Icons, 16), 16, {pos.x + 14, pos.y + 14}, ink, icon);
    return r;
}

// Uses its own fixed palette, picked by the `dark` argument rather than the theme colours. The
// three states are selected, hovered and idle, in that priority.
Response tool_button(UiCtx& ui, std::string_view icon, std::string_view tooltip_text, bool selected,
                     bool dark) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool clicked = sense_click(tooltip_text.empty() ? icon : tooltip_text, {30, 30});
    Response r = item_response(clicked);
    tooltip(tooltip_text);
    if (!r.visible) return r;
    if (const auto* o = theme_override(); o && o->tool_button(ui, r, icon, selected)) return r;
    Rgba fill, stroke, glyph;
    if (selected) {
        fill = dark ? Rgba{0x03, 0x20, 0x2E, 0x32} : rgb(0xE0F2FE);
        stroke = dark ? Rgba{0x08, 0x61, 0x89, 0x96} : rgb(0x7DD3FC);
        glyph = dark ? rgb(0xBAE6FD) : rgb(0x0369A1);
    } else if (r.hovered) {
        fill = dark ? rgb(0x262626) : rgb(0xF5F5F5);
        stroke = dark ? rgb(0x404040) : rgb(0xD4D4D4);
        glyph = dark ? rgb(0xF5F5F5) : rgb(0x171717);
    } else {
        fill = dark ? Rgba{0x15, 0x15, 0x15, 0xEB} : rgb(0xFFFFFF);
        stroke = dark ? rgb(0x404040) : rgb(0xE5E5E5);
        glyph = dark ? rgb(0xA3A3A3) : rgb(0x525252);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 end{pos.x + 30, pos.y + 30};
    dl->AddRectFilled(pos, end, to_imgui(fill), 6);
    dl->AddRect(pos, end, to_imgui(stroke), 6, 0, 1);
    draw_text_centered(dl, ui.font(Family::Icons, 16), 16, {pos.x + 15, pos.y + 15}, glyph, icon);
    return r;
}

// An override returning a Response replaces the whole widget. The value flips before
// `animate_bool`, so the knob starts moving towards the new state in the same frame as the click.
Response checkbox(UiCtx& ui, bool& value) {
    if (const auto* o = theme_override())
        if (auto r = o->checkbox(ui, value)) return *r;
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("##switch", {32, 18});
    ImGuiID id = ImGui::GetItemID();
    if (clicked) value = !value;
    Response r = item_response(clicked);
    r.changed = clicked;
    // Called even when clipped, so the animation state keeps following the value.
    float t = ui.animate_bool(id, value);
    // Cubic ease-out of the linear progress: t 0.5 becomes 1 + (−0.5)³ = 0.875.
    t = 1.0f + (t - 1.0f) * (t - 1.0f) * (t - 1.0f);
    if (!r.visible) return r;
    bool dark = theme_colors(ui).dark != 0;
    Rgba off = dark ? rgb(0x404040) : rgb(0xD4D4D4);
    Rgba on = dark ? rgb(0xE5E5E5) : rgb(0x171717);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 end{pos.x + 32, pos.y + 18};
    dl->AddRectFilled(pos, end, to_imgui(lerp_color(off, on, t)), 9);
    // The knob radius is 7. Its centre travels from pos.x+9 to pos.x+23, so t 0.875 puts it at
    // 9·0.125 + 23·0.875 = 21.25 from the left.
    float radius = 18 * 0.5f - 2;
    float cy = pos.y + 9;
    float cx = (1 - t) * (pos.x + radius + 2) + t * (end.x - radius - 2);
    Rgba knob = dark ? lerp_color(rgb(0xFAFAFA), rgb(0x171717), t) : rgb(0xFFFFFF);
    dl->AddCircleFilled({cx, cy}, radius, to_imgui(knob), 20);
    return r;
}

// When the override draws the bar, the Response describes whatever item the override submitted
// last. A width of 0 or less takes the remaining content width. The bar is 12 points high.
Response progress_bar(UiCtx& ui, std::string_view text, Rgba fill, float fraction, float width) {
    if (const auto* o = theme_override(); o && o->progress_bar(ui, text, fraction, width))
        return item_response(false);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float w = width > 0 ? width : ImGui::GetContentRegionAvail().x;
    ImGui::Dummy({w, 12});
    Response r = item_response(false);
    if (!r.visible) return r;
    const ThemeColors& c = theme_colors(ui);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 end{pos.x + w, pos.y + 12};
    dl->AddRectFilled(pos, end, to_imgui(c.muted), 6);
    float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    // NaN, zero and negative fractions all make `!(fraction > 0)` true and show the busy sweep. A
    // positive fraction is clamped to at most 1.
    if (!(fraction > 0.0f)) {
        // Busy: a third of the bar sweeps across once a second.
        float phase = float(std::fmod(ui.input_time(), 1.0));
        float seg = w / 3.0f;
        // The segment slides from just left of the bar to just past its right end. For example, w
        // 90 and phase 0.5 give a = x+30 and b = x+60.
        float a = std::max(pos.x, pos.x - seg + (w + seg) * phase), b = std::min(end.x, a + seg);
        if (b > a) dl->AddRectFilled({a, pos.y}, {b, end.y}, to_imgui(fill), 6);
        // Asks for another frame after `kBusyFrameSeconds`, so the sweep moves without any input.
        ui.request_repaint_after(kBusyFrameSeconds);
    } else if (f * w > 0) {
        dl->AddRectFilled(pos, {pos.x + f * w, end.y}, to_imgui(fill), 6);
    }
    // An 11-point label 6 points in from the left, centred on the bar's 12-point height.
    if (!text.empty()) {
        float size = font_size(11);
        ImFont* font = ui.font(Family::Proportional, size);
        ImVec2 ts = text_size(font, size, text);
        draw_text(dl, font, size, {std::round(pos.x + 6), std::round(pos.y + (12 - ts.y) * 0.5f)},
                  c.foreground, text);
    }
    return r;
}

// An override may draw a close control and return whether it was clicked. The default shows only
// the title and never reports a close.
bool title_bar(UiCtx& ui, std::string_view title, float margin) {
    if (const auto* o = theme_override())
        if (auto r = o->close_button(ui, title, margin)) return *r;
    colored_label(title, ui.font(Family::Semibold, font_size(16)), theme_colors(ui).foreground);
    return false;
}

// Measures the label with the current font and padding, as add_button does without a font of its
// own. It then moves the cursor so the button ends at the region's right edge, but never left of
// where the cursor already is.
bool close_footer(UiCtx& ui) {
    ButtonSpec b;
    b.text = "Close";
    ImVec2 pad = ImGui::GetStyle().FramePadding;
    float w = text_size(ImGui::GetFont(), ImGui::GetFontSize(), b.text).x + pad.x * 2;
    float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - w));
    return add_button(ui, b).clicked;
}

// An override may supply the whole frame. The default shadow is stronger on dark themes.
FrameStyle popup_frame(const ThemeColors& c) {
    if (const auto* o = theme_override())
        if (auto f = o->popup_frame(c)) return *f;
    FrameStyle f;
    f.inner = Margin::same(12);
    f.rounding = 10;
    f.fill = c.popover;
    f.stroke_width = 1;
    f.stroke = c.border;
    f.shadow = {{0, 8}, 24, 0, {0, 0, 0, std::uint8_t(c.dark ? 0x8C : 0x28)}};
    return f;
}

Response section_label(UiCtx& ui, std::string_view text) {
    return colored_label(text, medium_font(ui, 12), theme_colors(ui).muted_foreground);
}

Response muted_label_sized(UiCtx& ui, std::string_view text, float size) {
    return colored_label(text, ui.font(Family::Proportional, font_size(size)),
                         theme_colors(ui).muted_foreground);
}

// The push and pop pair keeps the wrap limited to this label.
Response hint_label(UiCtx& ui, std::string_view text) {
    // A hint is a sentence or two: it wraps at the right edge of the region it is in.
    ImGui::PushTextWrapPos(0.0f);
    const Response r = muted_label_sized(ui, text, 12);
    ImGui::PopTextWrapPos();
    return r;
}

Response muted_text(UiCtx& ui, std::string_view text) {
    return colored_label(text, nullptr, theme_colors(ui).muted_foreground);
}

ButtonSpec dialog_button(const ThemeColors& c, std::string text) {
    ButtonSpec b;
    b.text = std::move(text);
    b.text_color = c.primary_foreground;
    b.fill = c.primary;
    b.stroke_width = 0;
    return b;
}

// Icon and label become one string separated by two spaces, at least 34 points high. A non-primary
// button keeps ImGui's button colours and border.
Response action_button(UiCtx& ui, std::string_view icon, std::string_view label, bool primary) {
    const ThemeColors& c = theme_colors(ui);
    ButtonSpec b;
    b.text = std::string(icon) + "  " + std::string(label);
    b.min_size = {0, 34};
    if (primary) {
        b.text_color = c.primary_foreground;
        b.fill = c.primary;
        b.stroke_width = 0;
    }
    return add_button(ui, b);
}

// The inner block ends the FrameScope before `item_response`, so the Response describes the Dummy
// that the destructor submits for the whole badge.
Response badge(UiCtx& ui, std::string_view text, Rgba text_color, Rgba tint) {
    if (const auto* o = theme_override())
        if (auto r = o->badge(ui, text, text_color, tint)) return *r;
    FrameStyle f;
    f.fill = tint;
    f.inner = {6, 6, 1, 1};
    f.rounding = 5;
    {
        FrameScope frame(f);
        medium_caption(ui, text, text_color);
    }
    return item_response(false);
}

// All choices sit on one line. The index ID keeps buttons apart even when labels repeat. The
// result is true only when a click picks a value different from the current one. An override may
// draw any single button.
bool color_choices(UiCtx& ui, std::uint8_t& value, std::span<const ColorChoice> choices) {
    const ThemeColors& c = theme_colors(ui);
    bool changed = false;
    float row_h = ImGui::GetStyle().FramePadding.y * 2 + ImGui::GetFontSize();
    ImGui::BeginGroup();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const ColorChoice& ch = choices[i];
        bool selected = value == ch.value;
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(int(i));
        Response r;
        std::optional<Response> over;
        if (const auto* o = theme_override()) over = o->choice_button(ui, ch.label, ch.color, selected, c);
        if (over) {
            r = *over;
        } else {
            ButtonSpec b;
            b.text = ch.label;
            b.font = medium_font(ui, 11.5f);
            b.rounding = 9;
            b.min_size = {0, std::max(20.0f, row_h > 0 ? 20.0f : 20.0f)};
            // The selected choice gets a faint fill of its colour and a darkened outline. Its text
            // is mixed towards white on dark themes and towards black on light themes.
            if (selected) {
                b.text_color = c.dark ? lerp_color(ch.color, rgb(0xFFFFFF), 0.45f)
                                      : lerp_color(ch.color, rgb(0x000000), 0.30f);
                b.fill = gamma_multiply(ch.color, 38.0f / 255.0f);
                b.stroke = lerp_color(ch.color, Rgba{}, 0.4f);
            } else {
                b.text_color = c.muted_foreground;
                b.fill = Rgba{};
                b.stroke = c.border;
            }
            r = add_button(ui, b);
        }
        ImGui::PopID();
        if (r.clicked && value != ch.value) {
            value = ch.value;
            changed = true;
        }
    }
    ImGui::EndGroup();
    return changed;
}

bool theme_chooser(UiCtx& ui, ThemeChoice& choice) {
    // Static, so the options outlive every call that passes them to `segmented`.
    static const SegmentChoice<ThemeChoice> kOptions[] = {
        {"Dark", ThemeChoice::Dark, ""},
        {"Light", ThemeChoice::Light, ""},
        {"System", ThemeChoice::System, "Follow the computer's setting"},
    };
    return segmented<ThemeChoice>(ui, choice, kOptions, false);
}

bool toggle_setting(UiCtx& ui, std::string_view title, std::string_view description, bool& value) {
    // Scoping by title gives each switch's "##switch" id a distinct value.
    ImGui::PushID(title.data(), title.data() + title.size());
    Response sw = checkbox(ui, value);
    bool changed = sw.changed;
    ImGui::SameLine();
    // The title centred on the switch.
    float text_h = ImGui::GetTextLineHeight();
    // Vertically centres the title on the switch. A switch at y 100 (18 high) with a 13-point line
    // gives round(102.5) = 103.
    ImGui::SetCursorScreenPos(
        {ImGui::GetCursorScreenPos().x, std::round((sw.min.y + sw.max.y - text_h) * 0.5f)});
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    if (!description.empty()) hint_label(ui, description);
    ImGui::PopID();
    return changed;
}

// A fixed 160×30 row with the icon at x+10 and the label at x+34. `dimmed` overrides the selected
// ink.
Response nav_item(UiCtx& ui, std::string_view label, std::string_view icon, bool selected, bool dimmed,
                  std::optional<std::uint64_t> count) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool clicked = sense_click(label, {160, 30});
    Response r = item_response(clicked);
    if (!r.visible) return r;
    const ThemeColors& c = theme_colors(ui);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 end{pos.x + 160, pos.y + 30};
    if (selected)
        dl->AddRectFilled(pos, end, to_imgui(c.secondary), 6);
    else if (r.hovered)
        dl->AddRectFilled(pos, end, to_imgui(c.accent), 6);
    Rgba ink = dimmed     ? gamma_multiply(c.muted_foreground, 0.6f)
               : selected ? c.foreground
                          : c.muted_foreground;
    float mid = pos.y + 15;
    ImFont* icons = ui.font(Family::Icons, 15);
    draw_text(dl, icons, 15, {pos.x + 10, std::round(mid - text_size(icons, 15, icon).y * 0.5f)}, ink, icon);
    float ls = font_size(13);
    ImFont* lf = medium_font(ui, 13);
    draw_text(dl, lf, ls, {pos.x + 34, std::round(mid - text_size(lf, ls, label).y * 0.5f)}, ink, label);
    // A count that is absent or zero shows nothing. Otherwise its digits are right-aligned 10
    // points from the row's end.
    if (count && *count != 0) {
        std::string digits = std::to_string(*count);
        float cs = font_size(11.5f);
        ImFont* cf = ui.font(Family::Proportional, cs);
        ImVec2 ts = text_size(cf, cs, digits);
        draw_text(dl, cf, cs, {std::round(end.x - 10 - ts.x), std::round(mid - ts.y * 0.5f)},
                  c.muted_foreground, digits);
    }
    return r;
}

// Aspect is floored at 0.1, and the height is half of width/aspect, kept within 24..84. For
// example, width 600 and aspect 4 give 75, while width 1000 gives 125, clamped to 84.
float brand_logo_height(float width, float aspect) {
    aspect = std::max(aspect, 0.1f);
    return std::clamp(width / aspect * 0.5f, 24.0f, 84.0f);
}

// Fills the whole available region with the background and centres a column vertically. The column
// holds the logo, caption, progress track, optional message and optional button.
Response brand_block(UiCtx& ui, const BrandParams& params, std::optional<float> progress,
                     std::optional<std::string_view> message, std::optional<std::string_view> action) {
    const ThemeColors& c = theme_colors(ui);
    ImVec2 origin = ImGui::GetCursorScreenPos();
    ImVec2 avail = ImGui::GetContentRegionAvail();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(origin, {origin.x + avail.x, origin.y + avail.y}, to_imgui(c.background));
    float aspect = std::max(params.aspect, 0.1f);
    float h = brand_logo_height(avail.x, aspect);
    // The button row under the message is part of the centred block.
    constexpr float kActionGap = 20.0f, kActionHeight = 30.0f;
    // Reserves a fixed 92 points below the logo for gaps, caption, track and message, plus the
    // button row when there is one.
    float block = h + 92 + (action ? kActionGap + kActionHeight : 0.0f);
    float space = std::max(0.0f, (avail.y - block) * 0.5f);
    // Snaps the top offset to a multiple of 1/32 point.
    space = std::round(space * 32.0f) / 32.0f;
    float cx = origin.x + avail.x * 0.5f;
    float y = origin.y + space;

    // The logo, centred.
    float logo_w = h * aspect;
    ImGui::SetCursorScreenPos({std::round(cx - logo_w * 0.5f), y});
    // The logo callback draws with the cursor at the horizontally centred left edge and receives
    // the logo height.
    if (params.logo) params.logo(ui, h);
    y += h + 18;
    // The caption.
    ImFont* cap_font = ui.font(Family::Proportional, 13.5f);
    ImVec2 cs = text_size(cap_font, 13.5f, params.caption);
    draw_text(dl, cap_font, 13.5f, {std::round(cx - cs.x * 0.5f), y}, c.muted_foreground, params.caption);
    y += cs.y + 22;
    // The progress track.
    float tw = h * aspect * 0.7f;
    ImVec2 t0{std::round(cx - tw * 0.5f), y}, t1{t0.x + tw, y + 4};
    dl->AddRectFilled(t0, t1, to_imgui(c.muted), 2);
    if (progress) {
        float p = std::isnan(*progress) ? 0.0f : std::clamp(*progress, 0.0f, 1.0f);
        float right = t0.x + p * tw;
        if (right > t0.x) dl->AddRectFilled(t0, {right, t1.y}, to_imgui(params.accent), 2);
    } else {
        // With no progress value, a third of the track sweeps across once every 1.25 s.
        double phase = ui.input_time() * 0.8;
        phase -= std::floor(phase);
        float third = tw / 3.0f;
        float start = t0.x - third + (tw + third) * float(phase);
        float a = std::max(start, t0.x), b = std::min(start + third, t1.x);
        if (b > a) dl->AddRectFilled({a, t0.y}, {b, t1.y}, to_imgui(params.accent), 2);
    }
    y += 4;
    if (message) {
        y += 10;
        ImFont* mf = ui.font(Family::Proportional, 12);
        ImVec2 ms = text_size(mf, 12, *message);
        draw_text(dl, mf, 12, {std::round(cx - ms.x * 0.5f), y}, c.muted_foreground, *message);
        y += ms.y;
    }
    // One Dummy over the whole region makes the block a single item, and `out` describes it. The
    // button is placed afterwards at its own position, and the cursor is then restored to where
    // the Dummy left it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)});
    Response out = item_response(false);
    if (action) {
        ButtonSpec b;
        b.text = std::string(*action);
        b.min_size = {96, kActionHeight};
        // The width uses the current font, as add_button does for a spec without a font, so the
        // centring matches the drawn button.
        const float w = std::max(b.min_size.x, ImGui::CalcTextSize(b.text.c_str()).x +
                                                   ImGui::GetStyle().FramePadding.x * 2);
        const ImVec2 after = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos({std::round(cx - w * 0.5f), std::round(y + kActionGap)});
        out.clicked = add_button(ui, b).clicked;
        ImGui::SetCursorScreenPos(after);
    }
    return out;
}

} // namespace tarvek::ui
