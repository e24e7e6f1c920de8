#pragma once
// The project title, the saved mark, the step chooser and the view switch of the top bar: the pure
// pieces (what the title shows, which step rows look selected); the drawing is App's (title.cpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

} // namespace tarvek::app
