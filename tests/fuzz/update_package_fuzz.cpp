// The update package reader on arbitrary bytes: directory, names and every entry's stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <unistd.h>

#include "fuzz_scratch.h"
#include "update/install.h"
#include "update/zip_reader.h"

using namespace tarvek::update;

// The fuzz bytes are handed to the readers as a file descriptor. A negative descriptor ends the
// run before any reading.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = tarvek::fuzz::input_fd(data, size);
    if (fd < 0) return 0;
    // If the directory cannot be read, the run goes straight to closing the descriptor.
    auto entries = read_zip_directory(fd, 1000);
    if (entries) {
        std::vector<char> buf(8192);
        for (const ZipEntryInfo& e : *entries) {
            (void)package_entry_name(e.name);
            (void)zip_entry_mode(e);
            auto stream = ZipEntryStream::open(fd, e);
            // An entry whose stream does not open is skipped, and the remaining entries are still
            // read.
            if (!stream) continue;
            std::uint64_t total = 0;
            // Each stream is drained 8192 bytes at a time. The loop stops on an error, on a
            // zero-byte read, or once 4 MiB (1 << 22) have been counted, so an endless stream
            // cannot stall the run.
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
