/*
 * Parses a layer's notes file one physical line at a time. Each line has its trailing space cut,
 * blank lines and `#` lines are skipped, and the rest is split at commas into at most ten fields,
 * the tenth running to the end of the line. A line whose number, x or y does not read gives
 * `notes.syntax` and is dropped. Every other line becomes a LayerNote whose text has its
 * backslash-n pairs turned into line feeds and is then counted against kMaxNoteLines.
 */
#include "odb/read/notes.h"

#include <optional>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/lexer.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// Field of the note text (0-based).
constexpr std::size_t kTextField = 9;

// The line without the white space at its end.
std::string_view trim_end(std::string_view line) {
    // The end is found from where trim_space's view stops inside `line`, so leading space is kept.
    // An all-space line becomes empty.
    const std::string_view both = trim_space(line);
    if (both.empty()) return {};
    return line.substr(0, static_cast<std::size_t>(both.data() - line.data()) + both.size());
}

} // namespace

std::string unescape_note_text(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end, or one followed by any other character, is copied as it is.
        // For example, the raw text a\nb gives a, a line feed, then b.
        if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
            out.push_back('\n');
            ++i;
        } else {
            out.push_back(raw[i]);
        }
    }
    return out;
}

std::size_t note_line_count(std::string_view text) {
    std::size_t lines = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        ++lines;
        start = i + 1;
    }
    // A last piece without a line feed counts as one more line. For example, "a\nb" counts 2,
    // "a\n" counts 1 and the empty text counts 0.
    if (start < text.size()) ++lines;
    return lines;
}

std::vector<LayerNote> read_notes(std::string_view text, std::string_view file, Diagnostics& findings) {
    std::vector<LayerNote> out;
    FindingSink sink(findings);
    PhysicalLines lines(text);
    std::string_view raw;
    std::vector<std::string_view> fields; // at most ten, reused from line to line
    while (lines.next(raw)) {
        const std::string_view line = trim_end(raw);
        if (line.empty() || line.front() == '#') continue;
        const std::uint32_t number = lines.number();

        // Fields up to the text; the text runs to the end of the line, so a comma inside it is part of
        // the text, not its end.
        fields.clear();
        std::size_t start = 0;
        for (;;) {
            // Once nine fields are taken, the rest of the line becomes the tenth field with no
            // further splitting. For example, 1,n,0,0,a,b,c,d,e,hi, there yields the text "hi,
            // there".
            const std::size_t comma =
                fields.size() == kTextField ? std::string_view::npos : line.find(',', start);
            if (comma == std::string_view::npos) {
                fields.push_back(line.substr(start));
                break;
            }
            fields.push_back(line.substr(start, comma - start));
            start = comma + 1;
        }

        std::optional<std::int64_t> n;
        std::optional<double> x, y;
        // Each check runs only if the one before it passed, so a line with fewer than four fields
        // or a bad number stops early. The number is trimmed, but x and y are passed on as
        // written.
        if (fields.size() >= 4) n = parse_int64(trim_space(fields[0]));
        if (n) x = parse_odb_number(fields[2], file, number, sink);
        if (x) y = parse_odb_number(fields[3], file, number, sink);
        if (!y) {
            sink.warning("notes.syntax", file, number, "Could not read the note " + quote_text(line));
            continue;
        }

        LayerNote note;
        note.number = *n;
        note.name = std::string(fields[1]);
        note.x = *x;
        note.y = *y;
        note.line = number;
        // A line with fewer than ten fields gets an empty text, which counts as zero lines.
        if (fields.size() > kTextField) note.text = unescape_note_text(fields[kTextField]);
        if (note_line_count(note.text) > kMaxNoteLines)
            sink.note("notes.long", file, number, "A note has more than the four lines ODB++ allows");
        out.push_back(std::move(note));
    }
    return out;
}

} // namespace tarvek::odb
