/*
 * Writes a whole buffer to a descriptor, looping over partial writes.
 */
#include "update/files.h"

#include <cerrno>

namespace tarvek::update {

int write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write that accepts nothing would loop forever, so it ends as EIO.
        if (n == 0) return EIO;
        data.remove_prefix(std::size_t(n));
    }
    return 0;
}

} // namespace tarvek::update
