#pragma once
// The kit's two dialog bodies: the "Save changes?" question and the "Keyboard and mouse" help. Both draw
// into a window the caller opens and return the user's decision each frame.

#include <cstdint>
#include <span>
#include <string_view>

namespace tarvek::ui {

class UiCtx;

struct KeyHelp {
    std::string_view keys, description;
};

// The key and mouse bindings, in the order the help lists them.
std::span<const KeyHelp> key_help_rows();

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
