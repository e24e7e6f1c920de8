#pragma once
// The reader-messages panel: every finding of reading and building the open design, errors and
// warnings first, then the notes.

#include <cstdint>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::ui {
class UiCtx;
}

namespace tarvek::app {

struct MessagesPanelState {
    std::uint64_t generation = 0; // the installed design `order` was built for
    std::vector<std::uint32_t> order;
};

// Positions in `list`: every message that is not a note in list order, then every note in list order.
std::vector<std::uint32_t> order_messages(const odb::Diagnostics& list);

// The panel's header: its title and, while a design is open (`list` given), the count of its messages.
void messages_panel_header(ui::UiCtx& ui, const odb::Diagnostics* list);
// The panel's content: header, then the ordered messages of the open design (`list`, none while no
// design is open); the order is built again when `generation` (the installed design) changes.
void reader_messages_panel(ui::UiCtx& ui, const odb::Diagnostics* list, std::uint64_t generation,
                           MessagesPanelState& s);

} // namespace tarvek::app
