#include "odb/container/container.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tarvek::odb {
namespace {

std::vector<RawEntry> raw(const std::vector<std::string>& names) {
    auto bytes = std::make_shared<const Bytes>("x");
    std::vector<RawEntry> out;
    for (const auto& n : names)
        out.push_back({n, ArchiveSlice{bytes, 0, 1}});
    return out;
}

Result<Container, OdbError> build(const std::vector<std::string>& names, ContainerLimits limits = {}) {
    return Container::build(raw(names), ContainerSource::Tar, limits, {}, "a.tgz");
}

std::vector<std::string> keys(const Container& c) {
    std::vector<std::string> k;
    for (const auto& [key, e] : c.index())
        k.push_back(key + "=" + e.path + (e.compressed ? "*" : ""));
    return k;
}

TEST(NormalisePath, Table) {
    const struct {
        const char *in, *out;
    } cases[] = {
        {"Steps\\PCB\\Stephdr", "steps/pcb/stephdr"},
        {"./steps/pcb/stephdr", "steps/pcb/stephdr"},
        {"steps/pcb/stephdr.Z", "steps/pcb/stephdr"},
        {"././a", "a"},
        {"/./a", "./a"}, // "./" is only removed before the slashes
        {"//a/b", "a/b"},
        {"a.z", "a"},
        {".z", ".z"},     // nothing would remain: the name stays
        {"x/.Z", "x/.z"}, // the key must not end in a slash
        {"z", "z"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalise_path(c.in), c.out) << c.in;
}

TEST(ContainerBuild, UnsafePathsAreSkippedWithTheirReason) {
    ContainerLimits limits;
    limits.max_path_len = 40;
    limits.max_path_depth = 4;
    const std::string too_long = "a/../" + std::string(40, 'x');
    const struct {
        std::string name, reason;
    } cases[] = {
        {std::string("a\0b", 3), "NUL byte in path"},
        {too_long, "path too long"}, // length is checked before ".."
        {"/etc/passwd", "absolute path"},
        {"\\\\server\\share\\x", "absolute path"},
        {"C:stuff", "drive-letter path"},
        {"c:\\x", "drive-letter path"},
        {"a/../b", "parent-directory component"},
        {"a/b/c/d/e", "path too deep"},
    };
    for (const auto& c : cases) {
        auto r = build({"matrix/matrix", c.name}, limits);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r->findings().size(), 1u) << c.name;
        const Diagnostic& d = r->findings()[0];
        EXPECT_EQ(d.id, "container.unsafe_path");
        EXPECT_EQ(d.level, DiagnosticLevel::Warning);
        EXPECT_EQ(d.file, "a.tgz");
        EXPECT_FALSE(d.line.has_value());
        EXPECT_EQ(d.message, "The archive entry " + quote_text(c.name) + " has an unsafe path (" + c.reason +
                                 "); it was skipped");
        EXPECT_EQ(r->index().size(), 1u);
    }
    // Exactly at the limits is accepted; folder entries and empty names leave no trace.
    auto ok =
        build({"matrix/matrix", "a/b/c/d", std::string(40, 'y'), "dir/", "dir\\", ".", "./.", ""}, limits);
    ASSERT_TRUE(ok.ok());
    EXPECT_TRUE(ok->findings().empty());
    EXPECT_EQ(keys(*ok), (std::vector<std::string>{"a/b/c/d=a/b/c/d", "matrix/matrix=matrix/matrix",
                                                   std::string(40, 'y') + "=" + std::string(40, 'y')}));
}

TEST(ContainerBuild, CleansComponents) {
    auto r = build({"a/./b//c", "matrix/matrix"});
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->find_entry("a/b/c").has_value());
    EXPECT_EQ(*r->find_entry("A\\B\\C"), "a/b/c");
}

TEST(ContainerBuild, RootSelection) {
    auto job = build({"Job1/Matrix/Matrix.Z", "job1/misc/info", "JOB1/misc/info", "other.txt"});
    ASSERT_TRUE(job.ok());
    EXPECT_EQ(job->root(), "Job1");
    EXPECT_EQ(keys(*job),
              (std::vector<std::string>{"matrix/matrix=Matrix/Matrix.Z*", "misc/info=misc/info"}));
    ASSERT_EQ(job->findings().size(), 1u);
    EXPECT_EQ(job->findings()[0].id, "container.duplicate");

    auto several = build({"b/matrix/matrix", "a/matrix/matrix", "deep/er/matrix/matrix"});
    ASSERT_FALSE(several.ok());
    EXPECT_EQ(several.error().text(), "This archive holds more than one ODB++ design: a, b");

    auto top = build({"old/matrix/matrix", "matrix/matrix"});
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(top->root(), "");
    EXPECT_TRUE(top->find_entry("old/matrix/matrix").has_value());

    auto folded = build({"design/matrix/matrix", "Design/matrix/matrix"});
    ASSERT_TRUE(folded.ok());
    EXPECT_EQ(folded->root(), "Design");

    auto gz = build({"matrix/matrix.gz"});
    ASSERT_FALSE(gz.ok());
    EXPECT_EQ(gz.error().kind, OdbError::Kind::NoDesign);
    EXPECT_EQ(gz.error().text(), "No ODB++ design found: there is no matrix/matrix file inside");
}

TEST(ContainerBuild, DuplicatesAndCompressedPairs) {
    for (bool plain_first : {true, false}) {
        std::vector<std::string> names = {"matrix/matrix"};
        if (plain_first)
            names.insert(names.end(), {"steps/pcb/stephdr", "steps/pcb/stephdr.Z"});
        else
            names.insert(names.end(), {"steps/pcb/stephdr.Z", "steps/pcb/stephdr"});
        auto r = build(names);
        ASSERT_TRUE(r.ok());
        const ContainerEntry* e = r->lookup("steps/pcb/stephdr");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->path, "steps/pcb/stephdr");
        EXPECT_FALSE(e->compressed);
        ASSERT_EQ(r->findings().size(), 1u);
        EXPECT_EQ(r->findings()[0].id, "container.both_plain_and_z");
        EXPECT_EQ(r->findings()[0].file, names[2]);
        EXPECT_EQ(r->findings()[0].message,
                  names[1] + " and " + names[2] +
                      " are the same file, once compressed and once not; the uncompressed one was used");
    }
    auto dup = build({"matrix/matrix", "Misc/Info", "misc/info", "misc/info"});
    ASSERT_TRUE(dup.ok());
    EXPECT_EQ(*dup->find_entry("misc/info"), "Misc/Info");
    ASSERT_EQ(dup->findings().size(), 2u);
    EXPECT_EQ(
        dup->findings()[0].message,
        "misc/info and Misc/Info have the same name apart from upper/lower case; misc/info was ignored");
}

TEST(ContainerLookups, ListingsAndSizes) {
    auto r = build({"matrix/matrix", "steps/pcb/stephdr", "steps/pcb/layers/top/features.Z",
                    "steps/pcb/layers/bot/features", "steps/panel/stephdr", "Symbols/R1/features"});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->list_folders("steps"), (std::vector<std::string>{"panel", "pcb"}));
    EXPECT_EQ(r->list_folders("Steps/"), (std::vector<std::string>{"panel", "pcb"}));
    EXPECT_EQ(r->list_files("steps"), std::vector<std::string>{});
    EXPECT_EQ(r->list_files("steps/pcb/layers/top"), std::vector<std::string>{"features"});
    EXPECT_EQ(r->list_folders("symbols"), std::vector<std::string>{"r1"});
    EXPECT_TRUE(r->list_folders("").empty());
    EXPECT_TRUE(r->list_files("").empty());
    EXPECT_EQ(r->entry_exists("STEPS/PCB/LAYERS/TOP/FEATURES"), std::optional<std::uint64_t>(1));
    EXPECT_FALSE(r->entry_exists("steps/pcb/missing").has_value());
    EXPECT_FALSE(r->find_entry("nothing").has_value());
}

TEST(OdbError, Texts) {
    EXPECT_EQ(OdbError::io("/x", "Permission denied").text(), "/x: Permission denied");
    EXPECT_EQ(OdbError::not_odb("a.bin").text(),
              "a.bin is not an ODB++ design (expected a folder, .zip, .tar, .tgz or .tar.Z)");
    EXPECT_EQ(OdbError::too_large("x/features: entry size", 4294967296ull).text(),
              "x/features: entry size is larger than the safety limit of 4294967296 bytes");
    EXPECT_EQ(OdbError::too_many("a.zip: number of entries", 5, "entries").text(),
              "a.zip: number of entries is more than the safety limit of 5 entries");
    EXPECT_EQ(OdbError::damaged("a.zip", "zip", "bad crc").text(), "a.zip is damaged (zip: bad crc)");
    EXPECT_EQ(zip_range_error("m").text(), "m is damaged (zip: size out of range)");
    EXPECT_EQ(gzip_read_error("g", "unexpected end").text(), "g is damaged (gzip: unexpected end)");
    EXPECT_EQ(archive_io_error("p", "Is a directory").text(), "p: Is a directory");
    EXPECT_EQ(OdbError::not_found("steps/x").text(), "steps/x: not found");
    EXPECT_EQ(OdbError::unsupported("z", "method 99").text(), "z: unsupported: method 99");
    EXPECT_EQ(OdbError::parse("matrix/matrix", "bad", 7).text(), "matrix/matrix:7: bad");
}

TEST(ContainerFromFiles, EmptyAndDuplicates) {
    auto empty = Container::from_files({}, {});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind, OdbError::Kind::NoDesign);

    std::vector<Container::MemoryFile> files = {
        {"matrix/matrix", "m"}, {"Misc/Info", "a"}, {"misc/info", "b"}};
    auto r = Container::from_files(std::move(files), {});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->source(), ContainerSource::ProjectFiles);
    ASSERT_EQ(r->findings().size(), 1u);
    EXPECT_EQ(r->findings()[0].id, "container.duplicate");
    EXPECT_EQ(r->findings()[0].file, "misc/info");

    ContainerLimits two;
    two.max_files = 2;
    auto many = Container::from_files({{"a", "1"}, {"b", "2"}, {"c", "3"}}, two);
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error().kind, OdbError::Kind::TooLarge);
}

} // namespace
} // namespace tarvek::odb
