// Standard symbol names straight from features files, outlined at a scale the first byte picks: any
// name must give a bounded outline quickly, and placing it must stay free of undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "board/geometry.h"
#include "board/shapes/outline.h"
#include "odb/symbol/symbol.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvek;
    if (size == 0) return 0;
    // 0: micrometres, 1: mils, otherwise mils times a resize factor up to 16.
    const double scale = data[0] == 0 ? 1000.0 : data[0] == 1 ? 25400.0 : 25400.0 * data[0] / 16.0;
    const std::string_view name(reinterpret_cast<const char*>(data + 1), size - 1);
    const odb::ParsedSymbolName p = odb::parse_symbol_name(name);
    if (!p.is_standard()) return 0;

    const auto outline = board::standard_symbol_outline(p.symbol, scale);
    if (p.symbol.kind == odb::SymbolKind::Null) check(outline.empty());
    std::size_t points = 0;
    const board::Transform t{30, 1.5, 1e6, -2e6, true};
    for (const board::LocalPrimitive& prim : outline) {
        if (const auto* poly = std::get_if<board::LocalPolygon>(&prim))
            for (const auto& c : poly->contours)
                points += c.size();
        else
            points += 2;
        (void)board::place_primitive(prim, t);
    }
    // The largest outlines are a 256 x 256 dpack and thermals with 360 spokes.
    check(points <= 3000000);
    check(board::circle_segment_count(p.symbol.values[0] * scale) <= 512);
    return 0;
}
