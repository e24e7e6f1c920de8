/*
 * Builds the renderer's per-frame draw list from a DrawListInput. shown_layers picks and orders
 * the visible layers. layer_draw_list then turns them into slot, colour and mode entries: the
 * profile, each layer's fills and features, the caller's marks, and finally the highlight
 * outlines. shown_layer_indices reads the pick order back from such a list. Both sort functions
 * share draw_less, so the open design and a compared revision order layers alike; they differ only
 * in whether the current layer is recognised by index or by name.
 */
#include "engine/draw_list.h"

#include <algorithm>

#include "base/text.h"

namespace tarvek::engine {

// [SECTION] Default look

std::vector<Rgba> default_layer_colours(Palette palette, std::span<const design::LayerStyle> styles) {
    if (palette == Palette::Soft) return design::soft_layer_colours(styles);
    std::vector<Rgba> out;
    out.reserve(styles.size());
    for (const design::LayerStyle& s : styles)
        out.push_back(s.colour);
    return out;
}

std::vector<LayerView> default_layer_views(Palette palette, std::span<const design::LayerStyle> styles) {
    const std::vector<Rgba> colours = default_layer_colours(palette, styles);
    std::vector<LayerView> views;
    views.reserve(styles.size());
    // Stops at the shorter of styles and colours, so a shorter palette list gives fewer views
    // instead of reading past its end.
    for (std::size_t i = 0; i < styles.size() && i < colours.size(); ++i)
        views.push_back({colours[i], styles[i].visible});
    return views;
}

std::size_t initial_current_layer(std::span<const design::LayerStyle> styles) {
    for (std::size_t i = 0; i < styles.size(); ++i)
        if (styles[i].kind.type == odb::LayerKind::Signal && styles[i].side == design::LayerSide::Top)
            return i;
    for (std::size_t i = 0; i < styles.size(); ++i)
        if (styles[i].visible) return i;
    // Also returned for an empty styles span, where it indexes nothing.
    return 0;
}

Rgba profile_colour(Palette palette, const Rgba& substrate) {
    if (palette == Palette::Classic) return {0.0f, 0.0f, 0.0f, 1.0f};
    // Keeps substrate's RGB but forces it opaque.
    return {substrate[0], substrate[1], substrate[2], 1.0f};
}

// [SECTION] Drawing order

namespace {

bool on_top(const design::LayerStyle& s) {
    return s.kind.type == odb::LayerKind::Drill || s.kind.type == odb::LayerKind::Rout;
}

template <class IsCurrent>
bool draw_less(std::span<const design::LayerStyle> styles, std::size_t a, std::size_t b,
               IsCurrent&& current) {
    const bool ta = on_top(styles[a]), tb = on_top(styles[b]);
    // When only one of the two is Drill or Rout, a is drawn first exactly when b is that one.
    if (ta != tb) return tb;
    const bool ca = current(a), cb = current(b);
    if (ca != cb) return cb;
    // Higher matrix row first: rows 5 and 2 draw 5, then 2, leaving the lower row on top.
    return styles[a].row > styles[b].row;
}

} // namespace

bool LayerDrawLess::operator()(std::size_t a, std::size_t b) const {
    // Matches by name, so a compared revision's layers named like the open design's current layer
    // count as current.
    return draw_less(styles, a, b,
                     [&](std::size_t i) { return eq_ignore_case(styles[i].name, current_name); });
}

void sort_layer_draw_order(std::vector<std::size_t>& indices, std::span<const design::LayerStyle> styles,
                           std::optional<std::size_t> current) {
    // stable_sort keeps the incoming order of layers tied on all three keys.
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
        return draw_less(styles, a, b, [&](std::size_t i) { return current == i; });
    });
}

void sort_layer_draw_order_named(std::vector<std::size_t>& indices,
                                 std::span<const design::LayerStyle> styles,
                                 std::span<const design::LayerStyle> open_styles,
                                 std::optional<std::size_t> current) {
    std::string_view name;
    if (current && *current < open_styles.size()) name = open_styles[*current].name;
    std::stable_sort(indices.begin(), indices.end(), layer_draw_less(styles, name));
}

// [SECTION] The list

std::vector<std::size_t> shown_layers(const DrawListInput& in) {
    std::vector<std::size_t> shown;
    const std::size_t n = std::min(in.styles.size(), in.views.size());
    if (in.focus == LayerFocus::Single) {
        // Single focus yields at most one layer and skips sorting; a hidden or out-of-range
        // current layer gives an empty list.
        if (in.current_layer < n && in.views[in.current_layer].visible) shown.push_back(in.current_layer);
        return shown;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (in.views[i].visible) shown.push_back(i);
    // Here current is matched by index, so an out-of-range current_layer makes no layer current.
    if (in.open_styles.empty())
        sort_layer_draw_order(shown, in.styles, in.current_layer);
    else
        sort_layer_draw_order_named(shown, in.styles, in.open_styles, in.current_layer);
    return shown;
}

std::vector<LayerDraw> layer_draw_list(const DrawListInput& in, std::span<const LayerDraw> marks) {
    const std::size_t L = in.styles.size();
    const std::vector<std::size_t> shown = shown_layers(in);
    std::vector<LayerDraw> out;
    // Room for a fills and a features entry per layer, the profile and the marks; outlines may
    // grow the vector beyond this.
    out.reserve(2 * shown.size() + 2 + marks.size());
    // Profile first, so every layer draws over it.
    if (in.profile_drawn) out.push_back({profile_slot(L), profile_colour(in.palette, in.substrate), kFilled});
    const float opacity = std::clamp(in.fill_settings.opacity, 0.0f, 1.0f);
    for (std::size_t i : shown) {
        Rgba c = in.views[i].color;
        if (in.focus == LayerFocus::Monochrome && i != in.current_layer) {
            // Pure red (1,0,0,1) gives luma 0.2126, grey 0.25+0.45·0.2126≈0.346, alpha 0.75.
            const float luma = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
            const float grey = 0.25f + 0.45f * luma;
            c = {grey, grey, grey, 0.75f * c[3]};
        }
        if (in.dim) {
            // 0.35 of the way towards the grey (70, 72, 76) / 255, half as opaque.
            c = {0.65f * c[0] + 0.0960784f, 0.65f * c[1] + 0.0988235f, 0.65f * c[2] + 0.1043137f,
                 0.5f * c[3]};
        }
        // Fills go before features, so features draw over them. With see_through, alpha 1 and
        // opacity 0.4 give 0.4. The FillStyle cast relies on its order matching kFilled, kOutline,
        // kHatched.
        if (i < in.fills.size() && !in.fills[i].empty()) {
            const float a = in.fill_settings.see_through ? c[3] * opacity : c[3];
            out.push_back({fills_slot(L, i), {c[0], c[1], c[2], a}, std::uint8_t(in.fill_settings.style)});
        }
        out.push_back({features_slot(i), c, kFilled});
    }
    out.insert(out.end(), marks.begin(), marks.end());
    // Looping over shown first puts each layer's outlines in that layer's drawing order. Each
    // outline takes two entries on one slot: a nearly opaque fill, then a white edge.
    if (in.dim) {
        for (std::size_t i : shown)
            for (std::size_t j = 0; j < in.outline_layers.size(); ++j) {
                if (in.outline_layers[j] != i) continue;
                const std::uint64_t slot = outline_slot(L, in.compare_marks, j);
                const Rgba& c = in.views[i].color;
                out.push_back({slot, {c[0], c[1], c[2], 0.96f}, kFilled});
                out.push_back({slot, {1.0f, 1.0f, 1.0f, 0.67f}, kOutline});
            }
    }
    return out;
}

std::vector<std::size_t> shown_layer_indices(std::span<const LayerDraw> draws, std::size_t layer_count,
                                             std::optional<std::size_t> preferred) {
    std::vector<std::size_t> out;
    // Walking backwards lists the top-most drawn first. Only features slots lie below layer_count,
    // since fills, profile, marks and outlines all start at L.
    for (auto it = draws.rbegin(); it != draws.rend(); ++it) {
        if (it->slot >= layer_count) continue;
        const std::size_t i = std::size_t(it->slot);
        if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
    }
    if (preferred) {
        // rotate moves just that element to the front, keeping the rest in order: [3,1,4] with 4
        // preferred gives [4,3,1].
        if (auto it = std::find(out.begin(), out.end(), *preferred); it != out.end())
            std::rotate(out.begin(), it, it + 1);
    }
    return out;
}

} // namespace tarvek::engine
