#include "render/board_renderer.h"

#include "engine/open_design.h"

namespace tarvek::render {

std::vector<BakeLayer> bake_layers(std::span<const engine::BakeEntry> entries) {
    std::vector<BakeLayer> out;
    out.reserve(entries.size());
    for (const engine::BakeEntry& e : entries)
        out.push_back(BakeLayer{e.drawing, e.channel, std::uint8_t(e.cut ? 1 : 0)});
    return out;
}

Result<BakedSide, NoGpu> BoardRenderer::bake_side(const BakeRequest&) const {
    return BakedSide{};
}

} // namespace tarvek::render
