#pragma once
// The inspector: the details of the board view's selection inside the selection card. A picked
// feature shows its property grid, net row, attributes and source record; a highlighted net its
// feature count and pins; components their grids and, for one component, its properties and pins.
//
// The inspector never acts: a click on a net (the feature's Highlight button, a pin's net link) or on
// a comment button is reported in InspectorResult, which the selection card carries out after it is
// drawn. The formats and layout rules are free functions so that tests check them without a frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/board_view/trace_length.h"
#include "app/prefs.h"
#include "board/geometry.h"
#include "design/design.h"
#include "design/property_rows.h"
#include "review/review.h"
#include "ui/theme.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// What the user asked for inside the inspector this frame.
struct CommentRequest {
    review::Anchor anchor;
    std::string label;
};
struct InspectorResult {
    std::optional<std::uint32_t> highlight_net; // a net of the inspected design
    std::optional<CommentRequest> comment;      // replaces an earlier request of the frame
};

// --- Formats (lengths as length_text gives them)
// "W × H" of a box's width and height (saturating), each as a length.
std::string extent_text(const board::BoundingBox& box, Units units);
// "{:.3}, {:.3} mm" or "{:.1}, {:.1} mil".
std::string position_text(std::int64_t x, std::int64_t y, Units units);
// Shortest decimal degrees ("90°", "12.5°"), then ", mirrored" for a mirrored component.
std::string rotation_text(double degrees, bool mirrored);

// --- Net pins
// "DESIGNATOR-PIN" of every pin on the net named `net` (exact bytes), components in list order.
std::vector<std::string> net_pin_texts(std::span<const design::PlacedComponent> components,
                                       std::string_view net);
// The first 300 texts joined with three blanks, then "   … N more" when there are more.
std::string net_pins_text(std::span<const std::string> texts);
inline constexpr std::size_t kNetPinsShown = 300;

// --- Sections open at first
inline bool properties_open_at_first(std::size_t attributes) {
    return attributes <= 6;
}
inline bool component_pins_open_at_first(std::size_t pins) {
    return pins <= 8;
}
inline bool net_pins_open_at_first(std::size_t pins) {
    return pins <= 40;
}

// --- The component pin grid: one (pin, net) pair of columns up to 16 pins, else two side by side;
// the pins run down the first pair and continue in the second.
struct PinGrid {
    std::size_t pairs = 1;
    std::size_t rows = 0;
    // The pin shown in grid row `row` of pair `pair`, or none past the last pin.
    std::optional<std::size_t> pin_at(std::size_t row, std::size_t pair, std::size_t pins) const {
        const std::size_t i = pair * rows + row;
        return i < pins ? std::optional<std::size_t>(i) : std::nullopt;
    }
};
PinGrid pin_grid(std::size_t pins);

// --- Comment requests
// A point anchor at the feature's box centre with its layer, net and (unless it belongs to the compared
// revision, or has no feature number) its feature reference; label "KIND on LAYER".
CommentRequest feature_comment_request(const design::FeatureProperties& record, bool compared);
// A component anchor at the centre of the component's box; label "Component DESIGNATOR".
CommentRequest component_comment_request(const design::PlacedComponent& component);
// A box's centre as the sum of the halves of its corners (no overflow).
board::Point box_centre(const board::BoundingBox& box);

// --- Drawing (inside the current ImGui window)
// One two-column grid row: the name in the muted colour, the value wrapping, both at 12.5.
void property_row(ui::UiCtx& ui, const ui::ThemeColors& c, std::string_view label, std::string_view value);

struct InspectorContext {
    const design::Design* design = nullptr; // the design the selection belongs to; null: nothing shown
    Units units = Units::Mm;
    bool compared = false; // the selection belongs to the compared revision
};
void inspect_feature(ui::UiCtx& ui, const InspectorContext& ctx, const design::FeatureProperties& record,
                     InspectorResult& out);
void inspect_net(ui::UiCtx& ui, const InspectorContext& ctx, std::string_view name, std::uint64_t items,
                 InspectorResult& out);
void inspect_components(ui::UiCtx& ui, const InspectorContext& ctx, std::span<const std::uint64_t> indices,
                        InspectorResult& out);

} // namespace tarvek::app
