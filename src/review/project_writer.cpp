#include "review/project_writer.h"

#include <algorithm>
#include <fmt/format.h>
#include <zlib.h>

namespace tarvek::review {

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

FractionSink noop_progress() {
    return [](float) {};
}

BytesSink progress_bytes(std::uint64_t& written, const FractionSink& outer, const double& expected) {
    return [&written, &outer, &expected](std::uint64_t n) {
        written = written > UINT64_MAX - n ? UINT64_MAX : written + n;
        outer(float(std::min(double(written) / expected, 1.0)));
    };
}

FractionSink progress_remap(const FractionSink& outer) {
    return [&outer](float f) { outer(0.1f + 0.9f * f); };
}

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

constexpr std::uint64_t kSlice = 1'048'576;
constexpr std::uint64_t kMarker32 = 0xFFFFFFFFull;
constexpr std::uint16_t kUtf8Flag = 0x0800;
constexpr std::uint16_t kDate1980 = 0x0021;

// Raw deflate of `data` at level 6 in 1 MiB slices, reporting each slice.
Result<std::string, ProjectError> deflate_raw(std::string_view data, const BytesSink& progress) {
    z_stream z{};
    if (::deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return err(ProjectError::other("deflate: could not start the compressor"));
    std::string out;
    out.resize(std::size_t(std::min<std::uint64_t>(
        ::deflateBound(&z, uLong(std::min<std::uint64_t>(data.size(), kSlice))), data.size() + 64)));
    std::uint64_t filled = 0;
    auto run = [&](const char* in, std::uint64_t n, int flush) -> bool {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        z.avail_in = uInt(n);
        for (;;) {
            if (filled == out.size()) out.resize(std::max<std::size_t>(out.size() * 2, 4096));
            z.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
            z.avail_out = uInt(std::min<std::uint64_t>(out.size() - filled, UINT32_MAX));
            const uInt before = z.avail_out;
            const int rc = ::deflate(&z, flush);
            filled += before - z.avail_out;
            if (rc == Z_STREAM_END) return true;
            if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
            if (flush == Z_NO_FLUSH && z.avail_in == 0) return true;
        }
    };
    bool ok = true;
    for (std::uint64_t pos = 0; ok && pos < data.size(); pos += kSlice) {
        const std::uint64_t n = std::min<std::uint64_t>(kSlice, data.size() - pos);
        ok = run(data.data() + pos, n, Z_NO_FLUSH);
        if (ok) progress(n);
    }
    if (ok) ok = run(nullptr, 0, Z_FINISH);
    std::string message = z.msg ? z.msg : "stream error";
    ::deflateEnd(&z);
    if (!ok) return err(ProjectError::other("deflate: " + message));
    out.resize(std::size_t(filled));
    return out;
}

std::uint32_t crc32_of(std::string_view data) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    for (std::size_t pos = 0; pos < data.size();) {
        const std::size_t n = std::min<std::size_t>(data.size() - pos, 1u << 30);
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data.data() + pos), uInt(n));
        pos += n;
    }
    return std::uint32_t(crc);
}

} // namespace

Result<PackedData, ProjectError> pack_entry_data(std::string_view data, const BytesSink& progress) {
    auto stream = deflate_raw(data, progress);
    if (!stream) return err(std::move(stream).error());
    PackedData p;
    p.use_deflate = stream->size() < data.size();
    if (p.use_deflate) p.deflated = std::move(stream).value();
    p.crc = crc32_of(data);
    return p;
}

Result<void, ProjectError> ProjectWriter::add_entry(std::string_view name, std::string_view data,
                                                    const BytesSink& progress) {
    auto packed = pack_entry_data(data, progress);
    if (!packed) return err(std::move(packed).error());
    return add_packed(name, data, std::move(packed).value());
}

Result<void, ProjectError> ProjectWriter::add_packed(std::string_view name, std::string_view data,
                                                     PackedData packed) {
    const bool deflated = packed.use_deflate;
    const std::string_view stored = deflated ? std::string_view(packed.deflated) : data;
    const std::uint32_t crc = packed.crc;
    const std::uint64_t offset = base_ + out_.size();
    const bool zip64 = data.size() >= kMarker32 || stored.size() >= kMarker32 || offset >= kMarker32;
    if (name.size() >= 65536) return err(ProjectError::other(fmt::format("file name too long: {}", name)));

    const std::uint16_t version = zip64 ? 45 : 20;
    const std::uint16_t method = deflated ? 8 : 0;
    const auto size32 = [&](std::uint64_t v) { return zip64 ? std::uint32_t(kMarker32) : std::uint32_t(v); };

    out_.reserve(out_.size() + 30 + name.size() + 20 + stored.size());
    put_u32_le(out_, 0x04034B50);
    put_u16_le(out_, version);
    put_u16_le(out_, kUtf8Flag);
    put_u16_le(out_, method);
    put_u16_le(out_, 0);
    put_u16_le(out_, kDate1980);
    put_u32_le(out_, crc);
    put_u32_le(out_, size32(stored.size()));
    put_u32_le(out_, size32(data.size()));
    put_u16_le(out_, std::uint16_t(name.size()));
    put_u16_le(out_, zip64 ? 20 : 0);
    out_.append(name);
    if (zip64) {
        put_u16_le(out_, 0x0001);
        put_u16_le(out_, 16);
        put_u64_le(out_, data.size());
        put_u64_le(out_, stored.size());
    }
    out_.append(stored);

    put_u32_le(central, 0x02014B50);
    put_u16_le(central, version);
    put_u16_le(central, version);
    put_u16_le(central, kUtf8Flag);
    put_u16_le(central, method);
    put_u16_le(central, 0);
    put_u16_le(central, kDate1980);
    put_u32_le(central, crc);
    put_u32_le(central, size32(stored.size()));
    put_u32_le(central, size32(data.size()));
    put_u16_le(central, std::uint16_t(name.size()));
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
        put_u64_le(central, data.size());
        put_u64_le(central, stored.size());
        put_u64_le(central, offset);
    }
    ++count_;
    return {};
}

std::string ProjectWriter::finish() && {
    const std::uint64_t cd_offset = base_ + out_.size();
    const std::uint64_t cd_size = central.size();
    out_.append(central);
    const bool zip64 = cd_size >= kMarker32 || cd_offset >= kMarker32 || count_ >= 0xFFFF;
    if (zip64) {
        const std::uint64_t zip64_offset = base_ + out_.size();
        put_u32_le(out_, 0x06064B50);
        put_u64_le(out_, 44);
        put_u16_le(out_, 45);
        put_u16_le(out_, 45);
        put_u32_le(out_, 0);
        put_u32_le(out_, 0);
        put_u64_le(out_, count_);
        put_u64_le(out_, count_);
        put_u64_le(out_, cd_size);
        put_u64_le(out_, cd_offset);
        put_u32_le(out_, 0x07064B50);
        put_u32_le(out_, 0);
        put_u64_le(out_, zip64_offset);
        put_u32_le(out_, 1);
    }
    put_u32_le(out_, 0x06054B50);
    put_u16_le(out_, 0);
    put_u16_le(out_, 0);
    put_u16_le(out_, zip64 ? 0xFFFF : std::uint16_t(count_));
    put_u16_le(out_, zip64 ? 0xFFFF : std::uint16_t(count_));
    put_u32_le(out_, zip64 ? std::uint32_t(kMarker32) : std::uint32_t(cd_size));
    put_u32_le(out_, zip64 ? std::uint32_t(kMarker32) : std::uint32_t(cd_offset));
    put_u16_le(out_, 0);
    return std::move(out_);
}

} // namespace tarvek::review
