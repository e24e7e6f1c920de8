/*
 * Unit tests for the viewer export helpers. Gzip output is checked by inflating it back, and
 * base64 and HTML escaping are checked against fixed pairs. Blob chunking is judged by the page
 * text, the written count and the progress calls it leaves. The viewer build lookup is tried
 * through scratch folders and an environment variable, and the last test runs only in a program
 * without a built-in web viewer module.
 */
#include "engine/viewer_export.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/viewer_builtin.h"

#include "support/test_support.h"

namespace tarvek::engine {
namespace {

// Inflates a whole gzip stream into a 4 MiB buffer (1 << 22), which is larger than the
// 2,500,000-byte sample, then trims the string by the room inflate left unused.
std::string gunzip(const std::string& gz) {
    z_stream z{};
    // Adding 16 to MAX_WBITS makes zlib expect a gzip wrapper rather than a plain zlib stream.
    EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
    std::string out(1 << 22, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    z.avail_in = uInt(gz.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // With Z_FINISH in a single call, Z_STREAM_END is reached only when the buffer holds all of
    // the output.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

TEST(ViewerExport, GzipStreams) {
    auto empty = gzip_bytes("");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10));
    // The gzip trailer holds the CRC-32 and the length of the input, and both are zero for empty
    // data.
    EXPECT_EQ(empty->substr(empty->size() - 8), std::string(8, '\0'));
    EXPECT_EQ(gunzip(*empty), "");

    // The bytes i * 7 % 251 give a long sample that is not one repeated byte; the test expects
    // exactly three progress reports for it, the last at 1.0.
    std::string data(2'500'000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 % 251);
    std::vector<float> calls;
    auto gz = gzip_into(data, [&](float f) { calls.push_back(f); });
    ASSERT_TRUE(gz.ok());
    EXPECT_EQ(gunzip(*gz), data);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FLOAT_EQ(calls.back(), 1.0f);
}

TEST(ViewerExport, Base64AndHtmlEscaping) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
    for (auto [in, out] : cases)
        EXPECT_EQ(base64_encode(in), out);
    EXPECT_EQ(escape_html("<a href=\"x\">Tom & Jerry's \u00C4</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&#39;s \u00C4&lt;/a&gt;");

    // The page's form: the same, and nothing beyond ASCII left (each character one reference).
    const std::pair<std::string_view, std::string_view> ascii[] = {
        {"", ""},
        {"Tom & 'Jerry' <b>", "Tom &amp; &#39;Jerry&#39; &lt;b&gt;"},
        {"\u00C4rger \u2014 Platine\u2026", "&#196;rger &#8212; Platine&#8230;"},
        {"\u7535\u8DEF\U0001F50C\"", "&#30005;&#36335;&#128268;&quot;"},
        {"a\xff\xe2\x80"
         "b",
         "a&#65533;&#65533;b"}, // invalid UTF-8: one reference per maximal invalid part
        {"\xe2\x80", "&#65533;"},
    };
    // The input is streamed after a mismatch so the failing case is named.
    for (auto [in, out] : ascii)
        EXPECT_EQ(escape_html_ascii(in), out) << in;
}

TEST(ViewerExport, BlobChunks) {
    ExportPage page;
    std::vector<float> calls;
    auto progress = [&](float f) { calls.push_back(f); };
    // With empty data, only the script tag with its id and data-of is written, and progress is
    // never called.
    write_blob_chunks({"tarvekpp-glue", "", ""}, page, progress);
    EXPECT_EQ(
        page.text,
        R"(<script id="tarvekpp-glue" data-of="tarvekpp-glue" type="application/octet-stream" ></script>)");
    EXPECT_TRUE(calls.empty());

    // 786,432 bytes encode to exactly 1,048,576 base64 characters (786,432 / 3 * 4), so with that
    // as expected_total the single chunk reports 1.0 and the page calls tarvekpp_got with the full
    // count.
    const std::string one(786'432, 'a');
    page = ExportPage{};
    page.expected_total = 1'048'576;
    write_blob_chunks({"p", "data-name=\"x\"", one}, page, progress);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FLOAT_EQ(calls[0], 1.0f);
    EXPECT_NE(page.text.find("</script><script>tarvekpp_got(1048576)</script>"), std::string::npos);

    // One byte more spills into a second chunk holding just 'a', encoded as YQ==, so the total is
    // 1,048,576 + 4 = 1,048,580 and progress is called twice.
    const std::string two(786'433, 'a');
    page = ExportPage{};
    calls.clear();
    page.expected_total = 1'048'580;
    write_blob_chunks({"p", "", two}, page, progress);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_NE(page.text.find(R"(<script data-of="p" type="application/octet-stream">YQ==</script>)"),
              std::string::npos);
    EXPECT_EQ(page.written, 1'048'580u);
    EXPECT_FLOAT_EQ(calls[1], 1.0f);
}

TEST(ViewerExport, ViewerBuildFolders) {
    test::ScratchDir only_module;
    only_module.write("tarvekpp-web_bg.wasm", "wasm");
    // A folder holding only the wasm module is rejected, because the glue script is needed too.
    EXPECT_FALSE(scan_viewer_dir(only_module.path().string()));

    test::ScratchDir full;
    // Names with an extra part before _bg.wasm and .js are still accepted.
    full.write("tarvekpp-web-x_bg.wasm", "wasm");
    full.write("tarvekpp-web-x.js", "export default 1;");
    auto found = scan_viewer_dir(full.path().string());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->glue, "export default 1;");
    EXPECT_EQ(found->wasm, "wasm");
    EXPECT_FALSE(scan_viewer_dir((full.path() / "missing").string()));

    ::setenv("TARVEKPP_VIEWER", full.path().c_str(), 1);
    // TARVEKPP_VIEWER points the lookup at the scratch folder, and it is removed right after so
    // later tests see no override.
    auto build = find_viewer_build();
    ::unsetenv("TARVEKPP_VIEWER");
    ASSERT_TRUE(build.ok());
    EXPECT_EQ(build->wasm, "wasm");
}

TEST(ViewerExport, AProgramWithoutTheWebViewerSaysSo) {
    // Only a program built without the web viewer module reaches the failure below, so any other
    // build skips.
    if (!builtin_viewer_wasm().empty()) GTEST_SKIP() << "this build carries the web viewer (tests/web)";
    ::unsetenv("TARVEKPP_VIEWER");
    auto build = find_viewer_build();
    ASSERT_FALSE(build.ok());
    EXPECT_EQ(build.error(), "the viewer build in this program is damaged: unexpected end of file");
}

} // namespace
} // namespace tarvek::engine
