#pragma once
// The records of a revision comparison: one Change per difference between the open design (before)
// and a revision (after), and the CompareResult that holds them sorted.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/geometry.h"
#include "design/nets.h"

namespace tarvek::design {

enum class ChangeKind : std::uint8_t { Added = 0, Removed = 1, Moved = 2, Changed = 3 };
enum class ChangeSubject : std::uint8_t { Layer = 0, Component = 1, Net = 2, Feature = 3, Plane = 4 };

inline constexpr std::size_t kChangeKindCount = 4;

// "Added", "Removed", "Moved", "Changed".
std::string_view change_kind_text(ChangeKind kind);
// "Layer", "Component", "Net", "Feature", "Plane".
std::string_view change_subject_text(ChangeSubject subject);

struct Change {
    std::optional<board::BoundingBox> before_bounds; // where it lies in the before design
    std::optional<board::BoundingBox> after_bounds;  // where it lies in the after design
    std::string layer_name;                          // layer, feature and plane changes; else empty
    std::string title;  // layer name, designator, net name, plane net name or shape description
    std::string detail; // one line of details
    std::vector<ShapeAt> before_items;          // shapes of the before design it concerns
    std::vector<ShapeAt> after_items;           // shapes of the after design it concerns
    std::vector<board::Contour> before_outline; // plane changes: rectangles of the copper lost
    std::vector<board::Contour> after_outline;  // plane changes: rectangles of the copper gained
    double area_mm2 = 0.0;                      // size of the change (0 when it has none)
    ChangeKind kind = ChangeKind::Added;
    ChangeSubject subject = ChangeSubject::Layer;
};

// A before layer and the after layer it was compared with although their names differ (a renamed
// layer, paired by its role in the stack).
struct LayerPair {
    std::uint64_t before = 0; // index into the before board's layers
    std::uint64_t after = 0;  // index into the after board's layers
    bool operator==(const LayerPair&) const = default;
};

struct CompareResult {
    std::vector<Change> changes; // sorted by subject, kind, then layer name (stable)
    double board_area_mm2 = 0.0; // the larger board area of the two designs; percentages divide by it
    std::vector<LayerPair> renamed_layers; // in after-layer order

    // What could not be shown, so that an empty or short list is not mistaken for "no change":
    // plane pairs of the same name that could not be sampled and compared, and feature changes left
    // out per kind (indexed by ChangeKind) once a layer pair reached its cap of changes.
    std::uint64_t planes_skipped = 0;
    std::array<std::uint64_t, kChangeKindCount> changes_dropped{};
};

} // namespace tarvek::design
