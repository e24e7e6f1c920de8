#pragma once
// The ZIP writer of project files: the whole archive is built in memory, one entry at a time. Each
// entry is raw-deflated at level 6 when that makes it smaller and stored otherwise; ZIP64 records are
// added only where a size, an offset or the entry count needs them. Every entry carries the same
// fixed time stamp (1980-01-01 00:00), so the same entries in the same order give the same bytes.
//
//   ProjectWriter w;  w.add_entry(name, data, progress) ...;  Bytes archive = std::move(w).finish();

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "review/project_error.h"

namespace tarvek::review {

void put_u16_le(std::string& out, std::uint16_t v);
void put_u32_le(std::string& out, std::uint32_t v);
void put_u64_le(std::string& out, std::uint64_t v);

// One slice of an entry, compressed, with the CRC-32 of its input.
struct DeflatedSlice {
    std::string bytes;     // this slice's part of the deflate stream
    std::uint32_t crc = 0; // CRC-32 of the slice's uncompressed bytes
};

// An entry's data compressed ahead of its turn (pure, so entries can be packed side by side).
struct PackedData {
    std::vector<std::string> slices; // the raw deflate stream in parts; none when the data is stored
    std::uint64_t deflated_size = 0; // the parts' total length
    bool use_deflate = false;        // the stream is smaller than the data
    std::uint32_t crc = 0;
};

// The compressor's settings. A 16 KiB window instead of zlib's 32 KiB costs a third less time on
// design text (the match search walks shorter chains) for about 0.5 % more bytes; the output is
// ordinary deflate that every reader takes.
inline constexpr int kDeflateLevel = 6;
inline constexpr int kDeflateWindowBits = 14;
inline constexpr int kDeflateMemLevel = 8;

// Entries are compressed in slices of 1 MiB. Each slice is deflated on its own, primed with the window
// before it and ended with a sync flush (the last one with the end of the stream), so the slices joined
// make the one deflate stream a single compressor with a sync flush after every slice gives, and can be
// compressed side by side.
inline constexpr std::uint64_t kSliceBytes = 1'048'576;
std::uint64_t slice_count(std::uint64_t size);
// Slice `index` of `data`, compressed, with its CRC-32.
Result<DeflatedSlice, ProjectError> deflate_slice(std::string_view data, std::uint64_t index);
// The same for an entry that is not held whole (unpacked as it is written): the slice `in`, the bytes
// before it in `window` (at least the compressor's window, or all there are), `last` for the final one.
Result<DeflatedSlice, ProjectError> deflate_piece(std::string_view window, std::string_view in, bool last);
// The entry's packed form from its compressed slices (in order); the entry's CRC-32 is joined from
// theirs.
PackedData join_slices(std::string_view data, std::vector<DeflatedSlice> slices);
// join_slices for an entry of `size` bytes that is not held whole.
PackedData join_slices(std::uint64_t size, std::vector<DeflatedSlice> slices);

// Compresses `data` slice by slice, calling `progress` with each slice's length.
Result<PackedData, ProjectError> pack_entry_data(std::string_view data, const BytesSink& progress);

class ProjectWriter {
public:
    // Adds one entry: `progress` is called with each 1 MiB slice's length after it was compressed.
    // A name of 65,536 bytes or more fails ("file name too long: {}") and leaves the writer as it was.
    Result<void, ProjectError> add_entry(std::string_view name, std::string_view data,
                                         const BytesSink& progress);
    // Appends an entry whose data was packed by pack_entry_data (the second half of add_entry).
    Result<void, ProjectError> add_packed(std::string_view name, std::string_view data,
                                          const PackedData& packed);
    // add_packed for data that was deflated: only its length is needed, not the data.
    Result<void, ProjectError> add_deflated(std::string_view name, std::uint64_t size,
                                            const PackedData& packed);
    // The finished archive (central directory and end records appended).
    std::string finish() &&;

    std::uint64_t count() const { return count_; }
    const std::string& out() const { return out_; }
    // Tests only: offsets count from `n` as if that many bytes came before the archive, to reach the
    // ZIP64 offsets without writing gigabytes.
    void set_base_offset_for_test(std::uint64_t n) { base_ = n; }

private:
    // `data` is read only when the entry is stored.
    Result<void, ProjectError> append(std::string_view name, std::uint64_t size, std::string_view data,
                                      const PackedData& packed);

    std::string out_;    // local headers, names, extra fields and data, in entry order
    std::string central; // central-directory records, same order
    std::uint64_t count_ = 0;
    std::uint64_t base_ = 0; // added to every offset (tests only)
};

} // namespace tarvek::review
