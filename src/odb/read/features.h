#pragma once
// Features files: the graphics of a layer (steps/<step>/layers/<layer>/features), a step's board
// outline (profile) and the shape of a user-defined symbol (symbols/<name>/features).
//
// Call flow:
//   read_features(text)  -> LineLexer loop, one logical line at a time:
//                           $ @ & rows, KEY=VALUE settings, records:
//                           pending surface first (read_contour) -> glued keywords (SP, F12)
//                           -> L P A T B S F dispatch -> feature + its common fields
//                        -> end of file: units, file ID, symbol rows, count, range, references
//   resolve_symbol_refs  -> non-standard symbol names against the design's user-defined symbols
//
// Memory: this is the hot path of opening a design (files of hundreds of MB), so a `Feature` is a
// 64-byte record and everything rarer or larger lives in per-file side tables: attribute settings as
// a run in `attrs` (values in `chars`), arc centres, text and barcode payloads, surface outlines in a
// ContourPool. Reading allocates nothing per record beyond the amortised growth of these vectors.
//
// Feature numbers: a feature's 0-based position in `features` is its feature number, which EDA
// feature references, netlists, the board build and review comments use. A feature record that
// cannot be read keeps its place as an `Unreadable` entry, so one bad record never shifts the
// numbers of the features after it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/read/contour.h"
#include "odb/symbol/symbol.h"
#include "odb/text/lexer.h"
#include "odb/text/values.h"

namespace tarvek::odb {

class FindingSink;

// What a feature record draws. 6 is left free: the board build uses it for its plane fills.
enum class FeatureKind : std::uint8_t {
    Line = 0,
    Pad = 1,
    Arc = 2,
    Text = 3,
    Barcode = 4,
    Surface = 5,
    Unreadable = 7, // an L, P, A, T or B record that could not be read; holds its number only
};

enum class Polarity : std::uint8_t { Positive = 0, Negative = 1 };

struct Orientation {
    double angle = 0;    // degrees
    bool mirror = false; // legacy 4..7, or 9
    bool legacy = true;  // a single number 0..7; false for 8 or 9 followed by an angle

    bool operator==(const Orientation&) const = default;
};

// A text stored in FeatureFile::chars.
struct PoolText {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;

    bool operator==(const PoolText&) const = default;
};

// One $ row.
struct SymbolEntry {
    std::optional<StandardSymbol> symbol; // none for a user-defined or an invalid standard name
    std::string name;                     // as written
    std::uint32_t number = 0;             // features refer to the symbol by it
    std::uint32_t line = 0;
    std::uint8_t units = 2; // 0 micrometres (M), 1 mils (I), 2 the file's units (mils or micrometres)
};
inline constexpr std::uint8_t kSymbolUnitsMicrons = 0;
inline constexpr std::uint8_t kSymbolUnitsMils = 1;
inline constexpr std::uint8_t kSymbolUnitsFile = 2;

// One @ or & row.
struct NumberedText {
    std::uint32_t number = 0;
    std::string text;

    bool operator==(const NumberedText&) const = default;
};

// One attribute setting of a feature; its value text is in FeatureFile::chars.
struct FeatureAttr {
    static constexpr std::uint32_t kNoValue = 0xFFFF'FFFFu;
    std::uint32_t number = 0;            // the @ row it names
    std::uint32_t value_offset = 0;      // into FeatureFile::chars
    std::uint32_t value_size = kNoValue; // kNoValue: the setting has no '='

    bool has_value() const { return value_size != kNoValue; }
};

struct LineGeom {
    double start_x = 0, start_y = 0, end_x = 0, end_y = 0;
    std::uint32_t symbol = 0;
};
struct PadGeom {
    double x = 0, y = 0;
    Orientation orientation;
    std::optional<double> resize; // the resize form's factor
    std::uint32_t symbol = 0;
};
struct ArcGeom {
    double start_x = 0, start_y = 0, end_x = 0, end_y = 0, centre_x = 0, centre_y = 0;
    std::uint32_t symbol = 0;
    bool clockwise = false; // Y
};

struct TextData {
    double x = 0, y = 0;
    PoolText font;
    Orientation orientation;
    double x_size = 0, y_size = 0, width_factor = 0;
    PoolText text;             // without its quotes; empty when absent
    std::uint32_t version = 0; // 0 when absent or not a number
};

struct BarcodeData {
    double x = 0, y = 0;
    PoolText name; // barcode name as written
    PoolText font;
    Orientation orientation;
    std::optional<PoolText> et; // the E/T field as written
    double width = 0, height = 0;
    bool full_ascii = false, checksum = false, background = false, human_readable = false;
    char position = 'T'; // first character of the position field
    PoolText text;       // without quotes; empty when absent
};

// One feature record. Compact on purpose (see the file comment); read its data through the accessors
// here and on FeatureFile, which know the layout of each kind:
//   Line     v = start x, start y, end x, end y            ref = symbol
//   Pad      v = x, y, angle, resize factor                ref = symbol    flags: mirror, legacy, resize
//   Arc      v = start x, start y, end x, end y            ref = symbol    aux = index into arc_centres
//   Text     v = x, y                                      ref = index into texts
//   Barcode  v = x, y                                      ref = index into barcodes
//   Surface  -                                             ref = first outline in contours, aux = count
struct Feature {
    static constexpr std::uint8_t kMirror = 1, kLegacy = 2, kResize = 4, kClockwise = 8, kHasId = 16;

    double v[4] = {0, 0, 0, 0};
    std::uint64_t id_value = 0;   // the record's ID= value when flags has kHasId
    std::uint32_t ref = 0;        // see above
    std::uint32_t aux = 0;        // see above
    std::uint32_t line = 0;       // 1-based line of the record
    std::uint32_t dcode = 0;      // 0 when absent or not a number
    std::uint32_t attr_begin = 0; // first of its settings in FeatureFile::attrs; they run to the next
                                  // feature's attr_begin
    FeatureKind kind = FeatureKind::Unreadable;
    Polarity polarity = Polarity::Positive;
    std::uint8_t flags = 0;
    FeatureKind record_kind = FeatureKind::Unreadable; // Unreadable entries: the kind of the record

    bool readable() const { return kind != FeatureKind::Unreadable; }
    std::optional<std::uint64_t> id() const {
        if (flags & kHasId) return id_value;
        return std::nullopt;
    }
    // Line, pad and arc: the symbol table number.
    std::uint32_t symbol() const { return ref; }
    LineGeom as_line() const { return LineGeom{v[0], v[1], v[2], v[3], ref}; }
    PadGeom as_pad() const {
        PadGeom p{v[0], v[1], Orientation{v[2], (flags & kMirror) != 0, (flags & kLegacy) != 0}, std::nullopt,
                  ref};
        if (flags & kResize) p.resize = v[3];
        return p;
    }
};
static_assert(sizeof(Feature) == 64, "Feature is the hot record of a layer: keep it at 64 bytes");

struct ArcCentre {
    double x = 0, y = 0;
};

// The result of read_features.
struct FeatureFile {
    std::optional<std::uint64_t> file_id;        // the ID setting
    std::optional<std::uint64_t> declared_count; // the last F record
    std::vector<SymbolEntry> symbols;            // $ rows, file order
    std::vector<NumberedText> attribute_names;   // @ rows, file order
    std::vector<NumberedText> attribute_texts;   // & rows, file order
    std::vector<Feature> features;               // file order; position = feature number
    FileUnits units = FileUnits::Inch;

    // Side tables of the features.
    std::vector<FeatureAttr> attrs;     // settings of all features, feature after feature
    std::string chars;                  // attribute values and the texts of text and barcode records
    std::vector<ArcCentre> arc_centres; // one per arc
    std::vector<TextData> texts;        // one per text
    std::vector<BarcodeData> barcodes;  // one per barcode
    ContourPool contours;               // outlines of the surfaces

    // The feature with this number; nothing when the number is past the end or the record there
    // could not be read.
    const Feature* feature(std::uint64_t number) const {
        if (number >= features.size() || !features[number].readable()) return nullptr;
        return &features[number];
    }
    // Features that were read (the Unreadable entries left out).
    std::size_t readable_count() const;

    ArcGeom arc(const Feature& f) const;
    const TextData& text(const Feature& f) const { return texts[f.ref]; }
    const BarcodeData& barcode(const Feature& f) const { return barcodes[f.ref]; }
    // Surface: its outlines, islands and holes in file order.
    std::span<const PooledContour> surface(const Feature& f) const {
        return std::span<const PooledContour>(contours.contours).subspan(f.ref, f.aux);
    }
    std::span<const ContourSegment> segments(const PooledContour& c) const { return contours.segments_of(c); }
    std::vector<OdbContour> surface_contours(const Feature& f) const {
        return contours.to_contours(f.ref, f.aux);
    }

    std::string_view str(PoolText t) const { return std::string_view(chars).substr(t.offset, t.size); }
    // The settings of feature `number`, in record order.
    std::span<const FeatureAttr> attributes(std::size_t number) const;
    std::optional<std::string_view> value(const FeatureAttr& a) const {
        if (!a.has_value()) return std::nullopt;
        return std::string_view(chars).substr(a.value_offset, a.value_size);
    }
    // The settings of feature `number` as the attribute checks take them (allocates).
    std::vector<AttrSetting> attribute_settings(std::size_t number) const;
};

// Reads a features file. All findings go to `findings` under `file`; a finding repeated on many
// records is thinned out (see FindingSink). Stateless: the result depends on the arguments only.
FeatureFile read_features(std::string_view text, std::string_view file, std::optional<FileUnits> design_units,
                          Diagnostics& findings);

struct RotationRead {
    Orientation orientation;
    std::size_t used = 1; // fields used: 1 (legacy) or 2 (8 or 9 and an angle)
};

// The orientation at fields[index]: 0..7 legacy, 8 or 9 followed by an angle. Nothing when it cannot
// be read. An angle outside 0..360 gives the Warning `features.angle` and is kept.
std::optional<RotationRead> parse_rotation(std::span<const RecordField> fields, std::size_t index,
                                           std::string_view file, std::uint32_t line, FindingSink& findings);

// P or p positive, N or n negative; anything else (absent included) gives the Error
// `features.polarity` and Positive.
Polarity parse_polarity(std::optional<std::string_view> field, std::string_view file, std::uint32_t line,
                        FindingSink& findings);

// One Error `symbol.undefined` per symbol row that is neither a standard name (valid or not) nor the
// name of one of `user_symbols` (ASCII case ignored).
void resolve_symbol_refs(std::span<const std::string> user_symbols, std::span<const SymbolEntry> entries,
                         std::string_view file, Diagnostics& findings);

} // namespace tarvek::odb
