#pragma once
// Decoder of the Unix compress (.Z) format: LZW codes of 9 up to 16 bits, packed least significant
// bit first, with an optional block mode in which code 256 clears the dictionary.

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "odb/container/container.h"

namespace tarvek::odb {

// Unpacks `data`; never produces more than `limit` bytes (TooLarge "{path}: decompressed size").
// Every fault of the data is a Damaged error of kind "UNIX compress (.Z)"; nothing partial is returned.
// Once `stop` is asked for, it ends within a few thousand codes with the Cancelled error.
Result<Bytes, OdbError> decode_lzw(std::string_view data, std::uint64_t limit, std::string_view path,
                                   const StopToken& stop = {});

// Appends `bytes` when the result stays within `limit`; otherwise TooLarge "{path}: decompressed size".
Result<void, OdbError> append_limited(Bytes& out, std::string_view bytes, std::uint64_t limit,
                                      std::string_view path);

} // namespace tarvek::odb
