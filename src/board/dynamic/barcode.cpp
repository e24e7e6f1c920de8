/*
 * Lays out one barcode record as Code 39 geometry: element width and height are scaled by `unit`,
 * the record's text is expanded, encoded and turned into bars, and everything is placed through
 * the record's transform. An optional readable line is stroked at identity, centred on the bars
 * and moved into place. An optional background, tall enough for that line, is pushed first in the
 * opposite polarity, then the bars and the line together in the record's polarity.
 */
#include "board/dynamic/barcode.h"

#include <cmath>
#include <string>

#include "board/dynamic/code39.h"

namespace tarvek::board {

namespace {

// Box over the stroke end points widened by their half widths, saturating.
BoundingBox strokes_box(const std::vector<GeometryPrimitive>& strokes) {
    BoundingBox box;
    for (const GeometryPrimitive& p : strokes) {
        const Stroke* s = std::get_if<Stroke>(&p);
        if (s == nullptr) continue;
        for (const auto& [x, y] : {std::pair{s->x1, s->y1}, std::pair{s->x2, s->y2}}) {
            box.add_point(sat_sub(x, s->half_width), sat_sub(y, s->half_width));
            box.add_point(sat_add(x, s->half_width), sat_add(y, s->half_width));
        }
    }
    return box;
}

bool positive_finite(double v) {
    return std::isfinite(v) && v > 0;
}

} // namespace

void layout_barcode(const odb::BarcodeData& record, std::string_view text, double unit,
                    const Transform& conversion, bool negative, const odb::OdbFont* font,
                    const DynamicTextSource& source, std::vector<GeometryPiece>& pieces) {
    const double e = record.width * unit;
    const double h = record.height * unit;
    if (!positive_finite(e) || !positive_finite(h)) return;

    const Transform placed = record_transform(conversion, record.x, record.y, record.orientation, unit);
    const std::string expanded = expand_dynamic_text(text, source, anchor_of(placed));
    std::string encoded = code39_encode(expanded, record.full_ascii, record.checksum);
    if (encoded.size() > kMaxBarcodeSymbols) encoded.resize(kMaxBarcodeSymbols);
    const std::vector<Code39Bar> bars = code39_bars(encoded);
    // Length in narrow elements is 17n - 2 for n symbols: an empty encoding still has both `*` and
    // gives 32.
    const double length = bars.back().end; // the start and stop symbols are always there

    const bool below = record.position == 'B';
    const bool readable = record.human_readable && !expanded.empty();

    std::vector<GeometryPrimitive> line;
    if (readable) {
        // The text cell is a quarter of the bar height and sits an eighth of the height away from
        // the bars: below it spans -0.375h to -0.125h, above 1.125h to 1.375h.
        const double cell = 0.25 * h;
        stroke_text(font, expanded, 0, Transform::identity(), line, cell, cell, 1.0);
        const BoundingBox box = strokes_box(line);
        // The line's box centre moves to the bars' centre (e = 100, length 32: x = 1600); with no
        // strokes, as without a font, the line is not shifted sideways.
        const double dx = box.is_empty() ? 0.0 : e * length / 2 - (double(box.min_x) + double(box.max_x)) / 2;
        const double dy = below ? -(0.125 * h) - 0.25 * h : h + 0.125 * h;
        Transform shift;
        shift.x = dx;
        shift.y = dy;
        const Transform line_transform = compose_transforms(placed, shift);
        const TransformPlacer placer(line_transform);
        for (GeometryPrimitive& p : line) {
            Stroke& s = std::get<Stroke>(p);
            const Point a = placer.place(double(s.x1), double(s.y1));
            const Point b = placer.place(double(s.x2), double(s.y2));
            s = Stroke{s.half_width, a.x, a.y, b.x, b.y};
        }
    }

    if (record.background) {
        double y0 = 0, y1 = h;
        if (readable && below) y0 = -0.375 * h;
        if (readable && !below) y1 = 1.375 * h;
        std::vector<GeometryPrimitive> background;
        // Ten narrow elements on each side: with e = 100 and length 32 the background spans x from
        // -1000 to 4200.
        background.push_back(
            placed_rectangle(placed, -kBarcodeQuietZone * e, (length + kBarcodeQuietZone) * e, y0, y1));
        push_piece(pieces, !negative, std::move(background));
    }

    std::vector<GeometryPrimitive> drawn;
    drawn.reserve(bars.size() + line.size());
    for (const Code39Bar& bar : bars)
        drawn.push_back(placed_rectangle(placed, bar.start * e, bar.end * e, 0, h));
    for (GeometryPrimitive& p : line)
        drawn.push_back(std::move(p));
    push_piece(pieces, negative, std::move(drawn));
}

} // namespace tarvek::board
