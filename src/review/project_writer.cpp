/*
 * Builds a ZIP archive in memory from entries whose data is deflated in 1 MiB slices that can be
 * compressed separately and then joined into one raw deflate stream. pack_entry_data, or
 * deflate_slice and deflate_piece followed by join_slices, yields a PackedData. add_entry,
 * add_packed or add_deflated hand that to append, which writes the local header and data into out_
 * and the matching central record into central. finish must be called last: it appends the central
 * directory and end records, with totals from count_ and offsets shifted by base_, then moves out_
 * away.
 */
#include "review/project_writer.h"

#include <algorithm>
#include <fmt/format.h>
#include <memory>
#include <zlib.h>

namespace tarvek::review {

// Each kind but Other puts its fixed wording in front of the detail or version. Other, and any
// value outside the enum, returns detail unchanged.
std::string ProjectError::text() const {
    switch (kind) {
    case Kind::NotProject:
        return "not a Tarvek++ project: " + detail;
    case Kind::TooNew:
        return fmt::format("project format version {} is newer than this Tarvek++ ({}); please update",
                           version, kProjectVersion);
    case Kind::Damaged:
        return "project manifest is damaged: " + detail;
    case Kind::Other:
        break;
    }
    return detail;
}

// The sink holds references, so written, outer and expected must outlive it. expected is read on
// every call. Example: written 0, expected 4 MiB; two 1 MiB calls report 0.25, then 0.5.
BytesSink progress_bytes(std::uint64_t& written, const FractionSink& outer, const double& expected) {
    return [&written, &outer, &expected](std::uint64_t n) {
        // Saturates instead of wrapping: with written = UINT64_MAX - 3 and n = 10, written stays
        // at UINT64_MAX.
        written = written > UINT64_MAX - n ? UINT64_MAX : written + n;
        outer(float(std::min(double(written) / expected, 1.0)));
    };
}

// Little-endian, as ZIP fields are: 0x1234 becomes the bytes 0x34 then 0x12.
void put_u16_le(std::string& out, std::uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}

void put_u32_le(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

void put_u64_le(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

namespace {

constexpr std::uint64_t kMarker32 = 0xFFFFFFFFull;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kDate1980 = 0x0021;

// CRC-32 of up to one slice.
std::uint32_t crc32_of(std::string_view data) {
    // Ensures that one slice's length fits the uInt cast below.
    static_assert(kSliceBytes <= UINT32_MAX);
    return std::uint32_t(
        ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

} // namespace

// Rounds up, so 2.5 MiB gives 2 + 1 = 3 slices and 0 bytes gives none.
std::uint64_t slice_count(std::uint64_t size) {
    return size / kSliceBytes + (size % kSliceBytes != 0);
}

Result<DeflatedSlice, ProjectError> deflate_slice(std::string_view data, std::uint64_t index) {
    const std::uint64_t begin = index * kSliceBytes;
    const std::string_view in = data.substr(begin, kSliceBytes);
    constexpr std::uint64_t kWindow = std::uint64_t(1) << kDeflateWindowBits;
    // The priming window is at most the 16 KiB just before the slice. For index 2, begin is 2 MiB
    // and the window starts 16 KiB earlier; slice 0 gets an empty window.
    const std::uint64_t from = begin > kWindow ? begin - kWindow : 0;
    // last is true only for the slice that reaches the end of data, so only that slice gets the
    // end-of-stream marker.
    return deflate_piece(data.substr(from, begin - from), in, begin + in.size() >= data.size());
}

Result<DeflatedSlice, ProjectError> deflate_piece(std::string_view window, std::string_view in, bool last) {
    z_stream z{};
    if (::deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -kDeflateWindowBits, kDeflateMemLevel,
                       Z_DEFAULT_STRATEGY) != Z_OK)
        return err(ProjectError::other("deflate: could not start the compressor"));
    constexpr std::size_t kWindow = std::size_t(1) << kDeflateWindowBits;
    // Only the last window-size bytes can be referenced, so a longer window is cut down to its
    // tail.
    if (window.size() > kWindow) window.remove_prefix(window.size() - kWindow);
    // Priming a raw stream right after init lets matches reach back into the previous slice, as
    // one continuous compressor would.
    if (!window.empty())
        ::deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(window.data()), uInt(window.size()));
    // Compressed into a scratch buffer and kept at its exact length: the slices of a whole design are
    // held until the archive is built (and kept for the next save).
    const std::size_t bound = ::deflateBound(&z, uLong(in.size())) + 16;
    const auto scratch = std::make_unique_for_overwrite<Bytef[]>(bound);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = scratch.get();
    z.avail_out = uInt(bound);
    // A sync flush ends the slice on a byte boundary, so the next slice's bytes can follow
    // directly.
    const int rc = ::deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    // A non-final slice counts as done only when all input was consumed and output room remained.
    // The 16 bytes added to the bound provide that room.
    const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0);
    // Copied before deflateEnd releases the stream.
    std::string message = z.msg ? z.msg : "stream error";
    const std::size_t length = bound - z.avail_out;
    ::deflateEnd(&z);
    if (!ok) return err(ProjectError::other("deflate: " + message));
    return DeflatedSlice{std::string(reinterpret_cast<const char*>(scratch.get()), length), crc32_of(in)};
}

PackedData join_slices(std::string_view data, std::vector<DeflatedSlice> slices) {
    return join_slices(std::uint64_t(data.size()), std::move(slices));
}

PackedData join_slices(std::uint64_t size, std::vector<DeflatedSlice> slices) {
    PackedData p;
    // Starts from the CRC of no bytes, so combining slice 0 gives that slice's own CRC.
    p.crc = std::uint32_t(::crc32(0L, Z_NULL, 0));
    for (std::size_t k = 0; k < slices.size(); ++k) {
        // crc32_combine needs each slice's uncompressed length. Every slice is full except the
        // last: for 2.5 MiB, k = 2 gives 0.5 MiB.
        const std::uint64_t length = std::min<std::uint64_t>(kSliceBytes, size - k * kSliceBytes);
        p.crc = std::uint32_t(::crc32_combine(p.crc, slices[k].crc, z_off_t(length)));
        p.deflated_size += slices[k].bytes.size();
    }
    // Deflate is used only when it is strictly smaller. On a tie or growth the slices are dropped
    // and the entry is stored, so the caller must have the raw bytes (add_packed, not
    // add_deflated). Empty data gives 0 < 0, so it is stored.
    p.use_deflate = p.deflated_size < size;
    if (p.use_deflate)
        for (auto& s : slices)
            p.slices.push_back(std::move(s.bytes));
    return p;
}

Result<PackedData, ProjectError> pack_entry_data(std::string_view data, const BytesSink& progress) {
    std::vector<DeflatedSlice> slices;
    for (std::uint64_t k = 0; k < slice_count(data.size()); ++k) {
        auto s = deflate_slice(data, k);
        if (!s) return err(std::move(s).error());
        slices.push_back(std::move(s).value());
        // Reported after each slice, so the reports add up to data.size().
        progress(std::min<std::uint64_t>(kSliceBytes, data.size() - k * kSliceBytes));
    }
    return join_slices(data, std::move(slices));
}

Result<void, ProjectError> ProjectWriter::add_entry(std::string_view name, std::string_view data,
                                                    const BytesSink& progress) {
    auto packed = pack_entry_data(data, progress);
    if (!packed) return err(std::move(packed).error());
    // Compression finishes before any byte is written, so a deflate failure leaves the writer
    // unchanged.
    return add_packed(name, data, std::move(packed).value());
}

Result<void, ProjectError> ProjectWriter::add_packed(std::string_view name, std::string_view data,
                                                     const PackedData& packed) {
    return append(name, data.size(), data, packed);
}

Result<void, ProjectError> ProjectWriter::add_deflated(std::string_view name, std::uint64_t size,
                                                       const PackedData& packed) {
    // A stored entry is written from its bytes, which this call does not have.
    if (!packed.use_deflate) return err(ProjectError::other(fmt::format("entry not deflated: {}", name)));
    return append(name, size, {}, packed);
}

Result<void, ProjectError> ProjectWriter::append(std::string_view name, std::uint64_t size,
                                                 std::string_view data, const PackedData& packed) {
    const bool deflated = packed.use_deflate;
    const std::uint64_t stored_size = deflated ? packed.deflated_size : size;
    const std::uint32_t crc = packed.crc;
    const std::uint64_t offset = base_ + out_.size();
    // Once any of the three reaches the 32-bit marker, all three 32-bit fields hold the marker and
    // the ZIP64 extra carries the real values.
    const bool zip64 = size >= kMarker32 || stored_size >= kMarker32 || offset >= kMarker32;
    // Checked before anything is appended, so this failure leaves the writer as it was.
    if (name.size() >= 65536) return err(ProjectError::other(fmt::format("file name too long: {}", name)));

    // In ZIP, 45 is the version needed for ZIP64 and 20 the version for plain deflate.
    const std::uint16_t version = zip64 ? 45 : 20;
    const std::uint16_t method = deflated ? 8 : 0;
    const auto size32 = [&](std::uint64_t v) { return zip64 ? std::uint32_t(kMarker32) : std::uint32_t(v); };

    // 30 fixed local-header bytes, the name, at most 20 extra bytes and the stored data.
    out_.reserve(out_.size() + 30 + name.size() + 20 + stored_size);
    put_u32_le(out_, 0x04034B50);
    put_u16_le(out_, version);
    put_u16_le(out_, kUtf8Flag);
    put_u16_le(out_, method);
    put_u16_le(out_, 0);
    // Time 0 and a fixed date make the same input give the same bytes.
    put_u16_le(out_, kDate1980);
    put_u32_le(out_, crc);
    put_u32_le(out_, size32(stored_size));
    put_u32_le(out_, size32(size));
    put_u16_le(out_, std::uint16_t(name.size()));
    // 20 = a 4-byte extra header plus the two 8-byte sizes written below, uncompressed size first.
    put_u16_le(out_, zip64 ? 20 : 0);
    out_.append(name);
    if (zip64) {
        put_u16_le(out_, 0x0001);
        put_u16_le(out_, 16);
        put_u64_le(out_, size);
        put_u64_le(out_, stored_size);
    }
    // Appending the parts in order rebuilds the single deflate stream.
    if (deflated)
        for (const std::string& part : packed.slices)
            out_.append(part);
    else
        out_.append(data);

    // The central record repeats the local fields and adds version made by, comment length, disk
    // number, attributes and the local header's offset.
    put_u32_le(central, 0x02014B50);
    put_u16_le(central, version);
    put_u16_le(central, version);
    put_u16_le(central, kUtf8Flag);
    put_u16_le(central, method);
    put_u16_le(central, 0);
    put_u16_le(central, kDate1980);
    put_u32_le(central, crc);
    put_u32_le(central, size32(stored_size));
    put_u32_le(central, size32(size));
    put_u16_le(central, std::uint16_t(name.size()));
    // 28 = 4 header bytes plus three 8-byte values; unlike the local extra, this one includes the
    // offset.
    put_u16_le(central, zip64 ? 28 : 0);
    put_u16_le(central, 0);
    put_u16_le(central, 0);
    put_u16_le(central, 0);
    put_u32_le(central, 0);
    put_u32_le(central, size32(offset));
    central.append(name);
    if (zip64) {
        put_u16_le(central, 0x0001);
        put_u16_le(central, 24);
        put_u64_le(central, size);
        put_u64_le(central, stored_size);
        put_u64_le(central, offset);
    }
    ++count_;
    return {};
}

std::string ProjectWriter::finish() && {
    // The central directory starts right after the last entry's data.
    const std::uint64_t cd_offset = base_ + out_.size();
    const std::uint64_t cd_size = central.size();
    out_.append(central);
    // A count of 0xFFFF or more does not fit the 16-bit count fields, so it also requires the
    // ZIP64 records.
    const bool zip64 = cd_size >= kMarker32 || cd_offset >= kMarker32 || count_ >= 0xFFFF;
    if (zip64) {
        const std::uint64_t zip64_offset = base_ + out_.size();
        put_u32_le(out_, 0x06064B50);
        // 44 is the record's length after its signature and this size field.
        put_u64_le(out_, 44);
        put_u16_le(out_, 45);
        put_u16_le(out_, 45);
        put_u32_le(out_, 0);
        put_u32_le(out_, 0);
        put_u64_le(out_, count_);
        put_u64_le(out_, count_);
        put_u64_le(out_, cd_size);
        put_u64_le(out_, cd_offset);
        // The locator points back to the ZIP64 record, on disk 0 of 1 disk in total.
        put_u32_le(out_, 0x07064B50);
        put_u32_le(out_, 0);
        put_u64_le(out_, zip64_offset);
        put_u32_le(out_, 1);
    }
    put_u32_le(out_, 0x06054B50);
    put_u16_le(out_, 0);
    put_u16_le(out_, 0);
    // These marker values tell readers to take the real values from the ZIP64 record.
    put_u16_le(out_, zip64 ? 0xFFFF : std::uint16_t(count_));
    put_u16_le(out_, zip64 ? 0xFFFF : std::uint16_t(count_));
    put_u32_le(out_, zip64 ? std::uint32_t(kMarker32) : std::uint32_t(cd_size));
    put_u32_le(out_, zip64 ? std::uint32_t(kMarker32) : std::uint32_t(cd_offset));
    put_u16_le(out_, 0);
    // With no entries, the result is only the 22-byte end record.
    return std::move(out_);
}

} // namespace tarvek::review
