#pragma once
// Outlines of the 39 standard symbol kinds (r20, rect40x20xr5x13, thr100x80x45x4x10 ...).
//
// standard_symbol_outline turns a parsed StandardSymbol into LocalPrimitives in nanometres, centred on
// the symbol origin, x right, y up, not yet rotated, mirrored or moved: the caller places them with the
// feature's Transform. Sizes are multiplied by `scale` (nm per symbol unit, resize factor included)
// before anything else; angles and counts are not scaled.
//
// Call flow: standard_symbol_outline -> one case per kind
//   basic kinds (basic.cpp): circles, cornered_rect_contour, stadium_contour
//   thermals (thermal.cpp): ring_with_spokes -> ring_sectors -> clip_ring -> clip_half_plane,
//                           corner_spokes, open_corner_bars, oblong_spoke_strokes
//   plates, cross, dogbone, dpack (special.cpp): fillet_vertex, bar_primitive, inner_corner_fillet
//
// Every circle takes circle_segment_count segments: within 2 % of the radius and at most 1,000 nm of
// the true circle, 8 to 512 per full circle (16 at least for a positive radius), measured after the
// scale so a resized pad keeps its smoothness. Partial arcs take their share of that count.
//
// Work and output are bounded whatever the input: at most 64 moire rings, 360 spokes, 256 x 256 dpack
// pads (whose rounded corners get coarser beyond kDpackPointBudget points), 10,000 pieces per edge of
// the oblong thermal's middle line. Nothing here fails or reports.

#include <cstdint>
#include <vector>

#include "board/geometry.h"
#include "odb/symbol/symbol.h"

namespace tarvek::board {

// Most rings a moire draws.
inline constexpr std::uint32_t kMaxMoireRings = 64;
// Most spokes a thermal draws; the name parser refuses more for most thermal kinds, the outline
// holds the same limit for every kind.
inline constexpr std::uint32_t kMaxThermalSpokes = 360;
// Most columns and rows of a dpack.
inline constexpr std::uint32_t kMaxDpackCount = 256;
// Most contour points of one dpack outline; rounded pad corners get fewer segments beyond it.
inline constexpr std::uint64_t kDpackPointBudget = 1u << 20;

// The outline of one standard symbol, sizes in symbol units times `scale` nm per unit. `null` gives
// an empty list; every other kind gives at least one primitive unless its gaps swallow everything.
std::vector<LocalPrimitive> standard_symbol_outline(const odb::StandardSymbol& symbol, double scale);

// Segments of a full circle of radius r nm: 4 for r <= 0 (or not a number), otherwise the count that
// keeps the sagitta within min(2 % of r, 1,000 nm), limited to 8 ... 512.
std::uint64_t circle_segment_count(double r);

// A w x h rectangle centred on the origin, corners 1 (top right) to 4 (bottom right) rounded or
// chamfered as `spec` (its size already in nm) selects. Starts at corner 1, counter-clockwise.
LocalContour cornered_rect_contour(const odb::CornerSpec& spec, double w, double h);

// A w x h stadium centred on the origin: two half circles joined by the straight closing edges.
LocalContour stadium_contour(double w, double h);

} // namespace tarvek::board
