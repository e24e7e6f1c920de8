// Trace length on real designs: a two-pin net routed as one chain of tracks measures the sum of its
// tracks' lengths as written in the features file; big nets measure within a reasonable time, with
// the indexed graph equal to the one of the full comparisons.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "design/components.h"
#include "design/design.h"
#include "design/route.h"
#include "odb/read/design.h"
#include "plain_route_search.h"
#include "support/loaded_design.h"
#include "support/test_support.h"

namespace tarvek::design {
namespace {

namespace fs = std::filesystem;

// The design loaded once per process; an empty one (and a failure) when it does not load.
const Design& load_design(const fs::path& src) {
    const auto& loaded = test::loaded_design(src).design;
    if (loaded.ok()) return *loaded;
    ADD_FAILURE() << loaded.error();
    // A function-local static, so the reference handed back stays valid after the call returns;
    // callers receive it only after the load failure has been recorded with ADD_FAILURE.
    static const Design none;
    return none;
}

// Copies the sources that test::design_sources finds under root/group, so each test can loop over
// every design of one exporter's group.
std::vector<fs::path> designs_in(const fs::path& root, const std::string& group) {
    std::vector<fs::path> out;
    for (const fs::path& p : test::design_sources(root / group))
        out.push_back(p);
    return out;
}

// Uses the steady clock, so the timings printed to stderr cannot go negative or jump when the
// system clock is changed.
double millis_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Pins per net name over all components.
std::unordered_map<std::string, std::size_t> pins_per_net(const Design& d) {
    // Keyed by net name rather than NetIndex; pins without a net are skipped. A result of 2 marks
    // the two-pin nets the length test picks.
    std::unordered_map<std::string, std::size_t> count;
    for (const PlacedComponent& c : d.components)
        for (const ComponentPin& p : c.pins)
            if (p.net) ++count[*p.net];
    return count;
}

struct Chain {
    ShapeAt first_pad, second_pad;
    double written_length = 0.0; // nm, from the features file's records
    // Number of line records in the chain, printed only when a length does not match.
    std::size_t tracks = 0;
};

// The net as one chain of straight tracks on one copper layer between its only two pads, the chain's
// ends on the pads' centres; none when it is anything else (branches, arcs, fills, other layers).
std::optional<Chain> simple_chain(const Design& d, NetIndex net,
                                  std::map<std::uint64_t, std::optional<odb::FeatureFile>>& files) {
    // Splits the net's copper shapes into pads and lines. Shapes on other layers are ignored, but
    // any other copper kind, such as an arc or fill, rejects the whole net.
    std::vector<ShapeAt> pads, lines;
    for (const ShapeAt& r : d.net_tables.net_shapes[net]) {
        const board::BoardLayer& layer = d.board.layers[r.first];
        if (!layer.kind.is_copper()) continue;
        const board::FeatureGeometry& s = layer.shapes[r.second];
        if (s.kind == board::FeatureKind::Pad) {
            pads.push_back(r);
        } else if (s.kind == board::FeatureKind::Line) {
            lines.push_back(r);
        } else {
            return std::nullopt;
        }
    }
    // Needs exactly two pads, both on one layer, and at least one track. A net with one pad or
    // three pads gives no chain.
    if (pads.size() != 2 || lines.empty() || pads[0].first != pads[1].first) return std::nullopt;
    const std::uint64_t layer = pads[0].first;

    // The map is shared by every net of one design, so each layer's features file is read at most
    // once. A failed read leaves the entry empty, so a later net on that layer tries the read
    // again.
    auto& file = files[layer];
    if (!file) {
        auto read = d.design.read_layer(d.board.step_name, d.board.layers[layer].name);
        if (!read.ok() || !read->features) return std::nullopt;
        file = std::move(read->features);
    }
    // Converts file coordinates to nm: 1 mm is 1e6 nm and 1 inch is 25.4e6 nm. Any units other
    // than Mm are taken as inches.
    const double scale = file->units == odb::FileUnits::Mm ? 1e6 : 25.4e6;

    Chain chain{pads[0], pads[1], 0.0, 0};
    std::map<std::pair<std::int64_t, std::int64_t>, int> ends; // 1 µm cells of the track ends
    for (const ShapeAt& r : lines) {
        if (r.first != layer) return std::nullopt;
        // The shape's feature number indexes the file's own records, so the length comes from the
        // coordinates as written, not from the loaded geometry. A number past the end rejects the
        // net.
        const std::uint32_t number = d.board.layers[layer].shapes[r.second].feature;
        if (number >= file->features.size()) return std::nullopt;
        const odb::LineGeom line = file->features[number].as_line();
        const double x1 = line.start_x * scale, y1 = line.start_y * scale;
        const double x2 = line.end_x * scale, y2 = line.end_y * scale;
        // For example, a track from (0, 0) to (3, 4) mm adds 5e6 nm.
        chain.written_length += std::hypot(x2 - x1, y2 - y1);
        ++chain.tracks;
        // Ends are rounded to 1 µm cells, so two tracks that meet at one point count twice in the
        // same cell even if they differ by a few nm.
        ++ends[{std::llround(x1 / 1000.0), std::llround(y1 / 1000.0)}];
        ++ends[{std::llround(x2 / 1000.0), std::llround(y2 / 1000.0)}];
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> loose;
    // In an unbranched chain each joint is counted twice and only its two free ends once. A cell
    // hit three or more times is a branch and rejects the net; a closed loop has no loose ends and
    // fails the next check.
    for (const auto& [cell, n] : ends) {
        if (n == 1) loose.push_back(cell);
        if (n > 2) return std::nullopt;
    }
    if (loose.size() != 2) return std::nullopt;
    // Each pad's bounding-box centre, in µm, must lie within 1 µm of a loose end in both x and y.
    // For example, bounds 1000..3000 nm give a centre of 2 µm, which matches cells 1 to 3.
    for (const ShapeAt& p : pads) {
        const board::BoundingBox b = d.board.layers[layer].shapes[p.second].bounds();
        const double cx = (double(b.min_x) + double(b.max_x)) / 2 / 1000.0;
        const double cy = (double(b.min_y) + double(b.max_y)) / 2 / 1000.0;
        bool found = false;
        for (const auto& c : loose)
            found =
                found || (std::abs(double(c.first) - cx) <= 1.0 && std::abs(double(c.second) - cy) <= 1.0);
        if (!found) return std::nullopt;
    }
    return chain;
}

TEST(RouteData, TwoPinNetsMeasureTheSumOfTheirTracks) {
    TARVEK_REQUIRE_DATA(root, "odb");
    std::size_t measured = 0;
    for (const std::string group :
         {"kicad9-flat_hierarchy", "allegro-usb-3006", "pads-valor-sample_design", "altium-wifi"}) {
        for (const fs::path& src : designs_in(root, group)) {
            SCOPED_TRACE(src.string());
            const Design& d = load_design(src);
            const auto pins = pins_per_net(d);
            std::map<std::uint64_t, std::optional<odb::FeatureFile>> files;
            std::size_t here = 0;
            // At most 20 qualifying nets are measured per design, and only nets whose name has
            // exactly two pins.
            for (NetIndex net = 0; net < d.net_tables.net_names.size() && here < 20; ++net) {
                const auto it = pins.find(d.net_tables.net_names[net]);
                if (it == pins.end() || it->second != 2) continue;
                const auto chain = simple_chain(d, net, files);
                if (!chain) continue;
                const auto r = measure_route(d, chain->first_pad, chain->second_pad, 1);
                ASSERT_TRUE(r.ok()) << d.net_tables.net_names[net] << ": " << r.error();
                const RoutePath& p = r->front();
                // The tolerance is 1000 nm, that is 1 µm, against the sum computed from the file.
                EXPECT_NEAR(p.length, chain->written_length, 1000.0)
                    << d.net_tables.net_names[net] << " with " << chain->tracks << " tracks";
                // A chain on one copper layer with only tracks should need no via and cross no
                // fill.
                EXPECT_EQ(p.vias, 0u);
                EXPECT_EQ(p.fill_length, 0.0);
                ++here;
            }
            std::cerr << src.filename().string() << ": " << here << " two-pin nets measured\n";
            measured += here;
        }
    }
    // Fails if no design in any group yielded a simple chain, which would otherwise leave the test
    // checking nothing.
    EXPECT_GT(measured, 0u);
}

// The two pads of the graph's largest connected part that lie farthest apart (by their nodes).
std::pair<ShapeAt, ShapeAt> far_connected_pads(const RouteGraphBuild& g) {
    // Labels every node with the id of its connected part, using UINT32_MAX for unvisited. An
    // explicit stack replaces recursion, so parts with tens of thousands of nodes do not deepen
    // the call stack.
    std::vector<std::uint32_t> part(g.graph.nodes.size(), UINT32_MAX);
    std::vector<std::size_t> sizes;
    for (std::uint64_t s = 0; s < g.graph.nodes.size(); ++s) {
        if (part[s] != UINT32_MAX) continue;
        const auto id = static_cast<std::uint32_t>(sizes.size());
        sizes.push_back(0);
        std::vector<std::uint64_t> stack{s};
        // Nodes are marked when pushed, not when popped, so each node enters the stack once and is
        // counted once in sizes.
        part[s] = id;
        while (!stack.empty()) {
            const std::uint64_t u = stack.back();
            stack.pop_back();
            ++sizes[id];
            for (const RouteEdge& e : g.graph.edges[u])
                if (part[e.to] == UINT32_MAX) {
                    part[e.to] = id;
                    stack.push_back(e.to);
                }
        }
    }
    // When several parts share the largest size, max_element picks the one found first.
    const auto biggest =
        static_cast<std::uint32_t>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    std::vector<const RoutePad*> in;
    for (const RoutePad& p : g.pads)
        if (part[p.node] == biggest) in.push_back(&p);
    // Farthest from the first, then farthest from that one.
    auto farthest = [&](const RoutePad* from) {
        const RoutePad* best = from;
        double best_d = -1;
        for (const RoutePad* p : in) {
            const double dx = double(g.graph.nodes[p->node].x - g.graph.nodes[from->node].x);
            const double dy = double(g.graph.nodes[p->node].y - g.graph.nodes[from->node].y);
            if (dx * dx + dy * dy > best_d) {
                best_d = dx * dx + dy * dy;
                best = p;
            }
        }
        return best;
    };
    const RoutePad* a = farthest(in.front());
    const RoutePad* b = farthest(a);
    return {a->shape, b->shape};
}

std::vector<ShapeAt> copper_of(const Design& d, NetIndex net) {
    std::vector<ShapeAt> items;
    for (const ShapeAt& r : d.net_tables.net_shapes[net])
        if (d.board.layers[r.first].kind.is_copper()) items.push_back(r);
    return items;
}

std::optional<NetIndex> net_named(const Design& d, const std::string& name) {
    // A linear scan that returns the first net with that name.
    for (NetIndex n = 0; n < d.net_tables.net_names.size(); ++n)
        if (d.net_tables.net_names[n] == name) return n;
    return std::nullopt;
}

// The ground net of the PADS sample: about 26,000 copper shapes on six layers, mostly pours and vias.
TEST(RouteData, GroundNetOfTheLargestDesign) {
    TARVEK_REQUIRE_DATA(root, "odb");
    for (const fs::path& src : designs_in(root, "pads-valor-sample_design")) {
        const Design& d = load_design(src);
        const auto gnd = net_named(d, "GND");
        ASSERT_TRUE(gnd);
        const std::vector<ShapeAt> items = copper_of(d, *gnd);
        EXPECT_GT(items.size(), 20'000u);

        auto t0 = std::chrono::steady_clock::now();
        const RouteGraphBuild g = build_route_graph(d, items, {});
        const double graph_ms = millis_since(t0);
        std::size_t steps = 0;
        // Counts steps as half of each node's edge list, rounding each list down.
        for (const auto& list : g.graph.edges)
            steps += list.size() / 2;
        const auto [a, b] = far_connected_pads(g);

        t0 = std::chrono::steady_clock::now();
        const auto one = measure_route(d, a, b, 1);
        const double one_ms = millis_since(t0);
        t0 = std::chrono::steady_clock::now();
        // kRoutesWanted routes are requested. The first must equal the single-route result, and
        // neighbouring routes must differ in their points.
        const auto six = measure_route(d, a, b, kRoutesWanted);
        const double six_ms = millis_since(t0);
        ASSERT_TRUE(one.ok()) << one.error();
        ASSERT_TRUE(six.ok()) << six.error();
        ASSERT_EQ(one->size(), 1u);
        ASSERT_EQ(six->size(), kRoutesWanted);
        EXPECT_EQ(six->front(), one->front());
        for (std::size_t i = 1; i < six->size(); ++i)
            EXPECT_NE((*six)[i].points, (*six)[i - 1].points);
        EXPECT_GT(one->front().length, 0.0);

        std::cerr << "GND: " << items.size() << " copper shapes, " << g.graph.nodes.size() << " nodes, "
                  << steps << " steps; graph " << graph_ms << " ms; 1 route " << one_ms << " ms; 6 routes "
                  << six_ms << " ms; lengths (mm):";
        for (const RoutePath& p : *six)
            std::cerr << " " << p.length / 1e6 << " (" << p.vias << " vias)";
        std::cerr << "\n";
    }
}

// The pad under a component pin, searched from the component's own side inwards.
std::optional<ShapeAt> pin_pad(const Design& d, const std::string& designator, const std::string& pin) {
    for (const PlacedComponent& c : d.components) {
        if (c.designator != designator) continue;
        for (const ComponentPin& p : c.pins) {
            if (p.name != pin) continue;
            // Layers are listed in board order and reversed for a bottom component, so
            // copper_pad_at looks at the layers nearest the component first.
            std::vector<std::uint64_t> layers;
            for (std::uint64_t i = 0; i < d.board.layers.size(); ++i)
                layers.push_back(i);
            if (c.bottom) std::reverse(layers.begin(), layers.end());
            return d.copper_pad_at(layers, p.x, p.y, 0);
        }
    }
    return std::nullopt;
}

// Ground pins far apart on the sample reach each other over the plane and pours, whose many touching
// nodes (vias in dense groups) are not all joined by their nearest neighbours alone.
TEST(RouteData, GroundPinsFarApartAcrossThePours) {
    TARVEK_REQUIRE_DATA(root, "odb");
    for (const fs::path& src : designs_in(root, "pads-valor-sample_design")) {
        const Design& d = load_design(src);
        for (const auto& [a, b] :
             {std::pair{"C1", "C2"}, std::pair{"C1", "C200"}, std::pair{"C10", "C150"}}) {
            const auto from = pin_pad(d, a, "2"), to = pin_pad(d, b, "2");
            ASSERT_TRUE(from && to) << a << " " << b;
            const auto m = measure_route(d, *from, *to, 1);
            ASSERT_TRUE(m.ok()) << a << "-2 to " << b << "-2: " << m.error();
            const auto box_a = d.board.layers[from->first].shapes[from->second].bounds();
            const auto box_b = d.board.layers[to->first].shapes[to->second].bounds();
            // Each bound is halved before adding, so the centre sum of two large int64 coordinates
            // cannot overflow.
            const double dx =
                double(box_a.min_x / 2 + box_a.max_x / 2) - double(box_b.min_x / 2 + box_b.max_x / 2);
            const double dy =
                double(box_a.min_y / 2 + box_a.max_y / 2) - double(box_b.min_y / 2 + box_b.max_y / 2);
            const double straight = std::sqrt(dx * dx + dy * dy);
            const RoutePath& r = m->front();
            // The route may not be shorter than the straight line, less 2 µm of slack. It must
            // stay under four times that line plus 50 mm; for example, 30 mm straight allows up to
            // 170 mm.
            EXPECT_GE(r.length, straight - 2'000.0) << a << " " << b;
            EXPECT_LT(r.length, 4.0 * straight + 50e6) << a << " " << b;
            // A positive fill length shows the route went over the plane or pours rather than
            // tracks alone.
            EXPECT_GT(r.fill_length, 0.0) << a << " " << b;
            std::cerr << a << "-2 to " << b << "-2: straight " << straight / 1e6 << " mm, route "
                      << r.length / 1e6 << " mm (" << r.vias << " vias)\n";
        }
    }
}

// The indexes give the graph of the full comparisons on a real power net (thousands of shapes), and
// the bounded spur searches the routes of full ones.
TEST(RouteData, IndexedGraphAndBoundedSearchesOnARealNet) {
    TARVEK_REQUIRE_DATA(root, "odb");
    for (const fs::path& src : designs_in(root, "pads-valor-sample_design")) {
        const Design& d = load_design(src);
        const auto net = net_named(d, "P3_3V");
        ASSERT_TRUE(net);
        const std::vector<ShapeAt> items = copper_of(d, *net);
        const RouteGraphBuild indexed = build_route_graph(d, items, {});
        // Both indexing modes must yield identical nodes, edges and pads. The node count check
        // makes sure the net is large enough for the index to matter.
        const RouteGraphBuild full = build_route_graph(d, items, {}, RouteIndexing::FullComparison);
        EXPECT_GT(indexed.graph.nodes.size(), 1'000u);
        EXPECT_EQ(indexed.graph.nodes, full.graph.nodes);
        EXPECT_EQ(indexed.graph.edges, full.graph.edges);
        EXPECT_EQ(indexed.pads, full.pads);

        const auto [a, b] = far_connected_pads(indexed);
        std::uint64_t from = 0, to = 0;
        // The pads returned by far_connected_pads come from this same graph, so both loops find
        // their nodes.
        for (const RoutePad& p : indexed.pads) {
            if (p.shape == a) from = p.node;
            if (p.shape == b) to = p.node;
        }
        const auto first = route_shortest_path(indexed.graph, from, to, {}, {});
        ASSERT_TRUE(first);
        const auto bounded = route_alternatives(indexed.graph, from, to, kRoutesWanted, first->path);
        EXPECT_EQ(bounded.size(), kRoutesWanted);
        // The bounded searches must return exactly the routes of the plain reference search, given
        // the same first path.
        EXPECT_EQ(bounded, reference::plain_alternatives(indexed.graph, to, kRoutesWanted, first->path));
    }
}

} // namespace
} // namespace tarvek::design
