#include "odb/container/zip.h"

#include <algorithm>
#include <climits>
#include <fmt/format.h>
#include <optional>
#include <unordered_map>
#include <zlib.h>

#include "base/pages.h"
#include "base/text.h"

// Call flow: read_zip_directory finds the end record (searching backwards through at most a 65,535-byte
// comment), follows a ZIP64 locator when one sits right before it, then walks the central directory
// and checks each member's local header and data bounds. read_zip_entry copies a stored member or
// inflates a deflated one, then checks its length and CRC-32.
//
// Output buffers never trust announced sizes alone: a deflate stream cannot expand more than about
// 1032 times, so that bound (with the announced size and the caller's limit) caps the first reservation
// and the buffer grows from there.

namespace tarvek::odb {

// [SECTION] Little-endian fields

namespace {

std::uint64_t read_le(std::string_view b, std::uint64_t pos, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= std::uint64_t(static_cast<unsigned char>(b[pos + i])) << (8 * i);
    return v;
}

// The field when all its bytes lie inside `b`, else nothing.
std::optional<std::uint64_t> field_le(std::string_view b, std::uint64_t pos, unsigned n) {
    if (pos > b.size() || b.size() - pos < n) return std::nullopt;
    return read_le(b, pos, n);
}

bool has_signature(std::string_view b, std::uint64_t pos, std::uint32_t sig) {
    auto v = field_le(b, pos, 4);
    return v && *v == sig;
}

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

constexpr std::uint32_t kEocdSig = 0x06054B50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064B50;
constexpr std::uint32_t kZip64EocdSig = 0x06064B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint64_t kEocdSize = 22;
constexpr std::uint64_t kMaxComment = 65535;
constexpr std::uint64_t kCentralSize = 46;
constexpr std::uint64_t kDeflateMaxRatio = 1032;

} // namespace

// [SECTION] Inflating

namespace {

enum class InflateStop { StreamEnd, Full, InputEnd, Error, Stopped };

// Output handed to zlib at a time while a watcher follows it.
constexpr std::uint64_t kWatchedChunk = std::uint64_t(1) << 20;
// The farthest a deflate stream refers back.
constexpr std::uint64_t kGzipWindow = std::uint64_t(1) << 15;

// Grows `buf` while inflating `in` from `*consumed` on; stops at the end of the stream, when `cap` bytes
// are filled, when the input runs out first, on a stream error (its text in `error`) or when `stop` is
// asked for (checked between chunks). A `watcher` sees the output after every chunk and is told before
// the buffer moves; `covered` is what the index holds of earlier members.
InflateStop inflate_some(z_stream& z, std::string_view in, std::uint64_t& consumed, Bytes& buf,
                         std::uint64_t& filled, std::uint64_t cap, std::string& error,
                         InflateWatcher* watcher = nullptr, GzipIndex* index = nullptr,
                         std::uint64_t covered = 0, const StopToken& stop = {}) {
    const auto* base = reinterpret_cast<const Bytef*>(in.data());
    z.next_in = const_cast<Bytef*>(base + consumed);
    z.avail_in = 0;
    std::uint64_t watched = filled;
    const bool chunked = watcher || stop.stop_possible();
    for (;;) {
        if (stop.stop_requested()) return InflateStop::Stopped;
        if (z.avail_in == 0 && consumed < in.size())
            z.avail_in = uInt(std::min<std::uint64_t>(in.size() - consumed, UINT_MAX));
        if (filled == buf.size()) {
            if (filled >= cap) return InflateStop::Full;
            // Doubling stays inside the reservation (no copy) as long as it can; pages are touched
            // only as output arrives.
            std::uint64_t grown = std::max<std::uint64_t>(filled * 2, 64 * 1024);
            if (filled < buf.capacity())
                grown = std::min<std::uint64_t>(grown, buf.capacity());
            else if (watcher)
                watcher->moving();
            buf.resize(std::size_t(std::min(cap, grown)));
        }
        z.next_out = reinterpret_cast<Bytef*>(buf.data() + filled);
        z.avail_out = uInt(std::min<std::uint64_t>(
            {buf.size() - filled, UINT_MAX, chunked ? kWatchedChunk : std::uint64_t(UINT_MAX)}));
        const uInt in_before = z.avail_in, out_before = z.avail_out;
        // With an index, inflate stops at every block boundary, where an access point may go.
        const int rc = ::inflate(&z, index ? Z_BLOCK : Z_NO_FLUSH);
        consumed += in_before - z.avail_in;
        filled += out_before - z.avail_out;
        if (index && rc == Z_OK && (z.data_type & 128) && !(z.data_type & 64) &&
            (index->points.empty() || filled - index->points.back().out >= kGzipIndexSpan)) {
            const std::uint64_t window = std::min<std::uint64_t>(filled, kGzipWindow);
            index->points.push_back(
                GzipIndex::Point{filled, consumed, z.data_type & 7,
                                 std::string(buf.data() + (filled - window), std::size_t(window))});
        }
        if (watcher && filled != watched && (filled - watched >= kWatchedChunk || rc != Z_OK)) {
            watched = filled;
            // The window of the next access point is copied from the last output.
            const std::uint64_t settled = !index ? covered : filled > kGzipWindow ? filled - kGzipWindow : 0;
            watcher->grew(std::string_view(buf.data(), std::size_t(filled)), settled);
        }
        if (rc == Z_STREAM_END) return InflateStop::StreamEnd;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            error = z.msg ? z.msg : ::zError(rc);
            return InflateStop::Error;
        }
        // All input handed over and room left for output: the stream needs bytes that are not there.
        if (z.avail_in == 0 && consumed == in.size() && z.avail_out > 0) return InflateStop::InputEnd;
    }
}

struct Inflater {
    z_stream z{};
    bool ready = false;
    explicit Inflater(int window_bits) { ready = ::inflateInit2(&z, window_bits) == Z_OK; }
    ~Inflater() {
        if (ready) ::inflateEnd(&z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

bool all_zero(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == '\0'; });
}

} // namespace

std::uint32_t zip_crc32(std::string_view data) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(data.data());
    std::size_t left = data.size();
    while (left > 0) {
        const uInt n = uInt(std::min<std::size_t>(left, UINT_MAX));
        crc = ::crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return std::uint32_t(crc);
}

std::uint64_t gzip_trailer_size(std::string_view data) {
    if (data.size() < 18) return 0;
    const auto* t = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4);
    return std::uint64_t(t[0]) | std::uint64_t(t[1]) << 8 | std::uint64_t(t[2]) << 16 |
           std::uint64_t(t[3]) << 24;
}

namespace {

// gunzip into `out`, which the caller holds so that a watcher can be told before it goes.
std::optional<OdbError> gunzip_into(std::string_view data, std::uint64_t limit, std::string_view path,
                                    std::string_view too_large_what, InflateWatcher* watcher,
                                    GzipIndex* index, const StopToken& stop, Bytes& out) {
    Inflater inf(16 + MAX_WBITS);
    if (!inf.ready) return gzip_read_error(path, "out of memory");
    const std::uint64_t cap = add_saturating(limit, 1);
    const std::uint64_t guess = data.size() > UINT64_MAX / 4 ? UINT64_MAX : data.size() * 4;
    std::uint64_t first = std::min({cap, guess, std::uint64_t(64) << 20});
    // The trailer's ISIZE (the last member's size modulo 2^32) is exact for the usual one-member
    // archive: reserving it spares the doubling, which leaves up to twice the unpacked size allocated.
    // Trusted only up to 16 times the packed size, so a forged trailer claims little memory.
    if (const std::uint64_t isize = gzip_trailer_size(data); isize > first && isize / 16 <= data.size())
        first = std::min(cap, isize + 1);
    out.reserve(std::size_t(first));
    advise_huge_pages(out.data(), out.capacity());
    std::uint64_t filled = 0, consumed = 0, covered = 0;
    std::string error;
    for (;;) {
        switch (inflate_some(inf.z, data, consumed, out, filled, cap, error, watcher, index, covered, stop)) {
        case InflateStop::Stopped:
            return OdbError::cancelled(path);
        case InflateStop::Error:
            return gzip_read_error(path, error);
        case InflateStop::InputEnd:
            return gzip_read_error(path, "unexpected end of file");
        case InflateStop::Full:
            return OdbError::too_large(std::string(too_large_what), limit);
        case InflateStop::StreamEnd:
            break;
        }
        if (filled > limit) return OdbError::too_large(std::string(too_large_what), limit);
        if (index) index->covered = covered = filled; // later members are not indexed
        index = nullptr;
        const std::string_view rest = data.substr(std::size_t(consumed));
        // Zero padding after the last member (tape blocking) is not data.
        if (rest.empty() || all_zero(rest)) break;
        if (::inflateReset(&inf.z) != Z_OK) return gzip_read_error(path, "stream reset failed");
    }
    out.resize(std::size_t(filled));
    return std::nullopt;
}

} // namespace

Result<Bytes, OdbError> gunzip(std::string_view data, std::uint64_t limit, std::string_view path,
                               std::string_view too_large_what, InflateWatcher* watcher, GzipIndex* index,
                               const StopToken& stop) {
    Bytes out;
    std::optional<OdbError> failure;
    try {
        failure = gunzip_into(data, limit, path, too_large_what, watcher, index, stop, out);
    } catch (...) {
        if (watcher) watcher->moving();
        throw;
    }
    if (failure) {
        if (watcher) watcher->moving();
        return err(std::move(*failure));
    }
    return out;
}

Result<Bytes, OdbError> gzip_index_read(const GzipIndex& index, std::uint64_t offset, std::uint64_t size,
                                        std::string_view path) {
    const auto damaged = [&](std::string_view detail) {
        return err(OdbError::damaged(path, "gzip", detail));
    };
    const auto after =
        std::upper_bound(index.points.begin(), index.points.end(), offset,
                         [](std::uint64_t at, const GzipIndex::Point& p) { return at < p.out; });
    if (after == index.points.begin() || !index.packed || offset > index.covered ||
        size > index.covered - offset)
        return damaged("entry out of bounds");
    const GzipIndex::Point& from = *std::prev(after);
    const std::string_view in(*index.packed);
    if (from.in > in.size() || (from.bits > 0 && from.in == 0)) return damaged("bad access point");
    Inflater inf(-MAX_WBITS);
    if (!inf.ready) return err(gzip_read_error(path, "out of memory"));
    z_stream& z = inf.z;
    if (from.bits > 0 &&
        ::inflatePrime(&z, from.bits, static_cast<unsigned char>(in[from.in - 1]) >> (8 - from.bits)) != Z_OK)
        return damaged("bad access point");
    if (!from.window.empty() && ::inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(from.window.data()),
                                                       uInt(from.window.size())) != Z_OK)
        return damaged("bad access point");
    z.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(in.data() + from.in));
    z.avail_in = uInt(std::min<std::uint64_t>(in.size() - from.in, UINT_MAX));
    std::uint64_t fed = from.in + z.avail_in;
    // The output before `offset` goes through a scratch buffer; then the entry's bytes.
    std::string scratch(std::size_t(std::min<std::uint64_t>(offset - from.out, std::uint64_t(1) << 16)),
                        '\0');
    Bytes out(std::size_t(size), '\0');
    std::uint64_t skip = offset - from.out, filled = 0;
    while (skip > 0 || filled < size) {
        if (z.avail_in == 0 && fed < in.size()) {
            z.avail_in = uInt(std::min<std::uint64_t>(in.size() - fed, UINT_MAX));
            fed += z.avail_in;
        }
        if (skip > 0) {
            z.next_out = reinterpret_cast<Bytef*>(scratch.data());
            z.avail_out = uInt(std::min<std::uint64_t>(skip, scratch.size()));
        } else {
            z.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
            z.avail_out = uInt(std::min<std::uint64_t>(size - filled, UINT_MAX));
        }
        const uInt before = z.avail_out;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const std::uint64_t got = before - z.avail_out;
        if (skip > 0)
            skip -= got;
        else
            filled += got;
        if (rc == Z_STREAM_END && (skip > 0 || filled < size)) return damaged("unexpected end of stream");
        if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && got > 0))
            return damaged(z.msg ? z.msg : ::zError(rc));
    }
    return out;
}

// [SECTION] Central directory

Result<std::vector<ZipMember>, OdbError> read_zip_directory(std::string_view archive, std::string_view name,
                                                            std::uint64_t max_files, Diagnostics& findings) {
    const std::uint64_t len = archive.size();
    auto damaged = [&](std::string_view detail) { return err(OdbError::damaged(name, "zip", detail)); };

    // 1. The end record, nearest the end first.
    std::optional<std::uint64_t> eocd;
    if (len >= kEocdSize) {
        const std::uint64_t lowest = len > kMaxComment + kEocdSize ? len - kMaxComment - kEocdSize : 0;
        for (std::uint64_t p = len - kEocdSize + 1; p-- > lowest;) {
            if (has_signature(archive, p, kEocdSig)) {
                eocd = p;
                break;
            }
        }
    }
    if (!eocd) return damaged("no end-of-central-directory record");

    // 2. Its counts.
    auto count16 = field_le(archive, *eocd + 10, 2);
    auto size32 = field_le(archive, *eocd + 12, 4);
    auto offset32 = field_le(archive, *eocd + 16, 4);
    if (!count16 || !size32 || !offset32) return damaged("truncated EOCD");
    std::uint64_t count = *count16, dir_size = *size32, dir_offset = *offset32;

    // 3. A ZIP64 locator right before it replaces them.
    if (*eocd >= 20 && has_signature(archive, *eocd - 20, kZip64LocatorSig)) {
        const std::uint64_t rec = read_le(archive, *eocd - 20 + 8, 8);
        if (!has_signature(archive, rec, kZip64EocdSig)) return damaged("ZIP64 EOCD record not found");
        auto c64 = field_le(archive, rec + 32, 8);
        auto s64 = c64 ? field_le(archive, rec + 40, 8) : std::nullopt;
        auto o64 = s64 ? field_le(archive, rec + 48, 8) : std::nullopt;
        if (!o64) return damaged("truncated ZIP64 EOCD");
        count = *c64;
        dir_size = *s64;
        dir_offset = *o64;
    }

    // 4. The count limit, before any record is read.
    if (count > max_files)
        return err(OdbError::too_many(fmt::format("{}: number of zip entries ({})", name, count), max_files,
                                      "entries"));

    // 5. The directory must lie inside the archive.
    if (dir_offset > UINT64_MAX - dir_size || dir_offset + dir_size > len)
        return damaged("central directory beyond end");
    const std::uint64_t dir_end = dir_offset + dir_size;

    // 6. The records.
    std::vector<ZipMember> members;
    members.reserve(std::size_t(std::min(count, dir_size / kCentralSize)));
    std::unordered_map<std::uint64_t, std::string> headers; // local header offset -> first member there
    std::uint64_t pos = dir_offset;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (pos > dir_end || dir_end - pos < kCentralSize || !has_signature(archive, pos, kCentralSig))
            return damaged("bad central directory record");
        const std::uint64_t flags = read_le(archive, pos + 8, 2);
        const std::uint64_t method = read_le(archive, pos + 10, 2);
        const std::uint64_t crc = read_le(archive, pos + 16, 4);
        const std::uint64_t csize32 = read_le(archive, pos + 20, 4);
        const std::uint64_t usize32 = read_le(archive, pos + 24, 4);
        const std::uint64_t name_len = read_le(archive, pos + 28, 2);
        const std::uint64_t extra_len = read_le(archive, pos + 30, 2);
        const std::uint64_t comment_len = read_le(archive, pos + 32, 2);
        const std::uint64_t local32 = read_le(archive, pos + 42, 4);

        const std::uint64_t name_pos = pos + kCentralSize;
        if (name_len > len - name_pos) return damaged("truncated file name");
        const std::uint64_t extra_pos = name_pos + name_len;
        if (extra_len > len - extra_pos) return damaged("truncated extra field");

        std::uint64_t csize = csize32, usize = usize32, local = local32;
        // ZIP64 extra block: 8-byte values only for the fields that hold 0xFFFFFFFF.
        const std::string_view extra = archive.substr(std::size_t(extra_pos), std::size_t(extra_len));
        for (std::uint64_t e = 0; extra.size() - e >= 4;) {
            const std::uint64_t id = read_le(extra, e, 2);
            std::uint64_t data_len = read_le(extra, e + 2, 2);
            const std::uint64_t data_pos = e + 4;
            if (data_len > extra.size() - data_pos) data_len = 0;
            if (id == 0x0001) {
                std::uint64_t q = data_pos;
                const std::uint64_t data_end = data_pos + data_len;
                for (auto [orig, target] :
                     {std::pair{usize32, &usize}, {csize32, &csize}, {local32, &local}}) {
                    if (orig != 0xFFFFFFFFu) continue;
                    if (data_end - q < 8) break;
                    *target = read_le(extra, q, 8);
                    q += 8;
                }
            }
            if (data_pos + data_len > extra.size()) break;
            e = data_pos + data_len;
        }

        ZipMember m;
        m.name = utf8_lossy(archive.substr(std::size_t(name_pos), std::size_t(name_len)));
        m.compressed_size = csize;
        m.uncompressed_size = usize;
        m.crc32 = std::uint32_t(crc);
        m.method = std::uint16_t(method);
        m.encrypted = (flags & 1) != 0;
        const std::uint64_t next = extra_pos + extra_len + comment_len;

        const bool folder = !m.name.empty() && (m.name.back() == '/' || m.name.back() == '\\');
        if (!folder) {
            const auto [shared, first] = headers.try_emplace(local, m.name);
            if (!first) {
                // Several records pointing at one local header make one stream count many times: a
                // small file that unpacks to many times its data. Only the first is kept.
                push_error(findings, "zip.shared_data", name, std::nullopt,
                           fmt::format("{} shares its data with {} in the archive; it was skipped", m.name,
                                       shared->second));
            } else if (!has_signature(archive, local, kLocalSig)) {
                push_error(findings, "zip.bad_local_header", name, std::nullopt,
                           fmt::format("{} is damaged in the archive (its header is missing); it was skipped",
                                       m.name));
            } else {
                const std::uint64_t local_name = field_le(archive, local + 26, 2).value_or(0);
                const std::uint64_t local_extra = field_le(archive, local + 28, 2).value_or(0);
                m.data_offset = local + 30 + local_name + local_extra;
                if (add_saturating(m.data_offset, m.compressed_size) > len) {
                    push_error(
                        findings, "zip.truncated", name, std::nullopt,
                        fmt::format("{} is cut off at the end of the archive; it was skipped", m.name));
                } else {
                    members.push_back(std::move(m));
                }
            }
        }
        pos = next;
    }
    return members;
}

// [SECTION] Members

namespace {

// The member's stored bytes after the checks both readers share: encryption, the size limit, bounds.
Result<std::string_view, OdbError> stored_bytes(std::string_view archive, const ZipMember& member,
                                                std::string_view path, std::uint64_t limit) {
    if (member.encrypted) return err(OdbError::unsupported(path, "encrypted zip entry"));
    if (member.uncompressed_size > limit)
        return err(OdbError::too_large(fmt::format("{}: entry size", path), limit));
    if (member.data_offset > UINT64_MAX - member.compressed_size) return err(zip_range_error(path));
    if (member.data_offset + member.compressed_size > archive.size())
        return err(OdbError::damaged_zip(path, "data beyond end of archive"));
    if (member.method != 0 && member.method != 8)
        return err(OdbError::unsupported(
            path, fmt::format("zip compression method {} (only stored and deflate)", member.method)));
    return archive.substr(std::size_t(member.data_offset), std::size_t(member.compressed_size));
}

Result<void, OdbError> check_length_and_crc(const ZipMember& member, std::string_view path,
                                            std::uint64_t length, std::uint32_t crc) {
    if (length != member.uncompressed_size)
        return err(OdbError::damaged_zip(
            path, fmt::format("expected {} bytes, got {}", member.uncompressed_size, length)));
    if (crc != member.crc32)
        return err(OdbError::damaged_zip(
            path, fmt::format("CRC-32 mismatch ({:08x} != {:08x})", crc, member.crc32)));
    return {};
}

} // namespace

Result<std::string_view, OdbError> check_zip_entry(std::string_view archive, const ZipMember& member,
                                                   std::string_view path, std::uint64_t limit,
                                                   const std::function<void(std::string_view)>& unpacked) {
    auto stored = stored_bytes(archive, member, path, limit);
    if (!stored) return stored;
    const std::string_view packed = *stored;
    if (member.method == 0) {
        if (unpacked) unpacked(packed);
        if (auto ok = check_length_and_crc(member, path, packed.size(), zip_crc32(packed)); !ok)
            return err(std::move(ok).error());
        return packed;
    }
    Inflater inf(-MAX_WBITS);
    if (!inf.ready) return err(OdbError::damaged_zip(path, "deflate: out of memory"));
    // At most one byte past the announced size is inflated, a buffer at a time.
    const std::uint64_t cap = add_saturating(member.uncompressed_size, 1);
    std::string buffer(std::size_t(256) << 10, '\0');
    z_stream& z = inf.z;
    z.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(packed.data()));
    std::uint64_t fed = 0, length = 0;
    std::uint32_t crc = std::uint32_t(::crc32(0L, Z_NULL, 0));
    for (;;) {
        if (z.avail_in == 0 && fed < packed.size()) {
            z.avail_in = uInt(std::min<std::uint64_t>(packed.size() - fed, UINT_MAX));
            fed += z.avail_in;
        }
        z.next_out = reinterpret_cast<Bytef*>(buffer.data());
        z.avail_out = uInt(std::min<std::uint64_t>(buffer.size(), cap - length));
        const uInt before = z.avail_out;
        const int rc = ::inflate(&z, Z_NO_FLUSH);
        const uInt got = before - z.avail_out;
        crc = std::uint32_t(::crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), got));
        length += got;
        if (unpacked && got > 0) unpacked(std::string_view(buffer.data(), got));
        if (rc == Z_STREAM_END || length >= cap) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return err(OdbError::damaged_zip(path, fmt::format("deflate: {}", z.msg ? z.msg : ::zError(rc))));
        if (z.avail_in == 0 && fed == packed.size() && z.avail_out > 0)
            return err(OdbError::damaged_zip(path, "deflate: unexpected end of stream"));
    }
    if (auto ok = check_length_and_crc(member, path, length, crc); !ok) return err(std::move(ok).error());
    return packed;
}

Result<Bytes, OdbError> read_zip_entry(std::string_view archive, const ZipMember& member,
                                       std::string_view path, std::uint64_t limit, const StopToken& stop) {
    auto stored = stored_bytes(archive, member, path, limit);
    if (!stored) return err(std::move(stored).error());
    const std::string_view packed = *stored;

    Bytes data;
    if (member.method == 0) {
        // Compare before copying: a mismatch is an error whatever the bytes are.
        if (packed.size() != member.uncompressed_size)
            return err(OdbError::damaged_zip(
                path, fmt::format("expected {} bytes, got {}", member.uncompressed_size, packed.size())));
        data.assign(packed);
    } else {
        Inflater inf(-MAX_WBITS);
        if (!inf.ready) return err(OdbError::damaged_zip(path, "deflate: out of memory"));
        // At most one byte past the announced size is produced; the first reservation is also bounded
        // by what the compressed bytes can expand to.
        const std::uint64_t cap = add_saturating(member.uncompressed_size, 1);
        const std::uint64_t ratio_bound = add_saturating(
            packed.size() > UINT64_MAX / kDeflateMaxRatio ? UINT64_MAX : packed.size() * kDeflateMaxRatio,
            64);
        data.reserve(std::size_t(std::min(cap, ratio_bound)));
        std::uint64_t filled = 0, consumed = 0;
        std::string error;
        switch (inflate_some(inf.z, packed, consumed, data, filled, cap, error, nullptr, nullptr, 0, stop)) {
        case InflateStop::Stopped:
            return err(OdbError::cancelled(path));
        case InflateStop::Error:
            return err(OdbError::damaged_zip(path, fmt::format("deflate: {}", error)));
        case InflateStop::InputEnd:
            return err(OdbError::damaged_zip(path, "deflate: unexpected end of stream"));
        case InflateStop::Full:
        case InflateStop::StreamEnd:
            break;
        }
        data.resize(std::size_t(filled));
    }
    if (auto ok = check_length_and_crc(member, path, data.size(), zip_crc32(data)); !ok)
        return err(std::move(ok).error());
    return data;
}

} // namespace tarvek::odb
