// Stand-ins for what the board tools and the compare view provide, until they land.

#include "app/app.h"

namespace tarvek::app {

void App::select_comment(const std::string& id, bool) {
    selected_comment = id;
    prefs.comments_open = true;
    if (document) central_view = CentralView::Board;
}

void App::apply_view_snapshot(const review::ViewSnapshot&) {
    if (document) central_view = CentralView::Board;
}

void App::select_components(std::vector<std::size_t> components) {
    if (!document) return;
    board::BoundingBox box;
    for (std::size_t i : components)
        if (i < document->design.components.size())
            board::union_box(box, document->design.components[i].bounds);
    zoom_to_box(box);
    central_view = CentralView::Board;
}

} // namespace tarvek::app
