#include "odb/read/components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read_test_support.h"

namespace tarvek::odb {
namespace {

// Every finding must carry this path; read_body checks it.
constexpr std::string_view kPath = "steps/pcb/layers/comp_+_top/components";

using test_read::show;
using Strings = std::vector<std::string>;

// Parsed layer and its findings, returned together.
struct Read {
    LayerComponents comps;
    Diagnostics findings;
};
// UNITS on line 1, `body` from line 2.
Read read_body(std::string_view body) {
    Read r;
    // The body carries its own UNITS line, so no design-wide units are passed;
    // PropertiesTablesIdAndUnits shows such units used when UNITS is missing.
    r.comps = read_components("UNITS=MM\n" + std::string(body), kPath, std::nullopt, r.findings);
    for (const auto& d : r.findings)
        EXPECT_EQ(d.file, kPath);
    return r;
}

// The mirror flag accepts N or M in either case. Any other flag is an error, but the component is
// still kept, not mirrored. The part name takes the rest of the line, and '' counts as no
// designator.
TEST(Components, ComponentRecords) {
    struct Case {
        std::string record;
        bool mirrored;
        std::string designator, part;
        Strings findings; // at line 2
    };
    const std::vector<Case> cases = {
        {"CMP 0 1.0 2.0 90 N R1 PART", false, "R1", "PART", {}},
        {"CMP 0 1.0 2.0 90 m R1", true, "R1", "", {}},
        {"CMP 0 1.0 2.0 90 M R1 P extra", true, "R1", "P extra", {}}, // the part name may hold blanks
        {"CMP 0 1.0 2.0 90 X R1",
         false,
         "R1",
         "",
         {"E components.mirror 2 Component mirror flag Some(\"X\") should be N (not mirrored) or M "
          "(mirrored)"}},
        {"CMP 0 1.0 2.0 90 NN R1",
         false,
         "R1",
         "",
         {"E components.mirror 2 Component mirror flag Some(\"NN\") should be N (not mirrored) or M "
          "(mirrored)"}},
        {"CMP 0 1.0 2.0 90",
         false,
         "",
         "",
         {"E components.syntax 2 A component has no reference designator",
          "E components.mirror 2 Component mirror flag None should be N (not mirrored) or M (mirrored)"}},
        {"CMP 0 1 2 0 N ''",
         false,
         "",
         "",
         {"E components.syntax 2 A component has no reference designator"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const auto r = read_body(c.record + "\n");
        ASSERT_EQ(r.comps.components.size(), 1u);
        const OdbComponent& comp = r.comps.components[0];
        // A bad mirror flag or a missing designator still gives a real component, not a
        // placeholder.
        EXPECT_FALSE(comp.placeholder);
        EXPECT_EQ(comp.mirrored, c.mirrored);
        EXPECT_EQ(comp.designator, c.designator);
        EXPECT_EQ(comp.part_name, c.part);
        EXPECT_EQ(comp.line, 2u);
        EXPECT_EQ(show(r.findings), c.findings);
    }
    // The package may carry a plus sign; after ';' come number=value attribute pairs, and ID=77 is
    // taken as the component id rather than an attribute.
    const auto r = read_body("CMP +7 1.5 -2 90 N R1 P;0=1,2=abc;ID=77\n");
    const OdbComponent& c = r.comps.components[0];
    EXPECT_EQ(c.package, 7u);
    EXPECT_EQ(c.x, 1.5);
    EXPECT_EQ(c.y, -2.0);
    EXPECT_EQ(c.rotation, 90.0);
    EXPECT_EQ(c.attributes, (std::vector<AttrSetting>{{0, "1"}, {2, "abc"}}));
    EXPECT_EQ(c.id, std::optional<std::uint64_t>(77));
}

// An unreadable CMP record keeps its component number (the EDA data's pin connections name
// components by number), and the records after it stay with it.
TEST(Components, UnreadableComponentKeepsItsPlace) {
    // Too few fields, a negative package, an unreadable y, and a bare CMP.
    const Strings records = {"CMP 0 1.0 2.0", "CMP -1 1 2 0 N R2", "CMP 0 1 x 0 N R2", "CMP"};
    for (const auto& rec : records) {
        SCOPED_TRACE(rec);
        const auto r = read_body("CMP 0 0 0 0 N R1\n" + rec +
                                 "\nTOP 0 0 0 0 N 1 0 A\nPRP P 'v'\nDSC d\n"
                                 "CMP 1 0 0 0 N R3\n");
        ASSERT_EQ(r.comps.components.size(), 3u);
        // The TOP, PRP and DSC lines after the bad record must not reach R1.
        EXPECT_TRUE(r.comps.components[0].pins.empty());
        const OdbComponent& bad = r.comps.components[1];
        EXPECT_TRUE(bad.placeholder);
        EXPECT_EQ(bad.line, 3u);
        EXPECT_EQ(bad.pins.size(), 1u);
        EXPECT_EQ(bad.properties.size(), 1u);
        // The DSC record gives the placeholder a BOM description.
        EXPECT_TRUE(bad.bom.has_value());
        EXPECT_EQ(r.comps.components[2].designator, "R3");
        EXPECT_EQ(
            show(r.findings),
            (Strings{"E components.syntax 3 Could not read this component line (CMP): " + quote_text(rec)}));
    }
    // As the only record, an unreadable line still yields a component that keeps the designator
    // R2.
    const auto r = read_body("CMP 0 1 x 0 N R2\n");
    EXPECT_EQ(r.comps.components[0].designator, "R2");
}

// A part name and a pin name stand last on their lines and may hold blanks.
TEST(Components, NamesWithBlanks) {
    // The ";0=1" suffix ends the part name, so the attribute is not part of it.
    const auto r = read_body("CMP 0 0 0 0 N U1 CAP 100nF 0402;0=1\nTOP 0 1 2 0 N 0 0 PIN A\n");
    ASSERT_EQ(r.comps.components.size(), 1u);
    EXPECT_EQ(r.comps.components[0].part_name, "CAP 100nF 0402");
    ASSERT_EQ(r.comps.components[0].pins.size(), 1u);
    EXPECT_EQ(r.comps.components[0].pins[0].name, "PIN A");
}

TEST(Components, PinRecords) {
    const auto r = read_body("CMP 0 0 0 0 N U1\n"
                             "TOP 0 1.5 2.5 90 N 12 3 PIN1\n"
                             "TOP +1 1 2 0 m 0 0\n"
                             "TOP 2 1 2 0 Q 0 0 A\n"
                             "TOP 3 1 2 0 N 0\n"     // six fields
                             "TOP 4 1 2 0 N 0 ''\n"  // empty seventh field
                             "TOP 5 1 2 0 N x 0\n"   // net number
                             "TOP 6 1 2\n"           // no rotation
                             "TOP -7 1 2 0 N 0 0\n"  // pin number
                             "TOP 8 1 2 0 N -1 -1\n" // an unconnected pin
                             "TOP 9 1 2 0 N -2 0\n");
    const auto& pins = r.comps.components[0].pins;
    ASSERT_EQ(pins.size(), 4u);
    EXPECT_EQ(pins[3].number, 8u);
    EXPECT_EQ(pins[3].net, std::nullopt);
    EXPECT_EQ(pins[3].subnet, std::nullopt);
    // The last value equals the line the record stands on, 3.
    EXPECT_EQ(pins[0], (OdbPin{0, 1.5, 2.5, 90.0, false, 12, 3, "PIN1", 3}));
    EXPECT_EQ(pins[1].number, 1u);
    EXPECT_TRUE(pins[1].mirrored);
    // With no seventh field the pin name is empty; an explicit '' is rejected instead.
    EXPECT_EQ(pins[1].name, "");
    EXPECT_FALSE(pins[2].mirrored);
    EXPECT_EQ(
        show(r.findings),
        (Strings{
            "E components.mirror 5 Component mirror flag Some(\"Q\") should be N (not mirrored) or M "
            "(mirrored)",
            "E components.syntax 6 Could not read this component pin line (TOP): \"TOP 3 1 2 0 N 0\"",
            "E components.syntax 7 Could not read this component pin line (TOP): \"TOP 4 1 2 0 N 0 ''\"",
            "E components.syntax 8 Could not read this component pin line (TOP): \"TOP 5 1 2 0 N x 0\"",
            "E components.syntax 9 Could not read this component pin line (TOP): \"TOP 6 1 2\"",
            "E components.syntax 10 Could not read this component pin line (TOP): \"TOP -7 1 2 0 N 0 "
            "0\"",
            "E components.syntax 12 Could not read this component pin line (TOP): \"TOP 9 1 2 0 N -2 0\""}));
}

// TOP, PRP, DSC and LNFILE before the first CMP are errors and are dropped. Record types match
// case-sensitively, so cmp is only an unknown-line warning.
TEST(Components, RecordsBeforeAnyComponent) {
    const auto r = read_body("TOP 0 0 0 0 N 0 0\nPRP A 'b'\nDSC text\nLNFILE x\ncmp 0 1 2 0 N R1\nXYZ\n");
    EXPECT_TRUE(r.comps.components.empty());
    EXPECT_EQ(show(r.findings),
              (Strings{"E components.orphan 2 A pin (TOP) appears before any component; it was ignored",
                       "E components.orphan 3 A property (PRP) appears before any component; it was ignored",
                       "E components.orphan 4 Line DSC appears before any component; it was ignored",
                       "E components.orphan 5 Line LNFILE appears before any component; it was ignored",
                       "W components.unknown_record 6 Unknown line type \"cmp\"; it was ignored",
                       "W components.unknown_record 7 Unknown line type \"XYZ\"; it was ignored"}));
}

// The first CPN is kept, while a bare PKG leaves pkg unset, and a bare DSC adds an empty
// description. Across both components, a vendor record appears to fill the current vendor, and a
// field that is already set starts the next vendor.
TEST(Components, DescriptionRecords) {
    const auto r = read_body("CMP 0 0 0 0 N U1\n"
                             "CPN 1\nCPN 2\n"
                             "PKG A\nPKG\n"
                             "IPN  internal  part \n"
                             "DSC first\nDSC\n"
                             "VND A\nMPN 1 Y X 12\nVND B\n"
                             "QLF 3\nPRIORITY -2\nCHS 0\n"
                             "LNFILE whatever\n"
                             "CMP 0 0 0 0 N U2\n"
                             "QLF 1\nCHS 1\nPRIORITY 1\n"
                             "MPN ABC\nMPN DEF\nVPL_VND V\nVPL_MPN M\nVPL_VND W\n");
    ASSERT_EQ(r.comps.components.size(), 2u);
    const ComponentBom& a = *r.comps.components[0].bom;
    EXPECT_EQ(a.cpn, std::optional<std::string>("1"));
    EXPECT_EQ(a.pkg, std::nullopt);
    // Blanks around the value are trimmed; the double blank inside is kept.
    EXPECT_EQ(a.ipn, std::optional<std::string>("internal  part"));
    EXPECT_EQ(a.descriptions, (Strings{"first", ""}));
    ASSERT_EQ(a.vendors.size(), 2u);
    EXPECT_EQ(a.vendors[0].vnd, std::optional<std::string>("A"));
    // MPN reads as qualified number, chosen word and part number; "1 Y X 12" gives 1, true and "X
    // 12".
    EXPECT_EQ(a.vendors[0].mpn, std::optional<std::string>("X 12"));
    EXPECT_EQ(a.vendors[0].qualified, std::optional<std::int32_t>(1));
    EXPECT_EQ(a.vendors[0].chosen, std::optional<bool>(true));
    EXPECT_EQ(a.vendors[1].vnd, std::optional<std::string>("B"));
    EXPECT_EQ(a.vendors[1].mpn, std::nullopt);
    // QLF, PRIORITY and CHS go to the latest vendor, B.
    EXPECT_EQ(a.vendors[1].qualified, std::optional<std::int32_t>(3));
    EXPECT_EQ(a.vendors[1].priority, std::optional<std::int32_t>(-2));
    EXPECT_EQ(a.vendors[1].chosen, std::optional<bool>(false));

    // QLF, CHS and PRIORITY before any vendor change nothing (but the component has a description).
    const ComponentBom& b = *r.comps.components[1].bom;
    ASSERT_EQ(b.vendors.size(), 3u);
    EXPECT_EQ(b.vendors[0].mpn, std::optional<std::string>("ABC"));
    EXPECT_EQ(b.vendors[0].qualified, std::nullopt);
    EXPECT_EQ(b.vendors[0].chosen, std::nullopt);
    EXPECT_EQ(b.vendors[1].mpn, std::optional<std::string>("DEF"));
    EXPECT_EQ(b.vendors[1].vpl_vnd, std::optional<std::string>("V"));
    EXPECT_EQ(b.vendors[1].vpl_mpn, std::optional<std::string>("M"));
    EXPECT_EQ(b.vendors[2].vpl_vnd, std::optional<std::string>("W"));
    EXPECT_TRUE(r.findings.empty()) << show(r.findings).front();
}

// With an unreadable chosen word, the number still counts and the rest is the part number. With an
// unreadable leading number, the whole value becomes the part number.
TEST(Components, MpnWithUnreadableChosenWordLeavesChosenUnset) {
    const auto r = read_body("CMP 0 0 0 0 N U1\nMPN 2 maybe P N\nMPN x Y Z\n");
    const auto& v = r.comps.components[0].bom->vendors;
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].qualified, std::optional<std::int32_t>(2));
    EXPECT_EQ(v[0].chosen, std::nullopt);
    EXPECT_EQ(v[0].mpn, std::optional<std::string>("P N"));
    EXPECT_EQ(v[1].qualified, std::nullopt);
    EXPECT_EQ(v[1].mpn, std::optional<std::string>("x Y Z"));
}

TEST(Components, PropertiesTablesIdAndUnits) {
    Diagnostics findings;
    // No UNITS line here, so the FileUnits::Mm passed in is used and a warning says so.
    const auto c = read_components("@0 .comp_height\n&0 text\nid= +5 \nID=6\n"
                                   "CMP 0 0 0 0 N U1\nPRP HEIGHT 2.5 2.5\n",
                                   kPath, FileUnits::Mm, findings);
    // id= is accepted in lowercase with its blanks trimmed, and the first id, 5, wins over ID=6.
    EXPECT_EQ(c.id, std::optional<std::uint64_t>(5));
    EXPECT_EQ(c.attr_names, (NumberedTexts{{0, ".comp_height"}}));
    EXPECT_EQ(c.attr_texts, (NumberedTexts{{0, "text"}}));
    EXPECT_EQ(c.units, FileUnits::Mm);
    ASSERT_EQ(c.components[0].properties.size(), 1u);
    // The unquoted property value draws a warning; the numbers hold a single 2.5.
    EXPECT_EQ(c.components[0].properties[0].numbers, (std::vector<double>{2.5}));
    EXPECT_EQ(
        show(findings),
        (Strings{
            "W units.missing - This file does not say whether it uses millimetres or inches; the units of "
            "the whole design were used",
            "W eda.property_unquoted 6 The value of property HEIGHT is not in quotes"}));
}

} // namespace
} // namespace tarvek::odb
