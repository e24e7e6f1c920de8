/*
 * Checks that a control group's limit text reads as bytes, with "max", empty text or a number past
 * 64 bits all giving 0, and that a memory budget is usable memory divided by a count, held between
 * a floor and a ceiling.
 */
#include "base/memory.h"

#include <gtest/gtest.h>

namespace tarvek {
namespace {

TEST(Memory, ControlGroupLimitText) {
    EXPECT_EQ(parse_cgroup_limit("max\n"), 0u);
    EXPECT_EQ(parse_cgroup_limit("6442450944\n"), 6442450944u);
    EXPECT_EQ(parse_cgroup_limit(""), 0u);
    EXPECT_EQ(parse_cgroup_limit("99999999999999999999999"), 0u); // past 64 bits: no limit read
}

TEST(Memory, BudgetsAreSharesWithinTheirBounds) {
    const std::uint64_t usable = usable_memory();
    EXPECT_GE(usable, std::uint64_t(256) << 20);
    // With no floor and no ceiling the budget is exactly a quarter of usable memory.
    EXPECT_EQ(memory_budget(4, 0, UINT64_MAX), usable / 4);
    // A floor of all usable memory lifts the quarter back up to the whole.
    EXPECT_EQ(memory_budget(4, usable, UINT64_MAX), usable);
    EXPECT_EQ(memory_budget(1, 0, 1000), 1000u);
    EXPECT_EQ(memory_budget(0, 0, UINT64_MAX), usable); // a divisor of 0 counts as 1
}

} // namespace
} // namespace tarvek
