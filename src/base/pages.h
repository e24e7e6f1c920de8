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
