#pragma once
// Files on disk, the one place that opens them: a whole file read into memory within a size limit, the
// first bytes of a file, and a file written atomically (a temporary file in the same folder, fsync,
// rename, then the folder fsynced so that the rename itself survives a crash).
//
// Callers turn a FileError into their own error texts (the archive layer says "PATH: file size", the
// open dialog "only files and folders can be opened; this is a named pipe").

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/stop.h"

namespace tarvek {

// Why a file could not be read.
struct FileError {
    enum class Kind : std::uint8_t {
        System,    // the system refused: `code` is the errno
        NotAFile,  // a folder, a pipe, a device, a socket: `what` says which
        TooLarge,  // more bytes than the limit
        Cancelled, // the stop was asked for
    };
    Kind kind = Kind::System;
    int code = 0;
    std::string_view what;

    // The system's error text, "{what}" for NotAFile, "file too large", "cancelled".
    std::string text() const;
};

// What a file-system object that is neither a regular file nor a folder is, for error texts: "a named
// pipe", "a device", "a socket", "not a regular file"; empty for a regular file or a folder.
std::string_view special_file_kind(unsigned mode);

// The whole file. Anything but a regular file (a pipe, a device, a folder: "a folder" as `what`) is
// NotAFile and is not read: a pipe put in the file's place must not hang the reader. The buffer is sized
// from fstat; a file larger than `limit` is refused before it is read, and one that grew meanwhile is
// never read past `limit` + 1 bytes. Read in pieces of a few megabytes, looking at `stop` between them.
Result<std::string, FileError> read_file(const std::string& path, std::uint64_t limit = UINT64_MAX,
                                         const StopToken& stop = {});

// The first `count` bytes of a file at most (fewer when it is shorter).
Result<std::string, FileError> read_file_head(const std::string& path, std::size_t count = 64);

// Writes bytes to `path` through a temporary file in the same folder, flushed to disk, renamed over the
// old file, and the folder flushed so that the new name is on disk too; on failure the old file is
// untouched and the error is the system's text. A symbolic link is written through (its target
// replaced, the link kept); the old file's permissions are kept, a new file's follow the umask; what
// earlier writes of the same file left behind when their process was killed is removed.
// `keep_going` (tests) is asked after each write with the bytes written so far; false stops the write
// there as a failure ("interrupted").
Result<void, std::string> write_file_atomically(const std::string& path, std::string_view bytes,
                                                const std::function<bool(std::uint64_t)>& keep_going = {});

} // namespace tarvek
