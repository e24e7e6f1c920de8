// EDA data, components, netlist and allowed-shorts readers on arbitrary text: no crash, no unbounded
// growth, every finding filed under the reader's path, and the look-ups by number stay in range.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "odb/read/components.h"
#include "odb/read/eda.h"
#include "odb/read/netlist.h"
#include "odb/read/shorts.h"

using namespace tarvek::odb;

namespace {

// One finding filed under any other path than the reader's aborts.
void check_files(const Diagnostics& findings, std::string_view path) {
    for (const auto& d : findings)
        if (d.file != path) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Every item comes from at least one byte of its own line.
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));

    {
        Diagnostics findings;
        // Each reader gets its own Diagnostics, so one reader's findings never reach another's
        // path check.
        const EdaData eda = read_eda_data(text, "steps/pcb/eda/data", std::nullopt, findings);
        check_files(findings, "steps/pcb/eda/data");
        // With every item on a line of its own, three lines can give at most three nets, packages
        // and groups together.
        if (eda.nets.size() + eda.packages.size() + eda.feature_groups.size() > lines) std::abort();
        for (std::uint32_t n = 0; n < eda.nets.size(); ++n) {
            const auto& conns = eda.nets[n].connections;
            for (std::uint32_t s = 0; s < conns.size(); ++s)
                if (eda_connection(eda, n, s) != &conns[s]) std::abort();
            // One past the last connection must give nullptr rather than read out of range.
            if (eda_connection(eda, n, static_cast<std::uint32_t>(conns.size())) != nullptr) std::abort();
        }
        for (std::uint32_t p = 0; p < eda.packages.size(); ++p)
            if (eda_pin(eda, p, static_cast<std::uint32_t>(eda.packages[p].pins.size())) != nullptr)
                std::abort();
        const auto names = table_entries(eda.attr_names);
        // table_entries must yield exactly one entry per attribute name.
        if (names.size() != eda.attr_names.size()) std::abort();
    }
    {
        Diagnostics findings;
        const LayerComponents c =
            read_components(text, "steps/pcb/layers/comp_+_top/components", FileUnits::Mm, findings);
        check_files(findings, "steps/pcb/layers/comp_+_top/components");
        if (c.components.size() > lines) std::abort();
    }
    {
        Diagnostics findings;
        const Netlist n = read_netlist(text, "steps/pcb/netlists/cadnet/netlist", std::nullopt, findings);
        check_files(findings, "steps/pcb/netlists/cadnet/netlist");
        if (n.points.size() > lines) std::abort();
    }
    {
        Diagnostics findings;
        const AllowedShorts s = read_shorts(text, "steps/pcb/eda/shortf", std::nullopt, findings);
        check_files(findings, "steps/pcb/eda/shortf");
        if (s.shorts.size() > lines) std::abort();
    }
    return 0;
}
