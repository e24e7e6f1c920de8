#include "gen/design_gen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <fmt/format.h>
#include <zlib.h>

#include "gen/features_gen.h"

namespace tarvek::bench {

// [SECTION] Fixed files

namespace {

std::string layer_block(std::uint32_t row, std::string_view name, std::string_view type,
                        std::string_view extra = {}) {
    return fmt::format(
        "LAYER {{\n    ROW={}\n    CONTEXT=BOARD\n    TYPE={}\n    NAME={}\n    POLARITY=POSITIVE\n"
        "{}}}\n\n",
        row, type, name, extra);
}

const char* const kFont = "XSIZE 0.3\nYSIZE 0.4\nOFFSET 0\nCHAR A\nLINE 0 0 0.3 0.4 P R 0.012\nECHAR\n";

// A user symbol: a rounded square drawn as one surface, or a small logo of lines.
std::string user_symbol_features(std::size_t index) {
    std::string s;
    FeaturesWriter w(s);
    w.units(true);
    w.symbol(0, "r100");
    if (index % 2 == 0) {
        w.surface_begin(true, "");
        w.rect_outline(-0.5, -0.5, 0.5, 0.5, false);
        w.circle_outline(0, 0, 0.1, true);
        w.surface_end();
    } else {
        for (int i = 0; i < 20; ++i)
            w.line(i * 0.05, 0, i * 0.05, 0.5, 0, true, "");
    }
    return s;
}

} // namespace

// [SECTION] The design

DesignTotals generate_design(const DesignSpec& spec, const FileSink& sink) {
    DesignTotals totals;
    const auto emit = [&](const std::string& path, const std::string& text) {
        ++totals.files;
        totals.bytes += text.size();
        sink(path, text);
    };
    std::mt19937_64 rng(spec.seed);
    const double edge = 300; // millimetres

    // Layer names, top to bottom.
    struct LayerPlan {
        std::string name, type;
        double share = 0; // of the features bytes
    };
    std::vector<LayerPlan> plan;
    plan.push_back({"comp_+_top", "COMPONENT", 0});
    const std::uint32_t others_top = spec.other_layers / 2, others_bottom = spec.other_layers - others_top;
    const char* other_types[] = {"SILK_SCREEN", "SOLDER_MASK", "SOLDER_PASTE"};
    for (std::uint32_t i = 0; i < others_top; ++i)
        plan.push_back({fmt::format("top_other{}", i), other_types[i % 3], 0.3});
    for (std::uint32_t i = 0; i < spec.signal_layers; ++i)
        plan.push_back({fmt::format("signal_{}", i + 1),
                        i == 0 || i + 1 == spec.signal_layers ? "SIGNAL" : "POWER_GROUND", 1.0});
    for (std::uint32_t i = 0; i < others_bottom; ++i)
        plan.push_back({fmt::format("bottom_other{}", i), other_types[i % 3], 0.3});
    plan.push_back({"comp_+_bot", "COMPONENT", 0});
    plan.push_back({"drill", "DRILL", 0});
    double share_sum = 0;
    for (const LayerPlan& p : plan)
        share_sum += p.share;

    std::string matrix = "STEP {\n    COL=1\n    NAME=PCB\n}\n\n";
    for (std::size_t i = 0; i < plan.size(); ++i)
        matrix += layer_block(
            std::uint32_t(i + 1), plan[i].name, plan[i].type,
            plan[i].type == "DRILL"
                ? fmt::format("    START_NAME=signal_1\n    END_NAME=signal_{}\n", spec.signal_layers)
                : "");
    emit("matrix/matrix", matrix);
    emit("misc/info", "JOB_NAME=bench\nUNITS=MM\nODB_VERSION_MAJOR=8\nODB_VERSION_MINOR=1\n"
                      "CREATION_DATE=20240101.120000\nSAVE_DATE=20240101.120000\n");
    emit("fonts/standard", kFont);
    for (std::size_t i = 0; i < spec.user_symbols.size(); ++i)
        emit("symbols/" + spec.user_symbols[i] + "/features", user_symbol_features(i));
    emit("steps/pcb/stephdr", "UNITS=MM\nX_DATUM=0\nY_DATUM=0\nX_ORIGIN=0\nY_ORIGIN=0\n");
    {
        std::string profile;
        FeaturesWriter w(profile);
        w.units(true);
        w.surface_begin(true, "");
        w.rect_outline(-edge / 2, -edge / 2, edge / 2, edge / 2, false);
        w.surface_end();
        emit("steps/pcb/profile", profile);
    }

    // Features layers; their feature counts let the EDA data point at real features.
    std::vector<std::uint64_t> feature_counts(plan.size(), 0);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].share == 0) continue;
        FeaturesSpec fs;
        fs.target_bytes = std::size_t(double(spec.features_bytes) * plan[i].share / share_sum);
        fs.seed = spec.seed * 1000 + i;
        fs.user_symbols = spec.user_symbols;
        fs.holes_per_pour =
            plan[i].type == "SIGNAL" || plan[i].type == "POWER_GROUND" ? spec.holes_per_pour : 20;
        fs.board_size = edge;
        GeneratedFeatures g = generate_features(fs);
        feature_counts[i] = g.features;
        totals.features += g.features;
        ++totals.layers;
        emit("steps/pcb/layers/" + plan[i].name + "/features", g.text);
        emit("steps/pcb/layers/" + plan[i].name + "/attrlist", "UNITS=MM\n.copper_weight=1\n");
    }

    // Drill layer: holes of a few tools.
    {
        std::string f, tools = "UNITS=MM\nTHICKNESS=1.6\n";
        FeaturesWriter w(f);
        w.units(true);
        const int tool_count = 6;
        for (int t = 0; t < tool_count; ++t) {
            w.symbol(std::uint32_t(t), fmt::format("r{}", 200 + 100 * t));
            tools += fmt::format("TOOLS {{\n    NUM={}\n    TYPE={}\n    TYPE2=STANDARD\n    MIN_TOL=0\n"
                                 "    MAX_TOL=0\n    BIT=\n    FINISH_SIZE={}\n    DRILL_SIZE={}\n}}\n",
                                 t + 1, t == 0 ? "VIA" : "PLATED", 200 + 100 * t, 200 + 100 * t);
        }
        std::uniform_real_distribution<double> pos(-edge / 2, edge / 2);
        std::uint64_t holes = std::max<std::uint64_t>(1000, spec.features_bytes / 2000);
        for (std::uint64_t h = 0; h < holes; ++h) {
            const int t = int(h % tool_count);
            fmt::format_to(std::back_inserter(f), "P {:.4f} {:.4f} {} P {} 0\n", pos(rng), pos(rng), t,
                           t + 1);
        }
        const std::size_t drill = plan.size() - 1;
        feature_counts[drill] = holes;
        totals.features += holes;
        ++totals.layers;
        emit("steps/pcb/layers/drill/features", f);
        emit("steps/pcb/layers/drill/tools", tools);
    }

    // EDA data: packages with pins, nets with a pin connection per component pin and trace
    // connections pointing at features of the copper layers.
    const std::uint32_t pins_per_package = 8;
    std::string eda = "HDR bench generator\nUNITS=MM\nLYR";
    std::vector<std::size_t> copper; // indices into plan of the layers listed in LYR
    for (std::size_t i = 0; i < plan.size(); ++i)
        if (plan[i].type == "SIGNAL" || plan[i].type == "POWER_GROUND") {
            eda += " " + plan[i].name;
            copper.push_back(i);
        }
    eda += "\n#\n@0 .net_type\n&0 POWER\n";
    std::uniform_int_distribution<std::uint32_t> comp_net(0, spec.nets ? spec.nets - 1 : 0);
    // Which component pins sit on which net: decided first so the nets can list their pins.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> net_pins(spec.nets); // (component, pin)
    std::vector<std::uint32_t> pin_net(std::size_t(spec.components) * pins_per_package);
    for (std::uint32_t c = 0; c < spec.components; ++c)
        for (std::uint32_t p = 0; p < pins_per_package; ++p) {
            const std::uint32_t n = spec.nets ? comp_net(rng) : 0;
            pin_net[std::size_t(c) * pins_per_package + p] = n;
            if (spec.nets) net_pins[n].push_back({c, p});
        }
    std::vector<std::uint32_t> pin_subnet(pin_net.size(), 0);
    for (std::uint32_t n = 0; n < spec.nets; ++n) {
        fmt::format_to(std::back_inserter(eda), "NET N{}{}\n", n, n % 10 == 0 ? ";0=0" : "");
        std::uint32_t subnet = 0;
        for (const auto& [c, p] : net_pins[n]) {
            // Components alternate between top (even) and bottom (odd); numbers count per side.
            fmt::format_to(std::back_inserter(eda), "SNT TOP {} {} {}\n", c % 2 == 0 ? 'T' : 'B', c / 2, p);
            pin_subnet[std::size_t(c) * pins_per_package + p] = subnet++;
        }
        if (n == 0 && spec.ground_features > 0 && !copper.empty()) {
            eda += "SNT TRC\n";
            ++subnet;
            const std::uint64_t per_layer = (spec.ground_features + copper.size() - 1) / copper.size();
            for (std::size_t li = 0; li < copper.size(); ++li) {
                const std::uint64_t count = feature_counts[copper[li]];
                const std::uint64_t step =
                    std::max<std::uint64_t>(1, count / std::max<std::uint64_t>(per_layer, 1));
                for (std::uint64_t f = 0, taken = 0; f < count && taken < per_layer; f += step, ++taken)
                    fmt::format_to(std::back_inserter(eda), "FID C {} {}\n", li, f);
            }
        }
        for (int k = 0; k < 3 && !copper.empty(); ++k) {
            eda += "SNT TRC\n";
            ++subnet;
            const std::uint32_t li = std::uint32_t((n + std::uint32_t(k)) % copper.size());
            const std::uint64_t count = feature_counts[copper[li]];
            if (count == 0) continue;
            for (int r = 0; r < 4; ++r)
                fmt::format_to(std::back_inserter(eda), "FID C {} {}\n", li,
                               (std::uint64_t(n) * 7919 + std::uint64_t(r) * 104729 + std::uint64_t(k)) %
                                   count);
        }
    }
    for (std::uint32_t k = 0; k < spec.packages; ++k) {
        fmt::format_to(std::back_inserter(eda), "PKG PK{} 1.27 -2 -2 2 2\nRC -2 -2 4 4\n", k);
        for (std::uint32_t p = 0; p < pins_per_package; ++p)
            fmt::format_to(std::back_inserter(eda), "PIN {} S {} {} 0 E S\nCR {} {} 0.3\n", p + 1,
                           -1.5 + p * 0.4, 0, -1.5 + p * 0.4, 0);
    }
    totals.nets = spec.nets;
    totals.packages = spec.packages;
    emit("steps/pcb/eda/data", eda);

    // Components on both sides.
    for (int side = 0; side < 2; ++side) {
        std::string comps = "UNITS=MM\nID=1\n@0 .comp_height\n";
        std::uniform_real_distribution<double> pos(-edge / 2, edge / 2);
        for (std::uint32_t c = std::uint32_t(side); c < spec.components; c += 2) {
            const std::uint32_t pkg = spec.packages ? c % spec.packages : 0;
            const double x = pos(rng), y = pos(rng);
            fmt::format_to(std::back_inserter(comps), "CMP {} {:.4f} {:.4f} 0 {} U{} PART{};0=1.5\n", pkg, x,
                           y, side ? 'M' : 'N', c + 1, pkg);
            for (std::uint32_t p = 0; p < pins_per_package; ++p) {
                const std::size_t k = std::size_t(c) * pins_per_package + p;
                fmt::format_to(std::back_inserter(comps), "TOP {} {:.4f} {:.4f} 0 {} {} {} {}\n", p,
                               x + p * 0.4, y, side ? 'M' : 'N', spec.nets ? std::int64_t(pin_net[k]) : -1,
                               spec.nets ? std::int64_t(pin_subnet[k]) : -1, p + 1);
            }
            ++totals.components;
        }
        emit(std::string("steps/pcb/layers/") + (side ? "comp_+_bot" : "comp_+_top") + "/components", comps);
    }
    return totals;
}

// [SECTION] Writing

struct DesignWriter::Gz {
    gzFile file = nullptr;
};

namespace {

void octal(char* field, std::size_t width, std::uint64_t v) {
    std::snprintf(field, width, "%0*llo", int(width - 1), static_cast<unsigned long long>(v));
}

// A ustar header; names up to 255 bytes are split into prefix and name.
std::string tar_header(const std::string& name, std::uint64_t size) {
    char h[512];
    std::memset(h, 0, sizeof h);
    std::string prefix, base = name;
    if (name.size() > 100) {
        const std::size_t cut = name.rfind('/', 155);
        prefix = name.substr(0, cut);
        base = name.substr(cut + 1);
    }
    std::memcpy(h, base.data(), std::min<std::size_t>(base.size(), 100));
    octal(h + 100, 8, 0644);
    octal(h + 108, 8, 0);
    octal(h + 116, 8, 0);
    octal(h + 124, 12, size);
    octal(h + 136, 12, 0);
    std::memset(h + 148, ' ', 8);
    h[156] = '0';
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    std::memcpy(h + 345, prefix.data(), std::min<std::size_t>(prefix.size(), 155));
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    return std::string(h, sizeof h);
}

} // namespace

DesignWriter::DesignWriter(std::string folder, std::string tgz, std::string root)
    : folder_(std::move(folder)), root_(std::move(root)), gz_(std::make_unique<Gz>()) {
    gz_->file = gzopen(tgz.c_str(), "wb6");
    if (!gz_->file) error_ = "cannot create " + tgz;
}

DesignWriter::~DesignWriter() {
    close();
}

void DesignWriter::add(const std::string& path, const std::string& text) {
    if (!error_.empty()) return;
    const std::filesystem::path p = std::filesystem::path(folder_) / path;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary);
    out.write(text.data(), std::streamsize(text.size()));
    if (!out) {
        error_ = "cannot write " + p.string();
        return;
    }
    const std::string header = tar_header(root_ + "/" + path, text.size());
    const std::size_t pad = (512 - text.size() % 512) % 512;
    const std::string zeros(pad, '\0');
    // gzwrite takes an unsigned count: write large texts in pieces.
    const auto put = [&](const char* data, std::size_t n) {
        while (n > 0 && error_.empty()) {
            const unsigned piece = unsigned(std::min<std::size_t>(n, 1u << 30));
            if (gzwrite(gz_->file, data, piece) != int(piece)) error_ = "cannot write the archive";
            data += piece, n -= piece;
        }
    };
    put(header.data(), header.size());
    put(text.data(), text.size());
    put(zeros.data(), zeros.size());
}

void DesignWriter::close() {
    if (!gz_ || !gz_->file) return;
    const std::string end(1024, '\0');
    if (error_.empty() && gzwrite(gz_->file, end.data(), unsigned(end.size())) != int(end.size()))
        error_ = "cannot write the archive";
    if (gzclose(gz_->file) != Z_OK && error_.empty()) error_ = "cannot finish the archive";
    gz_->file = nullptr;
}

} // namespace tarvek::bench
