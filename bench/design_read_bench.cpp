// Opening whole designs as `tarvek-inspect PATH` and the window do before anything is shown (read the
// archive, open the design, build the board of the default step and its design model), against
// `gzip -dc` of the same archive, measured in one run. For each design it prints
//   gzip -dc ARCHIVE > /dev/null       (the baseline; .tgz and .gz archives only)
//   read + board + design model        (on every core the benchmark may use, and pinned to two of them)
// as the best CPU time (user + system, of the whole process) and the best wall time of each with
// their ratios to the baseline, the CPU time per feature record (to compare a generated design with real
// ones), and the peak memory of a process that opens the design once
// (getrusage of the child) against the unpacked size of the design's files. The CPU time is the
// figure that holds on a busy machine; the wall times say how well the work spreads over the cores.
// The three are measured in turn, run after run, so that a busy moment of the machine spoils all alike.
// --stage=read measures the older, smaller job instead: open + read step + read all layers.
//
//     design_read_bench [--generate=DIR] [--size-mb=N] [--data=DIR] [--runs=N] [--stage=load|read]
//                       [--memory] [ARCHIVE...]
//
// --memory opens each design once on all cores and prints its resident memory over time instead: the
// highest of every 50 ms, the resident size at each stage (archive read, unpacked and listed, design
// opened, then the load's progress reports) and the peak; each stage with the CPU time it took and the
// cores it kept busy on average (CPU time over wall time), so that a stage that runs on one core shows.
//
// --generate writes a synthetic design of about N MB of features (default 100) into DIR and measures
// its .tgz; --data adds every .tgz and .zip found below DIR. Without ARCHIVE arguments the benchmark
// does both by default: the generated design into a folder under the temporary directory, and the real
// designs of ../shared/data/odb beside the project (--data= with nothing after it leaves them out,
// --generate= the generated one). Each opening runs in a child process of its own, so that its peak
// memory and CPU time are its own; the parent loads no design.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/pages.h"
#include "base/worker_pool.h"
#include "design/design.h"
#include "gen/design_gen.h"
#include "odb/read/design.h"
#include "odb/read/early_features.h"
#include "odb/read/layer.h"

extern char** environ;

using namespace tarvek;
using namespace tarvek::odb;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The archive read as tarvek-inspect and the window read it.
std::optional<std::string> read_whole(const std::string& path) {
    auto bytes = read_file(path, ContainerLimits{}.max_total_size);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

// [SECTION] Child: one design, opened once

// Resident memory in MB, from /proc/self/statm.
double resident_mb() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int n = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    return n == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0.0;
}

// CPU time of the whole process so far (user + system, every thread), in seconds.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Samples the resident size every millisecond on a thread of its own; marks name the moments between.
class MemoryTimeline {
public:
    MemoryTimeline()
        : start_(Clock::now()), last_wall_(0), last_cpu_(process_cpu_seconds()),
          thread_([this] { sample(); }) {}
    ~MemoryTimeline() {
        stop_ = true;
        thread_.join();
    }
    // Prints the moment, the CPU time since the last mark and the cores it kept busy, the resident size
    // now and the highest sampled since the last mark.
    void mark(const std::string& what) {
        const double now = resident_mb();
        const double high = std::max(now, double(high_.exchange(0)) / 1024.0);
        const double wall = seconds_since(start_), cpu = process_cpu_seconds();
        const double stage_wall = wall - last_wall_, stage_cpu = cpu - last_cpu_;
        last_wall_ = wall, last_cpu_ = cpu;
        std::printf("%8.3f s %9.1f MB now %9.1f MB highest before  %-22s %7.3f s CPU %5.2f cores\n", wall,
                    now, high, what.c_str(), stage_cpu, stage_wall > 0 ? stage_cpu / stage_wall : 0.0);
        std::fflush(stdout);
    }

private:
    // Also prints the highest resident size of every 50 ms.
    void sample() {
        double window = 0;
        Clock::time_point next = Clock::now() + std::chrono::milliseconds(50);
        while (!stop_) {
            const double mb = resident_mb();
            const auto kb = std::uint64_t(mb * 1024.0);
            std::uint64_t seen = high_.load();
            while (kb > seen && !high_.compare_exchange_weak(seen, kb)) {
            }
            window = std::max(window, mb);
            if (Clock::now() >= next) {
                std::printf("%8.3f s %9.1f MB highest of the last 50 ms\n", seconds_since(start_), window);
                window = 0;
                next += std::chrono::milliseconds(50);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Clock::time_point start_;
    double last_wall_, last_cpu_; // at the last mark
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> high_{0}; // KB
    std::thread thread_;
};

int memory_main(const std::string& path) {
    MemoryTimeline timeline;
    std::optional<std::string> bytes = read_whole(path);
    if (!bytes) return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
    timeline.mark("archive read");
    auto container = open_archive_reading_ahead(std::move(*bytes), path, ContainerLimits{});
    if (!container) return std::fprintf(stderr, "%s\n", container.error().text().c_str()), 1;
    timeline.mark("unpacked and listed");
    auto design = OdbDesign::open(std::move(container).value(), ContainerLimits{});
    if (!design) return std::fprintf(stderr, "%s\n", design.error().text().c_str()), 1;
    timeline.mark("design opened");
    int tenth = 0;
    const board::ProgressCallback progress = [&](float x) {
        if (x * 10 >= float(tenth + 1)) {
            tenth = int(x * 10);
            timeline.mark("load " + std::to_string(tenth * 10) + " %");
        }
    };
    auto loaded = design::Design::load(board::capture_load_time(), std::move(design).value(), path, progress);
    if (!loaded) return std::fprintf(stderr, "%s\n", loaded.error().c_str()), 1;
    timeline.mark("design model done");
    std::size_t shapes = 0;
    for (const board::BoardLayer& l : loaded->board.layers)
        shapes += l.shapes.stored_bytes();
    std::printf("the board's shapes hold %.1f MB\n", double(shapes) / (1024.0 * 1024.0));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak (maximum resident set) %.1f MB, CPU %.3f s\n", double(usage.ru_maxrss) / 1024.0,
                process_cpu_seconds());
    std::fflush(stdout);
    std::_Exit(0);
}

struct Figures {
    double seconds = 0;
    std::uint64_t unpacked = 0, layers = 0, features = 0, shapes = 0, findings = 0;
};

// Pins this process (and the threads it starts) to `cpus`, a comma-separated list; empty: unchanged.
bool pin_to(const std::string& cpus) {
    if (cpus.empty()) return true;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::size_t pos = 0;
    while (pos < cpus.size()) {
        const std::size_t comma = std::min(cpus.find(',', pos), cpus.size());
        CPU_SET(std::atoi(cpus.substr(pos, comma - pos).c_str()), &set);
        pos = comma + 1;
    }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// The archive's container, and the unpacked size of its files.
Result<OpenedContainer, std::string> open_container(const std::string& path, std::uint64_t& unpacked) {
    std::optional<std::string> bytes = read_whole(path);
    if (!bytes) return err("cannot read " + path);
    auto container = open_archive_reading_ahead(std::move(*bytes), path, ContainerLimits{});
    if (!container) return err(container.error().text());
    for (const auto& [key, entry] : container->container.index())
        unpacked += container->container.entry_exists(key).value_or(0);
    return std::move(container).value();
}

Result<Figures, std::string> read_layers_once(const std::string& path) {
    const Clock::time_point start = Clock::now();
    Figures f;
    auto container = open_container(path, f.unpacked);
    if (!container) return err(container.error());
    auto design = OdbDesign::open(std::move(container).value(), ContainerLimits{});
    if (!design) return err(design.error().text());
    const MatrixStep* ms = default_matrix_step(design->matrix);
    if (!ms) return err(path + ": no step");
    WorkerPool pool;
    auto read = read_step_with_layers(*design, ms->name, &pool);
    if (!read) return err(read.error().text());
    f.seconds = seconds_since(start);
    f.findings = design->findings.size() + read->step.findings.size();
    for (const auto& l : read->layers) {
        if (!l) continue;
        ++f.layers;
        f.findings += l->findings.size();
        if (l->features) f.features += l->features->features.size();
    }
    return f;
}

Result<Figures, std::string> load_once(const std::string& path) {
    const Clock::time_point start = Clock::now();
    Figures f;
    auto container = open_container(path, f.unpacked);
    if (!container) return err(container.error());
    auto design = OdbDesign::open(std::move(container).value(), ContainerLimits{});
    if (!design) return err(design.error().text());
    board::StepRead read;
    auto loaded = design::Design::load(board::capture_load_time(), std::move(design).value(), path, {},
                                       std::nullopt, {}, &read);
    if (!loaded) return err(loaded.error());
    f.seconds = seconds_since(start);
    f.layers = loaded->board.layers.size();
    for (const board::LayerRead& l : read.layers)
        f.features += l.feature_records;
    for (const board::BoardLayer& l : loaded->board.layers)
        f.shapes += l.shapes.size();
    f.findings = loaded->diagnostics.size();
    // The design is left to the process's end: tearing it down is not part of opening it.
    static std::optional<design::Design> kept;
    kept.emplace(std::move(loaded).value());
    return f;
}

int child_main(const std::string& stage, const std::string& path, const std::string& cpus) {
    if (!pin_to(cpus)) return std::fprintf(stderr, "cannot pin to cores %s\n", cpus.c_str()), 1;
    auto f = stage == "read" ? read_layers_once(path) : load_once(path);
    if (!f) return std::fprintf(stderr, "%s\n", f.error().c_str()), 1;
    std::printf("%.6f %llu %llu %llu %llu %llu\n", f->seconds, (unsigned long long)f->unpacked,
                (unsigned long long)f->layers, (unsigned long long)f->features, (unsigned long long)f->shapes,
                (unsigned long long)f->findings);
    std::fflush(stdout);
    std::_Exit(0);
}

// [SECTION] Parent

struct ChildResult {
    bool ok = false;
    Figures figures;
    double peak_mb = 0;     // maximum resident set of the child
    double cpu_seconds = 0; // user + system time of the child, every thread
};

double cpu_seconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs argv with stdout to `out_fd` (or /dev/null when -1); returns the exit status and the child's
// resource use. The parent holds no design, so the child's maximum resident set is its own.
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

struct Timing {
    double wall = 0, cpu = 0; // seconds
};

std::optional<Timing> gzip_timing(const std::string& archive) {
    const Clock::time_point start = Clock::now();
    int status = 0;
    rusage usage{};
    if (!spawn_wait({"gzip", "-dc", archive}, -1, &status, &usage) || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return Timing{seconds_since(start), cpu_seconds(usage)};
}

ChildResult run_child(const std::string& self, const std::string& stage, const std::string& archive,
                      const std::string& cpus) {
    ChildResult out;
    char tmpl[] = "/tmp/design_read_bench_XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return out;
    unlink(tmpl);
    int status = 0;
    rusage usage{};
    const bool ran =
        spawn_wait({self, "--child", stage, archive, cpus.empty() ? "-" : cpus}, fd, &status, &usage);
    char buf[256] = {};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    close(fd);
    if (!ran || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || n <= 0) return out;
    unsigned long long unpacked = 0, layers = 0, features = 0, shapes = 0, findings = 0;
    if (std::sscanf(buf, "%lf %llu %llu %llu %llu %llu", &out.figures.seconds, &unpacked, &layers, &features,
                    &shapes, &findings) != 6)
        return out;
    out.figures.unpacked = unpacked, out.figures.layers = layers, out.figures.features = features;
    out.figures.shapes = shapes, out.figures.findings = findings;
    out.peak_mb = double(usage.ru_maxrss) / 1024.0;
    out.cpu_seconds = cpu_seconds(usage);
    out.ok = true;
    return out;
}

std::string self_path() {
    std::error_code ec;
    const fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("design_read_bench") : p.string();
}

// The cores this process may run on, ascending.
std::vector<int> allowed_cores() {
    std::vector<int> cores;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores;
}

std::string ratio_text(double seconds, double baseline) {
    char buf[32] = "-";
    if (baseline > 0) std::snprintf(buf, sizeof buf, "%.2f", seconds / baseline);
    return buf;
}

} // namespace

int main(int argc, char** argv) {
    // As the program and tarvek-inspect start; the children inherit the setting.
    restart_with_huge_page_heap(argv);
    if (argc == 3 && std::strcmp(argv[1], "--memory-child") == 0) return memory_main(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
        return child_main(argv[2], argv[3], std::strcmp(argv[4], "-") == 0 ? "" : argv[4]);

    std::vector<std::string> archives;
    std::optional<std::string> generate, data;
    std::size_t size_mb = 100;
    int runs = 3;
    std::string stage = "load";
    bool memory = false;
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
        else if (a == "--stage=load" || a == "--stage=read")
            stage = a.substr(8);
        else if (a == "--memory")
            memory = true;
        else if (a.rfind("--", 0) != 0)
            archives.push_back(a);
        else
            return std::fprintf(stderr, "unknown option %s\n", a.c_str()), 2;
    }
    // By default the generated design and the real ones, so that the figures a change moves are those
    // of the designs users open beside the synthetic one.
    if (archives.empty()) {
        if (!generate) generate = (fs::temp_directory_path() / "design_read_bench").string();
        if (!data) data = TARVEK_SHARED_DATA_ODB;
    }
    if (generate && !generate->empty()) {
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
    if (data && !data->empty()) {
        std::error_code ec;
        if (!fs::is_directory(*data, ec)) {
            std::printf("no real designs: %s is not a folder\n", data->c_str());
        } else {
            std::vector<std::string> found;
            for (const auto& e : fs::recursive_directory_iterator(*data, ec)) {
                const std::string name = e.path().filename().string();
                if (e.is_regular_file() && (name.ends_with(".tgz") || name.ends_with(".zip")))
                    found.push_back(e.path().string());
            }
            std::sort(found.begin(), found.end());
            archives.insert(archives.end(), found.begin(), found.end());
        }
    }
    if (memory && !archives.empty()) {
        int failures = 0;
        for (const std::string& archive : archives) {
            std::printf("%s\n", archive.c_str());
            std::fflush(stdout);
            int status = 0;
            rusage usage{};
            if (!spawn_wait({self_path(), "--memory-child", archive}, 1, &status, &usage) ||
                !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ++failures;
        }
        return failures == 0 ? 0 : 1;
    }
    if (archives.empty()) {
        std::fprintf(stderr,
                     "usage: design_read_bench [--generate=DIR] [--size-mb=N] [--data=DIR] [--runs=N] "
                     "[--stage=load|read] [--memory] [ARCHIVE...]\n");
        return 2;
    }

    const std::string self = self_path();
    const std::vector<int> cores = allowed_cores();
    if (cores.size() < 2) return std::fprintf(stderr, "needs at least two cores\n"), 1;
    const std::string two = std::to_string(cores[cores.size() - 2]) + "," + std::to_string(cores.back());
    std::printf("%s; best of %d runs on all %zu cores the benchmark may use and pinned to cores %s; CPU = "
                "user + system time of the process (on all cores); peak = maximum resident set of a process "
                "that opens the design once, on all cores\n\n",
                stage == "load" ? "read + board + design model" : "read step and all layers", runs,
                cores.size(), two.c_str());
    std::printf("%-28s %8s %8s %8s %6s %8s %7s %6s %7s %6s %7s %5s %8s %8s %6s\n", "design", "unpacked",
                "gzip", "CPU", "CPU/", "gzip", "all", "all/", "2 cores", "2c/", "peak", "peak/", "features",
                "shapes", "CPU");
    std::printf("%-28s %8s %8s %8s %6s %8s %7s %6s %7s %6s %7s %5s %8s %8s %6s\n", "", "MB", "CPU s", "s",
                "gzip", "wall s", "s", "gzip", "s", "gzip", "MB", "unp", "", "", "us/f");
    int failures = 0;
    for (const std::string& archive : archives) {
        const std::string name = fs::path(archive).filename().string();
        // No baseline: a ZIP archive, or no gzip on the machine.
        bool gzipped = !name.ends_with(".zip");
        Timing gz{1e30, 1e30};
        double all = 1e30, pinned = 1e30, cpu = 1e30, peak = 0;
        ChildResult last;
        bool ok = true;
        for (int r = 0; r < runs && ok; ++r) {
            if (gzipped) {
                const std::optional<Timing> g = gzip_timing(archive);
                if (g) gz = Timing{std::min(gz.wall, g->wall), std::min(gz.cpu, g->cpu)};
                gzipped = g.has_value();
            }
            const ChildResult a = run_child(self, stage, archive, "");
            const ChildResult p = run_child(self, stage, archive, two);
            ok = a.ok && p.ok;
            all = std::min(all, a.figures.seconds);
            pinned = std::min(pinned, p.figures.seconds);
            cpu = std::min(cpu, a.cpu_seconds);
            peak = std::max(peak, a.peak_mb);
            last = a;
        }
        if (!gzipped) gz = Timing{0, 0};
        if (!ok) {
            std::printf("%-28s could not be read\n", name.c_str());
            ++failures;
            continue;
        }
        const double unpacked_mb = double(last.figures.unpacked) / (1024.0 * 1024.0);
        char gz_cpu[32] = "-", gz_wall[32] = "-";
        if (gzipped) {
            std::snprintf(gz_cpu, sizeof gz_cpu, "%.3f", gz.cpu);
            std::snprintf(gz_wall, sizeof gz_wall, "%.3f", gz.wall);
        }
        std::printf("%-28s %8.1f %8s %8.3f %6s %8s %7.3f %6s %7.3f %6s %7.1f %5.2f %8llu %8llu %6.2f\n",
                    name.substr(0, 28).c_str(), unpacked_mb, gz_cpu, cpu, ratio_text(cpu, gz.cpu).c_str(),
                    gz_wall, all, ratio_text(all, gz.wall).c_str(), pinned,
                    ratio_text(pinned, gz.wall).c_str(), peak, unpacked_mb > 0 ? peak / unpacked_mb : 0.0,
                    (unsigned long long)last.figures.features, (unsigned long long)last.figures.shapes,
                    last.figures.features ? cpu * 1e6 / double(last.figures.features) : 0.0);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
