#pragma once
// The kit's two dialog bodies: the "Save changes?" question and the "Keyboard and mouse" help. Both draw
// into a window the caller opens and return the user's decision each frame.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvek::ui {

class UiCtx;

// One line of the key help: the keys and what they do. The application makes the lines from its
// command table.
struct KeyHelp {
    std::string keys, description;
};

// Decision of the save question.
enum : std::uint8_t {
    kSaveDecisionSave = 0,
    kSaveDecisionDiscard = 1,
    kSaveDecisionCancel = 2,
    kSaveDecisionNone = 255
};

std::uint8_t save_changes_dialog(UiCtx& ui, std::string_view message);
// True when the user closed the help.
bool keys_window(UiCtx& ui, std::span<const KeyHelp> rows);

} // namespace tarvek::ui
