#pragma once
// The central area's table views (bill of materials, stack-up): the frame they share, a table with a
// fixed header row, resizable columns and a body that lays out only the rows in view, and labels that
// end in "…" when their column is too narrow.
//
// The table is our own rather than the toolkit's table extension: that one is limited to 64 columns,
// and a bill of materials may offer far more attribute columns.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/fonts.h"
#include "ui/theme.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// What the central area shows: the board view or one of the table views.
enum class CentralView : std::uint8_t { Board, Bom, Stackup };

// One column as the table is set up: its title (for the id only), the width it starts with, its minimum,
// whether it takes the width the others leave, and its natural width (a double click on its border).
struct TableColumn {
    float width = 60.0f;
    float min_width = 40.0f;
    bool remainder = false;
    float natural = 60.0f;
    bool clip = true;
};

// The widths the user dragged, kept while the key of the set-up stays the same.
struct TableWidths {
    std::uint64_t key = 0;
    bool valid = false;
    std::vector<float> widths;
};

// What the table draws through: a header cell and a body cell, each given its rectangle, with the
// clip set to it.
struct TableDraw {
    std::function<void(std::size_t column, ImVec2 min, ImVec2 max)> header;
    std::function<void(std::size_t row, std::size_t column, ImVec2 min, ImVec2 max)> cell;
};

struct TableOptions {
    float header_height = 26.0f;
    float row_height = 24.0f;
    bool striped = true;
    bool clickable_rows = false;
    std::string_view row_hover_text; // shown while a row is hovered; empty for none
    // The first columns stay in place while the others scroll sideways beneath them (the column that
    // names the row), drawn on `frozen_fill`.
    std::size_t frozen_columns = 0;
    ui::Rgba frozen_fill;
};

// Draws a table filling the remaining area: a horizontal scroll area holding the header row and a body
// that scrolls vertically. `key` identifies the set-up (columns and available width): a new key starts
// again from the columns' widths. Returns the row clicked this frame.
std::optional<std::size_t> data_table(ui::UiCtx& ui, const char* id, std::uint64_t key,
                                      std::span<const TableColumn> columns, std::size_t row_count,
                                      const TableOptions& options, TableWidths& widths,
                                      const TableDraw& draw);

using ui::text_width;

// A single-line label inside [min, max], vertically centred: cut and ended with "…" when too wide, and
// then showing its whole text while hovered. Returns whether the text was shortened.
bool fitted_label(ImFont* font, ui::Rgba color, std::string_view text, ImVec2 min, ImVec2 max);

// The text cut so that it fits `width` (whole characters, "…" appended), or itself when it fits.
std::string fit_text(ImFont* font, std::string_view text, float width);

// A text field bound to a string (single line, or `rows` lines high when rows > 0) with a hint shown
// while it is empty; `width` <= 0 takes the remaining width. Returns the toolkit's result (edited, or
// Enter with ImGuiInputTextFlags_EnterReturnsTrue).
bool text_field(const char* id, const char* hint, std::string& text, float width, int rows = 0,
                int flags = 0);

// Text wrapped to `width` at the cursor, optionally struck through; advances the layout.
void wrapped_text(ImFont* font, ui::Rgba color, std::string_view text, float width, bool strike);

// Everything drawn between construction and destruction gets a rounded box behind it: `fill`,
// a `stroke_width` outline, `inner` margins around the content (which may itself use frames).
class BoxScope {
public:
    BoxScope(ui::Rgba fill, ui::Rgba stroke, float stroke_width, float rounding, ui::Margin inner,
             float min_width = 0.0f);
    ~BoxScope();
    BoxScope(const BoxScope&) = delete;
    BoxScope& operator=(const BoxScope&) = delete;
    ImVec2 min() const { return start_; }

private:
    ImDrawListSplitter splitter_;
    ImDrawList* list_;
    ImVec2 start_;
    ui::Rgba fill_, stroke_;
    float stroke_width_, rounding_, min_width_;
    ui::Margin inner_;
};

// A 64-bit hash of texts and numbers for table and cache keys.
struct KeyHash {
    std::uint64_t h = 1469598103934665603ull;
    KeyHash& add(std::string_view s);
    KeyHash& add(std::uint64_t v);
};

} // namespace tarvek::app
