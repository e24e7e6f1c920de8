// The strict review reader on arbitrary text: it must refuse with a message or read a review that
// writes and reads back to the same review.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "review/review_json.h"

using namespace tarvek::review;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto review = review_from_json_text(text);
    if (!review) {
        (void)review.error().text();
        return 0;
    }
    auto again = review_from_json_text(review_to_json_text(*review));
    if (!again || !(*again == *review)) std::abort();
    return 0;
}
