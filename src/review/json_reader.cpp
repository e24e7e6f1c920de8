/*
 * A strict pull parser over a borrowed string view that keeps only a byte position, a nesting
 * depth and one first-member flag. Scalar readers consume one token each. Containers are walked by
 * calling begin_object/next_key or begin_array/next_element in turn, and skip_value and read_any
 * recurse through that same walk. Every failure becomes a JsonError whose line and column are
 * counted from the position where the reader stopped; error paths often step one past the
 * offending character so the column names it. The typed helpers, read_record and missing_field
 * build on this to map an object or positional array onto a fixed key list through a 64-bit mask.
 */
#include "review/json_reader.h"

#include <cmath>
#include <fast_float/fast_float.h>
#include <fmt/format.h>
#include <limits>

#include "base/text.h"

namespace tarvek::review {

std::string JsonError::text() const {
    return fmt::format("{} at line {} column {}", message, line, column);
}

// [SECTION] Positions and white space

JsonError JsonReader::error_at(std::string message, std::size_t offset) const {
    // Line and column of the last character read (column 0 before the first one of a line).
    JsonError e;
    e.message = std::move(message);
    const std::size_t end = std::min(offset, text_.size());
    std::size_t line_start = 0;
    std::uint64_t line = 1;
    for (std::size_t i = 0; i < end; ++i)
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    e.line = line;
    e.column = end - line_start;
    return e;
}

JsonError JsonReader::error(std::string message) const {
    return error_at(std::move(message), pos_);
}

// Only the four JSON white space bytes are skipped; any other byte, including a form feed, stops
// the scan.
void JsonReader::skip_ws() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

// Returns 0 both at the end of the text and at a NUL byte inside it, so callers that must tell
// these apart also compare pos_ with the size.
char JsonReader::peek() {
    skip_ws();
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

JsonResult<void> JsonReader::finish() {
    // The pos_ test catches a NUL byte, which peek reports as 0 like the end of text; stepping
    // past the first extra byte puts the column on it.
    if (peek() != '\0' || pos_ < text_.size()) {
        ++pos_;
        return err(error("trailing characters"));
    }
    return {};
}

// [SECTION] Scalars

JsonResult<void> JsonReader::expect_literal(std::string_view word) {
    // Compares byte by byte: a mismatch steps past the wrong byte before failing, while running
    // out of text fails without moving.
    for (char c : word) {
        if (pos_ >= text_.size()) return err(error("EOF while parsing a value"));
        if (text_[pos_] != c) {
            ++pos_;
            return err(error("expected ident"));
        }
        ++pos_;
    }
    return {};
}

// The peeked letter picks which literal must follow; any other character becomes a type error that
// also consumes the value found.
JsonResult<bool> JsonReader::read_bool() {
    const char c = peek();
    if (c == 't') {
        if (auto r = expect_literal("true"); !r) return err(r.error());
        return true;
    }
    if (c == 'f') {
        if (auto r = expect_literal("false"); !r) return err(r.error());
        return false;
    }
    return err(invalid_type("a boolean"));
}

JsonResult<void> JsonReader::read_null() {
    if (peek() != 'n') return err(invalid_type("unit"));
    return expect_literal("null");
}

namespace {

// Gives -1 for any byte that is not a hex digit, which read_hex4 turns into "invalid escape".
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Expects the opening quote next (after white space) and returns the decoded text with the closing
// quote consumed.
JsonResult<std::string> JsonReader::read_string() {
    if (peek() != '"') return err(invalid_type("a string"));
    ++pos_;
    std::string out;
    // Folds four hex digits into one value, most significant first; "00e9" gives 0*16+0, then 14,
    // then 14*16+9 = 233.
    auto read_hex4 = [&]() -> JsonResult<std::uint32_t> {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            if (pos_ >= text_.size()) return err(error("EOF while parsing a string"));
            const int h = hex_value(text_[pos_++]);
            if (h < 0) return err(error("invalid escape"));
            v = v * 16 + std::uint32_t(h);
        }
        return v;
    };
    for (;;) {
        // Copy the plain run up to the next quote, backslash or control character in one go.
        std::size_t run = pos_;
        while (run < text_.size()) {
            const auto b = static_cast<unsigned char>(text_[run]);
            // The byte is compared as unsigned so UTF-8 bytes 0x80 and above pass the `< 0x20`
            // test. A run stops only at ASCII bytes, which cannot fall inside a multibyte
            // sequence, so checking each run alone never splits a valid character.
            if (b == '"' || b == '\\' || b < 0x20) break;
            ++run;
        }
        if (run > pos_) {
            const std::string_view plain = text_.substr(pos_, run - pos_);
            if (!is_valid_utf8(plain)) {
                // Find the bad sequence for the position.
                std::size_t i = 0;
                // Keeps the offset of the first character flagged invalid; moving one past it
                // makes the reported column point at that byte.
                for (const Utf8Char c : utf8_chars(plain)) {
                    i = c.pos;
                    if (!c.valid) break;
                }
                pos_ += i + 1;
                return err(error("invalid unicode code point"));
            }
            out.append(plain);
            pos_ = run;
        }
        if (pos_ >= text_.size()) return err(error("EOF while parsing a string"));
        const char c = text_[pos_++];
        if (c == '"') return out;
        // The run stopped here, so a byte that is neither a quote nor a backslash must be below
        // 0x20.
        if (c != '\\') return err(error("control character (\\u0000-\\u001F) found while parsing a string"));
        if (pos_ >= text_.size()) return err(error("EOF while parsing a string"));
        const char e = text_[pos_++];
        switch (e) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            auto hi = read_hex4();
            if (!hi) return err(hi.error());
            std::uint32_t cp = *hi;
            // A low surrogate that no high surrogate precedes is refused.
            if (cp >= 0xDC00 && cp <= 0xDFFF) return err(error("lone leading surrogate in hex escape"));
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                    pos_ = std::min(pos_ + 1, text_.size());
                    return err(error("unexpected end of hex escape"));
                }
                pos_ += 2;
                auto lo = read_hex4();
                if (!lo) return err(lo.error());
                if (*lo < 0xDC00 || *lo > 0xDFFF) return err(error("lone leading surrogate in hex escape"));
                cp = 0x10000 + ((cp - 0xD800) << 10) + (*lo - 0xDC00);
            }
            append_utf8(out, char32_t(cp));
            break;
        }
        default:
            return err(error("invalid escape"));
        }
    }
}

// Checks the JSON number grammar by hand (optional minus, no leading zero before more digits, a
// fraction and an exponent each needing a digit). It then converts the accepted span, leaving pos_
// just after it.
JsonResult<JsonNumber> JsonReader::read_number() {
    const char first = peek();
    if (first != '-' && !(first >= '0' && first <= '9')) return err(invalid_type("a number"));
    const std::size_t start = pos_;
    auto digit = [&](std::size_t i) { return i < text_.size() && text_[i] >= '0' && text_[i] <= '9'; };
    std::size_t i = pos_;
    const bool negative = text_[i] == '-';
    if (negative) ++i;
    if (!digit(i)) {
        // A lone "-" or a minus followed by a non-digit fails here; the message depends on whether
        // the text ended.
        pos_ = std::min(i + 1, text_.size());
        return err(error(i >= text_.size() ? "EOF while parsing a value" : "invalid number"));
    }
    // "0" may only stand alone before a fraction or exponent; "01" fails with the position just
    // past the second digit.
    if (text_[i] == '0') {
        ++i;
        if (digit(i)) {
            pos_ = i + 1;
            return err(error("invalid number"));
        }
    } else {
        while (digit(i))
            ++i;
    }
    bool is_float = false;
    if (i < text_.size() && text_[i] == '.') {
        is_float = true;
        ++i;
        if (!digit(i)) {
            pos_ = std::min(i + 1, text_.size());
            return err(error(i >= text_.size() ? "EOF while parsing a value" : "invalid number"));
        }
        while (digit(i))
            ++i;
    }
    if (i < text_.size() && (text_[i] == 'e' || text_[i] == 'E')) {
        is_float = true;
        ++i;
        if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) ++i;
        if (!digit(i)) {
            pos_ = std::min(i + 1, text_.size());
            return err(error(i >= text_.size() ? "EOF while parsing a value" : "invalid number"));
        }
        while (digit(i))
            ++i;
    }
    pos_ = i;
    const std::string_view t = text_.substr(start, i - start);
    JsonNumber n;
    if (!is_float) {
        // Integers that fit 64 bits stay integers; larger ones become floating point.
        if (const auto digits = parse_decimal(t.substr(negative ? 1 : 0))) {
            const std::uint64_t mag = *digits;
            if (!negative) {
                n.kind = JsonNumber::Kind::Unsigned;
                n.u = mag;
                return n;
            }
            // The magnitude 2^63 is still allowed, because 0 - mag wraps so "-9223372036854775808"
            // becomes INT64_MIN. "-0" is kept as Unsigned 0, so Negative always means below zero.
            if (mag <= std::uint64_t(INT64_MAX) + 1) {
                n.kind = mag == 0 ? JsonNumber::Kind::Unsigned : JsonNumber::Kind::Negative;
                n.i = mag == 0 ? 0 : std::int64_t(0 - mag);
                return n;
            }
        }
    }
    // Fractions, exponents and integers not returned above all come here; a parse error or a
    // non-finite result such as "1e400" fails as out of range.
    double v = 0.0;
    auto res = fast_float::from_chars(t.data(), t.data() + t.size(), v);
    if (res.ec != std::errc() || !std::isfinite(v)) return err(error("number out of range"));
    n.kind = JsonNumber::Kind::Float;
    n.f = v;
    return n;
}

// [SECTION] Containers

JsonResult<void> JsonReader::enter() {
    // Each container entered adds one level, and next_key/next_element remove it when they consume
    // the closing bracket. Level 129 fails.
    if (++depth_ > kMaxDepth) return err(error("recursion limit exceeded"));
    return {};
}

JsonResult<void> JsonReader::begin_object() {
    if (peek() != '{') return err(invalid_type("a map"));
    // The opening brace is consumed before the depth check, so the limit error points just after
    // it.
    ++pos_;
    if (auto r = enter(); !r) return r;
    first_ = true;
    return {};
}

JsonResult<std::optional<std::string>> JsonReader::next_key() {
    char c = peek();
    if (c == '\0') return err(error("EOF while parsing an object"));
    if (c == '}') {
        ++pos_;
        --depth_;
        // Setting first_ to false after a nested container closes makes the enclosing container
        // demand a comma next. This is why a single flag serves every level without a stack.
        first_ = false;
        return std::optional<std::string>();
    }
    // After the first member, a comma is required. A comma followed straight by the closing brace
    // is reported as a trailing comma.
    if (!first_) {
        if (c != ',') {
            ++pos_;
            return err(error("expected `,` or `}`"));
        }
        ++pos_;
        c = peek();
        if (c == '}') {
            ++pos_;
            return err(error("trailing comma"));
        }
        if (c == '\0') return err(error("EOF while parsing an object"));
    }
    // first_ is cleared before the value is read, so a scalar value leaves the container expecting
    // a comma.
    first_ = false;
    if (c != '"') {
        ++pos_;
        return err(error("key must be a string"));
    }
    auto key = read_string();
    if (!key) return err(key.error());
    c = peek();
    if (c == '\0') return err(error("EOF while parsing an object"));
    if (c != ':') {
        ++pos_;
        return err(error("expected `:`"));
    }
    ++pos_;
    // On success the reader stands just past the colon, and the caller must read or skip exactly
    // one value before asking again.
    return std::optional<std::string>(std::move(key).value());
}

JsonResult<void> JsonReader::begin_array() {
    if (peek() != '[') return err(invalid_type("a sequence"));
    ++pos_;
    if (auto r = enter(); !r) return r;
    first_ = true;
    return {};
}

// Follows the same comma and trailing-comma rules as next_key, but without keys.
JsonResult<bool> JsonReader::next_element() {
    char c = peek();
    if (c == '\0') return err(error("EOF while parsing a list"));
    if (c == ']') {
        ++pos_;
        --depth_;
        first_ = false;
        return false;
    }
    if (!first_) {
        if (c != ',') {
            ++pos_;
            return err(error("expected `,` or `]`"));
        }
        ++pos_;
        c = peek();
        if (c == ']') {
            ++pos_;
            return err(error("trailing comma"));
        }
        if (c == '\0') return err(error("EOF while parsing a list"));
    }
    first_ = false;
    return true;
}

// Validates and discards one value by the same rules as reading it. Containers recurse through
// begin/next, so the depth limit also bounds this recursion.
JsonResult<void> JsonReader::skip_value() {
    const char c = peek();
    switch (c) {
    case '\0':
        return err(error("EOF while parsing a value"));
    case '"': {
        auto s = read_string();
        if (!s) return err(s.error());
        return {};
    }
    case 't':
        return expect_literal("true");
    case 'f':
        return expect_literal("false");
    case 'n':
        return expect_literal("null");
    case '{': {
        if (auto r = begin_object(); !r) return r;
        for (;;) {
            auto k = next_key();
            if (!k) return err(k.error());
            if (!*k) return {};
            if (auto r = skip_value(); !r) return r;
        }
    }
    case '[': {
        if (auto r = begin_array(); !r) return r;
        for (;;) {
            auto more = next_element();
            if (!more) return err(more.error());
            if (!*more) return {};
            if (auto r = skip_value(); !r) return r;
        }
    }
    default:
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto n = read_number();
            if (!n) return err(n.error());
            return {};
        }
        ++pos_;
        return err(error("expected value"));
    }
}

JsonResult<nlohmann::json> JsonReader::read_any() {
    const char c = peek();
    switch (c) {
    case '\0':
        return err(error("EOF while parsing a value"));
    case '"': {
        auto s = read_string();
        if (!s) return err(s.error());
        return nlohmann::json(std::move(s).value());
    }
    case 't':
    case 'f': {
        auto b = read_bool();
        if (!b) return err(b.error());
        return nlohmann::json(*b);
    }
    case 'n': {
        if (auto r = expect_literal("null"); !r) return err(r.error());
        return nlohmann::json(nullptr);
    }
    case '{': {
        if (auto r = begin_object(); !r) return err(r.error());
        nlohmann::json obj = nlohmann::json::object();
        for (;;) {
            auto k = next_key();
            if (!k) return err(k.error());
            if (!*k) return obj;
            auto v = read_any();
            if (!v) return err(v.error());
            // Assigning by key means a repeated key overwrites the earlier value.
            obj[**k] = std::move(v).value();
        }
    }
    case '[': {
        if (auto r = begin_array(); !r) return err(r.error());
        nlohmann::json arr = nlohmann::json::array();
        for (;;) {
            auto more = next_element();
            if (!more) return err(more.error());
            if (!*more) return arr;
            auto v = read_any();
            if (!v) return err(v.error());
            arr.push_back(std::move(v).value());
        }
    }
    default: {
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto n = read_number();
            if (!n) return err(n.error());
            switch (n->kind) {
            case JsonNumber::Kind::Unsigned:
                return nlohmann::json(n->u);
            case JsonNumber::Kind::Negative:
                return nlohmann::json(n->i);
            case JsonNumber::Kind::Float:
                return nlohmann::json(n->f);
            }
        }
        ++pos_;
        return err(error("expected value"));
    }
    }
}

namespace {

// Appends ".0" when the number text has no '.', so a float read as 2 is shown as "2.0" and differs
// from the integer `2`.
std::string float_text(double f) {
    std::string s = number_text(f);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

} // namespace

// Reads the value actually present to describe it, then reports the error at the position after
// it. A syntax error met while reading it replaces the type error.
JsonError JsonReader::invalid_type(std::string_view expected) {
    const char c = peek();
    const std::size_t at = pos_;
    std::string found;
    switch (c) {
    case '\0':
        return error("EOF while parsing a value");
    case '"': {
        auto s = read_string();
        if (!s) return s.error();
        found = fmt::format(
            "string {}", nlohmann::json(*s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        break;
    }
    case 't':
    case 'f': {
        auto b = read_bool();
        if (!b) return b.error();
        found = *b ? "boolean `true`" : "boolean `false`";
        break;
    }
    case 'n': {
        if (auto r = expect_literal("null"); !r) return r.error();
        found = "null";
        break;
    }
    case '[':
        ++pos_;
        found = "sequence";
        break;
    case '{':
        ++pos_;
        found = "map";
        break;
    default: {
        if (c == '-' || (c >= '0' && c <= '9')) {
            auto n = read_number();
            if (!n) return n.error();
            if (n->kind == JsonNumber::Kind::Unsigned)
                found = fmt::format("integer `{}`", n->u);
            else if (n->kind == JsonNumber::Kind::Negative)
                found = fmt::format("integer `{}`", n->i);
            else
                found = fmt::format("floating point `{}`", float_text(n->f));
            break;
        }
        // The unknown byte is stepped over so the column names it.
        pos_ = at + 1;
        return error("expected value");
    }
    }
    return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

// [SECTION] Typed values

JsonResult<std::string> read_string_value(JsonReader& r) {
    if (r.peek() != '"') return err(r.invalid_type("a string"));
    return r.read_string();
}

namespace {

bool is_number_start(char c) {
    return c == '-' || (c >= '0' && c <= '9');
}

// An integer of the range [lo, hi] (hi for unsigned values), named `name` in errors.
template <class T> JsonResult<T> read_integer(JsonReader& r, std::string_view name) {
    // Unsigned values above the type's maximum, and negative values for unsigned types, fail as
    // "invalid value"; reading 4294967296 as u32 reports "integer `4294967296`, expected u32".
    if (!is_number_start(r.peek())) return err(r.invalid_type(name));
    const std::size_t at = r.offset();
    auto n = r.read_number();
    if (!n) return err(n.error());
    auto invalid = [&](std::string value) {
        return err(r.error(fmt::format("invalid value: integer `{}`, expected {}", value, name)));
    };
    switch (n->kind) {
    case JsonNumber::Kind::Unsigned:
        if (n->u > std::uint64_t(std::numeric_limits<T>::max())) return invalid(std::to_string(n->u));
        return T(n->u);
    case JsonNumber::Kind::Negative:
        if constexpr (std::is_unsigned_v<T>) {
            return invalid(std::to_string(n->i));
        } else {
            // Of the types this file instantiates, int64 is the only signed one, and it holds
            // every Negative value.
            return T(n->i);
        }
    case JsonNumber::Kind::Float:
        // A float is read again from its start by invalid_type, so the message reads "invalid
        // type: floating point `1.5`, expected u64".
        r.rewind(at);
        return err(r.invalid_type(name));
    }
    return T{};
}

} // namespace

JsonResult<std::uint32_t> read_u32(JsonReader& r) {
    return read_integer<std::uint32_t>(r, "u32");
}
JsonResult<std::uint64_t> read_u64(JsonReader& r) {
    return read_integer<std::uint64_t>(r, "u64");
}
JsonResult<std::int64_t> read_i64(JsonReader& r) {
    return read_integer<std::int64_t>(r, "i64");
}

// Integers are converted to double, so values above 2^53 may round.
JsonResult<double> read_f64(JsonReader& r) {
    if (!is_number_start(r.peek())) return err(r.invalid_type("f64"));
    auto n = r.read_number();
    if (!n) return err(n.error());
    switch (n->kind) {
    case JsonNumber::Kind::Unsigned:
        return double(n->u);
    case JsonNumber::Kind::Negative:
        return double(n->i);
    case JsonNumber::Kind::Float:
        return n->f;
    }
    return 0.0;
}

JsonResult<bool> take_null(JsonReader& r) {
    // A value that does not start with 'n' is not consumed, though white space before it has been
    // skipped.
    if (r.peek() != 'n') return false;
    if (auto n = r.read_null(); !n) return err(n.error());
    return true;
}

// [SECTION] Records

JsonResult<RecordRead> read_record(JsonReader& r, const RecordSpec& spec,
                                   const std::function<JsonResult<void>(std::size_t)>& field) {
    RecordRead read;
    const char c = r.peek();
    // The array form hands element k to field(k), in key order. An element beyond the last key
    // fails at that element with "trailing characters".
    if (c == '[') {
        read.positional = true;
        if (auto b = r.begin_array(); !b) return err(b.error());
        for (;;) {
            auto more = r.next_element();
            if (!more) return err(more.error());
            if (!*more) break;
            if (read.length >= spec.keys.size()) return err(r.error("trailing characters"));
            if (auto f = field(read.length); !f) return err(f.error());
            read.seen |= std::uint64_t(1) << read.length;
            ++read.length;
        }
        return read;
    }
    if (c != '{') return err(r.invalid_type(spec.name));
    if (auto b = r.begin_object(); !b) return err(b.error());
    for (;;) {
        auto key = r.next_key();
        if (!key) return err(key.error());
        if (!*key) break;
        std::size_t i = 0;
        // Keys are matched by a linear scan, and names not in spec.keys are skipped with all their
        // nested content.
        while (i < spec.keys.size() && spec.keys[i] != **key)
            ++i;
        if (i == spec.keys.size()) {
            if (auto s = r.skip_value(); !s) return err(s.error());
            continue;
        }
        // A repeated key fails before field runs again, so field is called at most once per key
        // index.
        if (read.seen & (std::uint64_t(1) << i))
            return err(r.error(fmt::format("duplicate field `{}`", **key)));
        read.seen |= std::uint64_t(1) << i;
        if (auto f = field(i); !f) return err(f.error());
    }
    return read;
}

// Checks the required indexes in the order given and reports only the first one not seen. For a
// positional record, a gap always means the array was short, so the error gives its length instead
// of the key: four elements against a spec of 11 keys with index 5 required gives "invalid length
// 4, expected … with 11 elements".
std::optional<JsonError> missing_field(const JsonReader& r, const RecordSpec& spec, const RecordRead& read,
                                       std::initializer_list<std::size_t> required) {
    for (std::size_t i : required) {
        if (read.seen & (std::uint64_t(1) << i)) continue;
        if (read.positional)
            return r.error(fmt::format("invalid length {}, expected {} with {} elements", read.length,
                                       spec.name, spec.keys.size()));
        return r.error(fmt::format("missing field `{}`", spec.keys[i]));
    }
    return std::nullopt;
}

} // namespace tarvek::review
