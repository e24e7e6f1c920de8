#pragma once
// The step header (steps/<step>/stephdr): datum, origin, active-area margins, id, units, BOM settings,
// on-line check settings and the panel repeats (STEP-REPEAT blocks) of one step. The reader never
// fails: an unreadable value becomes a finding and a stated default, an unknown block a finding, and
// the rest of the file is read. Lengths stay in the header's units.
//
// Call flow:
//   read_stephdr -> read_structured -> file_units (first UNITS) -> top-level settings in file order
//                -> STEP-REPEAT blocks: NAME, repeat_number (X Y DX DY ANGLE), parse_repeat_count
//                   (NX NY), FLIP, MIRROR, other settings

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/text/structured.h"
#include "odb/text/values.h"

namespace tarvek::odb {

// Settings kept as written: (key, value).
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// One STEP-REPEAT block: an array of copies of another step placed in this one.
struct StepRepeat {
    std::string name;             // NAME, trimmed, not empty; matched against the steps by the caller
    double x = 0.0, y = 0.0;      // first copy
    double dx = 0.0, dy = 0.0;    // distance between copies
    std::uint32_t nx = 1, ny = 1; // copies along x and y; 0 is kept as 0
    double angle = 0.0;           // degrees
    bool flip = false;
    bool mirror = false;
    std::uint32_t line = 0; // line of the block's name
    TextPairs other;        // every other setting of the block, in file order

    bool operator==(const StepRepeat&) const = default;
};

struct StepHeader {
    std::optional<std::uint64_t> id;           // ID
    double x_datum = 0.0, y_datum = 0.0;       // X_DATUM, Y_DATUM
    double x_origin = 0.0, y_origin = 0.0;     // X_ORIGIN, Y_ORIGIN
    std::optional<double> top_active;          // TOP_ACTIVE
    std::optional<double> bottom_active;       // BOTTOM_ACTIVE
    std::optional<double> left_active;         // LEFT_ACTIVE
    std::optional<double> right_active;        // RIGHT_ACTIVE
    FileUnits units = FileUnits::Inch;         // UNITS, else the design's
    std::string affecting_bom;                 // AFFECTING_BOM
    std::optional<bool> affecting_bom_changed; // AFFECTING_BOM_CHANGED
    TextPairs online;                          // keys beginning ONLINE_, DRC_ or NET_, as written
    std::vector<StepRepeat> repeats;           // STEP-REPEAT blocks in file order
    TextPairs other;                           // every other top-level setting

    bool operator==(const StepHeader&) const = default;
};

// Reads a step header. Findings (all filed under `path`): those of read_structured, the units finding
// of file_units (no line), then in file order `stephdr.unknown_array`, `stephdr.repeat_name` and
// `stephdr.bad_number`.
StepHeader read_stephdr(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                        Diagnostics& findings);

// One number of the header: trimmed; empty gives no value and no finding; otherwise a finite decimal
// float or the Warning `stephdr.bad_number` "Step header value {key} should be a number, but is
// {quoted value}" at `line` and no value.
std::optional<double> parse_stephdr_number(std::string_view path, std::string_view value,
                                           std::string_view key, std::uint32_t line, Diagnostics& findings);

// X, Y, DX, DY or ANGLE of a repeat block (first setting of the key, ASCII case ignored), read with
// parse_stephdr_number at the setting's line; 0.0 when missing or unreadable.
double repeat_number(const StructuredBlock& block, std::string_view key, std::string_view path,
                     Diagnostics& findings);

// NX or NY of a repeat block: an unsigned 32-bit count; missing or unreadable gives the Error
// `stephdr.bad_number` "Panel repeat of {name}: {key} should be a count, but is {quoted value}" at the
// block's line, and 1.
std::uint32_t parse_repeat_count(const StructuredBlock& block, std::string_view key, std::string_view name,
                                 std::string_view path, Diagnostics& findings);

} // namespace tarvek::odb
