#pragma once
// Aperture wheels: wheels/<name>/dcodes maps D-code numbers to symbols, one DCODE line each.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "odb/diagnostic.h"

namespace tarvek::odb {

struct Dcode {
    std::uint32_t number = 0; // the number written right after DCODE
    std::string symbol;       // the second word, as written
    double size = 0;          // the third word; 0 when absent or not a number
    bool mirror = false;      // a fourth word is there and is not no_mirror
    std::uint32_t line = 0;   // 1-based

    bool operator==(const Dcode&) const = default;
};

// Reads one dcodes file; unreadable lines give `dcodes.syntax` and are skipped. Sizes are kept as
// written (no units).
std::vector<Dcode> read_dcodes(std::string_view text, std::string_view file, Diagnostics& findings);

} // namespace tarvek::odb
