#pragma once
// Netlist files of a step (steps/<step>/netlists/<name>/netlist): the numbered net names ($ rows), the
// point records and the header flags. read_netlist never fails: an unreadable point is reported and
// left out, everything else is kept as written, in the file's own units.
//
// Call flow:
//   read_netlist -> LineLexer (one line at a time, field vector reused)
//                -> UNITS setting / $ rows -> nets / "H" records -> header / other records -> points
//                -> units finding -> `netlist.no_header` -> net check (first unlisted net only)

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "odb/diagnostic.h"
#include "odb/text/values.h"

namespace tarvek::odb {

// One `$` row: a net's number and name.
struct NetlistNet {
    std::uint32_t number = 0;
    std::string name;

    bool operator==(const NetlistNet&) const = default;
};

// The single-letter flags of a point record.
struct NetlistFlags {
    bool c = false, v = false, f = false, t = false, m = false, x = false, e = false;

    bool operator==(const NetlistFlags&) const = default;
};

// One point record.
struct NetlistPoint {
    std::int64_t net = 0;                                  // -1: no net (exempt from the net check)
    double radius = 0.0;                                   // field 2
    double x = 0.0, y = 0.0;                               // fields 3 and 4
    std::string side;                                      // field 5 as written
    std::optional<std::pair<double, double>> width_height; // fields 6 and 7 when both are numbers
    char end_mark = 0;                                     // first character of the end-point field
    char exposure_mark = 0;                                // first character of the field after it
    NetlistFlags flags;                                    // c, v, f, t, m, x, e
    std::optional<std::array<double, 3>> staggered;        // "staggered x y radius"
    std::optional<char> by;                                // by=
    std::optional<std::uint64_t> ld;                       // ld=
    std::optional<bool> is_shrink;                         // is_shrink=
    std::optional<double> arsize_top, arsize_bot;          // arsize_top= / arsize_bot=
    std::vector<std::string> other_fields;                 // unrecognised fields, as written
    std::uint32_t line = 0;                                // 1-based line of the record

    bool operator==(const NetlistPoint&) const = default;
};

struct Netlist {
    std::vector<NetlistNet> nets;     // file order, duplicates kept
    std::vector<NetlistPoint> points; // file order, unreadable records left out
    FileUnits units = FileUnits::Inch;
    bool optimize = false;         // header "optimize"
    std::optional<bool> staggered; // header "staggered"; unset unless given a value
};

// Reads one netlist file. Findings (after the lexer's and the units finding, per record in file
// order): `netlist.header`, `netlist.syntax`, `netlist.staggered`; then `netlist.no_header` and at
// most one `netlist.bad_net`.
Netlist read_netlist(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                     Diagnostics& findings);

} // namespace tarvek::odb
