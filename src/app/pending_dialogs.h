#pragma once
// stand-in until the text matchers land: the settings index and its word search.

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvek::ui {

struct SettingsEntry {
    std::string_view id, title, words;
};
struct SettingsSection {
    std::string_view title, icon;
    std::span<const SettingsEntry> entries;
};
std::span<const SettingsSection> settings_index();
std::vector<std::pair<const SettingsSection*, const SettingsEntry*>>
section_matches(std::string_view query, std::span<const SettingsSection> sections);

} // namespace tarvek::ui
