// Opening a design as the window does (archive bytes -> container -> read design -> load_design with
// drawings, labels and hit-test grids), and saving and reopening it as a project, against `gzip -dc`
// of the same archive measured in the same run. Each design is measured on all cores and pinned to one
// core (taskset; the last the benchmark may use), each in a child process of its own.
//
//     open_design_bench [--generate=DIR] [--size-mb=N] [--runs=N] [--save-only] [--timeline] ARCHIVE...
//
// Prints per design and mode: gzip -dc seconds, open seconds and their ratio; the project's save and
// reopen (unpack + container) throughput in MB of design data per second, the save's CPU seconds (all
// threads; steadier than the wall clock on a busy machine); and the whole load_project. --save-only
// skips the design model: the archive's files are saved as a project straight from the container.
// --timeline opens each design once on all cores and prints every progress report with the ms since
// the start and the process's CPU seconds (where the stages' time goes, for critical-path questions).

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "engine/open_design.h"
#include "engine/open_project.h"
#include "gen/design_gen.h"
#include "odb/read/early_features.h"
#include "review/project.h"

extern char** environ;

using namespace tarvek;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

std::optional<std::string> read_whole(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

// [SECTION] Child: one design, best of `runs`

double cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Every report of one open, timed.
struct TimelineSink final : board::ProgressSink {
    Clock::time_point start = Clock::now();
    struct Entry {
        double ms, cpu;
        std::string stage;
        float fraction;
    };
    std::vector<Entry> entries;
    void report(std::string_view stage, float fraction) override {
        entries.push_back({seconds_since(start) * 1e3, cpu_seconds(), std::string(stage), fraction});
    }
};

int timeline_main(const std::string& path) {
    TimelineSink sink;
    const double cpu0 = cpu_seconds();
    auto bytes = read_whole(path);
    if (!bytes) return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
    const odb::ContainerLimits limits;
    auto container = odb::open_archive_reading_ahead(std::move(*bytes), path, limits);
    if (!container) return std::fprintf(stderr, "%s\n", container.error().text().c_str()), 1;
    auto odb = odb::OdbDesign::open(std::move(container).value(), limits);
    if (!odb) return std::fprintf(stderr, "%s\n", odb.error().text().c_str()), 1;
    const double opened_ms = seconds_since(sink.start) * 1e3, opened_cpu = cpu_seconds() - cpu0;
    engine::Progress progress = engine::Progress::make(sink);
    auto opened = engine::load_design(std::move(odb).value(), fs::path(path).filename().string(), progress,
                                      std::nullopt, true);
    if (!opened) return std::fprintf(stderr, "%s\n", opened.error().c_str()), 1;
    const double end_ms = seconds_since(sink.start) * 1e3;
    std::printf("%s\n%9.1f ms %7.2f s CPU  archive opened\n", fs::path(path).filename().c_str(), opened_ms,
                opened_cpu);
    for (const auto& e : sink.entries)
        std::printf("%9.1f ms %7.2f s CPU  %s %.4f\n", e.ms, e.cpu - cpu0, e.stage.c_str(),
                    double(e.fraction));
    std::printf("%9.1f ms %7.2f s CPU  load_design returned\n", end_ms, cpu_seconds() - cpu0);
    return 0;
}

// Each run saves twice: the second save (the re-save) takes the entries the first one packed, as the
// open design does when the user saves again after adding comments.
int child_main(const std::string& path, int runs, bool save_only) {
    double open_s = 1e30, save_s = 1e30, unpack_s = 1e30, reopen_s = 1e30, save_cpu = 1e30;
    double resave_s = 1e30, resave_cpu = 1e30;
    // Times one save; the project bytes or none after printing the error.
    const auto timed_save = [](double& best_s, double& best_cpu,
                               const auto& save) -> std::optional<std::string> {
        const Clock::time_point t = Clock::now();
        const double cpu = cpu_seconds();
        auto saved = save();
        if (!saved) return std::fprintf(stderr, "%s\n", saved.error().c_str()), std::nullopt;
        best_cpu = std::min(best_cpu, cpu_seconds() - cpu);
        best_s = std::min(best_s, seconds_since(t));
        return std::move(saved).value();
    };
    std::uint64_t design_bytes = 0, project_bytes = 0;
    // Saves, then re-saves and checks that the re-save gives the same bytes; the project bytes or none
    // after printing the error.
    const auto save_twice = [&](const auto& save) -> std::optional<std::string> {
        auto saved = timed_save(save_s, save_cpu, save);
        if (!saved) return std::nullopt;
        project_bytes = saved->size();
        auto resaved = timed_save(resave_s, resave_cpu, save);
        if (!resaved) return std::nullopt;
        if (*resaved != *saved) return std::fprintf(stderr, "the re-save differs\n"), std::nullopt;
        return saved;
    };
    constexpr std::int64_t kNow = 1'700'000'000'000;
    for (int r = 0; r < runs && save_only; ++r) {
        auto bytes = read_whole(path);
        if (!bytes) return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
        auto container = odb::Container::open_archive(std::move(*bytes), path, odb::ContainerLimits{});
        if (!container) return std::fprintf(stderr, "%s\n", container.error().text().c_str()), 1;
        design_bytes = engine::design_size(*container);
        const review::ProjectSnapshot snapshot{
            std::move(container).value(),
            review::ProjectManifest::make("bench", fs::path(path).filename().string(), "", kNow),
            std::nullopt, std::make_shared<review::PackCache>()};
        const auto save = [&] { return review::write_project(snapshot, tarvek::ready_progress()); };
        auto saved = save_twice(save);
        if (!saved) return 1;
        open_s = unpack_s = reopen_s = 0.0;
    }
    for (int r = 0; r < runs && !save_only; ++r) {
        board::NullProgressSink sink;
        Clock::time_point t = Clock::now();
        auto bytes = read_whole(path);
        if (!bytes) return std::fprintf(stderr, "cannot read %s\n", path.c_str()), 1;
        const odb::ContainerLimits limits;
        auto container = odb::open_archive_reading_ahead(std::move(*bytes), path, limits);
        if (!container) return std::fprintf(stderr, "%s\n", container.error().text().c_str()), 1;
        design_bytes = engine::design_size(container->container);
        auto odb = odb::OdbDesign::open(std::move(container).value(), limits);
        if (!odb) return std::fprintf(stderr, "%s\n", odb.error().text().c_str()), 1;
        engine::Progress progress = engine::Progress::make(sink);
        auto opened = engine::load_design(std::move(odb).value(), fs::path(path).filename().string(),
                                          progress, std::nullopt, true);
        if (!opened) return std::fprintf(stderr, "%s\n", opened.error().c_str()), 1;
        open_s = std::min(open_s, seconds_since(t));

        const auto save = [&] { return opened->save_project(nullptr, kNow); };
        auto saved = save_twice(save);
        if (!saved) return 1;

        t = Clock::now();
        auto unpacked = engine::unpack_project(*saved, "p", tarvek::ready_progress());
        if (!unpacked) return std::fprintf(stderr, "%s\n", unpacked.error().c_str()), 1;
        unpack_s = std::min(unpack_s, seconds_since(t));

        t = Clock::now();
        engine::Progress again = engine::Progress::make(sink);
        auto reopened = engine::load_project(std::move(*saved), "p", again, true);
        if (!reopened) return std::fprintf(stderr, "%s\n", reopened.error().c_str()), 1;
        reopen_s = std::min(reopen_s, seconds_since(t));
    }
    std::printf("%.6f %.6f %.6f %.6f %llu %llu %.6f %.6f %.6f\n", open_s, save_s, unpack_s, reopen_s,
                (unsigned long long)design_bytes, (unsigned long long)project_bytes, save_cpu, resave_s,
                resave_cpu);
    return 0;
}

// [SECTION] Parent

bool spawn_wait(const std::vector<std::string>& args, const std::string& out_file) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.empty() ? "/dev/null" : out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<double> gzip_seconds(const std::string& archive, int runs) {
    double best = 1e30;
    for (int r = 0; r < runs; ++r) {
        const Clock::time_point start = Clock::now();
        if (!spawn_wait({"gzip", "-dc", archive}, "")) return std::nullopt;
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// The last core this process may run on (so that a run pinned to a set of cores stays on them).
std::string last_core() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return "0";
    for (int c = CPU_SETSIZE - 1; c >= 0; --c)
        if (CPU_ISSET(c, &set)) return std::to_string(c);
    return "0";
}

void measure(const std::string& self, const std::string& archive, int runs, bool save_only) {
    const auto gz = gzip_seconds(archive, runs);
    for (bool one_core : {false, true}) {
        std::vector<std::string> args;
        if (one_core) args = {"taskset", "-c", last_core()};
        args.insert(args.end(), {self, "--child", archive, "--runs=" + std::to_string(runs)});
        if (save_only) args.push_back("--save-only");
        const std::string out = "/tmp/open_design_bench." + std::to_string(::getpid());
        if (!spawn_wait(args, out)) {
            std::printf("%s: the child failed\n", archive.c_str());
            continue;
        }
        double open_s = 0, save_s = 0, unpack_s = 0, reopen_s = 0, save_cpu = 0, resave_s = 0, resave_cpu = 0;
        unsigned long long design = 0, project = 0;
        FILE* f = std::fopen(out.c_str(), "r");
        const int got =
            f ? std::fscanf(f, "%lf %lf %lf %lf %llu %llu %lf %lf %lf", &open_s, &save_s, &unpack_s,
                            &reopen_s, &design, &project, &save_cpu, &resave_s, &resave_cpu)
              : 0;
        if (f) std::fclose(f);
        std::remove(out.c_str());
        if (got != 9) continue;
        const double mb = double(design) / 1e6;
        std::printf("%s [%s]: design %.1f MB (project %.1f MB)\n", fs::path(archive).filename().c_str(),
                    one_core ? "one core" : "all cores", mb, double(project) / 1e6);
        const auto print_resave = [&] {
            std::printf("  re-save with unchanged design files %.4f s = %.0f MB/s (%.4f s CPU)\n", resave_s,
                        mb / resave_s, resave_cpu);
        };
        if (save_only) {
            std::printf("  save %.3f s = %.0f MB/s (%.3f s CPU)\n", save_s, mb / save_s, save_cpu);
            print_resave();
            continue;
        }
        if (gz)
            std::printf("  gzip -dc %.3f s; load_design %.3f s = %.2fx gzip\n", *gz, open_s, open_s / *gz);
        else
            std::printf("  load_design %.3f s (no gzip baseline)\n", open_s);
        std::printf("  save %.3f s = %.0f MB/s (%.3f s CPU); reopen (unpack) %.3f s = %.0f MB/s; "
                    "load_project %.3f s\n",
                    save_s, mb / save_s, save_cpu, unpack_s, mb / unpack_s, reopen_s);
        print_resave();
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> archives;
    std::optional<std::string> generate, child;
    bool save_only = false, timeline = false;
    std::size_t size_mb = 100;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--child" && i + 1 < argc)
            child = argv[++i];
        else if (a.rfind("--generate=", 0) == 0)
            generate = a.substr(11);
        else if (a.rfind("--size-mb=", 0) == 0)
            size_mb = std::strtoull(a.c_str() + 10, nullptr, 10);
        else if (a == "--save-only")
            save_only = true;
        else if (a == "--timeline")
            timeline = true;
        else if (a.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(a.c_str() + 7));
        else if (a.rfind("--", 0) != 0)
            archives.push_back(a);
        else
            return std::fprintf(
                       stderr,
                       "usage: open_design_bench [--generate=DIR] [--size-mb=N] [--runs=N] [--save-only] "
                       "[--timeline] ARCHIVE...\n"),
                   2;
    }
    if (child) return child_main(*child, runs, save_only);
    if (generate) {
        bench::DesignSpec spec;
        spec.features_bytes = size_mb * 1'000'000;
        const fs::path dir(*generate);
        std::error_code ec;
        fs::remove_all(dir / "bench_design", ec);
        fs::create_directories(dir, ec);
        bench::DesignWriter writer((dir / "bench_design").string(), (dir / "bench_design.tgz").string(),
                                   "bench_design");
        bench::generate_design(spec, [&](const std::string& p, const std::string& t) { writer.add(p, t); });
        writer.close();
        if (!writer.error().empty())
            return std::fprintf(stderr, "generator: %s\n", writer.error().c_str()), 1;
        archives.push_back((dir / "bench_design.tgz").string());
    }
    if (timeline) {
        for (const auto& a : archives)
            if (const int rc = timeline_main(a)) return rc;
        return 0;
    }
    const std::string self = fs::canonical("/proc/self/exe").string();
    for (const auto& a : archives)
        measure(self, a, runs, save_only);
    return 0;
}
