#pragma once
// Revision comparison: the open design (before) against another revision of it (after).
//
// Call flow of compare_designs:
//   board areas -> moved_offsets (components that only moved) -> layers whose names match nothing
//   paired by role (pair_renamed_layers) -> removed layers -> per after layer: match_features with its
//   first same-named (or renamed) before layer (layer pairs side by side on a worker pool, their
//   changes joined in after-layer order) or an added layer -> components (designator
//   maps) -> nets (pin maps) -> plane copper of same-named negative layers sampled on one common
//   grid -> stable sort by subject, kind, layer name.
//
// "Removed" is present before and missing after; "Added" the reverse. Nothing is reported and nothing
// fails: empty boxes become absent bounds and limits cut the work short, but what could not be
// compared is counted in the result (planes_skipped, changes_dropped).

#include <string>
#include <vector>

#include "design/compare/change.h"
#include "design/compare/fingerprint.h"
#include "design/design.h"

namespace tarvek::design {

// Layer changes carry at most this many shapes.
inline constexpr std::uint64_t kLayerItemCap = 20'000;
// Plane copper changes of fewer cells than this are noise of the sampling.
inline constexpr std::uint64_t kPlaneChangeMinCells = 4;

CompareResult compare_designs(const Design& before, const Design& after);

// Offsets of the components that kept designator, side and rotation but moved: after position minus
// before position, ascending, each once.
MovedOffsets component_moved_offsets(const Design& before, const Design& after);

// Layers whose names match nothing on the other side (ASCII case ignored), paired by role: the same
// context, type, polarity and side, and for board copper the same place in the copper order, counted
// from the top and from the bottom, outer layers first (so that layers added or removed in the middle
// of the stack leave the others paired). Non-copper layers pair only when their role is unique on both
// sides; whatever stays ambiguous is left unpaired. In after-layer order.
std::vector<LayerPair> pair_renamed_layers(const Design& before, const Design& after);

} // namespace tarvek::design
