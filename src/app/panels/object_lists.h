#pragma once
// The Components and Nets tabs of the side panel: matching against the shared filter and the cached
// rows. Every text is compared lower-cased (full Unicode), the filter untrimmed; a text matches when
// the lower-cased filter is a substring of it.
//
// The lower-cased texts and the nets' name order are built once per installed design; the rows are
// rebuilt only when the design or the filter text changes (narrowed from the previous rows when the new
// filter contains the old one), so a frame that changed nothing neither allocates nor sorts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/state.h"
#include "design/components.h"
#include "design/nets.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

// Lower-cased copies of a list's texts, in one buffer.
class LoweredTexts {
public:
    void clear();
    void add(std::string_view text);
    std::string_view operator[](std::size_t i) const {
        return std::string_view(pool_).substr(i ? ends_[i - 1] : 0, ends_[i] - (i ? ends_[i - 1] : 0));
    }
    std::size_t size() const { return ends_.size(); }

private:
    std::string pool_;
    std::vector<std::size_t> ends_;
};

// One filtered list and the inputs it was built from.
struct FilteredRows {
    std::uint64_t generation = 0; // the installed design (0: never built)
    std::string filter;           // the filter as typed
    std::string lowered;          // the filter lower-cased
    std::vector<std::uint32_t> rows;
    std::string counter; // "{} of {} components" / "{} of {} nets"
};

struct ObjectListState {
    std::uint64_t component_texts_generation = 0;
    LoweredTexts designators, parts, packages;
    std::uint64_t net_texts_generation = 0;
    LoweredTexts net_names;
    std::vector<std::uint32_t> nets_by_name; // every net, in name order
    FilteredRows components, nets;
};

// The walk over the components that match a lower-cased filter: designator, part, package in turn.
struct ComponentFilterIter {
    const ObjectListState* lists = nullptr;
    std::string_view filter; // lower-cased
    std::size_t next = 0;
    std::size_t end = 0; // the number of components when the walk starts
};
std::optional<std::size_t> next_filtered_component(ComponentFilterIter& it);

// Brings the component rows up to date with the design and the filter; true when they were rebuilt.
bool refresh_component_rows(ObjectListState& s, std::uint64_t generation,
                            std::span<const design::PlacedComponent> components, std::string_view filter);
// The same for the nets (rows in name order: byte order, equal names in design order).
bool refresh_net_rows(ObjectListState& s, std::uint64_t generation, std::span<const std::string> net_names,
                      std::string_view filter);

// What the lists read of the selection: the selected components (empty unless components of the open
// design are selected) and the highlighted net of the open design with its box.
std::span<const std::uint64_t> selected_component_indices(const Picks& picks);
std::optional<std::uint32_t> highlighted_net_index(const Picks& picks);
std::optional<board::BoundingBox> highlighted_net_box(const Picks& picks);

// The Components tab's counter and rows of `components` passing `list_filter` (rows found again when
// the filter or `generation`, the installed design, changes); the clicked component.
std::optional<std::uint64_t> component_list(ui::UiCtx& ui,
                                            std::span<const design::PlacedComponent> components,
                                            std::uint64_t generation, std::string_view list_filter,
                                            const Picks& picks, ObjectListState& s);
// The Nets tab's counter and rows, the same way; the clicked net.
std::optional<std::uint32_t> net_list(ui::UiCtx& ui, const design::NetTables& nets, std::uint64_t generation,
                                      std::string_view list_filter, const Picks& picks, ObjectListState& s);

} // namespace tarvek::app
