/*
 * Text search, link handling and a link-aware label. A fuzzy subsequence score ranks palette
 * entries, with a copy-free path for ASCII text. A whole-word search runs over a fixed index of
 * settings sections. Text written as [label](target) is cut into plain and link runs, targets are
 * checked for an allowed scheme, and a detached xdg-open process opens them. sized_label draws
 * those runs word by word with wrapping, and clicking a link calls open_link.
 */
#include "ui/text_match.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include "base/text.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui_ctx.h"

// The process environment, handed to posix_spawnp so the child inherits it.
extern char** environ;

namespace tarvek::ui {

namespace {

// One element per code point, so positions in fuzzy_score count characters rather than bytes.
std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> out;
    out.reserve(s.size());
    for (const Utf8Char c : utf8_chars(s))
        out.push_back(c.cp);
    return out;
}

} // namespace

namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The same score for ASCII texts, without copies: the palette scores every entry twice a frame.
std::optional<std::int32_t> ascii_fuzzy_score(std::string_view query, std::string_view text) {
    std::size_t next = 0;
    std::int32_t score = 0;
    std::optional<std::size_t> prev;
    for (const char qc : query) {
        // Tab through carriage return, and space, are skipped; a query's blanks impose nothing.
        if ((qc >= 0x09 && qc <= 0x0D) || qc == ' ') continue;
        const char q = ascii_lower(qc);
        std::size_t p = next;
        while (p < text.size() && ascii_lower(text[p]) != q)
            ++p;
        if (p == text.size()) return std::nullopt;
        // A match right after the previous one scores 6, others 1, plus 4 at a word start: "ne" in
        // "net names" gives n at 0 (1 + 4) and e at 1 (6) for 11, minus 9 / 16 = 0.
        score += prev && *prev + 1 == p ? 6 : 1;
        if (p == 0 || !ascii_alnum(text[p - 1])) score += 4;
        prev = p;
        next = p + 1;
    }
    // One point off per 16 bytes of text, so shorter texts win among equal matches.
    return score - std::int32_t(text.size() / 16);
}

} // namespace

std::optional<std::int32_t> fuzzy_score(std::string_view query, std::string_view candidate) {
    // An empty query matches every candidate with score 0.
    if (query.empty()) return 0;
    if (is_ascii(query) && is_ascii(candidate)) return ascii_fuzzy_score(query, candidate);
    const std::vector<char32_t> text = code_points(to_unicode_lower(candidate));
    const std::vector<char32_t> q = code_points(to_unicode_lower(query));
    std::size_t next = 0;
    std::int32_t score = 0;
    std::optional<std::size_t> prev;
    for (const char32_t c : q) {
        if (is_unicode_space(c)) continue;
        // Greedy: the first occurrence after the previous match is taken, by the same scoring
        // rules as the ASCII path.
        const auto it = std::find(text.begin() + std::ptrdiff_t(next), text.end(), c);
        if (it == text.end()) return std::nullopt;
        const auto p = std::size_t(it - text.begin());
        score += prev && *prev + 1 == p ? 6 : 1;
        if (p == 0 || !is_unicode_alphanumeric(text[p - 1])) score += 4;
        prev = p;
        next = p + 1;
    }
    return score - std::int32_t(text.size() / 16);
}

namespace {

// Each entry has a key, a shown title and extra search words that matches_words also looks in.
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
constexpr SettingsEntry kReview[] = {
    {"author", "Your name", "author comments reviewer"},
};
constexpr SettingsEntry kUpdates[] = {
    {"updates", "Updates", "version channel beta stable check install restart"},
};
// The sections reference the entry arrays above; settings_index hands this table out as a span.
constexpr SettingsSection kSections[] = {
    {"Appearance", icon::kSun, kAppearance}, {"Board", icon::kCircuitBoard, kBoard},
    {"Pictures", icon::kCopy, kPictures},    {"Review", icon::kMessageSquare, kReview},
    {"Updates", icon::kDownload, kUpdates},
};

// The words of a text split at Unicode white space.
std::vector<std::string_view> words_of(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    bool in_word = false;
    for (const Utf8Char c : utf8_chars(s)) {
        // A broken byte sequence counts as part of a word, never as a separator.
        const bool space = c.valid && is_unicode_space(c.cp);
        if (space && in_word) out.push_back(s.substr(start, c.pos - start));
        if (!space && !in_word) start = c.pos;
        in_word = !space;
    }
    if (in_word) out.push_back(s.substr(start));
    return out;
}

} // namespace

std::span<const SettingsSection> settings_index() {
    return kSections;
}

// Every query word must appear somewhere, as a substring and in any order, in the lowercased
// section title, entry title and words; "pic size" matches Standard size under Pictures. A blank
// query has no words and matches everything.
bool matches_words(std::string_view query, const SettingsSection& section, const SettingsEntry& entry) {
    std::string hay;
    hay.reserve(section.title.size() + entry.title.size() + entry.words.size() + 2);
    hay.append(section.title).append(" ").append(entry.title).append(" ").append(entry.words);
    hay = to_unicode_lower(hay);
    const std::string q = to_unicode_lower(query);
    for (std::string_view w : words_of(q))
        if (hay.find(w) == std::string::npos) return false;
    return true;
}

std::vector<std::pair<const SettingsSection*, const SettingsEntry*>>
section_matches(std::string_view query, std::span<const SettingsSection> sections) {
    std::vector<std::pair<const SettingsSection*, const SettingsEntry*>> out;
    for (const SettingsSection& s : sections)
        for (const SettingsEntry& e : s.entries)
            if (matches_words(query, s, e)) out.emplace_back(&s, &e);
    return out;
}

// "go [here](t) now" yields a plain "go ", a link "here" to "t" and a plain " now". Once no
// complete [..](..) remains, the whole remaining text becomes one plain run, brackets included.
std::vector<TextRun> split_links(std::string_view text) {
    std::vector<TextRun> runs;
    while (!text.empty()) {
        const std::size_t open = text.find('[');
        const std::size_t mid = open == std::string_view::npos ? open : text.find("](", open + 1);
        const std::size_t close = mid == std::string_view::npos ? mid : text.find(')', mid + 2);
        if (close == std::string_view::npos) {
            runs.push_back({false, text, {}});
            break;
        }
        if (open > 0) runs.push_back({false, text.substr(0, open), {}});
        runs.push_back({true, text.substr(open + 1, mid - open - 1), text.substr(mid + 2, close - mid - 2)});
        text.remove_prefix(close + 1);
    }
    return runs;
}

bool link_target_allowed(std::string_view target) {
    // Only http, https and mailto targets pass, compared case-insensitively.
    const bool scheme = starts_with_ignore_case(target, "https://") ||
                        starts_with_ignore_case(target, "http://") ||
                        starts_with_ignore_case(target, "mailto:");
    if (!scheme) return false;
    // Blanks and control characters have no place in an address; refusing them keeps the argument one
    // plain address whatever the opener does with it.
    return std::none_of(target.begin(), target.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
}

// Starts the program, found through PATH, without waiting for it; true means the process started,
// not that it succeeded.
bool spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    // Reap the child when it ends so that it leaves no zombie behind.
    try {
        // If the reaper thread cannot be created, the exception is swallowed and the launch still
        // reports success.
        std::thread([pid] {
            int status = 0;
            // Retried when a signal interrupts the wait.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
    }
    return true;
}

bool open_link(std::string_view target, const Launcher& launch) {
    // A refused target or an empty launcher gives false without starting anything.
    if (!link_target_allowed(target) || !launch) return false;
    return launch({"xdg-open", std::string(target)});
}

void sized_label(UiCtx& ui, std::string_view text, std::optional<Rgba> color, float size) {
    // Converts the requested size into the pixel size used for both the font lookup and text
    // measurement.
    const float px = font_size(size);
    ImFont* font = ui.font(Family::Proportional, px);
    const Style& style = ui.style();
    // Scoped by the text's bytes, so the per-word buttons of different labels in one window do not
    // share IDs.
    ImGui::PushID(text.data(), text.data() + text.size());
    // No horizontal gap between words; 3 between wrapped lines.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0, 3});
    ImGui::BeginGroup();
    const float left = ImGui::GetCursorScreenPos().x;
    // Wrapped at the region's right edge, or at a wrap position the caller pushed.
    float right = left + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    if (const ImGuiWindow* w = ImGui::GetCurrentWindowRead(); w->DC.TextWrapPos > 0.0f)
        right = std::max(left + 1.0f, w->Pos.x - w->Scroll.x + w->DC.TextWrapPos);
    float x = left;
    bool line_started = false;
    int word_no = 0;
    // Words are placed one after the other and wrap at the region's right edge.
    auto place = [&](std::string_view word, Rgba ink, bool link, std::string_view target) {
        const ImVec2 ts = font->CalcTextSizeA(px, FLT_MAX, 0.0f, word.data(), word.data() + word.size());
        // Only a word that is not first on its line wraps, so a word wider than the region sits
        // alone on its own line, overflowing.
        if (line_started && x + ts.x > right) {
            line_started = false;
            x = left;
        }
        if (line_started) ImGui::SameLine(0, 0);
        ImGui::SetCursorScreenPos({x, ImGui::GetCursorScreenPos().y});
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::PushID(word_no++);
        // The invisible button gives each word hover and click state and advances layout; sizes
        // are clamped to 1 because ImGui rejects zero-sized buttons.
        ImGui::InvisibleButton("w", {std::max(ts.x, 1.0f), std::max(ts.y, 1.0f)});
        ImGui::PopID();
        const bool hovered = link && ImGui::IsItemHovered();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddText(font, px, p, to_imgui(ink), word.data(), word.data() + word.size());
        if (link) {
            if (hovered) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                // Hovered links are underlined along the bottom of their text box.
                dl->AddLine({p.x, p.y + ts.y}, {p.x + ts.x, p.y + ts.y}, to_imgui(ink));
                ImGui::SetTooltip("%.*s", int(target.size()), target.data());
            }
            if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) open_link(target);
        }
        x += ts.x;
        line_started = true;
    };
    const Rgba text_ink = color ? *color : theme_colors(ui).foreground;
    for (const TextRun& run : split_links(text)) {
        std::string_view rest = run.text;
        const Rgba ink = run.link ? style.hyperlink : text_ink;
        // Cut after each space so that the wrap falls between words.
        while (!rest.empty()) {
            std::size_t cut = rest.find(' ');
            // Each piece keeps its trailing space, so "a b" is placed as "a " then "b", and the
            // space counts toward the width.
            cut = cut == std::string_view::npos ? rest.size() : cut + 1;
            place(rest.substr(0, cut), ink, run.link, run.target);
            rest.remove_prefix(cut);
        }
    }
    // An empty text still submits one item so the group is not empty.
    if (!line_started) ImGui::Dummy({0, 0});
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::PopID();
}

} // namespace tarvek::ui
