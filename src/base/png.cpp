/*
 * Builds a PNG in memory: encode_png puts a filter byte in front of each RGBA row, deflate_all
 * packs all the rows into one zlib stream, and put_chunk wraps the header, the packed data and the
 * end marker. Each chunk is written as length, type, data and CRC, and the chunks follow the
 * eight-byte signature.
 */
#include "base/png.h"

#include <cstring>

#include <zlib.h>

namespace tarvek {

namespace {

// Writes v most significant byte first, as PNG stores every number: 13 gives 00 00 00 0D.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(std::uint8_t(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data) {
    put_u32(out, std::uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so it starts after the four length
    // bytes just written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = ::crc32(0L, out.data() + start, uInt(out.size() - start));
    put_u32(out, std::uint32_t(crc));
}

// One zlib stream of `in` at level 6; empty when zlib fails or the data is beyond its 32-bit counts
// (far above the largest picture made).
std::vector<std::uint8_t> deflate_all(std::span<const std::uint8_t> in) {
    // Keeps the size within the 32-bit uInt counts that the z_stream fields below are given.
    constexpr std::size_t kMaxBytes = std::size_t(1) << 31;
    if (in.size() > kMaxBytes) return {};
    z_stream z{};
    if (deflateInit(&z, 6) != Z_OK) return {};
    std::vector<std::uint8_t> packed(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = packed.data();
    z.avail_out = uInt(packed.size());
    // With room for deflateBound's bytes one call finishes the stream.
    const int rc = deflate(&z, Z_FINISH);
    // Read before deflateEnd ends the stream; the buffer is then cut from deflateBound's size down
    // to the bytes written.
    const std::size_t n = std::size_t(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return {};
    packed.resize(n);
    return packed;
}

} // namespace

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba, PngFilter filter) {
    const std::size_t row = std::size_t(width) * 4;
    if (width == 0 || height == 0 || rgba.size() != row * height) return {};
    // One filter byte goes in front of each row: width 3 gives 12-byte rows stored as 13 bytes
    // each.
    std::vector<std::uint8_t> raw((row + 1) * height);
    for (std::size_t y = 0; y < height; ++y) {
        std::uint8_t* out = &raw[y * (row + 1)];
        const std::uint8_t* cur = &rgba[y * row];
        // The first row has no row above it, so it goes out unfiltered even under Up.
        if (filter == PngFilter::None || y == 0) {
            out[0] = 0;
            std::memcpy(out + 1, cur, row);
        } else {
            out[0] = std::uint8_t(PngFilter::Up);
            // The uint8_t subtraction wraps modulo 256, and a reader undoes it by adding the byte
            // above: 10 under 250 is stored as 16.
            const std::uint8_t* above = cur - row;
            for (std::size_t i = 0; i < row; ++i)
                out[1 + i] = std::uint8_t(cur[i] - above[i]);
        }
    }
    const std::vector<std::uint8_t> packed = deflate_all(raw);
    if (packed.empty()) return {};

    // The fixed PNG signature that a reader checks first.
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, adaptive filters, no interlace
    put_chunk(out, "IHDR", ihdr);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

} // namespace tarvek
