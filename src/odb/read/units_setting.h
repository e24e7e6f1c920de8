#pragma once
// The UNITS setting of a file, read the same way by every reader that has one.

#include <optional>
#include <string_view>

#include "odb/diagnostic.h"
#include "odb/text/findings.h"
#include "odb/text/lexer.h"
#include "odb/text/structured.h"
#include "odb/text/values.h"

namespace tarvek::odb {

// The closing step of the record readers (components, netlist, eda, shorts), which collect the lexer's
// findings and their own apart so that the units finding stands between the two: moves `lexed` into
// `findings`, reads the units from `units_setting` (see file_units; a missing one is reported), then
// moves `own` into `findings`. Returns the units.
FileUnits close_record_findings(Diagnostics& lexed, const std::optional<KeyValue>& units_setting,
                                std::optional<FileUnits> design_units, std::string_view path,
                                Diagnostics& own, Diagnostics& findings);

// The units of a structured file (stephdr, tools) from its UNITS setting, without a line number;
// a missing one is reported. Findings go through `sink`.
FileUnits structured_file_units(const StructuredFile& parsed, std::optional<FileUnits> design_units,
                                std::string_view path, FindingSink& sink);

} // namespace tarvek::odb
