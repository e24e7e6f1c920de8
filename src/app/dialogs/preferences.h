#pragma once
// The preferences window: the groups on the left, the chosen group's sections (or the search results)
// on the right. Every control edits the preferences at once; the save hook writes them back.

#include <string_view>

#include "app/dialogs/dialog.h"
#include "app/prefs.h"
#include "app/state.h"
#include "engine/open_design.h"
#include "update/state.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// What the settings change beside the preferences: the open design's drawing of negative layers
// (none without a design), its layer colours and the updater.
struct PreferencesTarget {
    Prefs& prefs;
    engine::OpenDesign* open_design;
    DesignView& view;
    update::UpdateState& update_state;
};

// One frame of the window's body; `settings_search` is its state between frames. Sets `close`, and
// `restart` when the update section asked for a restart.
void preferences_window(ui::UiCtx& ui, SettingsSearch& settings_search, const PreferencesTarget& target,
                        bool& close, bool& restart);
// One settings section by its id; true when the update section asked for a restart.
bool preferences_section(ui::UiCtx& ui, std::string_view id, const PreferencesTarget& target);

} // namespace tarvek::app
