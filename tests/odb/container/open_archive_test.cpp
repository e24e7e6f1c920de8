#include "odb/container/container.h"

#include "odb/container/machine_limits.h"
#include "odb/container/zip.h"

#include <gtest/gtest.h>

#include "odb/container/archive_fixtures.h"

namespace tarvek::odb {
namespace {

using Names = std::vector<std::string>;

// Every byte as a literal code: a valid Unix compress stream of any data, without a compressor.
std::string lzw_literals(std::string_view data) {
    std::vector<unsigned> codes;
    for (char c : data)
        codes.push_back(static_cast<unsigned char>(c));
    return test::pack_lzw(codes);
}

std::string design_tar() {
    return test::tar_file("job/", "", '5') + test::tar_file("job/matrix/matrix", "STEP {\nNAME=PCB\n}\n") +
           test::tar_file("job/misc/info", "UNITS=MM\n") + test::tar_end();
}

Names finding_lines(const Container& c) {
    Names out;
    for (const auto& d : c.findings())
        out.push_back(std::string(d.id) + " " + d.file + "|" + d.message);
    return out;
}

TEST(OpenArchive, KindsByContent) {
    const std::string tar = design_tar();
    const std::string gz = test::gzip_bytes(tar);
    struct Case {
        const char* what;
        std::string bytes;
        ContainerSource source;
    };
    const Case cases[] = {
        {"tar", tar, ContainerSource::Tar},
        {"tgz", gz, ContainerSource::GzipTar},
        {"tar.Z", lzw_literals(tar), ContainerSource::CompressTar},
        {"gzip twice", test::gzip_bytes(gz), ContainerSource::GzipTar},
        {"gzip in compress", lzw_literals(gz), ContainerSource::GzipTar},
        {"compress in gzip", test::gzip_bytes(lzw_literals(tar)), ContainerSource::CompressTar},
        {"compress twice", lzw_literals(lzw_literals(tar)), ContainerSource::CompressTar},
        {"multi-member gzip", test::gzip_bytes(tar.substr(0, 700)) + test::gzip_bytes(tar.substr(700)),
         ContainerSource::GzipTar},
    };
    for (const Case& c : cases) {
        // The name's extension plays no part.
        auto r = Container::open_archive(c.bytes, "design.zip", {});
        ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().text();
        EXPECT_EQ(r->source(), c.source) << c.what;
        EXPECT_EQ(r->root(), "job") << c.what;
        EXPECT_EQ(r->index().size(), 2u) << c.what;
        EXPECT_TRUE(r->findings().empty()) << c.what;
        auto text = r->read_entry("MATRIX/matrix");
        ASSERT_TRUE(text.ok()) << c.what;
        EXPECT_EQ(*text, "STEP {\nNAME=PCB\n}\n");
    }
}

// An open the user gave up: unpacking ends with the Cancelled error, and so does every read of an entry
// of an archive already listed.
TEST(OpenArchive, AStopEndsUnpackingAndEveryRead) {
    StopSource source;
    source.request_stop();
    ContainerLimits limits;
    limits.stop = source.token();
    const std::string tar = design_tar();
    const std::string zip =
        test::make_zip({{.name = "job/matrix/matrix", .data = "STEP {\nNAME=PCB\n}\n", .method = 8},
                        {.name = "job/misc/info", .data = "UNITS=MM\n", .method = 8}});
    struct Case {
        const char* what;
        std::string bytes;
        bool unpacked; // refused while unpacking, else listed and refused at the read
    };
    const Case cases[] = {
        {"tgz", test::gzip_bytes(tar), true},
        {"tar.Z", lzw_literals(tar), true},
        {"tar", tar, false},
        {"zip", zip, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Container::open_archive(c.bytes, "board", limits);
        if (c.unpacked) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().kind, OdbError::Kind::Cancelled);
            EXPECT_EQ(r.error().text(), "board: the open was cancelled");
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error().text();
        Diagnostics findings;
        for (auto read : {r->read_entry("matrix/matrix").ok(), r->read_text("misc/info", findings).ok(),
                          r->read_text_shared("misc/info", findings).ok()})
            EXPECT_FALSE(read);
        EXPECT_EQ(r->read_entry("matrix/matrix").error().text(), "matrix/matrix: the open was cancelled");
    }

    // Asked for while a large stream unpacks: it ends within the next megabyte, not at the stream's end.
    struct StopAfterFirst final : InflateWatcher {
        StopSource* source;
        std::uint64_t seen = 0;
        void grew(std::string_view unpacked, std::uint64_t) override {
            seen = unpacked.size();
            source->request_stop();
        }
        void moving() override {}
    };
    StopSource later;
    StopAfterFirst watcher;
    watcher.source = &later;
    const std::string big = test::gzip_bytes(std::string(std::size_t(64) << 20, '\0'), 1);
    auto unpacked =
        gunzip(big, std::uint64_t(1) << 30, "big.tgz", "big.tgz: size", &watcher, nullptr, later.token());
    ASSERT_FALSE(unpacked.ok());
    EXPECT_EQ(unpacked.error().kind, OdbError::Kind::Cancelled);
    EXPECT_LE(watcher.seen, std::uint64_t(2) << 20);
    // Without a stop the same stream unpacks whole.
    EXPECT_EQ(gunzip(big, std::uint64_t(1) << 30, "big.tgz", "big.tgz: size")->size(), std::size_t(64) << 20);
}

TEST(OpenArchive, NotOdb) {
    const std::string zip = test::make_zip({{.name = "matrix/matrix", .data = "x"}});
    const std::string text600(600, 'x');
    const char* expected = "in.bin is not an ODB++ design (expected a folder, .zip, .tar, .tgz or .tar.Z)";
    const std::string cases[] = {
        "",
        "PK",
        std::string(100, 'a'),
        text600,
        std::string(512, '\0') + design_tar(),
        test::gzip_bytes(zip), // a ZIP is only read when nothing was unpacked
        test::gzip_bytes(test::gzip_bytes(test::gzip_bytes(design_tar()))), // a third layer is not unpacked
    };
    for (const std::string& bytes : cases) {
        auto r = Container::open_archive(bytes, "in.bin", {});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), expected) << bytes.size();
    }
}

TEST(OpenArchive, UnpackingErrors) {
    const std::string gz = test::gzip_bytes(design_tar());
    auto cut = Container::open_archive(gz.substr(0, gz.size() / 2), "job.tgz", {});
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().text(), "job.tgz is damaged (gzip: unexpected end of file)");

    ContainerLimits small;
    small.max_total_size = 2048;
    auto big = Container::open_archive(gz, "job.tgz", small);
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error().text(), "job.tgz: decompressed archive size (at least 3584 bytes, as its gzip "
                                  "trailer says) is larger than the safety limit of 2048 bytes");
    auto big_z = Container::open_archive(lzw_literals(design_tar()), "job.tar.Z", small);
    ASSERT_FALSE(big_z.ok());
    EXPECT_EQ(big_z.error().text(),
              "job.tar.Z: decompressed size is larger than the safety limit of 2048 bytes");

    auto bad_z = Container::open_archive(std::string("\x1f\x9d\x08", 3), "job.tar.Z", {});
    ASSERT_FALSE(bad_z.ok());
    EXPECT_EQ(bad_z.error().text(),
              "job.tar.Z is damaged (UNIX compress (.Z): maximum code width 8 is outside 9..=16)");
}

TEST(OpenArchive, ZipDesignsAreSizedFromTheDirectoryFirst) {
    // The directory's sizes of the design's members count before any is read; members outside the
    // design's folder do not, nor do the records of an already listed stream.
    const std::string body(4000, 'x');
    const std::string zip = test::make_zip({
        {.name = "job/matrix/matrix", .data = "STEP {\n}\n"},
        {.name = "job/misc/a", .data = body, .method = 8},
        {.name = "job/misc/b", .data = body, .method = 8},
        {.name = "other/c", .data = body, .method = 8},
    });
    ContainerLimits limits;
    limits.max_total_size = 8009;
    EXPECT_TRUE(Container::open_archive(zip, "d.zip", limits).ok());
    limits.max_total_size = 8008;
    auto refused = Container::open_archive(zip, "d.zip", limits);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text(), "d.zip: total size of the design's files (8009 bytes) is larger than "
                                      "the safety limit of 8008 bytes");
}

TEST(OpenArchive, AGzipTrailerOverTheLimitIsRefusedBeforeUnpacking) {
    // The last member's size modulo 2^32 is a floor for the whole: a trailer over the limit refuses the
    // archive at once, with the size it gives; one deflate could not make of the bytes is not believed.
    std::string gz = test::gzip_bytes(design_tar());
    const auto set_isize = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            gz[gz.size() - 4 + i] = char((v >> (8 * i)) & 0xFF);
    };
    ContainerLimits limits;
    limits.max_total_size = 100'000;
    set_isize(100'001);
    EXPECT_EQ(
        Container::open_archive(gz, "job.tgz", limits).error().text(),
        "job.tgz: decompressed archive size (at least 100001 bytes, as its gzip trailer says) is larger "
        "than the safety limit of 100000 bytes");
    set_isize(0xFFFFFFF0u); // far beyond 1032 times the packed bytes: unpacked, and found damaged
    EXPECT_EQ(Container::open_archive(gz, "job.tgz", limits).error().text(),
              "job.tgz is damaged (gzip: incorrect length check)");
    // A trailer that says less: the unpacking stops at the limit.
    limits.max_total_size = 2048;
    set_isize(100);
    EXPECT_EQ(Container::open_archive(gz, "job.tgz", limits).error().text(),
              "job.tgz: decompressed archive size is larger than the safety limit of 2048 bytes");
}

TEST(OpenArchive, MachineLimits) {
    // Never above the fixed limits, never below what a small design needs, entries within the total.
    const ContainerLimits fixed, machine = machine_container_limits();
    EXPECT_LE(machine.max_total_size, fixed.max_total_size);
    EXPECT_GE(machine.max_total_size, std::uint64_t(64) << 20);
    EXPECT_LE(machine.max_entry_size, machine.max_total_size);
    EXPECT_EQ(machine.max_files, fixed.max_files);
}

TEST(OpenArchive, ListingErrorsAndFindings) {
    std::string tar = design_tar();
    tar[1536 + 148] ^= 1; // the header of job/misc/info
    auto bad_tar = Container::open_archive(tar, "job.tar", {});
    ASSERT_FALSE(bad_tar.ok());
    EXPECT_EQ(bad_tar.error().text(), "job.tar is damaged (tar: bad header checksum at offset 1536)");

    ContainerLimits two;
    two.max_files = 1;
    EXPECT_EQ(Container::open_archive(design_tar(), "job.tar", two).error().kind, OdbError::Kind::TooLarge);

    EXPECT_EQ(Container::open_archive(std::string("PK\x05\x06", 4), "d.zip", {}).error().text(),
              "d.zip is damaged (zip: no end-of-central-directory record)");
    EXPECT_EQ(Container::open_archive(test::make_zip({}), "d.zip", {}).error().kind,
              OdbError::Kind::NoDesign);

    // Reader findings come first, then those of building the index.
    const std::string zip = test::make_zip({
        {.name = "matrix/matrix", .data = "x"},
        {.name = "misc/lost", .data = "y", .no_local_header = true},
        {.name = "../evil", .data = "z"},
    });
    auto c = Container::open_archive(zip, "d.zip", {});
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->source(), ContainerSource::Zip);
    EXPECT_EQ(c->root(), "");
    EXPECT_EQ(
        finding_lines(*c),
        (Names{"zip.bad_local_header d.zip|misc/lost is damaged in the archive (its header is missing); it "
               "was skipped",
               "container.unsafe_path d.zip|The archive entry \"../evil\" has an unsafe path "
               "(parent-directory component); it was skipped"}));

    const std::string cut_tar = test::tar_file("matrix/matrix", "m") + test::tar_file("misc/info", "") +
                                test::tar_header({.name = "cut", .size = 100}) + "abc";
    auto t = Container::open_archive(cut_tar, "t.tar", {});
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(finding_lines(*t),
              Names{"tar.truncated t.tar|cut is cut off at the end of the archive; it was skipped"});
    EXPECT_EQ(t->index().size(), 2u);
}

} // namespace
} // namespace tarvek::odb
