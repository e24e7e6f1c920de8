#pragma once
// The compare-changes list of the right-hand panel: the header naming both revisions with its end
// button, the counts by subject and kind (they ignore the filter), the area of the changed features,
// the filter controls, the count line and one row per change that passes the filter.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/board_view/compare.h"
#include "design/compare/change.h"
#include "ui/color.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// Colour of a change kind.
ui::Rgba change_kind_colour(design::ChangeKind kind);

// Counts of the grid, by row (Component, Net, Feature, Plane, Layer) and kind. The Feature row counts
// the feature changes listed and those left out past the comparison's caps.
struct ChangeCounts {
    std::array<std::array<std::uint64_t, design::kChangeKindCount>, 5> rows{};
    double feature_area_mm2 = 0.0; // sum of the feature changes' sizes
};
inline constexpr std::array<design::ChangeSubject, 5> kCountRows = {
    design::ChangeSubject::Component, design::ChangeSubject::Net, design::ChangeSubject::Feature,
    design::ChangeSubject::Plane, design::ChangeSubject::Layer};
ChangeCounts change_counts(const design::CompareResult& result);

// "Features changed cover {} mm²{}", with the share of the board area when that is above 0.
std::string feature_area_text(double feature_area_mm2, double board_area_mm2);

// The fraction of the area bar: log10(size·100 + 1) / log10(max(board, size)·100 + 1), clamped to 0…1,
// at least 0.08.
float area_bar_fraction(double size_mm2, double board_area_mm2);

// The change indices that pass the filter, in list order, sorted by size when largest_first.
std::vector<std::size_t> shown_changes(const design::CompareResult& result, const ChangeFilter& filter);

// What the list keeps between frames: the shown list and the counts with their inputs.
struct ChangesListState {
    const void* result_key = nullptr;  // the compared revision the lists came from
    const void* changes_key = nullptr; // and its changes
    bool planes = false;               // either revision has a plane (negative) layer
    ChangeFilter filtered_by;
    bool shown_valid = false;
    std::vector<std::size_t> shown;
    bool counts_valid = false;
    ChangeCounts counts;
    std::uint64_t builds = 0; // how many times the shown list was built (for tests)
};

// What the user asked for in one frame of the list.
struct ChangesListRequests {
    bool end = false;                   // the header's end button: the comparison ends
    std::optional<std::size_t> clicked; // a row: its change index
};

// One frame of the list for the comparison of `open` with `cmp`'s revision; the filter controls change
// `cmp.filter` at once, the end button and a clicked row come back in `requests`.
void changes_list(ui::UiCtx& ui, const engine::OpenDesign& open, Comparison& cmp, ChangesListState& st,
                  ChangesListRequests& requests);

} // namespace tarvek::app
