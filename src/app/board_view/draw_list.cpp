/*
 * Builds a frame's draw list for the board renderer and reads board layers back out of one.
 * shown_layers picks the visible layers and orders them with the board's drawing order (or the
 * open design's, for a compared revision). layer_draw_list turns them into slot entries using the
 * layout in the header: the profile first, then for each layer its fills and then its features,
 * then the caller's compare marks, then the highlight outlines. shown_layer_indices walks a
 * finished list backwards to get the pick order.
 */
#include "app/board_view/draw_list.h"

#include <algorithm>

#include "app/sort_orders.h"

namespace tarvek::app {

std::vector<std::size_t> shown_layers(const DrawListInput& in) {
    std::vector<std::size_t> shown;
    // Only layers that have both a style and a view can be shown.
    const std::size_t n = std::min(in.styles.size(), in.views.size());
    // Single focus shows at most the current layer, so there is nothing to sort.
    if (in.focus == LayerFocus::Single) {
        if (in.current_layer < n && in.views[in.current_layer].visible) shown.push_back(in.current_layer);
        return shown;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (in.views[i].visible) shown.push_back(i);
    // A compared revision is sorted against the open design's layers by name, so that its current
    // layer follows the open design's.
    if (in.open_styles.empty())
        sort_layer_draw_order(shown, in.styles, in.current_layer);
    else
        sort_layer_draw_order_named(shown, in.styles, in.open_styles, in.current_layer);
    return shown;
}

std::vector<render::LayerDraw> layer_draw_list(const DrawListInput& in,
                                               std::span<const render::LayerDraw> marks) {
    const std::uint64_t L = in.styles.size();
    const std::vector<std::size_t> shown = shown_layers(in);
    std::vector<render::LayerDraw> out;
    out.reserve(2 * shown.size() + 2 + marks.size());
    if (in.profile_drawn) {
        // The profile is drawn first and fully opaque at slot 2L, black under Classic and the
        // substrate colour otherwise.
        const Rgba c = in.palette == Palette::Classic ? Rgba{0, 0, 0, 1} : in.substrate;
        out.push_back({2 * L, {c[0], c[1], c[2], 1.0f}, render::kFilled});
    }
    const float opacity = std::clamp(in.fill_settings.opacity, 0.0f, 1.0f);
    for (std::size_t i : shown) {
        Rgba c = in.views[i].color;
        // Monochrome greys every layer except the current one by its luminance: pure red (1, 0, 0,
        // 1) gives luma 0.2126, grey 0.25 + 0.0957 = 0.346, and alpha 0.75.
        if (in.focus == LayerFocus::Monochrome && i != in.current_layer) {
            const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
            const float grey = 0.25f + 0.45f * luma;
            c = {grey, grey, grey, 0.75f * c[3]};
        }
        if (in.dim) {
            // 0.35 of the way towards the grey (70, 72, 76) / 255, half as opaque.
            c = {0.65f * c[0] + 0.0960784f, 0.65f * c[1] + 0.0988235f, 0.65f * c[2] + 0.1043137f,
                 0.5f * c[3]};
        }
        // A layer's fills at slot L + i come before its features at slot i, so the features draw
        // over them; layers with no fills part or an empty one get no fills entry.
        if (i < in.fills.size() && !in.fills[i].empty()) {
            // Only see-through fills take the clamped opacity; solid fills keep the layer's alpha.
            const float a = in.fill_settings.see_through ? c[3] * opacity : c[3];
            out.push_back({L + i, {c[0], c[1], c[2], a}, std::uint8_t(in.fill_settings.style)});
        }
        out.push_back({i, c, render::kFilled});
    }
    out.insert(out.end(), marks.begin(), marks.end());
    // Each uploaded outline on a shown layer draws twice at the same slot, first as a near-opaque
    // fill in the layer colour and then as a white outline. For example, with L = 4, compare_marks
    // = 3 and outline j = 0, the slot is 2·4 + 1 + 3 + 0 = 12.
    if (in.dim) {
        for (std::size_t i : shown)
            for (std::size_t j = 0; j < in.outline_layers.size(); ++j) {
                if (in.outline_layers[j] != i) continue;
                const std::uint64_t slot = 2 * L + 1 + in.compare_marks + j;
                const Rgba& c = in.views[i].color;
                out.push_back({slot, {c[0], c[1], c[2], 0.96f}, render::kFilled});
                out.push_back({slot, {1.0f, 1.0f, 1.0f, 0.67f}, render::kOutline});
            }
    }
    return out;
}

std::vector<std::size_t> shown_layer_indices(std::span<const render::LayerDraw> draws,
                                             std::size_t layer_count, std::optional<std::size_t> preferred) {
    std::vector<std::size_t> out;
    // Walking backwards puts the top-most drawn layer first; slots at or above layer_count (fills,
    // profile, marks, outlines) are skipped, and a repeated slot is kept only once.
    for (auto it = draws.rbegin(); it != draws.rend(); ++it) {
        if (it->slot >= layer_count) continue;
        const std::size_t i = std::size_t(it->slot);
        if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }
    if (preferred) {
        // The rotation moves only the preferred layer to the front and keeps the rest in order,
        // e.g. [3, 1, 0] with 0 preferred gives [0, 3, 1].
        if (auto it = std::find(out.begin(), out.end(), *preferred); it != out.end())
            std::rotate(out.begin(), it, it + 1);
    }
    return out;
}

} // namespace tarvek::app
