#pragma once
// The nets of a step in the board's own terms: the EDA data's feature references (layer name,
// feature number) turned into shapes of the built Board (layer index, shape index).
//
// Call flow:
//   Design::load: build_net_features (after the board) -> plane copper adds PlaneFill shapes
//                 -> count_net_pins (after the components)
//   build_net_features: EDA layer names -> board layers (ASCII case ignored)
//                       -> per net, per subnet, per FID: bisection on the layer's feature numbers
//                       -> net list sorted and unique; shape_nets holds the last net of a shape
//   queries (Design): net_at_feature, net_features, pins_by_net
//
// References that cannot be resolved (layer not on the board, feature without a shape) are skipped
// silently; resolve_feature_ref lets tools and tests find them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "board/board.h"
#include "board/feature_refs.h"
#include "design/components.h"
#include "design/layer_style.h"
#include "odb/read/eda.h"

namespace tarvek::design {

// Hash of a shape's (layer index, shape index).
struct ShapeAtHash {
    std::size_t operator()(const ShapeAt& r) const noexcept;
};

// The position of a net in the EDA data's net list.
using NetIndex = std::uint32_t;

struct NetTables {
    std::vector<std::string> net_names;           // EDA order; index = net index
    std::vector<std::vector<ShapeAt>> net_shapes; // per net: ascending, without duplicates
    // Per net: component pins whose net name equals the net's (saturating); empty until
    // count_net_pins has run.
    std::vector<std::uint32_t> net_pin_counts;
    // The net of a shape; a shape listed under several nets maps to the last one inserted. The plane
    // build adds a PlaneFill here only when exactly one net reaches the plane.
    std::unordered_map<ShapeAt, NetIndex, ShapeAtHash> shape_nets;

    bool operator==(const NetTables&) const = default;
};

// The net tables of a step: names, shapes and the reverse map; net_pin_counts left empty.
NetTables build_net_features(const odb::EdaData& eda, const board::Board& board);

// Fills net_pin_counts (replacing it): per net, the pins of `components` whose net name equals the
// net's name byte for byte; of two nets with one name the later one gets the pins. Saturates.
void count_net_pins(NetTables& tables, const std::vector<PlacedComponent>& components);

// The shapes of a net, without those on solder-mask layers (`layer_styles`, one per board layer);
// empty for an unknown net.
std::vector<ShapeAt> net_features(const NetTables& tables, std::span<const LayerStyle> layer_styles,
                                  NetIndex net);
// Net name -> "DESIGNATOR.PIN" -> the pin's position, both maps ordered byte-wise; pins without a
// net, with an empty one or on "$NONE$" are left out. A repeated pin text keeps the later pin.
std::map<std::string, std::map<std::string, board::Point>>
pins_by_net(const std::vector<PlacedComponent>& components);

// Where EDA feature references land on the board (board/feature_refs.h).
using board::first_shape_of_feature;
using board::resolve_eda_layers;
using board::resolve_feature_ref;

} // namespace tarvek::design
