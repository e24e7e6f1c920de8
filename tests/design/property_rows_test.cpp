// Feature property rows: the values of records as written (mm and inch files), the record text of
// lines and surfaces, attribute values, and list_feature_properties on loaded designs: the plane
// fill, features beyond the file, the per-layer cache that reads each features file once.

#include "design/property_rows.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "board/dynamic/load_time.h"
#include "design/design.h"
#include "odb/read/design.h"
#include "odb/read/features.h"
#include "support/design_builder.h"

namespace tarvek::design {
namespace {

using Rows = std::vector<TextRow>;

// Parses with inch as the default units, which the case without a UNITS line relies on; the
// diagnostics are dropped.
odb::FeatureFile parse(const std::string& text) {
    odb::Diagnostics findings;
    return odb::read_features(text, "features", odb::FileUnits::Inch, findings);
}

// The value rows of the only (last) record of a features file.
Rows rows_of_last(const std::string& text) {
    const odb::FeatureFile f = parse(text);
    // Reports the input text and returns no rows instead of indexing an empty list, so a bad case
    // fails readably rather than crashing.
    if (f.features.empty() || !f.features.back().readable()) {
        ADD_FAILURE() << "no readable record in: " << text;
        return {};
    }
    return feature_value_rows(f, f.features.back());
}

// Each case is a whole features file whose last record is rendered. The expected rows fix the
// label order per kind: symbol or text, then points, rotation, resize, polarity, and ID last.
TEST(PropertyRows, ValuesAsWrittenByKind) {
    struct Case {
        const char* what;
        std::string text;
        Rows rows;
    };
    // A symbol number with no $ entry shows as "#7". Orientation 5 with no angle reads as 90°
    // mirrored. When a number has two $ entries, the first wins. Dynamic fields such as $$DATE
    // stay unexpanded. A surface is summarised by counting its island and hole contours.
    const std::vector<Case> cases = {
        {"pad in mm",
         "UNITS=MM\n$0 r100\nP 12.7 3 0 P 0 0\n",
         {{"Symbol", "r100"}, {"Position", "12.7, 3 mm"}, {"Rotation", "0\u00B0"}, {"Polarity", "positive"}}},
        {"pad in inch",
         "UNITS=INCH\n$0 r10\nP 0.5 0.25 0 P 0 0\n",
         {{"Symbol", "r10"},
          {"Position", "0.5, 0.25 in"},
          {"Rotation", "0\u00B0"},
          {"Polarity", "positive"}}},
        {"file without units takes the default",
         "$0 r10\nP 1 2 0 P 0 0\n",
         {{"Symbol", "r10"}, {"Position", "1, 2 in"}, {"Rotation", "0\u00B0"}, {"Polarity", "positive"}}},
        {"missing symbol, mirrored at 90",
         "UNITS=MM\n$0 r100\nP 1 1 7 P 0 9 90\n",
         {{"Symbol", "#7"},
          {"Position", "1, 1 mm"},
          {"Rotation", "90\u00B0, mirrored"},
          {"Polarity", "positive"}}},
        {"legacy orientation 5 is 90 mirrored",
         "UNITS=MM\n$0 r100\nP 1 1 0 P 0 5\n",
         {{"Symbol", "r100"},
          {"Position", "1, 1 mm"},
          {"Rotation", "90\u00B0, mirrored"},
          {"Polarity", "positive"}}},
        {"resized pad with an ID",
         "UNITS=MM\n$5 s100\nP 1 2 -1 5 1.5 N 0 8 12.5;ID=42\n",
         {{"Symbol", "s100"},
          {"Position", "1, 2 mm"},
          {"Rotation", "12.5\u00B0"},
          {"Resize", "1.5"},
          {"Polarity", "negative"},
          {"ID", "42"}}},
        {"first symbol entry of a number",
         "UNITS=MM\n$3 r1\n$3 r2\nP 0 0 3 P 0 0\n",
         {{"Symbol", "r1"}, {"Position", "0, 0 mm"}, {"Rotation", "0\u00B0"}, {"Polarity", "positive"}}},
        {"line",
         "UNITS=MM\n$0 r100\nL 0 0.25 10 -3.5 0 N 0\n",
         {{"Symbol", "r100"}, {"Start", "0, 0.25 mm"}, {"End", "10, -3.5 mm"}, {"Polarity", "negative"}}},
        {"arc clockwise",
         "UNITS=INCH\n$0 r5\nA 0 0 1 1 0.5 0.5 0 P 0 Y\n",
         {{"Symbol", "r5"},
          {"Start", "0, 0 in"},
          {"End", "1, 1 in"},
          {"Centre", "0.5, 0.5 in"},
          {"Direction", "clockwise"},
          {"Polarity", "positive"}}},
        {"arc counter-clockwise",
         "UNITS=INCH\n$0 r5\nA 0 0 1 1 0.5 0.5 0 P 0 N\n",
         {{"Symbol", "r5"},
          {"Start", "0, 0 in"},
          {"End", "1, 1 in"},
          {"Centre", "0.5, 0.5 in"},
          {"Direction", "counter-clockwise"},
          {"Polarity", "positive"}}},
        {"text with a dynamic field, unexpanded",
         "UNITS=MM\nT 5 6 standard P 8 30 2 2.5 1 '$$DATE-DDMMYYYY' 0\n",
         {{"Text", "$$DATE-DDMMYYYY"},
          {"Position", "5, 6 mm"},
          {"Size", "2 \u00D7 2.5 mm"},
          {"Font", "standard"},
          {"Rotation", "30\u00B0"},
          {"Polarity", "positive"}}},
        {"barcode",
         "UNITS=INCH\nB 1 2 UPC39 standard P 0 E 0.2 0.3 Y n y Y B '$$JOB'\n",
         {{"Barcode", "UPC39"}, {"Text", "$$JOB"}, {"Position", "1, 2 in"}, {"Polarity", "positive"}}},
        {"surface of two islands and one hole",
         "UNITS=MM\nS P 0;ID=9\nOB 0 0 I\nOS 4 0\nOS 4 4\nOS 0 0\nOE\nOB 1 1 H\nOS 2 1\nOS 2 2\nOS 1 1\nOE\n"
         "OB 10 0 I\nOS 12 0\nOS 12 2\nOS 10 0\nOE\nSE\n",
         {{"Contours", "2 islands, 1 hole"}, {"Polarity", "positive"}, {"ID", "9"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comparing the whole row vector checks labels, values and order together.
        EXPECT_EQ(rows_of_last(c.text), c.rows);
    }
}

TEST(PropertyRows, RecordTextOfALine) {
    // The text has CRLF endings, trailing blanks with a tab, and no final newline. Lines count
    // from 1.
    const std::string text = "UNITS=MM\r\n$0 r1\r\nP 1 2 0 P 0 0;0=1   \t\r\nP 3 4 0 P 0 0";
    // The trailing blanks, the tab and the CR are all stripped, but the attribute part after ';'
    // stays.
    EXPECT_EQ(record_text_at(text, 3, false), "P 1 2 0 P 0 0;0=1");
    EXPECT_EQ(record_text_at(text, 4, false), "P 3 4 0 P 0 0");
    EXPECT_EQ(record_text_at(text, 0, false), "UNITS=MM");
    EXPECT_EQ(record_text_at(text, 1, false), "UNITS=MM");
    // A line past the end of the text gives an empty string rather than failing.
    EXPECT_EQ(record_text_at(text, 9, false), "");
}

TEST(PropertyRows, RecordTextOfASurfaceRunsToItsEnd) {
    const std::string text = "UNITS=MM\nS P 0\nOB 0 0 I\nOS 1 0 \nOS 0 0\nOE\n  SE  \nP 0 0 0 P 0 0\n";
    // With the surface flag, the text runs from the S line through SE, trimming only trailing
    // blanks of each line. The leading blanks of "  SE" stay, and the pad after SE is not
    // included.
    EXPECT_EQ(record_text_at(text, 2, true), "S P 0\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\n  SE");
    // Not a surface: one line only.
    EXPECT_EQ(record_text_at(text, 2, false), "S P 0");
    // A surface cut off by the end of the file ends there.
    EXPECT_EQ(record_text_at("S P 0\nOB 0 0 I\nOS 1 0", 1, true), "S P 0\nOB 0 0 I\nOS 1 0");
}

TEST(PropertyRows, RecordTextOfALongSurfaceStopsAt400Lines) {
    // S, OB, 497 segments, OE, SE: 500 lines before SE.
    std::string text = "UNITS=MM\nS P 0\nOB 0 0 I\n";
    for (int i = 0; i < 497; ++i)
        text += "OS " + std::to_string(i) + " 1\n";
    text += "OE\nSE\n";
    const std::string got = record_text_at(text, 2, true);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on '\n'; the final push keeps the piece after the last newline, here the ellipsis
    // mark.
    for (std::size_t nl; (nl = got.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(got.substr(start, nl - start));
    lines.push_back(got.substr(start));
    // 400 record lines plus the mark make 401 pieces.
    ASSERT_EQ(lines.size(), 401u);
    EXPECT_EQ(lines[0], "S P 0");
    // Index 399 is the 400th line: S and OB take indices 0 and 1, so segment 397 lands at 399.
    EXPECT_EQ(lines[399], "OS 397 1");
    EXPECT_EQ(lines[400], "\u2026");

    // Exactly 400 lines up to and including SE: no mark.
    std::string fits = "S P 0\nOB 0 0 I\n";
    // S, OB, 396 segments, OE and SE make exactly 400 lines, so the record fits the limit.
    for (int i = 0; i < 396; ++i)
        fits += "OS " + std::to_string(i) + " 1\n";
    fits += "OE\nSE\nP 0 0 0 P 0 0\n";
    const std::string whole = record_text_at(fits, 1, true);
    // The pad record after SE is not pulled in, and no ellipsis is added.
    EXPECT_TRUE(whole.ends_with("\nOE\nSE")) << whole.substr(whole.size() - 20);
}

TEST(PropertyRows, AttributeValues) {
    // .smd boolean, .pad_usage option, .string text, .area_name text, .out_scale float, .nomenclature
    // boolean, .net_point integer-free, an undefined @ number (rejected).
    const std::string text = "UNITS=MM\n$0 r100\n@0 .smd\n@1 .pad_usage\n@2 .string\n@3 .my_own\n"
                             "&0 hello world\n"
                             "P 0 0 0 P 0 0;0,1=1,2=0,3=abc,9=1\nP 1 1 0 P 0 0;1=57\n";
    // The first record sets attributes 0, 1, 2, 3 and 9; the second sets only attribute 1.
    const odb::FeatureFile f = parse(text);
    ASSERT_EQ(f.features.size(), 2u);
    // No definitions are passed in, yet .smd, .pad_usage and .string still get typed values below,
    // while .my_own keeps its value as written.
    const odb::AttrDefinitions none;
    const Rows first = feature_attribute_rows(none, f, 0, "features", f.features[0].line);
    // "0" alone gives true, "1=1" names the via option, "2=0" picks &0's text, and "9=1" has no @9
    // definition so it yields no row. Row order follows the record.
    const Rows want = {
        {".smd", "true"}, {".pad_usage", "via"}, {".string", "hello world"}, {".my_own", "abc"}};
    EXPECT_EQ(first, want);
    // An option index that names no option.
    EXPECT_EQ(feature_attribute_rows(none, f, 1, "features", f.features[1].line),
              (Rows{{".pad_usage", "option 57"}}));
}

// ---- list_feature_properties on loaded designs --------------------------------------------------------

Design load_ok(const test::DesignBuilder& b) {
    // The progress callback ignores progress.
    auto loaded = Design::load(board::LoadTime{}, test::open_ok(b), "t", [](float) {});
    if (!loaded.ok()) {
        ADD_FAILURE() << loaded.error();
        // Returns an empty design after recording the failure, so the calling test still runs to
        // its own assertions.
        return Design{};
    }
    return std::move(loaded).value();
}

// The first shape of feature `feature` on layer `layer`.
std::optional<FeatureHit> hit_on(const Design& d, std::uint64_t layer, std::uint32_t feature) {
    // Scans the layer's shapes in order and returns the first match, since one feature can produce
    // several shapes. The hit's coordinates are left at zero.
    const auto& shapes = d.board.layers[layer].shapes;
    for (std::uint64_t i = 0; i < shapes.size(); ++i)
        if (shapes[i].feature == feature) return FeatureHit{0, 0, layer, i};
    return std::nullopt;
}

TEST(PropertyRowsDesign, PadOfALoadedDesign) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features",
           "UNITS=MM\n$0 r100\n@0 .smd\nP 12.7 3 0 P 0 0;0;ID=5\nL 0 0 1 0 0 N 0\n");
    Design d = load_ok(b);
    const auto hit = hit_on(d, 0, 0);
    ASSERT_TRUE(hit.has_value());
    const auto p = list_feature_properties(d, *hit);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->layer, "TOP");
    EXPECT_EQ(p->kind, "Pad");
    EXPECT_EQ(p->feature, 0u);
    EXPECT_FALSE(p->negative);
    EXPECT_EQ(p->hit, *hit);
    // The reported bounds are those of the hit shape itself.
    EXPECT_EQ(p->bounds, d.board.layers[0].shapes[hit->shape].bounds());
    EXPECT_EQ(p->path, "steps/pcb/layers/top/features");
    // The line number counts from 1 in the features file.
    EXPECT_EQ(p->line, 4u);
    EXPECT_EQ(p->record_text, "P 12.7 3 0 P 0 0;0;ID=5");
    EXPECT_EQ(p->rows, (Rows{{"Symbol", "r100"},
                             {"Position", "12.7, 3 mm"},
                             {"Rotation", "0\u00B0"},
                             {"Polarity", "positive"},
                             {"ID", "5"}}));
    EXPECT_EQ(p->attributes, (Rows{{".smd", "true"}}));

    const auto line = hit_on(d, 0, 1);
    ASSERT_TRUE(line.has_value());
    const auto l = list_feature_properties(d, *line);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->kind, "Line");
    // The line's record is negative, so both the shape flag and the polarity row say so.
    EXPECT_TRUE(l->negative);
    EXPECT_EQ(l->rows.back(), (TextRow{"Polarity", "negative"}));
    // Both lookups on layer 0 share one cache entry, so the file was read once.
    EXPECT_EQ(d.property_cache.size(), 1u);
}

TEST(PropertyRowsDesign, ConcurrentFirstRequestsShareOneCachedRead) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\nP 2 2 0 P 0 0\n");
    Design loaded = load_ok(b);
    // Taking a const reference makes every thread use the read-only interface, while the cache
    // still fills on first use.
    const Design& d = loaded; // the viewer's threads hold the design read-only
    std::vector<std::optional<FeatureProperties>> got(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] { got[t] = list_feature_properties(d, *hit_on(d, 0, t % 2)); });
    for (auto& t : threads)
        t.join();
    for (std::size_t t = 0; t < got.size(); ++t) {
        ASSERT_TRUE(got[t].has_value());
        EXPECT_EQ(got[t]->feature, t % 2);
        // Threads asking for the same feature agree on the rows.
        EXPECT_EQ(got[t]->rows, got[t % 2]->rows);
    }
    // Concurrent first requests still produce a single cache entry for layer 0.
    EXPECT_EQ(d.property_cache.size(), 1u);
    // The design moves with its cache.
    const PropertyCacheEntry* before = d.property_cache.find(0);
    Design moved = std::move(loaded);
    // The entry keeps its address across the move, so a pointer taken before the move stays valid.
    EXPECT_EQ(moved.property_cache.find(0), before);
}

TEST(PropertyRowsDesign, OutOfRangeHitsGiveNothing) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n");
    Design d = load_ok(b);
    // Layer 2 does not exist in the minimal design.
    EXPECT_FALSE(list_feature_properties(d, FeatureHit{0, 0, 2, 0}).has_value());
    // Shape index 1 is past the layer's single pad.
    EXPECT_FALSE(list_feature_properties(d, FeatureHit{0, 0, 0, 1}).has_value());
    EXPECT_FALSE(list_feature_properties(d, FeatureHit{0, 0, 1, 0}).has_value()); // bottom has no shapes
    // Rejected hits never read a file or fill the cache.
    EXPECT_TRUE(d.property_cache.empty());
}

TEST(PropertyRowsDesign, PlaneFillHasNoFeatureAndNoRows) {
    test::DesignBuilder b = test::minimal_design();
    b.file("matrix/matrix",
           test::matrix_text({"PCB"}, {{"TOP"}, {"GND", "POWER_GROUND", "BOARD", "NEGATIVE"}}));
    b.file("steps/pcb/profile", "UNITS=MM\nS P 0\nOB 0 0 I\nOS 10 0\nOS 10 10\nOS 0 10\nOS 0 0\nOE\nSE\n");
    // The profile is a 10 by 10 square, and the pad sits in its middle.
    b.file("steps/pcb/layers/gnd/features", "UNITS=MM\n$0 r1000\nP 5 5 0 P 0 0\n");
    Design d = load_ok(b);
    const auto& shapes = d.board.layers[1].shapes;
    ASSERT_FALSE(shapes.empty());
    ASSERT_EQ(shapes[0].kind, board::FeatureKind::PlaneFill);
    // The hit names the plane fill, shape 0 of layer 1.
    const auto p = list_feature_properties(d, FeatureHit{5'000'000, 5'000'000, 1, 0});
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->kind, "Plane");
    EXPECT_FALSE(p->feature.has_value());
    EXPECT_TRUE(p->rows.empty());
    EXPECT_FALSE(p->path.has_value());
    EXPECT_FALSE(p->record_text.has_value());
    // With no feature number there is nothing to read, so the cache stays empty.
    EXPECT_TRUE(d.property_cache.empty()); // no feature, no read

    // The pad on the negative layer: its record says positive; the shape is inverted.
    const auto pad = hit_on(d, 1, 0);
    ASSERT_TRUE(pad.has_value());
    const auto q = list_feature_properties(d, *pad);
    ASSERT_TRUE(q.has_value());
    EXPECT_TRUE(q->negative);
    // The polarity row reports the record as written, while the negative flag follows the layer.
    EXPECT_EQ(q->rows.back(), (TextRow{"Polarity", "positive"}));
}

TEST(PropertyRowsDesign, CacheReadsEachLayerOnceEvenWhenReadingFails) {
    // The bottom layer's features file is missing from the design as loaded.
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\nP 2 2 0 P 0 0\n");
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n");
    Design d = load_ok(b);
    const auto top = hit_on(d, 0, 1);
    const auto bottom = hit_on(d, 1, 0);
    ASSERT_TRUE(top && bottom);
    // Swaps the design's files after loading, so the board still holds bottom shapes but their
    // features file can no longer be found.
    test::DesignBuilder without_bottom = b;
    without_bottom.remove("steps/pcb/layers/bottom/features");
    d.design = test::open_ok(without_bottom);

    // rows[1] is the Position row; the top layer re-reads fine.
    EXPECT_EQ(list_feature_properties(d, *top)->rows[1], (TextRow{"Position", "2, 2 mm"}));
    const auto failed = list_feature_properties(d, *bottom);
    // A failed read still gives a properties answer, just with no rows and no path.
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->rows.empty());
    EXPECT_FALSE(failed->path.has_value());
    // The failure is cached alongside the success, one entry per layer.
    EXPECT_EQ(d.property_cache.size(), 2u);

    // Now the files change: the cache answers, so neither layer is read again.
    test::DesignBuilder changed = b;
    changed.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 7 7 0 P 0 0\nP 8 8 0 P 0 0\n");
    d.design = test::open_ok(changed);
    // The old positions come back, which shows the changed top file was not read.
    EXPECT_EQ(list_feature_properties(d, *top)->rows[1], (TextRow{"Position", "2, 2 mm"}));
    EXPECT_TRUE(list_feature_properties(d, *bottom)->rows.empty());
    EXPECT_EQ(d.property_cache.size(), 2u);
}

TEST(PropertyRowsDesign, FeatureBeyondTheReadFileGivesNoRows) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\nP 2 2 0 P 0 0\n");
    Design d = load_ok(b);
    const auto second = hit_on(d, 0, 1);
    ASSERT_TRUE(second.has_value());
    // The cached re-read holds only the first record.
    odb::Diagnostics findings;
    // A hand-built entry holding only the first record, inserted for layer 0 before any request,
    // so the lookup uses it instead of reading the file.
    PropertyCacheEntry shorter;
    shorter.text = "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n";
    shorter.file = odb::read_features(shorter.text, "x", odb::FileUnits::Mm, findings);
    shorter.path = "x";
    d.property_cache.insert(0, std::move(shorter));
    const auto p = list_feature_properties(d, *second);
    ASSERT_TRUE(p.has_value());
    // The feature number still comes from the shape, even though its record is absent from the
    // cached file.
    EXPECT_EQ(p->feature, 1u);
    EXPECT_TRUE(p->rows.empty());
    EXPECT_FALSE(p->path.has_value());
    // With no record, both path and record text are absent as well.
    EXPECT_FALSE(p->record_text.has_value());
}

TEST(PropertyRowsDesign, EmptyOrMissingFeaturesFileIsCachedAsFailed) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r100\nP 1 1 0 P 0 0\n");
    Design d = load_ok(b);
    const auto hit = hit_on(d, 0, 0);
    ASSERT_TRUE(hit.has_value());
    // The design's files change under the loaded board: the features file is now empty.
    test::DesignBuilder emptied = test::minimal_design();
    emptied.file("steps/pcb/layers/top/features", "");
    // The loaded board still has the pad, but its file now has no content.
    d.design = test::open_ok(emptied);
    const auto p = list_feature_properties(d, *hit);
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->rows.empty());
    ASSERT_NE(d.property_cache.find(0), nullptr);
    // The entry exists but holds no parsed file, so later requests for this layer do not try to
    // read it again.
    EXPECT_FALSE(d.property_cache.find(0)->file.has_value());
}

TEST(PropertyRowsDesign, PathIsTheContainersOwnName) {
    test::DesignBuilder b = test::minimal_design();
    // The container gets a root name of its own, so the reported path carries that prefix before
    // the layer's file path.
    b.root("job");
    b.file("steps/pcb/layers/top/features", "UNITS=INCH\n$0 r10\nP 0.5 0.25 0 P 0 0\n");
    Design d = load_ok(b);
    const auto hit = hit_on(d, 0, 0);
    ASSERT_TRUE(hit.has_value());
    const auto p = list_feature_properties(d, *hit);
    ASSERT_TRUE(p && p->path);
    EXPECT_TRUE(p->path->ends_with("steps/pcb/layers/top/features")) << *p->path;
    // The inch file's units carry through to the row values.
    EXPECT_EQ(p->rows[1], (TextRow{"Position", "0.5, 0.25 in"}));
}

// Top, inner and bottom copper between a top and a bottom component layer; no EDA data, so pins come
// from the toeprints alone. Components sort as B1, B2, U1.
test::DesignBuilder pin_design() {
    test::DesignBuilder b = test::minimal_design();
    // The component layers sit outside the three copper layers, so copper indices are 1 to 3.
    b.matrix({"PCB"},
             {{"COMP_+_TOP", "COMPONENT"}, {"TOP"}, {"INNER"}, {"BOTTOM"}, {"COMP_+_BOT", "COMPONENT"}});
    // top: 0 a pad under U1.1 (and B2.7, a bottom pin); 1 a negative pad under U1.2; 2 a line under
    // U1.3; 3 a 30 mm surface under U1.4; 4 a 20 mm surface under U1.5; 5 a round pad whose box, but
    // not its circle, holds U1.6.
    b.file("steps/pcb/layers/top/features",
           "UNITS=MM\n$0 r1000\n"
           "P 10 20 0 P 0 0\nP 40 40 0 N 0 0\nL 50 50 52 50 0 P 0\n"
           "S P 0\nOB 100 100 I\nOS 130 100\nOS 130 130\nOS 100 130\nOE\nSE\n"
           "S P 0\nOB 200 200 I\nOS 220 200\nOS 220 220\nOS 200 220\nOE\nSE\n"
           "P 70 70 0 P 0 0\n");
    // The inner pad sits exactly under U1.1, yet inner layers never get a pin.
    b.file("steps/pcb/layers/inner/features", "UNITS=MM\n$0 r1000\nP 10 20 0 P 0 0\n");
    // Bottom pads at (4, 5) and (10, 20) sit under B1.1 and B2.7.
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r500\nP 4 5 0 P 0 0\nP 10 20 0 P 0 0\n");
    b.file("steps/pcb/layers/comp_+_top/components",
           "UNITS=MM\nCMP 0 10 20 0 N U1 PART1\n"
           "TOP 0 10 20 0 N 0 0 1\nTOP 1 40 40 0 N 0 0 2\nTOP 2 51 50 0 N 0 0 3\n"
           "TOP 3 115 115 0 N 0 0 4\nTOP 4 210 210 0 N 0 0 5\nTOP 5 70.45 70.45 0 N 0 0 6\n");
    // B2 is mirrored and its pin 7 sits at (10, 20), the same point as top pad 0. Only bottom
    // copper may claim it.
    b.file("steps/pcb/layers/comp_+_bot/components", "UNITS=MM\nCMP 0 5 5 0 N B1 PARTB\nTOP 0 4 5 0 N 0 0 1\n"
                                                     "CMP 0 10 20 0 M B2 PARTB\nTOP 0 10 20 0 N 0 0 7\n");
    return b;
}

TEST(PropertyRowsDesign, ComponentPinOnOuterCopperPads) {
    Design d = load_ok(pin_design());
    // The third field of a pin ref is the component's sorted index: B1 0, B2 1, U1 2.
    ASSERT_EQ(d.components.size(), 3u);
    ASSERT_EQ(d.components[2].designator, "U1");
    // Layer 0 is COMP_+_TOP, so copper starts at index 1.
    const std::uint64_t top = 1, inner = 2, bottom = 3;
    ASSERT_EQ(d.board.layers[top].name, "TOP");

    struct Case {
        const char* what;
        std::uint64_t layer;
        std::uint32_t feature;
        std::optional<ComponentPinRef> pin;
    };
    // Negative pads and lines never name a pin. A surface does only when it is at most 20 in size,
    // and a round pad only when the pin lies within its circle, not just its box.
    const std::vector<Case> cases = {
        {"top pad under U1.1, not the bottom B2.7", top, 0, ComponentPinRef{"U1", "1", 2}},
        {"negative pad", top, 1, std::nullopt},
        {"line", top, 2, std::nullopt},
        {"surface over 20 mm", top, 3, std::nullopt},
        {"surface of exactly 20 mm", top, 4, ComponentPinRef{"U1", "5", 2}},
        {"pin in the box but off the round pad", top, 5, std::nullopt},
        {"inner layer never", inner, 0, std::nullopt},
        {"bottom pad under B1.1", bottom, 0, ComponentPinRef{"B1", "1", 0}},
        {"bottom pad under B2.7", bottom, 1, ComponentPinRef{"B2", "7", 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto hit = hit_on(d, c.layer, c.feature);
        ASSERT_TRUE(hit.has_value());
        const auto p = list_feature_properties(d, *hit);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->component_pin, c.pin);
    }
}

TEST(PropertyRowsDesign, SingleCopperLayerCarriesPinsOfBothSides) {
    test::DesignBuilder b = pin_design();
    // BOTTOM is the only copper layer, so it serves as both top and bottom copper.
    b.matrix({"PCB"}, {{"COMP_+_TOP", "COMPONENT"}, {"BOTTOM"}, {"COMP_+_BOT", "COMPONENT"}});
    // Pad 0 lies under B1.1 and pad 1 under the new U1.1 at (70, 70).
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r500\nP 4 5 0 P 0 0\nP 70 70 0 P 0 0\n");
    b.file("steps/pcb/layers/comp_+_top/components",
           "UNITS=MM\nCMP 0 70 70 0 N U1 P\nTOP 0 70 70 0 N 0 0 1\n");
    Design d = load_ok(b);
    ASSERT_TRUE(d.top_copper && d.bottom_copper);
    ASSERT_EQ(d.top_copper->layer, d.bottom_copper->layer);
    const auto b1_pad = hit_on(d, 1, 0), u1_pad = hit_on(d, 1, 1);
    ASSERT_TRUE(b1_pad && u1_pad);
    const auto b1 = list_feature_properties(d, *b1_pad);
    const auto u1 = list_feature_properties(d, *u1_pad);
    ASSERT_TRUE(b1 && u1);
    EXPECT_EQ(b1->component_pin, (ComponentPinRef{"B1", "1", 0}));
    // The same layer answers with a top-side pin for one pad and a bottom-side pin for the other.
    EXPECT_EQ(u1->component_pin, (ComponentPinRef{"U1", "1", 2}));
}

TEST(PropertyRowsDesign, NetOfTheShape) {
    test::DesignBuilder b = test::minimal_design();
    b.file("steps/pcb/layers/top/features", "UNITS=MM\n$0 r1000\nP 1 1 0 P 0 0\nL 0 0 5 0 0 P 0\n");
    b.file("steps/pcb/layers/bottom/features", "UNITS=MM\n$0 r1000\nP 2 2 0 P 0 0\n");
    // Each FID gives a LYR index, here 0 for TOP and 1 for BOTTOM, and a feature number. The top
    // line has no FID, so it has no net.
    b.file("steps/pcb/eda/data", "UNITS=MM\nLYR TOP BOTTOM\n"
                                 "NET GND\nSNT TRC\nFID C 0 0\n"
                                 "NET VCC\nSNT TRC\nFID C 1 0\n");
    Design d = load_ok(b);
    struct Case {
        std::uint64_t layer;
        std::uint32_t feature;
        std::optional<NetRef> net;
    };
    const std::vector<Case> cases = {
        {0, 0, NetRef{0, "GND"}},
        {0, 1, std::nullopt},
        {1, 0, NetRef{1, "VCC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layer) + "/" + std::to_string(c.feature));
        const auto hit = hit_on(d, c.layer, c.feature);
        ASSERT_TRUE(hit.has_value());
        const auto p = list_feature_properties(d, *hit);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->net, c.net);
    }
}

} // namespace
} // namespace tarvek::design
