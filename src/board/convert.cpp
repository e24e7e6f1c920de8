/*
 * Turns the records of one features file into the nanometre shapes of a BoardLayer. convert_layer
 * walks the features in file order and hands each to convert_feature, which picks the line, pad,
 * arc, text, barcode or surface conversion by kind; each appends GeometryPieces, and every piece
 * becomes one shape of the layer, its polarity inverted on a plane layer. The ConversionContext is
 * the state they share: convert_layer sets its layer name for text fields, and line_half_width
 * uses its outline cache. When the file was taken, ConsumedRecords hands the front of its records,
 * outlines and edges back as the loop passes them.
 */
#include "board/convert.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/pages.h"
#include "base/text.h"
#include "board/dynamic/barcode.h"
#include "board/shapes/outline.h"
#include "board/surface.h"
#include "board/text_stroke.h"
#include "odb/read/design.h"

namespace tarvek::board {

namespace {

// Symbol and file size units: a mil is 25.4 µm, used for inch files and symbols marked in mils;
// other symbols and files count in micrometres.
constexpr double kNmPerMil = 25'400.0;
constexpr double kNmPerMicron = 1'000.0;
// Arcs of features become polylines within this distance (nm) of the true arc.
constexpr double kArcTolerance = 1'000.0;

Point sat_add_point(Point a, Point d) {
    return Point{sat_add(a.x, d.x), sat_add(a.y, d.y)};
}

// The smaller side of a box in nm (saturating), 0 for an empty box.
double box_min_side(const BoundingBox& box) {
    // An empty box gives 0, so a symbol that draws nothing gives a line half-width of 0.
    if (box.is_empty()) return 0.0;
    const std::int64_t w = sat_sub(box.max_x, box.min_x);
    const std::int64_t h = sat_sub(box.max_y, box.min_y);
    // For example a box from (0,0) to (2000,500) gives 500.
    return double(std::min(w, h));
}

BoundingBox primitives_box(const std::vector<GeometryPrimitive>& primitives) {
    return FeatureGeometry{primitives}.bounds();
}

// The primitives of the positive pieces, in order.
std::vector<GeometryPrimitive> positive_primitives(std::vector<GeometryPiece>& pieces) {
    std::vector<GeometryPrimitive> out;
    for (auto& piece : pieces) {
        // Cut-outs are dropped, so they neither widen a sweep nor the box that line_half_width
        // measures.
        if (piece.negative) continue;
        for (auto& p : piece.primitives)
            out.push_back(std::move(p));
    }
    return out;
}

// The area a symbol covers on its way from its start copy by d: the moved copy and the band every
// edge sweeps; no union is computed.
std::vector<GeometryPrimitive> sweep(std::vector<GeometryPrimitive> start, Point d) {
    // For a stroke (0,0)-(10,0) moved by d=(0,5) the result holds the start stroke, the moved
    // stroke (0,5)-(10,5), the strokes (0,0)-(0,5) and (10,0)-(10,5), and the quad
    // (0,0),(10,0),(10,5),(0,5).
    std::vector<GeometryPrimitive> out = start;
    // A zero move leaves the symbol at the start as the whole line.
    if (d == Point{}) return out;
    auto quad = [&](Point p, Point q) {
        Polygon poly;
        poly.contours.push_back(Contour{p, q, sat_add_point(q, d), sat_add_point(p, d)});
        out.emplace_back(std::move(poly));
    };
    for (const auto& prim : start) {
        if (const auto* poly = std::get_if<Polygon>(&prim)) {
            Polygon moved = *poly;
            for (auto& contour : moved.contours) {
                for (auto& p : contour)
                    p = sat_add_point(p, d);
            }
            out.emplace_back(std::move(moved));
            for (const auto& contour : poly->contours) {
                for (std::size_t i = 0; i < contour.size(); ++i) {
                    const Point p = contour[i];
                    // The modulo closes the contour with the edge from the last point back to the
                    // first; a repeated point gives a zero-length edge, which sweeps no band and
                    // is skipped.
                    const Point q = contour[(i + 1) % contour.size()];
                    if (p == q) continue;
                    quad(p, q);
                }
            }
        } else {
            const auto& s = std::get<Stroke>(prim);
            const Point a{s.x1, s.y1};
            const Point b{s.x2, s.y2};
            const Point ad = sat_add_point(a, d);
            const Point bd = sat_add_point(b, d);
            out.emplace_back(Stroke{s.half_width, ad.x, ad.y, bd.x, bd.y});
            out.emplace_back(Stroke{s.half_width, a.x, a.y, ad.x, ad.y});
            out.emplace_back(Stroke{s.half_width, b.x, b.y, bd.x, bd.y});
            // A stroke with equal ends sweeps no band of its own; the strokes joining its ends to
            // the moved ends cover the path.
            if (a != b) quad(a, b);
        }
    }
    return out;
}

// One feature converted: where convert_feature places it and what the step of its kind appends to.
struct FeatureConversion {
    // Every member is a reference or a copy of a convert_feature argument, so a FeatureConversion
    // lives only for one call.
    ConversionContext& context;
    const odb::FeatureFile& file;
    const Transform& transform;
    std::uint64_t depth;                // user-defined symbol levels above
    bool negative;                      // polarity of what is appended
    double unit;                        // nm per file unit
    std::vector<GeometryPiece>& pieces; // appended to
    odb::Diagnostics& diagnostics;
};

void convert_line(const FeatureConversion& at, const odb::Feature& feature) {
    auto& [context, file, transform, depth, negative, unit, pieces, diagnostics] = at;
    const odb::LineGeom line = feature.as_line();
    const TransformPlacer placer(transform);
    // Ends are scaled to nm and placed in doubles; they are rounded only where a shape is made.
    const PointF a = placer.apply({line.start_x * unit, line.start_y * unit});
    const PointF b = placer.apply({line.end_x * unit, line.end_y * unit});
    const double size_unit = symbol_size_unit(file, line.symbol);
    const odb::SymbolEntry* entry = find_symbol_entry(file, line.symbol);
    const odb::StandardSymbol* standard = entry && entry->symbol ? &*entry->symbol : nullptr;

    // A round symbol draws the line as one stroke between the rounded placed ends.
    if (standard && standard->kind == odb::SymbolKind::R) {
        const std::int64_t w =
            line_half_width(context, file, line.symbol, depth, diagnostics, size_unit * transform.scale);
        const Point pa = round_point(a);
        const Point pb = round_point(b);
        push_piece(pieces, negative, {Stroke{w, pa.x, pa.y, pb.x, pb.y}});
        return;
    }
    if (standard && standard->kind == odb::SymbolKind::S) {
        // h is half the square's side in nm: a 10-mil square at scale 1 gives 10 × 25,400 / 2 =
        // 127,000.
        const double h = standard->values[0] * size_unit * transform.scale / 2.0;
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double len = std::hypot(dx, dy);
        PointF u{1.0, 0.0};
        // A zero-length line keeps u along x, so it draws an axis-aligned square of side 2h
        // centred on the start.
        if (len > 0) u = PointF{dx / len, dy / len};
        const PointF n{-u.y, u.x};
        // The rectangle reaches h past each end along the line and h to each side across it, which
        // is the square swept from a to b.
        Contour c{
            round_point(a.x - h * u.x + h * n.x, a.y - h * u.y + h * n.y),
            round_point(a.x - h * u.x - h * n.x, a.y - h * u.y - h * n.y),
            round_point(b.x + h * u.x - h * n.x, b.y + h * u.y - h * n.y),
            round_point(b.x + h * u.x + h * n.x, b.y + h * u.y + h * n.y),
        };
        Polygon poly;
        poly.contours.push_back(std::move(c));
        push_piece(pieces, negative, {std::move(poly)});
        return;
    }

    // Any other symbol is placed at the start with the transform's rotation, mirror and scale,
    // then swept by b − a.
    Transform at_start = transform;
    at_start.x = a.x;
    at_start.y = a.y;
    std::vector<GeometryPiece> symbol_pieces;
    resolve_symbol(context, file, line.symbol, at_start, depth, false, size_unit, symbol_pieces, diagnostics);
    std::vector<GeometryPrimitive> start = positive_primitives(symbol_pieces);
    // A symbol with nothing positive still pushes an empty piece for the feature.
    if (start.empty()) {
        push_piece(pieces, negative, {});
        return;
    }
    // The move is rounded once, so the end copy sits at start plus the rounded offset.
    const Point d = round_point(b.x - a.x, b.y - a.y);
    push_piece(pieces, negative, sweep(std::move(start), d));
}

void convert_pad(const FeatureConversion& at, const odb::Feature& feature) {
    auto& [context, file, transform, depth, negative, unit, pieces, diagnostics] = at;
    const odb::PadGeom pad = feature.as_pad();
    // The pad's own rotation, mirror and position are composed inside the outer transform; its
    // scale stays 1 because symbol sizes come through size_unit.
    const Transform placed = compose_transforms(
        transform, Transform{pad.orientation.angle, 1.0, pad.x * unit, pad.y * unit, pad.orientation.mirror});
    const double size_unit = symbol_size_unit(file, pad.symbol);
    // A missing, non-finite or zero resize places the symbol straight into the output.
    const bool resized = pad.resize && std::isfinite(*pad.resize) && *pad.resize != 0.0;
    if (!resized) {
        resolve_symbol(context, file, pad.symbol, placed, depth, negative, size_unit, pieces, diagnostics);
        return;
    }
    std::vector<GeometryPiece> symbol_pieces;
    resolve_symbol(context, file, pad.symbol, placed, depth, negative, size_unit, symbol_pieces, diagnostics);
    // Solid parts grow and the symbol's own cut-outs shrink by half the factor on every side.
    const double amount = transform.scale * *pad.resize * size_unit * 0.5;
    for (const auto& piece : symbol_pieces) {
        // Pieces of the pad's polarity grow and the opposite ones shrink; a resize of 2 in a mil
        // symbol at scale 1 moves every edge by 2 × 25,400 × 0.5 = 25,400 nm.
        const double by = piece.negative == negative ? amount : -amount;
        push_piece(pieces, piece.negative, offset_primitives(piece.primitives, by));
    }
}

void convert_arc(const FeatureConversion& at, const odb::Feature& feature) {
    auto& [context, file, transform, depth, negative, unit, pieces, diagnostics] = at;
    const odb::ArcGeom arc = file.arc(feature);
    // Tessellated in the file's frame, then placed.
    const auto points = arc_polyline(arc.clockwise, PointF{arc.start_x * unit, arc.start_y * unit},
                                     PointF{arc.end_x * unit, arc.end_y * unit},
                                     PointF{arc.centre_x * unit, arc.centre_y * unit}, kArcTolerance);
    // Fewer than two points give no stroke; an empty piece keeps the feature's shape.
    if (points.size() < 2) {
        push_piece(pieces, negative, {});
        return;
    }
    const double size_unit = symbol_size_unit(file, arc.symbol);
    // The half-width is taken at the transform's scale, as the points are placed through the same
    // transform.
    const std::int64_t w =
        line_half_width(context, file, arc.symbol, depth, diagnostics, size_unit * transform.scale);
    std::vector<GeometryPrimitive> strokes;
    strokes.reserve(points.size() - 1);
    const TransformPlacer placer(transform);
    // Each point is placed and rounded once, so neighbouring strokes share the same end and leave
    // no gap.
    Point prev = round_point(placer.apply(points[0]));
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point next = round_point(placer.apply(points[i]));
        strokes.emplace_back(Stroke{w, prev.x, prev.y, next.x, next.y});
        prev = next;
    }
    push_piece(pieces, negative, std::move(strokes));
}

} // namespace

// The time is left as a default LoadTime and the names and caches empty; the build fills the rest.
ConversionContext ConversionContext::for_design(const odb::OdbDesign& design) {
    ConversionContext context;
    context.design = &design;
    context.font = design.font ? &*design.font : nullptr;
    if (design.info && design.info->job_name) context.job_name = *design.info->job_name;
    return context;
}

double symbol_size_unit(const odb::FeatureFile& file, std::uint32_t number) {
    const odb::SymbolEntry* entry = find_symbol_entry(file, number);
    // The entry's own unit mark wins; unmarked or unknown symbols follow the file, for example
    // 25,400 nm per unit in an inch file.
    if (entry && entry->units == odb::kSymbolUnitsMicrons) return kNmPerMicron;
    if (entry && entry->units == odb::kSymbolUnitsMils) return kNmPerMil;
    return file.units == odb::FileUnits::Inch ? kNmPerMil : kNmPerMicron;
}

namespace {

// The parts of a features file read front to back by the conversion, handed back as it goes when the
// file is the conversion's to drop: the records, and the outlines and edges of the surfaces.
class ConsumedRecords {
public:
    // Nothing is handed back unless `release`; outlines and edges only when the surfaces use them in
    // pool order (as the reader writes them), so that none is read after its pages went.
    ConsumedRecords(const odb::FeatureFile& file, bool release) : file_(file), release_(release) {
        // Without release every advance below is skipped, and the file is only read.
        if (!release) return;
        const odb::ContourPool& pool = file.contours;
        std::size_t end = 0;
        outlines_in_order_ = true;
        for (const odb::Feature& f : file.features) {
            if (f.kind != odb::FeatureKind::Surface) continue;
            // Each surface's outlines must start at or after the end of the previous surface's and
            // lie within the pool; otherwise no outline or edge is handed back.
            if (f.ref < end || f.aux > pool.contours.size() - f.ref) {
                outlines_in_order_ = false;
                return;
            }
            end = std::size_t(f.ref) + f.aux;
        }
        std::uint64_t edges = 0;
        for (const odb::PooledContour& c : pool.contours) {
            // Pooled contours must also use their edges front to back, so that releasing through
            // one contour's edges never frees a later contour's.
            if (c.segment_begin < edges) {
                outlines_in_order_ = false;
                return;
            }
            edges = std::uint64_t(c.segment_begin) + c.segment_count;
        }
    }
    // Features before `next` are converted.
    void features_done(std::size_t next) {
        // Hands back the records before `next`; the loop calls it before reading record `next`.
        if (release_) features_.advance(file_.features.data(), next * sizeof(odb::Feature));
    }
    // Surface `f` is converted.
    void surface_done(const odb::Feature& f) {
        // A surface without outlines releases nothing, and out-of-order pools never release
        // outlines or edges.
        if (!release_ || !outlines_in_order_ || f.aux == 0) return;
        const odb::ContourPool& pool = file_.contours;
        const odb::PooledContour& last = pool.contours[f.ref + f.aux - 1];
        const std::size_t edges = std::size_t(last.segment_begin) + last.segment_count;
        // Later surfaces read only later outlines and edges, so the front through this surface's
        // last outline and its edges is no longer read.
        outlines_.advance(pool.contours.data(), (std::size_t(f.ref) + f.aux) * sizeof(odb::PooledContour));
        edges_.advance(pool.segments.data(), edges * sizeof(odb::ContourSegment));
    }

private:
    const odb::FeatureFile& file_;
    bool release_ = false;
    bool outlines_in_order_ = false;
    ReleasedFront features_, outlines_, edges_;
};

BoardLayer convert_layer(ConversionContext& context, const odb::MatrixLayer& layer,
                         const odb::FeatureFile* features, std::span<const Contour> profile,
                         odb::Diagnostics& diagnostics, bool release) {
    context.layer_name = layer.name;
    // A negative layer without a profile is not a plane: its features keep their own polarity and
    // no fill is drawn.
    const bool plane = layer.negative && !profile.empty();

    BoardLayer out;
    out.name = layer.name;
    out.context = layer.context;
    out.kind = layer.kind;
    out.row = layer.row;
    out.negative = plane;

    // The store's 32-bit indices bound a layer; past them the rest of the layer is left out, once.
    bool full = false;
    // The layer's box grows with each shape while its primitives are still at hand.
    auto add = [&](std::uint32_t feature, FeatureKind kind, bool negative,
                   std::vector<GeometryPrimitive>&& primitives) {
        if (full) return;
        const BoundingBox box = primitives_box(primitives);
        // push_back refuses a shape past the store's limits; only stored shapes widen the layer's
        // bounds.
        if (out.shapes.push_back(feature, kind, negative, std::move(primitives))) {
            union_box(out.bounds, box);
            return;
        }
        // Once full, later adds do nothing, the feature loop stops, and the limit error is pushed
        // once.
        full = true;
        push_board_limit_error(diagnostics, context.step_name, layer.name);
    };

    if (plane) {
        std::vector<GeometryPrimitive> fill;
        // The whole profile becomes one polygon fill; kNoFeature marks that it belongs to no
        // record.
        fill.emplace_back(Polygon{std::vector<Contour>(profile.begin(), profile.end())});
        add(FeatureGeometry::kNoFeature, FeatureKind::PlaneFill, false, std::move(fill));
    }

    if (features) {
        const double unit = file_unit_nm(features->units);
        out.shapes.reserve(features->features.size() + (plane ? 1 : 0), features->features.size());
        ConsumedRecords consumed(*features, release);
        std::vector<GeometryPiece> pieces;
        for (std::size_t i = 0; i < features->features.size() && !full; ++i) {
            // Records before i are all converted, so they are handed back before record i is read.
            consumed.features_done(i);
            const odb::Feature& feature = features->features[i];
            // An unreadable record keeps its number but has nothing to draw.
            if (!feature.readable()) continue;
            const bool negative = feature.polarity == odb::Polarity::Negative;
            pieces.clear();
            // Layer features are placed with the identity transform at symbol depth 0.
            convert_feature(context, *features, feature, Transform::identity(), 0, negative, unit, pieces,
                            diagnostics);
            // A surface's outlines are handed back only after its conversion has read them.
            if (feature.kind == odb::FeatureKind::Surface) consumed.surface_done(feature);
            // An empty piece keeps at least one shape for each readable feature.
            if (pieces.empty()) pieces.push_back(GeometryPiece{negative, {}});
            for (auto& piece : pieces)
                add(std::uint32_t(i), FeatureKind(std::uint8_t(feature.kind)), piece.negative != plane,
                    std::move(piece.primitives));
        }
    }

    return out;
}

} // namespace

BoardLayer convert_layer_features(ConversionContext& context, const odb::MatrixLayer& layer,
                                  const odb::FeatureFile* features, std::span<const Contour> profile,
                                  odb::Diagnostics& diagnostics) {
    return convert_layer(context, layer, features, profile, diagnostics, false);
}

BoardLayer convert_layer_features(ConversionContext& context, const odb::MatrixLayer& layer,
                                  odb::FeatureFile&& features, std::span<const Contour> profile,
                                  odb::Diagnostics& diagnostics) {
    // The file is moved into a local, so its records are dropped when the conversion returns and
    // may be handed back front first while it runs.
    const odb::FeatureFile file = std::move(features);
    return convert_layer(context, layer, &file, profile, diagnostics, true);
}

void push_board_limit_error(odb::Diagnostics& diagnostics, std::string_view step, std::string_view layer) {
    // The finding names the lower-cased features path of the layer and carries no line.
    diagnostics.push_back(odb::Diagnostic::make(
        odb::DiagnosticLevel::Error, "board.shape_limit",
        fmt::format("steps/{}/layers/{}/features", to_ascii_lower(step), to_ascii_lower(layer)), std::nullopt,
        fmt::format("Layer {} has more than {} primitives to draw; the rest of the layer is left out", layer,
                    ShapeList::kMaxPrimitives)));
}

void convert_feature(ConversionContext& context, const odb::FeatureFile& file, const odb::Feature& feature,
                     const Transform& transform, std::uint64_t depth, bool negative, double unit,
                     std::vector<GeometryPiece>& pieces, odb::Diagnostics& diagnostics) {
    // Every conversion step appends to the same `pieces`, with the polarity given by the caller.
    const FeatureConversion at{context, file, transform, depth, negative, unit, pieces, diagnostics};
    switch (feature.kind) {
    case odb::FeatureKind::Line:
        convert_line(at, feature);
        return;
    case odb::FeatureKind::Pad:
        convert_pad(at, feature);
        return;
    case odb::FeatureKind::Arc:
        convert_arc(at, feature);
        return;
    case odb::FeatureKind::Text: {
        // Text fields read the context's current time, job, step and layer names through
        // text_source.
        const odb::TextData& text = file.text(feature);
        layout_text(text, file.str(text.text), unit, transform, negative, context.font, context.text_source(),
                    pieces);
        return;
    }
    case odb::FeatureKind::Barcode: {
        const odb::BarcodeData& barcode = file.barcode(feature);
        layout_barcode(barcode, file.str(barcode.text), unit, transform, negative, context.font,
                       context.text_source(), pieces);
        return;
    }
    case odb::FeatureKind::Surface:
        // All contours of a surface form one polygon, so its holes stay within the same shape.
        push_piece(pieces, negative, {Polygon{surface_contours(file, feature, transform, unit)}});
        return;
    // Unreadable records append nothing; convert_layer skips them before this call.
    case odb::FeatureKind::Unreadable:
        return;
    }
}

std::int64_t line_half_width(ConversionContext& context, const odb::FeatureFile& file, std::uint32_t number,
                             std::uint64_t depth, odb::Diagnostics& diagnostics, double size_scale) {
    const odb::SymbolEntry* entry = find_symbol_entry(file, number);
    // A number without a symbol entry gives a width of 0.
    if (!entry) return 0;
    double x = 0.0;
    if (entry->symbol) {
        const odb::StandardSymbol& symbol = *entry->symbol;
        if (symbol.kind == odb::SymbolKind::R || symbol.kind == odb::SymbolKind::S) {
            // For round and square symbols values[0] is the diameter or side in size units;
            // scaled, it is the full width, halved at the end.
            x = size_scale * symbol.values[0];
        } else {
            std::vector<GeometryPrimitive> placed;
            // Other standard symbols are measured by the smaller side of their outline at this
            // size: a 20 × 10 mil box gives 10 mils, so a half-width of 127,000 nm.
            for (const auto& local : context.outlines.outline(symbol, size_scale)) {
                placed.push_back(place_primitive(local, Transform::identity()));
            }
            x = box_min_side(primitives_box(std::move(placed)));
        }
    } else {
        // A user-defined symbol is resolved at the origin and measured by the box of its positive
        // pieces only.
        std::vector<GeometryPiece> pieces;
        resolve_symbol(context, file, number, Transform::identity(), depth, false, size_scale, pieces,
                       diagnostics);
        x = box_min_side(primitives_box(positive_primitives(pieces)));
    }
    // A negative width is clamped to 0, then halved and rounded to whole nanometres.
    return round_i64(std::max(x, 0.0) * 0.5);
}

} // namespace tarvek::board
