/*
 * Draws a row of mutually exclusive option buttons inside a rounded, muted frame and reports the
 * option clicked this frame, or lets an installed theme override draw the control instead when it
 * returns a result. The selected option gets a filled, outlined button; the others are bare. A
 * small caption helper for badges sits alongside.
 */
#include "ui/segmented.h"

#include "ui/fonts.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::ui {

std::optional<std::size_t> segmented_index(UiCtx& ui, const std::vector<SegmentOption>& options, bool icons,
                                           bool right_to_left) {
    // An override that returns no value falls through to the kit's own drawing below.
    if (const auto* o = theme_override())
        if (auto r = o->segmented(ui, options, icons)) return *r;
    const ThemeColors& c = theme_colors(ui);
    std::optional<std::size_t> clicked;
    FrameStyle f;
    f.fill = c.muted;
    f.rounding = 8;
    f.inner = Margin::same(3);
    FrameScope frame(f);
    // The buttons keep the context's own padding whatever the enclosing area set.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ui.style().button_padding);
    // Only the horizontal gap between segments is narrowed to 2; the vertical spacing keeps the
    // current style's value.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, ImGui::GetStyle().ItemSpacing.y});
    for (std::size_t k = 0; k < options.size(); ++k) {
        // Maps layout position to option index; with three options laid right to left, k = 0 gives
        // i = 2, so the last option comes first.
        const std::size_t i = right_to_left ? options.size() - 1 - k : k;
        const SegmentOption& o = options[i];
        if (k > 0) ImGui::SameLine();
        // The ID comes from the option's index, not its position, so a button keeps its ImGui
        // state whichever direction is used.
        ImGui::PushID(int(i));
        ButtonSpec b;
        b.text = o.label;
        b.font = icons ? ui.font(Family::Icons, 15) : medium_font(ui, 12.5f);
        b.min_size = {icons ? 28.0f : 0.0f, 24};
        b.rounding = 6;
        if (o.selected) {
            b.fill = c.dark ? c.background : c.card;
            b.stroke = c.border;
        } else {
            // Unselected segments have no fill and no stroke, leaving the frame's muted fill as
            // their background.
            b.fill = Rgba{};
            b.stroke_width = 0;
        }
        b.text_color = o.selected ? c.foreground : c.muted_foreground;
        const Response r = add_button(ui, b);
        if (!o.hint.empty() && r.hovered) ImGui::SetTooltip("%s", o.hint.c_str());
        if (r.clicked) clicked = i;
        ImGui::PopID();
    }
    // Pops both style vars pushed above; the frame scope closes itself when the function returns.
    ImGui::PopStyleVar(2);
    return clicked;
}

Response medium_caption(UiCtx& ui, std::string_view text, Rgba color) {
    return colored_label(text, medium_font(ui, 11), color);
}

} // namespace tarvek::ui
