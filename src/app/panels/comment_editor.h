#pragma once
// One comment card of the comments list: number, author, time, delete and edit buttons; the body or
// its editor; the badge line; and, while selected, the status and severity chips, the tags row and
// the link to the view the comment was written in. A card changes nothing itself: it reports through
// the outcome slots, which the list processes after its last card.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/panels/comments_panel.h"
#include "engine/open_design.h"
#include "review/review.h"
#include "ui/theme.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

enum class CommentActionKind : std::uint8_t { Select, Edit, Delete };
struct CommentAction {
    std::string id;
    CommentActionKind kind = CommentActionKind::Select;
};
enum class EditorOutcome : std::uint8_t { None, Save, Cancel };

// What the cards of one frame reported.
struct CardOutcomes {
    std::optional<CommentAction> action;
    EditorOutcome editor = EditorOutcome::None;
    std::vector<engine::ReviewEdit> edits;
};

// Colours of statuses and severities, and of tags.
ui::Rgba status_colour(review::CommentStatus s);
std::string_view status_label(review::CommentStatus s);
ui::Rgba severity_colour(review::Severity s);
std::string_view severity_label(review::Severity s);
inline constexpr std::uint32_t kTagColour = 0x6366F1;
inline constexpr std::uint32_t kAccentColour = 0xF59E0B;

// A badge's text colour and tint from its base colour.
ui::Rgba chip_text_colour(ui::Rgba base, const ui::ThemeColors& c);
ui::Rgba chip_tint(ui::Rgba base);

// The author name of a status change: the preference trimmed, or "Anonymous".
std::string author_or_anonymous(std::string_view author);

struct ChipOption {
    std::string label;
    std::uint8_t value = 0;
    ui::Rgba colour;
};
// A wrapping row of exclusive colour-coded choices bound to `value`; true when it changed.
bool choice_chips(ui::UiCtx& ui, std::uint8_t& value, std::span<const ChipOption> options);

// What a card reads and writes beside its outcomes: the body being edited (none: no editor open), the
// author's name as the preferences hold it, and the view a card's link asks to restore.
struct CommentCardContext {
    std::optional<CommentEdit>& comment_edit;
    std::string_view author;
    std::optional<review::ViewSnapshot>& pending_view;
};

// One card `width` points wide inside its frame: the comment, its number, whether it is selected and
// being edited, and the outcome slots.
void comment_card(ui::UiCtx& ui, const CommentCardContext& ctx, const review::Comment& comment,
                  std::size_t number, bool selected, bool editing, float width, CardOutcomes& out);

} // namespace tarvek::app
