#include "board/surface.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "board/numeric.h"

// Index
// [SECTION] Outline points
// [SECTION] Exact segment tests
// [SECTION] Edge bands (fast edge look-up by height for large contours)
// [SECTION] Clean nesting check
// [SECTION] Trapezoid rebuild
// [SECTION] convert_surface and the surface entry points
// [SECTION] Offsets

namespace tarvek::board {

namespace {

// Work limits. The clean check and the rebuild are pairwise in the worst case; on input built to
// defeat them they stop and the surface goes to the clipper, which gives the same filled area.
constexpr std::uint64_t kCleanCheckBudget = 200'000'000; // edge and point tests
constexpr std::size_t kRebuildMaxCrossings = 1'000'000;  // crossing heights collected
constexpr std::uint64_t kRebuildBandWork = 64'000'000;   // active edges summed over the bands
constexpr std::size_t kRebuildMaxTrapezoids = 500'000;

} // namespace

// [SECTION] Outline points

double file_unit_nm(odb::FileUnits units) {
    return units == odb::FileUnits::Inch ? 25'400'000.0 : 1'000'000.0;
}

namespace {

// contour_points with a limit on the points that arcs may add (`room`, used up as they are added):
// an arc that no longer fits becomes its chord.
Contour contour_points_within(double start_x, double start_y, std::span<const odb::ContourSegment> segments,
                              const Transform& t, double unit, std::size_t& room) {
    std::vector<PointF> pts;
    pts.reserve(segments.size() + 1);
    const PointF start{start_x * unit, start_y * unit};
    pts.push_back(start);
    const std::size_t n = segments.size();
    for (std::size_t k = 0; k < n; ++k) {
        const odb::ContourSegment& s = segments[k];
        // The outline always closes on its start, whatever the last end point says.
        const PointF end = (k + 1 == n && n >= 2) ? start : PointF{s.end_x * unit, s.end_y * unit};
        if (s.kind == odb::kSegmentArc && room > 0) {
            const std::vector<PointF> arc = arc_polyline(
                s.clockwise, pts.back(), end, PointF{s.centre_x * unit, s.centre_y * unit}, 1000.0);
            if (arc.size() - 1 <= room) {
                room -= arc.size() - 1;
                if (arc.size() > 1) pts.insert(pts.end(), arc.begin() + 1, arc.end());
                continue;
            }
            room = 0;
        }
        pts.push_back(end);
    }
    if (pts.size() >= 2 && pts.back().x == pts.front().x && pts.back().y == pts.front().y) pts.pop_back();

    Contour out;
    out.reserve(pts.size());
    const TransformPlacer placer(t);
    for (const PointF& p : pts)
        out.push_back(round_point(placer.apply(p)));
    return out;
}

} // namespace

Contour contour_points(double start_x, double start_y, std::span<const odb::ContourSegment> segments,
                       const Transform& t, double unit) {
    std::size_t room = kSurfaceArcPoints;
    return contour_points_within(start_x, start_y, segments, t, unit, room);
}

Contour contour_points(const odb::FeatureFile& file, const odb::PooledContour& outline, const Transform& t,
                       double unit) {
    return contour_points(outline.start_x, outline.start_y, file.segments(outline), t, unit);
}

Contour contour_points(const odb::OdbContour& outline, const Transform& t, double unit) {
    return contour_points(outline.start_x, outline.start_y, outline.segments, t, unit);
}

namespace {

// [SECTION] Exact segment tests

// Both ends of each segment strictly on opposite sides of the other's line. Touching, shared end
// points and collinear overlaps are not crossings.
bool proper_cross(Point p1, Point p2, Point p3, Point p4) {
    const int d1 = cross_sign(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
    const int d2 = cross_sign(p1.x, p1.y, p2.x, p2.y, p4.x, p4.y);
    if (d1 == 0 || d2 == 0 || d1 == d2) return false;
    const int d3 = cross_sign(p3.x, p3.y, p4.x, p4.y, p1.x, p1.y);
    const int d4 = cross_sign(p3.x, p3.y, p4.x, p4.y, p2.x, p2.y);
    return d3 != 0 && d4 != 0 && d3 != d4;
}

bool on_segment(Point p, Point a, Point b) {
    if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x)) return false;
    if (p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y)) return false;
    return cross_sign(a.x, a.y, b.x, b.y, p.x, p.y) == 0;
}

// The segments have a point in common: crossing, touching or overlapping.
bool segments_meet(Point p1, Point p2, Point p3, Point p4) {
    return proper_cross(p1, p2, p3, p4) || on_segment(p3, p1, p2) || on_segment(p4, p1, p2) ||
           on_segment(p1, p3, p4) || on_segment(p2, p3, p4);
}

// Does the edge a->b flip the even-odd flag of p (ray towards +x)? Decided exactly: the crossing
// abscissa lies right of p when the cross product has the sign of b.y - a.y.
bool ray_crosses(Point p, Point a, Point b) {
    if ((a.y > p.y) == (b.y > p.y)) return false;
    const int s = cross_sign(a.x, a.y, b.x, b.y, p.x, p.y);
    return b.y > a.y ? s > 0 : s < 0;
}

BoundingBox box_of(const Contour& c) {
    BoundingBox b;
    for (const Point& p : c)
        b.add_point(p.x, p.y);
    return b;
}

bool boxes_overlap(const BoundingBox& a, const BoundingBox& b) {
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

bool edge_overlaps_box(Point a, Point b, const BoundingBox& box) {
    return std::min(a.x, b.x) <= box.max_x && std::max(a.x, b.x) >= box.min_x &&
           std::min(a.y, b.y) <= box.max_y && std::max(a.y, b.y) >= box.min_y;
}

bool edges_boxes_overlap(Point a, Point b, Point c, Point d) {
    return std::min(a.x, b.x) <= std::max(c.x, d.x) && std::min(c.x, d.x) <= std::max(a.x, b.x) &&
           std::min(a.y, b.y) <= std::max(c.y, d.y) && std::min(c.y, d.y) <= std::max(a.y, b.y);
}

struct Budget {
    std::uint64_t left;
    // False once the work would exceed the budget (and from then on).
    bool spend(std::uint64_t n) {
        if (n > left) {
            left = 0;
            return false;
        }
        left -= n;
        return true;
    }
};

// [SECTION] Edge bands

// Edges of one contour sorted into horizontal bands of its box, so that the edges near a height or a
// box are found without walking the whole contour. Edge i runs from point i to point i + 1 (the last
// one back to point 0). Small contours, and contours whose edges would fill too many bands, are
// walked whole instead. The bands are counted at the first question and filled at the first one
// about part of the box: most outlines of a large surface are only ever asked about all of it.
class EdgeBands {
public:
    EdgeBands(const Contour& c, const BoundingBox& box) : c_(c) {
        const std::size_t n = c.size();
        if (n < 32 || box.is_empty()) return;
        const std::size_t bands = std::max<std::size_t>(1, n / 4);
        const double height = diff_f(box.max_y, box.min_y);
        if (!(height > 0)) return;
        min_y_ = box.min_y;
        scale_ = double(bands) / height;
        bands_ = std::uint32_t(bands);
        state_ = State::Uncounted;
    }

    // Calls f(edge index) once for every edge whose height range may meet [y0, y1]. f returns false
    // to stop; so does this.
    template <class F> bool for_edges(std::int64_t y0, std::int64_t y1, F&& f) const {
        count();
        if (state_ == State::Whole || all_bands(y0, y1)) {
            for (std::size_t i = 0; i < c_.size(); ++i)
                if (!f(std::uint32_t(i))) return false;
            return true;
        }
        fill();
        const std::uint32_t b0 = band(y0), b1 = band(y1);
        for (std::uint32_t b = b0; b <= b1; ++b)
            for (std::uint32_t k = start_[b]; k < start_[b + 1]; ++k) {
                const std::uint32_t e = edges_[k];
                // An edge spanning several bands is taken in the first one asked about.
                if (b != b0 && span_of(e).first != b) continue;
                if (!f(e)) return false;
            }
        return true;
    }
    // The work charged for a question about [y0, y1]: the entries of its bands (an edge counts once
    // per band it spans), or the whole contour when it is walked whole.
    std::uint64_t cost(std::int64_t y0, std::int64_t y1) const {
        count();
        if (state_ == State::Whole) return c_.size();
        if (all_bands(y0, y1)) return entries_;
        fill();
        return std::uint64_t(start_[band(y1) + 1]) - start_[band(y0)];
    }

private:
    enum class State : std::uint8_t { Whole, Uncounted, Counted, Filled };

    // Monotone in y, so an edge covering y is listed in y's band.
    std::uint32_t band(std::int64_t y) const {
        const double f = std::floor(diff_f(y, min_y_) * scale_);
        if (!(f > 0)) return 0;
        if (f >= double(bands_ - 1)) return bands_ - 1;
        return std::uint32_t(f);
    }
    bool all_bands(std::int64_t y0, std::int64_t y1) const { return band(y0) == 0 && band(y1) == bands_ - 1; }
    std::pair<std::uint32_t, std::uint32_t> span_of(std::size_t i) const {
        const Point a = c_[i], b = c_[(i + 1) % c_.size()];
        return {band(std::min(a.y, b.y)), band(std::max(a.y, b.y))};
    }
    void count() const {
        if (state_ != State::Uncounted) return;
        const std::size_t n = c_.size();
        std::uint64_t entries = 0;
        for (std::size_t i = 0; i < n; ++i) {
            auto [b0, b1] = span_of(i);
            entries += b1 - b0 + 1;
            if (entries > 16 * std::uint64_t(n)) { // long edges everywhere: walk whole
                state_ = State::Whole;
                return;
            }
        }
        entries_ = entries;
        state_ = State::Counted;
    }
    void fill() const {
        if (state_ != State::Counted) return;
        const std::size_t n = c_.size();
        start_.assign(bands_ + 1, 0);
        for (std::size_t i = 0; i < n; ++i) {
            auto [b0, b1] = span_of(i);
            for (std::uint32_t b = b0; b <= b1; ++b)
                start_[b + 1]++;
        }
        std::partial_sum(start_.begin(), start_.end(), start_.begin());
        std::vector<std::uint32_t> next(start_.begin(), start_.end() - 1);
        edges_.resize(entries_);
        for (std::size_t i = 0; i < n; ++i) {
            auto [b0, b1] = span_of(i);
            for (std::uint32_t b = b0; b <= b1; ++b)
                edges_[next[b]++] = std::uint32_t(i);
        }
        state_ = State::Filled;
    }

    const Contour& c_;
    std::int64_t min_y_ = 0;
    double scale_ = 0;
    std::uint32_t bands_ = 0;
    // Counted and filled on demand by the questions (one surface is converted on one thread).
    mutable State state_ = State::Whole;
    mutable std::uint64_t entries_ = 0;        // entries of all bands
    mutable std::vector<std::uint32_t> start_; // band b's edges: edges_[start_[b], start_[b + 1])
    mutable std::vector<std::uint32_t> edges_;
};

// [SECTION] Clean nesting check

enum class Nesting : std::uint8_t { Clean, NotClean, Undecided };

struct Outline {
    const Contour* pts;
    BoundingBox box;
    EdgeBands bands;
    bool hole;
};

Point edge_start(const Contour& c, std::uint32_t i) {
    return c[i];
}
Point edge_end(const Contour& c, std::uint32_t i) {
    return c[(i + 1) % c.size()];
}

// [SECTION] Crossing where outlines touch

// The directions in which an outline leaves the point v, exactly: ray ends compared by half-plane,
// then by the sign of their cross product about v.
struct Rays {
    Point v;
    Point ends[4]; // the first two: one outline's, the last two: the other's
};

// 0 for directions in the upper half (y > 0, or y == 0 and x > 0), 1 for the lower.
int half_of(Point v, Point e) {
    return (e.y < v.y || (e.y == v.y && e.x < v.x)) ? 1 : 0;
}

// Angle order of two directions from v, counter-clockwise from +x: -1, 0 (the same), 1.
int angle_order(Point v, Point a, Point b) {
    const int ha = half_of(v, a), hb = half_of(v, b);
    if (ha != hb) return ha < hb ? -1 : 1;
    return -cross_sign(v.x, v.y, a.x, a.y, b.x, b.y);
}

// Do the two boundaries pass through each other at v: do their directions alternate around v?
// Directions in common (edges running together) and spikes leave it undecided: not a crossing.
bool rays_alternate(const Rays& r) {
    int order[4] = {0, 1, 2, 3};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            if (angle_order(r.v, r.ends[i], r.ends[j]) == 0) return false;
    std::sort(std::begin(order), std::end(order),
              [&](int a, int b) { return angle_order(r.v, r.ends[a], r.ends[b]) < 0; });
    const auto owner = [&](int k) { return order[k] < 2; };
    return owner(0) != owner(1) && owner(1) != owner(2) && owner(2) != owner(3);
}

// The nearest points of c before and after vertex k that differ from it; false when every point
// of c is that one.
bool vertex_rays(const Contour& c, std::uint32_t k, Point& before, Point& after) {
    const std::size_t n = c.size();
    const Point v = c[k];
    std::size_t i = 1;
    while (i < n && c[(k + n - i) % n] == v)
        ++i;
    if (i == n) return false;
    before = c[(k + n - i) % n];
    i = 1;
    while (i < n && c[(k + i) % n] == v)
        ++i;
    after = c[(k + i) % n];
    return true;
}

// Do the boundaries of p and r cross at a point where edge i of p touches edge j of r (an end of
// one lying on the other), while no edge crosses another properly there? Outlines crossing only
// at corners they share (or a corner of one on an edge of the other) overlap as much as outlines
// crossing anywhere else.
bool cross_where_touching(const Outline& p, std::uint32_t i, const Outline& r, std::uint32_t j) {
    const Contour& pc = *p.pts;
    const Contour& rc = *r.pts;
    const auto at_end_of = [](const Contour& ac, std::uint32_t ai, const Contour& bc, std::uint32_t bj) {
        const std::uint32_t an = std::uint32_t(ac.size()), bn = std::uint32_t(bc.size());
        const Point c = bc[bj], d = bc[(bj + 1) % bn];
        for (const std::uint32_t k : {ai, (ai + 1) % an}) {
            Rays rays;
            rays.v = ac[k];
            if (!on_segment(rays.v, c, d)) continue;
            if (!vertex_rays(ac, k, rays.ends[0], rays.ends[1])) continue;
            if (rays.v == c) {
                if (!vertex_rays(bc, bj, rays.ends[2], rays.ends[3])) continue;
            } else if (rays.v == d) {
                if (!vertex_rays(bc, (bj + 1) % bn, rays.ends[2], rays.ends[3])) continue;
            } else {
                rays.ends[2] = c;
                rays.ends[3] = d;
            }
            if (rays_alternate(rays)) return true;
        }
        return false;
    };
    return at_end_of(pc, i, rc, j) || at_end_of(rc, j, pc, i);
}

struct NearEdge {
    std::int64_t y0, y1;
    std::uint32_t edge;
    bool of_q;
};
// The lists of outlines_cross, kept from one pair to the next.
struct CrossScratch {
    std::vector<NearEdge> near;
    std::vector<NearEdge> active[2];
};

// Does any edge of q cross any edge of l, properly or where they touch (with `touching`: have any
// point in common with one)? Nothing when the budget runs out.
std::optional<bool> outlines_cross(const Outline& q, const Outline& l, Budget& budget, bool touching,
                                   CrossScratch& scratch) {
    // The edges of each outline that reach into the other's box, then a sweep upwards over both
    // lists: an edge is compared with the other outline's edges whose height ranges overlap its own.
    std::vector<NearEdge>& near = scratch.near;
    near.clear();
    auto collect = [&](const Outline& o, const Outline& other, bool of_q) {
        if (!budget.spend(o.bands.cost(other.box.min_y, other.box.max_y))) return false;
        o.bands.for_edges(other.box.min_y, other.box.max_y, [&](std::uint32_t i) {
            const Point a = edge_start(*o.pts, i), b = edge_end(*o.pts, i);
            if (edge_overlaps_box(a, b, other.box))
                near.push_back(NearEdge{std::min(a.y, b.y), std::max(a.y, b.y), i, of_q});
            return true;
        });
        return true;
    };
    if (!collect(q, l, true)) return std::nullopt;
    const std::size_t from_q = near.size();
    if (!collect(l, q, false)) return std::nullopt;
    if (from_q == 0 || from_q == near.size()) {
        // One outline reaches nowhere into the other's box: nothing to compare. The sweep would
        // charge each edge once.
        if (!budget.spend(near.size())) return std::nullopt;
        return false;
    }
    std::sort(near.begin(), near.end(), [](const NearEdge& a, const NearEdge& b) {
        return a.y0 != b.y0 ? a.y0 < b.y0 : (a.edge != b.edge ? a.edge < b.edge : a.of_q < b.of_q);
    });
    std::vector<NearEdge>* active = scratch.active;
    active[0].clear();
    active[1].clear();
    for (const NearEdge& e : near) {
        std::vector<NearEdge>& other = active[e.of_q ? 0 : 1];
        std::erase_if(other, [&](const NearEdge& o) { return o.y1 < e.y0; });
        if (!budget.spend(other.size() + 1)) return std::nullopt;
        const Outline& eo = e.of_q ? q : l;
        const Outline& oo = e.of_q ? l : q;
        const Point a = edge_start(*eo.pts, e.edge), b = edge_end(*eo.pts, e.edge);
        for (const NearEdge& o : other) {
            const Point c = edge_start(*oo.pts, o.edge), d = edge_end(*oo.pts, o.edge);
            if (!edges_boxes_overlap(a, b, c, d)) continue;
            if (touching ? segments_meet(a, b, c, d)
                         : proper_cross(a, b, c, d) || cross_where_touching(eo, e.edge, oo, o.edge))
                return true;
        }
        active[e.of_q ? 1 : 0].push_back(e);
    }
    return false;
}

// Is q inside l? The first point of q not lying on l decides by the exact even-odd test. Contained
// 1, outside 0, every point on l -1; nothing when the budget runs out.
std::optional<int> outline_inside(const Outline& q, const Outline& l, Budget& budget) {
    const Contour& lc = *l.pts;
    for (const Point& p : *q.pts) {
        if (p.x < l.box.min_x || p.x > l.box.max_x || p.y < l.box.min_y || p.y > l.box.max_y) return 0;
        if (!budget.spend(l.bands.cost(p.y, p.y))) return std::nullopt;
        bool on = false, inside = false;
        l.bands.for_edges(p.y, p.y, [&](std::uint32_t i) {
            const Point a = edge_start(lc, i), b = edge_end(lc, i);
            if (on_segment(p, a, b)) {
                on = true;
                return false;
            }
            if (ray_crosses(p, a, b)) inside = !inside;
            return true;
        });
        if (!on) return inside ? 1 : 0;
    }
    return -1;
}

// Pairs of outlines whose boxes overlap, found by a sweep over x; f(i, j) with i < j returns false to
// stop. False when stopped or out of budget.
template <class F> bool for_overlapping_pairs(const std::vector<Outline>& outlines, Budget& budget, F&& f) {
    std::vector<std::uint32_t> order(outlines.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return outlines[a].box.min_x < outlines[b].box.min_x;
    });
    std::vector<std::uint32_t> active;
    for (std::uint32_t q : order) {
        const BoundingBox& qb = outlines[q].box;
        std::erase_if(active, [&](std::uint32_t a) { return outlines[a].box.max_x < qb.min_x; });
        if (!budget.spend(active.size() + 1)) return false;
        for (std::uint32_t l : active) {
            if (!boxes_overlap(outlines[l].box, qb)) continue;
            if (!f(std::min(l, q), std::max(l, q))) return false;
        }
        active.push_back(q);
    }
    return true;
}

// What one pass over the pairs of outlines found: the outlines that are tangled with another (joined
// into groups), and which outline lies inside which.
struct NestingFacts {
    bool decided = true;                                         // false: out of budget
    std::vector<std::uint32_t> group;                            // union-find parents
    std::vector<std::uint8_t> tangled;                           // see NestingPass
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inside; // (inner, outer), untangled pairs
    std::vector<std::uint32_t> depth;                            // outlines holding each one

    explicit NestingFacts(std::size_t n) : group(n), tangled(n, 0), depth(n, 0) {
        std::iota(group.begin(), group.end(), 0u);
    }
    std::uint32_t root(std::uint32_t i) {
        while (group[i] != i)
            i = group[i] = group[group[i]];
        return i;
    }
    void tangle(std::uint32_t a, std::uint32_t b) {
        tangled[a] = tangled[b] = 1;
        group[root(a)] = root(b);
    }
    bool any_tangled() const { return std::find(tangled.begin(), tangled.end(), 1) != tangled.end(); }
};

enum class NestingPass : std::uint8_t {
    // Tangled: crossing properly or lying wholly on the other; the pass ends at the first tangled pair.
    FirstCrossing,
    // Tangled: any point in common (crossing, touching, overlapping edges), or a hole inside a hole;
    // all pairs. The outlines left untangled are then exactly disjoint or nested.
    AllMeetings,
};

// Every pair of outlines whose boxes overlap: is it tangled, which holds which.
NestingFacts nesting_facts(const std::vector<Outline>& outlines, NestingPass pass) {
    Budget budget{kCleanCheckBudget};
    NestingFacts facts(outlines.size());
    const bool stop_at_tangle = pass == NestingPass::FirstCrossing;
    bool stopped = false;
    CrossScratch scratch;
    const bool finished = for_overlapping_pairs(outlines, budget, [&](std::uint32_t l, std::uint32_t q) {
        std::optional<bool> crosses =
            outlines_cross(outlines[q], outlines[l], budget, !stop_at_tangle, scratch);
        if (!crosses) return false;
        if (*crosses) {
            facts.tangle(l, q);
            stopped = stop_at_tangle;
            return !stop_at_tangle;
        }
        for (auto [inner, outer] : {std::pair{q, l}, std::pair{l, q}}) {
            std::optional<int> in = outline_inside(outlines[inner], outlines[outer], budget);
            if (!in) return false;
            if (*in < 0) {
                facts.tangle(l, q);
                stopped = stop_at_tangle;
                return !stop_at_tangle;
            }
            if (*in == 1) {
                facts.depth[inner]++;
                facts.inside.emplace_back(inner, outer);
                if (!stop_at_tangle && outlines[inner].hole && outlines[outer].hole)
                    facts.tangle(inner, outer);
            }
        }
        return true;
    });
    facts.decided = finished || stopped;
    return facts;
}

Nesting check_nesting(const std::vector<Outline>& outlines) {
    const NestingFacts facts = nesting_facts(outlines, NestingPass::FirstCrossing);
    if (!facts.decided) return Nesting::Undecided;
    if (facts.any_tangled()) return Nesting::NotClean;
    for (std::size_t i = 0; i < outlines.size(); ++i)
        if ((facts.depth[i] % 2 == 1) != outlines[i].hole) return Nesting::NotClean;
    return Nesting::Clean;
}

// Holes that overlap one another or lie in one another inside otherwise clean outlines (clearances
// written over each other): each group of tangled holes becomes the rings of its union, the rest
// stays as written.
// Nothing unless every tangled outline is a hole, the holes of a group lie in the same untangled
// outlines (an odd number of them), nothing else lies inside one of them, and the untangled
// outlines are cleanly nested; then the even-odd rule over the result fills exactly the points in
// more islands than holes. Touching counts as tangled here: outlines crossing only where their
// corners meet would otherwise pass for nested.
std::optional<std::vector<Contour>> union_tangled_holes(std::vector<SurfaceItem>& items,
                                                        const std::vector<Outline>& outlines) {
    NestingFacts facts = nesting_facts(outlines, NestingPass::AllMeetings);
    if (!facts.decided || !facts.any_tangled()) return std::nullopt;
    const std::size_t n = items.size();
    std::vector<std::vector<std::uint32_t>> holders(n); // untangled outlines holding a tangled one
    for (std::size_t i = 0; i < n; ++i)
        if (facts.tangled[i] && !items[i].hole) return std::nullopt;
    for (const auto& [inner, outer] : facts.inside) {
        if (facts.tangled[outer]) {
            // Inside a tangled hole: only another hole of the same group, which the union covers.
            if (!facts.tangled[inner] || facts.root(inner) != facts.root(outer)) return std::nullopt;
            continue;
        }
        if (facts.tangled[inner]) holders[inner].push_back(outer);
    }
    std::vector<std::uint32_t> first_of_group(n, std::uint32_t(-1));
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!facts.tangled[i]) {
            // Untangled outlines hold only untangled ones here (see above): their depth is clean.
            if ((facts.depth[i] % 2 == 1) != items[i].hole) return std::nullopt;
            continue;
        }
        std::sort(holders[i].begin(), holders[i].end());
        if (holders[i].size() % 2 == 0) return std::nullopt;
        std::uint32_t& first = first_of_group[facts.root(i)];
        if (first == std::uint32_t(-1))
            first = i;
        else if (holders[i] != holders[first])
            return std::nullopt;
    }

    std::vector<Contour> out;
    std::vector<SurfaceItem> group;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!facts.tangled[i] || first_of_group[facts.root(i)] != i) continue;
        group.clear();
        for (std::uint32_t k = i; k < n; ++k)
            if (facts.tangled[k] && facts.root(k) == facts.root(i))
                group.push_back(SurfaceItem{false, items[k].points});
        // The union of the group: each hole taken as an island, so that its own inside counts.
        auto rings = clip_islands_minus_holes(group);
        if (!rings) return std::nullopt;
        for (Contour& r : *rings)
            out.push_back(std::move(r));
    }
    std::vector<Contour> kept;
    kept.reserve(n + out.size());
    for (std::uint32_t i = 0; i < n; ++i)
        if (!facts.tangled[i]) kept.push_back(std::move(items[i].points));
    for (Contour& r : out)
        kept.push_back(std::move(r));
    return kept;
}

// [SECTION] Trapezoid rebuild

struct Edge {
    double lx, ly, ux, uy; // lower and upper end
    Point a, b;            // the integer ends as written (a is the lower one)
    std::uint32_t contour;
};

double x_at(const Edge& e, double y) {
    return e.lx + (e.ux - e.lx) * (y - e.ly) / (e.uy - e.ly);
}

// Horizontal trapezoids covering the points that lie in more islands than holes. Nothing when the
// result would be too large to build.
std::optional<std::vector<Contour>> rebuild_trapezoids(const std::vector<SurfaceItem>& items) {
    std::vector<Edge> edges;
    std::vector<double> heights;
    for (std::uint32_t c = 0; c < items.size(); ++c) {
        const Contour& pts = items[c].points;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const Point p = pts[i], q = pts[(i + 1) % pts.size()];
            heights.push_back(double(p.y));
            if (p.y == q.y) continue;
            const Point lo = p.y < q.y ? p : q, hi = p.y < q.y ? q : p;
            edges.push_back(Edge{double(lo.x), double(lo.y), double(hi.x), double(hi.y), lo, hi, c});
        }
    }

    // Edges in order of their lower end: crossing candidates are found by a sweep, and the bands
    // take their active edges from the same order.
    std::vector<std::uint32_t> by_low(edges.size());
    std::iota(by_low.begin(), by_low.end(), 0u);
    std::stable_sort(by_low.begin(), by_low.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return edges[a].a.y < edges[b].a.y; });

    std::size_t crossings = 0;
    for (std::size_t k = 0; k < by_low.size(); ++k) {
        const Edge& e = edges[by_low[k]];
        for (std::size_t m = k + 1; m < by_low.size() && edges[by_low[m]].a.y <= e.b.y; ++m) {
            const std::uint32_t i = std::min(by_low[k], by_low[m]), j = std::max(by_low[k], by_low[m]);
            const Edge& e1 = edges[i];
            const Edge& e2 = edges[j];
            if (!edges_boxes_overlap(e1.a, e1.b, e2.a, e2.b) || !proper_cross(e1.a, e1.b, e2.a, e2.b))
                continue;
            if (++crossings > kRebuildMaxCrossings) return std::nullopt;
            const double d = (e1.ux - e1.lx) * (e2.uy - e2.ly) - (e1.uy - e1.ly) * (e2.ux - e2.lx);
            if (d == 0) continue;
            const double num = (e2.lx - e1.lx) * (e2.uy - e2.ly) - (e2.ly - e1.ly) * (e2.ux - e2.lx);
            heights.push_back(e1.ly + (e1.uy - e1.ly) * num / d);
        }
    }

    std::sort(heights.begin(), heights.end(), total_less);
    std::vector<double> cuts;
    for (double h : heights)
        if (cuts.empty() || !(h - cuts.back() < 0.5)) cuts.push_back(h);
    if (cuts.size() < 2) return std::vector<Contour>{};

    std::vector<Contour> out;
    std::vector<std::uint32_t> active;
    std::vector<std::pair<double, std::uint32_t>> row;
    std::vector<std::uint8_t> inside(items.size(), 0);
    std::uint64_t work = 0;
    std::size_t next = 0;
    for (std::size_t b = 0; b + 1 < cuts.size(); ++b) {
        const double y0 = cuts[b], y1 = cuts[b + 1], ym = (y0 + y1) / 2;
        while (next < by_low.size() && edges[by_low[next]].ly < ym)
            active.push_back(by_low[next++]);
        std::erase_if(active, [&](std::uint32_t e) { return !(edges[e].uy > ym); });
        work += active.size();
        if (work > kRebuildBandWork) return std::nullopt;

        row.clear();
        for (std::uint32_t e : active)
            row.emplace_back(x_at(edges[e], ym), e);
        // Ascending x; equal x keep the order of the edge list.
        std::sort(row.begin(), row.end(), [](const auto& a, const auto& b) {
            const int c = total_compare(a.first, b.first);
            return c != 0 ? c < 0 : a.second < b.second;
        });

        int count = 0;
        std::uint32_t start = 0;
        for (const auto& [x, e] : row) {
            const std::uint32_t c = edges[e].contour;
            const bool entering = inside[c] == 0;
            inside[c] ^= 1;
            const int before = count;
            count += (entering != items[c].hole) ? 1 : -1;
            if (before <= 0 && count >= 1) start = e;
            if (before >= 1 && count <= 0) {
                if (out.size() >= kRebuildMaxTrapezoids) return std::nullopt;
                const Edge& s = edges[start];
                const Edge& t = edges[e];
                out.push_back(Contour{round_point(x_at(s, y0), y0), round_point(x_at(t, y0), y0),
                                      round_point(x_at(t, y1), y1), round_point(x_at(s, y1), y1)});
            }
        }
        for (const auto& [x, e] : row)
            inside[edges[e].contour] = 0;
    }
    return out;
}

std::vector<Contour> take_contours(std::vector<SurfaceItem>& items) {
    std::vector<Contour> out;
    out.reserve(items.size());
    for (SurfaceItem& it : items)
        out.push_back(std::move(it.points));
    return out;
}

} // namespace

// [SECTION] convert_surface and the surface entry points

std::vector<Contour> convert_surface(std::vector<SurfaceItem> items) {
    std::erase_if(items, [](const SurfaceItem& it) { return it.points.size() < 3; });
    if (items.empty()) return {};

    std::size_t total = 0;
    std::vector<Outline> outlines;
    outlines.reserve(items.size());
    for (const SurfaceItem& it : items) {
        total += it.points.size();
        const BoundingBox box = box_of(it.points);
        outlines.push_back(Outline{&it.points, box, EdgeBands(it.points, box), it.hole});
    }
    const Nesting nesting = check_nesting(outlines);
    if (nesting == Nesting::Clean) return take_contours(items);

    // Small surfaces are rebuilt into trapezoids; large ones (and rebuilds that would grow too big)
    // go to the clipper: only their overlapping holes when that is all that is wrong, else all of
    // them. Written as they are, the overlaps of islands would be drawn empty and holes outside
    // every island as copper.
    if (total <= kSurfaceRebuildPoints) {
        if (auto traps = rebuild_trapezoids(items)) return std::move(*traps);
    }
    if (nesting == Nesting::NotClean) {
        if (auto resolved = union_tangled_holes(items, outlines)) return std::move(*resolved);
    }
    outlines.clear();
    if (auto clipped = clip_islands_minus_holes(items)) return std::move(*clipped);
    return take_contours(items);
}

std::vector<Contour> surface_contours(const odb::FeatureFile& file, const odb::Feature& feature,
                                      const Transform& t, double unit) {
    if (feature.kind != odb::FeatureKind::Surface) return {};
    std::vector<SurfaceItem> items;
    std::size_t room = kSurfaceArcPoints;
    for (const odb::PooledContour& c : file.surface(feature))
        items.push_back(SurfaceItem{
            c.hole, contour_points_within(c.start_x, c.start_y, file.segments(c), t, unit, room)});
    return convert_surface(std::move(items));
}

std::vector<Contour> profile_contours(const odb::FeatureFile& profile) {
    const double unit = file_unit_nm(profile.units);
    const Transform t = Transform::identity();
    std::vector<Contour> out;
    for (const odb::Feature& f : profile.features) {
        if (f.kind != odb::FeatureKind::Surface) continue;
        std::size_t room = kSurfaceArcPoints;
        for (const odb::PooledContour& c : profile.surface(f))
            out.push_back(contour_points_within(c.start_x, c.start_y, profile.segments(c), t, unit, room));
    }
    return out;
}

// [SECTION] Offsets

std::vector<GeometryPrimitive> offset_primitives(std::span<const GeometryPrimitive> primitives,
                                                 double amount) {
    std::vector<GeometryPrimitive> out;
    out.reserve(primitives.size());
    for (const GeometryPrimitive& prim : primitives) {
        if (const Stroke* s = std::get_if<Stroke>(&prim)) {
            Stroke r = *s;
            r.half_width = round_i64(std::max(double(s->half_width) + amount, 0.0));
            out.emplace_back(r);
            continue;
        }
        const Polygon& poly = std::get<Polygon>(prim);
        Polygon r;
        r.contours.reserve(poly.contours.size());
        for (std::size_t i = 0; i < poly.contours.size(); ++i)
            if (auto c = offset_contour(poly.contours[i], i, poly.contours, amount))
                r.contours.push_back(std::move(*c));
        out.emplace_back(std::move(r));
    }
    return out;
}

std::optional<Contour> offset_contour(const Contour& contour, std::size_t index, std::span<const Contour> all,
                                      double amount) {
    Contour c;
    c.reserve(contour.size());
    for (const Point& p : contour)
        if (c.empty() || c.back() != p) c.push_back(p);
    while (c.size() > 1 && c.back() == c.front())
        c.pop_back();
    if (c.size() < 3) return std::nullopt;

    // Inside an odd number of the other contours: a hole, which moves the other way.
    const BoundingBox cbox = box_of(c);
    std::size_t containers = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const Contour& other = all[k];
        if (k == index || other.size() <= 2) continue;
        const BoundingBox kbox = box_of(other);
        if (!boxes_overlap(cbox, kbox)) continue; // the first point is then outside k: not contained
        for (const Point& p : c) {
            bool on = false, inside = false;
            for (std::size_t i = 0; i < other.size() && !on; ++i) {
                const Point a = other[i], b = other[(i + 1) % other.size()];
                if (on_segment(p, a, b))
                    on = true;
                else if (ray_crosses(p, a, b))
                    inside = !inside;
            }
            if (on) continue;
            if (inside) containers++;
            break;
        }
    }
    const double a = containers % 2 == 1 ? -amount : amount;

    const std::size_t n = c.size();
    double area2 = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const Point p = c[j], q = c[(j + 1) % n];
        area2 += double(p.x) * double(q.y) - double(q.x) * double(p.y);
    }
    const bool ccw = area2 > 0;
    auto normal = [&](Point p, Point q) {
        const double dx = diff_f(q.x, p.x), dy = diff_f(q.y, p.y);
        const double len = std::max(std::hypot(dx, dy), 1e-12);
        return ccw ? PointF{dy / len, -dx / len} : PointF{-dy / len, dx / len};
    };

    Contour out;
    out.reserve(n + n / 4);
    for (std::size_t j = 0; j < n; ++j) {
        const Point prev = c[(j + n - 1) % n], p = c[j], next = c[(j + 1) % n];
        const PointF na = normal(prev, p), nb = normal(p, next);
        const double w = na.x * nb.x + na.y * nb.y;
        const double px = double(p.x), py = double(p.y);
        if (w < -0.5) {
            out.push_back(round_point(px + a * na.x, py + a * na.y));
            out.push_back(round_point(px + a * nb.x, py + a * nb.y));
        } else {
            out.push_back(round_point(px + a * (na.x + nb.x) / (1 + w), py + a * (na.y + nb.y) / (1 + w)));
        }
    }
    return out;
}

} // namespace tarvek::board
