#pragma once
// Where the board view may write texts: net names on copper, pin names on the pads under component
// pins, designators on components; each with its centre, direction and room. Placed once per design
// on first use; the overlay only filters and draws. Also the inscribed-circle search the overlay
// uses for markers inside one shape.
//
// Call flow:
//   place_net_labels (once, through the design's one-time cell)
//     -> copper layers: per positive shape with a net: pad box | longest stroke | surface grid search
//     -> components: the pin's pad (ComponentPin::pad); designator box
//     -> stable sort by room across, largest first
//   Design::inscribed_circle -> shape contours, box clipped -> grid search (signed distance and clip)
//   grid search: 4 rounds of 7 x 7 points around the best point, window shrunk by 4 each round

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "board/geometry.h"
#include "design/components.h"

namespace tarvek::design {

struct Design;

enum class LabelKind : std::uint8_t { NetName = 0, PinName = 1, Designator = 2 };
enum class LabelAnchor : std::uint8_t { Pad = 0, Track = 1, Surface = 2, Component = 3 };

struct AnnotationLabel {
    static constexpr std::uint64_t kNoLayer = ~std::uint64_t{0}; // a designator's side has no copper
    static constexpr std::uint32_t kNoShape = ~std::uint32_t{0}; // designators

    std::optional<ShapeAt> pad; // the pad the text sits on (net names on pads, pin names)
    std::uint64_t layer = 0;    // the layer the label belongs to
    std::int64_t x = 0;         // centre of the text, nm
    std::int64_t y = 0;         //
    double across = 0.0;        // room across the text, nm (the text height may not exceed it)
    double along = 0.0;         // room along the text, nm
    std::uint32_t text = 0;     // net index, index into pin_names, or component index, by kind
    float angle = 0.0f;         // direction of the text, radians in (-pi/2, pi/2]
    std::uint32_t shape = 0;    // the shape the label was made for; kNoShape for designators
    LabelKind kind = LabelKind::NetName;
    LabelAnchor anchor = LabelAnchor::Pad;

    bool operator==(const AnnotationLabel&) const = default;
};

struct AnnotationLabels {
    std::vector<AnnotationLabel> labels; // room across, largest first; creation order among equals
    std::vector<std::string> pin_names;  // the texts of the pin-name labels
    bool operator==(const AnnotationLabels&) const = default;
};

struct InscribedCircle {
    std::int64_t x = 0; // centre, nm
    std::int64_t y = 0;
    double diameter = 0.0; // nm
    bool operator==(const InscribedCircle&) const = default;
};

// The design's labels, placed on the first call (once, also under concurrent callers); later calls
// return the same labels.
const AnnotationLabels& place_net_labels(const Design& design);

// The labels as placed from scratch, without touching the design's cell.
AnnotationLabels compute_net_labels(const Design& design);

// Distance from (x, y) to the nearest contour edge, positive inside the contours (even-odd) and
// negative outside; -infinity when every contour is empty. `contours` must not be empty.
double signed_contour_distance(const std::vector<board::Contour>& contours, double x, double y);

// A point scored by a function: the search's answer.
struct GridSearchResult {
    board::PointF point;
    double score = 0.0;
};

// The best-scoring point found from `start` over a window width x height: 4 rounds of 7 x 7 points
// centred on the best point so far, the window shrinking by 4 after each round; a point replaces the
// best only with a strictly greater score.
GridSearchResult grid_search(board::PointF start, double width, double height,
                             const std::function<double(double, double)>& score);

} // namespace tarvek::design
