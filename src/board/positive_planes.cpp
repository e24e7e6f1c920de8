#include "board/positive_planes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/plural.h"
#include "base/text.h"
#include "board/feature_refs.h"
#include "odb/read/step.h"

namespace tarvek::board {
namespace {

constexpr double kMinCovered = 0.5;    // of the profile's area
constexpr double kMinDrillShare = 0.9; // of each group of drills

// The contours of a shape's polygons.
std::vector<Contour> shape_contours(const FeatureGeometry& shape) {
    std::vector<Contour> out;
    for (const PrimitiveView& p : shape.primitives)
        if (const auto* poly = std::get_if<PolygonView>(&p))
            for (ContourView c : poly->contours)
                out.emplace_back(c.begin(), c.end());
    return out;
}

double contour_area(const Contour& c) {
    double twice = 0.0;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const Point& a = c[i];
        const Point& b = c[i + 1 == c.size() ? 0 : i + 1];
        twice += double(a.x) * double(b.y) - double(b.x) * double(a.y);
    }
    return std::abs(twice) / 2.0;
}

BoundingBox contour_box(const Contour& c) {
    BoundingBox box;
    for (const Point& p : c)
        box.add_point(p.x, p.y);
    return box;
}

bool box_holds(const BoundingBox& b, const Point& p) {
    return p.x >= b.min_x && p.x <= b.max_x && p.y >= b.min_y && p.y <= b.max_y;
}

// Contours that do not cross, with their boxes: how many of them hold a point tells copper (odd)
// from a hole (even, at least two) from outside (none).
struct NestedContours {
    explicit NestedContours(std::vector<Contour> list) : contours(std::move(list)) {
        boxes.reserve(contours.size());
        for (const Contour& c : contours)
            boxes.push_back(contour_box(c));
    }
    std::size_t holding(const Point& p, std::size_t skip = SIZE_MAX) const {
        std::size_t n = 0;
        for (std::size_t j = 0; j < contours.size(); ++j)
            if (j != skip && box_holds(boxes[j], p) &&
                contour_contains(PointF{double(p.x), double(p.y)}, contours[j]))
                ++n;
        return n;
    }
    // The even-odd area: a contour inside an odd number of others is a hole.
    double area() const {
        double sum = 0.0;
        for (std::size_t i = 0; i < contours.size(); ++i) {
            if (contours[i].size() < 3) continue;
            const double a = contour_area(contours[i]);
            sum += holding(contours[i].front(), i) % 2 == 0 ? a : -a;
        }
        return std::max(sum, 0.0);
    }
    std::vector<Contour> contours;
    std::vector<BoundingBox> boxes;
};

double box_area(const BoundingBox& b) {
    if (b.is_empty()) return 0.0;
    return (double(b.max_x) - double(b.min_x)) * (double(b.max_y) - double(b.min_y));
}

// The drill layers of the board whose holes pass through matrix row `row`.
std::vector<std::uint64_t> drills_through(const Board& board, const odb::Matrix& matrix, std::uint32_t row) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t l = 0; l < board.layers.size(); ++l) {
        const BoardLayer& layer = board.layers[l];
        if (layer.kind.type != odb::LayerKind::Drill || layer.context.type != odb::LayerContext::Board)
            continue;
        const odb::MatrixLayer* m = odb::find_matrix_layer(matrix, layer.name);
        const auto span = m ? odb::layer_row_span(matrix, *m) : std::nullopt;
        if (!span || (span->first <= row && row <= span->second)) out.push_back(l);
    }
    return out;
}

bool is_no_net(std::string_view name) {
    return eq_ignore_case(name, "$NONE$");
}

} // namespace

std::optional<PositiveDrawnEvidence> positive_drawn_evidence(const Board& board, std::size_t index,
                                                             const odb::Matrix& matrix,
                                                             const odb::EdaData& eda) {
    if (index >= board.layers.size()) return std::nullopt;
    const BoardLayer& layer = board.layers[index];
    if (!layer.negative || layer.shapes.empty() || layer.shapes.front().kind != FeatureKind::PlaneFill)
        return std::nullopt;
    // 1. No feature of negative polarity: on a plane every positive feature clears.
    for (std::size_t s = 1; s < layer.shapes.size(); ++s)
        if (!layer.shapes[s].negative) return std::nullopt;

    // 2. The largest surface and how much of the profile it covers.
    const double profile = NestedContours(board.profile).area();
    if (!(profile > 0.0)) return std::nullopt;
    std::optional<std::size_t> surface;
    double surface_area = 0.0;
    for (std::size_t s = 1; s < layer.shapes.size(); ++s) {
        const FeatureGeometry& shape = layer.shapes[s];
        if (shape.kind != FeatureKind::Surface) continue;
        // A surface covers at most its box: most are ruled out before their area is measured.
        if (box_area(shape.bounds()) < kMinCovered * profile) continue;
        const double area = NestedContours(shape_contours(shape)).area();
        if (area > surface_area) {
            surface = s;
            surface_area = area;
        }
    }
    if (!surface || surface_area < kMinCovered * profile) return std::nullopt;

    // 3. The surface's net and the nets of the drills through the layer, from the EDA links.
    const std::vector<std::uint64_t> drill_layers = drills_through(board, matrix, layer.row);
    const auto resolved = resolve_eda_layers(eda, board);
    std::optional<std::size_t> plane_net;
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> drill_nets; // first net of each hole
    for (std::size_t n = 0; n < eda.nets.size(); ++n) {
        if (is_no_net(eda.nets[n].name)) continue;
        for (const odb::EdaConnection& c : eda.nets[n].connections)
            for (const odb::EdaFeatureRef& ref : c.feature_refs) {
                const auto at = resolve_feature_ref(ref, resolved, board);
                if (!at) continue;
                if (at->first == index && at->second == *surface && !plane_net) plane_net = n;
                if (std::find(drill_layers.begin(), drill_layers.end(), at->first) != drill_layers.end())
                    drill_nets.emplace(*at, n);
            }
    }
    if (!plane_net) return std::nullopt;

    // 4. Where the drills lie: the plane net's in the surface's copper, the others' in its holes.
    PositiveDrawnEvidence e;
    e.covered = surface_area / profile;
    e.net = eda.nets[*plane_net].name;
    const NestedContours copper(shape_contours(layer.shapes[*surface]));
    for (const auto& [at, net] : drill_nets) {
        const BoundingBox b = board.layers[at.first].shapes[at.second].bounds();
        if (b.is_empty()) continue;
        const Point centre{b.min_x / 2 + b.max_x / 2, b.min_y / 2 + b.max_y / 2};
        const std::size_t holding = copper.holding(centre);
        // Nets are told apart by name: an export may write one net's records under two NET lines.
        if (eda.nets[net].name == e.net) {
            ++e.net_drills;
            e.net_drills_in_copper += holding % 2 == 1;
        } else {
            ++e.other_drills;
            e.other_drills_in_holes += holding >= 2 && holding % 2 == 0;
        }
    }
    if (e.net_drills == 0 || e.other_drills == 0) return std::nullopt;
    if (double(e.net_drills_in_copper) < kMinDrillShare * double(e.net_drills)) return std::nullopt;
    if (double(e.other_drills_in_holes) < kMinDrillShare * double(e.other_drills)) return std::nullopt;
    return e;
}

void read_layer_as_positive(BoardLayer& layer) {
    if (!layer.shapes.empty() && layer.shapes.front().kind == FeatureKind::PlaneFill) layer.shapes.erase(0);
    layer.bounds = BoundingBox{};
    for (std::size_t s = 0; s < layer.shapes.size(); ++s) {
        layer.shapes.set_negative(s, !layer.shapes[s].negative);
        union_box(layer.bounds, layer.shapes[s].bounds());
    }
    layer.negative = false;
}

void recognise_positive_drawn_planes(Board& board, const odb::Matrix& matrix, const odb::EdaData& eda,
                                     odb::Diagnostics& diagnostics) {
    for (std::size_t l = 0; l < board.layers.size(); ++l) {
        if (!board.layers[l].negative) continue;
        const auto e = positive_drawn_evidence(board, l, matrix, eda);
        if (!e) continue;
        BoardLayer& layer = board.layers[l];
        read_layer_as_positive(layer);
        diagnostics.push_back(odb::Diagnostic::make(
            odb::DiagnosticLevel::Warning, "board.positive_plane",
            fmt::format("steps/{}/layers/{}/features", to_ascii_lower(board.step_name),
                        to_ascii_lower(layer.name)),
            std::nullopt,
            fmt::format(
                "Layer {} is marked negative but is drawn positive: a positive surface covers {:.0f}% "
                "of the board, {} of {} {} of net {} {} in its copper and {} of {} {} of "
                "other nets in its holes; it is shown as positive copper",
                layer.name, e->covered * 100.0, e->net_drills_in_copper, e->net_drills,
                count_noun(e->net_drills, "drill", "drills"), e->net,
                count_noun(e->net_drills_in_copper, "lies", "lie"), e->other_drills_in_holes, e->other_drills,
                count_noun(e->other_drills, "drill", "drills"))));
    }
}

} // namespace tarvek::board
