// The update package reader on arbitrary bytes: directory, names and every entry's stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "update/install.h"
#include "update/zip_reader.h"

using namespace tarvek::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("package", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    auto entries = read_zip_directory(fd, 1000);
    if (entries) {
        std::vector<char> buf(8192);
        for (const ZipEntryInfo& e : *entries) {
            (void)package_entry_name(e.name);
            (void)zip_entry_mode(e);
            auto stream = ZipEntryStream::open(fd, e);
            if (!stream) continue;
            std::uint64_t total = 0;
            while (total < (1u << 22)) {
                auto got = (*stream)->read(buf.data(), buf.size());
                if (!got || *got == 0) break;
                total += *got;
            }
        }
    }
    close(fd);
    return 0;
}
