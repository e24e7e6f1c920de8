// The updater's place in the application: its state built at start with the start-up step, and the
// restart into an installed version.

#include <fmt/format.h>

#include "app/app.h"
#include "update/startup.h"

namespace tarvek::app {

void App::updater_startup(ui::UiCtx& ui) {
    update_state = update::UpdateState{};
    if (auto program = update::program_path()) update_state.program = std::move(program).value();
    // Workers wake the window from their own threads; the waker is safe from any thread.
    update_state.wake = [waker = ui.waker()] { waker->wake(); };
    if (std::optional<std::string> older = update::updater_startup(update_state, prefs.updates))
        toast.set(ui, fmt::format("Updated from {} to {}", *older, update_state.config.version));
}

bool App::restart_program(ui::UiCtx& ui) {
    if (!update_state.program) {
        toast.set(ui, update::UpdateError::install_failed("the program's path is not known").text());
        return false;
    }
    // The open project (or the design it was read from) opens again in the new version.
    std::vector<std::string> args;
    if (open_design) {
        if (const auto& path = project_path ? project_path : document_path) args.push_back(path->string());
    }
    if (auto started = update::restart_program(*update_state.program, args); !started) {
        toast.set(ui, started.error().text());
        return false;
    }
    return true;
}

void App::restart_after_update(ui::UiCtx& ui) {
    if (std::exchange(restart_requested, false) && !restart_program(ui)) return; // keeps running
    close_allowed = true;
    ui.close_window();
}

} // namespace tarvek::app
