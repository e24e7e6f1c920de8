#pragma once
// Thinning of repeated findings: the attribute checks can report one kind of problem once for every
// feature of a layer. Of each (id, file) group the first few findings are kept and the rest are
// replaced by one summary finding that says how many more there were.

#include <cstddef>
#include <cstdint>
#include <utility>

#include "odb/diagnostic.h"

namespace tarvek::odb {

// How many findings of one (id, file) group group_diagnostics keeps as they are.
inline constexpr std::size_t kGroupKeep = 5;

// Keeps the first `keep` findings of each (id, file) group in their order, drops the rest, and appends
// one summary per group that had more (highest level of the group, no line, the message of
// more_messages_text), sorted by id, then file, byte by byte.
Diagnostics group_diagnostics(Diagnostics findings, std::size_t keep);
inline Diagnostics group_diagnostics(Diagnostics findings) {
    return group_diagnostics(std::move(findings), kGroupKeep);
}

} // namespace tarvek::odb
