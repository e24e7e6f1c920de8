#pragma once
// Small pieces the dialogs share: titles, wrapped paragraphs, button rows, the licence window.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/dialogs/dialog.h"
#include "ui/widgets.h"

namespace tarvek::app {

// The dialog's title (20 points through the look); true when its close button was clicked.
bool dialog_title(ui::UiCtx& ui, std::string_view title);
// Text wrapped at the available width, at `size` points (0: the body size) in `colour`.
void paragraph(ui::UiCtx& ui, std::string_view text, float size, ui::Rgba colour);
// Height of the about box's disclaimer paragraphs at `width`.
float disclaimer_height(ui::UiCtx& ui, float width);
ui::ButtonSpec plain_button(std::string text);

// A right-aligned row of buttons given from the right (primary first); the index clicked, else -1.
// Buttons whose `enabled` entry is false are drawn dimmed and ignore clicks.
using DialogButton = int;
DialogButton button_row(ui::UiCtx& ui, std::initializer_list<ui::ButtonSpec> from_right,
                        std::initializer_list<bool> enabled);

// The licence window's answer in one frame.
enum class LegalOutcome : std::uint8_t { None, Close, Back };
// The whole licence window: title, the text of `page`, "Back" and "Close".
LegalOutcome legal_window_frame(ui::UiCtx& ui, LegalPage page);
// The text view alone.
void legal_window(ui::UiCtx& ui, LegalPage page);
// The built-in texts.
std::string_view legal_text(LegalPage page);

} // namespace tarvek::app
