#pragma once
// The weighted graph of a trace-length measurement and its two searches.
//
//   route_node_id: (layer, x, y) -> node of its 1 µm cell, created on first use
//   RouteGraph::connect: one step stored in both directions
//   route_shortest_path: Dijkstra over the search weights, with excluded nodes and steps
//   route_alternatives: Yen's loopless k-shortest paths, spur searches through route_shortest_path
//
// Ties are part of the result: the queue takes equal costs by the larger node index first, an equal
// cost never replaces an earlier predecessor, and alternatives of equal cost keep the order in which
// they were found. Coordinates are nanometres; lengths and costs are doubles in nanometres.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarvek::design {

// The kind of one step; the byte values are what RoutePath step lists hold.
enum class RouteStepKind : std::uint8_t {
    Track = 0,      // along a track, or from a track end onto a track it lands on
    PadEntry = 1,   // from a track end to the centre of a pad it touches
    Fill = 2,       // across a copper surface between two points it touches
    Via = 3,        // between stacked pads of one place on two layers (length 0)
    SeriesPart = 4, // between the pads of the two pins of a series part
};

// What a step costs the search: tracks and pad entries their length, fills three times theirs, a via
// as much as 0.25 mm of track and a series part as much as 1 mm, whatever their stored length.
double route_step_weight(RouteStepKind kind, double length);

struct RouteNode {
    std::uint64_t layer = 0; // board layer index
    std::int64_t x = 0;      // exact coordinates of the first point that made the node
    std::int64_t y = 0;
    bool operator==(const RouteNode&) const = default;
};

struct RouteEdge {
    std::uint64_t to = 0;
    double length = 0.0;
    RouteStepKind kind = RouteStepKind::Track;
    bool operator==(const RouteEdge&) const = default;
};

// Points of one layer in the same 1 µm x 1 µm cell (floor division) share a node.
struct RouteNodeKey {
    std::uint64_t layer = 0;
    std::int64_t cell_x = 0;
    std::int64_t cell_y = 0;
    bool operator==(const RouteNodeKey&) const = default;
};

struct RouteNodeKeyHash {
    std::size_t operator()(const RouteNodeKey& k) const noexcept;
};

// An ordered node pair (a step from first to second), for the excluded steps of a search.
using RouteStep = std::pair<std::uint64_t, std::uint64_t>;

struct RouteStepHash {
    std::size_t operator()(const RouteStep& s) const noexcept;
};

using RouteNodeSet = std::unordered_set<std::uint64_t>;
using RouteStepSet = std::unordered_set<RouteStep, RouteStepHash>;

struct RouteGraph {
    std::vector<RouteNode> nodes;              // index = node id
    std::vector<std::vector<RouteEdge>> edges; // per node, the steps leaving it in the order added
    std::unordered_map<RouteNodeKey, std::uint64_t, RouteNodeKeyHash> node_map; // cell -> node id

    // Stores the step a -> b and b -> a with the same length and kind; parallel steps are kept.
    void connect(std::uint64_t a, std::uint64_t b, double length, RouteStepKind kind);
    // Takes back one step stored by connect(a, b, length, kind): the first such edge of each
    // direction; the other edges keep their order. Nothing when there is none.
    void disconnect(std::uint64_t a, std::uint64_t b, double length, RouteStepKind kind);
};

// The key of (layer, x, y): the 1 µm cell, by floor division.
RouteNodeKey route_node_key(std::uint64_t layer, std::int64_t x, std::int64_t y);

// The node of the cell of (layer, x, y); a new node with these exact coordinates when there is none.
std::uint64_t route_node_id(RouteGraph& graph, std::uint64_t layer, std::int64_t x, std::int64_t y);

// Among the steps a -> b, the one of least search weight (the first of equal ones); none without one.
std::optional<RouteEdge> cheapest_edge(const RouteGraph& graph, std::uint64_t a, std::uint64_t b);

struct RouteSearchResult {
    std::vector<std::uint64_t> path; // from the start node to the target node
    double cost = 0.0;               // sum of the search weights along it
};

// The cheapest path from `from` to `to` avoiding the excluded nodes and steps; none when there is none.
std::optional<RouteSearchResult> route_shortest_path(const RouteGraph& graph, std::uint64_t from,
                                                     std::uint64_t to, const RouteNodeSet& excluded_nodes,
                                                     const RouteStepSet& excluded_steps);

// Whether a path found later is the same route as one found before, for the one who reads them (it
// differs only where the graph splits one piece of copper into several steps).
using SameRoute =
    std::function<bool(const std::vector<std::uint64_t>& earlier, const std::vector<std::uint64_t>& later)>;

// `first` (the cheapest path) and then up to wanted - 1 loopless alternatives, cheapest first; a
// wanted count of 0 counts as 1. With `same`, a path that is the same route as one already found is
// searched on from but not listed, and the search ends once `max_paths` paths (at least `wanted`)
// were found, listed or not.
std::vector<std::vector<std::uint64_t>>
route_alternatives(const RouteGraph& graph, std::uint64_t from, std::uint64_t to, std::uint64_t wanted,
                   std::vector<std::uint64_t> first, const SameRoute& same = {}, std::uint64_t max_paths = 0);

// The cost of a path as the graph prices it: the cheapest step between each consecutive pair
// (+infinity for a pair without one).
double route_path_cost(const RouteGraph& graph, const std::vector<std::uint64_t>& path);

} // namespace tarvek::design
