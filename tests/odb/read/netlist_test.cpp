#include "odb/read/netlist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "read_test_support.h"

namespace tarvek::odb {
namespace {

// Path given to read_netlist; read_body checks that every finding carries it.
constexpr std::string_view kPath = "steps/pcb/netlists/cadnet/netlist";

using test_read::show;
using Strings = std::vector<std::string>;

// Bundles a result with its own findings, so each read_body call starts with no findings.
struct Read {
    Netlist netlist;
    Diagnostics findings;
};
// Reads a netlist with UNITS and a header in front of `body` (lines 1 and 2).
Read read_body(std::string_view body) {
    Read r;
    // The file's UNITS=INCH wins over the Mm passed as design units, as NetsFromDollarRows checks.
    r.netlist =
        read_netlist("UNITS=INCH\nH optimize n\n" + std::string(body), kPath, FileUnits::Mm, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

// Header keys match in any case and are reported in lower case when unknown. A value counts as
// true only for y or Y, so "yes" gives false without a finding. A key with no value after it
// leaves its flag unset, and a second H line with a bare staggered resets staggered to nullopt.
TEST(Netlist, HeaderFlags) {
    struct Case {
        std::string header;
        bool optimize;
        std::optional<bool> staggered;
        Strings findings;
    };
    const std::vector<Case> cases = {
        {"H optimize Y staggered", true, std::nullopt, {}},
        {"H OPTIMIZE yes", false, std::nullopt, {}},
        {"H staggered y", false, true, {}},
        {"H staggered N optimize", false, false, {}},
        {"H staggered y\nH staggered", false, std::nullopt, {}},
        {"H optimize y foo n",
         true,
         std::nullopt,
         {"W netlist.header 2 Unknown netlist header field \"foo\""}},
        {"H Optimize y FOO", true, std::nullopt, {"W netlist.header 2 Unknown netlist header field \"foo\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        Diagnostics findings;
        const Netlist n = read_netlist("UNITS=MM\n" + c.header + "\n", kPath, std::nullopt, findings);
        EXPECT_EQ(n.optimize, c.optimize);
        EXPECT_EQ(n.staggered, c.staggered);
        EXPECT_EQ(show(findings), c.findings);
    }
}

// A lower-case h is not a header, so the line fails as a point and the file is reported as having
// no header, with no line ("-").
TEST(Netlist, LowerCaseHIsAPointRecordAndNoHeaderIsReported) {
    Diagnostics findings;
    const Netlist n = read_netlist("UNITS=MM\nh optimize y\n", kPath, std::nullopt, findings);
    EXPECT_FALSE(n.optimize);
    EXPECT_TRUE(n.points.empty());
    EXPECT_EQ(show(findings),
              (Strings{"E netlist.syntax 2 Could not read this netlist point: \"h optimize y\"",
                       "W netlist.no_header - The netlist has no header line"}));
}

// With no UNITS line the design units (Mm) are used, and a warning says so.
TEST(Netlist, EmptyFile) {
    Diagnostics findings;
    const Netlist n = read_netlist("", kPath, FileUnits::Mm, findings);
    EXPECT_TRUE(n.nets.empty());
    EXPECT_TRUE(n.points.empty());
    EXPECT_EQ(n.units, FileUnits::Mm);
    EXPECT_EQ(show(findings),
              (Strings{"W units.missing - This file does not say whether it uses millimetres or "
                       "inches; the units of the whole design were used",
                       "W netlist.no_header - The netlist has no header line"}));
}

// Each $ row gives a net number and an optional name. Repeated rows are kept as separate entries
// without a finding.
TEST(Netlist, NetsFromDollarRows) {
    const auto r = read_body("$0 GND\n$1\n$0 GND\n");
    EXPECT_EQ(r.netlist.nets, (std::vector<NetlistNet>{{0, "GND"}, {1, ""}, {0, "GND"}}));
    EXPECT_EQ(r.netlist.units, FileUnits::Inch);
    EXPECT_TRUE(r.findings.empty());
}

TEST(Netlist, PointFieldsAndMarks) {
    const auto r = read_body("$3 N\n"
                             "3 0.005 1.0 2.0 T e c\n"
                             "3 0 1 2 T 0.02 0.03 m e\n"
                             "3 0 1 2 BOTH 0.02 x e v t p s id=7\n"
                             "3 0 1 2 T 1e-3 INF m e\n");
    ASSERT_EQ(r.netlist.points.size(), 4u);
    const NetlistPoint& a = r.netlist.points[0];
    EXPECT_EQ(a.net, 3);
    EXPECT_EQ(a.radius, 0.005);
    EXPECT_EQ(a.x, 1.0);
    EXPECT_EQ(a.y, 2.0);
    EXPECT_EQ(a.side, "T");
    EXPECT_EQ(a.width_height, std::nullopt);
    EXPECT_EQ(a.end_mark, 'e');
    EXPECT_EQ(a.exposure_mark, 'c');
    EXPECT_EQ(a.flags, NetlistFlags{});
    EXPECT_EQ(a.line, 4u);

    const NetlistPoint& b = r.netlist.points[1];
    EXPECT_EQ(b.width_height, (std::pair{0.02, 0.03}));
    EXPECT_EQ(b.end_mark, 'm');
    EXPECT_EQ(b.exposure_mark, 'e');

    // Field 7 is no number: no width and height; field 6 is the end-point mark.
    const NetlistPoint& c = r.netlist.points[2];
    EXPECT_EQ(c.side, "BOTH");
    EXPECT_EQ(c.width_height, std::nullopt);
    EXPECT_EQ(c.end_mark, '0');
    EXPECT_EQ(c.exposure_mark, 'x');
    EXPECT_TRUE(c.flags.e);
    EXPECT_TRUE(c.flags.v);
    EXPECT_TRUE(c.flags.t);
    EXPECT_FALSE(c.flags.c);
    EXPECT_EQ(c.other_fields, (Strings{"p", "s", "id=7"}));

    // Width words take the general syntax without findings (exponent, infinity).
    const NetlistPoint& d = r.netlist.points[3];
    ASSERT_TRUE(d.width_height);
    EXPECT_EQ(d.width_height->first, 0.001);
    EXPECT_TRUE(std::isinf(d.width_height->second));
    EXPECT_TRUE(r.findings.empty()) << show(r.findings).front();
}

TEST(Netlist, UnreadablePoints) {
    const Strings records = {
        "3 0 1 2 T 0.02 0.03 m", // width and height, then only the end-point mark
        "3 0 1 2 T e",           // no exposure mark
        "3 0 1 2 T",             // nothing after the side
        "3 0 1 2",               // no side
        "3 0 1",                 // no y
        "3 x 1 2 T e c",         // radius
        "+ 0 1 2 T e c",         // a lone sign
        "- 0 1 2 T e c",
        "9223372036854775808 0 1 2 T e c", // beyond the signed 64-bit range
        "3.0 0 1 2 T e c",
        "3 0 1 2 T '' c", // an empty end-point field
    };
    for (const auto& rec : records) {
        SCOPED_TRACE(rec);
        const auto r = read_body(rec + "\n");
        EXPECT_TRUE(r.netlist.points.empty());
        ASSERT_FALSE(r.findings.empty());
        EXPECT_EQ(show(r.findings.front()),
                  "E netlist.syntax 3 Could not read this netlist point: " + quote_text(rec));
    }
    // Signs are allowed within range.
    const auto r = read_body("+3 0 1 2 T e c\n-1 0 1 2 T e c\n-9223372036854775808 0 1 2 T e c\n");
    ASSERT_EQ(r.netlist.points.size(), 3u);
    EXPECT_EQ(r.netlist.points[0].net, 3);
    EXPECT_EQ(r.netlist.points[2].net, INT64_MIN);
}

// The exponent warning raised while reading the radius is kept and comes before the syntax error
// caused by x being "x".
TEST(Netlist, NumberFindingsOfReadFieldsStay) {
    const auto r = read_body("-1 1e-3 x 2 T e c\n");
    EXPECT_EQ(
        show(r.findings),
        (Strings{
            "W lex.exponent 3 The number \"1e-3\" is in scientific notation, which ODB++ does not allow; "
            "it was read anyway",
            "E netlist.syntax 3 Could not read this netlist point: \"-1 1e-3 x 2 T e c\""}));
}

// by keeps one character, and ld takes an unsigned number with an optional +, so ld=-1 and by=
// give nullopt. is_shrink is true only for a lower-case y; an empty or other value gives false. A
// bad arsize gives nullopt without a finding. Unknown keys, "=2" and upper-case BY go to
// other_fields.
TEST(Netlist, KeyedFields) {
    const auto r = read_body("-1 0 1 2 T e c by=x ld=+12 is_shrink=yes arsize_top=0.1 arsize_bot=q foo=1 =2\n"
                             "-1 0 1 2 T e c by= ld=-1 is_shrink= BY=z\n"
                             "-1 0 1 2 T e c is_shrink=Y ld=1 ld=2\n");
    ASSERT_EQ(r.netlist.points.size(), 3u);
    const NetlistPoint& a = r.netlist.points[0];
    EXPECT_EQ(a.by, std::optional<char>('x'));
    EXPECT_EQ(a.ld, std::optional<std::uint64_t>(12));
    EXPECT_EQ(a.is_shrink, std::optional<bool>(true));
    EXPECT_EQ(a.arsize_top, std::optional<double>(0.1));
    EXPECT_EQ(a.arsize_bot, std::nullopt);
    EXPECT_EQ(a.other_fields, (Strings{"foo=1", "=2"}));
    const NetlistPoint& b = r.netlist.points[1];
    EXPECT_EQ(b.by, std::nullopt);
    EXPECT_EQ(b.ld, std::nullopt);
    EXPECT_EQ(b.is_shrink, std::optional<bool>(false));
    EXPECT_EQ(b.other_fields, (Strings{"BY=z"}));
    const NetlistPoint& c = r.netlist.points[2];
    EXPECT_EQ(c.is_shrink, std::optional<bool>(false)); // only a lower-case y
    EXPECT_EQ(c.ld, std::optional<std::uint64_t>(2));   // the later one wins
    EXPECT_TRUE(r.findings.empty());
}

// A staggered word needs three numbers after it; a v after them is still read as a flag. With
// fewer numbers or a non-number there is a warning, and the values go to other_fields.
TEST(Netlist, StaggeredPoints) {
    const auto r = read_body("-1 0 1 2 T e c staggered 1 2 3 v\n"
                             "-1 0 1 2 T e c staggered 1 2\n"
                             "-1 0 1 2 T e c staggered 1 qq 3\n");
    ASSERT_EQ(r.netlist.points.size(), 3u);
    EXPECT_EQ(r.netlist.points[0].staggered, (std::array<double, 3>{1, 2, 3}));
    EXPECT_TRUE(r.netlist.points[0].flags.v);
    EXPECT_TRUE(r.netlist.points[0].other_fields.empty());
    EXPECT_EQ(r.netlist.points[1].staggered, std::nullopt);
    EXPECT_EQ(r.netlist.points[1].other_fields, (Strings{"1", "2"}));
    EXPECT_EQ(r.netlist.points[2].other_fields, (Strings{"1", "qq", "3"}));
    EXPECT_EQ(show(r.findings),
              (Strings{"W netlist.staggered 4 A staggered netlist point needs three numbers",
                       "W netlist.staggered 5 A staggered netlist point needs three numbers"}));
}

TEST(Netlist, NetCheckReportsOnlyTheFirstUnlistedNet) {
    auto r = read_body("$0 A\n-1 0 1 2 T e c\n0 0 1 2 T e c\n5 0 1 2 T e c\n6 0 1 2 T e c\n");
    EXPECT_EQ(
        show(r.findings),
        (Strings{
            "E netlist.bad_net 6 A netlist point belongs to net number 5, which the netlist does not list"}));

    // Without $ rows: the first point that is not -1.
    r = read_body("-1 0 1 2 T e c\n-2 0 1 2 T e c\n");
    EXPECT_EQ(show(r.findings),
              (Strings{"E netlist.bad_net 4 A netlist point belongs to net number -2, which the "
                       "netlist does not list"}));

    // 4294967295 is listed, but 4294967296 is reported, so listed and used net numbers must match
    // across the full 64-bit range.
    r = read_body("$4294967295 BIG\n4294967295 0 1 2 T e c\n4294967296 0 1 2 T e c\n");
    EXPECT_EQ(show(r.findings),
              (Strings{"E netlist.bad_net 5 A netlist point belongs to net number 4294967296, "
                       "which the netlist does not list"}));
}

TEST(Netlist, FindingsOrder) {
    Diagnostics findings;
    read_netlist("3 0 1 2 T e c\n$x bad\nUNITS=FEET\n", kPath, std::nullopt, findings);
    EXPECT_EQ(
        show(findings),
        (Strings{
            "W lex.table 2 Could not read the table entry \"$x bad\"",
            "E units.invalid 3 Unknown units \"FEET\" (expected MM or INCH); the units of the whole "
            "design were used",
            "W netlist.no_header - The netlist has no header line",
            "E netlist.bad_net 1 A netlist point belongs to net number 3, which the netlist does not list"}));
}

} // namespace
} // namespace tarvek::odb
