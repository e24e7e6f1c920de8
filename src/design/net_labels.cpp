#include "design/net_labels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>
#include <variant>

#include "board/numeric.h"
#include "design/design.h"

namespace tarvek::design {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int64_t kMinSurfaceSide = 300'000; // 0.3 mm: narrower pours get no label
constexpr float kPiF = std::numbers::pi_v<float>;
constexpr float kHalfPiF = std::numbers::pi_v<float> / 2.0f;

// Width and height of a non-empty box as doubles; the integer difference may not fit 64 bits.
double box_width(const board::BoundingBox& b) {
    return static_cast<double>(b.max_x) - static_cast<double>(b.min_x);
}
double box_height(const board::BoundingBox& b) {
    return static_cast<double>(b.max_y) - static_cast<double>(b.min_y);
}

// Squared distance from (px, py) to the segment a-b; a zero-length segment is its end point.
double segment_distance2(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax;
    const double dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    if (len2 > 0.0) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0);
    const double ex = px - (ax + t * dx);
    const double ey = py - (ay + t * dy);
    return ex * ex + ey * ey;
}

// Squared distance from (x, y) to a box; never more than to anything inside the box.
double box_gap2(double min_x, double min_y, double max_x, double max_y, double x, double y) {
    const double gap_x = std::max({min_x - x, x - max_x, 0.0});
    const double gap_y = std::max({min_y - y, y - max_y, 0.0});
    return gap_x * gap_x + gap_y * gap_y;
}

using Edge = ContourDistance::Edge;

// One edge's part of the even-odd test: flips `inside` when the edge crosses the ray from (x, y)
// towards +x.
void cross_ray(const Edge& e, double x, double y, bool& inside) {
    if ((e.ay > y) != (e.by > y)) {
        const double cross_x = e.ax + (y - e.ay) * (e.bx - e.ax) / (e.by - e.ay);
        if (cross_x > x) inside = !inside;
    }
}

// One edge's part of the distance: `best2` becomes the edge's squared distance when that is smaller.
// An edge whose box lies no nearer than the best so far cannot come closer, so its exact distance
// is skipped.
void closer(const Edge& e, double x, double y, double& best2) {
    if (box_gap2(std::min(e.ax, e.bx), std::min(e.ay, e.by), std::max(e.ax, e.bx), std::max(e.ay, e.by), x,
                 y) >= best2)
        return;
    const double d2 = segment_distance2(x, y, e.ax, e.ay, e.bx, e.by);
    if (d2 < best2) best2 = d2; // a NaN never replaces the best
}

// Appends the closed edges of a contour: each point to the next, the last back to the first.
void add_edges(std::vector<Edge>& out, board::ContourView c) {
    const std::size_t n = c.size();
    for (std::size_t i = 0; i < n; ++i) {
        const board::Point& a = c[i];
        const board::Point& b = c[i + 1 == n ? 0 : i + 1];
        out.push_back({static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(b.x),
                       static_cast<double>(b.y)});
    }
}

// The smaller of a and b; a NaN operand is ignored.
double min_ignoring_nan(double a, double b) {
    return std::fmin(a, b);
}

std::optional<AnnotationLabel> pad_label(const board::FeatureGeometry& g) {
    const board::BoundingBox box = g.bounds();
    if (box.is_empty()) return std::nullopt;
    const double w = box_width(box);
    const double h = box_height(box);
    const board::Point c = board::round_point(static_cast<double>(box.min_x) + w / 2.0,
                                              static_cast<double>(box.min_y) + h / 2.0);
    AnnotationLabel l;
    l.x = c.x;
    l.y = c.y;
    if (h > 1.4 * w) {
        l.angle = kHalfPiF;
        l.along = h;
        l.across = w;
    } else {
        l.along = w;
        l.across = h;
    }
    l.anchor = LabelAnchor::Pad;
    return l;
}

std::optional<AnnotationLabel> track_label(const board::FeatureGeometry& g) {
    std::optional<board::Stroke> longest; // a copy: the primitives are views made while iterating
    std::int64_t longest_len2 = -1;
    for (const auto& p : g.primitives) {
        const auto* s = std::get_if<board::Stroke>(&p);
        if (!s) continue;
        const std::int64_t dx = board::sat_sub(s->x2, s->x1);
        const std::int64_t dy = board::sat_sub(s->y2, s->y1);
        const std::int64_t len2 = board::sat_add(board::sat_mul(dx, dx), board::sat_mul(dy, dy));
        if (len2 >= longest_len2) { // the later stroke wins a tie
            longest = *s;
            longest_len2 = len2;
        }
    }
    if (!longest) return std::nullopt;
    const double x1 = static_cast<double>(longest->x1), y1 = static_cast<double>(longest->y1);
    const double x2 = static_cast<double>(longest->x2), y2 = static_cast<double>(longest->y2);
    const double length = std::hypot(x2 - x1, y2 - y1);
    const double half = static_cast<double>(longest->half_width);
    if (4.0 * half > length) return std::nullopt;
    const board::Point c = board::round_point((x1 + x2) / 2.0, (y1 + y2) / 2.0);
    float angle = static_cast<float>(std::atan2(y2 - y1, x2 - x1));
    // Text never reads upside down.
    if (angle > kHalfPiF)
        angle -= kPiF;
    else if (angle <= -kHalfPiF)
        angle += kPiF;
    AnnotationLabel l;
    l.x = c.x;
    l.y = c.y;
    l.across = 2.0 * half;
    l.along = length;
    l.angle = angle;
    l.anchor = LabelAnchor::Track;
    return l;
}

std::optional<AnnotationLabel> surface_label(const board::FeatureGeometry& g, ContourDistance& distance) {
    const board::BoundingBox box = g.bounds();
    if (box.is_empty()) return std::nullopt;
    const double w = box_width(box);
    const double h = box_height(box);
    if (std::min(w, h) < static_cast<double>(kMinSurfaceSide)) return std::nullopt;
    distance.assign(g);
    if (distance.empty()) return std::nullopt; // every point would score -infinity
    const board::PointF start{static_cast<double>(box.min_x) + w / 2.0,
                              static_cast<double>(box.min_y) + h / 2.0};
    const GridSearchResult best =
        grid_search(start, w, h, [&](double x, double y) { return distance(x, y); });
    if (!(best.score > 0.0)) return std::nullopt;
    const board::Point c = board::round_point(best.point);
    AnnotationLabel l;
    l.x = c.x;
    l.y = c.y;
    l.across = 2.0 * best.score;
    l.along = 2.0 * best.score;
    l.anchor = LabelAnchor::Surface;
    return l;
}

// The net-name label of copper shape si of layer li, when it gets one.
std::optional<AnnotationLabel> net_name_label(const Design& d, std::size_t li, std::size_t si,
                                              ContourDistance& distance) {
    const board::FeatureGeometry g = d.board.layers[li].shapes[si];
    if (g.negative) return std::nullopt;
    if (g.kind == board::FeatureKind::Text || g.kind == board::FeatureKind::Barcode ||
        g.kind == board::FeatureKind::PlaneFill)
        return std::nullopt;
    const auto net = d.net_tables.shape_nets.find(ShapeAt{li, si});
    if (net == d.net_tables.shape_nets.end()) return std::nullopt;
    std::optional<AnnotationLabel> l;
    switch (g.kind) {
    case board::FeatureKind::Pad:
        l = pad_label(g);
        if (l) l->pad = ShapeAt{li, si};
        break;
    case board::FeatureKind::Line:
    case board::FeatureKind::Arc:
        l = track_label(g);
        break;
    case board::FeatureKind::Surface:
        l = surface_label(g, distance);
        break;
    default:
        break;
    }
    if (!l) return std::nullopt;
    l->kind = LabelKind::NetName;
    l->text = net->second;
    l->layer = li;
    l->shape = static_cast<std::uint32_t>(si);
    return l;
}

// A run of shapes of one copper layer, labelled by one task.
struct LabelPiece {
    std::size_t layer = 0;
    std::size_t first = 0; // shapes [first, last)
    std::size_t last = 0;
    std::size_t work = 0;
    std::vector<AnnotationLabel> labels;
};

// Rough cost of a shape's label: a surface's edge tree and search grow with its points.
std::size_t label_work(const board::FeatureGeometry& g) {
    if (g.kind != board::FeatureKind::Surface || g.negative) return 1;
    return 16 + g.primitives.point_count();
}

constexpr std::size_t kPiecesPerThread = 8;
constexpr std::size_t kMinPieceWork = 4096;

// The copper layers cut into runs of shapes of similar work, labelled side by side (the heaviest
// runs first) and joined in layer and shape order: the labels of a serial walk, in its order.
void add_net_name_labels(const Design& d, WorkerPool& pool, std::vector<AnnotationLabel>& out) {
    if (d.net_tables.shape_nets.empty()) return;
    const auto& layers = d.board.layers;
    std::vector<std::size_t> copper;
    for (std::size_t li = 0; li < layers.size(); ++li)
        if (layers[li].kind.is_copper() && !layers[li].shapes.empty()) copper.push_back(li);
    std::vector<std::vector<std::size_t>> work(copper.size()); // per shape
    pool.run(copper.size(), [&](std::size_t k) {
        const board::ShapeList& shapes = layers[copper[k]].shapes;
        work[k].resize(shapes.size());
        for (std::size_t si = 0; si < shapes.size(); ++si)
            work[k][si] = label_work(shapes[si]);
    });
    std::size_t total = 0;
    for (const auto& w : work)
        for (const std::size_t v : w)
            total += v;
    const std::size_t piece_work =
        std::max(kMinPieceWork, total / (std::size_t{pool.size()} * kPiecesPerThread));

    std::vector<LabelPiece> pieces;
    for (std::size_t k = 0; k < copper.size(); ++k) {
        LabelPiece p{copper[k], 0, 0, 0, {}};
        for (std::size_t si = 0; si < work[k].size(); ++si) {
            if (p.work >= piece_work) {
                p.last = si;
                pieces.push_back(std::move(p));
                p = LabelPiece{copper[k], si, si, 0, {}};
            }
            p.work += work[k][si];
        }
        p.last = work[k].size();
        pieces.push_back(std::move(p));
    }
    work = {};
    const std::vector<std::size_t> order =
        heaviest_first(pieces.size(), [&](std::size_t i) { return pieces[i].work; });
    pool.run(order.size(), [&](std::size_t i) {
        LabelPiece& p = pieces[order[i]];
        ContourDistance distance; // one edge tree rebuilt for each surface
        for (std::size_t si = p.first; si < p.last; ++si)
            if (auto l = net_name_label(d, p.layer, si, distance)) p.labels.push_back(*l);
    });
    std::size_t count = 0;
    for (const LabelPiece& p : pieces)
        count += p.labels.size();
    out.reserve(out.size() + count);
    for (const LabelPiece& p : pieces)
        out.insert(out.end(), p.labels.begin(), p.labels.end());
}

void add_component_labels(const Design& d, AnnotationLabels& out) {
    for (std::size_t ci = 0; ci < d.components.size(); ++ci) {
        const PlacedComponent& c = d.components[ci];
        const std::optional<CopperCellIndex>& index = c.bottom ? d.bottom_copper : d.top_copper;
        for (const ComponentPin& pin : c.pins) {
            if (!pin.pad) continue;
            const auto [layer, pad] = *pin.pad;
            if (layer >= d.board.layers.size() || pad >= d.board.layers[layer].shapes.size()) continue;
            const board::BoundingBox box = d.board.layers[layer].shapes[pad].bounds();
            if (box.is_empty()) continue;
            const double w = box_width(box);
            const double h = box_height(box);
            if (!(std::min(w, h) > 0.0)) continue;
            AnnotationLabel l;
            l.pad = *pin.pad;
            l.layer = layer;
            l.shape = static_cast<std::uint32_t>(pad);
            l.x = pin.x;
            l.y = pin.y;
            l.across = std::min(w, h);
            l.along = std::max(w, h);
            l.text = static_cast<std::uint32_t>(out.pin_names.size());
            l.kind = LabelKind::PinName;
            l.anchor = LabelAnchor::Pad;
            out.pin_names.push_back(pin.name);
            out.labels.push_back(l);
        }
        if (c.bounds.is_empty()) continue;
        AnnotationLabel l;
        l.x = c.bounds.max_x / 2 + c.bounds.min_x / 2;
        l.y = c.bounds.max_y / 2 + c.bounds.min_y / 2;
        const double w = box_width(c.bounds);
        const double h = box_height(c.bounds);
        l.across = std::min(w, h);
        l.along = std::max(w, h);
        l.text = static_cast<std::uint32_t>(ci);
        l.layer = index ? index->layer : AnnotationLabel::kNoLayer;
        l.shape = AnnotationLabel::kNoShape;
        l.kind = LabelKind::Designator;
        l.anchor = LabelAnchor::Component;
        out.labels.push_back(l);
    }
}

} // namespace

double signed_contour_distance(const std::vector<board::Contour>& contours, double x, double y) {
    // Squared distances are compared and one root taken at the end.
    double best2 = kInf;
    bool inside = false;
    std::vector<Edge> edges;
    for (const board::Contour& c : contours) {
        edges.clear();
        add_edges(edges, c);
        for (const Edge& e : edges) {
            cross_ray(e, x, y, inside);
            closer(e, x, y, best2);
        }
    }
    const double best = std::sqrt(best2);
    return inside ? best : -best;
}

// [SECTION] The edge tree

namespace {

constexpr std::uint32_t kLeafEdges = 4;
constexpr std::size_t kMaxDepth = 64; // levels of pairs over at most 2^32 edges: far fewer

// The 16-bit value's bits spread to the even bits of a 32-bit one.
std::uint32_t spread_bits(std::uint32_t v) {
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}

ContourDistance::Node box_of(std::span<const Edge> edges, std::uint32_t first) {
    ContourDistance::Node n{kInf, kInf, -kInf, -kInf, first, static_cast<std::uint32_t>(edges.size())};
    for (const Edge& e : edges) {
        n.min_x = std::min({n.min_x, e.ax, e.bx});
        n.min_y = std::min({n.min_y, e.ay, e.by});
        n.max_x = std::max({n.max_x, e.ax, e.bx});
        n.max_y = std::max({n.max_y, e.ay, e.by});
    }
    return n;
}

} // namespace

void ContourDistance::assign(const std::vector<board::Contour>& contours) {
    edges_.clear();
    for (const board::Contour& c : contours)
        add_edges(edges_, c);
    build();
}

void ContourDistance::assign(const board::FeatureGeometry& g) {
    edges_.clear();
    for (const auto& p : g.primitives)
        if (const auto* poly = std::get_if<board::PolygonView>(&p))
            for (board::ContourView c : poly->contours)
                add_edges(edges_, c);
    build();
}

void ContourDistance::build() {
    nodes_.clear();
    leaves_ = 0;
    const std::size_t n = edges_.size();
    if (n == 0) return;
    // Sort by the Z-order key of the edge centres (doubled), 16 bits a side, stable by index.
    double lo_x = kInf, lo_y = kInf, hi_x = -kInf, hi_y = -kInf;
    for (const Edge& e : edges_) {
        lo_x = std::min(lo_x, e.ax + e.bx);
        hi_x = std::max(hi_x, e.ax + e.bx);
        lo_y = std::min(lo_y, e.ay + e.by);
        hi_y = std::max(hi_y, e.ay + e.by);
    }
    const double sx = hi_x > lo_x ? 65535.0 / (hi_x - lo_x) : 0.0;
    const double sy = hi_y > lo_y ? 65535.0 / (hi_y - lo_y) : 0.0;
    keys_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Edge& e = edges_[i];
        const auto qx = static_cast<std::uint32_t>(std::clamp((e.ax + e.bx - lo_x) * sx, 0.0, 65535.0));
        const auto qy = static_cast<std::uint32_t>(std::clamp((e.ay + e.by - lo_y) * sy, 0.0, 65535.0));
        keys_[i] = std::uint64_t(spread_bits(qx) | spread_bits(qy) << 1) << 32 | i;
    }
    swap_.resize(n);
    for (int shift = 32; shift < 64; shift += 8) { // least significant key byte first
        std::size_t count[257] = {};
        for (const std::uint64_t k : keys_)
            ++count[((k >> shift) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b)
            count[b + 1] += count[b];
        for (const std::uint64_t k : keys_)
            swap_[count[(k >> shift) & 0xFF]++] = k;
        keys_.swap(swap_);
    }
    sorted_.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        sorted_[i] = edges_[keys_[i] & 0xFFFFFFFFu];
    edges_.swap(sorted_);

    // Leaves, then the levels of pairs up to one root.
    for (std::size_t first = 0; first < n; first += kLeafEdges) {
        const std::size_t count = std::min<std::size_t>(kLeafEdges, n - first);
        nodes_.push_back(box_of(std::span<const Edge>(edges_).subspan(first, count), std::uint32_t(first)));
    }
    leaves_ = static_cast<std::uint32_t>(nodes_.size());
    std::size_t level = 0, level_end = nodes_.size();
    while (level_end - level > 1) {
        for (std::size_t i = level; i < level_end; i += 2) {
            Node p = nodes_[i];
            p.first = static_cast<std::uint32_t>(i);
            p.count = 1;
            if (i + 1 < level_end) {
                const Node& q = nodes_[i + 1];
                p.min_x = std::min(p.min_x, q.min_x);
                p.min_y = std::min(p.min_y, q.min_y);
                p.max_x = std::max(p.max_x, q.max_x);
                p.max_y = std::max(p.max_y, q.max_y);
                p.count = 2;
            }
            nodes_.push_back(p);
        }
        level = level_end;
        level_end = nodes_.size();
    }
}

// The even-odd test over the edges whose boxes the ray can meet. An edge crosses only at a height in
// [its lowest, its highest point), and never far right of its box: the margin covers the rounding of
// the crossing's x.
bool ContourDistance::inside(double x, double y) const {
    bool in = false;
    std::uint32_t stack[kMaxDepth];
    std::size_t top = 0;
    stack[top++] = static_cast<std::uint32_t>(nodes_.size() - 1);
    while (top > 0) {
        const std::uint32_t at = stack[--top];
        const Node& n = nodes_[at];
        if (!(n.min_y <= y && y < n.max_y)) continue;
        if (x > n.max_x + 1e-12 * (std::abs(n.min_x) + std::abs(n.max_x))) continue;
        if (at < leaves_) {
            for (std::uint32_t i = n.first; i < n.first + n.count; ++i)
                cross_ray(edges_[i], x, y, in);
            continue;
        }
        for (std::uint32_t c = n.first; c < n.first + n.count; ++c)
            stack[top++] = c;
    }
    return in;
}

// The smallest squared edge distance, nearer boxes first; a box no nearer than the best so far is
// skipped with all its edges.
double ContourDistance::nearest2(double x, double y) const {
    double best2 = kInf;
    std::uint32_t stack[kMaxDepth];
    std::size_t top = 0;
    stack[top++] = static_cast<std::uint32_t>(nodes_.size() - 1);
    auto gap2 = [&](const Node& n) { return box_gap2(n.min_x, n.min_y, n.max_x, n.max_y, x, y); };
    while (top > 0) {
        const std::uint32_t at = stack[--top];
        const Node& n = nodes_[at];
        if (gap2(n) >= best2) continue;
        if (at < leaves_) {
            for (std::uint32_t i = n.first; i < n.first + n.count; ++i)
                closer(edges_[i], x, y, best2);
            continue;
        }
        if (n.count == 1) {
            stack[top++] = n.first;
            continue;
        }
        const std::uint32_t a = n.first, b = n.first + 1;
        if (gap2(nodes_[a]) <= gap2(nodes_[b])) {
            stack[top++] = b;
            stack[top++] = a;
        } else {
            stack[top++] = a;
            stack[top++] = b;
        }
    }
    return best2;
}

double ContourDistance::operator()(double x, double y) const {
    if (nodes_.empty()) return -kInf;
    const double best = std::sqrt(nearest2(x, y));
    return inside(x, y) ? best : -best;
}

// [SECTION] Placing

GridSearchResult grid_search(board::PointF start, double width, double height,
                             const std::function<double(double, double)>& score) {
    GridSearchResult best{start, score(start.x, start.y)};
    for (int round = 0; round < 4; ++round) {
        const double left = best.point.x - width / 2.0;
        const double bottom = best.point.y - height / 2.0;
        for (int i = 0; i <= 6; ++i) {
            for (int j = 0; j <= 6; ++j) {
                const double px = left + width * i / 6.0;
                const double py = bottom + height * j / 6.0;
                const double s = score(px, py);
                if (s > best.score) best = {{px, py}, s};
            }
        }
        width *= 0.25;
        height *= 0.25;
    }
    return best;
}

AnnotationLabels compute_net_labels(const Design& d) {
    WorkerPool pool;
    return compute_net_labels(d, pool);
}

AnnotationLabels compute_net_labels(const Design& d, WorkerPool& pool) {
    AnnotationLabels out;
    add_net_name_labels(d, pool, out.labels);
    add_component_labels(d, out);
    std::stable_sort(out.labels.begin(), out.labels.end(),
                     [](const AnnotationLabel& a, const AnnotationLabel& b) {
                         return board::total_less(b.across, a.across);
                     });
    return out;
}

const AnnotationLabels& place_net_labels(const Design& d) {
    if (!d.net_labels) {
        // Only a moved-from design lacks its cell; it has nothing to label.
        static const AnnotationLabels kNone;
        return kNone;
    }
    return d.net_labels->get_or_init([&] { return compute_net_labels(d); });
}

std::optional<InscribedCircle> Design::inscribed_circle(std::uint64_t layer, std::uint64_t shape,
                                                        const board::BoundingBox& clip) const {
    if (layer >= board.layers.size() || shape >= board.layers[layer].shapes.size()) return std::nullopt;
    const board::FeatureGeometry& g = board.layers[layer].shapes[shape];
    const ContourDistance distance(g);
    if (distance.empty()) return std::nullopt; // every point would score -infinity
    const board::BoundingBox box = g.bounds();
    if (box.is_empty()) return std::nullopt;
    board::BoundingBox cut;
    cut.min_x = std::max(box.min_x, clip.min_x);
    cut.min_y = std::max(box.min_y, clip.min_y);
    cut.max_x = std::min(box.max_x, clip.max_x);
    cut.max_y = std::min(box.max_y, clip.max_y);
    if (cut.max_x <= cut.min_x || cut.max_y <= cut.min_y) return std::nullopt;
    const double w = box_width(cut);
    const double h = box_height(cut);
    const double cx0 = static_cast<double>(clip.min_x), cx1 = static_cast<double>(clip.max_x);
    const double cy0 = static_cast<double>(clip.min_y), cy1 = static_cast<double>(clip.max_y);
    const board::PointF start{static_cast<double>(cut.min_x) + w / 2.0,
                              static_cast<double>(cut.min_y) + h / 2.0};
    const GridSearchResult best = grid_search(start, w, h, [&](double x, double y) {
        double s = distance(x, y);
        s = min_ignoring_nan(s, x - cx0);
        s = min_ignoring_nan(s, cx1 - x);
        s = min_ignoring_nan(s, y - cy0);
        s = min_ignoring_nan(s, cy1 - y);
        return s;
    });
    if (!(best.score > 0.0)) return std::nullopt;
    const board::Point c = board::round_point(best.point);
    return InscribedCircle{c.x, c.y, 2.0 * best.score};
}

} // namespace tarvek::design
