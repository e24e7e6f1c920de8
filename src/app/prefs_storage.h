#pragma once
// The preferences in the window shell's string storage: one line of compact structured text under
// "tarvekpp.prefs", written whole by the save hook and read once at start.

#include <optional>
#include <string>
#include <string_view>

#include "app/prefs.h"
#include "app/shell/storage.h"
#include "base/result.h"

namespace tarvek::app {

inline constexpr std::string_view kPrefsKey = "tarvekpp.prefs";

// The record as one line: fields in declaration order, no type names, enum words (None as r#None),
// texts escaped so that the line holds no line break. Fails only on a name the text cannot carry.
Result<std::string, std::string> serialize_prefs(const Prefs& prefs);

// The save hook: stores the encoded record under kPrefsKey; on an encoding failure nothing is stored
// and the failure's text goes to `error_log` (when given).
void save_prefs(const Prefs& prefs, Storage& store, std::string* error_log = nullptr);

// The record to start with: the stored text read back, or the defaults when there is no storage, no
// text or an unreadable one (then `debug_log`, when given, receives the reason).
Prefs load_prefs(const Storage* store, std::string* debug_log = nullptr);

} // namespace tarvek::app
