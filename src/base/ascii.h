#pragma once
// Whole files checked for plain ASCII before they are taken as text.

#include <string_view>

namespace tarvek {

// True when every byte is below 0x80. Runs over every file a design is read from, so it looks at
// blocks of bytes at a time.
bool is_ascii(std::string_view bytes);

} // namespace tarvek
