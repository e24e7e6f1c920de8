#pragma once
// Small text facilities of the UI kit: the fuzzy scorer the command palette ranks with, the word search
// of the preferences window over its settings index, and paragraphs whose [label](target) parts are
// links that open in the browser.
//
// The matchers hold no state and need no UI; `sized_label` draws into the current ImGui window.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/color.h"

namespace tarvek::ui {

class UiCtx;

// Score of `candidate` for `query`: the query's characters (white space skipped) found in order in the
// lower-cased candidate; each adds 1, or 6 right after the previous one, and 4 more at the start of a
// word; minus the candidate's length ÷ 16. None when a character is missing; an empty query scores 0.
std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view candidate);

// One setting of the preferences window as its search sees it.
struct SettingsEntry {
    std::string_view id, title, words;
};
struct SettingsSection {
    std::string_view title, icon;
    std::span<const SettingsEntry> entries;
};
// The preferences window's index, in its order.
std::span<const SettingsSection> settings_index();

// Whether every word of `query` occurs in the section title, entry title and search words (any case).
bool matches_words(std::string_view query, const SettingsSection& section, const SettingsEntry& entry);
// Every (section, entry) of `sections` that `query` matches, in index order.
std::vector<std::pair<const SettingsSection*, const SettingsEntry*>>
section_matches(std::string_view query, std::span<const SettingsSection> sections);

// A piece of a paragraph: plain text, or a link with its label and target. Views into the split text.
struct TextRun {
    bool link = false;
    std::string_view text;   // the plain text, or the link's label
    std::string_view target; // links only
    bool operator==(const TextRun&) const = default;
};
std::vector<TextRun> split_links(std::string_view text);

// Whether a link target may be handed to the desktop: http, https and mailto addresses only, without
// control characters or blanks.
bool link_target_allowed(std::string_view target);
// Starts a program from an argument vector (never through a shell); true when it started.
using Launcher = std::function<bool(const std::vector<std::string>& argv)>;
bool spawn_detached(const std::vector<std::string>& argv);
// Opens an allowed target with "xdg-open TARGET"; false (and nothing started) for any other target.
bool open_link(std::string_view target, const Launcher& launch = spawn_detached);

// A wrapping paragraph of `text` at `size` points whose [label](target) parts are links.
void sized_label(UiCtx& ui, std::string_view text, std::optional<Rgba> color, float size);

} // namespace tarvek::ui
