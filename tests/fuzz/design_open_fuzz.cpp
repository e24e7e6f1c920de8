// Opening a whole design held in memory. The input is cut into files: the text before the first
// header line is matrix/matrix, and every line "@@ PATH" starts a file PATH that runs to the next
// header. So the fuzzer mutates the matrix, the job info, attribute lists and definitions, symbols,
// wheels and step folders together, and the opening's cross-checks see them side by side.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "odb/read/design.h"

using namespace tarvek::odb;

namespace {

constexpr std::size_t kMaxFiles = 64;

std::vector<Container::MemoryFile> split_files(std::string_view input) {
    std::vector<Container::MemoryFile> files;
    std::string name = "matrix/matrix";
    std::size_t start = 0, pos = 0;
    auto close = [&](std::size_t end) {
        if (files.size() < kMaxFiles) files.push_back({name, Bytes(input.substr(start, end - start))});
    };
    while (pos <= input.size()) {
        std::size_t eol = input.find('\n', pos);
        if (eol == std::string_view::npos) eol = input.size();
        const std::string_view line = input.substr(pos, eol - pos);
        if (line.starts_with("@@ ")) {
            close(pos);
            name = std::string(line.substr(3));
            start = eol + 1 > input.size() ? input.size() : eol + 1;
        }
        pos = eol + 1;
    }
    close(input.size());
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ContainerLimits limits;
    limits.max_files = kMaxFiles;
    limits.max_entry_size = 1 << 20;
    limits.max_total_size = 4 << 20;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    auto container = Container::from_files(split_files(input), limits);
    if (!container) {
        (void)container.error().text();
        return 0;
    }
    auto design = OdbDesign::open(std::move(container).value(), limits);
    if (!design) {
        (void)design.error().text();
        return 0;
    }
    std::size_t total = 0;
    for (const Diagnostic& d : design->findings)
        total += d.message.size() + d.file.size();
    for (const CustomSymbol& s : design->symbols)
        total += s.name.size();
    volatile std::size_t sink = total; // keeps the reads above from being optimised away
    (void)sink;
    return 0;
}
