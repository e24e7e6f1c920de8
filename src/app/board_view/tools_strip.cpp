/*
 * Draws the board view's floating controls with ImGui and works out the texts and placement they
 * use. These are the toolbar at the lower left, the tools strip at the lower right, the fills,
 * annotations and snapping popups hanging from their buttons, the hint line at the top and the
 * selection chip. Pure helpers turn the tool state into hints, hover texts and button highlights.
 * strip_layout decides each strip's columns and where the tools strip and chip sit, and
 * board_toolbar, board_tools_strip and board_hint_and_chip are placed from it. board_toolbar
 * returns its buttons' rectangles, so toolbar_popups must run after it in the same frame. The
 * popups' open flags belong to the caller and are flipped by the buttons.
 */
#include "app/board_view/tools_strip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/board_view/cards.h"
#include "app/panels/central_panel.h"
#include "ui/fonts.h"
#include "ui/widgets.h"

namespace tarvek::app {

// [SECTION] Texts and choices

std::optional<ToolHint> tool_hint(const ToolHintState& s) {
    // The first state that holds wins: area drag, then armed point comment, then trace length,
    // then measuring, then a finished measurement. For example, trace mode with pad_a set but no
    // pad_b shows "Click the second pad on the same net".
    if (s.area_drag)
        return ToolHint{icon::kAreaComment, "Drag a rectangle around the area to comment on · Esc to cancel"};
    if (s.point_armed) return ToolHint{icon::kCommentAdd, "Click where the comment goes · Esc to cancel"};
    if (s.trace_on) {
        if (!s.pad_a) return ToolHint{icon::kRoute, "Trace length: click the first pad · Esc to exit"};
        if (!s.pad_b) return ToolHint{icon::kRoute, "Click the second pad on the same net"};
        return ToolHint{icon::kRoute, "Tab: next route · K: keep · click a pad to start again · Esc to exit"};
    }
    if (s.measuring) {
        if (!s.measure_start)
            return ToolHint{icon::kRuler,
                            "Measure: click the first point · snaps as set in the snap settings "
                            "(Shift: free) · Esc to exit"};
        return ToolHint{icon::kRuler, "Click the second point"};
    }
    if (s.measure_finished)
        return ToolHint{icon::kRuler, "K keeps this measurement · click to start a new one · Esc to finish"};
    return std::nullopt;
}

std::string tool_hint_line(std::string_view glyph, std::string_view hint) {
    return fmt::format("{}  {}", glyph, hint);
}

std::string view3d_hint_line() {
    return tool_hint_line(icon::kOrbit,
                          "Drag to rotate · right-drag to pan · scroll to zoom · D or Esc: back to 2D");
}

std::string selection_chip_label(std::string_view text) {
    return fmt::format("{}  {}   · Esc", icon::kClose, text);
}

// Cycles Normal, Monochrome, Single and back to Normal; Single breaks out to the final return.
LayerFocus next_layer_focus(LayerFocus f) {
    switch (f) {
    case LayerFocus::Normal:
        return LayerFocus::Monochrome;
    case LayerFocus::Monochrome:
        return LayerFocus::Single;
    case LayerFocus::Single:
        break;
    }
    return LayerFocus::Normal;
}

// Cycles None, Small, Full and back to None, in the same way as next_layer_focus.
Crosshair next_crosshair(Crosshair c) {
    switch (c) {
    case Crosshair::None:
        return Crosshair::Small;
    case Crosshair::Small:
        return Crosshair::Full;
    case Crosshair::Full:
        break;
    }
    return Crosshair::None;
}

// Any focus other than Normal or Monochrome is named "Current layer only".
std::string layer_focus_hover(LayerFocus f) {
    const char* name = f == LayerFocus::Normal       ? "All layers"
                       : f == LayerFocus::Monochrome ? "Current layer, others grey"
                                                     : "Current layer only";
    return fmt::format("Layer focus: {} (Shift+S)", name);
}

std::string crosshair_hover(Crosshair c) {
    const char* name = c == Crosshair::None    ? "No crosshair"
                       : c == Crosshair::Small ? "Small crosshair"
                                               : "Full-size crosshair";
    return fmt::format("{} (X): none → small → full size", name);
}

// The fills button shows as selected whenever the fills differ from solid (a style other than
// Filled, or see-through on) or its popup is open.
bool fills_button_selected(const FillSettings& f, bool popup_open) {
    return f.style != FillStyle::Filled || f.see_through || popup_open;
}

// Selected when any annotation is on, a pin 1 mark is chosen, or the popup is open.
bool annotations_button_selected(const Overlays& o, bool popup_open) {
    return o.net_labels || o.pin_numbers || o.designators || o.centers || o.pin1 != Pin1Mark::None ||
           popup_open;
}

// [SECTION] Placement

namespace {
// Strip sizes in points: each square button, the gap between buttons and the frame's margin on
// every side.
constexpr float kStripButton = 30.0f, kStripSpacing = 6.0f, kStripMargin = 12.0f;
} // namespace

Vec2 strip_size(std::size_t buttons, std::size_t columns) {
    // Columns are kept between 1 and the button count, and zero buttons are sized as one, so span
    // never sees n = 0. For example 5 buttons in 2 columns make 3 rows: 2·30+6+24 = 90 wide and
    // 3·30+2·6+24 = 126 tall.
    columns = std::max<std::size_t>(1, std::min(columns, std::max<std::size_t>(buttons, 1)));
    const std::size_t rows = (std::max<std::size_t>(buttons, 1) + columns - 1) / columns;
    auto span = [](std::size_t n) { return float(n) * kStripButton + float(n - 1) * kStripSpacing; };
    return {span(columns) + 2 * kStripMargin, span(rows) + 2 * kStripMargin};
}

StripLayout strip_layout(const ScreenRect& view, std::size_t toolbar_buttons, std::size_t tools_buttons) {
    StripLayout l;
    // Each strip starts as a single row. One row is 30+24 = 54 points tall, so a chip at max_y −
    // 50 sits 4 points into the strip's top margin, as in the stacked case below.
    l.toolbar_columns = std::max<std::size_t>(toolbar_buttons, 1);
    l.tools_columns = std::max<std::size_t>(tools_buttons, 1);
    l.tools_bottom = view.max_y;
    l.chip_bottom = view.max_y - 50;
    const float width = view.width();
    // When both single-row strips fit side by side in the view's width, they stay on one line at
    // the bottom.
    if (strip_size(toolbar_buttons, l.toolbar_columns).x + strip_size(tools_buttons, l.tools_columns).x <=
        width)
        return l;
    // One above the other, each as many buttons a row as the width takes (at least one).
    const auto fitting = std::size_t(
        std::max(0.0f, (width - 2 * kStripMargin + kStripSpacing) / (kStripButton + kStripSpacing)));
    l.toolbar_columns = std::clamp<std::size_t>(fitting, 1, l.toolbar_columns);
    l.tools_columns = std::clamp<std::size_t>(fitting, 1, l.tools_columns);
    const float toolbar_h = strip_size(toolbar_buttons, l.toolbar_columns).y;
    const float tools_h = strip_size(tools_buttons, l.tools_columns).y;
    // The toolbar stays on the bottom edge and the tools strip is stacked directly above it.
    l.tools_bottom = view.max_y - toolbar_h;
    // The chip keeps its place above the strips: 4 points into the top margin of the upper one.
    l.chip_bottom = view.max_y - toolbar_h - tools_h + (2 * kStripMargin + kStripButton - 50);
    return l;
}

// [SECTION] Frames

ui::FrameStyle dark_popup_frame() {
    // The installed theme override's popup frame is used when it gives one; otherwise a built-in
    // dark frame.
    if (const ui::ThemeOverride* o = ui::theme_override())
        if (auto f = o->popup_frame(o->colors(true))) return *f;
    ui::FrameStyle f;
    f.fill = {22, 22, 22, 240};
    f.stroke_width = 1;
    f.stroke = {64, 64, 64, 255};
    f.rounding = 10;
    f.inner = ui::Margin::same(14);
    return f;
}

ui::FrameStyle hint_card_frame(bool chip) {
    ui::FrameStyle f;
    const ui::ThemeOverride* o = ui::theme_override();
    // The hint and the chip share the override's look with tighter margins, or a dark built-in
    // card. Either way they get a 1-point stroke that differs between chip and hint.
    std::optional<ui::FrameStyle> look = o ? o->popup_frame(o->colors(true)) : std::nullopt;
    if (look) {
        f = *look;
        f.inner = ui::Margin::symmetric(8, 4);
    } else {
        f.fill = {22, 22, 22, 240};
        f.rounding = 8;
        f.inner = ui::Margin::symmetric(10, 6);
    }
    f.stroke_width = 1;
    f.stroke = chip ? ui::Rgba{106, 68, 5, 110} : ui::Rgba{6, 71, 101, 110};
    return f;
}

// [SECTION] Drawing

namespace {

constexpr ui::Rgba kPopupText = ui::rgb(0xE5E5E5);
constexpr ui::Rgba kPopupNote = ui::rgb(0xA3A3A3);

void sized_text(ui::UiCtx& ui, ui::Family family, float size, std::string_view text,
                std::optional<ui::Rgba> colour = std::nullopt) {
    // The font and then the optional colour are pushed, and popped in reverse, so ImGui's style
    // stacks stay balanced.
    ImGui::PushFont(ui.font(family, ui::font_size(size)));
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(*colour));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (colour) ImGui::PopStyleColor();
    ImGui::PopFont();
}

// The right edge of a popup's content (window coordinates): the widest content laid out so far this
// frame, at least the width line each popup starts with. It is counted from the content, never from
// the auto-sized area's size, so that an item reaching past it cannot widen the area frame after frame.
float popup_content_right() {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    // Window coordinates: the furthest right the cursor has reached this frame, minus the window's
    // left edge.
    return w->DC.CursorMaxPos.x - w->Pos.x;
}

void note(ui::UiCtx& ui, std::string_view text) {
    // Wrapping at the content's right edge keeps a long note from widening the popup.
    ImGui::PushTextWrapPos(popup_content_right());
    sized_text(ui, ui::Family::Proportional, 11.0f, text, kPopupNote);
    ImGui::PopTextWrapPos();
}

void key_hint(ui::UiCtx& ui, std::string_view key) {
    ImGui::SameLine();
    sized_text(ui, ui::Family::Monospace, 11.0f, key, kPopupNote);
}

// Moves the cursor so that an item `width` wide ends at the right edge of the content. (The cursor is
// set in window coordinates: a same-line offset would count from the frame's group, its margin in.)
void align_right(float width) {
    ImGui::SameLine();
    // Taking the larger value keeps the item from being pulled left over what is already on the
    // line when the popup is narrow.
    ImGui::SetCursorPosX(std::max(popup_content_right() - width, ImGui::GetCursorPosX()));
}

// Lays `draw` out flush right at the width it took when last drawn (kept in the window's storage under
// `id`, `first_guess` before that), whatever the installed look makes of it.
template <class F> void right_aligned(const char* id, float first_guess, F&& draw) {
    // The first frame uses first_guess. Later frames use the width measured the frame before, so a
    // change of look settles one frame late.
    ImGuiStorage* kept = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID(id);
    align_right(kept->GetFloat(key, first_guess));
    draw();
    kept->SetFloat(key, ImGui::GetItemRectSize().x);
}

constexpr float kSwitchWidth = 32.0f;

// A label on the left and the kit's switch bound to `value` on the right.
bool labelled_switch(ui::UiCtx& ui, std::string_view label, std::optional<std::string_view> key,
                     bool& value) {
    // The label is the ID scope, so the switches of different rows in one popup do not share an
    // ImGui ID.
    ImGui::PushID(label.data(), label.data() + label.size());
    sized_text(ui, ui::Family::Medium, 13.0f, label);
    if (key) key_hint(ui, *key);
    align_right(kSwitchWidth);
    const bool changed = ui::checkbox(ui, value).changed;
    ImGui::PopID();
    return changed;
}

void snap_switch_row(ui::UiCtx& ui, std::string_view label, bool& value) {
    labelled_switch(ui, label, std::nullopt, value);
    ImGui::Dummy({0, 5});
}

void annotation_switch_row(ui::UiCtx& ui, std::string_view label, std::string_view key, bool& value) {
    labelled_switch(ui, label, key, value);
    ImGui::Dummy({0, 6});
}

// Content of a popup `width` points wide in its frame.
void popup_width(const ui::FrameStyle& f, float width) {
    // A dummy as wide as the popup less its inner margins sets the minimum content width. For
    // example 250 less 14+14 gives 222, the width the opacity slider takes.
    ImGui::Dummy({width - f.inner.left - f.inner.right, 0});
}

void fills_popup(ui::UiCtx& ui, FillSettings& fills) {
    const ui::FrameStyle f = dark_popup_frame();
    popup_width(f, 250);
    // see_through_row
    labelled_switch(ui, "See-through fills", std::nullopt, fills.see_through);
    ImGui::Dummy({0, 8});
    // fill_opacity_row
    ImGui::BeginDisabled(!fills.see_through);
    sized_text(ui, ui::Family::Proportional, 12.5f, "Fill opacity");
    const std::string pct = fmt::format("{:.0f}%", double(fills.opacity) * 100.0);
    ImFont* mono = ui.font(ui::Family::Monospace, ui::font_size(12.5f));
    align_right(text_width(mono, pct));
    sized_text(ui, ui::Family::Monospace, 12.5f, pct);
    // The slider works in whole percent.
    int v = int(std::lround(double(fills.opacity) * 100.0));
    ImGui::SetNextItemWidth(222);
    if (ImGui::SliderInt("##opacity", &v, 0, 100, "", ImGuiSliderFlags_AlwaysClamp)) {
        // Changed values snap to the nearest 5%: 62 becomes 64/5·5 = 60 and 63 becomes 65/5·5 =
        // 65, then they are clamped to 0–100.
        v = std::clamp((v + 2) / 5 * 5, 0, 100);
        fills.opacity = float(v) / 100.0f;
    }
    ImGui::EndDisabled();
    ImGui::Dummy({0, 10});
    // fill_style_row with fill_style_menu
    sized_text(ui, ui::Family::Proportional, 12.5f, "Draw fills as");
    key_hint(ui, "H");
    // Built once and kept across frames.
    static const ui::SegmentChoice<FillStyle> kStyles[] = {
        {std::string(icon::kSquare), FillStyle::Filled, "Filled"},
        {std::string(icon::kSquareDashed), FillStyle::Outline, "Outline"},
        {std::string(icon::kSquareSlash), FillStyle::Hatched, "Hatched"}};
    // The first guess only matters on the first frame; later frames use the measured width.
    right_aligned("fill-style", 3 * 28 + 2 * 2 + 6,
                  [&] { ui::segmented<FillStyle>(ui, fills.style, kStyles, true); });
    ImGui::Dummy({0, 6});
    note(ui, "Copper fills are the surfaces and plane fills of copper layers; tracks and pads stay solid.");
}

void annotations_menu(ui::UiCtx& ui, Overlays& o) {
    const ui::FrameStyle f = dark_popup_frame();
    popup_width(f, 310);
    annotation_switch_row(ui, "Net names", "1", o.net_labels);
    annotation_switch_row(ui, "Pin numbers", "2", o.pin_numbers);
    annotation_switch_row(ui, "Designators", "3", o.designators);
    annotation_switch_row(ui, "Component centres", "4", o.centers);
    // pin1_row with pin1_menu
    sized_text(ui, ui::Family::Medium, 13.0f, "Pin 1 Indicator");
    key_hint(ui, "5");
    static const ui::SegmentChoice<Pin1Mark> kPin1[] = {
        {"None", Pin1Mark::None, ""},
        {"Highlight", Pin1Mark::Highlight, "Outline pin 1's pad"},
        {"Dot", Pin1Mark::Dot, "A dot in the middle of pin 1"}};
    ImFont* medium = ui::medium_font(ui, 12.5f);
    // First guess for the pin 1 control: each label's width plus its frame padding on both sides,
    // plus a fixed 10.
    float w = 6 + 2 * 2;
    for (const auto& c : kPin1)
        w += text_width(medium, c.label) + ImGui::GetStyle().FramePadding.x * 2;
    right_aligned("pin1", w, [&] { ui::segmented<Pin1Mark>(ui, o.pin1, kPin1, false); });
    ImGui::Dummy({0, 6});
    note(ui, "Labels grow with zoom and never overlap; with pins and nets both on, a pad shows its pin above "
             "its net.");
}

void snap_menu(ui::UiCtx& ui, SnapPrefs& s) {
    // The individual snap switches are greyed out while snapping is off, but their settings are
    // kept.
    ImGui::BeginDisabled(!s.enabled);
    snap_switch_row(ui, "Pad and hole centres", s.pad_centers);
    snap_switch_row(ui, "Component centres", s.component_centers);
    snap_switch_row(ui, "Line and arc ends", s.line_ends);
    snap_switch_row(ui, "Line midpoints", s.midpoints);
    snap_switch_row(ui, "Corners and vertices", s.vertices);
    snap_switch_row(ui, "Centre lines and outlines", s.on_lines);
    snap_switch_row(ui, "Copper edges (clearances)", s.edges);
    ImGui::EndDisabled();
}

void snap_settings_popup(ui::UiCtx& ui, SnapPrefs& snap) {
    const ui::FrameStyle f = dark_popup_frame();
    popup_width(f, 250);
    // The master switch sits above the separator and stays enabled, so snapping can always be
    // turned back on.
    snap_switch_row(ui, "Snapping", snap.enabled);
    ImGui::Separator();
    snap_menu(ui, snap);
    note(ui, "Snaps on the layers shown. Hold Shift to place a point freely.");
}

} // namespace

namespace {

// A popup over the board anchored to its button, opening upward.
template <class F> void anchored_popup(const char* id, ImVec2 at, ImVec2 pivot, F&& body) {
    // end_floating runs whether or not begin_floating opened the popup, matching the way every
    // floating window here is closed.
    const ui::FrameStyle f = dark_popup_frame();
    if (begin_floating(id, at, pivot, f, FloatingFlags{.interactive = true, .foreground = true})) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(kPopupText));
        body();
        ImGui::PopStyleColor();
    }
    end_floating(f);
}

ui::FrameStyle strip_frame() {
    ui::FrameStyle f;
    f.inner = ui::Margin::same(kStripMargin);
    return f;
}

// Lays a strip's buttons out in rows of `columns`: call before each button.
struct StripRows {
    std::size_t columns = 1;
    std::size_t placed = 0;
    void next() {
        if (placed++ % columns != 0) ImGui::SameLine();
    }
};

bool dark_board(ui::UiCtx& ui) {
    return ui::theme_colors(ui).dark != 0;
}

} // namespace

// The toolbar hangs from the view's bottom-left corner (pivot {0, 1}) in a fixed order, with the
// 3D button only when `cube` is set. Fit only sets a request for the view to act on. The fills and
// annotations responses are returned so that toolbar_popups can anchor to them.
ToolbarButtons board_toolbar(ui::UiCtx& ui, DesignView& view, Prefs& prefs, bool& fills_open,
                             bool& overlays_open, bool cube, const ScreenRect& r, std::size_t columns) {
    const ui::FrameStyle f = strip_frame();
    const bool dark = dark_board(ui);
    ToolbarButtons out;
    StripRows row{columns};
    if (begin_floating("board-toolbar", {r.min_x, r.max_y}, {0, 1}, f, FloatingFlags{.interactive = true})) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 6});
        row.next();
        if (ui::tool_button(ui, icon::kFit, "Fit board (Ctrl+B)", false, dark).clicked)
            view.fit_requested = true;
        row.next();
        if (ui::tool_button(ui, icon::kFocus, layer_focus_hover(view.layer_focus),
                            view.layer_focus != LayerFocus::Normal, dark)
                .clicked)
            view.layer_focus = next_layer_focus(view.layer_focus);
        row.next();
        out.fills = ui::tool_button(ui, icon::kFills, "Copper fills: see-through (O) and style (H)",
                                    fills_button_selected(view.fills, fills_open), dark);
        // A click toggles the caller's flag; the popup itself is drawn by toolbar_popups.
        if (out.fills.clicked) fills_open = !fills_open;
        row.next();
        out.overlays = ui::tool_button(ui, icon::kTag, "Annotations: net names (N), pins, designators",
                                       annotations_button_selected(prefs.overlays, overlays_open), dark);
        if (out.overlays.clicked) overlays_open = !overlays_open;
        row.next();
        if (ui::tool_button(ui, icon::kCrosshair, crosshair_hover(prefs.crosshair),
                            prefs.crosshair != Crosshair::None, dark)
                .clicked)
            prefs.crosshair = next_crosshair(prefs.crosshair);
        if (cube) {
            row.next();
            out.cube_clicked = ui::tool_button(ui, icon::kCube, "3D view (D)", false, dark).clicked;
        }
        ImGui::PopStyleVar();
    }
    end_floating(f);
    return out;
}

void toolbar_popups(ui::UiCtx& ui, const ToolbarButtons& buttons, bool fills_open, bool overlays_open,
                    FillSettings& fills, Overlays& overlays) {
    // Each popup opens upward from 8 points above its button's top edge, aligned to the button's
    // left.
    if (fills_open)
        anchored_popup("board-fills-popup", {buttons.fills.min.x, buttons.fills.min.y - 8}, {0, 1},
                       [&] { fills_popup(ui, fills); });
    if (overlays_open)
        anchored_popup("board-annotations-popup", {buttons.overlays.min.x, buttons.overlays.min.y - 8},
                       {0, 1}, [&] { annotations_menu(ui, overlays); });
}

void board_tools_strip(ui::UiCtx& ui, BoardTools& tools, DesignView& view, SnapPrefs& snap, bool& snap_open,
                       const ScreenRect& r, const StripLayout& layout) {
    const ui::FrameStyle f = strip_frame();
    const bool dark = dark_board(ui);
    ui::Response measure_button, snap_button;
    bool snap_shown = false;
    StripRows row{layout.tools_columns};
    // The tools strip's bottom-right corner sits at the view's right edge, at the height
    // strip_layout chose.
    if (begin_floating("board-tools-strip", {r.max_x, layout.tools_bottom}, {1, 1}, f,
                       FloatingFlags{.interactive = true})) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 6});
        row.next();
        measure_button =
            ui::tool_button(ui, icon::kRuler, "Measure distance (M) · snap settings: right-click",
                            tools.measure.measuring, dark);
        // A secondary click (the toolkit turns a long touch into one) opens the snap settings instead.
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
            snap_open = !snap_open;
        } else if (measure_button.clicked) {
            toggle_measure_mode(tools, view);
        }
        // The sliders button is shown while measuring or while the snap popup is open, so the
        // popup keeps an anchor when measuring ends.
        snap_shown = tools.measure.measuring || snap_open;
        if (snap_shown) {
            row.next();
            snap_button = ui::tool_button(ui, icon::kSliders, "Snap settings", snap_open, dark);
            if (snap_button.clicked) snap_open = !snap_open;
        }
        row.next();
        if (ui::tool_button(ui, icon::kRoute, "Trace length: route between two pads (L)", tools.trace.on,
                            dark)
                .clicked)
            toggle_trace_length_mode(tools, view);
        row.next();
        if (ui::tool_button(ui, icon::kCommentAdd, "Add a comment: click where it goes (Q)",
                            tools.point_comment_armed, dark)
                .clicked) {
            // Clicking the button while armed disarms it; otherwise start_point_comment arms it.
            // The area button works the same way.
            if (tools.point_comment_armed)
                tools.point_comment_armed = false;
            else
                start_point_comment(tools, view);
        }
        row.next();
        const bool area = tools.area_drag.state != AreaDrag::State::Off;
        if (ui::tool_button(ui, icon::kAreaComment, "Comment on an area (W)", area, dark).clicked) {
            if (area)
                tools.area_drag.state = AreaDrag::State::Off;
            else
                start_area_comment(tools, view);
        }
        ImGui::PopStyleVar();
    }
    end_floating(f);
    if (snap_open) {
        // The snapping popup hangs from the sliders button; when that is not shown this frame (the
        // measure button closed it), from the measure button.
        const ui::Response& anchor = snap_shown ? snap_button : measure_button;
        anchored_popup("board-snap-popup", {anchor.max.x, anchor.min.y - 8}, {1, 1},
                       [&] { snap_settings_popup(ui, snap); });
    }
}

bool board_hint_and_chip(ui::UiCtx& ui, const BoardTools& tools, const Selection& selection,
                         const design::Design* design, const ScreenRect& r, float chip_bottom) {
    // The tools' state is reduced to the flags tool_hint chooses from.
    ToolHintState s;
    s.area_drag = tools.area_drag.state != AreaDrag::State::Off;
    s.point_armed = tools.point_comment_armed;
    s.trace_on = tools.trace.on;
    s.pad_a = tools.trace.pad_a.has_value();
    s.pad_b = tools.trace.pad_b.has_value();
    s.measuring = tools.measure.measuring;
    s.measure_start = tools.measure.start.has_value();
    s.measure_finished = tools.measure.finished.has_value();
    if (const std::optional<ToolHint> hint = tool_hint(s)) {
        const ui::FrameStyle f = hint_card_frame(false);
        // The hint hangs centred 12 points below the view's top and takes no input.
        if (begin_floating("board-hint-line", {(r.min_x + r.max_x) / 2, r.min_y + 12}, {0.5f, 0}, f,
                           FloatingFlags{.interactive = false})) {
            // A view narrower than the line wraps it rather than letting it run over the side panels.
            const float line_width = std::max(r.width() - 2 * 12 - f.inner.left - f.inner.right, 80.0f);
            // The wrap position is in window coordinates, so it is counted from the inner left
            // margin. A 300-point view with 10-point margins wraps at 10 + (300−24−20) = 266; a
            // very narrow view still gets 80 points.
            ImGui::PushTextWrapPos(f.inner.left + line_width);
            sized_text(ui, ui::Family::Proportional, 12.0f, tool_hint_line(hint->icon, hint->text),
                       ui::rgb(0xE0F2FE));
            ImGui::PopTextWrapPos();
        }
        end_floating(f);
    }
    const std::optional<std::string> chip = selection_chip_text(selection, design);
    if (!chip) return false;
    const ui::FrameStyle f = hint_card_frame(true);
    bool clicked = false;
    // The chip's bottom-left corner sits 12 points in from the view's left at chip_bottom. The
    // function returns true only when a left click is released while the chip is hovered.
    if (begin_floating("board-selection-chip", {r.min_x + 12, chip_bottom}, {0, 1}, f,
                       FloatingFlags{.interactive = true})) {
        sized_text(ui, ui::Family::Proportional, 12.0f, selection_chip_label(*chip), ui::rgb(0xFDE68A));
        if (ImGui::IsWindowHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            clicked = click_released(ImGuiMouseButton_Left);
        }
    }
    end_floating(f);
    return clicked;
}

std::optional<std::string> selection_chip_text(const Selection& selection, const design::Design* design) {
    // A net always gives a chip. A component list gives its designators joined by ", ", skipping
    // indices past the design's components, and an empty text without a design. A feature or no
    // selection gives no chip.
    if (const NetSelection* net = selection.net()) return fmt::format("Net {}", net->name);
    const std::vector<std::uint64_t>* list = selection.components();
    if (!list) return std::nullopt;
    std::string text;
    if (design) {
        const auto& comps = design->components;
        for (const std::uint64_t i : *list) {
            if (i >= comps.size()) continue;
            if (!text.empty()) text += ", ";
            text += comps[i].designator;
        }
    }
    return text;
}

} // namespace tarvek::app
