// Handing back pages of a buffer that will not be read again: whole pages inside the range read as
// zeros afterwards, and no byte outside it changes.

#include "base/pages.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tarvek {
namespace {

// Bytes in [from, to) that differ from the fill, and that are zero.
struct Seen {
    std::size_t changed = 0, zero = 0;
};
Seen look(const std::string& buffer, std::size_t from, std::size_t to) {
    Seen seen;
    for (std::size_t i = from; i < to; ++i) {
        seen.changed += buffer[i] != 'x';
        seen.zero += buffer[i] == '\0';
    }
    return seen;
}

TEST(Pages, OnlyWholePagesInsideTheRangeGoBack) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::string buffer(64 * page, 'x');
    const std::size_t begin = 3 * page + 100, size = 10 * page;
    release_pages(buffer.data() + begin, size);
    EXPECT_EQ(look(buffer, 0, begin).changed, 0u);
    EXPECT_EQ(look(buffer, begin + size, buffer.size()).changed, 0u);
    // The page cut by the range's start and the one cut by its end stay.
    const Seen inside = look(buffer, begin, begin + size);
    EXPECT_EQ(inside.changed, inside.zero);
    EXPECT_GE(inside.zero, 8 * page);
    EXPECT_LE(inside.zero, 10 * page);
    // Less than a page hands back nothing.
    release_pages(buffer.data() + 40 * page + 1, page);
    EXPECT_EQ(look(buffer, 40 * page, 42 * page).changed, 0u);
}

TEST(Pages, TheFrontGoesBackInStepsAndNeverPastWhatWasRead) {
    std::string buffer(std::size_t(5) << 20, 'x');
    ReleasedFront front;
    struct Step {
        std::size_t read;
        bool more_back; // more of the front went back than before
    };
    const Step steps[] = {
        {std::size_t(1) << 19, false},           // half a megabyte: too little to be worth it
        {(std::size_t(3) << 20) + 12'345, true}, // past a step
        {(std::size_t(3) << 20) + 99'999, false},
        {buffer.size(), true},
        {buffer.size(), false},
    };
    std::size_t back = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.read);
        front.advance(buffer.data(), step.read);
        EXPECT_EQ(look(buffer, step.read, buffer.size()).changed, 0u);
        const Seen before = look(buffer, 0, step.read);
        EXPECT_EQ(before.changed, before.zero);
        EXPECT_EQ(before.zero > back, step.more_back);
        back = before.zero;
    }
    EXPECT_GE(back, buffer.size() - (std::size_t(1) << 20));
}

// The program started again with the allocator's settings hands the environment it was given on to the
// programs it starts; a setting of the user's own is never overridden. (These cases never start anything.)
TEST(Pages, TheAllocatorSettingIsNotPassedOnToOtherPrograms) {
    const char* ours = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216:glibc.malloc.arena_max=4";
    struct Case {
        std::string given;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {std::string(ours), std::nullopt},                             // started again, nothing before
        {std::string(ours) + ":glibc.rtld.nns=2", "glibc.rtld.nns=2"}, // the user's own value comes back
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},          // the user's choice stays
    };
    char arg0[] = "tarvek";
    char* argv[] = {arg0, nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ::setenv("GLIBC_TUNABLES", c.given.c_str(), 1);
        restart_with_huge_page_heap(argv);
        const char* now = std::getenv("GLIBC_TUNABLES");
        EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.after);
    }
    ::unsetenv("GLIBC_TUNABLES");
}

} // namespace
} // namespace tarvek
