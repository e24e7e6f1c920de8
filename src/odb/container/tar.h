#pragma once
// Reader of tar archives held in memory: lists the regular files with where their bytes lie. Knows
// the ustar name prefix, POSIX extended headers (path, size), GNU long names and base-256 numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "odb/container/container.h"

namespace tarvek::odb {

struct TarMember {
    std::string name;         // UTF-8, invalid sequences replaced by U+FFFD
    std::uint64_t offset = 0; // where the data starts: header position + 512
    std::uint64_t size = 0;   // number of data bytes
};

// Lists the regular files in archive order. Links and special files are reported (tar.skipped_entry)
// and left out; a cut-off archive keeps the members before the cut (tar.truncated). Structural faults
// are Damaged errors of kind "tar" naming `name`; more than `max_files` members is TooLarge.
Result<std::vector<TarMember>, OdbError> read_tar(std::string_view archive, std::string_view name,
                                                  std::uint64_t max_files, Diagnostics& findings);

// read_tar from the header at offset `start` on (where an earlier reading of the archive's first
// bytes stopped after a member): for walking an archive while it is still being unpacked.
Result<std::vector<TarMember>, OdbError> read_tar(std::string_view archive, std::uint64_t start,
                                                  std::string_view name, std::uint64_t max_files,
                                                  Diagnostics& findings);

// The name of one 512-byte header without extended or long names (ustar prefix applied).
std::string tar_entry_name(std::string_view header);

// A size or checksum field: octal text, or big-endian binary when the top bit of the first byte is set.
std::optional<std::uint64_t> parse_tar_number(std::string_view field);

// True when the block (512 bytes) carries a valid header checksum.
bool tar_checksum_ok(std::string_view header);

} // namespace tarvek::odb
