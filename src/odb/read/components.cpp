/*
 * Reads a components file. read_record_file lexes the text, hands the walk lambda the record lines
 * with a finding sink, and returns the units that become `out.units`. The first ID setting sets
 * the file ID, @ and & rows fill the attribute tables, and records are dispatched by keyword. CMP
 * appends a component, or a placeholder when it cannot be read. TOP, PRP and description records
 * attach to the last component appended; when no component exists yet they give
 * `components.orphan` errors and are dropped.
 */
#include "odb/read/components.h"

#include "base/text.h"
#include "odb/read/units_setting.h"
#include "odb/text/findings.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// Works with either sink type, picked at compile time: a FindingSink reports through its own error
// member, anything else through push_error. Example: a record with only four fields reports "None"
// and returns false.
template <class Sink>
bool mirror_flag(std::span<const RecordField> fields, std::string_view path, std::uint32_t line, Sink& sink) {
    // Field index 4 is the fifth field, and only a single letter is accepted, so "Y" or "MM" falls
    // through to the error.
    if (fields.size() >= 5) {
        const std::string_view t = fields[4].text;
        if (t == "M" || t == "m") return true;
        if (t == "N" || t == "n") return false;
    }
    std::string message = "Component mirror flag ";
    message += fields.size() >= 5 ? "Some(" + quote_text(fields[4].text) + ")" : std::string("None");
    message += " should be N (not mirrored) or M (mirrored)";
    if constexpr (std::is_same_v<Sink, FindingSink>)
        sink.error("components.mirror", path, line, std::move(message));
    else
        push_error(sink, "components.mirror", path, line, std::move(message));
    // After the error the flag counts as not mirrored.
    return false;
}

// These keywords go to description(); LNFILE is accepted here but description() keeps nothing from
// it.
bool is_description_keyword(std::string_view k) {
    return k == "CPN" || k == "PKG" || k == "IPN" || k == "DSC" || k == "VND" || k == "MPN" || k == "QLF" ||
           k == "CHS" || k == "LNFILE" || k == "VPL_VND" || k == "VPL_MPN" || k == "PRIORITY";
}

// An empty value becomes unset rather than an empty string.
std::optional<std::string> value_or_none(std::string_view v) {
    if (v.empty()) return std::nullopt;
    return std::string(v);
}

// The vendor that a VND, VPL_VND, VPL_MPN or MPN record writes `field` of: the last one, or a new one
// when there is none or the last one has that field already.
BomVendor& vendor_for(ComponentBom& bom, std::optional<std::string> BomVendor::*field) {
    // Example: VND a, MPN x, VND b. The first VND opens vendor 0, MPN fills vendor 0's mpn, and
    // the second VND finds vnd already set there, so it opens vendor 1.
    if (bom.vendors.empty() || (bom.vendors.back().*field).has_value()) bom.vendors.emplace_back();
    return bom.vendors.back();
}

void description(const RecordLine& r, OdbComponent& c) {
    if (!c.bom) c.bom.emplace();
    ComponentBom& bom = *c.bom;
    const std::string_view k = r.keyword;
    // The record's text starts with its keyword (the keyword is the unquoted first field).
    const std::string_view value = trim_space(r.text.substr(std::min(r.text.size(), k.size())));
    if (k == "CPN") {
        // Only the first CPN is kept. For PKG and IPN a later record replaces the earlier one.
        if (!bom.cpn) bom.cpn = value_or_none(value);
    } else if (k == "PKG") {
        bom.pkg = value_or_none(value);
    } else if (k == "IPN") {
        bom.ipn = value_or_none(value);
    } else if (k == "DSC") {
        bom.descriptions.emplace_back(value);
    } else if (k == "VND") {
        vendor_for(bom, &BomVendor::vnd).vnd = value_or_none(value);
    } else if (k == "VPL_VND") {
        vendor_for(bom, &BomVendor::vpl_vnd).vpl_vnd = value_or_none(value);
    } else if (k == "VPL_MPN") {
        vendor_for(bom, &BomVendor::vpl_mpn).vpl_mpn = value_or_none(value);
    } else if (k == "MPN") {
        BomVendor& v = vendor_for(bom, &BomVendor::mpn);
        const auto& f = r.fields;
        // The "MPN q chosen name" form needs at least three fields and a first field that reads as
        // int32; otherwise the whole rest of the line is the part number. Example: fields "1",
        // "Y", "AB", "12" give qualified 1, chosen as parse_yes_no reads "Y", and mpn "AB 12".
        const auto qualified = f.size() >= 3 ? parse_int32(f[0].text) : std::nullopt;
        if (qualified) {
            v.qualified = qualified;
            if (const auto chosen = parse_yes_no(f[1].text)) v.chosen = chosen;
            std::string mpn;
            for (std::size_t i = 2; i < f.size(); ++i) {
                // Name fields are joined with single spaces, so runs of blanks between them
                // collapse.
                if (i > 2) mpn += ' ';
                mpn += f[i].text;
            }
            v.mpn = std::move(mpn);
        } else {
            v.mpn = value_or_none(value);
        }
    } else if (k == "QLF") {
        // QLF, PRIORITY and CHS change the last vendor without opening one, and are dropped before
        // any vendor exists. A value that does not read as int32 unsets the field.
        if (!bom.vendors.empty()) bom.vendors.back().qualified = parse_int32(value);
    } else if (k == "PRIORITY") {
        if (!bom.vendors.empty()) bom.vendors.back().priority = parse_int32(value);
    } else if (k == "CHS") {
        // Only the exact text "1" means chosen; any other value stores false.
        if (!bom.vendors.empty()) bom.vendors.back().chosen = value == "1";
    }
    // LNFILE keeps nothing.
}

// A CMP record; false when one of fields 1 to 4 is missing or does not read.
bool read_component(const RecordLine& r, std::string_view path, FindingSink& sink, OdbComponent& c) {
    // Field 0 is the package and fields 1 to 3 are x, y and rotation. On false, `c` may be partly
    // written; the caller discards it. parse_odb_number may add its own findings to the sink.
    const auto& f = r.fields;
    if (f.empty()) return false;
    const auto package = parse_uint32(f[0].text);
    if (!package) return false;
    c.package = *package;
    double* numbers[3] = {&c.x, &c.y, &c.rotation};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i + 1 >= f.size()) return false;
        const auto v = parse_odb_number(f[i + 1].text, path, r.line, sink);
        if (!v) return false;
        *numbers[i] = *v;
    }
    return true;
}

// A net or subnet number of a TOP record. Unconnected pins are written with -1: that is no net, not
// an unreadable record (dropping the pin would lose it from its component).
bool net_number(std::string_view text, std::optional<std::uint32_t>& out) {
    // A -1 clears the net and still counts as read.
    if (text == "-1") {
        out.reset();
        return true;
    }
    // Any other text must read as uint32, or the pin is rejected.
    out = parse_uint32(text);
    return out.has_value();
}

// A TOP record; false when it cannot be read.
bool read_pin(const RecordLine& r, std::string_view path, FindingSink& sink, OdbPin& p) {
    const auto& f = r.fields;
    if (f.empty()) return false;
    const auto number = parse_uint32(f[0].text);
    if (!number) return false;
    p.number = *number;
    double* numbers[3] = {&p.x, &p.y, &p.rotation};
    for (std::size_t i = 0; i < 3; ++i) {
        if (i + 1 >= f.size()) return false;
        const auto v = parse_odb_number(f[i + 1].text, path, r.line, sink);
        if (!v) return false;
        *numbers[i] = *v;
    }
    // Field 4 is the mirror flag, which the caller reads. Net (field 5) and subnet (field 6) are
    // both required.
    if (f.size() < 6 || !net_number(f[5].text, p.net)) return false;
    if (f.size() < 7 || !net_number(f[6].text, p.subnet)) return false;
    p.line = r.line;
    return true;
}

} // namespace

bool parse_mirror_flag(std::span<const RecordField> fields, std::string_view path, std::uint32_t line,
                       FindingSink& findings) {
    return mirror_flag(fields, path, line, findings);
}
bool parse_mirror_flag(std::span<const RecordField> fields, std::string_view path, std::uint32_t line,
                       Diagnostics& findings) {
    return mirror_flag(fields, path, line, findings);
}

LayerComponents read_components(std::string_view text, std::string_view path,
                                std::optional<FileUnits> design_units, Diagnostics& findings) {
    LayerComponents out;
    // Only the first ID setting counts, matched case-insensitively; if its value does not read,
    // `id` stays unset and later ID settings are still ignored.
    bool id_seen = false;
    // Handed to read_record_file, which supplies the record lines and the sink the findings go to.
    const auto walk = [&](RecordLines& lines, FindingSink& sink) {
        LexedLine line;
        while (lines.next(line)) {
            switch (line.kind) {
            case LexKind::Setting:
                if (!id_seen && eq_ignore_case(line.setting.key, "ID")) {
                    id_seen = true;
                    out.id = parse_uint64(trim_space(line.setting.value));
                }
                continue;
            case LexKind::AttrName:
                out.attr_names.emplace_back(line.entry.number, line.entry.text);
                continue;
            case LexKind::AttrText:
                out.attr_texts.emplace_back(line.entry.number, line.entry.text);
                continue;
            case LexKind::Symbol:
                continue;
            case LexKind::Record:
                break;
            }
            const RecordLine& r = line.record;
            const std::string_view k = r.keyword;
            auto& comps = out.components;
            if (k == "CMP") {
                OdbComponent c;
                c.line = r.line;
                const auto& f = r.fields;
                // Checked before read_component so that a placeholder can still keep the
                // designator.
                const bool has_designator = f.size() >= 6 && !f[5].text.empty();
                if (!read_component(r, path, sink, c)) {
                    sink.error("components.syntax", path, r.line,
                               "Could not read this component line (CMP): " + quote_text(r.text));
                    // Later components keep their numbers, and the records written for this one stay
                    // with it instead of going to the component before it.
                    OdbComponent placeholder;
                    placeholder.placeholder = true;
                    placeholder.line = r.line;
                    if (has_designator) placeholder.designator.assign(f[5].text);
                    comps.push_back(std::move(placeholder));
                    // Skips the mirror flag, part name, attributes and ID for the placeholder.
                    continue;
                }
                if (has_designator)
                    c.designator.assign(f[5].text);
                else
                    sink.error("components.syntax", path, r.line, "A component has no reference designator");
                c.mirrored = parse_mirror_flag(f, path, r.line, sink);
                // The part name and the pin name stand last and may hold blanks.
                c.part_name.assign(record_text_from(r, 6));
                c.attributes = parse_attribute_settings(r, path, sink);
                if (r.id) c.id = parse_uint64(trim_space(*r.id));
                comps.push_back(std::move(c));
            } else if (k == "TOP") {
                if (comps.empty()) {
                    sink.error("components.orphan", path, r.line,
                               "A pin (TOP) appears before any component; it was ignored");
                    continue;
                }
                OdbPin p;
                // An unreadable pin is dropped with an error; the component keeps its other pins.
                if (!read_pin(r, path, sink, p)) {
                    sink.error("components.syntax", path, r.line,
                               "Could not read this component pin line (TOP): " + quote_text(r.text));
                    continue;
                }
                p.mirrored = parse_mirror_flag(r.fields, path, r.line, sink);
                // The pin name is the text from field 7 on, after the net and subnet.
                p.name.assign(record_text_from(r, 7));
                comps.back().pins.push_back(std::move(p));
            } else if (k == "PRP") {
                if (comps.empty()) {
                    sink.error("components.orphan", path, r.line,
                               "A property (PRP) appears before any component; it was ignored");
                    continue;
                }
                comps.back().properties.push_back(parse_property_value(r, path, sink));
            } else if (is_description_keyword(k)) {
                if (comps.empty()) {
                    sink.error("components.orphan", path, r.line,
                               "Line " + std::string(k) + " appears before any component; it was ignored");
                    continue;
                }
                description(r, comps.back());
            } else {
                sink.warning("components.unknown_record", path, r.line,
                             "Unknown line type " + quote_text(k) + "; it was ignored");
            }
        }
    };
    out.units = read_record_file(text, path, design_units, findings, walk);
    return out;
}

} // namespace tarvek::odb
