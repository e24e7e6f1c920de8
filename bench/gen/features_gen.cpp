/*
 * Builds synthetic ODB++-style features text for benchmarks. FeaturesWriter appends one record per
 * call to a string that the caller owns, and shares the number, polarity and tail formatting
 * between the record kinds. generate_features first writes the header: units, a setting, the
 * symbol and attribute tables. It then draws feature kinds from one seeded generator until the
 * string reaches the target size, and counts each record kind as it goes. A surface must be
 * written as surface_begin, then outlines, then surface_end, in that order.
 */
#include "gen/features_gen.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace tarvek::bench {

// [SECTION] Writer

void FeaturesWriter::num(double v) {
    // Six decimals, trailing zeros dropped: "1.25", "-0.000001", "3".
    char buf[64];
    // Fixed notation with six decimals, then trimmed below: 1.25 gives "1.250000", which becomes
    // "1.25", and 3.0 gives "3.000000", which becomes "3".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    char* end = r.ptr;
    while (end > buf && end[-1] == '0')
        --end;
    // Drops the decimal point that remains when every decimal was a zero.
    if (end > buf && end[-1] == '.') --end;
    std::string_view s(buf, std::size_t(end - buf));
    // A small negative such as -0.0000001 rounds to "-0.000000" and trims to "-0", so it is
    // written as "0" instead.
    if (s == "-0") s = "0";
    out_ += ' ';
    out_ += s;
}

void FeaturesWriter::tail(std::string_view t) {
    // An empty tail ends the record without a ';'.
    if (t.empty()) {
        out_ += '\n';
        return;
    }
    out_ += ';';
    out_ += t;
    out_ += '\n';
}

void FeaturesWriter::units(bool mm) {
    out_ += mm ? "UNITS=MM\n" : "UNITS=INCH\n";
}

void FeaturesWriter::setting(std::string_view key, std::string_view value) {
    fmt::format_to(std::back_inserter(out_), "{}={}\n", key, value);
}

void FeaturesWriter::count(std::uint64_t n) {
    fmt::format_to(std::back_inserter(out_), "F {}\n", n);
}

void FeaturesWriter::comment(std::string_view text) {
    fmt::format_to(std::back_inserter(out_), "#{}\n", text);
}

void FeaturesWriter::symbol(std::uint32_t number, std::string_view name) {
    fmt::format_to(std::back_inserter(out_), "${} {}\n", number, name);
}

void FeaturesWriter::attr_name(std::uint32_t number, std::string_view name) {
    fmt::format_to(std::back_inserter(out_), "@{} {}\n", number, name);
}

void FeaturesWriter::attr_text(std::uint32_t number, std::string_view text) {
    fmt::format_to(std::back_inserter(out_), "&{} {}\n", number, text);
}

void FeaturesWriter::line(double xs, double ys, double xe, double ye, std::uint32_t sym, bool positive,
                          std::string_view t) {
    out_ += 'L';
    // The comma operator sequences the calls, so the coordinates appear left to right.
    num(xs), num(ys), num(xe), num(ye);
    fmt::format_to(std::back_inserter(out_), " {}", sym);
    polarity(positive);
    out_ += " 0";
    tail(t);
}

void FeaturesWriter::pad(double x, double y, std::uint32_t sym, bool positive, int orient, double angle,
                         double resize, std::string_view t) {
    out_ += 'P';
    num(x), num(y);
    // The resize form writes -1 before the symbol and the size after it: sym 3 with resize 1.5
    // gives " -1 3 1.5".
    if (resize > 0) {
        fmt::format_to(std::back_inserter(out_), " -1 {}", sym);
        num(resize);
    } else {
        fmt::format_to(std::back_inserter(out_), " {}", sym);
    }
    polarity(positive);
    fmt::format_to(std::back_inserter(out_), " 0 {}", orient);
    // Only orientations 8 and 9 carry the angle; for 0..7 the angle argument is ignored.
    if (orient == 8 || orient == 9) num(angle);
    tail(t);
}

void FeaturesWriter::arc(double xs, double ys, double xe, double ye, double xc, double yc, std::uint32_t sym,
                         bool positive, bool clockwise, std::string_view t) {
    out_ += 'A';
    num(xs), num(ys), num(xe), num(ye), num(xc), num(yc);
    fmt::format_to(std::back_inserter(out_), " {}", sym);
    polarity(positive);
    out_ += clockwise ? " 0 Y" : " 0 N";
    tail(t);
}

void FeaturesWriter::text(double x, double y, std::string_view font, bool positive, double size,
                          std::string_view text, std::string_view t) {
    out_ += 'T';
    num(x), num(y);
    fmt::format_to(std::back_inserter(out_), " {}", font);
    polarity(positive);
    out_ += " 0";
    // The size is written for both dimensions, followed by a fixed 1.
    num(size), num(size), num(1);
    fmt::format_to(std::back_inserter(out_), " '{}' 0", text);
    tail(t);
}

void FeaturesWriter::surface_begin(bool positive, std::string_view t) {
    out_ += 'S';
    polarity(positive);
    out_ += " 0";
    tail(t);
}

void FeaturesWriter::outline_begin(double x, double y, bool hole) {
    out_ += "OB";
    num(x), num(y);
    out_ += hole ? " H\n" : " I\n";
}

void FeaturesWriter::outline_line(double x, double y) {
    out_ += "OS";
    num(x), num(y);
    out_ += '\n';
}

void FeaturesWriter::outline_arc(double xe, double ye, double xc, double yc, bool clockwise) {
    out_ += "OC";
    num(xe), num(ye), num(xc), num(yc);
    out_ += clockwise ? " Y\n" : " N\n";
}

void FeaturesWriter::outline_end() {
    out_ += "OE\n";
}

void FeaturesWriter::surface_end() {
    out_ += "SE\n";
}

void FeaturesWriter::rect_outline(double x0, double y0, double x1, double y1, bool hole) {
    outline_begin(x0, y0, hole);
    // From (x0,y0) a hole goes up first, which is clockwise when x0 < x1 and y0 < y1; the island
    // goes right first, which is counter-clockwise.
    if (hole) { // holes run clockwise
        outline_line(x0, y1), outline_line(x1, y1), outline_line(x1, y0), outline_line(x0, y0);
    } else {
        outline_line(x1, y0), outline_line(x1, y1), outline_line(x0, y1), outline_line(x0, y0);
    }
    outline_end();
}

void FeaturesWriter::circle_outline(double cx, double cy, double r, bool hole) {
    // The circle starts at its rightmost point and is one arc back to that same point; the
    // clockwise flag equals hole, so holes run clockwise.
    outline_begin(cx + r, cy, hole);
    outline_arc(cx + r, cy, cx, cy, hole);
    outline_end();
}

// [SECTION] Whole files

GeneratedFeatures generate_features(const FeaturesSpec& spec) {
    GeneratedFeatures g;
    std::string& s = g.text;
    // The last record overshoots the target, so 64 KiB of slack avoids a final reallocation in
    // most cases.
    s.reserve(spec.target_bytes + (1u << 16));
    FeaturesWriter w(s);
    // Every random draw below comes from this one generator, so reordering or adding draws changes
    // the output for the same seed.
    std::mt19937_64 rng(spec.seed);

    // Millimetre sizes scale into file units: 5 mm becomes 5 / 25.4 ≈ 0.197 in an inch file. The
    // board size is used as given.
    const double unit = spec.mm ? 1.0 : 1.0 / 25.4; // sizes below are in millimetres
    const double edge = spec.board_size;
    std::uniform_real_distribution<double> pos(-edge / 2, edge / 2);
    std::uniform_real_distribution<double> step(-5 * unit, 5 * unit);

    w.units(spec.mm);
    w.setting("ID", "1");
    w.comment("Feature symbol names");
    std::uint32_t next_symbol = 0;
    for (std::uint32_t i = 0; i < spec.round_symbols; ++i)
        w.symbol(next_symbol++, fmt::format("r{}", 50 + 25 * i));
    const char* others[] = {"rect{}x{}", "oval{}x{}", "s{}", "donut_r{}x{}"};
    for (std::uint32_t i = 0; i < spec.other_symbols; ++i) {
        const int a = 200 + 50 * int(i), b = 100 + 20 * int(i);
        // The four templates are used in turn. fmt ignores the unused second argument for "s{}": i
        // = 0 gives rect200x100 and i = 2 gives s300.
        w.symbol(next_symbol++, fmt::format(fmt::runtime(others[i % 4]), a, b));
    }
    for (const std::string& u : spec.user_symbols)
        w.symbol(next_symbol++, u);
    // Counts the rect/oval/s/donut and user symbols, which are numbered after the round ones.
    const std::uint32_t pad_symbols = next_symbol - spec.round_symbols;

    w.comment("Feature attribute names");
    w.attr_name(0, ".smd");
    w.attr_name(1, ".pad_usage");
    w.attr_name(2, ".net_point");
    w.attr_name(3, ".string");
    w.attr_text(0, "REF1");

    std::uniform_int_distribution<int> kind(0, 999);
    // With zero symbols the range collapses to [0, 0], which keeps the distribution's bounds
    // valid.
    std::uniform_int_distribution<std::uint32_t> round(0, spec.round_symbols ? spec.round_symbols - 1 : 0);
    std::uniform_int_distribution<std::uint32_t> pad_sym(0, pad_symbols ? pad_symbols - 1 : 0);
    std::uniform_int_distribution<int> orient(0, 9);
    std::uniform_real_distribution<double> angle(0, 360);
    std::string t;
    std::uint64_t id = 100;
    double x = 0, y = 0;

    w.comment("Layer features");
    // The size is checked only before each record, so the text ends with the first record that
    // passes the target; a pour can overshoot a lot.
    while (s.size() < spec.target_bytes) {
        // k picks the kind: below 560 a trace (56%), 560–899 a pad, 900–979 an arc, 980–984 a
        // text, 985 a pour, 986–999 a small surface. In a drawing k is remapped: 0–699 become
        // traces, 700–899 become arcs, 900–999 become texts.
        int k = kind(rng);
        // A drawing: lines (as traces), arcs and texts only.
        if (spec.drawing) k = k < 700 ? k * 560 / 700 : k < 900 ? 900 + (k - 700) * 80 / 200 : 980 + k % 5;
        t.clear();
        // The tail is "2=1;ID=n" when k is divisible by 3, otherwise ";ID=n"; IDs rise by one per
        // use from 100.
        if (spec.attributes)
            fmt::format_to(std::back_inserter(t), "{}ID={}", k % 3 == 0 ? "2=1;" : ";", id++);
        if (k < 560) { // traces: runs of connected segments
            // Traces chain from the previous end point, with each step up to 5 mm per axis and
            // clamped to the board.
            const double nx = std::clamp(x + step(rng), -edge / 2, edge / 2);
            const double ny = std::clamp(y + step(rng), -edge / 2, edge / 2);
            w.line(x, y, nx, ny, round(rng), true, t);
            x = nx, y = ny;
            ++g.lines;
        } else if (k < 900) {
            const int o = orient(rng);
            const std::uint32_t sym = pad_symbols ? spec.round_symbols + pad_sym(rng) : round(rng);
            // Pads replace the tail, so the ID taken above goes unused and pad IDs skip one
            // number.
            t.clear();
            if (spec.attributes) fmt::format_to(std::back_inserter(t), "0,1=0;ID={}", id++);
            // The resize form is used for the pad values of k divisible by 50 (600, 650, …, 850).
            w.pad(pos(rng), pos(rng), sym, true, o, angle(rng), k % 50 == 0 ? 1.5 : 0, t);
            // A pad breaks the trace run: the next trace starts at a new random point.
            x = pos(rng), y = pos(rng);
            ++g.pads;
        } else if (k < 980) {
            // The arc is a quarter turn around the current trace end, from (x+r, y) to (x, y+r);
            // the parity of k sets its direction.
            const double r = 1 + step(rng) * step(rng);
            w.arc(x + r, y, x, y + r, x, y, round(rng), true, k % 2 == 0, t);
            ++g.arcs;
        } else if (k < 985) {
            w.text(pos(rng), pos(rng), "standard", true, 1.2 * unit, "R" + std::to_string(id), t);
            ++g.texts;
        } else if (k < 986) { // a copper pour with many holes
            // The pour's centre lies within the middle half of the board, and the pour is a square
            // with side edge/4.
            const double cx = pos(rng) / 2, cy = pos(rng) / 2, half = edge / 8;
            w.surface_begin(k % 2 == 0, t);
            w.rect_outline(cx - half, cy - half, cx + half, cy + half, false);
            std::uniform_real_distribution<double> in(-half * 0.9, half * 0.9);
            // Even holes are 0.3 mm circles and odd ones are 0.4 × 0.3 mm rectangles, placed
            // within 90% of the half-side.
            for (int h = 0; h < spec.holes_per_pour; ++h) {
                if (h % 2 == 0)
                    w.circle_outline(cx + in(rng), cy + in(rng), 0.3 * unit, true);
                else {
                    const double hx = cx + in(rng), hy = cy + in(rng);
                    w.rect_outline(hx, hy, hx + 0.4 * unit, hy + 0.3 * unit, true);
                }
            }
            w.surface_end();
            // The island plus one outline per hole.
            g.outlines += std::uint64_t(spec.holes_per_pour) + 1;
            ++g.surfaces;
        } else { // small surfaces (pads drawn as areas)
            const double px = pos(rng), py = pos(rng);
            w.surface_begin(true, t);
            w.rect_outline(px, py, px + 0.5 * unit, py + 0.8 * unit, false);
            w.surface_end();
            ++g.outlines;
            ++g.surfaces;
        }
        // A surface counts as a single feature whatever its number of outlines.
        ++g.features;
    }
    return g;
}

} // namespace tarvek::bench
