#include "engine/earcut.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

// Index
// [SECTION] Points, nodes and exact predicates
// [SECTION] Uniform grid over the polygon's box
// [SECTION] Rings and the edge check
// [SECTION] Nesting and orientation
// [SECTION] Points visited more than once
// [SECTION] Bridging holes
// [SECTION] Ear clipping

namespace tarvek::engine {
namespace {

using Int128 = __int128;

// [SECTION] Points, nodes and exact predicates

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Local coordinates stay below this: a cross product of two differences fits in 62 bits.
constexpr std::int64_t kMaxExtent = std::int64_t{1} << 30;

// One visit of a ring at a point. Bridges add copies of their two end points.
struct Node {
    std::int32_t x = 0, y = 0;     // local frame, 0 .. kMaxExtent
    std::uint32_t prev = kNone;    // ring order (counter-clockwise around filled area once oriented)
    std::uint32_t next = kNone;    //
    std::uint32_t twin = kNone;    // next node at the same point, circular; itself when alone
    std::uint32_t src = 0;         // index of the input point
    std::uint32_t ring = 0;        // ring it was read in
    std::uint32_t blocker = kNone; // a node found inside this node's ear triangle (is_ear)
    std::uint32_t blocked_prev = kNone, blocked_next = kNone; // neighbours at that time
    bool removed = false;                                     // clipped or dropped
};

struct Vec {
    std::int64_t x, y;
};

std::int64_t cross(Vec u, Vec v) {
    return u.x * v.y - u.y * v.x;
}
std::int64_t dot(Vec u, Vec v) {
    return u.x * v.x + u.y * v.y;
}
Vec sub(const Node& a, const Node& b) {
    return Vec{std::int64_t{a.x} - b.x, std::int64_t{a.y} - b.y};
}
// Twice the signed area of a, b, c: positive when counter-clockwise.
std::int64_t orient(const Node& a, const Node& b, const Node& c) {
    return cross(sub(b, a), sub(c, a));
}
bool same_point(const Node& a, const Node& b) {
    return a.x == b.x && a.y == b.y;
}
int sgn(std::int64_t v) {
    return (v > 0) - (v < 0);
}

// Where v lies going counter-clockwise from u: 0 along u, 1 within (0, pi), 2 opposite, 3 beyond.
int half_turn(Vec u, Vec v) {
    const std::int64_t c = cross(u, v);
    if (c == 0) return dot(u, v) > 0 ? 0 : 2;
    return c > 0 ? 1 : 3;
}
// Is the counter-clockwise angle from u to v smaller than from u to w?
bool angle_less(Vec u, Vec v, Vec w) {
    const int hv = half_turn(u, v), hw = half_turn(u, w);
    if (hv != hw) return hv < hw;
    if (hv == 0 || hv == 2) return false;
    return cross(v, w) > 0;
}
// Is d strictly inside the sector swept counter-clockwise from `from` to `to`? Empty when the two
// point the same way.
bool in_sector(Vec d, Vec from, Vec to) {
    if (half_turn(from, d) == 0) return false;
    return angle_less(from, d, to);
}

// A point of the horizontal line y = const with x = num / den (den > 0).
struct RayHit {
    Int128 num = 0;
    Int128 den = 1;
    std::uint32_t a = kNone; // vertex node, or edge start
    std::uint32_t b = kNone; // edge end; kNone for a vertex
    bool found() const { return a != kNone; }
};
bool further_right(const RayHit& h, const RayHit& best) {
    return !best.found() || h.num * best.den > best.num * h.den;
}

// [SECTION] Uniform grid over the polygon's box

// Cells of about one point each; a cell is (row, column), row-major.
struct Grid {
    std::int64_t cw = 1, ch = 1; // cell size
    std::uint32_t nx = 1, ny = 1;

    void size_for(std::int64_t w, std::int64_t h, std::size_t points) {
        const double cells = std::max<double>(1.0, static_cast<double>(points));
        double fx = std::sqrt(cells * static_cast<double>(w) / static_cast<double>(h));
        fx = std::clamp(std::round(fx), 1.0, cells);
        nx = static_cast<std::uint32_t>(std::min(fx, 65536.0));
        ny = static_cast<std::uint32_t>(std::clamp(std::round(cells / nx), 1.0, 65536.0));
        cw = w / nx + 1;
        ch = h / ny + 1;
    }
    std::size_t cells() const { return std::size_t{nx} * ny; }
    // Coordinates and cell sizes are below 2^31 here: 32-bit division is exact and much cheaper.
    std::uint32_t col(std::int64_t x) const { return std::uint32_t(x) / std::uint32_t(cw); }
    std::uint32_t row(std::int64_t y) const { return std::uint32_t(y) / std::uint32_t(ch); }

    // Every cell the segment a-b may touch (a few more for long slanted edges).
    template <class F> void for_segment(const Node& a, const Node& b, F&& f) const {
        const std::int64_t y_lo = std::min(a.y, b.y), y_hi = std::max(a.y, b.y);
        const std::uint32_t r0 = row(y_lo), r1 = row(y_hi);
        const std::uint32_t c0 = col(std::min(a.x, b.x)), c1 = col(std::max(a.x, b.x));
        if (r0 == r1 || c0 == c1) {
            for (std::uint32_t r = r0; r <= r1; ++r)
                for (std::uint32_t c = c0; c <= c1; ++c)
                    f(std::size_t{r} * nx + c);
            return;
        }
        const double slope = double(b.x - a.x) / double(b.y - a.y);
        for (std::uint32_t r = r0; r <= r1; ++r) {
            const double ya = std::max<double>(double(r) * double(ch), double(y_lo));
            const double yb = std::min<double>(double(r + 1) * double(ch), double(y_hi));
            const double xa = a.x + (ya - a.y) * slope, xb = a.x + (yb - a.y) * slope;
            const double lo = std::min(xa, xb) - 1.0, hi = std::max(xa, xb) + 1.0;
            const auto clamp_col = [&](double x) {
                const double c = std::floor(x / double(cw));
                return static_cast<std::uint32_t>(std::clamp(c, double(c0), double(c1)));
            };
            for (std::uint32_t c = clamp_col(lo), e = clamp_col(hi); c <= e; ++c)
                f(std::size_t{r} * nx + c);
        }
    }
};

// Items listed per cell (counting sort into one array).
struct CellLists {
    std::vector<std::uint32_t> start; // cell c holds items[start[c], start[c + 1])
    std::vector<std::uint32_t> items;

    // `place(i, f)` calls f(cell) for every cell of item i.
    template <class Place> void build(std::size_t cells, std::size_t count, Place&& place) {
        start.assign(cells + 1, 0);
        for (std::size_t i = 0; i < count; ++i)
            place(i, [&](std::size_t c) { ++start[c + 1]; });
        for (std::size_t c = 0; c < cells; ++c)
            start[c + 1] += start[c];
        items.resize(start[cells]);
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < count; ++i)
            place(i, [&](std::size_t c) { items[fill[c]++] = static_cast<std::uint32_t>(i); });
    }
};

struct Ring {
    std::uint32_t first = 0;      // a node of the ring
    std::uint32_t leftmost = 0;   // lowest x, then lowest y
    Int128 area2 = 0;             // twice the signed area, as read
    std::uint32_t depth = 0;      // rings around it
    std::uint32_t parent = kNone; // the island a hole belongs to
    std::uint32_t merged = kNone; // the island ring it was bridged into
};

class EarClipper {
public:
    bool run(std::span<const board::Point> points, std::span<const std::uint32_t> ring_sizes,
             RingTriangles& out);

private:
    bool read_rings(std::span<const board::Point> points, std::span<const std::uint32_t> ring_sizes);
    bool edges_do_not_cross();
    void link_same_points();
    bool nest_and_orient();
    bool sectors_disjoint() const;
    bool bridge_holes();
    bool clip(std::uint32_t start, RingTriangles& out);

    RayHit ray_left(const Node& p, bool with_bridges) const;
    std::uint32_t node_facing(std::uint32_t at, Vec towards, std::uint32_t ring) const;
    std::uint32_t island_of(std::uint32_t ring) const;
    bool is_ear(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    std::uint32_t drop_degenerate(std::uint32_t start);
    void remove(std::uint32_t i);
    void emit(std::uint32_t i, RingTriangles& out);

    std::vector<Node> n_;
    std::vector<Ring> rings_;
    std::vector<std::uint32_t> edge_end_; // original ring successor of each read node
    std::size_t read_nodes_ = 0;          // nodes read; bridge copies come after them
    board::Point min_{0, 0};              // local origin in the input frame
    Grid grid_;
    CellLists edges_;                        // read edges (by start node) per cell
    CellLists points_;                       // read nodes per cell
    std::vector<std::uint32_t> shared_;      // one node of each point visited more than once
    std::vector<std::uint32_t> bridge_head_; // per cell: first bridge entry
    struct BridgeEntry {
        std::uint32_t a, b, next;
    };
    std::vector<BridgeEntry> bridges_;
    std::vector<std::uint32_t> vertex_of_; // input point -> output vertex
    std::vector<std::uint32_t> order_;     // rings by leftmost point
    // The nodes still in the rings by cell, with their points, for the ear tests: a clipped node leaves
    // its cell at once, so a test looks only at live nodes and reads no node records.
    struct LivePoint {
        std::int32_t x, y;
        std::uint32_t node;
    };
    std::vector<LivePoint> live_;           // cell c: live_[points_.start[c], + live_count_[c])
    std::vector<std::uint32_t> live_count_; // live nodes per cell
    std::vector<std::uint32_t> live_at_;    // node -> its place in live_
    bool cell_indexed_ = false;             // live_ lists every node (ear tests by cell)
    mutable std::size_t work_ = 0; // budgeted steps: pairs, cells and nodes looked at, clipping steps
    std::size_t budget_ = 0;
};

// [SECTION] Rings and the edge check

bool EarClipper::read_rings(std::span<const board::Point> points, std::span<const std::uint32_t> ring_sizes) {
    if (points.empty()) return true;
    std::int64_t min_x = points[0].x, min_y = points[0].y, max_x = min_x, max_y = min_y;
    for (const board::Point& p : points) {
        min_x = std::min(min_x, p.x);
        max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y);
        max_y = std::max(max_y, p.y);
    }
    if (max_x - min_x >= kMaxExtent || max_y - min_y >= kMaxExtent) return false;
    min_ = board::Point{min_x, min_y};
    n_.reserve(points.size() + points.size() / 8 + 16);
    std::size_t at = 0;
    for (std::uint32_t size : ring_sizes) {
        const std::size_t begin = n_.size();
        const auto ring = static_cast<std::uint32_t>(rings_.size());
        for (std::size_t i = at; i < at + size; ++i) {
            Node node;
            node.x = static_cast<std::int32_t>(points[i].x - min_x);
            node.y = static_cast<std::int32_t>(points[i].y - min_y);
            node.src = static_cast<std::uint32_t>(i);
            node.ring = ring;
            if (n_.size() > begin && same_point(n_.back(), node)) continue;
            n_.push_back(node);
        }
        at += size;
        while (n_.size() > begin + 1 && same_point(n_.back(), n_[begin]))
            n_.pop_back();
        const std::size_t count = n_.size() - begin;
        if (count < 3) {
            n_.resize(begin);
            continue;
        }
        Ring r;
        r.first = static_cast<std::uint32_t>(begin);
        r.leftmost = r.first;
        for (std::size_t k = 0; k < count; ++k) {
            const auto i = static_cast<std::uint32_t>(begin + k);
            Node& node = n_[i];
            node.prev = static_cast<std::uint32_t>(begin + (k + count - 1) % count);
            node.next = static_cast<std::uint32_t>(begin + (k + 1) % count);
            node.twin = i;
            const Node& l = n_[r.leftmost];
            if (node.x < l.x || (node.x == l.x && node.y < l.y)) r.leftmost = i;
        }
        for (std::size_t k = 0; k < count; ++k) {
            const Node& a = n_[begin + k];
            const Node& b = n_[a.next];
            r.area2 += Int128(a.x) * b.y - Int128(a.y) * b.x;
        }
        // Zero area: nothing to fill, or lobes that cancel; the general path decides.
        if (r.area2 == 0) return false;
        rings_.push_back(r);
    }
    read_nodes_ = n_.size();
    edge_end_.resize(read_nodes_);
    for (std::size_t i = 0; i < read_nodes_; ++i)
        edge_end_[i] = n_[i].next;
    return true;
}

bool on_segment_box(const Node& a, const Node& b, const Node& p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// May edges a-b and c-d stand in one outline that does not cross itself? They may share end points,
// or run over each other exactly backwards (a slit); nothing else may meet.
bool edges_compatible(const Node& a, const Node& b, const Node& c, const Node& d) {
    if (std::max(a.x, b.x) < std::min(c.x, d.x) || std::max(c.x, d.x) < std::min(a.x, b.x) ||
        std::max(a.y, b.y) < std::min(c.y, d.y) || std::max(c.y, d.y) < std::min(a.y, b.y))
        return true;
    const int d1 = sgn(orient(c, d, a)), d2 = sgn(orient(c, d, b));
    const int d3 = sgn(orient(a, b, c)), d4 = sgn(orient(a, b, d));
    if (d1 == 0 && d2 == 0) {
        // On one line: compare along the longer axis of a-b.
        const bool along_x = std::abs(std::int64_t{b.x} - a.x) >= std::abs(std::int64_t{b.y} - a.y);
        auto at = [&](const Node& p) { return along_x ? p.x : p.y; };
        const std::int64_t lo = std::max(std::min(at(a), at(b)), std::min(at(c), at(d)));
        const std::int64_t hi = std::min(std::max(at(a), at(b)), std::max(at(c), at(d)));
        if (lo >= hi) return true; // apart, or touching at an end of both
        return same_point(a, d) && same_point(b, c);
    }
    if (d1 * d2 < 0 && d3 * d4 < 0) return false;
    auto inner_touch = [](const Node& s, const Node& t, const Node& p) {
        return on_segment_box(s, t, p) && !same_point(p, s) && !same_point(p, t);
    };
    if (d1 == 0 && inner_touch(c, d, a)) return false;
    if (d2 == 0 && inner_touch(c, d, b)) return false;
    if (d3 == 0 && inner_touch(a, b, c)) return false;
    if (d4 == 0 && inner_touch(a, b, d)) return false;
    return true;
}

bool EarClipper::edges_do_not_cross() {
    edges_.build(grid_.cells(), read_nodes_,
                 [&](std::size_t i, auto&& f) { grid_.for_segment(n_[i], n_[edge_end_[i]], f); });
    const std::size_t cells = grid_.cells();
    // Edges whose x ranges do not meet never cross: a cell's edges in order of their left ends are
    // checked against the following ones while those begin before they end (a traced circle gives
    // each edge a neighbour or two instead of every other edge of the cell).
    struct Span {
        std::int32_t lo, hi;
        std::uint32_t edge;
    };
    std::vector<Span> spans;
    for (std::size_t c = 0; c < cells; ++c) {
        const std::uint32_t s = edges_.start[c], e = edges_.start[c + 1];
        if (e - s < 2) continue;
        spans.clear();
        for (std::uint32_t i = s; i < e; ++i) {
            const std::uint32_t p = edges_.items[i];
            const Node& a = n_[p];
            const Node& b = n_[edge_end_[p]];
            spans.push_back(Span{std::min(a.x, b.x), std::max(a.x, b.x), p});
        }
        std::sort(spans.begin(), spans.end(), [](const Span& u, const Span& v) { return u.lo < v.lo; });
        work_ += spans.size();
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const std::uint32_t p = spans[i].edge;
            const Node& a = n_[p];
            const Node& b = n_[edge_end_[p]];
            for (std::size_t j = i + 1; j < spans.size() && spans[j].lo <= spans[i].hi; ++j) {
                ++work_;
                const std::uint32_t q = spans[j].edge;
                if (!edges_compatible(a, b, n_[q], n_[edge_end_[q]])) return false;
            }
            if (work_ > budget_) return false;
        }
    }
    return true;
}

// [SECTION] Points visited more than once

void EarClipper::link_same_points() {
    points_.build(grid_.cells(), read_nodes_, [&](std::size_t i, auto&& f) {
        f(std::size_t{grid_.row(n_[i].y)} * grid_.nx + grid_.col(n_[i].x));
    });
    const std::size_t cells = grid_.cells();
    std::vector<std::uint32_t> sorted;
    for (std::size_t c = 0; c < cells; ++c) {
        const auto first = points_.items.begin() + points_.start[c];
        const auto last = points_.items.begin() + points_.start[c + 1];
        if (last - first < 2) continue;
        sorted.assign(first, last);
        std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) {
            return n_[a].x != n_[b].x ? n_[a].x < n_[b].x : (n_[a].y != n_[b].y ? n_[a].y < n_[b].y : a < b);
        });
        for (std::size_t i = 0; i < sorted.size();) {
            std::size_t j = i + 1;
            while (j < sorted.size() && same_point(n_[sorted[i]], n_[sorted[j]]))
                ++j;
            if (j - i > 1) {
                for (std::size_t k = i; k < j; ++k)
                    n_[sorted[k]].twin = sorted[k + 1 < j ? k + 1 : i];
                shared_.push_back(sorted[i]);
            }
            i = j;
        }
    }
}

// Around a point visited several times, the filled sector of each visit (counter-clockwise from the
// outgoing edge to the incoming one) must not overlap another's: otherwise the outline crosses
// itself there, or a ring runs the wrong way.
bool EarClipper::sectors_disjoint() const {
    struct Visit {
        Vec out, in;
    };
    std::vector<Visit> visits;
    for (std::uint32_t first : shared_) {
        visits.clear();
        std::uint32_t i = first;
        do {
            const Node& v = n_[i];
            const Visit visit{sub(n_[v.next], v), sub(n_[v.prev], v)};
            if (half_turn(visit.out, visit.in) == 0) return false; // a spike: its sector is unknown
            visits.push_back(visit);
            i = v.twin;
        } while (i != first);
        const Vec ref = visits[0].out;
        std::sort(visits.begin(), visits.end(),
                  [&](const Visit& a, const Visit& b) { return angle_less(ref, a.out, b.out); });
        for (std::size_t k = 0; k < visits.size(); ++k) {
            const Visit& a = visits[k];
            const Visit& b = visits[(k + 1) % visits.size()];
            if (half_turn(a.out, b.out) == 0) return false; // one edge taken twice the same way
            if (angle_less(a.out, b.out, a.in)) return false;
        }
    }
    return true;
}

// [SECTION] Nesting and orientation

// The nearest edge or vertex hit by the ray from p towards -x (read edges, and bridges if asked).
RayHit EarClipper::ray_left(const Node& p, bool with_bridges) const {
    RayHit best;
    const std::size_t r = grid_.row(p.y);
    auto consider_vertex = [&](std::uint32_t v) {
        const Node& q = n_[v];
        if (q.y != p.y || q.x >= p.x) return;
        RayHit h;
        h.num = q.x;
        h.a = v;
        if (further_right(h, best)) best = h;
    };
    auto consider = [&](std::uint32_t ia, std::uint32_t ib) {
        const Node& a = n_[ia];
        const Node& b = n_[ib];
        consider_vertex(ia);
        consider_vertex(ib);
        if (!((a.y < p.y && b.y > p.y) || (a.y > p.y && b.y < p.y))) return;
        RayHit h;
        h.den = Int128(b.y) - a.y;
        h.num = Int128(a.x) * h.den + (Int128(p.y) - a.y) * (Int128(b.x) - a.x);
        if (h.den < 0) {
            h.den = -h.den;
            h.num = -h.num;
        }
        if (h.num >= Int128(p.x) * h.den) return;
        h.a = ia;
        h.b = ib;
        if (further_right(h, best)) best = h;
    };
    for (std::int64_t c = grid_.col(p.x); c >= 0; --c) {
        const std::size_t cell = r * grid_.nx + static_cast<std::size_t>(c);
        work_ += 1 + edges_.start[cell + 1] - edges_.start[cell];
        for (std::uint32_t k = edges_.start[cell]; k < edges_.start[cell + 1]; ++k)
            consider(edges_.items[k], edge_end_[edges_.items[k]]);
        if (with_bridges && !bridge_head_.empty())
            for (std::uint32_t k = bridge_head_[cell]; k != kNone; k = bridges_[k].next)
                consider(bridges_[k].a, bridges_[k].b);
        if (best.found() && best.num >= Int128(c) * grid_.cw * best.den) break;
    }
    return best;
}

bool EarClipper::nest_and_orient() {
    std::vector<std::uint32_t> order(rings_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto left_less = [&](std::uint32_t a, std::uint32_t b) {
        const Node& p = n_[rings_[a].leftmost];
        const Node& q = n_[rings_[b].leftmost];
        return p.x != q.x ? p.x < q.x : p.y < q.y;
    };
    std::sort(order.begin(), order.end(), left_less);
    if (rings_.size() > 1) {
        for (std::uint32_t ri : order) {
            Ring& ring = rings_[ri];
            const std::uint32_t p = ring.leftmost;
            for (std::uint32_t t = n_[p].twin; t != p; t = n_[t].twin)
                if (n_[t].ring != ri) return false; // rings touching at a leftmost point
            const RayHit hit = ray_left(n_[p], false);
            if (work_ > budget_) return false;
            if (!hit.found()) continue; // outside every ring
            bool inside = false;
            std::uint32_t other = n_[hit.a].ring;
            const bool ccw = rings_[other].area2 > 0;
            if (hit.b == kNone) {
                const Node& v = n_[hit.a];
                if (v.twin != hit.a) return false; // several visits there: not decided here
                const Vec east{1, 0};
                const Vec out = sub(n_[v.next], v), in = sub(n_[v.prev], v);
                if (half_turn(east, out) == 0 || half_turn(east, in) == 0) return false;
                inside = ccw ? in_sector(east, out, in) : in_sector(east, in, out);
            } else {
                const std::int64_t side = orient(n_[hit.a], n_[hit.b], n_[p]);
                inside = (side > 0) == ccw;
            }
            const Ring& o = rings_[other];
            ring.depth = inside ? o.depth + 1 : o.depth;
            ring.parent = inside ? other : o.parent;
        }
    }
    for (Ring& ring : rings_) {
        const bool want_ccw = ring.depth % 2 == 0;
        if ((ring.area2 > 0) == want_ccw) continue;
        ring.area2 = -ring.area2;
        std::uint32_t i = ring.first;
        do {
            Node& node = n_[i];
            std::swap(node.prev, node.next);
            i = node.prev; // the old next
        } while (i != ring.first);
    }
    order_ = std::move(order);
    return true;
}

// [SECTION] Bridging holes

std::uint32_t EarClipper::island_of(std::uint32_t ring) const {
    while (rings_[ring].merged != kNone)
        ring = rings_[ring].merged;
    return ring;
}

// The node at the point of `at` whose filled sector holds the direction `towards`, among the nodes
// of island `ring` (after merging); kNone when there is not exactly one.
std::uint32_t EarClipper::node_facing(std::uint32_t at, Vec towards, std::uint32_t ring) const {
    std::uint32_t found = kNone;
    std::uint32_t i = at;
    do {
        const Node& v = n_[i];
        if (island_of(v.ring) == ring && in_sector(towards, sub(n_[v.next], v), sub(n_[v.prev], v))) {
            if (found != kNone) return kNone;
            found = i;
        }
        i = v.twin;
    } while (i != at);
    return found;
}

bool EarClipper::bridge_holes() {
    bool any = false;
    for (const Ring& r : rings_)
        any = any || r.depth % 2 == 1;
    if (!any) return true;
    bridge_head_.assign(grid_.cells(), kNone);
    for (std::uint32_t hi : order_) {
        Ring& hole = rings_[hi];
        if (hole.depth % 2 == 0) continue;
        const std::uint32_t island = island_of(hole.parent);
        const Node& p = n_[hole.leftmost];
        const RayHit hit = ray_left(p, true);
        if (!hit.found() || work_ > budget_) return false;
        std::uint32_t m = hit.a; // a node at the bridge's far end
        if (hit.b != kNone) {
            // The hit lies inside edge a-b: start from its end left of p, then take the point in
            // the triangle (p, hit, end) seen at the smallest angle from the ray (nearest on ties):
            // nothing lies between it and p.
            const Node& a = n_[hit.a];
            const Node& b = n_[hit.b];
            if (b.x < p.x && (a.x >= p.x || b.x > a.x)) m = hit.b;
            const Node& e = n_[m];
            const int ray_side = sgn(std::int64_t{e.y} - p.y);
            const int edge_side = sgn(orient(a, b, p));
            const int mp_side = sgn(std::int64_t{p.y} - e.y);
            const auto hit_x = static_cast<std::int64_t>(hit.num / hit.den);
            const std::int64_t x0 = std::min<std::int64_t>(e.x, hit_x), x1 = p.x;
            const std::int64_t y0 = std::min(e.y, p.y), y1 = std::max(e.y, p.y);
            std::int64_t best_dx = std::int64_t{p.x} - e.x, best_dy = std::abs(std::int64_t{e.y} - p.y);
            for (std::uint32_t row = grid_.row(y0); row <= grid_.row(y1); ++row) {
                for (std::uint32_t col = grid_.col(x0); col <= grid_.col(x1); ++col) {
                    const std::size_t cell = std::size_t{row} * grid_.nx + col;
                    work_ += 1 + points_.start[cell + 1] - points_.start[cell];
                    for (std::uint32_t k = points_.start[cell]; k < points_.start[cell + 1]; ++k) {
                        const std::uint32_t qi = points_.items[k];
                        const Node& q = n_[qi];
                        if (q.x >= p.x || same_point(q, e)) continue;
                        const int qs = sgn(std::int64_t{q.y} - p.y);
                        if (qs != 0 && qs != ray_side) continue;
                        if (sgn(orient(a, b, q)) * edge_side < 0) continue;
                        if (sgn(orient(e, p, q)) * mp_side < 0) continue;
                        const std::int64_t dx = std::int64_t{p.x} - q.x,
                                           dy = std::abs(std::int64_t{q.y} - p.y);
                        const std::int64_t l = dy * best_dx, rr = best_dy * dx;
                        if (l < rr || (l == rr && dx < best_dx)) {
                            best_dx = dx;
                            best_dy = dy;
                            m = qi;
                        }
                    }
                }
            }
            if (work_ > budget_) return false;
        }
        const std::uint32_t a = node_facing(m, sub(p, n_[m]), island);
        const std::uint32_t b = node_facing(hole.leftmost, sub(n_[m], p), hi);
        if (a == kNone || b == kNone) return false;

        // a -> b ... (around the hole) ... b2 -> a2 -> old successor of a.
        const auto a2 = static_cast<std::uint32_t>(n_.size());
        const std::uint32_t b2 = a2 + 1;
        n_.push_back(n_[a]);
        n_.push_back(n_[b]);
        const std::uint32_t an = n_[a].next, bp = n_[b].prev;
        n_[a].next = b;
        n_[b].prev = a;
        n_[a2].next = an;
        n_[an].prev = a2;
        n_[b2].next = a2;
        n_[a2].prev = b2;
        n_[bp].next = b2;
        n_[b2].prev = bp;
        n_[a2].twin = n_[a].twin;
        n_[a].twin = a2;
        n_[b2].twin = n_[b].twin;
        n_[b].twin = b2;
        hole.merged = island;

        grid_.for_segment(n_[a], n_[b], [&](std::size_t cell) {
            bridges_.push_back(BridgeEntry{a, b, bridge_head_[cell]});
            bridge_head_[cell] = static_cast<std::uint32_t>(bridges_.size() - 1);
        });
    }
    return true;
}

// [SECTION] Ear clipping

// An ear: convex at b, and no other node inside or on the triangle except at its three corners.
// Outlines that do not cross keep that sufficient for the triangle to lie in the filled area.
bool EarClipper::is_ear(std::uint32_t ia, std::uint32_t ib, std::uint32_t ic) {
    const Node& a = n_[ia];
    const Node& b = n_[ib];
    const Node& c = n_[ic];
    if (orient(a, b, c) <= 0) return false;
    // Still blocked by the same live node while the triangle is the same: no need to look again.
    Node& tip = n_[ib];
    if (tip.blocker != kNone && tip.blocked_prev == ia && tip.blocked_next == ic && !n_[tip.blocker].removed)
        return false;
    const std::int32_t x0 = std::min({a.x, b.x, c.x}), x1 = std::max({a.x, b.x, c.x});
    const std::int32_t y0 = std::min({a.y, b.y, c.y}), y1 = std::max({a.y, b.y, c.y});
    // In or on the triangle, and not at one of its corners. Exact: coordinates below 2^30.
    const std::int64_t abx = std::int64_t{b.x} - a.x, aby = std::int64_t{b.y} - a.y;
    const std::int64_t bcx = std::int64_t{c.x} - b.x, bcy = std::int64_t{c.y} - b.y;
    const std::int64_t cax = std::int64_t{a.x} - c.x, cay = std::int64_t{a.y} - c.y;
    auto inside = [&](std::int32_t x, std::int32_t y) {
        if ((x == a.x && y == a.y) || (x == b.x && y == b.y) || (x == c.x && y == c.y)) return false;
        return abx * (std::int64_t{y} - a.y) - aby * (std::int64_t{x} - a.x) >= 0 &&
               bcx * (std::int64_t{y} - b.y) - bcy * (std::int64_t{x} - b.x) >= 0 &&
               cax * (std::int64_t{y} - c.y) - cay * (std::int64_t{x} - c.x) >= 0;
    };
    auto blocks = [&](std::uint32_t iq) {
        const Node& q = n_[iq];
        if (q.x < x0 || q.x > x1 || q.y < y0 || q.y > y1) return false;
        if (iq == ia || iq == ib || iq == ic) return false;
        if (inside(q.x, q.y)) {
            tip.blocker = iq;
            tip.blocked_prev = ia;
            tip.blocked_next = ic;
            return true;
        }
        return false;
    };
    if (!cell_indexed_) {
        for (std::uint32_t q = c.next; q != ia; q = n_[q].next) {
            ++work_;
            if (blocks(q)) return false;
        }
        return true;
    }
    // Blockers are most often the ring's next points: try them first.
    if (blocks(a.prev) || blocks(c.next)) return false;
    const std::uint32_t r0 = grid_.row(y0), r1 = grid_.row(y1), c0 = grid_.col(x0), c1 = grid_.col(x1);
    for (std::uint32_t r = r0; r <= r1; ++r) {
        // Only the columns the triangle reaches in this row: thin triangles of a fan cross few cells.
        std::uint32_t from = c0, to = c1;
        if (r0 != r1 && c0 != c1) {
            const double ya = std::max<double>(double(r) * double(grid_.ch), y0);
            const double yb = std::min<double>(double(r + 1) * double(grid_.ch), y1);
            double lo = 1e300, hi = -1e300;
            auto edge = [&](const Node& p, const Node& q) {
                const double py = p.y, qy = q.y;
                if (std::max(py, qy) < ya || std::min(py, qy) > yb) return;
                if (py == qy) {
                    lo = std::min({lo, double(p.x), double(q.x)});
                    hi = std::max({hi, double(p.x), double(q.x)});
                    return;
                }
                const double slope = (double(q.x) - p.x) / (qy - py);
                const double ta = std::clamp(ya, std::min(py, qy), std::max(py, qy));
                const double tb = std::clamp(yb, std::min(py, qy), std::max(py, qy));
                const double xa = p.x + (ta - py) * slope, xb = p.x + (tb - py) * slope;
                lo = std::min({lo, xa, xb});
                hi = std::max({hi, xa, xb});
            };
            edge(a, b);
            edge(b, c);
            edge(c, a);
            if (lo > hi) continue;
            auto col_of = [&](double x) {
                return static_cast<std::uint32_t>(
                    std::clamp(std::floor(x / double(grid_.cw)), double(c0), double(c1)));
            };
            from = col_of(lo - 1.0);
            to = col_of(hi + 1.0);
        }
        for (std::uint32_t col = from; col <= to; ++col) {
            const std::size_t cell = std::size_t{r} * grid_.nx + col;
            const LivePoint* q = live_.data() + points_.start[cell];
            const LivePoint* end = q + live_count_[cell];
            work_ += 1 + std::size_t(end - q);
            for (; q != end; ++q) {
                if (q->x < x0 || q->x > x1 || q->y < y0 || q->y > y1) continue;
                if (inside(q->x, q->y)) {
                    tip.blocker = q->node;
                    tip.blocked_prev = ia;
                    tip.blocked_next = ic;
                    return false;
                }
            }
        }
    }
    return true;
}

void EarClipper::remove(std::uint32_t i) {
    Node& v = n_[i];
    v.removed = true;
    if (cell_indexed_) {
        // Swap with the cell's last live node.
        const std::size_t cell = std::size_t{grid_.row(v.y)} * grid_.nx + grid_.col(v.x);
        const std::uint32_t last = points_.start[cell] + --live_count_[cell];
        const std::uint32_t at = live_at_[i];
        live_[at] = live_[last];
        live_at_[live_[at].node] = at;
    }
    n_[v.prev].next = v.next;
    n_[v.next].prev = v.prev;
    if (v.twin != i) {
        std::uint32_t t = v.twin;
        while (n_[t].twin != i)
            t = n_[t].twin;
        n_[t].twin = v.twin;
        v.twin = i;
    }
}

void EarClipper::emit(std::uint32_t i, RingTriangles& out) {
    const std::uint32_t src = n_[i].src;
    std::uint32_t& id = vertex_of_[src];
    if (id == kNone) {
        id = static_cast<std::uint32_t>(out.vertices.size());
        out.vertices.push_back(
            board::PointF{static_cast<double>(min_.x + n_[i].x), static_cast<double>(min_.y + n_[i].y)});
    }
    out.indices.push_back(id);
}

// Removes repeated points and spikes (neither changes the covered area). Returns a node still in the ring, or
// kNone below 3 nodes.
std::uint32_t EarClipper::drop_degenerate(std::uint32_t start) {
    std::uint32_t i = start, stop = start;
    for (;;) {
        Node& v = n_[i];
        if (v.prev == v.next) return kNone; // two nodes or one: nothing left to fill
        const Node& p = n_[v.prev];
        const Node& q = n_[v.next];
        const bool repeated = same_point(v, q);
        const bool spike = same_point(p, q);
        if (repeated || spike) {
            const std::uint32_t back = v.prev;
            remove(i);
            i = stop = back;
            continue;
        }
        i = v.next;
        if (i == stop) return i;
    }
}

bool EarClipper::clip(std::uint32_t start, RingTriangles& out) {
    std::uint32_t ear = start, stop = start;
    bool cleaned = false;
    while (n_[ear].prev != n_[ear].next) {
        const std::uint32_t a = n_[ear].prev, c = n_[ear].next;
        if (is_ear(a, ear, c)) {
            emit(a, out);
            emit(ear, out);
            emit(c, out);
            remove(ear);
            ear = stop = a; // a may have become an ear: fans close in one pass
            cleaned = false;
            continue;
        }
        if (++work_ > budget_) return false;
        ear = c;
        if (ear != stop) continue;
        if (cleaned) {
            // No ear left: fine only when what remains covers nothing.
            Int128 area2 = 0;
            std::uint32_t i = ear;
            do {
                const Node& v = n_[i];
                const Node& w = n_[v.next];
                area2 += Int128(v.x) * w.y - Int128(v.y) * w.x;
                i = v.next;
            } while (i != ear);
            return area2 == 0;
        }
        ear = stop = drop_degenerate(ear);
        if (ear == kNone) return true;
        cleaned = true;
    }
    return true;
}

bool EarClipper::run(std::span<const board::Point> points, std::span<const std::uint32_t> ring_sizes,
                     RingTriangles& out) {
    out.vertices.clear();
    out.indices.clear();
    if (!read_rings(points, ring_sizes)) return false;
    if (rings_.empty()) return true;
    const std::size_t n = read_nodes_;
    budget_ = 64 * n + 100'000;

    std::int64_t w = 1, h = 1;
    for (std::size_t i = 0; i < n; ++i) {
        w = std::max<std::int64_t>(w, n_[i].x + 1);
        h = std::max<std::int64_t>(h, n_[i].y + 1);
    }
    grid_.size_for(w, h, n / 2); // about two points a cell
    if (!edges_do_not_cross()) return false;
    link_same_points();
    if (!nest_and_orient()) return false;
    if (!sectors_disjoint()) return false;
    if (!bridge_holes()) return false;

    if (n_.size() > 64) {
        // Every node (bridge copies too) listed by cell for the ear tests.
        points_.build(grid_.cells(), n_.size(), [&](std::size_t i, auto&& f) {
            f(std::size_t{grid_.row(n_[i].y)} * grid_.nx + grid_.col(n_[i].x));
        });
        const std::size_t cells = grid_.cells();
        live_count_.resize(cells);
        live_.resize(points_.items.size());
        live_at_.resize(n_.size());
        for (std::size_t c = 0; c < cells; ++c) {
            live_count_[c] = points_.start[c + 1] - points_.start[c];
            for (std::uint32_t k = points_.start[c]; k < points_.start[c + 1]; ++k) {
                const std::uint32_t i = points_.items[k];
                live_[k] = LivePoint{n_[i].x, n_[i].y, i};
                live_at_[i] = k;
            }
        }
        cell_indexed_ = true;
    }
    vertex_of_.assign(points.size(), kNone);
    out.indices.reserve(3 * n_.size());
    out.vertices.reserve(n);
    budget_ = work_ + 256 * n_.size() + 100'000;
    for (const Ring& r : rings_) {
        if (r.depth % 2 != 0) continue;
        if (!clip(r.first, out)) {
            out.vertices.clear();
            out.indices.clear();
            return false;
        }
    }
    return true;
}

} // namespace

bool ear_clip_even_odd(std::span<const board::Point> points, std::span<const std::uint32_t> ring_sizes,
                       RingTriangles& out) {
    EarClipper clipper;
    const bool ok = clipper.run(points, ring_sizes, out);
    if (!ok) {
        out.vertices.clear();
        out.indices.clear();
    }
    return ok;
}

} // namespace tarvek::engine
