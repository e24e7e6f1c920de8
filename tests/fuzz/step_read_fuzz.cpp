// Reading a step and all its layers of a small design held in memory. The design is fixed around the
// input (a layer matrix with one step PCB and a component, a signal and a drill layer, misc/info,
// a user-defined symbol); the input is cut into the step's files: the text before the first header
// line is steps/pcb/layers/top/features, and every line "@@ PATH" starts a file that runs to the next
// header, PATH relative to steps/pcb/ (eda/data, layers/comp_+_top/components, ...) or, when it begins
// with '/', to the design root (so the matrix itself can be replaced). The step's EDA data goes to the
// layer reads, so the cross-checks between the files run on mutated data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "odb/read/design.h"

using namespace tarvek::odb;

namespace {

constexpr std::size_t kMaxFiles = 64;

const char* const kMatrix = "STEP {\n COL=1\n NAME=PCB\n}\n"
                            "LAYER {\n ROW=1\n CONTEXT=BOARD\n TYPE=COMPONENT\n NAME=COMP_+_TOP\n}\n"
                            "LAYER {\n ROW=2\n CONTEXT=BOARD\n TYPE=SIGNAL\n NAME=TOP\n}\n"
                            "LAYER {\n ROW=3\n CONTEXT=BOARD\n TYPE=DRILL\n NAME=DRILL\n}\n";

std::vector<Container::MemoryFile> design_files(std::string_view input) {
    std::vector<Container::MemoryFile> files = {
        {"matrix/matrix", kMatrix},
        {"misc/info", "UNITS=MM\nODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\n"},
        {"steps/pcb/stephdr", "UNITS=MM\n"},
        {"symbols/my_pad/features", "UNITS=MM\n$0 r10\nP 0 0 0 P 0 0\n"},
    };
    return tarvek::fuzz::split_design_files(std::move(files), input, "steps/pcb/layers/top/features",
                                            kMaxFiles);
}

std::size_t weigh(const Diagnostics& findings) {
    std::size_t total = 0;
    for (const Diagnostic& d : findings)
        total += d.message.size() + d.file.size();
    return total;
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
    std::size_t total = weigh(design->findings);
    const MatrixStep* ms = default_matrix_step(design->matrix);
    if (!ms) return 0;
    auto step = design->read_step(ms->name);
    if (!step) __builtin_trap(); // the step is in the matrix: reading it cannot fail
    total += weigh(step->findings);
    const EdaData* eda = step->eda ? &*step->eda : nullptr;
    for (const MatrixLayer& ml : design->matrix.layers) {
        auto layer = design->read_layer(ms->name, ml.name, eda);
        if (!layer) __builtin_trap(); // likewise
        total += weigh(layer->findings);
        if (layer->features)
            for (std::size_t i = 0; i < layer->features->features.size(); ++i)
                total += layer->features->attributes(i).size();
        if (auto list = design->read_layer_attrlist(ms->name, ml.name)) total += list->entries.size();
    }
    for (const CustomSymbol& s : design->symbols)
        if (auto f = design->read_custom_symbol(s.name))
            total += f->features.features.size() + weigh(f->findings);
    volatile std::size_t sink = total; // keeps the reads above from being optimised away
    (void)sink;
    return 0;
}
