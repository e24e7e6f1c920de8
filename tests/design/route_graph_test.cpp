#include "design/route_graph.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "plain_route_search.h"

namespace tarvek::design {
namespace {

using Path = std::vector<std::uint64_t>;

// A graph of `n` nodes on layer 0, node i at (i mm, 0).
RouteGraph line_of_nodes(std::uint64_t n) {
    RouteGraph g;
    for (std::uint64_t i = 0; i < n; ++i)
        EXPECT_EQ(route_node_id(g, 0, static_cast<std::int64_t>(i) * 1'000'000, 0), i);
    return g;
}

std::optional<RouteSearchResult> shortest(const RouteGraph& g, std::uint64_t from, std::uint64_t to) {
    return route_shortest_path(g, from, to, {}, {});
}

TEST(RouteGraph, NodesShareOneMicrometreCellsOfOneLayer) {
    RouteGraph g;
    const std::uint64_t a = route_node_id(g, 1, 0, 0);
    EXPECT_EQ(route_node_id(g, 1, 999, 999), a);
    EXPECT_NE(route_node_id(g, 1, 1000, 0), a);
    EXPECT_NE(route_node_id(g, 1, 999, 0), route_node_id(g, 1, 1000, 0));
    EXPECT_NE(route_node_id(g, 2, 0, 0), a); // another layer is another node
    // Floor division: -1 and -1000 lie in cell -1, -1001 in cell -2.
    const std::uint64_t m = route_node_id(g, 1, -1, 0);
    EXPECT_NE(m, a);
    EXPECT_EQ(route_node_id(g, 1, -1000, 0), m);
    EXPECT_NE(route_node_id(g, 1, -1001, 0), m);
    // The extremes of the coordinate range have cells of their own.
    const std::uint64_t lo = route_node_id(g, 1, INT64_MIN, INT64_MIN);
    const std::uint64_t hi = route_node_id(g, 1, INT64_MAX, INT64_MAX);
    EXPECT_NE(lo, hi);
    EXPECT_EQ(route_node_id(g, 1, INT64_MIN + 1, INT64_MIN + 1), lo);

    // A node keeps the coordinates of the point that made it.
    EXPECT_EQ(g.nodes[a], (RouteNode{1, 0, 0}));
    EXPECT_EQ(g.nodes[m], (RouteNode{1, -1, 0}));
    EXPECT_EQ(g.nodes.size(), g.edges.size());
}

TEST(RouteGraph, ConnectStoresBothDirectionsAndKeepsParallelSteps) {
    RouteGraph g = line_of_nodes(3);
    g.connect(0, 1, 5.0, RouteStepKind::Track);
    g.connect(1, 0, 7.0, RouteStepKind::Fill);
    g.connect(1, 2, 0.0, RouteStepKind::Via);
    EXPECT_EQ(g.edges[0],
              (std::vector<RouteEdge>{{1, 5.0, RouteStepKind::Track}, {1, 7.0, RouteStepKind::Fill}}));
    EXPECT_EQ(g.edges[1], (std::vector<RouteEdge>{{0, 5.0, RouteStepKind::Track},
                                                  {0, 7.0, RouteStepKind::Fill},
                                                  {2, 0.0, RouteStepKind::Via}}));
    EXPECT_EQ(g.edges[2], (std::vector<RouteEdge>{{1, 0.0, RouteStepKind::Via}}));
}

TEST(RouteGraph, StepWeights) {
    EXPECT_EQ(route_step_weight(RouteStepKind::Track, 1234.5), 1234.5);
    EXPECT_EQ(route_step_weight(RouteStepKind::PadEntry, 10.0), 10.0);
    EXPECT_EQ(route_step_weight(RouteStepKind::Fill, 2'000'000.0), 6'000'000.0);
    EXPECT_EQ(route_step_weight(RouteStepKind::Via, 0.0), 250'000.0);
    EXPECT_EQ(route_step_weight(RouteStepKind::Via, 9e9), 250'000.0);
    EXPECT_EQ(route_step_weight(RouteStepKind::SeriesPart, 5.0), 1'000'000.0);
    EXPECT_EQ(route_step_weight(RouteStepKind::SeriesPart, 9e9), 1'000'000.0);
}

TEST(RouteGraph, CheapestEdgeByWeightFirstOfEqualOnes) {
    RouteGraph g = line_of_nodes(3);
    // A 1 mm fill weighs 3 mm: the 2 mm track is cheaper although longer.
    g.connect(0, 1, 1'000'000.0, RouteStepKind::Fill);
    g.connect(0, 1, 2'000'000.0, RouteStepKind::Track);
    g.connect(0, 1, 2'000'000.0, RouteStepKind::PadEntry); // same weight, later: not chosen
    EXPECT_EQ(cheapest_edge(g, 0, 1), (RouteEdge{1, 2'000'000.0, RouteStepKind::Track}));
    EXPECT_EQ(cheapest_edge(g, 1, 0), (RouteEdge{0, 2'000'000.0, RouteStepKind::Track}));
    // A via (250,000) against a 300 µm track, a series part against a 900 µm track.
    g.connect(1, 2, 300'000.0, RouteStepKind::Track);
    g.connect(1, 2, 0.0, RouteStepKind::Via);
    g.connect(1, 2, 5.0, RouteStepKind::SeriesPart);
    EXPECT_EQ(cheapest_edge(g, 1, 2)->kind, RouteStepKind::Via);
    EXPECT_FALSE(cheapest_edge(g, 0, 2));
    EXPECT_FALSE(cheapest_edge(g, 7, 0)); // not a node
    EXPECT_DOUBLE_EQ(route_path_cost(g, {0, 1, 2}), 2'250'000.0);
    EXPECT_EQ(route_path_cost(g, {0, 2}), std::numeric_limits<double>::infinity());
    EXPECT_EQ(route_path_cost(g, {2}), 0.0);
}

TEST(RouteShortestPath, EqualCostsTakeTheLargerNodeFirstAndKeepTheFirstPredecessor) {
    // 0 -> 1 -> 3 and 0 -> 2 -> 3, both 20. The edge to 1 is listed first, yet node 2 leaves the
    // queue first, reaches 3 first, and the equal cost through 1 does not replace it.
    RouteGraph g = line_of_nodes(4);
    g.connect(0, 1, 10.0, RouteStepKind::Track);
    g.connect(0, 2, 10.0, RouteStepKind::Track);
    g.connect(1, 3, 10.0, RouteStepKind::Track);
    g.connect(2, 3, 10.0, RouteStepKind::Track);
    auto r = shortest(g, 0, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, (Path{0, 2, 3}));
    EXPECT_EQ(r->cost, 20.0);

    // The same with the lower index as the one reached second: the first predecessor stays.
    // 0 -> 2 costs 5, 0 -> 1 costs 10; 2 -> 3 costs 15 and 1 -> 3 costs 10. Node 2 is taken first
    // (cheaper) and sets 3 to 20; node 1 then offers 20 as well and does not replace it.
    RouteGraph h = line_of_nodes(4);
    h.connect(0, 1, 10.0, RouteStepKind::Track);
    h.connect(0, 2, 5.0, RouteStepKind::Track);
    h.connect(1, 3, 10.0, RouteStepKind::Track);
    h.connect(2, 3, 15.0, RouteStepKind::Track);
    EXPECT_EQ(shortest(h, 0, 3)->path, (Path{0, 2, 3}));
}

TEST(RouteShortestPath, WeightsExclusionsAndNoPath) {
    // 0 -> 1 by a 2 mm fill (weighs 6 mm), or 0 -> 2 -> 1 by 2.5 mm of track.
    RouteGraph g = line_of_nodes(5);
    g.connect(0, 1, 2'000'000.0, RouteStepKind::Fill);
    g.connect(0, 2, 1'000'000.0, RouteStepKind::Track);
    g.connect(2, 1, 1'500'000.0, RouteStepKind::Track);
    g.connect(1, 3, 0.0, RouteStepKind::Via);
    auto r = shortest(g, 0, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, (Path{0, 2, 1, 3}));
    EXPECT_EQ(r->cost, 2'750'000.0);

    // Excluding node 2 leaves the fill; excluding the step 2 -> 1 as well.
    EXPECT_EQ(route_shortest_path(g, 0, 3, {2}, {})->path, (Path{0, 1, 3}));
    EXPECT_EQ(route_shortest_path(g, 0, 3, {}, {{2, 1}})->path, (Path{0, 1, 3}));
    EXPECT_EQ(route_shortest_path(g, 0, 3, {}, {{2, 1}})->cost, 6'250'000.0);
    // Exclusions are directed: the step 1 -> 2 leaves 2 -> 1 open.
    EXPECT_EQ(route_shortest_path(g, 0, 3, {}, {{1, 2}})->path, (Path{0, 2, 1, 3}));
    EXPECT_FALSE(route_shortest_path(g, 0, 3, {1}, {}));

    EXPECT_FALSE(shortest(g, 0, 4)); // node 4 has no steps
    EXPECT_FALSE(shortest(g, 9, 0)); // not a node
    EXPECT_FALSE(shortest(g, 0, 9));
    EXPECT_FALSE(shortest(RouteGraph{}, 0, 0));
    EXPECT_EQ(shortest(g, 2, 2)->path, (Path{2}));
}

TEST(RouteShortestPath, SeriesPartAndViaCostFixedAmounts) {
    // Pad 0 -(1 mm)- 1 =series part 10 mm apart= 2 =via= 3 -(2 mm)- 4
    RouteGraph g = line_of_nodes(5);
    g.connect(0, 1, 1'000'000.0, RouteStepKind::Track);
    g.connect(1, 2, 10'000'000.0, RouteStepKind::SeriesPart);
    g.connect(2, 3, 0.0, RouteStepKind::Via);
    g.connect(3, 4, 2'000'000.0, RouteStepKind::Track);
    auto r = shortest(g, 0, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->cost, 1'250'000.0 + 3'000'000.0);
}

TEST(RouteAlternatives, FewerLooplessRoutesThanWantedAndSmallCounts) {
    // Three parallel ways from 0 to 4: through 1, through 2, through 3.
    RouteGraph g = line_of_nodes(5);
    for (std::uint64_t mid : {1, 2, 3}) {
        g.connect(0, mid, 10.0 * static_cast<double>(mid), RouteStepKind::Track);
        g.connect(mid, 4, 10.0, RouteStepKind::Track);
    }
    const Path first = shortest(g, 0, 4)->path;
    EXPECT_EQ(first, (Path{0, 1, 4}));
    EXPECT_EQ(route_alternatives(g, 0, 4, 6, first), (std::vector<Path>{{0, 1, 4}, {0, 2, 4}, {0, 3, 4}}));
    EXPECT_EQ(route_alternatives(g, 0, 4, 2, first), (std::vector<Path>{{0, 1, 4}, {0, 2, 4}}));
    EXPECT_EQ(route_alternatives(g, 0, 4, 1, first), (std::vector<Path>{first}));
    EXPECT_EQ(route_alternatives(g, 0, 4, 0, first), (std::vector<Path>{first}));
    // The counts of 0 and 1 run no search: a path that is not even in the graph comes back as given.
    EXPECT_EQ(route_alternatives(g, 0, 4, 0, {7, 8}), (std::vector<Path>{{7, 8}}));
}

TEST(RouteAlternatives, EqualCostsInTheOrderFound) {
    // A ladder: 0 -> 5 directly (cost 100) and three ways of cost 30 through 1, 2 and 3 from a
    // common node 4. The first route goes through the largest index; equal alternatives follow in
    // the order the spur searches appended them.
    RouteGraph g = line_of_nodes(6);
    g.connect(0, 4, 10.0, RouteStepKind::Track);
    for (std::uint64_t mid : {1, 2, 3}) {
        g.connect(4, mid, 10.0, RouteStepKind::Track);
        g.connect(mid, 5, 10.0, RouteStepKind::Track);
    }
    g.connect(0, 5, 100.0, RouteStepKind::Track);
    const Path first = shortest(g, 0, 5)->path;
    EXPECT_EQ(first, (Path{0, 4, 3, 5}));
    const auto all = route_alternatives(g, 0, 5, 6, first);
    EXPECT_EQ(all, (std::vector<Path>{{0, 4, 3, 5}, {0, 4, 2, 5}, {0, 4, 1, 5}, {0, 5}}));
}

TEST(RouteAlternatives, EqualCandidatesKeepTheOrderTheyWereAppended) {
    // First route 0-1-2-3 (30). The spur at 0 appends 0-5-3 (40), the spur at 1 appends 0-1-4-3
    // (40): equal costs, so the one appended first comes first, although it has the larger node.
    RouteGraph g = line_of_nodes(6);
    g.connect(0, 1, 10.0, RouteStepKind::Track);
    g.connect(1, 2, 10.0, RouteStepKind::Track);
    g.connect(2, 3, 10.0, RouteStepKind::Track);
    g.connect(0, 5, 20.0, RouteStepKind::Track);
    g.connect(5, 3, 20.0, RouteStepKind::Track);
    g.connect(1, 4, 15.0, RouteStepKind::Track);
    g.connect(4, 3, 15.0, RouteStepKind::Track);
    const Path first = shortest(g, 0, 3)->path;
    EXPECT_EQ(first, (Path{0, 1, 2, 3}));
    EXPECT_EQ(route_alternatives(g, 0, 3, 6, first),
              (std::vector<Path>{{0, 1, 2, 3}, {0, 5, 3}, {0, 1, 4, 3}}));
}

TEST(RouteAlternatives, BoundedSpurSearchesFindWhatFullOnesFind) {
    // Grids of nodes with steps of few distinct weights: many equal costs, long paths, and spur
    // searches whose bound cuts deep.
    std::mt19937_64 rng(99);
    for (int round = 0; round < 40; ++round) {
        const std::uint64_t side = 3 + rng() % 6;
        RouteGraph g;
        for (std::uint64_t y = 0; y < side; ++y)
            for (std::uint64_t x = 0; x < side; ++x)
                route_node_id(g, 0, static_cast<std::int64_t>(x) * 1'000'000,
                              static_cast<std::int64_t>(y) * 1'000'000);
        const RouteStepKind kinds[] = {RouteStepKind::Track, RouteStepKind::Fill, RouteStepKind::Via};
        for (std::uint64_t y = 0; y < side; ++y)
            for (std::uint64_t x = 0; x < side; ++x) {
                const std::uint64_t at = y * side + x;
                if (x + 1 < side && rng() % 5)
                    g.connect(at, at + 1, 250'000.0 * double(1 + rng() % 2), kinds[rng() % 3]);
                if (y + 1 < side && rng() % 5)
                    g.connect(at, at + side, 250'000.0 * double(1 + rng() % 2), kinds[rng() % 3]);
                if (rng() % 7 == 0) g.connect(at, rng() % (side * side), 500'000.0, RouteStepKind::Track);
            }
        const std::uint64_t from = rng() % (side * side), to = rng() % (side * side);
        const auto first = shortest(g, from, to);
        if (!first) continue;
        for (std::uint64_t k : {2, 6, 9})
            ASSERT_EQ(route_alternatives(g, from, to, k, first->path),
                      reference::plain_alternatives(g, to, k, first->path))
                << "round " << round << ", " << k << " routes";
    }
}

// Every loopless path from `from` to `to`, with its cost.
void all_simple_paths(const RouteGraph& g, std::uint64_t at, std::uint64_t to, Path& path,
                      std::vector<bool>& on_path, std::vector<double>& costs) {
    if (at == to) {
        costs.push_back(route_path_cost(g, path));
        return;
    }
    std::vector<std::uint64_t> next;
    for (const RouteEdge& e : g.edges[at])
        if (!on_path[e.to] && std::find(next.begin(), next.end(), e.to) == next.end()) next.push_back(e.to);
    for (std::uint64_t n : next) {
        on_path[n] = true;
        path.push_back(n);
        all_simple_paths(g, n, to, path, on_path, costs);
        path.pop_back();
        on_path[n] = false;
    }
}

TEST(RouteAlternatives, AgreeWithAllLooplessPathsOnRandomGraphs) {
    std::mt19937_64 rng(12345);
    const RouteStepKind kinds[] = {RouteStepKind::Track, RouteStepKind::PadEntry, RouteStepKind::Fill,
                                   RouteStepKind::Via, RouteStepKind::SeriesPart};
    for (int round = 0; round < 60; ++round) {
        const std::uint64_t n = 4 + rng() % 6;
        RouteGraph g = line_of_nodes(n);
        const int steps = static_cast<int>(n + rng() % (2 * n));
        for (int s = 0; s < steps; ++s) {
            const std::uint64_t a = rng() % n, b = rng() % n;
            if (a == b) continue;
            // Whole lengths from a small set: equal costs happen often.
            g.connect(a, b, 100'000.0 * static_cast<double>(1 + rng() % 4), kinds[rng() % 5]);
        }
        const std::uint64_t from = 0, to = n - 1;
        auto first = shortest(g, from, to);
        Path path{from};
        std::vector<bool> on_path(n, false);
        on_path[from] = true;
        std::vector<double> costs;
        all_simple_paths(g, from, to, path, on_path, costs);
        if (!first) {
            EXPECT_TRUE(costs.empty());
            continue;
        }
        std::sort(costs.begin(), costs.end());
        const auto found = route_alternatives(g, from, to, 6, first->path);
        ASSERT_EQ(found.size(), std::min<std::size_t>(6, costs.size())) << "round " << round;
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(route_path_cost(g, found[i]), costs[i]) << "round " << round << " path " << i;
            EXPECT_EQ(found[i].front(), from);
            EXPECT_EQ(found[i].back(), to);
            Path sorted = found[i];
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a loop";
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_NE(found[i], found[j]);
        }
    }
}

} // namespace
} // namespace tarvek::design
