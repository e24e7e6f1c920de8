#pragma once
// The right-click menu of the 2D board: actions that fit what lay under the pointer at the secondary
// click (the ContextMenuTarget), in fixed sections: the comment under the pointer, the finished
// measurement, the kept measurement, new comments, the component, the net, clearing the selection,
// measuring and copying the coordinates. The entries are built as data (context_menu_entries) and then
// drawn; every entry acts at once and closes the menu.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/board_view/pointer.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

enum class MenuAction : std::uint8_t {
    Caption, // a section caption (no action)
    Separator,
    OpenComment,
    EditComment,
    DeleteComment,
    KeepMeasurement,
    DiscardMeasurement,
    RemoveMeasurement,
    AddCommentHere,
    CommentOnArea,
    CommentOnComponent,
    ComponentDetails,
    HighlightNet,
    ClearSelection,
    ToggleMeasure,
    CopyCoordinates,
};

struct MenuEntry {
    MenuAction action = MenuAction::Caption;
    std::string_view icon; // empty for captions and separators
    std::string label;
    bool operator==(const MenuEntry&) const = default;
};

// What the menu shows besides the target, looked up by the App.
struct ContextMenuInput {
    const ContextMenuTarget* target = nullptr;
    std::uint64_t comment_number = 0;      // 1-based position of the target's comment (0: not found)
    bool finished_measurement = false;     // a finished distance measurement exists
    std::optional<std::string> designator; // the target's component on its side's design, when present
    std::string part;                      // its part name
    bool selection = false;                // a selection exists
    bool measuring = false;
};

// The entries top to bottom; empty when the target's kind is None (the menu closes).
std::vector<MenuEntry> context_menu_entries(const ContextMenuInput& in);

// The menu, opened by a secondary click released over the board's own window, drawn from `in`; the
// entry chosen this frame (the menu then closes), if any.
std::optional<MenuAction> context_menu(ui::UiCtx& ui, const ContextMenuInput& in);

// "{:.4}, {:.4}" of a board point in millimetres (nm / 1,000,000, the drawing origin included).
std::string coordinates_text(std::array<std::int64_t, 2> nm);

} // namespace tarvek::app
