#include "design/route.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "board/numeric.h"
#include "design/components.h"
#include "design/spatial/grid.h"
#include "design/supply_nets.h"

namespace tarvek::design {
namespace {

using board::BoundingBox;
using board::FeatureGeometry;
using board::FeatureKind;
using board::Point;

constexpr std::uint64_t kMaxReachSteps = 4;       // expansion steps through series parts
constexpr std::size_t kAllPairsFillNodes = 160;   // above this a fill joins nearest neighbours
constexpr std::size_t kFillNeighbours = 6;        // neighbours per node on a large fill
constexpr std::int64_t kPadProbeMargin = 600'000; // probes 0.6 mm outside a pad's box
constexpr std::int64_t kViaMinDistance = 1'000;   // stacked pads closer than this always join
// Beyond this magnitude a double no longer holds every coordinate difference exactly: the indexes
// step aside and the full comparisons run instead.
constexpr std::int64_t kIndexedCoordinateLimit = std::int64_t{1} << 50;

struct SeriesCandidate {
    const std::string* designator = nullptr;
    Point first;  // position of the first pin
    Point second; // position of the second pin
    NetIndex first_net = 0;
    NetIndex second_net = 0;
};

struct TrackEnd {
    Point p;
    std::uint64_t layer = 0;
    std::int64_t half_width = 0;
};

struct TrackSegment {
    Point p1;
    Point p2;
    std::uint64_t layer = 0;
    std::int64_t half_width = 0;
};

// Where a track end lands on a segment: its place along the segment (0 at p1, 1 at p2), its node and
// the end itself.
struct TrackSplit {
    double t = 0.0;
    std::uint64_t node = 0;
    Point at;
};

using ShapeSet = std::unordered_set<ShapeAt, ShapeAtHash>;

double distance(Point a, Point b) {
    const double dx = board::diff_f(a.x, b.x);
    const double dy = board::diff_f(a.y, b.y);
    return std::sqrt(dx * dx + dy * dy);
}

double node_distance(const RouteGraph& g, std::uint64_t a, std::uint64_t b) {
    return distance({g.nodes[a].x, g.nodes[a].y}, {g.nodes[b].x, g.nodes[b].y});
}

bool small_point(Point p) {
    return std::llabs(p.x) <= kIndexedCoordinateLimit && std::llabs(p.y) <= kIndexedCoordinateLimit;
}

// Halves taken toward zero, so that the centre never leaves the box however large it is.
Point box_centre(const BoundingBox& b) {
    return {b.min_x / 2 + b.max_x / 2, b.min_y / 2 + b.max_y / 2};
}

std::int64_t box_width(const BoundingBox& b) {
    return board::sat_sub(b.max_x, b.min_x);
}

std::int64_t box_height(const BoundingBox& b) {
    return board::sat_sub(b.max_y, b.min_y);
}

bool box_contains(const BoundingBox& b, Point p) {
    return p.x >= b.min_x && p.x <= b.max_x && p.y >= b.min_y && p.y <= b.max_y;
}

BoundingBox box_around(Point p, std::int64_t rx, std::int64_t ry) {
    return {board::sat_sub(p.x, rx), board::sat_sub(p.y, ry), board::sat_add(p.x, rx),
            board::sat_add(p.y, ry)};
}

bool is_copper_kind(const board::BoardLayer& layer) {
    return layer.kind.is_copper();
}

// Ascending positions from a grid query (which answers in descending order).
void query_ascending(const SpatialGrid& grid, const BoundingBox& rect, std::vector<std::uint64_t>& out) {
    grid.query_into(rect, out);
    std::reverse(out.begin(), out.end());
}

// The working data of one measurement.
struct Builder {
    Builder(const Design& d, const std::vector<ShapeAt>& shapes, bool use_indexes)
        : design(d), board(d.board), nets(d.net_tables), items(shapes), indexed(use_indexes) {}

    const Design& design;
    const board::Board& board;
    const NetTables& nets;
    const std::vector<ShapeAt>& items; // copper shapes of the reach, net by net
    bool indexed = true;               // false: full comparisons instead of the indexes
    ShapeSet item_set;
    RouteGraph graph;
    std::vector<TrackEnd> ends;
    std::vector<TrackSegment> segments;
    std::vector<RoutePad> pads;
    std::unordered_map<std::uint64_t, BoundingBox> pad_boxes; // by node; a later pad replaces
    SeriesDesignators designators;
    RouteNodeSet pin_holes; // nodes of pads that a through-hole pin stands in

    FeatureGeometry shape(ShapeAt r) const { return board.layers[r.first].shapes[r.second]; }

    void add_tracks_and_pads();
    void join_ends_to_pads();
    void join_t_junctions();
    void split_segments(std::map<std::uint64_t, std::vector<TrackSplit>>& splits);
    void join_stacked_pads();
    void join_series_parts(const std::vector<RouteSeriesPart>& parts);
    void join_fills();
    void join_fill_nodes(const std::vector<std::uint64_t>& touching);
    void mark_pin_holes();
};

void Builder::mark_pin_holes() {
    std::vector<Point> pins; // of through-hole pins, by x
    for (const PlacedComponent& c : design.components)
        for (const ComponentPin& pin : c.pins)
            if (pin.through_hole) pins.push_back({pin.x, pin.y});
    if (pins.empty()) return;
    std::sort(pins.begin(), pins.end(), [](Point a, Point b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    for (const RoutePad& pad : pads) {
        const BoundingBox box = shape(pad.shape).bounds();
        auto it = std::lower_bound(pins.begin(), pins.end(), box.min_x,
                                   [](Point p, std::int64_t x) { return p.x < x; });
        for (; it != pins.end() && it->x <= box.max_x; ++it)
            if (it->y >= box.min_y && it->y <= box.max_y) {
                pin_holes.insert(pad.node);
                break;
            }
    }
}

void Builder::add_tracks_and_pads() {
    for (const ShapeAt& item : items) {
        const FeatureGeometry& s = shape(item);
        if (s.kind == FeatureKind::Line || s.kind == FeatureKind::Arc) {
            for (const auto& prim : s.primitives) {
                const auto* st = std::get_if<board::Stroke>(&prim);
                if (!st) continue; // a non-round symbol's outline is no track
                const Point p1{st->x1, st->y1}, p2{st->x2, st->y2};
                const std::uint64_t a = route_node_id(graph, item.first, p1.x, p1.y);
                const std::uint64_t b = route_node_id(graph, item.first, p2.x, p2.y);
                if (a != b) graph.connect(a, b, distance(p1, p2), RouteStepKind::Track);
                ends.push_back({p1, item.first, st->half_width});
                ends.push_back({p2, item.first, st->half_width});
                segments.push_back({p1, p2, item.first, st->half_width});
            }
        } else if (s.kind == FeatureKind::Pad) {
            const BoundingBox box = s.bounds();
            if (box.is_empty()) continue; // a pad without copper has no centre to route to
            const Point c = box_centre(box);
            const std::uint64_t node = route_node_id(graph, item.first, c.x, c.y);
            pad_boxes[node] = box;
            pads.push_back({item, node, std::min(box_width(box), box_height(box)) / 2});
        }
    }
}

void Builder::join_ends_to_pads() {
    if (item_set.empty()) return;
    std::vector<std::uint64_t> found;
    for (const TrackEnd& e : ends) {
        const SpatialGrid* grid = design.spatial_grid(e.layer);
        if (!grid) continue;
        grid->query_into(box_around(e.p, e.half_width, e.half_width), found);
        for (std::uint64_t index : found) {
            const ShapeAt ref{e.layer, index};
            if (index >= board.layers[e.layer].shapes.size() || !item_set.count(ref)) continue;
            const FeatureGeometry& pad = shape(ref);
            if (pad.kind != FeatureKind::Pad || !pad.hit_test(e.p.x, e.p.y, e.half_width)) continue;
            const BoundingBox box = pad.bounds();
            if (box.is_empty()) continue;
            const Point c = box_centre(box);
            const std::uint64_t np = route_node_id(graph, e.layer, c.x, c.y);
            const std::uint64_t ne = route_node_id(graph, e.layer, e.p.x, e.p.y);
            if (np != ne) graph.connect(np, ne, distance(e.p, c), RouteStepKind::PadEntry);
        }
    }
}

// A track end lying on another track (within half the larger half-width) joins both of its ends.
void Builder::join_t_junctions() {
    // Per layer: the segments of that layer in order, and whether an index over them is exact.
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> by_layer;
    std::unordered_map<std::uint64_t, bool> indexable;
    for (std::uint64_t i = 0; i < segments.size(); ++i) {
        const TrackSegment& s = segments[i];
        by_layer[s.layer].push_back(i);
        auto [it, added] = indexable.try_emplace(s.layer, indexed);
        it->second = it->second && small_point(s.p1) && small_point(s.p2) && s.half_width >= 0 &&
                     s.half_width <= kIndexedCoordinateLimit;
    }
    for (const TrackEnd& e : ends)
        if (!small_point(e.p) || e.half_width > kIndexedCoordinateLimit) indexable[e.layer] = false;

    // A segment's box widened by half its half-width, and the end's by half its own, meet whenever
    // the end lies within half the larger half-width of the segment; 2 nm cover the rounding of the
    // projected point.
    auto reach = [](std::int64_t hw) { return std::max<std::int64_t>(0, hw) / 2 + 2; };
    std::unordered_map<std::uint64_t, SpatialGrid> grids;
    for (const auto& [layer, list] : by_layer) {
        if (!indexable[layer]) continue;
        std::vector<BoundingBox> boxes;
        boxes.reserve(list.size());
        for (std::uint64_t i : list) {
            const TrackSegment& s = segments[i];
            BoundingBox b;
            b.add_point(s.p1.x, s.p1.y);
            b.add_point(s.p2.x, s.p2.y);
            const std::int64_t r = reach(s.half_width);
            boxes.push_back({b.min_x - r, b.min_y - r, b.max_x + r, b.max_y + r});
        }
        grids.emplace(layer, SpatialGrid::from_boxes(std::move(boxes)));
    }

    std::map<std::uint64_t, std::vector<TrackSplit>> splits; // by segment
    std::vector<std::uint64_t> found;
    for (const TrackEnd& e : ends) {
        const auto layer_it = by_layer.find(e.layer);
        if (layer_it == by_layer.end()) continue;
        const std::vector<std::uint64_t>& list = layer_it->second;
        const auto grid_it = grids.find(e.layer);
        if (grid_it != grids.end()) {
            const std::int64_t r = reach(e.half_width);
            query_ascending(grid_it->second, box_around(e.p, r, r), found);
        } else {
            found.resize(list.size());
            for (std::uint64_t k = 0; k < list.size(); ++k)
                found[k] = k;
        }
        for (std::uint64_t k : found) {
            const TrackSegment& s = segments[list[k]];
            if (e.p == s.p1 || e.p == s.p2) continue;
            const double dx = board::diff_f(s.p2.x, s.p1.x);
            const double dy = board::diff_f(s.p2.y, s.p1.y);
            const double len_sq = dx * dx + dy * dy;
            Point p = s.p1;
            double t = 0.0;
            if (len_sq > 0.0) {
                t = (board::diff_f(e.p.x, s.p1.x) * dx + board::diff_f(e.p.y, s.p1.y) * dy) / len_sq;
                t = std::clamp(t, 0.0, 1.0);
                p = {board::round_i64(static_cast<double>(s.p1.x) + t * dx),
                     board::round_i64(static_cast<double>(s.p1.y) + t * dy)};
            }
            const double d = distance(e.p, p);
            if (!(d <= 0.5 * static_cast<double>(std::max(s.half_width, e.half_width)))) continue;
            if (p == s.p1 || p == s.p2) continue;
            splits[list[k]].push_back({t, route_node_id(graph, e.layer, e.p.x, e.p.y), e.p});
        }
    }
    split_segments(splits);
}

// A track whose middle other tracks land on is walked through their ends in order: its own step
// gives way to the steps between them. (Steps from each junction to both ends beside the track's own
// would offer the same copper as several routes, and price a way from one junction to the next as a
// detour through an end.)
void Builder::split_segments(std::map<std::uint64_t, std::vector<TrackSplit>>& splits) {
    std::vector<std::pair<std::uint64_t, Point>> chain;
    for (auto& [index, list] : splits) {
        const TrackSegment& s = segments[index];
        const std::uint64_t a = route_node_id(graph, s.layer, s.p1.x, s.p1.y);
        const std::uint64_t b = route_node_id(graph, s.layer, s.p2.x, s.p2.y);
        std::stable_sort(list.begin(), list.end(), [](const TrackSplit& x, const TrackSplit& y) {
            return x.t != y.t ? x.t < y.t : x.node < y.node;
        });
        chain.assign(1, {a, s.p1});
        for (const TrackSplit& split : list)
            if (split.node != a && split.node != b && split.node != chain.back().first)
                chain.push_back({split.node, split.at});
        if (chain.size() == 1) continue; // every junction fell into the cell of an end
        chain.push_back({b, s.p2});
        graph.disconnect(a, b, distance(s.p1, s.p2), RouteStepKind::Track);
        for (std::size_t i = 1; i < chain.size(); ++i)
            graph.connect(chain[i - 1].first, chain[i].first, distance(chain[i - 1].second, chain[i].second),
                          RouteStepKind::Track);
    }
}

// Pads of one place on two layers (through-hole pads, vias) join with a step of length 0.
void Builder::join_stacked_pads() {
    if (pads.size() < 2) return;
    auto node_point = [&](std::uint64_t node) { return Point{graph.nodes[node].x, graph.nodes[node].y}; };
    auto pad_net = [&](const RoutePad& p) -> std::optional<NetIndex> {
        const auto it = nets.shape_nets.find(p.shape);
        if (it == nets.shape_nets.end()) return std::nullopt;
        return it->second;
    };
    auto try_pair = [&](std::size_t i, std::size_t j) {
        const RoutePad& a = pads[i];
        const RoutePad& b = pads[j];
        if (a.shape.first == b.shape.first) return;
        const double d = node_distance(graph, a.node, b.node);
        const double limit = static_cast<double>(std::max(kViaMinDistance, std::min(a.radius, b.radius)));
        if (!(d <= limit) || pad_net(a) != pad_net(b) || a.node == b.node) return;
        graph.connect(a.node, b.node, 0.0, RouteStepKind::Via);
    };

    bool indexable = indexed;
    for (const RoutePad& p : pads)
        indexable = indexable && small_point(node_point(p.node)) && p.radius <= kIndexedCoordinateLimit;
    if (!indexable) {
        for (std::size_t i = 0; i < pads.size(); ++i)
            for (std::size_t j = i + 1; j < pads.size(); ++j)
                try_pair(i, j);
        return;
    }
    // Pad j can join pad i only within max(1,000, radius i) of it: boxes of that reach meet.
    std::vector<BoundingBox> boxes;
    boxes.reserve(pads.size());
    for (const RoutePad& p : pads) {
        const std::int64_t r = std::max(kViaMinDistance, p.radius) + 2;
        boxes.push_back(box_around(node_point(p.node), r, r));
    }
    const SpatialGrid grid = SpatialGrid::from_boxes(boxes);
    std::vector<std::uint64_t> found;
    for (std::size_t i = 0; i < pads.size(); ++i) {
        query_ascending(grid, boxes[i], found);
        for (std::uint64_t j : found)
            if (j > i) try_pair(i, j);
    }
}

void Builder::join_series_parts(const std::vector<RouteSeriesPart>& parts) {
    if (pads.empty() || pad_boxes.empty()) return;
    auto pad_node_at = [&](Point p) -> std::optional<std::uint64_t> {
        for (const RoutePad& entry : pads) {
            const auto it = pad_boxes.find(entry.node);
            if (it != pad_boxes.end() && box_contains(it->second, p)) return entry.node;
        }
        return std::nullopt;
    };
    for (const RouteSeriesPart& part : parts) {
        const auto a = pad_node_at(part.first);
        const auto b = pad_node_at(part.second);
        if (!a || !b) continue;
        if (*a != *b) graph.connect(*a, *b, node_distance(graph, *a, *b), RouteStepKind::SeriesPart);
        designators[{*a, *b}] = part.designator;
        designators[{*b, *a}] = part.designator;
    }
}

// [SECTION] Joining the nodes of one fill

// The nodes touching one fill (positions in `touching`) in clusters, joined as they are linked in the
// graph; the lowest position is a cluster's root.
class FillClusters {
public:
    FillClusters(RouteGraph& graph, const std::vector<std::uint64_t>& touching)
        : graph_(graph), touching_(touching), root_(touching.size()) {
        for (std::size_t k = 0; k < root_.size(); ++k)
            root_[k] = k;
    }
    std::size_t size() const { return touching_.size(); }
    Point point(std::size_t k) const {
        return Point{graph_.nodes[touching_[k]].x, graph_.nodes[touching_[k]].y};
    }
    std::size_t find(std::size_t k) {
        while (root_[k] != k)
            k = root_[k] = root_[root_[k]];
        return k;
    }
    // Links positions k and m in the graph, `d` apart, and joins their clusters.
    void link(std::size_t k, std::size_t m, double d) {
        graph_.connect(touching_[k], touching_[m], d, RouteStepKind::Fill);
        std::size_t a = find(k), b = find(m);
        if (a == b) return;
        if (b < a) std::swap(a, b);
        root_[b] = a;
    }

private:
    RouteGraph& graph_;
    const std::vector<std::uint64_t>& touching_;
    std::vector<std::size_t> root_;
};

// Square buckets of about two points each over the points of the clusters, searched in rings of
// buckets around a point.
class PointBuckets {
public:
    PointBuckets(const FillClusters& clusters, const BoundingBox& extent) : extent_(extent) {
        const std::size_t n = clusters.size();
        const std::int64_t width = extent.max_x - extent.min_x, height = extent.max_y - extent.min_y;
        const double area_side = std::sqrt(static_cast<double>(n) / 2.0);
        cell_ = std::max<std::int64_t>(
            1'000, board::round_i64(static_cast<double>(std::max(width, height)) / std::max(1.0, area_side)));
        constexpr std::int64_t kMaxBuckets = 1024; // per side
        cell_ = std::max({cell_, width / kMaxBuckets + 1, height / kMaxBuckets + 1});
        cols_ = width / cell_ + 1;
        rows_ = height / cell_ + 1;
        start_.assign(static_cast<std::size_t>(cols_ * rows_) + 1, 0);
        std::vector<std::uint32_t> bucket_of(n);
        for (std::size_t k = 0; k < n; ++k) {
            const Point p = clusters.point(k);
            bucket_of[k] = static_cast<std::uint32_t>((p.y - extent.min_y) / cell_ * cols_ +
                                                      (p.x - extent.min_x) / cell_);
            ++start_[bucket_of[k] + 1];
        }
        for (std::size_t c = 1; c < start_.size(); ++c)
            start_[c] += start_[c - 1];
        members_.resize(n);
        std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
        for (std::size_t k = 0; k < n; ++k) // ascending within each bucket
            members_[fill[bucket_of[k]]++] = static_cast<std::uint32_t>(k);
    }

    // Offers the positions of the rings of buckets around `p` to `offer`, ring 0 (its own bucket) first,
    // until the grid is covered or `beyond`(reach) is true, `reach` being how far every point of the
    // ring at least lies: (ring - 1) cells.
    template <class Beyond, class Offer> void rings(Point p, Beyond&& beyond, Offer&& offer) const {
        const std::int64_t cx = (p.x - extent_.min_x) / cell_, cy = (p.y - extent_.min_y) / cell_;
        auto visit = [&](std::int64_t bx, std::int64_t by) {
            if (bx < 0 || by < 0 || bx >= cols_ || by >= rows_) return;
            const std::size_t b = static_cast<std::size_t>(by * cols_ + bx);
            for (std::uint32_t i = start_[b]; i < start_[b + 1]; ++i)
                offer(std::size_t(members_[i]));
        };
        for (std::int64_t r = 0;; ++r) {
            if (beyond(static_cast<double>((r - 1) * cell_))) break;
            if (cx - r < 0 && cy - r < 0 && cx + r >= cols_ && cy + r >= rows_) break;
            if (r == 0) {
                visit(cx, cy);
                continue;
            }
            for (std::int64_t bx = cx - r; bx <= cx + r; ++bx) {
                visit(bx, cy - r);
                visit(bx, cy + r);
            }
            for (std::int64_t by = cy - r + 1; by <= cy + r - 1; ++by) {
                visit(cx - r, by);
                visit(cx + r, by);
            }
        }
    }

private:
    BoundingBox extent_;
    std::int64_t cell_ = 1, cols_ = 1, rows_ = 1;
    std::vector<std::uint32_t> start_;   // per bucket, its first place in members_; one more at the end
    std::vector<std::uint32_t> members_; // positions, bucket by bucket
};

// Nearest links alone can leave dense groups (a via field, a connector) as islands on one pour.
// Boruvka rounds join them: each cluster's shortest link to another, ties by positions, until one
// cluster is left. `search`(k, bound, offer) offers every position that may lie within bound of
// position k (bound shrinks while offering).
template <class Search> void join_clusters(FillClusters& clusters, Search&& search) {
    struct Link {
        double d = 0.0;
        std::size_t a = 0, b = 0; // positions, a < b
    };
    const auto link_before = [](const Link& x, const Link& y) {
        return x.d != y.d ? x.d < y.d : (x.a != y.a ? x.a < y.a : x.b < y.b);
    };
    constexpr double kNone = std::numeric_limits<double>::infinity();
    const std::size_t n = clusters.size();
    std::vector<Link> best(n);
    std::vector<Link> chosen;
    for (;;) {
        bool split = false;
        for (std::size_t k = 1; k < n && !split; ++k)
            split = clusters.find(k) != 0;
        if (!split) return;
        for (Link& l : best)
            l = {kNone, n, n};
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t r = clusters.find(k);
            search(k, best[r].d, [&](std::size_t m) {
                if (m == k || clusters.find(m) == r) return;
                const Link c{distance(clusters.point(k), clusters.point(m)), std::min(k, m), std::max(k, m)};
                if (link_before(c, best[r])) best[r] = c;
            });
        }
        chosen.clear();
        for (std::size_t r = 0; r < n; ++r)
            if (clusters.find(r) == r && best[r].a < n) chosen.push_back(best[r]);
        for (const Link& l : chosen)
            if (clusters.find(l.a) != clusters.find(l.b)) clusters.link(l.a, l.b, l.d);
    }
}

// Links each position to its `wanted` nearest ones, comparing with every other (points that the
// buckets cannot index).
void link_nearest_by_scan(FillClusters& clusters, std::size_t wanted) {
    const std::size_t n = clusters.size();
    // (distance, position): the order of a stable sort by distance over the touching list.
    std::vector<std::pair<double, std::size_t>> near;
    for (std::size_t k = 0; k < n; ++k) {
        near.clear();
        for (std::size_t m = 0; m < n; ++m)
            if (m != k) near.push_back({distance(clusters.point(k), clusters.point(m)), m});
        const std::size_t keep = std::min(wanted, near.size());
        std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(keep), near.end());
        for (std::size_t m = 0; m < keep; ++m)
            clusters.link(k, near[m].second, near[m].first);
    }
}

// The same through the buckets: rings are searched outwards until no unseen point can be as near as
// the wanted-th nearest so far.
void link_nearest(FillClusters& clusters, const PointBuckets& buckets, std::size_t wanted) {
    std::vector<std::pair<double, std::size_t>> near; // the best so far, ascending by (distance, position)
    for (std::size_t k = 0; k < clusters.size(); ++k) {
        const Point p = clusters.point(k);
        near.clear();
        const auto offer = [&](std::size_t m) {
            if (m == k) return;
            const std::pair<double, std::size_t> e{distance(p, clusters.point(m)), m};
            if (near.size() == wanted && !(e < near.back())) return;
            if (near.size() == wanted) near.pop_back();
            near.insert(std::upper_bound(near.begin(), near.end(), e), e);
        };
        // 1 nm covers the rounding of the distances, so that a tie with the last one kept is never
        // left unseen.
        buckets.rings(
            p, [&](double reach) { return near.size() == wanted && reach > near.back().first + 1.0; }, offer);
        for (const auto& [d, other] : near)
            clusters.link(k, other, d);
    }
}

// Joins the nodes that touch one fill: every pair for a small fill, else each node's nearest ones and
// then the shortest links between the groups those leave apart, so one fill is one connected piece.
void Builder::join_fill_nodes(const std::vector<std::uint64_t>& touching) {
    const std::size_t n = touching.size();
    if (n <= kAllPairsFillNodes) {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                graph.connect(touching[i], touching[j], node_distance(graph, touching[i], touching[j]),
                              RouteStepKind::Fill);
        return;
    }
    const std::size_t wanted = std::min(kFillNeighbours, n - 1);
    FillClusters clusters(graph, touching);
    bool indexable = indexed;
    BoundingBox extent;
    for (std::size_t k = 0; k < n; ++k) {
        const Point p = clusters.point(k);
        indexable = indexable && small_point(p);
        extent.add_point(p.x, p.y);
    }
    if (!indexable) {
        link_nearest_by_scan(clusters, wanted);
        join_clusters(clusters, [&](std::size_t, const double&, auto&& offer) {
            for (std::size_t m = 0; m < n; ++m)
                offer(m);
        });
        return;
    }
    const PointBuckets buckets(clusters, extent);
    link_nearest(clusters, buckets, wanted);
    join_clusters(clusters, [&](std::size_t k, const double& bound, auto&& offer) {
        buckets.rings(
            clusters.point(k), [&](double reach) { return reach > bound + 1.0; }, offer);
    });
}

void Builder::join_fills() {
    // Nodes of each layer in index order, with the box of their probe points.
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> layer_nodes;
    for (std::uint64_t i = 0; i < graph.nodes.size(); ++i)
        layer_nodes[graph.nodes[i].layer].push_back(i);

    auto probe_reach = [&](std::uint64_t node) -> std::pair<std::int64_t, std::int64_t> {
        const auto it = pad_boxes.find(node);
        if (it == pad_boxes.end()) return {0, 0};
        return {board::sat_add(box_width(it->second) / 2, kPadProbeMargin),
                board::sat_add(box_height(it->second) / 2, kPadProbeMargin)};
    };
    auto touches = [&](const FeatureGeometry& surface, const ShapeHitProbe* probe, const BoundingBox& box,
                       std::uint64_t node) {
        const Point p{graph.nodes[node].x, graph.nodes[node].y};
        auto hit = [&](Point q) {
            return box_contains(box, q) && (probe ? probe->hit(q.x, q.y) : surface.hit_test(q.x, q.y, 0));
        };
        if (hit(p)) return true;
        const auto [ox, oy] = probe_reach(node);
        if (ox == 0 && oy == 0) return false;
        const std::int64_t xs[3] = {board::sat_sub(p.x, ox), p.x, board::sat_add(p.x, ox)};
        const std::int64_t ys[3] = {board::sat_sub(p.y, oy), p.y, board::sat_add(p.y, oy)};
        for (std::int64_t qx : xs)
            for (std::int64_t qy : ys)
                if ((qx != p.x || qy != p.y) && hit({qx, qy})) return true;
        return false;
    };

    std::unordered_map<std::uint64_t, SpatialGrid> grids;
    std::vector<std::uint64_t> found, touching;
    for (const ShapeAt& item : items) {
        const FeatureGeometry& surface = shape(item);
        if (surface.kind != FeatureKind::Surface) continue;
        const auto nodes_it = layer_nodes.find(item.first);
        if (nodes_it == layer_nodes.end()) continue;
        const std::vector<std::uint64_t>& nodes = nodes_it->second;
        const BoundingBox box = surface.bounds();
        if (box.is_empty()) continue;
        auto grid_it = grids.find(item.first);
        if (grid_it == grids.end()) {
            std::vector<BoundingBox> boxes;
            boxes.reserve(nodes.size());
            for (std::uint64_t node : nodes) {
                const auto [ox, oy] = probe_reach(node);
                boxes.push_back(box_around({graph.nodes[node].x, graph.nodes[node].y}, ox, oy));
            }
            grid_it = grids.emplace(item.first, SpatialGrid::from_boxes(std::move(boxes))).first;
        }
        if (indexed) {
            query_ascending(grid_it->second, box, found);
        } else {
            found.resize(nodes.size());
            for (std::uint64_t k = 0; k < nodes.size(); ++k)
                found[k] = k;
        }
        touching.clear();
        std::optional<ShapeHitProbe> probe;
        if (indexed && found.size() > 8) probe.emplace(surface);
        for (std::uint64_t k : found)
            if (touches(surface, probe ? &*probe : nullptr, box, nodes[k])) touching.push_back(nodes[k]);
        join_fill_nodes(touching);
    }
}

// [SECTION] One route or two

constexpr double kSameRouteTolerance = 2'000.0; // nm: steps this short, and offsets this small, vanish

// A straight run of one route on one layer: copper (tracks, pad entries), a fill or a series part.
struct RouteRun {
    std::uint64_t layer = 0;
    std::uint8_t kind = 0; // 0 copper, 1 fill, 2 series part
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// (mx, my) lies on the straight way from a to b: within the tolerance of the line, between its ends.
bool on_the_way(double ax, double ay, double mx, double my, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, len = std::hypot(dx, dy);
    if (!(len > kSameRouteTolerance)) return false;
    const double off = std::fabs(dx * (my - ay) - dy * (mx - ax)) / len;
    const double along = (dx * (mx - ax) + dy * (my - ay)) / len;
    return off <= kSameRouteTolerance && along >= -kSameRouteTolerance && along <= len + kSameRouteTolerance;
}

// The route as straight runs: layer changes of stacked pads and very short steps left out, runs of one
// kind on one layer that continue straight on joined.
std::vector<RouteRun> route_runs(const RouteGraph& g, const std::vector<std::uint64_t>& path) {
    std::vector<RouteRun> runs;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const std::uint64_t u = path[i - 1], v = path[i];
        if (u >= g.nodes.size() || v >= g.nodes.size()) continue;
        const auto e = cheapest_edge(g, u, v);
        const RouteStepKind kind = e ? e->kind : RouteStepKind::Track;
        if (kind == RouteStepKind::Via) continue;
        const RouteNode& a = g.nodes[u];
        const RouteNode& b = g.nodes[v];
        const double x0 = double(a.x), y0 = double(a.y), x1 = double(b.x), y1 = double(b.y);
        if (std::hypot(x1 - x0, y1 - y0) <= kSameRouteTolerance) continue;
        const std::uint8_t cls = kind == RouteStepKind::Fill ? 1 : kind == RouteStepKind::SeriesPart ? 2 : 0;
        if (!runs.empty()) {
            RouteRun& r = runs.back();
            if (r.layer == a.layer && r.kind == cls && cls != 2 &&
                on_the_way(r.x0, r.y0, r.x1, r.y1, x1, y1)) {
                r.x1 = x1;
                r.y1 = y1;
                continue;
            }
        }
        runs.push_back({a.layer, cls, x0, y0, x1, y1});
    }
    return runs;
}

} // namespace

bool same_route(const RouteGraph& graph, const std::vector<std::uint64_t>& a,
                const std::vector<std::uint64_t>& b) {
    const std::vector<RouteRun> ra = route_runs(graph, a), rb = route_runs(graph, b);
    if (ra.size() != rb.size()) return false;
    constexpr double kNear = 2 * kSameRouteTolerance;
    for (std::size_t i = 0; i < ra.size(); ++i) {
        const RouteRun &x = ra[i], &y = rb[i];
        if (x.layer != y.layer || x.kind != y.kind) return false;
        if (std::hypot(x.x0 - y.x0, x.y0 - y.y0) > kNear || std::hypot(x.x1 - y.x1, x.y1 - y.y1) > kNear)
            return false;
    }
    return true;
}

ShapeHitProbe::ShapeHitProbe(const FeatureGeometry& shape) : shape_(shape) {
    for (const auto& prim : shape.primitives) {
        if (const auto* st = std::get_if<board::Stroke>(&prim)) {
            strokes_.push_back(*st);
            continue;
        }
        Bands bands;
        BoundingBox box;
        for (board::ContourView contour : std::get<board::PolygonView>(prim).contours) {
            const std::size_t n = contour.size();
            for (std::size_t i = 0; i < n; ++i) {
                const Point a = contour[i], b = contour[i + 1 == n ? 0 : i + 1];
                // Doubles hold the coordinates exactly only up to 2^53: beyond, test the shape itself.
                if (!small_point(a)) direct_ = true;
                box.add_point(a.x, a.y);
                if (a.y == b.y) continue; // a horizontal edge never changes the parity
                bands.edges.push_back({double(a.x), double(a.y), double(b.x), double(b.y)});
            }
        }
        if (direct_) return;
        if (bands.edges.empty()) continue;
        bands.min_y = box.min_y;
        const std::uint64_t span = board::abs_diff(box.max_y, box.min_y) + 1;
        const std::uint64_t edges = bands.edges.size();
        // About two edges per band, fewer bands while tall edges would register too often.
        for (std::uint64_t count = std::clamp<std::uint64_t>(edges / 2, 1, 16'384);;
             count = std::max<std::uint64_t>(1, count / 4)) {
            bands.band_height = span / count + 1;
            const std::uint64_t band_count = span / bands.band_height + 1;
            bands.offsets.assign(band_count + 1, 0);
            std::uint64_t total = 0;
            for (const Edge& e : bands.edges) {
                const std::uint64_t lo = board::abs_diff(std::int64_t(std::min(e.ay, e.by)), bands.min_y);
                const std::uint64_t hi = board::abs_diff(std::int64_t(std::max(e.ay, e.by)), bands.min_y) - 1;
                for (std::uint64_t k = lo / bands.band_height; k <= hi / bands.band_height; ++k)
                    ++bands.offsets[k + 1];
                total += hi / bands.band_height - lo / bands.band_height + 1;
            }
            if (total > 32 * edges && count > 1) continue;
            for (std::uint64_t k = 0; k < band_count; ++k)
                bands.offsets[k + 1] += bands.offsets[k];
            bands.refs.resize(total);
            std::vector<std::uint32_t> fill(bands.offsets.begin(), bands.offsets.end() - 1);
            for (std::uint32_t i = 0; i < bands.edges.size(); ++i) {
                const Edge& e = bands.edges[i];
                const std::uint64_t lo = board::abs_diff(std::int64_t(std::min(e.ay, e.by)), bands.min_y);
                const std::uint64_t hi = board::abs_diff(std::int64_t(std::max(e.ay, e.by)), bands.min_y) - 1;
                for (std::uint64_t k = lo / bands.band_height; k <= hi / bands.band_height; ++k)
                    bands.refs[fill[k]++] = i;
            }
            break;
        }
        polygons_.push_back(std::move(bands));
    }
}

bool ShapeHitProbe::hit(std::int64_t x, std::int64_t y) const {
    if (direct_) return shape_.hit_test(x, y, 0);
    const double px = double(x), py = double(y);
    for (const board::Stroke& s : strokes_) {
        // As FeatureGeometry::hit_test measures a stroke, with no tolerance.
        const double reach = double(s.half_width);
        if (reach < 0.0) continue;
        const double ax = double(s.x1), ay = double(s.y1);
        const double dx = double(s.x2) - ax, dy = double(s.y2) - ay;
        const double dd = dx * dx + dy * dy;
        double t = 0.0;
        if (dd > 0.0) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / dd, 0.0, 1.0);
        const double nx = ax + t * dx - px, ny = ay + t * dy - py;
        if (nx * nx + ny * ny <= reach * reach) return true;
    }
    for (const Bands& b : polygons_) {
        if (y < b.min_y) continue;
        const std::uint64_t band = board::abs_diff(y, b.min_y) / b.band_height;
        if (band + 1 >= b.offsets.size()) continue;
        bool inside = false;
        for (std::uint32_t r = b.offsets[band]; r < b.offsets[band + 1]; ++r) {
            const Edge& e = b.edges[b.refs[r]];
            if ((e.ay > py) != (e.by > py)) {
                const double xc = (e.bx - e.ax) * (py - e.ay) / (e.by - e.ay) + e.ax;
                if (xc > px) inside = !inside;
            }
        }
        if (inside) return true;
    }
    return false;
}

RouteGraphBuild build_route_graph(const Design& design, const std::vector<ShapeAt>& items,
                                  const std::vector<RouteSeriesPart>& parts, RouteIndexing indexing) {
    // Shapes that are not on the board take no part (net tables of another board, stale references).
    std::vector<ShapeAt> valid;
    valid.reserve(items.size());
    for (const ShapeAt& r : items)
        if (r.first < design.board.layers.size() && r.second < design.board.layers[r.first].shapes.size())
            valid.push_back(r);
    Builder b(design, valid, indexing == RouteIndexing::Indexed);
    b.item_set.reserve(valid.size());
    for (const ShapeAt& r : valid)
        b.item_set.insert(r);
    b.add_tracks_and_pads();
    b.join_ends_to_pads();
    b.join_t_junctions();
    b.join_stacked_pads();
    b.join_series_parts(parts);
    b.join_fills();
    b.mark_pin_holes();
    return {std::move(b.graph), std::move(b.pads), std::move(b.designators), std::move(b.pin_holes)};
}

std::vector<RoutePath> build_route_paths(const std::vector<std::vector<std::uint64_t>>& paths,
                                         const RouteGraph& graph, const SeriesDesignators& designators,
                                         const RouteNodeSet& pin_holes) {
    std::vector<RoutePath> out;
    out.reserve(paths.size());
    for (const auto& path : paths) {
        RoutePath r;
        for (std::uint64_t node : path)
            if (node < graph.nodes.size()) r.points.push_back(graph.nodes[node]);
        for (std::size_t i = 1; i < path.size(); ++i) {
            const auto e = cheapest_edge(graph, path[i - 1], path[i]);
            if (!e) continue;
            r.steps.push_back(static_cast<std::uint8_t>(e->kind));
            switch (e->kind) {
            case RouteStepKind::Track:
            case RouteStepKind::PadEntry:
                r.track_length += e->length;
                break;
            case RouteStepKind::Fill:
                r.fill_length += e->length;
                break;
            case RouteStepKind::Via:
                if (pin_holes.count(path[i - 1]) || pin_holes.count(path[i]))
                    ++r.pin_holes;
                else
                    ++r.vias;
                break;
            case RouteStepKind::SeriesPart:
                if (const auto it = designators.find({path[i - 1], path[i]}); it != designators.end())
                    r.series_parts.push_back(it->second);
                break;
            }
        }
        r.length = r.track_length + r.fill_length;
        out.push_back(std::move(r));
    }
    return out;
}

Result<RouteMeasurement, std::string> measure_route(const Design& design, ShapeAt first, ShapeAt second,
                                                    std::uint64_t wanted) {
    const NetTables& nets = design.net_tables;
    const board::Board& board = design.board;

    // 1. The nets of the two pads.
    const auto first_it = nets.shape_nets.find(first);
    if (first_it == nets.shape_nets.end()) return err(std::string("the first pad is on no net"));
    const auto second_it = nets.shape_nets.find(second);
    if (second_it == nets.shape_nets.end()) return err(std::string("the second pad is on no net"));
    const NetIndex net_a = first_it->second;
    const NetIndex net_b = second_it->second;

    // 2. and 3. Net names to indices (a repeated name keeps its last index) and pins per net.
    std::unordered_map<std::string_view, NetIndex> by_name;
    by_name.reserve(nets.net_names.size());
    for (std::size_t i = 0; i < nets.net_names.size(); ++i)
        by_name[nets.net_names[i]] = static_cast<NetIndex>(i);
    std::vector<std::uint64_t> pin_counts(nets.net_names.size(), 0);
    for (const PlacedComponent& c : design.components)
        for (const ComponentPin& pin : c.pins)
            if (pin.net)
                if (const auto it = by_name.find(*pin.net); it != by_name.end()) ++pin_counts[it->second];
    auto is_supply = [&](NetIndex net) {
        const std::string_view name =
            net < nets.net_names.size() ? std::string_view(nets.net_names[net]) : "";
        return is_supply_net(name, net < pin_counts.size() ? pin_counts[net] : 0);
    };

    // 4. Two-pin parts joining two different nets.
    std::vector<SeriesCandidate> candidates;
    for (const PlacedComponent& c : design.components) {
        if (c.pins.size() != 2 || !c.pins[0].net || !c.pins[1].net) continue;
        const auto n1 = by_name.find(*c.pins[0].net);
        const auto n2 = by_name.find(*c.pins[1].net);
        if (n1 == by_name.end() || n2 == by_name.end() || n1->second == n2->second) continue;
        candidates.push_back(
            {&c.designator, {c.pins[0].x, c.pins[0].y}, {c.pins[1].x, c.pins[1].y}, n1->second, n2->second});
    }

    // 5. The reach grows from both pads' nets at once, one series part further per step.
    std::vector<NetIndex> reach{net_a};
    if (net_b != net_a) reach.push_back(net_b);
    std::unordered_set<NetIndex> in_reach(reach.begin(), reach.end());
    std::unordered_set<NetIndex> frontier = in_reach;
    for (std::uint64_t step = 0; step < kMaxReachSteps; ++step) {
        std::vector<NetIndex> added;
        std::unordered_set<NetIndex> added_set;
        for (const SeriesCandidate& c : candidates) {
            for (const auto& [near, far] :
                 {std::pair{c.first_net, c.second_net}, std::pair{c.second_net, c.first_net}}) {
                if (!frontier.count(near) || is_supply(near) || is_supply(far)) continue;
                if (in_reach.count(far) || added_set.count(far)) continue;
                added.push_back(far);
                added_set.insert(far);
            }
        }
        if (added.empty()) break;
        reach.insert(reach.end(), added.begin(), added.end());
        in_reach.insert(added.begin(), added.end());
        frontier = std::move(added_set);
    }

    // 6. The series parts inside the reach.
    std::vector<RouteSeriesPart> parts;
    for (const SeriesCandidate& c : candidates)
        if (in_reach.count(c.first_net) && in_reach.count(c.second_net) && !is_supply(c.first_net) &&
            !is_supply(c.second_net))
            parts.push_back({*c.designator, c.first, c.second});

    // 7. The copper shapes of the reach.
    std::vector<ShapeAt> items;
    for (NetIndex net : reach) {
        if (net >= nets.net_shapes.size()) return err(std::string("unknown net"));
        for (const ShapeAt& r : nets.net_shapes[net])
            if (r.first < board.layers.size() && is_copper_kind(board.layers[r.first])) items.push_back(r);
    }

    // 8. The graph.
    RouteGraphBuild b = build_route_graph(design, items, parts);

    // 9. The nodes of the two pads.
    auto pad_node = [&](ShapeAt pad) -> std::optional<std::uint64_t> {
        for (const RoutePad& p : b.pads)
            if (p.shape == pad) return p.node;
        return std::nullopt;
    };
    const auto from = pad_node(first);
    if (!from) return err(std::string("the first pad is not a pad of the net"));
    const auto to = pad_node(second);
    if (!to) return err(std::string("the second pad is not a pad of the net"));
    if (*from == *to) return err(std::string("pick two different pads"));

    // 10. to 12. The routes.
    auto route = route_shortest_path(b.graph, *from, *to, {}, {});
    if (!route) {
        if (net_a == net_b) return err(std::string("no copper connects the two pads"));
        auto name = [&](NetIndex n) {
            return n < nets.net_names.size() ? std::string_view(nets.net_names[n]) : std::string_view();
        };
        return err(fmt::format("no copper or series part (resistor, ferrite, capacitor) connects {} and {}",
                               name(net_a), name(net_b)));
    }
    const auto paths = route_alternatives(
        b.graph, *from, *to, wanted, std::move(route->path),
        [&](const std::vector<std::uint64_t>& x, const std::vector<std::uint64_t>& y) {
            return same_route(b.graph, x, y);
        },
        std::max<std::uint64_t>(wanted, 1) * kRoutePathsPerRoute);
    return build_route_paths(paths, b.graph, b.designators, b.pin_holes);
}

std::optional<ShapeAt> Design::copper_pad_at(const std::vector<std::uint64_t>& layers, std::int64_t x,
                                             std::int64_t y, std::int64_t tolerance) const {
    if (net_tables.shape_nets.empty()) return std::nullopt;
    for (std::uint64_t layer : layers) {
        if (layer >= board.layers.size() || !is_copper_kind(board.layers[layer])) continue;
        const auto pad = pad_at(layer, x, y, tolerance);
        if (!pad) continue;
        const ShapeAt ref{layer, *pad};
        if (net_tables.shape_nets.count(ref)) return ref;
    }
    return std::nullopt;
}

} // namespace tarvek::design
