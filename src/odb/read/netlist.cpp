/*
 * Reads a netlist file through read_record_file, whose callback `walk` consumes lexed lines one at
 * a time. `$` symbol rows become nets, records keyed H update the header flags, and every other
 * record goes to read_point; a point that reads is kept, and one that does not is reported as
 * `netlist.syntax` and dropped. The callback reaches `out` and `header_seen` by reference, so
 * everything it gathers ends up in the returned Netlist. After the last line it warns when no
 * header was seen, then checks each point's net against the listed numbers and stops at the first
 * unknown one.
 */
#include "odb/read/netlist.h"

#include <algorithm>

#include "base/text.h"
#include "odb/read/units_setting.h"
#include "odb/text/findings.h"
#include "odb/text/lexer.h"
#include "odb/text/numbers.h"

namespace tarvek::odb {

namespace {

// A header value: exactly "y" or "Y" is true, any other text false, no field missing.
std::optional<bool> header_value(const std::vector<RecordField>& fields, std::size_t i) {
    // A name at the end of the record with no value after it yields nullopt, which the caller
    // keeps for staggered but turns into false for optimize.
    if (i >= fields.size()) return std::nullopt;
    const std::string_view v = fields[i].text;
    return v.size() == 1 && (v[0] == 'y' || v[0] == 'Y');
}

void read_header(const RecordLine& record, std::string_view path, Netlist& out, FindingSink& sink) {
    const auto& f = record.fields;
    // Fields are read as name/value pairs, hence the step of 2. For example, the fields staggered
    // Y optimize n give staggered = true and optimize = false. An odd count leaves a last name
    // with no value.
    for (std::size_t i = 0; i < f.size(); i += 2) {
        // Names match case-insensitively, and the warning quotes the lowered name rather than the
        // text as written.
        const std::string name = to_ascii_lower(f[i].text);
        const std::optional<bool> value = header_value(f, i + 1);
        if (name == "staggered") {
            out.staggered = value;
        } else if (name == "optimize") {
            out.optimize = value.value_or(false);
        } else {
            sink.warning("netlist.header", path, record.line,
                         "Unknown netlist header field " + quote_text(name));
        }
    }
}

// Sets the flag named by a one-letter field; false when the letter names none.
bool set_flag(NetlistFlags& flags, char c) {
    switch (c) {
    case 'c':
        flags.c = true;
        return true;
    case 'v':
        flags.v = true;
        return true;
    case 'f':
        flags.f = true;
        return true;
    case 't':
        flags.t = true;
        return true;
    case 'm':
        flags.m = true;
        return true;
    case 'x':
        flags.x = true;
        return true;
    case 'e':
        flags.e = true;
        return true;
    default:
        return false;
    }
}

// Reads a point record into `p`; false when the record cannot be read.
bool read_point(const RecordLine& record, std::string_view path, FindingSink& sink, NetlistPoint& p) {
    const auto& f = record.fields; // field 2 of the record is f[0]
    // A point record's keyword is its net number, so a keyword that is not an integer fails the
    // whole record before any field is read.
    const auto net = parse_int64(record.keyword);
    if (!net) return false;
    p.net = *net;
    p.line = record.line;

    // Reads field i as an ODB number into `out`. It returns false for a missing or unreadable
    // field, and any parse finding has already gone to `sink`.
    auto number = [&](std::size_t i, double& out) {
        if (i >= f.size()) return false;
        const auto v = parse_odb_number(f[i].text, path, record.line, sink);
        if (!v) return false;
        out = *v;
        return true;
    };
    // The checks stop at the first failure, so later fields are not parsed and produce no findings
    // of their own.
    if (!number(0, p.radius) || !number(1, p.x) || !number(2, p.y)) return false;
    if (f.size() < 5) return false; // side, then at least one more field
    p.side.assign(f[3].text);

    // Width and height are optional, and f[4] and f[5] must both read as width words to be taken.
    // If they do, the end mark is f[6] and the exposure mark f[7]. Otherwise f[4] itself is the
    // end-point field and end_index stays 4.
    std::size_t end_index = 4;
    const auto width = parse_netlist_width_word(f[4].text);
    const auto height = f.size() >= 6 ? parse_netlist_width_word(f[5].text) : std::nullopt;
    if (width && height) {
        p.width_height = std::pair{*width, *height};
        end_index = 6;
    }
    // Both marks are required, and only their first characters are kept.
    if (end_index >= f.size() || f[end_index].text.empty()) return false;
    p.end_mark = f[end_index].text[0];
    if (end_index + 1 >= f.size() || f[end_index + 1].text.empty()) return false;
    p.exposure_mark = f[end_index + 1].text[0];

    // The remaining fields are key=value options, one-letter flags, or `staggered` followed by
    // three numbers; anything else is kept as written in other_fields.
    for (std::size_t i = end_index + 2; i < f.size(); ++i) {
        const std::string_view field = f[i].text;
        const std::size_t eq = field.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = field.substr(0, eq);
            const std::string_view value = field.substr(eq + 1);
            if (key == "by") {
                // An empty `by=` value leaves by unset, and a repeated key overwrites the earlier
                // value.
                p.by = value.empty() ? std::nullopt : std::optional<char>(value[0]);
            } else if (key == "ld") {
                // A value that does not read leaves ld unset, with no finding raised here.
                p.ld = parse_uint64(value);
            } else if (key == "is_shrink") {
                // Only a lowercase y counts as true here, while the header also accepts Y.
                p.is_shrink = !value.empty() && value[0] == 'y';
            } else if (key == "arsize_top") {
                p.arsize_top = parse_odb_number(value, path, record.line, sink);
            } else if (key == "arsize_bot") {
                p.arsize_bot = parse_odb_number(value, path, record.line, sink);
            } else {
                p.other_fields.emplace_back(field);
            }
            continue;
        }
        // An unknown single letter is kept in other_fields rather than failing the record.
        if (field.size() == 1) {
            if (!set_flag(p.flags, field[0])) p.other_fields.emplace_back(field);
            continue;
        }
        if (field == "staggered") {
            std::array<double, 3> s{};
            bool ok = true;
            // All three numbers are tried even after one fails, so each unreadable number gets its
            // own parse finding.
            for (std::size_t k = 0; k < 3; ++k) {
                if (i + 1 + k >= f.size()) {
                    ok = false;
                    continue;
                }
                const auto v = parse_odb_number(f[i + 1 + k].text, path, record.line, sink);
                if (v)
                    s[k] = *v;
                else
                    ok = false;
            }
            if (ok) {
                p.staggered = s;
                // This skips the three numbers just consumed, so the loop does not read them again
                // as fields.
                i += 3;
            } else {
                // When this warning is raised, i is not advanced, so the following fields are
                // examined as ordinary fields by later iterations.
                sink.warning("netlist.staggered", path, record.line,
                             "A staggered netlist point needs three numbers");
            }
            continue;
        }
        p.other_fields.emplace_back(field);
    }
    return true;
}

} // namespace

Netlist read_netlist(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                     Diagnostics& findings) {
    Netlist out;
    // `walk` sets this when an H record appears, and it is read once the loop ends.
    bool header_seen = false;
    const auto walk = [&](RecordLines& lines, FindingSink& sink) {
        LexedLine line;
        while (lines.next(line)) {
            switch (line.kind) {
            case LexKind::Setting:
                // Setting lines add nothing to the netlist here; the units come back from
                // read_record_file instead.
                break;
            case LexKind::Symbol:
                // Nets keep file order and any duplicates. The number stored is the symbol row's
                // own number, not its position in the list.
                out.nets.push_back(NetlistNet{line.entry.number, std::string(line.entry.text)});
                break;
            case LexKind::AttrName:
            case LexKind::AttrText:
                break;
            case LexKind::Record: {
                const RecordLine& record = line.record;
                // The keyword comparison is case-sensitive, so only an uppercase H is a header.
                if (record.keyword == "H") {
                    header_seen = true;
                    read_header(record, path, out, sink);
                    break;
                }
                // A fresh point is made for each record, so values from a failed record never
                // carry into the next one.
                NetlistPoint p;
                if (read_point(record, path, sink, p)) {
                    out.points.push_back(std::move(p));
                } else {
                    sink.error("netlist.syntax", path, record.line,
                               "Could not read this netlist point: " + quote_text(record.text));
                }
                break;
            }
            }
        }
        if (!header_seen)
            sink.warning("netlist.no_header", path, std::nullopt, "The netlist has no header line");

        // A sorted copy of the net numbers lets each point's net be found by binary search.
        // Duplicate numbers do not affect the result.
        std::vector<std::uint32_t> listed;
        listed.reserve(out.nets.size());
        for (const auto& n : out.nets)
            listed.push_back(n.number);
        std::sort(listed.begin(), listed.end());
        for (const auto& p : out.points) {
            // A net of -1 marks a point that belongs to no net.
            if (p.net == -1) continue;
            // Negative numbers and numbers above the uint32 range count as unknown before the
            // cast, so the cast never truncates. For example, net 4294967296 is unknown without
            // any search.
            const bool known =
                p.net >= 0 && p.net <= std::int64_t{UINT32_MAX} &&
                std::binary_search(listed.begin(), listed.end(), static_cast<std::uint32_t>(p.net));
            if (!known) {
                sink.error("netlist.bad_net", path, p.line,
                           "A netlist point belongs to net number " + std::to_string(p.net) +
                               ", which the netlist does not list");
                // Only the first point with an unknown net is reported.
                break;
            }
        }
    };
    // `walk` runs inside read_record_file and fills `out` by reference; the units it returns are
    // stored afterwards.
    out.units = read_record_file(text, path, design_units, findings, walk);
    return out;
}

} // namespace tarvek::odb
