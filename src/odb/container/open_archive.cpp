#include "odb/container/container.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <map>
#include <memory>

#include "base/pages.h"
#include "base/worker_pool.h"
#include "odb/container/lzw.h"
#include "odb/container/tar.h"
#include "odb/container/zip.h"

// Call flow: open_archive unpacks gzip or Unix compress (at most two layers), shares the bytes, then
// lists them as a ZIP (only when nothing was unpacked) or as a tar, and builds the container. The kind
// is decided by content only; the name's extension plays no part. While an outer gzip layer is
// unpacked, the other cores read the files it has delivered (a ReadAhead: the layers' features files);
// the pages of the files so read are then handed back, and the packed stream is kept to read them again.

namespace tarvek::odb {

namespace {

enum class Packing { None, Gzip, Compress };

bool starts_with_bytes(const Bytes& b, unsigned char b0, unsigned char b1) {
    return b.size() >= 2 && static_cast<unsigned char>(b[0]) == b0 && static_cast<unsigned char>(b[1]) == b1;
}

bool is_zip(const Bytes& b) {
    if (b.size() < 4 || b[0] != 'P' || b[1] != 'K') return false;
    const unsigned char c = static_cast<unsigned char>(b[2]), d = static_cast<unsigned char>(b[3]);
    return (c == 3 && d == 4) || (c == 5 && d == 6) || (c == 7 && d == 8);
}

bool is_tar(const Bytes& b) {
    if (b.size() < 512) return false;
    const std::string_view first(b.data(), 512);
    if (first.find_first_not_of('\0') == std::string_view::npos) return false;
    return tar_checksum_ok(first);
}

// Below this unpacked size (as the gzip trailer gives it) starting threads costs more than it spares.
constexpr std::uint64_t kParseEarlyFrom = std::uint64_t(1) << 20;

// Reads the ranges handed back while unpacking that lie outside the files handed back in the end into
// place again, from the index.
std::optional<OdbError> restore_released(Bytes& bytes,
                                         const std::vector<std::pair<std::uint64_t, std::uint64_t>>& released,
                                         const std::map<std::uint64_t, std::uint64_t>& handed_back,
                                         const GzipIndex& index, std::string_view name,
                                         const StopToken& stop) {
    for (const auto& [offset, size] : released) {
        if (stop.stop_requested()) return OdbError::cancelled(name);
        const auto file = handed_back.find(offset);
        if (file != handed_back.end() && size <= file->second) continue;
        auto again = gzip_index_read(index, offset, size, name);
        if (!again) return std::move(again).error();
        if (offset > bytes.size() || size > bytes.size() - offset)
            return OdbError::damaged(name, "gzip", "entry out of bounds");
        std::memcpy(bytes.data() + offset, again->data(), std::size_t(size));
    }
    return std::nullopt;
}

// An outer gzip layer unpacked, with what the open keeps of it.
struct Unpacked {
    Bytes bytes;
    // offset -> size of the features files parsed early whose pages were handed back: read them from
    // the packed stream through `index`.
    std::map<std::uint64_t, std::uint64_t> handed_back;
    std::shared_ptr<GzipIndex> index;
};

// gunzip, with the files `early` reads (the features files) parsed on the other cores as the stream
// delivers them: one batch of a pool whose first task unpacks and then, like all the others, parses
// until nothing is left. The unpacked buffer stays alive until every parse has ended. Without `early`,
// on one core and for small archives, a plain gunzip (`ran` stays false).
//
// The files so parsed are not needed again until the design is saved (or a property panel parses one
// again): their pages go back to the system, most as soon as they are parsed, the rest on the pool's
// threads at the end, and the packed stream is kept with its access points to read them again (about
// a third of their size). Pages handed back early of a file that is not handed back in the end (the
// buffer moved, or another layer is to be unpacked) are read again into place.
Result<Unpacked, OdbError> gunzip_parsing_early(SharedBytes packed, std::string_view name,
                                                const ContainerLimits& limits,
                                                std::string_view too_large_what, ReadAhead* early,
                                                bool& ran) {
    const unsigned threads = default_worker_count();
    Unpacked out;
    if (!early || threads < 2 || gzip_trailer_size(*packed) < kParseEarlyFrom) {
        auto r = gunzip(*packed, limits.max_total_size, name, too_large_what, nullptr, nullptr, limits.stop);
        if (!r) return err(std::move(r).error());
        out.bytes = std::move(*r);
        return out;
    }
    ran = true;
    auto index = std::make_shared<GzipIndex>();
    index->packed = packed;
    std::optional<Result<Bytes, OdbError>> unpacked;
    WorkerPool pool(threads);
    pool.run(pool.size(), [&](std::size_t task) {
        if (task == 0) {
            struct Finish {
                ReadAhead& early;
                ~Finish() { early.finish(); }
            } finish{*early};
            unpacked.emplace(gunzip(*packed, limits.max_total_size, name, too_large_what, early, index.get(),
                                    limits.stop));
        }
        early->parse_queued();
    });
    if (!*unpacked) return err(std::move(*unpacked).error());
    out.bytes = std::move(**unpacked);
    // Another layer to unpack reads this buffer whole.
    if (!starts_with_bytes(out.bytes, 0x1F, 0x8B) && !starts_with_bytes(out.bytes, 0x1F, 0x9D)) {
        for (const auto& [offset, size] : early->parsed_files(out.bytes, limits.max_entry_size))
            if (offset <= index->covered && size <= index->covered - offset)
                out.handed_back.emplace(offset, size);
    }
    if (auto lost =
            restore_released(out.bytes, early->released(), out.handed_back, *index, name, limits.stop))
        return err(std::move(*lost));
    if (out.handed_back.empty()) return out;
    // A file is read again from the last access point before it: only those are kept.
    std::vector<GzipIndex::Point> used;
    for (const auto& [offset, size] : out.handed_back) {
        auto after = std::upper_bound(index->points.begin(), index->points.end(), offset,
                                      [](std::uint64_t at, const GzipIndex::Point& p) { return at < p.out; });
        if (after != index->points.begin() && (used.empty() || used.back().out != std::prev(after)->out))
            used.push_back(std::move(*std::prev(after)));
    }
    index->points = std::move(used);
    out.index = std::move(index);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges(out.handed_back.begin(),
                                                                out.handed_back.end());
    pool.run(ranges.size(), [&](std::size_t k) {
        release_pages(out.bytes.data() + ranges[k].first, std::size_t(ranges[k].second));
    });
    return out;
}

} // namespace

Result<Container, OdbError> Container::open_archive(Bytes bytes, std::string_view name,
                                                    const ContainerLimits& limits, ReadAhead* read_ahead) {
    Packing packing = Packing::None;
    bool read_ahead_ran = false;
    std::map<std::uint64_t, std::uint64_t> handed_back;
    std::shared_ptr<GzipIndex> index;
    for (int layer = 0; layer < 2; ++layer) {
        if (starts_with_bytes(bytes, 0x1F, 0x8B)) {
            // The trailer gives the last member's size modulo 2^32, so the whole is at least that much:
            // over the limit, the archive is refused before anything is unpacked (when the claim is one
            // deflate could make of these bytes).
            if (const std::uint64_t isize = gzip_trailer_size(bytes);
                isize > limits.max_total_size && isize / 1032 <= bytes.size())
                return err(OdbError::too_large(
                    fmt::format("{}: decompressed archive size (at least {} bytes, as its gzip trailer says)",
                                name, isize),
                    limits.max_total_size));
            const std::string too_large_what = fmt::format("{}: decompressed archive size", name);
            if (layer == 0) {
                auto unpacked = gunzip_parsing_early(std::make_shared<const Bytes>(std::move(bytes)), name,
                                                     limits, too_large_what, read_ahead, read_ahead_ran);
                if (!unpacked) return err(std::move(unpacked).error());
                bytes = std::move(unpacked->bytes);
                handed_back = std::move(unpacked->handed_back);
                index = std::move(unpacked->index);
            } else {
                auto unpacked =
                    gunzip(bytes, limits.max_total_size, name, too_large_what, nullptr, nullptr, limits.stop);
                if (!unpacked) return err(std::move(unpacked).error());
                bytes = std::move(*unpacked);
            }
            packing = Packing::Gzip;
        } else if (starts_with_bytes(bytes, 0x1F, 0x9D)) {
            auto unpacked = decode_lzw(bytes, limits.max_total_size, name, limits.stop);
            if (!unpacked) return err(std::move(unpacked).error());
            bytes = std::move(*unpacked);
            packing = Packing::Compress;
        } else {
            break;
        }
    }

    const bool zip = packing == Packing::None && is_zip(bytes);
    const bool tar = !zip && is_tar(bytes);
    if (!zip && !tar) return err(OdbError::not_odb(name));

    const SharedBytes shared = std::make_shared<const Bytes>(std::move(bytes));
    if (read_ahead_ran) read_ahead->settle(shared);
    const std::string_view view = *shared;
    Diagnostics findings;
    std::vector<RawEntry> entries;

    if (zip) {
        auto members = read_zip_directory(view, name, limits.max_files, findings);
        if (!members) return err(std::move(members).error());
        entries.reserve(members->size());
        for (auto& m : *members) {
            std::string member_name = m.name;
            entries.push_back({std::move(member_name), ZipMemberSource{std::move(m), shared}});
        }
        auto built = build(std::move(entries), ContainerSource::Zip, limits, std::move(findings), name);
        if (!built) return built;
        // The directory's sizes of the design's members, summed before any is read: members are unpacked
        // when the reader asks for them (several at once), and all of them when the design is saved.
        std::uint64_t total = 0;
        for (const auto& [key, entry] : built->index())
            if (const auto* z = std::get_if<ZipMemberSource>(&entry.source)) {
                const std::uint64_t size = z->member.uncompressed_size;
                total = total > UINT64_MAX - size ? UINT64_MAX : total + size;
            }
        if (total > limits.max_total_size)
            return err(OdbError::too_large(
                fmt::format("{}: total size of the design's files ({} bytes)", name, total),
                limits.max_total_size));
        return built;
    }

    auto members = read_tar(view, name, limits.max_files, findings);
    if (!members) return err(std::move(members).error());
    entries.reserve(members->size());
    for (auto& m : *members) {
        const auto back = handed_back.find(m.offset);
        if (back != handed_back.end() && back->second == m.size)
            entries.push_back(
                {std::move(m.name), PackedSlice{ArchiveSlice{shared, m.offset, m.size}, index}});
        else
            entries.push_back({std::move(m.name), ArchiveSlice{shared, m.offset, m.size}});
    }
    const ContainerSource source = packing == Packing::Gzip       ? ContainerSource::GzipTar
                                   : packing == Packing::Compress ? ContainerSource::CompressTar
                                                                  : ContainerSource::Tar;
    return build(std::move(entries), source, limits, std::move(findings), name);
}

} // namespace tarvek::odb
