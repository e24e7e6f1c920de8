#pragma once
// Small file helpers of the updater: an owned descriptor and writing a whole buffer.

#include <cerrno>
#include <string_view>
#include <utility>

#include <unistd.h>

namespace tarvek::update {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; the errno of a failed close, else 0.
    int reset() {
        int e = 0;
        if (fd_ >= 0 && ::close(fd_) != 0) e = errno;
        fd_ = -1;
        return e;
    }

private:
    int fd_ = -1;
};

// Writes all of `data`; 0, or the errno of the failure (EIO for a write that accepts nothing).
int write_all(int fd, std::string_view data);

} // namespace tarvek::update
