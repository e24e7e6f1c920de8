// The App's commands: the command table (every command's id, label, icon, key, where it shows and what
// it does; the palette, the menus, the key handling and the key help are made from it), the one
// dispatcher of palette rows and command ids (run_command), the keyboard shortcuts (the Ctrl shortcuts,
// which work everywhere, and the view keys, which work only while the board or 3D view has the keyboard
// to itself), and the scripted view steps of an embedding host with the status snapshot it reads. They
// reach every record, so they are the hub's.
//
// Adding a command: one row of kCommands; its handler is a lambda here, or calls the App function of the
// file that does the work.

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "app/app.h"
#include "app/chrome/top_bar.h"
#include "app/commands/steps.h"
#include "base/text.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "update/state.h"

namespace tarvek::app {

// [SECTION] The command table

namespace {

using ui::Key;

// Serves as the `enabled` test of the menu rows that need a design: such a row is greyed out while
// no design is open.
bool design_open(const MenuState& s) {
    return s.open;
}

// The next layer focus, as the View menu's row names it.
std::string layer_focus_row(const MenuState& s) {
    // The row names the focus that the next press gives, not the current one. While Normal, it
    // offers "others grey"; while Monochrome, "current layer only". Single, and any value not
    // listed, falls through to "All layers".
    switch (s.layer_focus) {
    case LayerFocus::Normal:
        return "Layer focus: Current layer, others grey";
    case LayerFocus::Monochrome:
        return "Layer focus: Current layer only";
    case LayerFocus::Single:
        break;
    }
    return "Layer focus: All layers";
}

// Like layer_focus_row, the label names the crosshair the row would switch to. None offers Small,
// Small offers Full, and Full (or any unlisted value) offers "No crosshair".
std::string crosshair_row(const MenuState& s) {
    switch (s.crosshair) {
    case Crosshair::None:
        return "Small crosshair";
    case Crosshair::Small:
        return "Full-size crosshair";
    case Crosshair::Full:
        break;
    }
    return "No crosshair";
}

void toggle_palette(App& a, bool open) {
    // The whole palette state is replaced on every open or close, so whatever it held before is
    // dropped and each opening starts fresh.
    a.palette_state = CommandPalette{};
    a.palette_state.palette_open = open;
}

// In palette order: the command table, the shell table, then the commands of the menus, the keys and
// the pointer that neither table names. Each row names only what it has; GCC 12 warns about every member
// a designated initializer leaves to its default, which is the point here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constexpr Command kCommands[] = {
    // The command table
    {.id = "file.open",
     .label = "Open…",
     .icon = ui::icon::kFolderOpen,
     .shortcut = "Ctrl+O",
     .keys = {KeyChord{Key::O, kModCtrl, 0, kAnywhere}},
     .table = Table::Command,
     .menu = "File",
     .menu_row = {.menu = MenuId::File, .order = 10, .label = "Open design or project…"},
     .run = [](App& a, ui::UiCtx& ui) { a.open_dialog(ui, false); }},
    {.id = "file.save",
     .label = "Save project",
     .icon = ui::icon::kSave,
     .shortcut = "Ctrl+S",
     .keys = {KeyChord{Key::S, kModCtrl, kModShift, kAnywhere}},
     .table = Table::Command,
     .menu = "File",
     .menu_row = {.menu = MenuId::File, .order = 30, .separator_before = true, .enabled = design_open},
     .help = {.order = 180, .text = "Save project"},
     .run = [](App& a, ui::UiCtx& ui) { a.save_project_dialog(ui, false); }},
    {.id = "file.save_as",
     .label = "Save project as…",
     .icon = ui::icon::kSave,
     .shortcut = "Ctrl+Shift+S",
     .keys = {KeyChord{Key::S, kModCtrl | kModShift, 0, kAnywhere}},
     .table = Table::Command,
     .menu = "File",
     .menu_row = {.menu = MenuId::File, .order = 40, .no_icon = true, .enabled = design_open},
     .help = {.order = 180, .text = "Save as"},
     .run = [](App& a, ui::UiCtx& ui) { a.save_project_dialog(ui, true); }},
    {.id = "review.add_comment",
     .label = "Add comment",
     .icon = ui::icon::kMessageSquarePlus,
     .shortcut = "Q",
     .keys = {plain_key(Key::Q, kOnBoard)},
     .table = Table::Command,
     .menu = "Review",
     .menu_row = {.menu = MenuId::Review, .order = 10},
     .help = {.order = 140, .text = "Add a comment"},
     .run = [](App& a, ui::UiCtx&) { a.start_point_comment(); },
     // The key also takes an armed comment back.
     .on_key =
         [](App& a, ui::UiCtx&) {
             // Through the key, a second Q disarms a pending point comment. Run from the palette
             // or a menu, the command always arms it.
             if (a.board_tools.point_comment_armed)
                 a.board_tools.point_comment_armed = false;
             else
                 a.start_point_comment();
         }},
    {.id = "review.add_area_comment",
     .label = "Comment on an area",
     .icon = ui::icon::kSquareDashedMousePointer,
     .shortcut = "W",
     .keys = {plain_key(Key::W, kOnBoard)},
     .table = Table::Command,
     .menu = "Review",
     .menu_row = {.menu = MenuId::Review, .order = 20},
     .help = {.order = 140, .text = "comment on an area"},
     .run = [](App& a, ui::UiCtx&) { a.start_area_comment(); },
     .on_key =
         [](App& a, ui::UiCtx&) {
             // Any area drag that is not Off, whether armed or mid-drag, is dropped whole by
             // resetting it to its default.
             if (a.board_tools.area_drag.state != AreaDrag::State::Off)
                 a.board_tools.area_drag = {};
             else
                 a.start_area_comment();
         }},
    {.id = "review.set_status", .label = "Set status", .table = Table::Command, .menu = "Review"},
    {.id = "review.toggle_tag", .label = "Tag", .table = Table::Command, .menu = "Review"},
    {.id = "review.delete_comment",
     .label = "Delete comment",
     .shortcut = "Del",
     .keys = {any_mods(Key::Delete, kOnBoard)},
     .table = Table::Command,
     .menu = "Review",
     // Not run by id: the key removes the comment selected on the board.
     .on_key =
         [](App& a, ui::UiCtx& ui) {
             // Nothing happens without a comment selected on the board.
             if (!a.board_tools.selected_comment) return;
             // The selection is cleared after the edit because it still names the removed comment.
             a.edit_review(ui, engine::edit::RemoveComment{*a.board_tools.selected_comment});
             a.board_tools.selected_comment.reset();
         }},
    {.id = "review.keep_measurement", .label = "Keep measurement", .table = Table::Command, .menu = "Tools"},
    {.id = "review.export_viewer",
     .label = "Export interactive viewer…",
     .icon = ui::icon::kCircuitBoard,
     .table = Table::Command,
     .menu = "Review",
     .menu_row = {.menu = MenuId::Review, .order = 40, .separator_before = true},
     .run = [](App& a, ui::UiCtx& ui) { a.export_viewer_dialog(ui); }},
    {.id = "file.add_model",
     .label = "Add 3D model (STEP)…",
     .icon = ui::icon::kBox,
     .table = Table::Command,
     .menu = "File",
     .menu_row = {.menu = MenuId::File, .order = 80, .enabled = design_open},
     .run = [](App& a, ui::UiCtx& ui) { a.add_model_dialog(ui); }},
    {.id = "file.remove_model",
     .label = "Remove 3D model",
     .icon = ui::icon::kX,
     .table = Table::Command,
     .menu = "File",
     .menu_row = {.menu = MenuId::File,
                  .order = 90,
                  .shown = [](const MenuState& s) { return s.open && s.has_model; }},
     .run = [](App& a, ui::UiCtx& ui) { a.remove_model(ui); }},
    {.id = "view.3d",
     .label = "Toggle 3D view",
     .icon = ui::icon::kBox,
     .shortcut = "D",
     .keys = {plain_key(Key::D, kOnBoard | kIn3d), plain_key(Key::Escape, kIn3d)},
     .table = Table::Command,
     .menu = "View",
     // The row never offers what the 3D view would refuse.
     .menu_row = {
         .menu = MenuId::View,
         .order = 50,
         .label_for = [](const MenuState& s) { return std::string(s.three_d_on ? "2D view" : "3D view"); },
         .enabled = [](const MenuState& s) { return s.open && s.has_model && !s.comparing; }},
     .help = {.order = 40,
              .text = "3D view of the board's model (drag: rotate · right-drag: pan · scroll: zoom)"},
     .run = [](App& a, ui::UiCtx& ui) { a.toggle_3d_view(ui); }},
    {.id = "view.fit",
     .label = "Fit board",
     .icon = ui::icon::kMaximize,
     .shortcut = "Ctrl+B",
     .keys = {KeyChord{Key::B, kModCtrl, 0, kOnBoard | kIn3d}},
     .table = Table::Command,
     .menu = "View",
     .menu_row = {.menu = MenuId::View, .order = 10, .enabled = design_open},
     .help = {.order = 30, .text = "Fit board"},
     .run =
         [](App& a, ui::UiCtx&) {
             // Run from a menu or the palette, the command also brings the board to the centre.
             // The key only sets the fit request.
             a.design_view.fit_requested = true;
             a.design_view.central_view = CentralView::Board;
         },
     // The key fits whatever view shows the board, and leaves a table where it is.
     .on_key = [](App& a, ui::UiCtx&) { a.design_view.fit_requested = true; }},
    {.id = "view.layer_mode",
     .label = "Cycle layer focus",
     .icon = ui::icon::kContrast,
     .shortcut = "Shift+S",
     .keys = {KeyChord{Key::S, kModShift, kModCtrl, kOnBoard}},
     .table = Table::Command,
     .menu = "View",
     .menu_row = {.menu = MenuId::View, .order = 20, .label_for = layer_focus_row, .enabled = design_open},
     .help = {.order = 70, .text = "Others grey → current only → all"},
     .run = [](App& a, ui::UiCtx&) { a.design_view.layer_focus = cycle_three(a.design_view.layer_focus); }},
    {.id = "view.see_through_fills",
     .label = "Toggle see-through fills",
     .icon = ui::icon::kBlend,
     .shortcut = "O",
     .keys = {plain_key(Key::O, kOnBoard)},
     .table = Table::Command,
     .menu = "View",
     .menu_row =
         {.menu = MenuId::View,
          .order = 30,
          .label_for =
              [](const MenuState& s) {
                  // The label names what choosing the row gives: "Solid fills" while fills are
                  // see-through, and the reverse.
                  return std::string(s.see_through ? "Solid fills" : "See-through fills");
              },
          .enabled = design_open},
     .help = {.order = 80, .text = "See-through fills"},
     .run = [](App& a, ui::UiCtx&) { a.design_view.fills.see_through = !a.design_view.fills.see_through; }},
    {.id = "view.fill_style",
     .label = "Cycle fill style",
     .icon = ui::icon::kBlend,
     .shortcut = "H",
     .keys = {plain_key(Key::H, kOnBoard)},
     .table = Table::Command,
     .menu = "View",
     .help = {.order = 80, .text = "fill style (filled → outline → hatched)"},
     .run = [](App& a, ui::UiCtx&) { a.design_view.fills.style = cycle_three(a.design_view.fills.style); }},
    {.id = "view.crosshair",
     .label = "Cycle crosshair",
     .icon = ui::icon::kCrosshair,
     .shortcut = "X",
     .keys = {plain_key(Key::X, kOnBoard)},
     .table = Table::Command,
     .menu = "View",
     .menu_row = {.menu = MenuId::View, .order = 40, .label_for = crosshair_row},
     .help = {.order = 90, .text = "Crosshair: none → small → full size"},
     .run = [](App& a, ui::UiCtx&) { a.prefs.crosshair = cycle_three(a.prefs.crosshair); }},
    {.id = "tools.measure",
     .label = "Measure distance",
     .icon = ui::icon::kRuler,
     .shortcut = "M",
     .keys = {KeyChord{Key::M, 0, kModShift | kModAlt, kOnBoard}},
     .table = Table::Command,
     .menu = "Tools",
     .menu_row = {.menu = MenuId::Review, .order = 30},
     .help = {.order = 150, .text = "Measure (Shift: no snapping)"},
     .run = [](App& a, ui::UiCtx&) { a.toggle_measure_mode(); },
     // The key also ends the trace-length tool.
     .on_key =
         [](App& a, ui::UiCtx&) {
             // The trace-length tool is switched off and its pads dropped before measuring
             // toggles, so pressing M never leaves both tools on.
             a.board_tools.trace.reset_pads();
             a.board_tools.trace.on = false;
             a.toggle_measure_mode();
         }},

    // The shell table
    {.id = "shell.theme",
     .label = "Toggle light / dark theme",
     .table = Table::Shell,
     .run = [](App& a, ui::UiCtx& ui) { a.toggle_theme(ui); }},
    // Its key is the board and 3D views' own (copy_view_shortcut): it works while either shows.
    {.id = "shell.copy",
     .label = "Copy the view as a picture",
     .icon = ui::icon::kCopy,
     .shortcut = "Ctrl+C",
     .table = Table::Shell,
     .menu_row = {.menu = MenuId::View, .order = 60, .label = "Copy as a picture…", .enabled = design_open},
     .help = {.order = 170, .text = "Copy the view as an image"},
     .run = [](App& a, ui::UiCtx&) { a.request_view_picture(); }},
    {.id = "shell.comments",
     .label = "Toggle comments panel",
     .table = Table::Shell,
     .run = [](App& a, ui::UiCtx&) { a.prefs.comments_open = !a.prefs.comments_open; }},
    {.id = "shell.sidebar",
     .label = "Toggle sidebar",
     .table = Table::Shell,
     .run = [](App& a, ui::UiCtx&) { a.prefs.sidebar_open = !a.prefs.sidebar_open; }},
    {.id = "shell.bom",
     .label = "Show the bill of materials",
     .table = Table::Shell,
     .run = [](App& a, ui::UiCtx&) { a.design_view.central_view = CentralView::Bom; }},
    {.id = "shell.stackup",
     .label = "Show the layer stack-up",
     .table = Table::Shell,
     .run = [](App& a, ui::UiCtx&) { a.design_view.central_view = CentralView::Stackup; }},
    {.id = "shell.board",
     .label = "Show the board",
     .table = Table::Shell,
     .run = [](App& a, ui::UiCtx&) { a.design_view.central_view = CentralView::Board; }},
    {.id = "shell.units",
     .label = "Switch mm / mil",
     .shortcut = "U",
     .keys = {plain_key(Key::U, kOnBoard)},
     .table = Table::Shell,
     .help = {.order = 190, .text = "mm / mil"},
     .run = [](App& a, ui::UiCtx&) { a.prefs.units = a.prefs.units == Units::Mm ? Units::Mil : Units::Mm; }},
    {.id = "shell.name",
     .label = "Set your name for comments",
     .icon = ui::icon::kAtSign,
     .table = Table::Shell,
     .menu_row = {.menu = MenuId::File, .order = 120, .label = "Your name for comments…"},
     .run =
         [](App& a, ui::UiCtx&) {
             // The name field is pre-filled with the current author. AfterName::Nothing means that
             // confirming the dialog only sets the name.
             a.name_input = a.prefs.author;
             a.dialog = Dialog::author(AfterName::Nothing);
         }},
    {.id = "shell.shortcuts",
     .label = "Keyboard and mouse",
     .icon = ui::icon::kInfo,
     .table = Table::Shell,
     .menu_row = {.menu = MenuId::Help, .order = 20},
     .run = [](App& a, ui::UiCtx&) { a.dialog = DialogKind::Shortcuts; }},
    {.id = "shell.updates",
     .label = "Check for updates",
     .icon = ui::icon::kDownload,
     .table = Table::Shell,
     .menu_row = {.menu = MenuId::Help, .order = 30, .label = "Check for updates…"},
     .run =
         [](App& a, ui::UiCtx&) {
             update::start_check(a.update_state, a.prefs.updates, true);
             a.dialog = DialogKind::About; // shows the check's progress and result
             a.about_after_check = true;   // or that there is nothing to check with
         }},

    // Menu rows
    {.id = "file.open_folder",
     .label = "Open ODB++ folder…",
     .icon = ui::icon::kFolderPlus,
     .menu_row = {.menu = MenuId::File, .order = 20},
     .run = [](App& a, ui::UiCtx& ui) { a.open_dialog(ui, true); }},
    {.id = "file.compare",
     .label = "Compare with another revision…",
     .icon = ui::icon::kContrast,
     .menu_row = {.menu = MenuId::File, .order = 50, .enabled = design_open},
     .run = [](App& a, ui::UiCtx& ui) { a.open_dialog(ui, false, JobPurpose::Compare); }},
    {.id = "file.compare_folder",
     .label = "Compare with a folder…",
     .menu_row = {.menu = MenuId::File, .order = 60, .enabled = design_open},
     .run = [](App& a, ui::UiCtx& ui) { a.open_dialog(ui, true, JobPurpose::Compare); }},
    {.id = "file.end_compare",
     .label = "End compare",
     .icon = ui::icon::kX,
     .menu_row = {.menu = MenuId::File, .order = 70, .shown = [](const MenuState& s) { return s.comparing; }},
     .run =
         [](App& a, ui::UiCtx&) {
             // The compared revision is dropped first. A selection that was made on it no longer
             // points at anything shown, so it is cleared with the flag.
             a.end_compare();
             // A selection made on the revision goes with it.
             if (a.picks.selection_on_compared) {
                 a.picks.selection.clear();
                 a.picks.selection_on_compared = false;
             }
         }},
    {.id = "file.rename",
     .label = "Rename project…",
     .icon = ui::icon::kPencil,
     .menu_row = {.menu = MenuId::File, .order = 100, .enabled = design_open},
     .run =
         [](App& a, ui::UiCtx&) {
             // This guard covers callers such as run_command, which runs a row by id whatever its
             // menu `enabled` test says.
             if (!a.open_design) return;
             a.name_input = a.open_design->name;
             a.dialog = DialogKind::RenameProject;
         }},
    {.id = "file.preferences",
     .label = "Preferences…",
     .icon = ui::icon::kSettings,
     .menu_row = {.menu = MenuId::File, .order = 110, .separator_before = true},
     .run = [](App& a, ui::UiCtx&) { a.dialog = DialogKind::Preferences; }},
    {.id = "file.close",
     .label = "Close",
     .icon = ui::icon::kX,
     .menu_row = {.menu = MenuId::File, .order = 130, .separator_before = true, .enabled = design_open},
     .run = [](App& a, ui::UiCtx& ui) { a.close_design(ui); }},
    {.id = "file.exit",
     .label = "Exit",
     .menu_row = {.menu = MenuId::File, .order = 140},
     // As the window's own close button: the close guard asks first about unsaved changes.
     .run =
         [](App& a, ui::UiCtx& ui) {
             // The window closes only when on_close_requested returns true. Otherwise the guard's
             // own prompt is left to decide.
             if (a.on_close_requested(ui)) ui.close_window();
         }},
    {.id = "view.restore_colours",
     .label = "Restore default colours",
     .icon = ui::icon::kRotateCcw,
     .menu_row = {.menu = MenuId::View, .order = 70, .enabled = design_open},
     .run = [](App& a, ui::UiCtx&) { a.restore_layer_colours(); }},
    {.id = "view.all_layers_normal",
     .label = "Show all layers normally",
     .icon = ui::icon::kEye,
     .menu_row = {.menu = MenuId::View,
                  .order = 80,
                  .shown = [](const MenuState& s) { return s.layer_focus != LayerFocus::Normal; }},
     .run = [](App& a, ui::UiCtx&) { a.design_view.layer_focus = LayerFocus::Normal; }},
    {.id = "help.palette",
     .label = "Command palette",
     .icon = ui::icon::kSearch,
     .shortcut = "Ctrl+K",
     .keys = {KeyChord{Key::K, kModCtrl, 0, kAnywhere}},
     .menu_row = {.menu = MenuId::Help, .order = 10},
     .help = {.order = 200, .text = "Command palette"},
     .run = [](App& a, ui::UiCtx&) { toggle_palette(a, true); },
     .on_key = [](App& a, ui::UiCtx&) { toggle_palette(a, !a.palette_state.palette_open); }},
    {.id = "help.licence",
     .label = "Licence agreement",
     .menu_row = {.menu = MenuId::Help, .order = 40},
     .run = [](App& a, ui::UiCtx&) { a.dialog = Dialog::legal(LegalPage::Eula); }},
    {.id = "help.about",
     .label = "About Tarvek++",
     .menu_row = {.menu = MenuId::Help, .order = 50},
     .run = [](App& a, ui::UiCtx&) { a.dialog = DialogKind::About; }},

    // Keys and pointer gestures of the views
    {.id = "view.pan", .shortcut = "Drag (any button) · scroll", .help = {.order = 10, .text = "Pan"}},
    {.id = "view.zoom", .shortcut = "Ctrl+scroll", .help = {.order = 20, .text = "Zoom"}},
    {.id = "view.zoom_in",
     .shortcut = "PgUp",
     .keys = {any_mods(Key::PageUp, kOnBoard)},
     .help = {.order = 20},
     .run = [](App& a, ui::UiCtx&) { a.zoom_key(1.5f); }},
    {.id = "view.zoom_out",
     .shortcut = "PgDn",
     .keys = {any_mods(Key::PageDown, kOnBoard)},
     .help = {.order = 20, .join = "/"},
     .run = [](App& a, ui::UiCtx&) { a.zoom_key(0.6666667f); }},
    {.id = "view.centre_pointer",
     .shortcut = "Home",
     .keys = {any_mods(Key::Home, kOnBoard)},
     .run = [](App& a, ui::UiCtx&) { a.zoom_key(0.0f); }},
    {.id = "overlay.net_labels",
     .shortcut = "1",
     .keys = {plain_key(Key::Num1, kOnBoard), KeyChord{Key::N, 0, kModCtrl, kOnBoard}},
     .help = {.order = 50, .text = "Net names"},
     .run = [](App& a, ui::UiCtx&) { a.prefs.overlays.net_labels = !a.prefs.overlays.net_labels; }},
    {.id = "overlay.pin_numbers",
     .shortcut = "2",
     .keys = {plain_key(Key::Num2, kOnBoard)},
     .help = {.order = 50, .text = "pin numbers"},
     .run = [](App& a, ui::UiCtx&) { a.prefs.overlays.pin_numbers = !a.prefs.overlays.pin_numbers; }},
    {.id = "overlay.designators",
     .shortcut = "3",
     .keys = {plain_key(Key::Num3, kOnBoard)},
     .help = {.order = 50, .text = "designators"},
     .run = [](App& a, ui::UiCtx&) { a.prefs.overlays.designators = !a.prefs.overlays.designators; }},
    {.id = "overlay.centres",
     .shortcut = "4",
     .keys = {plain_key(Key::Num4, kOnBoard)},
     .help = {.order = 50, .text = "centres"},
     .run = [](App& a, ui::UiCtx&) { a.prefs.overlays.centers = !a.prefs.overlays.centers; }},
    {.id = "overlay.pin1",
     .shortcut = "5",
     .keys = {plain_key(Key::Num5, kOnBoard)},
     .help = {.order = 60, .text = "Pin 1 indicator: none → highlight → dot"},
     .run = [](App& a, ui::UiCtx&) { a.prefs.overlays.pin1 = cycle_three(a.prefs.overlays.pin1); }},
    {.id = "view.next_layer",
     .shortcut = "+",
     .keys = {any_mods(Key::Equal, kOnBoard), any_mods(Key::KeypadAdd, kOnBoard)},
     .help = {.order = 100, .text = "Next / previous layer"},
     .run = [](App& a, ui::UiCtx&) { a.step_layer(1); }},
    {.id = "view.previous_layer",
     .shortcut = "−",
     .keys = {any_mods(Key::Minus, kOnBoard), any_mods(Key::KeypadSubtract, kOnBoard)},
     .help = {.order = 100, .join = " / "},
     .run = [](App& a, ui::UiCtx&) { a.step_layer(-1); }},
    {.id = "board.select", .shortcut = "Click", .help = {.order = 110, .text = "Select and inspect"}},
    {.id = "board.highlight_net", .shortcut = "Ctrl+click", .help = {.order = 120, .text = "Highlight net"}},
    {.id = "board.context_menu",
     .shortcut = "Right-click",
     .help = {.order = 130, .text = "Comment, measure, highlight…"}},
    {.id = "tools.keep",
     .shortcut = "K",
     .keys = {plain_key(Key::K, kOnBoard)},
     .help = {.order = 150, .text = "keep it"},
     .run =
         [](App& a, ui::UiCtx& ui) {
             // A chosen trace route comes first: route_index is in range only when one exists.
             // Only after that comes a finished distance measurement. With neither, K does
             // nothing.
             if (a.board_tools.trace.route_index < a.board_tools.trace.routes.size())
                 a.keep_trace_measurement(ui);
             else if (a.board_tools.measure.finished)
                 a.keep_measurement(ui);
         }},
    {.id = "tools.trace_length",
     .shortcut = "L",
     .keys = {plain_key(Key::L, kOnBoard)},
     .help = {.order = 160, .text = "Trace length between two pads"},
     .run = [](App& a, ui::UiCtx&) { a.toggle_trace_length_mode(); }},
    // Its key is the trace-length tool's own, while the tool is on.
    {.id = "tools.next_route", .shortcut = "Tab", .help = {.order = 160, .text = "next route"}},
    {.id = "view.cancel",
     .shortcut = "Esc",
     .keys = {any_mods(Key::Escape, kOnBoard)},
     .help = {.order = 210, .text = "Cancel / clear"},
     .run = [](App& a, ui::UiCtx&) { a.escape_board(); }},
};
#pragma GCC diagnostic pop

// Whether a text field has the keyboard (this frame's or the last frame's).
bool text_field_active() {
    // GImGui is Dear ImGui's internal current context. Its ActiveId and InputTextState are reached
    // through imgui_internal.h.
    const ImGuiContext& g = *GImGui;
    // WantTextInput reflects the last frame. The ActiveId test also catches a text field activated
    // during this frame, before WantTextInput catches up.
    return ImGui::GetIO().WantTextInput || (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID);
}

} // namespace

// kCommands is exposed as a read-only span, in table order. The palette, menus, key handling and
// key help all build on this one sequence.
std::span<const Command> command_rows() {
    return kCommands;
}

// [SECTION] Running a palette row or a command id

void App::run_command(ui::UiCtx& ui, const PaletteItem& item) {
    // A layer row makes that layer current. It also makes the layer visible, if the index names a
    // display, and brings the board to the centre so the choice can be seen.
    if (const auto* layer = std::get_if<palette_item::Layer>(&item)) {
        design_view.current_layer = layer->index;
        if (layer->index < design_view.layer_displays.size())
            design_view.layer_displays[layer->index].visible = true;
        design_view.central_view = CentralView::Board;
        return;
    }
    if (const auto* c = std::get_if<palette_item::Component>(&item)) {
        // A component row selects that one component. The index is widened to the 64-bit id that
        // select_components takes.
        select_components({std::uint64_t(c->index)});
        return;
    }
    if (const auto* net = std::get_if<palette_item::Net>(&item)) {
        // The net is highlighted first. The zoom then uses the box of the net selection that
        // highlight_net leaves, but only when that selection is this net.
        highlight_net(false, net->index);
        // Framed even while a table is shown: the zoom shows the board.
        if (const NetSelection* sel = picks.selection.net(); sel && sel->index == net->index)
            zoom_to_box(sel->box);
        return;
    }
    if (const auto* comment = std::get_if<palette_item::Comment>(&item)) {
        // A comment row selects the comment. What the true argument does is decided by
        // select_comment.
        select_comment(comment->id, true);
        return;
    }
    // Every other row is taken to be a command. std::get would throw bad_variant_access if the
    // item held some other alternative.
    const std::string_view id = std::get<palette_item::Command>(item).id;
    // command_runs gates the call, so rows that only feed the key help or have no run
    // (review.set_status, view.pan) do nothing here.
    if (command_runs(id)) find_command(id)->run(*this, ui);
}

void App::menu_action(ui::UiCtx& ui, std::string_view id) {
    // This is the null-safe path for menus: an unknown id, or a row with no run, is ignored.
    if (const Command* c = find_command(id); c && c->run) c->run(*this, ui);
}

// [SECTION] Keyboard shortcuts

std::vector<ui::InputEvent> App::key_presses(ui::UiCtx& ui) {
    // A press of a key already held is the platform's repeat.
    std::vector<ui::InputEvent> pressed;
    // keys_held_ is a bitset indexed by key value. It turns the platform's repeated presses into a
    // single press per hold.
    for (const ui::InputEvent& e : ui.input().events) {
        // Losing window focus can swallow key releases, so all held bits are cleared. Otherwise a
        // key released elsewhere would stay "held" and its next press would be dropped.
        if (e.kind == ui::InputEvent::Kind::Focus && !e.down) keys_held_.reset();
        if (e.kind != ui::InputEvent::Kind::Key) continue;
        const auto k = std::size_t(e.key);
        // A key value of 0, or one beyond the bitset, is skipped, since it cannot be tracked.
        if (k == 0 || k >= keys_held_.size()) continue;
        if (!e.down) {
            keys_held_.reset(k);
            continue;
        }
        // A down event for a key already marked held is a repeat, and nothing is reported for it.
        // Only the first down event after a release is returned.
        if (keys_held_.test(k)) continue;
        keys_held_.set(k);
        pressed.push_back(e);
    }
    return pressed;
}

void App::run_key(ui::UiCtx& ui, const ui::InputEvent& e, std::uint8_t where) {
    // command_for_key matches the key, modifiers and place (kAnywhere, kOnBoard or kIn3d) against
    // the chords in the table.
    const Command* c = command_for_key(e.key, e.mods, where);
    if (!c) return;
    // A row's on_key takes precedence over its run. For example, Ctrl+K toggles the palette, while
    // the palette row of the Help menu only opens it.
    if (const CommandRun run = c->on_key ? c->on_key : c->run) run(*this, ui);
}

void App::shortcuts(ui::UiCtx& ui) {
    // Presses are collected once and then go through two passes. The anywhere pass must not read
    // ui.input() again, or repeat filtering would see each key twice.
    const std::vector<ui::InputEvent> pressed = key_presses(ui);
    if (pressed.empty()) return;
    // The Ctrl shortcuts run first and in every state, including over dialogs and text fields.
    for (const ui::InputEvent& e : pressed)
        run_key(ui, e, kAnywhere);
    // The comment editor's field may take the keyboard only in its next frame; its keys are its own.
    // Nor do they act on the board behind an open menu.
    if (text_field_active() || comment_editor_open_ || !open_design || dialog || palette_state.palette_open ||
        any_bar_menu_open())
        return;
    for (const ui::InputEvent& e : pressed)
        run_key(ui, e, three_d_off(view_3d.three_d) ? kOnBoard : kIn3d);
}

void App::zoom_key(float factor) {
    // The board point under the focus point stays where it is.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const Vec2 c = view_rect.centre();
    Vec2 focus = c;
    // The mouse is the focus only while it is valid and inside view_rect. Otherwise the zoom holds
    // the view's centre.
    if (ImGui::IsMousePosValid(&mouse) && mouse.x >= view_rect.min_x && mouse.x <= view_rect.max_x &&
        mouse.y >= view_rect.min_y && mouse.y <= view_rect.max_y)
        focus = {mouse.x, mouse.y};
    // d is the focus's offset from the view centre, in screen points. Screen y grows downward
    // while board y grows upward, which is why the y updates below subtract.
    const Vec2 d{focus.x - c.x, focus.y - c.y};
    if (factor == 0.0f) { // Home: the focus point becomes the centre
        // Home moves the board point under the pointer to the centre. For example, with scale 0.1
        // and d.x = 30 pt, centre.x grows by 3 mm.
        design_view.pose.centre.x += design_view.pose.scale * d.x;
        design_view.pose.centre.y -= design_view.pose.scale * d.y;
        return;
    }
    const float old = design_view.pose.scale;
    // The new scale is clamped to [kMinScale, kMaxScale]. At a limit, delta shrinks to match, so
    // the focus point still stays fixed.
    const float now = std::clamp(old / factor, kMinScale, kMaxScale);
    const float delta = old - now;
    // This keeps centre + scale·d the same before and after. For example, with old = 0.1, factor
    // 1.5, now ≈ 0.0667 and d.x = 30, delta ≈ 0.0333 and centre.x moves by 1 mm.
    design_view.pose.centre.x += delta * d.x;
    design_view.pose.centre.y -= delta * d.y;
    design_view.pose.scale = now;
}

void App::step_layer(int direction) {
    const auto n = std::int64_t(design_view.layer_displays.size());
    if (n == 0) return;
    // Taking the index modulo n keeps the start in range even when current_layer has run past the
    // display list.
    const auto current = std::int64_t(design_view.current_layer % std::size_t(n));
    // The current layer itself is tried last, so with no other layer visible nothing changes.
    for (std::int64_t k = 1; k <= n; ++k) {
        // The double modulo wraps negatives. With n = 5, current 0 and direction −1, k = 1 gives
        // ((−1 % 5) + 5) % 5 = 4, the last layer. Hidden layers are stepped over.
        const std::int64_t i = ((current + direction * k) % n + n) % n;
        if (design_view.layer_displays[std::size_t(i)].visible) {
            design_view.current_layer = std::size_t(i);
            return;
        }
    }
}

// Escape on the board: the first of these that applies.
void App::escape_board() {
    // Only the first branch that applies runs. close_board_popups both closes any board popups and
    // tells whether one was open, so an open popup absorbs the whole press.
    if (close_board_popups()) {
    } else if (board_tools.area_drag.state != AreaDrag::State::Off) {
        board_tools.area_drag = {};
    } else if (board_tools.point_comment_armed) {
        board_tools.point_comment_armed = false;
    } else if (board_tools.trace.on) {
        board_tools.trace.reset_pads();
        board_tools.trace.on = false;
    } else if (!board_tools.measure.measuring && !board_tools.measure.finished) {
        if (!picks.selection.none()) {
            picks.selection.clear();
        } else if (compare_view.comparison && compare_view.comparison->selected) {
            compare_view.comparison->selected.reset();
        } else {
            board_tools.selected_comment.reset();
            selected_measurement.reset();
        }
    } else {
        // The start point, the finished result and the measuring flag are reset together, so a
        // later press reaches the selection branch.
        board_tools.measure.start.reset();
        board_tools.measure.finished.reset();
        board_tools.measure.measuring = false;
    }
}

// [SECTION] Scripted steps and the status snapshot

void App::scripted_steps(ui::UiCtx& ui) {
    // Steps are moved out while the host entry is held and run after it is released, so run_step
    // never runs inside with_host.
    std::vector<Step> batch;
    // with_host returns false when there is no host entry to hand over. In that case no steps are
    // taken and the function returns.
    const bool taken = jobs->with_host([&](HostEntry& host) {
        if (host.steps.empty()) return;
        // The reserve takes at least 4 places, and more for a longer queue.
        batch.reserve(std::max<std::size_t>(4, host.steps.size()));
        for (Step& s : host.steps)
            batch.push_back(std::move(s));
        host.steps.clear();
    });
    if (!taken || batch.empty()) return;
    std::optional<std::string> outcome;
    for (const Step& s : batch) {
        // Every step is attempted even after one fails. Without a design, each step fails with the
        // same message.
        std::optional<std::string> failure =
            open_design ? run_step(ui, s) : std::optional<std::string>("no design is open");
        if (failure) {
            // Only the last failure survives in outcome, since each later failure overwrites the
            // one before.
            outcome = std::move(failure);
        } else {
            // Each successful step asks for a repaint, so the host sees the changed view even when
            // no input arrives.
            ui.request_repaint();
        }
    }
    // The error is reported to the host only when some step failed. publish_status carries it from
    // there into the next snapshot.
    if (outcome) jobs->with_host([&](HostEntry& host) { host.status.error = std::move(outcome); });
}

std::optional<std::string> App::run_step(ui::UiCtx& ui, const Step& step) {
    const design::Design& d = open_design->design;
    if (std::holds_alternative<step::Fit>(step)) {
        // A Fit step goes through the same palette path as the command, so it also brings the
        // board to the centre.
        run_command(ui, command_item("view.fit"));
    } else if (const auto* v = std::get_if<step::View>(&step)) {
        const double x = v->center[0], y = v->center[1], s = v->mm_per_pt;
        // NaN, infinite or non-positive values are rejected before they can reach the pose.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(s) || s <= 0.0)
            return "view: not a centre and scale";
        // Millimetres become whole nanometres. The ±1e15 nm clamp keeps the value well inside the
        // range llround can return as int64.
        auto to_nm = [](double mm) { return std::int64_t(std::llround(std::clamp(mm * 1e6, -1e15, 1e15))); };
        // The pose centre is in millimetres from the design origin. For example, x = 12.5 mm with
        // an origin x of 2'000'000 nm gives (12'500'000 − 2'000'000) / 1e6 = 10.5.
        design_view.pose.centre = {float(double(to_nm(x) - open_design->origin.x) / 1e6),
                                   float(double(to_nm(y) - open_design->origin.y) / 1e6)};
        design_view.pose.scale = std::clamp(float(s), kMinScale, kMaxScale);
        // A pending fit request is cancelled, so an earlier fit cannot override the view just set.
        design_view.fit_requested = false;
        design_view.central_view = CentralView::Board;
    } else if (const auto* n = std::get_if<step::SelectNet>(&step)) {
        const auto& names = d.net_tables.net_names;
        // Matching is case-insensitive and takes the first net with that name. The found position
        // is the index highlight_net receives.
        const auto it = std::find_if(names.begin(), names.end(),
                                     [&](const std::string& name) { return eq_ignore_case(name, n->name); });
        if (it == names.end()) return fmt::format("no net {}", n->name);
        highlight_net(false, std::uint32_t(it - names.begin()));
    } else if (std::holds_alternative<step::Clear>(step)) {
        picks.selection.clear();
    } else if (const auto* l = std::get_if<step::Layer>(&step)) {
        const auto& layers = d.layer_styles;
        const auto it = std::find_if(layers.begin(), layers.end(), [&](const design::LayerStyle& s) {
            return eq_ignore_case(s.name, l->name);
        });
        if (it == layers.end()) return fmt::format("no layer {}", l->name);
        // The layer is chosen as a palette layer row would choose it, which also makes it visible
        // and shows the board.
        run_command(ui, palette_item::Layer{std::size_t(it - layers.begin())});
    } else if (const auto* c = std::get_if<step::ShowComment>(&step)) {
        const auto& comments = open_design->review.comments;
        // Comment numbers start at 1, as shown to users: #1 is comments[0]. Zero and numbers past
        // the end fail.
        if (c->number == 0 || c->number > comments.size()) return fmt::format("no comment #{}", c->number);
        const review::Comment& comment = comments[c->number - 1];
        // The saved view is copied before select_comment runs and applied after it. The step
        // therefore ends on the comment's own snapshot, whatever selecting did to the view.
        const std::optional<review::ViewSnapshot> view = comment.view;
        select_comment(comment.id, true);
        if (view) apply_view_snapshot(*view);
    } else if (const auto* sp = std::get_if<step::Split>(&step)) {
        if (!compare_view.comparison) return "no compare";
        // The split position is clamped to [0, 1]. A non-finite value is ignored, yet the step
        // still counts as a success.
        if (std::isfinite(sp->at)) compare_view.compare_split = std::clamp(sp->at, 0.0f, 1.0f);
    } else if (const auto* sc = std::get_if<step::SelectChange>(&step)) {
        if (!compare_view.comparison) return "no compare";
        const std::optional<std::size_t> i = find_change(sc->name, sc->what);
        if (!i) return fmt::format("no change {}", sc->name);
        select_change(*i);
    } else if (const auto* t = std::get_if<step::ThreeD>(&step)) {
        // The view toggles only when its state differs from the request. A 3D state that is
        // neither off nor On (such as Turning) is left as it is.
        const bool off = three_d_off(view_3d.three_d),
                   on = std::holds_alternative<three_d::On>(view_3d.three_d);
        if ((t->on && off) || (!t->on && on)) toggle_3d_view(ui);
    } else if (const auto* look = std::get_if<step::Look>(&step)) {
        // The preset is applied only while the 3D view is fully On. Otherwise the step does
        // nothing and still succeeds.
        if (std::holds_alternative<three_d::On>(view_3d.three_d)) start_camera_preset(ui, int(look->at));
    } else if (const auto* turn = std::get_if<step::Turn>(&step)) {
        if (std::holds_alternative<three_d::On>(view_3d.three_d) && std::isfinite(turn->degrees) &&
            view_3d.camera)
            view_3d.camera->yaw = std::fmod(view_3d.camera->yaw - turn->degrees * M_PI / 180.0, 2.0 * M_PI);
    }
    return std::nullopt;
}

std::optional<std::size_t> App::find_change(std::string_view name,
                                            const std::optional<std::string>& what) const {
    // Without a comparison there are no changes to search.
    if (!compare_view.comparison) return std::nullopt;
    const auto& changes = compare_view.comparison->result.changes;
    // The result is the first change whose title matches, ignoring case. When `what` is given, the
    // change's subject text must also match.
    for (std::size_t i = 0; i < changes.size(); ++i)
        if (eq_ignore_case(changes[i].title, name) &&
            (!what || eq_ignore_case(design::change_subject_text(changes[i].subject), *what)))
            return i;
    return std::nullopt;
}

void App::publish_status(ui::UiCtx&) {
    bool wanted = false;
    // Nothing is gathered unless the host asked for status. A missing host entry also ends the
    // call here.
    if (!jobs->with_host([&](HostEntry& host) { wanted = host.status_wanted; }) || !wanted) return;
    StatusSnapshot s;
    // ready requires both an open design and the `started` flag.
    s.ready = open_design && started;
    s.compare = compare_view.comparison.has_value();
    s.model = open_design && open_design->model.has_value();
    // The Turning state is reported as Moving, any state that three_d_off does not count as off is
    // reported as On, and the rest as Off.
    s.three_d = three_d_off(view_3d.three_d)                                ? ThreeDStatus::Off
                : std::holds_alternative<three_d::Turning>(view_3d.three_d) ? ThreeDStatus::Moving
                                                                            : ThreeDStatus::On;
    if (open_design) {
        const design::Design& d = open_design->design;
        s.comments = open_design->review.comments.size();
        if (design_view.current_layer < d.layer_styles.size())
            s.layer = d.layer_styles[design_view.current_layer].name;
        const board::BoundingBox box = d.extent();
        // The extent is published only when the box is non-empty. Its nanometre bounds are divided
        // by 1e6 to give millimetres.
        if (box.min_x <= box.max_x && box.min_y <= box.max_y)
            s.extent = std::array<double, 4>{double(box.min_x) / 1e6, double(box.min_y) / 1e6,
                                             double(box.max_x) / 1e6, double(box.max_y) / 1e6};
        // This is the reverse of the View step: the millimetre pose centre and the design origin
        // go back to nanometres, then become millimetres for the host.
        const auto nm =
            board_mm_to_nm(design_view.pose.centre, {open_design->origin.x, open_design->origin.y});
        s.center = {double(nm[0]) / 1e6, double(nm[1]) / 1e6};
    }
    s.mm_per_pt = design_view.pose.scale;
    s.view_rect = {view_rect.min_x, view_rect.min_y, view_rect.max_x, view_rect.max_y};
    jobs->with_host([&](HostEntry& host) {
        // status_wanted is checked again because the host may have withdrawn its request between
        // the two locks.
        if (!host.status_wanted) return;
        // waiting counts the steps queued since scripted_steps last took the batch.
        s.waiting = host.steps.size();
        // The pending error moves into the new snapshot rather than being lost when host.status is
        // replaced.
        s.error = std::move(host.status.error);
        host.status = std::move(s);
    });
}

// [SECTION] Menus

MenuState App::menu_state() const {
    // The values are positional, so their order must follow MenuState's members: open, comparing,
    // model, layer focus, see-through, crosshair and 3D.
    return MenuState{open_design != nullptr,
                     compare_view.comparison.has_value(),
                     open_design && open_design->model,
                     design_view.layer_focus,
                     design_view.fills.see_through,
                     prefs.crosshair,
                     three_d_on()};
}

void App::restore_layer_colours() {
    if (!open_design) return;
    // The defaults come from the palette preference and the design's layer styles. The loop then
    // stops at the shorter of the two lists.
    const std::vector<Rgba> colours =
        engine::default_layer_colours(prefs.palette, open_design->design.layer_styles);
    for (std::size_t i = 0; i < colours.size() && i < design_view.layer_displays.size(); ++i)
        design_view.layer_displays[i].color = colours[i];
    // layers_dirty is set even when no colour actually changed.
    design_view.layers_dirty = true;
}

} // namespace tarvek::app
