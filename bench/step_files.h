/*
 * Loads STEP benchmark input and times it: now_ms reads a steady clock in milliseconds, so only
 * the difference of two calls means anything, and read_step_bytes returns a file's bytes, inflated
 * first when they begin with the gzip magic bytes.
 */
#pragma once
// Reading the STEP models of the benchmarks: a gzip-compressed file (.stpZ) is unpacked first.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <zlib.h>

namespace tarvek::bench {

inline double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::string read_step_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::string s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (s.size() < 2 || std::uint8_t(s[0]) != 0x1f || std::uint8_t(s[1]) != 0x8b) return s;
    std::string out;
    z_stream z{};
    // Window bits 15 + 32 let zlib detect a gzip or zlib header by itself.
    inflateInit2(&z, 15 + 32);
    z.next_in = reinterpret_cast<Bytef*>(s.data());
    z.avail_in = uInt(s.size());
    char buf[65536];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    return out;
}

} // namespace tarvek::bench
