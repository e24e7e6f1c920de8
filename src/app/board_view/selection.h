#pragma once
// What the user has selected on the board (a feature with its properties, a highlighted net, or a
// set of components), the highlight outlines waiting for upload, and the comments filter.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/board_view/view_state.h"
#include "board/geometry.h"
#include "design/property_rows.h"
#include "engine/layer_drawing.h"
#include "render/board_renderer.h"
#include "review/review.h"

namespace tarvek::app {

struct NetSelection {
    std::string name;             // empty when the index is out of range
    std::uint64_t item_count = 0; // (layer, shape) items of the net, solder mask included
    board::BoundingBox box;       // nm
    std::uint32_t index = 0;
    bool operator==(const NetSelection&) const = default;
};

struct Selection {
    std::variant<std::monostate, design::FeatureProperties, NetSelection, std::vector<std::uint64_t>> value;

    bool none() const { return std::holds_alternative<std::monostate>(value); }
    const design::FeatureProperties* feature() const {
        return std::get_if<design::FeatureProperties>(&value);
    }
    const NetSelection* net() const { return std::get_if<NetSelection>(&value); }
    const std::vector<std::uint64_t>* components() const {
        return std::get_if<std::vector<std::uint64_t>>(&value);
    }
    void clear() { value = std::monostate{}; }
};

// Outlines of the selection per layer, taken and uploaded by the next board frame.
using LayerOutlines = std::vector<std::pair<std::uint64_t, engine::LayerGeometry>>;
struct PendingOutlines {
    bool compared = false;
    std::optional<LayerOutlines> outlines;
    // The outlines' extents, one per outline when their maker measured them beside making them; else
    // empty, and the upload measures them.
    std::vector<render::PartBounds> bounds;
};

// The comments panel's filter.
enum class StatusFilter : std::uint8_t { All, Open, Closed };
struct CommentFilter {
    StatusFilter status = StatusFilter::All;
    std::optional<std::string> tag;
    std::string search;
    bool operator==(const CommentFilter&) const = default;
};

bool comment_matches_filter(const CommentFilter& filter, const review::Comment& comment);

} // namespace tarvek::app
