#pragma once
// Reader of ZIP archives held in memory (stored and deflate members, ZIP64 sizes and offsets), and the
// zlib-backed gzip unpacking shared by the archive opener and the entry reader.

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "odb/container/container.h"

namespace tarvek::odb {

// Lists the members from the central directory, in its order. Folder entries are passed over; members
// whose local header is missing (zip.bad_local_header) or whose data is cut off (zip.truncated) are left
// out with an Error finding. Structural faults are Damaged errors of kind "zip" naming `name`; more than
// `max_files` entries is TooLarge.
Result<std::vector<ZipMember>, OdbError> read_zip_directory(std::string_view archive, std::string_view name,
                                                            std::uint64_t max_files, Diagnostics& findings);

// The bytes of one listed member, unpacked and checked against its size and CRC-32. `path` names the
// member in errors; `limit` caps its announced size.
Result<Bytes, OdbError> read_zip_entry(std::string_view archive, const ZipMember& member,
                                       std::string_view path, std::uint64_t limit);

// The CRC-32 of the ZIP and gzip formats.
std::uint32_t zip_crc32(std::string_view data);

// Unpacks a gzip stream (every member of a multi-member stream). A cut-off or corrupt stream is
// Damaged (`path`, kind "gzip"); more than `limit` bytes is TooLarge with `too_large_what`.
Result<Bytes, OdbError> gunzip(std::string_view data, std::uint64_t limit, std::string_view path,
                               std::string_view too_large_what);

} // namespace tarvek::odb
