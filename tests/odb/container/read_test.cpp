/*
 * Reads entries back from containers built in memory, from tar and zip archives and from a scratch
 * folder, and checks what each read gives: the loose path forms a lookup accepts, unpacking chosen
 * by the stored bytes' magic, the per-entry size limit on stored and unpacked sizes, damage and
 * not-found errors, and text decoding with its notes. The helpers turn a read into one string, the
 * bytes or "error: " and the message, so each expectation is a single comparison.
 */
#include "odb/container/container.h"

#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "odb/container/archive_fixtures.h"
#include "support/test_support.h"

namespace tarvek::odb {
namespace {

using Names = std::vector<std::string>;

// Adds matrix/matrix to every list, so each container here has one, and fails the test if building
// does not succeed.
Container files(std::vector<Container::MemoryFile> list, const ContainerLimits& limits = {}) {
    list.push_back({"matrix/matrix", "STEP\n"});
    auto c = Container::from_files(std::move(list), limits);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
}

// read_text, or read_text_shared when `shared`: both must give the same text and findings.
std::string read_text_of(const Container& c, std::string_view path, Names* notes = nullptr,
                         bool shared = false) {
    Diagnostics findings;
    std::string out;
    if (shared) {
        auto r = c.read_text_shared(path, findings);
        out = r ? std::string(r->text) : "error: " + r.error().text();
    } else {
        auto r = c.read_text(path, findings);
        out = r ? *r : "error: " + r.error().text();
    }
    // Notes pile up across calls that pass the same vector, so a test can check them all at once,
    // in reading order.
    if (notes)
        for (const auto& d : findings) {
            EXPECT_EQ(d.level, DiagnosticLevel::Note);
            EXPECT_FALSE(d.line.has_value());
            notes->push_back(std::string(d.id) + " " + d.file + "|" + d.message);
        }
    return out;
}

std::string read_of(const Container& c, std::string_view path) {
    auto r = c.read_entry(path);
    return r ? *r : "error: " + r.error().text();
}

// Each byte becomes its own literal code, so the packed data holds no back-references and unpacks
// to the input unchanged.
std::string lzw_literals(std::string_view data) {
    std::vector<unsigned> codes;
    for (char ch : data)
        codes.push_back(static_cast<unsigned char>(ch));
    return test::pack_lzw(codes);
}

TEST(ReadEntry, PathFormsAndCompression) {
    Container c = files({
        {"steps/pcb/stephdr.Z", lzw_literals("UNITS=MM\n")},
        {"steps/pcb/profile.z", test::gzip_bytes("# profile\n")},
        {"steps/pcb/eda/data.Z", "plain text"},
        {"steps/pcb/eda/empty.Z", ""},
        {"misc/notes.gz", test::gzip_bytes("x")},
    });
    // Backslashes, a leading ./, any letter case and an optional .Z or .z suffix all find the same
    // stored entry.
    for (const char* p :
         {"Steps\\PCB\\Stephdr", "./steps/pcb/stephdr", "steps/pcb/stephdr.Z", "STEPS/pcb/stephdr.z"})
        EXPECT_EQ(read_of(c, p), "UNITS=MM\n") << p;
    // The magic decides, not the name.
    EXPECT_EQ(read_of(c, "steps/pcb/profile"), "# profile\n");
    // Named .Z but lacking the compress magic, the entry is reported as damaged rather than
    // returned as stored; an empty file fails the same way.
    EXPECT_EQ(read_of(c, "steps/pcb/eda/data"),
              "error: steps/pcb/eda/data.Z is damaged (UNIX compress (.Z): missing 1f 9d magic)");
    EXPECT_EQ(read_of(c, "steps/pcb/eda/empty"),
              "error: steps/pcb/eda/empty.Z is damaged (UNIX compress (.Z): missing 1f 9d magic)");
    // .gz is not a compressed entry for the container.
    EXPECT_EQ(read_of(c, "misc/notes.gz"), test::gzip_bytes("x"));
    EXPECT_FALSE(c.find_entry("steps/pcb/nothing").has_value());
    // The error repeats the path as it was asked for, not a stored one.
    EXPECT_EQ(read_of(c, "Steps/PCB/Nothing"), "error: Steps/PCB/Nothing: not found");
}

// "a" repeated 1 + 2 + ... + n times: self-extending codes keep the packed bytes few.
std::string runs_of_a(unsigned n, bool extra_literal = false) {
    // For n = 8 the codes are a, then 257 to 263, each naming the previous string plus one more a,
    // so unpacking gives 1 + 2 + ... + 8 = 36 bytes; the extra literal makes it 37.
    std::vector<unsigned> codes{'a'};
    for (unsigned k = 257; k < 257 + n - 1; ++k)
        codes.push_back(k);
    if (extra_literal) codes.push_back('a');
    return test::pack_lzw(codes);
}

TEST(ReadEntry, UnpackingLimits) {
    // The limit holds for the stored bytes and again for the unpacked ones.
    ContainerLimits limits;
    limits.max_entry_size = 36;
    const std::string a36(36, 'a'), a37(37, 'a');
    Container c = files({{"a.Z", runs_of_a(8)},
                         {"b.Z", runs_of_a(8, true)},
                         {"c.Z", test::gzip_bytes(a37)},
                         {"d.Z", test::gzip_bytes(a36)},
                         {"e.Z", test::gzip_bytes(a36).substr(0, 12)}},
                        limits);
    // a unpacks to exactly the 36-byte limit and passes, b to 37 and fails; c and d are gzip data
    // under a .Z name and meet the same bound.
    EXPECT_EQ(read_of(c, "a"), a36);
    EXPECT_EQ(read_of(c, "b"), "error: b.Z: decompressed size is larger than the safety limit of 36 bytes");
    EXPECT_EQ(read_of(c, "c"), "error: c.Z: decompressed size is larger than the safety limit of 36 bytes");
    EXPECT_EQ(read_of(c, "d"), a36);
    // Twelve bytes of a gzip stream stop mid-stream, which counts as damage, not as a short text.
    EXPECT_EQ(read_of(c, "e"), "error: e.Z is damaged (gzip: unexpected end of file)");
}

TEST(ReadEntry, ArchiveSlices) {
    // A tar member one byte above the entry limit is refused before anything is copied.
    const std::string tar = test::tar_file("job/matrix/matrix", "STEP\n") +
                            test::tar_file("job/big", "123456") + test::tar_file("job/fits", "12345") +
                            test::tar_end();
    ContainerLimits limits;
    limits.max_entry_size = 5;
    auto c = Container::open_archive(tar, "job.tar", limits);
    ASSERT_TRUE(c.ok());
    // Names are looked up without the job root; big holds six bytes against a limit of five.
    EXPECT_EQ(read_of(*c, "big"), "error: big: entry size is larger than the safety limit of 5 bytes");
    EXPECT_EQ(read_of(*c, "fits"), "12345");

    auto bytes = std::make_shared<const Bytes>("abc");
    // In the three-byte buffer, outside would end at byte 4 and wraps has an offset whose sum with
    // its size overflows; building accepts both and only reading refuses them.
    std::vector<RawEntry> raw{{"matrix/matrix", ArchiveSlice{bytes, 0, 3}},
                              {"outside", ArchiveSlice{bytes, 2, 2}},
                              {"wraps", ArchiveSlice{bytes, UINT64_MAX, 2}}};
    auto built = Container::build(std::move(raw), ContainerSource::Tar, {}, {}, "x");
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(read_of(*built, "outside"), "error: outside is damaged (archive: entry out of bounds)");
    EXPECT_EQ(read_of(*built, "wraps"), "error: wraps is damaged (archive: entry out of bounds)");
}

TEST(ReadEntry, ZipMembersUseTheStoredPath) {
    const std::string zip =
        test::make_zip({{.name = "Job/Matrix/Matrix", .data = "m", .method = 8},
                        {.name = "Job/Misc/Info", .data = "UNITS=MM\n", .crc = 1},
                        {.name = "Job/Misc/Big", .data = std::string(50, 'b'), .method = 8}});
    ContainerLimits limits;
    limits.max_entry_size = 20;
    auto c = Container::open_archive(zip, "job.zip", limits);
    ASSERT_TRUE(c.ok());
    // Lookup ignores case and the Job root, but errors name the stored path, Misc/Info.
    EXPECT_EQ(read_of(*c, "matrix/matrix"), "m");
    // The recorded CRC of 1 does not match the data, so the read fails and shows both values.
    EXPECT_EQ(read_of(*c, "misc/info"),
              fmt::format("error: Misc/Info is damaged (zip: CRC-32 mismatch ({:08x} != 00000001))",
                          test::crc32_of("UNITS=MM\n")));
    // Big is refused by its recorded size of 50 bytes against a limit of 20.
    EXPECT_EQ(read_of(*c, "misc/big"),
              "error: Misc/Big: entry size is larger than the safety limit of 20 bytes");
}

TEST(ReadText, Encodings) {
    Container c = files({{"ascii", "UNITS=MM\n"},
                         {"Misc/Utf8", "NAME=\xc3\x9c\n"},
                         {"latin.Z", lzw_literals("\xdc")},
                         {"mixed", "a\xe9\xc3\x9c"}});
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared);
        Names notes;
        EXPECT_EQ(read_text_of(c, "ascii", &notes, shared), "UNITS=MM\n");
        EXPECT_TRUE(notes.empty());
        EXPECT_EQ(read_text_of(c, "misc/utf8", &notes, shared), "NAME=\xc3\x9c\n");
        // The lone byte 0xdc is not UTF-8, so it is read as Latin-1 and comes back as its two-byte
        // UTF-8 form.
        EXPECT_EQ(read_text_of(c, "LATIN", &notes, shared), "\xc3\x9c");
        // 0xe9 has no continuation byte after it, so the whole file is Latin-1 and each of its
        // three high bytes, 0xc3 included, is widened to two bytes.
        EXPECT_EQ(read_text_of(c, "mixed", &notes, shared), "a\xc3\xa9\xc3\x83\xc2\x9c");
        EXPECT_EQ(
            notes,
            (Names{
                "text.utf8 Misc/Utf8|The file contains accented or non-Latin characters (UTF-8); they are "
                "shown as written",
                "text.latin1 latin.Z|The file is not UTF-8; it was read as Western European text (Latin-1)",
                "text.latin1 mixed|The file is not UTF-8; it was read as Western European text (Latin-1)",
            }));
        EXPECT_EQ(read_text_of(c, "gone", nullptr, shared), "error: gone: not found");
    }
    // Text kept as it is stored is a view of the container's bytes, not a copy.
    Diagnostics findings;
    auto view = c.read_text_shared("misc/utf8", findings);
    ASSERT_TRUE(view.ok());
    // An entry made by from_files is kept as a slice of a shared buffer, and the view points
    // straight into it.
    const auto& slice = std::get<ArchiveSlice>(c.lookup("misc/utf8")->source);
    EXPECT_EQ(view->holder, slice.archive);
    EXPECT_EQ(view->text.data(), slice.archive->data() + slice.offset);
}

TEST(ReadEntry, FilesOnDisk) {
    test::ScratchDir dir;
    dir.write("matrix/matrix", "STEP\n");
    dir.write("misc/info", "1234");
    dir.write("misc/grows", "12");
    dir.write("misc/goes", "x");
    dir.write("misc/pipe", "x");
    dir.write("steps/pcb/stephdr.Z", runs_of_a(5)); // 9 bytes unpacking to 15
    ContainerLimits limits;
    limits.max_entry_size = 10;
    auto c = Container::open_folder_container(dir.path().string(), limits);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(read_of(*c, "misc/info"), "1234");
    // The 9 stored bytes fit the limit of 10, but the 15 unpacked ones do not.
    EXPECT_EQ(read_of(*c, "steps/pcb/stephdr"),
              "error: steps/pcb/stephdr.Z: decompressed size is larger than the safety limit of 10 bytes");

    // Files are read as they are now, whatever the walk saw, and never past the limit.
    dir.write("misc/grows", std::string(1 << 20, 'g'));
    // The walk saw two bytes; the read goes by the file as it is now and refuses the 1 MiB.
    EXPECT_EQ(read_of(*c, "misc/grows"),
              "error: misc/grows: file size is larger than the safety limit of 10 bytes");
    dir.write("misc/info", "");
    EXPECT_EQ(read_of(*c, "misc/info"), "");
    std::filesystem::remove(dir.path() / "misc" / "goes");
    // A file removed since the walk gives the system's error text.
    EXPECT_EQ(read_of(*c, "misc/goes"), "error: misc/goes: No such file or directory");
    // A pipe put in a file's place must not block the reader.
    std::filesystem::remove(dir.path() / "misc" / "pipe");
    ASSERT_EQ(::mkfifo((dir.path() / "misc" / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(read_of(*c, "misc/pipe"), "error: misc/pipe: not a regular file");
}

TEST(ReadEntry, DiskFilesReadPastTheirReportedSize) {
    // Files of /proc report a size of 0 but have content: the limit holds for what is read.
    if (!std::filesystem::exists("/proc/self/maps")) GTEST_SKIP() << "no /proc file system";
    std::vector<RawEntry> raw{{"matrix/matrix", DiskFile{"/proc/self/maps"}}};
    ContainerLimits limits;
    limits.max_entry_size = 10;
    auto small = Container::build(raw, ContainerSource::Folder, limits, {}, "/proc");
    ASSERT_TRUE(small.ok());
    // entry_exists gives the size the file system reports, 0 here, while the read below still
    // meets the limit.
    EXPECT_EQ(small->entry_exists("matrix/matrix"), 0u);
    EXPECT_EQ(read_of(*small, "matrix/matrix"),
              "error: matrix/matrix: file size is larger than the safety limit of 10 bytes");
    auto whole = Container::build(raw, ContainerSource::Folder, {}, {}, "/proc");
    ASSERT_TRUE(whole.ok());
    EXPECT_GT(read_of(*whole, "matrix/matrix").size(), 10u);
}

} // namespace
} // namespace tarvek::odb
