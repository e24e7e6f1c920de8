/*
 * Reads a font file into an OdbFont. FontLines hands out trimmed lines with their 1-based numbers
 * and skips blank and '#' lines. read_font then acts on each line's first word: XSIZE, YSIZE and
 * OFFSET set the header numbers, CHAR opens a character, LINE adds a stroke to the open character,
 * and ECHAR stores it. Anything malformed gives a `font.syntax` or `font.header` Warning and
 * reading goes on.
 */
#include "odb/read/font.h"

#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

// Each call scans to the next '\n', or takes the rest of the text and sets done_. The counter
// advances on every physical line, so skipped lines still count; it stops at the uint32 maximum
// rather than wrapping.
bool FontLines::next(std::string_view& line, std::uint32_t& number) {
    while (!done_) {
        const std::size_t end = text_.find('\n', pos_);
        std::string_view raw;
        if (end == std::string_view::npos) {
            raw = text_.substr(pos_);
            done_ = true;
        } else {
            raw = text_.substr(pos_, end - pos_);
            pos_ = end + 1;
        }
        if (number_ < std::numeric_limits<std::uint32_t>::max()) ++number_;
        // Dropping the '\r' makes CRLF files read the same as LF files.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        raw = trim_space(raw);
        if (raw.empty() || raw.front() == '#') continue;
        line = raw;
        number = number_;
        return true;
    }
    return false;
}

// Runs of ASCII blanks count as one separator, and leading or trailing blanks give no empty words,
// so "  a  b " yields {"a", "b"}.
std::vector<std::string_view> split_font_line(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_ascii_space(text[i]))
            ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_ascii_space(text[i]))
            ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

namespace {

// The character a CHAR line defines: the one right after CHAR, or after one blank there; CHAR alone
// (its trailing blank trimmed away) is the blank itself.
char32_t char_of(std::string_view line) {
    // The caller guarantees at least four characters. A glued form like "CHARA" also gives 'A',
    // because the CHAR test in read_font matches a prefix.
    std::string_view after = line.substr(4);
    if (!after.empty() && after.front() == ' ') after.remove_prefix(1);
    if (after.empty()) return U' ';
    return utf8_char_at(after, 0).cp; // U+FFFD for a broken sequence
}

bool is_letter(std::string_view word, char upper) {
    return word.size() == 1 && ascii_upper(word[0]) == upper;
}

// A stroke from the words of a LINE: x1 y1 x2 y2 polarity shape width; more words are ignored.
std::optional<FontStroke> read_stroke(std::string_view rest, std::string_view file, std::uint32_t line,
                                      FindingSink& sink) {
    const auto words = split_font_line(rest);
    if (words.size() < 7) return std::nullopt;
    FontStroke s;
    // Word 4 must be the single letter P or N and word 5 must be R or S, in either case; any other
    // word rejects the whole stroke.
    if (is_letter(words[4], 'N'))
        s.negative = true;
    else if (!is_letter(words[4], 'P'))
        return std::nullopt;
    if (is_letter(words[5], 'S'))
        s.square = true;
    else if (!is_letter(words[5], 'R'))
        return std::nullopt;
    // Word positions 0, 1, 2, 3 and 6 map to x1, y1, x2, y2 and width. Word 6 is the width because
    // words 4 and 5 were letters. The first number that cannot be read rejects the stroke.
    double* targets[5] = {&s.x1, &s.y1, &s.x2, &s.y2, &s.width};
    const std::size_t at[5] = {0, 1, 2, 3, 6};
    for (std::size_t i = 0; i < 5; ++i) {
        auto v = parse_odb_number(words[at[i]], file, line, sink);
        if (!v) return std::nullopt;
        *targets[i] = *v;
    }
    return s;
}

} // namespace

OdbFont read_font(std::string_view text, std::string_view file, Diagnostics& findings) {
    FindingSink sink(findings);
    OdbFont font;
    std::optional<FontChar> open; // the character being read

    // The unended character is still kept with the strokes it has, so its glyph is not lost.
    auto not_ended = [&](std::uint32_t at) {
        sink.warning("font.syntax", file, at,
                     fmt::format("Character {} of the font is not ended (missing ECHAR)",
                                 quote_char(open->character)));
        font.chars.push_back(std::move(*open));
        open.reset();
    };

    FontLines lines(text);
    std::string_view line;
    std::uint32_t number = 0;
    while (lines.next(line, number)) {
        std::size_t cut = 0;
        while (cut < line.size() && !is_ascii_space(line[cut]))
            ++cut;
        const std::string_view keyword = line.substr(0, cut);
        // rest begins just after the single character that ended the keyword.
        const std::string_view rest = cut < line.size() ? line.substr(cut + 1) : std::string_view();

        if (eq_ignore_case(keyword, "XSIZE")) {
            font.xsize = parse_odb_number(rest, file, number, sink);
        } else if (eq_ignore_case(keyword, "YSIZE")) {
            font.ysize = parse_odb_number(rest, file, number, sink);
        } else if (eq_ignore_case(keyword, "OFFSET")) {
            font.offset = parse_odb_number(rest, file, number, sink);
        } else if (line.size() >= 4 && eq_ignore_case(line.substr(0, 4), "CHAR")) {
            // A new CHAR while one is open closes the old one, and the warning points at the new
            // CHAR line.
            if (open) not_ended(number);
            open = FontChar{char_of(line), {}, number};
        } else if (eq_ignore_case(keyword, "ECHAR")) {
            if (open) {
                font.chars.push_back(std::move(*open));
                open.reset();
            } else {
                sink.warning("font.syntax", file, number,
                             "A character end (ECHAR) appears without a start (CHAR)");
            }
        } else if (eq_ignore_case(keyword, "LINE")) {
            if (!open) {
                sink.warning("font.syntax", file, number,
                             "A font stroke (LINE) appears outside a character; it was ignored");
            } else if (auto stroke = read_stroke(rest, file, number, sink)) {
                open->strokes.push_back(*stroke);
            } else {
                sink.warning("font.syntax", file, number,
                             fmt::format("Could not read the font stroke {}", quote_text(rest)));
            }
        } else {
            sink.warning("font.syntax", file, number,
                         fmt::format("Unknown font line {}; it was ignored", quote_text(keyword)));
        }
    }
    // At the end of the text there is no later line, so the warning points at the open character's
    // own CHAR line.
    if (open) not_ended(open->line);
    // Missing sizes only warn; the font is still returned with its characters.
    if (!font.xsize || !font.ysize)
        sink.warning("font.header", file, std::nullopt,
                     "The font does not give its character size (XSIZE/YSIZE)");
    return font;
}

} // namespace tarvek::odb
