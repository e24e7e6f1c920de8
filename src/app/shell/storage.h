#pragma once
// The window shell's storage: one JSON object of string keys in
// $XDG_DATA_HOME/tarvekpp/state.json (default ~/.local/share/tarvekpp/state.json), holding the window
// geometry, ImGui's settings and the application's keys (such as "tarvekpp.prefs"). Written whole and
// atomically (write_file_atomically: temporary file, fsync, rename, folder fsync), so a crash never
// leaves half a file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tarvek::app {

// A state file larger than this is ignored as not ours (it holds a few kilobytes).
inline constexpr std::uintmax_t kMaxStateFileSize = 16u << 20;

class Storage {
public:
    // The application's string values.
    std::optional<std::string> get(const std::string& key) const;
    void set(const std::string& key, std::string value);
    void remove(const std::string& key);
    const std::map<std::string, std::string>& values() const { return values_; }

    // Reads the file; a missing file gives an empty storage, an unreadable, malformed or oversized one
    // too (with a line on standard error), so the program always starts.
    static Storage load(const std::filesystem::path& file);
    // Writes the file atomically; false with `error` set when it could not.
    bool save(const std::filesystem::path& file, std::string* error = nullptr) const;

    // The default file: $XDG_DATA_HOME/tarvekpp/state.json, else $HOME/.local/share/tarvekpp/state.json.
    static std::filesystem::path default_file();

private:
    std::map<std::string, std::string> values_;
};

} // namespace tarvek::app
