#pragma once
// Pieces of the interactive-viewer export: where the viewer's web build comes from, gzip and base64 of
// the packed project, HTML escaping of outside texts, and the blob writer that puts bytes into the page
// as script elements of base64 text with a progress call after each one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarvek::engine {

struct ViewerBuild {
    std::string glue; // the viewer's script module (UTF-8)
    std::string wasm; // its WebAssembly module
};

// The build in the folder named by TARVEKPP_VIEWER when it holds one, else the one built into the
// program; "the viewer build in this program is damaged: {}".
Result<ViewerBuild, std::string> find_viewer_build();
// A folder's build: the last "tarvekpp-web*_bg.wasm" the listing gives and its ".js" script.
std::optional<ViewerBuild> scan_viewer_dir(const std::string& folder);

// gzip (level 9, no name, time 0, OS 255) fed in 1 MiB slices, `progress` called with the fraction
// after each.
Result<std::string, std::string> gzip_into(std::string_view bytes,
                                           const std::function<void(float)>& progress);
Result<std::string, std::string> gzip_bytes(std::string_view bytes);

std::string base64_encode(std::string_view bytes);
// `"` `&` `'` `<` `>` replaced by their character references; everything else copied.
std::string escape_html(std::string_view text);
// As escape_html, and every character beyond ASCII written as a decimal reference ("&#8212;"; invalid
// UTF-8 as "&#65533;"), for the page, which stays all ASCII: a browser keeps an all-ASCII page as
// 8-bit text, which it decodes and parses in about half the time of the 16-bit text one other
// character makes of the whole page.
std::string escape_html_ascii(std::string_view text);

// The page being written, shared by all blobs of one export.
struct ExportPage {
    std::string text;                 // the page so far
    std::uint64_t written = 0;        // base64 characters written into it, over all blobs
    std::uint64_t expected_total = 0; // base64 characters of all blobs, set before the first
};

struct Blob {
    std::string_view id; // "tarvekpp-project", "tarvekpp-wasm", ...
    // Extra attributes of the first element, put in as they are: the caller escapes every value in
    // them with escape_html (names come from outside).
    std::string_view attributes;
    std::string_view data;
};

// Appends the blob as script elements of 786,432 bytes each (1 MiB of base64 text), each followed by
// a tarvekpp_got(count) call and a progress report of 0.95 + 0.05 x count / total.
void write_blob_chunks(const Blob& blob, ExportPage& page, const std::function<void(float)>& progress);

} // namespace tarvek::engine
