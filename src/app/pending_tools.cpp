// Stand-ins for what the compare view brings: until then there is never a compared revision.
#include "app/app.h"

namespace tarvek::app {

const engine::OpenDesign* App::side_design(bool compared) const {
    return compared ? nullptr : document.get();
}

bool App::on_compared_side(float) const {
    return false;
}

} // namespace tarvek::app
