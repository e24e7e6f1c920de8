// Components of every real design: as many components and pins as the reader reads, in natural
// designator order, and every pin on a pad of the outer copper of its side, found through the copper
// cell index, whose net (by the EDA data's copper feature references) is the pin's net.
//
// What the real designs hold besides (the shares are printed per design):
// - Edge-connector fingers and two-sided connector pins of top components lie on the bottom copper
//   only (the SO-DIMM fingers of both pc4 exports, the wifi board's P1): no pad on their own side,
//   but one on the other side's outer copper.
// - Mechanical holes written as pins on no net (KiCad's NPTH pins, on the net "$NONE$") have no
//   copper at all.
// - The RevB export of the pc4 board writes the toeprints of bottom components unmirrored: each pin
//   of those parts lies on the pad of its mirror image about the component's x, so the pad under it
//   carries the other pin's net.

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/text.h"
#include "design/design.h"
#include "odb/read/design.h"
#include "odb/read/layer.h"
#include "odb/read/step.h"
#include "support/loaded_design.h"
#include "support/test_support.h"

namespace tarvek::design {
namespace {

namespace fs = std::filesystem;

// (board layer, feature number) -> names of the nets whose copper feature references point there.
using FeatureNets = std::map<std::pair<std::uint64_t, std::uint32_t>, std::set<std::string>>;

FeatureNets feature_nets(const odb::EdaData& eda, const board::Board& board) {
    std::vector<std::optional<std::uint64_t>> board_layer(eda.layers.size());
    for (std::size_t i = 0; i < eda.layers.size(); ++i)
        for (std::size_t j = 0; j < board.layers.size(); ++j)
            if (eq_ignore_case(eda.layers[i], board.layers[j].name)) {
                board_layer[i] = j;
                break;
            }
    FeatureNets out;
    for (const odb::EdaNet& net : eda.nets)
        for (const odb::EdaConnection& c : net.connections)
            for (const odb::EdaFeatureRef& r : c.feature_refs)
                if (r.kind == odb::EdaRefKind::Copper && r.layer < board_layer.size() && board_layer[r.layer])
                    out[{*board_layer[r.layer], r.feature}].insert(net.name);
    return out;
}

// Whether the pad of layer `idx` at (x, y) carries `net`.
bool pad_has_net(const Design& d, const FeatureNets& nets, const CopperCellIndex& idx, std::int64_t x,
                 std::int64_t y, const std::string& net) {
    const auto& shapes = d.board.layers[idx.layer].shapes;
    const auto pad = idx.feature_at(shapes, x, y);
    if (!pad) return false;
    const auto found = nets.find({idx.layer, shapes[*pad].feature});
    return found != nets.end() && found->second.count(net) != 0;
}

TEST(ComponentsData, EveryPinFindsItsPadAndItsNet) {
    TARVEK_REQUIRE_DATA(root, "odb");
    const auto sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.string());
        const auto& loaded = test::loaded_design(src).design;
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        const Design& d = *loaded;

        // The reader's count of components and pins on the component layers.
        auto step = d.design.read_step(d.board.step_name);
        ASSERT_TRUE(step.ok());
        const odb::EdaData* eda = step->eda ? &*step->eda : nullptr;
        std::size_t read_components = 0, read_pins = 0;
        for (const odb::MatrixLayer& ml : d.design.matrix.layers) {
            if (ml.kind.type != odb::LayerKind::Component) continue;
            auto layer = d.design.read_layer(d.board.step_name, ml.name, eda);
            if (!layer.ok() || !layer->components) continue;
            read_components += layer->components->components.size();
            for (const auto& c : layer->components->components)
                read_pins += c.pins.size();
        }
        EXPECT_GT(d.components.size(), 0u);
        EXPECT_EQ(d.components.size(), read_components);
        std::size_t pins = 0;
        for (std::size_t i = 0; i < d.components.size(); ++i) {
            pins += d.components[i].pins.size();
            if (i > 0) {
                EXPECT_FALSE(designator_less(d.components[i].designator, d.components[i - 1].designator));
            }
        }
        EXPECT_EQ(pins, read_pins);
        ASSERT_TRUE(d.top_copper && d.bottom_copper);

        const FeatureNets nets = eda ? feature_nets(*eda, d.board) : FeatureNets{};
        std::size_t on_pad = 0, other_side = 0, without_copper = 0, compared = 0, same = 0, mirrored = 0;
        for (const PlacedComponent& c : d.components) {
            const CopperCellIndex& idx = c.bottom ? *d.bottom_copper : *d.top_copper;
            const CopperCellIndex& other = c.bottom ? *d.top_copper : *d.bottom_copper;
            const auto& shapes = d.board.layers[idx.layer].shapes;
            for (const ComponentPin& pin : c.pins) {
                const auto pad = idx.feature_at(shapes, pin.x, pin.y);
                if (!pad) {
                    if (other.feature_at(d.board.layers[other.layer].shapes, pin.x, pin.y)) {
                        ++other_side;
                    } else {
                        ++without_copper;
                        EXPECT_TRUE(!pin.net || pin.net->empty() || *pin.net == "$NONE$")
                            << c.designator << "." << pin.name << " on " << *pin.net << " has no pad";
                    }
                    continue;
                }
                ++on_pad;
                const auto found = nets.find({idx.layer, shapes[*pad].feature});
                if (!pin.net || pin.net->empty() || found == nets.end()) continue;
                ++compared;
                if (found->second.count(*pin.net)) {
                    ++same;
                } else if (c.bottom && pad_has_net(d, nets, idx, 2 * c.x - pin.x, pin.y, *pin.net)) {
                    ++mirrored;
                } else {
                    ADD_FAILURE() << c.designator << "." << pin.name << " on " << *pin.net
                                  << " lies on a pad of " << *found->second.begin();
                }
            }
        }
        EXPECT_EQ(on_pad + other_side + without_copper, pins);
        const auto share = [](std::size_t a, std::size_t b) {
            return b ? 100.0 * double(a) / double(b) : 100.0;
        };
        std::cout << fmt::format(
            "{}: {} components, {} pins; on a pad of their side {} ({:.2f} %), on the other "
            "side's copper {}, without copper {}; nets compared {}, equal {} ({:.2f} %), "
            "equal at the mirrored toeprint {}\n",
            src.filename().string(), d.components.size(), pins, on_pad, share(on_pad, pins), other_side,
            without_copper, compared, same, share(same, compared), mirrored);
    }
}

} // namespace
} // namespace tarvek::design
