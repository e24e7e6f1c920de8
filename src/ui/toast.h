#pragma once
// Toasts (one line at the bottom centre that goes by itself after three seconds) and the start-up
// splash (the brand block with a progress track filling over two seconds).

#include <optional>
#include <string>
#include <string_view>

#include "ui/icons.h"
#include "ui/widgets.h"

namespace tarvek::ui {

class UiCtx;

// At most one toast: posting replaces the previous one. Its three seconds count from the clock when it
// is posted, not the frame's input time: a toast posted after a modal file dialog, in a frame that the
// dialog held up, still shows for its whole time.
struct Toast {
    // Text and the clock when it was posted.
    std::optional<std::pair<std::string, double>> value;

    void set(const UiCtx& ui, std::string text);
    void set_str(const UiCtx& ui, std::string_view text) { set(ui, std::string(text)); }
    // Draws the toast, or clears it once more than three seconds old. Once per frame.
    void show(UiCtx& ui);
    bool empty() const { return !value.has_value(); }
};

struct SplashState {
    std::optional<double> start; // input time of the first frame
    bool done = false;
};

// The glyph before a toast's text (an "i" in a circle).
inline constexpr std::string_view kToastIcon = icon::kInfo;

// True while the splash shows (the caller ends its frame then); false once done.
bool show_splash(UiCtx& ui, SplashState& state, const BrandParams& params,
                 std::optional<std::string_view> message);

} // namespace tarvek::ui
