#pragma once
// Synthetic ODB++ features files for benchmarks and large-design tests.
//
//   FeaturesWriter      writes the records of one features file (tables, lines, pads, arcs, texts,
//                       surfaces with outlines) into a text; the design generator builds layers with it
//   generate_features   a whole file of about the requested size: a board-like mix of traces, pads,
//                       arcs, a few texts, copper pours with many holes, attributes and IDs
//
// Output is deterministic for a given spec (seeded generator, no clock, no locale).

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tarvek::bench {

// Writes features records. Coordinates are written with up to six decimals, as CAD tools do.
class FeaturesWriter {
public:
    explicit FeaturesWriter(std::string& out) : out_(out) {}

    void units(bool mm); // UNITS=MM / UNITS=INCH
    void setting(std::string_view key, std::string_view value);
    void count(std::uint64_t n);                              // F n
    void comment(std::string_view text);                      // # text
    void symbol(std::uint32_t number, std::string_view name); // $n name
    void attr_name(std::uint32_t number, std::string_view name);
    void attr_text(std::uint32_t number, std::string_view text);

    // Feature records; `tail` is the attribute part and ID, written after ';' when not empty
    // (for example "0=1,3;ID=12").
    void line(double xs, double ys, double xe, double ye, std::uint32_t sym, bool positive,
              std::string_view tail);
    // orient 0..7: legacy; 8 or 9: `angle` follows. resize > 0 writes the resize form.
    void pad(double x, double y, std::uint32_t sym, bool positive, int orient, double angle, double resize,
             std::string_view tail);
    void arc(double xs, double ys, double xe, double ye, double xc, double yc, std::uint32_t sym,
             bool positive, bool clockwise, std::string_view tail);
    void text(double x, double y, std::string_view font, bool positive, double size, std::string_view text,
              std::string_view tail);
    void surface_begin(bool positive, std::string_view tail);                     // S P 0
    void outline_begin(double x, double y, bool hole);                            // OB x y I|H
    void outline_line(double x, double y);                                        // OS x y
    void outline_arc(double xe, double ye, double xc, double yc, bool clockwise); // OC
    void outline_end();                                                           // OE
    void surface_end();                                                           // SE

    // A closed rectangle outline, or a circle written as one arc.
    void rect_outline(double x0, double y0, double x1, double y1, bool hole);
    void circle_outline(double cx, double cy, double r, bool hole);

    std::size_t size() const { return out_.size(); }

private:
    void num(double v); // appends " <v>"
    void polarity(bool positive) { out_ += positive ? " P" : " N"; }
    void tail(std::string_view t);

    std::string& out_;
};

struct FeaturesSpec {
    std::size_t target_bytes = 200'000'000; // the file ends with the first record past this size
    std::uint64_t seed = 1;
    bool mm = true;
    std::uint32_t round_symbols = 48;      // r<size> rows
    std::uint32_t other_symbols = 16;      // rect, oval, s, donut rows
    std::vector<std::string> user_symbols; // user-defined symbol rows (pads use them too)
    int holes_per_pour = 200;              // circular holes in each copper pour
    double board_size = 300;               // board edge in file units
    bool attributes = true;                // attribute parts and IDs on the records
    bool drawing = false;                  // a drawing (silkscreen, documentation): lines, arcs, texts
};

struct GeneratedFeatures {
    std::string text;
    std::uint64_t features = 0; // feature records written (L, P, A, T, S)
    std::uint64_t lines = 0, pads = 0, arcs = 0, texts = 0, surfaces = 0, outlines = 0;
};

GeneratedFeatures generate_features(const FeaturesSpec& spec);

} // namespace tarvek::bench
