#pragma once
// Files of a step or layer folder that may be missing: the shared first step of every step and layer
// reader, and the units those readers are handed.

#include <optional>
#include <string>
#include <string_view>

#include "odb/container/container.h"
#include "odb/diagnostic.h"
#include "odb/text/values.h"

namespace tarvek::odb {

struct MiscInfo;

// The text of a file and the name its findings carry: the path of the entry as the container holds
// it (so a packed features.Z is named as such). The text is a view of the archive where the container
// holds the file as it is, and `holder` keeps it alive.
struct OptionalFileText {
    std::string_view text;
    std::string file;
    SharedBytes holder;
};

// No entry, or NotFound when read: absent without a finding. Any other read error: the Error
// `model.unreadable` "Could not read the file: {}" under `path` as the caller built it, and absent.
// Text-encoding notes of the container go to `findings` as well.
std::optional<OptionalFileText> read_optional_file(const Container& container, std::string_view path,
                                                   Diagnostics& findings);

// The units a step or layer reader falls back on: millimetres when misc/info says so, inches in
// every other case (no misc/info, no UNITS in it, or inches).
FileUnits reading_units(const std::optional<MiscInfo>& info);

} // namespace tarvek::odb
