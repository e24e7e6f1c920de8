// Layer features files parsed while a .tgz is unpacked: the layer reader takes such a parse only when
// it was made from the very bytes, name and units it would use itself, and the layers it reads are
// those it reads from the same files unpacked beforehand, findings and their order included.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "base/worker_pool.h"
#include "odb/container/archive_fixtures.h"
#include "odb/container/zip.h"
#include "odb/read/design.h"
#include "odb/read/early_features.h"
#include "support/design_builder.h"

namespace tarvek::odb {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Pads without a UNITS line (so the design's units decide how they read), with a bad polarity among
// them for a finding.
std::string features_text(int seed) {
    std::string t = "$0 r10\n@0 .smd\n#\n";
    for (int i = 0; i < 2'000; ++i)
        t += "P " + std::to_string(i % 997 + seed) + ".25 " + std::to_string(i / 997) + ".5 0 P 0 0;0\n";
    t += "P 1 2 0 X 0 0\n";
    return t;
}

Files design_files() {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", features_text(1));
    b.file("steps/pcb/layers/bottom/features", features_text(2));
    Files files(b.files().begin(), b.files().end());
    // A file that is not read, last, so that the archive is large enough to be unpacked on one core
    // and parsed on the others; random, so that it packs too little for the trailer's size to look
    // forged.
    std::string blob(std::size_t(1) << 20, '\0');
    std::uint32_t x = 12345;
    for (char& c : blob) {
        x = x * 1'664'525u + 1'013'904'223u;
        c = static_cast<char>(x >> 24);
    }
    files.emplace_back("user/blob", std::move(blob));
    return files;
}

std::string tar_of(const Files& files, const std::string& root = "") {
    std::string tar;
    for (const auto& [path, text] : files)
        tar += test::tar_file(root + path, text);
    return tar + test::tar_end();
}

// The gzip trailer's size field replaced (it is the size modulo 2^32 of the last member only).
std::string with_trailer_size(std::string gz, std::uint32_t size) {
    for (int i = 0; i < 4; ++i)
        gz[gz.size() - 4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return gz;
}

std::string gzip(std::string_view data) {
    return test::gzip_bytes(data, 1);
}

OdbDesign open_bytes(std::string bytes) {
    auto container = open_archive_reading_ahead(std::move(bytes), "job.tgz", {});
    EXPECT_TRUE(container) << (container ? "" : container.error().text());
    if (!container) return OdbDesign{};
    auto design = OdbDesign::open(std::move(container).value(), {});
    EXPECT_TRUE(design);
    return design ? std::move(design).value() : OdbDesign{};
}

void expect_same_layer(const OdbLayer& got, const OdbLayer& want) {
    EXPECT_EQ(got.findings, want.findings);
    ASSERT_EQ(got.features.has_value(), want.features.has_value());
    if (!got.features) return;
    const FeatureFile& a = *got.features;
    const FeatureFile& b = *want.features;
    EXPECT_EQ(a.units, b.units);
    EXPECT_EQ(a.chars, b.chars);
    EXPECT_EQ(a.attrs.size(), b.attrs.size());
    EXPECT_EQ(a.symbols.size(), b.symbols.size());
    ASSERT_EQ(a.features.size(), b.features.size());
    EXPECT_EQ(std::memcmp(a.features.data(), b.features.data(), a.features.size() * sizeof(Feature)), 0);
}

TEST(EarlyFeatures, LayersReadAsFromTheUnpackedArchive) {
    const Files files = design_files();
    Files info_last = files;
    std::stable_partition(info_last.begin(), info_last.end(),
                          [](const auto& f) { return f.first != "misc/info"; });
    Files latin1 = files;
    for (auto& [path, text] : latin1)
        if (path == "steps/pcb/layers/top/features") text.insert(text.find(".smd") + 4, "\xE9");
    const std::string gz = gzip(tar_of(files));
    const std::string tar = tar_of(files);
    // The file after the layers made long to unpack, of two letters: it packs well enough that the
    // buffer is sized from its member's trailer, too small for both members.
    Files slow = files;
    std::string letters(std::size_t(6) << 20, 'a');
    std::uint32_t x = 777;
    for (char& c : letters) {
        x = x * 1'664'525u + 1'013'904'223u;
        c = static_cast<char>('a' + (x >> 31));
    }
    slow.back().second = std::move(letters);
    const std::string slow_tar = tar_of(slow);
    const std::size_t layers_end =
        tar_of(Files(slow.begin(), slow.end() - 1)).size() - test::tar_end().size();

    struct Case {
        const char* what;
        std::string archive;
        std::string plain; // the same files as a plain tar, read without early parses
        int taken;         // layers whose early parse the reader takes (on several cores)
        int handed_back;   // files parsed early whose pages were handed back (on several cores)
    } cases[] = {
        {"misc/info first", gz, tar, 2, 2},
        {"inside a folder", gzip(tar_of(files, "job/")), tar_of(files, "job/"), 2, 2},
        // Parsed in inches before misc/info said millimetres: the parses are dropped and the files
        // kept where they lie, for the reader to parse.
        {"misc/info last", gzip(tar_of(info_last)), tar_of(info_last), 0, 0},
        // The reader converts the text from Latin-1: not the bytes that were parsed, so they are kept.
        {"Latin-1 text", gzip(tar_of(latin1)), tar_of(latin1), 1, 1},
        // The buffer sized from the last member's trailer is too small and moves: the parses go.
        {"two gzip members", gzip(tar.substr(0, 100'000)) + gzip(tar.substr(100'000)), tar, 0, 0},
        // The layers in a first member, parsed (and their pages handed back) while a long second one
        // is unpacked, until the buffer moves: what was handed back is read into place again.
        {"layers in a first member", gzip(slow_tar.substr(0, layers_end)) + gzip(slow_tar.substr(layers_end)),
         slow_tar, 0, 0},
    };
    const auto held = [](const OdbDesign& d) {
        return d.early_features ? d.early_features->held() : std::size_t(0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OdbDesign early = open_bytes(c.archive);
        const OdbDesign plain = open_bytes(c.plain);
        EXPECT_EQ(early.findings, plain.findings);
        ASSERT_EQ(held(plain), 0u);
        // Every file reads as it does from the plain tar, those handed back too.
        int handed_back = 0;
        ASSERT_EQ(early.container.index().size(), plain.container.index().size());
        for (const auto& [key, entry] : plain.container.index()) {
            SCOPED_TRACE(key);
            const ContainerEntry* e = early.container.lookup(key);
            ASSERT_NE(e, nullptr);
            handed_back += std::holds_alternative<PackedSlice>(e->source);
            EXPECT_EQ(early.container.entry_exists(key), plain.container.entry_exists(key));
            EXPECT_EQ(early.container.read_entry(key).value(), plain.container.read_entry(key).value());
            Diagnostics a, b;
            EXPECT_EQ(early.container.read_text_shared(key, a).value().text,
                      plain.container.read_text_shared(key, b).value().text);
            EXPECT_EQ(a, b);
        }
        const std::size_t before = held(early);
        for (const char* layer : {"top", "bottom"}) {
            auto want = plain.read_layer("pcb", layer);
            ASSERT_TRUE(want);
            // A parse is handed out once: the second reading parses for itself, with the same result.
            for (int reading = 0; reading < 2; ++reading) {
                auto got = early.read_layer("pcb", layer);
                ASSERT_TRUE(got);
                expect_same_layer(*got, *want);
            }
        }
        if (default_worker_count() >= 2) {
            EXPECT_EQ(before - held(early), std::size_t(c.taken));
            EXPECT_EQ(handed_back, c.handed_back);
        }
    }
}

// A damaged or too large stream fails as it does when unpacked alone, whatever was parsed meanwhile.
TEST(EarlyFeatures, UnpackingErrorsAreThoseOfTheStreamAlone) {
    const std::string tar = tar_of(design_files());
    const std::string gz = gzip(tar);
    std::string flipped = gz;
    flipped[gz.size() - 12] = static_cast<char>(flipped[gz.size() - 12] ^ 0x55);
    ContainerLimits small;
    small.max_total_size = tar.size() - 50'000;
    const struct {
        const char* what;
        std::string archive;
        ContainerLimits limits;
    } cases[] = {
        {"cut in half", gz.substr(0, gz.size() / 2), {}},
        {"trailer size wrong", with_trailer_size(gz, std::uint32_t(tar.size() - 1'000)), {}},
        {"a byte spoiled near the end", flipped, {}},
        // A trailer over the limit refuses the archive before the stream: one that says less is unpacked.
        {"larger than the limit", with_trailer_size(gz, 1000), small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto alone =
            gunzip(c.archive, c.limits.max_total_size, "job.tgz", "job.tgz: decompressed archive size");
        ASSERT_FALSE(alone);
        auto opened = open_archive_reading_ahead(c.archive, "job.tgz", c.limits);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().text(), alone.error().text());
    }
}

} // namespace
} // namespace tarvek::odb
