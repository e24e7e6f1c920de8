#pragma once
// The size of a copied picture: in points (the scene's size) and in pixels.

#include <cstdint>
#include <optional>

#include "app/board_view/view_state.h"
#include "app/picture/picture_copy.h"
#include "app/prefs.h"

namespace tarvek::app {

struct PictureSize {
    Vec2 points;                         // the scene's size
    std::uint32_t width = 0, height = 0; // pixels
};

// The picture's size for `target`: the standard size (each side at most 8192 pixels) or the view's;
// none when it gives no picture (a side of 0 pixels, a view narrower or lower than a point).
std::optional<PictureSize> picture_size(const PictureTarget& target, const StandardSize& standard,
                                        const ScreenRect& view, float pixels_per_point);

} // namespace tarvek::app
