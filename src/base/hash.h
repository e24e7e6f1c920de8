#pragma once
// The 64-bit FNV-1a hash, for keys and fingerprints that must stay the same across runs and builds.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarvek {

struct Fnv1a {
    static constexpr std::uint64_t kOffset = 0xcbf29ce484222325ull;
    static constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t h = kOffset;

    void byte(unsigned char b) { h = (h ^ b) * kPrime; }
    void bytes(std::string_view s) {
        for (const char c : s)
            byte(static_cast<unsigned char>(c));
    }
    // The object representation of a trivially copyable value.
    template <class T> void value(const T& v) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (const unsigned char c : b)
            byte(c);
    }
};

} // namespace tarvek
