#pragma once
// The command palette's rows: built afresh every frame from the command tables and the open design
// (layers, components, nets, comments), matched against the query with the fuzzy scorer, ranked and cut
// to the rows shown.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/commands.h"

namespace tarvek::engine {
struct OpenDesign;
}

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

struct PaletteEntry {
    std::string label;
    std::string detail; // may be empty
    PaletteItem item;
    std::string_view section; // "Commands", "Layers", "Components", "Nets" or "Comments"
    std::string_view icon;    // one glyph of the icon font
};

struct PaletteMatch {
    std::int32_t score = 0;
    std::size_t entry = 0; // position in the entry list
    bool operator==(const PaletteMatch&) const = default;
};

inline constexpr std::size_t kPaletteRows = 60;
inline constexpr std::string_view kPaletteHint = "Type a command, layer, component, net or comment…";

// The entries in their order: the commands (only "file.open" of the command table without a design),
// the shell commands, then with a design its layers, components, nets and comments.
std::vector<PaletteEntry> palette_entries(const engine::OpenDesign* design);

// Yields the matches of the entries for a query one at a time, in entry order.
class PaletteMatcher {
public:
    PaletteMatcher(const std::vector<PaletteEntry>& entries, std::string_view query);
    std::optional<PaletteMatch> next();

private:
    const std::vector<PaletteEntry>& entries_;
    std::string query_;
    std::size_t pos_ = 0;
};
std::optional<PaletteMatch> next_palette_match(PaletteMatcher& matcher);

// Highest score first, equal scores in entry order.
void sort_palette_results(std::vector<PaletteMatch>& matches);
// The rows shown for a query: every match, ranked when the query is not blank, at most 60.
std::vector<PaletteMatch> palette_rows(const std::vector<PaletteEntry>& entries, std::string_view query);

struct CommandPalette;

// One frame of the open palette (nothing while it is closed): the arrow keys move the highlighted row,
// Enter or a click chooses one, Esc or a click beside the window closes it. The chosen row, to run now
// that the palette has closed.
std::optional<PaletteItem> command_palette(ui::UiCtx& ui, const engine::OpenDesign* open,
                                           CommandPalette& palette_state);

// The status word of a comment ("Open", "Resolved", "Rejected").
std::string_view comment_status_text(int status);

} // namespace tarvek::app
