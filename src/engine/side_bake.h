#pragma once
// What the 3D view bakes onto one side of the board: the open design's layer drawings in order, each
// into a channel of the side's image. The engine lists them (OpenDesign::side_layers_3d); the renderer
// bakes them.

#include <array>
#include <cstdint>
#include <vector>

namespace tarvek::engine {

// One drawing of the 3D surface bake: index into layer_drawings(), channel (0 copper, 1 solder mask,
// 2 silkscreen, 3 board) and whether it removes from the channel.
struct BakeEntry {
    std::uint64_t drawing = 0;
    std::uint8_t channel = 0;
    bool cut = false;
    bool operator==(const BakeEntry&) const = default;
};
struct SideBake {
    std::vector<BakeEntry> entries;
    std::array<float, 4> base{0.0f, 0.0f, 0.0f, 0.0f}; // red, green, blue, alpha
};

} // namespace tarvek::engine
