#pragma once
// The UNITS setting of a file, read the same way by every reader that has one, and the walk the record
// readers share (components, netlist, EDA data, allowed shorts):
//
//   read_record_file(text, path, design_units, findings, body)
//     -> body(lines, sink): the reader's own loop over lines.next(line), its findings through `sink`
//        (lines keeps the first UNITS setting on the way)
//     -> the lexer's findings, then the units finding, then the reader's (close_record_findings)

#include <optional>
#include <string_view>

#include "base/text.h"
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

// The logical lines of a record file as its reader walks them, the lexer's findings going to their own
// list; the first UNITS setting is kept for close_record_findings.
class RecordLines {
public:
    RecordLines(std::string_view text, std::string_view path, FindingSink& lexed)
        : lexer_(text, path), lexed_(lexed) {}
    bool next(LexedLine& line) {
        if (!lexer_.next(line, lexed_)) return false;
        if (line.kind == LexKind::Setting && !units_setting_ && eq_ignore_case(line.setting.key, "UNITS"))
            units_setting_ = line.setting;
        return true;
    }
    const std::optional<KeyValue>& units_setting() const { return units_setting_; }

private:
    LineLexer lexer_;
    FindingSink& lexed_;
    std::optional<KeyValue> units_setting_;
};

// Runs `body(lines, sink)` over the file's lines and closes the findings in the record readers' order;
// returns the file's units.
template <class Body>
FileUnits read_record_file(std::string_view text, std::string_view path,
                           std::optional<FileUnits> design_units, Diagnostics& findings, Body&& body) {
    Diagnostics lexed; // the lexer's findings come first
    Diagnostics own;   // then the units finding, then the reader's
    std::optional<KeyValue> units_setting;
    {
        FindingSink lex_sink(lexed);
        FindingSink sink(own);
        RecordLines lines(text, path, lex_sink);
        body(lines, sink);
        units_setting = lines.units_setting();
        lex_sink.finish();
        sink.finish();
    }
    return close_record_findings(lexed, units_setting, design_units, path, own, findings);
}

// The units of a structured file (stephdr, tools) from its UNITS setting, without a line number;
// a missing one is reported. Findings go through `sink`.
FileUnits structured_file_units(const StructuredFile& parsed, std::optional<FileUnits> design_units,
                                std::string_view path, FindingSink& sink);

} // namespace tarvek::odb
