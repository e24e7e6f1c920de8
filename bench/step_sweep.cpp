// STEP import over a whole model library, each file in a child process of its own.
//
//   step_sweep [--jobs=N] [--timeout=S] [--memory-mb=M] [--threads=T] [--worst=K] PATH...
//       every .step/.stp/.stpz file below each PATH: a child imports it as the 3D-model operation does
//       (0.01 mm, 15°, 12 M triangles) within S seconds of CPU time (10) and M MB of resident memory
//       (2048), N at a time (3); then a table: files, crashes (by signal), time-outs, memory kills,
//       sanitizer reports, errors by text, faces not drawn by reason, open edges, triangles, CPU time
//       per file (median, max) and the worst K files by open edges and by time. The limit counts the
//       child's CPU time, not the wall clock, so that a busy machine gives the same time-outs as an
//       idle one (the import runs on one thread); a child is also stopped after 20 × S of wall time.
//   step_sweep --faces [--jobs=N] ... FILE
//       every face of FILE alone (cut out with what it refers to), each in a child as above: the faces
//       that crash, time out, report to a sanitizer or are not drawn.
//   step_sweep --cut FILE ID...
//       prints FILE cut down to the instances ID... and everything they refer to; faces among them are
//       wrapped in an open shell of a surface model, so the cut file imports on its own.
//   step_sweep --cracks FILE
//       every closed shell of FILE face by face (its edges sampled finer where faces cut them, as the
//       import does): the boundary segments that faces still cut, and the faces whose triangles have
//       open edges (used once after welding), with their surface kind and a few of those edges, to find
//       where cracks come from.
//   step_sweep --one FILE          (the child) one JSON line with the import's figures.
//   step_sweep --table LOG...      the table of runs logged with --log=LOG (a sweep cut short, or one
//                                  run in parts: the files of every log together).
// --log=LOG appends one JSON line per finished file to LOG as the sweep goes, so that a sweep stopped
// half way still has what it measured.
//
// Child processes are started with posix_spawn (an argument vector, no shell); the parent kills a
// child that runs out of CPU time or memory. A crash is a child ended by a signal the parent did not send;
// a sanitizer report is a child whose error output holds AddressSanitizer, LeakSanitizer or UBSan
// output (a build with -DTARVEK_SANITIZE=ON).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "step/face.h"
#include "step/reader.h"
#include "step_files.h"

// The environment handed unchanged to each spawned child.
extern char** environ;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace tarvek;

namespace {

// [SECTION] The child: one import

// Edges of the file's closed shells that only one face bound uses: the model itself is open there,
// whatever the tessellation does. (An edge used twice by one face, a seam, counts as closed.)
std::uint64_t open_brep_edges(const step::ExchangeFile& f) {
    // The list at parameter i, or an empty list when p is too short or that parameter is not a
    // list, so a malformed instance just adds nothing.
    auto list_at = [&](step::Params p, std::size_t i) {
        return i < p.size() && p[i].kind == step::ParamKind::List ? f.list(p[i]) : step::Params{};
    };
    // Parameters of instance id under the first of the given types it has, tried in order; nothing
    // when the number is unknown or no type matches.
    auto params_of = [&](std::uint64_t id,
                         std::initializer_list<const char*> types) -> std::optional<step::Params> {
        const step::EntityInstance* e = f.find(id);
        if (!e) return std::nullopt;
        for (const char* t : types)
            if (auto p = f.find_by_type(*e, t)) return p;
        return std::nullopt;
    };
    std::uint64_t open = 0;
    // Each closed shell is counted on its own, so an edge shared by two shells is looked at once
    // per shell.
    for (std::uint64_t shell : f.ascending_numbers()) {
        auto sp = params_of(shell, {"CLOSED_SHELL"});
        if (!sp) continue;
        // Uses of each edge curve by this shell's oriented edges, keyed by instance number.
        std::map<std::uint64_t, int> uses;
        // Parameter 1 of a closed shell is its face list, of a face its bounds, of a bound its
        // loop, of a loop its oriented edges; parameter 3 of an oriented edge is the edge curve.
        for (const step::Param& face : list_at(*sp, 1)) {
            if (face.kind != step::ParamKind::Ref) continue;
            auto fp = params_of(face.ref, {"ADVANCED_FACE", "FACE_SURFACE", "FACE"});
            if (!fp) continue;
            for (const step::Param& bound : list_at(*fp, 1)) {
                auto bp = bound.kind == step::ParamKind::Ref
                              ? params_of(bound.ref, {"FACE_OUTER_BOUND", "FACE_BOUND"})
                              : std::nullopt;
                auto loop = bp ? step::ref_at(*bp, 1) : std::nullopt;
                auto lp = loop ? params_of(*loop, {"EDGE_LOOP"}) : std::nullopt;
                if (!lp) continue;
                for (const step::Param& oe : list_at(*lp, 1)) {
                    auto op =
                        oe.kind == step::ParamKind::Ref ? params_of(oe.ref, {"ORIENTED_EDGE"}) : std::nullopt;
                    // A reference that does not resolve anywhere in the chain skips that item
                    // without failing the count.
                    if (auto edge = op ? step::ref_at(*op, 3) : std::nullopt) ++uses[*edge];
                }
            }
        }
        // Only a count of exactly one is open: a seam used twice by one face is closed, and an
        // edge used three or more times is not counted either.
        for (const auto& [edge, n] : uses)
            open += n == 1;
    }
    return open;
}

// CPU time of this process so far, every thread, in milliseconds.
double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    // User plus system time: 1.5 s user and 0.25 s system give 1750 ms.
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Imports one file in this child process and prints its figures as one JSON line on standard
// output. ms is the import's CPU time and wall_ms its clock time, both read before the extra parse
// below. Errors go into the line as text and the exit status is always 0, so the parent tells a
// finished run from a crash by how the process ended, not by the line.
int run_one(const std::string& path, unsigned threads) {
    const std::string bytes = bench::read_step_bytes(path);
    const double start = bench::now_ms(), cpu_start = cpu_ms();
    const step::TessellationOptions options{0.01, 15.0, 12'000'000};
    // threads comes from --threads and is passed as given, 0 included.
    auto r = step::read_step_model(bytes, options, {}, threads);
    Json out{{"ms", cpu_ms() - cpu_start}, {"wall_ms", bench::now_ms() - start}};
    if (!r) {
        out["error"] = std::string(step::step_error_text(r.error()));
    } else {
        const auto& [mesh, summary] = *r;
        // An import that succeeds with no triangles is still reported as an error text, so the
        // table counts it among errors.
        if (summary.triangles == 0) out["error"] = "no solids that could be drawn";
        out["faces_total"] = summary.faces_total;
        out["faces_drawn"] = summary.faces_drawn;
        out["triangles"] = summary.triangles;
        // Open edges of the welded mesh; set against the B-rep's own open edges below, they let
        // the table tell model openings from cracks.
        out["open_edges"] = step::open_edge_count(mesh);
        // A second parse, outside the timed span, only to count the B-rep's open edges; if it
        // fails that figure is left out.
        if (auto parsed = step::parse_exchange_file(bytes, {}))
            out["open_brep_edges"] = open_brep_edges(**parsed);
        Json reasons = Json::object();
        for (const auto& [k, v] : summary.reasons)
            reasons[k] = v;
        out["reasons"] = reasons;
    }
    std::cout << out.dump() << "\n";
    return 0;
}

// [SECTION] Children

struct Limits {
    // Children running at once.
    unsigned jobs = 3;
    // CPU seconds per child; 20 times this is also the cap on clock time.
    double timeout_s = 10;
    // Resident memory cap per child, in MB.
    std::uint64_t memory_mb = 2048;
    // Handed to each child as --threads.
    unsigned threads = 1;
    std::string log; // one JSON line per finished file, appended as the sweep goes
};

// The integer value is what --log writes, so reordering the enumerators changes how existing logs
// read back.
enum class Outcome { Done, Crash, Timeout, Memory, Failed };

// One file's result as the parent sees it: how the child ended, any sanitizer report, its clock
// time, and the child's JSON line when it finished.
struct Run {
    std::string file;
    Outcome outcome = Outcome::Failed;
    // Signal that ended a crashed child; 0 when no signal was the cause.
    int signal = 0;
    bool sanitizer = false;
    std::string sanitizer_line; // the report's first line
    // Clock time from spawn until the parent saw the child end, so up to one 20 ms poll late.
    double wall_ms = 0;
    Json result; // the child's line when it finished
};

// The whole file as bytes; empty when it cannot be opened.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The second field of statm is resident pages, times the page size gives bytes; when the process
// is gone nothing is read and 0 is returned.
std::uint64_t resident_bytes(pid_t pid) {
    std::ifstream in(fmt::format("/proc/{}/statm", pid));
    std::uint64_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * std::uint64_t(sysconf(_SC_PAGESIZE));
}

// CPU time of a running child in seconds (user and system, fields 14 and 15 of its stat line).
double cpu_seconds(pid_t pid) {
    const std::string stat = read_text(fmt::format("/proc/{}/stat", pid));
    const auto close = stat.rfind(')'); // the command name may hold spaces
    if (close == std::string::npos) return 0;
    // Field 3, the state, starts two characters past the ')' that closes the name, so the loop
    // counts from 3.
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) user = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) system = std::strtoull(field.c_str(), nullptr, 10);
    }
    // The values are in clock ticks: 250 + 50 ticks at 100 ticks a second make 3 s.
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// One log line: the outcome is written as its integer and the child's line as it came.
Json run_to_json(const Run& r) {
    return Json{{"file", r.file},           {"outcome", int(r.outcome)},          {"signal", r.signal},
                {"sanitizer", r.sanitizer}, {"sanitizer_line", r.sanitizer_line}, {"wall_ms", r.wall_ms},
                {"result", r.result}};
}

// Runs of --log files; a line that does not read (a log cut off while written) is skipped.
std::vector<Run> runs_from_logs(const std::vector<std::string>& logs) {
    std::vector<Run> runs;
    for (const std::string& p : logs) {
        std::ifstream in(p);
        for (std::string line; std::getline(in, line);) {
            // Parsing without exceptions turns a broken line into a discarded value, which fails
            // is_object and is skipped.
            const Json j = Json::parse(line, nullptr, false);
            if (!j.is_object() || !j.contains("file") || !j["file"].is_string() || !j.contains("outcome") ||
                !j["outcome"].is_number_integer())
                continue;
            Run r;
            r.file = j["file"].get<std::string>();
            // Outcomes out of range are clamped into the enum: 7 reads as Failed, -1 as Done.
            r.outcome = Outcome(std::clamp(j["outcome"].get<int>(), 0, int(Outcome::Failed)));
            r.signal = j.value("signal", 0);
            r.sanitizer = j.value("sanitizer", false);
            r.sanitizer_line = j.value("sanitizer_line", std::string());
            r.wall_ms = j.value("wall_ms", 0.0);
            if (j.contains("result")) r.result = j["result"];
            // A Done run must carry the child's ms, which print_table reads directly; without it
            // the run reads as Failed.
            if (r.outcome == Outcome::Done && !(r.result.is_object() && r.result.contains("ms")))
                r.outcome = Outcome::Failed;
            runs.push_back(std::move(r));
        }
    }
    return runs;
}

// Runs `--one FILE` for every file, `limits.jobs` at a time.
std::vector<Run> run_children(const std::vector<std::string>& files, const Limits& limits,
                              const fs::path& scratch, bool progress) {
    // Children run this same program, found through /proc, in --one mode.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // A spawned child: its pid, the index of its file, when it started, and whether the parent
    // killed it and why.
    struct Child {
        pid_t pid;
        std::size_t index;
        std::chrono::steady_clock::time_point start;
        bool killed_time = false, killed_memory = false;
    };
    // Results by file index, so the returned order matches `files` whatever order the children end
    // in.
    std::vector<Run> runs(files.size());
    std::ofstream log;
    // Opened for appending, so one log can gather several sweeps.
    if (!limits.log.empty()) log.open(limits.log, std::ios::app);
    std::vector<Child> running;
    std::size_t next = 0, finished = 0;
    // Scratch files of child i: i.out for its standard output, i.err for its error output.
    auto out_of = [&](std::size_t i, const char* ext) { return scratch / fmt::format("{}.{}", i, ext); };
    while (next < files.size() || !running.empty()) {
        // Starts children until `jobs` are running, treating jobs as at least 1.
        while (running.size() < std::max(1u, limits.jobs) && next < files.size()) {
            const std::size_t i = next++;
            runs[i].file = files[i];
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            // The child's standard output and error go to its scratch files, created or emptied.
            posix_spawn_file_actions_addopen(&fa, 1, out_of(i, "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            posix_spawn_file_actions_addopen(&fa, 2, out_of(i, "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            const std::string threads = fmt::format("--threads={}", limits.threads);
            // The argument vector reaches the program with no shell, so paths with spaces or
            // quotes need no escaping.
            std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>("--one"),
                                    const_cast<char*>(threads.c_str()), const_cast<char*>(files[i].c_str()),
                                    nullptr};
            pid_t pid = 0;
            const int rc = posix_spawn(&pid, self.c_str(), &fa, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&fa);
            // A child that could not be started is finished at once as Failed and gets no log
            // line.
            if (rc != 0) {
                runs[i].outcome = Outcome::Failed;
                ++finished;
                continue;
            }
            running.push_back({pid, i, std::chrono::steady_clock::now()});
        }
        // Children are polled every 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (std::size_t k = 0; k < running.size();) {
            Child& c = running[k];
            Run& run = runs[c.index];
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - c.start).count();
            int status = 0;
            // With WNOHANG, 0 means still running, the pid means it ended and has been reaped, -1
            // an error.
            const pid_t w = waitpid(c.pid, &status, WNOHANG);
            if (w == 0) {
                // A child already killed is only waited for, not measured again.
                if (!c.killed_time && !c.killed_memory) {
                    // CPU time past the limit, or clock time past 20 times it (200 s at the
                    // default 10 s), is a time-out.
                    if (cpu_seconds(c.pid) > limits.timeout_s || elapsed > 20 * limits.timeout_s) {
                        c.killed_time = true;
                        kill(c.pid, SIGKILL);
                    } else if (resident_bytes(c.pid) > limits.memory_mb << 20) {
                        c.killed_memory = true;
                        kill(c.pid, SIGKILL);
                    }
                }
                // The child stays in the list and is looked at again on the next poll, after a
                // kill as well.
                ++k;
                continue;
            }
            // Reached once the child has ended or waitpid failed.
            run.wall_ms = elapsed * 1000;
            const std::string err = read_text(out_of(c.index, "err"));
            // The first marker found decides: AddressSanitizer, then LeakSanitizer, then an UBSan
            // runtime error.
            for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
                const auto at = err.find(mark);
                if (at == std::string::npos) continue;
                run.sanitizer = true;
                const auto line_start = err.rfind('\n', at);
                const auto line_end = err.find('\n', at);
                // The whole line holding the marker, without newlines: for "a\nb ERROR: X\nc" this
                // is "b ERROR: X".
                run.sanitizer_line =
                    err.substr(line_start == std::string::npos ? 0 : line_start + 1,
                               line_end == std::string::npos ? std::string::npos : line_end - line_start - 1);
                break;
            }
            // The parent's own kills are checked first, so a SIGKILL it sent is a time-out or
            // memory kill, never a crash.
            if (c.killed_time) {
                run.outcome = Outcome::Timeout;
            } else if (c.killed_memory) {
                run.outcome = Outcome::Memory;
            } else if (w < 0) {
                run.outcome = Outcome::Failed;
            } else if (WIFSIGNALED(status)) {
                run.outcome = Outcome::Crash;
                run.signal = WTERMSIG(status);
            } else {
                // Done needs exit status 0 and a JSON object on standard output; anything else is
                // Failed, or a crash when a sanitizer reported.
                const std::string out = read_text(out_of(c.index, "out"));
                const Json j = Json::parse(out, nullptr, false);
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && j.is_object()) {
                    run.outcome = Outcome::Done;
                    run.result = j;
                } else {
                    // A sanitizer ends its process with a status of its own.
                    run.outcome = run.sanitizer ? Outcome::Crash : Outcome::Failed;
                }
            }
            // Scratch files go whatever the outcome; an error removing them is ignored.
            std::error_code ec;
            fs::remove(out_of(c.index, "out"), ec);
            fs::remove(out_of(c.index, "err"), ec);
            ++finished;
            // Each line is flushed as it is written, so a sweep stopped half way keeps every file
            // that finished.
            if (log.is_open()) log << run_to_json(run).dump() << std::endl;
            // Progress goes to standard error every 100 files and at the last one.
            if (progress && (finished % 100 == 0 || finished == files.size()))
                std::cerr << fmt::format("{} of {} files\n", finished, files.size());
            // Erasing without ++k, so the child moved into slot k is checked next.
            running.erase(running.begin() + std::ptrdiff_t(k));
        }
    }
    return runs;
}

// A signal's abbreviation with SIG in front, such as SIGSEGV, or its number when it has none.
std::string signal_name(int sig) {
    const char* n = sigabbrev_np(sig);
    return n ? fmt::format("SIG{}", n) : fmt::format("signal {}", sig);
}

// One short text for a run's outcome; a finished run reads "ok" or the error its child reported.
std::string outcome_text(const Run& r) {
    switch (r.outcome) {
    case Outcome::Done:
        return r.result.contains("error") ? r.result["error"].get<std::string>() : "ok";
    case Outcome::Crash:
        // A crash without a signal is one a sanitizer ended through its own exit status.
        return r.signal ? "crash (" + signal_name(r.signal) + ")" : "crash (sanitizer)";
    case Outcome::Timeout:
        return "time-out";
    case Outcome::Memory:
        return "memory limit";
    case Outcome::Failed:
        return "could not run";
    }
    return "";
}

// [SECTION] The table

std::uint64_t field(const Run& r, const char* name) {
    // A missing figure reads as 0, so runs without it add nothing to the sums.
    return r.result.contains(name) ? r.result[name].get<std::uint64_t>() : 0;
}

// Prints the sweep's figures as a Markdown table, then the worst files by open edges and by CPU
// time, then each run that did not finish or had a sanitizer report. Crashes, errors and sanitizer
// reports are grouped and counted by their text.
void print_table(const std::vector<Run>& runs, std::size_t worst, const Limits& limits) {
    std::map<std::string, std::size_t> crashes, errors, sanitizer;
    std::map<std::string, std::uint64_t> reasons;
    std::size_t timeouts = 0, memory = 0, failed = 0, imported = 0, with_open = 0, partly = 0;
    std::uint64_t open = 0, triangles = 0, faces = 0, faces_drawn = 0;
    // Open edges by where they come from: a model open itself (its closed shells have edges of one
    // face), faces that could not be drawn, or neither (cracks of the tessellation).
    std::size_t open_models = 0, open_undrawn = 0, open_cracked = 0;
    std::uint64_t open_in_models = 0, open_in_undrawn = 0, open_in_cracked = 0;
    std::vector<double> times;
    for (const Run& r : runs) {
        // Reports are grouped by their first 120 characters, so one report with different tails
        // counts together.
        if (r.sanitizer) ++sanitizer[r.sanitizer_line.substr(0, 120)];
        switch (r.outcome) {
        case Outcome::Crash:
            ++crashes[outcome_text(r)];
            break;
        case Outcome::Timeout:
            ++timeouts;
            break;
        case Outcome::Memory:
            ++memory;
            break;
        case Outcome::Failed:
            ++failed;
            break;
        case Outcome::Done:
            // Every finished run adds its CPU time, errors included.
            times.push_back(r.result["ms"].get<double>());
            if (r.result.contains("error"))
                ++errors[r.result["error"].get<std::string>()];
            else
                ++imported;
            open += field(r, "open_edges");
            with_open += field(r, "open_edges") > 0;
            // A file's open edges go to one cause: an open B-rep first, else faces not drawn, else
            // cracks; a file with both an open B-rep and undrawn faces counts as an open model.
            if (field(r, "open_edges") > 0) {
                if (field(r, "open_brep_edges") > 0) {
                    ++open_models;
                    open_in_models += field(r, "open_edges");
                } else if (field(r, "faces_drawn") < field(r, "faces_total")) {
                    ++open_undrawn;
                    open_in_undrawn += field(r, "open_edges");
                } else {
                    ++open_cracked;
                    open_in_cracked += field(r, "open_edges");
                }
            }
            triangles += field(r, "triangles");
            faces += field(r, "faces_total");
            faces_drawn += field(r, "faces_drawn");
            // Counts files, not faces, with at least one face not drawn.
            partly += field(r, "faces_drawn") < field(r, "faces_total");
            if (r.result.contains("reasons"))
                for (const auto& [k, v] : r.result["reasons"].items())
                    reasons[k] += v.get<std::uint64_t>();
            break;
        }
    }
    // Sorted for median and max: of four times the median shown is index 2, the upper of the
    // middle two.
    std::sort(times.begin(), times.end());
    // Sum of the counts in a map grouped by text.
    auto count = [](const auto& m) {
        std::size_t n = 0;
        for (const auto& [k, v] : m)
            n += v;
        return n;
    };
    fmt::print("| figure | value |\n|---|---|\n");
    fmt::print("| files | {} |\n", runs.size());
    fmt::print("| imported with triangles | {} |\n", imported);
    fmt::print("| crashes | {} |\n", count(crashes));
    for (const auto& [k, v] : crashes)
        fmt::print("| &nbsp; {} | {} |\n", k, v);
    fmt::print("| time-outs ({:g} s of CPU) | {} |\n", limits.timeout_s, timeouts);
    fmt::print("| memory limit ({} MB) | {} |\n", limits.memory_mb, memory);
    fmt::print("| sanitizer reports | {} |\n", count(sanitizer));
    for (const auto& [k, v] : sanitizer)
        fmt::print("| &nbsp; {} | {} |\n", k, v);
    if (failed) fmt::print("| could not run | {} |\n", failed);
    fmt::print("| errors | {} |\n", count(errors));
    for (const auto& [k, v] : errors)
        fmt::print("| &nbsp; {} | {} |\n", k, v);
    fmt::print("| faces drawn | {} of {} |\n", faces_drawn, faces);
    fmt::print("| files with faces not drawn | {} |\n", partly);
    for (const auto& [k, v] : reasons)
        fmt::print("| &nbsp; {} | {} faces |\n", k, v);
    fmt::print("| open edges (closed shells) | {} in {} files |\n", open, with_open);
    fmt::print("| &nbsp; in models open themselves (B-rep edges of one face) | {} in {} files |\n",
               open_in_models, open_models);
    fmt::print("| &nbsp; beside faces not drawn | {} in {} files |\n", open_in_undrawn, open_undrawn);
    fmt::print("| &nbsp; cracks (closed B-rep, every face drawn) | {} in {} files |\n", open_in_cracked,
               open_cracked);
    fmt::print("| triangles | {} |\n", triangles);
    if (!times.empty())
        fmt::print("| CPU time per file, median / max | {:.1f} / {:.1f} ms |\n", times[times.size() / 2],
                   times.back());

    // Only finished runs are ranked.
    std::vector<const Run*> done;
    for (const Run& r : runs)
        if (r.outcome == Outcome::Done) done.push_back(&r);
    // Prints up to `worst` runs by descending key, ties in input order, stopping at the first key
    // not above zero.
    auto list = [&](const char* title, auto key, auto show) {
        std::vector<const Run*> v = done;
        std::stable_sort(v.begin(), v.end(), [&](const Run* a, const Run* b) { return key(*a) > key(*b); });
        fmt::print("\n{}\n", title);
        for (std::size_t i = 0; i < v.size() && i < worst; ++i) {
            if (!(key(*v[i]) > 0)) break;
            fmt::print("  {:>24}  {}\n", show(*v[i]), v[i]->file);
        }
    };
    list(
        "Most open edges:", [](const Run& r) { return double(field(r, "open_edges")); },
        [](const Run& r) {
            // The same order of causes as the counts above.
            const char* why = field(r, "open_brep_edges") > 0                     ? "open model"
                              : field(r, "faces_drawn") < field(r, "faces_total") ? "faces not drawn"
                                                                                  : "crack";
            return fmt::format("{} ({})", field(r, "open_edges"), why);
        });
    list(
        "Slowest:", [](const Run& r) { return r.result["ms"].get<double>(); },
        [](const Run& r) { return fmt::format("{:.0f} ms", r.result["ms"].get<double>()); });
    // The heading is printed only when at least one run qualifies.
    bool header = false;
    for (const Run& r : runs)
        if (r.outcome != Outcome::Done || r.sanitizer) {
            if (!header) fmt::print("\nCrashes, time-outs, memory kills and sanitizer reports:\n");
            header = true;
            fmt::print("  {}{}  {}\n", outcome_text(r), r.sanitizer ? " [" + r.sanitizer_line + "]" : "",
                       r.file);
        }
}

// [SECTION] Cutting files down

// The instances of an exchange file's DATA sections as text, by number, and the numbers each refers to.
struct Instances {
    // The schema written when the file names none.
    std::string schema = "AUTOMOTIVE_DESIGN";
    // Each instance's text from '#' to its closing ';', by number.
    std::map<std::uint64_t, std::string> text;
    // Numbers each instance refers to, in order of appearance, duplicates kept.
    std::map<std::uint64_t, std::vector<std::uint64_t>> refs;
};

// A light scan, not a full parse: it takes the first FILE_SCHEMA name, then from the first DATA;
// each '#number' starts an instance that runs to the next ';' outside quotes, with every '#digits'
// inside taken as a reference. Comments between instances are skipped, and other text outside
// instances, such as ENDSEC, is passed over.
Instances split_instances(const std::string& s) {
    Instances out;
    if (auto a = s.find("FILE_SCHEMA(('"); a != std::string::npos) {
        // 14 is the length of FILE_SCHEMA((' so a now points at the schema name.
        a += 14;
        if (auto b = s.find('\'', a); b != std::string::npos) out.schema = s.substr(a, b - a);
    }
    std::size_t i = s.find("DATA;");
    if (i == std::string::npos) return out;
    // Steps past DATA;.
    i += 5;
    while (i < s.size()) {
        if (s.compare(i, 2, "/*") == 0) {
            const auto e = s.find("*/", i + 2);
            i = e == std::string::npos ? s.size() : e + 2;
            continue;
        }
        if (s[i] != '#') {
            ++i;
            continue;
        }
        const std::size_t start = i;
        std::uint64_t number = 0;
        // The number after '#'; with no digits it is 0.
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
            number = number * 10 + std::uint64_t(s[i] - '0');
        std::vector<std::uint64_t> refs;
        bool quoted = false;
        // Runs to the ';' that ends the instance; a ';' inside quoted text does not end it.
        for (; i < s.size() && (quoted || s[i] != ';'); ++i) {
            if (s[i] == '\'') quoted = !quoted; // '' inside a text toggles twice
            if (quoted || s[i] != '#') continue;
            std::uint64_t r = 0;
            std::size_t j = i + 1;
            for (; j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])); ++j)
                r = r * 10 + std::uint64_t(s[j] - '0');
            // A '#' with no digits after it is not a reference.
            if (j > i + 1) refs.push_back(r);
        }
        // The text keeps its ';' unless the input ended first; a later instance with the same
        // number replaces this one.
        out.text[number] = s.substr(start, std::min(i + 1, s.size()) - start);
        out.refs[number] = std::move(refs);
        // Steps past the ';'.
        ++i;
    }
    return out;
}

// Only these two entity names count, found anywhere in the text, so a complex instance holding one
// counts too.
bool is_face(const std::string& text) {
    for (const char* t : {"ADVANCED_FACE(", "FACE_SURFACE("})
        if (text.find(t) != std::string::npos) return true;
    return false;
}

// Writes a self-contained exchange file of the roots and every instance reachable from them by
// reference, in ascending number. References to numbers not in the file are dropped from the walk,
// and roots that are faces are wrapped in an open shell of a surface model so the cut file has
// something to import.
std::string cut(const Instances& all, const std::vector<std::uint64_t>& roots) {
    std::set<std::uint64_t> keep;
    std::vector<std::uint64_t> stack = roots;
    while (!stack.empty()) {
        const std::uint64_t n = stack.back();
        stack.pop_back();
        // Skips numbers not in the file and ones already kept, which also stops reference cycles.
        if (!all.text.count(n) || !keep.insert(n).second) continue;
        for (std::uint64_t r : all.refs.at(n))
            stack.push_back(r);
    }
    std::string out =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\nFILE_NAME('','',(''),(''),'','','');\n"
        "FILE_SCHEMA(('" +
        all.schema + "'));\nENDSEC;\nDATA;\n";
    for (std::uint64_t n : keep)
        out += all.text.at(n) + "\n";
    std::string faces;
    for (std::uint64_t n : roots)
        if (all.text.count(n) && is_face(all.text.at(n)))
            faces += (faces.empty() ? "#" : ",#") + std::to_string(n);
    if (!faces.empty()) {
        // The two new instances take the numbers just past the largest in the file: with instances
        // up to #5000 they are #5001 and #5002.
        const std::uint64_t next = all.text.empty() ? 1 : all.text.rbegin()->first + 1;
        out += fmt::format("#{}=OPEN_SHELL('',({}));\n#{}=SHELL_BASED_SURFACE_MODEL('',(#{}));\n", next,
                           faces, next + 1, next);
    }
    return out + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// [SECTION] Cracks

int find_cracks(const std::string& path) {
    const std::string bytes = bench::read_step_bytes(path);
    auto parsed = step::parse_exchange_file(bytes, {});
    if (!parsed) {
        std::cerr << step::step_error_text(parsed.error()) << "\n";
        return 1;
    }
    const step::ExchangeFile& f = **parsed;
    const step::TessellationOptions options{0.01, 15.0, 12'000'000};
    // Units, styles and tolerances read once; every face below is prepared against this state.
    step::ReaderState s = step::read_units_and_styles(f, options);
    // Names by the index of the surface kind's variant alternative, so they must stay in the order
    // of its alternatives.
    static const char* kKinds[] = {"plane", "cylinder",   "cone",      "sphere",
                                   "torus", "revolution", "extrusion", "bspline"};
    std::uint64_t total = 0;
    for (std::uint64_t shell : f.ascending_numbers()) {
        const step::EntityInstance* e = f.find(shell);
        // Only closed shells are examined.
        if (f.simple_name(*e) != "CLOSED_SHELL") continue;
        // Parameter 1 of a closed shell is its face list.
        const step::Params p = f.params(f.parts(*e)[0]);
        if (p.size() < 2 || p[1].kind != step::ParamKind::List) continue;
        struct Tri {
            std::array<std::uint32_t, 3> v;
            std::uint64_t face;
        };
        // Welded vertex ids by rounded position, shared by all faces of one shell so faces meeting
        // at a point share its id.
        std::map<std::array<std::int64_t, 3>, std::uint32_t> ids;
        std::vector<step::Vec3> points;
        std::vector<Tri> tris;
        std::map<std::uint64_t, std::string> kinds;
        // Each face of the shell prepared and tessellated, given to `visit(face, prep, job)`.
        auto each_face = [&](auto visit) {
            for (const step::Param& q : f.list(p[1])) {
                if (q.kind != step::ParamKind::Ref) continue;
                // A face that cannot be prepared is left out of every pass.
                auto prep = step::prepare_face(s, q.ref, std::nullopt);
                if (!prep) continue;
                step::FaceJobResult job;
                step::tessellate_face_job(*prep, s.distance_tol, s.angle_tol, job);
                visit(q.ref, *prep, job);
            }
        };
        // The faces' edges sampled finer where faces cut them, as the import does.
        for (int round = 0; round < step::kEdgeRefinements; ++round) {
            step::EdgeCuts cuts;
            each_face([&](std::uint64_t, const step::FacePrep& prep, const step::FaceJobResult& job) {
                step::collect_edge_cuts(s, prep, job, cuts);
            });
            if (cuts.empty() || !step::split_edges(s, cuts, round > 0)) break;
        }
        // The final pass: each face is tessellated with the refined edges and its mesh added to
        // the shell's welded mesh.
        each_face([&](std::uint64_t face, const step::FacePrep& prep, const step::FaceJobResult& job) {
            // Kept for the report: surface kind and loop count, plus the reason when the face is
            // not drawn.
            kinds[face] = fmt::format("{}, {} loops", kKinds[prep.surface.kind.index()], prep.loops.size());
            const auto* m = std::get_if<step::FaceMesh>(&job.result);
            if (!m) {
                kinds[face] += fmt::format(", not drawn: {}", std::get<std::string_view>(job.result));
                return;
            }
            std::vector<std::uint32_t> weld;
            for (const step::Vec3& v : m->positions) {
                // Positions snap to a grid of 1e-4 in the mesh's own units: points whose scaled
                // coordinates round to the same integers merge into one id.
                const std::array<std::int64_t, 3> k{step::round_saturating(v.x * 1e4),
                                                    step::round_saturating(v.y * 1e4),
                                                    step::round_saturating(v.z * 1e4)};
                auto [it, added] = ids.emplace(k, std::uint32_t(points.size()));
                if (added) points.push_back(v);
                weld.push_back(it->second);
            }
            for (const auto& t : m->triangles)
                tris.push_back({{weld[t[0]], weld[t[1]], weld[t[2]]}, face});
            // Boundary segments the face still cuts after refinement are printed as they are
            // found.
            for (const step::BoundaryCut& c : m->cuts)
                fmt::print("face #{}: segment ({:.6f}, {:.6f}, {:.6f}) - ({:.6f}, {:.6f}, {:.6f}) still cut "
                           "at {:.6g}\n",
                           face, c.from.x, c.from.y, c.from.z, c.to.x, c.to.y, c.to.z, c.at);
        });
        // Each undirected welded edge with the faces of the triangles that use it.
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint64_t>> uses;
        for (const Tri& t : tris)
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t a = t.v[std::size_t(k)], b = t.v[std::size_t((k + 1) % 3)];
                // Edges collapsed to one point by welding are skipped.
                if (a != b) uses[{std::min(a, b), std::max(a, b)}].push_back(t.face);
            }
        std::map<std::uint64_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> open;
        // An edge used by exactly one triangle is open and is listed under that triangle's face.
        for (const auto& [edge, faces] : uses)
            if (faces.size() == 1) open[faces[0]].push_back(edge);
        for (const auto& [face, edges] : open) {
            total += edges.size();
            fmt::print("shell #{} face #{} ({}): {} open edges\n", shell, face, kinds[face], edges.size());
            // At most six edges are printed per face.
            for (std::size_t i = 0; i < edges.size() && i < 6; ++i) {
                const step::Vec3 a = points[edges[i].first], b = points[edges[i].second];
                fmt::print("    ({:.6f}, {:.6f}, {:.6f}) - ({:.6f}, {:.6f}, {:.6f})\n", a.x, a.y, a.z, b.x,
                           b.y, b.z);
            }
        }
    }
    fmt::print("{} open edges\n", total);
    return 0;
}

// [SECTION] Entry

bool is_step_file(const fs::path& p) {
    // Lower-cased first, so .STP and .stpZ match.
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".step" || ext == ".stp" || ext == ".stpz";
}

} // namespace

int main(int argc, char** argv) {
    Limits limits;
    std::size_t worst = 15;
    std::string mode = "sweep";
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The text after --name= in this argument, or null when the argument is another one.
        auto value = [&](const char* name) -> const char* {
            const std::string p = std::string("--") + name + "=";
            return a.rfind(p, 0) == 0 ? argv[i] + p.size() : nullptr;
        };
        // Mode flags take no value; given more than one, the last wins.
        if (a == "--one" || a == "--faces" || a == "--cut" || a == "--cracks" || a == "--table")
            mode = a.substr(2);
        else if (auto v = value("jobs"))
            limits.jobs = unsigned(std::max(1, std::atoi(v)));
        else if (auto v = value("timeout"))
            limits.timeout_s = std::max(0.1, std::atof(v));
        else if (auto v = value("memory-mb"))
            limits.memory_mb = std::uint64_t(std::max(16, std::atoi(v)));
        else if (auto v = value("threads"))
            limits.threads = unsigned(std::max(0, std::atoi(v)));
        else if (auto v = value("log"))
            limits.log = v;
        else if (auto v = value("worst"))
            worst = std::size_t(std::max(0, std::atoi(v)));
        else if (a.rfind("--", 0) == 0) {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        } else
            paths.push_back(a);
    }
    // Every mode needs at least one path.
    if (paths.empty()) {
        std::cerr
            << "usage: step_sweep [--jobs=N] [--timeout=S] [--memory-mb=M] [--threads=T] [--worst=K] "
               "PATH...\n"
               "       step_sweep --faces [options] FILE | --cut FILE ID... | --one FILE | --table LOG...\n";
        return 2;
    }
    // The child, cracks and table modes work on their paths directly and create no scratch
    // directory.
    if (mode == "one") return run_one(paths[0], limits.threads);
    if (mode == "cracks") return find_cracks(paths[0]);
    if (mode == "table") {
        const std::vector<Run> runs = runs_from_logs(paths);
        print_table(runs, worst, limits);
        fmt::print("\n{} files from {} log(s)\n", runs.size(), paths.size());
        return 0;
    }

    // A per-process scratch directory for the children's output files and, in --faces mode, the
    // cut faces.
    const fs::path scratch = fs::temp_directory_path() / fmt::format("step_sweep.{}", getpid());
    fs::create_directories(scratch);
    if (mode == "cut") {
        std::vector<std::uint64_t> roots;
        // Arguments after FILE are instance numbers; text that is not a number reads as 0.
        for (std::size_t i = 1; i < paths.size(); ++i)
            roots.push_back(std::strtoull(paths[i].c_str(), nullptr, 10));
        std::cout << cut(split_instances(bench::read_step_bytes(paths[0])), roots);
        return 0;
    }
    if (mode == "faces") {
        const Instances all = split_instances(bench::read_step_bytes(paths[0]));
        std::vector<std::string> files;
        std::vector<std::uint64_t> ids;
        // Each face of the file is cut out alone with everything it refers to and written as a
        // file of its own.
        for (const auto& [n, text] : all.text)
            if (is_face(text)) {
                const fs::path p = scratch / fmt::format("face-{}.step", n);
                std::ofstream(p, std::ios::binary) << cut(all, {n});
                files.push_back(p.string());
                ids.push_back(n);
            }
        const std::vector<Run> runs = run_children(files, limits, scratch, true);
        std::size_t shown = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Run& r = runs[i];
            // A face is drawn cleanly when its child finished without an error and drew every face
            // it had.
            const bool drawn = r.outcome == Outcome::Done && !r.result.contains("error") &&
                               field(r, "faces_drawn") == field(r, "faces_total");
            if (drawn && !r.sanitizer) continue;
            ++shown;
            std::string why = outcome_text(r);
            if (r.outcome == Outcome::Done && r.result.contains("reasons"))
                for (const auto& [k, v] : r.result["reasons"].items())
                    why += "; " + k;
            // The face's number, the outcome, and each reason the child gave for a face not drawn.
            fmt::print("#{}: {}{}\n", ids[i], why, r.sanitizer ? " [" + r.sanitizer_line + "]" : "");
        }
        fmt::print("{} faces, {} not drawn cleanly\n", runs.size(), shown);
        fs::remove_all(scratch);
        return 0;
    }

    std::vector<std::string> files;
    for (const std::string& p : paths) {
        std::error_code ec;
        // A path that is a file is taken as it is, whatever its extension; a directory is searched
        // for STEP files.
        if (fs::is_regular_file(p, ec)) {
            files.push_back(p);
            continue;
        }
        // Errors while walking, such as unreadable directories, go to ec instead of ending the
        // sweep.
        for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && is_step_file(it->path())) files.push_back(it->path().string());
    }
    // Sorting keeps the order of children and log lines the same from run to run.
    std::sort(files.begin(), files.end());
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Run> runs = run_children(files, limits, scratch, true);
    // Scratch is removed before the table; the children's output files are already gone.
    fs::remove_all(scratch);
    print_table(runs, worst, limits);
    // The sweep's total clock time, with how many children ran at once.
    fmt::print("\n{} files in {:.0f} s, {} at a time\n", runs.size(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), limits.jobs);
    return 0;
}
