#pragma once
// Colours of the UI kit: 32-bit RGBA with premultiplied alpha, stored as the bytes red, green, blue,
// alpha. Dear ImGui takes straight alpha, so drawing goes through `to_imgui`.

#include <cstdint>

#include <imgui.h>

namespace tarvek::ui {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// An opaque colour from 0xRRGGBB.
constexpr Rgba rgb(std::uint32_t hex) {
    return {std::uint8_t(hex >> 16), std::uint8_t(hex >> 8), std::uint8_t(hex), 255};
}
// The premultiplied form of a straight colour 0xRRGGBB at `alpha`: c × alpha / 255, to the nearest.
constexpr Rgba rgb_alpha(std::uint32_t hex, std::uint8_t alpha) {
    auto mul = [alpha](std::uint32_t c) {
        std::uint32_t x = c * alpha;
        return std::uint8_t((x + 128 + ((x + 128) >> 8)) >> 8);
    };
    return {mul((hex >> 16) & 0xFF), mul((hex >> 8) & 0xFF), mul(hex & 0xFF), alpha};
}
// Each premultiplied byte scaled by f (alpha included): the colour faded toward transparent.
Rgba gamma_multiply(Rgba c, float f);

// The blend of a toward b at t (clamped to 0..1), per stored byte, premultiplied again when the
// blended alpha is neither 0 nor 255.
Rgba lerp_color(Rgba a, Rgba b, float t);

// Straight-alpha ImGui colour of a premultiplied one.
ImU32 to_imgui(Rgba c);
ImVec4 to_imgui_vec4(Rgba c);

} // namespace tarvek::ui
