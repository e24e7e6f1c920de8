/*
 * Draws one comment card inside a box that the list provides. header_row paints the number disc,
 * author, time and the delete and edit buttons. Then either editor (a text area with Save and
 * Cancel) or the wrapped body is shown, followed by a wrapping badge line built with BadgeRow.
 * Only the selected card adds the status and severity chips, tags_row and the view link. Nothing
 * here alters the review: clicks become a CommentAction, an EditorOutcome or pushed engine edits
 * in the shared CardOutcomes, and a later write to out.action in the same frame replaces an
 * earlier one.
 */
#include "app/panels/comment_editor.h"

#include <algorithm>
#include <fmt/format.h>

#include "app/panels/central_panel.h"
#include "base/plural.h"
#include "base/text.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/text_field.h"
#include "ui/ui_ctx.h"
#include "ui/widgets.h"

namespace tarvek::app {

using review::CommentStatus;
using review::Severity;

// [SECTION] Colours and labels

ui::Rgba status_colour(CommentStatus s) {
    switch (s) {
    case CommentStatus::Open:
        return ui::rgb(0x6366F1);
    case CommentStatus::Resolved:
        return ui::rgb(0x10B981);
    case CommentStatus::Rejected:
        return ui::rgb(0x737373);
    }
    // Reached only for a value outside the three enumerators; it falls back to the Open colour,
    // and the three helpers below fall back the same way to their first case.
    return ui::rgb(0x6366F1);
}

std::string_view status_label(CommentStatus s) {
    switch (s) {
    case CommentStatus::Open:
        return "Open";
    case CommentStatus::Resolved:
        return "Resolved";
    case CommentStatus::Rejected:
        return "Rejected";
    }
    return "Open";
}

ui::Rgba severity_colour(Severity s) {
    switch (s) {
    case Severity::Minor:
        return ui::rgb(0x737373);
    case Severity::Major:
        return ui::rgb(0xF59E0B);
    case Severity::Critical:
        return ui::rgb(0xF43F5E);
    }
    return ui::rgb(0x737373);
}

std::string_view severity_label(Severity s) {
    switch (s) {
    case Severity::Minor:
        return "Minor";
    case Severity::Major:
        return "Major";
    case Severity::Critical:
        return "Critical";
    }
    return "Minor";
}

// Blends the base colour 45% toward white on a dark theme and 30% toward black on a light one, so
// chip text differs from the faint tint behind it.
ui::Rgba chip_text_colour(ui::Rgba base, const ui::ThemeColors& c) {
    return c.dark ? ui::lerp_color(base, ui::rgb(0xFFFFFF), 0.45f)
                  : ui::lerp_color(base, ui::rgb(0x000000), 0.3f);
}

// Scales the base colour by 38/255 (about 0.149) through gamma_multiply to make a chip's
// background tint.
ui::Rgba chip_tint(ui::Rgba base) {
    return ui::gamma_multiply(base, 38.0f / 255.0f);
}

std::string author_or_anonymous(std::string_view author) {
    // A name that is empty or only whitespace becomes "Anonymous"; otherwise the trimmed text is
    // used, so "  rev1 " gives "rev1".
    const std::string_view t = trim_unicode(author);
    return t.empty() ? std::string("Anonymous") : std::string(t);
}

// Copies the options into ui::ColorChoice entries and pushes 4-point item spacing around
// ui::color_choices only, popping it before returning so later widgets keep their spacing.
bool choice_chips(ui::UiCtx& ui, std::uint8_t& value, std::span<const ChipOption> options) {
    std::vector<ui::ColorChoice> choices;
    choices.reserve(options.size());
    for (const ChipOption& o : options)
        choices.push_back({o.label, o.value, o.colour});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, 4});
    const bool changed = ui::color_choices(ui, value, choices);
    ImGui::PopStyleVar();
    return changed;
}

// [SECTION] Card

namespace {

// Badges in a row that wraps at the right end of the current wrap width.
struct BadgeRow {
    ui::UiCtx& ui;
    float right;
    bool first = true;

    // Places the next item of `width`: on this line when it fits, else on the next.
    void place(float width) {
        // The first item never calls SameLine, so it starts wherever the cursor is. Each later
        // item is tried 4 points after the previous one and wraps when its right edge would pass
        // `right`: with the cursor at x=300, width 60 and right 340, 360 > 340, so it moves to a
        // new line.
        if (!first) {
            ImGui::SameLine(0, 4);
            if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
        }
        first = false;
    }
    ui::Response badge(std::string_view text, ui::Rgba ink, ui::Rgba tint) {
        // The estimated width is the text measured in the 11-point medium font plus 12 points.
        place(text_width(ui::medium_font(ui, 11), text) + 12);
        return ui::badge(ui, text, ink, tint);
    }
};

// Paints the 28-point header directly on the window draw list; the two icon buttons are the only
// interactive items, placed by absolute cursor positions.
void header_row(ui::UiCtx& ui, const review::Comment& comment, std::size_t number, bool selected,
                bool editing, float right, CardOutcomes& out) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float row_h = 28.0f;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Number disc.
    const ImVec2 centre{p.x + 10, p.y + row_h / 2};
    // A selected card's disc uses the accent colour whatever its status.
    dl->AddCircleFilled(centre, 10,
                        ui::to_imgui(selected ? ui::rgb(kAccentColour) : status_colour(comment.status)));
    const std::string num = fmt::format("{}", number);
    ImFont* nf = ui::semibold_font(ui, 11);
    const float npx = ui::font_points(nf);
    // Centres the number in the 10-point-radius disc, rounding to whole pixels.
    dl->AddText(nf, npx, {std::round(centre.x - text_width(nf, num) / 2), std::round(centre.y - npx / 2)},
                IM_COL32_WHITE, num.c_str());
    // Author.
    ImFont* af = ui::medium_font(ui, 13);
    const float apx = ui::font_points(af);
    // The author starts 28 points in, just past the disc, which spans x+0 to x+20.
    dl->AddText(af, apx, {p.x + 28, std::round(p.y + (row_h - apx) / 2)}, ui::to_imgui(c.foreground),
                comment.author.data(), comment.author.data() + comment.author.size());
    // From the right: delete, edit (unless editing), the time.
    float x = right - 28;
    ImGui::SetCursorScreenPos({x, p.y});
    if (ui::icon_button(ui, ui::icon::kTrash2, "Delete comment", false).clicked)
        out.action = CommentAction{comment.id, CommentActionKind::Delete};
    // While editing, the pencil is omitted and the time moves up against the delete button.
    if (!editing) {
        x -= 28;
        ImGui::SetCursorScreenPos({x, p.y});
        if (ui::icon_button(ui, ui::icon::kPencil, "Edit comment", false).clicked)
            out.action = CommentAction{comment.id, CommentActionKind::Edit};
    }
    const std::string time = review::format_time_ms(comment.created_ms);
    ImFont* tf = ui.font(ui::Family::Proportional, ui::font_size(11.5f));
    const float tpx = ui::font_points(tf);
    // The time's right edge sits 6 points left of the leftmost button.
    const float tx = x - 6 - text_width(tf, time);
    const float author_end = p.x + 28 + text_width(af, comment.author) + 8;
    // The time is skipped rather than overlapping the author: with the author ending at x=150 (so
    // author_end is 158), a time starting at x=140 is not drawn.
    if (tx > author_end)
        dl->AddText(tf, tpx, {tx, std::round(p.y + (row_h - tpx) / 2)}, ui::to_imgui(c.muted_foreground),
                    time.c_str());
    // Returns to the row start so the Dummy claims the whole row's width and height for layout.
    ImGui::SetCursorScreenPos(p);
    ImGui::Dummy({right - p.x, row_h});
}

void editor(ui::UiCtx& ui, CommentEdit& edit, float width, CardOutcomes& out) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    // Each `N - ItemSpacing.y` Dummy yields a gap of exactly N points, because the Dummy itself
    // adds one item spacing below it.
    ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
    // Opened on the comment's text, the cursor waits at its end.
    ui::wrapped_text_area(ui, "##comment-editor", "Write a comment…", edit.text, width, 3, !edit.focused);
    // `!edit.focused` is true only on the editor's first frame, since `focused` is set right
    // after, so the area's last argument is asked for once.
    edit.focused = true;
    // Counting IsItemDeactivated too lets keys seen on the frame the area lets go of focus still
    // count.
    const bool has_focus = ImGui::IsItemActive() || ImGui::IsItemDeactivated();
    EditorOutcome outcome = EditorOutcome::None;
    if (has_focus)
        for (const ui::InputEvent& e : ui.input().events) {
            if (e.kind != ui::InputEvent::Kind::Key || !e.down) continue;
            if ((e.key == ui::Key::Enter || e.key == ui::Key::KeypadEnter) && e.mods.ctrl)
                outcome = EditorOutcome::Save;
            if (e.key == ui::Key::Escape) outcome = EditorOutcome::Cancel;
        }
    ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
    // The Save button is disabled while the trimmed text is empty.
    const bool can_save = !trim_unicode(edit.text).empty();
    // Right to left: Save, then Cancel.
    ui::ButtonSpec save = ui::dialog_button(c, "Save");
    ui::ButtonSpec cancel;
    cancel.text = "Cancel";
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both widths are estimated before drawing so the pair can be right-aligned: the cursor moves
    // to x0 + width − both widths − one item spacing, clamped at x0 when the area is narrower.
    const float save_w = text_width(ImGui::GetFont(), save.text) + style.FramePadding.x * 2;
    const float cancel_w = text_width(ImGui::GetFont(), cancel.text) + style.FramePadding.x * 2;
    const float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x0 + std::max(0.0f, width - save_w - cancel_w - style.ItemSpacing.x));
    if (ui::add_button(ui, cancel).clicked) outcome = EditorOutcome::Cancel;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Escape");
    ImGui::SameLine();
    ImGui::BeginDisabled(!can_save);
    if (ui::add_button(ui, save).clicked) outcome = EditorOutcome::Save;
    ImGui::EndDisabled();
    // AllowWhenDisabled keeps the shortcut hint showing while Save is disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Ctrl+Enter");
    ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
    // Only a real choice writes out.editor, so a frame without one leaves the slot as it was.
    if (outcome != EditorOutcome::None) out.editor = outcome;
}

// Each tag badge gets an invisible button laid over it that pushes a ToggleTag for that tag. A
// 64-point field follows, and pressing Enter in it pushes a ToggleTag with the typed text.
void tags_row(ui::UiCtx& ui, const review::Comment& comment, float right, CardOutcomes& out) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const ui::Rgba tag = ui::rgb(kTagColour);
    BadgeRow row{ui, right};
    ImGui::PushID("comment-tags-row");
    for (std::size_t i = 0; i < comment.tags.size(); ++i) {
        const std::string text = fmt::format("#{}", comment.tags[i]);
        const ui::Response r = row.badge(text, chip_text_colour(tag, c), chip_tint(tag));
        ImGui::PushID(int(i));
        // Rewinds to the badge's top-left so the invisible button covers it exactly; sizes are
        // clamped to 1 because ImGui rejects zero-sized invisible buttons.
        ImGui::SetCursorScreenPos(r.min);
        const bool clicked = ImGui::InvisibleButton(
            "remove", {std::max(r.max.x - r.min.x, 1.0f), std::max(r.max.y - r.min.y, 1.0f)});
        if (ImGui::IsItemHovered()) {
            ImGui::SetTooltip("Remove tag");
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        ImGui::PopID();
        if (clicked) out.edits.push_back(engine::edit::ToggleTag{comment.id, comment.tags[i]});
    }
    // The pending tag text lives per comment in the toolkit's memory.
    row.place(64);
    // GetID hashes against the current ID stack, here inside "comment-tags-row" and whatever the
    // caller pushed, so the stored text is found again only under the same pushes.
    std::string& pending = ui.data<std::string>(ImGui::GetID(comment.id.c_str()));
    if (text_field(fmt::format("##tag-{}", comment.id).c_str(), "+ tag", pending, 64, 0,
                   ImGuiInputTextFlags_EnterReturnsTrue) &&
        !trim_unicode(pending).empty()) {
        out.edits.push_back(engine::edit::ToggleTag{comment.id, pending});
        // Cleared after use so the field starts empty for the next tag.
        pending.clear();
    }
    ImGui::PopID();
}

} // namespace

// Lays the card out top to bottom at the cursor within `width` points (at least 40); the caller
// supplies the surrounding box.
void comment_card(ui::UiCtx& ui, const CommentCardContext& ctx, const review::Comment& comment,
                  std::size_t number, bool selected, bool editing, float width, CardOutcomes& out) {
    const ui::ThemeColors& c = ui::theme_colors(ui);
    const float left = ImGui::GetCursorScreenPos().x;
    width = std::max(width, 40.0f);

    header_row(ui, comment, number, selected, editing, left + width, out);

    // The body, or its editor.
    if (editing && ctx.comment_edit) {
        editor(ui, *ctx.comment_edit, width, out);
    } else {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // Only Open bodies use the foreground colour, and only Rejected passes true as the last
        // argument.
        wrapped_text(ImGui::GetFont(),
                     comment.status == CommentStatus::Open ? c.foreground : c.muted_foreground, comment.body,
                     width, comment.status == CommentStatus::Rejected);
        // A double-click inside the body's rect while the window is hovered reports Edit, the same
        // as the pencil.
        if (ImGui::IsMouseDoubleClicked(0) && ImGui::IsWindowHovered() &&
            ImGui::IsMouseHoveringRect(p, ImGui::GetItemRectMax()))
            out.action = CommentAction{comment.id, CommentActionKind::Edit};
    }
    ImGui::Dummy({0, 2 - ImGui::GetStyle().ItemSpacing.y});

    // Badge line.
    {
        // The pushed 4-point spacing sets the vertical gap when BadgeRow wraps; horizontal gaps
        // come from SameLine(0, 4) in place.
        BadgeRow row{ui, left + width};
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, 4});
        const ui::Rgba sc = status_colour(comment.status);
        // When status_by is set, Resolved becomes "Resolved by <name>".
        const std::string status =
            comment.status_by ? fmt::format("{} by {}", status_label(comment.status), *comment.status_by)
                              : std::string(status_label(comment.status));
        row.badge(status, chip_text_colour(sc, c), chip_tint(sc));
        // Only Major and Critical get a severity badge.
        if (comment.severity != Severity::Minor) {
            const ui::Rgba vc = severity_colour(comment.severity);
            row.badge(severity_label(comment.severity), chip_text_colour(vc, c), chip_tint(vc));
        }
        // The anchor badge uses the theme's muted colours instead of the chip helpers.
        row.badge(comment.anchor.label(), c.muted_foreground, c.muted);
        const ui::Rgba tag = ui::rgb(kTagColour);
        for (const std::string& t : comment.tags)
            row.badge(fmt::format("#{}", t), chip_text_colour(tag, c), chip_tint(tag));
        // "edited" is a plain label rather than a badge, so place is given its bare text width;
        // hovering it shows the edit time.
        if (comment.edited_ms) {
            ImFont* f = ui.font(ui::Family::Proportional, ui::font_size(11.5f));
            row.place(text_width(f, "edited"));
            ui::colored_label("edited", f, c.muted_foreground);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip(
                    "%s", fmt::format("Edited {}", review::format_time_ms(*comment.edited_ms)).c_str());
        }
        ImGui::PopStyleVar();
    }

    // Everything below is drawn only for the selected card.
    if (!selected) return;
    ImGui::Dummy({0, 8 - ImGui::GetStyle().ItemSpacing.y});
    // The status is bound as a byte for choice_chips; a changed byte becomes a SetStatus edit that
    // carries the trimmed author or "Anonymous".
    std::uint8_t status = std::uint8_t(comment.status);
    const ChipOption statuses[] = {
        {"Open", std::uint8_t(CommentStatus::Open), status_colour(CommentStatus::Open)},
        {"Resolved", std::uint8_t(CommentStatus::Resolved), status_colour(CommentStatus::Resolved)},
        {"Rejected", std::uint8_t(CommentStatus::Rejected), status_colour(CommentStatus::Rejected)}};
    // Separate ID scopes keep the status chips' widget IDs apart from the severity chips'.
    ImGui::PushID("status");
    if (choice_chips(ui, status, statuses))
        out.edits.push_back(
            engine::edit::SetStatus{comment.id, CommentStatus(status), author_or_anonymous(ctx.author)});
    ImGui::PopID();
    std::uint8_t severity = std::uint8_t(comment.severity);
    // Severity builds ui::ColorChoice entries directly and calls ui::color_choices, pushing the
    // same 4-point spacing by hand.
    const ui::ColorChoice severities[] = {
        {"Minor", std::uint8_t(Severity::Minor), severity_colour(Severity::Minor)},
        {"Major", std::uint8_t(Severity::Major), severity_colour(Severity::Major)},
        {"Critical", std::uint8_t(Severity::Critical), severity_colour(Severity::Critical)}};
    ImGui::PushID("severity");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {4, 4});
    if (ui::color_choices(ui, severity, severities))
        out.edits.push_back(engine::edit::SetSeverity{comment.id, Severity(severity)});
    ImGui::PopStyleVar();
    ImGui::PopID();
    tags_row(ui, comment, left + width, out);
    // The link appears only for comments that carry a view; a click copies that snapshot into
    // ctx.pending_view.
    if (comment.view) {
        ImGui::Dummy({0, 4 - ImGui::GetStyle().ItemSpacing.y});
        ui::ButtonSpec link;
        // count_noun picks the word, giving "(1 layer)" for one layer and "(3 layers)" for three.
        link.text = fmt::format("{}  Show the view it was written in ({} {})", ui::icon::kEye,
                                comment.view->layers.size(),
                                count_noun(comment.view->layers.size(), "layer", "layers"));
        link.text_color = c.muted_foreground;
        // An empty fill and zero stroke leave only the muted text, so the button reads as a link.
        link.fill = ui::Rgba{};
        link.stroke_width = 0;
        link.font = ui.font(ui::Family::Proportional, ui::font_size(12));
        if (ui::add_button(ui, link).clicked) ctx.pending_view = *comment.view;
    }
}

} // namespace tarvek::app
