// Archives built to harm the reader: unsafe names, links, announced sizes far beyond the data,
// decompression bombs and sizes that wrap around. Each must give its finding or error while the
// memory in use stays small: every case runs in a child process whose address space may grow only by
// a small headroom (the operating system refuses anything more), and the allocator's figures must
// show nothing kept afterwards.

#include "odb/container/container.h"

#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "odb/container/archive_fixtures.h"
#include "support/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ and Clang reports address_sanitizer through __has_feature;
// either makes run_capped run its check uncapped.
#define TARVEK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARVEK_ASAN 1
#endif
#endif

namespace tarvek::odb {
namespace {

// The address-space growth allowed to each capped check: 96 MiB above the child's size when it
// starts.
constexpr std::uint64_t kHeadroom = 96ull << 20;
constexpr std::uint64_t kMiB = 1ull << 20;

// VmSize is given in kB, so the value is multiplied by 1024. strtoull skips the blanks after the
// label. If the line is missing, the result is 0.
std::uint64_t address_space_now() {
    const std::string status = test::read_file("/proc/self/status");
    const std::size_t at = status.find("VmSize:");
    if (at == std::string::npos) return 0;
    return std::strtoull(status.c_str() + at + 7, nullptr, 10) * 1024;
}

// Runs `check` (which returns "" when all is well) with the address space capped at its current size
// plus kHeadroom; returns what went wrong. Sanitizer builds reserve huge shadow areas: there the check
// runs uncapped.
std::string run_capped(const std::function<std::string()>& check) {
#ifdef TARVEK_ASAN
    return check();
#else
    // The pipe carries the check's text from the forked child back to the parent; an empty text
    // means the check passed.
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::string result;
        rlimit cap{};
        // The soft and hard limits are both set, so nothing in the child can raise the cap again.
        cap.rlim_cur = cap.rlim_max = address_space_now() + kHeadroom;
        if (::setrlimit(RLIMIT_AS, &cap) != 0) {
            result = "setrlimit failed";
        } else {
            // The sum of uordblks (arena bytes in use) and hblkhd (mapped bytes) is taken before
            // and after the check to see what the reader left allocated.
            const struct mallinfo2 before = ::mallinfo2();
            try {
                result = check();
            } catch (const std::bad_alloc&) {
                result = "an allocation beyond the memory cap was attempted";
            }
            const struct mallinfo2 after = ::mallinfo2();
            // `kept` is only reported when usage grew by more than 1 MiB, so the unsigned
            // subtraction never shows a wrapped value; growth up to 1 MiB is accepted.
            const std::uint64_t kept = (after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd);
            if (result.empty() && after.uordblks + after.hblkhd > before.uordblks + before.hblkhd + kMiB)
                result = fmt::format("{} bytes are still allocated after the call", kept);
        }
        (void)!::write(fds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent closed its write end above, so the read loop ends once the child exits and its
    // end closes.
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, std::size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal, such as one the memory cap causes, is reported with the signal's
    // number. Otherwise the child's text is returned, since the child always exits with 0.
    if (!WIFEXITED(status)) return "the reader died (signal " + std::to_string(WTERMSIG(status)) + ")";
    return out;
#endif
}

std::string expect_text(const std::string& got, const std::string& want) {
    return got == want ? std::string() : "got \"" + got + "\", expected \"" + want + "\"";
}

// "opened" when the archive opens; otherwise the error's text.
std::string open_error(const std::string& bytes, const ContainerLimits& limits) {
    auto c = Container::open_archive(bytes, "evil.bin", limits);
    return c ? "opened" : c.error().text();
}

// "open: " marks a failure to open, so it cannot be mistaken for a read error. A successful read
// reports its byte count.
std::string read_error(const std::string& bytes, const std::string& entry, const ContainerLimits& limits) {
    auto c = Container::open_archive(bytes, "evil.bin", limits);
    if (!c) return "open: " + c.error().text();
    auto r = c->read_entry(entry);
    return r ? fmt::format("read {} bytes", r->size()) : r.error().text();
}

// One "id|message" line per finding, in the order the container gives them, then the number of
// indexed files.
std::string findings_of(const std::string& bytes) {
    auto c = Container::open_archive(bytes, "evil.bin", {});
    if (!c) return "open: " + c.error().text();
    std::string out;
    for (const auto& d : c->findings())
        out += std::string(d.id) + "|" + d.message + "\n";
    out += fmt::format("files={}", c->index().size());
    return out;
}

struct HostileCase {
    const char* what;
    std::function<std::string()> make_result;
    std::string expected;
};

class HostileArchives : public ::testing::Test {
protected:
    // make_result and the comparison both run inside the capped child. Anything built outside the
    // lambdas is already allocated before the cap and the first allocator figures are taken.
    static void run(const std::vector<HostileCase>& cases) {
        for (const HostileCase& c : cases) {
            const std::string problem = run_capped([&] { return expect_text(c.make_result(), c.expected); });
            EXPECT_EQ(problem, "") << c.what;
        }
    }
};

TEST_F(HostileArchives, UnsafeNamesAndLinks) {
    // One proper member and five unsafe names. The expected text lists a finding per unsafe name
    // in member order and keeps only matrix/matrix.
    const std::string zip = test::make_zip({
        {.name = "matrix/matrix", .data = "m"},
        {.name = "../../etc/cron.d/x", .data = "1"},
        {.name = "/etc/passwd", .data = "2"},
        {.name = "C:\\Windows\\evil.dll", .data = "3"},
        {.name = std::string("misc/in\0fo", 10), .data = "4"},
        {.name = "\\\\server\\share\\x", .data = "5"},
    });
    // Type '2' is a symbolic link and type '1' a hard link; both must be skipped, as must the name
    // with a parent-folder component.
    const std::string tar = test::tar_file("matrix/matrix", "m") + test::tar_file("misc/link", "", '2') +
                            test::tar_file("misc/hard", "", '1') + test::tar_file("../up", "x") +
                            test::tar_end();
    run({
        {"zip names", [&] { return findings_of(zip); },
         "container.unsafe_path|The archive entry \"../../etc/cron.d/x\" has an unsafe path "
         "(parent-directory "
         "component); it was skipped\n"
         "container.unsafe_path|The archive entry \"/etc/passwd\" has an unsafe path (absolute path); it was "
         "skipped\n"
         "container.unsafe_path|The archive entry \"C:\\\\Windows\\\\evil.dll\" has an unsafe path "
         "(drive-letter "
         "path); it was skipped\n"
         "container.unsafe_path|The archive entry \"misc/in\\0fo\" has an unsafe path (NUL byte in path); it "
         "was "
         "skipped\n"
         "container.unsafe_path|The archive entry \"\\\\\\\\server\\\\share\\\\x\" has an unsafe path "
         "(absolute "
         "path); it was skipped\n"
         "files=1"},
        {"tar links", [&] { return findings_of(tar); },
         "tar.skipped_entry|misc/link was skipped: it is a symbolic link, not a regular file\n"
         "tar.skipped_entry|misc/hard was skipped: it is a hard link, not a regular file\n"
         "container.unsafe_path|The archive entry \"../up\" has an unsafe path (parent-directory component); "
         "it "
         "was skipped\n"
         "files=1"},
    });
}

TEST_F(HostileArchives, AnnouncedSizesAndBombs) {
    const std::string hundred = test::raw_deflate(std::string(100, 'x'));
    // 64 MiB of zeros deflates to a small fraction of that, which makes it the payload of every
    // bomb below.
    const std::string zeros = std::string(64 * kMiB, '\0');
    const std::string deflated_zeros = test::raw_deflate(zeros);
    const std::string gzipped_zeros = test::gzip_bytes(zeros);
    // Two-member ZIP: matrix/matrix stored, and the given spec as deflated member misc/big.
    auto zip_of = [](test::ZipSpec member) {
        member.name = "misc/big";
        member.method = 8;
        return test::make_zip({{.name = "matrix/matrix", .data = "m"}, member});
    };
    // 100 bytes that announce 4 GiB (the default entry limit exactly), and one byte more.
    const std::string four_gib = zip_of({.data = std::string(100, 'x'), .usize = 4ull << 30, .zip64 = true});
    const std::string over_four =
        zip_of({.data = std::string(100, 'x'), .usize = (4ull << 30) + 1, .zip64 = true});
    // A stored member of 3 bytes that announces exactly the 4 GiB limit is accepted by the limit
    // check and then found short.
    const std::string stored_four =
        test::make_zip({{.name = "matrix/matrix", .data = "m"},
                        {.name = "s", .data = "abc", .usize = 4ull << 30, .zip64 = true}});
    // Both the per-entry limit and the whole-design limit are 1 MiB.
    ContainerLimits small;
    small.max_entry_size = kMiB;
    small.max_total_size = kMiB;
    const std::string tar_of_zeros =
        test::tar_file("matrix/matrix", "m") + test::tar_file("zeros", zeros) + test::tar_end();
    // Built here, outside the capped child: only the reader's own memory is measured.
    const std::string honest_bomb = zip_of({.data = zeros});
    // The whole 64 MiB stream is stored but 1000 bytes are announced. The expected "got 1001"
    // shows the reader stops one byte past the announced size.
    const std::string small_bomb = zip_of({.data = zeros, .packed = deflated_zeros, .usize = 1000});
    // The announced size equals the 1 MiB entry limit, so it passes the limit check and fails one
    // byte later, at 1048577.
    const std::string limit_bomb = zip_of({.data = zeros, .packed = deflated_zeros, .usize = kMiB});
    // The trailer's expected figure, 67111424, is the tar's size: two 512-byte headers, "m" padded
    // to 512, 64 MiB of zeros and the 1024-byte end (67108864 + 2560).
    const std::string tgz_bomb = test::gzip_bytes(tar_of_zeros);
    // Self-extending codes: n codes unpack to n(n+1)/2 bytes, about 2 GiB for a full 16-bit table.
    std::vector<unsigned> codes{'a'};
    // Each code from 257 on names the entry that is still being defined, so its output is one byte
    // longer than the code before. That makes 65280 codes in all.
    for (unsigned k = 257; k < 65536; ++k)
        codes.push_back(k);
    const std::string lzw_bomb = test::pack_lzw(codes);
    // bomb.Z holds gzip data and lzw.Z holds the LZW stream. The reads below use the names without
    // ".Z", and the expected errors name the stored .Z entries.
    const std::string entries = test::tar_file("matrix/matrix", "m") +
                                test::tar_file("bomb.Z", gzipped_zeros) + test::tar_file("lzw.Z", lzw_bomb) +
                                test::tar_end();
    ContainerLimits entry_small;
    entry_small.max_entry_size = kMiB;

    run({
        {"zip member announcing 4 GiB", [&] { return read_error(four_gib, "misc/big", {}); },
         "misc/big is damaged (zip: expected 4294967296 bytes, got 100)"},
        {"zip member announcing more than 4 GiB", [&] { return read_error(over_four, "misc/big", {}); },
         "misc/big: entry size is larger than the safety limit of 4294967296 bytes"},
        {"stored member announcing 4 GiB", [&] { return read_error(stored_four, "s", {}); },
         "s is damaged (zip: expected 4294967296 bytes, got 3)"},
        {"deflate bomb, honest size", [&] { return read_error(honest_bomb, "misc/big", entry_small); },
         "misc/big: entry size is larger than the safety limit of 1048576 bytes"},
        {"deflate bomb over the design's total", [&] { return read_error(honest_bomb, "misc/big", small); },
         "open: evil.bin: total size of the design's files (67108865 bytes) is larger than the safety limit "
         "of "
         "1048576 bytes"},
        {"deflate bomb, small announced size", [&] { return read_error(small_bomb, "misc/big", small); },
         "misc/big is damaged (zip: expected 1000 bytes, got 1001)"},
        {"deflate bomb, size at the limit", [&] { return read_error(limit_bomb, "misc/big", entry_small); },
         "misc/big is damaged (zip: expected 1048576 bytes, got 1048577)"},
        {"gzip archive bomb", [&] { return open_error(tgz_bomb, small); },
         "evil.bin: decompressed archive size (at least 67111424 bytes, as its gzip trailer says) is larger "
         "than the safety limit of 1048576 bytes"},
        {"gzip entry bomb", [&] { return read_error(entries, "bomb", entry_small); },
         "bomb.Z: decompressed size is larger than the safety limit of 1048576 bytes"},
        {"compress entry bomb", [&] { return read_error(entries, "lzw", entry_small); },
         "lzw.Z: decompressed size is larger than the safety limit of 1048576 bytes"},
        {"compress archive bomb", [&] { return open_error(lzw_bomb, small); },
         "evil.bin: decompressed size is larger than the safety limit of 1048576 bytes"},
    });
}

TEST_F(HostileArchives, CountsAndSizesThatWrap) {
    const std::string ok = test::tar_file("matrix/matrix", "m");
    test::TarSpec link{.name = "misc/link", .type = '2', .base256_size = true};
    link.size = UINT64_MAX - 2048; // the header lies at 1536: data start + size fits, rounded up it wraps
    test::TarSpec file{.name = "misc/file", .base256_size = true};
    file.size = UINT64_MAX - 100;
    // matrix/matrix takes 1024 bytes and misc/a's header 512, so the link header sits at offset
    // 1536 and its data would start at 2048.
    const std::string wrapping_link = ok + test::tar_file("misc/a", "") + test::tar_header(link) + ok;
    const std::string wrapping_pax = ok + test::tar_pax({"size=18446744073709549055"}) /* 2^64 - 2561 */ +
                                     test::tar_header({.name = "misc/l", .type = '1'}) + ok;
    // The ZIP64 record claims 2^40 entries against the default limit of 1000000, for a directory
    // that holds one.
    const std::string zip_count = test::make_zip({{.name = "matrix/matrix", .data = "m"}},
                                                 {.zip64_eocd = true, .zip64_count = 1ull << 40});
    // The end record claims 65535 entries, but the directory ends after one record, so reading the
    // second record fails.
    const std::string zip_short =
        test::make_zip({{.name = "matrix/matrix", .data = "m"}}, {.eocd_count = 0xFFFF});
    run({
        {"tar link whose size wraps", [&] { return findings_of(wrapping_link); },
         "tar.skipped_entry|misc/link was skipped: it is a symbolic link, not a regular file\nfiles=2"},
        {"extended size that wraps", [&] { return findings_of(wrapping_pax); },
         "tar.skipped_entry|misc/l was skipped: it is a hard link, not a regular file\nfiles=1"},
        {"tar file size out of range", [&] { return open_error(ok + test::tar_header(file), {}); },
         "evil.bin is damaged (tar: entry size out of range)"},
        {"zip64 count of 2^40", [&] { return open_error(zip_count, {}); },
         "evil.bin: number of zip entries (1099511627776) is more than the safety limit of 1000000 entries"},
        {"count beyond the directory", [&] { return open_error(zip_short, {}); },
         "evil.bin is damaged (zip: bad central directory record)"},
    });
}

} // namespace
} // namespace tarvek::odb
