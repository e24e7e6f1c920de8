#pragma once
// Where the board view may write texts: net names on copper, pin names on the pads under component
// pins, designators on components; each with its centre, direction and room. Placed once per design
// on first use; the overlay only filters and draws. Also the inscribed-circle search the overlay
// uses for markers inside one shape.
//
// Call flow:
//   place_net_labels (once, through the design's one-time cell)
//     -> copper layers cut into runs of shapes of similar work, on a worker pool, heaviest first:
//        per positive shape with a net: pad box | longest stroke | surface grid search
//        (scored by the signed distance from one edge tree per surface); runs joined in order
//     -> components: the pin's pad (ComponentPin::pad); designator box
//     -> stable sort by room across, largest first
//   Design::inscribed_circle -> edge tree, box clipped -> grid search (signed distance and clip)
//   grid search: 4 rounds of 7 x 7 points around the best point, window shrunk by 4 each round

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/worker_pool.h"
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

// The labels as placed from scratch, without touching the design's cell: on a pool of every core, or
// on the given pool. The result does not depend on the pool's size.
AnnotationLabels compute_net_labels(const Design& design);
AnnotationLabels compute_net_labels(const Design& design, WorkerPool& pool);

// Distance from (x, y) to the nearest contour edge, positive inside the contours (even-odd) and
// negative outside; -infinity when every contour is empty. `contours` must not be empty.
double signed_contour_distance(const std::vector<board::Contour>& contours, double x, double y);

// signed_contour_distance over a tree of the contours' edges, built once for many points: the same
// value, in about log(edges) per point instead of a walk over every edge. The edges are sorted along
// a Z-order curve of their centres and packed four to a leaf, each level pairing the one below.
// Rebuilding reuses the storage, so one index serves shape after shape without allocating.
class ContourDistance {
public:
    ContourDistance() = default;
    explicit ContourDistance(const std::vector<board::Contour>& contours) { assign(contours); }
    explicit ContourDistance(const board::FeatureGeometry& shape) { assign(shape); }
    // The edges of every contour, as signed_contour_distance walks them.
    void assign(const std::vector<board::Contour>& contours);
    // The edges of every Polygon primitive of a shape.
    void assign(const board::FeatureGeometry& shape);
    bool empty() const { return edges_.empty(); }
    double operator()(double x, double y) const;

    struct Edge {
        double ax, ay, bx, by;
    };
    struct Node {
        double min_x, min_y, max_x, max_y; // the box of the node's edges
        std::uint32_t first;               // a leaf's edges or an inner node's children,
        std::uint32_t count;               // [first, first + count)
    };

private:
    void build();
    bool inside(double x, double y) const;
    double nearest2(double x, double y) const;

    std::vector<Edge> edges_;         // leaf after leaf
    std::vector<Node> nodes_;         // leaves, then each level of their parents; the root last
    std::uint32_t leaves_ = 0;        // nodes below this index are leaves
    std::vector<std::uint64_t> keys_; // building: spatial key << 32 | edge index
    std::vector<std::uint64_t> swap_; // building: the radix sort's other half
    std::vector<Edge> sorted_;        // building: the edges in key order
};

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
