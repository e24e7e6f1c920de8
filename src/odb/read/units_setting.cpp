/*
 * Settles a file's units in the two ways its readers need. Record readers pass the first UNITS
 * setting with its line and keep the lexer's findings apart from their own, so that the units
 * finding falls between the two groups. Structured readers take the units from the parsed file
 * without a line number, and the findings are passed on through the sink.
 */
#include "odb/read/units_setting.h"

#include <cstdint>
#include <utility>

namespace tarvek::odb {

// The elements of `lexed` and `own` are moved out, but the lists are not cleared, so the caller
// must not read them afterwards.
FileUnits close_record_findings(Diagnostics& lexed, const std::optional<KeyValue>& units_setting,
                                std::optional<FileUnits> design_units, std::string_view path,
                                Diagnostics& own, Diagnostics& findings) {
    for (auto& d : lexed)
        findings.push_back(std::move(d));
    const FileUnits units = file_units(
        units_setting ? std::optional<std::string_view>(units_setting->value) : std::nullopt, design_units,
        true, path, units_setting ? std::optional<std::uint32_t>(units_setting->line) : std::nullopt,
        findings);
    for (auto& d : own)
        findings.push_back(std::move(d));
    return units;
}

FileUnits structured_file_units(const StructuredFile& parsed, std::optional<FileUnits> design_units,
                                std::string_view path, FindingSink& sink) {
    // Only the first UNITS setting is used, and no line is passed even when it is found.
    const StructuredSetting* units = find_setting(parsed.items, "UNITS");
    Diagnostics found; // file_units appends to a plain list; route it through the sink
    const FileUnits result = file_units(units ? std::optional<std::string_view>(units->value) : std::nullopt,
                                        design_units, true, path, std::nullopt, found);
    for (auto& d : found)
        sink.push(std::move(d));
    return result;
}

} // namespace tarvek::odb
