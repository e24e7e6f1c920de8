/*
 * Checks the zip directory reader, the member readers and gzip unpacking on archives built by the
 * fixtures. read_zip_directory finds the end record or its ZIP64 form, walks the central directory
 * and keeps the members whose local data can be used; read_zip_entry unpacks one member under a
 * size limit, and check_zip_entry must reach the same verdict. gunzip unpacks concatenated members
 * and can fill a GzipIndex, from which gzip_index_read inflates any covered range again.
 */
#include "odb/container/zip.h"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "odb/container/archive_fixtures.h"

namespace tarvek::odb {
namespace {

using test::ZipOptions;
using test::ZipSpec;
using Names = std::vector<std::string>;

struct Directory {
    std::vector<ZipMember> members;
    Names names;
    Names findings; // "id level|message"
    std::string error;
};

// Reads one archive named design.zip into a Directory, checking that every finding is about it and
// has no line; max_files defaults to 100.
Directory directory(const std::string& archive, std::uint64_t max_files = 100) {
    Directory out;
    Diagnostics findings;
    auto r = read_zip_directory(archive, "design.zip", max_files, findings);
    if (!r) {
        out.error = r.error().text();
    } else {
        out.members = *r;
        for (const auto& m : *r)
            out.names.push_back(m.name);
    }
    for (const auto& d : findings) {
        EXPECT_EQ(d.file, "design.zip");
        EXPECT_FALSE(d.line.has_value());
        out.findings.push_back(std::string(d.id) + " " + std::to_string(int(d.level)) + "|" + d.message);
    }
    return out;
}

// The text of reading the only member: its bytes or the error.
std::string read_only(const std::string& archive, std::uint64_t limit = 1 << 20) {
    Directory d = directory(archive);
    EXPECT_EQ(d.members.size(), 1u) << d.error;
    if (d.members.size() != 1) return "?";
    // The member is read as steps/pcb/profile, the name that error texts then show, under the
    // given byte limit.
    auto r = read_zip_entry(archive, d.members[0], "steps/pcb/profile", limit);
    const std::string text = r ? "ok:" + *r : r.error().text();
    // The check without keeping the bytes comes to the same verdict.
    auto checked = check_zip_entry(archive, d.members[0], "steps/pcb/profile", limit);
    EXPECT_EQ(checked ? "ok:" + *r : checked.error().text(), text);
    return text;
}

TEST(ZipDirectory, MembersAndFolders) {
    const std::string archive = test::make_zip({
        {.name = "odb/", .data = ""},
        {.name = "odb\\misc\\", .data = ""},
        {.name = "odb/matrix/matrix", .data = "STEP {\n}\n", .method = 8},
        {.name = "odb/misc/info", .data = "UNITS=MM\n"},
        {.name = "bad\xff.txt", .data = "x"},
    });
    Directory d = directory(archive);
    EXPECT_TRUE(d.error.empty()) << d.error;
    // Both folder records, ending in a slash or a backslash, are left out, and the invalid 0xff
    // byte is replaced by EF BF BD.
    EXPECT_EQ(d.names, (Names{"odb/matrix/matrix", "odb/misc/info", "bad\xef\xbf\xbd.txt"}));
    EXPECT_TRUE(d.findings.empty());
    ASSERT_EQ(d.members.size(), 3u);
    EXPECT_EQ(d.members[0].method, 8);
    EXPECT_EQ(d.members[0].uncompressed_size, 9u);
    EXPECT_EQ(d.members[0].crc32, test::crc32_of("STEP {\n}\n"));
    auto bytes = read_zip_entry(archive, d.members[0], "matrix/matrix", 100);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, "STEP {\n}\n");
    // members[1] is odb/misc/info, stored without compression.
    auto stored = read_zip_entry(archive, d.members[1], "misc/info", 100);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(*stored, "UNITS=MM\n");

    // An archive with no members lists nothing and is not damaged.
    EXPECT_TRUE(directory(test::make_zip({})).names.empty());
    EXPECT_TRUE(directory(test::make_zip({})).error.empty());
}

TEST(ZipDirectory, EndRecordSearch) {
    // The end record is searched for within its own 22 bytes plus the largest comment, 65535
    // bytes.
    const std::vector<ZipSpec> one{{.name = "a", .data = "1"}};
    // The longest comment there can be.
    EXPECT_EQ(directory(test::make_zip(one, {.comment = std::string(65535, 'c')})).names, Names{"a"});

    // A record inside the comment, nearer the end, is taken as the end record.
    std::string comment = std::string(60000, 'c') + test::eocd_record(0, 0, 0) + std::string(5513, 'c');
    // 60000 + 22 + 5513 = 65535, so the fake record, which lists no members, is the last one
    // before the end and wins.
    ASSERT_EQ(comment.size(), 65535u);
    Directory fake = directory(test::make_zip(one, {.comment = comment}));
    EXPECT_TRUE(fake.error.empty());
    EXPECT_TRUE(fake.names.empty());

    // A record further back than a full comment is not found.
    std::string too_far = test::make_zip(one) + std::string(65536, 'c');
    // One byte more than the largest comment puts the real record out of reach.
    EXPECT_EQ(directory(too_far).error, "design.zip is damaged (zip: no end-of-central-directory record)");
    // Four signature bytes are shorter than a record and do not count as one.
    EXPECT_EQ(directory("PK\x05\x06").error,
              "design.zip is damaged (zip: no end-of-central-directory record)");
    EXPECT_EQ(directory("").error, "design.zip is damaged (zip: no end-of-central-directory record)");
}

TEST(ZipDirectory, Zip64) {
    const std::vector<ZipSpec> members{{.name = "a", .data = "alpha", .zip64 = true},
                                       {.name = "b", .data = "beta", .method = 8, .zip64 = true}};
    // The end record says 0xFFFF entries; the ZIP64 record has the true values.
    const std::string archive = test::make_zip(members, {.zip64_eocd = true, .eocd_count = 0xFFFF});
    Directory d = directory(archive);
    EXPECT_EQ(d.names, (Names{"a", "b"})) << d.error;
    ASSERT_EQ(d.members.size(), 2u);
    EXPECT_EQ(d.members[0].uncompressed_size, 5u);
    EXPECT_EQ(d.members[1].uncompressed_size, 4u);
    // The deflated member reads back within a limit of 10 bytes.
    EXPECT_EQ(*read_zip_entry(archive, d.members[1], "b", 10), "beta");

    // The locator wins even over ordinary-looking values in the end record.
    const std::string plain = test::make_zip(members, {.zip64_eocd = true, .eocd_count = 1});
    EXPECT_EQ(directory(plain).names, (Names{"a", "b"}));

    // A locator pointing at other bytes, or at a record cut off by the end of the archive.
    std::string lost = archive;
    // The locator is the 20 bytes before the 22-byte end record; its byte 8 is the low byte of the
    // ZIP64 record's offset.
    const std::size_t locator = lost.size() - 22 - 20;
    lost[locator + 8] ^= 0x40;
    EXPECT_EQ(directory(lost).error, "design.zip is damaged (zip: ZIP64 EOCD record not found)");
    // The record's signature sits in the last bytes of the archive (the comment).
    std::string cut = "PK\x06\x07" + std::string(4, '\0');
    test::put_le(cut, 42, 8);
    test::put_le(cut, 1, 4);
    // The hand-built locator gives offset 42, just past its own 20 bytes and the 22-byte end
    // record, where the ZIP64 signature has only six bytes after it.
    cut += test::eocd_record(0, 0, 0) + "PK\x06\x06" + std::string(6, '\0');
    EXPECT_EQ(directory(cut).error, "design.zip is damaged (zip: truncated ZIP64 EOCD)");
}

TEST(ZipDirectory, StructuralErrors) {
    const std::string good = test::make_zip({{.name = "name", .data = "x"}});
    // dir is the start of the only central record: 46 fixed bytes and the four-letter name before
    // the 22-byte end record.
    const std::size_t dir = good.size() - 22 - 46 - 4;

    std::string beyond = good;
    // Byte 16 of the end record is the low byte of the central directory's offset.
    beyond[good.size() - 22 + 16] = char(0x7F); // directory offset far away
    EXPECT_EQ(directory(beyond).error, "design.zip is damaged (zip: central directory beyond end)");

    std::string bad_sig = good;
    // The second byte of the central record's signature is changed.
    bad_sig[dir + 1] = 'X';
    EXPECT_EQ(directory(bad_sig).error, "design.zip is damaged (zip: bad central directory record)");

    // A count larger than the directory holds.
    std::string more = test::make_zip({{.name = "name", .data = "x"}}, {.eocd_count = 2});
    EXPECT_EQ(directory(more).error, "design.zip is damaged (zip: bad central directory record)");

    std::string long_name = good;
    // Bytes 28-29 of a central record give the name length and 30-31 the extra length; 0xFFFF
    // makes either run past the archive.
    long_name[dir + 28] = char(0xFF);
    long_name[dir + 29] = char(0xFF);
    EXPECT_EQ(directory(long_name).error, "design.zip is damaged (zip: truncated file name)");
    std::string long_extra = good;
    long_extra[dir + 30] = char(0xFF);
    long_extra[dir + 31] = char(0xFF);
    EXPECT_EQ(directory(long_extra).error, "design.zip is damaged (zip: truncated extra field)");

    const std::string three = test::make_zip({{.name = "a"}, {.name = "b"}, {.name = "c"}});
    EXPECT_EQ(directory(three, 3).names.size(), 3u);
    EXPECT_EQ(directory(three, 2).error,
              "design.zip: number of zip entries (3) is more than the safety limit of 2 entries");
}

TEST(ZipDirectory, DamagedMembersAreLeftOut) {
    // Each of the three middle members breaks the link from the directory to its data: no local
    // header, a local offset of 1 GiB, a compressed size of 1000 past the end.
    const std::string archive = test::make_zip({
        {.name = "first", .data = "1"},
        {.name = "lost", .data = "2", .no_local_header = true},
        {.name = "elsewhere", .data = "3", .local_offset = 1u << 30},
        {.name = "cut", .data = "4", .csize = 1000},
        {.name = "last", .data = "5"},
    });
    Directory d = directory(archive);
    // The damaged members are dropped with findings, and the walk goes on to last.
    EXPECT_EQ(d.names, (Names{"first", "last"}));
    EXPECT_EQ(
        d.findings,
        (Names{
            "zip.bad_local_header 2|lost is damaged in the archive (its header is missing); it was skipped",
            "zip.bad_local_header 2|elsewhere is damaged in the archive (its header is missing); it was "
            "skipped",
            "zip.truncated 2|cut is cut off at the end of the archive; it was skipped",
        }));
}

TEST(ZipEntry, Checks) {
    struct Case {
        const char* what;
        ZipSpec spec;
        std::string text;
    };
    const std::string body = "P 1 2 r10 P 0\n";
    // body is 14 bytes, so the deflated size checks report 14 for the larger claim and stop at 5
    // for the claim of 4.
    const std::uint32_t crc = test::crc32_of(body);
    // Each case changes one field of a one-member archive, and the text is the shared verdict of
    // read and check under a limit of 100 bytes; flag bit 0 marks encryption.
    const Case cases[] = {
        {"stored", {.data = body}, "ok:" + body},
        {"deflated", {.data = body, .method = 8}, "ok:" + body},
        {"encrypted", {.data = body, .flags = 1}, "steps/pcb/profile: unsupported: encrypted zip entry"},
        {"method 12",
         {.data = body, .method = 12},
         "steps/pcb/profile: unsupported: zip compression method 12 (only stored and deflate)"},
        {"stored sizes differ",
         {.data = "abc", .usize = 5},
         "steps/pcb/profile is damaged (zip: expected 5 bytes, got 3)"},
        {"deflated longer",
         {.data = body, .method = 8, .usize = 4},
         "steps/pcb/profile is damaged (zip: expected 4 bytes, got 5)"},
        {"deflated shorter",
         {.data = body, .method = 8, .usize = 100},
         "steps/pcb/profile is damaged (zip: expected 100 bytes, got 14)"},
        {"crc",
         {.data = body, .crc = 0x1234},
         fmt::format("steps/pcb/profile is damaged (zip: CRC-32 mismatch ({:08x} != 00001234))", crc)},
        {"cut deflate",
         {.data = body, .method = 8, .packed = test::raw_deflate(body).substr(0, 5)},
         "steps/pcb/profile is damaged (zip: deflate: unexpected end of stream)"},
        {"empty deflate",
         {.data = body, .method = 8, .packed = ""},
         "steps/pcb/profile is damaged (zip: deflate: unexpected end of stream)"},
        {"bad deflate",
         {.data = body, .method = 8, .packed = std::string("\xff\xff\xff\xff", 4)},
         "steps/pcb/profile is damaged (zip: deflate: invalid block type)"},
        {"over the limit",
         {.data = std::string(101, 'x')},
         "steps/pcb/profile: entry size is larger than the safety limit of 100 bytes"},
    };
    for (const Case& c : cases) {
        ZipSpec spec = c.spec;
        spec.name = "profile";
        // The name is fixed here, so the cases differ only in what their specs set.
        EXPECT_EQ(read_only(test::make_zip({spec}), 100), c.text) << c.what;
    }
    (void)crc;
}

TEST(ZipDirectory, RecordsSharingOneLocalHeaderAreSkipped) {
    // Eight records of one stream would unpack it eight times; the first is kept.
    std::vector<ZipSpec> specs{{.name = "matrix/matrix", .data = "STEP {\n}\n"},
                               {.name = "misc/big0", .data = std::string(4096, 'z'), .method = 8}};
    // Offset of misc/big0's local header: the first local header's 30 bytes plus its 13-byte name
    // and 9 stored bytes.
    const std::uint64_t shared = 30 + specs[0].name.size() + specs[0].data.size();
    for (int i = 1; i < 8; ++i)
        specs.push_back({.name = fmt::format("misc/big{}", i),
                         .data = {},
                         .method = 8,
                         .packed = std::string(),
                         .crc = test::crc32_of(std::string(4096, 'z')),
                         .usize = 4096,
                         .csize = test::raw_deflate(std::string(4096, 'z')).size(),
                         .local_offset = shared});
    const std::string archive = test::make_zip(specs);
    Directory d = directory(archive);
    EXPECT_EQ(d.names, (Names{"matrix/matrix", "misc/big0"}));
    // One shared_data finding for each of the seven, naming the member that was kept.
    ASSERT_EQ(d.findings.size(), 7u);
    EXPECT_EQ(d.findings[0], "zip.shared_data 2|misc/big1 shares its data with misc/big0 in the archive; it "
                             "was skipped");
}

TEST(ZipEntry, CheckHoldsNoMoreThanABuffer) {
    // 16 MiB of zeros in a few kilobytes: checked through the buffer, the stored stream given back.
    const std::string zeros(16u << 20, '\0');
    // The check's expected result is this stored deflate stream itself.
    const std::string packed = test::raw_deflate(zeros);
    const std::string archive = test::make_zip({{.name = "big", .data = zeros, .method = 8}});
    Directory d = directory(archive);
    ASSERT_EQ(d.members.size(), 1u);
    // UINT64_MAX sets no size limit, so only the member's own recorded size and CRC can stop the
    // check.
    auto checked = check_zip_entry(archive, d.members[0], "big", UINT64_MAX);
    ASSERT_TRUE(checked) << checked.error().text();
    EXPECT_EQ(*checked, packed);
    // A member that says less than it holds stops one byte past what it says.
    ZipMember lying = d.members[0];
    lying.uncompressed_size = 1000;
    EXPECT_EQ(check_zip_entry(archive, lying, "big", UINT64_MAX).error().text(),
              "big is damaged (zip: expected 1000 bytes, got 1001)");
}

TEST(ZipEntry, MemberBoundsAreCheckedAgain) {
    const std::string archive = test::make_zip({{.name = "a", .data = "abc"}});
    Directory d = directory(archive);
    ASSERT_EQ(d.members.size(), 1u);
    ZipMember m = d.members[0];
    // A size of UINT64_MAX cannot be added to the data offset and is out of range; the archive's
    // own size fits the type but still runs past the end.
    m.compressed_size = UINT64_MAX;
    EXPECT_EQ(read_zip_entry(archive, m, "a", 10).error().text(), "a is damaged (zip: size out of range)");
    m.compressed_size = archive.size();
    EXPECT_EQ(read_zip_entry(archive, m, "a", 10).error().text(),
              "a is damaged (zip: data beyond end of archive)");
}

TEST(Gzip, StreamsAndFaults) {
    const std::string a = test::gzip_bytes("first member\n"), b = test::gzip_bytes("second\n");
    // Two members back to back unpack as one text; the fourth argument begins the limit message.
    auto two = gunzip(a + b, 100, "x.gz", "x.gz: decompressed size");
    ASSERT_TRUE(two.ok()) << two.error().text();
    EXPECT_EQ(*two, "first member\nsecond\n");
    // Zero bytes after a member are taken as padding, not as another member.
    auto padded = gunzip(a + std::string(512, '\0'), 100, "x.gz", "w");
    ASSERT_TRUE(padded.ok());
    EXPECT_EQ(*padded, "first member\n");

    auto cut = gunzip(a.substr(0, a.size() - 3), 100, "x.gz", "w");
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().text(), "x.gz is damaged (gzip: unexpected end of file)");
    auto cut_second = gunzip(a + b.substr(0, 12), 100, "x.gz", "w");
    ASSERT_FALSE(cut_second.ok());
    EXPECT_EQ(cut_second.error().damage_kind, "gzip");
    // Non-zero bytes after a member are damage.
    auto garbage = gunzip(a + "garbage!", 100, "x.gz", "w");
    ASSERT_FALSE(garbage.ok());
    EXPECT_EQ(garbage.error().kind, OdbError::Kind::Damaged);

    // "first member\n" is 13 bytes, so a limit of 13 holds it and 12 does not.
    EXPECT_TRUE(gunzip(a, 13, "x.gz", "w").ok());
    auto over = gunzip(a, 12, "x.gz", "x.gz: decompressed size");
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().text(), "x.gz: decompressed size is larger than the safety limit of 12 bytes");
}

// Any range of the output inflated again from the access points is the same bytes as unpacking the
// whole stream gives; the index changes nothing of the unpacking itself.
TEST(Gzip, IndexReadsAnyRangeAgain) {
    // Text with random runs between (stored blocks among the compressed ones), 3.5 MiB.
    std::string data;
    // A fixed linear congruential generator gives the same pseudo-random bytes on every run.
    std::uint32_t x = 7;
    while (data.size() < (std::size_t(7) << 19)) {
        data += fmt::format("P {} {} 0 P 0 0;0\n", data.size() % 9973, data.size() % 101);
        // Roughly every 50 000 bytes, a 40 000-byte run of those bytes is inserted.
        if (data.size() % 50'000 < 40) {
            for (int i = 0; i < 40'000; ++i) {
                x = x * 1'664'525u + 1'013'904'223u;
                data.push_back(static_cast<char>(x >> 24));
            }
        }
    }
    const std::uint64_t mib = std::uint64_t(1) << 20, half = data.size() / 2;
    // covered is how much output the index spans: the whole text for one member, only the first
    // half when there are two.
    const struct {
        const char* what;
        std::string packed;
        std::uint64_t covered;
    } cases[] = {
        {"fast", test::gzip_bytes(data, 1), data.size()},
        {"best", test::gzip_bytes(data, 9), data.size()},
        {"two members", test::gzip_bytes(data.substr(0, half), 6) + test::gzip_bytes(data.substr(half), 6),
         half},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GzipIndex index;
        auto plain = gunzip(c.packed, UINT64_MAX, "x.tgz", "w");
        // The sixth argument asks gunzip to fill the index, and its output must match the plain
        // run.
        auto indexed = gunzip(c.packed, UINT64_MAX, "x.tgz", "w", nullptr, &index);
        ASSERT_TRUE(plain && indexed);
        EXPECT_EQ(*indexed, data);
        EXPECT_EQ(*plain, data);
        // The packed bytes are attached to the index before any range is read from it.
        index.packed = std::make_shared<const Bytes>(c.packed);
        EXPECT_EQ(index.covered, c.covered);
        ASSERT_GE(index.points.size(), 2u);
        EXPECT_EQ(index.points[0].out, 0u);
        EXPECT_TRUE(std::any_of(index.points.begin(), index.points.end(),
                                [](const GzipIndex::Point& p) { return p.bits != 0; }));
        for (std::size_t k = 1; k < index.points.size(); ++k) {
            EXPECT_GE(index.points[k].out - index.points[k - 1].out, kGzipIndexSpan);
            // Points lie at least kGzipIndexSpan apart, and each keeps the 32 KiB of output just
            // before it.
            EXPECT_EQ(index.points[k].window, data.substr(index.points[k].out - 32768, 32768));
        }
        const std::uint64_t at = index.points[1].out;
        // The ranges are an empty read, the start, one straddling the second point, one starting
        // on it, a middle stretch clipped to covered, the last five bytes and everything.
        const std::pair<std::uint64_t, std::uint64_t> ranges[] = {
            {0, 0},
            {0, 100},
            {at - 1, 2},
            {at, 10},
            {mib + mib / 2, std::min<std::uint64_t>(700'000, c.covered - mib - mib / 2)},
            {c.covered - 5, 5},
            {0, c.covered},
        };
        for (const auto& [offset, size] : ranges) {
            auto again = gzip_index_read(index, offset, size, "steps/pcb/layers/top/features");
            ASSERT_TRUE(again) << offset << " " << again.error().text();
            EXPECT_TRUE(*again == data.substr(offset, size)) << offset << " " << size;
        }
        // One byte past covered fails as gzip damage, even with two members where more output
        // exists.
        auto beyond = gzip_index_read(index, c.covered - 5, 6, "steps/pcb/layers/top/features");
        ASSERT_FALSE(beyond);
        EXPECT_EQ(beyond.error().damage_kind, "gzip");
    }
}

} // namespace
} // namespace tarvek::odb
