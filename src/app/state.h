#pragma once
// The application's state records, one per feature: what the board view shows of the open design, the
// board tools, the selection, the comparison, the 3D view and the command palette. The `App` holds one
// of each; a module takes the records it works on. A record is reset by assigning a fresh value.
//
// What each event resets (everything else survives it):
//
//   event                         records reset
//   ----------------------------  -------------------------------------------------------------------
//   a design installed (open,     the comparison ended (below); DesignView fresh: layer displays from the
//   held open installed)          palette, the first signal layer current, a fit requested, the layers
//                                 dirty (the pose stays for that fit), then the design's stored view
//                                 set-up applied over it; BoardTools, Picks and ThreeDView fresh; the
//                                 stack-up table cache dropped; the outline maker's work cancelled
//   step switch                   as a design installed, except that BoardTools keeps the comment being
//                                 placed and the comment body being edited (they go with the review)
//   close                         the open design, its paths and a step switch in flight; Picks and
//                                 ThreeDView fresh; DesignView's layer displays emptied (the rest waits
//                                 for the next design); the outline maker's work cancelled
//   revision compared             ThreeDView's state and camera (its last camera and switches stay);
//                                 CompareView's comparison, the split in the middle, the revision's
//                                 layers dirty, the right-hand panel on the changes; a fit requested
//   comparison ended              CompareView's comparison; the right-hand panel on the comments, the
//                                 split not shown; Picks fresh when they were on the revision
//   a tool armed or disarmed      BoardTools' measurement, trace pads and armed tools (clear_tools)
//   palette opened or closed      CommandPalette's query and highlighted row
//
// The GPU bookkeeping (uploaded parts, renderers, model resources) follows the GPU, never an event.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/board_view/comment_place.h"
#include "app/board_view/compare.h"
#include "app/board_view/labels.h"
#include "app/board_view/measure.h"
#include "app/board_view/pointer.h"
#include "app/board_view/selection.h"
#include "app/board_view/trace_length.h"
#include "app/board_view/view_state.h"
#include "app/commands/three_d.h"
#include "app/panels/central_panel.h"
#include "app/panels/comments_panel.h"
#include "app/view_setup.h"

namespace tarvek::app {

// What the board view shows of the open design: the layers' colours and switches, the pose, the fills
// and the focus, and which central view shows.
struct DesignView {
    std::vector<LayerView> layer_displays;       // one per layer of the open design, in its layer order
    std::size_t current_layer = 0;               // drawn on top of its group
    ViewPose pose;                               // centre (mm from the drawing origin) and mm per point
    FillSettings fills;                          // copper fills: style, see-through and its opacity
    LayerFocus layer_focus = LayerFocus::Normal; // how the layers around the current one show
    CentralView central_view = CentralView::Board;
    bool fit_requested = false; // frame the board on the next board frame
    bool layers_dirty = false;  // the drawing must be uploaded again
};

// The board tools and the review drafts on the open design: measuring, trace length, the comment being
// placed or edited, the right-click target and the labels' caches.
struct BoardTools {
    MeasureState measure;
    TraceLengthState trace;
    bool point_comment_armed = false; // the next click places a point comment
    AreaDrag area_drag;               // the area comment's drag
    std::optional<PendingComment> pending_comment;
    std::optional<CommentEdit> comment_edit; // the comment body open for editing
    std::optional<std::string> selected_comment;
    ContextMenuTarget context_target; // replaced by every secondary click
    OverlayCaches overlay_caches;     // the review overlay's labels, cached per view
};

// What is selected on the board, and on which revision.
struct Picks {
    Selection selection;
    bool selection_on_compared = false; // the selection or highlight belongs to the compared revision
};

// The comparison with another revision and the split view that shows it.
struct CompareView {
    std::optional<Comparison> comparison; // the revision compared with the open design
    float compare_split = 0.5f;           // the split divider's place across the view, 0..1
    bool split_shown = false;             // the last board frame drew the split
    float divider_x = 0.0f;               // the divider's x of the last split frame (points)
    RightPanelMode right_panel_mode = RightPanelMode::Comments;
    bool compare_layers_dirty = false; // the revision's drawing must be uploaded again
};

// The 3D view: its state, the cameras and the two switches.
struct ThreeDView {
    ThreeDState three_d;                 // off, cross-fading, at rest or turning
    std::optional<Camera3d> camera;      // from entering the 3D view until the fade back ends
    std::optional<Camera3d> last_camera; // the camera when the user last left the 3D view
    bool show_edges = true;              // draw the model's feature edges
    bool show_surfaces = true;           // draw the baked board sides
};

// The command palette.
struct CommandPalette {
    bool palette_open = false;
    std::string palette_query;
    std::size_t palette_selection = 0; // the highlighted row among the shown results
};

} // namespace tarvek::app
