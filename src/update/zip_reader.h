#pragma once
// A streaming reader of update packages (ZIP, stored and deflated entries, ZIP64) straight from an open
// file: the package is read from the descriptor that was verified, through small buffers, whatever its
// size.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

#include "base/result.h"

namespace tarvek::update {

struct ZipEntryInfo {
    std::string name; // raw bytes of the name
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint64_t local_offset = 0;
    std::uint32_t crc32 = 0;
    std::uint32_t external = 0; // external attributes
    std::uint16_t made_by = 0;  // upper byte: the system that made the entry (0 MS-DOS, 3 Unix)
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
};

struct ZipDirectoryError {
    bool too_many = false; // more entries than allowed
    std::string reason;
};

// The entries of the central directory in order; more than `max_entries` is `too_many`.
Result<std::vector<ZipEntryInfo>, ZipDirectoryError> read_zip_directory(int fd, std::uint64_t max_entries);

// Permission bits recorded by the entry: Unix mode bits, or derived from MS-DOS attributes; none for
// other systems or zero attributes.
std::optional<std::uint32_t> zip_entry_mode(const ZipEntryInfo& entry);
// True for an entry made on Unix that records a symbolic link.
bool zip_entry_is_symlink(const ZipEntryInfo& entry);

// One entry's content, unpacked as it is read; the CRC-32 and the size are checked at its end.
class ZipEntryStream {
public:
    ZipEntryStream(const ZipEntryStream&) = delete;
    ZipEntryStream& operator=(const ZipEntryStream&) = delete;
    ~ZipEntryStream();
    static Result<std::unique_ptr<ZipEntryStream>, std::string> open(int fd, const ZipEntryInfo& entry);
    // Up to `n` bytes into `buf`; 0 at the end of the entry.
    Result<std::size_t, std::string> read(char* buf, std::size_t n);

private:
    ZipEntryStream() = default;
    Result<std::size_t, std::string> fill();
    std::string damaged(std::string_view what) const;

    int fd_ = -1;
    std::string name_;
    std::uint64_t next_ = 0;      // file offset of the next compressed byte
    std::uint64_t remaining_ = 0; // compressed bytes not yet read from the file
    std::uint64_t produced_ = 0;
    std::uint64_t size_ = 0;
    std::uint32_t want_crc_ = 0;
    std::uint32_t crc_ = 0;
    bool deflated_ = false;
    bool ended_ = false;
    bool zinit_ = false;
    z_stream z_{};
    std::vector<unsigned char> in_;
};

} // namespace tarvek::update
