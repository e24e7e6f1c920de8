/*
 * Reads a step's zones file. It lexes the text into settings and records, takes UNITS and ID from
 * the first matching settings, then walks the records in order. Each LYR, PRP and S ... SE block
 * is attached to the zone opened by the latest ZONE record. Blocks before the first zone, and any
 * other keyword, are reported and left out, so the reader always returns a list. A set of the
 * current zone's layers, emptied at each ZONE, lets each property's layer numbers be checked
 * against the LYR numbers seen so far.
 */
#include "odb/read/zones.h"

#include <span>
#include <unordered_set>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/lexer.h"
#include "odb/text/numbers.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// The zone number of a ZONE record: the UID= attribute, else the ID= piece.
std::optional<std::uint64_t> zone_id(const RecordLine& r) {
    // UID= counts only when the attribute text starts with it. If its value does not parse, the
    // ID= piece is tried instead, so "UID=abc" with ID "7" gives 7.
    if (r.attributes && r.attributes->starts_with("UID=")) {
        if (auto n = parse_uint64(trim_space(r.attributes->substr(4)))) return n;
    }
    if (r.id) return parse_uint64(trim_space(*r.id));
    return std::nullopt;
}

// Layer numbers of LYR and PRP records. An unreadable one is reported rather than dropped in silence:
// a zone quietly losing a layer would apply to fewer layers than the file says.
void read_layer_numbers(std::span<const RecordField> fields, std::string_view path, std::uint32_t line,
                        FindingSink& sink, std::vector<std::uint64_t>& out) {
    // Each field is parsed on its own. Readable numbers keep their file order, and an unreadable
    // one costs only itself.
    for (const auto& f : fields) {
        if (auto n = parse_uint64(f.text)) {
            out.push_back(*n);
            continue;
        }
        sink.warning("zones.number", path, line,
                     "Could not read the layer number " + quote_text(f.text) + " of a zone; it was ignored");
    }
}

// Fields are positional: name, value, text, then layer numbers from the fourth field on. A missing
// field leaves its default.
ZoneProperty read_property(const RecordLine& r, std::string_view path, FindingSink& sink) {
    ZoneProperty p;
    p.line = r.line;
    const auto& f = r.fields;
    if (!f.empty()) p.name = std::string(f[0].text);
    if (f.size() > 1) {
        // An unreadable value keeps 0 and adds a `zones.number` warning, so the property itself is
        // still kept.
        if (auto v = parse_odb_number(f[1].text, path, r.line, sink))
            p.value = *v;
        else
            sink.warning("zones.number", path, r.line,
                         "Could not read the value " + quote_text(f[1].text) +
                             " of a zone property; 0 was used");
    }
    if (f.size() > 2) p.text = std::string(f[2].text);
    if (f.size() > 3)
        read_layer_numbers(std::span<const RecordField>(f).subspan(3), path, r.line, sink, p.layers);
    return p;
}

} // namespace

ZoneList read_zones(std::string_view text, std::string_view path, std::optional<FileUnits> design_units,
                    Diagnostics& findings) {
    ZoneList out;
    LexedFile lexed;
    {
        FindingSink lex_sink(findings);
        lexed = lex_lines(text, path, lex_sink);
    }

    const KeyValue* units_setting = nullptr;
    const KeyValue* id_setting = nullptr;
    // Only the first UNITS and the first ID setting count; later ones with the same key are
    // ignored.
    for (const auto& s : lexed.settings) {
        if (!units_setting && eq_ignore_case(s.key, "UNITS")) units_setting = &s;
        if (!id_setting && eq_ignore_case(s.key, "ID")) id_setting = &s;
    }
    out.units = file_units(
        units_setting ? std::optional<std::string_view>(units_setting->value) : std::nullopt, design_units,
        true, path, units_setting ? std::optional<std::uint32_t>(units_setting->line) : std::nullopt,
        findings);
    // An ID value that does not parse leaves out.id empty, with no finding here.
    if (id_setting) out.id = parse_uint64(trim_space(id_setting->value));

    FindingSink sink(findings);
    const std::span<const RecordLine> records(lexed.records);
    // The list is reused for every ZONE record and cleared before each check, so only that zone's
    // name findings are forwarded.
    Diagnostics name_findings; // check_odb_name appends to a plain list; passed on through the sink
    // The layers of the last zone as a set: a zone with many layers and many properties would make the
    // property check quadratic over a list.
    std::unordered_set<std::uint64_t> zone_layers;
    std::size_t i = 0;
    while (i < records.size()) {
        const RecordLine& r = records[i];
        const std::string_view k = r.keyword;
        // The pointer is taken again each pass because push_back on out.zones can reallocate and
        // leave an older pointer dangling.
        Zone* zone = out.zones.empty() ? nullptr : &out.zones.back();
        if (k == "ZONE") {
            Zone z;
            z.id = zone_id(r);
            if (!r.fields.empty()) z.name = std::string(r.fields[0].text);
            z.line = r.line;
            name_findings.clear();
            check_odb_name(z.name, "zone", false, path, r.line, name_findings);
            for (auto& d : name_findings)
                sink.push(std::move(d));
            out.zones.push_back(std::move(z));
            // Emptying the set after the push keeps property checks scoped to the new zone's own
            // LYR records.
            zone_layers.clear();
        } else if (k == "LYR") {
            if (zone) {
                const std::size_t before = zone->layers.size();
                read_layer_numbers(r.fields, path, r.line, sink, zone->layers);
                // Several LYR records accumulate. Only the numbers just appended are added to the
                // set, starting at the old size.
                zone_layers.insert(zone->layers.begin() + static_cast<std::ptrdiff_t>(before),
                                   zone->layers.end());
            } else {
                sink.error("zones.orphan", path, r.line,
                           "A layer list (LYR) appears before any zone; it was ignored");
            }
        } else if (k == "PRP") {
            if (zone) {
                ZoneProperty p = read_property(r, path, sink);
                // A PRP is checked only against LYR records read before it. At most one warning is
                // given per PRP, naming its first unknown layer. For example, after LYR 1 2, a PRP
                // naming layers 3 and 4 warns about 3 only, and the property is still kept.
                for (const std::uint64_t layer : p.layers) {
                    if (zone_layers.contains(layer)) continue;
                    sink.warning("zones.property_layer", path, r.line,
                                 "A zone property names layer " + std::to_string(layer) +
                                     ", which is not one of the zone's layers");
                    break;
                }
                zone->properties.push_back(std::move(p));
            } else {
                sink.error("zones.orphan", path, r.line,
                           "A property (PRP) appears before any zone; it was ignored");
            }
        } else if (k == "S") {
            // The outline reader starts at the record after S and returns the index past its SE.
            // It runs even with no zone, so the outline records are consumed rather than reported
            // as illegal one by one.
            ContourArea area = read_contour_area(records, i + 1, "SE", path, sink);
            if (zone)
                zone->shapes.push_back(std::move(area.contours));
            else
                sink.error("zones.orphan", path, r.line,
                           "A zone shape appears before any zone; it was ignored");
            // area.next already points past the block, so the shared ++i is skipped.
            i = area.next;
            continue;
        } else {
            // Any other keyword lands here, including a stray SE with no S before it.
            sink.error("zones.illegal_record", path, r.line,
                       "Zones may only contain filled areas (surfaces), not " + quote_text(k));
        }
        ++i;
    }
    return out;
}

} // namespace tarvek::odb
