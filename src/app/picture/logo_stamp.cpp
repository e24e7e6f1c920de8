/*
 * Stamps the logo into a finished picture. `logo_stamp_size` derives the logo's pixel size and
 * margin from the picture's height, and `logo_stamp_place` puts the logo in the bottom-right
 * corner or declines when it does not fit. `stamp_logo` rasterises the word and plus outlines and
 * picks black or white ink from the brightness under the logo. It then blends the result in with
 * `blend_picture` at `kOpacity`.
 */
#include "app/picture/logo_stamp.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/logo.h"

namespace tarvek::app {

namespace {

constexpr float kOpacity = 0.33f;

// The logo's height in points is 3% of the picture's height in points, clamped to 14–36 points,
// then converted back to pixels. For example, 2000 px at ppp 2 is 1000 points, giving 30 points or
// 60 px. The 0.1 floor applies only to the division.
float unrounded_height(std::uint32_t picture_height, float ppp) {
    return ppp * std::clamp(float(picture_height) / std::max(ppp, 0.1f) * 0.03f, 14.0f, 36.0f);
}

} // namespace

LogoStamp logo_stamp_size(std::uint32_t picture_height, float ppp) {
    const float L = unrounded_height(picture_height, ppp);
    // Rounded to whole pixels and held to 1–1024 px, so even a degenerate scale gives a drawable
    // height.
    const auto h = std::uint32_t(std::clamp(std::round(L), 1.0f, 1024.0f));
    const float s = float(h) / ui::kLogoHeight;
    // The width keeps the logo's aspect ratio and is rounded up so the outline is not cut off. The
    // margin is 0.6 of the unrounded height: a height of 60 gives a margin of 36 px.
    return {std::uint32_t(std::ceil(s * ui::kLogoWidth)), h,
            std::uint32_t(std::max(0.0f, std::round(0.6f * L)))};
}

std::optional<std::array<std::uint32_t, 2>> logo_stamp_place(const LogoStamp& logo, std::uint32_t W,
                                                             std::uint32_t H) {
    // The sums are done in 64 bits so that width plus margin cannot wrap. An exact fit is accepted
    // and places the logo at 0.
    if (std::uint64_t(W) < std::uint64_t(logo.width) + logo.margin ||
        std::uint64_t(H) < std::uint64_t(logo.height) + logo.margin)
        return std::nullopt;
    // The top-left corner such that the logo ends exactly `margin` pixels from the right and
    // bottom edges.
    return std::array<std::uint32_t, 2>{W - logo.margin - logo.width, H - logo.margin - logo.height};
}

void stamp_logo(Picture& picture, float ppp) {
    const LogoStamp logo = logo_stamp_size(picture.height, ppp);
    const auto at = logo_stamp_place(logo, picture.width, picture.height);
    // Nothing is stamped when the logo does not fit or the pixel buffer is shorter than width ×
    // height × 4 bytes.
    if (!at || picture.rgba.size() < std::size_t(picture.width) * picture.height * 4) return;
    const auto [x0, y0] = *at;
    const float scale = float(logo.height) / ui::kLogoHeight;
    const int w = int(logo.width), h = int(logo.height);
    // Both outlines are rasterised at the same scale into w × h RGBA images; only their alpha
    // bytes are read below.
    const std::vector<std::uint8_t> word = ui::outline_to_image(ui::logo_word_outline(), scale, w, h);
    const std::vector<std::uint8_t> plus = ui::outline_to_image(ui::logo_plus_outline(), scale, w, h);

    // The mean brightness under the logo, each pixel taken over white.
    double sum = 0;
    // Uses the Rec. 709 luma weights. A fully transparent pixel counts as 1 and half-transparent
    // black as 0.5, so transparent areas read as light.
    for (std::uint32_t r = 0; r < logo.height; ++r)
        for (std::uint32_t c = 0; c < logo.width; ++c) {
            const std::uint8_t* p = &picture.rgba[(std::size_t(y0 + r) * picture.width + x0 + c) * 4];
            const double a = p[3] / 255.0;
            const double lum = (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0;
            sum += lum * a + (1 - a);
        }
    const std::size_t area = std::size_t(logo.width) * logo.height;
    // Guards the division when the area is zero.
    const double mean = sum / double(area ? area : 1);
    // A mean below 0.5 (a dark background) gets white ink; otherwise the ink is black.
    const std::uint8_t ink = mean < 0.5 ? 255 : 0;

    // The stamp's pixels start as all zeros; every byte is written in the loop below.
    Picture stamp{logo.width,
                  logo.height,
                  {float(logo.width), float(logo.height)},
                  std::vector<std::uint8_t>(area * 4)};
    for (std::size_t i = 0; i < area; ++i) {
        const std::uint8_t a_word = word[i * 4 + 3], a_plus = plus[i * 4 + 3];
        std::uint8_t* d = &stamp.rgba[i * 4];
        // Where the plus covers a pixel its blue wins over the ink. Alpha is the larger of the two
        // coverages, so overlapping edges are not counted twice.
        if (a_plus > 0) {
            d[0] = ui::kLogoBlue.r, d[1] = ui::kLogoBlue.g, d[2] = ui::kLogoBlue.b;
        } else {
            d[0] = d[1] = d[2] = ink;
        }
        d[3] = std::max(a_word, a_plus);
    }
    // Blended at the computed corner; `blend_picture` clips the stamp to the picture.
    blend_picture(picture, stamp, x0, y0, kOpacity);
}

} // namespace tarvek::app
