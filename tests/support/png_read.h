/*
 * read_png walks the chunks after the signature, keeps the size from IHDR, joins every IDAT
 * payload in order and stops at IEND; the joined stream is then inflated in one zlib call into
 * rows of one filter byte plus width × 4 bytes, which are unfiltered into Png::rgba. Chunks of
 * other types are still CRC-checked, then skipped.
 */
#pragma once
// A PNG reader for what the program writes (8-bit RGBA, rows filtered with None or Up), checking the
// signature and every chunk's CRC.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

namespace tarvek::test {

struct Png {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> filters; // each row's filter byte
};

inline std::uint32_t png_be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// None on any fault.
inline std::optional<Png> read_png(std::span<const std::uint8_t> b) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (b.size() < 8 || std::memcmp(b.data(), sig, 8) != 0) return std::nullopt;
    Png png;
    std::vector<std::uint8_t> idat;
    bool end = false;
    // Each chunk is a 4-byte length, a 4-byte type, n data bytes and a 4-byte CRC, so 12 + n
    // bytes; an IEND chunk with n = 0 takes 12.
    for (std::size_t at = 8; at + 12 <= b.size() && !end;) {
        const std::uint32_t n = png_be32(&b[at]);
        if (at + 12 + n > b.size()) return std::nullopt;
        const std::string type(reinterpret_cast<const char*>(&b[at + 4]), 4);
        // The CRC covers the type and the data, n + 4 bytes starting at the type.
        if (::crc32(0, &b[at + 4], n + 4) != png_be32(&b[at + 8 + n])) return std::nullopt;
        const std::uint8_t* data = &b[at + 8];
        if (type == "IHDR") {
            png.width = png_be32(data), png.height = png_be32(data + 4);
            // Only bit depth 8 with colour type 6 (RGBA) is accepted; the other IHDR fields are
            // not read.
            if (data[8] != 8 || data[9] != 6) return std::nullopt;
        } else if (type == "IDAT") {
            idat.insert(idat.end(), data, data + n);
        } else if (type == "IEND") {
            end = true;
        }
        at += 12 + n;
    }
    if (!end) return std::nullopt;
    const std::size_t row = std::size_t(png.width) * 4;
    // Width 2 and height 3 give rows of 8 bytes plus a filter byte, 27 bytes in all; a stream that
    // inflates to any other size is refused.
    std::vector<std::uint8_t> raw((row + 1) * png.height);
    uLongf size = uLongf(raw.size());
    if (::uncompress(raw.data(), &size, idat.data(), uLong(idat.size())) != Z_OK || size != raw.size())
        return std::nullopt;
    png.rgba.resize(row * png.height);
    for (std::size_t y = 0; y < png.height; ++y) {
        const std::uint8_t filter = raw[y * (row + 1)];
        // Only filters 0 (None) and 2 (Up) pass.
        if (filter > 2 || filter == 1) return std::nullopt;
        png.filters.push_back(filter);
        for (std::size_t i = 0; i < row; ++i) {
            std::uint8_t v = raw[y * (row + 1) + 1 + i];
            // Up adds the byte above modulo 256; on the first row the row above counts as zero, so
            // v stays as it is.
            if (filter == 2 && y > 0) v = std::uint8_t(v + png.rgba[(y - 1) * row + i]);
            png.rgba[y * row + i] = v;
        }
    }
    return png;
}

} // namespace tarvek::test
