/*
 * Builds up to k loopless paths to `to` from the given first path: each round tries a detour from
 * every node of the newest path and moves the cheapest unseen detour into the result. Candidates
 * persist across rounds, so one found early can win later. Fewer than k paths come back when no
 * detour remains; k of 0 or 1 returns just the first path.
 */
#pragma once
// Yen's search for loopless alternatives written plainly after its description, every spur search
// run in full: the measure that the bounded searches of route_alternatives are held to.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "design/route_graph.h"

namespace tarvek::design::reference {

inline std::vector<std::vector<std::uint64_t>>
plain_alternatives(const RouteGraph& g, std::uint64_t to, std::uint64_t k, std::vector<std::uint64_t> first) {
    using Path = std::vector<std::uint64_t>;
    std::vector<Path> found{std::move(first)};
    std::vector<std::pair<double, Path>> candidates;
    while (found.size() < k) {
        const Path last = found.back();
        // The final node is skipped, since no step leaves it.
        for (std::size_t i = 0; i + 1 < last.size(); ++i) {
            RouteStepSet steps;
            for (const Path& q : found)
                if (q.size() > i + 1 && std::equal(last.begin(), last.begin() + i + 1, q.begin())) {
                    // Both directions are blocked, so the detour cannot reuse a step that a found
                    // path with the same root takes from last[i].
                    steps.insert({q[i + 1], last[i]});
                    steps.insert({last[i], q[i + 1]});
                }
            // Closing the root's nodes keeps the joined path loopless.
            const RouteNodeSet nodes(last.begin(), last.begin() + i);
            const auto spur = route_shortest_path(g, last[i], to, nodes, steps);
            if (!spur) continue;
            Path total(last.begin(), last.begin() + i);
            total.insert(total.end(), spur->path.begin(), spur->path.end());
            const bool known = std::find(found.begin(), found.end(), total) != found.end() ||
                               std::any_of(candidates.begin(), candidates.end(),
                                           [&](const auto& c) { return c.second == total; });
            if (!known) candidates.push_back({route_path_cost(g, total), std::move(total)});
        }
        if (candidates.empty()) break;
        // Among equal costs, earlier candidates stay first, so ties go by discovery order.
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        found.push_back(std::move(candidates.front().second));
        candidates.erase(candidates.begin());
    }
    return found;
}

} // namespace tarvek::design::reference
