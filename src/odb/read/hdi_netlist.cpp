/*
 * Reads a step's HDI netlist into generic blocks, keeping each top-level block's upper-cased name,
 * line and its own settings. Units come from the top-level settings, else from a database block,
 * else from the fallback of file_units, which also writes the missing-units finding.
 */
#include "odb/read/hdi_netlist.h"

#include <fmt/format.h>

#include "base/text.h"
#include "odb/text/findings.h"
#include "odb/text/structured.h"

namespace tarvek::odb {

namespace {

// The unit of the first UNITS setting among `items`; none when there is none or it does not read.
std::optional<FileUnits> units_of(const std::vector<StructuredItem>& items) {
    // Only the first UNITS setting counts; an empty value is treated as no setting rather than
    // passed to the word parser.
    const StructuredSetting* s = find_setting(items, "UNITS");
    if (!s || s->value.empty()) return std::nullopt;
    return parse_units_word(s->value);
}

bool is_known_block(std::string_view upper) {
    return upper == "HDI_NETLIST_DATABASE" || upper == "HDI_PACKAGE" || upper == "HDI_NET_POINT" ||
           upper == "HDI_NET_BRIDGE";
}

} // namespace

HdiNetlist read_hdi_netlist(std::string_view text, std::string_view path,
                            std::optional<FileUnits> design_units, Diagnostics& findings) {
    FindingSink sink(findings);
    HdiNetlist out;
    const StructuredFile parsed = read_structured(text, path, sink);

    std::optional<FileUnits> units = units_of(parsed.items);
    bool has_database = false;
    for (const auto& item : parsed.items) {
        const StructuredBlock* b = item.block();
        if (!b) continue;
        HdiBlock block;
        block.name = to_ascii_upper(b->name);
        block.line = b->line;
        if (!is_known_block(block.name))
            sink.warning("hdi.unknown_array", path, b->line,
                         fmt::format("Unknown block {} in the HDI netlist", b->name));
        // Names were upper-cased first, so a database block written in any case is recognised
        // here.
        if (block.name == "HDI_NETLIST_DATABASE") {
            // A top-level UNITS always wins, and so does the first database block that gives
            // units; a later database block can still fill them in when earlier ones gave none.
            if (!units) units = units_of(b->items);
            has_database = true;
        }
        for (const auto& inner : b->items)
            if (const StructuredSetting* s = inner.setting()) block.settings.emplace_back(s->key, s->value);
        out.blocks.push_back(std::move(block));
    }

    // Units read from the file replace the design's; the design's units are only the fallback
    // inside file_units.
    if (units) {
        out.units = *units;
    } else {
        // The missing-units text and fallback of file_units; an unreadable word is reported the same way.
        Diagnostics found;
        // No units of its own and no explicit line: the finding carries only the path.
        out.units = file_units(std::nullopt, design_units, true, path, std::nullopt, found);
        for (auto& d : found)
            sink.push(std::move(d));
    }
    // An empty or block-less file gets no database warning; only a file that has blocks but none
    // named HDI_NETLIST_DATABASE does.
    if (!out.blocks.empty() && !has_database)
        sink.warning("hdi.no_database", path, std::nullopt,
                     "The HDI netlist has no database line (HDI_NETLIST_DATABASE)");
    return out;
}

} // namespace tarvek::odb
