/*
 * Keeps the shell's string keys in a map in memory and moves it to and from one JSON file. load
 * and save each handle the whole file, so get, set and remove only change the in-memory map until
 * the next save. load never fails: any problem gives an empty storage. save rebuilds a JSON object
 * from the map and writes it atomically.
 */
#include "app/shell/storage.h"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/file.h"

namespace tarvek::app {

std::optional<std::string> Storage::get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void Storage::set(const std::string& key, std::string value) {
    values_[key] = std::move(value);
}

void Storage::remove(const std::string& key) {
    values_.erase(key);
}

std::filesystem::path Storage::default_file() {
    std::filesystem::path base;
    // XDG_DATA_HOME counts only when it starts with '/'; an unset, empty or relative value falls
    // through to HOME.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
        base = x;
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        base = std::filesystem::path(h) / ".local" / "share";
    } else {
        // With neither variable usable, the state goes to the temporary folder.
        base = std::filesystem::temp_directory_path();
    }
    return base / "tarvekpp" / "state.json";
}

Storage Storage::load(const std::filesystem::path& file) {
    Storage s;
    // The file holds window geometry, settings and preferences: a few kilobytes. A huge one is not ours.
    auto text = read_file(file.native(), kMaxStateFileSize);
    if (!text) {
        // An oversized or otherwise unreadable file gets a line on standard error; a System error
        // returns the empty storage without one.
        if (text.error().kind == FileError::Kind::TooLarge)
            std::fprintf(stderr, "tarvekpp: ignoring oversized window state in %s\n", file.c_str());
        else if (text.error().kind != FileError::Kind::System)
            std::fprintf(stderr, "tarvekpp: ignoring unreadable window state in %s\n", file.c_str());
        return s;
    }
    // Parsing with exceptions off: malformed text gives a discarded value instead of throwing.
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        std::fprintf(stderr, "tarvekpp: ignoring unreadable window state in %s\n", file.c_str());
        return s;
    }
    // Keys whose values are not strings are dropped, so a hand-edited number or object is lost at
    // the next save.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.value().is_string()) s.values_[it.key()] = it.value().get<std::string>();
    return s;
}

bool Storage::save(const std::filesystem::path& file, std::string* error) const {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : values_)
        j[k] = v;
    std::error_code ec;
    // The folder error is ignored here; if the folder is missing, write_file_atomically fails and
    // reports it.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    auto written = write_file_atomically(file.native(), j.dump(1) + "\n");
    if (!written && error) *error = "cannot write " + file.string() + ": " + written.error();
    return written.ok();
}

} // namespace tarvek::app
