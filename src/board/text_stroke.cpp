/*
 * Lays a text out as one row of equal cells in the stroke font. The base stroke width, the font's
 * size factors and a reference corner are found first. Each glyph's strokes are then shifted by
 * that corner, scaled so the glyph fits its cell inside half a stroke width, and placed by the
 * transform. layout_text builds the record's transform, expands its dynamic fields at the placed
 * position, and hands the strokes to push_piece.
 */
#include "board/text_stroke.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "base/text.h"

namespace tarvek::board {

namespace {

// The floor for the font's size factors, so the divisions in stroke_text never divide by zero or a
// negative.
constexpr double kMinFontSize = 1e-9;

// The first character of the font with this code point, whatever its strokes.
const odb::FontChar* find_glyph(const odb::OdbFont& font, char32_t c) {
    for (const odb::FontChar& fc : font.chars)
        if (fc.character == c) return &fc;
    return nullptr;
}

// An absent factor is 1. NaN, zero and negatives all become kMinFontSize.
double size_factor(const std::optional<double>& v) {
    if (!v) return 1.0;
    return (std::isnan(*v) || *v < kMinFontSize) ? kMinFontSize : *v;
}

// A width in nanometres; negative and NaN give 0.
double non_negative(double v) {
    return (std::isnan(v) || v < 0) ? 0.0 : v;
}

struct Corner {
    double x = 0, y = 0;
    bool any = false;
    // The any flag lets the first point set both coordinates, whatever their sign. An empty glyph
    // stays at (0, 0).
    void add(double px, double py) {
        if (!any || px < x) x = px;
        if (!any || py < y) y = py;
        any = true;
    }
    void add(const odb::FontStroke& s) {
        add(s.x1, s.y1);
        add(s.x2, s.y2);
    }
};

// Lower-left over the end points of a glyph's strokes (widths not included).
Corner lower_left(const odb::FontChar& c) {
    Corner r;
    for (const odb::FontStroke& s : c.strokes)
        r.add(s);
    return r;
}

double glyph_width(const odb::FontChar& c) {
    double lo = 0, hi = 0;
    bool any = false;
    for (const odb::FontStroke& s : c.strokes) {
        for (const double x : {s.x1, s.x2}) {
            if (!any || x < lo) lo = x;
            if (!any || x > hi) hi = x;
            any = true;
        }
    }
    return hi - lo;
}

// The first code point of the text; a broken sequence reads as U+FFFD.
char32_t first_char(std::string_view text) {
    char32_t cp = 0;
    std::size_t bad = 0;
    // A zero return from decode_utf8 is taken as a broken sequence.
    return decode_utf8(text, 0, &cp, &bad) == 0 ? char32_t(0xFFFD) : cp;
}

Corner reference_corner(const odb::OdbFont& font, std::string_view text, std::uint32_t version) {
    if (version == 1) {
        const odb::FontChar* widest = nullptr;
        double widest_width = 0;
        for (const odb::FontChar& c : font.chars) {
            if (c.strokes.empty()) continue;
            const double w = glyph_width(c);
            // Strictly greater: of equal widths the first in font order wins.
            if (widest == nullptr || w > widest_width) {
                widest = &c;
                widest_width = w;
            }
        }
        // If no glyph has strokes, it falls through to the first character, then to all strokes of
        // the font.
        if (widest != nullptr) return lower_left(*widest);
    }
    if (!text.empty()) {
        const odb::FontChar* g = find_glyph(font, first_char(text));
        if (g != nullptr && !g->strokes.empty()) return lower_left(*g);
    }
    Corner all;
    for (const odb::FontChar& c : font.chars)
        for (const odb::FontStroke& s : c.strokes)
            all.add(s);
    return all; // (0, 0) when the font has no stroke at all
}

} // namespace

void stroke_text(const odb::OdbFont* font, std::string_view text, std::uint32_t version,
                 const Transform& transform, std::vector<GeometryPrimitive>& out, double xsize, double ysize,
                 double width_factor) {
    if (font == nullptr || text.empty()) return;

    // The width of the first stroke of the first glyph that has any, in inches.
    double base_width = kDefaultFontStrokeWidth;
    for (const odb::FontChar& c : font->chars) {
        if (!c.strokes.empty()) {
            base_width = c.strokes.front().width;
            break;
        }
    }
    const double fx = size_factor(font->xsize);
    const double fy = size_factor(font->ysize);
    const Corner ref = reference_corner(*font, text, version);

    const double w = non_negative(base_width * width_factor * kNmPerInch);
    const double hw = w / 2;
    // With xsize 1,000,000 nm, base width 0.012 in (w = 304,800) and fx 1, sx is 695,200. A glyph
    // spanning 0 to 1 from the reference then runs from hw = 152,400 to 847,600 within its cell.
    // Strokes of the base width reach exactly 0 and 1,000,000.
    const double sx = non_negative((xsize - w) / fx);
    const double sy = non_negative((ysize - w) / fy);

    const TransformPlacer placer(transform);
    std::size_t added = 0;
    // Starts at -1 so the first character gets cell 0. A character without a glyph still takes its
    // cell.
    double cell = -1;
    // A broken sequence is one replacement character.
    for (const Utf8Char c : utf8_chars(text)) {
        cell += 1;
        const odb::FontChar* glyph = find_glyph(*font, c.cp);
        if (glyph == nullptr) continue;
        const double cell_x = cell * xsize + hw;
        for (const odb::FontStroke& s : glyph->strokes) {
            // Returns rather than skipping, so every stroke past the limit, in this and later
            // characters, is left out.
            if (added >= kMaxTextStrokes) return;
            // Each stroke keeps its own width. Only positions use the base width.
            const std::int64_t half = round_i64(non_negative(s.width * width_factor * kNmPerInch) / 2);
            // Transform::apply scales first, then rotates, mirrors and offsets.
            const Point a = placer.place((s.x1 - ref.x) * sx + cell_x, (s.y1 - ref.y) * sy + hw);
            const Point b = placer.place((s.x2 - ref.x) * sx + cell_x, (s.y2 - ref.y) * sy + hw);
            out.push_back(Stroke{half, a.x, a.y, b.x, b.y});
            ++added;
        }
    }
}

Transform record_transform(const Transform& conversion, double x, double y,
                           const odb::Orientation& orientation, double unit) {
    Transform inner;
    inner.angle = orientation.angle;
    // Scale 1 here: any enlargement comes from the conversion transform composed outside.
    inner.scale = 1.0;
    inner.x = x * unit;
    inner.y = y * unit;
    inner.mirror = orientation.mirror;
    return compose_transforms(conversion, inner);
}

void layout_text(const odb::TextData& record, std::string_view text, double unit, const Transform& conversion,
                 bool negative, const odb::OdbFont* font, const DynamicTextSource& source,
                 std::vector<GeometryPiece>& pieces) {
    const Transform placed = record_transform(conversion, record.x, record.y, record.orientation, unit);
    // Fields are expanded at the record's placed position, so the anchor includes the conversion
    // transform.
    const std::string expanded = expand_dynamic_text(text, source, anchor_of(placed));
    std::vector<GeometryPrimitive> strokes;
    stroke_text(font, expanded, record.version, placed, strokes, record.x_size * unit, record.y_size * unit,
                record.width_factor);
    push_piece(pieces, negative, std::move(strokes));
}

} // namespace tarvek::board
