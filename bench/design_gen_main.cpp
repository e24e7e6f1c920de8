// Writes a large synthetic ODB++ design as a folder and as a .tgz beside it.
//
//     design_gen OUT_DIR [--size-mb=N] [--seed=N] [--signal-layers=N]
//
// OUT_DIR/bench_design/ holds the files, OUT_DIR/bench_design.tgz the same files below bench_design/.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "gen/design_gen.h"

using namespace tarvek::bench;

// Options may come in any order. The first argument not starting with '-' is OUT_DIR; a second
// such argument, or an unknown option, prints the usage and exits with 2.
int main(int argc, char** argv) {
    DesignSpec spec;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Megabytes are decimal: --size-mb=5 asks for 5,000,000 bytes of features. Text that is
        // not a number gives 0.
        if (std::strncmp(a, "--size-mb=", 10) == 0)
            spec.features_bytes = std::strtoull(a + 10, nullptr, 10) * 1'000'000;
        else if (std::strncmp(a, "--seed=", 7) == 0)
            spec.seed = std::strtoull(a + 7, nullptr, 10);
        else if (std::strncmp(a, "--signal-layers=", 16) == 0)
            spec.signal_layers = std::uint32_t(std::strtoul(a + 16, nullptr, 10));
        else if (a[0] != '-' && out.empty())
            out = a;
        else {
            std::fprintf(stderr, "usage: design_gen OUT_DIR [--size-mb=N] [--seed=N] [--signal-layers=N]\n");
            return 2;
        }
    }
    if (out.empty()) {
        std::fprintf(stderr, "usage: design_gen OUT_DIR [--size-mb=N] [--seed=N] [--signal-layers=N]\n");
        return 2;
    }
    const std::filesystem::path dir(out);
    std::error_code ec;
    // The old folder is removed first so that no file from an earlier run stays beside the new
    // ones. Errors here and from create_directories go to ec and are not checked.
    std::filesystem::remove_all(dir / "bench_design", ec);
    std::filesystem::create_directories(dir, ec);
    // Each file handed to the writer goes both into the folder and into the archive under
    // bench_design/.
    DesignWriter writer((dir / "bench_design").string(), (dir / "bench_design.tgz").string(), "bench_design");
    const DesignTotals t =
        generate_design(spec, [&](const std::string& p, const std::string& text) { writer.add(p, text); });
    writer.close();
    if (!writer.error().empty()) {
        std::fprintf(stderr, "design_gen: %s\n", writer.error().c_str());
        return 1;
    }
    std::printf(
        "%s: %llu files, %.1f MB, %llu layers with features, %llu features, %llu components, %llu nets\n",
        (dir / "bench_design.tgz").string().c_str(), (unsigned long long)t.files, double(t.bytes) / 1e6,
        (unsigned long long)t.layers, (unsigned long long)t.features, (unsigned long long)t.components,
        (unsigned long long)t.nets);
    return 0;
}
