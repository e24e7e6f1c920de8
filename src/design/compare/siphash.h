#pragma once
// SipHash-1-3 as a streaming state: the comparison's fingerprints of shapes and contours. Bytes are
// fed in order; integers go in little-endian. The key is all zero unless given, so that two runs
// over the same data agree; fingerprints live for one comparison and are never stored.

#include <cstddef>
#include <cstdint>

namespace tarvek::design {

class SipHasher {
public:
    // c compression and d finalisation rounds; 1 and 3 unless a test asks for the reference 2-4.
    explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0, int c_rounds = 1, int d_rounds = 3);

    void write(const void* bytes, std::size_t n);
    void write_u8(std::uint8_t v) { write(&v, 1); }
    void write_u64(std::uint64_t v);
    void write_i64(std::int64_t v) { write_u64(static_cast<std::uint64_t>(v)); }

    // The 64-bit result over everything written so far; the state is not changed.
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t m);

    std::uint64_t v0_, v1_, v2_, v3_; // the four state words
    std::uint64_t tail_ = 0;          // bytes not yet compressed, little-endian in the low bits
    std::size_t ntail_ = 0;           // how many bytes tail_ holds (0 .. 7)
    std::uint64_t length_ = 0;        // total bytes written (its low byte enters the last block)
    int c_rounds_, d_rounds_;
};

} // namespace tarvek::design
