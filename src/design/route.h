#pragma once
// Trace length between two pads: the copper of the pads' nets (and of the nets reached through
// two-pin series parts, never through a supply net) becomes a route graph, which is searched for the
// cheapest route and its loopless alternatives.
//
// Call flow of measure_route:
//   pad nets -> pin counts by net name -> series candidates -> net reach (at most 4 steps outwards
//   through non-supply series parts) -> copper items of the reach on copper layers
//   -> graph: tracks and pads, track ends into pads (layer grids), T-junctions, stacked pads (vias),
//      series parts, fills
//   -> end nodes -> route_shortest_path -> route_alternatives -> build_route_paths
//
// The passes that compare every track end with every segment, every pad with every pad and every
// node with every fill collect their candidates through spatial indexes and then test them in the
// order of the full comparison, so that the graph (and with it every tie) is the same.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "design/design.h"
#include "design/nets.h"
#include "design/route_graph.h"

namespace tarvek::design {

// The routes the board view asks for and cycles through.
inline constexpr std::uint64_t kRoutesWanted = 6;

// One route between two pads.
struct RoutePath {
    std::vector<RouteNode> points;         // graph nodes from the first pad's to the second pad's
    std::vector<std::uint8_t> steps;       // RouteStepKind of each step between consecutive points
    std::vector<std::string> series_parts; // designators of the series parts crossed, in route order
    double length = 0.0;                   // track_length + fill_length, nm
    double track_length = 0.0;             // Track and PadEntry steps
    double fill_length = 0.0;              // straight lengths of the Fill steps
    std::uint64_t vias = 0;                // Via steps, but those through a through-hole pin
    std::uint64_t pin_holes = 0;           // Via steps through the hole of a through-hole pin
    bool operator==(const RoutePath&) const = default;
};

// The routes found, cheapest first; never empty.
using RouteMeasurement = std::vector<RoutePath>;

// The designator of the series part between two nodes, keyed by both orders of the pair.
using SeriesDesignators = std::map<RouteStep, std::string>;

// A pad of the graph: the shape, the node of its box centre and half the smaller side of its box.
struct RoutePad {
    ShapeAt shape;
    std::uint64_t node = 0;
    std::int64_t radius = 0;
    bool operator==(const RoutePad&) const = default;
};

// A two-pin part between two nets of the reach, with the positions of its pins.
struct RouteSeriesPart {
    std::string designator;
    board::Point first;
    board::Point second;
};

// How the passes that compare everything with everything find their candidates. Both give the same
// graph; the full comparison is there so that tests and measurements can hold the indexes to it.
enum class RouteIndexing : std::uint8_t { Indexed, FullComparison };

struct RouteGraphBuild {
    RouteGraph graph;
    std::vector<RoutePad> pads;    // in item order
    SeriesDesignators designators; // series parts by node pair
    RouteNodeSet pin_holes;        // nodes of the pads a through-hole pin stands in
};

// The graph of the given copper shapes (tracks, pads, fills) of the design, joined through the given
// series parts.
RouteGraphBuild build_route_graph(const Design& design, const std::vector<ShapeAt>& items,
                                  const std::vector<RouteSeriesPart>& parts,
                                  RouteIndexing indexing = RouteIndexing::Indexed);

// FeatureGeometry::hit_test(x, y, 0) of one shape, asked many times (while its board lives): the edges of its
// polygons are sorted into horizontal bands, so that a point meets only the edges of its own band. Each edge
// is tested with hit_test's own arithmetic, so the answers are the same.
class ShapeHitProbe {
public:
    explicit ShapeHitProbe(const board::FeatureGeometry& shape);
    bool hit(std::int64_t x, std::int64_t y) const;

private:
    struct Edge {
        double ax = 0, ay = 0, bx = 0, by = 0; // in contour order: a, then the next point
    };
    struct Bands {
        std::vector<Edge> edges;
        std::vector<std::uint32_t> offsets; // bands + 1 entries; edges of band k: refs[offsets[k]..]
        std::vector<std::uint32_t> refs;    // edge indices, band by band
        std::int64_t min_y = 0;             // the lowest point's y
        std::uint64_t band_height = 1;
    };
    board::FeatureGeometry shape_; // tested directly when it cannot be banded exactly (a view: the
                                   // probe lives no longer than the board it looks at)
    std::vector<board::Stroke> strokes_;
    std::vector<Bands> polygons_;
    bool direct_ = false;
};

// Up to `wanted` routes (0 counts as 1) from pad `first` to pad `second` (layer index, shape index),
// or the sentence that says why there is none.
Result<RouteMeasurement, std::string> measure_route(const Design& design, ShapeAt first, ShapeAt second,
                                                    std::uint64_t wanted);

// The records of the found paths, in their order: points, step kinds, lengths, vias and series parts.
// A Via step from or to a node of `pin_holes` is a layer change through a pin's own hole, not a via.
std::vector<RoutePath> build_route_paths(const std::vector<std::vector<std::uint64_t>>& paths,
                                         const RouteGraph& graph, const SeriesDesignators& designators,
                                         const RouteNodeSet& pin_holes = {});

// Whether two paths of the graph are one route as the user sees it: the same copper in the same order
// once steps shorter than 2 µm, the layer changes of stacked pads and the splits of a straight run
// into collinear steps are left out.
bool same_route(const RouteGraph& graph, const std::vector<std::uint64_t>& a,
                const std::vector<std::uint64_t>& b);

// How many paths the search for distinct routes may look at for each route wanted.
inline constexpr std::uint64_t kRoutePathsPerRoute = 8;

} // namespace tarvek::design
