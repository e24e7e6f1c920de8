// A whole project opened as the program opens a .tarvekpp file (load_project): the design, the stored
// review and view set-up and the stored 3D model. The project is written from the input: its text is
// cut into a small design's files as in design_load; a file "@@ /@manifest" holds the manifest's JSON
// (review and view set-up included; the default manifest when it is not one) and "@@ /@model" the 3D
// model's STEP text. An opened project keeps the stored review and view set-up.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/open_project.h"
#include "fuzz_files.h"
#include "review/project.h"

using namespace tarvek;
using namespace tarvek::odb;

namespace {

constexpr std::size_t kMaxFiles = 32;

const char* const kMatrix =
    "STEP {\n COL=1\n NAME=PCB\n}\n"
    "LAYER {\n ROW=1\n CONTEXT=BOARD\n TYPE=COMPONENT\n NAME=COMP_+_TOP\n}\n"
    "LAYER {\n ROW=2\n CONTEXT=BOARD\n TYPE=SIGNAL\n NAME=TOP\n}\n"
    "LAYER {\n ROW=3\n CONTEXT=BOARD\n TYPE=SIGNAL\n NAME=BOTTOM\n}\n"
    "LAYER {\n ROW=4\n CONTEXT=BOARD\n TYPE=DRILL\n START_NAME=TOP\n END_NAME=BOTTOM\n "
    "NAME=DRILL\n}\n";

std::optional<std::string> take(std::vector<Container::MemoryFile>& files, std::string_view name) {
    for (auto it = files.begin(); it != files.end(); ++it)
        if (it->name == name) {
            std::string bytes(it->bytes);
            files.erase(it);
            return bytes;
        }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<Container::MemoryFile> files = {
        {"matrix/matrix", kMatrix},
        {"misc/info", "UNITS=MM\nJOB_NAME=fuzz\n"},
        {"steps/pcb/stephdr", "UNITS=MM\nX_DATUM=0\nY_DATUM=0\n"},
        {"steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 2 0\nOS 2 1\nOS 0 1\nOS 0 0\nOE\nSE\n"},
        {"steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 0.5 0.5 0 P 0 0\nL 0.5 0.5 1.5 0.5 0 P 0\n"},
        {"steps/pcb/layers/drill/features", "UNITS=MM\n$0 r30\nP 0.5 0.5 0 P 0 0\n"},
        {"steps/pcb/layers/comp_+_top/components", "UNITS=MM\nCMP 0 0.55 0.5 0 N U1 PART1\n"},
    };
    files = fuzz::split_design_files(std::move(files), input, "steps/pcb/eda/data", kMaxFiles);
    const auto manifest_text = take(files, "@manifest");
    const auto model_text = take(files, "@model");

    ContainerLimits limits;
    limits.max_files = kMaxFiles;
    auto container = Container::from_files(std::move(files), limits);
    if (!container) return 0;
    review::ProjectSnapshot snapshot{std::move(container).value(),
                                     review::ProjectManifest::make("fuzz", "fuzz.tgz", "pcb", 1),
                                     std::nullopt, nullptr};
    if (manifest_text)
        if (auto m = review::manifest_from_json_text(*manifest_text)) snapshot.manifest = std::move(*m);
    if (model_text)
        snapshot.model = review::ModelFile{"model.step", std::make_shared<const std::string>(*model_text)};
    auto bytes = review::write_project(snapshot, ready_progress());
    if (!bytes) return 0;

    NullProgressSink sink;
    engine::Progress progress = engine::Progress::make(sink);
    auto opened = engine::load_project(std::move(*bytes), "fuzz.tarvekpp", progress, false,
                                       [] { return std::optional<std::int64_t>(0); });
    if (!opened) return 0;
    if (!(opened->review == snapshot.manifest.review)) __builtin_trap();
    if (opened->ui != snapshot.manifest.ui) __builtin_trap();
    if (opened->feature_drawings.size() != opened->design.board.layers.size()) __builtin_trap();
    return 0;
}
