/*
 * Turns an attribute list file into name/value entries. The structured reader parses the text
 * first. Top-level settings other than UNITS become trimmed entries with one pair of enclosing
 * quotes removed, and top-level blocks are only reported. The units are settled at the end from
 * the last UNITS setting or from the design's units.
 */
#include "odb/attr/attrlist.h"

#include <fmt/format.h>

#include "base/text.h"
#include "odb/text/structured.h"
#include "odb/text/trim.h"

namespace tarvek::odb {

namespace {

// "hello world" loses its quotes; "a"b" and a lone " stay as written.
std::string_view unquote_value(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"' &&
        v.substr(1, v.size() - 2).find('"') == std::string_view::npos)
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

AttrList read_attrlist(std::string_view text, std::string_view file, std::optional<FileUnits> design_units,
                       Diagnostics& findings) {
    const StructuredFile parsed = read_structured(text, file, findings);

    AttrList out;
    std::optional<std::string_view> units_text;
    std::optional<std::uint32_t> units_line;
    const StructuredBlock* first_block = nullptr;
    for (const StructuredItem& item : parsed.items) {
        if (const StructuredBlock* block = item.block()) {
            // Only the first block is remembered, so a file raises at most one attrlist.array
            // warning however many blocks it has.
            if (!first_block) first_block = block;
            continue;
        }
        const StructuredSetting& s = *item.setting();
        if (eq_ignore_case(s.key, "UNITS")) {
            // The line is kept together with the text so that a units finding points at the UNITS
            // setting that was used.
            units_text = s.value; // a later UNITS replaces an earlier one
            units_line = s.line;
            continue;
        }
        out.entries.push_back(AttrListEntry{std::string(trim_space(s.key)),
                                            std::string(unquote_value(trim_space(s.value))), s.line});
    }
    if (first_block) {
        push_warning(
            findings, "attrlist.array", file, first_block->line,
            fmt::format("Unexpected block {} in an attribute list; it was ignored", first_block->name));
    }
    // file_units runs only when there is a UNITS setting or at least one entry. An empty file
    // without UNITS therefore raises no units findings and takes the design's units, which may be
    // absent.
    if (units_text || !out.entries.empty())
        out.units = file_units(units_text, design_units, true, file, units_line, findings);
    else
        out.units = design_units;
    return out;
}

} // namespace tarvek::odb
