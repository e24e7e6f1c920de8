#pragma once
// The layer list's three groups (which layers each holds, which start open) and its five visibility
// presets. GUI-free: the layer list draws the groups and applies a chosen preset through these.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "app/view_setup.h"
#include "design/layer_style.h"

namespace tarvek::app {

enum class LayerPreset : std::uint8_t { Bottom, Top, Copper, None, All };

// Whether `preset` shows the layer `style`. A layer without shapes is shown by none of them.
bool layer_preset_shows(LayerPreset preset, const design::LayerStyle& style);

// Sets every layer's visibility to what `preset` shows, for the indices below both lists' lengths;
// colours and everything else stay.
void apply_layer_preset(LayerPreset preset, std::span<const design::LayerStyle> styles,
                        std::span<LayerView> views);

struct LayerGroup {
    std::string_view title;
    bool open_at_first;
    bool (*member)(const design::LayerStyle&);
};

// "Board" (board layers but dielectric), "Documentation" (miscellaneous layers), "Dielectric"; a
// miscellaneous dielectric layer stands in both of the last two.
extern const std::array<LayerGroup, 3> LAYER_GROUPS;

// The indices of the members of each group, in layer order.
std::array<std::vector<std::size_t>, 3> layer_group_members(std::span<const design::LayerStyle> styles);

} // namespace tarvek::app
