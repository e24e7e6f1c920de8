/*
 * Reads the features file of a layer into a FeatureFile of flat tables: features, a shared
 * attribute list, arc centres, texts, barcodes, outline contours and a character pool that
 * PoolText offsets point into. read_features first counts the likely records to size every table
 * once, then feeds each lexed line either to the settings, symbol and attribute tables or to
 * Reader::handle. That passes a line to the open surface's outline builder first, otherwise splits
 * glued keywords and dispatches to one reader per record kind. Every L, P, A, T or B record adds
 * exactly one feature, as a placeholder when unreadable, so feature numbers follow the file.
 * finish_file then closes an open surface, settles units and ID, reads the symbol rows and checks
 * counts, ranges, symbol and attribute references and fonts.
 */
#include "odb/read/features.h"

// Index
// [SECTION] Helpers
// [SECTION] Number index (symbol and attribute numbers)
// [SECTION] Record reader
// [SECTION] End of the file
// [SECTION] Public functions

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/plural.h"
#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// [SECTION] Helpers

// Side tables address the text with 32-bit offsets; the container never hands out larger entries.
constexpr std::size_t kMaxFeaturesText = 0xFFFF'FFFFu;

// Not-found marker of NumberIndex::find; a real row index never reaches it, because the tables
// hold far fewer rows than that.
constexpr std::uint32_t kNone = 0xFFFF'FFFFu;

// Narrowing to 32 bits; table sizes and pool offsets stay below the cap that read_features applies
// to the text.
inline std::uint32_t u32(std::size_t v) {
    return static_cast<std::uint32_t>(v);
}

// Word used in the syntax finding's message; kinds without a word of their own read as "feature".
std::string_view kind_word(FeatureKind k) {
    switch (k) {
    case FeatureKind::Line:
        return "line";
    case FeatureKind::Pad:
        return "pad";
    case FeatureKind::Arc:
        return "arc";
    case FeatureKind::Text:
        return "text";
    case FeatureKind::Barcode:
        return "barcode";
    default:
        return "feature";
    }
}

// An empty string counts as all digits, which lets unglue treat a bare "SP" or "SN" as a glued
// keyword.
inline bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Exactly one character Y or y.
inline bool is_yes_char(const std::vector<RecordField>& f, std::size_t i) {
    // A missing field reads as no, so a barcode record that stops early leaves its later flags
    // false.
    return i < f.size() && f[i].text.size() == 1 && (f[i].text[0] == 'Y' || f[i].text[0] == 'y');
}

// Upper bounds of the table sizes, from a quick look at the first two characters of every line, so
// that the tables are allocated once: growing a vector of millions of features by doubling would copy
// it again and again and leave up to half of it unused.
struct RecordCounts {
    // Features counts every record that adds a feature (L, P, A, T, B, S); arcs, texts and
    // barcodes size their side tables; outlines counts OB lines and edges counts OS and OC lines.
    std::size_t features = 0, arcs = 0, texts = 0, barcodes = 0, outlines = 0, edges = 0;
    // Sized from count_settings over the same single-letter records that read_attributes will
    // later split.
    std::size_t settings = 0; // attribute settings of the feature records, at most
};

// Settings in the attribute part of a record line: the commas up to the next ';' after the first, plus
// one. A ';' inside a text's quotes makes this count too high, never too low for the usual records.
std::size_t count_settings(const char* line, const char* end) {
    // Only the first ';' matters: the attribute part runs from it up to the next ';', which starts
    // the ID part and is not counted. Example: ";0,1=2;ID=9" gives 2, and a line without ';' gives
    // 0.
    const void* semi = std::memchr(line, ';', std::size_t(end - line));
    if (!semi) return 0;
    std::size_t n = 1;
    for (const char* q = static_cast<const char*>(semi) + 1; q < end && *q != ';'; ++q)
        n += *q == ',';
    return n;
}

// Looks only at the first two characters after leading blanks: a one-letter word (the second
// character blank or end of line) is a feature record, "SP" and "SN" are glued surfaces, and the
// second character of an O word picks outline or edge. Bools are added as 0 or 1.
RecordCounts count_records(std::string_view text) {
    RecordCounts c;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        // Past the end both characters act as a newline, so a final line without '\n' still counts
        // and a blank tail falls to default.
        const char a = p < end ? p[0] : '\n';
        const char b = p + 1 < end ? p[1] : '\n';
        const bool word_ends = b == ' ' || b == '\t' || b == '\r' || b == '\n';
        switch (a) {
        case 'L':
        case 'P':
            c.features += word_ends;
            break;
        case 'A':
            c.features += word_ends, c.arcs += word_ends;
            break;
        case 'T':
            c.features += word_ends, c.texts += word_ends;
            break;
        case 'B':
            c.features += word_ends, c.barcodes += word_ends;
            break;
        case 'S':
            // Glued "SP"/"SN" surfaces count as features too, while "SE" (second character E) does
            // not.
            c.features += word_ends || b == 'P' || b == 'N';
            break;
        case 'O':
            c.outlines += b == 'B';
            c.edges += b == 'S' || b == 'C';
            break;
        default:
            break;
        }
        const void* nl = p < end ? std::memchr(p, '\n', std::size_t(end - p)) : nullptr;
        const char* line_end = nl ? static_cast<const char*>(nl) : end;
        // Settings are counted for the same six letters as features; glued forms are skipped here,
        // so this count may be low for them, and reserve only sets a start size.
        if (word_ends && (a == 'L' || a == 'P' || a == 'A' || a == 'T' || a == 'B' || a == 'S'))
            c.settings += count_settings(p, line_end);
        // No newline left means this was the last line.
        if (!nl) break;
        p = static_cast<const char*>(nl) + 1;
    }
    return c;
}

// [SECTION] Number index (symbol and attribute numbers)

// Maps a table number onto the index of its row; the later row wins when two share a number. Dense
// numbers (the usual 0..n-1) use a plain vector, anything else a sorted list.
class NumberIndex {
public:
    // Dense when the largest number is below four times the row count plus 1024, so a vector of
    // max+1 slots never wastes much. Example: 10 rows numbered 0..9 give a 10-slot vector; 2 rows
    // numbered 0 and 5000 (5000 is not below 1032) give a sorted list.
    template <class Rows, class NumberOf> void build(const Rows& rows, NumberOf number_of) {
        std::uint64_t max = 0;
        for (const auto& r : rows)
            max = std::max<std::uint64_t>(max, number_of(r));
        // The maximum is only used after this check; an empty index leaves both containers empty
        // and find returns kNone for every number.
        if (rows.empty()) return;
        if (max < 4 * rows.size() + 1024) {
            dense_.assign(std::size_t(max) + 1, kNone);
            for (std::size_t i = 0; i < rows.size(); ++i)
                dense_[number_of(rows[i])] = u32(i);
            return;
        }
        sparse_.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            sparse_.emplace_back(number_of(rows[i]), u32(i));
        // stable_sort keeps rows of equal number in file order, so find's step back from
        // upper_bound lands on the last of them.
        std::stable_sort(sparse_.begin(), sparse_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // The row index, or kNone.
    std::uint32_t find(std::uint32_t number) const {
        // A number past the dense vector, or a slot never assigned, reads as kNone.
        if (!dense_.empty()) return number < dense_.size() ? dense_[number] : kNone;
        auto it = std::upper_bound(sparse_.begin(), sparse_.end(), number,
                                   [](std::uint32_t n, const auto& e) { return n < e.first; });
        // upper_bound returns the first entry above the number, so the entry before it is the last
        // one that could equal it.
        if (it == sparse_.begin() || std::prev(it)->first != number) return kNone;
        return std::prev(it)->second; // the last row with this number
    }

private:
    // Row index per table number, kNone for gaps; used when the numbers are dense.
    std::vector<std::uint32_t> dense_;
    // Pairs of table number and row index, sorted by number; used otherwise.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sparse_;
};

// [SECTION] Record reader

struct Reader {
    // The builder appends outlines into out.contours, so a surface's ref and aux later index that
    // pool.
    Reader(std::string_view file, FindingSink& sink, FeatureFile& out)
        : file(file), sink(sink), out(out), builder(out.contours, "SE") {}

    std::string_view file; // file name of the findings
    FindingSink& sink;     // every finding of the reading
    FeatureFile& out;      // the result being filled

    // The pending surface: the S record's feature and the outline builder of its area.
    bool pending = false;
    Feature surface;
    ContourBuilder builder;

    // First UNITS setting or U record, and first ID setting.
    std::optional<std::string_view> units_text;
    std::optional<std::uint32_t> units_line;
    std::optional<std::string_view> id_text;
    bool report_missing = false; // a record line, symbol row or setting was seen

    std::vector<TableEntry> symbol_rows; // views into the text; read at the end

    // The record being handled.
    const RecordLine* rec = nullptr;

    // Reports its own finding through parse_odb_number when the field is present but not a number;
    // a missing field returns nothing without a finding.
    std::optional<double> number(std::size_t i) {
        if (i >= rec->fields.size()) return std::nullopt;
        return parse_odb_number(rec->fields[i].text, file, rec->line, sink);
    }
    // Unlike number, gives no finding; the caller turns a miss into a syntax placeholder.
    std::optional<std::uint32_t> symbol_number(std::size_t i) const {
        if (i >= rec->fields.size()) return std::nullopt;
        return parse_uint32(rec->fields[i].text);
    }
    std::optional<std::string_view> field(std::size_t i) const {
        if (i >= rec->fields.size()) return std::nullopt;
        return rec->fields[i].text;
    }
    // Appends to the file's character pool and returns where the copy sits. Example: with chars
    // "abc", keep("de") gives offset 3, size 2 and chars "abcde".
    PoolText keep(std::string_view s) {
        PoolText t{u32(out.chars.size()), u32(s.size())};
        out.chars.append(s);
        return t;
    }

    void handle(RecordLine& r);
    void dispatch(RecordLine& r);
    void unglue(RecordLine& r);
    void read_line(Feature& f);
    void read_pad(Feature& f);
    void read_arc(Feature& f);
    void read_text(Feature& f);
    void read_barcode(Feature& f);
    void read_surface();
    void read_count();
    void syntax(FeatureKind kind);
    void common_fields(Feature& f, std::optional<std::size_t> polarity, std::optional<std::size_t> dcode);
    void read_attributes();
    void end_surface();
};

// rec is set before anything else because the readers and end_surface's helpers read the current
// record through it.
void Reader::handle(RecordLine& r) {
    rec = &r;
    if (pending) {
        // While a surface is open, outline lines belong to it. A line that is not an outline
        // (Foreign) closes the surface and is then read as an ordinary record, so the surface is
        // pushed before the feature on that line.
        switch (read_contour(builder, r, file, sink)) {
        case ContourStep::Consumed:
            return;
        case ContourStep::AreaEnd:
            end_surface();
            return;
        case ContourStep::Foreign:
            end_surface();
            break;
        }
    }
    unglue(r);
    dispatch(r);
}

// SP / SN followed by digits only, and F followed by digits, are a keyword glued to its fields.
void Reader::unglue(RecordLine& r) {
    const std::string_view k = r.keyword;
    RecordField first, second;
    std::size_t extra = 0;
    if (k.size() >= 2 && k[0] == 'S' && (k[1] == 'P' || k[1] == 'N') && all_digits(k.substr(2))) {
        first = RecordField{false, k.substr(1, 1)};
        second = RecordField{false, k.substr(2)};
        // Digits after SP/SN make a second field; without them only the polarity letter is
        // inserted.
        extra = k.size() > 2 ? 2 : 1;
    } else if (k.size() >= 2 && k[0] == 'F' && all_digits(k.substr(1))) {
        first = RecordField{false, k.substr(1)};
        extra = 1;
    } else {
        return;
    }
    if (sink.accepts("features.glued", file, DiagnosticLevel::Note))
        sink.list().push_back(
            Diagnostic::make(DiagnosticLevel::Note, "features.glued", file, r.line,
                             "Line type " + quote_text(k) + " is not followed by a space; read anyway"));
    // The views point into the same line text, so shortening the keyword does not copy.
    r.keyword = k.substr(0, 1);
    if (extra == 2)
        r.fields.insert(r.fields.begin(), {first, second});
    else
        r.fields.insert(r.fields.begin(), first);
}

void Reader::dispatch(RecordLine& r) {
    const std::string_view k = r.keyword;
    // Every feature starts its attribute span at the current end of out.attrs; attributes() relies
    // on features being pushed in that same order.
    if (k.size() == 1) {
        Feature f;
        f.line = r.line;
        f.attr_begin = u32(out.attrs.size());
        switch (k[0]) {
        case 'L':
            return read_line(f);
        case 'P':
            return read_pad(f);
        case 'A':
            return read_arc(f);
        case 'T':
            return read_text(f);
        case 'B':
            return read_barcode(f);
        case 'S':
            return read_surface();
        case 'F':
            return read_count();
        case 'U':
            // Older exports state the file's units in a record ("U MM") instead of a UNITS setting.
            if (!units_text) {
                // A U record without fields gives an empty units text, which still counts as the
                // first units statement.
                units_text = r.fields.empty() ? std::string_view() : r.fields[0].text;
                units_line = r.line;
            }
            return;
        default:
            break;
        }
    }
    // Outline words reach here only when no surface is open, since handle gives them to the
    // builder first.
    if (k == "OB" || k == "OS" || k == "OC" || k == "OE" || k == "SE") {
        if (sink.accepts("features.stray_contour", file, DiagnosticLevel::Error))
            sink.list().push_back(
                Diagnostic::make(DiagnosticLevel::Error, "features.stray_contour", file, r.line,
                                 "An outline line (" + std::string(k) +
                                     ") appears outside a filled area (surface); it was ignored"));
        return;
    }
    if (sink.accepts("features.unknown_record", file, DiagnosticLevel::Warning))
        sink.list().push_back(Diagnostic::make(DiagnosticLevel::Warning, "features.unknown_record", file,
                                               r.line,
                                               "Unknown line type " + quote_text(k) + "; it was ignored"));
}

// An unreadable L, P, A, T or B record: reported, and kept as a placeholder so that the numbers of
// the features after it stay right.
void Reader::syntax(FeatureKind kind) {
    if (sink.accepts("features.syntax", file, DiagnosticLevel::Error))
        sink.list().push_back(Diagnostic::make(
            DiagnosticLevel::Error, "features.syntax", file, rec->line,
            fmt::format("Could not read this {} feature: {}", kind_word(kind), quote_text(rec->text))));
    Feature f;
    f.kind = FeatureKind::Unreadable;
    f.record_kind = kind;
    f.line = rec->line;
    f.attr_begin = u32(out.attrs.size());
    out.features.push_back(f);
}

// Layout: xs ys xe ye symbol polarity dcode. Example: "L 0 0 1 1 3 P 0" gives v = {0, 0, 1, 1} and
// symbol 3; a missing polarity is reported by parse_polarity and read as positive.
void Reader::read_line(Feature& f) {
    if (rec->fields.size() < 5) return syntax(FeatureKind::Line);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto v = number(i);
        if (!v) return syntax(FeatureKind::Line);
        f.v[i] = *v;
    }
    const auto sym = symbol_number(4);
    if (!sym) return syntax(FeatureKind::Line);
    f.kind = f.record_kind = FeatureKind::Line;
    f.ref = *sym;
    common_fields(f, 5, 6);
    out.features.push_back(f);
}

// Two layouts: "x y sym pol dcode rot" and the resize form "x y -1 sym factor pol dcode rot",
// where the "-1" and the factor shift polarity, dcode and rotation by two. Example: "P 1 2 -1 7
// 0.5 P 0 9 45" gives symbol 7, factor 0.5 and a mirrored 45 degree rotation.
void Reader::read_pad(Feature& f) {
    const auto x = number(0);
    // The second number is read only when the first succeeded, so a bad record gives one number
    // finding, not two.
    const auto y = x ? number(1) : std::nullopt;
    if (!x || !y) return syntax(FeatureKind::Pad);
    const bool resize = rec->fields.size() > 2 && rec->fields[2].text == "-1";
    const std::size_t sym_at = resize ? 3 : 2;
    const auto sym = symbol_number(sym_at);
    if (!sym) return syntax(FeatureKind::Pad);
    double factor = 0;
    if (resize) {
        const auto r = number(4);
        if (!r) return syntax(FeatureKind::Pad);
        factor = *r;
    }
    const std::size_t base = resize ? 2 : 0; // the resize form shifts the later fields by two
    const auto rot = parse_rotation(rec->fields, 5 + base, file, rec->line, sink);
    if (!rot) return syntax(FeatureKind::Pad);
    f.kind = f.record_kind = FeatureKind::Pad;
    f.v[0] = *x;
    f.v[1] = *y;
    // v holds x, y, rotation angle and the resize factor (0 when the record has none).
    f.v[2] = rot->orientation.angle;
    f.v[3] = factor;
    f.ref = *sym;
    f.flags =
        std::uint8_t((rot->orientation.mirror ? Feature::kMirror : 0) |
                     (rot->orientation.legacy ? Feature::kLegacy : 0) | (resize ? Feature::kResize : 0));
    // Normal form: polarity at field 3, dcode at 4; resize form: 5 and 6.
    common_fields(f, 3 + base, 4 + base);
    out.features.push_back(f);
}

// Layout: xs ys xe ye xc yc symbol polarity dcode cw, ten fields at least; the centre goes to
// arc_centres, with its index in aux, because Feature keeps only four numbers.
void Reader::read_arc(Feature& f) {
    if (rec->fields.size() < 10) return syntax(FeatureKind::Arc);
    double v[6];
    for (std::size_t i = 0; i < 6; ++i) {
        const auto n = number(i);
        if (!n) return syntax(FeatureKind::Arc);
        v[i] = *n;
    }
    const auto sym = symbol_number(6);
    if (!sym) return syntax(FeatureKind::Arc);
    const std::string_view dir = rec->fields[9].text;
    // The direction must be a single Y or N in either case; Y sets the clockwise flag.
    if (dir.size() != 1 || (dir[0] != 'Y' && dir[0] != 'y' && dir[0] != 'N' && dir[0] != 'n'))
        return syntax(FeatureKind::Arc);
    f.kind = f.record_kind = FeatureKind::Arc;
    std::copy(v, v + 4, f.v);
    f.ref = *sym;
    f.aux = u32(out.arc_centres.size());
    if (dir[0] == 'Y' || dir[0] == 'y') f.flags |= Feature::kClockwise;
    out.arc_centres.push_back(ArcCentre{v[4], v[5]});
    common_fields(f, 7, 8);
    out.features.push_back(f);
}

// Layout: x y font polarity rotation [angle] xsize ysize width_factor text version. The rotation
// takes one or two fields (k), so the later fields move with it. Example: code 8 with an angle
// gives k = 2, sizes at fields 6 to 8, text at 9, version at 10.
void Reader::read_text(Feature& f) {
    if (rec->fields.size() < 3) return syntax(FeatureKind::Text);
    const auto x = number(0);
    const auto y = x ? number(1) : std::nullopt;
    if (!x || !y) return syntax(FeatureKind::Text);
    const auto rot = parse_rotation(rec->fields, 4, file, rec->line, sink);
    if (!rot) return syntax(FeatureKind::Text);
    const std::size_t k = rot->used;
    double sizes[3];
    for (std::size_t i = 0; i < 3; ++i) {
        const auto n = number(4 + k + i);
        if (!n) return syntax(FeatureKind::Text);
        sizes[i] = *n;
    }
    bool quoted = false;
    // Any quoted field counts, since the lexer marks quoted fields but the text is not always the
    // last one.
    for (const RecordField& fl : rec->fields)
        quoted = quoted || fl.quoted;
    if (!quoted)
        sink.warning("features.text_unquoted", file, rec->line, "Text is not enclosed in single quotes");

    TextData t;
    t.x = *x;
    t.y = *y;
    // At least three fields were checked above, so the font field exists.
    t.font = keep(rec->fields[2].text);
    t.orientation = rot->orientation;
    t.x_size = sizes[0];
    t.y_size = sizes[1];
    t.width_factor = sizes[2];
    // A missing text or unreadable version reads as empty and 0 instead of making the record
    // unreadable.
    t.text = keep(field(7 + k).value_or(std::string_view()));
    t.version = field(8 + k) ? parse_uint32(*field(8 + k)).value_or(0) : 0;
    f.kind = f.record_kind = FeatureKind::Text;
    f.v[0] = t.x;
    f.v[1] = t.y;
    // For texts, ref is the index into out.texts rather than a symbol number.
    f.ref = u32(out.texts.size());
    out.texts.push_back(t);
    common_fields(f, 3, std::nullopt);
    out.features.push_back(f);
}

// Layout: x y name font polarity rotation [angle] et width height full_ascii checksum background
// human_readable position text, with fields from et on shifted by the rotation's size k.
void Reader::read_barcode(Feature& f) {
    if (rec->fields.size() < 4) return syntax(FeatureKind::Barcode);
    const auto x = number(0);
    const auto y = x ? number(1) : std::nullopt;
    if (!x || !y) return syntax(FeatureKind::Barcode);
    const auto rot = parse_rotation(rec->fields, 5, file, rec->line, sink);
    if (!rot) return syntax(FeatureKind::Barcode);
    const std::size_t k = rot->used;
    const auto w = number(6 + k);
    const auto h = w ? number(7 + k) : std::nullopt;
    if (!w || !h) return syntax(FeatureKind::Barcode);

    BarcodeData b;
    b.x = *x;
    b.y = *y;
    b.name = keep(rec->fields[2].text);
    b.font = keep(rec->fields[3].text);
    b.orientation = rot->orientation;
    if (const auto et = field(5 + k)) b.et = keep(*et);
    b.width = *w;
    b.height = *h;
    b.full_ascii = is_yes_char(rec->fields, 8 + k);
    b.checksum = is_yes_char(rec->fields, 9 + k);
    b.background = is_yes_char(rec->fields, 10 + k);
    b.human_readable = is_yes_char(rec->fields, 11 + k);
    const auto pos = field(12 + k);
    // A missing or empty position field gives 'T'.
    b.position = pos && !pos->empty() ? (*pos)[0] : 'T';
    b.text = keep(field(13 + k).value_or(std::string_view()));
    f.kind = f.record_kind = FeatureKind::Barcode;
    f.v[0] = b.x;
    f.v[1] = b.y;
    // For barcodes, ref is the index into out.barcodes.
    f.ref = u32(out.barcodes.size());
    out.barcodes.push_back(b);
    common_fields(f, 4, std::nullopt);
    out.features.push_back(f);
}

// Reads polarity and dcode and the attributes now, so the surface's attribute span starts before
// any later feature's, but the feature is pushed only when its area ends.
void Reader::read_surface() {
    surface = Feature{};
    surface.kind = surface.record_kind = FeatureKind::Surface;
    surface.line = rec->line;
    surface.attr_begin = u32(out.attrs.size());
    common_fields(surface, 0, 1);
    builder.start_area();
    pending = true;
}

// The last F record wins; a missing or unreadable count clears any earlier one.
void Reader::read_count() {
    const auto f = field(0);
    out.declared_count = f ? parse_uint64(*f) : std::nullopt;
}

// Ends the pending surface and appends it (check_empty_surface).
void Reader::end_surface() {
    // close_open finishes an outline left without its end line before the area is measured.
    builder.close_open();
    surface.ref = u32(builder.area_begin);
    // ref and aux give the first area in the contour pool and the number of areas; with none the
    // finding is raised but the surface is still pushed so numbering holds.
    surface.aux = u32(builder.area_count());
    if (surface.aux == 0)
        sink.error("features.empty_surface", file, surface.line, "A filled area (surface) has no outline");
    out.features.push_back(surface);
    pending = false;
}

void Reader::common_fields(Feature& f, std::optional<std::size_t> polarity,
                           std::optional<std::size_t> dcode) {
    // A missing field index means no field, which parse_polarity reports and reads as positive.
    f.polarity = parse_polarity(polarity ? field(*polarity) : std::nullopt, file, rec->line, sink);
    if (dcode)
        if (const auto d = field(*dcode)) f.dcode = parse_uint32(*d).value_or(0);
    read_attributes();
    if (rec->id) {
        // An ID that does not read leaves kHasId clear; no finding is made here.
        if (const auto id = parse_uint64(trim_space(*rec->id))) {
            f.id_value = *id;
            f.flags |= Feature::kHasId;
        }
    }
}

// The attribute part, split as the line lexer splits it, straight into the file's pool.
void Reader::read_attributes() {
    if (!rec->attributes) return;
    const std::string_view attrs = *rec->attributes;
    std::size_t start = 0;
    // The "<=" runs the loop once more after the last comma, so the last piece is read. Example:
    // "0,2=top, ,5" gives settings 0, 2 with value "top", and 5; the blank piece is skipped.
    while (start <= attrs.size()) {
        std::size_t comma = attrs.find(',', start);
        if (comma == std::string_view::npos) comma = attrs.size();
        const std::string_view piece = trim_space(attrs.substr(start, comma - start));
        start = comma + 1;
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        // With no '=', eq is npos and substr takes the whole piece as the number.
        const auto number = parse_uint32(trim_space(piece.substr(0, eq)));
        if (!number) {
            if (sink.accepts("lex.attribute", file, DiagnosticLevel::Warning))
                sink.list().push_back(Diagnostic::make(
                    DiagnosticLevel::Warning, "lex.attribute", file, rec->line,
                    "Could not read the attribute setting " + quote_text(piece) + "; it was ignored"));
            continue;
        }
        FeatureAttr a;
        a.number = *number;
        // A setting without '=' keeps the default value fields; only texts after '=' go into the
        // pool.
        if (eq != std::string_view::npos) {
            const PoolText t = keep(trim_space(piece.substr(eq + 1)));
            a.value_offset = t.offset;
            a.value_size = t.size;
        }
        out.attrs.push_back(a);
    }
}

// [SECTION] End of the file

void read_symbol_rows(Reader& rd) {
    FeatureFile& out = rd.out;
    out.symbols.reserve(rd.symbol_rows.size());
    for (const TableEntry& row : rd.symbol_rows) {
        SymbolEntry e;
        e.number = row.number;
        e.line = row.line;
        // Words at ASCII white space: the name, then the units word; more words are ignored.
        std::string_view words[2];
        std::size_t n = 0, i = 0;
        const std::string_view t = row.text;
        while (i < t.size() && n < 2) {
            while (i < t.size() && is_ascii_space(t[i]))
                ++i;
            const std::size_t b = i;
            while (i < t.size() && !is_ascii_space(t[i]))
                ++i;
            if (i > b) words[n++] = t.substr(b, i - b);
        }
        if (n >= 2) {
            const std::string_view u = words[1];
            if (u == "I" || u == "i") {
                e.units = kSymbolUnitsMils;
            } else if (u == "M" || u == "m") {
                e.units = kSymbolUnitsMicrons;
            } else {
                e.units = kSymbolUnitsFile;
                rd.sink.warning("features.symbol_units", rd.file, row.line,
                                "Shape unit " + quote_text(u) +
                                    " should be I (inch) or M (metric); the file's units were used");
            }
        }
        // A row without words still becomes an entry, with an empty name, so its number remains
        // defined for the reference check.
        if (n == 0)
            rd.sink.error("features.symbol_name", rd.file, row.line,
                          fmt::format("Shape number {} has no name", row.number));
        e.name = std::string(words[0]);
        ParsedSymbolName parsed = parse_symbol_name(e.name);
        // Invalid standard names are reported here; names that are neither standard nor invalid
        // keep no symbol and are left to resolve_symbol_refs.
        if (parsed.is_invalid()) {
            rd.sink.error("symbol.invalid", rd.file, row.line,
                          "Invalid shape " + parsed.message + "; it was not drawn");
        } else if (parsed.is_standard()) {
            e.symbol = parsed.symbol;
            if (is_outdated_symbol_form(e.name))
                rd.sink.warning("symbol.obsolete", rd.file, row.line,
                                "Shape " + e.name +
                                    " is written in an outdated form; Tarvek++ draws it as the specification "
                                    "defines it");
        }
        out.symbols.push_back(std::move(e));
    }
}

// Both bounds are inclusive of the limit itself: a value equal to the limit is inside.
inline bool outside(double v, double limit) {
    return v < -limit || v > limit;
}

// Checks the coordinates each kind stores: line ends, arc ends and centre, the anchor of pads,
// texts and barcodes, and every outline start and edge end of a surface. Placeholders count as in
// range.
bool out_of_range(const FeatureFile& out, const Feature& f, double limit) {
    switch (f.kind) {
    case FeatureKind::Line:
        return outside(f.v[0], limit) || outside(f.v[1], limit) || outside(f.v[2], limit) ||
               outside(f.v[3], limit);
    case FeatureKind::Arc: {
        const ArcCentre& c = out.arc_centres[f.aux];
        return outside(f.v[0], limit) || outside(f.v[1], limit) || outside(f.v[2], limit) ||
               outside(f.v[3], limit) || outside(c.x, limit) || outside(c.y, limit);
    }
    case FeatureKind::Pad:
    case FeatureKind::Text:
    case FeatureKind::Barcode:
        return outside(f.v[0], limit) || outside(f.v[1], limit);
    case FeatureKind::Surface:
        for (const PooledContour& c : out.surface(f)) {
            if (outside(c.start_x, limit) || outside(c.start_y, limit)) return true;
            for (const ContourSegment& s : out.segments(c))
                if (outside(s.end_x, limit) || outside(s.end_y, limit)) return true;
        }
        return false;
    default:
        return false;
    }
}

// What a symbol row means for the drawing checks.
struct SymbolTraits {
    bool asymmetric_line = false; // a standard symbol other than r, s and a square rect without corners
    bool non_round_arc = false;   // a standard symbol other than r
};

// Symbols without a standard parse (custom or invalid) give no traits, so lines and arcs using
// them draw no note or warning here.
SymbolTraits traits_of(const SymbolEntry& e) {
    SymbolTraits t;
    if (!e.symbol) return t;
    const StandardSymbol& s = *e.symbol;
    const bool square_rect =
        s.kind == SymbolKind::Rect && s.values[0] == s.values[1] && s.corner.style == CornerStyle::None;
    t.asymmetric_line = s.kind != SymbolKind::R && s.kind != SymbolKind::S && !square_rect;
    t.non_round_arc = s.kind != SymbolKind::R;
    return t;
}

// Only the standard font is read: one Note per other font that texts or barcodes name, at the first
// record naming it. Such texts are drawn with the standard font.
void font_notes(Reader& rd) {
    const FeatureFile& out = rd.out;
    std::vector<std::string_view> named;
    for (const Feature& f : out.features) {
        PoolText font;
        // The ref bound checks guard against a text or barcode feature whose ref does not index
        // its side table.
        if (f.kind == FeatureKind::Text && f.ref < out.texts.size())
            font = out.texts[f.ref].font;
        else if (f.kind == FeatureKind::Barcode && f.ref < out.barcodes.size())
            font = out.barcodes[f.ref].font;
        else
            continue;
        const std::string_view name = out.str(font);
        if (name.empty() || eq_ignore_case(name, "standard")) continue;
        if (std::any_of(named.begin(), named.end(),
                        [&](std::string_view n) { return eq_ignore_case(n, name); }))
            continue;
        named.push_back(name);
        rd.sink.note("features.font", rd.file, f.line,
                     "Text uses the font " + quote_text(name) +
                         ", which is not read; it is drawn with the standard font");
    }
}

// The steps run in this order because each needs the one before: the open surface must be pushed
// before counting and range checks, and the units must be settled before the range limit is
// chosen.
void finish_file(Reader& rd, std::optional<FileUnits> design_units) {
    FeatureFile& out = rd.out;
    FindingSink& sink = rd.sink;
    const std::string_view file = rd.file;

    // 1. A surface still open.
    if (rd.pending) {
        sink.error("contour.unterminated", file, std::nullopt,
                   "The file ends in the middle of a filled area (no closing SE)");
        // An unterminated area is still pushed, with whatever outlines it has, so later features
        // keep their numbers.
        rd.end_surface();
    }
    // 2. Units.
    out.units = file_units(rd.units_text, design_units, rd.report_missing, file, rd.units_line, sink.list());
    // 3. File ID.
    if (rd.id_text) out.file_id = parse_uint64(trim_space(*rd.id_text));
    // 4. Symbol rows.
    read_symbol_rows(rd);
    // 6. Count.
    if (out.declared_count && *out.declared_count != out.features.size())
        sink.warning("features.count_mismatch", file, std::nullopt,
                     fmt::format("The file says it has {} {}, but contains {}", *out.declared_count,
                                 count_noun(*out.declared_count, "feature", "features"),
                                 out.features.size()));
    // 7. Range: 100 inches either way.
    const double limit = out.units == FileUnits::Mm ? 2540.0 : 100.0;
    std::uint64_t far = 0;
    std::uint32_t first_far = 0;
    for (const Feature& f : out.features) {
        if (!out_of_range(out, f, limit)) continue;
        // far counts every feature out of range, and the first one's line is where the single
        // warning points.
        if (far++ == 0) first_far = f.line;
    }
    if (far > 0)
        sink.warning(
            "features.out_of_range", file, first_far,
            fmt::format("{} feature(s) lie more than 100 inches (2.54 m) from the origin, beyond what "
                        "ODB++ allows",
                        far));
    // 8. References.
    NumberIndex symbols;
    // Features refer to symbols by table number, not by row, so the index maps numbers that may be
    // sparse or repeated onto rows; a repeated number resolves to its last row.
    symbols.build(out.symbols, [](const SymbolEntry& e) { return e.number; });
    std::vector<SymbolTraits> traits;
    traits.reserve(out.symbols.size());
    // traits is parallel to out.symbols, so a row index from the symbol index also indexes traits.
    for (const SymbolEntry& e : out.symbols)
        traits.push_back(traits_of(e));
    NumberIndex names;
    names.build(out.attribute_names, [](const NumberedText& t) { return t.number; });

    for (std::size_t n = 0; n < out.features.size(); ++n) {
        const Feature& f = out.features[n];
        // Only lines, pads and arcs carry a symbol number in ref; texts, barcodes and surfaces use
        // ref for their side tables.
        if (f.kind == FeatureKind::Line || f.kind == FeatureKind::Pad || f.kind == FeatureKind::Arc) {
            const std::uint32_t row = symbols.find(f.ref);
            if (row == kNone) {
                if (sink.accepts("features.undefined_symbol", file, DiagnosticLevel::Error))
                    sink.list().push_back(Diagnostic::make(
                        DiagnosticLevel::Error, "features.undefined_symbol", file, f.line,
                        fmt::format("A feature uses shape number {}, which this file never defines", f.ref)));
            } else if (f.kind == FeatureKind::Line && traits[row].asymmetric_line) {
                if (sink.accepts("features.line_symbol", file, DiagnosticLevel::Note))
                    sink.list().push_back(Diagnostic::make(
                        DiagnosticLevel::Note, "features.line_symbol", file, f.line,
                        "A line is drawn with the asymmetric shape " + out.symbols[row].name +
                            "; other tools may draw it differently"));
            } else if (f.kind == FeatureKind::Arc && traits[row].non_round_arc) {
                if (sink.accepts("features.arc_symbol", file, DiagnosticLevel::Warning))
                    sink.list().push_back(
                        Diagnostic::make(DiagnosticLevel::Warning, "features.arc_symbol", file, f.line,
                                         "An arc is drawn with the non-round shape " + out.symbols[row].name +
                                             "; ODB++ allows round shapes only"));
            }
        }
        // Every feature's attribute numbers must appear in the @ table; placeholders have empty
        // spans and add nothing.
        for (const FeatureAttr& a : out.attributes(n)) {
            if (names.find(a.number) != kNone) continue;
            if (sink.accepts("features.undefined_attribute", file, DiagnosticLevel::Error))
                sink.list().push_back(Diagnostic::make(
                    DiagnosticLevel::Error, "features.undefined_attribute", file, f.line,
                    fmt::format("A feature uses attribute number {}, which this file never names",
                                a.number)));
        }
    }
    font_notes(rd);
}

} // namespace

// [SECTION] Public functions

std::size_t FeatureFile::readable_count() const {
    // Counts the features that Feature::readable accepts, which excludes the Unreadable
    // placeholders that hold numbering.
    std::size_t n = 0;
    for (const Feature& f : features)
        n += f.readable() ? 1 : 0;
    return n;
}

// Meant for Arc features: aux indexes arc_centres only for them, and ref is the symbol number.
ArcGeom FeatureFile::arc(const Feature& f) const {
    const ArcCentre& c = arc_centres[f.aux];
    return ArcGeom{f.v[0], f.v[1], f.v[2], f.v[3], c.x, c.y, f.ref, (f.flags & Feature::kClockwise) != 0};
}

// A feature's attributes run from its attr_begin to the next feature's, or to the end of attrs for
// the last. Example: attr_begin 0, 2, 2 with five attrs gives spans [0,2), empty and [2,5). A
// number past the features gives an empty span.
std::span<const FeatureAttr> FeatureFile::attributes(std::size_t number) const {
    if (number >= features.size()) return {};
    const std::size_t begin = features[number].attr_begin;
    const std::size_t end = number + 1 < features.size() ? features[number + 1].attr_begin : attrs.size();
    return std::span<const FeatureAttr>(attrs).subspan(begin, end - begin);
}

// Copies the pooled settings into owning AttrSetting values; a setting without '=' gets no value.
std::vector<AttrSetting> FeatureFile::attribute_settings(std::size_t number) const {
    std::vector<AttrSetting> out;
    for (const FeatureAttr& a : attributes(number)) {
        AttrSetting s;
        s.number = a.number;
        if (const auto v = value(a)) s.value = std::string(*v);
        out.push_back(std::move(s));
    }
    return out;
}

// Codes 0 to 7 are quarter turns, mirrored from 4 on, and use one field; 8 and 9 take the angle
// from the next field, 9 mirrored, and use two. Example: 6 gives 180 degrees mirrored; "9 45"
// gives 45 degrees mirrored. Any other code gives nothing.
std::optional<RotationRead> parse_rotation(std::span<const RecordField> fields, std::size_t index,
                                           std::string_view file, std::uint32_t line, FindingSink& findings) {
    if (index >= fields.size()) return std::nullopt;
    const auto code = parse_uint32(fields[index].text);
    if (!code) return std::nullopt;
    if (*code <= 7) return RotationRead{Orientation{double(*code % 4) * 90.0, *code >= 4, true}, 1};
    if (*code != 8 && *code != 9) return std::nullopt;
    if (index + 1 >= fields.size()) return std::nullopt;
    const auto angle = parse_odb_number(fields[index + 1].text, file, line, findings);
    if (!angle) return std::nullopt;
    // An angle outside 0 to 360 is warned about but kept as written.
    if ((*angle < 0 || *angle > 360) && findings.accepts("features.angle", file, DiagnosticLevel::Warning))
        findings.list().push_back(
            Diagnostic::make(DiagnosticLevel::Warning, "features.angle", file, line,
                             "Rotation " + number_text(*angle) + "\xC2\xB0 is outside 0 to 360\xC2\xB0"));
    return RotationRead{Orientation{*angle, *code == 9, false}, 2};
}

Polarity parse_polarity(std::optional<std::string_view> field, std::string_view file, std::uint32_t line,
                        FindingSink& findings) {
    // Only a single P or N letter, in either case, is accepted; anything else, or no field, is
    // reported and read as positive.
    if (field && field->size() == 1) {
        const char c = (*field)[0];
        if (c == 'P' || c == 'p') return Polarity::Positive;
        if (c == 'N' || c == 'n') return Polarity::Negative;
    }
    if (findings.accepts("features.polarity", file, DiagnosticLevel::Error)) {
        const std::string shown = field ? "Some(" + quote_text(*field) + ")" : "None";
        findings.list().push_back(Diagnostic::make(
            DiagnosticLevel::Error, "features.polarity", file, line,
            "Polarity " + shown + " should be P (positive) or N (negative); positive was assumed"));
    }
    return Polarity::Positive;
}

FeatureFile read_features(std::string_view text, std::string_view file, std::optional<FileUnits> design_units,
                          Diagnostics& findings) {
    FeatureFile out;
    FindingSink sink(findings);
    if (text.size() > kMaxFeaturesText) {
        // Side tables address the text with 32-bit offsets; read up to the last whole line below it.
        const std::size_t cut = text.substr(0, kMaxFeaturesText).rfind('\n');
        text = text.substr(0, cut == std::string_view::npos ? 0 : cut);
        sink.error("features.too_large", file, std::nullopt,
                   "The file is larger than 4 GiB; only its first 4 GiB were read");
    }
    // One extra pass over the text sets every table's capacity before any record is read.
    const RecordCounts counts = count_records(text);
    out.features.reserve(counts.features);
    out.attrs.reserve(counts.settings);
    out.arc_centres.reserve(counts.arcs);
    out.texts.reserve(counts.texts);
    out.barcodes.reserve(counts.barcodes);
    out.contours.contours.reserve(counts.outlines);
    out.contours.segments.reserve(counts.edges);
    Reader rd(file, sink, out);
    LineLexer lexer(text, file);
    LexedLine line;
    // The lexer refills the same LexedLine each time, so this capacity is kept across lines.
    line.record.fields.reserve(32);
    while (lexer.next(line, sink)) {
        switch (line.kind) {
        case LexKind::Setting:
            // report_missing is set by settings, symbol rows and records but not by attribute
            // tables, and is passed to file_units at the end.
            rd.report_missing = true;
            // Only the first UNITS setting and the first ID setting are kept; a U record is
            // ignored once a UNITS setting was seen.
            if (!rd.units_text && eq_ignore_case(line.setting.key, "UNITS")) {
                rd.units_text = line.setting.value;
                rd.units_line = line.setting.line;
            } else if (!rd.id_text && eq_ignore_case(line.setting.key, "ID")) {
                rd.id_text = line.setting.value;
            }
            break;
        case LexKind::Symbol:
            rd.report_missing = true;
            // Symbol rows are kept as views into the text and read only in finish_file, after the
            // units are known.
            rd.symbol_rows.push_back(line.entry);
            break;
        case LexKind::AttrName:
            out.attribute_names.push_back(NumberedText{line.entry.number, std::string(line.entry.text)});
            break;
        case LexKind::AttrText:
            out.attribute_texts.push_back(NumberedText{line.entry.number, std::string(line.entry.text)});
            break;
        case LexKind::Record:
            rd.report_missing = true;
            rd.handle(line.record);
            break;
        }
    }
    // finish_file pushes its findings through the sink before sink.finish is called on it.
    finish_file(rd, design_units);
    sink.finish();
    return out;
}

// Checks the symbols that are not standard against the design's custom symbol names, without case;
// names with a standard prefix were already reported as invalid when read. Each entry is compared
// with every custom name in turn.
void resolve_symbol_refs(std::span<const std::string> user_symbols, std::span<const SymbolEntry> entries,
                         std::string_view file, Diagnostics& findings) {
    for (const SymbolEntry& e : entries) {
        if (e.symbol) continue;
        if (match_symbol_prefix(e.name)) continue; // an invalid standard name, reported when read
        bool found = false;
        for (const std::string& name : user_symbols)
            if (eq_ignore_case(name, e.name)) {
                found = true;
                break;
            }
        if (!found)
            push_error(findings, "symbol.undefined", file, e.line,
                       "Shape " + e.name +
                           " is neither a standard ODB++ shape nor a custom shape of this design; it cannot "
                           "be drawn");
    }
}

} // namespace tarvek::odb
