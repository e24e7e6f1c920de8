/*
 * Turns a step's EDA nets into tables over the built board's shapes and answers queries over them.
 * build_net_features resolves every feature reference to a (layer, shape) pair and keeps, per net,
 * a sorted list without duplicates, together with a reverse map from shape to net. count_net_pins
 * must run on those tables afterwards; it matches component pin net names against the net names.
 * net_features and pins_by_net only read the tables or the components.
 */
#include "design/nets.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace tarvek::design {

std::size_t ShapeAtHash::operator()(const ShapeAt& r) const noexcept {
    // splitmix64 finaliser over both halves: shape indices are small and dense per layer.
    std::uint64_t h = r.first * 0x9E3779B97F4A7C15ull ^ r.second;
    // The multiply before the XOR keeps (1, 0) and (0, 1) apart; these shift-and-multiply rounds
    // then carry the layer's high bits down into the low bits.
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return static_cast<std::size_t>(h);
}

NetTables build_net_features(const odb::EdaData& eda, const board::Board& board) {
    NetTables tables;
    // Layer names are resolved once here, so each reference below is only looked up against this
    // table.
    const auto resolved = resolve_eda_layers(eda, board);

    // Counting all references lets shape_nets reserve once; references that fail to resolve or
    // repeat are counted too, so this is an upper bound.
    std::size_t refs = 0;
    for (const auto& net : eda.nets)
        for (const auto& c : net.connections)
            refs += c.feature_refs.size();
    tables.net_names.reserve(eda.nets.size());
    tables.net_shapes.reserve(eda.nets.size());
    tables.shape_nets.reserve(refs);

    for (std::size_t n = 0; n < eda.nets.size(); ++n) {
        const odb::EdaNet& net = eda.nets[n];
        const auto index = static_cast<NetIndex>(n);
        std::vector<ShapeAt> shapes;
        for (const auto& connection : net.connections) {
            for (const auto& ref : connection.feature_refs) {
                auto found = resolve_feature_ref(ref, resolved, board);
                if (!found) continue;
                shapes.push_back(*found);
                // A shape referenced by two nets ends up mapped to the later net: first net 3,
                // then net 7, leaves 7.
                tables.shape_nets.insert_or_assign(*found, index);
            }
        }
        // A shape reached from several subnets of one net appears only once after this.
        std::sort(shapes.begin(), shapes.end());
        shapes.erase(std::unique(shapes.begin(), shapes.end()), shapes.end());
        // Names and shape lists are pushed together, so index n addresses both; a net with no
        // resolved shape still gets an empty list.
        tables.net_names.push_back(net.name);
        tables.net_shapes.push_back(std::move(shapes));
    }
    return tables;
}

void count_net_pins(NetTables& tables, const std::vector<PlacedComponent>& components) {
    // The keys are views into tables.net_names, which must stay unchanged while by_name is used;
    // for a repeated name, insert_or_assign keeps the later index.
    std::unordered_map<std::string_view, NetIndex> by_name;
    by_name.reserve(tables.net_names.size());
    for (std::size_t n = 0; n < tables.net_names.size(); ++n)
        by_name.insert_or_assign(std::string_view(tables.net_names[n]), static_cast<NetIndex>(n));
    std::vector<std::uint32_t> counts(tables.net_names.size(), 0);
    for (const PlacedComponent& c : components) {
        for (const ComponentPin& pin : c.pins) {
            // Pins with no net, or whose net name matches no net, are not counted anywhere.
            if (!pin.net) continue;
            auto it = by_name.find(*pin.net);
            if (it == by_name.end()) continue;
            std::uint32_t& count = counts[it->second];
            // The count stops at the largest uint32 rather than wrapping back to zero.
            if (count != std::numeric_limits<std::uint32_t>::max()) ++count;
        }
    }
    tables.net_pin_counts = std::move(counts);
}

std::vector<ShapeAt> net_features(const NetTables& net_tables, std::span<const LayerStyle> layer_styles,
                                  NetIndex net) {
    std::vector<ShapeAt> out;
    // An out-of-range net index yields an empty list, not an error.
    if (net >= net_tables.net_shapes.size()) return out;
    const auto& shapes = net_tables.net_shapes[net];
    out.reserve(shapes.size());
    for (const ShapeAt& r : shapes) {
        // A shape whose layer has no style entry is kept, because only solder-mask layers that are
        // known get filtered.
        if (r.first < layer_styles.size() && layer_styles[r.first].kind.type == odb::LayerKind::SolderMask)
            continue;
        out.push_back(r);
    }
    return out;
}

std::map<std::string, std::map<std::string, board::Point>>
pins_by_net(const std::vector<PlacedComponent>& components) {
    std::map<std::string, std::map<std::string, board::Point>> out;
    for (const PlacedComponent& c : components) {
        for (const ComponentPin& pin : c.pins) {
            if (!pin.net || pin.net->empty() || *pin.net == "$NONE$") continue;
            auto& pins = out[*pin.net];
            // The key is "designator.pin", e.g. "U1.3"; two pins giving the same key keep the
            // later one's position.
            pins.insert_or_assign(fmt::format("{}.{}", c.designator, pin.name), board::Point{pin.x, pin.y});
        }
    }
    return out;
}

} // namespace tarvek::design
