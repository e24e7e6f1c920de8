// Matching, counting and ordering of the component and net lists, and the reader messages' order.

#include <gtest/gtest.h>

#include "app/panels/messages_panel.h"
#include "app/panels/object_lists.h"

namespace tarvek::app {
namespace {

// Only designator, part and package are set; every other field keeps its default.
design::PlacedComponent component(std::string designator, std::string part, std::string package) {
    design::PlacedComponent c;
    c.designator = std::move(designator);
    c.part = std::move(part);
    c.package = std::move(package);
    return c;
}

// The rows hold indices into `all`, so this turns a row list back into designators in row order.
std::vector<std::string> designators(const ObjectListState& s,
                                     const std::vector<design::PlacedComponent>& all) {
    std::vector<std::string> out;
    for (std::uint32_t i : s.components.rows)
        out.push_back(all[i].designator);
    return out;
}

TEST(ComponentList, FilterMatchesDesignatorPartOrPackageLowerCased) {
    std::vector<design::PlacedComponent> all;
    // The 247 capacitors C2 to C248 plus three resistors make 250 components, none of whose parts
    // or packages contain "r1".
    for (int i = 0; i < 247; ++i)
        all.push_back(component("C" + std::to_string(i + 2), "CAP", "0402"));
    // R1 goes in at index 3, ahead of R10 and R100 at 248 and 249, so the expected order shows
    // rows follow design order.
    all.insert(all.begin() + 3, component("R1", "RES", "0603"));
    all.push_back(component("R10", "", "0603"));
    all.push_back(component("R100", "RES", "0603"));
    ObjectListState s;
    EXPECT_TRUE(refresh_component_rows(s, 1, all, "r1"));
    EXPECT_EQ(designators(s, all), (std::vector<std::string>{"R1", "R10", "R100"}));
    EXPECT_EQ(s.components.counter, "3 of 250 components");
    // The same generation and filter leave the rows as they are, and the call reports that.
    EXPECT_FALSE(refresh_component_rows(s, 1, all, "r1")); // nothing changed: nothing rebuilt

    // Parts and packages in either case; a blank filter is not trimmed.
    all[0].part = "xR1y";
    all[1].package = "SOT R1";
    // A new generation forces a rebuild: C2's part and C3's package now match too, giving 5 rows.
    EXPECT_TRUE(refresh_component_rows(s, 2, all, "r1"));
    EXPECT_EQ(s.components.rows.size(), 5u);
    // Only C3's package "SOT R1" contains a space, so a blank filter matches C3 alone.
    EXPECT_TRUE(refresh_component_rows(s, 2, all, " "));
    EXPECT_EQ(designators(s, all), (std::vector<std::string>{"C3"}));
    EXPECT_EQ(s.components.counter, "1 of 250 components");
    EXPECT_TRUE(refresh_component_rows(s, 2, all, ""));
    EXPECT_EQ(s.components.rows.size(), 250u);
}

TEST(ComponentList, FullUnicodeLowerCasingOnBothSides) {
    std::vector<design::PlacedComponent> all{component("Ä1", "ΟΔΟΣ", "x"), component("a1", "p", "x")};
    ObjectListState s;
    refresh_component_rows(s, 1, all, "ä");
    // "a1" has no "ä", so only the upper-case Ä, once lower-cased, matches.
    EXPECT_EQ(designators(s, all), (std::vector<std::string>{"Ä1"}));
    refresh_component_rows(s, 1, all,
                           "\u03BF\u03B4\u03BF\u03C3"); // the final sigma of the part lower-cases to ς
    EXPECT_TRUE(s.components.rows.empty());
    // The filter is lower-cased by the same rule as the part, so both end in ς and match.
    refresh_component_rows(s, 1, all, "ΟΔΟΣ");
    EXPECT_EQ(designators(s, all), (std::vector<std::string>{"Ä1"}));
}

TEST(ComponentList, NarrowingAndWideningGiveTheRowsOfAFreshBuild) {
    std::vector<design::PlacedComponent> all{component("U1", "MCU", "QFN"), component("U2", "LDO", "SOT23"),
                                             component("R5", "RES", "0402"), component("UX", "MCU2", "QFN")};
    // The steps narrow, widen, clear the filter, and end on a filter nothing matches.
    const char* steps[] = {"u", "u1", "mcu", "m", "", "q", "qfn", "qfnx"};
    ObjectListState walked;
    for (const char* f : steps) {
        refresh_component_rows(walked, 7, all, f);
        ObjectListState fresh;
        refresh_component_rows(fresh, 7, all, f);
        // State reused across filter steps must give what a fresh state gives for the same filter.
        EXPECT_EQ(walked.components.rows, fresh.components.rows) << f;
        EXPECT_EQ(walked.components.counter, fresh.components.counter) << f;
    }
    // Another design with the same filter is matched again.
    all.resize(1);
    // The new generation rebuilds even though the filter is unchanged; a count of one uses the
    // singular noun.
    refresh_component_rows(walked, 8, all, "qfnx");
    EXPECT_EQ(walked.components.counter, "0 of 1 component");
}

TEST(ComponentList, IteratorStopsAtTheCountItStartedWith) {
    std::vector<design::PlacedComponent> all{component("R1", "", ""), component("R2", "", ""),
                                             component("R3", "", "")};
    ObjectListState s;
    refresh_component_rows(s, 1, all, "");
    // The search starts at index 0 with a count of 2, so a third matching R3 is never reached.
    ComponentFilterIter it{&s, "r", 0, 2};
    EXPECT_EQ(next_filtered_component(it), 0u);
    EXPECT_EQ(next_filtered_component(it), 1u);
    EXPECT_EQ(next_filtered_component(it), std::nullopt);
}

TEST(NetList, NamesInByteOrderWithTheFilterLowerCased) {
    const std::vector<std::string> nets{"GND", "AGND", "gnd", "GND_A", "N2", "N10", "clk"};
    ObjectListState s;
    auto names = [&] {
        std::vector<std::string> out;
        for (std::uint32_t i : s.nets.rows)
            out.push_back(nets[i]);
        return out;
    };
    refresh_net_rows(s, 1, nets, "gnd");
    // Names match the lower-cased filter in any case: "GND" and "gnd" both contain "gnd".
    EXPECT_EQ(names(), (std::vector<std::string>{"AGND", "GND", "GND_A", "gnd"}));
    EXPECT_EQ(s.nets.counter, "4 of 7 nets");
    refresh_net_rows(s, 1, nets, "");
    // Byte order puts upper case before lower case ('N' < 'c') and compares digits one at a time,
    // so "N10" sorts before "N2".
    EXPECT_EQ(names(), (std::vector<std::string>{"AGND", "GND", "GND_A", "N10", "N2", "clk", "gnd"}));
    refresh_net_rows(s, 1, nets, "n");
    // Narrowing from "n" to "n1" drops "N2", "GND" and the rest, leaving "N10".
    refresh_net_rows(s, 1, nets, "n1");
    EXPECT_EQ(names(), (std::vector<std::string>{"N10"}));
    // Equal names keep design order.
    const std::vector<std::string> twins{"B", "A", "B"};
    refresh_net_rows(s, 2, twins, "");
    // "A" is index 1, and the two "B"s keep design order 0 then 2.
    EXPECT_EQ(s.nets.rows, (std::vector<std::uint32_t>{1, 0, 2}));
    refresh_net_rows(s, 3, {}, "");
    EXPECT_EQ(s.nets.counter, "0 of 0 nets");
    EXPECT_TRUE(s.nets.rows.empty());
}

TEST(ReaderMessages, ErrorsAndWarningsBeforeNotesInListOrder) {
    odb::Diagnostics list;
    odb::push_note(list, "a.note", "f", 1, "note");
    odb::push_error(list, "a.error", "f", 2, "error");
    // A warning without a line number is still placed with the errors.
    odb::push_warning(list, "a.warning", "f", std::nullopt, "warning");
    odb::push_note(list, "b.note", "f", 3, "note");
    // The error (1) and warning (2) come first, then the notes (0, 3), each group in list order.
    EXPECT_EQ(order_messages(list), (std::vector<std::uint32_t>{1, 2, 0, 3}));
    EXPECT_TRUE(order_messages({}).empty());
}

} // namespace
} // namespace tarvek::app
