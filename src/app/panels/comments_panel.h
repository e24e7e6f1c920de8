#pragma once
// The comments list of the right-hand panel: the filter bar (its filter is shared with the board's
// review overlay), the numbered cards of the comments that pass, and the processing of what the cards
// reported, after the last card of the frame.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/board_view/selection.h"
#include "review/review.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// The open edit of a comment's body.
struct CommentEdit {
    std::string id;
    std::string text;
    bool focused = false; // the editor was given the keyboard focus once
};

// One listed comment: its 1-based number in the review and its index there.
struct ListedComment {
    std::size_t number = 0;
    std::size_t index = 0;
};

// What the list keeps between frames: the listed comments and tag choices with their inputs.
struct CommentsPanelState {
    std::uint64_t review_key = ~std::uint64_t(0);
    CommentFilter filtered_by;
    std::vector<ListedComment> listed;
    std::vector<float> heights; // each listed card's height when last drawn
    std::uint64_t tags_key = ~std::uint64_t(0);
    std::vector<std::string> tag_choices;
    std::size_t total = 0, open = 0;
    std::uint64_t builds = 0; // how many times the list was built (for tests)
};

// The comments of `comments` that pass, numbered by their position in the review.
std::vector<ListedComment> list_comments(const std::vector<review::Comment>& comments,
                                         const CommentFilter& filter);

struct CardOutcomes;
struct CommentCardContext;

// The comments list of the right-hand panel down to `footer_top`: the filter bar, then one card per
// listed comment (listed again when `review_generation` or the filter changes). A body being edited
// whose comment is no longer listed is dropped; what the cards reported comes back in `out`.
void comments_list(ui::UiCtx& ui, const std::vector<review::Comment>& comments,
                   std::uint64_t review_generation, CommentFilter& comment_filter,
                   const std::optional<std::string>& selected_comment, const CommentCardContext& card,
                   CommentsPanelState& st, float footer_top, CardOutcomes& out);

} // namespace tarvek::app
