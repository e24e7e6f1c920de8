/*
 * Turns the stored preferences text into a Prefs value, and gives the enum words the text uses for
 * each choice. deserialize_prefs checks the text is UTF-8 and not blank, reads one Prefs record
 * and refuses anything after it. Each record reader hands read_record a lambda that maps a field
 * name to its index with index_of, reads that field into the Prefs and returns the index, so name
 * lists, switch cases and pointer tables must keep one order. The Reader holds the position, the
 * nesting depth and the first fault; once faulted its reads return defaults without moving, so
 * callers chain reads and look at the fault once.
 */
#include "app/prefs.h"

#include <array>
#include <charconv>
#include <fmt/format.h>

#include "base/text.h"

// Reading the stored preferences: a small reader of the structured text (records with optional type
// names, lists, maps, optional values, enum words, texts, numbers), walking the Prefs field tables.
// Unknown fields are read as any well-formed value and dropped. Every fault ends the read.

namespace tarvek::app {

// The word at position v is the one read_enum_as turns back into v through kThemeWords, which
// lists the same words in the same order; each enum_word pairs with its k…Words table this way.
std::string_view enum_word(ThemeChoice v) {
    static constexpr std::array<std::string_view, 3> w{"Light", "Dark", "System"};
    return w[std::size_t(v)];
}
// Any value other than Mm is written as Mil; Palette and Channel likewise fall to their second
// word.
std::string_view enum_word(Units v) {
    return v == Units::Mm ? "Mm" : "Mil";
}
std::string_view enum_word(Palette v) {
    return v == Palette::Soft ? "Soft" : "Classic";
}
std::string_view enum_word(Crosshair v) {
    static constexpr std::array<std::string_view, 3> w{"None", "Small", "Full"};
    return w[std::size_t(v)];
}
std::string_view enum_word(Pin1Mark v) {
    static constexpr std::array<std::string_view, 3> w{"None", "Highlight", "Dot"};
    return w[std::size_t(v)];
}
std::string_view enum_word(Channel v) {
    return v == Channel::Stable ? "stable" : "beta";
}

namespace {

// Caps the levels enter() may hold at once, so text such as 200 nested '[' fails with "nesting too
// deep" instead of recursing on.
constexpr int kDepthBudget = 128;

struct Fault {
    std::string text;
};

bool is_ident_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c) {
    return is_ident_start(c) || (c >= '0' && c <= '9');
}

// Reads through a view of the caller's text, so that text must outlive the Reader and every
// string_view ident() returns.
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    // The failure of the read, once any step failed; later steps do nothing.
    std::optional<Fault> fault;

    void fail(std::string_view what) {
        // Only the first fault is kept, with the byte offset where it was noticed, so the message
        // points at the earliest problem.
        if (!fault) fault = Fault{fmt::format("{} at byte {}", what, pos_)};
    }
    bool ok() const { return !fault; }

    // Skips white space and comments ("//" to the end of the line, "/* */" nested).
    void skip_blank() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else if (s_.substr(pos_, 2) == "//") {
                while (pos_ < s_.size() && s_[pos_] != '\n')
                    ++pos_;
            } else if (s_.substr(pos_, 2) == "/*") {
                int open = 0;
                do {
                    if (s_.substr(pos_, 2) == "/*") {
                        ++open, pos_ += 2;
                    } else if (s_.substr(pos_, 2) == "*/") {
                        --open, pos_ += 2;
                    } else if (pos_ < s_.size()) {
                        ++pos_;
                    } else {
                        return fail("unterminated comment");
                    }
                } while (open > 0);
            } else {
                return;
            }
        }
    }

    bool at_end() {
        skip_blank();
        return pos_ >= s_.size();
    }

    char peek() {
        skip_blank();
        return pos_ < s_.size() ? s_[pos_] : '\0';
    }

    bool eat(char c) {
        if (!ok() || peek() != c) return false;
        ++pos_;
        return true;
    }

    void expect(char c) {
        if (!eat(c)) fail(fmt::format("expected '{}'", c));
    }

    // An identifier, with `raw` telling whether it carried the prefix r#; nothing when none follows.
    std::optional<std::string_view> ident(bool* raw = nullptr) {
        if (!ok()) return std::nullopt;
        skip_blank();
        std::size_t p = pos_;
        bool r = false;
        // The r# prefix is taken only together with an identifier; r# followed by anything else
        // leaves the position unmoved and gives none.
        if (s_.substr(p, 2) == "r#") p += 2, r = true;
        if (p >= s_.size() || !is_ident_start(s_[p])) return std::nullopt;
        std::size_t b = p;
        while (p < s_.size() && is_ident_char(s_[p]))
            ++p;
        pos_ = p;
        if (raw) *raw = r;
        return s_.substr(b, p - b);
    }

    // Looks at the next identifier without taking it.
    std::optional<std::string_view> peek_ident() {
        std::size_t save = pos_;
        auto id = ident();
        // Restores the position from before ident's blank skipping, so the next read skips those
        // blanks again.
        pos_ = save;
        return id;
    }

    // Takes one nesting level for a value; false (and a failure) past the budget.
    bool enter() {
        // Each true answer must be matched by one leave(); the budget counts levels held at once,
        // not values read.
        if (depth_ >= kDepthBudget) {
            fail("nesting too deep");
            return false;
        }
        ++depth_;
        return true;
    }
    void leave() { --depth_; }

    bool read_bool() {
        auto id = ident();
        if (id == "true") return true;
        // Any other identifier, or none, is a fault, and the whole read fails.
        if (id != "false") fail("expected true or false");
        return false;
    }

    // A double-quoted text with its escapes decoded.
    std::string read_text() {
        std::string out;
        if (!ok()) return out;
        if (peek() != '"') {
            fail("expected a text");
            return out;
        }
        ++pos_;
        while (true) {
            if (pos_ >= s_.size()) {
                fail("unterminated text");
                return out;
            }
            char c = s_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                // Bytes other than a backslash and the closing quote are kept as they are;
                // deserialize_prefs has already checked the text is UTF-8.
                out += c;
                continue;
            }
            if (!read_escape(out)) return out;
        }
    }

    std::uint64_t read_unsigned(std::uint64_t max) {
        if (!ok()) return 0;
        skip_blank();
        std::size_t b = pos_;
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9')
            ++pos_;
        std::uint64_t v = 0;
        auto r = std::from_chars(s_.data() + b, s_.data() + pos_, v);
        // Digits only, with no sign: fails on no digits, on a value beyond 64 bits or above `max`,
        // and on a letter or underscore right after, so 12px fails while 12, and 12) give 12.
        if (b == pos_ || r.ec != std::errc() || v > max || (pos_ < s_.size() && is_ident_char(s_[pos_]))) {
            fail("expected an unsigned number in range");
            return 0;
        }
        return v;
    }

    // An enum value: one of `words` (with or without r#); gives its index.
    template <std::size_t N> std::size_t read_enum(const std::array<std::string_view, N>& words) {
        // The enter/leave pair only counts the word against the depth budget. A raw r#None matches
        // None because ident strips the prefix; an unknown word gives index 0 with the fault set.
        if (!enter()) return 0;
        auto id = ident();
        leave();
        for (std::size_t i = 0; i < N; ++i)
            if (id == words[i]) return i;
        fail("unknown variant");
        return 0;
    }

    // `None` gives false; `Some(` gives true and leaves the reader at the inner value.
    bool read_option_open() {
        auto id = ident();
        if (id == "None") return false;
        if (id != "Some") {
            fail("expected None or Some(...)");
            return false;
        }
        // After Some the caller reads the inner value and then its own closing ')'.
        expect('(');
        return true;
    }

    // Reads any well-formed value and drops it.
    void skip_value() {
        if (!ok() || !enter()) return;
        // The first character picks the kind: a text, a character literal (one escape or one UTF-8
        // character), a list, a map, a bracketed tuple, a number, or an identifier that may open a
        // named record or tuple.
        char c = peek();
        if (c == '"') {
            read_text();
        } else if (c == '\'') {
            ++pos_;
            std::string tmp;
            if (pos_ < s_.size() && s_[pos_] == '\\') {
                ++pos_;
                read_escape(tmp);
            } else {
                char32_t cp;
                std::size_t bad;
                // The count decode_utf8 returns is added to the position; 0 is a fault and leaves
                // the position where it was.
                std::size_t n = pos_ < s_.size() ? decode_utf8(s_, pos_, &cp, &bad) : 0;
                if (n == 0) fail("bad character");
                pos_ += n;
            }
            expect('\'');
        } else if (c == '[') {
            ++pos_;
            skip_sequence(']', false);
        } else if (c == '{') {
            ++pos_;
            skip_sequence('}', true);
        } else if (c == '(') {
            ++pos_;
            skip_parens();
        } else if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
            skip_number();
        } else if (ident()) {
            // A unit value, an enum word, or a named record/tuple.
            if (peek() == '(') {
                ++pos_;
                skip_parens();
            }
        } else {
            fail("expected a value");
        }
        leave();
    }

private:
    bool read_escape(std::string& out) {
        if (pos_ >= s_.size()) {
            fail("unterminated escape");
            return false;
        }
        char e = s_[pos_++];
        switch (e) {
        case '0':
            out += '\0';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '"':
            out += '"';
            return true;
        case '\'':
            out += '\'';
            return true;
        case '/':
            out += '/';
            return true;
        case 'x': {
            unsigned v = 0;
            auto r = std::from_chars(s_.data() + pos_, s_.data() + std::min(pos_ + 2, s_.size()), v, 16);
            // Exactly two hex digits are needed, since from_chars gets at most two and must use
            // both, and the value must be at most 0x7F: \x7F passes, \x80 fails, and \x4 followed
            // by a quote fails.
            if (r.ptr != s_.data() + pos_ + 2 || v > 0x7F) break;
            pos_ += 2;
            out += char(v);
            return true;
        }
        case 'u': {
            if (pos_ >= s_.size() || s_[pos_] != '{') break;
            std::size_t close = s_.find('}', pos_);
            if (close == std::string_view::npos || close == pos_ + 1 || close - pos_ - 1 > 6) break;
            std::uint32_t v = 0;
            auto r = std::from_chars(s_.data() + pos_ + 1, s_.data() + close, v, 16);
            if (r.ptr != s_.data() + close || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) break;
            pos_ = close + 1;
            append_utf8(out, char32_t(v));
            return true;
        }
        default:
            break;
        }
        fail("bad escape in text");
        return false;
    }

    void skip_number() {
        skip_blank();
        std::size_t b = pos_;
        if (pos_ < s_.size() && (s_[pos_] == '-' || s_[pos_] == '+')) ++pos_;
        std::size_t digits = pos_;
        // Takes any run of letters, digits, underscores and dots, with a sign only right after e
        // or E, so 1.5e-3 and 0x1F are skipped whole without checking their form; only an empty
        // run, with or without a sign, fails.
        while (pos_ < s_.size() &&
               (is_ident_char(s_[pos_]) || s_[pos_] == '.' ||
                ((s_[pos_] == '-' || s_[pos_] == '+') && (s_[pos_ - 1] == 'e' || s_[pos_ - 1] == 'E'))))
            ++pos_;
        if (pos_ == digits || pos_ == b) fail("bad number");
    }

    // The inside of "( ... )": named fields (name ':' value) or plain values, separated by ','.
    void skip_parens() {
        while (ok()) {
            if (eat(')')) return;
            // A name counts only when ':' follows it; otherwise the position is put back so a
            // value that starts with an identifier, such as Some(1) or an enum word, is skipped
            // whole.
            std::size_t save = pos_;
            if (ident() && peek() == ':') {
                ++pos_;
            } else {
                pos_ = save;
            }
            skip_value();
            // A ',' before ')' is allowed: after it the loop's eat(')') closes the tuple.
            if (!eat(',')) {
                expect(')');
                return;
            }
        }
    }

    // "[ v, ... ]" or "{ k: v, ... }" after the opening bracket.
    void skip_sequence(char close, bool map) {
        while (ok()) {
            // Map entries are a key value, ':' and a value; keys may be any value, and a trailing
            // ',' is allowed as in skip_parens.
            if (eat(close)) return;
            skip_value();
            if (map) {
                expect(':');
                skip_value();
            }
            if (!eat(',')) {
                expect(close);
                return;
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

// One record: optional type name, "(", fields until ")". `field` reads the value of a known name and
// returns false for an unknown one, whose value is then skipped. A name read twice is a failure.
template <class F>
void read_record(Reader& r, std::string_view type_name, std::size_t field_count, F&& field) {
    if (!r.enter()) return;
    // The type name may be left out, but a different name is a fault, so Overlays(...) where Prefs
    // is expected fails.
    if (auto name = r.peek_ident()) {
        if (*name != type_name) return r.fail(fmt::format("expected record {}", type_name));
        (void)r.ident();
    }
    r.expect('(');
    std::uint64_t seen = 0;
    while (r.ok()) {
        if (r.eat(')')) break;
        auto name = r.ident();
        if (!name) return r.fail("expected a field name");
        r.expect(':');
        if (!r.ok()) return;
        // `field` reads the value itself for a known name and gives its index; an unknown name
        // (−1) has its value skipped here and is never tracked, so repeats of it pass.
        int index = field(*name);
        if (index < 0) {
            r.skip_value();
        } else {
            // The value is read before this check, so a second theme field has already overwritten
            // the first, but the fault ends the whole read.
            if (index < 64 && (seen >> index) & 1) return r.fail(fmt::format("field {} given twice", *name));
            seen |= std::uint64_t(1) << index;
        }
        (void)field_count;
        // Without a ',' the record must close; a ',' before ')' is allowed.
        if (!r.eat(',')) {
            r.expect(')');
            break;
        }
    }
    r.leave();
}

// Reads a value that takes one level (record fields, list elements, Some contents).
template <class F> void nested(Reader& r, F&& read) {
    if (!r.enter()) return;
    read();
    r.leave();
}

template <class E, std::size_t N> E read_enum_as(Reader& r, const std::array<std::string_view, N>& words) {
    return E(r.read_enum(words));
}

std::optional<std::string> read_opt_text(Reader& r) {
    // None gives no text; Some("x") gives x, and a missing ')' after the text is a fault.
    if (!r.read_option_open()) return std::nullopt;
    std::optional<std::string> v;
    nested(r, [&] { v = r.read_text(); });
    r.expect(')');
    return v;
}

// Gives the name's position in the list, or −1; the record readers' switch cases and tables depend
// on those positions.
int index_of(std::string_view name, std::initializer_list<std::string_view> names) {
    int i = 0;
    for (auto n : names) {
        if (n == name) return i;
        ++i;
    }
    return -1;
}

// Each table lists an enum's words in the order of the enum_word arrays above, since read_enum_as
// casts the word's position to the enum.
constexpr std::array<std::string_view, 3> kThemeWords{"Light", "Dark", "System"};
constexpr std::array<std::string_view, 2> kUnitWords{"Mm", "Mil"};
constexpr std::array<std::string_view, 2> kPaletteWords{"Soft", "Classic"};
constexpr std::array<std::string_view, 3> kCrosshairWords{"None", "Small", "Full"};
constexpr std::array<std::string_view, 3> kPin1Words{"None", "Highlight", "Dot"};
constexpr std::array<std::string_view, 2> kChannelWords{"stable", "beta"};

void read_overlays(Reader& r, Overlays& o) {
    read_record(r, "Overlays", 5, [&](std::string_view name) {
        int i = index_of(name, {"net_labels", "pin_numbers", "designators", "pin1", "centers"});
        // nested also runs for an unknown name, taking a level and reading nothing, so read_record
        // then skips the value.
        nested(r, [&] {
            switch (i) {
            case 0:
                o.net_labels = r.read_bool();
                break;
            case 1:
                o.pin_numbers = r.read_bool();
                break;
            case 2:
                o.designators = r.read_bool();
                break;
            case 3:
                o.pin1 = read_enum_as<Pin1Mark>(r, kPin1Words);
                break;
            case 4:
                o.centers = r.read_bool();
                break;
            default:
                break;
            }
        });
        return i;
    });
}

void read_snap(Reader& r, SnapPrefs& s) {
    read_record(r, "SnapPrefs", 8, [&](std::string_view name) {
        // The pointer table follows the order of the names below, so index i picks the matching
        // field.
        bool* fields[] = {&s.enabled,  &s.pad_centers,       &s.line_ends, &s.midpoints,
                          &s.vertices, &s.component_centers, &s.on_lines,  &s.edges};
        int i = index_of(name, {"enabled", "pad_centers", "line_ends", "midpoints", "vertices",
                                "component_centers", "on_lines", "edges"});
        if (i >= 0) nested(r, [&] { *fields[i] = r.read_bool(); });
        return i;
    });
}

void read_size(Reader& r, StandardSize& s) {
    read_record(r, "StandardSize", 2, [&](std::string_view name) {
        int i = index_of(name, {"width", "height"});
        if (i >= 0)
            nested(r, [&] { (i == 0 ? s.width : s.height) = std::uint32_t(r.read_unsigned(0xFFFF'FFFFu)); });
        return i;
    });
}

void read_updates(Reader& r, UpdatePrefs& u) {
    read_record(r, "UpdatePrefs", 5, [&](std::string_view name) {
        int i = index_of(name, {"auto_check", "channel", "last_check", "skipped", "last_run_version"});
        nested(r, [&] {
            switch (i) {
            case 0:
                u.auto_check = r.read_bool();
                break;
            case 1:
                u.channel = read_enum_as<Channel>(r, kChannelWords);
                break;
            case 2:
                u.last_check = r.read_unsigned(UINT64_MAX);
                break;
            case 3:
                u.skipped = read_opt_text(r);
                break;
            case 4:
                u.last_run_version = read_opt_text(r);
                break;
            default:
                break;
            }
        });
        return i;
    });
}

std::optional<std::vector<std::string>> read_columns(Reader& r) {
    // None gives no list and Some([]) an empty one, so the two stay apart; elements are texts,
    // each taking a level, with a trailing ',' allowed.
    if (!r.read_option_open()) return std::nullopt;
    std::vector<std::string> list;
    nested(r, [&] {
        r.expect('[');
        while (r.ok()) {
            if (r.eat(']')) break;
            nested(r, [&] { list.push_back(r.read_text()); });
            if (!r.eat(',')) {
                r.expect(']');
                break;
            }
        }
    });
    r.expect(')');
    return list;
}

void read_prefs(Reader& r, Prefs& p) {
    read_record(r, "Prefs", 16, [&](std::string_view name) {
        // The position of each name here is its case number below, and the position read_record's
        // seen mask records.
        int i =
            index_of(name, {"author", "theme", "retro", "units", "palette", "comments_open", "sidebar_open",
                            "overlays", "snap", "crosshair", "bom_columns", "negative_as_written",
                            "copy_logo", "picture", "hide_single_pin_nets", "updates"});
        nested(r, [&] {
            switch (i) {
            case 0:
                p.author = r.read_text();
                break;
            case 1:
                p.theme = read_enum_as<ThemeChoice>(r, kThemeWords);
                break;
            case 2:
                p.retro = r.read_bool();
                break;
            case 3:
                p.units = read_enum_as<Units>(r, kUnitWords);
                break;
            case 4:
                p.palette = read_enum_as<Palette>(r, kPaletteWords);
                break;
            case 5:
                p.comments_open = r.read_bool();
                break;
            case 6:
                p.sidebar_open = r.read_bool();
                break;
            case 7:
                read_overlays(r, p.overlays);
                break;
            case 8:
                read_snap(r, p.snap);
                break;
            case 9:
                p.crosshair = read_enum_as<Crosshair>(r, kCrosshairWords);
                break;
            case 10:
                p.bom_columns = read_columns(r);
                break;
            case 11:
                p.negative_as_written = r.read_bool();
                break;
            case 12:
                p.copy_logo = r.read_bool();
                break;
            case 13:
                read_size(r, p.picture);
                break;
            case 14:
                p.hide_single_pin_nets = r.read_bool();
                break;
            case 15:
                read_updates(r, p.updates);
                break;
            default:
                break;
            }
        });
        return i;
    });
}

} // namespace

Result<Prefs, std::string> deserialize_prefs(std::string_view text) {
    // The whole text is checked for UTF-8 first, so read_text can keep bytes as they come; text
    // with only blanks and comments counts as empty.
    if (!is_valid_utf8(text)) return err(std::string("the preferences text is not valid UTF-8"));
    Reader r(text);
    if (r.at_end()) return err(std::string("the preferences text is empty"));
    Prefs p;
    read_prefs(r, p);
    // Only blanks and comments may follow the record; a second record or any other text fails.
    if (r.ok() && !r.at_end()) r.fail("text after the preferences record");
    // On any fault the partly filled Prefs is dropped and only the first fault's text is returned.
    if (!r.ok()) return err(std::move(r.fault->text));
    return p;
}

} // namespace tarvek::app
