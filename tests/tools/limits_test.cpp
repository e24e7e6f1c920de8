// Small files made to exhaust memory or time, each opened or saved by the built inspector in a child
// process under an address-space limit: a clear error or a bounded success within seconds, and a save
// that fails leaves the old project file as it was. Every case prints its peak memory and time.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "odb/container/archive_fixtures.h"
#include "support/design_builder.h"
#include "support/test_support.h"

namespace tarvek {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;

// [SECTION] Streams that unpack to much more than they are

// A raw deflate stream of `mib` MiB of zeros and its CRC-32: one compressed MiB ended with a full flush
// (so it refers to nothing before it), repeated, then an empty final block.
struct Zeros {
    std::string packed;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

Zeros deflated_zeros(std::uint64_t mib) {
    const std::string one(kMiB, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string chunk(64 * 1024, '\0'), end(64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(one.data()));
    z.avail_in = uInt(one.size());
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = uInt(chunk.size());
    deflate(&z, Z_FULL_FLUSH);
    chunk.resize(chunk.size() - z.avail_out);
    z.next_out = reinterpret_cast<Bytef*>(end.data());
    z.avail_out = uInt(end.size());
    deflate(&z, Z_FINISH);
    end.resize(end.size() - z.avail_out);
    deflateEnd(&z);
    Zeros out;
    out.packed.reserve(chunk.size() * mib + end.size());
    const std::uint32_t crc_one = test::crc32_of(one);
    out.crc = std::uint32_t(crc32(0, Z_NULL, 0));
    for (std::uint64_t i = 0; i < mib; ++i) {
        out.packed += chunk;
        out.crc = std::uint32_t(crc32_combine(out.crc, crc_one, z_off_t(kMiB)));
    }
    out.packed += end;
    out.size = mib * kMiB;
    return out;
}

std::string gzip_of(const Zeros& z) {
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += z.packed;
    test::put_le(out, z.crc, 4);
    test::put_le(out, z.size & 0xFFFFFFFFu, 4);
    return out;
}

// Members of a ZIP for each file of `b`, deflated, below `prefix`.
std::vector<test::ZipSpec> zip_members(const test::DesignBuilder& b, const std::string& prefix = "") {
    std::vector<test::ZipSpec> out;
    for (const auto& [path, text] : b.files())
        out.push_back({.name = prefix + path, .data = text, .method = 8});
    return out;
}

// The offset of the local header of member `index` in the archive make_zip gives for `specs`.
std::uint64_t local_offset(const std::vector<test::ZipSpec>& specs, std::size_t index) {
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < index; ++i) {
        const test::ZipSpec& m = specs[i];
        at += 30 + m.name.size() +
              (m.packed        ? m.packed->size()
               : m.method == 8 ? test::raw_deflate(m.data).size()
                               : m.data.size());
    }
    return at;
}

// `count` records of the stream `z`, the first with its data, the others pointing at its local header.
void add_shared(std::vector<test::ZipSpec>& specs, const std::vector<std::string>& names, const Zeros& z) {
    const std::uint64_t first = local_offset(specs, specs.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        test::ZipSpec m{.name = names[i], .data = {}, .method = 8};
        m.packed = i == 0 ? z.packed : std::string();
        m.crc = z.crc;
        m.usize = z.size;
        m.csize = z.packed.size();
        if (i > 0) m.local_offset = first;
        specs.push_back(std::move(m));
    }
}

test::DesignBuilder layered_design(int layers) {
    test::DesignBuilder b = test::minimal_design();
    std::vector<test::LayerSpec> specs;
    for (int i = 0; i < layers; ++i)
        specs.push_back({fmt::format("L{}", i)});
    b.matrix({"PCB"}, specs);
    for (int i = 0; i < layers; ++i)
        b.file(fmt::format("steps/pcb/layers/l{}/features", i), "UNITS=MM\n$0 r100\nP 0 0 0 P 0 0\n");
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 10\nOS 0 10\nOS 0 0\nOE\nSE\n");
    return b;
}

// A review of `count` comments whose bodies are `body`, as the review JSON file of the inspector.
std::string review_json(std::size_t count, const std::string& body) {
    std::string out = R"({"version":1,"comments":[)";
    for (std::size_t i = 0; i < count; ++i)
        out += fmt::format(R"({}{{"id":"c1-{}","author":"Ann","created_ms":1,"updated_ms":1,"body":"{}",)"
                           R"("anchor":{{"kind":"point","at":[{},0],"layer":"top"}},"status":"open",)"
                           R"("severity":"minor","tags":[]}})",
                           i ? "," : "", i + 1, body, i * 1000);
    out += fmt::format(R"(],"measurements":[],"next_id":{}}})", count + 1);
    return out;
}

// [SECTION] The child under a limit

struct Run {
    int status = -1;        // exit status; -1 when killed or timed out
    bool timed_out = false; //
    double seconds = 0;     // wall time
    std::uint64_t peak = 0; // peak resident memory, bytes
    std::string out, err;   // standard output and error
};

std::string slurp(const std::filesystem::path& p) {
    return std::filesystem::exists(p) ? test::read_file(p) : std::string();
}

// Runs the inspector with `args` under an address-space limit of `limit` bytes, killed after `timeout`.
Run run_limited(const test::ScratchDir& dir, std::vector<std::string> args, std::uint64_t limit,
                std::chrono::seconds timeout) {
    const auto out_path = dir.path() / "stdout", err_path = dir.path() / "stderr";
    args.insert(args.begin(), TARVEK_INSPECT_BIN);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        const struct rlimit r { limit, limit };
        ::setrlimit(RLIMIT_AS, &r);
        // Few malloc arenas: each reserves 64 MiB of address space that the limit would count.
        ::setenv("MALLOC_ARENA_MAX", "2", 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Run run;
    int status = 0;
    struct rusage usage {};
    for (;;) {
        const pid_t got = ::wait4(pid, &status, WNOHANG, &usage);
        if (got == pid) break;
        if (std::chrono::steady_clock::now() - start > timeout) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &usage);
            run.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) && !run.timed_out ? WEXITSTATUS(status) : -1;
    run.peak = std::uint64_t(usage.ru_maxrss) * 1024;
    run.out = slurp(out_path);
    run.err = slurp(err_path);
    return run;
}

struct Case {
    std::string what;
    std::function<std::vector<std::string>(const test::ScratchDir&)> make; // fixture -> arguments
    std::uint64_t limit;                                                   // address space of the child
    std::uint64_t peak;                                                    // at most this resident
    std::vector<std::string> accepted; // the error text holds one of these; "" accepts success
    std::string kept;                  // a project file a failed save must leave as it was ("" none)
    std::vector<std::string> printed;  // what a success prints, every one of these
};

void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        test::ScratchDir dir;
        const std::vector<std::string> args = c.make(dir);
        std::string old;
        if (!c.kept.empty()) old = dir.write(c.kept, "the old project").string();
        const Run r = run_limited(dir, args, c.limit, std::chrono::seconds(60));
        std::printf("%-58s %8.1f MiB %6.2f s  %s\n", c.what.c_str(), double(r.peak) / double(kMiB), r.seconds,
                    r.status == 0 ? "ok" : r.err.substr(0, r.err.find('\n')).c_str());
        EXPECT_FALSE(r.timed_out) << c.what;
        // Seconds on an idle machine (packing 2 GiB of zeros is the longest); room for a busy one.
        EXPECT_LT(r.seconds, 90.0) << c.what;
        EXPECT_LE(r.peak, c.peak) << c.what;
        bool accepted = false;
        for (const std::string& a : c.accepted)
            accepted =
                accepted || (a.empty() ? r.status == 0 : r.status == 1 && r.err.find(a) != std::string::npos);
        EXPECT_TRUE(accepted) << c.what << ": status " << r.status << ": " << r.err;
        for (const std::string& p : c.printed) {
            EXPECT_NE(r.out.find(p), std::string::npos) << c.what << ": " << p << " not in " << r.out;
        }
        if (!c.kept.empty() && r.status != 0) {
            EXPECT_EQ(test::read_file(dir.path() / c.kept), "the old project");
        }
    }
}

// [SECTION] Cases

TEST(Limits, SmallFilesAreRefusedOrOpenedWithinTheMachine) {
    if (test::kSanitized) GTEST_SKIP() << "an address-space limit does not fit the sanitizer's shadow";
    const std::vector<Case> cases = {
        {"save: 8 records of one 2 GiB stream, unused by the open",
         [](const test::ScratchDir& dir) {
             auto specs = zip_members(layered_design(2));
             std::vector<std::string> names;
             for (int i = 0; i < 8; ++i)
                 names.push_back(fmt::format("misc/extra{}/", i) + "data");
             add_shared(specs, names, deflated_zeros(2048));
             const auto zip = dir.write("board.zip", test::make_zip(specs));
             return std::vector<std::string>{"save", zip.string(), "--out",
                                             (dir.path() / "p.tarvekpp").string()};
         },
         12 * kGiB,
         512 * kMiB,
         {"", "total size of the design's files"},
         "p.tarvekpp",
         {}},
        {"save: an unused member claims 10 bytes and unpacks to 2 GiB",
         [](const test::ScratchDir& dir) {
             auto specs = zip_members(layered_design(2));
             add_shared(specs, {"misc/big"}, deflated_zeros(2048));
             specs.back().usize = 10;
             const auto zip = dir.write("board.zip", test::make_zip(specs));
             return std::vector<std::string>{"save", zip.string(), "--out",
                                             (dir.path() / "p.tarvekpp").string()};
         },
         4 * kGiB,
         256 * kMiB,
         {"Could not save: misc/big is damaged (zip: expected 10 bytes, got 11)"},
         "p.tarvekpp",
         {}},
        {"open: 20 layers' features share one 2 GiB stream",
         [](const test::ScratchDir& dir) {
             test::DesignBuilder b = layered_design(20);
             std::vector<std::string> names;
             for (int i = 0; i < 20; ++i) {
                 names.push_back(fmt::format("steps/pcb/layers/l{}/features", i));
                 b.remove(names.back());
             }
             auto specs = zip_members(b);
             add_shared(specs, names, deflated_zeros(2048));
             return std::vector<std::string>{"open", dir.write("board.zip", test::make_zip(specs)).string()};
         },
         4 * kGiB,
         256 * kMiB,
         {"total size of the design's files"},
         "",
         {}},
        {"open project: 7 design records of one 2 GiB stream",
         [](const test::ScratchDir& dir) {
             std::vector<test::ZipSpec> specs{{.name = "tarvekpp.json", .data = "{}"}};
             add_shared(specs,
                        {"design/a", "design/b", "design/c", "design/d", "design/e", "design/f", "design/g"},
                        deflated_zeros(2048));
             return std::vector<std::string>{"open", dir.write("p.tarvekpp", test::make_zip(specs)).string()};
         },
         4 * kGiB,
         256 * kMiB,
         {"design/b shares its data with design/a in the archive"},
         "",
         {}},
        {"open project: 1000 manifests of one 60 MiB stream",
         [](const test::ScratchDir& dir) {
             std::vector<test::ZipSpec> specs;
             std::vector<std::string> names(1000, "tarvekpp.json");
             add_shared(specs, names, deflated_zeros(60));
             return std::vector<std::string>{"open", dir.write("p.tarvekpp", test::make_zip(specs)).string()};
         },
         4 * kGiB,
         256 * kMiB,
         {"tarvekpp.json shares its data with tarvekpp.json in the archive"},
         "",
         {}},
        {"open: 10,000 copies of a 4,999-pad step",
         [](const test::ScratchDir& dir) {
             test::DesignBuilder b = test::minimal_design();
             b.matrix({"PANEL", "PCB"}, {{"TOP"}, {"BOTTOM"}});
             b.step_header("pcb");
             b.step_header("panel",
                           "UNITS=MM\nSTEP-REPEAT {\n NAME=PCB\n X=0\n Y=0\n DX=20\n DY=20\n NX=100\n "
                           "NY=100\n ANGLE=0\n FLIP=NO\n MIRROR=NO\n}\n");
             std::string pads = "UNITS=MM\n$0 r100\n";
             for (int i = 0; i < 4999; ++i)
                 pads += fmt::format("P {} {} 0 P 0 0\n", i % 70 * 0.2, i / 70 * 0.2);
             b.file("steps/pcb/layers/top/features", pads);
             return std::vector<std::string>{
                 "open", dir.write("panel.zip", test::make_zip(zip_members(b))).string(), "--step", "panel"};
         },
         6 * kGiB,
         3 * kGiB,
         {""},
         "",
         // The panel is opened with its repeat refused whole and said so; the count it names is what a
         // quarter of the 6 GiB holds (about a thousand copies), far below the copy limit of 10,000.
         {R"("step": "panel")", R"("error": 1)", "100 × 100 copies of PCB is more than the ",
          " that can be shown; the repeat is not shown"}},
        {"open: a 15 MB gzip that unpacks to 15 GiB",
         [](const test::ScratchDir& dir) {
             return std::vector<std::string>{
                 "open", dir.write("bomb.tgz", gzip_of(deflated_zeros(15 * 1024))).string()};
         },
         4 * kGiB,
         2 * kGiB,
         {"decompressed archive size (at least 3221225472 bytes, as its gzip trailer says)"},
         "",
         {}},
        {"save: 150,000 comments",
         [](const test::ScratchDir& dir) {
             const auto zip = dir.write("board.zip", test::make_zip(zip_members(layered_design(2))));
             const auto review = dir.write("review.json", review_json(150'000, "Please check this pad"));
             return std::vector<std::string>{"save",     zip.string(),
                                             "--review", review.string(),
                                             "--out",    (dir.path() / "p.tarvekpp").string()};
         },
         6 * kGiB,
         2 * kGiB,
         {""},
         "p.tarvekpp",
         {}},
        {"save: a review larger than a manifest may be",
         [](const test::ScratchDir& dir) {
             const auto zip = dir.write("board.zip", test::make_zip(zip_members(layered_design(2))));
             const auto review = dir.write("review.json", review_json(3, std::string(30 * kMiB, 'b')));
             return std::vector<std::string>{"save",     zip.string(),
                                             "--review", review.string(),
                                             "--out",    (dir.path() / "p.tarvekpp").string()};
         },
         6 * kGiB,
         2 * kGiB,
         {"Could not save: tarvekpp.json: the review ("},
         "p.tarvekpp",
         {}},
    };
    run_cases(cases);
}

} // namespace
} // namespace tarvek
