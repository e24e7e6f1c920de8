/*
 * Turns a record file's text into logical lines. PhysicalLines splits the text at line feeds.
 * LineLexer::next trims each line, skips blanks and '#' comments, and reads $, @ and & table rows;
 * it joins an open quote with up to 16 following lines, then tells KEY=VALUE settings from
 * records. split_record_line_into breaks a record into keyword, fields, attribute part and ID, all
 * as views into the text. lex_lines collects these into whole-file lists, and the attribute
 * helpers read a record's numbered settings, reporting through either a Diagnostics list or a
 * FindingSink.
 */
#include "odb/text/lexer.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// Further physical lines a quoted value may be joined over.
constexpr int kMaxJoinedLines = 16;

// Either character opens a quoted value, but every closing search looks only for ', so a value
// opened with ` still ends at a '.
inline bool is_quote(char c) {
    return c == '\'' || c == '`';
}

// Length of the Unicode white-space character at s[i], or 0 when there is none.
inline std::size_t space_at(std::string_view s, std::size_t i) {
    const char c = s[i];
    if (is_ascii_white(c)) return 1;
    // Other ASCII bytes are never space; only multi-byte UTF-8 is decoded, and an invalid sequence
    // counts as no space, so it stays part of a field.
    if (static_cast<unsigned char>(c) < 0x80) return 0;
    const Utf8Char u = utf8_char_at(s, i);
    return u.valid && is_unicode_space(u.cp) ? u.size : 0;
}

// A key of a KEY=VALUE line: not empty, no ASCII white space, no ';'.
inline bool is_setting_key(std::string_view key) {
    // Spaces or ';' in the key make a line a record: in "P 1 2 ;3=x" the text before '=' is "P 1 2
    // ;3", which is rejected.
    if (key.empty()) return false;
    for (char c : key)
        if (is_ascii_space(c) || c == ';') return false;
    return true;
}

// Splits the attribute part at ',' and hands each non-empty trimmed piece to `fn`.
template <class Fn> void for_each_attr_piece(std::string_view attrs, Fn&& fn) {
    std::size_t start = 0;
    // Using <= reads the piece after the last comma too; "1,,2=a," gives "1" and "2=a", and the
    // empty pieces are skipped.
    while (start <= attrs.size()) {
        std::size_t comma = attrs.find(',', start);
        if (comma == std::string_view::npos) comma = attrs.size();
        const std::string_view piece = trim_space(attrs.substr(start, comma - start));
        if (!piece.empty()) fn(piece);
        start = comma + 1;
    }
}

// Fills `out` (cleared first, its elements and their strings reused).
template <class Sink>
void attribute_settings(const RecordLine& record, std::string_view file, Sink& findings,
                        std::vector<AttrSetting>& out) {
    // `n` counts the settings written so far; slots past it from an earlier record stay until the
    // resize at the end.
    std::size_t n = 0;
    if (record.attributes) {
        for_each_attr_piece(*record.attributes, [&](std::string_view piece) {
            const std::size_t eq = piece.find('=');
            const std::string_view name = trim_space(piece.substr(0, eq));
            // The name is the text before '=', or the whole piece when there is none: "3=abc"
            // gives 3 with value "abc", while "x=1" is reported and left out.
            const auto number = parse_uint32(name);
            if (!number) {
                std::string message = "Could not read the attribute setting ";
                message += quote_text(piece);
                message += "; it was ignored";
                // Chosen at compile time: a FindingSink gets its own warning(), and a plain
                // Diagnostics list goes through push_warning.
                if constexpr (std::is_same_v<Sink, FindingSink>)
                    findings.warning("lex.attribute", file, record.line, std::move(message));
                else
                    push_warning(findings, "lex.attribute", file, record.line, std::move(message));
                return;
            }
            // A slot is added only when no earlier one is left; assigning into an existing value
            // string keeps its capacity.
            if (n == out.size()) out.emplace_back();
            AttrSetting& s = out[n++];
            s.number = *number;
            // A piece without '=' leaves the value absent, unlike "3=", which gives an empty
            // string.
            if (eq == std::string_view::npos)
                s.value.reset();
            else if (s.value)
                s.value->assign(trim_space(piece.substr(eq + 1)));
            else
                s.value.emplace(trim_space(piece.substr(eq + 1)));
        });
    }
    // Drops leftover settings from an earlier, longer record, or all of them when there is no
    // attribute part.
    out.resize(n);
}

} // namespace

// [SECTION] Physical lines

bool PhysicalLines::next(std::string_view& line) {
    // `done_` is set only once the piece after the last line feed has been handed out, so "a\n"
    // gives "a" and then "".
    if (done_) return false;
    const std::size_t n = text_.size();
    // When `pos_` has reached the end there is nothing to search, and the empty last line is
    // produced.
    const void* hit = pos_ < n ? std::memchr(text_.data() + pos_, '\n', n - pos_) : nullptr;
    std::size_t end;
    if (hit) {
        end = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
    } else {
        end = n;
        done_ = true;
    }
    std::size_t stop = end;
    // One carriage return is dropped, both before a line feed and at the very end of the text.
    if (stop > pos_ && text_[stop - 1] == '\r') --stop;
    line = text_.substr(pos_, stop - pos_);
    pos_ = hit ? end + 1 : n;
    // The count stops at UINT32_MAX rather than wrapping round to 0.
    if (number_ != UINT32_MAX) ++number_;
    return true;
}

// [SECTION] One line

QuoteScan scan_quotes(std::string_view line) {
    QuoteScan r;
    // Most lines hold no quote at all; two vectorised searches settle that.
    if (line.empty()) return r;
    if (!std::memchr(line.data(), '\'', line.size()) && !std::memchr(line.data(), '`', line.size())) return r;
    std::size_t semicolon = std::string_view::npos;
    std::size_t open = std::string_view::npos;
    // The scan stops at the first quote that starts a field, meaning one at the line start or
    // after ASCII space; a quote inside a word such as it's does not open a value.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ';') {
            if (semicolon == std::string_view::npos) semicolon = i;
        } else if (is_quote(c) && (i == 0 || is_ascii_space(line[i - 1]))) {
            open = i;
            break;
        }
    }
    if (open == std::string_view::npos) return r;
    // A quote that comes after the first ';' lies in the attribute part, so "P 1 ;3='x'" counts as
    // unquoted.
    if (semicolon != std::string_view::npos && semicolon < open) return r;
    // The close is the line's last ', wherever it is, so "'a' 'b'" is one closed span. A line
    // whose only ' is the opening quote stays Open.
    const std::size_t close = line.rfind('\'');
    r.open = open;
    if (close != std::string_view::npos && close > open) {
        r.state = QuoteScan::State::Closed;
        r.close = close;
    } else {
        r.state = QuoteScan::State::Open;
    }
    return r;
}

// `out` is reused from line to line, so every member is reset here, and the field vector keeps its
// capacity.
void split_record_line_into(std::string_view line, std::uint32_t line_number, RecordLine& out) {
    line = trim_space(line);
    out.keyword = {};
    out.fields.clear();
    out.text = line;
    out.attributes.reset();
    out.id.reset();
    out.line = line_number;

    const QuoteScan scan = scan_quotes(line);
    std::size_t sep = std::string_view::npos;
    // Searching for the separator only after the closing quote keeps a ';' inside a quoted value
    // from splitting the line. An Open line gets no separator, so all of it becomes fields.
    if (scan.state == QuoteScan::State::Closed)
        sep = line.find(';', scan.close + 1);
    else if (scan.state == QuoteScan::State::None)
        sep = line.find(';');

    if (sep != std::string_view::npos) {
        // In "P 1 ;3=a,4 ;ID=17" the attributes are "3=a,4" and the ID is "17". Only the first
        // other non-empty piece is kept as attributes, and a later ID piece replaces an earlier
        // one.
        std::size_t start = sep + 1; // the empty piece before the separator is dropped
        while (start <= line.size()) {
            std::size_t end = line.find(';', start);
            if (end == std::string_view::npos) end = line.size();
            const std::string_view piece = trim_space(line.substr(start, end - start));
            if (piece.size() >= 3 && (piece.substr(0, 3) == "ID=" || piece.substr(0, 3) == "id=")) {
                out.id = trim_space(piece.substr(3));
            } else if (!piece.empty() && !out.attributes) {
                out.attributes = piece;
            }
            start = end + 1;
        }
    }

    // When there is no separator, substr with npos keeps the whole line as the field part.
    const std::string_view part = line.substr(0, sep);
    std::size_t i = 0;
    bool first = true;
    while (true) {
        while (i < part.size()) {
            // Blanks between fields may be any Unicode white space, but an unquoted field ends
            // only at ASCII space (below), so a Unicode space after field text stays in that
            // field.
            const std::size_t n = space_at(part, i);
            if (n == 0) break;
            i += n;
        }
        if (i >= part.size()) break;
        RecordField f;
        if (is_quote(part[i])) {
            f.quoted = true;
            // A quoted field runs to the last ' of the field part: "T 'a b' 'c'" gives one field,
            // a b' 'c.
            const std::size_t close = part.rfind('\'');
            if (close != std::string_view::npos && close > i) {
                f.text = part.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                // Without a closing quote the field takes the rest of the part.
                f.text = part.substr(i + 1);
                i = part.size();
            }
        } else {
            const std::size_t start = i;
            while (i < part.size() && !is_ascii_space(part[i]))
                ++i;
            f.text = part.substr(start, i - start);
        }
        // A quoted first field is never a keyword; the keyword stays empty and the field is the
        // first in `fields`.
        if (first && !f.quoted)
            out.keyword = f.text;
        else
            out.fields.push_back(f);
        first = false;
    }
}

std::string_view record_text_from(const RecordLine& record, std::size_t first, std::size_t end) {
    const auto& f = record.fields;
    // `end` defaults to SIZE_MAX, and clamping it to the field count means "to the last field".
    end = std::min(end, f.size());
    if (first >= end) return {};
    if (first + 1 == end) return f[first].text;
    // The fields are views into one line: the span runs from the first field's opening quote (if
    // any) to the end of the last field, its closing quote included when the line has one.
    const RecordField& last = f[end - 1];
    // Steps back one character over the opening quote, so the span is shown as the line writes it.
    const char* begin = f[first].text.data() - (f[first].quoted ? 1 : 0);
    const char* stop = last.text.data() + last.text.size();
    const char* line_end = record.text.data() + record.text.size();
    // The closing quote is included only when the character right after the last field's text is a
    // '.
    if (last.quoted && stop < line_end && *stop == '\'') ++stop;
    // When the computed span would leave the record's own text, for example for fields from
    // another line, the first field's text is returned instead.
    if (begin < record.text.data() || stop > line_end || stop < begin) return f[first].text;
    return std::string_view(begin, std::size_t(stop - begin));
}

RecordLine split_record_line(std::string_view line, std::uint32_t line_number) {
    RecordLine r;
    // Sixteen slots up front let the split fill most lines without growing the vector.
    r.fields.reserve(16);
    split_record_line_into(line, line_number, r);
    return r;
}

std::vector<AttrSetting> parse_attribute_settings(const RecordLine& record, std::string_view file,
                                                  Diagnostics& findings) {
    std::vector<AttrSetting> out;
    attribute_settings(record, file, findings, out);
    return out;
}

std::vector<AttrSetting> parse_attribute_settings(const RecordLine& record, std::string_view file,
                                                  FindingSink& findings) {
    std::vector<AttrSetting> out;
    attribute_settings(record, file, findings, out);
    return out;
}

void parse_attribute_settings_into(const RecordLine& record, std::string_view file, FindingSink& findings,
                                   std::vector<AttrSetting>& out) {
    attribute_settings(record, file, findings, out);
}

// [SECTION] Whole files

bool LineLexer::next(LexedLine& out, FindingSink& findings) {
    std::string_view raw;
    while (lines_.next(raw)) {
        const std::uint32_t number = lines_.number();
        const std::string_view line = trim_space(raw);
        // '#' marks a comment only as the first character after trimming.
        if (line.empty() || line[0] == '#') continue;

        const char lead = line[0];
        if (lead == '$' || lead == '@' || lead == '&') {
            std::size_t end = 1;
            while (end < line.size() && !is_ascii_space(line[end]))
                ++end;
            // The number runs from right after the lead character to the first ASCII space: "$12
            // r10" gives 12 with text "r10", while "$x r10" is reported and skipped, and lexing
            // goes on.
            const auto value = parse_uint32(line.substr(1, end - 1));
            if (!value) {
                findings.warning("lex.table", file_, number,
                                 "Could not read the table entry " + quote_text(line));
                continue;
            }
            out.kind = lead == '$' ? LexKind::Symbol : lead == '@' ? LexKind::AttrName : LexKind::AttrText;
            out.entry = TableEntry{*value, trim_space(line.substr(end)), number};
            return true;
        }

        std::string_view logical = line;
        if (scan_quotes(line).state == QuoteScan::State::Open) {
            // Joining more lines keeps the opening quote where it is (it lies in this line), so the
            // joined text stops being open exactly when an added line holds a single quote. Looking for
            // that quote line by line keeps the lexer linear even when every line opens a quote.
            const PhysicalLines::Mark back = lines_.mark();
            const char* first = raw.data();
            std::string_view next;
            bool joined = false;
            for (int k = 0; k < kMaxJoinedLines && lines_.next(next); ++k) {
                // Lines without a ' are passed over but still end up inside the joined span.
                if (next.empty() || !std::memchr(next.data(), '\'', next.size())) continue;
                // The file text is contiguous, so the joined line is one view from the start of
                // the first line to the end of the line holding the quote, with line breaks
                // included.
                logical = trim_space(std::string_view(first, std::size_t(next.data() + next.size() - first)));
                joined = true;
                break;
            }
            if (joined) {
                findings.note("lex.multiline_quote", file_, number,
                              "A quoted value runs over several lines; the lines were joined");
            } else {
                // No ' within 16 lines: this line alone is split as an open quote, taking its text
                // to the end of the line.
                lines_.reset(back);
            }
        }

        const std::size_t eq = logical.find('=');
        // The setting test runs on the joined line; records usually fail it because their key part
        // holds blanks or ';'.
        if (eq != std::string_view::npos && is_setting_key(logical.substr(0, eq))) {
            out.kind = LexKind::Setting;
            out.setting = KeyValue{logical.substr(0, eq), trim_space(logical.substr(eq + 1)), number};
            return true;
        }
        out.kind = LexKind::Record;
        // Reserving only while the capacity is below 16 leaves a reused vector that has grown as
        // it is.
        if (out.record.fields.capacity() < 16) out.record.fields.reserve(16);
        split_record_line_into(logical, number, out.record);
        return true;
    }
    return false;
}

LexedFile lex_lines(std::string_view text, std::string_view file, FindingSink& findings) {
    LexedFile out;
    LineLexer lexer(text, file);
    LexedLine line;
    while (lexer.next(line, findings)) {
        switch (line.kind) {
        case LexKind::Setting:
            out.settings.push_back(line.setting);
            break;
        case LexKind::Symbol:
            out.symbols.push_back(line.entry);
            break;
        case LexKind::AttrName:
            out.attr_names.push_back(line.entry);
            break;
        case LexKind::AttrText:
            out.attr_texts.push_back(line.entry);
            break;
        case LexKind::Record: {
            // Exact-size copy of the reused record: a whole-file list keeps no spare field slots.
            RecordLine r;
            r.keyword = line.record.keyword;
            r.fields.assign(line.record.fields.begin(), line.record.fields.end());
            r.text = line.record.text;
            r.attributes = line.record.attributes;
            r.id = line.record.id;
            r.line = line.record.line;
            out.records.push_back(std::move(r));
            break;
        }
        }
    }
    return out;
}

LexedFile lex_lines(std::string_view text, std::string_view file, Diagnostics& findings) {
    // The local sink is destroyed on return, and its destructor appends the overflow summaries to
    // `findings` after the kept findings.
    FindingSink sink(findings);
    return lex_lines(text, file, sink);
}

} // namespace tarvek::odb
