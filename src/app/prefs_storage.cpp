/*
 * Encodes the preferences record as one line of structured text and moves that line to and from
 * the shell's storage. A Writer collects text in `out` and keeps only the first fault it meets.
 * serialize_prefs drives the Writer field by field through lambdas, so each value is written
 * inside a depth-counted nested() call. If any fault was recorded, the text is thrown away and the
 * fault is returned instead. save_prefs stores the text under kPrefsKey, and load_prefs returns a
 * default record when the storage, the stored text or its parse is missing.
 */
#include "app/prefs_storage.h"

#include <charconv>
#include <fmt/format.h>

#include "base/text.h"

namespace tarvek::app {

namespace {

// The nesting limit checked by nested(). This record reaches four levels: the outer call, the
// bom_columns field, its Some, and each column text.
constexpr int kDepthBudget = 128;

// Bare words that the text would read as literals. name() writes these with an r# prefix, so a
// variant word "None" is stored as r#None.
bool is_reserved(std::string_view w) {
    for (std::string_view r :
         {"true", "false", "Some", "None", "inf", "inff32", "inff64", "NaN", "NaNf32", "NaNf64"})
        if (w == r) return true;
    return false;
}

// Tests ASCII letters, digits and '_' only. Callers deal with bytes of multibyte UTF-8 sequences
// before they get here.
bool is_ascii_ident_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

class Writer {
public:
    std::string out;
    // Each writer that can fail first checks that no fault is set, so this keeps the earliest one.
    // Writing goes on after a fault, but serialize_prefs then returns the fault and drops the
    // text.
    std::optional<std::string> fault;

    // Tests a name: letters, digits, underscores, "+", "-" and "."; non-ASCII identifier characters too.
    bool check_name(std::string_view name) {
        // An empty name or malformed UTF-8 fails outright. After that, any byte of 0x80 or above
        // is accepted without asking which character it belongs to.
        bool good = !name.empty() && is_valid_utf8(name);
        for (std::size_t i = 0; good && i < name.size(); ++i) {
            char c = name[i];
            if (static_cast<unsigned char>(c) >= 0x80) continue; // letters of other scripts
            good = is_ascii_ident_char(c) || c == '+' || c == '-' || c == '.';
        }
        if (!good && !fault) fault = fmt::format("invalid name {}", quote_text(name));
        return good;
    }

    // A field name or variant word, with r# where it is not a plain identifier or a reserved word.
    void name(std::string_view n) {
        // An invalid name writes nothing. The recorded fault keeps the partial line from ever
        // being returned.
        if (!check_name(n)) return;
        // A name is plain when it does not begin with a digit, '+', '-' or '.' and has no ASCII
        // character other than a letter, digit or '_'. For example, "pin1" is written bare, while
        // "1pin", "a.b" and "true" are written as r#1pin, r#a.b and r#true.
        bool plain = !(n[0] >= '0' && n[0] <= '9') && n[0] != '+' && n[0] != '-' && n[0] != '.';
        for (char c : n)
            if (static_cast<unsigned char>(c) < 0x80 && !is_ascii_ident_char(c)) plain = false;
        if (!plain || is_reserved(n)) out += "r#";
        out += n;
    }

    // Guards every value. At kDepthBudget it records a fault and skips the callback entirely, so
    // nothing of that value is written.
    template <class F> void nested(F&& write) {
        if (depth_ >= kDepthBudget) {
            if (!fault) fault = "nesting too deep";
            return;
        }
        ++depth_;
        write();
        --depth_;
    }

    // Begins a record; `type_name` is tested, never written.
    void open(std::string_view type_name) {
        check_name(type_name);
        out += '(';
        first_ = true;
    }
    void close() {
        out += ')';
        first_ = false;
    }
    // Writes a comma before every field except the first of its record. first_ is cleared again
    // after the value, so the next field gets its comma even when the value opened and closed a
    // record of its own.
    template <class F> void field(std::string_view n, F&& write) {
        if (!first_) out += ',';
        first_ = false;
        name(n);
        out += ':';
        nested(write);
        first_ = false;
    }

    void boolean(bool v) { out += v ? "true" : "false"; }
    void number(std::uint64_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }
    // As with open(), the enum's type name is only checked. Only the variant word goes into the
    // text.
    void word(std::string_view enum_type, std::string_view w) {
        check_name(enum_type);
        name(w);
    }

    // Decodes character by character. When decode_utf8 returns 0, the sequence is written as
    // U+FFFD and the `bad` bytes it reports are skipped, so a malformed byte is never copied into
    // the quotes.
    void text(std::string_view t) {
        out += '"';
        std::size_t i = 0;
        while (i < t.size()) {
            char32_t c;
            std::size_t bad;
            std::size_t n = decode_utf8(t, i, &c, &bad);
            if (n == 0) {
                c = 0xFFFD;
                n = bad;
            }
            append_char(c);
            i += n;
        }
        out += '"';
    }

    template <class F> void some(F&& write) {
        out += "Some(";
        nested(write);
        out += ')';
    }

private:
    // Gives the short escapes for NUL, tab, line feed, carriage return, backslash and both quote
    // marks. This is why the stored line never holds a raw line break.
    void append_char(char32_t c) {
        switch (c) {
        case 0:
            out += "\\0";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '"':
            out += "\\\"";
            return;
        case '\'':
            out += "\\'";
            return;
        default:
            break;
        }
        const bool plain = (c >= 0x20 && c <= 0x7E) || c == 0xFF9E || c == 0xFF9F ||
                           (is_printable_char(c) && !is_grapheme_extend(c));
        if (plain) {
            append_utf8(out, c);
            return;
        }
        // Eight bytes hold the hex form of any 32-bit value; 0xFFFFFFFF needs exactly eight
        // digits.
        char buf[8];
        auto r = std::to_chars(buf, buf + sizeof buf, std::uint32_t(c), 16);
        out += "\\u{";
        out.append(buf, r.ptr);
        out += '}';
    }

    int depth_ = 0;
    bool first_ = true;
};

// An optional text is written as None or as Some("...").
void write_opt_text(Writer& w, const std::optional<std::string>& t) {
    if (!t) {
        w.out += "None";
        return;
    }
    w.some([&] { w.text(*t); });
}

} // namespace

// The whole record sits inside one nested() call, so the record itself counts as the first depth
// level.
Result<std::string, std::string> serialize_prefs(const Prefs& p) {
    Writer w;
    w.nested([&] {
        w.open("Prefs");
        w.field("author", [&] { w.text(p.author); });
        w.field("theme", [&] { w.word("ThemeChoice", enum_word(p.theme)); });
        w.field("retro", [&] { w.boolean(p.retro); });
        w.field("units", [&] { w.word("Units", enum_word(p.units)); });
        w.field("palette", [&] { w.word("Palette", enum_word(p.palette)); });
        w.field("comments_open", [&] { w.boolean(p.comments_open); });
        w.field("sidebar_open", [&] { w.boolean(p.sidebar_open); });
        w.field("overlays", [&] {
            const Overlays& o = p.overlays;
            w.open("Overlays");
            w.field("net_labels", [&] { w.boolean(o.net_labels); });
            w.field("pin_numbers", [&] { w.boolean(o.pin_numbers); });
            w.field("designators", [&] { w.boolean(o.designators); });
            w.field("pin1", [&] { w.word("Pin1Mark", enum_word(o.pin1)); });
            w.field("centers", [&] { w.boolean(o.centers); });
            w.close();
        });
        w.field("snap", [&] {
            const SnapPrefs& s = p.snap;
            w.open("SnapPrefs");
            w.field("enabled", [&] { w.boolean(s.enabled); });
            w.field("pad_centers", [&] { w.boolean(s.pad_centers); });
            w.field("line_ends", [&] { w.boolean(s.line_ends); });
            w.field("midpoints", [&] { w.boolean(s.midpoints); });
            w.field("vertices", [&] { w.boolean(s.vertices); });
            w.field("component_centers", [&] { w.boolean(s.component_centers); });
            w.field("on_lines", [&] { w.boolean(s.on_lines); });
            w.field("edges", [&] { w.boolean(s.edges); });
            w.close();
        });
        w.field("crosshair", [&] { w.word("Crosshair", enum_word(p.crosshair)); });
        // An absent list is written as None and a present one as Some([...]). An empty list gives
        // Some([]), which keeps it distinct from an absent one.
        w.field("bom_columns", [&] {
            if (!p.bom_columns) {
                w.out += "None";
                return;
            }
            w.some([&] {
                w.out += '[';
                bool first = true;
                for (const std::string& c : *p.bom_columns) {
                    if (!first) w.out += ',';
                    first = false;
                    w.nested([&] { w.text(c); });
                }
                w.out += ']';
            });
        });
        w.field("negative_as_written", [&] { w.boolean(p.negative_as_written); });
        w.field("copy_logo", [&] { w.boolean(p.copy_logo); });
        w.field("picture", [&] {
            w.open("StandardSize");
            w.field("width", [&] { w.number(p.picture.width); });
            w.field("height", [&] { w.number(p.picture.height); });
            w.close();
        });
        w.field("hide_single_pin_nets", [&] { w.boolean(p.hide_single_pin_nets); });
        w.field("updates", [&] {
            const UpdatePrefs& u = p.updates;
            w.open("UpdatePrefs");
            w.field("auto_check", [&] { w.boolean(u.auto_check); });
            w.field("channel", [&] { w.word("Channel", enum_word(u.channel)); });
            w.field("last_check", [&] { w.number(u.last_check); });
            w.field("skipped", [&] { write_opt_text(w, u.skipped); });
            w.field("last_run_version", [&] { write_opt_text(w, u.last_run_version); });
            w.close();
        });
        w.close();
    });
    // Any fault discards the built text, so a line written after a failed name never reaches
    // storage.
    if (w.fault) return err(std::move(*w.fault));
    return std::move(w.out);
}

// When encoding fails, store.set is never called, so the previously stored line stays as it was.
void save_prefs(const Prefs& prefs, Storage& store, std::string* error_log) {
    auto text = serialize_prefs(prefs);
    if (!text) {
        if (error_log) *error_log = fmt::format("could not encode the preferences: {}", text.error());
        return;
    }
    store.set(std::string(kPrefsKey), std::move(*text));
}

// Each fallback returns a fresh default record; only a failed parse writes to debug_log.
Prefs load_prefs(const Storage* store, std::string* debug_log) {
    if (!store) return Prefs{};
    auto text = store->get(std::string(kPrefsKey));
    if (!text) return Prefs{};
    auto prefs = deserialize_prefs(*text);
    if (!prefs) {
        if (debug_log) *debug_log = fmt::format("stored preferences not read: {}", prefs.error());
        return Prefs{};
    }
    return std::move(*prefs);
}

} // namespace tarvek::app
