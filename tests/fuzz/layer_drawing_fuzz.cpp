// The layer drawings (strokes and triangulated fills) of a board built from a small design held in
// memory, as the board view draws it: every layer as opened and, for the negative plane, as written,
// the general triangulator beside the fast one, and the board outline. The text before the first header
// line is steps/pcb/layers/top/features; "@@ PATH" lines start other files as in board_build. Every
// part keeps its invariants: indices whole and in range, runs covering both lists in order without gaps.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "engine/layer_drawing.h"
#include "engine/open_design.h"
#include "fuzz_files.h"
#include "odb/read/design.h"

using namespace tarvek;
using namespace tarvek::odb;

namespace {

constexpr std::size_t kMaxFiles = 32;

const char* const kMatrix =
    "STEP {\n COL=1\n NAME=PCB\n}\n"
    "LAYER {\n ROW=1\n CONTEXT=BOARD\n TYPE=SIGNAL\n NAME=TOP\n}\n"
    "LAYER {\n ROW=2\n CONTEXT=BOARD\n TYPE=POWER_GROUND\n POLARITY=NEGATIVE\n NAME=GND\n}\n"
    "LAYER {\n ROW=3\n CONTEXT=BOARD\n TYPE=DOCUMENT\n NAME=DOC\n}\n";

void check(const engine::LayerGeometry& g) {
    if (g.indices.size() % 3 != 0) __builtin_trap();
    for (std::uint32_t i : g.indices)
        if (i >= g.vertices.size()) __builtin_trap();
    std::uint32_t capsules = 0, indices = 0;
    for (const engine::DrawRun& r : g.runs) {
        if (r.capsule_start != capsules || r.index_start != indices) __builtin_trap();
        if (r.capsule_end < r.capsule_start || r.index_end < r.index_start) __builtin_trap();
        if (r.capsule_end == r.capsule_start && r.index_end == r.index_start) __builtin_trap();
        capsules = r.capsule_end;
        indices = r.index_end;
    }
    if (capsules != g.capsules.size() || indices != g.indices.size()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    ContainerLimits limits;
    limits.max_files = kMaxFiles;
    limits.max_entry_size = 1 << 20;
    limits.max_total_size = 4 << 20;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<Container::MemoryFile> files = {
        {"matrix/matrix", kMatrix},
        {"misc/info", "UNITS=MM\nJOB_NAME=fuzz\n"},
        {"steps/pcb/stephdr", "UNITS=MM\nX_DATUM=0\nY_DATUM=0\n"},
        {"steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 20 0\nOS 20 10\nOS 0 10\nOS 0 0\nOE\nSE\n"},
        {"steps/pcb/layers/gnd/features", "UNITS=MM\n$0 r500\nP 5 5 0 P 0 0\n"},
    };
    auto container = Container::from_files(
        fuzz::split_design_files(std::move(files), input, "steps/pcb/layers/top/features", kMaxFiles),
        limits);
    if (!container) return 0;
    auto design = OdbDesign::open(std::move(container).value(), limits);
    if (!design) return 0;
    board::BoardBuildLimits build_limits;
    build_limits.max_placed_elements = 200'000;
    Diagnostics diagnostics;
    auto built = board::Board::load(*design, "pcb", board::LoadTime{}, diagnostics, {}, build_limits);
    if (!built) return 0;
    const board::Point origin = engine::drawing_origin(built->bounds);
    for (const board::BoardLayer& layer : built->layers) {
        for (bool as_written : {false, true}) {
            const engine::LayerDrawing d = engine::build_layer_drawing(layer, origin, as_written);
            check(d.features);
            check(d.fills);
            if (as_written && !layer.negative) break;
        }
        const engine::LayerDrawing general =
            engine::build_layer_drawing(layer, origin, false, engine::FillPath::General);
        check(general.features);
        check(general.fills);
    }
    check(engine::build_profile_drawing(*built, origin));
    return 0;
}
