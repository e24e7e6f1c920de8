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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/board_view/board_paint.h"
#include "app/board_view/cards.h"
#include "app/board_view/comment_place.h"
#include "app/board_view/compare.h"
#include "app/board_view/context_menu.h"
#include "app/board_view/labels.h"
#include "app/board_view/measure.h"
#include "app/board_view/outlines.h"
#include "app/board_view/overlay.h"
#include "app/board_view/painter.h"
#include "app/board_view/picking.h"
#include "app/board_view/pointer.h"
#include "app/board_view/prepared_canvas.h"
#include "app/board_view/selection.h"
#include "app/board_view/tools_strip.h"
#include "app/board_view/trace_length.h"
#include "app/board_view/view_state.h"
#include "app/busy.h"
#include "app/chrome/menus.h"
#include "app/chrome/title.h"
#include "app/commands/commands.h"
#include "app/commands/palette.h"
#include "app/commands/steps.h"
#include "app/commands/three_d.h"
#include "app/dialogs/dialog.h"
#include "app/inspector.h"
#include "app/io.h"
#include "app/panels/bom_table.h"
#include "app/panels/changes_list.h"
#include "app/panels/comments_panel.h"
#include "app/panels/right_panel.h"
#include "app/panels/side_panel.h"
#include "app/panels/stackup_table.h"
#include "app/picture/picture_copy.h"
#include "app/picture/scene.h"
#include "app/prefs.h"
#include "app/shell/shell.h"
#include "app/state.h"
#include "app/three_d/model_paint.h"
#include "app/three_d/three_d_view.h"
#include "app/view_setup.h"
#include "engine/model3d.h"
#include "engine/open_design.h"
#include "ui/toast.h"
#include "ui/ui_ctx.h"
#include "update/state.h"

namespace tarvek::app {

using JobState = SharedJobState<engine::OpenDesign, engine::Model3d>;

// The design job whose result the UI is waiting for: only its result is installed, by its purpose.
struct PendingJob {
    JobPurpose purpose = JobPurpose::Open;
    std::uint64_t sequence = 0;
    StopSource stop = {}; // the job's: asked for by cancel_open
};

class App final : public AppHooks {
public:
    // The record with its initial values and a new job state (no window needed).
    App();
    // Start-up: fonts, the stored preferences, the theme; then the record is ready for frames. A design
    // named by `open_first` starts opening before all that, so that it is read meanwhile.
    static std::unique_ptr<App> create(ui::UiCtx& ui, const Storage* storage,
                                       std::optional<std::filesystem::path> open_first = std::nullopt);

    // --- The shell's hooks
    // The look from the preferences, the frame's UI, then the look's pass over the frame.
    void frame(ui::UiCtx& ui) override;
    void set_shared_gl(render::HeadlessGl gl) override { canvas_prep->set_context(std::move(gl)); }
    void set_ui_renderer(ui::GlRenderer& renderer) override;
    void save(Storage& storage) override;
    bool on_close_requested(ui::UiCtx& ui) override;
    // Before the window's GL goes: the jobs are asked to stop, and the first canvas's thread is waited for.
    void on_exit() override;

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
    // The progress screen's Cancel: the jobs of the main bar (design and 3D model) are asked to stop and
    // their results will be dropped; the bar goes at once, whatever is open stays as it was, and a toast
    // says so. Nothing when no such job runs.
    void cancel_open(ui::UiCtx& ui);
    // A design or model job runs whose main bar Cancel may end.
    bool open_cancellable() const { return pending_design.has_value() || pending_model.has_value(); }
    // Starts `body` on a "tarvekpp-open" thread under the title "Opening {name}"; its result is the
    // one the UI waits for from now on.
    void start_design_job(ui::UiCtx& ui, std::string name, JobPurpose purpose,
                          std::optional<std::filesystem::path> path,
                          std::function<OpenResult(JobProgressSink&)> body);
    // The same for a body that tells the drawings of the design it loads to a watcher (a plain open's
    // first canvas is drawn from them as they come).
    void start_design_job(ui::UiCtx& ui, std::string name, JobPurpose purpose,
                          std::optional<std::filesystem::path> path,
                          std::function<OpenResult(JobProgressSink&, engine::DrawingWatcher*)> body);

    // The design held for the close question replaces the open one / is dropped.
    void install_held_open(ui::UiCtx& ui);
    void drop_held_open();

    // Applies one review edit with the current time: the engine's result, or none without a document
    // or when the engine refused it (its text is then the toast).
    std::optional<std::optional<std::string>> edit_review(ui::UiCtx& ui, engine::ReviewEdit edit);

    // Closes the window, restarting the program first when a restart after an update was asked for.
    void restart_after_update(ui::UiCtx& ui);
    // Saves the open project where it came from (a design opened from elsewhere asks for a file);
    // true when it was written.
    bool save_project(ui::UiCtx& ui) { return save_project_dialog(ui, false); }

    // --- View set-up
    ViewSetup view_setup() const;
    // Installs an opened design as the document and applies its stored view set-up.
    void restore_view_setup(engine::OpenDesign design);
    // Frames a box (nm) in the board view.
    void zoom_to_box(const board::BoundingBox& box);
    // The frame's draw list of the open design.
    std::vector<render::LayerDraw> layer_draw_list() const;
    // What the first frame of a design opened now would show (the board view's area as the panels
    // will lay it out, the theme and the preferences); none while another view than the board shows.
    std::optional<FirstView> first_view(ui::UiCtx& ui) const;

    // --- State (UI thread). Fields in groups, as the frame uses them; the records of state.h say
    // which event resets what.
    DesignView design_view;       // what the board view shows of the open design
    BoardTools board_tools;       // measuring, trace length, comment drafts, right-click target
    Picks picks;                  // the selection and its revision
    CompareView compare_view;     // the comparison and its split view
    ThreeDView view_3d;           // the 3D view's state, cameras and switches
    CommandPalette palette_state; // the command palette
    // Document and project
    // The open design, project or step; shared with the outline maker's thread while it gathers a
    // highlight from it (that thread reads only the parts that stay as they are once the design is open).
    std::shared_ptr<engine::OpenDesign> open_design;
    std::optional<std::filesystem::path> project_path; // where the open project came from
    std::optional<std::string> open_error;             // text of the last failed open
    std::optional<PendingJob> pending_design;          // the design job last started
    std::optional<PendingJob> pending_model;           // the 3D-model job last started
    // A design opened while the open one has unsaved changes: it waits here for the close question's
    // answer (install_held_open or drop_held_open).
    struct HeldOpen {
        JobTag tag;
        engine::OpenDesign design;
    };
    std::optional<HeldOpen> held_open;

    // Board view
    ScreenRect view_rect;                                // the board view's area of the last frame
    std::optional<std::array<std::int64_t, 2>> hover_nm; // board point under the pointer
    std::shared_ptr<BoardRenderers> renderers = std::make_shared<BoardRenderers>();
    // The first canvas of a design being opened, drawn by its job (with a GL context from the shell).
    std::shared_ptr<CanvasPrep> canvas_prep = std::make_shared<CanvasPrep>();
    std::optional<Vec2> pointer_; // the pointer's last position from the input events (points)
    unsigned drag_buttons_ = 0;   // buttons pressed over the board view and still down (bit per button)
    bool view_hovered_ = false;   // this frame the pointer is over the view itself, not a card or strip on it
    bool ctrl_down_ = false;      // a Ctrl key is held, from the key events

    // Dialogs and messages
    std::optional<Dialog> dialog;
    ui::Toast toast;
    bool close_allowed = false; // the window may close without asking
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

    // --- Dialogs, preferences, welcome screen, saving and file dialogs
    std::string name_input;         // the text field of the name dialogs, filled by their opener
    SettingsSearch settings_search; // the preferences window's search text and chosen group
    // Asks for a design file or folder and opens it for `purpose` (a revision to compare with, or a plain
    // open); a cancelled choice starts nothing.
    void open_dialog(ui::UiCtx& ui, bool folder, JobPurpose purpose = JobPurpose::Open);
    // Packs the project, asks for a file when there is no path yet or `save_as`, and writes it
    // atomically; true when the file was written. Failures are toasts.
    bool save_project_dialog(ui::UiCtx& ui, bool save_as);
    // Asks for a STEP file and starts reading it as the 3D model.
    void add_model_dialog(ui::UiCtx& ui);
    // One frame of the open dialog's body: sets `close`, or `next` to switch to another dialog.
    void dialog_window(ui::UiCtx& ui, const Dialog& d, bool& close, std::optional<Dialog>& next);

    // --- Side panel: layer, component and net lists, reader messages
    SidebarTab sidebar_tab = SidebarTab::Layers; // the tab shown; changed only by the tab row
    std::string list_filter;               // shared by the component and net lists; emptied on a tab change
    bool messages_open = false;            // the reader-messages panel is shown (View menu, status strip)
    std::uint64_t document_generation = 0; // counts installed designs; keys the panels' caches
    SidePanelState side_panel;             // panel sizes, group states and the lists' caches
    // The area the central panel gets this frame: the window between the bars, less the side panels
    // (set by `panels` before the side panels carve their part out of it).
    ScreenRect central_area;

    // The side panel's content: tab row, filter field, tab body.
    void sidebar_panel(ui::UiCtx& ui);
    // The framed filter field bound to `list_filter`, showing `hint` while empty.
    void list_filter_field(ui::UiCtx& ui, const char* hint);
    // Panel sizes and open groups kept in the shell's storage.
    void load_panel_memory(const Storage* storage);
    void save_panel_memory(Storage& storage) const;

    // --- Board tools: pointer, picking, selection, measuring, trace length, comment placement (picking,
    // measuring and comment placement hand the steps of board_view/board_tools.h their records:
    // app_board.cpp)
    // Picking (the pointer in points; nothing without a design or on the other side's missing design)
    std::optional<FeatureHit> pick_feature(const ScreenRect& rect, Vec2 p);
    std::optional<std::uint64_t> component_at_point(bool compared, std::int64_t x, std::int64_t y) const;
    // Board layers in pick order for a side: the current layer first, then from the top-most drawn.
    std::vector<std::uint64_t> shown_layer_indices(bool compared) const;
    // Whether the pointer x works on the compared revision (the compare split).
    bool on_compared_side(float x) const;
    // Selection
    void click_select(const ScreenRect& rect, bool ctrl, Vec2 p);
    void highlight_net(bool compared, std::uint32_t net);
    // Selects one component of a side where the user points at it (no framing, no layer change) and
    // outlines its pads.
    void select_component_in_place(bool compared, std::uint64_t component);
    // The highlight outlines become those of `items` of the side's design: made in this frame when
    // quick, else gathered and made by the outline maker (the old outlines go at once). Returns their
    // box, measured at once either way.
    board::BoundingBox outline_selection(bool compared, const std::vector<design::ShapeAt>& items,
                                         const design::RegionFilter& filter);
    void select_components(std::vector<std::uint64_t> components);
    void select_comment(const std::string& id, bool frame);
    void apply_view_snapshot(const review::ViewSnapshot& snapshot);
    std::pair<review::Anchor, std::string> anchor_at_point(std::array<std::int64_t, 2> at,
                                                           const std::optional<FeatureHit>& hit);
    // Opens the copy menu at the pointer (or the view's centre) while a design is open and no copy runs.
    void request_view_picture();
    // Ctrl+C while no widget takes text: request_view_picture.
    void copy_view_shortcut(ui::UiCtx& ui);
    // The view copied is the board view (the 3D view is off or being entered or left).
    bool copies_board_view() const;
    // The scene of a copy of the view at `size`, drawn off-screen; the view is left as it was.
    std::shared_ptr<PictureScene> picture_scene(ui::UiCtx& ui, const PictureTarget& target,
                                                const PictureSize& size);
    // Measuring
    SnapPoint snap_point(const ScreenRect& rect, Vec2 p, bool snapping_wanted);
    void toggle_measure_mode();
    void keep_measurement(ui::UiCtx& ui);
    std::optional<std::string> measurement_at_pointer(const ScreenRect& rect, Vec2 p) const;
    // Trace length
    void toggle_trace_length_mode();
    std::optional<design::ShapeAt> route_pad_at_pointer(const ScreenRect& rect, Vec2 p) const;
    void paint_trace_overlay(Painter& painter, const ScreenRect& rect, std::optional<Vec2> hover) const;
    void keep_trace_measurement(ui::UiCtx& ui);
    // Comment placement
    void start_point_comment();
    void start_area_comment();
    void post_pending_comment(ui::UiCtx& ui);
    // A new pending comment replacing any older one; the placing tools are disarmed.
    void place_pending_comment(review::Anchor anchor, std::string label, Vec2 position);

    PendingOutlines pending_outlines;                        // taken by the next board frame
    OutlineMaker outline_maker;                              // large outlines, made on a thread of their own
    std::size_t outline_work_in_frame = kOutlineWorkInFrame; // outlines of more work go to the maker
    std::optional<std::string> selected_measurement;         // kept measurement under the last plain click
    std::vector<MarkerHit> marker_hits;           // comment markers drawn this frame (review overlay)
    std::optional<ScreenRect> finished_label_box; // the finished measurement's label (review overlay)
    PictureCopy picture_request;                  // the copy menu and the copy under way
    std::shared_ptr<PictureGpu> picture_gpu;      // the window's GPU side of the copy; none without a window
    std::optional<Vec2> pointer_position;         // the pointer over the board view this frame (points)
    bool post_after_author = false;               // the author dialog posts the pending comment when named

    // --- Board cards, tools strip and right-click menu (what floats over the 2D board)
    bool fills_menu_open = false;    // the toolbar's copper-fills popup
    bool overlays_menu_open = false; // the toolbar's annotations popup
    bool snap_menu_open = false;     // the tools strip's snapping popup
    // The selection card as the last frame drew it, and what it showed; none while no card shows.
    std::optional<ShownCard> shown_card_;
    // Closes the three popups; true when one was open (Esc goes to them before anything else).
    bool close_board_popups();
    // The right-click menu's entries for the recorded target and the state of the moment.
    ContextMenuInput context_menu_input() const;
    // Carries out one entry of the right-click menu for the recorded target.
    void context_menu_action(ui::UiCtx& ui, MenuAction action);

    // --- Comparison, compare split and marks, highlight uploads, review overlay
    bool compare_renderer_installed = false;     // the compared renderer holds the revision's drawing
    std::optional<std::string> compare_mark_key; // what the uploaded marks were built from
    std::array<std::vector<CompareMark>, 2> compare_marks; // one per uploaded mark part: open, revision
    std::array<std::uint64_t, 2> mark_parts{};             // mark parts behind the profile: open, revision
    std::array<std::uint64_t, 2> outline_parts{}; // highlight outlines behind the marks: open, revision
    std::vector<std::uint64_t> outline_layers;    // the layer of each uploaded highlight outline
    bool outlines_on_compared = false;            // the uploaded outlines belong to the revision

    // Makes an opened revision the one compared with the open design.
    void accept_compare(ui::UiCtx& ui, engine::OpenDesign value);
    // Ends the comparison: the right-hand panel shows the comments again.
    void end_compare();
    // Selects change `index` of the comparison, sets the split to the middle and frames the change.
    void select_change(std::size_t index);
    // The compared renderer's draw list; empty unless a design is open and a revision compared.
    std::vector<render::LayerDraw> compare_draw_list() const;
    // Draw entries of the marks of the open design (false) or of the revision (true).
    std::vector<render::LayerDraw> add_compare_marks(bool compared) const;
    // The split's divider and before/after labels.
    void paint_compare_split(ui::UiCtx& ui, Painter& p, const ScreenRect& view, float x) const;
    // Everything painted over the board canvas; `pointer` none for a picture copy. A `picture` gets
    // the labels as the view shows them once still, all in this one pass. Returns the markers and the
    // finished measurement's label it drew (none without a design).
    ReviewOverlayOutcome paint_review_overlay(ui::UiCtx& ui, Painter& p, const ScreenRect& view,
                                              std::optional<Vec2> pointer, bool picture);

    // --- Panels and tables: the central table views, the right-hand panel, comments and changes
    std::uint64_t review_generation = 0; // bumped by every review edit applied
    BomSort bom_sort;
    std::optional<design::StackupTable> stackup_cache; // built on the first stack-up frame of a design
    CommentFilter comment_filter;
    std::optional<review::ViewSnapshot> pending_view;    // a view a comment card asked to restore
    CentralView shown_central_view = CentralView::Board; // what the central panel drew last
    float right_panel_width = kRightPanelDefaultWidth;
    BomViewState bom_state;
    StackupViewState stackup_state;
    CommentsPanelState comments_state;
    ChangesListState changes_state;
    // Selects the comment without moving the view and opens its body for editing.
    void open_comment(std::string_view id);
    // Applies the open body edit; an edit holding only blanks stays open.
    void commit_comment_edit(ui::UiCtx& ui);
    // The central area: the board view or a table view.
    void central_panel(ui::UiCtx& ui);
    // The right-hand panel with the comments or the changes, when shown: carved out of central_area.
    void right_panel(ui::UiCtx& ui);

    // --- Top bar, menus, status strip and the updater's start-up and restart
    update::UpdateState update_state; // the updater's state, built at start
    // The about box was opened by "Check for updates…": in a build without an update service it says
    // so; cleared when the box closes.
    bool about_after_check = false;
    // The file or folder the open document was read from (none for bytes), reopened by a restart.
    std::optional<std::filesystem::path> document_path;
    // "Close" warned once about unsaved changes: the next "Close" discards them. Any edit or design
    // change takes the warning back.
    bool close_warned = false;
    // The rows of one menu as they show now (the View menu's switches and choices are drawn apart).
    std::vector<MenuRow> menu_rows(MenuId menu) const { return app::menu_rows(menu, menu_state()); }
    // What the menus' rows read of the state.
    MenuState menu_state() const;
    // What a click on a menu row does: the row's command runs (whichever table it is in).
    void menu_action(ui::UiCtx& ui, std::string_view id);
    // "Restore default colours": the palette's default colour for every layer, visibility untouched.
    void restore_layer_colours();
    // "Close": warns once while the review has unsaved changes, else closes the document.
    void close_design(ui::UiCtx& ui);
    // Reloads the open design for another of its steps on a job thread.
    void switch_step(ui::UiCtx& ui, const std::string& step);
    // The saved mark's text: "unsaved", "saved" or none.
    std::optional<std::string> saved_mark_text() const { return app::saved_mark_text(open_design.get()); }
    // Flips the shown theme between light and dark (never to the system's), as the theme toggle does.
    void toggle_theme(ui::UiCtx& ui);
    // Starts the installed program again with the open document; false (and a toast) when it could not.
    bool restart_program(ui::UiCtx& ui);

    // --- Commands, shortcuts, command palette and scripted steps
    // Carries out a palette row or a command id of either table; an unknown id does nothing.
    void run_command(ui::UiCtx& ui, const PaletteItem& item);
    void run_command_id(ui::UiCtx& ui, std::string_view id) { run_command(ui, command_item(id)); }
    // The view keys' steps: zoom about the pointer (0: centre the point under it), the next or previous
    // visible layer, Escape's cascade on the board.
    void zoom_key(float factor);
    void step_layer(int direction);
    void escape_board();
    std::bitset<std::size_t(ui::Key::Count)> keys_held_; // keys down, to tell presses from repeats
    bool comment_editor_open_ = false;    // a new comment's editor was open when the frame began
    std::uint64_t upload_generation_ = 0; // the document the queued board upload points into
    // Exports the interactive viewer (viewer_export.cpp).
    void export_viewer_dialog(ui::UiCtx& ui);

    // --- 3D view: the steps are three_d/three_d_view.h's; the App ties them to the frame and commands
    ModelGpu model_3d; // the model's GPU resources and what they were built for
    // Whether the 3D view shows (or is being entered or left).
    bool three_d_on() const { return !three_d_off(view_3d.three_d); }
    // Switches between the 2D board and the 3D view, animated; refusals are toasts.
    void toggle_3d_view(ui::UiCtx& ui);
    // Turns the camera to a view preset (0 Top, 1 Front, 2 ISO, 3 Bottom); only while at rest.
    void start_camera_preset(ui::UiCtx& ui, int preset);
    // Leaves the 3D view at once and removes the model through a review edit.
    void remove_model(ui::UiCtx& ui);

private:
    void handle_dropped(ui::UiCtx& ui);
    void take_results(ui::UiCtx& ui);
    void install_opened(ui::UiCtx& ui, JobOutcome<engine::OpenDesign> outcome);
    // A plain open's design becomes the document; its path is where a project came from.
    void install_plain_open(const JobTag& tag, engine::OpenDesign value);
    void update_title(ui::UiCtx& ui);
    bool startup_phase(ui::UiCtx& ui); // true when the frame ends here
    void panels(ui::UiCtx& ui);
    void board_view(ui::UiCtx& ui);
    // The frame's pointer events over the board view: pans and zooms the 2D view, or orbits, pans and
    // zooms the 3D camera (only at rest); once per frame.
    void view_pointer_events(ui::UiCtx& ui, bool three_d_view);
    std::uint64_t pointer_events_frame_ = 0; // the frame whose events were handled (+1)
    bool shift_down_ = false;                // a Shift key is held, from the key events
    // The 3D frame in states On and Turning; false when the frame is to be drawn as a 2D frame.
    bool three_d_frame(ui::UiCtx& ui, bool hovered);
    void busy_overlay(ui::UiCtx& ui);
    void drop_hint(ui::UiCtx& ui); // while files hover over the window
    void drop_stale_upload();
    void fit_board();

    // Slots of the parts that come later: each does nothing yet.
    void picture_result(ui::UiCtx& ui); // a finished copy of the view as a picture
    void scripted_steps(ui::UiCtx& ui); // queued view steps of an embedding host
    void side_panels(ui::UiCtx& ui);    // reader messages, layers and nets, comments
    void shortcuts(ui::UiCtx& ui);      // keyboard shortcuts and view keys
    void dialog_host(ui::UiCtx& ui);    // the modal window around the open dialog
    void copy_picture(ui::UiCtx& ui);   // the copy menu and its off-screen scene
    // The board view's part of a picture scene over `rect` (the scene's points), with the overlays.
    void board_picture(ui::UiCtx& ui, ImDrawList& list, const ScreenRect& rect, const PictureTarget& target,
                       const PictureSize& size);
    void publish_status(ui::UiCtx& ui); // the status snapshot for an embedding host
    void board_overlays(ui::UiCtx& ui); // tools, review overlay, cards and menus over the board
    void apply_retro(ui::UiCtx& ui);    // the retro look from the preferences
    // --- Dialogs, preferences, welcome screen, saving and file dialogs
    bool about_box(ui::UiCtx& ui, bool& close, std::optional<Dialog>& next);
    void name_dialog(ui::UiCtx& ui, const Dialog& d, bool& close);
    // After "Restart now": ask about unsaved changes first, else restart at once.
    void ask_restart(ui::UiCtx& ui, std::optional<Dialog>& next);

    // --- Panels and tables
    void comments_panel(ui::UiCtx& ui);
    void comments_list(ui::UiCtx& ui, float footer_height);

    // --- Board tools: the frame's pointer actions and what floats over the board for the tools
    const engine::OpenDesign* side_design(bool compared) const; // the compared revision or the document
    bool tool_claims_drag() const;                              // the primary drag belongs to a tool
    void board_pointer_actions(ui::UiCtx& ui, bool hovered);
    void board_primary_click(Vec2 pos, const ui::Modifiers& mods);
    void board_secondary_click(Vec2 pos);
    BoardPointerState board_pointer_; // buttons held over the board view, the pointer as the events placed it
    void board_tool_overlays(ui::UiCtx& ui);
    void clear_tools();
    // --- Board cards, tools strip and right-click menu: drawn after the review overlay, each
    // element's buttons applied right after it
    void board_cards(ui::UiCtx& ui);
    void result_cards(ui::UiCtx& ui); // the finished measurement's and the trace result's cards
    void board_toolbar(ui::UiCtx& ui);
    void board_tools_strip(ui::UiCtx& ui);
    StripLayout board_strip_layout() const; // for the buttons the two strips show now
    void board_hint_and_chip(ui::UiCtx& ui);
    void selection_card(ui::UiCtx& ui);
    void comment_editor(ui::UiCtx& ui);
    void board_context_menu(ui::UiCtx& ui);

    // --- Comparison, compare split and marks, highlight uploads
    // The compared renderer, the marks and the highlight outlines kept current (before drawing).
    void update_compare_gpu();
    void upload_pending_outlines();
    // The board's canvases: the whole view, or the two sides of the split with its divider.
    void draw_board_canvases(ui::UiCtx& ui, ImDrawList* dl);
    // A selection with outlines uploaded dims the layers of its side.
    bool selection_dims(bool compared) const;
    // The comment passes the comments panel's filter.
    bool comment_shown(const review::Comment& comment) const;

    // --- Top bar, menus, status strip and the updater's start-up
    void top_bar(ui::UiCtx& ui);       // the bar's row, then what was clicked in it
    void toolbar_strip(ui::UiCtx& ui); // the status strip along the bottom
    void updater_startup(ui::UiCtx& ui);

    // --- Commands, shortcuts, command palette and scripted steps
    // Runs the command whose key chord matches the press in `where`.
    void run_key(ui::UiCtx& ui, const ui::InputEvent& key, std::uint8_t where);
    // One scripted step: its failure text, or none.
    std::optional<std::string> run_step(ui::UiCtx& ui, const Step& step);
    // The key presses of this frame, repeats left out.
    std::vector<ui::InputEvent> key_presses(ui::UiCtx& ui);
    // The first change named `name` (ASCII case ignored) of the subject `what` when given.
    std::optional<std::size_t> find_change(std::string_view name,
                                           const std::optional<std::string>& what) const;
};

// Display name of a dropped file: its last path component, else "dropped".
std::string dropped_display_name(const std::string& path);

} // namespace tarvek::app

namespace tarvek::app {

// The application the window shell runs: built once the window exists, opening `path` when given.
std::unique_ptr<AppHooks> create_app(ShellContext& context, std::optional<std::string> path);

} // namespace tarvek::app
