#include "design/net_labels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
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

// The contours of every Polygon primitive of a shape, together.
std::vector<board::Contour> polygon_contours(const board::FeatureGeometry& g) {
    std::vector<board::Contour> out;
    for (const auto& p : g.primitives)
        if (const auto* poly = std::get_if<board::Polygon>(&p))
            out.insert(out.end(), poly->contours.begin(), poly->contours.end());
    return out;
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
    const board::Stroke* longest = nullptr;
    std::int64_t longest_len2 = -1;
    for (const auto& p : g.primitives) {
        const auto* s = std::get_if<board::Stroke>(&p);
        if (!s) continue;
        const std::int64_t dx = board::sat_sub(s->x2, s->x1);
        const std::int64_t dy = board::sat_sub(s->y2, s->y1);
        const std::int64_t len2 = board::sat_add(board::sat_mul(dx, dx), board::sat_mul(dy, dy));
        if (len2 >= longest_len2) { // the later stroke wins a tie
            longest = s;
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

std::optional<AnnotationLabel> surface_label(const board::FeatureGeometry& g) {
    const std::vector<board::Contour> contours = polygon_contours(g);
    if (contours.empty()) return std::nullopt;
    const board::BoundingBox box = g.bounds();
    if (box.is_empty()) return std::nullopt;
    const double w = box_width(box);
    const double h = box_height(box);
    if (std::min(w, h) < static_cast<double>(kMinSurfaceSide)) return std::nullopt;
    const board::PointF start{static_cast<double>(box.min_x) + w / 2.0,
                              static_cast<double>(box.min_y) + h / 2.0};
    const GridSearchResult best =
        grid_search(start, w, h, [&](double x, double y) { return signed_contour_distance(contours, x, y); });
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

void add_net_name_labels(const Design& d, std::vector<AnnotationLabel>& out) {
    const auto& shape_nets = d.net_tables.shape_nets;
    if (shape_nets.empty()) return;
    for (std::size_t li = 0; li < d.board.layers.size(); ++li) {
        const board::BoardLayer& layer = d.board.layers[li];
        if (!layer.kind.is_copper()) continue;
        for (std::size_t si = 0; si < layer.shapes.size(); ++si) {
            const board::FeatureGeometry& g = layer.shapes[si];
            if (g.negative) continue;
            if (g.kind == board::FeatureKind::Text || g.kind == board::FeatureKind::Barcode ||
                g.kind == board::FeatureKind::PlaneFill)
                continue;
            auto net = shape_nets.find(ShapeAt{li, si});
            if (net == shape_nets.end()) continue;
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
                l = surface_label(g);
                break;
            default:
                break;
            }
            if (!l) continue;
            l->kind = LabelKind::NetName;
            l->text = net->second;
            l->layer = li;
            l->shape = static_cast<std::uint32_t>(si);
            out.push_back(*l);
        }
    }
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
    // Squared distances are compared and one root taken at the end; an edge whose box lies farther
    // than the best so far cannot come closer, so its exact distance is skipped. Large pours have
    // many points and the label searches ask ~200 times per shape.
    double best2 = kInf;
    bool inside = false;
    for (const board::Contour& c : contours) {
        const std::size_t n = c.size();
        for (std::size_t i = 0; i < n; ++i) {
            const board::Point& a = c[i];
            const board::Point& b = c[i + 1 == n ? 0 : i + 1];
            const double ax = static_cast<double>(a.x), ay = static_cast<double>(a.y);
            const double bx = static_cast<double>(b.x), by = static_cast<double>(b.y);
            if ((ay > y) != (by > y)) {
                const double cross_x = ax + (y - ay) * (bx - ax) / (by - ay);
                if (cross_x > x) inside = !inside;
            }
            const double gap_x = std::max({std::min(ax, bx) - x, x - std::max(ax, bx), 0.0});
            const double gap_y = std::max({std::min(ay, by) - y, y - std::max(ay, by), 0.0});
            if (gap_x * gap_x + gap_y * gap_y >= best2) continue;
            const double d2 = segment_distance2(x, y, ax, ay, bx, by);
            if (d2 < best2) best2 = d2; // a NaN never replaces the best
        }
    }
    const double best = std::sqrt(best2);
    return inside ? best : -best;
}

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
    AnnotationLabels out;
    add_net_name_labels(d, out.labels);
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
    const std::vector<board::Contour> contours = polygon_contours(g);
    if (contours.empty()) return std::nullopt;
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
        double s = signed_contour_distance(contours, x, y);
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
