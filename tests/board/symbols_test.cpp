/*
 * Tests how symbol uses on a layer become geometry pieces: standard symbols come from the feature
 * file's own table, and user-defined symbols are read from a design's symbols folders. A
 * user-defined symbol is read once into the `ConversionContext` cache, whatever the case of its
 * name. Polarity, resizing, line and arc sweeps, the nesting depth limit, cycles and a budget on
 * multiplied uses are each checked. Each test builds a design in memory, converts a layer text
 * with `convert_all`, and inspects the pieces, their strokes and the conversion diagnostics. One
 * context is kept across every conversion within a test, so cache counters such as `reads()` add
 * up over all of them.
 */
#include "board/symbols.h"

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/convert.h"
#include "board/surface.h"
#include "odb/read/design.h"
#include "support/design_builder.h"

namespace tarvek::board {
namespace {

// The findings of reading are discarded; tests that check diagnostics look only at those produced
// by conversion.
odb::FeatureFile parse(const std::string& text) {
    odb::Diagnostics findings;
    return odb::read_features(text, "features", std::nullopt, findings);
}

// A design holding the given user-defined symbols ({folder name, features text}).
odb::OdbDesign design_with(const std::vector<std::pair<std::string, std::string>>& symbols) {
    // Each symbol becomes the file symbols/<name>/features on top of a minimal design, and the
    // design is then opened with default options.
    test::DesignBuilder b = test::minimal_design();
    for (const auto& [name, text] : symbols)
        b.file("symbols/" + name + "/features", text);
    auto design = odb::OdbDesign::open(b.build(), {});
    EXPECT_TRUE(design);
    return std::move(design).value();
}

// Output of one `convert_all` call: the pieces of all features in feature order, plus the
// conversion diagnostics.
struct Resolved {
    std::vector<GeometryPiece> pieces;
    odb::Diagnostics diagnostics;
};

// Converts every feature of `layer_text` as a layer feature (inch or millimetre as the text says).
Resolved convert_all(ConversionContext& context, const std::string& layer_text) {
    // Every feature gets the identity transform, and its negative flag comes from its own
    // polarity. The unit is nanometres per coordinate unit of the layer text, so an inch layer
    // scales its coordinates by 25,400,000.
    const odb::FeatureFile file = parse(layer_text);
    Resolved r;
    for (const auto& f : file.features) {
        convert_feature(context, file, f, Transform::identity(), 0, f.polarity == odb::Polarity::Negative,
                        file_unit_nm(file.units), r.pieces, r.diagnostics);
    }
    return r;
}

// Flattens the pieces into their strokes in order; polygons and other primitives are skipped.
std::vector<Stroke> strokes_of(const std::vector<GeometryPiece>& pieces) {
    std::vector<Stroke> out;
    for (const auto& piece : pieces) {
        for (const auto& p : piece.primitives) {
            if (const auto* s = std::get_if<Stroke>(&p)) out.push_back(*s);
        }
    }
    return out;
}

// Symbols nest1 ... nest<n>, each placing the next at its origin; the last places r100 (a 100 um dot).
std::vector<std::pair<std::string, std::string>> chain_of(int n) {
    // Folder names are lower case, but each table writes the next name as Nest<i+1>, so the chain
    // only resolves through case-insensitive look-up.
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 1; i <= n; ++i) {
        const std::string next = i == n ? "r100" : "Nest" + std::to_string(i + 1);
        out.emplace_back("nest" + std::to_string(i), "UNITS=MM\n$0 " + next + "\nP 0 0 0 P 0 0\n");
    }
    return out;
}

// [SECTION] Table look-up and standard symbols

TEST(ResolveSymbol, FirstEntryOfANumberAndMissingNumbers) {
    // Number 0 has two entries, and the first one (r10) must win. In inch files r10 is 10 mil
    // across, so with 25,400 nm per size unit the half-width is 5 × 25,400 = 127,000. The stroke
    // sits at the transform's offset (100, 200).
    ConversionContext context;
    const odb::FeatureFile file = parse("UNITS=INCH\n$0 r10\n$0 r20\n$1 null3\n");
    std::vector<GeometryPiece> pieces;
    odb::Diagnostics diagnostics;
    resolve_symbol(context, file, 0, Transform{0, 1, 100, 200, false}, 0, true, 25'400, pieces, diagnostics);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces[0].negative);
    EXPECT_EQ(pieces[0].primitives, (std::vector<GeometryPrimitive>{Stroke{127'000, 100, 200, 100, 200}}));

    // A number without entry: nothing, and nothing reported.
    resolve_symbol(context, file, 9, Transform::identity(), 0, false, 25'400, pieces, diagnostics);
    EXPECT_EQ(pieces.size(), 1u);

    // The null symbol still gives its (empty) piece.
    resolve_symbol(context, file, 1, Transform::identity(), 0, false, 25'400, pieces, diagnostics);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_FALSE(pieces[1].negative);
    EXPECT_TRUE(pieces[1].primitives.empty());
    EXPECT_TRUE(diagnostics.empty());
    // Standard and null symbols never enter the user-symbol cache.
    EXPECT_EQ(context.symbols.size(), 0u);
}

TEST(ResolveSymbol, ScaleGoesIntoTheSizes) {
    ConversionContext context;
    const odb::FeatureFile file = parse("UNITS=INCH\n$0 r10\n");
    std::vector<GeometryPiece> pieces;
    odb::Diagnostics diagnostics;
    // A scale of 2 doubles the half-width to 254,000, while the offset (10, 0) stays as given.
    resolve_symbol(context, file, 0, Transform{0, 2, 10, 0, false}, 0, false, 25'400, pieces, diagnostics);
    EXPECT_EQ(strokes_of(pieces), (std::vector<Stroke>{Stroke{254'000, 10, 0, 10, 0}}));
}

// [SECTION] User-defined symbols

TEST(ResolveSymbol, UserSymbolInItsOwnUnitsPlacedByThePad) {
    // r100 in a millimetre file is 100 µm, giving a half-width of 50,000. The first pad lands at 1
    // inch + 1 mm = 26,400,000. The rotated pad turns the symbol's (1 mm, 0) into (0, −1 mm),
    // matching angle 90 taking (1, 0) to (0, −1). milsym's r10 stays 127,000.
    const odb::OdbDesign design = design_with(
        {{"mmsym", "UNITS=MM\n$0 r100\nP 1 0 0 P 0 0\n"}, {"milsym", "UNITS=INCH\n$0 r10\nP 0 0 0 P 0 0\n"}});
    ConversionContext context = ConversionContext::for_design(design);
    // An inch layer; the symbol's coordinates stay millimetres and its sizes micrometres.
    const Resolved r = convert_all(context, "UNITS=INCH\n$0 mmsym\n$1 milsym\nP 1 0 0 P 0 0\n"
                                            "P 1 0 0 P 0 8 90\nP 0 0 1 P 0 0\n");
    EXPECT_TRUE(r.diagnostics.empty());
    EXPECT_EQ(strokes_of(r.pieces), (std::vector<Stroke>{
                                        Stroke{50'000, 26'400'000, 0, 26'400'000, 0},
                                        Stroke{50'000, 25'400'000, -1'000'000, 25'400'000, -1'000'000},
                                        Stroke{127'000, 0, 0, 0, 0},
                                    }));
    // Two reads, each symbol once, although mmsym was used twice.
    EXPECT_EQ(context.symbols.reads(), 2u);
}

// PadA and pada both map to folder pada and draw one dot each. Both uses of ghost draw nothing and
// report nothing.
TEST(ResolveSymbol, NamesDifferingInCaseShareOneRead) {
    const odb::OdbDesign design = design_with({{"pada", "UNITS=MM\n$0 r100\nP 0 0 0 P 0 0\n"}});
    ConversionContext context = ConversionContext::for_design(design);
    const Resolved r = convert_all(context, "UNITS=MM\n$0 PadA\n$1 pada\n$2 ghost\n"
                                            "P 0 0 0 P 0 0\nP 0 0 1 P 0 0\nP 0 0 2 P 0 0\nP 0 0 2 P 0 0\n");
    EXPECT_EQ(strokes_of(r.pieces).size(), 2u);
    EXPECT_TRUE(r.diagnostics.empty());
    // One read of pada and one failed look-up of ghost, remembered as unavailable.
    EXPECT_EQ(context.symbols.reads(), 2u);
    EXPECT_EQ(context.symbols.size(), 2u);
    EXPECT_TRUE(context.symbols.contains("pada"));
    EXPECT_TRUE(context.symbols.contains("ghost"));
    // Only ASCII letters are lowered; the non-ASCII bytes pass through unchanged.
    EXPECT_EQ(symbol_cache_key("PadA_\xC3\x84Z"), "pada_\xC3\x84z");
}

// The symbol holds a negative pad followed by a positive one. A positive use keeps that order of
// polarities, and a negative use flips each piece.
TEST(ResolveSymbol, PolaritiesCombineByExclusiveOr) {
    const odb::OdbDesign design =
        design_with({{"mixed", "UNITS=MM\n$0 r100\nP 0 0 0 N 0 0\nP 1 0 0 P 0 0\n"}});
    ConversionContext context = ConversionContext::for_design(design);
    const Resolved pos = convert_all(context, "UNITS=MM\n$0 mixed\nP 0 0 0 P 0 0\n");
    ASSERT_EQ(pos.pieces.size(), 2u);
    EXPECT_TRUE(pos.pieces[0].negative);
    EXPECT_FALSE(pos.pieces[1].negative);
    const Resolved neg = convert_all(context, "UNITS=MM\n$0 mixed\nP 0 0 0 N 0 0\n");
    ASSERT_EQ(neg.pieces.size(), 2u);
    EXPECT_FALSE(neg.pieces[0].negative);
    EXPECT_TRUE(neg.pieces[1].negative);
}

// The use carries a resize of 2 mil. The s20 solid grows by 1 mil per side, from 254,000 to
// 279,400. The negative r10 shrinks its half-width by 1 mil, from 127,000 to 101,600.
TEST(ResolveSymbol, ResizedUserSymbolGrowsItsSolidAndShrinksItsHole) {
    const odb::OdbDesign design =
        design_with({{"holed", "UNITS=INCH\n$0 s20\n$1 r10\nP 0 0 0 P 0 0\nP 0 0 1 N 0 0\n"}});
    ConversionContext context = ConversionContext::for_design(design);
    const Resolved r = convert_all(context, "UNITS=INCH\n$0 holed\nP 0 0 -1 0 2 P 0 0\n");
    ASSERT_EQ(r.pieces.size(), 2u);
    EXPECT_FALSE(r.pieces[0].negative);
    FeatureGeometry square;
    square.primitives = r.pieces[0].primitives;
    EXPECT_EQ(square.bounds(), (BoundingBox{-279'400, -279'400, 279'400, 279'400}));
    EXPECT_TRUE(r.pieces[1].negative);
    EXPECT_EQ(strokes_of({r.pieces[1]}), (std::vector<Stroke>{Stroke{101'600, 0, 0, 0, 0}}));
}

// The half-width of 127,000 is half of the rectangle's 10 mil side. The 100 mil negative circle,
// which is much wider, is not counted.
TEST(ResolveSymbol, LinesAndArcsMeasureUserSymbolsByTheirPositiveParts) {
    const odb::OdbDesign design =
        design_with({{"bar", "UNITS=INCH\n$0 rect20x10\n$1 r100\nP 0 0 0 P 0 0\nP 0 0 1 N 0 0\n"}});
    ConversionContext context = ConversionContext::for_design(design);
    const odb::FeatureFile file = parse("UNITS=INCH\n$0 bar\n");
    odb::Diagnostics diagnostics;
    EXPECT_EQ(line_half_width(context, file, 0, 0, diagnostics, 25'400), 127'000);

    // A line swept with it keeps only the positive rectangle: start copy, end copy, four edges.
    const Resolved r = convert_all(context, "UNITS=INCH\n$0 bar\nL 0 0 1 0 0 P 0\nA 1 0 0 1 0 0 0 P 0 N\n");
    // The line and the arc together give one positive piece. The test pins down only a polygon at
    // index 5 and a stroke of the positive half-width at index 6.
    ASSERT_EQ(r.pieces.size(), 1u);
    EXPECT_FALSE(r.pieces[0].negative);
    const auto& prims = r.pieces[0].primitives;
    ASSERT_GT(prims.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<Polygon>(prims[5]));
    EXPECT_EQ(std::get<Stroke>(prims[6]).half_width, 127'000);
    EXPECT_TRUE(r.diagnostics.empty());
}

// The dot is 100 µm, giving a half-width of 50,000, and the line runs from 0 to 2 mm.
TEST(ResolveSymbol, LineSweepsTheStrokesOfAUserSymbol) {
    const odb::OdbDesign design = design_with({{"dot", "UNITS=MM\n$0 r100\nP 0 0 0 P 0 0\n"}});
    ConversionContext context = ConversionContext::for_design(design);
    const Resolved r = convert_all(context, "UNITS=MM\n$0 dot\nL 0 0 2 0 0 P 0\n");
    // The dot at the start, the dot at the end, and each end of the (zero-length) stroke swept.
    EXPECT_EQ(strokes_of(r.pieces), (std::vector<Stroke>{
                                        Stroke{50'000, 0, 0, 0, 0},
                                        Stroke{50'000, 2'000'000, 0, 2'000'000, 0},
                                        Stroke{50'000, 0, 0, 2'000'000, 0},
                                        Stroke{50'000, 0, 0, 2'000'000, 0},
                                    }));
    // All four strokes belong to the first piece.
    EXPECT_EQ(r.pieces.at(0).primitives.size(), 4u);
}

// [SECTION] Nesting depth and cycles

TEST(ResolveSymbol, EightLevelsAreDrawnTheNinthIsRefused) {
    {
        // nest1 through nest8 plus r100 is within the limit. The single dot appears at the pad's 2
        // mm offset, and the chain depth is back to 0 afterwards.
        const odb::OdbDesign design = design_with(chain_of(8));
        ConversionContext context = ConversionContext::for_design(design);
        const Resolved r = convert_all(context, "UNITS=MM\n$0 nest1\nP 2 0 0 P 0 0\n");
        EXPECT_TRUE(r.diagnostics.empty());
        EXPECT_EQ(strokes_of(r.pieces), (std::vector<Stroke>{Stroke{50'000, 2'000'000, 0, 2'000'000, 0}}));
        EXPECT_EQ(context.symbols.chain_depth(), 0u);
    }
    {
        // nest8's use of Nest9 would be the ninth level. Both layer pads are refused there, each
        // producing its own warning.
        const odb::OdbDesign design = design_with(chain_of(9));
        ConversionContext context = ConversionContext::for_design(design);
        const Resolved r = convert_all(context, "UNITS=MM\n$0 nest1\nP 2 0 0 P 0 0\nP 3 0 0 P 0 0\n");
        EXPECT_TRUE(strokes_of(r.pieces).empty());
        // One warning per refused use, naming the symbol as its table writes it.
        ASSERT_EQ(r.diagnostics.size(), 2u);
        for (const auto& d : r.diagnostics) {
            EXPECT_EQ(d.id, "board.symbol_depth");
            EXPECT_EQ(d.level, odb::DiagnosticLevel::Warning);
            EXPECT_EQ(d.file, "Nest9");
            EXPECT_EQ(d.message, "Custom shapes are nested too deeply; this one is not drawn");
            EXPECT_FALSE(d.line.has_value());
        }
        // nest9 itself was never read.
        EXPECT_FALSE(context.symbols.contains("nest9"));
        // Only nest1 through nest8 are read.
        EXPECT_EQ(context.symbols.reads(), 8u);
    }
}

// The symbol places r100 once and itself 40 times. Each self-use is refused on its first
// recursion, so only the one dot is drawn and there are 40 warnings. The five-second bound catches
// any expansion that goes deeper.
TEST(ResolveSymbol, SelfReferenceIsRefusedAtOnce) {
    // 40 uses of itself: expanded down to the depth limit this would be 40^8 conversions.
    std::string text = "UNITS=MM\n$0 Loop\n$1 r100\nP 0 0 1 P 0 0\n";
    for (int i = 0; i < 40; ++i)
        text += "P 0 0 0 P 0 0\n";
    const odb::OdbDesign design = design_with({{"loop", text}});
    ConversionContext context = ConversionContext::for_design(design);
    const auto start = std::chrono::steady_clock::now();
    const Resolved r = convert_all(context, "UNITS=MM\n$0 loop\nP 0 0 0 P 0 0\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(strokes_of(r.pieces).size(), 1u);
    ASSERT_EQ(r.diagnostics.size(), 40u);
    EXPECT_EQ(r.diagnostics[0].id, "board.symbol_depth");
    EXPECT_EQ(r.diagnostics[0].file, "Loop");
    EXPECT_EQ(context.symbols.chain_depth(), 0u);
}

// a places b at 0 and at 1 mm. Each b draws its dot and then refuses its use of A, which closes
// the cycle. Only a and b are read.
TEST(ResolveSymbol, IndirectCycleIsRefusedWhereItClosesRepeatsAreNot) {
    const odb::OdbDesign design = design_with({
        {"a", "UNITS=MM\n$0 b\nP 0 0 0 P 0 0\nP 1 0 0 P 0 0\n"},
        {"b", "UNITS=MM\n$0 A\n$1 r100\nP 0 0 1 P 0 0\nP 0 0 0 P 0 0\n"},
    });
    ConversionContext context = ConversionContext::for_design(design);
    const Resolved r = convert_all(context, "UNITS=MM\n$0 a\nP 0 0 0 P 0 0\n");
    // a draws b twice (a repeat is no cycle); each b's use of a is refused.
    EXPECT_EQ(strokes_of(r.pieces),
              (std::vector<Stroke>{Stroke{50'000, 0, 0, 0, 0}, Stroke{50'000, 1'000'000, 0, 1'000'000, 0}}));
    ASSERT_EQ(r.diagnostics.size(), 2u);
    EXPECT_EQ(r.diagnostics[0].file, "A");
    EXPECT_EQ(context.symbols.reads(), 2u);
}

// Symbols fan1 ... fan<levels>, each placing the next `uses` times; the last places r100 `uses` times.
std::vector<std::pair<std::string, std::string>> fan_of(int levels, int uses) {
    // Level i places the next level at x = 0, 1, ..., uses − 1 mm, so the total number of dots is
    // uses^levels.
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 1; i <= levels; ++i) {
        std::string text =
            "UNITS=MM\n$0 " + (i == levels ? std::string("r100") : "fan" + std::to_string(i + 1)) + "\n";
        for (int u = 0; u < uses; ++u)
            text += "P " + std::to_string(u) + " 0 0 P 0 0\n";
        out.emplace_back("fan" + std::to_string(i), text);
    }
    return out;
}

// Five levels of 10 uses give 10^5 = 100,000 dots, all drawn without warnings. Eight levels give
// 10^8 dots: the single Fan1 use is refused as a whole with one warning, named as the layer's
// table writes it, while the following r100 pad is still drawn.
TEST(ResolveSymbol, UsesMultiplyingPastTheBudgetAreRefusedAsAWhole) {
    {
        // 10^5 dots: drawn completely.
        const odb::OdbDesign design = design_with(fan_of(5, 10));
        ConversionContext context = ConversionContext::for_design(design);
        const Resolved r = convert_all(context, "UNITS=MM\n$0 fan1\nP 0 0 0 P 0 0\n");
        EXPECT_TRUE(r.diagnostics.empty());
        EXPECT_EQ(strokes_of(r.pieces).size(), 100'000u);
    }
    {
        // 10^8 dots: one warning for the use, nothing drawn, and quickly.
        const odb::OdbDesign design = design_with(fan_of(8, 10));
        ConversionContext context = ConversionContext::for_design(design);
        // Timed in CPU seconds: a busy machine stretches the wall clock, not the work.
        const std::clock_t start = std::clock();
        const Resolved r = convert_all(context, "UNITS=MM\n$0 Fan1\n$1 r100\nP 0 0 0 P 0 0\nP 0 0 1 P 0 0\n");
        EXPECT_LT(double(std::clock() - start) / CLOCKS_PER_SEC, 20.0);
        ASSERT_EQ(r.diagnostics.size(), 1u);
        EXPECT_EQ(r.diagnostics[0].id, "board.symbol_depth");
        EXPECT_EQ(r.diagnostics[0].file, "Fan1");
        // The next pad of the layer is drawn as usual.
        EXPECT_EQ(strokes_of(r.pieces), (std::vector<Stroke>{Stroke{50'000, 0, 0, 0, 0}}));
        EXPECT_EQ(context.symbols.chain_depth(), 0u);
    }
}

} // namespace
} // namespace tarvek::board
