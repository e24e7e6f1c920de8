#pragma once
// The status strip along the bottom of the window: the pointer's position, the current layer, the layer
// focus reminder and the updater's notice at the left; the unit switch, the reader's counts and the
// version line at the right. The pure pieces are here; the drawing is App's (status_strip.cpp).

#include <cstdint>
#include <string>

#include "app/prefs.h"
#include "odb/diagnostic.h"
#include "ui/theme.h"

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

} // namespace tarvek::app
