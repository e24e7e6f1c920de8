/*
 * Draws the status strip inside the current ImGui window, placing every item by screen
 * coordinates. The left part flows rightwards, each label returning its right edge for the next.
 * The right part subtracts each item's measured width from the right edge before drawing it, so
 * each item ends where the previous one began. Both parts use place for vertical centring and the
 * theme's optional bar frame, whose insets count in the measured sizes.
 */
#include "app/chrome/status_strip.h"

#include <fmt/format.h>
#include <imgui.h>

#include "app/chrome/top_bar.h"
#include "app/panels/central_panel.h"
#include "app/update_window.h"
#include "base/plural.h"
#include "ui/brand.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"
#include "update/config.h"

namespace tarvek::app {

namespace {

constexpr ui::Rgba kAmber = ui::rgb(0xF59E0B);
constexpr ui::Rgba kGreen = ui::rgb(0x10B981);
constexpr float kGap = 14.0f; // between the strip's items

std::string coordinate_text(double nm, Units units) {
    // 1 mil is 25.4 µm, so 2,540,000 nm reads 2.540 mm or 100.00 mil.
    return units == Units::Mm ? fmt::format("{:.3f} mm", nm / 1'000'000.0)
                              : fmt::format("{:.2f} mil", nm / 25'400.0);
}

ImFont* strip_font(ui::UiCtx& ui, ui::Family family = ui::Family::Proportional) {
    return ui.font(family, ui::font_size(12.0f));
}

// Puts the next item at `x`, centred vertically in the strip.
void place(float x, float height) {
    const ImVec2 origin = ImGui::GetWindowPos();
    // The item sits at half the height the strip leaves over, rounded so text lands on whole
    // points.
    ImGui::SetCursorScreenPos({x, origin.y + std::round((kStatusStripHeight - height) * 0.5f)});
}

// A label, inside the look's bar frame when it offers one; its right edge.
float strip_label(float x, const std::string& text, ImFont* font, ui::Rgba color, bool framed) {
    const ui::ThemeOverride* look = ui::theme_override();
    std::optional<ui::FrameStyle> frame = framed && look ? look->bar_frame() : std::nullopt;
    // The frame's top and bottom insets count in the height, so the framed label as a whole is
    // centred, not just its text.
    const float h = ui::font_points(font) + (frame ? frame->inner.top + frame->inner.bottom : 0.0f);
    place(x, h);
    if (frame) {
        ui::FrameScope scope(*frame);
        ui::colored_label(text, font, color);
    } else {
        ui::colored_label(text, font, color);
    }
    return ImGui::GetItemRectMax().x;
}

// A frameless text button; its response.
ui::Response text_button(ui::UiCtx& ui, float x, const char* id, const std::string& text, ImFont* font,
                         ui::Rgba color, const char* hint) {
    const float w = text_width(font, text);
    place(x, ui::font_points(font));
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ui::Response r;
    // The invisible button gives the hit area and the draw list paints the text, so the button has
    // no background or padding and its width is the text's.
    r.clicked = ImGui::InvisibleButton(id, {w, ui::font_points(font)});
    r.hovered = ImGui::IsItemHovered();
    r.min = p0;
    r.max = {p0.x + w, p0.y + ui::font_points(font)};
    ImGui::GetWindowDrawList()->AddText(font, ui::font_points(font), p0, ui::to_imgui(color), text.data(),
                                        text.data() + text.size());
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    hover_text(ui, r.hovered, hint);
    return r;
}

} // namespace

std::string pointer_text(double x_nm, double y_nm, Units units) {
    return fmt::format("X {}   Y {}", coordinate_text(x_nm, units), coordinate_text(y_nm, units));
}

ReaderCounts reader_counts(const odb::Diagnostics& diagnostics) {
    ReaderCounts n;
    for (const odb::Diagnostic& d : diagnostics) {
        // Levels other than error and warning count in neither.
        if (d.level == odb::DiagnosticLevel::Error) ++n.errors;
        if (d.level == odb::DiagnosticLevel::Warning) ++n.warnings;
    }
    return n;
}

ui::Rgba reader_counts_color(const ReaderCounts& counts, const ui::ThemeColors& c) {
    // Errors outrank warnings; green only when both counts are zero.
    if (counts.errors > 0) return c.destructive;
    return counts.warnings > 0 ? kAmber : kGreen;
}

std::string reader_counts_text(const ReaderCounts& counts) {
    return fmt::format("{} {} {} · {} {}", ui::icon::kTriangleAlert, counts.errors,
                       count_noun(counts.errors, "error", "errors"), counts.warnings,
                       count_noun(counts.warnings, "warning", "warnings"));
}

std::string version_text_line() {
    return fmt::format("{} {} · {} - Developed by {}", "Tarvek++", update::UPDATE_CONFIG.version,
                       ui::kProductDescription, ui::kMakerName);
}

ui::Response version_label(ui::UiCtx& ui, const ui::ThemeColors& c) {
    return ui::colored_label(version_text_line(), strip_font(ui), c.muted_foreground);
}

bool status_strip_left(ui::UiCtx& ui, const std::optional<std::array<std::int64_t, 2>>& hover_nm,
                       const engine::OpenDesign* open, const DesignView& view, Units units,
                       update::UpdateState& update_state, update::UpdatePrefs& updates) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    // Items start 8 points in from the window's left edge; the right side keeps the same inset.
    float x = ImGui::GetWindowPos().x + 8;
    ImFont* font = strip_font(ui);
    if (hover_nm) {
        x = strip_label(x, pointer_text(double((*hover_nm)[0]), double((*hover_nm)[1]), units),
                        strip_font(ui, ui::Family::Monospace), c.muted_foreground, true) +
            kGap;
    } else {
        // With no pointer over the board, an empty unframed label still starts the row, and the
        // next item begins a gap to its right.
        x = strip_label(x, "", font, c.muted_foreground, false) + kGap;
    }
    // The layer name shows only for an index within the design's layer styles.
    if (open && view.current_layer < open->design.layer_styles.size()) {
        x = strip_label(x, fmt::format("Layer {}", open->design.layer_styles[view.current_layer].name), font,
                        c.muted_foreground, true) +
            kGap;
    }
    if (open && view.layer_focus != LayerFocus::Normal) {
        x = strip_label(x,
                        view.layer_focus == LayerFocus::Monochrome ? "Current layer, others grey"
                                                                   : "Current layer only",
                        font, kAmber, false) +
            kGap;
    }
    // The update panel is centred as a frame-high item and grouped so its widgets lay out together
    // after the labels.
    place(x, ImGui::GetFrameHeight());
    ImGui::BeginGroup();
    const bool restart = update_panel(ui, update_state, updates);
    ImGui::EndGroup();
    return restart;
}

void status_strip_right(ui::UiCtx& ui, const engine::OpenDesign* open, Units& units, bool& messages_open) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
    ImFont* font = strip_font(ui);
    float right = wp.x + ws.x - 8;
    const std::string unit_text = units == Units::Mm ? "mm" : "mil";
    // Each right-hand item is measured before it is placed: right moves left by its width, then by
    // kGap.
    right -= text_width(font, unit_text);
    if (text_button(ui, right, "tarvek-units", unit_text, font, c.muted_foreground, "Switch units (U)")
            .clicked)
        units = units == Units::Mm ? Units::Mil : Units::Mm;
    right -= kGap;
    if (open) {
        const ReaderCounts counts = reader_counts(open->design.diagnostics);
        const std::string text = reader_counts_text(counts);
        right -= text_width(font, text);
        if (text_button(ui, right, "tarvek-reader-counts", text, font, reader_counts_color(counts, c),
                        "Show the reader's messages")
                .clicked)
            messages_open = !messages_open;
        right -= kGap;
    }
    const std::string version = version_text_line();
    const ui::ThemeOverride* look = ui::theme_override();
    const std::optional<ui::FrameStyle> frame = look ? look->bar_frame() : std::nullopt;
    // The frame's side insets count in the width, so the framed label ends at right.
    right -= text_width(font, version) + (frame ? frame->inner.left + frame->inner.right : 0.0f);
    place(right, ui::font_points(font) + (frame ? frame->inner.top + frame->inner.bottom : 0.0f));
    if (frame) {
        ui::FrameScope scope(*frame);
        version_label(ui, c);
    } else {
        version_label(ui, c);
    }
}

} // namespace tarvek::app
