#pragma once
// The reader-messages panel: every finding of reading and building the open design, errors and
// warnings first, then the notes.

#include <cstdint>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::app {

struct MessagesPanelState {
    std::uint64_t generation = 0; // the installed design `order` was built for
    std::vector<std::uint32_t> order;
};

// Positions in `list`: every message that is not a note in list order, then every note in list order.
std::vector<std::uint32_t> order_messages(const odb::Diagnostics& list);

} // namespace tarvek::app
