#pragma once
// The design's stroke font (fonts/standard): a character size and, per character, straight strokes
// with a width. Text features are drawn with it. Numbers are kept as written; the font has no units.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::odb {

struct FontStroke {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0; // start and end point
    double width = 0;
    bool negative = false; // polarity N
    bool square = false;   // shape S (R is round)

    bool operator==(const FontStroke&) const = default;
};

struct FontChar {
    char32_t character = 0;
    std::vector<FontStroke> strokes; // file order
    std::uint32_t line = 0;          // line of its CHAR line
};

struct OdbFont {
    std::optional<double> xsize;  // XSIZE: character width
    std::optional<double> ysize;  // YSIZE: character height
    std::optional<double> offset; // OFFSET
    std::vector<FontChar> chars;  // file order; a character defined twice is held twice
};

// Reads fonts/standard; never fails. Findings (all Warnings) carry `file`.
OdbFont read_font(std::string_view text, std::string_view file, Diagnostics& findings);

// The pieces of `text` between runs of ASCII white space (tab, line feed, form feed, carriage return,
// blank); empty pieces are left out. The views point into `text`.
std::vector<std::string_view> split_font_line(std::string_view text);

// Cuts a font or wheel file into lines: split at line feeds, one carriage return at a line's end
// dropped, trimmed; empty lines and '#' comments skipped. Lines count from 1, saturating.
class FontLines {
public:
    explicit FontLines(std::string_view text) : text_(text) {}
    // The next line that is neither empty nor a comment; false at the end of the text.
    bool next(std::string_view& line, std::uint32_t& number);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    bool done_ = false;
    std::uint32_t number_ = 0;
};

} // namespace tarvek::odb
