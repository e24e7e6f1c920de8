#pragma once
// The project title, the saved mark, the step chooser and the view switch of the top bar: the pure
// pieces (what the title shows, which step rows look selected) and their drawing.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/panels/central_panel.h"
#include "design/design.h"
#include "engine/open_design.h"

namespace tarvek::app {

// The title of a project name: the whole name up to 40 characters, else its first 38 and "…". Counts
// and cuts by characters, never inside one (an invalid byte counts as one character).
std::string project_title_text(std::string_view name);

// A step row looks selected when its name equals the current step's under ASCII case folding.
bool step_row_selected(std::string_view row, std::string_view current);

// The step chooser's list: one selectable row per name in list order; a click on a row that does not
// look selected writes its name to `chosen`.
void step_rows(const std::vector<std::string>& names, std::string_view current,
               std::optional<std::string>& chosen);

// The saved mark's text for the open design (none: no design): "unsaved", "saved" or none.
std::optional<std::string> saved_mark_text(const engine::OpenDesign* open);

// The Board / BOM / Stack-up switch, the BOM's face with the design's number of components.
void view_switch(ui::UiCtx& ui, std::size_t component_count, CentralView& shown);

// The step chooser of a design with more than one step; the step chosen in this frame.
std::optional<std::string> step_chooser(ui::UiCtx& ui, const design::Design& design);

} // namespace tarvek::app
