#pragma once
// Notes of a layer (steps/<step>/layers/<layer>/notes): short texts placed at a point, one note per
// line with comma-separated fields (number, name, x, y, five fields not kept, text).
//
// Call flow:
//   read_notes -> PhysicalLines -> trailing trim, skip empty and '#' lines -> split at ','
//              -> number / x / y checks -> text with escaped line breaks -> long-note check

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::odb {

// Lines a note may have before `notes.long` is reported.
inline constexpr std::size_t kMaxNoteLines = 4;

struct LayerNote {
    std::int64_t number = 0; // field 1
    std::string name;        // field 2, as written (not trimmed)
    double x = 0, y = 0;     // fields 3 and 4
    std::string text;        // field 10 to the end of the line, "\n" pairs turned into line feeds
    std::uint32_t line = 0;  // 1-based

    bool operator==(const LayerNote&) const = default;
};

// Findings: `notes.syntax` (Warning) for a line that is no note, `notes.long` (Note) for a note of more
// than four lines (kept whole), `lex.exponent` from the numbers. Repeated findings are bounded per id.
std::vector<LayerNote> read_notes(std::string_view text, std::string_view file, Diagnostics& findings);

// The note text of a raw text field: each backslash-n pair, scanned from the left without overlap,
// becomes a line feed.
std::string unescape_note_text(std::string_view raw);

// Lines of a note text: each line feed ends one, and a non-empty piece after the last one counts.
std::size_t note_line_count(std::string_view text);

} // namespace tarvek::odb
