/*
 * Lays out the comments panel: a filter bar, then a scrolling child that draws one boxed card per
 * listed comment and gathers what the cards and clicks reported into the shared CardOutcomes. The
 * listing is rebuilt only when the review generation or the filter differs from what
 * CommentsPanelState last saw, and each rebuild discards the remembered card heights. Cards
 * outside the visible rect are replaced by Dummies of their last measured height, which starts at
 * 90, so the scroll range stays close without drawing them. An open body edit is dropped as soon
 * as its comment leaves the listing.
 */
#include "app/panels/comments_panel.h"

#include <algorithm>
#include <fmt/format.h>

#include "app/panels/central_panel.h"
#include "app/panels/comment_editor.h"
#include "app/sort_orders.h"
#include "base/text.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

// Numbers are 1-based positions in the full review, not in the filtered result, so a comment keeps
// its number under any filter: if only the third comment matches, the result is {number 3, index
// 2}.
std::vector<ListedComment> list_comments(const std::vector<review::Comment>& comments,
                                         const CommentFilter& filter) {
    std::vector<ListedComment> out;
    for (std::size_t i = 0; i < comments.size(); ++i)
        if (comment_matches_filter(filter, comments[i])) out.push_back({i + 1, i});
    return out;
}

// [SECTION] Filter bar and list

namespace {

// The filter bar: search box, then the status choice and the tag menu.
void filter_bar(ui::UiCtx& ui, CommentFilter& filter, const std::vector<std::string>& tags, float width) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    {
        BoxScope box(c.background, c.input, 1, 6, {8, 8, 4, 4}, width);
        ui::colored_label(ui::icon::kSearch, ui.font(ui::Family::Icons, ui::font_size(14)),
                          c.muted_foreground);
        ImGui::SameLine();
        // The transparent frame background, with the zero border below, leaves the box as the
        // field's only visible frame.
        ImGui::PushStyleColor(ImGuiCol_FrameBg, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {2, 2});
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0); // the box is the field's frame
        // The field runs from the cursor to 8 points before the box's right edge, with a minimum
        // width of 40 points.
        const float field = box.min().x + width - 8 - ImGui::GetCursorScreenPos().x;
        text_field("##comment-search", "Search comments…", filter.search, std::max(field, 40.0f));
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
    const float row_x = ImGui::GetCursorPosX();
    const ui::SegmentChoice<StatusFilter> options[] = {{"All", StatusFilter::All, ""},
                                                       {"Open", StatusFilter::Open, ""},
                                                       {"Closed", StatusFilter::Closed, ""}};
    ui::segmented(ui, filter.status, std::span<const ui::SegmentChoice<StatusFilter>>(options), false);
    ImGui::SameLine();
    // The tag menu at the row's right end: 40 points wide, wider when a chosen tag needs it.
    const std::string face = filter.tag ? fmt::format("#{}", *filter.tag) : std::string(ui::icon::kTag);
    ImFont* face_font = filter.tag ? ImGui::GetFont() : ui.font(ui::Family::Icons, ui::font_size(14));
    const float face_w = std::max(40.0f, text_width(face_font, face) + ImGui::GetStyle().FramePadding.x * 2);
    // Right-aligns the button in the row, but never moves it back over the segmented control when
    // the two do not fit.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_x + width - face_w));
    ImGui::PushFont(face_font);
    // The "##tag-menu" suffix keeps the button's ID fixed while its face text changes.
    const bool open = ImGui::Button(fmt::format("{}##tag-menu", face).c_str(), {face_w, 0});
    ImGui::PopFont();
    if (open) ImGui::OpenPopup("comment-tags");
    if (ImGui::BeginPopup("comment-tags")) {
        // "All tags" clears the tag filter and shows as selected whenever no tag is set.
        if (ImGui::Selectable("All tags", !filter.tag)) filter.tag.reset();
        for (std::size_t i = 0; i < tags.size(); ++i) {
            ImGui::PushID(int(i));
            // Comparing the optional with a string is true only when a tag is set and equal, so
            // exactly one entry shows as selected.
            if (ImGui::Selectable(fmt::format("#{}", tags[i]).c_str(), filter.tag == tags[i]))
                filter.tag = tags[i];
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
}

} // namespace

void comments_list(ui::UiCtx& ui, const std::vector<review::Comment>& comments,
                   std::uint64_t review_generation, CommentFilter& comment_filter,
                   const std::optional<std::string>& selected_comment, const CommentCardContext& card,
                   CommentsPanelState& st, float footer_top, CardOutcomes& out) {
    const ui::ThemeColors& c = ui::theme_colors(ui);

    // The filter bar.
    const float width = ImGui::GetWindowWidth();
    // Side margins of 12 points: the bar starts at x=12 and is given width − 24.
    ImGui::SetCursorPos({12, ImGui::GetCursorPosY() + 8});
    ImGui::BeginGroup();
    filter_bar(ui, comment_filter, st.tag_choices, width - 24);
    ImGui::EndGroup();
    ImGui::Dummy({0, 8 - ImGui::GetStyle().ItemSpacing.y});

    // The listed comments follow the review and the filter, and nothing else.
    if (st.review_key != review_generation || st.filtered_by != comment_filter) {
        st.listed = list_comments(comments, comment_filter);
        st.heights.clear();
        st.review_key = review_generation;
        st.filtered_by = comment_filter;
        ++st.builds;
    }
    std::optional<CommentEdit>& comment_edit = card.comment_edit;
    if (comment_edit) {
        // Keeps the edit only when its comment id is among the listed comments, bounding each
        // index before it is used.
        const bool listed = std::any_of(st.listed.begin(), st.listed.end(), [&](const ListedComment& l) {
            return l.index < comments.size() && comments[l.index].id == comment_edit->id;
        });
        if (!listed) comment_edit.reset(); // filtered out or gone: the typed text goes with it
    }

    const float top = ImGui::GetCursorScreenPos().y;
    ImGui::SetCursorPosX(0);
    // The height is at least 1 point because a zero size makes ImGui fill the remaining space
    // instead.
    ImGui::BeginChild("comments-scroll", {width, std::max(footer_top - top, 1.0f)}, false,
                      ImGuiWindowFlags_NoBackground);
    ImGui::SetCursorPos({10, 4});
    ImGui::BeginGroup();
    // Cards take the child's width less 10 points, matching the 10-point left start.
    const float inner = ImGui::GetContentRegionAvail().x - 10;
    if (st.listed.empty()) {
        ImGui::Dummy({inner, 30});
        const std::string_view text =
            comments.empty() ? "Right-click on the board to add a comment." : "No comments match the filter.";
        ImFont* icon = ui.font(ui::Family::Icons, ui::font_size(22));
        const float x0 = ImGui::GetCursorPosX();
        // Centres the icon, and below it the text, within `inner`, clamping at the left edge when
        // either is too wide.
        ImGui::SetCursorPosX(x0 + std::max(0.0f, (inner - text_width(icon, ui::icon::kMapPin)) / 2));
        ui::colored_label(ui::icon::kMapPin, icon, c.muted_foreground);
        ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
        ImGui::SetCursorPosX(x0 + std::max(0.0f, (inner - text_width(ImGui::GetFont(), text)) / 2));
        ui::muted_text(ui, text);
    } else {
        // Cards differ in height: those out of view take the height they had when last drawn.
        if (st.heights.size() != st.listed.size()) st.heights.assign(st.listed.size(), 90.0f);
        const float gap = 6 - ImGui::GetStyle().ItemSpacing.y;
        for (std::size_t n = 0; n < st.listed.size(); ++n) {
            const ListedComment& l = st.listed[n];
            if (l.index >= comments.size()) continue;
            const review::Comment& comment = comments[l.index];
            const ImVec2 top = ImGui::GetCursorScreenPos();
            // Only cards whose last height meets the visible area are drawn; the rest take a
            // same-sized Dummy plus the gap, so later cards and the scroll range land where
            // drawing would put them.
            if (!ImGui::IsRectVisible(top, {top.x + inner, top.y + st.heights[n]})) {
                ImGui::Dummy({inner, st.heights[n]});
                ImGui::Dummy({0, gap});
                continue;
            }
            const bool selected = selected_comment == comment.id;
            const bool editing = comment_edit && comment_edit->id == comment.id;
            // On a dark theme unselected cards use the background colour; selected cards, and
            // every card on a light theme, use the card colour.
            const ui::Rgba fill = selected || !c.dark ? c.card : c.background;
            const ui::Rgba stroke = selected ? ui::rgb(kAccentColour) : c.border;
            ImGui::PushID(comment.id.c_str());
            const ImVec2 card_min = ImGui::GetCursorScreenPos();
            {
                BoxScope box(fill, stroke, selected ? 1.5f : 1.0f, 8, ui::Margin::same(12), inner);
                // The card content is 24 points narrower than the box, which matches the 12-point
                // margin on each side.
                comment_card(ui, card, comment, l.number, selected, editing, inner - 24, out);
            }
            const ImVec2 card_max = ImGui::GetItemRectMax();
            // The measured height feeds the visibility test on later frames.
            st.heights[n] = std::max(card_max.y - card_min.y, 1.0f);
            // The card itself, behind its buttons: a click selects it unless a button spoke first.
            ImGui::SetCursorScreenPos(card_min);
            const bool clicked = ImGui::InvisibleButton(
                "card", {std::max(card_max.x - card_min.x, 1.0f), std::max(card_max.y - card_min.y, 1.0f)});
            if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // While a card is being edited its click area never selects, so clicks on the editor
            // do not also report Select.
            if (clicked && !out.action && !editing)
                out.action = CommentAction{comment.id, CommentActionKind::Select};
            ImGui::Dummy({0, gap});
            ImGui::PopID();
        }
    }
    ImGui::EndGroup();
    ImGui::EndChild();
}

} // namespace tarvek::app
