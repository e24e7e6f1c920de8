// The whole archive path: unpacking, listing, building the index, then reading every entry as text.
#include <cstddef>
#include <cstdint>

#include "odb/container/container.h"

using namespace tarvek::odb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ContainerLimits limits;
    limits.max_files = 1000;
    limits.max_entry_size = 1 << 20;
    limits.max_total_size = 4 << 20;
    auto c = Container::open_archive(Bytes(reinterpret_cast<const char*>(data), size), "fuzz.bin", limits);
    if (!c) {
        (void)c.error().text();
        return 0;
    }
    Diagnostics findings;
    for (const auto& [key, entry] : c->index()) {
        auto text = c->read_text(key, findings);
        if (!text) (void)text.error().text();
        (void)c->entry_exists(entry.path);
    }
    return 0;
}
