#include "base/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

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

void advise_huge_pages(const void* begin, std::size_t size) {
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    const auto at = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (at + kHuge - 1) / kHuge * kHuge, end = (at + size) / kHuge * kHuge;
#ifdef MADV_HUGEPAGE
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

void restart_with_huge_page_heap(char** argv) {
#if defined(__linux__) && defined(__GLIBC__)
    static constexpr std::string_view kSettings =
        "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216:glibc.malloc.arena_max=4";
    const char* before = std::getenv("GLIBC_TUNABLES");
    const std::string kept = before ? before : "";
    if (kept.starts_with(kSettings)) {
        // Started again with the settings, which the allocator has read by now: the programs this one
        // starts (choosers, the browser, a restart after an update) get the environment it was given.
        if (kept.size() > kSettings.size() && kept[kSettings.size()] == ':')
            ::setenv("GLIBC_TUNABLES", kept.c_str() + kSettings.size() + 1, 1);
        else
            ::unsetenv("GLIBC_TUNABLES");
        return;
    }
    if (kept.find("glibc.malloc.hugetlb") != std::string::npos) return;
    // Settings already in the environment come last, so that they win.
    const std::string value = kept.empty() ? std::string(kSettings) : std::string(kSettings) + ":" + kept;
    // The program's own path, so that it keeps its name (in ps, top and the window manager's lists).
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || std::size_t(n) >= sizeof self - 1) return;
    self[n] = '\0';
    if (::setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    ::execv(self, argv);
    // Not started again: the environment goes back as it was.
    if (before)
        ::setenv("GLIBC_TUNABLES", kept.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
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
