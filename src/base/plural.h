#pragma once
// Counts shown with their noun.

#include <cstdint>
#include <string_view>

namespace tarvek {

// The noun that goes with a count: `one` for exactly 1, `many` for every other count ("1 error",
// "0 errors", "3 errors").
constexpr std::string_view count_noun(std::uint64_t n, std::string_view one, std::string_view many) {
    return n == 1 ? one : many;
}

} // namespace tarvek
