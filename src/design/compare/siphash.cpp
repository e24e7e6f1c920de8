/*
 * Implements the streaming SipHash state from the header. write and write_u64 pack bytes into
 * little-endian 8-byte blocks and keep up to seven pending bytes in tail_. compress mixes each
 * full block into the four state words. finish works on a copy, so writing may continue after it.
 */
#include "design/compare/siphash.h"

#include <bit>
#include <cstring>

namespace tarvek::design {

namespace {

struct State {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

} // namespace

// The key halves are xored into SipHash's four fixed initial constants.
SipHasher::SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
    : v0_(k0 ^ 0x736f6d6570736575ull), v1_(k1 ^ 0x646f72616e646f6dull), v2_(k0 ^ 0x6c7967656e657261ull),
      v3_(k1 ^ 0x7465646279746573ull), c_rounds_(c_rounds), d_rounds_(d_rounds) {}

void SipHasher::compress(std::uint64_t m) {
    State s{v0_, v1_, v2_, v3_ ^ m};
    for (int i = 0; i < c_rounds_; ++i)
        s.round();
    v0_ = s.v0 ^ m;
    v1_ = s.v1;
    v2_ = s.v2;
    v3_ = s.v3;
}

void SipHasher::write(const void* bytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    length_ += n;
    while (n > 0 && ntail_ != 0) {
        tail_ |= std::uint64_t(*p++) << (8 * ntail_);
        --n;
        if (++ntail_ == 8) {
            compress(tail_);
            tail_ = 0;
            ntail_ = 0;
        }
    }
    while (n >= 8) {
        std::uint64_t m = 0;
        // Bytes are assembled from the highest address down, so p[0] lands in the low byte on any
        // host byte order.
        for (int i = 7; i >= 0; --i)
            m = (m << 8) | p[i];
        compress(m);
        p += 8;
        n -= 8;
    }
    while (n > 0) {
        tail_ |= std::uint64_t(*p++) << (8 * ntail_);
        ++ntail_;
        --n;
    }
}

void SipHasher::write_u64(std::uint64_t v) {
    // Eight bytes complete the pending tail into one block and leave the same number of bytes
    // pending, so a misaligned stream costs no byte loop either.
    length_ += 8;
    if (ntail_ == 0) {
        compress(v);
        return;
    }
    // Example: with three bytes pending, shift is 24. The block is the tail plus v's low five
    // bytes, v's high three bytes become the new tail, and ntail_ stays 3.
    const unsigned shift = unsigned(8 * ntail_);
    compress(tail_ | (v << shift));
    tail_ = v >> (64 - shift);
}

std::uint64_t SipHasher::finish() const {
    // Only the low byte of the total length survives the shift into the top byte, above the at
    // most seven tail bytes.
    const std::uint64_t b = (length_ << 56) | tail_;
    State s{v0_, v1_, v2_, v3_ ^ b};
    for (int i = 0; i < c_rounds_; ++i)
        s.round();
    s.v0 ^= b;
    s.v2 ^= 0xff;
    for (int i = 0; i < d_rounds_; ++i)
        s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace tarvek::design
