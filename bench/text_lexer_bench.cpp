// Lexing and number parsing of a features-like text, against splitting the same buffer into lines
// with memchr alone (the least any line reader must do). Prints MB/s of each and the ratio to memchr.
//
//     text_lexer_bench [--size-mb=N] [Google Benchmark flags]

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "odb/text/findings.h"
#include "odb/text/lexer.h"
#include "odb/text/numbers.h"

using namespace tarvek::odb;

namespace {

// A coordinate as CAD tools write it: up to 6 decimals, sometimes negative.
void append_coord(std::string& out, std::mt19937_64& rng) {
    // Values are millionths in ±400,000,000, so ±400 units with six decimals. For example,
    // -1,234,567 gives whole -1 and frac -234,567, since division truncates toward zero, and with
    // d = 3 it prints "-1.234".
    std::uniform_int_distribution<std::int64_t> v(-400'000'000, 400'000'000);
    std::uniform_int_distribution<int> decimals(0, 6);
    const std::int64_t micro = v(rng);
    const int d = decimals(rng);
    const std::int64_t scale = std::int64_t{1'000'000};
    std::int64_t whole = micro / scale, frac = micro % scale;
    // The sign comes from micro, not whole: -500,000 has whole 0 and would otherwise lose its '-',
    // printing "-0.5" for d = 1.
    if (micro < 0) out += '-';
    out += fmt::format("{}", whole < 0 ? -whole : whole);
    if (d > 0) {
        // Zero-padding to six digits keeps leading zeros when the fraction is cut to d digits:
        // frac 5,000 with d = 3 gives "005".
        std::string f = fmt::format("{:06}", frac < 0 ? -frac : frac);
        out += '.';
        out.append(f, 0, std::size_t(d));
    }
}

std::string generate_features(std::size_t bytes) {
    // The fixed seed makes every run lex the same text.
    std::mt19937_64 rng(7);
    std::string s;
    // The last record can run past bytes, so the extra room avoids a reallocation near the end.
    s.reserve(bytes + 256);
    s += "#\n#UNITS=MM\n#\nUNITS=MM\nID=1\n#\n#Feature symbol names\n#\n";
    for (int i = 0; i < 64; ++i)
        s += fmt::format("$ {} r{}\n", i, 100 + i * 25);
    s += "@0 .smd\n@1 .net_point\n&0 GND\n";
    std::uniform_int_distribution<int> kind(0, 9), sym(0, 63), orient(0, 7);
    // Lines are added until the target is reached, so the text always ends with a whole line, a
    // little past bytes; a zero target leaves only the header.
    while (s.size() < bytes) {
        // Kinds 0–5 give L (60%), 6–8 give P (30%) and 9 gives A (10%).
        const int k = kind(rng);
        if (k < 6) {
            s += "L ";
            for (int i = 0; i < 4; ++i)
                append_coord(s, rng), s += ' ';
            s += fmt::format("{} P 0;0=1,1\n", sym(rng));
        } else if (k < 9) {
            s += "P ";
            for (int i = 0; i < 2; ++i)
                append_coord(s, rng), s += ' ';
            s += fmt::format("{} P 0 {};1;ID={}\n", sym(rng), orient(rng), s.size());
        } else {
            s += "A ";
            for (int i = 0; i < 6; ++i)
                append_coord(s, rng), s += ' ';
            s += fmt::format("{} P 0 Y\n", sym(rng));
        }
    }
    return s;
}

struct Buffer {
    std::size_t size_mb = 100;
    std::string text;
};

Buffer& buffer() {
    // main fills text before any benchmark runs; the benchmarks only read it.
    static Buffer b; // built once, before the first benchmark runs
    return b;
}

void BM_MemchrLines(benchmark::State& state) {
    const std::string& t = buffer().text;
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* p = t.data();
        const char* end = p + t.size();
        while (p < end) {
            const void* nl = std::memchr(p, '\n', std::size_t(end - p));
            // A last line without '\n' would not be counted, but the generator always ends with
            // one.
            if (!nl) break;
            p = static_cast<const char*>(nl) + 1;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    // Bytes are iterations times the text size for every benchmark, so their MB/s figures compare
    // directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(t.size()));
}

void BM_Lex(benchmark::State& state) {
    const std::string& t = buffer().text;
    for (auto _ : state) {
        // A fresh sink each iteration keeps findings from piling up across iterations.
        Diagnostics findings;
        FindingSink sink(findings);
        LineLexer lexer(t, "steps/pcb/layers/top/features");
        LexedLine line;
        std::size_t fields = 0;
        while (lexer.next(line, sink))
            fields += line.record.fields.size();
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(t.size()));
}

void BM_LexAndNumbers(benchmark::State& state) {
    const std::string& t = buffer().text;
    for (auto _ : state) {
        Diagnostics findings;
        FindingSink sink(findings);
        LineLexer lexer(t, "steps/pcb/layers/top/features");
        LexedLine line;
        std::vector<AttrSetting> attrs;
        double sum = 0;
        while (lexer.next(line, sink)) {
            if (line.kind != LexKind::Record) continue;
            const auto& f = line.record.fields;
            // The coordinate count follows the generator: 4 for L, 2 for P, 6 otherwise. The field
            // after them is the symbol number.
            const std::size_t coords = line.record.keyword == "L" ? 4 : line.record.keyword == "P" ? 2 : 6;
            for (std::size_t i = 0; i < coords && i < f.size(); ++i)
                if (auto v = parse_odb_number(f[i].text, "f", line.record.line, sink)) sum += *v;
            // This guard keeps a short record from indexing past its fields.
            if (coords < f.size())
                if (auto s = parse_uint32(f[coords].text)) sum += *s;
            parse_attribute_settings_into(line.record, "f", sink, attrs);
            benchmark::DoNotOptimize(attrs.data());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(t.size()));
}

BENCHMARK(BM_MemchrLines)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Lex)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LexAndNumbers)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the throughput of every run for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // The console output is kept. A later run with the same function name overwrites the earlier
    // entry.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) mb_per_s[r.run_name.function_name] = double(it->second) / 1e6;
        }
    }
    std::map<std::string, double> mb_per_s;
};

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // "--size-mb=" is 10 characters. The flag is removed by shifting argv left so Initialize
        // never sees it, and --i re-checks the argument moved into slot i. Text that is not a
        // number gives 0.
        if (std::strncmp(argv[i], "--size-mb=", 10) == 0) {
            buffer().size_mb = std::size_t(std::strtoull(argv[i] + 10, nullptr, 10));
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc, --i;
        }
    }
    benchmark::Initialize(&argc, argv);
    // Sizes are decimal megabytes: the default 100 gives 100,000,000 bytes.
    buffer().text = generate_features(buffer().size_mb * 1'000'000);
    std::printf("features-like text: %.1f MB\n", double(buffer().text.size()) / 1e6);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // operator[] inserts 0 when the memchr benchmark did not run, and the ratio then prints 0.00.
    // Otherwise memchr at 8,000 MB/s against 1,000 MB/s prints 8.00.
    const double base = reporter.mb_per_s["BM_MemchrLines"];
    std::printf("\n%-28s %10s %14s\n", "", "MB/s", "memchr / this");
    for (const auto& [name, mbs] : reporter.mb_per_s)
        std::printf("%-28s %10.1f %14.2f\n", name.c_str(), mbs, base > 0 && mbs > 0 ? base / mbs : 0.0);
    benchmark::Shutdown();
    return 0;
}
