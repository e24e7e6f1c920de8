#pragma once
// The segmented control: a row of exclusive options bound to one small value (the central view switch,
// the side-panel tabs, filters, fill style and pin-1 choices, the layer palette), and the caption text
// of the kit's badges.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/theme.h"

namespace tarvek::ui {

class UiCtx;

// One option: its label (words, or one icon glyph in icon mode), the value it writes, its hover text
// (empty for none).
template <class T> struct SegmentChoice {
    std::string label;
    T value;
    std::string hint;
};

// The control over option indices, drawn by the installed look when it accepts, else by the kit; the
// index clicked this frame (also when it is the selected one). `right_to_left` lays the first option
// out at the right.
std::optional<std::size_t> segmented_index(UiCtx& ui, const std::vector<SegmentOption>& options, bool icons,
                                           bool right_to_left = false);

// The control bound to `value`; true only in the frame in which a click chose another option.
template <class T>
bool segmented(UiCtx& ui, T& value, std::span<const SegmentChoice<T>> options, bool icons,
               bool right_to_left = false) {
    std::vector<SegmentOption> opts;
    opts.reserve(options.size());
    for (const auto& o : options)
        opts.push_back({o.label, o.hint, o.value == value});
    const auto clicked = segmented_index(ui, opts, icons, right_to_left);
    if (!clicked || *clicked >= options.size() || options[*clicked].value == value) return false;
    value = options[*clicked].value;
    return true;
}

// A one-line caption in the "medium" family at 11 points (the text inside badges).
Response medium_caption(UiCtx& ui, std::string_view text, Rgba color);

} // namespace tarvek::ui
