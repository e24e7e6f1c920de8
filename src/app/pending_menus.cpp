// Stand-ins for what the top bar's menus call before its owners land.

#include "app/app.h"
#include "app/chrome/menus.h"

namespace tarvek::app {

// Always false, so the 3D view is never reported as on.
bool App::three_d_on() const {
    return false;
}

// Menu command ids are matched in turn; an id with no branch, such as "view.3d", does nothing
// here.
void App::run_command_id(ui::UiCtx& ui, std::string_view id) {
    if (id == "view.fit") {
        // Requests a fit for a coming frame and returns the centre to the board view.
        fit_requested = true;
        central_view = CentralView::Board;
    } else if (id == "view.layer_mode") {
        // Cycles through the three layer modes, 0 → 1 → 2 → 0; this assumes LayerFocus has exactly
        // the values 0 to 2.
        layer_focus = LayerFocus((int(layer_focus) + 1) % 3);
    } else if (id == "view.see_through_fills") {
        fills.see_through = !fills.see_through;
    } else if (id == "view.crosshair") {
        // Cycles through three crosshair values in the same way as the layer mode.
        prefs.crosshair = Crosshair((int(prefs.crosshair) + 1) % 3);
    } else if (id == "file.open") {
        open_dialog(ui, false);
    } else if (id == "file.save") {
        save_project_dialog(ui, false);
    } else if (id == "file.save_as") {
        save_project_dialog(ui, true);
    } else if (id == "file.add_model") {
        add_model_dialog(ui);
    } else if (id == "review.add_comment") {
        start_point_comment();
    } else if (id == "review.add_area_comment") {
        start_area_comment();
    } else if (id == "tools.measure") {
        toggle_measure_mode();
    } else if (id == "shell.copy") {
        request_view_picture();
    } else if (id == "shell.name") {
        // The name field is pre-filled with the current author before the dialog opens.
        name_input = prefs.author;
        dialog = Dialog::author(AfterName::Nothing);
    } else if (id == "shell.shortcuts") {
        dialog = DialogKind::Shortcuts;
    } else if (id == "shell.updates") {
        update::start_check(update_state, prefs.updates, true);
        dialog = DialogKind::About;
    }
}

// A linear search of a fixed table; an id not in it gives an empty view, meaning no shortcut. The
// views refer to string literals, so they never dangle.
std::string_view command_shortcut(std::string_view id) {
    static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
        {"file.open", "Ctrl+O"},     {"file.save", "Ctrl+S"},          {"file.save_as", "Ctrl+Shift+S"},
        {"review.add_comment", "Q"}, {"review.add_area_comment", "W"}, {"view.3d", "D"},
        {"view.fit", "Ctrl+B"},      {"view.layer_mode", "Shift+S"},   {"view.see_through_fills", "O"},
        {"view.crosshair", "X"},     {"tools.measure", "M"},           {"shell.copy", "Ctrl+C"},
    };
    for (const auto& [k, v] : kKeys)
        if (k == id) return v;
    return {};
}

} // namespace tarvek::app
