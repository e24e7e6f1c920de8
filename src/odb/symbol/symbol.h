#pragma once
// Standard symbol names: r10, rect20x10xr5, thr100x80x45x4x10 ... A name that starts with one of the
// 39 standard prefixes, directly followed by a digit or '.', carries its shape's sizes in the name
// itself; every other name is a user-defined symbol with a folder of its own under symbols/.
//
// Call flow: parse_symbol_name -> match_symbol_prefix -> tokenize (numbers, letters, letter+number)
// -> the kind's form and size checks -> Standard / NotStandard / Invalid("<name>: <reason>").
// The features reader calls parse_symbol_name and is_outdated_symbol_form once per symbol table row;
// a parse allocates nothing except the message of an Invalid outcome.
//
// Sizes are kept exactly as written, without unit conversion (mils or micrometres, as the features
// file says); the board build turns them into outlines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tarvek::odb {

// The standard kinds. The board build dispatches on this order: never reorder.
enum class SymbolKind : std::uint8_t {
    R,         // round
    S,         // square
    Rect,      // rectangle, optional rounded or chamfered corners
    Oval,      // oval (stadium)
    Di,        // diamond
    Oct,       // octagon
    DonutR,    // round donut
    DonutS,    // square donut
    DonutSr,   // square outside, round hole
    DonutRc,   // rectangular donut
    DonutO,    // oval donut
    HexL,      // horizontal hexagon
    HexS,      // vertical hexagon
    Bfr,       // butterfly, round
    Bfs,       // butterfly, square
    Tri,       // triangle
    OvalH,     // half oval
    Thr,       // round thermal, rounded spokes
    Ths,       // round thermal, square spokes
    SThs,      // square thermal
    STho,      // square thermal, open corners
    SThr,      // square thermal, round inside
    SrThs,     // square outside, round inside thermal
    RcThs,     // rectangular thermal
    RcTho,     // rectangular thermal, open corners
    OThs,      // oval thermal
    OblongThs, // oblong thermal
    Hplate,    // home plate
    Rhplate,   // inverted home plate
    Fhplate,   // flat home plate
    Radhplate, // radiused inverted home plate
    Dshape,    // D shape
    Cross,     // cross
    Dogbone,   // dog bone
    Dpack,     // array of square pads
    El,        // ellipse
    Moire,     // moire target
    Hole,      // drill hole with plating and tolerances
    Null,      // empty symbol with an extension number
};
inline constexpr std::size_t kSymbolKindCount = 39;

// The prefix of a kind as names write it in lower case ("donut_rc").
std::string_view symbol_kind_prefix(SymbolKind kind);

enum class CornerStyle : std::uint8_t { None, Rounded, Chamfered };

// Which of the corners numbered 1 to 4 a corner style applies to; index 0 is corner 1.
using CornerSet = std::array<bool, 4>;

struct CornerSpec {
    double size = 0;     // rounding radius or chamfer size; meaningless for None
    CornerSet corners{}; // all four set by a rounding or chamfer without corner list
    CornerStyle style = CornerStyle::None;

    bool operator==(const CornerSpec&) const = default;
};

enum class EndStyle : std::uint8_t { Round, Square }; // letters r and s

// One standard symbol: its kind and one fixed parameter block.
//
// `values` holds the kind's numeric parameters (sizes, angles, and counts as written) in the order
// the name gives them; `value_count` says how many are present, which is how optional ones show.
// Corner specs, end styles and plating letters have fields of their own and take no slot.
//
//   kind                    values
//   r, bfr                  0 diameter
//   s, bfs                  0 side
//   rect                    0 width, 1 height                                   + corner
//   oval di oval_h el       0 width, 1 height
//   tri                     0 base, 1 height
//   oct hex_l hex_s         0 width, 1 height, 2 corner size (cut)
//   donut_r                 0 outer diameter, 1 inner diameter
//   donut_s                 0 outer size, 1 inner size                          + corner
//   donut_sr                0 outer size, 1 inner diameter
//   donut_rc                0 outer width, 1 outer height, 2 line width         + corner
//   donut_o                 0 outer width, 1 outer height, 2 line width
//   thr ths s_thr sr_ths    0 outer, 1 inner, 2 angle, 3 spokes, 4 spoke gap
//   s_ths s_tho             0 outer, 1 inner, 2 angle, 3 spokes, 4 spoke gap    + corner
//   rc_ths                  0 width, 1 height, 2 angle, 3 spokes, 4 spoke gap, 5 air gap + corner
//   rc_tho                  0 width, 1 height, 2 angle, 3 spokes, 4 spoke gap, 5 air gap
//   o_ths                   0 width, 1 height, 2 angle, 3 spokes, 4 spoke gap, 5 line width
//   oblong_ths              as o_ths                                            + end
//   hplate rhplate          0 width, 1 height, 2 cut, [3 acute radius, 4 obtuse radius]
//   fhplate                 0 width, 1 height, 2 vertical cut, 3 horizontal cut, [4 acute, 5 obtuse]
//   radhplate dshape        0 width, 1 height, 2 third size, [3 corner radius]
//   cross                   0 width, 1 height, 2 horizontal line width, 3 vertical line width,
//                           4 horizontal cross point %, 5 vertical cross point %, [6 corner radius] + end
//   dogbone                 0 width, 1 height, 2 horizontal line width, 3 vertical line width,
//                           4 horizontal cross point, [5 corner radius]          + end
//   dpack                   0 width, 1 height, 2 horizontal gap, 3 vertical gap, 4 columns, 5 rows,
//                           [6 pad corner radius]
//   moire                   0 ring width, 1 ring gap, 2 rings, 3 line width, 4 line length, 5 line angle
//   hole                    0 diameter, 1 plus tolerance, 2 minus tolerance      + plating
//   null                    0 extension number
//
// Counts are also stored as unsigned 32-bit values (saturated at 4,294,967,295) in `count`: the
// spokes of every thermal, the rings of moire, the columns of dpack, the extension number of null;
// `rows` holds the rows of dpack.
struct StandardSymbol {
    std::array<double, 7> values{};
    CornerSpec corner; // rect, donut_s, donut_rc, s_ths, s_tho, rc_ths; style None elsewhere
    std::uint32_t count = 0;
    std::uint32_t rows = 0;
    SymbolKind kind = SymbolKind::R;
    std::uint8_t value_count = 0;
    EndStyle end = EndStyle::Round; // oblong_ths, cross, dogbone
    char plating = 0;               // hole: 'p', 'n' or 'v'; 0 elsewhere

    // The value at `index` when the name gave it (optional radii), otherwise nothing.
    std::optional<double> optional_value(std::size_t index) const {
        if (index < value_count) return values[index];
        return std::nullopt;
    }

    bool operator==(const StandardSymbol&) const = default;
};

enum class SymbolNameOutcome : std::uint8_t { Standard, NotStandard, Invalid };

// What parse_symbol_name made of a name.
struct ParsedSymbolName {
    StandardSymbol symbol; // Standard only
    std::string message;   // Invalid only: the name as written, ": ", the reason
    SymbolNameOutcome outcome = SymbolNameOutcome::NotStandard;

    bool is_standard() const { return outcome == SymbolNameOutcome::Standard; }
    bool is_invalid() const { return outcome == SymbolNameOutcome::Invalid; }
};

enum class SymbolTokenKind : std::uint8_t { Number, Letter, LetterNumber };

// One piece of the parameter text between 'x' separators.
struct SymbolToken {
    double number = 0; // Number and LetterNumber
    SymbolTokenKind kind = SymbolTokenKind::Number;
    char letter = 0; // Letter and LetterNumber, always lower case

    bool operator==(const SymbolToken&) const = default;
};

struct SymbolPrefixMatch {
    std::string_view prefix; // as the table writes it (lower case)
    std::string_view rest;   // the name after the prefix; starts with a digit or '.'
    SymbolKind kind = SymbolKind::R;
};

// Reads a standard symbol name.
ParsedSymbolName parse_symbol_name(std::string_view name);

// The longest standard prefix (ASCII case ignored) directly followed by a digit or '.', or nothing.
std::optional<SymbolPrefixMatch> match_symbol_prefix(std::string_view name);

// Splits the parameter text at every lower-case 'x' and reads each piece; nothing when any piece is
// empty or unreadable.
std::optional<std::vector<SymbolToken>> tokenize_symbol_params(std::string_view params);

// Reads a corner suffix (empty, r<size> or c<size>, optionally followed by a corner list) of the named
// symbol. The error text is complete ("<name>: <reason>").
Result<CornerSpec, std::string> parse_corner_list(std::string_view name, std::span<const SymbolToken> suffix);

// The corners a corner-list number names (13 -> corners 1 and 3); nothing unless the number is a
// positive whole number whose digits are all 1 to 4.
std::optional<CornerSet> parse_corner_digits(double number);

// Thermals may have at most 360 spokes; the error is the reason text "too many spokes".
Result<void, std::string_view> check_spoke_count(std::uint32_t count);

// True for an rc_ths name written in the older form with seven or eight plain numbers
// (rc_ths100x80x45x4x10x5x3); exact lower-case prefix, no signs.
bool is_outdated_symbol_form(std::string_view name);

} // namespace tarvek::odb
