// The App's board tools: the steps of board_view/board_tools.h handed the records they work on, and
// what they leave to the App (review edits, toasts, the author dialog, selecting the posted comment);
// the cards and strips over the board (cards.h, tools_strip.h) drawn from those records, with what was
// clicked in them carried out here.
//
// Call flow: board_pointer_actions (each board frame) -> the clicks the events came to -> a tool's
// click step, else measurement_at_pointer / click_select, or the right-click target; the commands call
// the other members. Each reads the split, the side's design and its draw list here and hands them to
// the step.

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.h"
#include "app/board_view/board_tools.h"
#include "app/board_view/compare_view.h"
#include "app/board_view/context_menu.h"
#include "app/board_view/overlay.h"
#include "app/board_view/painter.h"
#include "app/board_view/tools_strip.h"
#include "app/inspector.h"
#include "base/plural.h"
#include "base/text.h"
#include "engine/draw_list.h"

namespace tarvek::app {

// [SECTION] Pointer: the frame's events, clicks and what the tools draw under the pointer

bool App::tool_claims_drag() const {
    // Whether a drag belongs to the active tool is decided entirely by the free function from
    // board_tools.
    return app::tool_claims_drag(board_tools);
}

void App::board_pointer_actions(ui::UiCtx& ui, bool hovered) {
    const ScreenRect rect = view_rect;
    // Left empty when the view is not hovered. The tool overlays and the review overlay then draw
    // no pointer aids this frame, and board_tool_overlays leaves the cursor alone.
    pointer_position = hovered ? hover_in_view() : std::nullopt;
    // The view widget took this frame's press (nothing over the board caught it).
    const bool taken = ImGui::IsItemActivated() || ImGui::IsItemActive();
    // board_pointer_events turns the frame's raw input events into clicks, using its own state in
    // board_pointer_ and the tools, design and view. A right click only records a context-menu
    // target, and never selects or drives a tool.
    for (const BoardClick& c : board_pointer_events(ui.input().events, rect, taken, board_pointer_,
                                                    board_tools, open_design.get(), design_view)) {
        if (c.secondary)
            board_secondary_click(c.at);
        else
            board_primary_click(c.at, c.mods);
    }
    // A true result means the trace state used this frame's Tab events, and ImGui's window focus
    // is then cleared.
    if (step_routes_by_tab(ui.input().events, board_tools.trace)) ImGui::SetWindowFocus(nullptr);
    copy_view_shortcut(ui);
}

// Exactly one handler takes each primary click, in this order: an armed point comment, the trace
// tool, the measuring tool, then ordinary picking. For example, with trace on and measuring also
// set, the click only adds a trace pad.
void App::board_primary_click(Vec2 pos, const ui::Modifiers& mods) {
    const ImGuiIO& io = ImGui::GetIO();
    const ScreenRect rect = view_rect;
    // The side is decided once from the click's x, and every lookup below uses that side.
    const bool compared = on_compared_side(pos.x);
    // An armed point comment needs an open design; without one, the click falls through to the
    // tools below.
    if (board_tools.point_comment_armed && open_design) {
        const auto at =
            pointer_to_nm(design_view.pose, rect, pos, {open_design->origin.x, open_design->origin.y});
        std::optional<FeatureHit> hit = pick_feature(rect, pos);
        // anchor_at_point works on the open design, so a feature hit on the compared side is
        // dropped and only the board point anchors the comment.
        if (compared) hit.reset();
        auto [anchor, label] = anchor_at_point(at, hit);
        place_pending_comment(std::move(anchor), std::move(label), pos);
    } else if (board_tools.trace.on) {
        // The pad may be empty when nothing routable is under the pointer; trace_click gets that
        // along with the side and its design.
        trace_click(board_tools.trace, route_pad_at_pointer(rect, pos), compared, side_design(compared));
    } else if (board_tools.measure.measuring) {
        // Shift in either the click's own modifiers or ImGui's live key state turns snapping off
        // for this point.
        const SnapPoint s = snap_point(rect, pos, !(mods.shift || io.KeyShift));
        measure_click(board_tools.measure, Vec2{s.x, s.y}, compared);
    } else {
        // A click on a kept measurement selects it and stops there. A miss clears
        // selected_measurement and falls to selection, where Ctrl from the event, ctrl_down_ or
        // the IO state counts.
        selected_measurement = measurement_at_pointer(rect, pos);
        if (!selected_measurement) click_select(rect, mods.ctrl || ctrl_down_ || io.KeyCtrl, pos);
    }
}

// Builds the target that context_menu_input and context_menu_action read later. Without a design
// only the screen position is set. With one, every lookup runs on its own, so one target can carry
// a comment, a measurement, a component and a feature at once, and the menu chooses among them.
void App::board_secondary_click(Vec2 pos) {
    const ScreenRect rect = view_rect;
    ContextMenuTarget t;
    t.screen = pos;
    if (open_design) {
        const bool compared = on_compared_side(pos.x);
        // Starts as Nothing. describe_hit gets the whole target and the side's design, and only
        // when that side has a design.
        t.kind = ContextMenuTarget::Kind::Nothing;
        t.compared = compared;
        // The board point is converted with the open design's origin on either side of the split,
        // and the component lookup below uses it.
        t.board = pointer_to_nm(design_view.pose, rect, pos, {open_design->origin.x, open_design->origin.y});
        t.hit = pick_feature(rect, pos);
        if (const engine::OpenDesign* d = side_design(compared)) describe_hit(t, *d);
        t.component = component_at_point(compared, t.board[0], t.board[1]);
        t.measurement = measurement_at_pointer(rect, pos);
        // marker_hits holds the markers painted by the last board_overlays call.
        t.comment = marker_at(marker_hits, pos);
    }
    board_tools.context_target = std::move(t);
}

// Pointer aids are clipped to the view. paint_pointer_aids gets the current cursor and returns the
// one to use, which is applied only while the pointer is over the board.
void App::board_tool_overlays(ui::UiCtx& ui) {
    const ScreenRect r = view_rect;
    ImGuiPainter painter(ui, ImGui::GetWindowDrawList());
    ClipGuard clip(painter, r);
    if (board_tools.trace.on) paint_trace_overlay(painter, r, pointer_position);
    const ImGuiMouseCursor cursor = paint_pointer_aids(painter, board_tools, prefs.crosshair, r,
                                                       pointer_position, ImGui::GetMouseCursor());
    if (pointer_position) ImGui::SetMouseCursor(cursor);
}

// [SECTION] The right-click menu

ContextMenuInput App::context_menu_input() const {
    return app::context_menu_input(board_tools, picks, open_design.get(), compare_view);
}

void App::board_context_menu(ui::UiCtx& ui) {
    // Nothing happens on frames when the menu reports no chosen action.
    if (const std::optional<MenuAction> chosen = context_menu(ui, context_menu_input()))
        context_menu_action(ui, *chosen);
}

void App::context_menu_action(ui::UiCtx& ui, MenuAction action) {
    const ContextMenuTarget t = board_tools.context_target; // the actions may replace the target
    switch (action) {
    case MenuAction::OpenComment:
        if (t.comment) select_comment(*t.comment, false);
        break;
    case MenuAction::EditComment:
        if (t.comment) open_comment(*t.comment);
        break;
    case MenuAction::DeleteComment:
        if (t.comment) edit_review(ui, engine::edit::RemoveComment{*t.comment});
        break;
    // keep_measurement clears the finished measurement only when the review edit succeeds.
    case MenuAction::KeepMeasurement:
        keep_measurement(ui);
        break;
    case MenuAction::DiscardMeasurement:
        // Drops the finished measurement without any review edit.
        board_tools.measure.finished.reset();
        break;
    case MenuAction::RemoveMeasurement:
        if (t.measurement) edit_review(ui, engine::edit::RemoveMeasurement{*t.measurement});
        break;
    case MenuAction::AddCommentHere: {
        // A feature anchors the comment only when the target is a Feature on the open design's
        // side. Otherwise the comment is anchored at the bare board point, as with a primary
        // click.
        const std::optional<FeatureHit> hit =
            t.kind == ContextMenuTarget::Kind::Feature && !t.compared ? t.hit : std::nullopt;
        auto [anchor, label] = anchor_at_point(t.board, hit);
        place_pending_comment(std::move(anchor), std::move(label), t.screen);
        break;
    }
    case MenuAction::CommentOnArea:
        start_area_comment();
        break;
    case MenuAction::CommentOnComponent: {
        const engine::OpenDesign* d = side_design(t.compared);
        // The stored index is checked against the side design's component count before indexing. A
        // missing design, a missing index or an index out of range ends the action.
        if (!t.component || !d || *t.component >= d->design.components.size()) break;
        CommentRequest r = component_comment_request(d->design.components[*t.component]);
        place_pending_comment(std::move(r.anchor), std::move(r.label), t.screen);
        break;
    }
    case MenuAction::ComponentDetails:
        if (t.component) select_component_in_place(t.compared, *t.component);
        break;
    case MenuAction::HighlightNet:
        // Only the net's first member is used as the net index.
        if (t.net) highlight_net(t.compared, t.net->first);
        break;
    case MenuAction::ClearSelection:
        picks.selection.clear();
        break;
    case MenuAction::ToggleMeasure:
        toggle_measure_mode();
        break;
    case MenuAction::CopyCoordinates:
        // Copies the right-clicked board point in whatever form coordinates_text gives; the toast
        // names mm.
        ImGui::SetClipboardText(coordinates_text(t.board).c_str());
        toast.set(ui, "Coordinates copied (mm)");
        break;
    // Caption and Separator are menu rows that carry no action.
    case MenuAction::Caption:
    case MenuAction::Separator:
        break;
    }
}

// [SECTION] Selection: clicks, nets, components and comments

void App::click_select(const ScreenRect& rect, bool ctrl, Vec2 p) {
    // Comment markers come first: a marker hit selects its comment without framing it, and no
    // feature is picked.
    if (const std::optional<std::string> marker = marker_at(marker_hits, p)) {
        select_comment(*marker, false);
        return;
    }
    const std::optional<FeatureHit> hit = pick_feature(rect, p);
    const bool compared = on_compared_side(p.x);
    const engine::OpenDesign* d = side_design(compared);
    // With Ctrl, a click only highlights the net of the feature under it. Any miss, including a
    // feature with no net, clears the selection, so Ctrl never selects a feature or a component.
    if (ctrl) {
        if (hit && d)
            if (auto net = d->design.net_at_feature(hit->x, hit->y, hit->layer, hit->shape)) {
                highlight_net(compared, *net);
                return;
            }
        picks.selection.clear();
        return;
    }
    // A feature with listed properties becomes the selection and is outlined as its own shape,
    // limited to the region at the hit point.
    if (hit && d)
        if (auto props = design::list_feature_properties(d->design, *hit)) {
            picks.selection_on_compared = compared;
            outline_selection(compared, {{hit->layer, hit->shape}}, design::RegionFilter::at(hit->x, hit->y));
            picks.selection.value = std::move(*props);
            return;
        }
    if (!d) {
        picks.selection.clear();
        return;
    }
    // The component fallback converts the point with the clicked side's own origin.
    const auto at = pointer_to_nm(design_view.pose, rect, p, {d->origin.x, d->origin.y});
    if (auto c = component_at_point(compared, at[0], at[1]))
        select_component_in_place(compared, *c);
    else
        picks.selection.clear();
}

// Selects one component without moving the view or changing the layer, unlike select_components.
// The side is recorded so the card and the dimming read the right design.
void App::select_component_in_place(bool compared, std::uint64_t component) {
    picks.selection_on_compared = compared;
    picks.selection.value = std::vector<std::uint64_t>{component};
    // Its pads replace whatever was outlined before, as select_components outlines them: a net left
    // highlighted beside the card would read as the component's.
    if (const engine::OpenDesign* d = side_design(compared))
        outline_selection(compared, d->design.component_pads(component), design::RegionFilter::all());
}

// Asking for the compared side with no comparison outlines nothing and returns an empty box.
// Otherwise the side's design and the outline pipeline state go to the free function, and
// highlight_net keeps the box it returns.
board::BoundingBox App::outline_selection(bool compared, const std::vector<design::ShapeAt>& items,
                                          const design::RegionFilter& filter) {
    if (compared && !compare_view.comparison) return {};
    return app::outline_selection(compared ? compare_view.comparison->revision : open_design, compared, items,
                                  filter, pending_outlines, outline_maker, outline_work_in_frame,
                                  document_generation, repaint);
}

void App::highlight_net(bool compared, std::uint32_t net) {
    // The side is recorded even when that side has no design and nothing else changes.
    picks.selection_on_compared = compared;
    const engine::OpenDesign* d = side_design(compared);
    if (!d) return;
    NetSelection sel = net_selection(*d, net);
    // The net's features are outlined within the net's region, and the returned box becomes the
    // selection's box.
    sel.box = outline_selection(compared, d->design.net_features(net), design::RegionFilter::of_net(net));
    picks.selection.value = std::move(sel);
}

// Always works on the open design's side. If no design is open, only the side flag is reset and
// the selection is left as it was.
void App::select_components(std::vector<std::uint64_t> components) {
    picks.selection_on_compared = false;
    if (!open_design) return;
    const ComponentsFrame frame = components_frame(*open_design, components);
    std::vector<design::ShapeAt> pads = components_pads(*open_design, components);
    // The frame and the pads are computed before the vector is moved into the selection, because
    // both need it.
    picks.selection.value = std::move(components);
    // The view switches to the frame's layer only when the components have one, then zooms to
    // their box.
    if (frame.layer) show_current_layer(design_view, *frame.layer);
    outline_selection(false, pads, design::RegionFilter::all());
    zoom_to_box(frame.box);
}

// Sets the selected comment and opens the comments panel even with no design open. frame decides
// whether the view moves, and an area takes precedence over a centre point.
void App::select_comment(const std::string& id, bool frame) {
    board_tools.selected_comment = id;
    prefs.comments_open = true;
    if (!open_design) return;
    const std::optional<CommentPlace> place = comment_place(*open_design, id);
    if (!place) return;
    if (place->layer) show_current_layer(design_view, *place->layer);
    if (!frame) return;
    if (place->area) {
        zoom_to_box(*place->area);
    } else if (place->centre) {
        // The comment's nm centre becomes the pose centre in mm, offset by the open design's
        // origin, and the board is brought to the centre of the view.
        design_view.pose.centre = board_nm_to_mm({place->centre->x, place->centre->y},
                                                 {open_design->origin.x, open_design->origin.y});
        design_view.central_view = CentralView::Board;
    }
}

void App::apply_view_snapshot(const review::ViewSnapshot& snapshot) {
    // Does nothing when no design is open.
    if (open_design) app::apply_view_snapshot(design_view, *open_design, snapshot);
}

std::pair<review::Anchor, std::string> App::anchor_at_point(std::array<std::int64_t, 2> at,
                                                            const std::optional<FeatureHit>& hit) {
    // The anchor always refers to the open design and its current layer.
    return app::anchor_at_point(open_design.get(), design_view.current_layer, at, hit);
}

// [SECTION] The review overlay

void App::board_overlays(ui::UiCtx& ui) {
    if (!open_design) return;
    ImGuiPainter painter(ui, ImGui::GetWindowDrawList());
    ClipGuard clip(painter, view_rect);
    // picture is false here because this is the on-screen pass. The marker hits and the
    // finished-label box it returns are kept for later clicks and for result_cards.
    ReviewOverlayOutcome out = paint_review_overlay(ui, painter, view_rect, pointer_position, false);
    marker_hits = std::move(out.markers);
    finished_label_box = out.finished_label;
}

bool App::comment_shown(const review::Comment& comment) const {
    return comment_matches_filter(comment_filter, comment);
}

// The live snap point is computed here and handed on with the rest of the App state. When no
// design is open, the result is empty, with no markers and no label box.
ReviewOverlayOutcome App::paint_review_overlay(ui::UiCtx& ui, Painter& p, const ScreenRect& view,
                                               std::optional<Vec2> pointer, bool picture) {
    if (!open_design) return {};
    // The measuring point under the pointer, kept on the side of the split where the measurement began.
    std::optional<SnapPoint> live;
    if (pointer && board_tools.measure.measuring) {
        Vec2 at = *pointer;
        // Example: divider at x=400 and a measurement started on the compared side; a pointer at
        // x=350 is moved to 401, so the snap looks at the compared side's design.
        if (board_tools.measure.start && compare_view.split_shown && compare_view.comparison)
            at.x = board_tools.measure.start_compared ? std::max(at.x, compare_view.divider_x + 1)
                                                      : std::min(at.x, compare_view.divider_x - 1);
        // Only ImGui's live Shift state turns snapping off here, since there is no click event to
        // read.
        live = snap_point(view, at, !ImGui::GetIO().KeyShift);
    }
    // The draw list is rebuilt on each call and is held locally while the overlay reads it.
    const std::vector<render::LayerDraw> draws = layer_draw_list();
    const ReviewOverlayInput in{*open_design, draws,
                                design_view,  picks,
                                compare_view, side_design(picks.selection_on_compared),
                                live,         selected_measurement,
                                prefs,        comment_filter,
                                picture};
    return app::paint_review_overlay(ui, p, in, board_tools, view, pointer);
}

// [SECTION] Cards and strips over the board: each drawn from its records, what was clicked in it
// carried out right after it

void App::board_cards(ui::UiCtx& ui) {
    if (!open_design) return;
    result_cards(ui);
    board_toolbar(ui);
    board_tools_strip(ui);
    board_hint_and_chip(ui);
    selection_card(ui);
    comment_editor(ui);
    board_context_menu(ui);
    settle_floating_areas(ui);
}

void App::result_cards(ui::UiCtx& ui) {
    // The measurement card appears only when the last overlay pass placed a finished measurement
    // label.
    if (finished_label_box) {
        const CardChoice choice = measurement_card(*finished_label_box);
        if (choice == CardChoice::Keep) keep_measurement(ui);
        if (choice == CardChoice::Discard) board_tools.measure.finished.reset();
    }
    // The trace card is always asked; trace_card itself decides whether anything is shown.
    const CardChoice choice =
        trace_card(ui, board_tools.trace, prefs.units, open_design.get(), design_view.pose, view_rect);
    if (choice == CardChoice::Keep) keep_trace_measurement(ui);
    if (choice == CardChoice::Discard) board_tools.trace.reset_pads();
}

StripLayout App::board_strip_layout() const {
    // The cube button needs a 3D model and no compared side. The same test is made in
    // board_toolbar.
    const bool cube = open_design && open_design->model && !side_design(true);
    const bool snap = board_tools.measure.measuring || snap_menu_open;
    // Example: a model open with no comparison, and measuring on, gives strip_layout 6 and 5; with
    // neither, it gets 5 and 4.
    return strip_layout(view_rect, cube ? 6 : 5, snap ? 5 : 4);
}

bool App::close_board_popups() {
    // Returns whether any of the three menus was open, and closes all of them.
    const bool any = fills_menu_open || overlays_menu_open || snap_menu_open;
    fills_menu_open = overlays_menu_open = snap_menu_open = false;
    return any;
}

void App::board_toolbar(ui::UiCtx& ui) {
    const bool cube = open_design && open_design->model && !side_design(true);
    const ToolbarButtons buttons =
        app::board_toolbar(ui, design_view, prefs, fills_menu_open, overlays_menu_open, cube, view_rect,
                           board_strip_layout().toolbar_columns);
    if (buttons.cube_clicked) toggle_3d_view(ui); // closes the popups
    toolbar_popups(ui, buttons, fills_menu_open, overlays_menu_open, design_view.fills, prefs.overlays);
}

void App::board_tools_strip(ui::UiCtx& ui) {
    app::board_tools_strip(ui, board_tools, design_view, prefs.snap, snap_menu_open, view_rect,
                           board_strip_layout());
}

void App::board_hint_and_chip(ui::UiCtx& ui) {
    const design::Design* design = open_design ? &open_design->design : nullptr;
    // A true result means the chip asked to drop the selection.
    if (app::board_hint_and_chip(ui, board_tools, picks.selection, design, view_rect,
                                 board_strip_layout().chip_bottom))
        picks.selection.clear();
}

void App::selection_card(ui::UiCtx& ui) {
    // With nothing selected, the remembered card is dropped too.
    if (picks.selection.none()) {
        shown_card_.reset();
        return;
    }
    const engine::OpenDesign* d = side_design(picks.selection_on_compared);
    const design::Design* design = d ? &d->design : nullptr;
    SelectionCardClicks clicks = app::selection_card(ui, picks, design, prefs.units, view_rect);
    // The remembered card changes only when the card reports one, so otherwise the previous value
    // is kept.
    if (clicks.shown) shown_card_ = std::move(clicks.shown);
    if (clicks.close) picks.selection.clear();
    if (clicks.zoom) zoom_to_box(selection_zoom_box(picks.selection, design));
    InspectorResult& result = clicks.inspector;
    if (result.highlight_net) highlight_net(picks.selection_on_compared, *result.highlight_net);
    if (result.comment) {
        // The editor opens over the anchor's screen position, or at the view centre when no design
        // is open.
        Vec2 at = view_rect.centre();
        if (open_design) {
            const Origin origin{open_design->origin.x, open_design->origin.y};
            const board::Point p = anchor_point(result.comment->anchor);
            at = board_mm_to_screen(design_view.pose, view_rect, board_nm_to_mm({p.x, p.y}, origin));
        }
        place_pending_comment(std::move(result.comment->anchor), std::move(result.comment->label), at);
    }
}

void App::comment_editor(ui::UiCtx& ui) {
    if (!board_tools.pending_comment) return;
    const CommentEditorClicks clicks =
        app::comment_editor(ui, *board_tools.pending_comment, prefs.author, view_rect);
    // Cancel discards the draft and skips the other clicks from this frame.
    if (clicks.cancel) {
        board_tools.pending_comment.reset(); // discarded
        return;
    }
    if (clicks.change_name) {
        // The author dialog opens with the current name already filled in.
        name_input = prefs.author;
        dialog = DialogKind::Author;
    }
    if (clicks.post) post_pending_comment(ui);
}

// [SECTION] Comparison: starting and ending it, its changes, and the GPU side of the split

void App::accept_compare(ui::UiCtx& ui, engine::OpenDesign value) {
    // The 3D view is not shown while comparing.
    view_3d.three_d = three_d::Off{};
    // The 3D view is turned off even when no design is open and no comparison starts.
    view_3d.camera.reset();
    if (!open_design) return;
    // start_comparison takes the revision and returns the number of changes found. The code below
    // assumes a comparison exists afterwards.
    const std::size_t n = start_comparison(compare_view, design_view, *open_design, std::move(value),
                                           prefs.negative_as_written);
    const std::string name = compare_view.comparison->revision->design.name;
    // Clearing the key makes the next update_compare_gpu rebuild the change marks.
    compare_mark_key.reset();
    prefs.comments_open = true;
    // Example: 0 changes gives "name: no changes"; 3 gives "name: 3" followed by the noun
    // count_noun picks.
    toast.set(ui, n == 0 ? fmt::format("{}: no changes", name)
                         : fmt::format("{}: {} {}", name, n, count_noun(n, "change", "changes")));
}

void App::end_compare() {
    end_comparison(compare_view, picks);
}

void App::select_change(std::size_t index) {
    app::select_change(compare_view, design_view, open_design.get(), view_rect, index);
}

void App::paint_compare_split(ui::UiCtx& ui, Painter& p, const ScreenRect& view, float x) const {
    app::paint_compare_split(ui, p, open_design.get(), compare_view, view, x);
}

std::vector<render::LayerDraw> App::add_compare_marks(bool compared) const {
    // Marks are drawn only with a comparison, marking on the board turned on, the comments panel
    // open and the right panel showing Changes.
    if (!compare_view.comparison || !compare_view.comparison->filter.mark_on_board || !prefs.comments_open ||
        compare_view.right_panel_mode != RightPanelMode::Changes)
        return {};
    if (!compared && !open_design) return {};
    const engine::OpenDesign& d = compared ? *compare_view.comparison->revision : *open_design;
    MarkLayers layers;
    if (open_design) layers.open = open_design->design.layer_styles;
    layers.views = design_view.layer_displays;
    layers.revision = compare_view.comparison->revision->design.layer_styles;
    layers.open_present = open_design != nullptr;
    layers.renamed = compare_view.comparison->result.renamed_layers;
    // Marks start at the slot after the side's feature drawings, the same slot where
    // update_compare_gpu uploaded them. Index 1 holds the compared side and index 0 the open side.
    return marks_draws(compare_marks[compared ? 1 : 0], engine::mark_slot(d.feature_drawings.size(), 0),
                       layers);
}

std::vector<render::LayerDraw> App::compare_draw_list() const {
    // The revision's own styles and fills are combined with the open design's layer views and
    // current layer.
    if (!open_design || !compare_view.comparison) return {};
    const engine::OpenDesign& r = *compare_view.comparison->revision;
    CompareDrawInput in;
    in.open_styles = open_design->design.layer_styles;
    in.views = design_view.layer_displays;
    in.current_layer = design_view.current_layer;
    in.styles = r.design.layer_styles;
    in.fills = r.fill_drawings;
    in.profile_drawn = !r.profile_drawing.empty();
    in.fill_settings = design_view.fills;
    in.palette = prefs.palette;
    in.substrate = profile_substrate();
    // The compared side is dimmed only when selection_dims(true) holds.
    in.dim = selection_dims(true);
    in.outline_layers = outline_layers;
    in.mark_parts = mark_parts[1];
    in.renamed = compare_view.comparison->result.renamed_layers;
    // The compared side's change marks are added to its draw list.
    return app::compare_draw_list(in, add_compare_marks(true));
}

bool App::selection_dims(bool compared) const {
    // All four must hold: a selection exists, it is on this side, the uploaded outlines are on
    // this side, and this side has outline parts. Example: a compared selection with
    // outline_parts[1]=3 dims only the compared side.
    return !picks.selection.none() && picks.selection_on_compared == compared &&
           outlines_on_compared == compared && outline_parts[compared ? 1 : 0] > 0;
}

// Keeps the renderers in step with the comparison. With none, it removes the compared renderer and
// the open side's marks once. With one, it installs the revision's layers when they are dirty,
// then rebuilds both sides' marks only when the comparison's key changes.
void App::update_compare_gpu() {
    if (!compare_view.comparison) {
        if (compare_renderer_installed) {
            set_compare_renderer(*renderers, std::nullopt, renderers->clear_colour);
            compare_renderer_installed = false;
            // With the compared renderer removed, no mark or outline parts are counted for that
            // side.
            mark_parts[1] = outline_parts[1] = 0;
        }
        // Replaces the open side's mark parts with nothing, starting at the same slot where they
        // were uploaded.
        if (open_design && mark_parts[0] > 0)
            replace_layer_geometry(*renderers, 0, engine::mark_slot(open_design->feature_drawings.size(), 0),
                                   mark_parts[0], {});
        mark_parts[0] = 0;
        compare_marks = {};
        compare_mark_key.reset();
        return;
    }
    // The revision follows the negative-layers preference, whoever changed it.
    if (compare_view.comparison->revision->set_negative_as_written(prefs.negative_as_written))
        compare_view.compare_layers_dirty = true;
    // After the revision's layers are reinstalled, the compared side's counts are zeroed. Clearing
    // the key makes the marks below be built again.
    if (compare_view.compare_layers_dirty) {
        set_compare_renderer(*renderers, compare_view.comparison->revision->layer_drawings(),
                             renderers->clear_colour);
        compare_view.compare_layers_dirty = false;
        compare_renderer_installed = true;
        compare_mark_key.reset();
        mark_parts[1] = outline_parts[1] = 0;
    }
    // Without an open design, the marks are not touched, since the loop below reads both sides'
    // designs.
    if (!open_design) return;
    std::string key = app::compare_mark_key(*compare_view.comparison);
    if (compare_mark_key == key) return;
    CompareMarks built;
    // With marking off, built stays empty, so the loop removes any marks uploaded earlier.
    if (compare_view.comparison->filter.mark_on_board)
        built = build_compare_marks(open_design->design, compare_view.comparison->revision->design,
                                    *compare_view.comparison, open_design->origin);
    const std::array<const engine::OpenDesign*, 2> sides{open_design.get(),
                                                         compare_view.comparison->revision.get()};
    for (int side = 0; side < 2; ++side) {
        const std::uint64_t first = engine::mark_slot(sides[side]->feature_drawings.size(), 0);
        const std::uint64_t n = built.geometry[side].size();
        // Each side's old mark parts are replaced by the new geometry, and the new count is
        // recorded so the next replacement and outline_slot know how many parts there are.
        replace_layer_geometry(*renderers, std::uint8_t(side), first, mark_parts[side],
                               std::move(built.geometry[side]));
        mark_parts[side] = n;
        compare_marks[side] = std::move(built.marks[side]);
    }
    compare_mark_key = std::move(key);
}

void App::upload_pending_outlines() {
    // Outlines made on the maker's thread, when they are for the design still open.
    if (auto done = outline_maker.take())
        if (done->tag == document_generation && (!done->outlines.compared || compare_view.comparison))
            pending_outlines = std::move(done->outlines);
    // Returns unless an outline result is waiting.
    if (!pending_outlines.outlines) return;
    // The waiting outlines are moved out and cleared before upload, so each result is uploaded
    // once.
    LayerOutlines taken = std::move(*pending_outlines.outlines);
    std::vector<render::PartBounds> bounds = std::move(pending_outlines.bounds);
    pending_outlines.outlines.reset();
    pending_outlines.bounds.clear();
    // compared is not cleared above, so it still names the side the taken outlines belong to.
    const bool compared = pending_outlines.compared;
    outline_layers.clear();
    std::vector<engine::LayerGeometry> geometry;
    // outline_layers[i] names the layer of geometry[i], and compare_draw_list passes that list on.
    for (auto& [layer, g] : taken) {
        outline_layers.push_back(layer);
        geometry.push_back(std::move(g));
    }
    outlines_on_compared = compared;
    const std::uint64_t n = geometry.size();
    // Outlines start after the side's feature drawings and its mark parts, and replace the
    // previous outline parts. The side that does not own them gets an empty replacement. Example:
    // compared outlines give side 1 n parts and side 0 none.
    auto upload = [&](int side, bool mine) {
        const engine::OpenDesign* d = side == 0 ? open_design.get() : compare_view.comparison->revision.get();
        const std::uint64_t start = engine::outline_slot(d->feature_drawings.size(), mark_parts[side], 0);
        replace_layer_geometry(*renderers, std::uint8_t(side), start, outline_parts[side],
                               mine ? std::move(geometry) : std::vector<engine::LayerGeometry>{},
                               mine ? std::move(bounds) : std::vector<render::PartBounds>{});
        outline_parts[side] = mine ? n : 0;
    };
    // Only one side is the owner, so the geometry is moved at most once. Side 1 is touched only
    // while its renderer is installed.
    if (compare_view.comparison && compare_renderer_installed) upload(1, compared);
    if (open_design) upload(0, !compared);
}

void App::draw_board_canvases(ui::UiCtx& ui, ImDrawList* dl) {
    // With no design or no comparison, the split is marked hidden so overlays and clamps ignore
    // the divider.
    if (!open_design) {
        compare_view.split_shown = false;
        return;
    }
    if (!compare_view.comparison) {
        compare_view.split_shown = false;
        add_board_callback(ui, dl, view_rect, view_rect, renderers, layer_draw_list(), {}, design_view.pose);
        return;
    }
    const ScreenRect v = view_rect;
    // The divider is placed from the last split first, so the button sits where it was. It is
    // placed again after a drag.
    compare_view.divider_x = split_divider_x(v, compare_view.compare_split);
    // The divider is a widget of its own over the board's.
    const ImVec2 keep = ImGui::GetCursorScreenPos();
    // A 14-pixel-wide button is centred on the divider. The cursor is restored afterwards so the
    // board's layout is unaffected.
    ImGui::SetCursorScreenPos({compare_view.divider_x - 7.0f, v.min_y});
    // The height is kept at least 1 because ImGui's InvisibleButton asserts a nonzero size.
    ImGui::InvisibleButton("compare-divider", {14.0f, std::max(v.height(), 1.0f)});
    const bool active = ImGui::IsItemActive(), hovered = ImGui::IsItemHovered();
    // A slow frame may see the last move together with the release: the drag still ends there.
    const bool dragged = active || ImGui::IsItemDeactivated();
    ImGui::SetCursorScreenPos(keep);
    if (dragged && ImGui::IsMousePosValid())
        compare_view.compare_split = split_fraction_at(v, ImGui::GetIO().MousePos.x);
    if (active || hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    compare_view.divider_x = split_divider_x(v, compare_view.compare_split);
    compare_view.split_shown = true;
    // Each half is drawn only when it has width: the open design on the left, and the revision's
    // draw list on the right.
    if (compare_view.divider_x > v.min_x)
        add_board_callback(ui, dl, v, {v.min_x, v.min_y, compare_view.divider_x, v.max_y}, renderers,
                           layer_draw_list(), {}, design_view.pose);
    if (compare_view.divider_x < v.max_x)
        add_board_callback(ui, dl, v, {compare_view.divider_x, v.min_y, v.max_x, v.max_y}, renderers,
                           compare_draw_list(), {std::nullopt, 1}, design_view.pose);
    ImGuiPainter painter(ui, dl);
    ClipGuard clip(painter, v);
    paint_compare_split(ui, painter, v, compare_view.divider_x);
}

// [SECTION] Sides and picking

const engine::OpenDesign* App::side_design(bool compared) const {
    return app::side_design(open_design.get(), compare_view, compared);
}

bool App::on_compared_side(float x) const {
    return app::on_compared_side(compare_view, x);
}

std::vector<std::uint64_t> App::shown_layer_indices(bool compared) const {
    // Picking order comes from the draw list of the side being picked, which is rebuilt on each
    // call.
    return pick_layer_order(open_design.get(), compare_view, compared,
                            compared ? compare_draw_list() : layer_draw_list(), design_view.current_layer);
}

std::optional<FeatureHit> App::pick_feature(const ScreenRect& rect, Vec2 p) {
    const bool compared = on_compared_side(p.x);
    const engine::OpenDesign* d = side_design(compared);
    if (!d) return std::nullopt;
    // Both the side and its design come from the point's x, and there is no hit when that side has
    // no design.
    return app::pick_feature(*d, shown_layer_indices(compared), design_view.pose, rect, p);
}

std::optional<std::uint64_t> App::component_at_point(bool compared, std::int64_t x, std::int64_t y) const {
    const engine::OpenDesign* d = side_design(compared);
    return d ? app::component_at_point(*d, x, y) : std::nullopt;
}

// [SECTION] Measuring

SnapPoint App::snap_point(const ScreenRect& rect, Vec2 p, bool snapping_wanted) {
    const bool compared = on_compared_side(p.x);
    const engine::OpenDesign* d = side_design(compared);
    // Layer indices are computed only when snapping can actually happen, which spares building a
    // draw list.
    const bool snaps = snapping_wanted && d && prefs.snap.enabled;
    return app::snap_point(d, compare_view, compared,
                           snaps ? shown_layer_indices(compared) : std::vector<std::uint64_t>{}, prefs.snap,
                           design_view.pose, rect, p, snapping_wanted);
}

void App::clear_tools() {
    app::clear_tools(board_tools, design_view);
}

void App::toggle_measure_mode() {
    app::toggle_measure_mode(board_tools, design_view);
}

void App::keep_measurement(ui::UiCtx& ui) {
    std::optional<engine::edit::AddMeasurement> e =
        measurement_to_keep(board_tools, open_design.get(), prefs.author);
    if (!e || !edit_review(ui, std::move(*e))) return;
    board_tools.measure.finished.reset();
    toast.set(ui, "Measurement kept");
}

std::optional<std::string> App::measurement_at_pointer(const ScreenRect& rect, Vec2 p) const {
    // Kept measurements are looked up on the open design only, whichever side of the split the
    // point falls on.
    if (!open_design) return std::nullopt;
    return measurement_at(*open_design, design_view.pose, rect, p);
}

// [SECTION] Trace length

void App::toggle_trace_length_mode() {
    app::toggle_trace_length_mode(board_tools, design_view);
}

std::optional<design::ShapeAt> App::route_pad_at_pointer(const ScreenRect& rect, Vec2 p) const {
    const bool compared = on_compared_side(p.x);
    const engine::OpenDesign* d = side_design(compared);
    if (!d) return std::nullopt;
    return route_pad_at(*d, shown_layer_indices(compared), design_view.pose, rect, p);
}

void App::paint_trace_overlay(Painter& painter, const ScreenRect& rect, std::optional<Vec2> hover) const {
    std::optional<design::ShapeAt> pad;
    bool compared = false;
    // A pad under the hover point is looked up only while tracing is on.
    if (board_tools.trace.on && hover) {
        pad = route_pad_at_pointer(rect, *hover);
        compared = on_compared_side(hover->x);
    }
    app::paint_trace_overlay(painter, board_tools.trace, open_design.get(), side_design(true), design_view,
                             rect, pad, compared);
}

void App::keep_trace_measurement(ui::UiCtx& ui) {
    std::optional<engine::edit::AddMeasurement> e =
        trace_measurement_to_keep(board_tools.trace, prefs.author);
    // The trace pads are kept when there is nothing to keep or the edit fails.
    if (!e || !edit_review(ui, std::move(*e))) return;
    board_tools.trace.reset_pads();
    toast.set(ui, "Trace measurement kept");
}

// [SECTION] Comment placement

void App::start_point_comment() {
    app::start_point_comment(board_tools, design_view);
}

void App::start_area_comment() {
    app::start_area_comment(board_tools, design_view);
}

void App::place_pending_comment(review::Anchor anchor, std::string label, Vec2 position) {
    app::place_pending_comment(board_tools, std::move(anchor), std::move(label), position);
}

void App::post_pending_comment(ui::UiCtx& ui) {
    // With no author name, the draft stays pending while the author dialog opens.
    // post_after_author marks that posting should follow once a name is given.
    if (trim_unicode(prefs.author).empty()) {
        dialog = Dialog::author(AfterName::SubmitDraft);
        name_input.clear();
        post_after_author = true;
        return;
    }
    if (!board_tools.pending_comment) return;
    // The draft is taken out before posting, so the code can later tell whether anything replaced
    // it.
    PendingComment p = std::move(*board_tools.pending_comment);
    board_tools.pending_comment.reset();
    // An empty body leaves the draft in the editor and posts nothing.
    if (trim_unicode(p.body).empty()) {
        board_tools.pending_comment = std::move(p);
        return;
    }
    // The comment records the view at posting time, built from the current draw list and pose.
    engine::edit::AddComment e{measurement_author(prefs.author),
                               p.body,
                               p.severity,
                               p.anchor,
                               comment_view(open_design.get(), layer_draw_list(), design_view.pose),
                               p.tags};
    auto id = edit_review(ui, std::move(e));
    if (!id || !*id) {
        // The error is the toast; the text goes back into the editor rather than being lost.
        if (!board_tools.pending_comment) board_tools.pending_comment = std::move(p);
        return;
    }
    // The new comment is selected by its id without moving the view.
    select_comment(**id, false);
}

} // namespace tarvek::app
