// Features files: feature records, tables, surfaces, end-of-file checks and feature numbering.

#include "odb/read/features.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/text.h"
#include "odb/text/findings.h"
#include "read_test_support.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

// Numbers go through number_text, so each case table can state coordinates in the reader's own
// text form; the scientific-notation case still expects plain 1.
std::string num(double v) {
    return number_text(v);
}

// An orientation becomes "a" plus the angle, then " m" if mirrored, then " 8/9" unless it came
// from a legacy code. For example, code 9 with angle 45 gives "a45 m 8/9", and legacy code 6 gives
// "a180 m".
std::string orient(const Orientation& o) {
    return fmt::format("a{}{}{}", num(o.angle), o.mirror ? " m" : "", o.legacy ? "" : " 8/9");
}

// Any polarity other than Positive prints as N.
std::string pol(Polarity p) {
    return p == Polarity::Positive ? "P" : "N";
}

// One feature as a line of text, so that a case table can state what a record became.
std::string describe_feature(const FeatureFile& ff, const Feature& f) {
    // Line and pad geometry is read from the feature itself, but arcs, texts, barcodes and
    // surfaces are fetched through the FeatureFile, so the file has to be passed in too. Kinds not
    // listed, such as Unreadable, fall to the default branch.
    switch (f.kind) {
    case FeatureKind::Line: {
        // The line's symbol and dcode follow its four coordinates, which matches the order of the
        // L record.
        const LineGeom g = f.as_line();
        return fmt::format("L {} {} {} {} s{} {} d{}", num(g.start_x), num(g.start_y), num(g.end_x),
                           num(g.end_y), g.symbol, pol(f.polarity), f.dcode);
    }
    case FeatureKind::Pad: {
        const PadGeom g = f.as_pad();
        // " r" and the resize value are added only when the pad used the resize form. For example,
        // "-1 5 1.5" gives r1.5.
        return fmt::format("P {} {} s{} {} d{} {}{}", num(g.x), num(g.y), g.symbol, pol(f.polarity), f.dcode,
                           orient(g.orientation), g.resize ? " r" + num(*g.resize) : "");
    }
    case FeatureKind::Arc: {
        const ArcGeom g = ff.arc(f);
        // The direction flag prints as cw or ccw. In the cases, "y" reads as cw and "N" as ccw.
        return fmt::format("A {} {} {} {} {} {} s{} {} d{} {}", num(g.start_x), num(g.start_y), num(g.end_x),
                           num(g.end_y), num(g.centre_x), num(g.centre_y), g.symbol, pol(f.polarity), f.dcode,
                           g.clockwise ? "cw" : "ccw");
    }
    case FeatureKind::Text: {
        // Font and text are handles that only the file's str can turn back into strings.
        const TextData& t = ff.text(f);
        return fmt::format("T {} {} font={} {} {} {} {} [{}] v{} {}", num(t.x), num(t.y), ff.str(t.font),
                           orient(t.orientation), num(t.x_size), num(t.y_size), num(t.width_factor),
                           ff.str(t.text), t.version, pol(f.polarity));
    }
    case FeatureKind::Barcode: {
        const BarcodeData& b = ff.barcode(f);
        // The four barcode flags print as one run of 0/1 digits. For example, "Y n y Y" becomes
        // 1011, and the short form without flags becomes 0000. An absent et prints as "-".
        return fmt::format("B {} {} {} font={} {} et={} {} {} {}{}{}{} pos={} [{}] {}", num(b.x), num(b.y),
                           ff.str(b.name), ff.str(b.font), orient(b.orientation), b.et ? ff.str(*b.et) : "-",
                           num(b.width), num(b.height), int(b.full_ascii), int(b.checksum), int(b.background),
                           int(b.human_readable), b.position, ff.str(b.text), pol(f.polarity));
    }
    case FeatureKind::Surface:
        // c is the number of outlines the surface holds, so an S with no outline shows c0.
        return fmt::format("S {} d{} c{}", pol(f.polarity), f.dcode, ff.surface(f).size());
    default:
        return fmt::format("unreadable {} @{}", int(f.record_kind), f.line);
    }
}

// Reads one features text under a fixed steps path, with optional design units. It keeps the text,
// the findings and the result together for the checks that follow.
struct Read {
    // The file is default-constructed and then assigned in the body, after text and findings
    // already exist.
    explicit Read(std::string t, std::optional<FileUnits> units = std::nullopt) : text(std::move(t)) {
        file = read_features(text, "steps/pcb/layers/top/features", units, findings);
    }
    // Gives one description per feature in file order, unreadable records included, so its length
    // is the feature count.
    std::vector<std::string> features() const {
        std::vector<std::string> out;
        for (const Feature& f : file.features)
            out.push_back(describe_feature(file, f));
        return out;
    }
    // The text is kept so that a test can lex it again and compare the two readings.
    std::string text;
    Diagnostics findings;
    FeatureFile file;
};

// Symbols 3 and 5 are round; attribute 0 is named.
constexpr std::string_view kHeader = "UNITS=INCH\n$3 r10\n$5 r10\n@0 .smd\n"; // records start at line 5

TEST(Features, FeatureRecordCases) {
    struct Case {
        const char* record;
        const char* feature;
        // Each finding is given as its describe text: level letter, id, line and message.
        Lines findings; // lines are those of the record (5)
    };
    // The cases cover the following: a non-numeric dcode reads as d0 with no finding; a missing or
    // odd polarity keeps the feature but assumes P; a negative symbol number makes the record
    // unreadable while +3 is accepted; pad code 8 without an angle, or code 10, is unreadable; an
    // angle of 400 is kept with a warning; an arc direction other than Y or N is unreadable.
    const Case cases[] = {
        // Lines.
        {"L 0 0 1 1 3 P 0", "L 0 0 1 1 s3 P d0", {}},
        {"L 0 0 1 1 3 N 7", "L 0 0 1 1 s3 N d7", {}},
        {"L 0 0 1 1 3 P x", "L 0 0 1 1 s3 P d0", {}},
        {"L 0 0 1 1 3",
         "L 0 0 1 1 s3 P d0",
         {"E features.polarity @5 Polarity None should be P (positive) or N (negative); positive was "
          "assumed"}},
        {"L 0 0 1 1 3 X 0",
         "L 0 0 1 1 s3 P d0",
         {"E features.polarity @5 Polarity Some(\"X\") should be P (positive) or N (negative); positive was "
          "assumed"}},
        {"L 0 0 1 1",
         "unreadable 0 @5",
         {"E features.syntax @5 Could not read this line feature: \"L 0 0 1 1\""}},
        {"L 0 0 1 1 -3 P 0",
         "unreadable 0 @5",
         {"E features.syntax @5 Could not read this line feature: \"L 0 0 1 1 -3 P 0\""}},
        {"L 0 0 1 1 +3 P 0", "L 0 0 1 1 s3 P d0", {}},
        {"L 0 0 1e0 1 3 P 0",
         "L 0 0 1 1 s3 P d0",
         {"W lex.exponent @5 The number \"1e0\" is in scientific notation, which ODB++ does not allow; it "
          "was "
          "read anyway"}},
        // Pads: legacy orientations, 8/9 angles, the resize form.
        {"P 1 2 5 N 0 1", "P 1 2 s5 N d0 a90", {}},
        {"P 1 2 5 P 0 6", "P 1 2 s5 P d0 a180 m", {}},
        {"P 1 2 5 P 0 7", "P 1 2 s5 P d0 a270 m", {}},
        {"P 1 2 5 P 0 9 45", "P 1 2 s5 P d0 a45 m 8/9", {}},
        {"P 1 2 5 P 0 8 360", "P 1 2 s5 P d0 a360 8/9", {}},
        {"P 1 2 5 P 0 8 400",
         "P 1 2 s5 P d0 a400 8/9",
         {"W features.angle @5 Rotation 400\xC2\xB0 is outside 0 to 360\xC2\xB0"}},
        {"P 1 2 -1 5 1.5 P 0 0", "P 1 2 s5 P d0 a0 r1.5", {}},
        {"P 1 2 -1 5 1.5 N 4 9 30", "P 1 2 s5 N d4 a30 m 8/9 r1.5", {}},
        {"P 1 2 5 P 0 10",
         "unreadable 1 @5",
         {"E features.syntax @5 Could not read this pad feature: \"P 1 2 5 P 0 10\""}},
        {"P 1 2 5 P 0 8",
         "unreadable 1 @5",
         {"E features.syntax @5 Could not read this pad feature: \"P 1 2 5 P 0 8\""}},
        {"P 1 2 5 P 0",
         "unreadable 1 @5",
         {"E features.syntax @5 Could not read this pad feature: \"P 1 2 5 P 0\""}},
        {"P 1 2 -1 5 x P 0 0",
         "unreadable 1 @5",
         {"E features.syntax @5 Could not read this pad feature: \"P 1 2 -1 5 x P 0 0\""}},
        // Arcs.
        {"A 0 0 1 1 0.5 0.5 3 P 0 y", "A 0 0 1 1 0.5 0.5 s3 P d0 cw", {}},
        {"A 0 0 1 1 0.5 0.5 3 N 2 N", "A 0 0 1 1 0.5 0.5 s3 N d2 ccw", {}},
        {"A 0 0 1 1 0.5 0.5 3 P 0 X",
         "unreadable 2 @5",
         {"E features.syntax @5 Could not read this arc feature: \"A 0 0 1 1 0.5 0.5 3 P 0 X\""}},
        {"A 0 0 1 1 0.5 0.5 3 P 0",
         "unreadable 2 @5",
         {"E features.syntax @5 Could not read this arc feature: \"A 0 0 1 1 0.5 0.5 3 P 0\""}},
        // Texts.
        {"T 1 2 standard P 0 0.1 0.2 1 'A B' 2", "T 1 2 font=standard a0 0.1 0.2 1 [A B] v2 P", {}},
        {"T 1 2 standard N 8 45 0.1 0.2 1 'it's' 0", "T 1 2 font=standard a45 8/9 0.1 0.2 1 [it's] v0 N", {}},
        {"T 1 2 standard P 0 0.1 0.2 1",
         "T 1 2 font=standard a0 0.1 0.2 1 [] v0 P",
         {"W features.text_unquoted @5 Text is not enclosed in single quotes"}},
        {"T 1 2 standard P 0 0.1 0.2 1 A B",
         "T 1 2 font=standard a0 0.1 0.2 1 [A] v0 P",
         {"W features.text_unquoted @5 Text is not enclosed in single quotes"}},
        {"T 1 2 standard P 0 0.1 0.2",
         "unreadable 3 @5",
         {"E features.syntax @5 Could not read this text feature: \"T 1 2 standard P 0 0.1 0.2\""}},
        // Barcodes.
        {"B 1 2 UPC39 standard P 0 E 0.2 0.3 Y n y Y B 'HELLO'",
         "B 1 2 UPC39 font=standard a0 et=E 0.2 0.3 1011 pos=B [HELLO] P",
         {}},
        {"B 1 2 UPC39 standard N 9 90 T 0.2 0.3",
         "B 1 2 UPC39 font=standard a90 m 8/9 et=T 0.2 0.3 0000 pos=T [] N",
         {}},
        {"B 1 2 UPC39 standard P 0 E 0.2",
         "unreadable 4 @5",
         {"E features.syntax @5 Could not read this barcode feature: \"B 1 2 UPC39 standard P 0 E 0.2\""}},
        // Glued keywords.
        {"SP 0\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\nSE",
         "S P d0 c1",
         {"N features.glued @5 Line type \"SP\" is not followed by a space; read anyway"}},
        {"SN\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\nSE",
         "S N d0 c1",
         {"N features.glued @5 Line type \"SN\" is not followed by a space; read anyway"}},
        {"SN12\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\nSE",
         "S N d12 c1",
         {"N features.glued @5 Line type \"SN12\" is not followed by a space; read anyway"}},
    };
    // Every case is read on its own, so findings never carry over between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        Read r(std::string(kHeader) + c.record);
        // The feature is wrapped in a one-element Lines so that an extra or missing feature also
        // fails.
        EXPECT_EQ(r.features(), (Lines{c.feature}));
        EXPECT_EQ(describe(r.findings), c.findings);
    }
}

// These records produce no feature at all, unlike unreadable feature records. This holds for
// unknown or lower-case types, glued forms whose tail is not digits (SPX, F1A), and contour lines
// outside a surface.
TEST(Features, IgnoredRecords) {
    struct Case {
        const char* record;
        Lines findings;
    };
    const Case cases[] = {
        {"Q 1 2", {"W features.unknown_record @5 Unknown line type \"Q\"; it was ignored"}},
        {"SPX 0", {"W features.unknown_record @5 Unknown line type \"SPX\"; it was ignored"}},
        {"F1A", {"W features.unknown_record @5 Unknown line type \"F1A\"; it was ignored"}},
        {"l 0 0 1 1 3 P 0", {"W features.unknown_record @5 Unknown line type \"l\"; it was ignored"}},
        {"OB 0 0 I",
         {"E features.stray_contour @5 An outline line (OB) appears outside a filled area (surface); it was "
          "ignored"}},
        {"SE",
         {"E features.stray_contour @5 An outline line (SE) appears outside a filled area (surface); it was "
          "ignored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        Read r(std::string(kHeader) + c.record);
        // An empty feature list shows the record was dropped rather than kept as unreadable.
        EXPECT_TRUE(r.file.features.empty());
        EXPECT_EQ(describe(r.findings), c.findings);
    }
}

// The F record gives the declared count. Whenever it differs from the records read, a
// count_mismatch warning with no line is added once reading ends.
TEST(Features, DeclaredCount) {
    // "F12" is read as F 12 with a glued note, and the empty body then gives a mismatch against 0.
    Read glued(std::string(kHeader) + "F12");
    EXPECT_EQ(glued.file.declared_count, 12u);
    EXPECT_EQ(describe(glued.findings),
              (Lines{"N features.glued @5 Line type \"F12\" is not followed by a space; read anyway",
                     "W features.count_mismatch @- The file says it has 12 features, but contains 0"}));

    // A matching count gives no finding at all.
    Read plain(std::string(kHeader) + "F 1\nL 0 0 1 1 3 P 0");
    EXPECT_EQ(plain.file.declared_count, 1u);
    EXPECT_TRUE(plain.findings.empty());

    // The message uses the singular "feature" when the count is 1.
    Read one(std::string(kHeader) + "F 1");
    EXPECT_EQ(describe(one.findings),
              (Lines{"W features.count_mismatch @- The file says it has 1 feature, but contains 0"}));

    // A later unreadable F row clears the declared count and adds no finding, so no mismatch can
    // be reported.
    Read cleared(std::string(kHeader) + "F 12\nF x");
    EXPECT_EQ(cleared.file.declared_count, std::nullopt);
    EXPECT_TRUE(cleared.findings.empty());
}

// The first surface has an island outline and an H (hole) outline that is a single arc, and
// carries an attribute and ID=9; the second surface has one island.
TEST(Features, Surfaces) {
    Read two(
        std::string(kHeader) +
        "S P 0;0=1;ID=9\nOB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 0\nOE\nOB 0.2 0.2 H\nOC 0.2 0.2 0.3 0.2 Y\nOE\nSE\n"
        "S N 0\nOB 5 5 I\nOS 6 5\nOS 5 5\nOE\nSE");
    // The message part is evaluated only on failure, when the list is not empty.
    EXPECT_TRUE(two.findings.empty()) << describe(two.findings)[0];
    // ASSERT is used because the lines below index features 0 and 1.
    ASSERT_EQ(two.features(), (Lines{"S P d0 c2", "S N d0 c1"}));
    const Feature& first = two.file.features[0];
    EXPECT_EQ(first.line, 5u);
    // The ID written after the attribute list belongs to the feature, not to the attribute pool.
    EXPECT_EQ(first.id(), 9u);
    // Attribute lists are looked up by feature index: the first surface has the one setting 0=1,
    // and the second has none.
    ASSERT_EQ(two.file.attributes(0).size(), 1u);
    EXPECT_EQ(two.file.attributes(1).size(), 0u);
    const auto outlines = two.file.surface(first);
    EXPECT_FALSE(outlines[0].hole);
    EXPECT_TRUE(outlines[1].hole);
    // Three OS lines give three segments. The hole's single OC line is one arc segment.
    EXPECT_EQ(two.file.segments(outlines[0]).size(), 3u);
    ASSERT_EQ(two.file.segments(outlines[1]).size(), 1u);
    EXPECT_EQ(two.file.segments(outlines[1])[0].kind, kSegmentArc);
    // surface_contours returns contours that carry their own start point and segments. For the
    // second surface this is start (5,5) and the segments OS 6 5 and OS 5 5.
    const auto second = two.file.surface_contours(two.file.features[1]);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].start_x, 5);
    EXPECT_EQ(second[0].segments.size(), 2u);

    // An S record right after another ends the first (empty) surface and starts the second.
    Read back_to_back(std::string(kHeader) + "S P 0\nS P 0\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\nSE");
    // The second S record closes the first surface with no outline (c0) and starts a new one.
    EXPECT_EQ(back_to_back.features(), (Lines{"S P d0 c0", "S P d0 c1"}));
    EXPECT_EQ(describe(back_to_back.findings),
              (Lines{"E contour.unterminated @6 Expected the area to end (SE) before \"S\"",
                     "E features.empty_surface @5 A filled area (surface) has no outline"}));

    // Another feature record ends a surface, keeps its open outline, and is read itself.
    Read interrupted(std::string(kHeader) + "S P 0\nOB 0 0 I\nOS 1 0\nL 0 0 1 1 3 P 0");
    EXPECT_EQ(interrupted.features(), (Lines{"S P d0 c1", "L 0 0 1 1 s3 P d0"}));
    EXPECT_EQ(describe(interrupted.findings),
              (Lines{"E contour.unterminated @8 Expected the area to end (SE) before \"L\""}));

    Read unterminated(std::string(kHeader) + "S P 0\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE");
    // The surface at the end of the text is kept, and the error has no line.
    EXPECT_EQ(unterminated.features(), (Lines{"S P d0 c1"}));
    EXPECT_EQ(
        describe(unterminated.findings),
        (Lines{"E contour.unterminated @- The file ends in the middle of a filled area (no closing SE)"}));

    // A bare S reads as positive with a polarity error. The SE right after it leaves the surface
    // empty.
    Read no_polarity(std::string(kHeader) + "S\nSE");
    EXPECT_EQ(
        describe(no_polarity.findings),
        (Lines{"E features.polarity @5 Polarity None should be P (positive) or N (negative); positive was "
               "assumed",
               "E features.empty_surface @5 A filled area (surface) has no outline"}));
}

// Empty text with no design units falls back to inch and gives no finding. A units.missing warning
// needs feature content, as the next reads show.
TEST(Features, EmptyTextAndUnits) {
    Diagnostics findings;
    const FeatureFile empty = read_features("", "f", std::nullopt, findings);
    EXPECT_TRUE(empty.features.empty());
    EXPECT_EQ(empty.units, FileUnits::Inch);
    EXPECT_TRUE(findings.empty());
    // A comment-only text takes the design units quietly. The same findings list is reused and
    // stays empty.
    EXPECT_EQ(read_features("# only a comment\n", "f", FileUnits::Mm, findings).units, FileUnits::Mm);
    EXPECT_TRUE(findings.empty());

    // Without a UNITS line, the design's mm is used and a single line-less warning is added.
    Read missing("$0 r10\nL 0 0 1 1 0 P 0", FileUnits::Mm);
    EXPECT_EQ(missing.file.units, FileUnits::Mm);
    EXPECT_EQ(
        describe(missing.findings),
        (Lines{
            "W units.missing @- This file does not say whether it uses millimetres or inches; the units of "
            "the whole design were used"}));

    // The UNITS key is also accepted in lower case, and ID= sets the file id.
    Read mm("units=mm\nID=85\n$0 r10\nL 0 0 1 1 0 P 0");
    EXPECT_EQ(mm.file.units, FileUnits::Mm);
    EXPECT_EQ(mm.file.file_id, 85u);
    EXPECT_TRUE(mm.findings.empty());

    Read bad_id("UNITS=INCH\nID=x\nID=4");
    EXPECT_EQ(bad_id.file.file_id, std::nullopt); // the first ID setting counts
}

// Older exports state the units in a U record at the top of features and profile files.
TEST(Features, UnitsRecord) {
    // Each case gives the text, the design units passed in, the units expected in the end, and the
    // number of findings expected.
    struct Case {
        const char* text;
        std::optional<FileUnits> design;
        FileUnits units;
        std::size_t findings;
    };
    // A U record overrides the design units in either direction. When UNITS and U both appear, the
    // earlier one decides.
    const Case cases[] = {
        {"U MM\n$0 r10\nP 1 2 0 P 0 0\n", std::nullopt, FileUnits::Mm, 0},
        {"U MM\n$0 r10\nP 1 2 0 P 0 0\n", FileUnits::Inch, FileUnits::Mm, 0},
        {"U INCH\n$0 r10\nP 1 2 0 P 0 0\n", FileUnits::Mm, FileUnits::Inch, 0},
        {"u mm\n", std::nullopt, FileUnits::Inch, 2}, // keywords are upper case: unknown, no units
        {"UNITS=INCH\nU MM\n", std::nullopt, FileUnits::Inch, 0}, // the first statement counts
        {"U MM\nUNITS=INCH\n", std::nullopt, FileUnits::Mm, 0},
    };
    for (const Case& c : cases) {
        Read r(c.text, c.design);
        EXPECT_EQ(r.file.units, c.units) << c.text;
        EXPECT_EQ(r.findings.size(), c.findings) << c.text;
    }
    // Rows after a U record read as usual: the pad keeps its coordinates as written.
    Read pad("U MM\n$0 r10\nP 1 2 0 P 0 0\n");
    ASSERT_EQ(pad.features(), (std::vector<std::string>{"P 1 2 s0 P d0 a0"}));
    Read bad("U FEET\n");
    EXPECT_EQ(bad.file.units, FileUnits::Inch);
    ASSERT_EQ(bad.findings.size(), 1u);
    EXPECT_EQ(bad.findings[0].id, "units.invalid");
    EXPECT_EQ(bad.findings[0].line, 1u);
}

// Only the standard font is read: one note per other font named, at its first text.
TEST(Features, FontNotes) {
    // Font names are compared without regard to case: MFLEX adds no second note after mflex, and
    // STANDARD counts as standard.
    Read r("UNITS=INCH\n"
           "T 0 0 standard P 0 1 1 1 'A' 0\n"
           "T 0 0 mflex P 0 1 1 1 'B' 0\n"
           "T 0 0 MFLEX P 0 1 1 1 'C' 0\n"
           "T 0 0 other P 0 1 1 1 'D' 0\n"
           "T 0 0 STANDARD P 0 1 1 1 'E' 0\n");
    EXPECT_EQ(
        describe(r.findings),
        (Lines{"N features.font @3 Text uses the font \"mflex\", which is not read; it is drawn with the "
               "standard font",
               "N features.font @5 Text uses the font \"other\", which is not read; it is drawn with the "
               "standard font"}));
    // Text in the standard font alone gives no note.
    EXPECT_TRUE(Read("UNITS=INCH\nT 0 0 standard P 0 1 1 1 'A' 0\n").findings.empty());
}

TEST(Features, SymbolRows) {
    Read r("UNITS=INCH\n$0 r10\n$1 rect20x10 M\n$2 myshape I\n$3 r10 X\n$4 rect10\n"
           "$5 rc_ths100x80x45x4x10x5x3\n$6\n$7 oval10x5 m extra");
    // Eight rows give eight entries, in the order they are written.
    ASSERT_EQ(r.file.symbols.size(), 8u);
    const auto& s = r.file.symbols;
    EXPECT_TRUE(s[0].symbol && s[0].symbol->kind == SymbolKind::R);
    EXPECT_EQ(s[0].units, kSymbolUnitsFile);
    EXPECT_TRUE(s[1].symbol && s[1].symbol->kind == SymbolKind::Rect);
    EXPECT_EQ(s[1].units, kSymbolUnitsMicrons);
    // A name that is not a standard shape has no parsed symbol and no finding here. It is checked
    // later against the design's own shapes.
    EXPECT_FALSE(s[2].symbol);
    EXPECT_EQ(s[2].units, kSymbolUnitsMils);
    EXPECT_EQ(s[2].name, "myshape");
    EXPECT_EQ(s[3].units, kSymbolUnitsFile);
    // rect10 is invalid: its symbol is empty but its name is kept.
    EXPECT_FALSE(s[4].symbol);
    EXPECT_EQ(s[4].name, "rect10");
    EXPECT_TRUE(s[5].symbol);
    EXPECT_EQ(s[6].name, "");
    EXPECT_EQ(s[7].units, kSymbolUnitsMicrons);
    EXPECT_EQ(s[7].number, 7u);
    EXPECT_EQ(s[7].line, 9u);
    EXPECT_EQ(
        describe(r.findings),
        (Lines{
            "W features.symbol_units @5 Shape unit \"X\" should be I (inch) or M (metric); the file's units "
            "were used",
            "E symbol.invalid @6 Invalid shape rect10: wrong number or kind of parameters for rect; it was "
            "not drawn",
            "W symbol.obsolete @7 Shape rc_ths100x80x45x4x10x5x3 is written in an outdated form; Tarvek++ "
            "draws it as the specification defines it",
            "E features.symbol_name @8 Shape number 6 has no name"}));
}

// Reference checks run once reading ends: empty_surface, raised while reading, comes first. An
// attribute number repeated in one record is reported each time, and the named attribute 0 gives
// no finding.
TEST(Features, ReferenceChecks) {
    Read undefined("UNITS=INCH\n$3 r10\n@0 .smd\nP 0 0 4 P 0 0\nL 0 0 1 1 3 P 0;0=1,7=1,7,8\nS P 0;9\nSE");
    EXPECT_EQ(
        describe(undefined.findings),
        (Lines{"E features.empty_surface @6 A filled area (surface) has no outline",
               "E features.undefined_symbol @4 A feature uses shape number 4, which this file never defines",
               "E features.undefined_attribute @5 A feature uses attribute number 7, which this file never "
               "names",
               "E features.undefined_attribute @5 A feature uses attribute number 7, which this file never "
               "names",
               "E features.undefined_attribute @5 A feature uses attribute number 8, which this file never "
               "names",
               "E features.undefined_attribute @6 A feature uses attribute number 9, which this file never "
               "names"}));

    // With no symbol rows at all, symbol 0 is still undefined.
    Read no_rows("UNITS=INCH\nP 0 0 0 P 0 0");
    EXPECT_EQ(
        describe(no_rows.findings),
        (Lines{
            "E features.undefined_symbol @2 A feature uses shape number 0, which this file never defines"}));

    // Two rows with one number: the later row is the one found.
    Read later("UNITS=INCH\n$0 r10\n$0 rect10x5\nL 0 0 1 1 0 P 0");
    EXPECT_EQ(
        describe(later.findings),
        (Lines{
            "N features.line_symbol @4 A line is drawn with the asymmetric shape rect10x5; other tools may "
            "draw it differently"}));

    Read shapes(
        "UNITS=INCH\n$0 rect10x10\n$1 rect10x5\n$2 rect10x10xr2\n$3 s10\n$4 r10\n$5 myshape\n$6 rect10\n"
        "L 0 0 1 1 0 P 0\nL 0 0 1 1 1 P 0\nL 0 0 1 1 2 P 0\nL 0 0 1 1 3 P 0\nL 0 0 1 1 5 P 0\n"
        "A 0 0 1 1 0 1 3 P 0 Y\nA 0 0 1 1 0 1 4 P 0 Y\nA 0 0 1 1 0 1 5 P 0 Y\nA 0 0 1 1 0 1 6 P 0 Y");
    // The symbol.invalid finding from the rect10 row is filtered out so that only the use checks
    // remain.
    Lines checks;
    for (const auto& d : describe(shapes.findings))
        if (d.find("symbol.invalid") == std::string::npos) checks.push_back(d);
    EXPECT_EQ(
        checks,
        (Lines{
            "N features.line_symbol @10 A line is drawn with the asymmetric shape rect10x5; other tools may "
            "draw it differently",
            "N features.line_symbol @11 A line is drawn with the asymmetric shape rect10x10xr2; other tools "
            "may draw it differently",
            "W features.arc_symbol @14 An arc is drawn with the non-round shape s10; ODB++ allows round "
            "shapes only"}));
}

// 2540 mm is exactly 100 inches and still counts as inside. The limit applies to both coordinates,
// as the -2540 shows.
TEST(Features, OutOfRange) {
    Read inside("UNITS=MM\n$0 r10\nP 2540 -2540 0 P 0 0");
    EXPECT_TRUE(inside.findings.empty());
    Read outside("UNITS=MM\n$0 r10\nL 0 0 1 1 0 P 0\nP 2540.001 0 0 P 0 0\nA 0 0 1 1 0 -3000 0 P 0 Y");
    EXPECT_EQ(
        describe(outside.findings),
        (Lines{"W features.out_of_range @4 2 feature(s) lie more than 100 inches (2.54 m) from the origin, "
               "beyond what ODB++ allows"}));
    Read surface(
        "UNITS=INCH\nS P 0\nOB 0 0 I\nOS 101 0\nOS 0 0\nOE\nSE\nS P 0\nOB 0 0 I\nOC 1 0 200 0 Y\nOE\nSE");
    EXPECT_EQ(
        describe(surface.findings),
        (Lines{"W contour.not_closed @9 An outline does not end where it starts",
               "W features.out_of_range @2 1 feature(s) lie more than 100 inches (2.54 m) from the origin, "
               "beyond what ODB++ allows"}));
}

// The attribute parsing shown: empty items and blank items are skipped, and a number alone has no
// value. Values are trimmed, and x=1 and -1 are dropped with warnings. ID accepts +5 and
// lower-case id, and an empty ID= sets nothing.
TEST(Features, AttributesAndIds) {
    Read r("UNITS=INCH\n$0 r10\n@0 .a\n@2 .b\n@3 .c\nL 0 0 1 1 0 P 0;0=1,2=abc;ID=77\n"
           "L 0 0 1 1 0 P 0;,,0=1, ,3;ID=+5\nL 0 0 1 1 0 P 0;x=1,-1,2= spaced ;ID=\nL 0 0 1 1 0 P 0;;id=12");
    ASSERT_EQ(r.file.features.size(), 4u);
    EXPECT_EQ(r.file.features[0].id(), 77u);
    EXPECT_EQ(r.file.features[1].id(), 5u);
    EXPECT_EQ(r.file.features[2].id(), std::nullopt);
    EXPECT_EQ(r.file.features[3].id(), 12u);
    EXPECT_EQ(r.file.attribute_settings(0), (std::vector<AttrSetting>{{0, "1"}, {2, "abc"}}));
    EXPECT_EQ(r.file.attribute_settings(1), (std::vector<AttrSetting>{{0, "1"}, {3, std::nullopt}}));
    EXPECT_EQ(r.file.attribute_settings(2), (std::vector<AttrSetting>{{2, "spaced"}}));
    // Asking for a feature index past the last feature (4) also gives an empty list.
    EXPECT_TRUE(r.file.attributes(3).empty());
    EXPECT_TRUE(r.file.attributes(4).empty());
    EXPECT_EQ(describe(r.findings),
              (Lines{"W lex.attribute @8 Could not read the attribute setting \"x=1\"; it was ignored",
                     "W lex.attribute @8 Could not read the attribute setting \"-1\"; it was ignored"}));

    // The pool holds the same settings as the line lexer's own reading of each record.
    Diagnostics lex_findings;
    // The stored text is lexed again. Its four records are the four L lines; the header rows add
    // none. The lexer's findings are not checked.
    const LexedFile lexed = lex_lines(r.text, "f", lex_findings);
    ASSERT_EQ(lexed.records.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(r.file.attribute_settings(i),
                  parse_attribute_settings(lexed.records[i], "f", lex_findings));

    // @ rows fill attribute_names and & rows fill attribute_texts; "C 10" keeps its inner space.
    Read names("@0 .smd\n&0 U2\n&1 C 10");
    EXPECT_EQ(names.file.attribute_names, (std::vector<NumberedText>{{0, ".smd"}}));
    EXPECT_EQ(names.file.attribute_texts, (std::vector<NumberedText>{{0, "U2"}, {1, "C 10"}}));
    EXPECT_TRUE(names.findings.empty()); // table rows alone do not ask for UNITS
}

// An unreadable record keeps its place, so the records after it keep their feature numbers.
TEST(Features, UnreadableRecordsKeepFeatureNumbers) {
    // F 6 matches the six feature records, so there is no mismatch. The bad line, the arc with
    // direction Z, and the two ignored lines (Q and a stray OB) all add findings.
    Read r("UNITS=INCH\nF 6\n$0 r10\nL 0 0 1 1 0 P 0\nL bad\nQ unknown\nP 1 2 0 P 0 0\nOB 0 0 I\n"
           "A 0 0 1 1 0.5 0.5 0 P 0 Z\nS P 0\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\nSE\nP 3 4 0 P 0 0;;ID=44");
    ASSERT_EQ(r.file.features.size(), 6u);
    EXPECT_EQ(r.file.declared_count, 6u); // the F count counts every feature record
    // Two of the six records are unreadable, leaving four readable.
    EXPECT_EQ(r.file.readable_count(), 4u);
    EXPECT_EQ(r.file.features[1].kind, FeatureKind::Unreadable);
    EXPECT_EQ(r.file.features[1].record_kind, FeatureKind::Line);
    EXPECT_EQ(r.file.features[1].line, 5u);
    // feature(i) returns null for an unreadable record and for an index past the end, while
    // features[i] still holds its entry.
    EXPECT_EQ(r.file.feature(1), nullptr);
    ASSERT_NE(r.file.feature(2), nullptr);
    EXPECT_EQ(r.file.feature(2)->kind, FeatureKind::Pad);
    EXPECT_EQ(r.file.feature(3), nullptr);
    EXPECT_EQ(r.file.features[3].record_kind, FeatureKind::Arc);
    EXPECT_EQ(r.file.feature(4)->kind, FeatureKind::Surface);
    ASSERT_NE(r.file.feature(5), nullptr);
    EXPECT_EQ(r.file.feature(5)->id(), 44u);
    EXPECT_EQ(r.file.feature(6), nullptr);
    Lines ids;
    for (const Diagnostic& d : r.findings)
        ids.emplace_back(d.id);
    EXPECT_EQ(ids, (Lines{"features.syntax", "features.unknown_record", "features.stray_contour",
                          "features.syntax"}));
}

// Lines are split on LF alone: the CR stays inside quoted text that spans lines but is ignored
// elsewhere. Feature 1 is therefore compared only through its text, and the other features must
// match exactly.
TEST(Features, CrLfLinesReadLikeLf) {
    const std::string lf =
        "UNITS=INCH\n$0 r10\n@0 .a\nL 0 0 1 1 0 P 0;0=x\nT 0 0 standard P 0 1 1 1 'a\nb' 0\n"
        "S P 0\nOB 0 0 I\nOS 1 0\nOS 0 0\nOE\nSE\n";
    std::string crlf;
    // A CR is added before every LF, including the one inside the quoted text.
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    Read a(lf), b(crlf);
    ASSERT_EQ(a.features().size(), 3u);
    ASSERT_EQ(b.features().size(), 3u);
    EXPECT_EQ(a.features()[0], b.features()[0]);
    EXPECT_EQ(a.features()[2], b.features()[2]);
    EXPECT_EQ(a.file.features[0].line, b.file.features[0].line);
    EXPECT_EQ(describe(a.findings), describe(b.findings));
    EXPECT_EQ(a.file.str(a.file.text(a.file.features[1]).text), "a\nb");
    EXPECT_EQ(b.file.str(b.file.text(b.file.features[1]).text), "a\r\nb");
}

// Identical findings are capped at kFindingGroupLimit. One more finding with the same id and level
// then states how many were held back: 3 here. Every feature is still read.
TEST(Features, RepeatedProblemsAreThinnedOut) {
    std::string text = "UNITS=INCH\n$0 r10\n";
    const std::uint64_t n = kFindingGroupLimit + 3;
    for (std::uint64_t i = 0; i < n; ++i)
        text += "L 0 0 1 1 0 X 0\n";
    Read r(text);
    EXPECT_EQ(r.file.features.size(), n);
    ASSERT_EQ(r.findings.size(), kFindingGroupLimit + 1);
    EXPECT_EQ(r.findings.back().id, "features.polarity");
    EXPECT_EQ(r.findings.back().message, more_messages_text(3));
    EXPECT_EQ(r.findings.back().level, DiagnosticLevel::Error);
}

// parse_rotation reads from a field index. Code 9 or 8 takes the next field as its angle (used 2),
// and a legacy code maps to a multiple of 90. Failed reads add no finding.
TEST(Features, ParseRotationAndPolarity) {
    Diagnostics list;
    // The list is checked only after sink.finish() has been called.
    FindingSink sink(list);
    const std::vector<RecordField> fields{{false, "9"}, {false, "-10"}, {false, "+3"}, {false, "8"}};
    const auto nine = parse_rotation(fields, 0, "f", 3, sink);
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->used, 2u);
    // Code 9 means mirrored and not legacy. The angle -10 is kept as written, with a range
    // warning.
    EXPECT_EQ(nine->orientation, (Orientation{-10, true, false}));
    const auto three = parse_rotation(fields, 2, "f", 3, sink);
    ASSERT_TRUE(three);
    // Legacy code 3 (with a + sign) gives 270, not mirrored.
    EXPECT_EQ(three->orientation, (Orientation{270, false, true}));
    EXPECT_FALSE(parse_rotation(fields, 3, "f", 3, sink)); // 8 without an angle
    EXPECT_FALSE(parse_rotation(fields, 1, "f", 3, sink)); // negative code
    EXPECT_FALSE(parse_rotation(fields, 4, "f", 3, sink)); // no field
    // Polarity letters are accepted in lower case. Any other text becomes positive with an error.
    EXPECT_EQ(parse_polarity("n", "f", 3, sink), Polarity::Negative);
    EXPECT_EQ(parse_polarity("p", "f", 3, sink), Polarity::Positive);
    EXPECT_EQ(parse_polarity("PN", "f", 3, sink), Polarity::Positive);
    sink.finish();
    EXPECT_EQ(
        describe(list),
        (Lines{
            "W features.angle @3 Rotation -10\xC2\xB0 is outside 0 to 360\xC2\xB0",
            "E features.polarity @3 Polarity Some(\"PN\") should be P (positive) or N (negative); positive "
            "was assumed"}));
}

// Custom shape names are matched without regard to case: MYSHAPE covers myshape. rect10 and r10
// are not reported again.
TEST(Features, ResolveSymbolRefs) {
    Read r("UNITS=INCH\n$0 myshape\n$1 rect10\n$2 r10\n$3 other");
    Diagnostics findings;
    const std::vector<std::string> design{"MYSHAPE"};
    resolve_symbol_refs(design, r.file.symbols, "f", findings);
    EXPECT_EQ(
        describe(findings),
        (Lines{
            "E symbol.undefined @5 Shape other is neither a standard ODB++ shape nor a custom shape of this "
            "design; it cannot be drawn"}));
    findings.clear();
    // With no custom shapes, myshape and other are both undefined.
    resolve_symbol_refs({}, r.file.symbols, "f", findings);
    EXPECT_EQ(findings.size(), 2u); // myshape and other; rect10 was reported when read
}

TEST(Features, HotRecordStaysCompact) {
    // Feature is held to 64 bytes.
    EXPECT_EQ(sizeof(Feature), 64u);
}

} // namespace
} // namespace tarvek::odb
