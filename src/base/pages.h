#pragma once
// Handing memory that will not be read again back to the system while the buffer that holds it stays
// allocated: a large input is let go of a part at a time as it is used, instead of all at once when its
// owner is freed.

#include <cstddef>

namespace tarvek {

// Hands the whole pages of [begin, begin + size) back: they read as zeros from then on, and the bytes
// of the buffer outside them stay as they are. The memory must be private and writable (any heap or
// anonymous buffer).
void release_pages(const void* begin, std::size_t size);

// Asks the system to back the whole 2 MiB blocks of [begin, begin + size) with huge pages when they are
// first written: a buffer of many megabytes written once (an unpacked archive) then costs a few page
// faults instead of one per 4 KiB page. Only advice: nothing happens where the system has none to give.
void advise_huge_pages(const void* begin, std::size_t size);

// Sets the C library's allocator up for the large, written-once memory of opening a design, and starts
// the program again in place for it (the same process, arguments and environment; the setting is only
// read at start-up, from GLIBC_TUNABLES): its heaps backed by huge pages and grown in steps of 16 MiB,
// at most four of them. Each first write of a 4 KiB page otherwise costs a page fault, on a virtual
// machine tens of microseconds: for a 10 MB board that was more than half the CPU time of the open.
// Call it first thing in main(), before any thread starts. Returns at once when the environment sets
// glibc.malloc.hugetlb already (GLIBC_TUNABLES=glibc.malloc.hugetlb=0 keeps the usual allocator, as
// under a memory checker), and when the program cannot be started again. In the program started again
// it gives GLIBC_TUNABLES back its first value, so that the programs this one starts do not inherit it.
void restart_with_huge_page_heap(char** argv);

// The front of an array read once, front to back, handed back as the reading moves on, in steps of
// about a megabyte: at most a step's worth of what was read stays resident.
class ReleasedFront {
public:
    // Everything before `read` (bytes from `data`) will not be read again.
    void advance(const void* data, std::size_t read);

private:
    std::size_t released_ = 0; // bytes from the array's start handed back so far
};

} // namespace tarvek
