#include "base/ascii.h"

#include <cstdint>
#include <cstring>

namespace tarvek {

bool is_ascii(std::string_view s) {
    // The high bits of a block ORed together, with no early exit inside a block, so that the compiler
    // can vectorise it; a block is small enough that text which is not ASCII stops soon.
    constexpr std::size_t kBlock = 256;
    const char* p = s.data();
    std::size_t left = s.size();
    while (left >= kBlock) {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < kBlock; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            bits |= w;
        }
        if (bits & 0x8080808080808080u) return false;
        p += kBlock;
        left -= kBlock;
    }
    unsigned char rest = 0;
    for (std::size_t i = 0; i < left; ++i)
        rest |= static_cast<unsigned char>(p[i]);
    return rest < 0x80;
}

} // namespace tarvek
