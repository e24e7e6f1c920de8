// App::run_command: the one dispatcher of palette rows and command ids.

#include <type_traits>

#include "app/app.h"
#include "ui/theme.h"
#include "update/state.h"

namespace tarvek::app {

// Carries out a palette item. Each non-command kind is handled and returns early; what remains
// must hold a Command, whose id picks the action. An id that matches no branch does nothing.
void App::run_command(ui::UiCtx& ui, const PaletteItem& item) {
    if (const auto* layer = std::get_if<palette_item::Layer>(&item)) {
        design_view.current_layer = layer->index;
        // Choosing a layer also makes it visible and brings the board view to the front.
        if (layer->index < design_view.layer_displays.size())
            design_view.layer_displays[layer->index].visible = true;
        design_view.central_view = CentralView::Board;
        return;
    }
    if (const auto* c = std::get_if<palette_item::Component>(&item)) {
        // The component's index, widened to 64 bits, becomes the one-element selection.
        select_components({std::uint64_t(c->index)});
        return;
    }
    if (const auto* net = std::get_if<palette_item::Net>(&item)) {
        // The zoom happens only if the highlight left this very net selected.
        highlight_net(false, net->index);
        // Framed even while a table is shown: the zoom shows the board.
        if (const NetSelection* sel = picks.selection.net(); sel && sel->index == net->index)
            zoom_to_box(sel->box);
        return;
    }
    if (const auto* comment = std::get_if<palette_item::Comment>(&item)) {
        select_comment(comment->id, true);
        return;
    }
    // std::get throws std::bad_variant_access if the item holds another kind, so every kind
    // handled above must return.
    const std::string_view id = std::get<palette_item::Command>(item).id;
    if (id == "view.3d") {
        toggle_3d_view(ui);
    } else if (id == "view.fit") {
        // Fitting only sets a request flag, and the board view is shown alongside it.
        design_view.fit_requested = true;
        design_view.central_view = CentralView::Board;
    } else if (id == "file.open") {
        open_dialog(ui, false);
    } else if (id == "file.save") {
        save_project_dialog(ui, false);
    } else if (id == "file.save_as") {
        save_project_dialog(ui, true);
    } else if (id == "file.add_model") {
        add_model_dialog(ui);
    } else if (id == "file.remove_model") {
        remove_model(ui);
    } else if (id == "review.add_comment") {
        start_point_comment();
    } else if (id == "review.add_area_comment") {
        start_area_comment();
    } else if (id == "review.export_viewer") {
        export_viewer_dialog(ui);
    } else if (id == "tools.measure") {
        toggle_measure_mode();
    } else if (id == "view.layer_mode") {
        design_view.layer_focus = cycle_three(design_view.layer_focus);
    } else if (id == "view.fill_style") {
        design_view.fills.style = cycle_three(design_view.fills.style);
    } else if (id == "view.see_through_fills") {
        design_view.fills.see_through = !design_view.fills.see_through;
    } else if (id == "view.crosshair") {
        prefs.crosshair = cycle_three(prefs.crosshair);
    } else if (id == "shell.copy") {
        request_view_picture();
    } else if (id == "shell.bom") {
        design_view.central_view = CentralView::Bom;
    } else if (id == "shell.stackup") {
        design_view.central_view = CentralView::Stackup;
    } else if (id == "shell.board") {
        design_view.central_view = CentralView::Board;
    } else if (id == "shell.units") {
        // Switches between millimetres and mils.
        prefs.units = prefs.units == Units::Mm ? Units::Mil : Units::Mm;
    } else if (id == "shell.comments") {
        prefs.comments_open = !prefs.comments_open;
    } else if (id == "shell.sidebar") {
        prefs.sidebar_open = !prefs.sidebar_open;
    } else if (id == "shell.name") {
        // The author dialog opens prefilled with the current author name.
        name_input = prefs.author;
        dialog = Dialog::author(AfterName::Nothing);
    } else if (id == "shell.theme") {
        toggle_theme(ui);
    } else if (id == "shell.updates") {
        update::start_check(update_state, prefs.updates, true);
        dialog = DialogKind::About; // shows the check's progress and result
        about_after_check = true;   // or that there is nothing to check with
    } else if (id == "shell.shortcuts") {
        dialog = DialogKind::Shortcuts;
    }
}

} // namespace tarvek::app
