#include "design/route_graph.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <unordered_set>

#include "board/numeric.h"

namespace tarvek::design {
namespace {

constexpr std::uint64_t kNoNode = std::numeric_limits<std::uint64_t>::max();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
    return h;
}

struct QueueEntry {
    double cost = 0.0;
    std::uint64_t node = 0;
};

// Orders the max-heap so that its top is the smallest cost and, among equal costs, the larger node.
struct LaterInQueue {
    bool operator()(const QueueEntry& a, const QueueEntry& b) const {
        const int c = board::total_compare(a.cost, b.cost);
        if (c != 0) return c > 0;
        return a.node < b.node;
    }
};

struct PathHash {
    std::size_t operator()(const std::vector<std::uint64_t>& p) const noexcept {
        std::uint64_t h = mix(p.size());
        for (std::uint64_t n : p)
            h = mix(h ^ n) + 0x9e3779b97f4a7c15ULL;
        return static_cast<std::size_t>(h);
    }
};

struct Candidate {
    double cost = 0.0;
    std::vector<std::uint64_t> path;
};

} // namespace

double route_step_weight(RouteStepKind kind, double length) {
    switch (kind) {
    case RouteStepKind::Track:
    case RouteStepKind::PadEntry:
        return length;
    case RouteStepKind::Fill:
        return 3.0 * length;
    case RouteStepKind::Via:
        return 250'000.0;
    case RouteStepKind::SeriesPart:
        return 1'000'000.0;
    }
    return length;
}

std::size_t RouteNodeKeyHash::operator()(const RouteNodeKey& k) const noexcept {
    std::uint64_t h = mix(k.layer);
    h = mix(h ^ static_cast<std::uint64_t>(k.cell_x));
    h = mix(h ^ static_cast<std::uint64_t>(k.cell_y));
    return static_cast<std::size_t>(h);
}

std::size_t RouteStepHash::operator()(const RouteStep& s) const noexcept {
    return static_cast<std::size_t>(mix(mix(s.first) ^ s.second));
}

void RouteGraph::connect(std::uint64_t a, std::uint64_t b, double length, RouteStepKind kind) {
    if (a >= edges.size() || b >= edges.size()) return;
    edges[a].push_back(RouteEdge{b, length, kind});
    edges[b].push_back(RouteEdge{a, length, kind});
}

void RouteGraph::disconnect(std::uint64_t a, std::uint64_t b, double length, RouteStepKind kind) {
    if (a >= edges.size() || b >= edges.size()) return;
    auto take = [&](std::vector<RouteEdge>& list, std::uint64_t to) {
        const auto it = std::find(list.begin(), list.end(), RouteEdge{to, length, kind});
        if (it != list.end()) list.erase(it);
    };
    take(edges[a], b);
    take(edges[b], a);
}

RouteNodeKey route_node_key(std::uint64_t layer, std::int64_t x, std::int64_t y) {
    return RouteNodeKey{layer, board::floor_div(x, 1000), board::floor_div(y, 1000)};
}

std::uint64_t route_node_id(RouteGraph& graph, std::uint64_t layer, std::int64_t x, std::int64_t y) {
    const auto [it, added] = graph.node_map.try_emplace(route_node_key(layer, x, y), graph.nodes.size());
    if (added) {
        graph.nodes.push_back(RouteNode{layer, x, y});
        graph.edges.emplace_back();
    }
    return it->second;
}

std::optional<RouteEdge> cheapest_edge(const RouteGraph& graph, std::uint64_t a, std::uint64_t b) {
    if (a >= graph.edges.size()) return std::nullopt;
    const RouteEdge* best = nullptr;
    double best_weight = 0.0;
    for (const RouteEdge& e : graph.edges[a]) {
        if (e.to != b) continue;
        const double w = route_step_weight(e.kind, e.length);
        if (!best || board::total_less(w, best_weight)) {
            best = &e;
            best_weight = w;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

double route_path_cost(const RouteGraph& graph, const std::vector<std::uint64_t>& path) {
    double cost = 0.0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const auto e = cheapest_edge(graph, path[i - 1], path[i]);
        cost += e ? route_step_weight(e->kind, e->length) : kInfinity;
    }
    return cost;
}

namespace {

// The state of one search, kept between the many searches of one alternatives run: the arrays are
// reset only where a search wrote.
struct SearchSpace {
    std::vector<double> dist;         // per node; +infinity when not reached
    std::vector<std::uint64_t> pred;  // per node; kNoNode when none
    std::vector<std::uint64_t> dirty; // nodes whose dist or pred were written
    std::vector<char> excluded;       // per node: excluded from this search
    std::vector<QueueEntry> heap;     // the queue's storage

    explicit SearchSpace(std::size_t n) : dist(n, kInfinity), pred(n, kNoNode), excluded(n, 0) {}

    void reset() {
        for (std::uint64_t v : dirty) {
            dist[v] = kInfinity;
            pred[v] = kNoNode;
        }
        dirty.clear();
        heap.clear();
    }
};

// What a search may leave out. A relaxation is dropped when its cost plus the node's distance to the
// target (over the whole graph: exclusions only lengthen paths) exceeds `limit`: such a node lies on no
// path cheaper than the limit. Paths below the limit are found exactly as without it, since the
// surviving relaxations happen in the same order (every weight is positive).
struct SearchPrune {
    const std::vector<double>* to_target = nullptr; // null: no pruning
    double limit = kInfinity;
};

// Dijkstra's search of route_shortest_path over `space` (excluded nodes marked in space.excluded),
// reaching `to`; `steps` are the excluded ordered pairs.
std::optional<RouteSearchResult> search(const RouteGraph& graph, std::uint64_t from, std::uint64_t to,
                                        const std::vector<RouteStep>& steps, const SearchPrune& prune,
                                        SearchSpace& space, bool stop_at_target = true) {
    const std::size_t n = graph.nodes.size();
    if (n == 0 || from >= n) return std::nullopt;
    const std::size_t with_edges = std::min(n, graph.edges.size());
    space.reset();
    auto& dist = space.dist;
    auto& pred = space.pred;
    auto& heap = space.heap;
    const LaterInQueue later;
    dist[from] = 0.0;
    space.dirty.push_back(from);
    heap.push_back({0.0, from});

    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        const QueueEntry top = heap.back();
        heap.pop_back();
        const std::uint64_t u = top.node;
        if (u == to && stop_at_target) break;
        if (board::total_less(dist[u], top.cost)) continue; // stale entry
        if (u >= with_edges) continue;
        for (const RouteEdge& e : graph.edges[u]) {
            if (e.to >= n || space.excluded[e.to]) continue;
            if (!steps.empty() && std::find(steps.begin(), steps.end(), RouteStep{u, e.to}) != steps.end())
                continue;
            const double cost = top.cost + route_step_weight(e.kind, e.length);
            if (!board::total_less(cost, dist[e.to])) continue;
            if (prune.to_target) {
                const double rest = (*prune.to_target)[e.to];
                if (rest == kInfinity || cost + rest > prune.limit) continue;
            }
            if (pred[e.to] == kNoNode && dist[e.to] == kInfinity) space.dirty.push_back(e.to);
            dist[e.to] = cost;
            pred[e.to] = u;
            heap.push_back({cost, e.to});
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }

    if (to >= n || !std::isfinite(dist[to])) return std::nullopt;
    RouteSearchResult result;
    result.cost = dist[to];
    result.path.push_back(to);
    for (std::uint64_t at = to; at != from;) {
        at = pred[at];
        if (at == kNoNode || result.path.size() >= n) return std::nullopt;
        result.path.push_back(at);
    }
    std::reverse(result.path.begin(), result.path.end());
    return result;
}

} // namespace

std::optional<RouteSearchResult> route_shortest_path(const RouteGraph& graph, std::uint64_t from,
                                                     std::uint64_t to, const RouteNodeSet& excluded_nodes,
                                                     const RouteStepSet& excluded_steps) {
    const std::size_t n = graph.nodes.size();
    if (n == 0 || from >= n) return std::nullopt;
    SearchSpace space(n);
    for (std::uint64_t v : excluded_nodes)
        if (v < n) space.excluded[v] = 1;
    const std::vector<RouteStep> steps(excluded_steps.begin(), excluded_steps.end());
    return search(graph, from, to, steps, {}, space);
}

std::vector<std::vector<std::uint64_t>> route_alternatives(const RouteGraph& graph,
                                                           [[maybe_unused]] std::uint64_t from,
                                                           std::uint64_t to, std::uint64_t wanted,
                                                           std::vector<std::uint64_t> first,
                                                           const SameRoute& same, std::uint64_t max_paths) {
    const std::uint64_t k = wanted == 0 ? 1 : wanted;
    // Without `same` every path found is listed; with it, at most `cap` paths are searched for.
    const std::uint64_t cap = same ? std::max(k, max_paths) : k;
    std::vector<std::vector<std::uint64_t>> found;
    std::vector<std::size_t> listed{0}; // positions in `found` of the paths listed
    found.push_back(std::move(first));
    const std::size_t n = graph.nodes.size();
    auto result = [&] {
        if (!same) return found;
        std::vector<std::vector<std::uint64_t>> out;
        for (std::size_t i : listed)
            out.push_back(std::move(found[i]));
        return out;
    };
    if (k < 2 || n == 0 || to >= n) return result();

    // Every node's distance to the target over the whole graph (steps run both ways with one weight).
    SearchSpace space(n);
    search(graph, to, to, {}, {}, space, false);
    const std::vector<double> to_target = space.dist;

    // Every path found or waiting as a candidate: a new path equal to one of them is dropped.
    std::unordered_set<std::vector<std::uint64_t>, PathHash> seen;
    seen.insert(found.front());
    std::vector<Candidate> candidates;
    std::vector<double> candidate_costs; // the candidates' costs, ascending
    std::vector<RouteStep> excluded_steps;

    while (listed.size() < k && found.size() < cap) {
        const std::vector<std::uint64_t> last = found.back();
        // A candidate is taken only if fewer than `picks` candidates sort before it: with that many
        // costing no more than `bound`, a path costing `bound` or more can never be taken, so the
        // spur searches need not find it.
        const std::uint64_t picks = cap - found.size();
        double root_cost = 0.0;
        for (std::size_t i = 0; i + 1 < last.size(); ++i) {
            const std::uint64_t spur = last[i];
            if (i > 0) {
                const auto step = cheapest_edge(graph, last[i - 1], last[i]);
                root_cost += step ? route_step_weight(step->kind, step->length) : kInfinity;
                space.excluded[last[i - 1]] = 1;
            }
            excluded_steps.clear();
            for (const auto& q : found) {
                if (q.size() <= i + 1 || !std::equal(last.begin(), last.begin() + i + 1, q.begin())) continue;
                excluded_steps.push_back({q[i + 1], spur});
                excluded_steps.push_back({spur, q[i + 1]});
            }

            SearchPrune prune{&to_target, kInfinity};
            if (candidate_costs.size() >= picks) {
                const double bound = candidate_costs[picks - 1];
                // The slack covers the different order of the float sums of a path's cost.
                prune.limit = bound - root_cost + (1e-9 * std::fabs(bound) + 1.0);
                if (!(prune.limit >= 0.0)) continue; // every path through this root costs too much
            }
            auto spur_path = search(graph, spur, to, excluded_steps, prune, space);
            if (!spur_path) continue;
            std::vector<std::uint64_t> total(last.begin(), last.begin() + i);
            total.insert(total.end(), spur_path->path.begin(), spur_path->path.end());
            if (!seen.insert(total).second) continue;
            const double cost = route_path_cost(graph, total);
            candidate_costs.insert(
                std::upper_bound(candidate_costs.begin(), candidate_costs.end(), cost,
                                 [](double a, double b) { return board::total_less(a, b); }),
                cost);
            candidates.push_back(Candidate{cost, std::move(total)});
        }
        for (std::size_t i = 0; i + 1 < last.size(); ++i)
            space.excluded[last[i]] = 0;
        if (candidates.empty()) break;
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return board::total_less(a.cost, b.cost);
        });
        found.push_back(std::move(candidates.front().path));
        candidates.erase(candidates.begin());
        candidate_costs.erase(candidate_costs.begin());
        const bool repeat = same && std::any_of(listed.begin(), listed.end(),
                                                [&](std::size_t i) { return same(found[i], found.back()); });
        if (!repeat) listed.push_back(found.size() - 1);
    }
    return result();
}

} // namespace tarvek::design
