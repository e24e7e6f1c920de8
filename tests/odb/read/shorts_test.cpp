#include "odb/read/shorts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read_test_support.h"

namespace tarvek::odb {
namespace {

constexpr std::string_view kPath = "steps/pcb/eda/shortf";

using test_read::show;
using Strings = std::vector<std::string>;

struct Read {
    AllowedShorts shorts;
    Diagnostics findings;
};
// UNITS on line 1, `body` from line 2.
Read read_body(std::string_view body) {
    Read r;
    // The design units passed are millimetres while the file says inches, so a result in Inch
    // shows that the file's own UNITS line took precedence.
    r.shorts = read_shorts("UNITS=INCH\n" + std::string(body), kPath, FileUnits::Mm, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

// Both count warnings are reported at the line of the short itself, not at the lines of its
// references.
const std::string kTooFew = "An allowed short (SRT) should connect at least two features";
const std::string kSrtf = "An allowed short to a feature (SRTF) should have exactly one feature reference";

TEST(AllowedShorts, ShortWithFeatureReferences) {
    auto r = read_body("LYR top\nLYR bottom inner\nSRT 3 7\nFID C 0 1\nFID H 1 2\n");
    EXPECT_EQ(r.shorts.layer_names, (Strings{"top", "bottom", "inner"}));
    EXPECT_EQ(r.shorts.units, FileUnits::Inch);
    ASSERT_EQ(r.shorts.shorts.size(), 1u);
    const AllowedShort& s = r.shorts.shorts[0];
    EXPECT_EQ(s.kind, AllowedShortKind::Srt);
    EXPECT_EQ(s.numbers, (std::vector<std::uint64_t>{3, 7}));
    EXPECT_EQ(s.feature_refs,
              (std::vector<EdaFeatureRef>{{EdaRefKind::Copper, 0, 1}, {EdaRefKind::Hole, 1, 2}}));
    EXPECT_EQ(s.line, 4u);
    EXPECT_TRUE(r.findings.empty());

    r = read_body("SRT 3 7\nFID C 0 1\n");
    EXPECT_EQ(show(r.findings), (Strings{"W shorts.too_few_fids 2 " + kTooFew}));
}

TEST(AllowedShorts, ShortRecords) {
    struct Case {
        std::string record;
        bool read;
    };
    // SRT takes exactly two unsigned numbers and SRTF takes two or more; a leading + is allowed,
    // but a minus sign, a lone +, quotes, letters or 2^64 make the line unreadable.
    const std::vector<Case> cases = {
        {"SRT 3 7 9", false}, {"SRT 3", false},
        {"SRTF 3 7 9", true}, {"SRTF 3", false},
        {"SRT 3 x", false},   {"SRT 3 -7", false},
        {"SRT +3 7", true},   {"SRT 3 +", false},
        {"SRT 3 ''", false},  {"SRT 3 18446744073709551616", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        // Two copper references follow each record. That is enough for any SRT but one too many
        // for an SRTF, so every SRTF that is read also brings the srtf_fids warning.
        const auto r = read_body(c.record + "\nFID C 0 1\nFID C 0 2\n");
        EXPECT_EQ(r.shorts.shorts.size(), c.read ? 1u : 0u);
        Strings expected;
        // The keyword is the record text up to its first blank, matching the word used in the
        // expected message.
        const std::string keyword = c.record.substr(0, c.record.find(' '));
        if (!c.read)
            expected.push_back("E shorts.syntax 2 Could not read this " + keyword +
                               " line: " + quote_text(c.record));
        else if (keyword == "SRTF")
            expected.push_back("W shorts.srtf_fids 2 " + kSrtf);
        EXPECT_EQ(show(r.findings), expected);
    }
    const auto r = read_body("SRT +3 7\nSRTF 1 2 3\n");
    EXPECT_EQ(r.shorts.shorts[0].numbers, (std::vector<std::uint64_t>{3, 7}));
    EXPECT_EQ(r.shorts.shorts[1].numbers, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(r.shorts.shorts[1].kind, AllowedShortKind::Srtf);
}

TEST(AllowedShorts, Ids) {
    const auto r =
        read_body("SRT 3 7 ID=12;;ID=4\nSRT 3 7 ID=x;;ID=4\nSRT 3 7;;id= +4 \nSRT ID=1 3 7 ID=2\nsrt 3 7\n");
    ASSERT_EQ(r.shorts.shorts.size(), 4u);
    EXPECT_EQ(r.shorts.shorts[0].id, std::optional<std::uint64_t>(12));
    EXPECT_EQ(r.shorts.shorts[1].id, std::nullopt);
    EXPECT_EQ(r.shorts.shorts[2].id, std::optional<std::uint64_t>(4));
    EXPECT_EQ(r.shorts.shorts[3].id, std::optional<std::uint64_t>(2));
    EXPECT_EQ(r.shorts.shorts[3].numbers, (std::vector<std::uint64_t>{3, 7}));
    ASSERT_FALSE(r.findings.empty());
    EXPECT_EQ(show(r.findings.front()),
              "W shorts.unknown_record 6 Unknown line type \"srt\"; it was ignored");
}

TEST(AllowedShorts, FeatureReferences) {
    const auto r = read_body("FID C 0 1\nSRT 1 2\nFID L 0 1\nFID X 0 1\nFID C 0\nFID H 0 2\n");
    ASSERT_EQ(r.shorts.shorts.size(), 1u);
    EXPECT_EQ(r.shorts.shorts[0].feature_refs.size(), 2u); // the laminate reference is kept
    EXPECT_EQ(
        show(r.findings),
        (Strings{
            "E shorts.orphan 2 A feature reference appears before any allowed short (SRT); it was ignored",
            "W shorts.fid_type 4 In the allowed-shorts file, feature references must be copper (C) or "
            "holes (H)",
            "E eda.syntax 5 A feature reference has type Some(\"X\"); expected C (copper), L (laminate) "
            "or H (hole)",
            "E eda.syntax 6 A feature reference (FID) is missing its layer or feature number"}));
}

// The references after an unreadable short are that short's: added to the short before it they would
// allow a short between features that the file never allowed.
TEST(AllowedShorts, FeatureReferencesOfAnUnreadableShortAreNotGivenToAnother) {
    const auto r = read_body("SRT 1 2\nFID C 0 1\nFID C 0 2\nSRT 3 x\nFID C 0 8\nFID C 0 9\n");
    ASSERT_EQ(r.shorts.shorts.size(), 1u);
    EXPECT_EQ(r.shorts.shorts[0].feature_refs,
              (std::vector<EdaFeatureRef>{{EdaRefKind::Copper, 0, 1}, {EdaRefKind::Copper, 0, 2}}));
    EXPECT_EQ(show(r.findings), (Strings{"E shorts.syntax 5 Could not read this SRT line: \"SRT 3 x\""}));

    // An unreadable first short: its references are no orphans of a missing short either.
    const auto first = read_body("SRT x\nFID C 0 1\n");
    EXPECT_EQ(show(first.findings), (Strings{"E shorts.syntax 2 Could not read this SRT line: \"SRT x\""}));
}

TEST(AllowedShorts, SrtfCounts) {
    const auto r = read_body("SRTF 1 2\nSRTF 1 2\nFID C 0 1\nSRTF 1 2\nFID C 0 1\nFID C 0 2\nSRT 1 2\n");
    EXPECT_EQ(show(r.findings), (Strings{"W shorts.srtf_fids 2 " + kSrtf, "W shorts.srtf_fids 5 " + kSrtf,
                                         "W shorts.too_few_fids 8 " + kTooFew}));
}

TEST(AllowedShorts, FindingsOrderAndUnits) {
    Diagnostics findings;
    const auto s = read_shorts("XYZ\n$ x\n", kPath, FileUnits::Mm, findings);
    EXPECT_EQ(s.units, FileUnits::Mm);
    EXPECT_EQ(show(findings),
              (Strings{"W lex.table 2 Could not read the table entry \"$ x\"",
                       "W units.missing - This file does not say whether it uses millimetres or "
                       "inches; the units of the whole design were used",
                       "W shorts.unknown_record 1 Unknown line type \"XYZ\"; it was ignored"}));
}

} // namespace
} // namespace tarvek::odb
