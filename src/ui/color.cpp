/*
 * Scales, blends and converts the premultiplied Rgba colours. to_imgui_vec4 divides the colour
 * bytes by alpha to give Dear ImGui straight alpha, and to_imgui uses it for every colour that is
 * not opaque.
 */
#include "ui/color.h"

#include <algorithm>
#include <cmath>

namespace tarvek::ui {

Rgba gamma_multiply(Rgba c, float f) {
    // Adding 0.5 and then truncating rounds to the nearest byte, e.g. 200 × 0.5 + 0.5 = 100.5
    // gives 100; a negative f gives 0.
    auto m = [f](std::uint8_t v) { return std::uint8_t(std::clamp(float(v) * f + 0.5f, 0.0f, 255.0f)); };
    return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

Rgba lerp_color(Rgba a, Rgba b, float t) {
    t = std::clamp(t, 0.0f, 1.0f); // NaN stays NaN and is caught below by the clamps
    if (std::isnan(t)) t = 0.0f;
    auto mix = [t](std::uint8_t x, std::uint8_t y) {
        return std::round(float(x) + (float(y) - float(x)) * t); // halves away from zero
    };
    auto clamp_byte = [](float v) { return int(std::clamp(v, 0.0f, 255.0f)); };
    int alpha = clamp_byte(mix(a.a, b.a));
    int r = clamp_byte(mix(a.r, b.r)), g = clamp_byte(mix(a.g, b.g)), bl = clamp_byte(mix(a.b, b.b));
    // Zero alpha always gives all-zero bytes. Other alphas scale the blended colour bytes by alpha
    // / 255 with the same rounding as rgb_alpha, e.g. 255 at alpha 128 gives 128.
    if (alpha == 0) return {};
    if (alpha == 255) return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(bl), 255};
    auto pre = [alpha](int c) {
        int x = c * alpha;
        return std::uint8_t((x + 128 + ((x + 128) >> 8)) >> 8);
    };
    return {pre(r), pre(g), pre(bl), std::uint8_t(alpha)};
}

ImVec4 to_imgui_vec4(Rgba c) {
    if (c.a == 0) return {0, 0, 0, 0};
    float a = float(c.a) / 255.0f;
    auto un = [a](std::uint8_t v) { return std::min(1.0f, float(v) / 255.0f / a); };
    return {un(c.r), un(c.g), un(c.b), a};
}

ImU32 to_imgui(Rgba c) {
    if (c.a == 255) return IM_COL32(c.r, c.g, c.b, 255);
    return ImGui::ColorConvertFloat4ToU32(to_imgui_vec4(c));
}

} // namespace tarvek::ui
