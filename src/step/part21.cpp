// Exchange-file parser: the statement loop, parameter lists, numbers and the entity index.
#include "step/part21.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fast_float/fast_float.h>

#include "base/text.h"

namespace tarvek::step {

std::string_view step_error_text(StepError e) {
    switch (e) {
    case StepError::NotStep:
        return "not a STEP file (no ISO-10303-21 header)";
    case StepError::TooManyEntities:
        return "the STEP file has too many entities";
    case StepError::Cancelled:
        return "the reading was cancelled";
    }
    // Reached only for a value outside the listed enumerators.
    return "";
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Table look-ups

const EntityInstance* ExchangeFile::find(std::uint64_t number) const {
    // With a dense table, slot `number` holds the instance's index plus one and 0 means none;
    // otherwise a binary search over the (number, index) pairs.
    if (!dense_.empty()) {
        if (number >= dense_.size()) return nullptr;
        std::uint32_t i = dense_[number];
        return i ? &instances_[i - 1] : nullptr;
    }
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), number,
                               [](const auto& p, std::uint64_t n) { return p.first < n; });
    if (it == sorted_.end() || it->first != number) return nullptr;
    return &instances_[it->second];
}

std::optional<Params> ExchangeFile::find_by_type(const EntityInstance& e, std::string_view type) const {
    // Complex instances have several parts; the first whose type name matches exactly gives the
    // parameters, and names are upper-cased when read, so the type must be given in upper case.
    for (const EntityPart& p : parts(e))
        if (names_[p.type] == type) return params(p);
    return std::nullopt;
}

std::size_t ExchangeFile::memory_bytes() const {
    // An estimate from capacities, not sizes: 8 bytes per ascending number, 4 per dense slot, 16
    // per sorted pair.
    return params_.capacity() * sizeof(Param) + parts_.capacity() * sizeof(EntityPart) + texts_.capacity() +
           instances_.capacity() * sizeof(EntityInstance) + ascending_.capacity() * 8 +
           dense_.capacity() * 4 + sorted_.capacity() * 16;
}

void ExchangeFile::finish_index() {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> pairs;
    pairs.reserve(instances_.size());
    for (std::uint32_t i = 0; i < instances_.size(); ++i)
        pairs.emplace_back(instances_[i].number, i);
    // Equal numbers: the instance read last wins.
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::pair<std::uint64_t, std::uint32_t>> unique;
    unique.reserve(pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Of a run of equal numbers only the last pair is kept, the one with the highest index: #5
        // read as instances 2 and 7 leaves (5, 7).
        if (i + 1 < pairs.size() && pairs[i + 1].first == pairs[i].first) continue;
        unique.push_back(pairs[i]);
    }
    ascending_.clear();
    ascending_.reserve(unique.size());
    for (const auto& p : unique)
        ascending_.push_back(p.first);
    const std::uint64_t max = unique.empty() ? 0 : unique.back().first;
    // A direct table is used when the largest number is at most four times the count plus 2^20:
    // 1,000 instances numbered up to 5,000 get a 5,001-slot table, while a number such as 10^12
    // needs the binary search. An empty file builds neither, and find returns nullptr.
    if (!unique.empty() && max <= 4 * std::uint64_t(unique.size()) + (1u << 20)) {
        dense_.assign(max + 1, 0);
        for (const auto& p : unique)
            dense_[p.first] = p.second + 1;
    } else {
        sorted_ = std::move(unique);
    }
}

// A deep copy that owns its texts and elements, recursing into lists and into the one inner
// parameter of a typed value; the parser's depth limit bounds the recursion.
ParamValue copy_param(const ExchangeFile& file, const Param& p) {
    ParamValue v;
    v.kind = p.kind;
    switch (p.kind) {
    case ParamKind::Integer:
        v.integer = p.integer;
        break;
    case ParamKind::Real:
        v.real = p.real;
        break;
    case ParamKind::Ref:
        v.ref = p.ref;
        break;
    case ParamKind::String:
    case ParamKind::Enum:
        v.text = std::string(file.text(p));
        break;
    case ParamKind::List:
        for (const Param& e : file.list(p))
            v.elements.push_back(copy_param(file, e));
        break;
    case ParamKind::Typed:
        v.text = std::string(file.typed_name(p));
        v.elements.push_back(copy_param(file, file.inner(p)));
        break;
    case ParamKind::Unset:
    case ParamKind::Derived:
        break;
    }
    return v;
}

// Parameters other than strings are dropped.
std::vector<std::string> collect_strings(const ExchangeFile& file, Params list) {
    std::vector<std::string> out;
    for (const Param& p : list)
        if (p.kind == ParamKind::String) out.emplace_back(file.text(p));
    return out;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Scanning

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_keyword_char(char c) {
    return is_alpha(c) || is_digit(c) || c == '-' || c == '_';
}

struct Cursor {
    const char* p;
    const char* end;
    bool at_end() const { return p >= end; }
};

// An unterminated comment runs to the end of the input.
void skip_blanks_and_comments(Cursor& c) {
    while (c.p < c.end) {
        if (is_blank(*c.p)) {
            ++c.p;
        } else if (*c.p == '/' && c.p + 1 < c.end && c.p[1] == '*') {
            const char* q = c.p + 2;
            while (q + 1 < c.end && !(q[0] == '*' && q[1] == '/'))
                ++q;
            c.p = (q + 1 < c.end) ? q + 2 : c.end;
        } else {
            break;
        }
    }
}

// Upper-cased keyword into `out` (may be empty).
void read_keyword(Cursor& c, std::string& out) {
    out.clear();
    while (c.p < c.end && is_keyword_char(*c.p))
        out.push_back(ascii_upper(*c.p++));
}

// Only the run of digits is consumed; what an empty or too long run gives is left to
// parse_decimal.
std::optional<std::uint64_t> read_entity_number(Cursor& c) {
    const char* begin = c.p;
    while (c.p < c.end && is_digit(*c.p))
        ++c.p;
    return parse_decimal(std::string_view(begin, std::size_t(c.p - begin)));
}

// Moves past the next ';' outside quoted strings, where '' is an escaped quote: in 'a;b''c'; only
// the last ';' ends it. Without one the cursor stops at the end.
void skip_statement(Cursor& c) {
    while (c.p < c.end) {
        char ch = *c.p++;
        if (ch == ';') return;
        if (ch == '\'') {
            while (c.p < c.end) {
                if (*c.p == '\'') {
                    if (c.p + 1 < c.end && c.p[1] == '\'') {
                        c.p += 2;
                        continue;
                    }
                    ++c.p;
                    break;
                }
                ++c.p;
            }
        }
    }
}

bool is_ascii(std::string_view s) {
    for (char ch : s)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    return true;
}

// Numbers: the longest run of digits, signs, points and exponent letters.
bool parse_real_text(std::string_view run, double& out) {
    std::string t(run);
    // Reals written as 1. or 1.E5 become 1.0 and 1.0E5 before fast_float reads them, e.g. -2.E-3
    // as -2.0E-3; the step of 3 goes past the inserted text.
    for (std::size_t i = 0; (i = t.find(".E", i)) != std::string::npos; i += 3)
        t.replace(i, 2, ".0E");
    for (std::size_t i = 0; (i = t.find(".e", i)) != std::string::npos; i += 3)
        t.replace(i, 2, ".0e");
    if (!t.empty() && t.back() == '.') t.push_back('0');
    const char* b = t.data();
    const char* e = t.data() + t.size();
    // fast_float reads an optional minus; a plus sign is ours to take.
    if (b < e && *b == '+') {
        ++b;
        // A second sign after the plus, as in +-1, is rejected.
        if (b < e && (*b == '+' || *b == '-')) return false;
    }
    if (b == e) return false;
    double v = 0;
    auto r = fast_float::from_chars(b, e, v, fast_float::chars_format::general);
    // The whole run must be consumed, so 1.0.0 fails; an out-of-range result is kept only when the
    // value is still finite.
    if (r.ptr != e) return false;
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
}

// The magnitude may reach 2^63 only when negative: -9223372036854775808 gives INT64_MIN, while
// 9223372036854775808 fails here and parse_one reads it as a real.
bool parse_integer_text(std::string_view run, std::int64_t& out) {
    std::size_t i = 0;
    bool neg = false;
    if (i < run.size() && (run[i] == '+' || run[i] == '-')) neg = run[i++] == '-';
    const auto digits = parse_decimal(run.substr(i));
    if (!digits) return false;
    const std::uint64_t mag = *digits;
    if (neg) {
        if (mag > std::uint64_t(INT64_MAX) + 1) return false;
        out = mag == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(mag);
    } else {
        if (mag > std::uint64_t(INT64_MAX)) return false;
        out = std::int64_t(mag);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// [SECTION] Parser

class Parser {
public:
    Parser(ExchangeFile& f, std::string_view bytes) : f_(f), c_{bytes.data(), bytes.data() + bytes.size()} {}

    Cursor& cursor() { return c_; }

    // Type names are stored once; a repeated name returns its first id.
    std::uint32_t intern(std::string_view name) {
        auto it = f_.name_ids_.find(name);
        if (it != f_.name_ids_.end()) return it->second;
        f_.names_.emplace_back(name);
        auto id = std::uint32_t(f_.names_.size() - 1);
        f_.name_ids_.emplace(std::string_view(f_.names_.back()), id);
        return id;
    }

    // Appends a kept text to the arena; returns its offset and sets its length.
    std::uint64_t keep_text(std::string_view raw, bool undouble_quotes, bool upper, std::uint32_t& len) {
        // ASCII text is copied straight or byte by byte; other text is first made valid UTF-8 by
        // utf8_lossy. Doubled quotes become one, so it''s is kept as it's, enumeration names are
        // upper-cased, and the length is capped at UINT32_MAX.
        std::uint64_t off = f_.texts_.size();
        if (is_ascii(raw)) {
            if (!undouble_quotes && !upper) {
                f_.texts_.append(raw);
            } else {
                for (std::size_t i = 0; i < raw.size(); ++i) {
                    char ch = raw[i];
                    if (undouble_quotes && ch == '\'' && i + 1 < raw.size() && raw[i + 1] == '\'') ++i;
                    f_.texts_.push_back(upper ? ascii_upper(ch) : ch);
                }
            }
        } else {
            std::string t = utf8_lossy(raw);
            if (undouble_quotes) {
                std::string u;
                for (std::size_t i = 0; i < t.size(); ++i) {
                    u.push_back(t[i]);
                    if (t[i] == '\'' && i + 1 < t.size() && t[i + 1] == '\'') ++i;
                }
                t.swap(u);
            }
            if (upper)
                for (char& ch : t)
                    ch = ascii_upper(ch);
            f_.texts_.append(t);
        }
        len = std::uint32_t(std::min<std::uint64_t>(f_.texts_.size() - off, UINT32_MAX));
        return off;
    }

    // Moves scratch[mark..] into the parameter array; returns the index of the first.
    std::uint64_t commit(std::size_t mark) {
        // Nested lists are parsed recursively, so a list's elements sit on the scratch stack above
        // its mark and move to params_ together when it closes, which keeps them contiguous there;
        // an inner list's elements were committed earlier and its Param only points at them.
        std::uint64_t first = f_.params_.size();
        f_.params_.insert(f_.params_.end(), scratch_.begin() + std::ptrdiff_t(mark), scratch_.end());
        scratch_.resize(mark);
        return first;
    }

    // Reads a parenthesised list; its elements end up committed. Returns (first, count).
    bool parse_params(unsigned depth, std::uint64_t& first, std::uint32_t& count) {
        // Nesting deeper than kMaxParamDepth fails, which bounds the recursion through parse_one.
        if (depth > kMaxParamDepth) return false;
        skip_blanks_and_comments(c_);
        if (c_.at_end() || *c_.p != '(') return false;
        ++c_.p;
        const std::size_t mark = scratch_.size();
        skip_blanks_and_comments(c_);
        if (!c_.at_end() && *c_.p == ')') {
            ++c_.p;
            // An empty list () has count 0 at the current end of params_.
            first = f_.params_.size();
            count = 0;
            return true;
        }
        for (;;) {
            skip_blanks_and_comments(c_);
            if (!parse_one(depth)) {
                // On any error the elements pushed for this list are dropped from the scratch
                // stack.
                scratch_.resize(mark);
                return false;
            }
            skip_blanks_and_comments(c_);
            if (c_.at_end()) {
                scratch_.resize(mark);
                return false;
            }
            if (*c_.p == ',') {
                ++c_.p;
                continue;
            }
            if (*c_.p == ')') {
                ++c_.p;
                break;
            }
            scratch_.resize(mark);
            return false;
        }
        count = std::uint32_t(scratch_.size() - mark);
        first = commit(mark);
        return true;
    }

    bool parse_one(unsigned depth) {
        // Dispatches on the first character; whatever it reads is pushed to the scratch stack of
        // the enclosing list.
        if (c_.at_end()) return false;
        Param p;
        const char ch = *c_.p;
        if (ch == '\'') {
            const char* s = ++c_.p;
            // A quoted string ends at a single quote; '' inside it is kept for keep_text to
            // undouble, and a missing end fails.
            for (;;) {
                if (c_.at_end()) return false;
                if (*c_.p == '\'') {
                    if (c_.p + 1 < c_.end && c_.p[1] == '\'') {
                        c_.p += 2;
                        continue;
                    }
                    break;
                }
                ++c_.p;
            }
            p.kind = ParamKind::String;
            p.text = keep_text({s, std::size_t(c_.p - s)}, true, false, p.a);
            ++c_.p;
        } else if (ch == '"' || ch == '.') {
            // Double-quoted strings and .ENUM. values end at the next same delimiter, with no
            // escapes; enumeration names are upper-cased, so .t. reads as T.
            const char* s = ++c_.p;
            while (!c_.at_end() && *c_.p != ch)
                ++c_.p;
            if (c_.at_end()) return false;
            p.kind = ch == '"' ? ParamKind::String : ParamKind::Enum;
            p.text = keep_text({s, std::size_t(c_.p - s)}, false, ch == '.', p.a);
            ++c_.p;
        } else if (ch == '#') {
            ++c_.p;
            auto n = read_entity_number(c_);
            if (!n) return false;
            p.kind = ParamKind::Ref;
            p.ref = *n;
        } else if (ch == '$') {
            ++c_.p;
            p.kind = ParamKind::Unset;
        } else if (ch == '*') {
            ++c_.p;
            p.kind = ParamKind::Derived;
        } else if (ch == '(') {
            std::uint64_t first = 0;
            std::uint32_t count = 0;
            if (!parse_params(depth + 1, first, count)) return false;
            p.kind = ParamKind::List;
            p.first = first;
            p.a = count;
        } else if (ch == '+' || ch == '-' || is_digit(ch)) {
            const char* s = c_.p;
            // A run of digits and signs is an integer, and any '.', 'E' or 'e' makes it a real: 12
            // is an integer, 1.5E3 a real, and 9223372036854775808, too large for int64, is read
            // as a real.
            bool real = false;
            while (!c_.at_end()) {
                char d = *c_.p;
                if (is_digit(d) || d == '+' || d == '-') {
                } else if (d == '.' || d == 'E' || d == 'e') {
                    real = true;
                } else {
                    break;
                }
                ++c_.p;
            }
            std::string_view run(s, std::size_t(c_.p - s));
            if (real) {
                if (!parse_real_text(run, p.real)) return false;
                p.kind = ParamKind::Real;
            } else if (parse_integer_text(run, p.integer)) {
                p.kind = ParamKind::Integer;
            } else {
                double v = 0;
                if (!parse_real_text(run, v)) return false;
                p.kind = ParamKind::Real;
                p.real = v;
            }
        } else if (is_alpha(ch)) {
            read_keyword(c_, word_);
            std::uint32_t name = intern(word_);
            skip_blanks_and_comments(c_);
            std::uint64_t first = 0;
            std::uint32_t count = 0;
            if (!parse_params(depth + 1, first, count)) return false;
            p.kind = ParamKind::Typed;
            p.a = name;
            // A typed value always has one inner parameter: a single argument is used directly,
            // several are wrapped in a List appended to params_.
            if (count == 1) {
                p.first = first;
            } else {
                Param list;
                list.kind = ParamKind::List;
                list.first = first;
                list.a = count;
                p.first = f_.params_.size();
                f_.params_.push_back(list);
            }
        } else {
            return false;
        }
        scratch_.push_back(p);
        return true;
    }

    // One instance at the cursor ('#'); false when it does not parse (the arrays are rolled back).
    bool parse_entity() {
        // The ends of the three arrays are marked so a failed instance leaves nothing behind.
        const std::size_t params_mark = f_.params_.size();
        const std::size_t parts_mark = f_.parts_.size();
        const std::size_t text_mark = f_.texts_.size();
        auto fail = [&] {
            f_.params_.resize(params_mark);
            f_.parts_.resize(parts_mark);
            f_.texts_.resize(text_mark);
            scratch_.clear();
            return false;
        };
        skip_blanks_and_comments(c_);
        if (c_.at_end() || *c_.p != '#') return fail();
        ++c_.p;
        auto number = read_entity_number(c_);
        if (!number) return fail();
        skip_blanks_and_comments(c_);
        if (c_.at_end() || *c_.p != '=') return fail();
        ++c_.p;
        skip_blanks_and_comments(c_);
        if (c_.at_end()) return fail();
        EntityInstance inst;
        inst.number = *number;
        inst.first_part = std::uint32_t(f_.parts_.size());
        // A complex instance, #n = (A(...) B(...));, has several typed parts in a row and a simple
        // one has one; either way its parts sit together from first_part.
        if (*c_.p == '(') {
            ++c_.p;
            inst.complex = true;
            for (;;) {
                skip_blanks_and_comments(c_);
                if (c_.at_end()) return fail();
                if (*c_.p == ')') {
                    ++c_.p;
                    break;
                }
                read_keyword(c_, word_);
                if (word_.empty()) return fail();
                EntityPart part;
                part.type = intern(word_);
                skip_blanks_and_comments(c_);
                if (!parse_params(0, part.first, part.count)) return fail();
                f_.parts_.push_back(part);
            }
        } else {
            read_keyword(c_, word_);
            if (word_.empty()) return fail();
            EntityPart part;
            part.type = intern(word_);
            skip_blanks_and_comments(c_);
            if (!parse_params(0, part.first, part.count)) return fail();
            f_.parts_.push_back(part);
        }
        skip_blanks_and_comments(c_);
        if (c_.at_end() || *c_.p != ';') return fail();
        ++c_.p;
        inst.part_count = std::uint32_t(f_.parts_.size() - inst.first_part);
        // Parts were pushed as they were read, so part_count is what was added since first_part.
        f_.instances_.push_back(inst);
        return true;
    }

    std::string word_;

private:
    ExchangeFile& f_;
    Cursor c_;
    std::vector<Param> scratch_;
};

bool has_step_header(std::string_view bytes) {
    // The header must be the first text after blanks and comments, matched ignoring case.
    Cursor c{bytes.data(), bytes.data() + bytes.size()};
    skip_blanks_and_comments(c);
    static constexpr std::string_view kHeader = "ISO-10303-21;";
    if (std::size_t(c.end - c.p) < kHeader.size()) return false;
    return eq_ignore_case({c.p, kHeader.size()}, kHeader);
}

Result<std::unique_ptr<ExchangeFile>, StepError>
parse_exchange_file(std::string_view bytes, const FractionSink& progress, const StopToken& stop) {
    if (!has_step_header(bytes)) return err(StepError::NotStep);
    auto file = std::make_unique<ExchangeFile>();
    // Rough sizes from typical files keep the arrays from regrowing many times.
    file->params_.reserve(bytes.size() / 12);
    file->instances_.reserve(bytes.size() / 64);
    file->parts_.reserve(bytes.size() / 64);
    Parser parser(*file, bytes);
    Cursor& c = parser.cursor();
    bool in_header = false, in_data = false;
    std::size_t next_report = 1u << 20;
    const char* begin = bytes.data();
    // A length of 1 for empty input keeps the fraction from dividing by zero.
    const double length = bytes.empty() ? 1.0 : double(bytes.size());
    std::string& word = parser.word_;
    for (;;) {
        skip_blanks_and_comments(c);
        if (c.at_end()) break;
        const char ch = *c.p;
        if (ch == '#') {
            // Instances are parsed only inside the DATA section; elsewhere they are skipped.
            if (!in_data) {
                skip_statement(c);
            } else {
                const char* start = c.p;
                if (!parser.parse_entity()) {
                    // A failed instance is counted, the cursor goes back to its start and the
                    // statement is skipped as text, so one bad instance does not stop the reading.
                    ++file->unreadable;
                    c.p = start;
                    skip_statement(c);
                } else if (file->instances_.size() > kMaxEntities) {
                    return err(StepError::TooManyEntities);
                }
            }
        } else if (is_alpha(ch)) {
            read_keyword(c, word);
            // read_keyword takes '-' and digits as part of a word, so END-ISO-10303-21 is a
            // different word and only a bare END stops here.
            if (word == "END") break;
            if (word.size() == 6 && word == "HEADER") {
                in_header = true;
            } else if (word.size() == 4 && word == "DATA") {
                in_data = true;
                in_header = false;
            } else if (word.size() == 6 && word == "ENDSEC") {
                in_header = in_data = false;
            } else if (word.size() == 11 && word == "FILE_SCHEMA" && in_header) {
                skip_blanks_and_comments(c);
                std::uint64_t first = 0;
                std::uint32_t count = 0;
                if (parser.parse_params(0, first, count) && count > 0) {
                    const Param& head = file->params_[first];
                    if (head.kind == ParamKind::List)
                        file->schema_names = collect_strings(*file, file->list(head));
                }
            }
            // Every keyword statement is then skipped to its ';', whatever was read of it.
            skip_statement(c);
        } else {
            skip_statement(c);
        }
        const std::size_t pos = std::size_t(c.p - begin);
        // About every MiB of input, cancellation is checked and the fraction read is reported.
        if (pos >= next_report) {
            next_report = pos + (1u << 20);
            if (stop.stop_requested()) return err(StepError::Cancelled);
            if (progress) progress(float(double(pos) / length));
        }
    }
    file->finish_index();
    // Counted again on the distinct numbers, after duplicates were merged.
    if (file->ascending_numbers().size() > kMaxEntities) return err(StepError::TooManyEntities);
    return file;
}

} // namespace tarvek::step
