/*
 * Tests for read_bom, which parses BOM text into a BomFile and reports problems into Diagnostics.
 * Each test builds input text and runs it through read or read_body. It then compares the parsed
 * header, aliases, designators and their parallel not-populated flags, vendor parts and parts with
 * the expected values. Findings are rendered by describe and compared with expected lines. The
 * cases cover record order inside sections, unknown keys, LNFILE links, numeric ranges, line
 * handling, the end marker, and capping of repeated findings.
 */
#include "odb/read/bom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odb/read/read_test_support.h"
#include "odb/text/findings.h"

namespace tarvek::odb {
namespace {

using test_read::describe;
using test_read::Lines;

// Every finding must carry this path; read checks that for each test.
constexpr std::string_view kPath = "steps/pcb/boms/bom1/bom";
// Expected whenever the text lacks FILE_END; "@-" stands where other findings give a line number.
const std::string kNoEnd = "W bom.no_end @- The BOM file has no end marker (FILE_END); it may be incomplete";

// Keeps the parsed file and its findings together so a test can inspect both.
struct Read {
    BomFile bom;
    Diagnostics findings;
};

// Checks the file of every finding here, so no test has to repeat that check.
Read read(std::string_view text) {
    Read r;
    r.bom = read_bom(text, kPath, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

// The body from line 1, closed by FILE_END.
Read read_body(std::string_view body) {
    // Appending FILE_END keeps kNoEnd out of the findings, and nothing is prepended, so body lines
    // still count from 1.
    return read(std::string(body) + "FILE_END\n");
}

// Expected value with no LNFILE pair, for comparing against parsed fields.
BomText text(std::string_view value) {
    return new_bom_text(value);
}
// For values that a following LNFILE record linked to line n of file.
BomText text(std::string_view value, std::uint32_t n, std::string file) {
    BomText t = new_bom_text(value);
    t.lnfile = std::make_pair(n, std::move(file));
    return t;
}

// INDEX +2 reads as 2, INDEX x gives index 0 without a finding, LANG carries over to later
// entries, and CPN_MN_END closes the vendor section without complaint.
TEST(Bom, WholeFile) {
    const auto r =
        read("# exported\n"
             "HEADER\n"
             "  BOM_NAME   main board  \n"
             "REVISION\n"
             "HEADER_END\n"
             "\n"
             "DESC_ALIASES\n"
             "INDEX 1\nCPN 100\nCPN 101\nMPN M-1\n"
             "LANG de\n"
             "INDEX +2\nCPN 200\n"
             "INDEX x\n"
             "DESC_ALIASES_END\n"
             "RD_CPN\n"
             "REF R1\nCPN 100\nNO_POP 1\n"
             "REF C1\nCPN 200\n"
             "RD_CPN_END\n"
             "CPN_MPN\n"
             "CPN 100\nVPL_MPN V-1\nVPL_VND Vendor A\nMPN M-1\nVND Maker\nQLF 1\nPRIORITY -2\nCHS 1\n"
             "CPN 200\nCHS 0\nQLF x\n"
             "CPN_MN_END\n"
             "CP\n"
             "CPN 100\nIPN I-100\nPKG 0603\nDSC resistor 10k\nDSC 1%\nQNT 2\nITEM +1\n"
             "CP_END\n"
             "FILE_END\n");
    // The streamed message is built only on failure, when findings is non-empty, so [0] exists
    // then.
    EXPECT_TRUE(r.findings.empty()) << describe(r.findings)[0];
    const BomFile& b = r.bom;
    // Header pairs stay in file order; blanks around the value are trimmed, and a bare key gets an
    // empty value.
    EXPECT_EQ(b.header, (std::vector<std::pair<std::string, std::string>>{{"BOM_NAME", "main board"},
                                                                          {"REVISION", ""}}));
    ASSERT_EQ(b.aliases.size(), 3u);
    // The first entry precedes any LANG, so its language is empty.
    EXPECT_EQ(b.aliases[0], (BomAlias{"", {"100", "101"}, {"M-1"}, 1}));
    EXPECT_EQ(b.aliases[1], (BomAlias{"de", {"200"}, {}, 2}));
    // INDEX x still opens an entry, so the alias count is 3, not 2.
    EXPECT_EQ(b.aliases[2], (BomAlias{"de", {}, {}, 0}));
    EXPECT_EQ(b.designators,
              (std::vector<BomDesignator>{{text("R1"), text("100")}, {text("C1"), text("200")}}));
    // Runs parallel to designators: R1 had NO_POP 1, C1 had no flag.
    EXPECT_EQ(b.not_populated, (std::vector<std::optional<bool>>{true, std::nullopt}));
    ASSERT_EQ(b.vendor_parts.size(), 2u);
    const BomVendorPart& v = b.vendor_parts[0];
    EXPECT_EQ(v.cpn, text("100"));
    EXPECT_EQ(v.vpl_mpn, text("V-1"));
    EXPECT_EQ(v.vpl_vnd, text("Vendor A"));
    EXPECT_EQ(v.mpn, text("M-1"));
    EXPECT_EQ(v.vnd, text("Maker"));
    EXPECT_EQ(v.qualified, 1);
    EXPECT_EQ(v.priority, -2);
    EXPECT_EQ(v.chosen, true);
    // CHS 0 reads as false; QLF x leaves qualified unset and, like a missing MPN, raises no
    // finding.
    EXPECT_EQ(b.vendor_parts[1].chosen, false);
    EXPECT_FALSE(b.vendor_parts[1].qualified);
    EXPECT_FALSE(b.vendor_parts[1].mpn);
    ASSERT_EQ(b.parts.size(), 1u);
    const BomPart& p = b.parts[0];
    EXPECT_EQ(p.cpn, text("100"));
    EXPECT_EQ(p.ipn, text("I-100"));
    EXPECT_EQ(p.pkg, text("0603"));
    // Repeated DSC records accumulate in file order.
    EXPECT_EQ(p.descriptions, (std::vector<BomText>{text("resistor 10k"), text("1%")}));
    EXPECT_EQ(p.quantity, 2u);
    EXPECT_EQ(p.item, 1u);
    EXPECT_TRUE(b.has_end);
}

// Records that come before the entry opener of their section (CPN, INDEX or REF) are dropped with
// a syntax warning, and no entry is created for them.
TEST(Bom, RecordsBeforeTheirEntry) {
    struct Case {
        std::string body;
        Lines findings;
    };
    const std::vector<Case> cases = {
        {"CP\nDSC first\nCPN 1\n",
         {"W bom.syntax @2 BOM line DSC appears before any part number (CPN); it was ignored"}},
        {"CP\nQNT 3\n",
         {"W bom.syntax @2 BOM line QNT appears before any part number (CPN); it was ignored"}},
        // With no entry yet, even an unknown keyword is reported as out of place.
        {"CPN_MPN\nBOGUS 1\n",
         {"W bom.syntax @2 BOM line BOGUS appears before any part number (CPN); it was ignored"}},
        {"DESC_ALIASES\nMPN x\n",
         {"W bom.syntax @2 BOM line MPN appears before any entry (INDEX); it was ignored"}},
        {"RD_CPN\nCPN 100\n",
         {"W bom.syntax @2 A part number (CPN) appears without a reference designator (REF) before it"}},
        {"RD_CPN\nNO_POP 1\n", {"W bom.syntax @2 A not-populated flag (NO_POP) appears before any part"}},
        {"REF R1\n", {"W bom.unknown @1 BOM line REF appears outside any section; it was ignored"}},
    };
    // Body lines count from 1, so the first record after the section keyword is at @2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto r = read_body(c.body);
        EXPECT_EQ(describe(r.findings), c.findings);
        // None of these bodies may produce a designator, vendor part or alias; only the first case
        // makes a part, checked below.
        EXPECT_TRUE(r.bom.designators.empty());
        EXPECT_TRUE(r.bom.vendor_parts.empty());
        EXPECT_TRUE(r.bom.aliases.empty());
    }
    // The later CPN still opens a part, but the earlier DSC is not attached to it.
    EXPECT_EQ(read_body("CP\nDSC first\nCPN 1\n").bom.parts.size(), 1u);
    EXPECT_TRUE(read_body("CP\nDSC first\nCPN 1\n").bom.parts[0].descriptions.empty());
}

// Keywords match case-sensitively, so lowercase cpn is unknown, and the finding names the section
// it was found in.
TEST(Bom, UnknownKeys) {
    struct Case {
        std::string body;
        std::string finding;
    };
    const std::vector<Case> cases = {
        {"DESC_ALIASES\nINDEX 1\ncpn x\n",
         "W bom.unknown @3 Unknown BOM key cpn in the description aliases; it was ignored"},
        {"RD_CPN\nREF R1\ncpn x\n",
         "W bom.unknown @3 Unknown BOM key cpn in the designator list; it was ignored"},
        {"CPN_MPN\nCPN 1\ncpn x\n",
         "W bom.unknown @3 Unknown BOM key cpn in the manufacturer part list; it was ignored"},
        {"CP\nCPN 1\ncpn x\n", "W bom.unknown @3 Unknown BOM key cpn in the part list; it was ignored"},
        {"HEADER\nx\nHEADER_END\ncpn x\n",
         "W bom.unknown @4 BOM line cpn appears outside any section; it was ignored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Each body must yield exactly one finding.
        EXPECT_EQ(describe(read_body(c.body).findings), Lines{c.finding});
    }
}

TEST(Bom, Designators) {
    // A REF replaced before its CPN is dropped silently.
    auto r = read_body("RD_CPN\nREF R1\nREF R2\nCPN 100\nREF R3\n");
    EXPECT_TRUE(r.findings.empty());
    EXPECT_EQ(r.bom.designators, (std::vector<BomDesignator>{{text("R2"), text("100")}}));
    // One flag slot per designator, even without any NO_POP.
    EXPECT_EQ(r.bom.not_populated.size(), 1u);

    // NO_POP yes reads as false, 1 as true, and a designator with no NO_POP gets nullopt.
    r = read_body("RD_CPN\nREF R1\nCPN 1\nNO_POP yes\nREF R2\nCPN 2\nNO_POP 1\nREF R3\nCPN 3\n");
    EXPECT_EQ(r.bom.not_populated, (std::vector<std::optional<bool>>{false, true, std::nullopt}));

    // CP_END closes RD_CPN too; a REF after it is outside any section.
    r = read_body("RD_CPN\nREF R1\nCPN 1\nCP_END\nREF R2\nCPN 2\n");
    EXPECT_EQ(r.bom.designators.size(), 1u);
    EXPECT_EQ(describe(r.findings),
              (Lines{"W bom.unknown @5 BOM line REF appears outside any section; it was ignored",
                     "W bom.unknown @6 BOM line CPN appears outside any section; it was ignored"}));

    // A later RD_CPN section goes on with the same lists.
    r = read_body("RD_CPN\nREF R1\nCPN 1\nRD_CPN_END\nRD_CPN\nNO_POP 1\nREF R2\nCPN 2\nRD_CPN_END\n");
    EXPECT_EQ(r.bom.designators.size(), 2u);
    // The NO_POP right after the second RD_CPN goes to R1, the last designator of the earlier
    // section.
    EXPECT_EQ(r.bom.not_populated, (std::vector<std::optional<bool>>{true, std::nullopt}));
}

TEST(Bom, DroppedDesignatorKeepsFlagsAndLinksInPlace) {
    // The not-populated flags pair with the designators by position: a CPN left out for want of a REF
    // takes its own NO_POP and LNFILE with it instead of passing them to the designator before it.
    const auto r = read_body("RD_CPN\n"
                             "REF R1\nCPN 100\n"    // 2, 3
                             "CPN 200\n"            // 4: no REF
                             "NO_POP 1\n"           // 5
                             "LNFILE 9 other.txt\n" // 6
                             "REF R3\nCPN 300\nNO_POP 1\n");
    EXPECT_EQ(
        describe(r.findings),
        Lines{"W bom.syntax @4 A part number (CPN) appears without a reference designator (REF) before it"});
    EXPECT_EQ(r.bom.designators,
              (std::vector<BomDesignator>{{text("R1"), text("100")}, {text("R3"), text("300")}}));
    EXPECT_EQ(r.bom.not_populated, (std::vector<std::optional<bool>>{std::nullopt, true}));
}

// The LNFILE record appears to take a line number and the last word as the file. Every malformed
// form leaves the pair unset without any finding.
TEST(Bom, LineFileLinks) {
    struct Case {
        std::string lnfile;
        std::optional<std::pair<std::uint32_t, std::string>> pair;
    };
    const std::vector<Case> cases = {
        {"LNFILE 12 parts.txt", std::make_pair(12u, std::string("parts.txt"))},
        {"LNFILE 12 a b", std::make_pair(12u, std::string("b"))},
        {"LNFILE +7\t \tx", std::make_pair(7u, std::string("x"))},
        {"LNFILE x y", std::nullopt},
        {"LNFILE 12", std::nullopt},
        {"LNFILE", std::nullopt},
        {"LNFILE -1 y", std::nullopt},
        {"LNFILE 4294967296 y", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lnfile);
        // The LNFILE record follows the CPN, so it links the part's cpn.
        const auto r = read_body("CP\nCPN 4711\n" + c.lnfile + "\n");
        EXPECT_TRUE(r.findings.empty());
        ASSERT_EQ(r.bom.parts.size(), 1u);
        EXPECT_EQ(r.bom.parts[0].cpn->lnfile, c.pair);
    }
}

// LNFILE attaches to the BomText set most recently before it. Records that set no text (NO_POP,
// QLF, HEADER lines) don't take a link, and a later LNFILE replaces an earlier pair. The LNFILE
// before any section is ignored without a finding.
TEST(Bom, LineFileGoesToTheTextSetLast) {
    auto r = read_body(
        "LNFILE 1 nothing_yet\n"
        "RD_CPN\nREF R1\nLNFILE 2 ref.txt\nCPN 100\nLNFILE 3 cpn.txt\nNO_POP 1\nLNFILE 4 again.txt\n"
        "RD_CPN_END\n"
        "CPN_MPN\nCPN 100\nMPN M\nLNFILE 5 mpn.txt\nQLF 2\nLNFILE 6 still_mpn.txt\nVND V\n"
        "MPN M2\n"
        "CPN_MPN_END\n"
        "CP\nCPN 7\nDSC a\nDSC b\nLNFILE 7 dsc.txt\nPKG p\nIPN i\nLNFILE 8 ipn.txt\nCP_END\n"
        "HEADER\nNAME x\nLNFILE 9 header.txt\nHEADER_END\n");
    EXPECT_TRUE(r.findings.empty()) << describe(r.findings)[0];
    ASSERT_EQ(r.bom.designators.size(), 1u);
    // REF R1 is directly followed by LNFILE 2.
    EXPECT_EQ(r.bom.designators[0].ref, text("R1", 2, "ref.txt"));
    // CPN 100 first took pair 3; NO_POP sets no text, so LNFILE 4 replaced it.
    EXPECT_EQ(r.bom.designators[0].cpn, text("100", 4, "again.txt"));
    ASSERT_EQ(r.bom.vendor_parts.size(), 1u);
    // A replaced value loses its pair; the VND set after the MPN's LNFILE has none.
    EXPECT_EQ(r.bom.vendor_parts[0].mpn, text("M2"));
    EXPECT_EQ(r.bom.vendor_parts[0].vnd, text("V"));
    // This CPN has no LNFILE after it, so it has no pair.
    EXPECT_EQ(r.bom.vendor_parts[0].cpn, text("100"));
    ASSERT_EQ(r.bom.parts.size(), 1u);
    // Only DSC b, the last description, gets the link.
    EXPECT_EQ(r.bom.parts[0].descriptions, (std::vector<BomText>{text("a"), text("b", 7, "dsc.txt")}));
    EXPECT_EQ(r.bom.parts[0].pkg, text("p"));
    // The HEADER record does not count: the part's IPN keeps the last pair.
    EXPECT_EQ(r.bom.parts[0].ipn, text("i", 9, "header.txt"));
}

// QNT takes an unsigned 32-bit number with an optional plus. A fraction, a negative value, an
// empty value or 2^32 yields nullopt. That result replaces the earlier QNT 9 and raises no
// finding.
TEST(Bom, Numbers) {
    struct Case {
        std::string record;
        std::optional<std::uint32_t> quantity;
    };
    const std::vector<Case> cases = {
        {"QNT 2.5", std::nullopt},       {"QNT +3", 3u},
        {"QNT -3", std::nullopt},        {"QNT", std::nullopt},
        {"QNT 4294967295", 4294967295u}, {"QNT 4294967296", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const auto r = read_body("CP\nCPN 1\nQNT 9\n" + c.record + "\n");
        EXPECT_TRUE(r.findings.empty());
        EXPECT_EQ(r.bom.parts[0].quantity, c.quantity);
    }
    // PRIORITY and QLF take signed 32-bit values; +2147483647 is the largest.
    auto r = read_body("CPN_MPN\nCPN 1\nPRIORITY -1\nQLF +2147483647\n");
    EXPECT_EQ(r.bom.vendor_parts[0].priority, -1);
    EXPECT_EQ(r.bom.vendor_parts[0].qualified, 2147483647);
    // 2147483648 is one past the int32 maximum; it clears the earlier PRIORITY 1, and CHS yes
    // reads as false.
    r = read_body("CPN_MPN\nCPN 1\nPRIORITY 1\nPRIORITY 2147483648\nCHS yes\n");
    EXPECT_FALSE(r.bom.vendor_parts[0].priority);
    EXPECT_EQ(r.bom.vendor_parts[0].chosen, false);
}

TEST(Bom, EndMarker) {
    auto r = read("CP\nCPN 1\n");
    EXPECT_FALSE(r.bom.has_end);
    EXPECT_EQ(describe(r.findings), Lines{kNoEnd});
    // FILE_END in the middle does not stop the reading, and leaves the section open.
    r = read("CP\nCPN 1\nFILE_END\nCPN 2\nCP_END\n");
    EXPECT_TRUE(r.bom.has_end);
    EXPECT_EQ(r.bom.parts.size(), 2u);
    EXPECT_TRUE(r.findings.empty());
    // Empty text yields only the missing-end finding.
    r = read("");
    EXPECT_EQ(describe(r.findings), Lines{kNoEnd});
}

TEST(Bom, Lines) {
    // CRLF ends, blanks and tabs around keyword and value, comments after blanks, keywords exact.
    const auto r = read("CP\r\n\t CPN \t 1 2 \r\n  # DSC not this\r\n\r\nDSC\tx\r\nFILE_END");
    EXPECT_TRUE(r.findings.empty()) << describe(r.findings)[0];
    ASSERT_EQ(r.bom.parts.size(), 1u);
    // Blanks inside a value are kept; only the outer ones are trimmed.
    EXPECT_EQ(r.bom.parts[0].cpn, text("1 2"));
    EXPECT_EQ(r.bom.parts[0].descriptions, std::vector<BomText>{text("x")});
    // Blank lines still count, so the unknown line is reported at @3.
    const auto u = read_body("\n\nnot_a_key value\n");
    EXPECT_EQ(describe(u.findings),
              Lines{"W bom.unknown @3 BOM line not_a_key appears outside any section; it was ignored"});
}

// More than kFindingGroupLimit findings of one kind are capped. The first kFindingGroupLimit
// findings are kept, followed by one summary that counts the other four. The missing-end finding
// comes after them, outside the group.
TEST(Bom, RepeatedProblemsAreSummedUp) {
    std::string t;
    const std::uint64_t n = kFindingGroupLimit + 4;
    for (std::uint64_t i = 0; i < n; ++i)
        t += "X\n";
    const auto r = read(t);
    ASSERT_EQ(r.findings.size(), kFindingGroupLimit + 2);
    EXPECT_EQ(r.findings[kFindingGroupLimit].message, more_messages_text(4));
    EXPECT_EQ(describe(r.findings.back()), kNoEnd);
}

} // namespace
} // namespace tarvek::odb
