#pragma once
// The updater's views: the update panel of the toolbar strip, the check row and update status block of
// the about box and the settings, the channel choice, and the "Updates" section of the preferences.
//
// Each view draws into the current ImGui window at the cursor, holds no state of its own, polls the
// update state first (the settings section through the status block it ends with), applies the pressed
// button after drawing, and answers true in the frame in which "Restart now" was pressed. The host then
// asks the application to restart (after "Save changes?" when the project has unsaved changes).

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "update/config.h"
#include "update/state.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// The offer with Install / Later / Skip this version, the download progress, the finished install with
// "Restart now", or a failure with "Close"; nothing for Idle, Checking and UpToDate.
bool update_panel(ui::UiCtx& ui, update::UpdateState& state, update::UpdatePrefs& prefs);

// A wrapping row: "Version {}", then (when updates are set up) the check button, the spinner, the
// up-to-date note or the update panel, whose answer goes to `restart`.
void check_updates_row(ui::UiCtx& ui, update::UpdateState& state, update::UpdatePrefs& prefs, bool& restart);

// The check row, then a failure's text, or an offer's notes and its "What is new" link.
bool update_status_line(ui::UiCtx& ui, update::UpdateState& state, update::UpdatePrefs& prefs);

// "Channel" with "Stable" and "Beta"; true when the user picked the other one.
bool channel_choice(ui::UiCtx& ui, update::Channel& channel);

// "Version {}. Updates are not set up in this build." of a build without an update service.
std::string updates_not_set_up_text(const update::UpdateConfig& config);

// Automatic check, channel and the status block; only the "not set up" line in a build without updates.
bool updates_settings(ui::UiCtx& ui, update::UpdateState& state, update::UpdatePrefs& prefs);

// "{:.1} of {:.1} MB" of a download.
std::string download_amount_text(std::uint64_t received, std::uint64_t total);
// received ÷ total in single precision, 0 when nothing is announced, at most 1.
float download_fraction(std::uint64_t received, std::uint64_t total);

// What "What is new" opens an address with: the desktop's browser by default. Tests put their own
// in place (an empty function restores the default).
using WebOpener = std::function<Result<void, std::string>(const std::string& address)>;
void set_web_opener(WebOpener opener);

} // namespace tarvek::app
