// The update manifest reader on arbitrary bytes (what a signed but malformed manifest could hold).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/checker.h"

using namespace tarvek::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto manifest = decode_manifest(bytes);
    if (!manifest) {
        (void)manifest.error().text();
        return 0;
    }
    UpdateConfig config = UPDATE_CONFIG;
    (void)select_package(*manifest, config);
    return 0;
}
