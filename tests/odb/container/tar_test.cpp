/*
 * Checks the tar reader on hand-built archives. parse_tar_number decodes a header number field,
 * and read_tar walks the 512-byte headers, applying pax and GNU long-name records to the entry
 * that follows, skipping links and special files with a finding, and ending quietly, with a
 * truncation note or with a damage error. The list helper flattens a walk into names with data
 * offsets and sizes, findings, or an error, and checks that every finding is about the archive and
 * has no line.
 */
#include "odb/container/tar.h"

#include <gtest/gtest.h>

#include "odb/container/archive_fixtures.h"

namespace tarvek::odb {
namespace {

using test::TarSpec;

struct Listing {
    std::vector<std::string> names;    // "name@offset+size"
    std::vector<std::string> findings; // "id level|message"
    std::string error;
};

Listing list(const std::string& archive, std::uint64_t max_files = 100) {
    Listing out;
    Diagnostics findings;
    auto r = read_tar(archive, "job.tgz", max_files, findings);
    if (!r) {
        out.error = r.error().text();
    } else {
        for (const auto& m : *r)
            out.names.push_back(m.name + "@" + std::to_string(m.offset) + "+" + std::to_string(m.size));
    }
    for (const auto& d : findings) {
        EXPECT_EQ(d.file, "job.tgz");
        EXPECT_FALSE(d.line.has_value());
        out.findings.push_back(std::string(d.id) + " " + std::to_string(int(d.level)) + "|" + d.message);
    }
    return out;
}

using Names = std::vector<std::string>;

TEST(TarNumber, Fields) {
    struct Case {
        std::string field;
        std::optional<std::uint64_t> value;
    };
    // Octal digits stop at a NUL, so the 77 after one is never read; spaces around them are
    // allowed and a blank or empty field is 0. A 9, an x or a minus sign makes the field invalid.
    // 21 octal digits hold 63 bits, 22 need 66, and 1 followed by 21 zeros is 8^21 = 2^63.
    const Case cases[] = {
        {std::string("0000644\0", 8), 0644},
        {"   17 ", 017},
        {"        ", 0},
        {std::string("  \0"
                     "77",
                     5),
         0},
        {"", 0},
        {"12x", std::nullopt},
        {"9", std::nullopt},
        {"-1", std::nullopt},
        {std::string(21, '7'), 0x7FFFFFFFFFFFFFFFull},
        {std::string(22, '7'), std::nullopt},
        {"1" + std::string(21, '0'), 0x8000000000000000ull},
        {std::string("\x80\0\0\0\0\0\0\0\0\0\x01\x02", 12), 0x102},
        {std::string("\x80\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff", 12), UINT64_MAX},
        {std::string("\x80\0\0\x01\0\0\0\0\0\0\0\0", 12), std::nullopt},
        {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12), std::nullopt},
    };
    // A first byte of 0x80 marks base-256: the remaining bytes form a big-endian number, accepted
    // while it fits in 64 bits, so a 1 just above the low eight bytes means 2^64 and is refused;
    // an all-0xff field is negative and refused.
    for (const Case& c : cases)
        EXPECT_EQ(parse_tar_number(c.field), c.value) << c.field;
}

TEST(Tar, EmptyAndShortArchives) {
    Listing zero = list(std::string(512, '\0'));
    EXPECT_TRUE(zero.error.empty());
    EXPECT_TRUE(zero.names.empty());
    EXPECT_TRUE(zero.findings.empty());

    EXPECT_TRUE(list("").findings.empty());
    // Three bytes, fewer than a header, give a truncation note rather than an error.
    EXPECT_EQ(list("abc").findings, Names{"tar.truncated 1|The archive ends abruptly; it may be incomplete"});
}

TEST(Tar, HeaderNames) {
    TarSpec ustar;
    ustar.name = "pcb/stephdr";
    ustar.prefix = "job1/steps";
    TarSpec plain = ustar;
    plain.ustar = false;
    TarSpec old = ustar;
    old.name = "matrix/matrix";
    old.prefix.clear();
    old.signed_checksum = true;
    const std::string archive =
        test::tar_header(ustar) + test::tar_header(plain) + test::tar_header(old) + test::tar_end();
    // The ustar header joins prefix and name with a slash, while without the ustar magic the
    // prefix is ignored; each data offset is 512 past its header because the entries are empty.
    EXPECT_EQ(list(archive).names,
              (Names{"job1/steps/pcb/stephdr@512+0", "pcb/stephdr@1024+0", "matrix/matrix@1536+0"}));
    EXPECT_EQ(tar_entry_name(test::tar_header(plain)), "pcb/stephdr");
}

TEST(Tar, SignedChecksumOfHighBytes) {
    TarSpec s;
    s.name = "caf\xc3\xa9/\xff";
    s.signed_checksum = true;
    const std::string h = test::tar_header(s);
    EXPECT_TRUE(tar_checksum_ok(h));
    // The signed checksum is accepted, the UTF-8 é stays as written and the invalid 0xff byte
    // becomes the replacement character EF BF BD.
    EXPECT_EQ(list(h + test::tar_end()).names, Names{"caf\xc3\xa9/\xef\xbf\xbd@512+0"});
}

TEST(Tar, Base256Size) {
    TarSpec s;
    s.name = "big";
    s.size = 700;
    s.base256_size = true;
    const std::string archive = test::tar_header(s) + test::pad512(std::string(700, 'x')) + test::tar_end();
    EXPECT_EQ(list(archive).names, Names{"big@512+700"});
}

TEST(Tar, ExtendedHeaders) {
    // A path record names the next file; a size record replaces its size field.
    const std::string a = test::tar_pax({"mtime=1", "path=long/" + std::string(150, 'p'), "size=12345"});
    TarSpec s;
    s.name = "short";
    s.size = 3;
    const std::string archive = a + test::tar_header(s) + test::pad512(std::string(12345, 'z')) +
                                test::tar_file("next", "abc") + test::tar_end();
    Listing l = list(archive);
    // The pax header and its record block come first, then the short header, so the data starts
    // here.
    const std::uint64_t data = a.size() + 512;
    // 12345 bytes pad to 12800, 25 blocks, so the next header sits at data + 12800 and its data
    // 512 bytes later.
    EXPECT_EQ(l.names, (Names{"long/" + std::string(150, 'p') + "@" + std::to_string(data) + "+12345",
                              "next@" + std::to_string(data + 12800 + 512) + "+3"}));
    EXPECT_TRUE(l.findings.empty());

    // A malformed length stops the records there; those before it are kept.
    std::string records = "19 path=first/file\n"
                          "xx path=second\n"
                          "17 path=third/x\n";
    const std::string bad =
        test::tar_file("PaxHeader", records, 'x') + test::tar_file("f", "1") + test::tar_end();
    // The length 19 counts the whole record, digits, space and newline included.
    EXPECT_EQ(list(bad).names.at(0).substr(0, 11), "first/file@");

    // An unusable size record leaves no pending size; a pending size does not survive another header.
    const std::string junk = test::tar_pax({"size=12x"}) + test::tar_file("g", "12") + test::tar_end();
    // g's data starts at 1536, after the pax header, one block of records and g's own header; its
    // size of 2 comes from that header.
    EXPECT_EQ(list(junk).names.at(0).substr(1), "@1536+2");
}

TEST(Tar, GnuLongNames) {
    const std::string long_name = "odb/steps/" + std::string(290, 'n');
    const std::string archive = test::tar_long_name(long_name) + test::tar_file("cut", "x") + test::tar_end();
    // The long-name header, the 300-byte name padded to one block and the file's own header put
    // the data at 1536.
    EXPECT_EQ(list(archive).names.at(0), long_name + "@1536+1");

    // A folder drops a pending long name.
    const std::string dropped = test::tar_long_name(long_name) + test::tar_file("dir/", "", '5') +
                                test::tar_file("f", "") + test::tar_end();
    // f's data follows four blocks: the long-name header, its name data, the folder header and f's
    // own header.
    EXPECT_EQ(list(dropped).names, Names{"f@2048+0"});

    // A long name whose data is cut off is dropped, and the archive ends there.
    TarSpec cut;
    cut.name = "././@LongLink";
    cut.type = 'L';
    cut.size = 4096;
    // The name record claims 4096 bytes but only 100 follow.
    Listing l = list(test::tar_header(cut) + std::string(100, 'n'));
    EXPECT_TRUE(l.names.empty());
    EXPECT_TRUE(l.findings.empty());
}

TEST(Tar, LinksAndSpecialFilesAreSkipped) {
    const std::string archive = test::tar_file("a/b", "", '1') + test::tar_file("a/c", "", '2') +
                                test::tar_file("dev", "", '3') + test::tar_pax({"path=pipe/name"}) +
                                test::tar_file("p", "", '6') + test::tar_file("g", "", 'g') +
                                test::tar_file("k", "", 'K') + test::tar_file("keep", "ok") + test::tar_end();
    Listing l = list(archive);
    // Hard links, symbolic links, devices and pipes each get a finding, while the g and K records
    // are consumed without one.
    EXPECT_EQ(l.names.size(), 1u);
    EXPECT_EQ(l.names.at(0).substr(0, 5), "keep@");
    // The pipe is reported under the name its pax record gave, not its header name p.
    EXPECT_EQ(l.findings,
              (Names{
                  "tar.skipped_entry 1|a/b was skipped: it is a hard link, not a regular file",
                  "tar.skipped_entry 1|a/c was skipped: it is a symbolic link, not a regular file",
                  "tar.skipped_entry 1|dev was skipped: it is a special file, not a regular file",
                  "tar.skipped_entry 1|pipe/name was skipped: it is a special file, not a regular file",
              }));
}

TEST(Tar, EndsAndTruncation) {
    // Data ending exactly at the end of the archive, without padding or zero blocks: listed, quiet.
    TarSpec ten;
    ten.name = "ten";
    ten.size = 10;
    Listing exact = list(test::tar_header(ten) + std::string(10, 'x'));
    EXPECT_EQ(exact.names, Names{"ten@512+10"});
    EXPECT_TRUE(exact.findings.empty());

    // Ending within or exactly after the padding: complete.
    EXPECT_TRUE(list(test::tar_file("ten", std::string(10, 'x'))).findings.empty());

    // Six of ten bytes present: cut off, not listed; what came before stays.
    Listing cut = list(test::tar_file("first", "1") + test::tar_header(ten) + std::string(6, 'x'));
    // The entry with only 6 of its 10 bytes is dropped with a level 2 finding naming it, while an
    // archive cut between headers gives a level 1 note.
    EXPECT_EQ(cut.names, Names{"first@512+1"});
    EXPECT_EQ(cut.findings,
              Names{"tar.truncated 2|ten is cut off at the end of the archive; it was skipped"});

    // Some bytes, fewer than a header, where the next header should start.
    Listing partial = list(test::tar_file("first", "1") + std::string(100, '\0'));
    EXPECT_EQ(partial.names, Names{"first@512+1"});
    EXPECT_EQ(partial.findings, Names{"tar.truncated 1|The archive ends abruptly; it may be incomplete"});
}

TEST(Tar, Errors) {
    std::string bad_sum = test::tar_file("a", "") + test::tar_file("b", "") + test::tar_file("c", "");
    // Byte 148 starts the checksum field; breaking it in the third header fails the whole read and
    // reports that header's offset.
    bad_sum[1024 + 148] = '7';
    EXPECT_EQ(list(bad_sum).error, "job.tgz is damaged (tar: bad header checksum at offset 1024)");

    TarSpec bad_size;
    bad_size.name = "a";
    std::string h = test::tar_header(bad_size);
    // Bytes 124 to 135 hold the size, and 9 is not an octal digit.
    h.replace(124, 12, "00000000009\0", 12);
    // Recompute the checksum so that only the size is at fault.
    std::memset(h.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : h)
        sum += static_cast<unsigned char>(c);
    // The checksum field is summed as eight spaces, then holds seven octal digits of the total.
    std::memcpy(h.data() + 148, test::octal(sum, 7).data(), 7);
    EXPECT_EQ(list(test::tar_file("ok", "") + h).error,
              "job.tgz is damaged (tar: bad size field at offset 512)");

    TarSpec huge;
    huge.name = "huge";
    huge.base256_size = true;
    huge.size = UINT64_MAX - 100;
    // The data start of 512 plus this size overflows 64 bits, and the read fails.
    EXPECT_EQ(list(test::tar_header(huge)).error, "job.tgz is damaged (tar: entry size out of range)");

    const std::string three = test::tar_file("a", "") + test::tar_file("b", "") + test::tar_file("c", "");
    // Exactly max_files entries pass; with a limit one below the count the read fails.
    EXPECT_EQ(list(three, 3).names.size(), 3u);
    EXPECT_EQ(list(three, 2).error,
              "job.tgz: number of tar entries is more than the safety limit of 2 entries");
}

TEST(Tar, SizesNearTheTopEndTheReading) {
    // Data start + size fits in 64 bits, but rounding up to the block does not: the next header would
    // wrap around to the start of the archive.
    for (char type : {'2', 'x', 'L', '5', 'g'}) {
        TarSpec s;
        s.name = "wrap";
        s.type = type;
        s.base256_size = true;
        // Data starts at 1536, so start + size is exactly UINT64_MAX, but rounding up to a block
        // overflows; for each of these types reading stops there without an error.
        s.size = UINT64_MAX - 1536; // the header lies at 1024
        Listing l = list(test::tar_file("before", "1") + test::tar_header(s) + test::tar_file("after", "2"));
        EXPECT_EQ(l.names, Names{"before@512+1"}) << type;
        EXPECT_TRUE(l.error.empty()) << type;
    }
    // The same through an extended size record.
    TarSpec link;
    link.name = "l";
    link.type = '1';
    Listing pax =
        list(test::tar_pax({"size=18446744073709550000"}) + test::tar_header(link) + test::tar_end());
    // The size record, just below UINT64_MAX, reaches the link, which is still reported as
    // skipped.
    EXPECT_EQ(pax.findings,
              Names{"tar.skipped_entry 1|l was skipped: it is a hard link, not a regular file"});
}

} // namespace
} // namespace tarvek::odb
