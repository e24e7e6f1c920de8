#include "engine/layer_drawing.h"

#include <fmt/format.h>

#include <limits>
#include <variant>

#include "base/text.h"
#include "board/numeric.h"
#include "engine/triangulate.h"

namespace tarvek::engine {
namespace {

constexpr std::size_t kIndexLimit = std::numeric_limits<std::uint32_t>::max();

// Builds one part: capsules and triangles appended, runs cut where the polarity changes.
struct PartBuilder {
    board::Point origin;       // nm
    LayerGeometry geometry;    // the part being built
    Triangles scratch;         // one polygon's triangles, reused
    TriangulationCache cache;  // shapes met in this part
    bool has_polarity = false; // set by the first shape
    bool negative = false;     // polarity of the open run
    DrawRun open;              // the run being filled (its ends set when closed)
    LeftOut left_out;          // what this part could not draw
    FillPath path;             // triangulators allowed

    PartBuilder(board::Point o, FillPath p) : origin(o), path(p) {
        scratch.vertices.reserve(512);
        scratch.indices.reserve(1024);
    }

    void close_run() {
        open.capsule_end = static_cast<std::uint32_t>(geometry.capsules.size());
        open.index_end = static_cast<std::uint32_t>(geometry.indices.size());
        open.negative = negative;
        if (open.capsule_end > open.capsule_start || open.index_end > open.index_start)
            geometry.runs.push_back(open);
        open = DrawRun{open.capsule_end, open.capsule_end, open.index_end, open.index_end, false};
    }

    void add_shape(const board::FeatureGeometry& shape, bool shape_negative) {
        if (has_polarity && shape_negative != negative) close_run();
        has_polarity = true;
        negative = shape_negative;
        for (const board::GeometryPrimitive& primitive : shape.primitives) {
            if (const auto* s = std::get_if<board::Stroke>(&primitive)) {
                add_stroke(*s);
            } else {
                add_polygon(std::get<board::Polygon>(primitive));
            }
        }
    }

    void add_stroke(const board::Stroke& s) {
        // Run ranges are 32-bit: a part never holds more capsules than they can address.
        if (geometry.capsules.size() >= kIndexLimit) {
            ++left_out.over_limit;
            return;
        }
        geometry.capsules.push_back(
            Capsule{Vertex{to_mm(s.x1, origin.x), to_mm(s.y1, origin.y)},
                    Vertex{to_mm(s.x2, origin.x), to_mm(s.y2, origin.y)},
                    static_cast<float>(static_cast<double>(s.half_width) / 1'000'000.0)});
    }

    void add_polygon(const board::Polygon& polygon) {
        if (!triangulate_even_odd(polygon.contours, origin, scratch, &cache, path)) {
            ++left_out.rejected_polygons;
            return;
        }
        if (scratch.indices.empty()) return;
        const std::size_t base = geometry.vertices.size();
        // Indices are 32-bit: a polygon that would push them past the limit is left out.
        if (base + scratch.vertices.size() > kIndexLimit ||
            geometry.indices.size() + scratch.indices.size() > kIndexLimit) {
            ++left_out.over_limit;
            return;
        }
        geometry.vertices.insert(geometry.vertices.end(), scratch.vertices.begin(), scratch.vertices.end());
        const auto offset = static_cast<std::uint32_t>(base);
        for (std::uint32_t i : scratch.indices)
            geometry.indices.push_back(i + offset);
    }

    LayerGeometry finish() {
        if (has_polarity) close_run();
        return std::move(geometry);
    }
};

bool is_fill(board::FeatureKind kind) {
    return kind == board::FeatureKind::Surface || kind == board::FeatureKind::PlaneFill;
}

// How the shapes of a layer are read: as they are, or as written (a negative layer's own features:
// no PlaneFill, every polarity inverted) without copying them.
struct ShapeView {
    const board::ShapeList& shapes;
    bool as_written = false;
    FillPath path = FillPath::Any;

    bool skipped(const board::FeatureGeometry& s) const {
        return as_written && s.kind == board::FeatureKind::PlaneFill;
    }
    bool negative(const board::FeatureGeometry& s) const { return s.negative != as_written; }
};

template <typename Keep>
LayerGeometry prepare(const ShapeView& view, board::Point origin, LeftOut& left_out, Keep keep) {
    PartBuilder builder(origin, view.path);
    for (const board::FeatureGeometry& shape : view.shapes) {
        if (view.skipped(shape)) continue;
        const bool negative = view.negative(shape);
        if (keep(shape, negative)) builder.add_shape(shape, negative);
    }
    left_out += builder.left_out;
    return builder.finish();
}

LayerDrawing prepare_layer(const ShapeView& view, const odb::LayerKind& kind, board::Point origin) {
    LayerDrawing drawing;
    bool split = false;
    if (kind.is_copper()) {
        for (const board::FeatureGeometry& shape : view.shapes) {
            if (!view.skipped(shape) && !view.negative(shape) && is_fill(shape.kind)) {
                split = true;
                break;
            }
        }
    }
    if (!split) {
        drawing.features =
            prepare(view, origin, drawing.left_out, [](const board::FeatureGeometry&, bool) { return true; });
        return drawing;
    }
    // Negative shapes erase in both parts; every positive shape is in exactly one.
    drawing.features = prepare(view, origin, drawing.left_out, [](const board::FeatureGeometry& s, bool neg) {
        return neg || !is_fill(s.kind);
    });
    drawing.fills = prepare(view, origin, drawing.left_out,
                            [](const board::FeatureGeometry& s, bool neg) { return neg || is_fill(s.kind); });
    return drawing;
}

} // namespace

float to_mm(std::int64_t v, std::int64_t origin) {
    return static_cast<float>(board::diff_f(v, origin) / 1'000'000.0);
}

LayerGeometry tessellate_shapes(const board::ShapeList& shapes, board::Point origin) {
    LeftOut ignored;
    return prepare(ShapeView{shapes, false}, origin, ignored,
                   [](const board::FeatureGeometry&, bool) { return true; });
}

LayerDrawing tessellate_layer(const board::BoardLayer& layer, board::Point origin) {
    return prepare_layer(ShapeView{layer.shapes, false}, layer.kind, origin);
}

LayerDrawing build_layer_drawing(const board::BoardLayer& layer, board::Point origin, bool as_written,
                                 FillPath path) {
    // As written, the copy of the layer the drawing stands for is clear of the negative flag; only its
    // shapes and kind matter here, so it is read in place.
    return prepare_layer(ShapeView{layer.shapes, as_written && layer.negative, path}, layer.kind, origin);
}

void append_drawing_findings(odb::Diagnostics& out, const LeftOut& left_out, std::string_view layer_name,
                             std::string_view step_name) {
    if (!left_out.any()) return;
    const std::string file =
        fmt::format("steps/{}/layers/{}/features", to_ascii_lower(step_name), to_ascii_lower(layer_name));
    if (const std::uint64_t n = left_out.rejected_polygons)
        odb::push_warning(out, kDrawingFillId, file, std::nullopt,
                          n == 1 ? fmt::format("1 filled area of layer {} could not be triangulated for "
                                               "drawing; it was left out",
                                               layer_name)
                                 : fmt::format("{} filled areas of layer {} could not be triangulated for "
                                               "drawing; they were left out",
                                               n, layer_name));
    if (const std::uint64_t n = left_out.over_limit)
        odb::push_warning(out, kDrawingLimitId, file, std::nullopt,
                          n == 1 ? fmt::format("1 shape of layer {} is past the drawing's size limits; it "
                                               "was left out",
                                               layer_name)
                                 : fmt::format("{} shapes of layer {} are past the drawing's size limits; "
                                               "they were left out",
                                               n, layer_name));
}

LayerGeometry build_profile_drawing(const board::Board& board, board::Point origin) {
    if (board.profile.empty()) return {};
    std::vector<board::GeometryPrimitive> outline;
    outline.push_back(board::Polygon{board.profile});
    board::ShapeList shapes;
    shapes.push_back(board::FeatureGeometry::kNoFeature, board::FeatureKind::Surface, false,
                     std::move(outline));
    return tessellate_shapes(shapes, origin);
}

} // namespace tarvek::engine
