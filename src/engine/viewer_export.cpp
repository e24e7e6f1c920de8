/*
 * Supplies the viewer's web build and the encoding helpers that write it into an exported HTML
 * page. find_viewer_build prefers a build in the folder named by TARVEKPP_VIEWER and otherwise
 * gunzips the copies carried in the program. gzip_into compresses with raw deflate and writes the
 * gzip framing itself. write_blob_chunks base64-encodes blobs into script elements, counting
 * characters in the shared page.written.
 */
#include "engine/viewer_export.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fmt/format.h>
#include <zlib.h>

#include "base/file.h"
#include "base/text.h"
#include "engine/viewer_builtin.h"

namespace tarvek::engine {

namespace {

// Inflates a gzip stream in 32 KiB pieces; 16 + MAX_WBITS asks zlib for the gzip wrapper. An empty
// input, which a build without the viewer gives, ends with Z_BUF_ERROR and so reports an
// unexpected end of file.
Result<std::string, std::string> gunzip_builtin(std::string_view packed) {
    z_stream z{};
    if (::inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return err(std::string("out of memory"));
    std::string out;
    char buf[32768];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = uInt(packed.size());
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = ::inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        if (rc == Z_STREAM_END) break;
        // When all input is used but the output buffer still has room, the stream stopped before
        // its end.
        if (rc != Z_OK || (z.avail_in == 0 && z.avail_out != 0)) {
            const std::string m = rc == Z_OK || rc == Z_BUF_ERROR
                                      ? "unexpected end of file"
                                      : (z.msg ? z.msg : "corrupt deflate stream");
            ::inflateEnd(&z);
            return err(m);
        }
    }
    ::inflateEnd(&z);
    return out;
}

} // namespace

// Looks for a file named tarvekpp-web…_bg.wasm; when several match, the last one readdir lists
// wins, in no set order. Its script is the same name with _bg.wasm turned into .js, e.g.
// tarvekpp-web.js. A missing or unreadable file, or glue that is not UTF-8, gives nullopt.
std::optional<ViewerBuild> scan_viewer_dir(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> candidate;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = utf8_lossy(e->d_name);
        constexpr std::string_view kPrefix = "tarvekpp-web", kSuffix = "_bg.wasm";
        if (name.size() >= kPrefix.size() + kSuffix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0 &&
            name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
            candidate = name;
    }
    ::closedir(dir);
    if (!candidate) return std::nullopt;
    std::string script = *candidate;
    for (std::size_t at = script.find("_bg.wasm"); at != std::string::npos;
         at = script.find("_bg.wasm", at + 3))
        script.replace(at, 8, ".js");
    auto glue = read_file(folder + "/" + script);
    if (!glue || !is_valid_utf8(*glue)) return std::nullopt;
    auto wasm = read_file(folder + "/" + *candidate);
    if (!wasm) return std::nullopt;
    return ViewerBuild{std::move(*glue), std::move(*wasm)};
}

Result<ViewerBuild, std::string> find_viewer_build() {
    // A folder without a usable build falls through to the built-in copy, with no error of its
    // own.
    if (const char* dir = std::getenv("TARVEKPP_VIEWER"); dir && is_valid_utf8(dir))
        if (auto found = scan_viewer_dir(dir)) return std::move(*found);
    auto damaged = [](const std::string& why) {
        return err(fmt::format("the viewer build in this program is damaged: {}", why));
    };
    auto glue = gunzip_builtin(builtin_viewer_glue());
    if (!glue) return damaged(glue.error());
    if (!is_valid_utf8(*glue)) return damaged("stream did not contain valid UTF-8");
    auto wasm = gunzip_builtin(builtin_viewer_wasm());
    if (!wasm) return damaged(wasm.error());
    return ViewerBuild{std::move(glue).value(), std::move(wasm).value()};
}

Result<std::string, std::string> gzip_into(std::string_view bytes,
                                           const std::function<void(float)>& progress) {
    std::string out;
    if (bytes.size() >= 3) out.reserve(bytes.size() / 3);
    // A fixed gzip header; the deflate stream after it is raw (negative window bits), so the
    // CRC-32 and length trailer are appended by hand below.
    out += std::string_view("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10);
    z_stream z{};
    if (::deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return err(std::string("could not start the compressor"));
    char buf[32768];
    // Input goes in 1 MiB slices, so each fits uInt, and progress and the CRC advance per slice.
    constexpr std::size_t kSlice = 1'048'576;
    auto feed = [&](std::string_view in, int flush) -> bool {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        for (;;) {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            const int rc = ::deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
            if (rc == Z_STREAM_END) return true;
            if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
            // With Z_NO_FLUSH a slice is done once all input is taken and deflate left output
            // room; Z_FINISH loops until Z_STREAM_END.
            if (flush == Z_NO_FLUSH && z.avail_in == 0 && z.avail_out != 0) return true;
        }
    };
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (std::size_t pos = 0; pos < bytes.size(); pos += kSlice) {
        const std::string_view slice = bytes.substr(pos, kSlice);
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(slice.data()), uInt(slice.size()));
        if (!feed(slice, Z_NO_FLUSH)) {
            const std::string m = z.msg ? z.msg : "stream error";
            ::deflateEnd(&z);
            return err(m);
        }
        progress(float(double(pos + slice.size()) / double(std::max<std::size_t>(bytes.size(), 1))));
    }
    const bool ok = feed({}, Z_FINISH);
    const std::string m = z.msg ? z.msg : "stream error";
    ::deflateEnd(&z);
    if (!ok) return err(m);
    for (int i = 0; i < 4; ++i)
        out += char((crc >> (8 * i)) & 0xFF);
    // The trailer's length is the input size modulo 2^32, as gzip stores it.
    const auto size = std::uint32_t(bytes.size());
    for (int i = 0; i < 4; ++i)
        out += char((size >> (8 * i)) & 0xFF);
    return out;
}

Result<std::string, std::string> gzip_bytes(std::string_view bytes) {
    return gzip_into(bytes, [](float) {});
}

// Standard base64 with '=' padding: "a" gives YQ==, "ab" gives YWI=.
std::string base64_encode(std::string_view in) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto byte = [&](std::size_t k) { return std::uint32_t(static_cast<unsigned char>(in[k])); };
    for (; i + 3 <= in.size(); i += 3) {
        const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (const std::size_t rest = in.size() - i; rest > 0) {
        const std::uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Escapes the five characters that matter in HTML text and quoted attributes; other bytes pass
// unchanged.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// ASCII runs go through escape_html; each non-ASCII character becomes a decimal reference, so é is
// written &#233; and the page stays ASCII.
std::string escape_html_ascii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80)
            ++end;
        out += escape_html(text.substr(i, end - i));
        if (end == text.size()) break;
        const Utf8Char c = utf8_char_at(text, end);
        out += fmt::format("&#{};", std::uint32_t(c.cp));
        i = end + c.size;
    }
    return out;
}

void write_blob_chunks(const Blob& blob, ExportPage& page, const std::function<void(float)>& progress) {
    // An empty blob still gets one script element carrying its id and attributes, so the page can
    // find it.
    if (blob.data.empty()) {
        page.text +=
            fmt::format(R"(<script id="{}" data-of="{}" type="application/octet-stream" {}></script>)",
                        escape_html(blob.id), escape_html(blob.id), blob.attributes);
        return;
    }
    // 786,432 is a multiple of 3, so every chunk but the last encodes without padding, and the
    // chunks' base64 joined is the whole blob's; a full chunk is 1,048,576 characters. Only the
    // first chunk carries the id and attributes.
    constexpr std::size_t kChunk = 786'432;
    for (std::size_t pos = 0; pos < blob.data.size(); pos += kChunk) {
        if (pos == 0)
            page.text += fmt::format(R"(<script id="{}" data-of="{}" type="application/octet-stream" {}>)",
                                     escape_html(blob.id), escape_html(blob.id), blob.attributes);
        else
            page.text +=
                fmt::format(R"(<script data-of="{}" type="application/octet-stream">)", escape_html(blob.id));
        const std::string encoded = base64_encode(blob.data.substr(pos, kChunk));
        page.text += encoded;
        page.written += encoded.size();
        // page.written keeps counting base64 characters across calls with the same page, and
        // tarvekpp_got receives that running total.
        page.text += fmt::format("</script><script>tarvekpp_got({})</script>", page.written);
        const float share = 1.0f - 0.95f;
        // Progress runs from 0.95 to 1 as written nears expected_total; e.g. 500 of 1,000 gives
        // 0.975.
        progress(0.95f +
                 share * float(page.written) / float(std::max<std::uint64_t>(page.expected_total, 1)));
    }
}

} // namespace tarvek::engine
