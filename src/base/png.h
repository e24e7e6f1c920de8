#pragma once
// PNG encoding of RGBA pictures (8 bits per channel, straight alpha, deflate through zlib): the one
// writer behind the clipboard's pictures and the developer tools' renders.
//
//   std::vector<std::uint8_t> png = encode_png(w, h, rgba, PngFilter::Up);   // empty on failure

#include <cstdint>
#include <span>
#include <vector>

namespace tarvek {

// How each row is stored before compression. Up (the difference to the row above; the first row as
// it is) turns flat areas and repeated rows into zeros; None keeps the rows as they are.
enum class PngFilter : std::uint8_t { None = 0, Up = 2 };

// An 8-bit RGBA PNG of width × height pixels (rows from the top left); empty when a side is 0, the
// pixels do not fill exactly width × height × 4 bytes, or zlib fails.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba, PngFilter filter);

} // namespace tarvek
