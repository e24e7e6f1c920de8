#pragma once
// Text drawn with the design's stroke font (fonts/standard): one row of equal cells, each glyph's
// straight strokes scaled into its cell, the row placed by a Transform.
//
// Layout: every character takes one cell of width xsize, also one the font lacks, a blank or a line
// feed (no line breaks). The glyph's reference corner lands half a base stroke width inside the
// cell's lower-left corner, so strokes of the base width touch the cell's lower and left edges. The
// transform's scale enlarges positions and the cell advance but not stroke widths.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "board/dynamic/dynamic_text.h"
#include "board/geometry.h"
#include "odb/read/features.h"
#include "odb/read/font.h"

namespace tarvek::board {

inline constexpr double kNmPerInch = 25'400'000.0;
// The base stroke width (inches) of a font without any stroke.
inline constexpr double kDefaultFontStrokeWidth = 0.012;
// One text never adds more strokes than this (a long text in a font of busy glyphs must not take
// gigabytes); the strokes past it are left out.
inline constexpr std::size_t kMaxTextStrokes = std::size_t(1) << 20;

// Appends one Stroke per font stroke of every character of `text` (UTF-8; a broken sequence is one
// U+FFFD character) to `out`. Nothing is appended without a font or for an empty
// text. `version` 1 aligns every glyph on the lower-left of the font's widest glyph; any other
// version on the lower-left of the text's first character. `xsize` and `ysize` are the cell in
// nanometres (not multiplied by the transform's scale); `width_factor` multiplies the stroke widths.
void stroke_text(const odb::OdbFont* font, std::string_view text, std::uint32_t version,
                 const Transform& transform, std::vector<GeometryPrimitive>& out, double xsize, double ysize,
                 double width_factor);

// The placement of a text or barcode record inside the conversion transform: the record's rotation
// and mirror at its position (file units times `unit`, nanometres per file unit).
Transform record_transform(const Transform& conversion, double x, double y,
                           const odb::Orientation& orientation, double unit);

// The anchor of a placed record for its dynamic fields: the transform's offset in millimetres.
inline TextAnchor anchor_of(const Transform& placed) {
    return TextAnchor{placed.x / 1'000'000.0, placed.y / 1'000'000.0};
}

// The text case of feature conversion: the record placed inside `conversion`, its fields expanded
// at its placed position, stroked with `font` in cells of its sizes times `unit` (not times the
// transform's scale). The strokes go through push_piece with polarity `negative`, also when there
// are none, so a text that draws nothing still has its piece. `text` is the record's text
// (FeatureFile::str of it).
void layout_text(const odb::TextData& record, std::string_view text, double unit, const Transform& conversion,
                 bool negative, const odb::OdbFont* font, const DynamicTextSource& source,
                 std::vector<GeometryPiece>& pieces);

} // namespace tarvek::board
