#pragma once
// The application record: the open design with its view state, the preferences, the shared job
// state and the start-up state; the one object the window shell drives frame by frame.
//
// Call flow of a frame (App::update):
//   dropped files -> background results (routed by their job's purpose and sequence) -> window title
//   -> start-up phase (splash, or the loading screen while the first job runs; either may end the frame)
//   -> close guard -> panels (top bar, bottom strip, central: welcome screen or board view)
//   -> busy overlay -> toast
// Slots that later parts of the program fill are named below; they do nothing yet.

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/board_view/board_paint.h"
#include "app/board_view/draw_list.h"
#include "app/board_view/view_state.h"
#include "app/busy.h"
#include "app/commands/commands.h"
#include "app/commands/palette.h"
#include "app/commands/steps.h"
#include "app/commands/three_d.h"
#include "app/io.h"
#include "app/prefs.h"
#include "app/shell/shell.h"
#include "app/view_setup.h"
#include "engine/model3d.h"
#include "engine/open_design.h"
#include "ui/toast.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

using JobState = SharedJobState<engine::OpenDesign, engine::Model3d>;

enum class CentralView : std::uint8_t { Board, Bom, Stackup };

// The modal windows; their contents come with the dialogs.
enum class DialogKind : std::uint8_t {
    Author,
    RenameProject,
    About,
    Legal,
    Preferences,
    Shortcuts,
    ConfirmClose
};

// The design job whose result the UI is waiting for: only its result is installed, by its purpose.
struct PendingJob {
    JobPurpose purpose = JobPurpose::Open;
    std::uint64_t sequence = 0;
};

class App final : public AppHooks {
public:
    // The record with its initial values and a new job state (no window needed).
    App();
    // Start-up: fonts, the stored preferences, the theme; then the record is ready for frames.
    static std::unique_ptr<App> create(ui::UiCtx& ui, const Storage* storage);

    // --- The shell's hooks
    void frame(ui::UiCtx& ui) override { update(ui); }
    void save(Storage& storage) override;
    bool on_close_requested(ui::UiCtx& ui) override;

    // One frame.
    void update(ui::UiCtx& ui);

    // --- Jobs (UI thread)
    // Opens a design folder, design archive or project file on a job thread.
    void open_path(ui::UiCtx& ui, std::filesystem::path path, JobPurpose purpose = JobPurpose::Open);
    // Opens a file that exists only in memory.
    void open_bytes(ui::UiCtx& ui, std::string bytes, std::string name,
                    JobPurpose purpose = JobPurpose::Open);
    // Reads a 3D model on a job thread.
    void start_model_job(ui::UiCtx& ui, std::string name, std::string bytes);
    // Starts `body` on a "tarvekpp-open" thread under the title "Opening {name}"; its result is the
    // one the UI waits for from now on.
    void start_design_job(ui::UiCtx& ui, std::string name, JobPurpose purpose,
                          std::optional<std::filesystem::path> path,
                          std::function<OpenResult(JobProgressSink&)> body);

    // Applies one review edit with the current time: the engine's result, or none without a document
    // or when the engine refused it (its text is then the toast).
    std::optional<std::optional<std::string>> edit_review(ui::UiCtx& ui, engine::ReviewEdit edit);

    // Closes the window, restarting the program first when a restart after an update was asked for.
    void restart_after_update(ui::UiCtx& ui);
    // Saves the open project where it came from (a design opened from elsewhere goes to save-as);
    // true when it was written.
    bool save_project(ui::UiCtx& ui);

    // --- View set-up
    ViewSetup view_setup() const;
    // Installs an opened design as the document and applies its stored view set-up.
    void restore_view_setup(engine::OpenDesign design);
    // Frames a box (nm) in the board view.
    void zoom_to_box(const board::BoundingBox& box);
    // The frame's draw list of the open design.
    std::vector<render::LayerDraw> layer_draw_list() const;

    // --- State (UI thread). Fields in groups, as the frame uses them.
    // Document and project
    std::unique_ptr<engine::OpenDesign> document;      // the open design, project or step
    std::optional<std::filesystem::path> project_path; // where the open project came from
    std::optional<std::string> open_error;             // text of the last failed open
    std::vector<LayerView> layer_views;                // one per layer of the document
    std::size_t current_layer = 0;                     // drawn on top of its group
    std::optional<PendingJob> pending_design;          // the design job last started
    std::optional<std::uint64_t> pending_model;        // the 3D-model job last started

    // Board view
    ViewPose pose;        // centre (mm from the drawing origin) and mm per point
    ScreenRect view_rect; // the board view's area of the last frame
    FillSettings fills;
    LayerFocus layer_focus = LayerFocus::Normal;
    CentralView central_view = CentralView::Board;
    bool fit_requested = false;                          // frame the board on the next board frame
    bool layers_changed = false;                         // the drawing must be uploaded again
    std::optional<std::array<std::int64_t, 2>> hover_nm; // board point under the pointer
    std::shared_ptr<BoardRenderers> renderers = std::make_shared<BoardRenderers>();
    std::optional<Vec2> pointer_; // the pointer's last position from the input events (points)
    unsigned drag_buttons_ = 0;   // buttons pressed over the board view and still down (bit per button)
    bool ctrl_down_ = false;      // a Ctrl key is held, from the key events

    // Dialogs and messages
    std::optional<DialogKind> dialog;
    ui::Toast toast;
    bool close_confirmed = false; // the window may close without asking
    bool restart_requested = false;

    // Background and life cycle
    std::shared_ptr<JobState> jobs = std::make_shared<JobState>();
    Repaint repaint; // wakes the window from a job thread
    Prefs prefs;
    std::optional<double> first_frame_time; // input time of the first frame
    bool started = false;                   // the start-up phase is over
    bool job_seen = false;                  // a job reported progress since start
    ui::SplashState splash_state;
    std::string window_title; // the title last sent to the window
    std::string prefs_log;    // why the stored preferences were not read

    // --- Commands, shortcuts, command palette and scripted steps
    // Carries out a palette row or a command id of either table; an unknown id does nothing.
    void run_command(ui::UiCtx& ui, const PaletteItem& item);
    bool palette_open = false;
    std::string palette_query;
    std::size_t palette_choice = 0; // the highlighted row among the shown results
    ThreeDState three_d;            // the 3D view: off, being entered, at rest or moving
    std::optional<Camera3d> camera; // the 3D orbit camera
    std::bitset<std::size_t(ui::Key::Count)> keys_held_; // keys down, to tell presses from repeats
    // stand-ins until the tools, overlay, dialogs and 3D view land
    void toggle_3d_view(ui::UiCtx& ui);
    void start_camera_preset(ui::UiCtx& ui, int preset);
    void open_dialog(ui::UiCtx& ui, bool folder);
    bool save_project_dialog(ui::UiCtx& ui, bool save_as);
    void add_model_dialog(ui::UiCtx& ui);
    void export_viewer_dialog(ui::UiCtx& ui);
    void remove_model(ui::UiCtx& ui);
    void start_point_comment(ui::UiCtx& ui);
    void start_area_comment(ui::UiCtx& ui);
    void toggle_measure_mode(ui::UiCtx& ui);
    void toggle_trace_length_mode(ui::UiCtx& ui);
    void request_view_picture(ui::UiCtx& ui);
    void select_components(ui::UiCtx& ui, std::vector<std::size_t> components);
    void highlight_net(ui::UiCtx& ui, bool compared, std::uint32_t net);
    void select_comment(ui::UiCtx& ui, const std::string& id, bool frame);
    void select_change(ui::UiCtx& ui, std::size_t index);
    void start_update_check(ui::UiCtx& ui);
    void apply_view_snapshot(const review::ViewSnapshot& view);
    void clear_selection();
    bool comparing() const;
    void set_compare_split(float at);
    // The first change named `name` (ASCII case ignored) of the subject `what` when given.
    std::optional<std::size_t> find_change(std::string_view name, const std::optional<std::string>& what) const;

private:
    void handle_dropped(ui::UiCtx& ui);
    void take_results(ui::UiCtx& ui);
    void install_opened(ui::UiCtx& ui, JobOutcome<engine::OpenDesign> outcome);
    void update_title(ui::UiCtx& ui);
    bool startup_phase(ui::UiCtx& ui); // true when the frame ends here
    void panels(ui::UiCtx& ui);
    void welcome_panel(ui::UiCtx& ui);
    void board_view(ui::UiCtx& ui);
    void busy_overlay(ui::UiCtx& ui);
    void fit_board();

    // Slots of the parts that come later: each does nothing yet.
    void picture_result(ui::UiCtx&) {} // a finished copy of the view as a picture
    void scripted_steps(ui::UiCtx& ui); // queued view steps of an embedding host
    void top_bar_menus(ui::UiCtx&) {}  // menus, title with step switch, central-view switch
    void toolbar_strip(ui::UiCtx&) {}  // the bottom strip's tools and status
    void side_panels(ui::UiCtx&) {}    // reader messages, layers and nets, comments
    void shortcuts(ui::UiCtx& ui);     // keyboard shortcuts and view keys
    void dialog_host(ui::UiCtx& ui);   // the modal window around the open dialog
    // The dialog's content; sets `close` when it is done. Only the unsaved-changes question is here yet;
    // the other dialogs fill their cases.
    void dialog_window(ui::UiCtx& ui, DialogKind kind, bool& close);
    void save_project_as(ui::UiCtx&) {} // the save-as file dialog
    void restart_program(ui::UiCtx&) {} // the updater's restart into the installed version
    void command_palette(ui::UiCtx& ui); // the command palette
    void copy_picture(ui::UiCtx&) {}    // the copy menu and its off-screen scene
    void publish_status(ui::UiCtx& ui); // the status snapshot for an embedding host
    void board_overlays(ui::UiCtx&) {}  // tools, review overlay, cards and menus over the board
    void accept_compare(ui::UiCtx&, engine::OpenDesign) {} // the revision to compare with
    void end_compare() {}                                  // leaves a comparison when a design is installed
    void updater_startup(ui::UiCtx&) {}                    // the updater's start-up step
    void apply_retro(ui::UiCtx&) {}                        // the retro look from the preferences
    // The layer colours a palette gives; until the palette tables exist, the layers' own colours.
    std::vector<Rgba> default_layer_colours(Palette palette) const;

    // --- Commands, shortcuts, command palette and scripted steps
    void view_keys(ui::UiCtx& ui, const ui::InputEvent& key);
    void view_keys_3d(ui::UiCtx& ui, const ui::InputEvent& key);
    void zoom_key(float factor);
    void step_layer(int direction);
    void palette_window(ui::UiCtx& ui, const std::vector<PaletteEntry>& entries,
                        const std::vector<PaletteMatch>& shown, bool arrows,
                        std::optional<PaletteItem>& chosen, bool& close);
    void palette_results(ui::UiCtx& ui, const std::vector<PaletteEntry>& entries,
                         const std::vector<PaletteMatch>& shown, bool arrows,
                         std::optional<PaletteItem>& chosen);
    // One scripted step: its failure text, or none.
    std::optional<std::string> run_step(ui::UiCtx& ui, const Step& step);
    void flip_theme(ui::UiCtx& ui);
};

// Display name of a dropped file: its last path component, else "dropped".
std::string dropped_display_name(const std::string& path);

} // namespace tarvek::app

namespace tarvek::app {

// The application the window shell runs: built once the window exists, opening `path` when given.
std::unique_ptr<AppHooks> create_app(ShellContext& context, std::optional<std::string> path);

} // namespace tarvek::app
