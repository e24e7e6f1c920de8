#pragma once
// The comparison's steps on its records (state.h): starting and ending it, selecting a change (and
// framing it in its half of the split), and the split's divider with the two revisions' names. The App
// ties them to the GPU side (the revision's renderer, the marks and the outlines it uploads) and to the
// panels.

#include <cstddef>

#include "app/board_view/painter.h"
#include "app/board_view/view_state.h"
#include "app/state.h"
#include "engine/open_design.h"
#include "ui/ui_ctx.h"

namespace tarvek::app {

// Makes `revision` the one compared with `open`: drawn in the open design's coordinates, negative layers
// as `negative_as_written`, its changes computed; the split in the middle, its layers to be uploaded, the
// right-hand panel on the changes, the board shown and a fit asked for. Returns the number of changes.
std::size_t start_comparison(CompareView& compare, DesignView& view, const engine::OpenDesign& open,
                             engine::OpenDesign revision, bool negative_as_written);
// Ends the comparison: the right-hand panel on the comments, no split; a selection on the revision goes.
void end_comparison(CompareView& compare, Picks& picks);
// Selects change `index`, the split in the middle, and frames the change in its half of `view_rect`.
void select_change(CompareView& compare, DesignView& view, const engine::OpenDesign* open,
                   const ScreenRect& view_rect, std::size_t index);
// The split's divider at x and the before/after names.
void paint_compare_split(ui::UiCtx& ui, Painter& p, const engine::OpenDesign* open,
                         const CompareView& compare, const ScreenRect& view, float x);

} // namespace tarvek::app
