#pragma once
// Synthetic whole ODB++ designs for benchmarks and large-design tests: a layer matrix with one step
// "pcb", misc/info, a font, user-defined symbols, a board outline, many copper and other layers whose
// features come from generate_features (traces, pads, arcs, texts, copper pours with many holes), the
// pads of the component pins on the outer copper, mask and paste layers, documentation layers, a drill
// layer with its tools, two component layers, EDA data whose nets point at real features (every pin's
// pads, as CAD tools write them) and a netlist.
//
//   generate_design(spec, sink)   calls sink(path, text) once per file, layer after layer, so that a
//                                 design of hundreds of MB never sits in memory whole
//   DesignWriter                  such a sink: writes the files into a folder and into a .tgz beside it
//
// Output is deterministic for a given spec.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvek::bench {

// User-defined symbols named bench_sym_0 .. bench_sym_{n-1}, of a few kinds (pads drawn as surfaces, a
// logo of lines, a thermal of arcs).
std::vector<std::string> bench_symbol_names(std::size_t n);

// What real exports hold, at about the same proportions: tens of layers (copper, masks, paste, silkscreen,
// documentation with texts), user symbols, component pads on the outer copper, mask and paste layers
// that the EDA data points at pin by pin (as CAD tools write it), packages with pin outlines, a netlist.
struct DesignSpec {
    std::size_t features_bytes = 300'000'000; // spread over the copper and other layers
    std::uint32_t signal_layers = 10;         // copper; they take most of the features
    std::uint32_t other_layers = 8;           // masks, paste, silkscreen (smaller), half on each side
    std::uint32_t document_layers = 4;        // assembly and fabrication drawings: lines and texts
    std::uint32_t components = 3000;          // split over top and bottom
    std::uint32_t nets = 2000;
    std::uint32_t packages = 60; // every fifth an IC of 16 to 64 pins, the others of 2 to 4
    std::uint64_t seed = 1;
    int holes_per_pour = 400;
    // Net N0 also takes about this many features, spread evenly over the copper layers: a ground net
    // of a large board (0: N0 is as small as the others).
    std::uint32_t ground_features = 0;
    std::vector<std::string> user_symbols = bench_symbol_names(24);
    bool netlist = true; // steps/pcb/netlists/cadnet/netlist, one point per component pin
};

struct DesignTotals {
    std::uint64_t files = 0, bytes = 0; // what the sink was given
    std::uint64_t layers = 0, features = 0, components = 0, nets = 0, packages = 0;
};

using FileSink = std::function<void(const std::string& path, const std::string& text)>;

DesignTotals generate_design(const DesignSpec& spec, const FileSink& sink);

// Writes files below `folder` (created) and, as a gzip-compressed tar whose entries start with
// `root`/, into `tgz`. Errors (a folder that cannot be made, a full disk) are kept, not thrown: check
// error() after close().
class DesignWriter {
public:
    DesignWriter(std::string folder, std::string tgz, std::string root);
    ~DesignWriter();
    void add(const std::string& path, const std::string& text);
    void close(); // ends the tar and flushes the gzip stream
    const std::string& error() const { return error_; }

private:
    struct Gz;
    std::string folder_, root_, error_;
    std::unique_ptr<Gz> gz_;
};

} // namespace tarvek::bench
