/*
 * Parses standard symbol names such as r10 or rect20x30xr5. A prefix table maps the leading
 * letters to a SymbolKind, and the rest is split on 'x' into tokens held in a fixed buffer. A
 * Parser then checks the token count and form that kind allows, copies the numbers into a
 * StandardSymbol and applies value checks. A name with no known prefix gives a default-constructed
 * ParsedSymbolName, and a failure gives an Invalid result whose message starts with the name. The
 * same file exposes the prefix lookup, tokenizing, corner digit, spoke limit and outdated rc_ths
 * helpers.
 */
#include "odb/symbol/symbol.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "odb/text/numbers.h"

namespace tarvek::odb {

// [SECTION] Prefix table

namespace {

// One row of the matching table: the lowercase prefix and the kind it selects.
struct PrefixRow {
    std::string_view prefix;
    SymbolKind kind;
};

// Longest first, so that donut_rc is tried before donut_r and s_ths before s.
constexpr std::array<PrefixRow, kSymbolKindCount> kPrefixes{{
    {"oblong_ths", SymbolKind::OblongThs},
    {"radhplate", SymbolKind::Radhplate},
    {"donut_sr", SymbolKind::DonutSr},
    {"donut_rc", SymbolKind::DonutRc},
    {"donut_s", SymbolKind::DonutS},
    {"donut_r", SymbolKind::DonutR},
    {"donut_o", SymbolKind::DonutO},
    {"rhplate", SymbolKind::Rhplate},
    {"fhplate", SymbolKind::Fhplate},
    {"dogbone", SymbolKind::Dogbone},
    {"sr_ths", SymbolKind::SrThs},
    {"rc_ths", SymbolKind::RcThs},
    {"rc_tho", SymbolKind::RcTho},
    {"hplate", SymbolKind::Hplate},
    {"dshape", SymbolKind::Dshape},
    {"oval_h", SymbolKind::OvalH},
    {"s_ths", SymbolKind::SThs},
    {"s_tho", SymbolKind::STho},
    {"s_thr", SymbolKind::SThr},
    {"o_ths", SymbolKind::OThs},
    {"hex_l", SymbolKind::HexL},
    {"hex_s", SymbolKind::HexS},
    {"moire", SymbolKind::Moire},
    {"cross", SymbolKind::Cross},
    {"dpack", SymbolKind::Dpack},
    {"rect", SymbolKind::Rect},
    {"oval", SymbolKind::Oval},
    {"hole", SymbolKind::Hole},
    {"null", SymbolKind::Null},
    {"oct", SymbolKind::Oct},
    {"thr", SymbolKind::Thr},
    {"ths", SymbolKind::Ths},
    {"tri", SymbolKind::Tri},
    {"bfr", SymbolKind::Bfr},
    {"bfs", SymbolKind::Bfs},
    {"di", SymbolKind::Di},
    {"el", SymbolKind::El},
    {"r", SymbolKind::R},
    {"s", SymbolKind::S},
}};

// This table is indexed by the numeric value of SymbolKind, so its order must follow the enum.
// prefix_tables_agree checks it against kPrefixes.
constexpr std::array<std::string_view, kSymbolKindCount> kKindPrefix{
    "r",        "s",        "rect",       "oval",   "di",      "oct",     "donut_r",   "donut_s",
    "donut_sr", "donut_rc", "donut_o",    "hex_l",  "hex_s",   "bfr",     "bfs",       "tri",
    "oval_h",   "thr",      "ths",        "s_ths",  "s_tho",   "s_thr",   "sr_ths",    "rc_ths",
    "rc_tho",   "o_ths",    "oblong_ths", "hplate", "rhplate", "fhplate", "radhplate", "dshape",
    "cross",    "dogbone",  "dpack",      "el",     "moire",   "hole",    "null",
};

// Every kind has one row, and no prefix can hide a longer one behind it.
constexpr bool prefix_tables_agree() {
    // The first loop makes every row agree with the by-kind table. The second forbids a longer
    // prefix after a shorter one and forbids any kind appearing twice. With kSymbolKindCount rows,
    // this means each kind appears exactly once.
    for (const auto& row : kPrefixes)
        if (kKindPrefix[static_cast<std::size_t>(row.kind)] != row.prefix) return false;
    for (std::size_t i = 1; i < kPrefixes.size(); ++i) {
        if (kPrefixes[i].prefix.size() > kPrefixes[i - 1].prefix.size()) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (kPrefixes[i].kind == kPrefixes[j].kind) return false;
    }
    return true;
}
// Any drift between the two tables stops the build.
static_assert(prefix_tables_agree());

// Plain ASCII ranges, so the result does not depend on the locale.
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

// A kind outside the table gives an empty view instead of an out-of-range read.
std::string_view symbol_kind_prefix(SymbolKind kind) {
    auto i = static_cast<std::size_t>(kind);
    return i < kKindPrefix.size() ? kKindPrefix[i] : std::string_view{};
}

std::optional<SymbolPrefixMatch> match_symbol_prefix(std::string_view name) {
    // The shortest acceptable name is one letter plus one digit, such as "r5".
    if (name.size() < 2) return std::nullopt;
    const char first = ascii_lower(name[0]);
    for (const auto& row : kPrefixes) {
        const auto n = row.prefix.size();
        // The name must be longer than the prefix so that name[n] exists. The cheap first-letter
        // test runs before the full comparison.
        if (name.size() <= n || row.prefix[0] != first) continue;
        const char next = name[n];
        // The character after the prefix must begin a number. For example, "rect5" does not match
        // row "r" because 'e' follows, while "r.5" does match.
        if (!is_digit(next) && next != '.') continue;
        if (!eq_ignore_case(name.substr(0, n), row.prefix)) continue;
        // The comparison ignores case, so "RECT10x20" matches. The table's lowercase prefix is
        // returned together with the text after it.
        return SymbolPrefixMatch{row.prefix, name.substr(n), row.kind};
    }
    return std::nullopt;
}

// [SECTION] Numbers and tokens

namespace {

// A piece is a bare number, a single letter, or a letter directly followed by a number. The letter
// is lowered, so "R5" gives LetterNumber 'r' with 5. An empty piece, or a letter followed by
// unreadable text, fails.
std::optional<SymbolToken> read_piece(std::string_view piece) {
    if (piece.empty()) return std::nullopt;
    SymbolToken t;
    if (is_ascii_letter(piece[0])) {
        t.letter = ascii_lower(piece[0]);
        if (piece.size() == 1) {
            t.kind = SymbolTokenKind::Letter;
            return t;
        }
        auto v = parse_symbol_number(piece.substr(1));
        if (!v) return std::nullopt;
        t.kind = SymbolTokenKind::LetterNumber;
        t.number = *v;
        return t;
    }
    auto v = parse_symbol_number(piece);
    if (!v) return std::nullopt;
    t.kind = SymbolTokenKind::Number;
    t.number = *v;
    return t;
}

// Calls `sink(token)` for every piece in order; false when a piece cannot be read.
template <class Sink> bool for_each_token(std::string_view text, Sink&& sink) {
    std::size_t start = 0;
    for (;;) {
        // Only lowercase 'x' separates pieces. "10xx20" or a trailing 'x' yields an empty piece,
        // which read_piece rejects, so the whole text fails.
        const std::size_t x = text.find('x', start);
        const std::string_view piece =
            text.substr(start, x == std::string_view::npos ? std::string_view::npos : x - start);
        auto t = read_piece(piece);
        if (!t) return false;
        sink(*t);
        if (x == std::string_view::npos) return true;
        start = x + 1;
    }
}

// Tokens of one name without heap allocation. Every accepted form has at most 8 tokens; longer lists
// are counted (so they are rejected with the right reason) but only their first tokens are kept.
constexpr std::size_t kTokenCapacity = 16;

struct TokenBuffer {
    std::array<SymbolToken, kTokenCapacity> tok{};
    std::size_t total = 0;   // every piece, kept or not
    std::size_t numbers = 0; // leading Number tokens

    // exactly(n) holds only when there are n tokens in all and every one is a leading Number.
    std::size_t kept() const { return std::min(total, kTokenCapacity); }
    double num(std::size_t i) const { return tok[i].number; }
    bool exactly(std::size_t n) const { return numbers == n && total == n; }
    std::size_t suffix_len() const { return total - numbers; }
    // The kept part of the suffix (the whole suffix whenever an accepted form is possible).
    std::span<const SymbolToken> suffix() const {
        // numbers can exceed the capacity, so the start is clamped to keep the span inside the
        // kept tokens.
        const std::size_t b = std::min(numbers, kTokenCapacity);
        return std::span<const SymbolToken>(tok.data() + b, kept() - b);
    }
};

// numbers counts only the Number tokens before the first non-Number token. For example,
// "10x20xr5x3" gives numbers 2, total 4 and suffix r5, 3.
bool tokenize_into(std::string_view text, TokenBuffer& buf) {
    bool leading = true;
    return for_each_token(text, [&](const SymbolToken& t) {
        if (leading && t.kind == SymbolTokenKind::Number)
            ++buf.numbers;
        else
            leading = false;
        // Tokens past the capacity still raise total, so count checks see the real length.
        if (buf.total < kTokenCapacity) buf.tok[buf.total] = t;
        ++buf.total;
    });
}

} // namespace

// Unlike tokenize_into, this keeps every token in a vector and does not count leading numbers.
std::optional<std::vector<SymbolToken>> tokenize_symbol_params(std::string_view params) {
    std::vector<SymbolToken> out;
    if (!for_each_token(params, [&](const SymbolToken& t) { out.push_back(t); })) return std::nullopt;
    return out;
}

// [SECTION] Corners, spokes, outdated form

std::optional<CornerSet> parse_corner_digits(double number) {
    // Zero, negatives, NaN and fractions are rejected. Digits are read from the last one back,
    // each must be 1 to 4, and each sets its corner. For example, 31 sets corners 1 and 3, while
    // 15 fails on the 5.
    if (!(number > 0) || std::floor(number) != number) return std::nullopt;
    // Values at or above 2^64 are clamped before the cast, which is undefined for values that
    // large.
    constexpr double kTwo64 = 18446744073709551616.0;
    std::uint64_t n =
        number >= kTwo64 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(number);
    CornerSet set{};
    do {
        const auto d = n % 10;
        if (d < 1 || d > 4) return std::nullopt;
        set[d - 1] = true;
        n /= 10;
    } while (n != 0);
    return set;
}

Result<void, std::string_view> check_spoke_count(std::uint32_t count) {
    // Counts from 0 to 360 pass; only larger counts are refused.
    if (count > 360) return err(std::string_view("too many spokes"));
    return {};
}

// Unlike prefix matching, this is case-sensitive. After "rc_ths" there must be 7 or 8 non-empty
// pieces of digits and dots. For example, "rc_ths10x8x45x4x1x1x2" has 7 pieces and returns true.
bool is_outdated_symbol_form(std::string_view name) {
    constexpr std::string_view kPrefix = "rc_ths";
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    const std::string_view rest = name.substr(kPrefix.size());
    std::size_t pieces = 0, len = 0;
    for (char c : rest) {
        if (c == 'x') {
            // An empty piece, as in "xx" or a leading 'x', rules the form out.
            if (len == 0) return false;
            ++pieces;
            len = 0;
        } else if (is_digit(c) || c == '.') {
            ++len;
        } else {
            return false;
        }
    }
    if (len == 0) return false;
    ++pieces;
    return pieces == 7 || pieces == 8;
}

namespace {

std::string with_name(std::string_view name, std::string_view reason) {
    std::string s;
    // Reserves exactly name, ": " and reason, so the three appends need at most one allocation.
    s.reserve(name.size() + 2 + reason.size());
    s.append(name).append(": ").append(reason);
    return s;
}

std::string corner_digits_message(std::string_view name, double number) {
    std::string s(name);
    s += ": corner list ";
    append_number_text(s, number);
    s += " uses digits other than 1-4";
    return s;
}

// The corner suffix; `len` is the suffix's full length, `kept` at least its first two tokens.
Result<CornerSpec, std::string> corner_suffix(std::string_view name, std::span<const SymbolToken> kept,
                                              std::size_t len) {
    // With no suffix, the default CornerSpec is returned unchanged.
    CornerSpec spec;
    if (len == 0) return spec;
    const SymbolToken& first = kept[0];
    // The suffix must open with r or c joined to a size, as in r5 (rounded) or c2 (chamfered).
    if (first.kind != SymbolTokenKind::LetterNumber || (first.letter != 'r' && first.letter != 'c'))
        return err(with_name(name, "unexpected trailing parameters"));
    // At most one more token is allowed, and it must be a bare number. For example, "r5x13" gives
    // radius 5 on corners 1 and 3.
    if (len > 2 || (len == 2 && kept[1].kind != SymbolTokenKind::Number))
        return err(with_name(name, "unexpected parameters after the corner radius"));
    spec.style = first.letter == 'r' ? CornerStyle::Rounded : CornerStyle::Chamfered;
    spec.size = first.number;
    // Without a corner list, all four corners are affected.
    spec.corners = {true, true, true, true};
    if (len == 2) {
        auto set = parse_corner_digits(kept[1].number);
        if (!set) return err(corner_digits_message(name, kept[1].number));
        spec.corners = *set;
    }
    return spec;
}

} // namespace

// The caller passes the whole suffix, so its length and the kept tokens coincide.
Result<CornerSpec, std::string> parse_corner_list(std::string_view name,
                                                  std::span<const SymbolToken> suffix) {
    return corner_suffix(name, suffix, suffix.size());
}

// [SECTION] Kind rules

namespace {

bool is_whole(double v) {
    // Accepts only non-negative whole numbers; NaN fails both comparisons.
    return v >= 0 && std::floor(v) == v;
}

// Saturates above the uint32 range. Callers pass only values that is_whole accepted.
std::uint32_t to_count(double v) {
    constexpr double kMax = 4294967295.0;
    return v > kMax ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(v);
}

class Parser {
public:
    // out_ starts as Standard with the matched kind. A rule either fills it and returns it through
    // done(), or returns a newly built Invalid result. m_ and t_ are references, so the parser
    // must not outlive the match or the buffer.
    Parser(std::string_view name, const SymbolPrefixMatch& m, const TokenBuffer& t)
        : name_(name), m_(m), t_(t) {
        out_.outcome = SymbolNameOutcome::Standard;
        out_.symbol.kind = m.kind;
    }

    ParsedSymbolName run();

private:
    // Reasons end the parse: the first failing check decides the message.
    ParsedSymbolName invalid(std::string_view reason) {
        ParsedSymbolName r;
        r.outcome = SymbolNameOutcome::Invalid;
        r.message = with_name(name_, reason);
        return r;
    }
    ParsedSymbolName invalid_text(std::string text) {
        ParsedSymbolName r;
        r.outcome = SymbolNameOutcome::Invalid;
        r.message = std::move(text);
        return r;
    }
    ParsedSymbolName wrong_form() {
        std::string s(name_);
        s += ": wrong number or kind of parameters for ";
        s += m_.prefix;
        return invalid_text(std::move(s));
    }
    ParsedSymbolName negative(const char* what) {
        std::string s(name_);
        s += ": ";
        s += what;
        s += " is negative";
        return invalid_text(std::move(s));
    }
    // Copies the first n tokens (all Numbers) into the parameter block.
    void take_numbers(std::size_t n) {
        // Called only after a count check has shown that the first n tokens are kept Numbers.
        for (std::size_t i = 0; i < n; ++i)
            out_.symbol.values[i] = t_.num(i);
        out_.symbol.value_count = static_cast<std::uint8_t>(n);
    }
    // Returns a result only on failure, so callers write "if (auto bad = ...)" and return it. On
    // success, the corner is stored.
    std::optional<ParsedSymbolName> take_corner() {
        auto c = corner_suffix(name_, t_.suffix(), t_.suffix_len());
        if (!c) return invalid_text(std::move(c).error());
        out_.symbol.corner = *c;
        return std::nullopt;
    }
    // Moves out_ away, so it must be the parser's last use.
    ParsedSymbolName done() { return std::move(out_); }

    ParsedSymbolName sizes_2(bool width_height_checked);
    ParsedSymbolName round_thermal();
    ParsedSymbolName square_corner_thermal();
    ParsedSymbolName rc_ths();
    ParsedSymbolName end_suffix(std::size_t n);

    std::string_view name_;
    const SymbolPrefixMatch& m_;
    const TokenBuffer& t_;
    ParsedSymbolName out_;
};

ParsedSymbolName Parser::round_thermal() {
    // thr, ths, s_thr and sr_ths take exactly five numbers: outer, inner, angle, spokes and gap.
    // For example, thr50x40x45x4x10 gives count 4. Checks run in this order: whole spokes, inner
    // below outer, spoke limit.
    if (!t_.exactly(5)) return wrong_form();
    take_numbers(5);
    const double spokes = t_.num(3);
    if (!is_whole(spokes)) return invalid("the number of spokes must be a whole number");
    if (!(t_.num(0) > t_.num(1))) return invalid("the inner size must be smaller than the outer size");
    out_.symbol.count = to_count(spokes);
    if (auto r = check_spoke_count(out_.symbol.count); !r) return invalid(r.error());
    return done();
}

ParsedSymbolName Parser::square_corner_thermal() {
    // Exactly five leading numbers, then an optional corner suffix.
    if (t_.numbers != 5) return wrong_form();
    take_numbers(5);
    const double spokes = t_.num(3);
    if (!is_whole(spokes)) return invalid("the number of spokes must be a whole number");
    // The corner is checked before the sizes, so a bad corner list is the reported reason even
    // when the sizes are also wrong.
    if (auto bad = take_corner()) return std::move(*bad);
    if (!(t_.num(0) > t_.num(1))) return invalid("the inner size must be smaller than the outer size");
    out_.symbol.count = to_count(spokes);
    if (auto r = check_spoke_count(out_.symbol.count); !r) return invalid(r.error());
    return done();
}

ParsedSymbolName Parser::rc_ths() {
    // The outdated form is 7 or 8 bare numbers: the seventh is a rounded corner size and the
    // eighth a corner-digit list. Any other form needs six leading numbers and an optional r/c
    // suffix.
    const bool outdated = t_.exactly(7) || t_.exactly(8);
    if (!outdated && t_.numbers != 6) return wrong_form();
    take_numbers(6);
    if (!is_whole(t_.num(3))) return invalid("the number of spokes must be a whole number");
    out_.symbol.count = to_count(t_.num(3));
    if (!outdated) {
        if (auto bad = take_corner()) return std::move(*bad);
        return done();
    }
    CornerSpec& c = out_.symbol.corner;
    c.style = CornerStyle::Rounded;
    c.size = t_.num(6);
    c.corners = {true, true, true, true};
    // An eighth number such as 24 limits the corners to 2 and 4.
    if (t_.total == 8) {
        auto set = parse_corner_digits(t_.num(7));
        if (!set) return invalid_text(corner_digits_message(name_, t_.num(7)));
        c.corners = *set;
    }
    return done();
}

// cross and dogbone: n numbers, then r or s, with an optional corner radius either joined to the
// letter (r5) or as a number of its own (rx5).
ParsedSymbolName Parser::end_suffix(std::size_t n) {
    auto s = t_.suffix();
    const std::size_t len = t_.suffix_len();
    // Accepted endings after the n numbers are "r", "s", "r5" and "rx5". Every other count or
    // shape gives the same message.
    bool ok = t_.numbers == n && (len == 1 || len == 2);
    if (ok) {
        const SymbolToken& e = s[0];
        ok = e.letter == 'r' || e.letter == 's';
        if (len == 1)
            ok = ok && (e.kind == SymbolTokenKind::Letter || e.kind == SymbolTokenKind::LetterNumber);
        else
            ok = ok && e.kind == SymbolTokenKind::Letter && s[1].kind == SymbolTokenKind::Number;
    }
    if (!ok) {
        std::string msg(name_);
        msg += ": ";
        msg += m_.prefix;
        msg += " takes ";
        msg += static_cast<char>('0' + n);
        msg += " numbers followed by r or s";
        return invalid_text(std::move(msg));
    }
    take_numbers(n);
    StandardSymbol& sym = out_.symbol;
    sym.end = s[0].letter == 'r' ? EndStyle::Round : EndStyle::Square;
    std::optional<double> radius;
    if (len == 1 && s[0].kind == SymbolTokenKind::LetterNumber) radius = s[0].number;
    if (len == 2) radius = s[1].number;
    if (radius) {
        // The radius is stored right after the n numbers, so value_count n + 1 is what marks its
        // presence.
        sym.values[n] = *radius;
        sym.value_count = static_cast<std::uint8_t>(n + 1);
    }
    return done();
}

// Each case checks the count and form first (wrong_form), then copies the numbers, then checks
// their values; the first failed check returns.
ParsedSymbolName Parser::run() {
    StandardSymbol& sym = out_.symbol;
    switch (m_.kind) {
    case SymbolKind::R:
    case SymbolKind::S:
        if (!t_.exactly(1)) return wrong_form();
        take_numbers(1);
        // Only negative values are refused, so a size of zero passes.
        if (t_.num(0) < 0) return negative(m_.kind == SymbolKind::R ? "the diameter" : "the side");
        return done();
    case SymbolKind::Rect:
        // Exactly two leading numbers, with an optional corner suffix, as in rect20x10xc2x14.
        if (t_.numbers != 2) return wrong_form();
        take_numbers(2);
        if (auto bad = take_corner()) return std::move(*bad);
        if (t_.num(0) < 0) return negative("the width");
        if (t_.num(1) < 0) return negative("the height");
        return done();
    case SymbolKind::Oval:
    case SymbolKind::Di:
    case SymbolKind::OvalH:
    case SymbolKind::El:
        if (!t_.exactly(2)) return wrong_form();
        take_numbers(2);
        if (t_.num(0) < 0) return negative("the width");
        if (t_.num(1) < 0) return negative("the height");
        return done();
    case SymbolKind::Oct:
    case SymbolKind::HexL:
    case SymbolKind::HexS:
        if (!t_.exactly(3)) return wrong_form();
        take_numbers(3);
        return done();
    case SymbolKind::Bfr:
    case SymbolKind::Bfs:
        if (!t_.exactly(1)) return wrong_form();
        take_numbers(1);
        return done();
    case SymbolKind::Tri:
        if (!t_.exactly(2)) return wrong_form();
        take_numbers(2);
        return done();
    case SymbolKind::DonutR:
    case SymbolKind::DonutSr:
        if (!t_.exactly(2)) return wrong_form();
        take_numbers(2);
        if (!(t_.num(0) > t_.num(1))) return invalid("the inner size must be smaller than the outer size");
        return done();
    case SymbolKind::DonutS:
        if (t_.numbers != 2) return wrong_form();
        take_numbers(2);
        if (auto bad = take_corner()) return std::move(*bad);
        if (!(t_.num(0) > t_.num(1))) return invalid("the inner size must be smaller than the outer size");
        return done();
    case SymbolKind::DonutO:
    case SymbolKind::DonutRc:
        // donut_o must be exactly three numbers, while donut_rc allows a corner suffix after its
        // three.
        if (m_.kind == SymbolKind::DonutO ? !t_.exactly(3) : t_.numbers != 3) return wrong_form();
        take_numbers(3);
        if (m_.kind == SymbolKind::DonutRc) {
            if (auto bad = take_corner()) return std::move(*bad);
        }
        // Twice the line width must be below the smaller side. For example, 20x10x4 passes (10 >
        // 8), while 20x10x5 fails (10 is not above 10).
        if (!(std::min(t_.num(0), t_.num(1)) > 2 * t_.num(2)))
            return invalid("the line width leaves no hole");
        return done();
    case SymbolKind::Thr:
    case SymbolKind::Ths:
    case SymbolKind::SThr:
    case SymbolKind::SrThs:
        return round_thermal();
    case SymbolKind::SThs:
    case SymbolKind::STho:
        return square_corner_thermal();
    case SymbolKind::RcThs:
        return rc_ths();
    case SymbolKind::RcTho:
        if (t_.numbers != 6) return wrong_form();
        take_numbers(6);
        if (!is_whole(t_.num(3))) return invalid("the number of spokes must be a whole number");
        // A suffix is reported only after the spoke check has passed.
        if (t_.suffix_len() != 0) return invalid("rc_tho takes no corner parameters");
        sym.count = to_count(t_.num(3));
        return done();
    case SymbolKind::OThs:
        if (!t_.exactly(6)) return wrong_form();
        take_numbers(6);
        if (!is_whole(t_.num(3))) return invalid("the number of spokes must be a whole number");
        sym.count = to_count(t_.num(3));
        return done();
    case SymbolKind::OblongThs: {
        if (t_.numbers != 6) return wrong_form();
        take_numbers(6);
        if (!is_whole(t_.num(3))) return invalid("the number of spokes must be a whole number");
        sym.count = to_count(t_.num(3));
        auto s = t_.suffix();
        // The only ending accepted is a single bare letter r or s; "r5" is rejected.
        if (t_.suffix_len() != 1 || s[0].kind != SymbolTokenKind::Letter ||
            (s[0].letter != 'r' && s[0].letter != 's'))
            return invalid("oblong_ths ends with r or s");
        sym.end = s[0].letter == 'r' ? EndStyle::Round : EndStyle::Square;
        return done();
    }
    case SymbolKind::Hplate:
    case SymbolKind::Rhplate:
        if (!t_.exactly(3) && !t_.exactly(5)) return wrong_form();
        // total is 3 or 5 here, because one of the exactly checks passed.
        take_numbers(t_.total);
        if (m_.kind == SymbolKind::Hplate && t_.num(2) > t_.num(0))
            return invalid("the cut size exceeds the width");
        return done();
    case SymbolKind::Fhplate:
        if (!t_.exactly(4) && !t_.exactly(6)) return wrong_form();
        take_numbers(t_.total);
        return done();
    case SymbolKind::Radhplate:
    case SymbolKind::Dshape:
        if (!t_.exactly(3) && !t_.exactly(4)) return wrong_form();
        take_numbers(t_.total);
        return done();
    case SymbolKind::Cross: {
        auto r = end_suffix(6);
        if (!r.is_standard()) return r;
        const auto& v = r.symbol.values;
        // Example cross20x10x2x3xr: 2 < 10 and 3 < 20, so the name is accepted with a round end.
        if (!(v[2] < v[1] && v[3] < v[0])) return invalid("line widths must be smaller than the sides");
        return r;
    }
    case SymbolKind::Dogbone: {
        auto r = end_suffix(5);
        if (!r.is_standard()) return r;
        const auto& v = r.symbol.values;
        // The third number must also be under half the second, so dogbone20x10x5x3xs fails because
        // 5 is not below 5.
        if (!(v[3] < v[0] && v[2] < v[1] / 2)) return invalid("line widths are too large for the sides");
        return r;
    }
    case SymbolKind::Dpack:
        if (!t_.exactly(6) && !t_.exactly(7)) return wrong_form();
        take_numbers(t_.total);
        // The fifth number becomes count and the sixth becomes rows; both must be whole.
        if (!is_whole(t_.num(4)) || !is_whole(t_.num(5)))
            return invalid("row and column counts must be whole numbers");
        sym.count = to_count(t_.num(4));
        sym.rows = to_count(t_.num(5));
        // Zero passes the whole-number check, so it is refused here.
        if (sym.count < 1 || sym.rows < 1) return invalid("rows and columns must be at least 1");
        return done();
    case SymbolKind::Moire:
        if (!t_.exactly(6)) return wrong_form();
        take_numbers(6);
        if (!is_whole(t_.num(2))) return invalid("the number of rings must be a whole number");
        sym.count = to_count(t_.num(2));
        return done();
    case SymbolKind::Hole: {
        const auto& k = t_.tok;
        // total == 4 guarantees all four tokens were kept in the buffer. For example, hole10xpx1x1
        // stores 10, 1 and 1, and keeps 'p' as the plating.
        const bool ok = t_.total == 4 && k[0].kind == SymbolTokenKind::Number &&
                        k[1].kind == SymbolTokenKind::Letter &&
                        (k[1].letter == 'p' || k[1].letter == 'n' || k[1].letter == 'v') &&
                        k[2].kind == SymbolTokenKind::Number && k[3].kind == SymbolTokenKind::Number;
        if (!ok) return invalid("hole<d>x<p|n|v>x<tp>x<tm>");
        sym.values[0] = k[0].number;
        sym.values[1] = k[2].number;
        sym.values[2] = k[3].number;
        sym.value_count = 3;
        sym.plating = k[1].letter;
        return done();
    }
    case SymbolKind::Null:
        if (!t_.exactly(1)) return wrong_form();
        take_numbers(1);
        // The single number must be whole; it is stored in count.
        if (!is_whole(t_.num(0))) return invalid("the extension number must be a whole number");
        sym.count = to_count(t_.num(0));
        return done();
    }
    // Reached only for a kind that no case handles.
    return wrong_form();
}

} // namespace

ParsedSymbolName parse_symbol_name(std::string_view name) {
    auto m = match_symbol_prefix(name);
    // An unknown prefix is not an error; it yields the default result, which callers can tell
    // apart from Invalid.
    if (!m) return ParsedSymbolName{};
    TokenBuffer buf;
    // One unreadable piece fails the whole name before any kind rule runs.
    if (!tokenize_into(m->rest, buf)) {
        ParsedSymbolName r;
        r.outcome = SymbolNameOutcome::Invalid;
        r.message = with_name(name, "cannot read the parameters");
        return r;
    }
    // The parser is a temporary within this full expression, so the match and buffer it refers to
    // are still alive.
    return Parser(name, *m, buf).run();
}

} // namespace tarvek::odb
