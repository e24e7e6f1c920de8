// The PNG writer: pictures read back as written with either row filter, and sizes that do not match
// the pixels give nothing.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/png.h"
#include "support/png_read.h"

namespace tarvek {
namespace {

// Noise in every channel, transparent in the top-left corner.
std::vector<std::uint8_t> noise_picture(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba;
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            noise = noise * 1103515245u + 12345u;
            rgba.insert(rgba.end(), {std::uint8_t(x), std::uint8_t(y), std::uint8_t(noise >> 24),
                                     std::uint8_t(x + y < 40 ? 0 : 255)});
        }
    return rgba;
}

TEST(Png, ReadsBackAsWrittenWithEitherFilter) {
    for (PngFilter filter : {PngFilter::None, PngFilter::Up})
        for (auto [w, h] : {std::pair{1u, 1u}, std::pair{37u, 5u}, std::pair{300u, 200u}}) {
            const std::vector<std::uint8_t> rgba = noise_picture(w, h);
            const auto png = test::read_png(encode_png(w, h, rgba, filter));
            ASSERT_TRUE(png) << w;
            EXPECT_EQ(png->width, w);
            EXPECT_EQ(png->height, h);
            EXPECT_EQ(png->rgba, rgba) << w;
            // The first row has no row above: stored as it is under either filter.
            std::vector<std::uint8_t> want(h, std::uint8_t(filter));
            want[0] = 0;
            EXPECT_EQ(png->filters, want) << w;
        }
}

TEST(Png, SizesThatDoNotMatchThePixelsGiveNothing) {
    for (PngFilter filter : {PngFilter::None, PngFilter::Up}) {
        EXPECT_TRUE(encode_png(0, 5, {}, filter).empty());
        EXPECT_TRUE(encode_png(5, 0, {}, filter).empty());
        EXPECT_TRUE(encode_png(2, 2, std::vector<std::uint8_t>(15), filter).empty());
        EXPECT_TRUE(encode_png(2, 2, std::vector<std::uint8_t>(17), filter).empty());
    }
}

} // namespace
} // namespace tarvek
