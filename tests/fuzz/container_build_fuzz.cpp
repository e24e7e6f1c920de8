// Entry names (one per line) through path cleaning, root selection and the index, then look-ups.
#include <cstddef>
#include <cstdint>
#include <string>

#include "odb/container/container.h"

using namespace tarvek::odb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Every entry slices the same one-byte buffer, so only the names vary between runs.
    auto bytes = std::make_shared<const Bytes>("x");
    std::vector<RawEntry> entries;
    std::vector<std::string> names;
    std::size_t pos = 0;
    // Using <= lets a trailing newline or an empty input still yield an empty name, and the 4096
    // cap bounds the entry count.
    while (pos <= text.size() && entries.size() < 4096) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        // Names are kept apart because entries are moved into build, and they are reused for the
        // look-ups below.
        names.emplace_back(text.substr(pos, nl - pos));
        entries.push_back({names.back(), ArchiveSlice{bytes, 0, 1}});
        pos = nl + 1;
    }
    ContainerLimits limits;
    limits.max_path_len = 200;
    limits.max_path_depth = 8;
    auto c = Container::build(std::move(entries), ContainerSource::Tar, limits, {}, "fuzz");
    if (!c) {
        (void)c.error().text();
        return 0;
    }
    // Look-ups use the raw names from the input, before any path cleaning.
    for (const auto& n : names) {
        (void)c->find_entry(n);
        (void)c->list_files(n);
        (void)c->list_folders(n);
        (void)normalise_path(n);
    }
    return 0;
}
