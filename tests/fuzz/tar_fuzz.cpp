// tar listing on arbitrary bytes; every listed member must lie inside the archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "odb/container/tar.h"

using namespace tarvek::odb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    Diagnostics findings;
    auto members = read_tar(archive, "fuzz.tar", 1000, findings);
    if (!members) {
        (void)members.error().text();
        return 0;
    }
    for (const TarMember& m : *members)
        if (m.offset > size || m.size > size - m.offset) std::abort();
    return 0;
}
