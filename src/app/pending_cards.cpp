// Stand-ins for operations whose owners have not landed yet.
#include "app/app.h"

namespace tarvek::app {

void App::toggle_3d_view(ui::UiCtx& ui) {
    if (!document || !document->model) toast.set(ui, "Add a 3D model first: File > Add 3D model (STEP)");
}

} // namespace tarvek::app
