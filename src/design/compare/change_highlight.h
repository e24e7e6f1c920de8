#pragma once
// What the board view draws over the two designs for one change of a comparison: component outlines,
// dots at the pins a net gained or lost, copies of the changed shapes (of a reshaped surface only
// the contours that differ) and the rectangles of gained or lost plane copper. Plain shape lists, so
// the renderer draws them like any layer's shapes.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/geometry.h"
#include "design/compare/change.h"
#include "design/design.h"

namespace tarvek::design {

// Net name -> pin text -> pin position, as Design::pins_by_net gives it.
using PinMap = decltype(std::declval<const Design&>().pins_by_net());

struct ChangeHighlight {
    board::ShapeList before; // drawn over the before design
    board::ShapeList after;  // drawn over the after design
};

// Half-width of a pin mark: a filled dot of 0.8 mm.
inline constexpr std::int64_t kPinMarkHalfWidth = 400'000;

// The geometry of one change; the pin maps are computed once by the caller for all changes.
ChangeHighlight change_highlight(const PinMap& pins_before, const PinMap& pins_after, const Design& before,
                                 const Design& after, const Change& change);

// One outline per component of that designator whose hull has more than 2 points.
board::ShapeList component_outlines(const Design& design, std::string_view designator);

// A dot at every pin of the net, in pin-text order, leaving out the pins that the other design's net
// of the same name also has.
board::ShapeList net_pin_marks(std::string_view name, const PinMap& pins, const PinMap* other);

// Copies of the shapes (polarity cleared); items out of range and PlaneFills give nothing.
board::ShapeList item_shapes(const std::vector<ShapeAt>& items, const Design& design);

} // namespace tarvek::design
