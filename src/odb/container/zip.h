#pragma once
// Reader of ZIP archives held in memory (stored and deflate members, ZIP64 sizes and offsets), and the
// zlib-backed gzip unpacking shared by the archive opener and the entry reader.

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "odb/container/container.h"

namespace tarvek::odb {

// Lists the members from the central directory, in its order. Folder entries are passed over; members
// whose local header is missing (zip.bad_local_header), whose data is cut off (zip.truncated) or whose
// record points at the local header of an earlier member (zip.shared_data) are left out with an Error
// finding. Structural faults are Damaged errors of kind "zip" naming `name`; more than
// `max_files` entries is TooLarge.
Result<std::vector<ZipMember>, OdbError> read_zip_directory(std::string_view archive, std::string_view name,
                                                            std::uint64_t max_files, Diagnostics& findings);

// The bytes of one listed member, unpacked and checked against its size and CRC-32. `path` names the
// member in errors; `limit` caps its announced size. Once `stop` is asked for, it ends within a megabyte
// of output with the Cancelled error.
Result<Bytes, OdbError> read_zip_entry(std::string_view archive, const ZipMember& member,
                                       std::string_view path, std::uint64_t limit,
                                       const StopToken& stop = {});

// Checks one listed member as read_zip_entry would read it (method, size limit, length, CRC-32) without
// keeping its bytes: a deflated member is inflated through a small buffer. The same errors as
// read_zip_entry; on success the member's stored bytes (the raw deflate stream, or the data of a stored
// member), a view of `archive`. `unpacked`, when given, is shown the member's bytes in order as they are
// unpacked (each piece valid only during the call), for work that needs them but not all at once.
Result<std::string_view, OdbError>
check_zip_entry(std::string_view archive, const ZipMember& member, std::string_view path, std::uint64_t limit,
                const std::function<void(std::string_view)>& unpacked = {});

// The CRC-32 of the ZIP and gzip formats.
std::uint32_t zip_crc32(std::string_view data);

// The size the trailer of a gzip stream gives (the last member's, modulo 2^32); 0 when too short.
std::uint64_t gzip_trailer_size(std::string_view data);

// Sees the output of gunzip while it grows, on the unpacking thread: for work that can start before
// the whole stream is unpacked.
class InflateWatcher {
public:
    virtual ~InflateWatcher() = default;
    // All bytes unpacked so far, in the buffer gunzip returns. They stay where they are, unchanged,
    // until moving() is called. Those before `settled` may be handed back (release_pages) once read:
    // the index can give them again and the unpacking reads them no more (0 without an index).
    virtual void grew(std::string_view unpacked, std::uint64_t settled) = 0;
    // The buffer is about to move to a larger one (the trailer's size was wrong, or the stream has
    // several members) or to be freed (the stream is damaged): the bytes seen so far must not be read
    // any more once this returns.
    virtual void moving() = 0;
};

// Reads files of a .tgz on the other cores while the unpacking thread goes on: what Container::
// open_archive drives beside gunzip. The reader above the container (the layers' features parse,
// odb/read/early_features.h) implements it and keeps what it read; the opener knows only this.
class ReadAhead : public InflateWatcher {
public:
    // No more files will be delivered (the unpacking ended, well or not).
    virtual void finish() = 0;
    // Reads delivered files until finish() was called and none is left.
    virtual void parse_queued() = 0;
    // Keeps what was read only when `archive` holds the bytes it was read from, where they were.
    virtual void settle(const SharedBytes& archive) = 0;
    // Once the unpacking has ended: where the files read lie in `unpacked` (offset, size), at most
    // `max_size` long, whose bytes the reader no longer needs; none unless `unpacked` is the buffer they
    // were read from.
    virtual std::vector<std::pair<std::uint64_t, std::uint64_t>> parsed_files(std::string_view unpacked,
                                                                              std::uint64_t max_size) = 0;
    // Once the unpacking has ended: the ranges (offset, size) whose pages were handed back while it
    // ran. Any outside the files parsed_files gives must be read again.
    virtual std::vector<std::pair<std::uint64_t, std::uint64_t>> released() = 0;
};

// Places where inflating a gzip stream can start again without the bytes before them (a deflate block
// boundary, with the 32 KiB the stream may refer back to), about one every kGzipIndexSpan output bytes,
// so that any part of the unpacked output can be had again without holding all of it.
struct GzipIndex {
    struct Point {
        std::uint64_t out = 0; // output offset
        std::uint64_t in = 0;  // input offset of the first whole byte of the block
        int bits = 0;          // bits of the byte before `in` that belong to the block
        std::string window;    // the output bytes before `out`, at most 32 KiB
    };
    SharedBytes packed;        // the gzip stream
    std::vector<Point> points; // ascending `out`, the first at 0
    std::uint64_t covered = 0; // output the points reach: the first member's
};
inline constexpr std::uint64_t kGzipIndexSpan = std::uint64_t(1) << 20;

// Unpacks a gzip stream (every member of a multi-member stream). A cut-off or corrupt stream is
// Damaged (`path`, kind "gzip"); more than `limit` bytes is TooLarge with `too_large_what`. A
// `watcher` is shown the output every megabyte or so; `index` (its `packed` left to the caller) is
// given the access points of the first member. The result is the same with or without them. Once `stop`
// is asked for, it ends within a megabyte of output with the Cancelled error.
Result<Bytes, OdbError> gunzip(std::string_view data, std::uint64_t limit, std::string_view path,
                               std::string_view too_large_what, InflateWatcher* watcher = nullptr,
                               GzipIndex* index = nullptr, const StopToken& stop = {});

// `size` bytes of the unpacked output from `offset` on, inflated again from the access point before
// them; the range must lie within index.covered. A failure (the stream was unpacked whole before, so
// only a fault of memory) is Damaged (`path`, kind "gzip").
Result<Bytes, OdbError> gzip_index_read(const GzipIndex& index, std::uint64_t offset, std::uint64_t size,
                                        std::string_view path);

} // namespace tarvek::odb
