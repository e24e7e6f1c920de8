// stand-ins until the text matchers land.

#include "app/pending_dialogs.h"

#include "base/text.h"

namespace tarvek::ui {

namespace {
// Each entry is an id, the title shown, and space-separated search words, so a query can find an
// entry by terms its title lacks.
constexpr SettingsEntry kAppearance[] = {
    {"theme", "Theme", "dark light system colours"},
    {"retro", "Retro mode", "retro classic old pixel bevel nostalgia look style skin"},
    {"layer-colours", "Layer colours", "palette soft classic copper restore default"},
};
constexpr SettingsEntry kBoard[] = {
    {"negative", "Negative layers", "plane polarity clearances features drawing"},
    {"net-names", "Net names", "annotations labels single pin unconnected pads"},
};
constexpr SettingsEntry kPictures[] = {
    {"picture-size", "Standard size", "copy picture image clipboard export width height ctrl+c"},
    {"watermark", "Logo on pictures", "watermark copy picture image clipboard brand"},
};
constexpr SettingsEntry kReview[] = {{"author", "Your name", "author comments reviewer"}};
constexpr SettingsEntry kUpdates[] = {
    {"updates", "Updates", "version channel beta stable check install restart"}};
constexpr SettingsSection kSections[] = {
    {"Appearance", "\uE17C", kAppearance}, {"Board", "\uE408", kBoard},     {"Pictures", "\uE0A2", kPictures},
    {"Review", "\uE11B", kReview},         {"Updates", "\uE0B6", kUpdates},
};
} // namespace

// The arrays are static constexpr, so the returned span stays valid for the whole program.
std::span<const SettingsSection> settings_index() {
    return kSections;
}

// An entry matches when every whitespace-separated query word is a substring of the lowercased
// section title, entry title and words. For example, "copy width" matches Pictures / Standard
// size, while "retro width" matches nothing. An empty or blank query matches every entry.
std::vector<std::pair<const SettingsSection*, const SettingsEntry*>>
section_matches(std::string_view query, std::span<const SettingsSection> sections) {
    std::vector<std::pair<const SettingsSection*, const SettingsEntry*>> out;
    const std::string q = to_unicode_lower(query);
    for (const SettingsSection& s : sections)
        for (const SettingsEntry& e : s.entries) {
            // The section title is part of the searched text, so "board" matches both Board
            // entries.
            const std::string hay = to_unicode_lower(std::string(s.title) + " " + std::string(e.title) + " " +
                                                     std::string(e.words));
            bool all = true;
            std::size_t i = 0;
            while (i < q.size()) {
                // Only space, tab and newline separate words; other whitespace counts as part of a
                // word.
                while (i < q.size() && (q[i] == ' ' || q[i] == '\t' || q[i] == '\n'))
                    ++i;
                std::size_t j = i;
                while (j < q.size() && !(q[j] == ' ' || q[j] == '\t' || q[j] == '\n'))
                    ++j;
                // The `j > i` test ignores the empty word left by trailing separators. The search
                // is for a substring, so "pix" also matches "pixel".
                if (j > i && hay.find(q.substr(i, j - i)) == std::string::npos) all = false;
                i = j;
            }
            // The pointers refer into `sections`, so they stay valid only while that storage
            // lives; storage from `settings_index` lives for the whole program.
            if (all) out.emplace_back(&s, &e);
        }
    return out;
}

} // namespace tarvek::ui
