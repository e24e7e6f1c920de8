#pragma once
// The updater's logging facade: records go to the installed sink, and are dropped when none is
// installed (the program installs none; tests and embedders may).

#include <cstdint>
#include <functional>
#include <string_view>

namespace tarvek::update {

enum class LogLevel : std::uint8_t { Info, Warning };

inline constexpr std::string_view LOG_CHECKER = "tarvek_update::checker";
inline constexpr std::string_view LOG_INSTALL = "tarvek_update::install";

using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view text)>;

// Installs the sink (an empty function removes it); it may be called from any thread.
void set_log_sink(LogSink sink);
// Makes the log outlive any static object built after this call.
void keep_log_alive();
void log_record(LogLevel level, std::string_view target, std::string_view text);

} // namespace tarvek::update
