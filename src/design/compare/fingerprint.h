#pragma once
// Feature fingerprints and the matching of one pair of same-named layers of two revisions.
//
// Call flow of match_features (one layer pair), a step per function of fingerprint.cpp:
//   unmatched_shapes: before keys (PlaneFills left out) -> exact pass: after shapes whose exact_hash a
//     before shape shares are unchanged -> near twins dropped
//   move_candidates: leftovers grouped by shape_hash -> candidates (unique pairs, else a +-50 mm window)
//   accepted_moves: offset statistics -> acceptance (component offsets, shared offsets spanning their
//     own distance, lone shapes within ten times their size) -> popular offsets first
//   assign_moves: greedy -> push_moved: Moved
//   leftovers -> push_reshaped: strongly overlapping surfaces of equal polarity paired by outline
//     difference -> Changed -> push_added_removed: the rest Added / Removed.

#include <cstdint>
#include <set>
#include <span>
#include <utility>

#include "board/geometry.h"
#include "design/compare/change.h"
#include "design/compare/siphash.h"

namespace tarvek::design {

// Fingerprints of a shape; they live for one comparison.
struct GeometryKey {
    std::uint64_t exact_hash = 0; // the shape at its place
    std::uint64_t shape_hash = 0; // relative to the lower-left corner of its bounds: survives a move
    board::BoundingBox bounds;    // FeatureGeometry::bounds
};

// Offsets (dx, dy) by which components that kept designator, side and rotation moved, ascending.
using MovedOffsets = std::set<std::pair<std::int64_t, std::int64_t>>;

// Limits of one layer pair.
inline constexpr std::int64_t kMoveWindow = 50'000'000;       // non-unique candidates, nm per axis
inline constexpr std::uint64_t kMoveCandidateCap = 4'000'000; // candidates generated at most
inline constexpr std::uint64_t kSurfacePairTestCap = 100'000; // reshaped-surface pair tests
inline constexpr double kReshapeOverlapMin = 0.5;             // bounds overlap of a reshaped pair
inline constexpr std::uint64_t kFeatureChangeCap = 20'000;    // changes of each kind

// Coordinates and sizes closer than this (nm) are the same: exporters round to the decimals and units
// they write, so a revision written again differs by a few nanometres everywhere. Below what the changes
// list shows (three decimals of a millimetre) nothing is a change.
inline constexpr std::int64_t kSameTolerance = 1'000;

// Feeds the shape's fingerprint stream for the origin (ox, oy) into `h`: kind (8 bytes), negative
// (1 byte), then per stroke the byte 0, x1, y1, x2, y2 relative to the origin and half_width, per
// polygon the byte 1 and per contour its point count and relative points. Differences wrap.
void hash_feature_geometry(const board::FeatureGeometry& shape, std::int64_t ox, std::int64_t oy,
                           SipHasher& h);

GeometryKey geometry_key(const board::FeatureGeometry& shape);

// The covered area in mm²: capsules exactly, polygons by contours_area in their own box (0 when it
// gives up); -0.0 without primitives.
double shape_area_mm2(const board::PrimitiveSpan& primitives);

// Appends the feature changes of before layer `b` against after layer `a` to result.changes (Moved,
// Changed, Added, Removed; each kind capped, the excess counted in result.changes_dropped). Does
// nothing when an index is out of range.
void match_features(std::span<const board::BoardLayer> before, std::uint64_t b,
                    std::span<const board::BoardLayer> after, std::uint64_t a,
                    const MovedOffsets& moved_offsets, CompareResult& result);

} // namespace tarvek::design
