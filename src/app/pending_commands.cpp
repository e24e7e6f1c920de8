// Stand-ins for operations other parts of the program are building; each is replaced by the real one.

#include "app/app.h"

namespace tarvek::app {

void App::export_viewer_dialog(ui::UiCtx&) {}

} // namespace tarvek::app
