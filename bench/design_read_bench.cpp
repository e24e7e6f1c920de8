// Opening whole designs and reading every layer of their default step, against `gzip -dc` of the same
// archive, measured in one run. For each design it prints the best wall time of
//   gzip -dc ARCHIVE > /dev/null                  (the baseline; .tgz and .gz archives only)
//   open + read step + read all layers            (one thread per core, and on one thread)
// with their ratio, and the peak memory of the reading process against the unpacked size of the
// design's files. Each reading runs in a child process of its own, so that its peak memory is its own.
//
//     design_read_bench [--generate=DIR] [--size-mb=N] [--data=DIR] [--runs=N] [ARCHIVE...]
//
// --generate writes a synthetic design of about N MB of features (default 300) into DIR and measures
// its .tgz; --data adds every .tgz and .zip found below DIR.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "gen/design_gen.h"
#include "odb/read/design.h"

extern char** environ;

using namespace tarvek;
using namespace tarvek::odb;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::optional<std::string> read_whole(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return std::nullopt;
    const std::streamoff size = f.tellg();
    std::string bytes(std::size_t(size), '\0');
    f.seekg(0);
    if (!f.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

// [SECTION] Child: one design, read `runs` times

struct ReadFigures {
    double seconds = 0;
    std::uint64_t unpacked = 0, layers = 0, features = 0, findings = 0;
};

// Peak resident set of this process image, in MB. Not getrusage: its maximum also counts the parent's
// memory, which a spawned child shares until exec.
double peak_mb_of_self() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return double(std::strtoull(line.c_str() + 6, nullptr, 10)) / 1024.0;
    return 0;
}

int child_main(const std::string& path, int runs, unsigned threads) {
    ReadFigures best;
    best.seconds = 1e30;
    for (int r = 0; r < runs; ++r) {
        const Clock::time_point start = Clock::now();
        std::optional<std::string> bytes = read_whole(path);
        if (!bytes) return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
        ContainerLimits limits;
        auto container = Container::open_archive(std::move(*bytes), path, limits);
        if (!container) return std::fprintf(stderr, "%s\n", container.error().text().c_str()), 1;
        ReadFigures f;
        for (const auto& [key, entry] : container->index())
            f.unpacked += container->entry_exists(key).value_or(0);
        auto design = OdbDesign::open(std::move(container).value(), limits);
        if (!design) return std::fprintf(stderr, "%s\n", design.error().text().c_str()), 1;
        const MatrixStep* ms = default_matrix_step(design->matrix);
        if (!ms) return std::fprintf(stderr, "%s: no step\n", path.c_str()), 1;
        WorkerPool pool(threads);
        auto read = read_step_with_layers(*design, ms->name, &pool);
        if (!read) return std::fprintf(stderr, "%s\n", read.error().text().c_str()), 1;
        f.seconds = seconds_since(start);
        f.findings = design->findings.size() + read->step.findings.size();
        for (const auto& l : read->layers) {
            if (!l) continue;
            ++f.layers;
            f.findings += l->findings.size();
            if (l->features) f.features += l->features->features.size();
        }
        if (f.seconds < best.seconds) best = f;
    }
    std::printf("%.6f %.3f %llu %llu %llu %llu\n", best.seconds, peak_mb_of_self(),
                (unsigned long long)best.unpacked, (unsigned long long)best.layers,
                (unsigned long long)best.features, (unsigned long long)best.findings);
    return 0;
}

// [SECTION] Parent

struct ChildResult {
    bool ok = false;
    ReadFigures figures;
    double peak_mb = 0;
    double wall = 0;
};

// Runs argv with stdout to `out_fd` (or /dev/null when -1); returns the exit status and the child's
// resource use.
bool spawn_wait(const std::vector<std::string>& args, int out_fd, int* status, rusage* usage) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    return wait4(pid, status, 0, usage) == pid;
}

std::optional<double> gzip_seconds(const std::string& archive, int runs) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const Clock::time_point start = Clock::now();
        int status = 0;
        rusage usage{};
        if (!spawn_wait({"gzip", "-dc", archive}, -1, &status, &usage) || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            return std::nullopt;
        best = std::min(best, seconds_since(start));
    }
    return best;
}

ChildResult run_child(const std::string& self, const std::string& archive, int runs, unsigned threads) {
    ChildResult out;
    char tmpl[] = "/tmp/design_read_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return out;
    unlink(tmpl);
    int status = 0;
    rusage usage{};
    const bool ran = spawn_wait({self, "--child", archive, std::to_string(runs), std::to_string(threads)}, fd,
                                &status, &usage);
    char buf[256] = {};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    close(fd);
    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || n <= 0) return out;
    unsigned long long unpacked = 0, layers = 0, features = 0, findings = 0;
    if (std::sscanf(buf, "%lf %lf %llu %llu %llu %llu", &out.figures.seconds, &out.peak_mb, &unpacked,
                    &layers, &features, &findings) != 6)
        return out;
    out.figures.unpacked = unpacked, out.figures.layers = layers, out.figures.features = features;
    out.figures.findings = findings;
    out.ok = true;
    return out;
}

std::string self_path() {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("design_read_bench") : p.string();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child_main(argv[2], std::atoi(argv[3]), unsigned(std::strtoul(argv[4], nullptr, 10)));

    std::vector<std::string> archives;
    std::optional<std::string> generate, data;
    std::size_t size_mb = 300;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--generate=", 0) == 0)
            generate = a.substr(11);
        else if (a.rfind("--size-mb=", 0) == 0)
            size_mb = std::strtoull(a.c_str() + 10, nullptr, 10);
        else if (a.rfind("--data=", 0) == 0)
            data = a.substr(7);
        else if (a.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(a.c_str() + 7));
        else if (a.rfind("--", 0) != 0)
            archives.push_back(a);
        else
            return std::fprintf(stderr, "unknown option %s\n", a.c_str()), 2;
    }
    if (generate) {
        bench::DesignSpec spec;
        spec.features_bytes = size_mb * 1'000'000;
        const fs::path dir(*generate);
        std::error_code ec;
        fs::remove_all(dir / "bench_design", ec);
        fs::create_directories(dir, ec);
        const Clock::time_point start = Clock::now();
        bench::DesignWriter writer((dir / "bench_design").string(), (dir / "bench_design.tgz").string(),
                                   "bench_design");
        const bench::DesignTotals t = bench::generate_design(
            spec, [&](const std::string& p, const std::string& text) { writer.add(p, text); });
        writer.close();
        if (!writer.error().empty())
            return std::fprintf(stderr, "generator: %s\n", writer.error().c_str()), 1;
        std::printf(
            "generated %s: %.1f MB in %llu files, %llu features, %llu components, %llu nets (%.1f s)\n",
            (dir / "bench_design.tgz").string().c_str(), double(t.bytes) / 1e6, (unsigned long long)t.files,
            (unsigned long long)t.features, (unsigned long long)t.components, (unsigned long long)t.nets,
            seconds_since(start));
        archives.push_back((dir / "bench_design.tgz").string());
    }
    if (data && fs::is_directory(*data)) {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(*data)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && (name.ends_with(".tgz") || name.ends_with(".zip")))
                found.push_back(e.path().string());
        }
        std::sort(found.begin(), found.end());
        archives.insert(archives.end(), found.begin(), found.end());
    }
    if (archives.empty()) {
        std::fprintf(stderr,
                     "usage: design_read_bench [--generate=DIR] [--size-mb=N] [--data=DIR] [--runs=N] "
                     "[ARCHIVE...]\n");
        return 2;
    }

    const std::string self = self_path();
    const unsigned cores = default_worker_count();
    std::printf("best of %d runs; reading on %u threads and on 1; peak = maximum resident set of a process "
                "that opens and reads the design once\n\n",
                runs, cores);
    std::printf("%-28s %9s %9s %7s %9s %7s %10s %9s %6s %9s\n", "design", "unpacked", "gzip -dc", "read",
                "read/gz", "1 thr", "1thr/gz", "peak", "peak/", "features");
    std::printf("%-28s %9s %9s %7s %9s %7s %10s %9s %6s %9s\n", "", "MB", "s", "s", "", "s", "", "MB", "unp",
                "");
    int failures = 0;
    for (const std::string& archive : archives) {
        const std::string name = fs::path(archive).filename().string();
        // 0: no baseline (a ZIP archive, or no gzip on the machine).
        const double gz = name.ends_with(".zip") ? 0.0 : gzip_seconds(archive, runs).value_or(0.0);
        const ChildResult par = run_child(self, archive, runs, cores);
        const ChildResult seq = run_child(self, archive, runs, 1);
        // Memory of a single reading: repeated readings in one process leave the allocator's free lists
        // behind, which later readings add to.
        const ChildResult once = run_child(self, archive, 1, cores);
        if (!par.ok || !seq.ok || !once.ok) {
            std::printf("%-28s could not be read\n", name.c_str());
            ++failures;
            continue;
        }
        const double unpacked_mb = double(par.figures.unpacked) / (1024.0 * 1024.0);
        char ratio[32] = "-", ratio1[32] = "-", gzs[32] = "-";
        if (gz > 0) {
            std::snprintf(gzs, sizeof gzs, "%.3f", gz);
            std::snprintf(ratio, sizeof ratio, "%.2f", par.figures.seconds / gz);
            std::snprintf(ratio1, sizeof ratio1, "%.2f", seq.figures.seconds / gz);
        }
        std::printf("%-28s %9.1f %9s %7.3f %9s %7.3f %10s %9.1f %6.2f %9llu\n", name.substr(0, 28).c_str(),
                    unpacked_mb, gzs, par.figures.seconds, ratio, seq.figures.seconds, ratio1, once.peak_mb,
                    unpacked_mb > 0 ? once.peak_mb / unpacked_mb : 0.0,
                    (unsigned long long)par.figures.features);
    }
    return failures == 0 ? 0 : 1;
}
