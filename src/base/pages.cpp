#include "base/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace tarvek {

namespace {

// Less than this is not worth a system call.
constexpr std::size_t kReleaseStep = std::size_t(1) << 20;

std::uintptr_t page_size() {
    static const std::uintptr_t page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    return page;
}

} // namespace

void release_pages(const void* begin, std::size_t size) {
    const std::uintptr_t page = page_size();
    const auto at = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (at + page - 1) / page * page, end = (at + size) / page * page;
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

void ReleasedFront::advance(const void* data, std::size_t read) {
    if (read < released_ + kReleaseStep) return;
    release_pages(static_cast<const char*>(data) + released_, read - released_);
    // The page the step ended in is handed back with the next step.
    const std::uintptr_t page = page_size();
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    released_ = std::size_t((at + read) / page * page - at);
}

} // namespace tarvek
