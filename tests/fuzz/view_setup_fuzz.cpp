// A project's view set-up (the manifest's "ui" value) on arbitrary JSON: a set-up that is read must be
// written and read back to the same set-up (one save never loses the stored view), and applying it to
// a small design's layers keeps the current layer and the zoom within range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/view_setup.h"

using namespace tarvek;
using namespace tarvek::app;

namespace {

design::LayerStyle style(const char* name, odb::LayerKind::Type type, design::LayerSide side) {
    design::LayerStyle s;
    s.name = name;
    s.kind.type = type;
    s.side = side;
    s.visible = true;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
    if (value.is_discarded()) return 0;
    auto setup = deserialize_view_setup(value);
    if (!setup) return 0;
    auto again = deserialize_view_setup(nlohmann::json::parse(serialize_view_setup(*setup).dump()));
    if (!again || !(*again == *setup)) __builtin_trap();

    using K = odb::LayerKind;
    using S = design::LayerSide;
    const std::vector<design::LayerStyle> layers = {style("TOP", K::Signal, S::Top),
                                                    style("GND", K::PowerGround, S::Inner),
                                                    style("BOTTOM", K::Signal, S::Bottom)};
    std::vector<LayerView> views(layers.size());
    std::size_t current = initial_current_layer(layers);
    const auto pose = apply_view_setup(*setup, layers, {123'456, -7'000'000}, views, current);
    if (current >= layers.size()) __builtin_trap();
    if (pose && !(std::isfinite(pose->scale) && pose->scale > 0.0f && std::isfinite(pose->centre.x) &&
                  std::isfinite(pose->centre.y)))
        __builtin_trap();
    return 0;
}
