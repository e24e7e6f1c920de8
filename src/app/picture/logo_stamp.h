#pragma once
// The logo stamped into the bottom-right corner of a copied picture: sized from the picture's height in
// points, inked white on dark pictures and black on light or transparent ones, blended at one third.

#include <array>
#include <cstdint>
#include <optional>

#include "app/picture/picture_copy.h"

namespace tarvek::app {

struct LogoStamp {
    std::uint32_t width = 0, height = 0; // the logo in pixels
    std::uint32_t margin = 0;            // from the right and bottom edges, pixels
};

// The logo's size for a picture `picture_height` pixels high at `pixels_per_point`.
LogoStamp logo_stamp_size(std::uint32_t picture_height, float pixels_per_point);
// Where the logo goes (its top left), or none when the picture is too small for it and its margin.
std::optional<std::array<std::uint32_t, 2>>
logo_stamp_place(const LogoStamp& logo, std::uint32_t picture_width, std::uint32_t picture_height);
// Stamps the logo into `picture` (nothing when it does not fit).
void stamp_logo(Picture& picture, float pixels_per_point);

} // namespace tarvek::app
