/*
 * Builds a synthetic ODB++ design as a stream of files given to a sink, and provides a sink that
 * writes each file both into a folder and as an entry of a gzip-compressed tar. generate_design
 * plans the whole layer stack first, writes the matrix and fixed files, then places the components
 * and counts the pads of each side before any layer is written. It does this so that copper, mask
 * and paste layers can append the pin pads after their generated features, and the EDA data can
 * name those pads by feature index. One random generator seeded from the spec is drawn in a fixed
 * order: component positions, then drill holes, then the net of each pin. DesignWriter turns each
 * add into a ustar header, the text and zero padding, and close ends the archive.
 */
#include "gen/design_gen.h"

#include <algorithm>
#include <cmath>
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

// Formats one matrix LAYER block; the doubled braces are fmt escapes for literal braces, and
// `extra` is inserted verbatim before the closing brace, so it must end in a newline, as the
// drill's START_NAME and END_NAME lines do.
std::string layer_block(std::uint32_t row, std::string_view name, std::string_view type,
                        std::string_view extra = {}) {
    return fmt::format(
        "LAYER {{\n    ROW={}\n    CONTEXT=BOARD\n    TYPE={}\n    NAME={}\n    POLARITY=POSITIVE\n"
        "{}}}\n\n",
        row, type, name, extra);
}

// A font of one character drawn as a single stroke, enough for the text features to name a font.
const char* const kFont = "XSIZE 0.3\nYSIZE 0.4\nOFFSET 0\nCHAR A\nLINE 0 0 0.3 0.4 P R 0.012\nECHAR\n";

// A user symbol by the kind its number gives: a rounded square drawn as one surface with a hole, a small
// logo of lines, or a thermal of four arcs.
std::string user_symbol_features(std::size_t index) {
    std::string s;
    FeaturesWriter w(s);
    w.units(true);
    w.symbol(0, "r100");
    // Size runs from 0.4 to 0.7 in steps of 0.05 with the index modulo 7; index 9, for example,
    // gives 0.5 and, since 9 % 3 is 0, a rounded square.
    const double size = 0.4 + 0.05 * double(index % 7);
    switch (index % 3) {
    case 0:
        w.surface_begin(true, "");
        w.rect_outline(-size, -size, size, size, false);
        w.circle_outline(0, 0, size / 4, true);
        w.surface_end();
        break;
    case 1:
        for (int i = 0; i < 20; ++i)
            w.line(i * 0.05, 0, i * 0.05, size, 0, true, "");
        break;
    default:
        for (int q = 0; q < 4; ++q) {
            // Each quarter turn (q times pi/2) is trimmed by 0.2 radians at both ends, so the four
            // arcs leave gaps between them.
            const double a0 = q * 1.5707963 + 0.2, a1 = (q + 1) * 1.5707963 - 0.2;
            w.arc(size * std::cos(a0), size * std::sin(a0), size * std::cos(a1), size * std::sin(a1), 0, 0, 0,
                  true, false, "");
        }
        break;
    }
    return s;
}

// Pins of package k: every fifth an IC of 16 to 64 pins, the others passives of 2 to 4.
std::uint32_t package_pins(std::uint32_t k) {
    // (k * 7) % 49 lies in 0..48, hence 16 to 64 pins: k = 0 gives 16 and k = 5 gives 51, while k
    // = 1, 2 and 3 give 3, 4 and 2 pins.
    return k % 5 == 0 ? 16 + (k * 7) % 49 : 2 + k % 3;
}

// Where pin p of n sits relative to its component: two rows 2 mm apart at a 0.5 mm pitch.
std::pair<double, double> pin_offset(std::uint32_t p, std::uint32_t n) {
    // Columns is n / 2 rounded up, and x is centred on them; for n = 16, pin 0 sits at x = -1.75
    // and pin 15 at x = 1.75, with even pins at y = -1 and odd pins at y = 1.
    const double pitch = 0.5, columns = double((n + 1) / 2);
    return {(double(p / 2) - (columns - 1) / 2) * pitch, p % 2 == 0 ? -1.0 : 1.0};
}

// One placed component, filled once during placement and read later by the pad, EDA and component
// writers.
struct Part {
    double x = 0, y = 0;
    std::uint32_t package = 0;
    int side = 0;                // 0 top, 1 bottom (components alternate)
    std::uint64_t first_pad = 0; // the pad of its first pin among the pads of its side, in order
};

} // namespace

std::vector<std::string> bench_symbol_names(std::size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        names.push_back(fmt::format("bench_sym_{}", i));
    return names;
}

// [SECTION] The design

DesignTotals generate_design(const DesignSpec& spec, const FileSink& sink) {
    DesignTotals totals;
    // Every file goes through here so that the totals count exactly what the sink received.
    const auto emit = [&](const std::string& path, const std::string& text) {
        ++totals.files;
        totals.bytes += text.size();
        sink(path, text);
    };
    // The order of draws from this generator fixes the design, so moving any loop that draws from
    // it changes every value drawn after it.
    std::mt19937_64 rng(spec.seed);
    const double edge = 300; // millimetres

    // Layer names, top to bottom.
    struct LayerPlan {
        std::string name, type;
        double share = 0;   // of the features bytes
        int pads_side = -1; // the component pads of this side (0 top, 1 bottom) are added to it
    };
    // Plan order is the matrix row order, and the drill entry must stay last because the drill
    // block below finds it at plan.size() - 1.
    std::vector<LayerPlan> plan;
    plan.push_back({"comp_+_top", "COMPONENT", 0});
    // An odd count gives the extra layer to the bottom side, e.g. 7 becomes 3 on top and 4 below.
    const std::uint32_t others_top = spec.other_layers / 2, others_bottom = spec.other_layers - others_top;
    const char* other_types[] = {"SOLDER_MASK", "SOLDER_PASTE", "SILK_SCREEN"};
    const auto others = [&](std::uint32_t count, const char* prefix, int side) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::string type = other_types[i % 3];
            // Types cycle mask, paste, silkscreen, so only other0 (mask) and other1 (paste) of
            // each side receive the pin pads.
            plan.push_back({fmt::format("{}_other{}", prefix, i), type, 0.3,
                            i < 2 && type != "SILK_SCREEN" ? side : -1});
        }
    };
    // The first half of the documentation layers go above the copper; the bottom names continue
    // the count, so 4 layers give assembly_bot2 and assembly_bot3.
    for (std::uint32_t i = 0; i < spec.document_layers / 2; ++i)
        plan.push_back({fmt::format("assembly_top{}", i), "DOCUMENT", 0.3});
    others(others_top, "top", 0);
    for (std::uint32_t i = 0; i < spec.signal_layers; ++i) {
        const bool outer = i == 0 || i + 1 == spec.signal_layers;
        // Only the first and last copper layers are outer SIGNAL layers carrying top and bottom
        // pads; inner ones become POWER_GROUND without pads.
        plan.push_back({fmt::format("signal_{}", i + 1), outer ? "SIGNAL" : "POWER_GROUND", 1.0,
                        i == 0                        ? 0
                        : i + 1 == spec.signal_layers ? 1
                                                      : -1});
    }
    others(others_bottom, "bottom", 1);
    for (std::uint32_t i = spec.document_layers / 2; i < spec.document_layers; ++i)
        plan.push_back({fmt::format("assembly_bot{}", i), "DOCUMENT", 0.3});
    plan.push_back({"comp_+_bot", "COMPONENT", 0});
    plan.push_back({"drill", "DRILL", 0});
    // With the default spec the shares sum to 10 + 8 * 0.3 + 4 * 0.3 = 13.6, so each copper layer
    // gets about 300 MB / 13.6, roughly 22 MB of features.
    double share_sum = 0;
    for (const LayerPlan& p : plan)
        share_sum += p.share;

    std::string matrix = "STEP {\n    COL=1\n    NAME=PCB\n}\n\n";
    // Rows are numbered from 1; only the drill row gets extra lines, spanning signal_1 to the last
    // copper layer.
    for (std::size_t i = 0; i < plan.size(); ++i)
        matrix += layer_block(
            std::uint32_t(i + 1), plan[i].name, plan[i].type,
            plan[i].type == "DRILL"
                ? fmt::format("    START_NAME=signal_1\n    END_NAME=signal_{}\n", spec.signal_layers)
                : "");
    emit("matrix/matrix", matrix);
    // Fixed dates keep the bytes independent of when the generator runs.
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
        // The board outline is a square of side `edge` centred on the origin, matching the
        // placement and drill ranges below.
        w.rect_outline(-edge / 2, -edge / 2, edge / 2, edge / 2, false);
        w.surface_end();
        emit("steps/pcb/profile", profile);
    }

    // The components, placed first: their pins have pads on the layers that follow.
    std::vector<Part> parts(spec.components);
    // Running pad count per side: each part's first_pad is the count before it. E.g. part 0 (top,
    // 16 pins) starts at 0, part 1 (bottom, 3 pins) starts at 0, and part 2 (top) starts at 16.
    std::uint64_t side_pads[2] = {0, 0};
    {
        // Components keep a 20 mm margin from the board edge.
        std::uniform_real_distribution<double> pos(-edge / 2 + 20, edge / 2 - 20);
        for (std::uint32_t c = 0; c < spec.components; ++c) {
            Part& part = parts[c];
            part.side = int(c % 2);
            part.package = spec.packages ? c % spec.packages : 0;
            part.x = pos(rng), part.y = pos(rng);
            part.first_pad = side_pads[part.side];
            // With no packages every part counts zero pins, so no pads are added anywhere.
            side_pads[part.side] += spec.packages ? package_pins(part.package) : 0;
        }
    }
    // Pads of the pins, appended to a layer's features: the n-th pad of a side is feature first + n.
    const auto add_pin_pads = [&](std::string& text, int side) {
        FeaturesWriter w(text);
        const std::uint32_t symbol = 8; // r250 of generate_features' table
        // Pads are written in parts order, filtered by side, which is the order side_pads counted
        // them in, so pad n of a side is the n-th pad appended.
        for (const Part& part : parts) {
            if (part.side != side || spec.packages == 0) continue;
            const std::uint32_t n = package_pins(part.package);
            for (std::uint32_t p = 0; p < n; ++p) {
                const auto [dx, dy] = pin_offset(p, n);
                w.pad(part.x + dx, part.y + dy, symbol, true, 0, 0, 0, "");
            }
        }
    };

    // Features layers; their feature counts let the EDA data point at real features.
    std::vector<std::uint64_t> feature_counts(plan.size(), 0), first_pin_pad(plan.size(), 0);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].share == 0) continue;
        FeaturesSpec fs;
        // A layer's byte target is its share of the total, as worked out at share_sum.
        fs.target_bytes = std::size_t(double(spec.features_bytes) * plan[i].share / share_sum);
        // Each layer gets its own features seed derived from the spec seed and its plan index.
        fs.seed = spec.seed * 1000 + i;
        fs.user_symbols = spec.user_symbols;
        fs.holes_per_pour =
            plan[i].type == "SIGNAL" || plan[i].type == "POWER_GROUND" ? spec.holes_per_pour : 20;
        fs.board_size = edge;
        fs.drawing = plan[i].type == "DOCUMENT" || plan[i].type == "SILK_SCREEN";
        GeneratedFeatures g = generate_features(fs);
        // first_pin_pad holds the count of generated features, taken before the pin pads are
        // appended; it is both the index of the first pin pad and the number of trace features the
        // EDA data may point at.
        first_pin_pad[i] = g.features;
        if (plan[i].pads_side >= 0) {
            add_pin_pads(g.text, plan[i].pads_side);
            g.features += side_pads[plan[i].pads_side];
        }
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
        // At least 1000 holes, otherwise one per 2000 features bytes: 150,000 for the default 300
        // MB.
        std::uint64_t holes = std::max<std::uint64_t>(1000, spec.features_bytes / 2000);
        for (std::uint64_t h = 0; h < holes; ++h) {
            const int t = int(h % tool_count);
            // Hole h uses symbol h % 6 and tool number t + 1, since the tools table counts from 1.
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

    // EDA data: packages with pins and their outlines, nets with a pin connection per component pin
    // (each pointing at the pin's pads, as CAD tools write it) and trace connections pointing at
    // features of the copper layers.
    std::string eda = "HDR bench generator\nUNITS=MM\nLYR";
    // The LYR list holds the copper layers and the pad-carrying layers in plan order; a FID's
    // layer number is a position in this list, not a plan index, and lyr maps it back.
    std::vector<std::size_t> copper;                   // indices into plan of the copper layers
    std::vector<std::size_t> lyr;                      // indices into plan of the layers listed in LYR
    std::vector<std::pair<std::size_t, char>> pads[2]; // per side: (LYR index, FID type) of its pads
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const bool is_copper = plan[i].type == "SIGNAL" || plan[i].type == "POWER_GROUND";
        if (!is_copper && plan[i].pads_side < 0) continue;
        eda += " " + plan[i].name;
        if (is_copper) copper.push_back(lyr.size());
        // Pad references use type C on copper and L on the mask and paste layers.
        if (plan[i].pads_side >= 0) pads[plan[i].pads_side].emplace_back(lyr.size(), is_copper ? 'C' : 'L');
        lyr.push_back(i);
    }
    eda += "\n#\n@0 .net_type\n&0 POWER\n";
    std::uniform_int_distribution<std::uint32_t> comp_net(0, spec.nets ? spec.nets - 1 : 0);
    // Which component pins sit on which net: decided first so the nets can list their pins.
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> net_pins(spec.nets); // (component, pin)
    std::vector<std::vector<std::uint32_t>> pin_net(spec.components), pin_subnet(spec.components);
    // Nets are drawn for every pin before any NET record is written, because each net must list
    // its pins and each pin's subnet number is needed later by the component files.
    for (std::uint32_t c = 0; c < spec.components; ++c) {
        const std::uint32_t n = spec.packages ? package_pins(parts[c].package) : 0;
        pin_net[c].resize(n, 0);
        pin_subnet[c].resize(n, 0);
        for (std::uint32_t p = 0; p < n; ++p) {
            const std::uint32_t net = spec.nets ? comp_net(rng) : 0;
            pin_net[c][p] = net;
            if (spec.nets) net_pins[net].push_back({c, p});
        }
    }
    for (std::uint32_t n = 0; n < spec.nets; ++n) {
        // Every tenth net carries attribute 0 set to option 0, the POWER .net_type declared just
        // above.
        fmt::format_to(std::back_inserter(eda), "NET N{}{}\n", n, n % 10 == 0 ? ";0=0" : "");
        std::uint32_t subnet = 0;
        for (const auto& [c, p] : net_pins[n]) {
            // Components alternate between top (even) and bottom (odd); numbers count per side.
            const Part& part = parts[c];
            // Components alternate sides, so c / 2 is the component's number within its side; c =
            // 5 is bottom component 2.
            fmt::format_to(std::back_inserter(eda), "SNT TOP {} {} {}\n", part.side == 0 ? 'T' : 'B', c / 2,
                           p);
            for (const auto& [l, type] : pads[part.side])
                fmt::format_to(std::back_inserter(eda), "FID {} {} {}\n", type, l,
                               first_pin_pad[lyr[l]] + part.first_pad + p);
            pin_subnet[c][p] = subnet++;
        }
        if (n == 0 && spec.ground_features > 0 && !copper.empty()) {
            eda += "SNT TRC\n";
            ++subnet;
            // Rounded-up share per copper layer; the step spreads those picks evenly, e.g. 10,000
            // ground features over 10 layers is 1000 per layer, every 50th of 50,000 features.
            const std::uint64_t per_layer = (spec.ground_features + copper.size() - 1) / copper.size();
            for (const std::size_t li : copper) {
                const std::uint64_t count = first_pin_pad[lyr[li]];
                const std::uint64_t step =
                    std::max<std::uint64_t>(1, count / std::max<std::uint64_t>(per_layer, 1));
                for (std::uint64_t f = 0, taken = 0; f < count && taken < per_layer; f += step, ++taken)
                    fmt::format_to(std::back_inserter(eda), "FID C {} {}\n", li, f);
            }
        }
        for (int k = 0; k < 3 && !copper.empty(); ++k) {
            eda += "SNT TRC\n";
            ++subnet;
            // Three trace subnets per net, on copper layers rotated by net number; each names four
            // features picked by arithmetic on n, r and k modulo the trace count, so picks can
            // repeat.
            const std::size_t li = copper[(n + std::uint32_t(k)) % copper.size()];
            const std::uint64_t count = first_pin_pad[lyr[li]]; // traces, not the pin pads
            if (count == 0) continue;
            for (int r = 0; r < 4; ++r)
                fmt::format_to(std::back_inserter(eda), "FID C {} {}\n", li,
                               (std::uint64_t(n) * 7919 + std::uint64_t(r) * 104729 + std::uint64_t(k)) %
                                   count);
        }
    }
    for (std::uint32_t k = 0; k < spec.packages; ++k) {
        const std::uint32_t n = package_pins(k);
        // Half-width from the pin columns: 16 pins give 8 * 0.25 + 0.3 = 2.3, and the RC record
        // draws the body from (-2.3, -1.5), 4.6 wide and 3 high.
        const double half = double((n + 1) / 2) * 0.25 + 0.3;
        fmt::format_to(std::back_inserter(eda), "PKG PK{} 0.5 {} -1.5 {} 1.5\nRC {} -1.5 {} 3\n", k, -half,
                       half, -half, 2 * half);
        // Even-numbered packages also get the body as a contour inset by 0.1 in x and lying at y =
        // ±1.2.
        if (k % 2 == 0) // the body's outline as a contour, as most exporters write it
            fmt::format_to(std::back_inserter(eda),
                           "CT\nOB {0} -1.2 I\nOS {0} 1.2\nOS {1} 1.2\nOS {1} -1.2\n"
                           "OS {0} -1.2\nOE\nCE\n",
                           -half + 0.1, half - 0.1);
        fmt::format_to(std::back_inserter(eda), "PRP PACKAGE_NAME 'PK{}'\n", k);
        for (std::uint32_t p = 0; p < n; ++p) {
            const auto [dx, dy] = pin_offset(p, n);
            fmt::format_to(std::back_inserter(eda), "PIN {} S {} {} 0 E S\n", p + 1, dx, dy);
            // Packages of more than 4 pins get 0.3 by 0.6 rectangles centred on each pin, smaller
            // ones a circle of 0.3 at the pin.
            if (n > 4)
                fmt::format_to(std::back_inserter(eda), "RC {} {} 0.3 0.6\n", dx - 0.15, dy - 0.3);
            else
                fmt::format_to(std::back_inserter(eda), "CR {} {} 0.3\n", dx, dy);
        }
    }
    totals.nets = spec.nets;
    totals.packages = spec.packages;
    emit("steps/pcb/eda/data", eda);

    // Components on both sides, and the netlist: one point per pin.
    std::string netlist = "H optimize N staggered N\nUNITS=MM\n";
    for (std::uint32_t n = 0; n < spec.nets; ++n)
        fmt::format_to(std::back_inserter(netlist), "${} N{}\n", n, n);
    for (int side = 0; side < 2; ++side) {
        std::string comps = "UNITS=MM\nID=1\n@0 .comp_height\n";
        // Starting at `side` and stepping by 2 selects exactly the parts placed on that side,
        // since placement set side = c % 2.
        for (std::uint32_t c = std::uint32_t(side); c < spec.components; c += 2) {
            const Part& part = parts[c];
            fmt::format_to(std::back_inserter(comps), "CMP {} {:.4f} {:.4f} 0 {} U{} PART{};0=1.5\n",
                           part.package, part.x, part.y, side ? 'M' : 'N', c + 1, part.package);
            fmt::format_to(std::back_inserter(comps), "PRP PART_NAME 'PART{}'\nPRP VALUE '{}k'\n",
                           part.package, c % 100);
            const std::uint32_t n = std::uint32_t(pin_net[c].size());
            for (std::uint32_t p = 0; p < n; ++p) {
                const auto [dx, dy] = pin_offset(p, n);
                // Without nets, pins are written with net and subnet -1.
                fmt::format_to(std::back_inserter(comps), "TOP {} {:.4f} {:.4f} 0 {} {} {} {}\n", p,
                               part.x + dx, part.y + dy, side ? 'M' : 'N',
                               spec.nets ? std::int64_t(pin_net[c][p]) : -1,
                               spec.nets ? std::int64_t(pin_subnet[c][p]) : -1, p + 1);
                if (spec.nets)
                    fmt::format_to(std::back_inserter(netlist),
                                   "{} 0.15 {:.4f} {:.4f} {} e e staggered 0 0 0\n", pin_net[c][p],
                                   part.x + dx, part.y + dy, side ? 'B' : 'T');
            }
            ++totals.components;
        }
        emit(std::string("steps/pcb/layers/") + (side ? "comp_+_bot" : "comp_+_top") + "/components", comps);
    }
    if (spec.netlist) emit("steps/pcb/netlists/cadnet/netlist", netlist);
    return totals;
}

// [SECTION] Writing

struct DesignWriter::Gz {
    // Keeps the zlib handle type out of the header.
    gzFile file = nullptr;
};

namespace {

void octal(char* field, std::size_t width, std::uint64_t v) {
    // Zero-padded octal filling all but the last byte, which snprintf makes the terminator: a size
    // of 1000 in the 12-byte field becomes 00000001750.
    std::snprintf(field, width, "%0*llo", int(width - 1), static_cast<unsigned long long>(v));
}

// A ustar header; names up to 255 bytes are split into prefix and name.
std::string tar_header(const std::string& name, std::uint64_t size) {
    char h[512];
    std::memset(h, 0, sizeof h);
    std::string prefix, base = name;
    if (name.size() > 100) {
        // Names over 100 bytes are split at the last slash at or before byte 155: the part before
        // goes to the prefix field, the rest to the name field.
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
    // The checksum is summed with its own field filled with spaces, then written as six octal
    // digits and a NUL, leaving the eighth byte a space.
    std::memset(h + 148, ' ', 8);
    // Type '0' marks a regular file.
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
    // Mode "wb6" writes with compression level 6; a failed open only sets the error, and add then
    // does nothing.
    gz_->file = gzopen(tgz.c_str(), "wb6");
    if (!gz_->file) error_ = "cannot create " + tgz;
}

DesignWriter::~DesignWriter() {
    close();
}

void DesignWriter::add(const std::string& path, const std::string& text) {
    // After the first error every later add is skipped, so error() reports the first failure.
    if (!error_.empty()) return;
    const std::filesystem::path p = std::filesystem::path(folder_) / path;
    std::error_code ec;
    // A directory that cannot be made surfaces through the stream's failure below.
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary);
    out.write(text.data(), std::streamsize(text.size()));
    if (!out) {
        error_ = "cannot write " + p.string();
        return;
    }
    const std::string header = tar_header(root_ + "/" + path, text.size());
    // Entries are padded to 512-byte blocks: a 1000-byte text gets 24 zeros, reaching 1024.
    const std::size_t pad = (512 - text.size() % 512) % 512;
    const std::string zeros(pad, '\0');
    // gzwrite takes an unsigned count: write large texts in pieces.
    const auto put = [&](const char* data, std::size_t n) {
        while (n > 0 && error_.empty()) {
            // Pieces of at most 1 GiB fit both gzwrite's unsigned count and its int result.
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
    // Repeat calls return here once the file is closed, so close may be called before the
    // destructor calls it again.
    if (!gz_ || !gz_->file) return;
    // Two zero blocks end the tar.
    const std::string end(1024, '\0');
    if (error_.empty() && gzwrite(gz_->file, end.data(), unsigned(end.size())) != int(end.size()))
        error_ = "cannot write the archive";
    if (gzclose(gz_->file) != Z_OK && error_.empty()) error_ = "cannot finish the archive";
    gz_->file = nullptr;
}

} // namespace tarvek::bench
