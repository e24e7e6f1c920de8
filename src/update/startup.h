#pragma once
// The updater's start-up step and its operations on the running program: which version runs, what an
// earlier install left behind, the daily check, the program's own path and the restart.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "update/config.h"
#include "update/error.h"
#include "update/state.h"

namespace tarvek::update {

inline constexpr std::uint64_t SECONDS_BETWEEN_CHECKS = 86'400;

// Run once at start: records the running version (giving back the older one when the program was just
// updated), removes leftovers of an earlier install, starts the daily check when it is due.
std::optional<std::string> updater_startup(UpdateState& state, UpdatePrefs& prefs);
// Same with the clock given in seconds since 1970; none stands for a clock before 1970.
std::optional<std::string> updater_startup_at(UpdateState& state, UpdatePrefs& prefs,
                                              std::optional<std::uint64_t> now_seconds);

// Stores the running version; gives back the recorded one, as stored, when it reads lower.
std::optional<std::string> record_run_version(UpdatePrefs& prefs, const std::string& running);

// Deletes "*.tarvek-old" files down to eight folders deep and ".update-*" folders directly in the
// program folder (depth 0); counts what it removed. Links are never followed.
void remove_leftovers(const std::filesystem::path& folder, int depth, std::uint64_t& counter);

// The running program's file.
Result<std::filesystem::path, UpdateError> program_path();

// Starts the program with exactly these arguments (no shell), inheriting environment, working folder
// and standard streams; does not wait for it.
Result<void, UpdateError> restart_program(const std::filesystem::path& program,
                                          const std::vector<std::string>& args);

// Opens an http or https address in the desktop's browser ("xdg-open" with the address as its one
// argument); anything else is refused with a reason.
Result<void, std::string> open_web_address(const std::string& address);

} // namespace tarvek::update
