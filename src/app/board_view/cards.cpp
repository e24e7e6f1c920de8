/*
 * Draws the floating cards over the board view as undecorated toolkit windows: the measurement
 * card (Keep/Discard), the trace length result, the selection inspector and the new comment
 * editor. It also works out their frames, positions, titles and texts. Each card wraps its content
 * in begin_floating and end_floating. These push and pop a per-thread frame scope and record
 * whether an area appeared or its content changed size. settle_floating_areas reads and clears
 * those records and turns them into repaint requests, so a hidden measuring frame or a resize
 * frame follows at once. The cards only report what was clicked and leave acting on it to the
 * caller.
 */
#include "app/board_view/cards.h"

#include <algorithm>
#include <fmt/format.h>
#include <memory>
#include <utility>
#include <vector>

#include <imgui_internal.h>

#include "app/board_view/tools_strip.h"
#include "app/inspector.h"
#include "app/panels/central_panel.h"
#include "base/plural.h"
#include "base/text.h"
#include "design/route_graph.h"
#include "ui/fonts.h"
#include "ui/text_field.h"
#include "ui/widgets.h"

namespace tarvek::app {

// [SECTION] Floating areas

namespace {

// The frames of the open floating areas (they nest only for a popup opened by a card's content).
std::vector<std::unique_ptr<ui::FrameScope>>& frame_stack() {
    // begin_floating pushes one scope and end_floating destroys the last one, so each scope lives
    // exactly while its area's content is laid out; a pop on an empty stack is skipped.
    static thread_local std::vector<std::unique_ptr<ui::FrameScope>> stack;
    return stack;
}

// A floating area appeared this frame: auto-sized areas are measured in a hidden first frame, so the
// frame that shows them must follow at once.
bool& floating_appeared() {
    // Set by begin_floating when the toolkit reports its window as appearing;
    // settle_floating_areas reads it and resets it to false.
    static thread_local bool appeared = false;
    return appeared;
}

// A floating area's content took another size this frame: it is sized (and so placed by its pivot) by
// that in the next frame, which must follow at once, or the area stays where its old size put it (a
// strip that gained a button hanging past the view's edge) until the next input.
bool& floating_resized() {
    // Set by end_floating when content_size_changed reports a new size; settle_floating_areas
    // reads it and clears it.
    static thread_local bool resized = false;
    return resized;
}

// Frames in a row drawn for a resize: content whose size never settles gets a few, then waits for input.
constexpr int kMostResizeFrames = 4;
// Counts the repaints settle_floating_areas has asked for in a row because of resizes, and is
// reset to 0 by a frame with no resize. Content that changes size every frame goes 0→1→2→3→4 with
// a repaint each time; at 4 there are no more repaints until a quiet frame resets the count.
int& resize_frames() {
    static thread_local int frames = 0;
    return frames;
}

// The size the current window's content asks for in the next frame, as the toolkit measures it.
bool content_size_changed() {
    // Repeats the toolkit's own ideal-size formula (the larger of the cursor and ideal extents,
    // minus the start, floored) and compares it with the stored ContentSizeIdeal. A button that
    // adds 30 px pushes CursorMaxPos.x out by 30, so the two differ and this returns true.
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    if (w->SkipItems) return false; // nothing laid out: the toolkit keeps the old size
    const ImVec2 ideal{
        IM_FLOOR(std::max(w->DC.CursorMaxPos.x, w->DC.IdealMaxPos.x) - w->DC.CursorStartPos.x),
        IM_FLOOR(std::max(w->DC.CursorMaxPos.y, w->DC.IdealMaxPos.y) - w->DC.CursorStartPos.y)};
    // Both sides are floored the same way, so an exact comparison does not flicker on sub-pixel
    // noise.
    return ideal.x != w->ContentSizeIdeal.x || ideal.y != w->ContentSizeIdeal.y;
}

} // namespace

// Pins an auto-sized, undecorated, transparent window at `at`, so that only the FrameStyle frame
// shows. end_floating must follow on every path, whatever this returns, because it pops the scope
// and the clip rect and calls End.
bool begin_floating(const char* id, ImVec2 at, ImVec2 pivot, const ui::FrameStyle& f, FloatingFlags flags) {
    // The position is set every frame, and the pivot is the fraction of the window's size placed
    // on `at`. With {1, 0} the top-right corner is fixed, so a wider card grows to the left.
    ImGui::SetNextWindowPos(at, ImGuiCond_Always, pivot);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    // A 1×1 minimum lets auto-resize shrink the window down to tiny content.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGuiWindowFlags wf = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                          ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    // A non-interactive area takes no input, so clicks on it reach the board underneath.
    if (!flags.interactive) wf |= ImGuiWindowFlags_NoInputs;
    const bool open = ImGui::Begin(id, nullptr, wf);
    if (ImGui::IsWindowAppearing()) floating_appeared() = true;
    // The style only has to hold while Begin creates the window, so it is popped right away.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    // The card's own frame is drawn around its content, its shadow outside the area.
    ImGui::PushClipRect({-1e6f, -1e6f}, {1e6f, 1e6f}, false);
    frame_stack().push_back(std::make_unique<ui::FrameScope>(f));
    // Raised again every frame, so a foreground card stays above windows opened after it.
    if (flags.foreground) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    return open;
}

// The order matters: the scope and clip rect come off first, then the size check, which must run
// before End while this window is still current.
void end_floating(const ui::FrameStyle&) {
    if (!frame_stack().empty()) frame_stack().pop_back();
    ImGui::PopClipRect();
    if (content_size_changed()) floating_resized() = true;
    ImGui::End();
}

// A release counts as a click only if the pointer's farthest distance from the press stayed under
// the drag threshold. Squared values are compared: with a threshold of 6 (36), a drag that reached
// 5 px (25) still counts.
bool click_released(int button) {
    const ImGuiIO& io = ImGui::GetIO();
    return ImGui::IsMouseReleased(button) &&
           io.MouseDragMaxDistanceSqr[button] < io.MouseDragThreshold * io.MouseDragThreshold;
}

// [SECTION] Frames, positions and texts

ui::FrameStyle measurement_card_frame() {
    // Uses the popup frame from the theme override when there is one, else a dark rounded
    // fallback; the inner margin is 4 either way.
    ui::FrameStyle f;
    const ui::ThemeOverride* o = ui::theme_override();
    if (auto look = o ? o->popup_frame(o->colors(true)) : std::nullopt) {
        f = *look;
    } else {
        f.fill = {22, 22, 22, 240};
        f.stroke_width = 1;
        f.stroke = {64, 64, 64, 255};
        f.rounding = 8;
    }
    f.inner = ui::Margin::same(4);
    return f;
}

// The look's fill and margin, or a dark fallback. Either way the stroke, its width and the
// rounding are overwritten, so the trace card always keeps its own border.
ui::FrameStyle trace_card_frame() {
    ui::FrameStyle f;
    const ui::ThemeOverride* o = ui::theme_override();
    if (auto look = o ? o->popup_frame(o->colors(true)) : std::nullopt) {
        f = *look;
        f.inner = ui::Margin::symmetric(8, 4);
    } else {
        f.fill = {22, 22, 22, 240};
        f.inner = ui::Margin::symmetric(10, 6);
    }
    f.stroke_width = 1;
    f.stroke = {135, 87, 6, 140};
    f.rounding = 6;
    return f;
}

ui::FrameStyle theme_card_frame(const ui::ThemeColors& c) {
    return ui::popup_frame(c); // the look's frame, else popover fill, border stroke, radius 10, margin 12
}

// The card goes 16 px right of and below the route's end, else 120 px left of the view's centre
// and 56 px below its top. Only upper limits apply: an end at (1000, 700) in a view reaching
// (1100, 760) gives (1016, 716), which is clamped to (840, 670).
Vec2 trace_card_position(std::optional<Vec2> route_end, const ScreenRect& view) {
    Vec2 p =
        route_end ? Vec2{route_end->x + 16, route_end->y + 16} : Vec2{view.centre().x - 120, view.min_y + 56};
    p.x = std::min(p.x, view.max_x - 260);
    p.y = std::min(p.y, view.max_y - 90);
    return p;
}

// In a 300×300 view at the origin, the upper limit 300 − 320 = −20 loses to the lower limit, so
// the editor sits at 10.
Vec2 comment_editor_position(Vec2 position, const ScreenRect& view) {
    // The upper limit first, so that the lower one wins in a small view.
    Vec2 p{std::min(position.x + 14, view.max_x - 320), std::min(position.y + 14, view.max_y - 330)};
    p.x = std::max(p.x, view.min_x + 10);
    p.y = std::max(p.y, view.min_y + 10);
    return p;
}

std::string anchor_position_label(const review::Anchor& anchor) {
    const board::Point p = anchor_point(anchor);
    // Board nm divided by 1e6 gives mm with three decimals: 12,345,678 nm shows as "12.346".
    return fmt::format("{:.3f}, {:.3f}", double(p.x) / 1e6, double(p.y) / 1e6);
}

std::string author_line(std::string_view author) {
    const std::string_view name = trim_unicode(author);
    // The name is trimmed of Unicode whitespace, so a name made only of spaces still asks to be
    // set.
    return name.empty() ? std::string("Set your name") : fmt::format("as {}", name);
}

bool comment_body_postable(std::string_view body) {
    // A body of whitespace only cannot be posted.
    return !trim_unicode(body).empty();
}

// Caption and title by kind: a feature is marked negative when it is one; one component shows its
// designator, or an empty title when its index is out of range or there is no design; several show
// a count such as "3 components"; any other selection gets an empty title.
CardTitle selection_card_title(const Selection& s, const design::Design* design) {
    if (const auto* f = s.feature()) return {"Feature", f->negative ? f->kind + " (negative)" : f->kind};
    if (const auto* n = s.net()) return {"Net", n->name};
    if (const auto* list = s.components()) {
        if (list->size() == 1) {
            const std::uint64_t i = list->front();
            return {"Component",
                    design && i < design->components.size() ? design->components[i].designator : ""};
        }
        return {"Components",
                fmt::format("{} {}", list->size(), count_noun(list->size(), "component", "components"))};
    }
    return {};
}

// The card is wide only for a single component with more than 16 pins on a design at hand.
float selection_card_width(const Selection& s, const design::Design* design) {
    const auto* list = s.components();
    if (!list || list->size() != 1 || !design) return kSelectionCardWidth;
    const std::uint64_t i = list->front();
    if (i < design->components.size() && design->components[i].pins.size() > 16)
        return kWideSelectionCardWidth;
    return kSelectionCardWidth;
}

// A feature's bounds, a net's box, else the union of the in-range, non-empty component boxes. The
// box stays empty when no component qualifies.
board::BoundingBox selection_zoom_box(const Selection& s, const design::Design* design) {
    if (const auto* f = s.feature()) return f->bounds;
    if (const auto* n = s.net()) return n->box;
    board::BoundingBox box;
    if (const auto* list = s.components(); list && design)
        for (const std::uint64_t i : *list)
            if (i < design->components.size() && !design->components[i].bounds.is_empty())
                board::union_box(box, design->components[i].bounds);
    return box;
}

// The key is the variant's index, then 1 for the compared side (0 otherwise), then the items. Net
// 7 on the compared side gives {net index, 1, 7}, so two keys are equal only for the same kind,
// side and items.
std::vector<std::uint64_t> selection_card_key(const Selection& s, bool compared) {
    std::vector<std::uint64_t> key{s.value.index(), compared ? 1u : 0u};
    if (const auto* f = s.feature()) key.insert(key.end(), {f->hit.layer, f->hit.shape});
    if (const auto* n = s.net()) key.push_back(n->index);
    if (const auto* list = s.components()) key.insert(key.end(), list->begin(), list->end());
    return key;
}

// The rect the card would take before it is drawn: right-aligned with a 12 px margin, spanning
// every row down to the bottom margin.
ScreenRect expected_selection_card(const Selection& s, const design::Design* design, const ScreenRect& view) {
    const float w = selection_card_width(s, design);
    return {view.max_x - 12 - w, view.min_y + 12, view.max_x - 12, view.max_y - 12};
}

// [SECTION] Drawing

namespace {

constexpr ui::Rgba kCardText = ui::rgb(0xE5E5E5);

// True when this frame's input holds an Escape key press.
bool escape_pressed(const ui::UiCtx& ui) {
    for (const ui::InputEvent& e : ui.input().events)
        if (e.kind == ui::InputEvent::Kind::Key && e.key == ui::Key::Escape && e.down) return true;
    return false;
}

// The label is the glyph and the word with two spaces between; the tooltip appears only for a
// non-empty `hover`, printed with "%.*s" because a string_view need not end in a null.
bool text_button(std::string_view glyph, std::string_view word, std::string_view hover) {
    const std::string text = fmt::format("{}  {}", glyph, word);
    const bool clicked = ImGui::Button(text.c_str());
    if (!hover.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", int(hover.size()), hover.data());
    return clicked;
}

} // namespace

// The card sits 4 px below the label box. Only the two button clicks are read here; the card looks
// at no keys.
CardChoice measurement_card(const ScreenRect& label_box) {
    const ui::FrameStyle f = measurement_card_frame();
    CardChoice choice = CardChoice::None;
    if (begin_floating("board-measurement-card", {label_box.min_x, label_box.max_y + 4}, {0, 0}, f, {})) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(kCardText));
        if (text_button(icon::kPin, "Keep  K", "Keep this measurement in the review (K)"))
            choice = CardChoice::Keep;
        ImGui::SameLine();
        if (text_button(icon::kClose, "Discard", "Esc")) choice = CardChoice::Discard;
        ImGui::PopStyleColor();
    }
    end_floating(f);
    return choice;
}

// Nothing is drawn while the tool is off, with no error and no route shown, or when
// trace_card_text gives no text. Keep and Discard appear only for a shown route without an error.
CardChoice trace_card(ui::UiCtx& ui, const TraceLengthState& trace, Units units,
                      const engine::OpenDesign* open, const ViewPose& pose, const ScreenRect& view) {
    // A route_index past the end means no route is chosen.
    const bool route_shown = trace.route_index < trace.routes.size();
    if (!trace.on || (!trace.error && !route_shown)) return CardChoice::None;
    const std::optional<std::string> text = trace_card_text(trace, units);
    if (!text) return CardChoice::None;
    std::optional<Vec2> end;
    if (!trace.error && route_shown && open && !trace.routes[trace.route_index].points.empty()) {
        const design::RouteNode& last = trace.routes[trace.route_index].points.back();
        const Origin origin{open->origin.x, open->origin.y};
        // The route's last node goes from nm to mm relative to the design's origin, then to the
        // screen, and the card is placed next to it.
        end = board_mm_to_screen(pose, view, board_nm_to_mm({last.x, last.y}, origin));
    }
    const Vec2 at = trace_card_position(end, view);
    const ui::FrameStyle f = trace_card_frame();
    CardChoice choice = CardChoice::None;
    if (begin_floating("board-trace-card", {at.x, at.y}, {0, 0}, f, {})) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(kCardText));
        ImGui::PushFont(ui::medium_font(ui, 12.5f));
        ImGui::TextUnformatted(text->c_str());
        ImGui::PopFont();
        if (!trace.error && route_shown) {
            if (text_button(icon::kPin, "Keep  K", "")) choice = CardChoice::Keep;
            ImGui::SameLine();
            if (text_button(icon::kClose, "Discard", "")) choice = CardChoice::Discard;
        }
        ImGui::PopStyleColor();
    }
    end_floating(f);
    return choice;
}

InspectorResult selection_inspector(ui::UiCtx& ui, const Picks& picks, const design::Design* design,
                                    Units units) {
    InspectorResult out;
    InspectorContext ctx;
    ctx.design = design;
    ctx.units = units;
    ctx.compared = picks.selection_on_compared;
    // Without a design all of the result's fields keep their defaults.
    if (!ctx.design) return out; // the design is gone: an empty card
    if (const auto* f = picks.selection.feature()) {
        inspect_feature(ui, ctx, *f, out);
    } else if (const auto* n = picks.selection.net()) {
        inspect_net(ui, ctx, n->name, n->item_count, out);
    } else if (const auto* list = picks.selection.components()) {
        inspect_components(ui, ctx, *list, out);
    }
    return out;
}

// The card is pinned at the view's top right with a 12 px margin. It reports its rect and key
// (after its first frame), the header's close and zoom clicks, and the inspector's result.
SelectionCardClicks selection_card(ui::UiCtx& ui, const Picks& picks, const design::Design* design,
                                   Units units, const ScreenRect& view) {
    SelectionCardClicks out;
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const float width = selection_card_width(picks.selection, design);
    const ui::FrameStyle f = theme_card_frame(c);
    const float inner = width - f.inner.left - f.inner.right;
    if (begin_floating("board-selection-card", {view.max_x - 12, view.min_y + 12}, {1, 0}, f, {})) {
        // Framing leaves the card's place free (a card measured in its first, hidden frame is not yet
        // where it will show).
        if (!ImGui::IsWindowAppearing()) {
            const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
            out.shown = ShownCard{{at.x, at.y, at.x + size.x, at.y + size.y},
                                  selection_card_key(picks.selection, picks.selection_on_compared)};
        }
        // selection_card_header: caption and title on the left, close and zoom on the right.
        const CardTitle t = selection_card_title(picks.selection, design);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        // The wrap width leaves room on the right for two 28 px icon buttons plus a 12 px gap.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner - 2 * 28 - 12);
        ImGui::PushFont(ui.font(ui::Family::Proportional, ui::font_size(11.0f)));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(c.muted_foreground));
        ImGui::TextUnformatted(t.caption.c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::PushFont(ui::semibold_font(ui, 14.5f));
        ImGui::TextUnformatted(t.title.c_str());
        ImGui::PopFont();
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        const ImVec2 below = ImGui::GetCursorScreenPos();
        // The cursor goes back to the header's top row so the two buttons sit at its right end.
        ImGui::SetCursorScreenPos({top.x + inner - 2 * 28 - 4, top.y});
        out.zoom = ui::icon_button(ui, icon::kZoomTo, "Zoom to", false).clicked;
        ImGui::SameLine(0, 4);
        out.close = ui::icon_button(ui, icon::kClose, "Close (Esc)", false).clicked;
        // The content continues below whichever is taller: the wrapped title or the 28 px button
        // row.
        ImGui::SetCursorScreenPos({top.x, std::max(below.y, top.y + 28 + ImGui::GetStyle().ItemSpacing.y)});
        // Subtracting the item spacing makes the gap under the header exactly 6 px.
        ImGui::Dummy({inner, 6 - ImGui::GetStyle().ItemSpacing.y});
        // The inspector in a scroll area that shrinks to its content up to max(view height - 90, 160).
        const float max_h = std::max(view.height() - 90, 160.0f);
        // The inspector's last measured content height is kept in ui data under this ID across
        // frames, starting at 160.
        const ImGuiID memo = ImGui::GetID("inspector-height");
        float& last = ui.data<float>(memo, 160.0f);
        const float h = std::min(last, max_h);
        // No scroll bar while the content fits.
        ImGui::BeginChild("inspector", {inner, h}, false, last <= max_h ? ImGuiWindowFlags_NoScrollbar : 0);
        out.inspector = selection_inspector(ui, picks, design, units);
        // Cursor Y plus scroll, minus the trailing item spacing, is the content's full height
        // whatever the scroll position.
        const float content = ImGui::GetCursorPosY() + ImGui::GetScrollY() - ImGui::GetStyle().ItemSpacing.y;
        ImGui::EndChild();
        // A new height is stored and a repaint asked for, so the next frame sizes the child to it.
        // Content of 240 with max_h 500 gives a 240 px child without a scroll bar; content of 700
        // is capped at 500 and gets one.
        if (std::abs(content - last) > 0.5f) {
            last = std::max(content, 1.0f);
            ui.request_repaint();
        }
    }
    end_floating(f);
    return out;
}

// An area's centre halves each coordinate before adding them, so large nm values cannot overflow.
// min.x 10 and max.x 21 give 5 + 10 = 15. An anchor of any other kind gives the default point.
board::Point anchor_point(const review::Anchor& anchor) {
    if (const auto* a = std::get_if<review::PointAnchor>(&anchor.value)) return {a->at.x, a->at.y};
    if (const auto* a = std::get_if<review::AreaAnchor>(&anchor.value))
        return {a->min.x / 2 + a->max.x / 2, a->min.y / 2 + a->max.y / 2};
    if (const auto* a = std::get_if<review::ComponentAnchor>(&anchor.value)) return {a->at.x, a->at.y};
    return {};
}

CommentEditorClicks comment_editor(ui::UiCtx& ui, PendingComment& pc, std::string_view author,
                                   const ScreenRect& view) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ui::FrameStyle f = theme_card_frame(c);
    constexpr float kWidth = 310.0f;
    const float inner = kWidth - 24.0f;
    const Vec2 at = comment_editor_position(pc.position, view);
    CommentEditorClicks out;
    if (begin_floating("board-comment-editor", {at.x, at.y}, {0, 0}, f, {})) {
        // comment_popup_header
        const ImVec2 top = ImGui::GetCursorPos();
        ImGui::PushFont(ui::semibold_font(ui, 13.5f));
        ImGui::TextUnformatted("New comment");
        ImGui::PopFont();
        const std::string where = anchor_position_label(pc.anchor);
        ImFont* mono = ui.font(ui::Family::Monospace, ui::font_size(11.0f));
        const float ww = text_width(mono, where);
        // The position label is right-aligned on the title row, but never starts left of the
        // cursor, so it cannot overlap the title.
        ImGui::SameLine(std::max(top.x + inner - ww, ImGui::GetCursorPosX()));
        ImGui::PushFont(mono);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(c.muted_foreground));
        ImGui::TextUnformatted(where.c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        if (!pc.label.empty()) ui::muted_label_sized(ui, pc.label, 12.0f);
        ImGui::Dummy({0, 4});
        // The body: four rows, the card's width; the first frame of a new comment takes the focus.
        if (!pc.editing) {
            ImGui::SetKeyboardFocusHere();
            pc.editing = true;
        }
        const ImVec2 field = ImGui::GetCursorScreenPos();
        ui::wrapped_text_area(ui, "##body", nullptr, pc.body, inner, 4);
        // The frame in which the field stops being active counts too, so a key press in that frame
        // is still read.
        const bool focused = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
        // The placeholder is painted only while the body is empty and the field is not being typed
        // in.
        if (pc.body.empty() && !ImGui::IsItemActive()) {
            const ImVec2 pad = ImGui::GetStyle().FramePadding;
            ImGui::GetWindowDrawList()->AddText({field.x + pad.x, field.y + pad.y},
                                                ui::to_imgui(c.muted_foreground), "Write a comment…");
        }
        if (focused)
            for (const ui::InputEvent& e : ui.input().events)
                if (e.kind == ui::InputEvent::Kind::Key && e.down && e.mods.ctrl &&
                    (e.key == ui::Key::Enter || e.key == ui::Key::KeypadEnter))
                    out.post = true;
        ImGui::Dummy({0, 6});
        static const ui::ColorChoice kSeverities[] = {{"Minor", 0, ui::rgb(0x737373)},
                                                      {"Major", 1, ui::rgb(0xF59E0B)},
                                                      {"Critical", 2, ui::rgb(0xF43F5E)}};
        // The severity goes through its numeric value because color_choices works on the 0–2
        // values in kSeverities.
        std::uint8_t severity = std::uint8_t(pc.severity);
        if (ui::color_choices(ui, severity, kSeverities)) pc.severity = review::Severity(severity);
        ImGui::Dummy({0, 8});
        // comment_popup_footer: the author on the left, Add and Cancel on the right.
        const std::string who = author_line(author);
        ImGui::PushFont(ui.font(ui::Family::Proportional, ui::font_size(11.5f)));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(c.muted_foreground));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(who.c_str());
        ImGui::PopStyleColor();
        ImGui::PopFont();
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            ImGui::SetTooltip("Change your name");
        }
        // Clicking the author line only reports change_name; the caller opens whatever changes the
        // name.
        if (ImGui::IsItemClicked()) out.change_name = true;
        const ImGuiStyle& st = ImGui::GetStyle();
        const float add_w = ImGui::CalcTextSize("Add").x + st.FramePadding.x * 2;
        const float cancel_w = ImGui::CalcTextSize("Cancel").x + st.FramePadding.x * 2;
        // Cancel and Add are right-aligned within the inner width, but never placed left of the
        // author text.
        ImGui::SameLine(
            std::max(top.x + inner - add_w - cancel_w - st.ItemSpacing.x, ImGui::GetCursorPosX()));
        if (ImGui::Button("Cancel")) out.cancel = true;
        ImGui::SameLine();
        ImGui::BeginDisabled(!comment_body_postable(pc.body));
        ImGui::PushStyleColor(ImGuiCol_Button, ui::to_imgui_vec4(c.primary));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui::to_imgui_vec4(c.primary));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui::to_imgui_vec4(c.primary));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(c.primary_foreground));
        if (ImGui::Button("Add")) out.post = true;
        ImGui::PopStyleColor(4);
        // AllowWhenDisabled keeps the shortcut tooltip showing while Add is disabled.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Ctrl+Enter");
        ImGui::EndDisabled();
    }
    end_floating(f);
    // Escape is read from the whole frame's input, so it cancels even when the editor does not
    // have the focus.
    if (escape_pressed(ui)) out.cancel = true;
    return out;
}

// Both flags are read and cleared here. A new area gets one repaint. A resize gets a repaint only
// while fewer than kMostResizeFrames have been asked for in a row, and any frame without a resize
// resets that count.
void settle_floating_areas(ui::UiCtx& ui) {
    if (std::exchange(floating_appeared(), false)) ui.request_repaint();
    if (!std::exchange(floating_resized(), false)) {
        resize_frames() = 0;
    } else if (resize_frames() < kMostResizeFrames) {
        ++resize_frames();
        ui.request_repaint();
    }
}

} // namespace tarvek::app
