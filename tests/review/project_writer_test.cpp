/*
 * Tests that ProjectWriter lays out ZIP archives byte for byte. It covers local and central
 * headers, the choice between stored and deflated data, progress reports in 1 MiB slices, refusal
 * of names that are too long, and the switch to ZIP64 records for large offsets and entry counts.
 * Output is read back with the odb zip reader to show that it parses. deflate_slice is compared
 * with one zlib stream that sync-flushes after each slice, so separately compressed slices must
 * join into identical bytes.
 */
#include "review/project_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "odb/container/zip.h"

namespace tarvek::review {
namespace {

// Reads n bytes at pos as a little-endian integer, the byte order of ZIP fields; for example,
// bytes 50 4B 05 06 give 0x06054B50. The cast through unsigned char keeps bytes above 0x7F from
// sign-extending.
std::uint64_t le(const std::string& b, std::size_t pos, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= std::uint64_t(static_cast<unsigned char>(b[pos + i])) << (8 * i);
    return v;
}

// Progress sink that drops the counts, for tests that do not check progress.
const BytesSink kIgnore = [](std::uint64_t) {};

TEST(ProjectWriter, EmptyArchiveIsTheEndRecordAlone) {
    // With no entries, the archive is only the 22-byte end record: its signature followed by zero
    // counts, sizes and offsets, and no comment.
    const std::string out = ProjectWriter{}.finish();
    ASSERT_EQ(out.size(), 22u);
    EXPECT_EQ(le(out, 0, 4), 0x06054B50u);
    for (std::size_t i = 4; i < 22; ++i)
        EXPECT_EQ(out[i], 0) << i;
}

TEST(ProjectWriter, StoredAndDeflatedEntriesWithTheirHeaders) {
    ProjectWriter w;
    std::vector<std::uint64_t> calls;
    const BytesSink count = [&](std::uint64_t n) { calls.push_back(n); };
    // Empty data reports no progress at all, while "ab" and the 100000-byte entry each report once
    // with their full size, since both fit inside one slice.
    ASSERT_TRUE(w.add_entry("empty", "", count).ok());
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(w.add_entry("short", "ab", count).ok());
    const std::string big(100'000, 'x');
    ASSERT_TRUE(w.add_entry("d/\u00E9.txt", big, count).ok());
    EXPECT_EQ(calls, (std::vector<std::uint64_t>{2, 100'000}));
    const std::string out = std::move(w).finish();

    // Local header of the empty entry: stored, CRC 0, sizes 0, UTF-8 flag, fixed date.
    EXPECT_EQ(le(out, 0, 4), 0x04034B50u);
    // Version needed is 20 here; the ZIP64 test expects 45 once ZIP64 fields appear.
    EXPECT_EQ(le(out, 4, 2), 20u);
    // 0x0800 is general-purpose bit 11, which marks the name as UTF-8.
    EXPECT_EQ(le(out, 6, 2), 0x0800u);
    EXPECT_EQ(le(out, 8, 2), 0u);
    EXPECT_EQ(le(out, 10, 2), 0u);
    EXPECT_EQ(le(out, 12, 2), 0x0021u);
    EXPECT_EQ(le(out, 14, 4), 0u);
    EXPECT_EQ(le(out, 18, 4), 0u);
    // The name length sits at offset 26, and the name starts at 30, right after the fixed local
    // header.
    EXPECT_EQ(le(out, 26, 2), 5u);
    // The empty entry has no data, so the next local header begins at 30 + 5 = 35, and its method
    // field is at 35 + 8.
    EXPECT_EQ(out.substr(30, 5), "empty");
    // "ab" does not shrink: stored.
    EXPECT_EQ(le(out, 35 + 8, 2), 0u);

    odb::Diagnostics findings;
    // The repeated 'x' bytes shrink and are deflated (method 8), while the two-byte entry stays
    // stored (method 0).
    auto dir = odb::read_zip_directory(out, "t", 10, findings);
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(dir->size(), 3u);
    EXPECT_EQ((*dir)[2].name, "d/\u00E9.txt");
    EXPECT_EQ((*dir)[2].method, 8);
    EXPECT_EQ((*dir)[1].method, 0);
    auto data = odb::read_zip_entry(out, (*dir)[2], "x", 1 << 20);
    ASSERT_TRUE(data.ok());
    EXPECT_EQ(*data, big);
}

TEST(ProjectWriter, SlicesOfOneMebibyte) {
    ProjectWriter w;
    std::vector<std::uint64_t> calls;
    // 2621440 bytes is 2.5 MiB, so progress arrives as two full 1048576-byte slices followed by a
    // 524288-byte remainder.
    std::string data(2'621'440, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = char((i * 2654435761u) >> 13);
    ASSERT_TRUE(w.add_entry("x", data, [&](std::uint64_t n) { calls.push_back(n); }).ok());
    EXPECT_EQ(calls, (std::vector<std::uint64_t>{1'048'576, 1'048'576, 524'288}));
}

// Design-like text with matches reaching back across slice ends.
std::string design_text(std::size_t size) {
    std::string text;
    for (std::uint32_t i = 0; text.size() < size; ++i)
        text += "L " + std::to_string(i * 2654435761u % 100'000) + " " + std::to_string(i % 977) + " r" +
                std::to_string(i % 13) + "\n";
    // Lines are built until the size is reached, and then the text is cut to the exact length,
    // possibly in the middle of a line.
    text.resize(size);
    return text;
}

// What one compressor gives for the whole entry with a sync flush after every slice.
std::string one_stream(std::string_view data) {
    // Negative window bits ask zlib for a raw deflate stream with no zlib header or trailer, as
    // ZIP entries store it.
    z_stream z{};
    EXPECT_EQ(::deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -kDeflateWindowBits, kDeflateMemLevel,
                             Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string out;
    for (std::uint64_t k = 0; k < slice_count(data.size()); ++k) {
        const std::string_view in = data.substr(k * kSliceBytes, kSliceBytes);
        // deflateBound plus 16 spare bytes sizes the buffer so that a single deflate call takes
        // the whole slice and its flush.
        std::string part(::deflateBound(&z, uLong(in.size())) + 16, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(part.data());
        z.avail_out = uInt(part.size());
        ::deflate(&z, k + 1 == slice_count(data.size()) ? Z_FINISH : Z_SYNC_FLUSH);
        // Only the bytes deflate wrote are kept. A sync flush ends every slice but the last on a
        // byte boundary, so the next slice's output can simply be appended.
        part.resize(part.size() - z.avail_out);
        out += part;
    }
    ::deflateEnd(&z);
    return out;
}

// Slices compressed apart, each primed with the window before it, join into the stream of one
// compressor: the bytes do not depend on how the slices were shared out.
TEST(ProjectWriter, SlicesJoinIntoTheStreamOfOneCompressor) {
    // The text is 2.5 slices long. The sizes tried are below one slice, exactly one slice, one
    // byte over (a second slice of 1 byte), and all three slices.
    const std::string text = design_text(2 * kSliceBytes + kSliceBytes / 2);
    for (std::size_t size :
         {std::size_t(5000), std::size_t(kSliceBytes), std::size_t(kSliceBytes + 1), text.size()}) {
        const std::string_view data = std::string_view(text).substr(0, size);
        std::string joined;
        std::uint32_t crc = 0;
        for (std::uint64_t k = 0; k < slice_count(size); ++k) {
            auto slice = deflate_slice(data, k);
            ASSERT_TRUE(slice.ok()) << size;
            joined += slice->bytes;
            // Per-slice CRCs are chained with crc32_combine using each slice's own length, which
            // is kSliceBytes / 2 for the last slice of 2.5; the result must equal the CRC of the
            // whole data.
            crc = std::uint32_t(::crc32_combine(
                crc, slice->crc, z_off_t(std::min<std::uint64_t>(kSliceBytes, size - k * kSliceBytes))));
        }
        EXPECT_EQ(joined, one_stream(data)) << size;
        EXPECT_EQ(crc, std::uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(size))));
    }
}

TEST(ProjectWriter, LongNamesAreRefusedAndLeaveTheWriterAsItWas) {
    ProjectWriter w;
    // 65535 is the largest value the 16-bit name-length field holds, so this name is accepted. One
    // byte more is refused, and out() and count() stay unchanged.
    ASSERT_TRUE(w.add_entry(std::string(65'535, 'n'), "data", kIgnore).ok());
    const std::string before = w.out();
    const std::string name(65'536, 'n');
    auto r = w.add_entry(name, "data", kIgnore);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "file name too long: " + name);
    EXPECT_EQ(w.out(), before);
    EXPECT_EQ(w.count(), 1u);
}

TEST(ProjectWriter, Zip64ForAnOffsetBeyondFourGibibytes) {
    // Only the offset needs ZIP64 here: the entry stands as if 4 GiB came before it.
    ProjectWriter w;
    // A base offset of 0xFFFFFFFF fills the 32-bit offset field with its maximum, which already
    // counts as needing ZIP64.
    w.set_base_offset_for_test(0xFFFFFFFFull);
    ASSERT_TRUE(w.add_entry("late", "hello", kIgnore).ok());
    const std::string out = std::move(w).finish();
    // The local header marks both sizes with 0xFFFFFFFF. A 20-byte ZIP64 extra field (id 0x0001,
    // 16 bytes of data) carries the real sizes, 5 and 5.
    EXPECT_EQ(le(out, 4, 2), 45u);
    EXPECT_EQ(le(out, 18, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le(out, 22, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le(out, 28, 2), 20u);
    EXPECT_EQ(le(out, 34, 2), 0x0001u);
    EXPECT_EQ(le(out, 36, 2), 16u);
    EXPECT_EQ(le(out, 38, 8), 5u);
    EXPECT_EQ(le(out, 46, 8), 5u);
    // The central header follows the 30-byte local header, the 4-byte name, the 20-byte extra and
    // the 5 stored bytes.
    const std::size_t central = 30 + 4 + 20 + 5;
    EXPECT_EQ(le(out, central, 4), 0x02014B50u);
    EXPECT_EQ(le(out, central + 4, 2), 45u);
    EXPECT_EQ(le(out, central + 20, 4), 0xFFFFFFFFu);
    // The central extra is 28 bytes: 4 bytes of header plus two sizes and the offset, 8 bytes
    // each. The offset lands at central + 50 + 20, and its 32-bit field holds the marker.
    EXPECT_EQ(le(out, central + 30, 2), 28u);
    EXPECT_EQ(le(out, central + 42, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le(out, central + 50 + 2, 2), 24u);
    EXPECT_EQ(le(out, central + 50 + 20, 8), 0xFFFFFFFFull);
    // The central directory starts past 4 GiB too: ZIP64 end record, locator, marked end record.
    const std::size_t end = out.size() - 22;
    // With only one entry, the end record still marks its count at +8 and its directory offset at
    // +16, because the directory lies past the 32-bit range.
    EXPECT_EQ(le(out, end, 4), 0x06054B50u);
    EXPECT_EQ(le(out, end + 8, 2), 0xFFFFu);
    EXPECT_EQ(le(out, end + 16, 4), 0xFFFFFFFFu);
    EXPECT_EQ(le(out, end - 20, 4), 0x07064B50u);
    // The ZIP64 end record is 56 bytes and sits just before the 20-byte locator. Its size field,
    // 44, excludes the 12 bytes of signature and size. Its directory offset at +48 is the base
    // plus central.
    const std::size_t rec = end - 20 - 56;
    EXPECT_EQ(le(out, rec, 4), 0x06064B50u);
    EXPECT_EQ(le(out, rec + 4, 8), 44u);
    EXPECT_EQ(le(out, rec + 48, 8), 0xFFFFFFFFull + central);
}

TEST(ProjectWriter, EntryCountZip64Threshold) {
    // 65534 entries fit the 16-bit count. 65535 equals the 0xFFFF marker, so that count forces
    // ZIP64 records.
    for (std::uint64_t n : {65'534ull, 65'535ull}) {
        ProjectWriter w;
        for (std::uint64_t i = 0; i < n; ++i)
            ASSERT_TRUE(w.add_entry("f", "", kIgnore).ok());
        const std::string out = std::move(w).finish();
        const std::size_t end = out.size() - 22;
        if (n == 65'534) {
            EXPECT_EQ(le(out, end + 8, 2), 65'534u);
            EXPECT_NE(le(out, end - 20, 4), 0x07064B50u);
        } else {
            EXPECT_EQ(le(out, end + 8, 2), 0xFFFFu);
            EXPECT_EQ(le(out, end + 10, 2), 0xFFFFu);
            EXPECT_EQ(le(out, end + 12, 4), 0xFFFFFFFFu);
            EXPECT_EQ(le(out, end - 20, 4), 0x07064B50u);
            // The locator stores the ZIP64 end record's offset at +8, and the total entry count
            // sits at +24 in that record.
            const std::size_t rec = le(out, end - 20 + 8, 8);
            EXPECT_EQ(le(out, rec, 4), 0x06064B50u);
            EXPECT_EQ(le(out, rec + 24, 8), n);
        }
        odb::Diagnostics findings;
        auto dir = odb::read_zip_directory(out, "t", 100'000, findings);
        ASSERT_TRUE(dir.ok());
        EXPECT_EQ(dir->size(), n);
    }
}

} // namespace
} // namespace tarvek::review
