#pragma once
// How much memory this process may use: the machine's physical memory, lowered by the process's
// address-space and data limits and by the memory limit of its control group. Sizes that outside data
// decides (unpacked archives, projects, repeated steps, coverage masks) are budgeted as fractions of it,
// so that a small file cannot ask for more than the machine has.

#include <cstdint>

namespace tarvek {

// The memory this process may use, in bytes (at least 256 MiB), read from the system at each call (a
// few small reads; callers ask once per open or save). The web build has no such facts and takes 2 GiB,
// the most its WebAssembly memory can grow to.
std::uint64_t usable_memory();

// usable_memory() / divisor, clamped to [floor, cap].
std::uint64_t memory_budget(std::uint64_t divisor, std::uint64_t floor, std::uint64_t cap);

// The byte count of a control group's "memory.max" text; 0 for "max" or anything unreadable.
std::uint64_t parse_cgroup_limit(const char* text);

} // namespace tarvek
