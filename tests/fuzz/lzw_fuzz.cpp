// Unix compress decoding on arbitrary bytes; the output never passes its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "odb/container/lzw.h"

using namespace tarvek::odb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint64_t kLimit = 1 << 20;
    auto out = decode_lzw(std::string_view(reinterpret_cast<const char*>(data), size), kLimit, "fuzz.Z");
    if (out && out->size() > kLimit) std::abort();
    if (!out) (void)out.error().text();
    return 0;
}
