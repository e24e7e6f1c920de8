// Reading a large synthetic features file, against splitting the same buffer into lines with memchr
// alone (the least any line reader must do). Prints MB/s of each, their ratio, and what the result
// costs in memory per feature.
//
//     features_read_bench [--size-mb=N] [Google Benchmark flags]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "gen/features_gen.h"
#include "odb/read/features.h"

using namespace tarvek;
using namespace tarvek::odb;

namespace {

struct Input {
    std::size_t size_mb = 200;
    bench::GeneratedFeatures generated;
};

// Function-local static, so both benchmarks and main share one Input; main sets size_mb and fills
// generated before RunSpecifiedBenchmarks, and the benchmarks only read it.
Input& input() {
    static Input in; // built once in main, before the first benchmark runs
    return in;
}

// Counts only newline-terminated lines: trailing text without a final '\n' stops the loop
// uncounted; DoNotOptimize keeps the count from being discarded.
void BM_MemchrLines(benchmark::State& state) {
    const std::string& t = input().generated.text;
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* p = t.data();
        const char* end = p + t.size();
        while (p < end) {
            const void* nl = std::memchr(p, '\n', std::size_t(end - p));
            if (!nl) break;
            p = static_cast<const char*>(nl) + 1;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    // Bytes per iteration times iterations gives the bytes_per_second counter that SummaryReporter
    // picks up.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(t.size()));
}

// Each iteration does a full read into fresh Diagnostics, so findings never accumulate across
// iterations; the reported counters come from the last iteration only.
void BM_ReadFeatures(benchmark::State& state) {
    const std::string& t = input().generated.text;
    std::size_t features = 0, findings_count = 0;
    for (auto _ : state) {
        Diagnostics findings;
        FeatureFile ff = read_features(t, "steps/pcb/layers/top/features", FileUnits::Mm, findings);
        features = ff.features.size();
        findings_count = findings.size();
        benchmark::DoNotOptimize(ff.features.data());
    }
    state.counters["features"] = double(features);
    state.counters["findings"] = double(findings_count);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(t.size()));
}

// MinTime makes Google Benchmark append "/min_time:1.000" to the name, which main looks up
// verbatim for the baseline; changing 1.0 here breaks that lookup.
BENCHMARK(BM_MemchrLines)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadFeatures)->Unit(benchmark::kMillisecond)->MinTime(3.0);

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // The base class prints as usual; the override then converts each run's bytes_per_second into
    // MB/s (divided by 1e6, not 2^20) keyed by full benchmark name, so a repeated name keeps the
    // last run's value.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) mb_per_s[r.benchmark_name()] = double(it->second) / 1e6;
        }
    }
    std::map<std::string, double> mb_per_s;
};

// Counts capacity rather than size, so reserved slack is included, but not heap memory owned by
// the elements themselves.
template <class V> std::size_t bytes_of(const V& v) {
    return v.capacity() * sizeof(typename V::value_type);
}

// Memory the read result holds, by table.
void print_memory(const std::string& text) {
    Diagnostics findings;
    // Read once more outside any timing loop, just to measure what the result holds.
    const FeatureFile ff = read_features(text, "steps/pcb/layers/top/features", FileUnits::Mm, findings);
    std::size_t line_pad = 0;
    for (const Feature& f : ff.features)
        line_pad += (f.kind == FeatureKind::Line || f.kind == FeatureKind::Pad) ? 1 : 0;
    const std::size_t features = bytes_of(ff.features), attrs = bytes_of(ff.attrs),
                      chars = ff.chars.capacity(), arcs = bytes_of(ff.arc_centres),
                      texts = bytes_of(ff.texts), outlines = bytes_of(ff.contours.contours),
                      edges = bytes_of(ff.contours.segments);
    // Dividing by text size gives memory relative to input, e.g. 300 MB of tables for 200 MB of
    // text prints 1.50 x.
    const std::size_t total = features + attrs + chars + arcs + texts + outlines + edges;
    const double n = double(ff.features.size());
    std::printf("\nresult: %zu features (%zu lines and pads), %zu findings\n", ff.features.size(), line_pad,
                findings.size());
    std::printf("  %-22s %8zu bytes\n", "sizeof(Feature)", sizeof(Feature));
    std::printf("  %-22s %8.1f bytes/feature\n", "features", double(features) / n);
    std::printf("  %-22s %8.1f bytes/feature\n", "attribute settings", double(attrs) / n);
    std::printf("  %-22s %8.1f bytes/feature\n", "attribute values", double(chars) / n);
    std::printf("  %-22s %8.1f bytes/feature\n", "arcs and texts", double(arcs + texts) / n);
    std::printf("  %-22s %8.1f bytes/feature\n", "surface outlines", double(outlines + edges) / n);
    std::printf("  %-22s %8.1f bytes/feature (%.2f x the text)\n", "total", double(total) / n,
                double(total) / double(text.size()));
}

} // namespace

int main(int argc, char** argv) {
    // Strips --size-mb= from argv before benchmark::Initialize sees it; shifting the rest left and
    // stepping i back re-examines the argument that moved into slot i, e.g. [prog, --size-mb=50,
    // --benchmark_filter=X] becomes [prog, --benchmark_filter=X] with argc 2.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size-mb=", 10) == 0) {
            input().size_mb = std::size_t(std::strtoull(argv[i] + 10, nullptr, 10));
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc, --i;
        }
    }
    benchmark::Initialize(&argc, argv);
    bench::FeaturesSpec spec;
    // Decimal megabytes: the default 200 asks for 200,000,000 bytes.
    spec.target_bytes = input().size_mb * 1'000'000;
    spec.user_symbols = {"my_pad_a", "my_pad_b"};
    input().generated = bench::generate_features(spec);
    const auto& g = input().generated;
    std::printf(
        "generated features file: %.1f MB, %llu features (%llu lines, %llu pads, %llu arcs, %llu texts, "
        "%llu surfaces with %llu outlines)\n",
        double(g.text.size()) / 1e6, (unsigned long long)g.features, (unsigned long long)g.lines,
        (unsigned long long)g.pads, (unsigned long long)g.arcs, (unsigned long long)g.texts,
        (unsigned long long)g.surfaces, (unsigned long long)g.outlines);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // If that name is absent, operator[] inserts it with 0, so the table gains a 0 MB/s row and
    // every ratio prints 0.
    const double base = reporter.mb_per_s["BM_MemchrLines/min_time:1.000"];
    std::printf("\n%-32s %10s %14s\n", "", "MB/s", "memchr / this");
    // The map orders rows by name; the ratio is baseline over this, e.g. 4000 MB/s against 800
    // MB/s prints 5.00.
    for (const auto& [name, mbs] : reporter.mb_per_s)
        std::printf("%-32s %10.1f %14.2f\n", name.c_str(), mbs, base > 0 && mbs > 0 ? base / mbs : 0.0);
    print_memory(g.text);
    benchmark::Shutdown();
    return 0;
}
