#pragma once
// Line lexer of the ODB++ record files (EDA data, components, netlists, features, zones, ...).
//
// Call flow:
//   lex_lines(text)            -> LineLexer loop -> LexedFile (five lists, file order)
//   features reader            -> its own LineLexer loop: one LexedLine at a time, field vector reused
//   LineLexer::next            -> physical line, trim, skip empty/#, table row | scan_quotes + joining
//                                 of an open quote (<= 16 further lines) -> KEY=VALUE | split_record_line
//   parse_attribute_settings   -> the numbered settings of a record's attribute part
//
// Every text of KeyValue, TableEntry, RecordLine and RecordField is a view into the file text: the
// caller keeps the text alive while it uses them. Nothing here knows any keyword.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::odb {

class FindingSink;

// A KEY=VALUE line.
struct KeyValue {
    std::string_view key;   // text before the first '=' (no white space, no ';' in it, not empty)
    std::string_view value; // text after it, trimmed
    std::uint32_t line = 0; // 1-based
};

// A $, @ or & table row.
struct TableEntry {
    std::uint32_t number = 0; // the digits after the leading character
    std::string_view text;    // the rest of the line, trimmed; may be empty
    std::uint32_t line = 0;
};

struct RecordField {
    bool quoted = false;   // written between ' or ` and '
    std::string_view text; // without the quotes

    bool operator==(const RecordField&) const = default;
};

// One logical line (a quoted value may have joined several physical lines).
struct RecordLine {
    std::string_view keyword;                   // first field when unquoted, else empty
    std::vector<RecordField> fields;            // the fields after the keyword
    std::string_view text;                      // the whole logical line, trimmed
    std::optional<std::string_view> attributes; // first non-empty piece after a ';', trimmed
    std::optional<std::string_view> id;         // text after "ID=" / "id=" in a later piece, trimmed
    std::uint32_t line = 0;                     // physical line where the logical line starts
};

// The lines of a whole file, each list in file order.
struct LexedFile {
    std::vector<KeyValue> settings;     // KEY=VALUE lines
    std::vector<TableEntry> symbols;    // '$' rows (symbol names, net names)
    std::vector<TableEntry> attr_names; // '@' rows
    std::vector<TableEntry> attr_texts; // '&' rows
    std::vector<RecordLine> records;    // every other non-empty, non-comment line
};

// Quote scan of one line. Quotes are ' and `; only ' closes.
struct QuoteScan {
    enum class State : std::uint8_t { None, Open, Closed };
    State state = State::None;
    std::size_t open = 0;  // position of the opening quote (Open, Closed)
    std::size_t close = 0; // position of the closing quote: the line's last ' (Closed)

    bool operator==(const QuoteScan&) const = default;
};

// One numbered setting of an attribute part ("3=abc" or "3").
struct AttrSetting {
    std::uint32_t number = 0;         // index into the file's @ table
    std::optional<std::string> value; // owned; absent when the piece has no '='

    bool operator==(const AttrSetting&) const = default;
};

// Splits a whole record file. Findings: `lex.multiline_quote` (Note), `lex.table` (Warning).
LexedFile lex_lines(std::string_view text, std::string_view file, Diagnostics& findings);
LexedFile lex_lines(std::string_view text, std::string_view file, FindingSink& findings);

QuoteScan scan_quotes(std::string_view line);

// Splits one logical line; no findings.
RecordLine split_record_line(std::string_view line, std::uint32_t line_number);

// The fields from `first` up to (not including) `end`, or to the last one, as the line writes them,
// blanks between them included: a name that may hold blanks ("NET DRV A;..."). A single field gives
// its own text (without quotes); no such field gives an empty text.
std::string_view record_text_from(const RecordLine& record, std::size_t first, std::size_t end = SIZE_MAX);
// The same into an existing record, reusing its field vector (no allocation once it has room).
void split_record_line_into(std::string_view line, std::uint32_t line_number, RecordLine& out);

// The settings of the record's attribute part, in order. A piece whose name is not an unsigned
// 32-bit number gives the Warning `lex.attribute` and is left out.
std::vector<AttrSetting> parse_attribute_settings(const RecordLine& record, std::string_view file,
                                                  Diagnostics& findings);
std::vector<AttrSetting> parse_attribute_settings(const RecordLine& record, std::string_view file,
                                                  FindingSink& findings);
// The same into a vector kept from record to record: cleared first, its elements and their value
// strings reused, so a hot loop allocates only when a record holds more or longer settings than before.
void parse_attribute_settings_into(const RecordLine& record, std::string_view file, FindingSink& findings,
                                   std::vector<AttrSetting>& out);

// What one logical line turned out to be.
enum class LexKind : std::uint8_t { Setting, Symbol, AttrName, AttrText, Record };

struct LexedLine {
    LexKind kind = LexKind::Record;
    KeyValue setting;  // kind Setting
    TableEntry entry;  // kind Symbol ('$'), AttrName ('@'), AttrText ('&')
    RecordLine record; // kind Record; its field vector is reused from line to line
};

// Physical lines of a text: split at line feeds, one carriage return before each line feed dropped; the
// piece after a final line feed is an (empty) last line. Numbers count from 1 and saturate.
class PhysicalLines {
public:
    explicit PhysicalLines(std::string_view text) : text_(text) {}

    // The next line (a view into the text); false after the last one.
    bool next(std::string_view& line);
    // Number of the line last handed out (0 before the first).
    std::uint32_t number() const { return number_; }
    std::string_view text() const { return text_; }

    // Position to come back to (the quote joining reads ahead and may have to step back).
    struct Mark {
        std::size_t pos;
        bool done;
        std::uint32_t number;
    };
    Mark mark() const { return Mark{pos_, done_, number_}; }
    void reset(const Mark& m) { pos_ = m.pos, done_ = m.done, number_ = m.number; }

private:
    std::string_view text_;
    std::size_t pos_ = 0;      // start of the next line
    bool done_ = false;        // the last line has been handed out
    std::uint32_t number_ = 0; // number of the line last handed out
};

// Streaming form of lex_lines for readers that handle each line as soon as it is read:
//
//     LineLexer lexer(text, file);
//     LexedLine line;
//     while (lexer.next(line, sink)) { switch (line.kind) { ... } }
//
// Table rows that cannot be read are reported and skipped, so next() returns only readable lines.
class LineLexer {
public:
    LineLexer(std::string_view text, std::string_view file) : lines_(text), file_(file) {}

    // Reads the next logical line that is neither empty nor a comment; false at the end of the text.
    bool next(LexedLine& out, FindingSink& findings);

private:
    PhysicalLines lines_;   // the file's physical lines
    std::string_view file_; // file name of the findings
};

} // namespace tarvek::odb
