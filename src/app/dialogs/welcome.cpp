// The welcome screen with no design open, the product block while the first design opens, and the
// body of the floating progress card.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "app/dialogs/welcome.h"

#include "app/dialogs/dialog.h"
#include "app/dialogs/widgets.h"
#include "ui/brand.h"
#include "ui/icons.h"
#include "ui/logo.h"
#include "ui/text_match.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

// Builds what the central area shows while no design is open, and the body of the progress card.
// progress_text and percent_text turn a JobProgress into the label texts used both by
// job_progress_card and by welcome_panel's brand block. welcome_panel has two states. While a job
// runs, it shows only the brand block with that job's progress and an optional Cancel. Otherwise
// it lays out a centred column in a child window: the logo and maker line, the card whose open
// buttons and error are drawn by welcome_screen, and the disclaimer. Whether the current look
// draws window title bars decides if the logo stands on the page or inside the card under a title
// bar.
std::string progress_text(const JobProgress& p) {
    return p.stage.empty() ? fmt::format("{}\u2026", p.title)
                           : fmt::format("{} \u00B7 {}\u2026", p.title, p.stage);
}

std::string percent_text(float fraction) {
    // NaN shows as 0%, and anything outside 0…1 is clamped first, so 1.7 gives "100%" and -0.2
    // gives "0%".
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    return fmt::format("{:.0f}%", f * 100.0f);
}

float disclaimer_column_width(float available) {
    // An available width of 100 gives 120, 400 gives 368, and 1000 gives 560.
    return std::min(std::max(available - 32.0f, 120.0f), 560.0f);
}

bool job_progress_card(ui::UiCtx& ui, const std::vector<JobProgress>& records, bool cancel_first) {
    constexpr float kWidth = 340.0f;
    const ui::ThemeColors& c = ui::theme_colors(ui);
    bool cancel = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The 8-point gap goes only between records, never above the first.
        if (i > 0) ImGui::Dummy({0, 8});
        ui::progress_bar(ui, percent_text(records[i].fraction), ui::kLogoBlue, records[i].fraction, kWidth);
        ImGui::Dummy({0, 4});
        ui::colored_label(progress_text(records[i]), ui.font(ui::Family::Proportional, ui::font_size(12)),
                          c.muted_foreground);
        if (i == 0 && cancel_first) {
            // At the right end, under the text.
            ui::ButtonSpec b;
            b.text = "Cancel";
            const float w = ImGui::CalcTextSize(b.text.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
            // This right-aligns Cancel within the card's 340 points using the text width plus
            // frame padding on both sides. std::max keeps a button wider than the card at the left
            // edge.
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, kWidth - w));
            cancel = ui::add_button(ui, b).clicked;
        }
    }
    // Returns true only when Cancel under the first record was clicked in this frame.
    return cancel;
}

namespace {

// `request` is written only when a button is clicked; otherwise it keeps what the caller passed
// in.
void welcome_screen(ui::UiCtx& ui, const std::optional<std::string>& open_error, WelcomeRequest& request) {
    if (ui::action_button(ui, ui::icon::kFolderOpen, "Open design or project\u2026", true).clicked)
        request = WelcomeRequest::File;
    if (ui::action_button(ui, ui::icon::kFolderPlus, "Open ODB++ folder\u2026", false).clicked)
        request = WelcomeRequest::Folder;
    ImGui::Dummy({0, 4});
    ui::hint_label(ui, "or drop a .zip, .tgz, .tarvekpp (or a folder) here");
    if (open_error) {
        ImGui::Dummy({0, 8});
        // A wrap position of 0 wraps the error at the right end of the window's content.
        ImGui::PushTextWrapPos(0.0f);
        ui::colored_label(*open_error, nullptr, ui::theme_colors(ui).destructive);
        ImGui::PopTextWrapPos();
    }
}

} // namespace

WelcomeRequest welcome_panel(ui::UiCtx& ui, const std::optional<JobProgress>& job, bool cancellable,
                             const std::optional<std::string>& open_error) {
    if (job) {
        const std::string text = progress_text(*job);
        // An open that takes long (a large archive, a slow disk) can be given up.
        if (ui::brand_block(ui, ui::product_brand(), job->fraction, std::string_view(text),
                            cancellable ? std::optional<std::string_view>("Cancel") : std::nullopt)
                .clicked)
            return WelcomeRequest::Cancel;
        return WelcomeRequest::None;
    }
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ui::ThemeOverride* look = ui::theme_override();
    // With no theme override, the page layout without title bars is used.
    const bool title_bars = look && look->window_title_bars();
    WelcomeRequest request = WelcomeRequest::None;

    ImGui::BeginChild("welcome", {0, 0}, false);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    auto centre = [&](float w) {
        // This centres an item of width `w` in the available width and adds the window padding,
        // because the cursor X is measured from the window's edge. With 800 available and a width
        // of 340 the cursor goes to 230 plus the padding.
        ImGui::SetCursorPosX(std::max(0.0f, (avail.x - w) * 0.5f) + ImGui::GetStyle().WindowPadding.x);
    };
    // The top gap is a sixth of the height, at least 24 points, rounded to a 32nd of a point: 600
    // gives 100 and 90 gives 24.
    ImGui::Dummy({0, std::round(std::max(avail.y / 6.0f, 24.0f) * 32.0f) / 32.0f});
    const std::string maker = maker_line();
    const float logo_aspect = ui::kLogoWidth / ui::kLogoHeight;
    if (!title_bars) {
        // The logo is 56 points tall, and its width is 56 times the logo's aspect ratio.
        centre(56 * logo_aspect);
        ui::draw_logo(ui, 56);
        ImGui::Dummy({0, 12});
        centre(ImGui::CalcTextSize(maker.c_str()).x);
        ui::colored_label(maker, nullptr, c.muted_foreground);
        ImGui::Dummy({0, 24});
    }
    // The card.
    // With title bars it stands as a window (a popup's frame); without, as a card on the page.
    ui::FrameStyle frame;
    if (title_bars) {
        frame = ui::popup_frame(c);
    } else {
        frame.inner = ui::Margin::same(12);
        frame.rounding = 10;
        frame.fill = c.card;
        frame.stroke_width = 1;
        frame.stroke = c.border;
    }
    constexpr float kCardWidth = 340.0f;
    // The card is centred on its outer width, which includes the frame's inner margins on both
    // sides.
    centre(kCardWidth + frame.inner.left + frame.inner.right);
    {
        // The braces end `scope` before the disclaimer, so the card's frame holds only the lines
        // inside them.
        ui::FrameScope scope(frame);
        // A zero-height spacer fixes the card's content at 340 points wide.
        ImGui::Dummy({kCardWidth, 0});
        if (title_bars) {
            // The look draws its title bar in the card's own margin.
            ui::title_bar(ui, fmt::format("Welcome to {}", PRODUCT_INFO.name), frame.inner.top);
            ui::draw_logo(ui, 40);
            ImGui::Dummy({0, 6});
            ui::colored_label(maker, nullptr, c.muted_foreground);
            ImGui::Dummy({0, 12});
        }
        welcome_screen(ui, open_error, request);
    }
    ImGui::Dummy({0, 32});
    const float column = disclaimer_column_width(avail.x);
    // With title bars the disclaimer is drawn in opaque white; without them it uses the muted
    // colour.
    const ui::Rgba ink = title_bars ? ui::Rgba{0xFF, 0xFF, 0xFF, 0xFF} : c.muted_foreground;
    centre(column);
    ImGui::BeginGroup();
    // Lines wrap at the right end of the centred column.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + column);
    for (std::string_view t : PRODUCT_INFO.disclaimer) {
        ui::sized_label(ui, t, ink, 11.5f); // its [label](address) parts are links
        ImGui::Dummy({0, 6});
    }
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGui::Dummy({0, 24});
    ImGui::EndChild();
    return request;
}

} // namespace tarvek::app
