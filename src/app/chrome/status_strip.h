#pragma once
// The status strip along the bottom of the window: the pointer's position, the current layer, the layer
// focus reminder and the updater's notice at the left; the unit switch, the reader's counts and the
// version line at the right.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/prefs.h"
#include "app/state.h"
#include "engine/open_design.h"
#include "odb/diagnostic.h"
#include "ui/theme.h"
#include "update/state.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

inline constexpr float kStatusStripHeight = 26.0f;

// "X {}   Y {}" of a board position in nanometres: "{:.3} mm" or "{:.2} mil" each.
std::string pointer_text(double x_nm, double y_nm, Units units);

struct ReaderCounts {
    std::uint64_t errors = 0;
    std::uint64_t warnings = 0;
};
ReaderCounts reader_counts(const odb::Diagnostics& diagnostics);
// The counts' colour: destructive with an error, amber with a warning, else green.
ui::Rgba reader_counts_color(const ReaderCounts& counts, const ui::ThemeColors& c);
// "{} {} errors · {} warnings" with the warning-triangle glyph.
std::string reader_counts_text(const ReaderCounts& counts);

// "Tarvek++ {version} · {maker's line}".
std::string version_text_line();
// The version line at 12 points in the muted colour.
ui::Response version_label(ui::UiCtx& ui, const ui::ThemeColors& c);

// The strip's left-hand end: the pointer's board position, the current layer, the focus reminder and
// the updater's notice; true when the notice asked for a restart.
bool status_strip_left(ui::UiCtx& ui, const std::optional<std::array<std::int64_t, 2>>& hover_nm,
                       const engine::OpenDesign* open, const DesignView& view, Units units,
                       update::UpdateState& update_state, update::UpdatePrefs& updates);
// The strip's right-hand end: the unit switch, the reader's counts (they open or close the messages
// panel) and the version line.
void status_strip_right(ui::UiCtx& ui, const engine::OpenDesign* open, Units& units, bool& messages_open);

} // namespace tarvek::app
