// The App's panels around the central area: the top bar's row, the reader-messages panel and the side
// panel with its tabs
// (placed beside the central area, resized by their inner edge, their sizes kept in the shell's
// storage), the right-hand panel with the comments or the changes, and the central area (the board
// view or a table view). The panels' contents are drawn by their modules from the records handed to
// them; what the user asked for is applied here.
//
// Call flow (App::panels, each frame):
//   top_bar (its row drawn by chrome/top_bar.cpp, then the clicked menu row, step, theme or title acted on)
//   while a design is open, side_panels: reader-messages panel along the bottom (when open) -> side panel on
//   the left (when shown) -> right_panel -> central_panel, each carving its part out of `central_area`

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/chrome/top_bar.h"
#include "app/panels/central_panel.h"
#include "app/panels/comment_editor.h"
#include "app/panels/right_panel.h"
#include "app/panels/side_panel.h"
#include "app/sort_orders.h"
#include "base/text.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/text_field.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

namespace {

// Key under which panel sizes and layer-group open states are stored as one JSON object;
// load_panel_memory and save_panel_memory must agree on it and on the field names "sidebar_width",
// "messages_height" and "layer_groups".
constexpr const char* kPanelMemoryKey = "tarvekpp.panels";
constexpr float kEdgeGrip = 5.0f; // points of the resize grip inside the panel's edge

// The separator line along a panel's edge and the grip that drags it: returns the pointer's movement
// along the axis while the grip is dragged (0 otherwise).
float edge_grip(const char* id, ImVec2 min, ImVec2 max, bool vertical_edge, ui::Rgba line) {
    // The clip is the grip's own rectangle, not intersected with the window's clip, so the
    // separator line can sit on the window's edge. The cursor is saved and restored so the grip
    // does not shift the layout of whatever is drawn after it.
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGui::PushClipRect(min, max, false);
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(min);
    // One invisible button covers the whole grip; its hovered and active states drive the cursor
    // shape, the line's thickness and the drag.
    ImGui::InvisibleButton(id, {max.x - min.x, max.y - min.y});
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
    if (hot) ImGui::SetMouseCursor(vertical_edge ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    // A vertical edge draws its line on the rectangle's right side and a horizontal one on its
    // top, half a point in so a 1-point line lands on pixel centres; the line is 2 points thick
    // while hovered or dragged.
    if (vertical_edge)
        dl->AddLine({max.x - 0.5f, min.y}, {max.x - 0.5f, max.y}, ui::to_imgui(line), hot ? 2.0f : 1.0f);
    else
        dl->AddLine({min.x, min.y + 0.5f}, {max.x, min.y + 0.5f}, ui::to_imgui(line), hot ? 2.0f : 1.0f);
    float delta = 0.0f;
    // The raw mouse delta is returned, so the caller picks the sign: the messages panel subtracts
    // it (dragging up grows it) and the sidebar adds it (dragging right grows it).
    if (ImGui::IsItemActive())
        delta = vertical_edge ? ImGui::GetIO().MouseDelta.x : ImGui::GetIO().MouseDelta.y;
    ImGui::PopClipRect();
    ImGui::SetCursorScreenPos(keep);
    return delta;
}

} // namespace

// [SECTION] Side panels

void App::top_bar(ui::UiCtx& ui) {
    // The row is drawn from the current state and only reports clicks; the command and the step
    // are applied after it returns.
    const TopBarClicks clicks = top_bar_row(ui, {open_design.get(), menu_state(), dialog.has_value()},
                                            {prefs, messages_open, design_view.central_view});
    if (clicks.command) {
        menu_action(ui, *clicks.command);
        ui.request_repaint(); // the panels drawn before the click show its effect in the next frame
    }
    // A step click is handled after any menu command from the same frame.
    if (clicks.step) switch_step(ui, *clicks.step);
}

void App::side_panels(ui::UiCtx& ui) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ScreenRect& area = central_area;
    if (messages_open) {
        // A reference into side_panel, so the adjusted value and the grip's drag are written back
        // and later saved by save_panel_memory.
        float& h = side_panel.messages_height;
        h = messages_panel_height(h, area.height());
        // The messages panel takes the bottom h points of what is left of the area, across its
        // full width.
        const ImVec2 min{area.min_x, area.max_y - h}, max{area.max_x, area.max_y};
        if (panel_rows::begin_panel_window("tarvek-messages", min, {max.x - min.x, max.y - min.y}, c.sidebar,
                                           {10, 10})) {
            reader_messages_panel(ui, open_design ? &open_design->design.diagnostics : nullptr,
                                  document_generation, side_panel.messages);
            // The grip is a kEdgeGrip-tall strip along the panel's top edge. Dragging up gives a
            // negative delta, which grows h: a 12-point drag up turns 200 into 212. Because min
            // was computed earlier, the new height shows next frame.
            h -= edge_grip("##messages-edge", min, {max.x, min.y + kEdgeGrip}, false, c.border);
        }
        // End is called whether or not the window's contents were drawn.
        ImGui::End();
        // The area's bottom moves up to the panel's top, so the sidebar, right panel and central
        // panel all sit above it. Example: an area 800 points tall with h 200 ends at 600.
        area.max_y = min.y;
    }
    if (prefs.sidebar_open) {
        float& w = side_panel.sidebar_width;
        w = sidebar_panel_width(w, area.width());
        // The sidebar takes the left w points of the area that the messages panel left.
        const ImVec2 min{area.min_x, area.min_y}, max{area.min_x + w, area.max_y};
        if (panel_rows::begin_panel_window("tarvek-sidebar", min, {max.x - min.x, max.y - min.y}, c.sidebar,
                                           {10, 10})) {
            sidebar_panel(ui);
            // The grip is a kEdgeGrip-wide strip inside the right edge; a positive (rightward)
            // delta widens the sidebar.
            w += edge_grip("##sidebar-edge", {max.x - kEdgeGrip, min.y}, max, true, c.border);
        }
        ImGui::End();
        // The area's left edge moves to the sidebar's right edge, so right_panel and central_panel
        // only get the remaining width.
        area.min_x = max.x;
    }
}

void App::sidebar_panel(ui::UiCtx& ui) {
    // A copy is handed to the segmented control so a change can be detected by comparing it with
    // sidebar_tab afterwards.
    SidebarTab tab = sidebar_tab;
    const ui::SegmentChoice<SidebarTab> tabs[] = {
        {"Layers", SidebarTab::Layers, ""},
        {"Components", SidebarTab::Components, ""},
        {"Nets", SidebarTab::Nets, ""},
    };
    ui::segmented(ui, tab, std::span<const ui::SegmentChoice<SidebarTab>>(tabs), false);
    if (tab != sidebar_tab) {
        sidebar_tab = tab;
        // Components and Nets share one list_filter string, so it is cleared on every tab switch;
        // otherwise text typed for one list would filter the other.
        list_filter.clear();
        ui.request_repaint(); // the tab row drew the old choice
    }
    ImGui::Dummy({0, 8});
    switch (sidebar_tab) {
    case SidebarTab::Layers:
        // Without an open design the Layers tab shows only the tab row.
        if (open_design)
            layers_tab(ui, open_design->design.layer_styles, prefs.palette, document_generation,
                       side_panel.layers, design_view);
        break;
    case SidebarTab::Components:
        // The filter field is drawn even when no design is open; only the list needs one.
        list_filter_field(ui, "Filter designator, part, package…");
        if (open_design) {
            const std::optional<std::uint64_t> clicked =
                component_list(ui, open_design->design.components, document_generation, list_filter, picks,
                               side_panel.lists);
            if (clicked) {
                // A click replaces the selection with exactly that one component.
                select_components({*clicked});
                ui.request_repaint(); // acted on after the list: the next frame shows the whole new state
            }
        }
        break;
    case SidebarTab::Nets:
        list_filter_field(ui, "Filter nets…");
        if (open_design) {
            const std::optional<std::uint32_t> clicked =
                net_list(ui, open_design->design.net_tables, document_generation, list_filter, picks,
                         side_panel.lists);
            if (clicked) {
                // The net is highlighted first so highlighted_net_box can find its box; the view
                // zooms only when a box comes back.
                highlight_net(false, *clicked);
                if (auto box = highlighted_net_box(picks)) zoom_to_box(*box);
                ui.request_repaint();
            }
        }
        break;
    }
}

void App::list_filter_field(ui::UiCtx& ui, const char* hint) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ui::FrameStyle f;
    f.stroke_width = 1;
    f.stroke = c.input;
    f.fill = c.background;
    f.rounding = 6;
    f.inner = {8, 8, 4, 4};
    {
        // The frame scope draws the bordered, rounded box around the icon and the field until the
        // scope's closing brace.
        ui::FrameScope frame(f);
        ui::colored_label(ui::icon::kSearch, ui.font(ui::Family::Icons, ui::font_size(14)),
                          c.muted_foreground);
        ImGui::SameLine();
        // The field fills the rest of the row inside the frame's margins.
        ImGui::SetNextItemWidth(std::max(40.0f, ImGui::GetContentRegionAvail().x - f.inner.right));
        // A transparent frame background and no border let the input take on the outer frame's
        // look instead of its own.
        ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {2, 2});
        // The buffer handed over is the string's own storage, capacity()+1 bytes counting
        // std::string's terminating null. With ImGuiInputTextFlags_CallbackResize,
        // ui::resize_string is called with list_filter as user data when the text needs a larger
        // buffer.
        list_filter.reserve(list_filter.size() + 1);
        ImGui::InputTextWithHint("##list-filter", hint, list_filter.data(), list_filter.capacity() + 1,
                                 ImGuiInputTextFlags_CallbackResize, ui::resize_string, &list_filter);
        // The pops match the two style variables and one colour pushed above.
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy({0, 6});
}

void App::load_panel_memory(const Storage* storage) {
    if (!storage) return;
    const std::optional<std::string> text = storage->get(kPanelMemoryKey);
    if (!text) return;
    // Parsing with exceptions disabled turns malformed text into a discarded value, which is not
    // an object, so the function returns and the defaults stay.
    const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object()) return; // unreadable memory only costs the remembered sizes
    // A stored value is taken only if it is a number in [min, 1e6). Otherwise the field keeps its
    // current value, so a string or a width below kSidebarMinWidth changes nothing.
    auto number = [&](const char* key, float& out, float min) {
        auto it = j.find(key);
        if (it != j.end() && it->is_number()) {
            const double v = it->get<double>();
            if (v >= min && v < 1e6) out = float(v);
        }
    };
    number("sidebar_width", side_panel.sidebar_width, kSidebarMinWidth);
    number("messages_height", side_panel.messages_height, kMessagesMinHeight);
    // Groups are matched by title, not by position. A missing title or a non-boolean value leaves
    // that group's current open state, and stored titles that no longer exist are ignored.
    if (auto it = j.find("layer_groups"); it != j.end() && it->is_object())
        for (std::size_t g = 0; g < LAYER_GROUPS.size(); ++g)
            if (auto o = it->find(std::string(LAYER_GROUPS[g].title)); o != it->end() && o->is_boolean())
                side_panel.layers.group_open[g] = o->get<bool>();
}

void App::save_panel_memory(Storage& storage) const {
    // Every group's state is written under its title, matching how load_panel_memory looks them
    // up.
    nlohmann::json groups = nlohmann::json::object();
    for (std::size_t g = 0; g < LAYER_GROUPS.size(); ++g)
        groups[std::string(LAYER_GROUPS[g].title)] = side_panel.layers.group_open[g];
    const nlohmann::json j = {{"sidebar_width", side_panel.sidebar_width},
                              {"messages_height", side_panel.messages_height},
                              {"layer_groups", groups}};
    // The whole object replaces the previously stored text under the same key.
    storage.set(kPanelMemoryKey, j.dump());
}

// [SECTION] Right-hand panel: comments and changes

void App::right_panel(ui::UiCtx& ui) {
    // A comparison that ended takes the changes list's caches with it.
    if (!compare_view.comparison && changes_state.result_key) changes_state = ChangesListState{};
    // The cache reset above runs before this return, so it happens even while the panel is hidden.
    if (!open_design || !prefs.comments_open) return;
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ScreenRect& area = central_area;
    float& w = right_panel_width;
    // The stored width is passed through right_panel_width_in with the width left after the side
    // panels; it is written back through the reference.
    w = right_panel_width_in(w, area.width());
    // The panel takes the right w points of the remaining area, to the right of any sidebar and
    // above any messages panel.
    const ImVec2 min{area.max_x - w, area.min_y}, max{area.max_x, area.max_y};
    // Position and size are set every frame, and NoMove with NoSavedSettings means ImGui keeps no
    // geometry of its own; the window follows the carved area.
    ImGui::SetNextWindowPos(min);
    ImGui::SetNextWindowSize({max.x - min.x, max.y - min.y});
    // The three style variables and the colour apply to the window itself, so they are popped
    // right after Begin and the contents draw with the normal styles.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui(c.sidebar));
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
        // The height is kept at least 1 because InvisibleButton asserts on a zero size.
        ImGui::InvisibleButton("##right-edge", {5, std::max(max.y - min.y, 1.0f)});
        const bool hot = ImGui::IsItemHovered() || ImGui::IsItemActive();
        if (hot) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        dl->AddLine({min.x + 0.5f, min.y}, {min.x + 0.5f, max.y}, ui::to_imgui(c.border), hot ? 2.0f : 1.0f);
        if (ImGui::IsItemActive()) w -= ImGui::GetIO().MouseDelta.x;
        ImGui::PopClipRect();
    }
    ImGui::End();
    // The area's right edge moves to the panel's left edge, leaving the rest to central_panel.
    // Nothing is carved when the panel is hidden, because of the early return.
    area.max_x = min.x;
}

void App::comments_panel(ui::UiCtx& ui) {
    if (!open_design) return;
    const ui::ThemeColors& c = ui::theme_colors(ui);
    CommentsPanelState& st = comments_state;
    const std::vector<review::Comment>& comments = open_design->review.comments;
    // Tag choices and counts are rebuilt only when review_generation changes; st.tags_key holds
    // the generation they were built for, so idle frames skip the loop over every comment.
    if (st.tags_key != review_generation) {
        std::vector<std::string> tags;
        st.open = 0;
        for (const review::Comment& cm : comments) {
            tags.insert(tags.end(), cm.tags.begin(), cm.tags.end());
            if (cm.status == review::CommentStatus::Open) ++st.open;
        }
        // Tags from all comments are gathered with duplicates and handed whole to tag_choices.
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
    // The Changes choice is offered only while a comparison exists, with its change count in the
    // label.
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
        // "N open" is drawn only if at least 8 points remain between the segment row and the
        // 14-point right margin. Example: win.x 0 and width 300 give right 286; with seg_max.x 200
        // and tw 50 the gap is 36, so it is shown.
        if (right - seg_max.x - tw > 8) {
            const float px = ui::font_points(f);
            // Drawn straight onto the draw list, so it adds no item to the group and does not
            // change the header's layout; it is vertically centred on the segment row.
            ImGui::GetWindowDrawList()->AddText(
                f, px, {right - tw, std::round((seg_min.y + seg_max.y - px) / 2)},
                ui::to_imgui(c.muted_foreground), open.data(), open.data() + open.size());
        }
    }
    ImGui::EndGroup();
    // The separator lies 10 points below the header, and the content starts one point below it.
    const float line_y = ImGui::GetItemRectMax().y + 10;
    ImGui::GetWindowDrawList()->AddLine({win.x, line_y + 0.5f}, {win.x + width, line_y + 0.5f},
                                        ui::to_imgui(c.border));
    ImGui::SetCursorScreenPos({win.x, line_y + 1});

    // The comparison is checked again, so a Changes mode left behind without a comparison falls
    // through to the comments list.
    if (compare_view.right_panel_mode == RightPanelMode::Changes && compare_view.comparison) {
        ChangesListRequests requests;
        // changes_list only reports requests; they are applied after it has drawn.
        changes_list(ui, *open_design, *compare_view.comparison, changes_state, requests);
        // 5. Ending the comparison, or 6. the clicked row.
        if (requests.end) {
            end_compare();
            // The list's caches are dropped together with the comparison.
            changes_state = ChangesListState{};
        } else if (requests.clicked) {
            // Clicking the change that is already selected deselects it.
            if (compare_view.comparison->selected == *requests.clicked)
                compare_view.comparison->selected.reset();
            else
                select_change(*requests.clicked);
        }
        // In Changes mode the comments footer is not drawn.
        return;
    }

    // Footer at the bottom: "Commenting as" the author, and "Change".
    ImFont* f12 = ui.font(ui::Family::Proportional, ui::font_size(12));
    // The footer is at least 20 points high, or the font's height plus 16 if that is larger.
    const float footer_h = std::max(20.0f, ui::font_points(f12) + 16.0f);
    const float footer_top = win.y + ImGui::GetWindowHeight() - footer_h;
    // The list is given footer_top so it can end above the footer, which is painted after it.
    comments_list(ui, footer_top);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled({win.x, footer_top}, {win.x + width, footer_top + footer_h}, ui::to_imgui(c.sidebar));
    dl->AddLine({win.x, footer_top - 0.5f}, {win.x + width, footer_top - 0.5f}, ui::to_imgui(c.border));
    dl->AddLine({win.x + 14, footer_top + 0.5f}, {win.x + width - 14, footer_top + 0.5f},
                ui::to_imgui(c.border));
    ImGui::SetCursorScreenPos({win.x + 14, footer_top + 8});
    ui::colored_label("Commenting as", f12, c.muted_foreground);
    ImGui::SameLine();
    // The author name is trimmed; a blank or empty name shows as "Anonymous".
    const std::string_view name = trim_unicode(prefs.author);
    ui::colored_label(name.empty() ? std::string_view("Anonymous") : name, ui::medium_font(ui, 12),
                      c.foreground);
    const std::string_view change = "Change";
    // "Change" is right-aligned at the 14-point margin but never placed left of where the name
    // ended.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), width - 14 - text_width(f12, change)));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(c.muted_foreground));
    ImGui::PushFont(f12);
    if (ImGui::Selectable("Change##author", false, 0, {text_width(f12, change), 0})) {
        // The dialog's input starts from the current author name.
        name_input = prefs.author;
        dialog = Dialog::author(AfterName::Nothing); // naming only: nothing is posted afterwards
    }
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::PopFont();
    ImGui::PopStyleColor();
}

void App::open_comment(std::string_view id) {
    if (!open_design) return;
    const review::Comment* found = nullptr;
    // The loop does not break, so with duplicate ids the last match wins; an unknown id does
    // nothing.
    for (const review::Comment& c : open_design->review.comments)
        if (c.id == id) found = &c;
    if (!found) return;
    // The editor starts from the comment's stored body.
    CommentEdit edit{found->id, found->body, false};
    select_comment(edit.id, false);
    // Switches the panel to Comments so the editor is visible even if Changes was showing.
    compare_view.right_panel_mode = RightPanelMode::Comments;
    board_tools.comment_edit = std::move(edit);
}

void App::commit_comment_edit(ui::UiCtx& ui) {
    if (!board_tools.comment_edit) return;
    // The edit is moved out and the slot reset first, so every path below leaves the editor closed
    // unless it is put back.
    CommentEdit edit = std::move(*board_tools.comment_edit);
    board_tools.comment_edit.reset();
    const std::string_view trimmed = trim_unicode(edit.text);
    // Example: text "  \n" trims to empty, so the edit is restored unchanged and nothing is
    // stored.
    if (trimmed.empty()) {
        board_tools.comment_edit = std::move(edit); // nothing to store: the editor stays open
        return;
    }
    // When the trimmed text equals the stored body, no edit is made and the editor stays closed.
    // The comparison uses the trimmed text, but EditBody receives edit.text as typed.
    if (open_design)
        for (const review::Comment& c : open_design->review.comments)
            if (c.id == edit.id && c.body == trimmed) return;
    edit_review(ui, engine::edit::EditBody{std::move(edit.id), std::move(edit.text)});
}

void App::comments_list(ui::UiCtx& ui, float footer_top) {
    // Cards report what the user did through out; nothing is applied while they draw.
    CardOutcomes out;
    app::comments_list(ui, open_design->review.comments, review_generation, comment_filter,
                       board_tools.selected_comment,
                       CommentCardContext{board_tools.comment_edit, prefs.author, pending_view},
                       comments_state, footer_top, out);

    // What the cards reported, in this order.
    for (engine::ReviewEdit& e : out.edits)
        edit_review(ui, std::move(e));
    // The snapshot is moved out and cleared before it is applied, so it is applied once.
    if (pending_view) {
        const review::ViewSnapshot view = std::move(*pending_view);
        pending_view.reset();
        apply_view_snapshot(view);
    }
    // Save goes through commit_comment_edit, which keeps the editor open when the text is blank.
    if (out.editor == EditorOutcome::Save)
        commit_comment_edit(ui);
    else if (out.editor == EditorOutcome::Cancel)
        board_tools.comment_edit.reset();
    if (out.action) {
        const std::string id = out.action->id;
        switch (out.action->kind) {
        case CommentActionKind::Select:
            select_comment(id, true);
            break;
        case CommentActionKind::Edit:
            // Any open edit is committed first. If that left the editor open (blank text), the
            // other comment is not opened, so the typed text is kept.
            commit_comment_edit(ui);
            if (!board_tools.comment_edit) open_comment(id);
            break;
        case CommentActionKind::Delete:
            edit_review(ui, engine::edit::RemoveComment{id});
            // The selection is dropped when it pointed at the deleted comment.
            if (board_tools.selected_comment == id) board_tools.selected_comment.reset();
            break;
        }
    }
}

// [SECTION] Central area

void App::central_panel(ui::UiCtx& ui) {
    // A switch of the view made earlier in this frame (the top bar, a command) shows in the bars drawn
    // before it only in the next frame.
    if (design_view.central_view != shown_central_view) {
        shown_central_view = design_view.central_view;
        ui.request_repaint();
    }
    // With no design open, the board view is drawn even if a table view is chosen.
    if (design_view.central_view == CentralView::Board || !open_design) {
        board_view(ui);
        return;
    }
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The whole available region is filled with the background, and the table child is inset by
    // kMargin on every side. Example: 800×600 available gives a 760×560 child, never below 1×1.
    ImGui::GetWindowDrawList()->AddRectFilled(p0, {p0.x + avail.x, p0.y + avail.y},
                                              ui::to_imgui(c.background));
    constexpr float kMargin = 20.0f;
    ImGui::SetCursorScreenPos({p0.x + kMargin, p0.y + kMargin});
    ImGui::BeginChild(
        "table-view", {std::max(avail.x - 2 * kMargin, 1.0f), std::max(avail.y - 2 * kMargin, 1.0f)}, false,
        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (design_view.central_view == CentralView::Bom) {
        BomRequests requests;
        bom_view(ui, open_design->design.components, document_generation, bom_sort, prefs.bom_columns,
                 bom_state, requests);
        // The child is closed before the requests are applied, so the table drew this frame's
        // state.
        ImGui::EndChild();
        // Applied after the frame's drawing, in this order.
        if (requests.toggled_column)
            prefs.bom_columns =
                toggle_bom_column(bom_state.shown_columns, bom_state.full_columns, *requests.toggled_column);
        // A header click moves bom_sort on from its current value through next_bom_sort.
        if (requests.clicked_header) bom_sort = next_bom_sort(bom_sort, *requests.clicked_header);
        if (requests.clicked_row) select_components(std::move(*requests.clicked_row));
        return;
    }
    // Every view other than Board and Bom shows the stackup.
    stackup_view(ui, open_design->design, document_generation, prefs.units, stackup_cache, stackup_state);
    ImGui::EndChild();
}

} // namespace tarvek::app
