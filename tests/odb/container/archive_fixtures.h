/*
 * Every multi-byte field is laid out by put_le, least significant byte first, and the ZIP writer
 * collects each member's central record while it writes the local records, then appends the
 * directory and end records in one pass. The tar helpers each return whole 512-byte blocks, so a
 * test builds an archive by concatenating tar_file, tar_pax or tar_long_name results and ending
 * with tar_end. pack_lzw turns a list of codes into a compress stream, tracking code width the way
 * a decoder does. run_tool and tool_available only use the process environment and PATH; no helper
 * keeps state between calls.
 */
#pragma once
// Small in-memory writers for ZIP, tar, gzip and LZW code streams, so that every fault can be built
// exactly where the readers must notice it; and a runner for the command-line tools (compress, tar,
// unzip) used to make reference data at test time. Header-only: the unit and data test programs
// both use it.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// posix_spawnp in run_tool passes this environment on, so the tools see the test's own PATH and
// settings.
extern char** environ;

namespace tarvek::test {

// [SECTION] Little-endian and compression helpers

inline void put_le(std::string& out, std::uint64_t v, unsigned n) {
    // Writes the low `n` bytes of `v` and drops any higher ones; for example put_le(out, 0x0102,
    // 2) appends 0x02 then 0x01.
    for (unsigned i = 0; i < n; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// window_bits: -15 raw deflate, 31 gzip. Level 1 packs large repetitive fixtures many times faster.
inline std::string zlib_pack(std::string_view data, int window_bits, int level = Z_BEST_COMPRESSION) {
    // A single deflate call with Z_FINISH writes the whole stream into a buffer sized from
    // deflateBound plus 64 bytes; total_out then trims the string to what was written. 9 is zlib's
    // memory level.
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
inline std::string raw_deflate(std::string_view data) {
    return zlib_pack(data, -15);
}
inline std::string gzip_bytes(std::string_view data, int level = Z_BEST_COMPRESSION) {
    return zlib_pack(data, 31, level);
}

// CRC-32 started from 0 is the checksum that ZIP records and gzip trailers carry.
inline std::uint32_t crc32_of(std::string_view data) {
    return std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// [SECTION] ZIP

struct ZipSpec {
    // The defaults describe an honest member. Each optional field replaces one computed value, and
    // that value is then written into both the local and the central header.
    std::string name = {};
    std::string data = {};    // the member's content
    std::uint16_t method = 0; // 0 stored, 8 deflated here; any other number stores `data` as is
    std::uint16_t flags = 0;
    std::optional<std::string> packed = std::nullopt; // the member's stored bytes instead of packing `data`
    std::optional<std::uint32_t> crc = std::nullopt;  // announced values instead of the true ones
    std::optional<std::uint64_t> usize = std::nullopt;
    std::optional<std::uint64_t> csize = std::nullopt;
    // Replaces the true position of the member's local header in the central record, or in the
    // ZIP64 block when `zip64` is set.
    std::optional<std::uint64_t> local_offset = std::nullopt;
    bool zip64 = false;           // sizes and offset as 0xFFFFFFFF with a ZIP64 extra block
    bool no_local_header = false; // local header signature spoiled
};

struct ZipOptions {
    std::string comment = {};
    bool zip64_eocd = false; // ZIP64 record and locator before the end record
    std::optional<std::uint16_t> eocd_count =
        std::nullopt; // the end record's own count (default: the member count)
    std::optional<std::uint64_t> zip64_count =
        std::nullopt; // the ZIP64 record's count (default: the member count)
};

// Members are written back to back as local header, name and stored bytes. Their central records
// collect in `central` and are appended after the last member, followed by the optional ZIP64
// record and locator and then the end record with the optional comment.
inline std::string make_zip(const std::vector<ZipSpec>& members, const ZipOptions& options = {}) {
    std::string out, central;
    for (const ZipSpec& m : members) {
        // An explicit `packed` wins; otherwise method 8 deflates `data`, and every other method
        // stores `data` unchanged.
        const std::string packed = m.packed ? *m.packed : m.method == 8 ? raw_deflate(m.data) : m.data;
        const std::uint64_t local = out.size();
        // The CRC and uncompressed size default to values computed from `data`, not from `packed`,
        // so a test can pair true announcements with forged stored bytes.
        const std::uint32_t crc = m.crc ? *m.crc : crc32_of(m.data);
        const std::uint64_t usize = m.usize ? *m.usize : m.data.size();
        const std::uint64_t csize = m.csize ? *m.csize : packed.size();
        out += m.no_local_header ? "XXXX" : "PK\x03\x04";
        put_le(out, 20, 2);
        put_le(out, m.flags, 2);
        put_le(out, m.method, 2);
        put_le(out, 0, 4); // time, date
        put_le(out, crc, 4);
        // The local header never gets an extra field (its length is written as 0 below), so with
        // zip64 the real sizes and offset appear only in the central record's ZIP64 block.
        put_le(out, m.zip64 ? 0xFFFFFFFFu : csize, 4);
        put_le(out, m.zip64 ? 0xFFFFFFFFu : usize, 4);
        put_le(out, m.name.size(), 2);
        put_le(out, 0, 2);
        out += m.name;
        out += packed;

        std::string extra;
        // ZIP64 extended information block: header ID 1 and 24 data bytes, holding the
        // uncompressed size, the compressed size and the local offset as 8 bytes each, in that
        // order.
        if (m.zip64) {
            put_le(extra, 1, 2);
            put_le(extra, 24, 2);
            put_le(extra, usize, 8);
            put_le(extra, csize, 8);
            put_le(extra, m.local_offset ? *m.local_offset : local, 8);
        }
        central += "PK\x01\x02";
        // "Version made by" and "version needed", both 20.
        put_le(central, 20, 2);
        put_le(central, 20, 2);
        put_le(central, m.flags, 2);
        put_le(central, m.method, 2);
        put_le(central, 0, 4);
        put_le(central, crc, 4);
        put_le(central, m.zip64 ? 0xFFFFFFFFu : csize, 4);
        put_le(central, m.zip64 ? 0xFFFFFFFFu : usize, 4);
        put_le(central, m.name.size(), 2);
        put_le(central, extra.size(), 2);
        put_le(central, 0, 2); // comment
        put_le(central, 0, 2); // disk
        put_le(central, 0, 2); // internal attributes
        put_le(central, 0, 4); // external attributes
        put_le(central, m.zip64 ? 0xFFFFFFFFu : (m.local_offset ? *m.local_offset : local), 4);
        central += m.name;
        central += extra;
    }
    // The central directory starts where the last member's data ends; both end records point here.
    const std::uint64_t dir_offset = out.size();
    out += central;
    // The ZIP64 end record's size field (44) counts the bytes after its first 12: versions, two
    // disk numbers, two counts, the directory size and its offset. The locator that follows gives
    // disk 0, the record's own position and a total of 1 disk.
    if (options.zip64_eocd) {
        const std::uint64_t rec = out.size();
        out += "PK\x06\x06";
        put_le(out, 44, 8);
        put_le(out, 45, 2);
        put_le(out, 45, 2);
        put_le(out, 0, 4);
        put_le(out, 0, 4);
        const std::uint64_t count = options.zip64_count ? *options.zip64_count : members.size();
        put_le(out, count, 8);
        put_le(out, count, 8);
        put_le(out, central.size(), 8);
        put_le(out, dir_offset, 8);
        out += "PK\x06\x07";
        put_le(out, 0, 4);
        put_le(out, rec, 8);
        put_le(out, 1, 4);
    }
    const std::uint16_t count = options.eocd_count ? *options.eocd_count : std::uint16_t(members.size());
    out += "PK\x05\x06";
    put_le(out, 0, 2);
    put_le(out, 0, 2);
    put_le(out, count, 2);
    put_le(out, count, 2);
    // With a ZIP64 record, the end record's size and offset become 0xFFFFFFFF, so the real values
    // can only be found through the locator. The counts are still written as given.
    put_le(out, options.zip64_eocd ? 0xFFFFFFFFu : central.size(), 4);
    put_le(out, options.zip64_eocd ? 0xFFFFFFFFu : dir_offset, 4);
    put_le(out, options.comment.size(), 2);
    out += options.comment;
    return out;
}

// The first bytes of a ZIP archive: "PK", the record `kind` ("\3\4" a local header), and `name` where a
// local header holds it (byte 30), padded to `total` bytes; for the tests of a file's first bytes.
inline std::string zip_head(std::string_view kind, std::string_view name, std::size_t total = 64) {
    std::string b = "PK";
    b += kind;
    b.resize(30, '\0');
    b += name;
    if (b.size() < total) b.resize(total, '\0');
    return b;
}

// An end record alone, for fakes inside comments.
inline std::string eocd_record(std::uint16_t count, std::uint32_t dir_size, std::uint32_t dir_offset) {
    std::string out = "PK\x05\x06";
    put_le(out, 0, 4);
    put_le(out, count, 2);
    put_le(out, count, 2);
    put_le(out, dir_size, 4);
    put_le(out, dir_offset, 4);
    put_le(out, 0, 2);
    return out;
}

// [SECTION] tar

struct TarSpec {
    // Each field is written by tar_header into its ustar slot. `size` is only written into the
    // header; no data is produced.
    std::string name = {};
    std::uint64_t size = 0;
    char type = '0';
    std::string prefix = {};
    bool ustar = true;
    bool base256_size = false;
    bool signed_checksum = false; // checksum of the bytes taken as signed chars (old tar programs)
};

// Gives `width - 1` octal digits, zero-padded, plus a NUL, and drops any higher digits. For
// example, octal(0644, 8) yields "0000644" followed by NUL.
inline std::string octal(std::uint64_t v, std::size_t width) {
    std::string s(width - 1, '0');
    for (std::size_t i = width - 1; i-- > 0 && v;) {
        s[i] = char('0' + (v & 7));
        v >>= 3;
    }
    return s + '\0';
}

inline std::string tar_header(const TarSpec& spec) {
    std::string h(512, '\0');
    // Names longer than 100 bytes are cut at 100. Mode is 0644, owner and group are 0, and the
    // modification time (offset 136) is 0.
    std::memcpy(h.data(), spec.name.data(), std::min<std::size_t>(spec.name.size(), 100));
    std::memcpy(h.data() + 100, octal(0644, 8).data(), 8);
    std::memcpy(h.data() + 108, octal(0, 8).data(), 8);
    std::memcpy(h.data() + 116, octal(0, 8).data(), 8);
    if (spec.base256_size) {
        // Base-256 size: the flag 0x80 goes in the first byte of the 12-byte field, bytes 125 to
        // 127 stay zero, and the value goes big-endian into bytes 128 to 135.
        h[124] = char(0x80);
        for (int i = 0; i < 8; ++i)
            h[124 + 4 + i] = char((spec.size >> (8 * (7 - i))) & 0xFF);
    } else {
        std::memcpy(h.data() + 124, octal(spec.size, 12).data(), 12);
    }
    std::memcpy(h.data() + 136, octal(0, 12).data(), 12);
    h[156] = spec.type;
    if (spec.ustar)
        std::memcpy(h.data() + 257,
                    "ustar\0"
                    "00",
                    8);
    std::memcpy(h.data() + 345, spec.prefix.data(), std::min<std::size_t>(spec.prefix.size(), 155));
    // The checksum field counts as eight spaces while the sum is taken. Writing 7 bytes of
    // octal(sum, 7) gives six digits and a NUL, leaving byte 155 as a space.
    std::memset(h.data() + 148, ' ', 8);
    std::int64_t sum = 0;
    for (char c : h)
        sum += spec.signed_checksum ? std::int64_t(static_cast<signed char>(c))
                                    : std::int64_t(static_cast<unsigned char>(c));
    std::memcpy(h.data() + 148, octal(std::uint64_t(sum), 7).data(), 7);
    return h;
}

inline std::string pad512(std::string_view data) {
    std::string out(data);
    // Rounds up to whole 512-byte blocks: 1 byte becomes 512, 512 stays 512, and empty data stays
    // empty.
    out.resize((out.size() + 511) / 512 * 512, '\0');
    return out;
}

inline std::string tar_file(const std::string& name, std::string_view data, char type = '0') {
    TarSpec s;
    s.name = name;
    s.size = data.size();
    s.type = type;
    return tar_header(s) + pad512(data);
}

inline std::string tar_pax(const std::vector<std::string>& records) {
    std::string data;
    for (const std::string& r : records) {
        // The length counts itself: find the fixed point.
        std::size_t len = r.size() + 3;
        while (std::to_string(len).size() + 1 + r.size() + 1 != len)
            ++len;
        data += std::to_string(len) + " " + r + "\n";
    }
    // A header of type 'x' whose records apply to the entry that follows it.
    return tar_file("PaxHeader", data, 'x');
}

inline std::string tar_long_name(const std::string& name) {
    // A type 'L' entry whose data is the NUL-terminated name; that name stands for the following
    // entry's name.
    return tar_file("././@LongLink", name + std::string(1, '\0'), 'L');
}

// Two zero blocks mark the end of a tar archive.
inline std::string tar_end() {
    return std::string(1024, '\0');
}

// [SECTION] LZW code streams

inline std::string pack_lzw(const std::vector<unsigned>& codes, unsigned max_width = 16,
                            bool block_mode = true) {
    // The stream starts with the compress magic 0x1F 0x9D. The third byte holds the maximum code
    // width in its low bits and 0x80 for block mode.
    std::string out = "\x1f\x9d";
    out.push_back(static_cast<char>((block_mode ? 0x80 : 0) | max_width));
    const unsigned n = 1u << max_width;
    // `next` follows the decoder's next free code. Block mode reserves 256 for the clear code, so
    // assignment starts at 257. Codes start 9 bits wide, good up to 511.
    unsigned next = block_mode ? 257 : 256, width = 9, max_code = 511;
    std::uint64_t pos = 0, group_start = 0;
    std::vector<unsigned char> bits;
    // Before the width changes, the bit position is padded to a whole group of eight codes at the
    // current width, counted from the last width change. The decoder skips the same padding.
    auto align = [&] {
        const std::uint64_t g = 8ull * width;
        pos = group_start + (pos - group_start + g - 1) / g * g;
    };
    bool first = true;
    for (unsigned code : codes) {
        if (next > max_code) {
            align();
            ++width;
            // Once max_width is reached, max_code becomes 2^max_width. `next` never goes past that
            // value, so the width never grows again.
            max_code = width < max_width ? (1u << width) - 1 : n;
            group_start = pos;
        }
        for (unsigned b = 0; b < width; ++b, ++pos) {
            if (bits.size() <= pos / 8) bits.resize(pos / 8 + 1, 0);
            if ((code >> b) & 1) bits[pos / 8] |= static_cast<unsigned char>(1u << (pos % 8));
        }
        // The first code defines no dictionary entry, so `next` stays where it is.
        if (first) {
            first = false;
            continue;
        }
        if (block_mode && code == 256) {
            // After a clear, `next` is set to 256 so that the following code, which again defines
            // no entry, still brings it to 257. Width and group restart at 9 bits.
            next = 256;
            align();
            width = 9;
            max_code = 511;
            group_start = pos;
            continue;
        }
        // Once the table is full (`next` equals n), codes add no more entries.
        if (next < n) ++next;
    }
    // A last partial byte is kept, with its unused high bits zero.
    bits.resize((pos + 7) / 8, 0);
    out.append(bits.begin(), bits.end());
    return out;
}

// [SECTION] Tools

inline int run_tool(const std::vector<std::string>& args, const std::string& stdout_file = "",
                    const std::string& cwd = "") {
    // `args[0]` is the program, found through PATH by posix_spawnp. Standard output is discarded,
    // or written to `stdout_file`, truncated and created with mode 0644. Standard error is always
    // discarded. A non-empty `cwd` sets the child's working folder. The result is -1 when spawning
    // or waiting fails or the child does not exit normally; otherwise it is the exit status.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    if (stdout_file.empty())
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    // posix_spawnp takes non-const char pointers; the strings in `args` outlive the call, so their
    // buffers stay valid.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Looks for an executable file named `name` in each PATH folder, using "/usr/bin:/bin" when PATH
// is unset. Empty PATH entries are ignored rather than taken as the current folder.
inline bool tool_available(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string dir(rest.substr(0, colon));
        // The last entry has no colon after it, so `rest` becomes empty and the loop ends.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    }
    return false;
}

} // namespace tarvek::test
