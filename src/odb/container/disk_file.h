#pragma once
// A file on disk read whole: the archive a design is opened from, and the files of a design folder.

#include <cstdint>
#include <string>
#include <string_view>

#include "odb/container/container.h"

namespace tarvek::odb {

// The bytes of the file `file` on disk, read into a buffer sized from fstat, never more than `limit` + 1
// bytes whatever size the file system reports (a file that grew meanwhile cannot make us allocate
// without bound). `path` names it in errors; more than `limit` bytes is TooLarge ("PATH: file size"), a
// pipe or device is Io "not a regular file".
Result<Bytes, OdbError> read_disk_file(const std::string& file, std::string_view path, std::uint64_t limit);

} // namespace tarvek::odb
