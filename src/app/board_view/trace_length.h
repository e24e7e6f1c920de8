#pragma once
// Trace-length mode: the two pads, the routes found between them and what the result card says.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/board_view/view_state.h"
#include "app/prefs.h"
#include "design/components.h"
#include "design/route.h"

namespace tarvek::app {

struct TraceLengthState {
    std::optional<design::ShapeAt> pad_a; // (layer, pad)
    std::optional<design::ShapeAt> pad_b;
    std::vector<design::RoutePath> routes; // shortest first
    std::optional<std::string> error;
    std::uint64_t route_index = 0;
    bool on = false;
    bool on_compared = false;

    // Back to "on with no pads".
    void reset_pads() {
        pad_a.reset(), pad_b.reset(), routes.clear(), error.reset();
        route_index = 0;
        on_compared = false;
    }
};

// A length in the unit of the preference: "{:.3} mm" or "{:.2} mil" (nm in).
std::string length_text(double nm, Units units);

// The result card's text: the error, else the chosen route's summary; none when there is nothing
// to show.
std::optional<std::string> trace_card_text(const TraceLengthState& t, Units units);

// The route index after this frame's Tab (forward) and Shift+Tab (back) presses.
std::uint64_t step_route_index(std::uint64_t index, std::uint64_t routes, bool forward, bool back);

// Dashes along a-b (points): every 10 points a dash of 6, the last cut at b; none when the segment
// is shorter than 1 point.
std::vector<std::array<Vec2, 2>> dash_segments(Vec2 a, Vec2 b);

// A route segment's colour bytes from its layer's straight colour: each channel 0.7 x c + 0.3.
std::array<std::uint8_t, 4> lighten_route_colour(float r, float g, float b);

} // namespace tarvek::app
