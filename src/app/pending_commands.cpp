// Stand-ins for operations other parts of the program are building; each is replaced by the real one.

#include "app/app.h"

namespace tarvek::app {

void App::toggle_3d_view(ui::UiCtx& ui) {
    if (!document || !document->model) {
        toast.set(ui, "Add a 3D model first: File > Add 3D model (STEP)");
        return;
    }
    if (comparison) {
        toast.set(ui, "The 3D view is not available while comparing revisions");
        return;
    }
    // Without the 3D view only the way back to the board is offered.
    three_d = three_d::Off{};
    central_view = CentralView::Board;
}
void App::start_camera_preset(ui::UiCtx&, int) {}
void App::remove_model(ui::UiCtx& ui) {
    // Back to the 2D view first, so that nothing draws the model being removed.
    camera.reset();
    three_d = three_d::Off{};
    if (edit_review(ui, engine::edit::RemoveModel{})) toast.set(ui, "3D model removed");
}

} // namespace tarvek::app
