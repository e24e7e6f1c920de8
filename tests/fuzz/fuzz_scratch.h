#pragma once
// What fuzz targets that write files share: a folder of the harness's own, made once and removed at
// exit, and the input as a file descriptor of its own (an anonymous file in memory).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

namespace tarvek::fuzz {

// The folder "PREFIX-XXXXXX" under the temporary directory; the first call names it for the process.
inline const std::filesystem::path& scratch_folder(const char* prefix) {
    static const std::filesystem::path dir = [prefix] {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(tmpl.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return std::filesystem::path(tmpl);
    }();
    return dir;
}

// The input written to an anonymous file; -1 when it could not be made.
inline int input_fd(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("input", MFD_CLOEXEC);
    if (fd < 0) return -1;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace tarvek::fuzz
