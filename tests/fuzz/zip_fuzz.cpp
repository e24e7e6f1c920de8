// ZIP central directory and member reading on arbitrary bytes, with small limits.
#include <cstddef>
#include <cstdint>

#include "odb/container/zip.h"

using namespace tarvek::odb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view archive(reinterpret_cast<const char*>(data), size);
    Diagnostics findings;
    auto members = read_zip_directory(archive, "fuzz.zip", 1000, findings);
    // A directory that fails to read ends the run, but only after its error text has been built.
    if (!members) {
        (void)members.error().text();
        return 0;
    }
    for (const ZipMember& m : *members) {
        // Each member is read with a 1 MiB (1 << 20) limit. A failure only builds its error text,
        // so formatting each error is exercised as well.
        auto bytes = read_zip_entry(archive, m, m.name, 1 << 20);
        if (!bytes) (void)bytes.error().text();
    }
    return 0;
}
