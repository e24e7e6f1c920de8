/*
 * Reads a ZIP archive through a file descriptor with positioned reads only, never loading the
 * whole file. read_zip_directory finds the end record near the file's tail, follows the ZIP64
 * locator when a field holds its overflow marker, bounds-checks the central directory and parses
 * each record, taking 64-bit sizes from the ZIP64 extra field. ZipEntryStream::open checks one
 * entry's local header and locates its data; read copies stored bytes directly or inflates raw
 * deflate data in 64 KiB input chunks, checking size and CRC-32 at the entry's end. pread keeps no
 * file position, so several streams over one descriptor do not disturb each other.
 */
#include "update/zip_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.h"
#include "update/error.h"

namespace tarvek::update {

namespace {

// Record signatures of the ZIP format, compared against little-endian 32-bit reads.
constexpr std::uint32_t SIG_LOCAL = 0x04034b50;
constexpr std::uint32_t SIG_CENTRAL = 0x02014b50;
constexpr std::uint32_t SIG_END = 0x06054b50;
constexpr std::uint32_t SIG_END64 = 0x06064b50;
constexpr std::uint32_t SIG_LOCATOR64 = 0x07064b50;
// 64 MiB cap on the central directory, which is read into memory whole.
constexpr std::uint64_t MAX_DIRECTORY_BYTES = 64ull << 20;

// Little-endian decoders that read byte by byte, so neither alignment nor host byte order matters.
std::uint16_t u16(const unsigned char* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
std::uint32_t u32(const unsigned char* p) {
    return std::uint32_t(u16(p)) | (std::uint32_t(u16(p + 2)) << 16);
}
std::uint64_t u64(const unsigned char* p) {
    return std::uint64_t(u32(p)) | (std::uint64_t(u32(p + 4)) << 32);
}

// Reads exactly n bytes at `offset`; an errno text, or "cut off" when the file ends first.
Result<void, std::string> read_at(int fd, std::uint64_t offset, unsigned char* buf, std::size_t n) {
    while (n > 0) {
        // pread may return fewer bytes than asked; the loop continues from where it stopped and
        // retries after EINTR.
        const ssize_t got = ::pread(fd, buf, n, off_t(offset));
        if (got < 0) {
            if (errno == EINTR) continue;
            return err(os_error_text(errno));
        }
        // Zero bytes means the file ended before n bytes arrived.
        if (got == 0) return err(std::string("the archive is cut off"));
        buf += got;
        offset += std::uint64_t(got);
        n -= std::size_t(got);
    }
    return {};
}

// too_many is false here: every error but an excessive entry count counts as a damaged archive.
ZipDirectoryError damaged(std::string reason) {
    return {false, std::move(reason)};
}

} // namespace

Result<std::vector<ZipEntryInfo>, ZipDirectoryError> read_zip_directory(int fd, std::uint64_t max_entries) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return err(damaged(os_error_text(errno)));
    const std::uint64_t file_size = std::uint64_t(st.st_size);
    // 22 bytes is the end record with an empty comment, so nothing shorter can be an archive.
    if (file_size < 22) return err(damaged("not a ZIP archive (no end of central directory)"));

    // The end record sits in the last 22 + 65,535 bytes (its comment may be that long).
    const std::uint64_t tail_len = std::min<std::uint64_t>(file_size, 22 + 65535);
    std::vector<unsigned char> tail(tail_len);
    if (auto r = read_at(fd, file_size - tail_len, tail.data(), tail.size()); !r)
        return err(damaged(std::move(r).error()));
    std::optional<std::size_t> end_at;
    // Scans backward from the last position where a 22-byte record fits, so the match nearest the
    // end wins, and its stated comment length must fit inside the tail. Example: a 100-byte file
    // tries i from 78 down to 0.
    for (std::size_t i = tail_len - 22 + 1; i-- > 0;) {
        if (u32(&tail[i]) == SIG_END && i + 22 + u16(&tail[i + 20]) <= tail_len) {
            end_at = i;
            break;
        }
    }
    if (!end_at) return err(damaged("not a ZIP archive (no end of central directory)"));
    const unsigned char* e = &tail[*end_at];
    // Offsets 10, 12 and 16 hold the total entry count, the directory's size and its offset.
    std::uint64_t count = u16(e + 10);
    std::uint64_t dir_size = u32(e + 12);
    std::uint64_t dir_offset = u32(e + 16);
    // Both disk numbers must be 0 and this disk's entry count must equal the total, i.e. a
    // single-disk archive.
    if (u16(e + 4) != 0 || u16(e + 6) != 0 || u16(e + 8) != u16(e + 10))
        return err(damaged("archives split over several disks are not supported"));

    const std::uint64_t end_pos = file_size - tail_len + *end_at;
    // A field at its all-ones maximum means the real values are in the ZIP64 end record, found
    // through the 20-byte locator right before the end record.
    if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) {
        unsigned char loc[20];
        if (end_pos < 20 || !read_at(fd, end_pos - 20, loc, 20) || u32(loc) != SIG_LOCATOR64)
            return err(damaged("the ZIP64 end record is missing"));
        const std::uint64_t rec_at = u64(loc + 8);
        unsigned char rec[56];
        if (rec_at > file_size || !read_at(fd, rec_at, rec, 56) || u32(rec) != SIG_END64)
            return err(damaged("the ZIP64 end record is damaged"));
        // All three values are taken from the ZIP64 record, not only the marked ones.
        count = u64(rec + 32);
        dir_size = u64(rec + 40);
        dir_offset = u64(rec + 48);
    }
    // Checked before anything is allocated, so a huge count is refused as too_many rather than
    // reserved.
    if (count > max_entries) return err(ZipDirectoryError{true, "too many entries"});
    // dir_size is compared with file_size - dir_offset instead of adding the two, so the check
    // cannot overflow.
    if (dir_offset > file_size || dir_size > file_size - dir_offset || dir_size > MAX_DIRECTORY_BYTES)
        return err(damaged("the central directory lies outside the archive"));

    std::vector<unsigned char> dir(dir_size);
    if (auto r = read_at(fd, dir_offset, dir.data(), dir.size()); !r)
        return err(damaged(std::move(r).error()));
    std::vector<ZipEntryInfo> entries;
    entries.reserve(count);
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        // Each record needs its 46 fixed bytes and the central signature; pos never exceeds
        // dir_size, so the subtraction cannot wrap.
        if (dir_size - pos < 46 || u32(&dir[pos]) != SIG_CENTRAL)
            return err(damaged(fmt::format("central directory entry {} is damaged", i + 1)));
        const unsigned char* h = &dir[pos];
        ZipEntryInfo z;
        z.made_by = u16(h + 4);
        z.flags = u16(h + 8);
        z.method = u16(h + 10);
        z.crc32 = u32(h + 16);
        z.compressed_size = u32(h + 20);
        z.size = u32(h + 24);
        const std::size_t name_len = u16(h + 28), extra_len = u16(h + 30), comment_len = u16(h + 32);
        z.external = u32(h + 38);
        z.local_offset = u32(h + 42);
        // Name, extra field and comment must fit in what remains; the subtraction is safe after
        // the 46-byte check above.
        if (dir_size - pos - 46 < name_len + extra_len + comment_len)
            return err(damaged(fmt::format("central directory entry {} is damaged", i + 1)));
        z.name.assign(reinterpret_cast<const char*>(h + 46), name_len);
        // ZIP64 sizes and offset, present for each field that holds the 32-bit marker.
        const unsigned char* x = h + 46 + name_len;
        // Walks the extra field's id and length blocks; a block overrunning the field ends the
        // walk without an error.
        for (std::size_t at = 0; at + 4 <= extra_len;) {
            const std::uint16_t id = u16(x + at), len = u16(x + at + 2);
            if (at + 4 + len > extra_len) break;
            if (id == 0x0001) {
                const unsigned char* f = x + at + 4;
                std::size_t left = len;
                // ZIP64 values come in this fixed order and only for fields holding the marker.
                // Example: with only size marked, the first 8 bytes become size and the other two
                // keep their 32-bit values.
                for (std::uint64_t* field : {&z.size, &z.compressed_size, &z.local_offset}) {
                    if (*field != 0xFFFFFFFF) continue;
                    if (left < 8)
                        return err(damaged(fmt::format("central directory entry {} is damaged", i + 1)));
                    *field = u64(f);
                    f += 8;
                    left -= 8;
                }
            }
            at += 4 + len;
        }
        entries.push_back(std::move(z));
        // The next record follows this one's comment.
        pos += 46 + name_len + extra_len + comment_len;
    }
    return entries;
}

std::optional<std::uint32_t> zip_entry_mode(const ZipEntryInfo& entry) {
    if (entry.external == 0) return std::nullopt;
    switch (entry.made_by >> 8) {
    case 3: // Unix
        // Unix makers keep the full st_mode, file type bits included, in the upper 16 bits.
        return entry.external >> 16;
    case 0: { // MS-DOS
        // MS-DOS attribute 0x10 marks a folder and 0x01 read-only; read-only clears every write
        // bit, e.g. a read-only folder gets 0775 & 0555 = 0555.
        std::uint32_t mode = (entry.external & 0x10) ? 0775 : 0664;
        if (entry.external & 0x01) mode &= 0555;
        return mode;
    }
    default:
        return std::nullopt;
    }
}

bool zip_entry_is_symlink(const ZipEntryInfo& entry) {
    // Masks the file-type bits of the Unix mode and compares them with the symbolic-link type.
    return (entry.made_by >> 8) == 3 && ((entry.external >> 16) & 0170000) == 0120000;
}

// [SECTION] Entry stream

ZipEntryStream::~ZipEntryStream() {
    // zinit_ records that inflateInit2 succeeded, so inflateEnd runs only on an initialised
    // stream.
    if (zinit_) inflateEnd(&z_);
}

std::string ZipEntryStream::damaged(std::string_view what) const {
    return fmt::format("the entry {} is damaged ({})", utf8_lossy(name_), what);
}

Result<std::unique_ptr<ZipEntryStream>, std::string> ZipEntryStream::open(int fd, const ZipEntryInfo& entry) {
    const std::string shown = utf8_lossy(entry.name);
    // Bit 0 of the general flags marks an encrypted entry.
    if (entry.flags & 0x0001) return err(fmt::format("the entry {} is encrypted", shown));
    // 0 is stored and 8 is deflate, the two methods read handles.
    if (entry.method != 0 && entry.method != 8)
        return err(fmt::format("the entry {} uses compression method {}, which is not supported", shown,
                               entry.method));
    unsigned char local[30];
    if (!read_at(fd, entry.local_offset, local, 30) || u32(local) != SIG_LOCAL)
        return err(fmt::format("the entry {} has no local header", shown));
    struct stat st {};
    if (::fstat(fd, &st) != 0) return err(os_error_text(errno));
    // The local header's own name and extra lengths can differ from the central record's, so the
    // data offset is computed from them.
    const std::uint64_t data_at = entry.local_offset + 30 + u16(local + 26) + u16(local + 28);
    // Written as a subtraction so it cannot overflow: the compressed data must end within the
    // file.
    if (data_at > std::uint64_t(st.st_size) || entry.compressed_size > std::uint64_t(st.st_size) - data_at)
        return err(fmt::format("the entry {} is cut off", shown));
    std::unique_ptr<ZipEntryStream> s(new ZipEntryStream());
    s->fd_ = fd;
    s->name_ = entry.name;
    s->next_ = data_at;
    s->remaining_ = entry.compressed_size;
    s->size_ = entry.size;
    s->want_crc_ = entry.crc32;
    // crc32(0, nullptr, 0) yields zlib's starting CRC value.
    s->crc_ = std::uint32_t(crc32(0, nullptr, 0));
    s->deflated_ = entry.method == 8;
    return s;
}

Result<std::size_t, std::string> ZipEntryStream::fill() {
    // At most 64 KiB of compressed input per fill, and never past the entry's data.
    const std::size_t n = std::size_t(std::min<std::uint64_t>(remaining_, 65536));
    in_.resize(n);
    if (auto r = read_at(fd_, next_, in_.data(), n); !r) return err(std::move(r).error());
    next_ += n;
    remaining_ -= n;
    return n;
}

Result<std::size_t, std::string> ZipEntryStream::read(char* buf, std::size_t n) {
    // After the end, or for an empty buffer, 0 is returned without touching the file.
    if (ended_ || n == 0) return std::size_t(0);
    std::size_t got = 0;
    if (!deflated_) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(remaining_, n));
        if (auto r = read_at(fd_, next_, reinterpret_cast<unsigned char*>(buf), want); !r)
            return err(std::move(r).error());
        next_ += want;
        remaining_ -= want;
        got = want;
        // A stored entry with nothing left, such as an empty file, ends on this call.
        if (remaining_ == 0 && got == 0) ended_ = true;
    } else {
        if (!zinit_) {
            z_ = z_stream{};
            // -MAX_WBITS selects raw deflate data without a zlib header, as ZIP stores it; set up
            // lazily, so stored entries never start zlib.
            if (inflateInit2(&z_, -MAX_WBITS) != Z_OK)
                return err(damaged("the decompressor could not start"));
            zinit_ = true;
        }
        z_.next_out = reinterpret_cast<Bytef*>(buf);
        // avail_out is a 32-bit count, so one call fills at most 1 GiB and returns only what it
        // produced.
        z_.avail_out = uInt(std::min<std::size_t>(n, 1u << 30));
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0) {
                // Input exhausted before the deflate stream's end means the data is truncated.
                if (remaining_ == 0) return err(damaged("its compressed data is cut off"));
                auto r = fill();
                if (!r) return err(std::move(r).error());
                z_.next_in = in_.data();
                z_.avail_in = uInt(*r);
            }
            const int rc = inflate(&z_, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) return err(damaged("its compressed data is invalid"));
            // Z_BUF_ERROR is accepted only when input ran out, since the next pass refills it;
            // with input left and room for output, inflate is stuck.
            if (rc == Z_BUF_ERROR && z_.avail_in != 0) return err(damaged("its compressed data is invalid"));
        }
        // The bytes produced are how much the output space shrank.
        got = n - z_.avail_out;
    }
    produced_ += got;
    // Checked on every read, so an entry that inflates past its recorded size stops as soon as it
    // does.
    if (produced_ > size_) return err(damaged("it holds more than its recorded size"));
    // The CRC accumulates over exactly the bytes handed out, across all reads.
    crc_ = std::uint32_t(crc32(crc_, reinterpret_cast<const Bytef*>(buf), uInt(got)));
    // A stored entry ends with its last byte, so the checks below run on that same call.
    if (!deflated_ && remaining_ == 0) ended_ = true;
    if (ended_) {
        // A failed end check returns an error instead of the final read's byte count.
        if (produced_ != size_) return err(damaged("it holds less than its recorded size"));
        if (crc_ != want_crc_) return err(damaged("CRC-32 mismatch"));
    }
    return got;
}

} // namespace tarvek::update
