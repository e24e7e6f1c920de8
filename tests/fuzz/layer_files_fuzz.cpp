// Zones, dimensions and layer notes readers on arbitrary text: no crash, no unbounded growth, every
// finding filed under the reader's path, and nothing read that has no line of its own.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "odb/read/dimensions.h"
#include "odb/read/notes.h"
#include "odb/read/zones.h"

using namespace tarvek::odb;

namespace {

void check_files(const Diagnostics& findings, std::string_view path) {
    for (const auto& d : findings)
        if (d.file != path) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t lines = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));

    {
        constexpr std::string_view path = "steps/pcb/zones";
        Diagnostics findings;
        const ZoneList z = read_zones(text, path, FileUnits::Mm, findings);
        check_files(findings, path);
        // Every zone, layer, property, shape and outline comes from a record of its own.
        std::size_t items = z.zones.size();
        for (const auto& zone : z.zones) {
            items += zone.layers.empty() ? 0 : 1;
            items += zone.properties.size() + zone.shapes.size();
            for (const auto& shape : zone.shapes)
                items += shape.size();
            for (const auto& p : zone.properties)
                if (p.line == 0 || p.line < zone.line) std::abort();
        }
        if (items > lines) std::abort();
    }
    {
        constexpr std::string_view path = "steps/pcb/layers/doc/dimensions";
        Diagnostics findings;
        const LayerDimensions d = read_dimensions(text, path, std::nullopt, findings);
        check_files(findings, path);
        if (d.dimensions.size() + d.parameters.size() > lines) std::abort();
        for (const auto& b : d.dimensions)
            if (b.line == 0 || b.line > lines) std::abort();
    }
    {
        constexpr std::string_view path = "steps/pcb/layers/doc/notes";
        Diagnostics findings;
        const auto notes = read_notes(text, path, findings);
        check_files(findings, path);
        if (notes.size() > lines) std::abort();
        std::uint32_t last = 0;
        for (const auto& n : notes) {
            if (n.line <= last || n.text.size() > size) std::abort();
            last = n.line;
        }
    }
    return 0;
}
