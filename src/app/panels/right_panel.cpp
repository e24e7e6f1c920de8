/*
 * Draws the panel on the right of the central area and its content. right_panel places a fixed
 * window against the area's right edge and lets its inner edge be dragged. It then shrinks
 * central_area, so whatever is laid out afterwards gets only the space to its left.
 * comments_panel, drawn inside it, caches the comment counts and tag choices per review_generation
 * and draws the header with the Comments and Changes choice. It then hands over to changes_list,
 * or to comments_list with the author footer beneath.
 */
#include "app/panels/right_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/app.h"
#include "app/panels/central_panel.h"
#include "app/sort_orders.h"
#include "base/text.h"
#include "ui/fonts.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

void App::right_panel(ui::UiCtx& ui) {
    // A comparison that ended takes the changes list's caches with it.
    if (!compare_view.comparison && changes_state.result_key) changes_state = ChangesListState{};
    // This return comes after the cache reset above, so the changes caches are dropped even while
    // the panel is hidden; returning here leaves central_area untouched.
    if (!open_design || !prefs.comments_open) return;
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ScreenRect& area = central_area;
    float& w = right_panel_width;
    // The width is clamped every frame to the current area. With a wanted 900 points in an
    // 800-point area it becomes 680 (800 − 120); in a 300-point area it stays at the 260-point
    // least width.
    w = right_panel_width_in(w, area.width());
    const ImVec2 min{area.max_x - w, area.min_y}, max{area.max_x, area.max_y};
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize({max.x - min.x, max.y - min.y});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui(c.sidebar));
    // ImGui::End below is called whatever Begin returns, as ImGui requires.
    const bool open = ImGui::Begin("tarvek-right-panel", nullptr,
                                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);
    if (open) {
        comments_panel(ui);
        // The separator along the inner edge drags the panel's width.
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ImGui::PushClipRect(min, max, false);
        ImGui::SetCursorScreenPos(min);
        ImGui::InvisibleButton("##right-edge", {5, std::max(max.y - min.y, 1.0f)});
        const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
        if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        dl->AddLine({min.x + 0.5f, min.y}, {min.x + 0.5f, max.y}, ui::to_imgui(c.border), hot ? 2.0f : 1.0f);
        // A drag to the left has a negative delta and so widens the panel; the next frame's clamp
        // keeps the result in range.
        if (ImGui::IsItemActive()) w -= ImGui::GetIO().MouseDelta.x;
        ImGui::PopClipRect();
    }
    ImGui::End();
    // The strip is taken from the area whatever Begin returned, since the window covers it either
    // way.
    area.max_x = min.x;
}

void App::comments_panel(ui::UiCtx& ui) {
    if (!open_design) return;
    const ui::ThemeColors& c = ui::theme_colors(ui);
    CommentsPanelState& st = comments_state;
    const std::vector<review::Comment>& comments = open_design->review.comments;
    // The counts and tag choices are recomputed only when review_generation differs from the key
    // they were built for; the open count restarts at zero for the recount.
    if (st.tags_key != review_generation) {
        std::vector<std::string> tags;
        st.open = 0;
        for (const review::Comment& cm : comments) {
            tags.insert(tags.end(), cm.tags.begin(), cm.tags.end());
            if (cm.status == review::CommentStatus::Open) ++st.open;
        }
        // Every comment's tags are gathered, repeats included, and handed to tag_choices in one
        // go.
        st.tag_choices = tag_choices(std::move(tags));
        st.total = comments.size();
        st.tags_key = review_generation;
    }
    const float width = ImGui::GetWindowWidth();
    const ImVec2 win = ImGui::GetWindowPos();

    // Header: the mode choice, the open count at the right end.
    ImGui::SetCursorPos({14, 10});
    ImGui::BeginGroup();
    std::vector<ui::SegmentChoice<RightPanelMode>> modes = {
        {fmt::format("Comments {}", st.total), RightPanelMode::Comments, ""}};
    // The Changes segment exists only while a comparison is loaded, and its label carries the
    // change count.
    if (compare_view.comparison)
        modes.push_back({fmt::format("Changes {}", compare_view.comparison->result.changes.size()),
                         RightPanelMode::Changes, ""});
    ui::segmented(ui, compare_view.right_panel_mode,
                  std::span<const ui::SegmentChoice<RightPanelMode>>(modes), false);
    if (compare_view.right_panel_mode == RightPanelMode::Comments) {
        const std::string open = fmt::format("{} open", st.open);
        ImFont* f = ui.font(ui::Family::Proportional, ui::font_size(12));
        const float tw = text_width(f, open);
        const ImVec2 seg_min = ImGui::GetItemRectMin(), seg_max = ImGui::GetItemRectMax();
        const float right = win.x + width - 14;
        // The open count is drawn only if it leaves more than 8 points after the segments. With
        // right at 300, segments ending at 200 and a 60-point text, 300 − 200 − 60 = 40 fits.
        if (right - seg_max.x - tw > 8) {
            const float px = ui::font_points(f);
            ImGui::GetWindowDrawList()->AddText(
                f, px, {right - tw, std::round((seg_min.y + seg_max.y - px) / 2)},
                ui::to_imgui(c.muted_foreground), open.data(), open.data() + open.size());
        }
    }
    ImGui::EndGroup();
    const float line_y = ImGui::GetItemRectMax().y + 10;
    ImGui::GetWindowDrawList()->AddLine({win.x, line_y + 0.5f}, {win.x + width, line_y + 0.5f},
                                        ui::to_imgui(c.border));
    ImGui::SetCursorScreenPos({win.x, line_y + 1});

    // Both are checked because the mode can still say Changes when no comparison is loaded; in
    // that case the comments view below is drawn.
    if (compare_view.right_panel_mode == RightPanelMode::Changes && compare_view.comparison) {
        changes_list(ui);
        return;
    }

    // Footer at the bottom: "Commenting as" the author, and "Change".
    ImFont* f12 = ui.font(ui::Family::Proportional, ui::font_size(12));
    const float footer_h = std::max(20.0f, ui::font_points(f12) + 16.0f);
    const float footer_top = win.y + ImGui::GetWindowHeight() - footer_h;
    // The list gets footer_top as its bottom, and the footer is painted after it on the window's
    // draw list.
    comments_list(ui, footer_top);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled({win.x, footer_top}, {win.x + width, footer_top + footer_h}, ui::to_imgui(c.sidebar));
    dl->AddLine({win.x, footer_top - 0.5f}, {win.x + width, footer_top - 0.5f}, ui::to_imgui(c.border));
    dl->AddLine({win.x + 14, footer_top + 0.5f}, {win.x + width - 14, footer_top + 0.5f},
                ui::to_imgui(c.border));
    ImGui::SetCursorScreenPos({win.x + 14, footer_top + 8});
    ui::colored_label("Commenting as", f12, c.muted_foreground);
    ImGui::SameLine();
    // Surrounding whitespace is trimmed, so a blank author shows as Anonymous.
    const std::string_view name = trim_unicode(prefs.author);
    ui::colored_label(name.empty() ? std::string_view("Anonymous") : name, ui::medium_font(ui, 12),
                      c.foreground);
    const std::string_view change = "Change";
    // The link is pushed to the right edge, but never left of where the name ended.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), width - 14 - text_width(f12, change)));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(c.muted_foreground));
    ImGui::PushFont(f12);
    if (ImGui::Selectable("Change##author", false, 0, {text_width(f12, change), 0})) {
        name_input = prefs.author;
        dialog = Dialog::author(AfterName::Nothing); // naming only: nothing is posted afterwards
    }
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopFont();
    ImGui::PopStyleColor();
}

} // namespace tarvek::app
