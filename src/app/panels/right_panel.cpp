#include "app/panels/right_panel.h"

#include "app/app.h"

namespace tarvek::app {

void App::right_panel(ui::UiCtx&) {}
void App::comments_panel(ui::UiCtx&) {}
void App::comments_list(ui::UiCtx&, float) {}
void App::changes_list(ui::UiCtx&) {}
void App::open_comment(std::string_view) {}
void App::commit_comment_edit(ui::UiCtx&) {}

} // namespace tarvek::app
