#include "base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvek {
namespace {

TEST(Ascii, OneHighByteAnywhereMakesTextNotAscii) {
    EXPECT_TRUE(is_ascii(""));
    // Long enough for several blocks and a tail; each place a byte of 0x80 or above can land.
    const std::string plain(1000, 'x');
    EXPECT_TRUE(is_ascii(plain));
    EXPECT_TRUE(is_ascii(std::string(1000, '\x7F')));
    for (const std::size_t at : {0u, 7u, 8u, 255u, 256u, 511u, 767u, 768u, 999u}) {
        for (const char high : {'\x80', '\xC3', '\xFF'}) {
            std::string s = plain;
            s[at] = high;
            EXPECT_FALSE(is_ascii(s)) << "at " << at;
            // The same byte as the last of a shorter text (tail only, or a block and a tail).
            EXPECT_FALSE(is_ascii(std::string_view(s).substr(0, at + 1))) << "at " << at;
        }
    }
}

} // namespace
} // namespace tarvek
