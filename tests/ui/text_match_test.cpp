// The fuzzy scorer, the settings word search, link paragraphs and how links are opened.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "ui/text_match.h"
#include "ui/theme.h"
#include "ui_harness.h"

namespace tarvek::ui {
namespace {

TEST(FuzzyScore, Cases) {
    struct Case {
        const char* query;
        const char* text;
        std::optional<std::int32_t> score;
    };
    // The expected scores fit this scheme: 1 per matched character, 4 more at a word start, 6 for
    // a match right after the previous one, minus the text length divided by 16. So "ab" in "ab"
    // gives 1+4+6 = 11, while in "a b" the b starts a word, giving 5+5 = 10.
    const Case cases[] = {
        {"", "anything at all", 0},
        {"zz", "one z only", std::nullopt},
        {"ab", "ab", 11},
        {"ab", "a b", 10},
        {"AB", "ab", 11},
        {"ba", "ab", std::nullopt},                // order matters
        {"sv", "Save project", 6},                 // 1 + 4, then 1; 12 ÷ 16 = 0
        {"sv", "Save project Ctrl+S", 5},          // 19 ÷ 16 = 1
        {"   ", "sixteen chars!!!", -1},           // white space only: the length deduction
        {"f i t", "Fit board", 1 + 4 + 6 + 6 - 0}, // blanks in the query are skipped
        {"ü", "Über", 5},                          // Unicode lower case
        {"2", "x-2", 5},                           // after a non-alphanumeric character
        {"é", "cafébar", 1},                       // after a letter: no word bonus
    };
    for (const Case& c : cases)
        EXPECT_EQ(fuzzy_score(c.query, c.text), c.score) << c.query << " / " << c.text;
}

TEST(SettingsSearch, WordsMatchWithinOneEntry) {
    // The index holds five sections. An empty query lists all nine entries across them.
    const auto index = settings_index();
    ASSERT_EQ(index.size(), 5u);
    EXPECT_EQ(index[0].icon, "\uE17C");
    auto ids = [&](std::string_view q) {
        std::vector<std::string_view> out;
        for (auto [s, e] : section_matches(q, index))
            out.push_back(e->id);
        return out;
    };
    // Case and extra blanks are ignored. Every word must match within one entry, which is why
    // "pixel theme" finds nothing.
    EXPECT_EQ(ids("  DARK   Colours "), std::vector<std::string_view>{"theme"});
    EXPECT_TRUE(ids("pixel theme").empty());
    EXPECT_EQ(ids("").size(), 9u);
    EXPECT_EQ(ids("picture"), (std::vector<std::string_view>{"picture-size", "watermark"}));
    EXPECT_EQ(ids("polarity board"), std::vector<std::string_view>{"negative"}); // the section title counts
}

TEST(SplitLinks, Runs) {
    using R = std::vector<TextRun>;
    // Bracket text followed by a parenthesised target becomes a link run. The text around it stays
    // in plain runs.
    EXPECT_EQ(split_links("See [the site](https://x.org/a) for more."),
              (R{{false, "See ", {}}, {true, "the site", "https://x.org/a"}, {false, " for more.", {}}}));
    // An unclosed target leaves the whole text as one plain run.
    EXPECT_EQ(split_links("broken [link](https://x.org"), (R{{false, "broken [link](https://x.org", {}}}));
    EXPECT_EQ(split_links("[a](b)[c](d)"), (R{{true, "a", "b"}, {true, "c", "d"}}));
    // Brackets nest, so the outer pair delimits a label that keeps the inner brackets.
    EXPECT_EQ(split_links("[[x]](y) z"), (R{{true, "[x]", "y"}, {false, " z", {}}}));
    EXPECT_TRUE(split_links("").empty());
}

TEST(Links, OnlyWebAndMailAddressesOpenAsOneArgument) {
    const struct {
        const char* target;
        bool allowed;
    } cases[] = {
        {"https://example.org/licence", true},
        {"HTTP://example.org", true},
        {"mailto:someone@example.org", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},
        {"--help", false},
        {"https://x.org/a b", false},
        {"https://x.org/\n--x", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv;
        // The runner stands in for launching a process. It records the argument vector, and
        // refused targets must never reach it.
        const bool opened = open_link(c.target, [&](const std::vector<std::string>& a) {
            argv = a;
            return true;
        });
        EXPECT_EQ(opened, c.allowed) << c.target;
        if (c.allowed)
            EXPECT_EQ(argv, (std::vector<std::string>{"xdg-open", c.target}));
        else
            EXPECT_TRUE(argv.empty()) << c.target;
    }
}

// The real launcher with a stand-in xdg-open on PATH: the address reaches it as one argument and no
// shell ever sees it.
TEST(Links, OpenerGetsAnArgumentVector) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs going at the same time out of each other's
    // directories.
    const fs::path dir = fs::temp_directory_path() / ("tarvek-links-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "argv", marker = dir / "pwned";
    {
        std::ofstream s(dir / "xdg-open");
        // The script writes each argument on its own line to a temporary file and then renames it.
        // The log therefore appears only when complete, and the wait loop never reads half of it.
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.string() << ".tmp'\nmv '"
          << log.string() << ".tmp' '" << log.string() << "'\n";
    }
    // Owner execute permission lets the PATH lookup run the script.
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);
    // The target holds command substitution, $IFS, backticks and a semicolon. If any shell parsed
    // it, the marker file would be created.
    const std::string target = "https://x.org/?q=$(touch${IFS}" + marker.string() + ")&a=`id`;b=1";
    const bool opened = open_link(target);
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(opened);
    // The opener may finish after open_link returns, so the test polls up to 500 times 10 ms for
    // the log.
    for (int i = 0; i < 500 && !fs::exists(log); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(log);
    std::stringstream got;
    got << in.rdbuf();
    // Exactly one line equal to the target means it arrived as one unchanged argument.
    EXPECT_EQ(got.str(), target + "\n");
    EXPECT_FALSE(fs::exists(marker));
    fs::remove_all(dir);
}

TEST(SizedLabel, WrapsAndDrawsLinksInTheLinkColour) {
    testing::UiHarness h;
    ImVec2 min, max;
    h.frame([&] {
        ImGui::PushTextWrapPos(200);
        sized_label(h.ui,
                    "Read the [licence text](https://example.org/licence) before you install the program.",
                    rgb(0x808080), 13);
        ImGui::PopTextWrapPos();
        min = ImGui::GetItemRectMin();
        max = ImGui::GetItemRectMax();
    });
    EXPECT_LE(max.x, 200.5f);
    EXPECT_GT(max.y - min.y, 2 * 13.0f); // more than one line
    // The link text is drawn in the style's hyperlink colour, and the rest in the grey that was
    // passed in.
    EXPECT_GT(h.vertices_of(to_imgui(h.ui.style().hyperlink)).count, 0);
    EXPECT_GT(h.vertices_of(to_imgui(rgb(0x808080))).count, 0);
}

} // namespace
} // namespace tarvek::ui
