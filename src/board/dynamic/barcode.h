#pragma once
// The layout of a barcode record: Code 39 bars, an optional clear background and an optional readable
// line of the text under or over the bars.
//
//   record text --expand_dynamic_text--> expanded --code39_encode--> encoded --code39_bars--> bars
//   expanded --stroke_text--> readable line (centred on the bars)
//
// Output pieces: the background (opposite polarity, so a positive barcode clears its surroundings),
// then the bars and the readable line together in the record's polarity.

#include <cstddef>
#include <string_view>
#include <vector>

#include "board/dynamic/dynamic_text.h"
#include "board/geometry.h"
#include "board/text_stroke.h"
#include "odb/read/features.h"
#include "odb/read/font.h"

namespace tarvek::board {

// Margin of the background on each side, in narrow elements.
inline constexpr double kBarcodeQuietZone = 10.0;
// A barcode never draws more symbols than this (text past it is left out): such a barcode cannot be
// read anyway, and its bars would take memory without bound.
inline constexpr std::size_t kMaxBarcodeSymbols = 16384;

// The placement of a text or barcode record inside the conversion transform: the record's rotation
// and mirror at its position (file units times `unit`, nanometres per file unit).
Transform record_transform(const Transform& conversion, double x, double y,
                           const odb::Orientation& orientation, double unit);

// Appends the geometry of one barcode record to `pieces` (through push_piece). `text` is the record's
// text (FeatureFile::str of its text); `negative` the polarity its bars take. An element width or
// height that is not a positive finite number draws nothing. Without a font the readable line has no
// strokes, but the background still leaves room for it.
void layout_barcode(const odb::BarcodeData& record, std::string_view text, double unit,
                    const Transform& conversion, bool negative, const odb::OdbFont* font,
                    const DynamicTextSource& source, std::vector<GeometryPiece>& pieces);

} // namespace tarvek::board
