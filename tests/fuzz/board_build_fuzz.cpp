// Building the board of a small design held in memory whose top copper features file is the input.
// The design is fixed around the input: a panel step PANEL placing copies of PCB (a plain array and a
// flipped, rotated copy), PCB with a profile, and the layers top, a negative plane, bottom and a
// solder mask. The text before the first header line is steps/pcb/layers/top/features; every line
// "@@ PATH" starts a file that runs to the next header, PATH relative to steps/pcb/ or, when it begins
// with '/', to the design root (so step headers, the profile and symbols can be mutated too).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "fuzz_files.h"
#include "odb/read/design.h"

using namespace tarvek;
using namespace tarvek::odb;

namespace {

constexpr std::size_t kMaxFiles = 64;

const char* const kMatrix =
    "STEP {\n COL=1\n NAME=PANEL\n}\nSTEP {\n COL=2\n NAME=PCB\n}\n"
    "LAYER {\n ROW=1\n CONTEXT=BOARD\n TYPE=SIGNAL\n NAME=TOP\n}\n"
    "LAYER {\n ROW=2\n CONTEXT=BOARD\n TYPE=SOLDER_MASK\n NAME=SMT\n}\n"
    "LAYER {\n ROW=3\n CONTEXT=BOARD\n TYPE=POWER_GROUND\n POLARITY=NEGATIVE\n NAME=GND\n}\n"
    "LAYER {\n ROW=4\n CONTEXT=BOARD\n TYPE=SIGNAL\n NAME=BOTTOM\n}\n"
    "LAYER {\n ROW=5\n CONTEXT=BOARD\n TYPE=SOLDER_MASK\n NAME=SMB\n}\n";

const char* const kPanelHeader =
    "UNITS=MM\nSTEP-REPEAT {\n NAME=PCB\n X=1\n Y=2\n DX=30\n DY=20\n NX=3\n NY=2\n"
    " ANGLE=0\n FLIP=NO\n MIRROR=NO\n}\nSTEP-REPEAT {\n NAME=pcb\n X=100\n Y=0\n"
    " DX=0\n DY=0\n NX=1\n NY=1\n ANGLE=90\n FLIP=YES\n MIRROR=NO\n}\n";

std::vector<Container::MemoryFile> design_files(std::string_view input) {
    std::vector<Container::MemoryFile> files = {
        {"matrix/matrix", kMatrix},
        {"misc/info", "UNITS=MM\nJOB_NAME=fuzz\n"},
        {"steps/panel/stephdr", kPanelHeader},
        {"steps/pcb/stephdr", "UNITS=MM\nX_DATUM=0.5\nY_DATUM=0\n"},
        {"steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 20 0\nOS 20 10\nOS 0 10\nOS 0 0\nOE\nSE\n"},
        {"steps/pcb/layers/gnd/features", "UNITS=MM\n$0 r500\nP 5 5 0 P 0 0\n"},
        {"symbols/my_pad/features", "UNITS=MM\n$0 r10\nP 0 0 0 P 0 0\n"},
    };
    return tarvek::fuzz::split_design_files(std::move(files), input, "steps/pcb/layers/top/features",
                                            kMaxFiles);
}

bool inside(const board::BoundingBox& outer, const board::BoundingBox& inner) {
    return inner.is_empty() || (outer.min_x <= inner.min_x && outer.min_y <= inner.min_y &&
                                outer.max_x >= inner.max_x && outer.max_y >= inner.max_y);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ContainerLimits limits;
    limits.max_files = kMaxFiles;
    limits.max_entry_size = 1 << 20;
    limits.max_total_size = 4 << 20;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto container = Container::from_files(design_files(input), limits);
    if (!container) return 0;
    auto design = OdbDesign::open(std::move(container).value(), limits);
    if (!design) return 0;
    board::BoardBuildLimits build_limits;
    build_limits.max_placed_elements = 2'000'000; // keeps each run short; the copy checks still apply
    for (const MatrixStep& step : design->matrix.steps) {
        Diagnostics diagnostics;
        float last = 0.0f;
        auto built = board::Board::load(
            *design, step.name, board::LoadTime{}, diagnostics,
            [&](float f) {
                if (!(f >= last && f <= 1.0f)) __builtin_trap();
                last = f;
            },
            build_limits);
        if (!built) continue;
        if (built->layers.size() != design->matrix.layers.size()) __builtin_trap();
        for (const auto& layer : built->layers)
            if (!inside(built->bounds, layer.bounds)) __builtin_trap();
    }
    return 0;
}
