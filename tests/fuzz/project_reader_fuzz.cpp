// The project reader on arbitrary bytes: it must refuse or read without crashing, and a manifest it
// reads must be written and read back to the same manifest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "review/project.h"

using namespace tarvek::review;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)project_part_sizes(bytes);
    auto contents = read_project(std::move(bytes), tarvek::ready_progress());
    if (!contents) {
        (void)contents.error().text();
        return 0;
    }
    auto again = manifest_from_json_text(manifest_to_json_text(contents->manifest));
    if (!again || !(*again == contents->manifest)) std::abort();
    return 0;
}
