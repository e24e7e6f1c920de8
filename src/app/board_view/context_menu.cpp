/*
 * Builds the 2D board's right-click menu in two steps: first as data, then as an ImGui popup.
 * context_menu_input gathers what the recorded ContextMenuTarget does not hold itself: the
 * comment's position in the review, the component's designator and part from the design on the
 * clicked side, and the measurement and selection state. context_menu_entries turns that input
 * into a flat list of captions, separators and actions in fixed section order. context_menu opens
 * the popup on a released secondary click, rebuilds the list every frame it is open and returns
 * the action picked in that frame.
 */
#include "app/board_view/context_menu.h"

#include <fmt/format.h>

#include <imgui.h>

#include "app/board_view/board_tools.h"
#include "app/board_view/cards.h"
#include "app/board_view/tools_strip.h"
#include "app/inspector.h"
#include "ui/widgets.h"

namespace tarvek::app {

// Nanometres become millimetres with four decimals, e.g. {1234567, -500000} gives "1.2346,
// -0.5000".
std::string coordinates_text(std::array<std::int64_t, 2> nm) {
    return fmt::format("{:.4f}, {:.4f}", double(nm[0]) / 1e6, double(nm[1]) / 1e6);
}

std::vector<MenuEntry> context_menu_entries(const ContextMenuInput& in) {
    std::vector<MenuEntry> out;
    // An empty list is what makes context_menu close the popup, so a missing target or kind None
    // never shows an empty menu.
    if (!in.target || in.target->kind == ContextMenuTarget::Kind::None) return out;
    const ContextMenuTarget& t = *in.target;
    // Every entry goes through this helper, so the order of the calls below is the order of the
    // rows on screen.
    auto add = [&out](MenuAction a, std::string_view glyph, std::string label) {
        out.push_back({a, glyph, std::move(label)});
    };
    auto caption = [&add](std::string text) { add(MenuAction::Caption, {}, std::move(text)); };
    auto separator = [&add] { add(MenuAction::Separator, {}, {}); };
    if (t.comment) {
        caption(fmt::format("Comment #{}", in.comment_number));
        add(MenuAction::OpenComment, icon::kComment, "Open comment");
        add(MenuAction::EditComment, icon::kPencil, "Edit comment");
        add(MenuAction::DeleteComment, icon::kBin, "Delete comment");
        separator();
    }
    // The finished measurement comes from the input rather than the target, so it is offered
    // wherever the click landed.
    if (in.finished_measurement) {
        caption("Measurement");
        add(MenuAction::KeepMeasurement, icon::kPin, "Keep measurement  (K)");
        add(MenuAction::DiscardMeasurement, icon::kClose, "Discard measurement");
        separator();
    }
    if (t.measurement) {
        caption("Kept measurement");
        add(MenuAction::RemoveMeasurement, icon::kBin, "Remove measurement");
        separator();
    }
    add(MenuAction::AddCommentHere, icon::kCommentAdd, "Add comment here");
    add(MenuAction::CommentOnArea, icon::kAreaComment, "Comment on an area");
    // The designator is present only when context_menu_input found the component index on its
    // side's design; with an empty part name the caption is the designator alone.
    if (in.designator) {
        separator();
        caption(in.part.empty() ? *in.designator : fmt::format("{} · {}", *in.designator, in.part));
        add(MenuAction::CommentOnComponent, icon::kCommentAdd, fmt::format("Comment on {}", *in.designator));
        add(MenuAction::ComponentDetails, icon::kInfo, "Component details");
    }
    // A net with no name gets no section.
    if (t.net && t.net->second) {
        separator();
        caption(t.layer ? fmt::format("Net {} · {}", *t.net->second, *t.layer)
                        : fmt::format("Net {}", *t.net->second));
        add(MenuAction::HighlightNet, icon::kHighlighter, "Highlight net");
    }
    // This section is always added, so any target other than None yields at least the comment,
    // measure and copy entries.
    separator();
    if (in.selection) add(MenuAction::ClearSelection, icon::kEraser, "Clear selection");
    add(MenuAction::ToggleMeasure, icon::kRuler, in.measuring ? "Stop measuring" : "Measure distance");
    add(MenuAction::CopyCoordinates, icon::kCopy,
        fmt::format("Copy coordinates  {}", coordinates_text(t.board)));
    return out;
}

namespace {

// One id serves OpenPopup and BeginPopup; they must match for the popup to open.
constexpr const char* kMenuId = "board-context-menu";

// Glyph and label are joined by two spaces into one non-selected Selectable, which returns true on
// the frame it is clicked.
bool icon_menu_button(std::string_view glyph, std::string_view label) {
    const std::string text = fmt::format("{}  {}", glyph, label);
    return ImGui::Selectable(text.c_str(), false);
}

// Section captions use a smaller 11.5 proportional font in the muted colour, so they read as
// headings rather than actions.
void small_label(ui::UiCtx& ui, const ui::ThemeColors& c, std::string_view text) {
    ImGui::PushFont(ui.font(ui::Family::Proportional, ui::font_size(11.5f)));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec4(c.muted_foreground));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

} // namespace

ContextMenuInput context_menu_input(const BoardTools& tools, const Picks& picks,
                                    const engine::OpenDesign* open, const CompareView& compare) {
    ContextMenuInput in;
    in.target = &tools.context_target;
    const ContextMenuTarget& t = tools.context_target;
    // A linear search by id; comment_number stays 0 when no design is open or the id is not found.
    if (t.comment && open) {
        const auto& comments = open->review.comments;
        for (std::size_t i = 0; i < comments.size(); ++i)
            if (comments[i].id == *t.comment) {
                in.comment_number = i + 1;
                break;
            }
    }
    in.finished_measurement = tools.measure.finished.has_value();
    // The index is resolved on the design of the side the click was on (side_design with the
    // compared flag); an out-of-range index leaves designator empty, which removes the component
    // section.
    if (t.component)
        if (const engine::OpenDesign* d = side_design(open, compare, t.compared);
            d && *t.component < d->design.components.size()) {
            in.designator = d->design.components[*t.component].designator;
            in.part = d->design.components[*t.component].part;
        }
    in.selection = !picks.selection.none();
    in.measuring = tools.measure.measuring;
    return in;
}

std::optional<MenuAction> context_menu(ui::UiCtx& ui, const ContextMenuInput& in) {
    // The menu opens on a secondary click over the board itself (not over a card or strip) and
    // reads the target that click recorded.
    if (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
        click_released(ImGuiMouseButton_Right))
        ImGui::OpenPopup(kMenuId);
    const ui::ThemeColors& c = ui::theme_colors(ui);
    if (!ImGui::BeginPopup(kMenuId)) return std::nullopt;
    // The popup is measured in a hidden first frame, so a repaint is asked for to show it without
    // waiting for further input.
    if (ImGui::IsWindowAppearing()) ui.request_repaint(); // sized in a hidden first frame
    const std::vector<MenuEntry> entries = context_menu_entries(in);
    // The list is rebuilt from the live input each frame; if the target has become None or Escape
    // is pressed, the popup closes at once.
    if (entries.empty() || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return std::nullopt;
    }
    // A zero-height dummy fixes the popup's minimum width at 230 points.
    ImGui::Dummy({230, 0});
    std::optional<MenuAction> chosen;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        // Captions and separators repeat labels, so each row's index is pushed as its id to keep
        // ImGui ids unique.
        ImGui::PushID(int(i));
        if (e.action == MenuAction::Caption) {
            small_label(ui, c, e.label);
        } else if (e.action == MenuAction::Separator) {
            ImGui::Separator();
        } else if (icon_menu_button(e.icon, e.label)) {
            chosen = e.action;
        }
        ImGui::PopID();
    }
    // Closing on a choice means each action is returned for exactly one frame.
    if (chosen) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return chosen;
}

} // namespace tarvek::app
