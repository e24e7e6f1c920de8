#include "base/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#ifndef __EMSCRIPTEN__
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "base/text.h"

namespace tarvek {

namespace {

#ifndef __EMSCRIPTEN__

constexpr std::uint64_t kFloor = std::uint64_t(256) << 20;

// The whole of a small file of /proc or /sys; empty when it cannot be read.
std::string read_small_file(const char* path) {
    std::string out;
    if (std::FILE* f = std::fopen(path, "re")) {
        char buf[4096];
        const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        out.assign(buf, n);
        std::fclose(f);
    }
    return out;
}

// The memory.max of the process's control group (cgroup v2), 0 when there is none or it says "max".
std::uint64_t cgroup_limit() {
    const std::string self = read_small_file("/proc/self/cgroup");
    // v2: one line "0::/path".
    const std::size_t at = self.find("0::");
    if (at == std::string::npos) return 0;
    std::string group = self.substr(at + 3);
    group = group.substr(0, group.find('\n'));
    std::uint64_t best = 0;
    // The group's own limit and those of the groups above it.
    for (;;) {
        const std::string file = "/sys/fs/cgroup" + (group == "/" ? std::string() : group) + "/memory.max";
        const std::uint64_t v = parse_cgroup_limit(read_small_file(file.c_str()).c_str());
        if (v > 0) best = best == 0 ? v : std::min(best, v);
        if (group.empty() || group == "/") break;
        const std::size_t slash = group.find_last_of('/');
        group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
    }
    return best;
}

std::uint64_t rlimit_of(int resource) {
    struct rlimit r;
    if (::getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 0;
    return std::uint64_t(r.rlim_cur);
}

std::uint64_t measure() {
    std::uint64_t out = 0;
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page > 0) out = std::uint64_t(pages) * std::uint64_t(page);
    for (const std::uint64_t limit : {rlimit_of(RLIMIT_AS), rlimit_of(RLIMIT_DATA), cgroup_limit()})
        if (limit > 0) out = out == 0 ? limit : std::min(out, limit);
    if (out == 0) out = std::uint64_t(4) << 30;
    return std::max(out, kFloor);
}

#endif

} // namespace

std::uint64_t parse_cgroup_limit(const char* text) {
    // The leading digits ("max" has none); what follows them (the line's end) does not count.
    std::size_t digits = 0;
    while (text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    return parse_decimal(std::string_view(text, digits)).value_or(0);
}

std::uint64_t usable_memory() {
#ifdef __EMSCRIPTEN__
    return std::uint64_t(2) << 30;
#else
    return measure();
#endif
}

std::uint64_t memory_budget(std::uint64_t divisor, std::uint64_t floor, std::uint64_t cap) {
    const std::uint64_t share = usable_memory() / std::max<std::uint64_t>(divisor, 1);
    return std::min(std::max(share, floor), cap);
}

} // namespace tarvek
