// Stand-ins for the board tools' selection operations until they land.
#include "app/app.h"

namespace tarvek::app {

// Highlighting a net clears the component selection, and `select_components` clears the net, so at
// most one of the two is set. An unknown net leaves nothing highlighted. The box is the union of
// the bounds of the net's shapes; (layer, shape) pairs that fall outside the board are skipped.
void App::highlight_net(bool, std::uint32_t net) {
    stand_in_selected_components.clear();
    stand_in_highlighted_net.reset();
    if (!document || net >= document->design.net_tables.net_shapes.size()) return;
    board::BoundingBox box;
    const auto& layers = document->design.board.layers;
    for (const auto& [layer, shape] : document->design.net_tables.net_shapes[net])
        if (layer < layers.size() && shape < layers[layer].shapes.size())
            board::union_box(box, layers[layer].shapes[shape].bounds());
    stand_in_highlighted_net = {{net, box}};
}

void App::select_components(std::vector<std::size_t> components) {
    stand_in_highlighted_net.reset();
    stand_in_selected_components = std::move(components);
}

// The span views the member vector, so the next select or highlight call invalidates it.
std::span<const std::size_t> App::selected_component_indices() const {
    return stand_in_selected_components;
}

std::optional<std::uint32_t> App::highlighted_net_index() const {
    if (!stand_in_highlighted_net) return std::nullopt;
    return stand_in_highlighted_net->first;
}

std::optional<board::BoundingBox> App::highlighted_net_box() const {
    if (!stand_in_highlighted_net) return std::nullopt;
    return stand_in_highlighted_net->second;
}

} // namespace tarvek::app
