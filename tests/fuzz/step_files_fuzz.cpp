// Step header, drill tools, HDI netlist and bill-of-materials readers on arbitrary text: no crash, no
// unbounded growth, every finding filed under the reader's path, and the invariants callers rely on
// (finite numbers, named panel repeats, one not-populated flag per designator).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "odb/read/bom.h"
#include "odb/read/hdi_netlist.h"
#include "odb/read/stephdr.h"
#include "odb/read/tools.h"

using namespace tarvek::odb;

namespace {

// Aborts on a failed check so that the fuzzer records the input as a crash.
void check(bool ok) {
    if (!ok) std::abort();
}

// Allows at most 8 findings per line plus 32; for 10 lines, that is 112. Each finding must carry
// the given path, and any line number it has must lie in 1..lines.
void check_findings(const Diagnostics& findings, std::string_view path, std::size_t lines) {
    // A handful of findings per line at most (each reader bounds repeated ones as well).
    check(findings.size() <= 8 * lines + 32);
    for (const auto& d : findings) {
        check(d.file == path);
        check(!d.line || (*d.line >= 1 && *d.line <= lines));
    }
}

bool has(const Diagnostics& findings, std::string_view id) {
    return std::any_of(findings.begin(), findings.end(), [&](const Diagnostic& d) { return d.id == id; });
}

// Counts only ASCII 'a' to 'z' as lowercase, so an empty string, digits and other bytes all pass.
bool is_upper(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Counts newlines plus one, so empty input counts as 1 line and "a\n" counts as 2; the bounds
    // below rely on this count.
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // Picks the design units from size mod 3 so that all three cases are reached: a size of 7
    // gives Mm, 8 gives Inch and 9 gives none.
    const std::optional<FileUnits> design =
        size % 3 == 0 ? std::nullopt
                      : std::optional<FileUnits>(size % 3 == 1 ? FileUnits::Mm : FileUnits::Inch);

    {
        // Each reader gets its own path and findings list, so check_findings can tie every finding
        // to that one reader.
        constexpr std::string_view path = "steps/pcb/stephdr";
        Diagnostics findings;
        const StepHeader h = read_stephdr(text, path, design, findings);
        check_findings(findings, path, lines);
        check(std::isfinite(h.x_datum) && std::isfinite(h.y_datum) && std::isfinite(h.x_origin) &&
              std::isfinite(h.y_origin));
        // A margin that is absent passes; one that is present must be finite.
        for (const auto* m : {&h.top_active, &h.bottom_active, &h.left_active, &h.right_active})
            check(!*m || std::isfinite(**m));
        check(h.repeats.size() <= lines);
        for (const auto& r : h.repeats) {
            check(!r.name.empty());
            check(r.line >= 1 && r.line <= lines);
            check(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.dx) && std::isfinite(r.dy) &&
                  std::isfinite(r.angle));
        }
    }
    {
        constexpr std::string_view path = "steps/pcb/layers/drill/tools";
        Diagnostics findings;
        const LayerTools t = read_tools(text, path, design, findings);
        check_findings(findings, path, lines);
        check(t.tools.size() <= lines);
        check(!t.thickness || std::isfinite(*t.thickness));
        std::vector<std::uint32_t> numbers;
        for (const auto& tool : t.tools) {
            check(tool.line >= 1 && tool.line <= lines);
            check(std::isfinite(tool.finish_size) && std::isfinite(tool.min_tol) &&
                  std::isfinite(tool.max_tol));
            check(!tool.drill_size || std::isfinite(*tool.drill_size));
            check(!tool.sub_type.empty() && is_upper(tool.sub_type));
            // The free-text type may be filled in only when the type is Other.
            check(tool.type.type == DrillToolType::Other || tool.type.other.empty());
            numbers.push_back(tool.number);
        }
        // Sorting puts equal numbers next to each other; tools 1, 3, 1 become 1, 1, 3, and the
        // duplicate must match a filed tools.duplicate finding.
        std::sort(numbers.begin(), numbers.end());
        const bool duplicate = std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end();
        check(duplicate == has(findings, "tools.duplicate"));
    }
    {
        constexpr std::string_view path = "steps/pcb/eda/hdi_netlist";
        Diagnostics findings;
        const HdiNetlist h = read_hdi_netlist(text, path, design, findings);
        check_findings(findings, path, lines);
        check(h.blocks.size() <= lines);
        for (const auto& b : h.blocks) {
            check(is_upper(b.name));
            check(b.line >= 1 && b.line <= lines);
        }
    }
    {
        constexpr std::string_view path = "steps/pcb/boms/bom1/bom";
        Diagnostics findings;
        const BomFile b = read_bom(text, path, findings);
        check_findings(findings, path, lines);
        check(b.designators.size() == b.not_populated.size());
        // Each kept record takes at least one line, so the records of all five kinds together
        // cannot outnumber the lines.
        check(b.header.size() + b.aliases.size() + b.designators.size() + b.vendor_parts.size() +
                  b.parts.size() <=
              lines);
        // has_end must be false exactly when the reader filed bom.no_end.
        check(b.has_end != has(findings, "bom.no_end"));
    }
    return 0;
}
