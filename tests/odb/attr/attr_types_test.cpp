/*
 * Tests parse_attr_kind, which matches kind words ignoring ASCII case and surrounding white space
 * and round-trips with attr_kind_word, and tests split_option_list, which splits a list on ';'.
 */
#include "odb/attr/attr_types.h"

#include <gtest/gtest.h>

namespace tarvek::odb {
namespace {

TEST(AttrKindWords, ParseIgnoresAsciiCaseAndWhiteSpace) {
    EXPECT_EQ(parse_attr_kind("BOOLEAN"), AttrKind::Boolean);
    EXPECT_EQ(parse_attr_kind("text"), AttrKind::Text);
    EXPECT_EQ(parse_attr_kind(" Option\t"), AttrKind::Option);
    EXPECT_EQ(parse_attr_kind("InTeGeR"), AttrKind::Integer);
    EXPECT_EQ(parse_attr_kind("\xC2\xA0"
                              "FLOAT"),
              AttrKind::Float); // no-break space is white space
    // Near misses such as a plural, a short form and a trailing brace give nullopt, and so do
    // blank input and a non-ASCII letter.
    for (auto bad : {"", " ", "STRING", "FLOATS", "BOOL", "TEXT{", "\xC3\xA9"}) {
        EXPECT_EQ(parse_attr_kind(bad), std::nullopt) << bad;
    }
    for (auto k : {AttrKind::Boolean, AttrKind::Text, AttrKind::Option, AttrKind::Integer, AttrKind::Float}) {
        EXPECT_EQ(parse_attr_kind(attr_kind_word(k)), k);
    }
}

TEST(AttrKindWords, SplitOptionList) {
    using V = std::vector<std::string>;
    // Each piece is trimmed and empty pieces are dropped, so input made only of separators and
    // blanks gives an empty list. Blanks inside a piece are kept.
    EXPECT_EQ(split_option_list("a; b;;c ;"), (V{"a", "b", "c"}));
    EXPECT_EQ(split_option_list(""), V{});
    EXPECT_EQ(split_option_list(";;; ;"), V{});
    EXPECT_EQ(split_option_list("one"), V{"one"});
    EXPECT_EQ(split_option_list(" x y ;z"), (V{"x y", "z"}));
}

} // namespace
} // namespace tarvek::odb
