/*
 * Tests the parsing of standard symbol names. parse_symbol_name splits a name into a
 * case-insensitive kind prefix and an 'x'-separated parameter list. It gives a Standard outcome
 * with a filled StandardSymbol, NotStandard when no prefix fits, or Invalid with a message of the
 * form "<name>: <reason>". The prefix matcher, the parameter tokenizer, the corner-list readers,
 * the spoke limit and the outdated rc_ths check are also exercised directly, with expected blocks
 * built by the chaining Sym helper and printed by describe when a comparison fails.
 */
#include "odb/symbol/symbol.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvek::odb {
namespace {

// All four corners set: the corner set a corner suffix gives when no digit list follows it.
constexpr CornerSet kAll{true, true, true, true};

// Expected symbols, built fluently.
struct Sym {
    StandardSymbol s;
    // Values are stored in order and value_count records how many were given. Fields left alone by
    // the chained calls keep StandardSymbol's defaults, so each expected block states only what
    // its name sets.
    Sym(SymbolKind k, std::initializer_list<double> v) {
        s.kind = k;
        std::size_t i = 0;
        for (double d : v)
            s.values[i++] = d;
        s.value_count = static_cast<std::uint8_t>(v.size());
    }
    // Each setter returns *this so the calls chain, as in Sym(K::Rect, {20,
    // 10}).corner(C::Rounded, 5).
    Sym& corner(CornerStyle style, double size, CornerSet set = kAll) {
        s.corner = CornerSpec{size, set, style};
        return *this;
    }
    Sym& count(std::uint32_t c) {
        s.count = c;
        return *this;
    }
    Sym& rows(std::uint32_t r) {
        s.rows = r;
        return *this;
    }
    Sym& end(EndStyle e) {
        s.end = e;
        return *this;
    }
    Sym& plating(char p) {
        s.plating = p;
        return *this;
    }
    // Converts implicitly, so a Sym can initialise the expected field of a ValidCase.
    operator StandardSymbol() const { return s; }
};

// Prints the kind prefix, only the given values, count, rows, the corner style, size and flags,
// the end style and the plating, so a failed comparison shows which part differs; plating 0 prints
// as '-'.
std::string describe(const StandardSymbol& s) {
    std::string out(symbol_kind_prefix(s.kind));
    out += " values=[";
    for (std::size_t i = 0; i < s.value_count; ++i) {
        if (i) out += ",";
        out += std::to_string(s.values[i]);
    }
    out += "] count=" + std::to_string(s.count) + " rows=" + std::to_string(s.rows);
    out += " corner=" + std::to_string(int(s.corner.style)) + "/" + std::to_string(s.corner.size) + "/";
    // Corner flags print as 1 or 0 in corner order, so kAll prints 1111.
    for (bool b : s.corner.corners)
        out += b ? '1' : '0';
    out += " end=" + std::to_string(int(s.end)) + " plating=" + std::string(1, s.plating ? s.plating : '-');
    return out;
}

struct ValidCase {
    const char* name;
    StandardSymbol expected;
};

// One accepted name (or more) for every kind, with the whole parameter block it must give.
TEST(SymbolName, EveryKindParsesIntoItsParameterBlock) {
    using K = SymbolKind;
    using C = CornerStyle;
    // Prefix and letters ignore case (R10, RECT, xR5), and a number may start or end with '.'. A
    // corner list names corners by digit: 13 sets the first and third, 12.0 reads as 12, and a
    // repeated digit as in 11 is allowed. In rc_ths a seventh plain number is a rounded corner
    // size and an eighth is a corner list. Spoke, ring and dpack counts are copied from their
    // values into count and rows.
    const std::vector<ValidCase> cases = {
        {"r10", Sym(K::R, {10})},
        {"R10", Sym(K::R, {10})},
        {"r.5", Sym(K::R, {0.5})},
        {"r0", Sym(K::R, {0})},
        {"r5.", Sym(K::R, {5})},
        {"s20", Sym(K::S, {20})},
        {"rect20x10", Sym(K::Rect, {20, 10})},
        {"rect20x10xr5", Sym(K::Rect, {20, 10}).corner(C::Rounded, 5)},
        {"rect20x10xR5", Sym(K::Rect, {20, 10}).corner(C::Rounded, 5)},
        {"rect20x10xc5x13", Sym(K::Rect, {20, 10}).corner(C::Chamfered, 5, {true, false, true, false})},
        {"rect20x10xr5x4", Sym(K::Rect, {20, 10}).corner(C::Rounded, 5, {false, false, false, true})},
        {"rect20x10xr5x12.0", Sym(K::Rect, {20, 10}).corner(C::Rounded, 5, {true, true, false, false})},
        {"rect20x10xr5x11", Sym(K::Rect, {20, 10}).corner(C::Rounded, 5, {true, false, false, false})},
        {"rect20x10xr-5", Sym(K::Rect, {20, 10}).corner(C::Rounded, -5)}, // corner size is not checked
        {"RECT1025.0x1400.0xr250.0", Sym(K::Rect, {1025, 1400}).corner(C::Rounded, 250)},
        {"oval30x10", Sym(K::Oval, {30, 10})},
        {"di30x20", Sym(K::Di, {30, 20})},
        {"oct66.0948x66.0948x16.5237", Sym(K::Oct, {66.0948, 66.0948, 16.5237})},
        {"oct10x10x-1", Sym(K::Oct, {10, 10, -1})},
        {"donut_r10x5", Sym(K::DonutR, {10, 5})},
        {"donut_s10x5", Sym(K::DonutS, {10, 5})},
        {"donut_s10x5xc1x24", Sym(K::DonutS, {10, 5}).corner(C::Chamfered, 1, {false, true, false, true})},
        {"donut_sr10x5", Sym(K::DonutSr, {10, 5})},
        {"donut_rc40050.0x20050.0x50.0xr25.0", Sym(K::DonutRc, {40050, 20050, 50}).corner(C::Rounded, 25)},
        {"donut_rc30x20x4", Sym(K::DonutRc, {30, 20, 4})},
        {"donut_o10x10x4.9", Sym(K::DonutO, {10, 10, 4.9})},
        {"hex_l30x20x5", Sym(K::HexL, {30, 20, 5})},
        {"hex_s30x20x5", Sym(K::HexS, {30, 20, 5})},
        {"bfr20", Sym(K::Bfr, {20})},
        {"bfs20", Sym(K::Bfs, {20})},
        {"tri30x20", Sym(K::Tri, {30, 20})},
        {"tri30x-20", Sym(K::Tri, {30, -20})}, // no size rule for triangles
        {"oval_h30x20", Sym(K::OvalH, {30, 20})},
        {"thr100x80x45x4x10", Sym(K::Thr, {100, 80, 45, 4, 10}).count(4)},
        {"thr100x80x45x360x10", Sym(K::Thr, {100, 80, 45, 360, 10}).count(360)},
        {"ths100x80x45x4x10", Sym(K::Ths, {100, 80, 45, 4, 10}).count(4)},
        {"s_ths100x80x45x4x10", Sym(K::SThs, {100, 80, 45, 4, 10}).count(4)},
        {"s_ths100x80x45x4x10xr5x12",
         Sym(K::SThs, {100, 80, 45, 4, 10}).count(4).corner(C::Rounded, 5, {true, true, false, false})},
        {"s_tho100x80x45x4x10xc3", Sym(K::STho, {100, 80, 45, 4, 10}).count(4).corner(C::Chamfered, 3)},
        {"s_thr100x80x45x4x10", Sym(K::SThr, {100, 80, 45, 4, 10}).count(4)},
        {"sr_ths100x80x45x4x10", Sym(K::SrThs, {100, 80, 45, 4, 10}).count(4)},
        {"rc_ths100x80x45x4x10x5", Sym(K::RcThs, {100, 80, 45, 4, 10, 5}).count(4)},
        {"rc_ths100x80x45x4x10x5xr3", Sym(K::RcThs, {100, 80, 45, 4, 10, 5}).count(4).corner(C::Rounded, 3)},
        {"rc_ths100x80x45x4x10x5x3", Sym(K::RcThs, {100, 80, 45, 4, 10, 5}).count(4).corner(C::Rounded, 3)},
        {"rc_ths100x80x45x4x10x5x3x34",
         Sym(K::RcThs, {100, 80, 45, 4, 10, 5}).count(4).corner(C::Rounded, 3, {false, false, true, true})},
        {"rc_ths100x80x45x400x10x5", Sym(K::RcThs, {100, 80, 45, 400, 10, 5}).count(400)},
        {"rc_tho100x80x45x4x10x5", Sym(K::RcTho, {100, 80, 45, 4, 10, 5}).count(4)},
        {"o_ths100x50x0x400x10x5", Sym(K::OThs, {100, 50, 0, 400, 10, 5}).count(400)},
        {"oblong_ths100x50x0x2x10x5xs",
         Sym(K::OblongThs, {100, 50, 0, 2, 10, 5}).count(2).end(EndStyle::Square)},
        {"oblong_ths100x50x0x2x10x5xR",
         Sym(K::OblongThs, {100, 50, 0, 2, 10, 5}).count(2).end(EndStyle::Round)},
        {"hplate30x20x5", Sym(K::Hplate, {30, 20, 5})},
        {"hplate30x20x30x1x2", Sym(K::Hplate, {30, 20, 30, 1, 2})},
        {"rhplate30x20x50", Sym(K::Rhplate, {30, 20, 50})},
        {"rhplate30x20x5x1x2", Sym(K::Rhplate, {30, 20, 5, 1, 2})},
        {"fhplate30x20x5x6", Sym(K::Fhplate, {30, 20, 5, 6})},
        {"fhplate30x20x5x6x1x2", Sym(K::Fhplate, {30, 20, 5, 6, 1, 2})},
        {"radhplate30x20x5", Sym(K::Radhplate, {30, 20, 5})},
        {"radhplate30x20x5x2", Sym(K::Radhplate, {30, 20, 5, 2})},
        {"dshape30x20x5", Sym(K::Dshape, {30, 20, 5})},
        {"dshape30x20x5x2", Sym(K::Dshape, {30, 20, 5, 2})},
        {"cross100x100x10x10x50x50xr", Sym(K::Cross, {100, 100, 10, 10, 50, 50}).end(EndStyle::Round)},
        {"cross100x100x10x10x50x50xr5", Sym(K::Cross, {100, 100, 10, 10, 50, 50, 5}).end(EndStyle::Round)},
        {"cross100x100x10x10x50x50xrx5", Sym(K::Cross, {100, 100, 10, 10, 50, 50, 5}).end(EndStyle::Round)},
        {"cross100x80x10x20x30x70xs", Sym(K::Cross, {100, 80, 10, 20, 30, 70}).end(EndStyle::Square)},
        {"dogbone100x100x10x10x50xs", Sym(K::Dogbone, {100, 100, 10, 10, 50}).end(EndStyle::Square)},
        {"dogbone100x100x10x10x50xs2", Sym(K::Dogbone, {100, 100, 10, 10, 50, 2}).end(EndStyle::Square)},
        {"dogbone100x100x10x10x50xrx2", Sym(K::Dogbone, {100, 100, 10, 10, 50, 2}).end(EndStyle::Round)},
        {"dpack100x50x5x5x4x2", Sym(K::Dpack, {100, 50, 5, 5, 4, 2}).count(4).rows(2)},
        {"dpack100x50x5x5x4x2x1.5", Sym(K::Dpack, {100, 50, 5, 5, 4, 2, 1.5}).count(4).rows(2)},
        {"dpack100x50x5x5x100000x100000",
         Sym(K::Dpack, {100, 50, 5, 5, 100000, 100000}).count(100000).rows(100000)},
        {"el30x20", Sym(K::El, {30, 20})},
        {"moire10x5x3x2x100x45", Sym(K::Moire, {10, 5, 3, 2, 100, 45}).count(3)},
        {"hole20xpx1x1", Sym(K::Hole, {20, 1, 1}).plating('p')},
        {"hole20xPx1x1", Sym(K::Hole, {20, 1, 1}).plating('p')},
        {"hole20xnx0x-2", Sym(K::Hole, {20, 0, -2}).plating('n')},
        {"hole20xvx.5x.25", Sym(K::Hole, {20, 0.5, 0.25}).plating('v')},
        {"null0", Sym(K::Null, {0}).count(0)},
        {"null7", Sym(K::Null, {7}).count(7)},
        {"null5000000000", Sym(K::Null, {5000000000.0}).count(std::numeric_limits<std::uint32_t>::max())},
    };
    // One flag per kind, indexed by the enum's value; the loop after the cases fails for any kind
    // that has no accepted name.
    bool seen[kSymbolKindCount] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedSymbolName p = parse_symbol_name(c.name);
        // An ASSERT failure ends the whole test, so later cases and the coverage check are not
        // run.
        ASSERT_EQ(p.outcome, SymbolNameOutcome::Standard) << p.message;
        EXPECT_TRUE(p.message.empty());
        // The whole block must match. A cross or dogbone end letter sets end, and an optional
        // radius after it is a further value whether it is glued on (xr5) or separate (xrx5). A
        // hole's plating letter is lower-cased into plating and is not counted among the values.
        // null's number above the 32-bit range sets count to its maximum while the value keeps the
        // full number.
        EXPECT_EQ(p.symbol, c.expected)
            << "got      " << describe(p.symbol) << "\nexpected " << describe(c.expected);
        seen[static_cast<std::size_t>(c.expected.kind)] = true;
    }
    for (std::size_t k = 0; k < kSymbolKindCount; ++k)
        EXPECT_TRUE(seen[k]) << "no case for " << symbol_kind_prefix(static_cast<SymbolKind>(k));
}

// optional_value(i) gives a value only when the name gave at least i+1 numbers, which tells an
// absent optional parameter apart from a zero one.
TEST(SymbolName, OptionalParametersShowThroughValueCount) {
    auto a = parse_symbol_name("radhplate30x20x5");
    auto b = parse_symbol_name("radhplate30x20x5x2");
    ASSERT_TRUE(a.is_standard() && b.is_standard());
    EXPECT_FALSE(a.symbol.optional_value(3));
    EXPECT_EQ(b.symbol.optional_value(3), 2.0);
    auto c = parse_symbol_name("cross100x100x10x10x50x50xr0");
    ASSERT_TRUE(c.is_standard());
    EXPECT_EQ(c.symbol.optional_value(6), 0.0); // a zero radius is still a given radius
}

TEST(SymbolName, NumbersBeyondDoubleRangeAreUnreadableAndTinyOnesAreZero) {
    // A 401-digit integer is beyond the range of a double, so the whole name is Invalid rather
    // than infinite.
    const std::string huge = "r1" + std::string(400, '0');
    EXPECT_EQ(parse_symbol_name(huge).message, huge + ": cannot read the parameters");
    // About 1e-401 lies below the smallest subnormal double and rounds to 0, which is accepted.
    auto tiny = parse_symbol_name("r0." + std::string(400, '0') + "1");
    ASSERT_TRUE(tiny.is_standard());
    EXPECT_EQ(tiny.symbol.values[0], 0.0);
    auto precise = parse_symbol_name("r0.1");
    ASSERT_TRUE(precise.is_standard());
    EXPECT_EQ(precise.symbol.values[0], 0.1); // correctly rounded, bit for bit
}

TEST(SymbolName, NegativeZeroIsNotNegative) {
    // "-0" keeps its sign bit but is not rejected as a negative height, since -0 is not less than
    // 0.
    auto p = parse_symbol_name("rect10x-0");
    ASSERT_TRUE(p.is_standard()) << p.message;
    EXPECT_TRUE(std::signbit(p.symbol.values[1]));
}

// Only a digit or '.' right after the prefix makes a standard name, so a name whose first size is
// negative never reaches the size checks: it is left to the user-defined symbols, and a design that has
// such a symbol keeps it.
TEST(SymbolName, MinusRightAfterThePrefixIsNotStandard) {
    // match_symbol_prefix refuses these names too, so the data test's check for design symbols
    // that look standard does not flag them.
    for (const char* name : {"r-1", "s-1", "rect-20x10", "oval-1x2", "bfr-20", "null-1", "r-.5"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(parse_symbol_name(name).outcome, SymbolNameOutcome::NotStandard);
        EXPECT_FALSE(match_symbol_prefix(name));
    }
}

// Pairs a name with the exact message it must give, the name included.
struct InvalidCase {
    const char* name;
    const char* message;
};

TEST(SymbolName, InvalidNamesGiveTheirReason) {
    // Parameter text that cannot be cut into pieces is always reported as unreadable. After that
    // the cases fix an order of checks: for rect a bad corner suffix wins over a negative height
    // (rect20x-10xq1). For thermals a spoke count that is not whole wins over a bad suffix,
    // reversed sizes or a corner on rc_tho, while reversed sizes win over too many spokes
    // (thr80x100x45x400x10). A corner list is reported as the number it read, so 56.0 shows as 56.
    const std::vector<InvalidCase> cases = {
        // Unreadable parameter text.
        {"rect20x", "rect20x: cannot read the parameters"},
        {"rect20X10", "rect20X10: cannot read the parameters"},
        {"r1e3", "r1e3: cannot read the parameters"},
        {"r1.2.3", "r1.2.3: cannot read the parameters"},
        {"r1-2", "r1-2: cannot read the parameters"},
        {"r.", "r.: cannot read the parameters"},
        {"r10xx5", "r10xx5: cannot read the parameters"},
        {"rect20x10xr", "rect20x10xr: unexpected trailing parameters"},
        {"rect20x10xrr5", "rect20x10xrr5: cannot read the parameters"},
        {"rect20x10xr5e1", "rect20x10xr5e1: cannot read the parameters"},
        {"rect20x10x-", "rect20x10x-: cannot read the parameters"},
        {"r10 ", "r10 : cannot read the parameters"},
        {"r10\xc3\xa9", "r10\xc3\xa9: cannot read the parameters"},
        // Sizes.
        {"rect20x-10", "rect20x-10: the height is negative"},
        {"rect20x-10xq1", "rect20x-10xq1: unexpected trailing parameters"}, // corner suffix first
        {"rect20x-10xr1", "rect20x-10xr1: the height is negative"},
        {"oval_h1x-2", "oval_h1x-2: the height is negative"},
        {"di1x-2", "di1x-2: the height is negative"},
        {"el1x-2", "el1x-2: the height is negative"},
        // Forms.
        {"rect10", "rect10: wrong number or kind of parameters for rect"},
        {"RECT10", "RECT10: wrong number or kind of parameters for rect"},
        {"rect10x20x30", "rect10x20x30: wrong number or kind of parameters for rect"},
        {"r10x10", "r10x10: wrong number or kind of parameters for r"},
        {"r10xr", "r10xr: wrong number or kind of parameters for r"},
        {"oct1x2", "oct1x2: wrong number or kind of parameters for oct"},
        {"donut_o10x10", "donut_o10x10: wrong number or kind of parameters for donut_o"},
        {"donut_r10x5xr1", "donut_r10x5xr1: wrong number or kind of parameters for donut_r"},
        {"thr100x80x45x4", "thr100x80x45x4: wrong number or kind of parameters for thr"},
        {"thr100x80x45x4x10xr1", "thr100x80x45x4x10xr1: wrong number or kind of parameters for thr"},
        {"rc_ths100x80x45x4x10", "rc_ths100x80x45x4x10: wrong number or kind of parameters for rc_ths"},
        {"rc_ths1x2x3x4x5x6x7xr3", "rc_ths1x2x3x4x5x6x7xr3: wrong number or kind of parameters for rc_ths"},
        {"rc_ths1x2x3x4x5x6x7x8x9", "rc_ths1x2x3x4x5x6x7x8x9: wrong number or kind of parameters for rc_ths"},
        {"o_ths1x2x3x4x5x6xr", "o_ths1x2x3x4x5x6xr: wrong number or kind of parameters for o_ths"},
        {"hplate30x20x5x1", "hplate30x20x5x1: wrong number or kind of parameters for hplate"},
        {"fhplate30x20x5", "fhplate30x20x5: wrong number or kind of parameters for fhplate"},
        {"fhplate30x20x5x6x1", "fhplate30x20x5x6x1: wrong number or kind of parameters for fhplate"},
        {"dshape30x20x5x2x1", "dshape30x20x5x2x1: wrong number or kind of parameters for dshape"},
        {"dpack1x2x3x4x5", "dpack1x2x3x4x5: wrong number or kind of parameters for dpack"},
        {"moire1x2x3x4x5", "moire1x2x3x4x5: wrong number or kind of parameters for moire"},
        {"null1x2", "null1x2: wrong number or kind of parameters for null"},
        {"bfs1xr", "bfs1xr: wrong number or kind of parameters for bfs"},
        // Corner suffixes.
        {"rect20x10xr5x15", "rect20x10xr5x15: corner list 15 uses digits other than 1-4"},
        {"rect20x10xr5x0", "rect20x10xr5x0: corner list 0 uses digits other than 1-4"},
        {"rect20x10xr5x1.5", "rect20x10xr5x1.5: corner list 1.5 uses digits other than 1-4"},
        {"rect20x10xr5x56.0", "rect20x10xr5x56.0: corner list 56 uses digits other than 1-4"},
        {"rect20x10xr5x-1", "rect20x10xr5x-1: corner list -1 uses digits other than 1-4"},
        {"rect20x10xq5", "rect20x10xq5: unexpected trailing parameters"},
        {"rect20x10xr5x1x2", "rect20x10xr5x1x2: unexpected parameters after the corner radius"},
        {"rect20x10xr5xr2", "rect20x10xr5xr2: unexpected parameters after the corner radius"},
        {"donut_s10x5xc", "donut_s10x5xc: unexpected trailing parameters"},
        {"donut_rc30x20x4xr1x5", "donut_rc30x20x4xr1x5: corner list 5 uses digits other than 1-4"},
        {"s_tho100x80x45x4x10xr", "s_tho100x80x45x4x10xr: unexpected trailing parameters"},
        {"rc_ths100x80x45x4x10x5x3x5",
         "rc_ths100x80x45x4x10x5x3x5: corner list 5 uses digits other than 1-4"},
        {"rc_ths100x80x45x4x10x5xr3x9",
         "rc_ths100x80x45x4x10x5xr3x9: corner list 9 uses digits other than 1-4"},
        // Donuts.
        {"donut_r10x10", "donut_r10x10: the inner size must be smaller than the outer size"},
        {"donut_sr10x11", "donut_sr10x11: the inner size must be smaller than the outer size"},
        {"donut_s10x10xr1", "donut_s10x10xr1: the inner size must be smaller than the outer size"},
        {"donut_o10x10x5", "donut_o10x10x5: the line width leaves no hole"},
        {"donut_o10x20x5", "donut_o10x20x5: the line width leaves no hole"},
        {"donut_rc30x10x5xr1", "donut_rc30x10x5xr1: the line width leaves no hole"},
        {"donut_rc30x10x5xq1", "donut_rc30x10x5xq1: unexpected trailing parameters"},
        // Thermals.
        {"thr100x80x45x4.5x10", "thr100x80x45x4.5x10: the number of spokes must be a whole number"},
        {"thr100x80x45x-4x10", "thr100x80x45x-4x10: the number of spokes must be a whole number"},
        {"thr100x80x45x361x10", "thr100x80x45x361x10: too many spokes"},
        {"ths100x80x45x99999999999x10", "ths100x80x45x99999999999x10: too many spokes"},
        {"thr80x100x45x4.5x10", "thr80x100x45x4.5x10: the number of spokes must be a whole number"},
        {"thr80x100x45x400x10", "thr80x100x45x400x10: the inner size must be smaller than the outer size"},
        {"s_thr80x80x45x4x10", "s_thr80x80x45x4x10: the inner size must be smaller than the outer size"},
        {"sr_ths100x80x45x361x10", "sr_ths100x80x45x361x10: too many spokes"},
        {"s_ths100x80x45x4.5x10xq", "s_ths100x80x45x4.5x10xq: the number of spokes must be a whole number"},
        {"s_ths80x100x45x4x10xq1", "s_ths80x100x45x4x10xq1: unexpected trailing parameters"},
        {"s_ths80x100x45x4x10", "s_ths80x100x45x4x10: the inner size must be smaller than the outer size"},
        {"s_tho100x80x45x361x10xr1", "s_tho100x80x45x361x10xr1: too many spokes"},
        {"rc_ths100x80x45x4.5x10x5", "rc_ths100x80x45x4.5x10x5: the number of spokes must be a whole number"},
        {"rc_ths100x80x45x4.5x10x5x3",
         "rc_ths100x80x45x4.5x10x5x3: the number of spokes must be a whole number"},
        {"rc_tho100x80x45x4x10x5xr3", "rc_tho100x80x45x4x10x5xr3: rc_tho takes no corner parameters"},
        {"rc_tho100x80x45x4.5x10x5xr3",
         "rc_tho100x80x45x4.5x10x5xr3: the number of spokes must be a whole number"},
        {"o_ths100x50x0x2.5x10x5", "o_ths100x50x0x2.5x10x5: the number of spokes must be a whole number"},
        {"oblong_ths100x50x0x2x10x5xr5", "oblong_ths100x50x0x2x10x5xr5: oblong_ths ends with r or s"},
        {"oblong_ths100x50x0x2x10x5", "oblong_ths100x50x0x2x10x5: oblong_ths ends with r or s"},
        {"oblong_ths100x50x0x2x10x5xq", "oblong_ths100x50x0x2x10x5xq: oblong_ths ends with r or s"},
        {"oblong_ths100x50x0x2x10x5xrxs", "oblong_ths100x50x0x2x10x5xrxs: oblong_ths ends with r or s"},
        {"oblong_ths100x50x0x2.5x10x5xq",
         "oblong_ths100x50x0x2.5x10x5xq: the number of spokes must be a whole number"},
        // Plates.
        {"hplate30x20x31", "hplate30x20x31: the cut size exceeds the width"},
        {"hplate30x20x31x1x2", "hplate30x20x31x1x2: the cut size exceeds the width"},
        // Cross and dog bone.
        {"cross100x100x10x10x50xr", "cross100x100x10x10x50xr: cross takes 6 numbers followed by r or s"},
        {"cross100x100x10x10x50x50", "cross100x100x10x10x50x50: cross takes 6 numbers followed by r or s"},
        {"cross100x100x10x10x50x50xq",
         "cross100x100x10x10x50x50xq: cross takes 6 numbers followed by r or s"},
        {"cross100x100x10x10x50x50xr5x1",
         "cross100x100x10x10x50x50xr5x1: cross takes 6 numbers followed by r or s"},
        {"cross100x100x10x10x50x50xrxs",
         "cross100x100x10x10x50x50xrxs: cross takes 6 numbers followed by r or s"},
        {"cross100x100x10x10x50x50xrx1x2",
         "cross100x100x10x10x50x50xrx1x2: cross takes 6 numbers followed by r or s"},
        {"cross100x100x100x10x50x50xr",
         "cross100x100x100x10x50x50xr: line widths must be smaller than the sides"},
        {"cross100x100x10x100x50x50xr",
         "cross100x100x10x100x50x50xr: line widths must be smaller than the sides"},
        {"dogbone100x100x10x10xr", "dogbone100x100x10x10xr: dogbone takes 5 numbers followed by r or s"},
        {"dogbone100x100x10x10x50x50xr",
         "dogbone100x100x10x10x50x50xr: dogbone takes 5 numbers followed by r or s"},
        {"dogbone100x100x50x10x50xr", "dogbone100x100x50x10x50xr: line widths are too large for the sides"},
        {"dogbone100x100x10x100x50xr", "dogbone100x100x10x100x50xr: line widths are too large for the sides"},
        // Arrays, moire, holes, null.
        {"dpack100x50x5x5x0x2", "dpack100x50x5x5x0x2: rows and columns must be at least 1"},
        {"dpack100x50x5x5x4x0", "dpack100x50x5x5x4x0: rows and columns must be at least 1"},
        {"dpack100x50x5x5x2.5x2", "dpack100x50x5x5x2.5x2: row and column counts must be whole numbers"},
        {"dpack100x50x5x5x2x-2", "dpack100x50x5x5x2x-2: row and column counts must be whole numbers"},
        {"moire10x5x3.5x2x100x45", "moire10x5x3.5x2x100x45: the number of rings must be a whole number"},
        {"hole20xqx1x1", "hole20xqx1x1: hole<d>x<p|n|v>x<tp>x<tm>"},
        {"hole20xp5x1x1", "hole20xp5x1x1: hole<d>x<p|n|v>x<tp>x<tm>"},
        {"hole20xpx1", "hole20xpx1: hole<d>x<p|n|v>x<tp>x<tm>"},
        {"hole20xpx1x1x1", "hole20xpx1x1x1: hole<d>x<p|n|v>x<tp>x<tm>"},
        {"hole20x1xpx1", "hole20x1xpx1: hole<d>x<p|n|v>x<tp>x<tm>"},
        {"null1.5", "null1.5: the extension number must be a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedSymbolName p = parse_symbol_name(c.name);
        // describe shows what was parsed when an invalid name is wrongly accepted.
        ASSERT_EQ(p.outcome, SymbolNameOutcome::Invalid) << describe(p.symbol);
        // The message repeats the name exactly, a trailing blank included, as in "r10 : cannot
        // read the parameters".
        EXPECT_EQ(p.message, c.message);
    }
}

// A name is NotStandard when no prefix fits with a digit or '.' right after it: a bare prefix, a
// longer word, '_' or 'x' after the prefix, or a leading sign or blank. Such names carry no
// message, and match_symbol_prefix agrees with the outcome.
TEST(SymbolName, NamesWithoutStandardPrefixAreNotStandard) {
    for (const char* name : {"",
                             "r",
                             "rect",
                             "rectangle",
                             "round10",
                             "rx10",
                             "ra",
                             "r_10",
                             "pads_th_oval178x111x45x8x15x10",
                             "shsm_fid_110825_w010_d+1",
                             "drill_symbol1",
                             "donut10x5",
                             "thermal",
                             "x10",
                             "10",
                             "+r10",
                             " r10",
                             "r+1",
                             "hexagon5",
                             "ovalx10",
                             "dpack",
                             "null",
                             "nullx1",
                             "s_th10"}) {
        SCOPED_TRACE(name);
        const ParsedSymbolName p = parse_symbol_name(name);
        EXPECT_EQ(p.outcome, SymbolNameOutcome::NotStandard) << p.message;
        EXPECT_TRUE(p.message.empty());
        EXPECT_FALSE(match_symbol_prefix(name));
    }
}

TEST(SymbolName, LongParameterListsAreRejectedWithTheKindsReason) {
    // Forty extra "x1" pieces, far past any kind's parameter count, still give the reason from the
    // kind's own form check rather than a generic one.
    std::string many = "rect20x10xr5";
    for (int i = 0; i < 40; ++i)
        many += "x1";
    EXPECT_EQ(parse_symbol_name(many).message, many + ": unexpected parameters after the corner radius");
    // Extra plain numbers on a one-number kind give its form reason.
    std::string numbers = "r1";
    for (int i = 0; i < 40; ++i)
        numbers += "x1";
    EXPECT_EQ(parse_symbol_name(numbers).message, numbers + ": wrong number or kind of parameters for r");
    // A hole with extra numbers gives the hole form text.
    std::string hole = "hole1xpx1x1";
    for (int i = 0; i < 40; ++i)
        hole += "x1";
    EXPECT_EQ(parse_symbol_name(hole).message, hole + ": hole<d>x<p|n|v>x<tp>x<tm>");
    // Seventeen numbers before the end letter still give the cross form reason.
    std::string cross = "cross1x2x3x4x5x6x7x8x9x10x11x12x13x14x15x16x17xr";
    EXPECT_EQ(parse_symbol_name(cross).message, cross + ": cross takes 6 numbers followed by r or s");
    // A bad piece far behind the first tokens still makes the whole text unreadable.
    std::string late = many + "xq!";
    EXPECT_EQ(parse_symbol_name(late).message, late + ": cannot read the parameters");
}

// The prefix returned is the one the whole kind name spells, e.g. donut_sr1 gives donut_sr and not
// donut_s. It is lower case whatever the input, and the rest is returned untouched even when it is
// not valid parameter text, as with "r10 oops".
TEST(SymbolPrefix, LongestPrefixWinsAndCaseIsIgnored) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* rest;
        SymbolKind kind;
    };
    const Case cases[] = {
        {"r10", "r", "10", SymbolKind::R},
        {"R.5", "r", ".5", SymbolKind::R},
        {"rect20x10", "rect", "20x10", SymbolKind::Rect},
        {"rc_ths1", "rc_ths", "1", SymbolKind::RcThs},
        {"rc_tho1", "rc_tho", "1", SymbolKind::RcTho},
        {"Donut_RC1", "donut_rc", "1", SymbolKind::DonutRc},
        {"donut_r1", "donut_r", "1", SymbolKind::DonutR},
        {"donut_sr1", "donut_sr", "1", SymbolKind::DonutSr},
        {"donut_s1", "donut_s", "1", SymbolKind::DonutS},
        {"s_ths1", "s_ths", "1", SymbolKind::SThs},
        {"sr_ths1", "sr_ths", "1", SymbolKind::SrThs},
        {"s1", "s", "1", SymbolKind::S},
        {"oval_h1", "oval_h", "1", SymbolKind::OvalH},
        {"oval1", "oval", "1", SymbolKind::Oval},
        {"oblong_ths1", "oblong_ths", "1", SymbolKind::OblongThs},
        {"o_ths1", "o_ths", "1", SymbolKind::OThs},
        {"hplate1", "hplate", "1", SymbolKind::Hplate},
        {"rhplate1", "rhplate", "1", SymbolKind::Rhplate},
        {"radhplate1", "radhplate", "1", SymbolKind::Radhplate},
        {"HOLE1", "hole", "1", SymbolKind::Hole},
        {"hex_l1", "hex_l", "1", SymbolKind::HexL},
        {"el1", "el", "1", SymbolKind::El},
        {"di1", "di", "1", SymbolKind::Di},
        {"null1", "null", "1", SymbolKind::Null},
        {"r10 oops", "r", "10 oops", SymbolKind::R},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = match_symbol_prefix(c.name);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->prefix, c.prefix);
        EXPECT_EQ(m->rest, c.rest);
        EXPECT_EQ(m->kind, c.kind);
        // symbol_kind_prefix gives back the same lower-case prefix, so kind and prefix map both
        // ways.
        EXPECT_EQ(symbol_kind_prefix(c.kind), c.prefix);
    }
}

TEST(SymbolTokens, PiecesAndFailures) {
    using T = SymbolTokenKind;
    // Pieces are split at lower-case 'x'. Each piece is a signed decimal number, a letter alone,
    // or a letter followed by a number, and letters are lower-cased. A Letter token's number is 0
    // and a Number token's letter is 0.
    auto t = tokenize_symbol_params("20x-1.5xR5xrxc.5x5.xQ");
    ASSERT_TRUE(t);
    const std::vector<SymbolToken> expected = {
        {20, T::Number, 0},          {-1.5, T::Number, 0}, {5, T::LetterNumber, 'r'}, {0, T::Letter, 'r'},
        {0.5, T::LetterNumber, 'c'}, {5, T::Number, 0},    {0, T::Letter, 'q'}};
    EXPECT_EQ(*t, expected);
    // A leading upper-case X is not a separator: it is read as the letter x with a number.
    auto upper_x = tokenize_symbol_params("X5");
    ASSERT_TRUE(upper_x);
    EXPECT_EQ(upper_x->at(0), (SymbolToken{5, T::LetterNumber, 'x'}));
    // Empty text, empty pieces, an upper-case X between numbers, exponents, a plus sign, a lone
    // '-' or '.', a second '.', blanks, commas, non-ASCII bytes and the words inf and nan are all
    // refused.
    for (const char* bad :
         {"",   "x",     "1x", "x1", "1xx2", "1X2", "1e3", "+1", "1+",  "--1", "-",   ".",
          "-.", "1.2.3", "r-", "r.", "rr",   "r1r", "1 ",  " 1", "1,5", "é",   "inf", "nan"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(tokenize_symbol_params(bad));
    }
}

TEST(SymbolCorners, ListDigitsAndSuffixForms) {
    // The number must be a positive whole value whose decimal digits are each 1 to 4; digit d sets
    // corner d, repeats are allowed, and since the value is a double, 4.0 counts.
    EXPECT_EQ(parse_corner_digits(1234), (CornerSet{true, true, true, true}));
    EXPECT_EQ(parse_corner_digits(13), (CornerSet{true, false, true, false}));
    EXPECT_EQ(parse_corner_digits(11), (CornerSet{true, false, false, false}));
    EXPECT_EQ(parse_corner_digits(4.0), (CornerSet{false, false, false, true}));
    // Zero of either sign, negatives, fractions, other digits, huge values whose digits are not
    // all 1-4, infinity and NaN give nothing.
    for (double bad : {0.0, -0.0, -1.0, 1.5, 5.0, 10.0, 15.0, 1e30, 1e300,
                       std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_corner_digits(bad));
    }

    using T = SymbolTokenKind;
    const SymbolToken r5{5, T::LetterNumber, 'r'}, c2{2, T::LetterNumber, 'c'}, n23{23, T::Number, 0};
    const SymbolToken q5{5, T::LetterNumber, 'q'}, letter_r{0, T::Letter, 'r'};
    // With no tokens there are no corners at all (style None); the name is only used to start the
    // error messages.
    auto none = parse_corner_list("n", {});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->style, CornerStyle::None);
    auto rounded = parse_corner_list("n", std::vector<SymbolToken>{r5});
    ASSERT_TRUE(rounded);
    EXPECT_EQ(*rounded, (CornerSpec{5, {true, true, true, true}, CornerStyle::Rounded}));
    // c2 followed by 23 gives a chamfer of size 2 on corners 2 and 3 only.
    auto chamfered = parse_corner_list("n", std::vector<SymbolToken>{c2, n23});
    ASSERT_TRUE(chamfered);
    EXPECT_EQ(*chamfered, (CornerSpec{2, {false, true, true, false}, CornerStyle::Chamfered}));
    // A letter other than r or c, or r without a size, counts as trailing parameters; a second
    // corner token, or more than one list after the size, gives the after-the-radius reason.
    EXPECT_EQ(parse_corner_list("n", std::vector<SymbolToken>{q5}).error(),
              "n: unexpected trailing parameters");
    EXPECT_EQ(parse_corner_list("n", std::vector<SymbolToken>{letter_r}).error(),
              "n: unexpected trailing parameters");
    EXPECT_EQ(parse_corner_list("n", std::vector<SymbolToken>{r5, c2}).error(),
              "n: unexpected parameters after the corner radius");
    EXPECT_EQ(parse_corner_list("n", std::vector<SymbolToken>{r5, n23, n23}).error(),
              "n: unexpected parameters after the corner radius");
}

TEST(SymbolSpokes, LimitIs360) {
    // 0 and 360 both pass, so the upper bound is inclusive.
    EXPECT_TRUE(check_spoke_count(0));
    EXPECT_TRUE(check_spoke_count(360));
    auto r = check_spoke_count(361);
    ASSERT_FALSE(r);
    // The error is the bare reason, which parse_symbol_name puts after the name and a colon.
    EXPECT_EQ(r.error(), "too many spokes");
    EXPECT_FALSE(check_spoke_count(std::numeric_limits<std::uint32_t>::max()));
}

// Only the lower-case rc_ths prefix followed by exactly seven or eight unsigned plain numbers is
// flagged. Upper case, a lettered corner (xr3), six or nine numbers, a minus sign, empty pieces
// and other prefixes are not.
TEST(SymbolOutdated, OnlyPlainSevenOrEightNumberRcThs) {
    struct Case {
        const char* name;
        bool outdated;
    };
    const Case cases[] = {
        {"rc_ths100x80x45x4x10x5x3", true},
        {"rc_ths100x80x45x4x10x5x3x12", true},
        {"rc_ths100.5x80x45x4x10x5x.3", true},
        {"RC_THS100x80x45x4x10x5x3", false},
        {"rc_ths100x80x45x4x10x5x-3", false},
        {"rc_ths100x80x45x4x10x5", false},
        {"rc_ths100x80x45x4x10x5xr3", false},
        {"rc_ths100x80x45x4x10x5x3x12x1", false},
        {"rc_ths100x80x45x4x10x5x3x", false},
        {"rc_ths100x80x45xx4x10x5x3", false},
        {"rc_ths", false},
        {"rc_tho100x80x45x4x10x5x3", false},
        {"rect100x80x45x4x10x5x3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_outdated_symbol_form(c.name), c.outdated);
    }
    // The upper-case spelling still parses, in the same (outdated) way.
    auto upper = parse_symbol_name("RC_THS100x80x45x4x10x5x3");
    ASSERT_TRUE(upper.is_standard());
    EXPECT_EQ(upper.symbol, parse_symbol_name("rc_ths100x80x45x4x10x5x3").symbol);
}

// A few names from the exports, read in full: rounded rectangles and donuts in micrometres (KiCad,
// Allegro) and plain sizes in mils (PADS).
TEST(SymbolName, NamesFromExportsReadInFull) {
    auto a = parse_symbol_name("rect21.653543x25.590551xr2.057087");
    ASSERT_TRUE(a.is_standard());
    EXPECT_EQ(a.symbol.kind, SymbolKind::Rect);
    // Values are compared exactly with the decimal literals, so the parse must round each number
    // as the compiler rounds the literal.
    EXPECT_EQ(a.symbol.values[0], 21.653543);
    EXPECT_EQ(a.symbol.corner.style, CornerStyle::Rounded);
    EXPECT_EQ(a.symbol.corner.size, 2.057087);
    // A rounded donut keeps its line width as the third value and its corner size in the corner
    // block.
    auto b = parse_symbol_name("donut_rc10370.0x9370.0x1870.0xr935.0");
    ASSERT_TRUE(b.is_standard());
    EXPECT_EQ(b.symbol.kind, SymbolKind::DonutRc);
    EXPECT_EQ(b.symbol.values[2], 1870.0);
    EXPECT_EQ(b.symbol.corner.size, 935.0);
    auto c = parse_symbol_name("donut_r7820.660x7519.670");
    ASSERT_TRUE(c.is_standard());
    EXPECT_EQ(c.symbol.values[1], 7519.67);
    // Names that only contain size-like digits after their own words stay the design's own
    // symbols.
    for (const char* own : {"pads_th_oval178x111x45x8x15x10", "pads_th_square74x62x45x4x15",
                            "drill_symbol17+1", "shsm_fid_110825_w010_d+1"})
        EXPECT_EQ(parse_symbol_name(own).outcome, SymbolNameOutcome::NotStandard) << own;
}

} // namespace
} // namespace tarvek::odb
