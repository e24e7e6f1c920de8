/*
 * Exercises the Part 21 parser: header detection, parameter kinds and number forms, skipping
 * unreadable instances, nesting limits, sections and progress reports. The helpers wrap data in a
 * minimal file and fetch an instance's first-part parameters, which the tests then read through
 * the ExchangeFile accessors.
 */
#include "step/part21.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvek::step {
namespace {

// A failed parse is recorded by EXPECT_TRUE and returns nullptr.
std::unique_ptr<ExchangeFile> parse(const std::string& data, const std::string& header = "") {
    const std::string text =
        "ISO-10303-21;\nHEADER;\n" + header + "ENDSEC;\nDATA;\n" + data + "ENDSEC;\nEND-ISO-10303-21;\n";
    auto r = parse_exchange_file(text, {});
    EXPECT_TRUE(r.ok());
    return r.ok() ? std::move(*r) : nullptr;
}

Params params_of(const ExchangeFile& f, std::uint64_t n) {
    const EntityInstance* e = f.find(n);
    EXPECT_NE(e, nullptr);
    return f.params(f.parts(*e)[0]);
}

TEST(Part21, Header) {
    // Leading blank lines and comments are skipped and the keyword's case is ignored; a blank
    // before the semicolon, bytes before the keyword, a truncated keyword or empty text are
    // rejected.
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"ISO-10303-21;", true},   {"\n\n/* comment */ iso-10303-21;", true},
        {"ISO-10303-21 ;", false}, {"\xEF\xBB\xBFISO-10303-21;", false},
        {"ISO-10303-2", false},    {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(has_step_header(c.text), c.ok) << c.text;
        auto r = parse_exchange_file(c.text, {});
        EXPECT_EQ(r.ok(), c.ok);
        if (!r.ok()) {
            EXPECT_EQ(step_error_text(r.error()), "not a STEP file (no ISO-10303-21 header)");
        }
    }
}

TEST(Part21, PointWithRealForms) {
    // Reals may stop at the point and take an exponent: -2.E-1 reads as -0.2.
    auto f = parse("#1 = CARTESIAN_POINT('',(0.,1.5,-2.E-1));\n");
    auto p = params_of(*f, 1);
    EXPECT_EQ(f->simple_name(*f->find(1)), "CARTESIAN_POINT");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].kind, ParamKind::String);
    EXPECT_EQ(f->text(p[0]), "");
    ASSERT_EQ(p[1].kind, ParamKind::List);
    auto l = f->list(p[1]);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].real, 0.0);
    EXPECT_EQ(l[1].real, 1.5);
    EXPECT_DOUBLE_EQ(l[2].real, -0.2);
}

TEST(Part21, BlanksCaseAndBadNumbers) {
    // Unreadable, four in all: # 1 with a blank after #, the overflowing 1.E999, 1-2 and a lone
    // sign. 9223372036854775808, one past the int64 maximum, becomes a real, 1E-999 underflows to
    // 0, and names are upper-cased.
    auto f = parse("# 1 = POINT(1);\n"
                   " #2 = point ( 'a' , 2 ) ;\n"
                   "#3=X(1.);#4=X(1.E3);#5=X(12);#6=X(+3.5);#7=X(9223372036854775808);#8=X(1.E999);"
                   "#9=X(1E-999);#10=X(1-2);#11=X(-);\n");
    EXPECT_EQ(f->find(1), nullptr);
    EXPECT_EQ(f->simple_name(*f->find(2)), "POINT");
    EXPECT_EQ(params_of(*f, 3)[0].real, 1.0);
    EXPECT_EQ(params_of(*f, 4)[0].real, 1000.0);
    EXPECT_EQ(params_of(*f, 5)[0].kind, ParamKind::Integer);
    EXPECT_EQ(params_of(*f, 5)[0].integer, 12);
    EXPECT_EQ(params_of(*f, 6)[0].real, 3.5);
    EXPECT_EQ(params_of(*f, 7)[0].kind, ParamKind::Real);
    EXPECT_EQ(params_of(*f, 7)[0].real, 9.223372036854776e18);
    EXPECT_EQ(f->find(8), nullptr);
    EXPECT_EQ(params_of(*f, 9)[0].real, 0.0);
    EXPECT_EQ(f->find(10), nullptr);
    EXPECT_EQ(f->find(11), nullptr);
    EXPECT_EQ(f->unreadable, 4u);
}

TEST(Part21, ParameterKinds) {
    // A doubled quote stands for one quote, so the ; inside 'it''s;x' stays in the string; the
    // double-quoted value comes back as String text.
    auto f = parse("#1=X(.t.,\"0A1\",#12,LENGTH_MEASURE(2.5),PAIR((1,2)),$,*,'it''s;x');\n");
    auto p = params_of(*f, 1);
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0].kind, ParamKind::Enum);
    EXPECT_EQ(f->text(p[0]), "T");
    EXPECT_EQ(p[1].kind, ParamKind::String);
    EXPECT_EQ(f->text(p[1]), "0A1");
    EXPECT_EQ(p[2].kind, ParamKind::Ref);
    EXPECT_EQ(p[2].ref, 12u);
    EXPECT_EQ(p[3].kind, ParamKind::Typed);
    EXPECT_EQ(f->typed_name(p[3]), "LENGTH_MEASURE");
    EXPECT_EQ(f->inner(p[3]).real, 2.5);
    EXPECT_EQ(f->inner(p[4]).kind, ParamKind::List);
    EXPECT_EQ(f->list(f->inner(p[4])).size(), 2u);
    EXPECT_EQ(f->list(f->inner(p[4]))[1].integer, 2);
    EXPECT_EQ(p[5].kind, ParamKind::Unset);
    EXPECT_EQ(p[6].kind, ParamKind::Derived);
    EXPECT_EQ(f->text(p[7]), "it's;x");
    // A deep copy does not depend on the table.
    ParamValue v = copy_param(*f, p[4]);
    f.reset();
    EXPECT_EQ(v.text, "PAIR");
    EXPECT_EQ(v.elements[0].elements[0].integer, 1);
}

TEST(Part21, UnreadableInstancesAreSkippedToTheirSemicolon) {
    // Each of the first three lacks or misplaces a comma; the skip ends at a semicolon outside
    // strings, so 'a;b' does not cut #3 short and #4 still parses.
    auto f = parse("#1=X(1,);\n#2=X(1 2);\n#3=X('a;b' 1);\n#4=Y(5);\n");
    EXPECT_EQ(f->unreadable, 3u);
    EXPECT_EQ(f->size(), 1u);
    EXPECT_EQ(params_of(*f, 4)[0].integer, 5);
}

TEST(Part21, NestingDepth) {
    // 64 extra bracket levels are accepted; 65 drop just that instance as unreadable.
    auto nested = [](int levels) {
        return "#1=X(" + std::string(std::size_t(levels), '(') + "1" + std::string(std::size_t(levels), ')') +
               ");\n";
    };
    EXPECT_EQ(parse(nested(64))->size(), 1u);
    auto deep = parse(nested(65));
    EXPECT_EQ(deep->size(), 0u);
    EXPECT_EQ(deep->unreadable, 1u);
}

TEST(Part21, SectionsComplexDuplicatesAndEnd) {
    // Instances in the header, between ENDSEC and a later DATA, and after END are ignored; a
    // second DATA section is read and a repeated #5 keeps the later value.
    const std::string text = "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('A','B'));\n#9=X(1);\nENDSEC;\n"
                             "DATA;\n#5=X(1);\n#5=X(2);\n#6=(A()B(2));\n#7=();\nENDSEC;\n#8=X(3);\n"
                             "DATA;\n#2=Z(1);\nEND;\n#3=Z(2);\n";
    auto r = parse_exchange_file(text, {});
    ASSERT_TRUE(r.ok());
    const ExchangeFile& f = **r;
    EXPECT_EQ(f.schema_names, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(f.find(9), nullptr);
    EXPECT_EQ(f.find(8), nullptr);
    EXPECT_EQ(f.find(3), nullptr);
    EXPECT_NE(f.find(2), nullptr);
    EXPECT_EQ(params_of(f, 5)[0].integer, 2);
    const EntityInstance* c = f.find(6);
    ASSERT_TRUE(c->complex);
    ASSERT_EQ(f.parts(*c).size(), 2u);
    EXPECT_EQ(f.type_name(f.parts(*c)[0].type), "A");
    EXPECT_EQ(f.find_by_type(*c, "B")->front().integer, 2);
    EXPECT_TRUE(f.find_by_type(*c, "A")->empty());
    EXPECT_FALSE(f.find_by_type(*c, "C"));
    EXPECT_EQ(f.parts(*f.find(7)).size(), 0u);
    EXPECT_EQ(f.ascending_numbers(), (std::vector<std::uint64_t>{2, 5, 6, 7}));
    EXPECT_EQ(f.unreadable, 0u);
}

TEST(Part21, SparseNumbersAndProgress) {
    // Large gaps in the numbers use the sorted index; a report per mebibyte.
    std::string data;
    // Numbers a billion apart with lines of about 83 bytes: 40000 of them make about 3.3 MB, so
    // three reports.
    for (int i = 0; i < 40000; ++i)
        data += "#" + std::to_string(1000000000ull * std::uint64_t(i + 1)) + "=X('" + std::string(60, 'x') +
                "');\n";
    const std::string text = "ISO-10303-21;\nDATA;\n" + data + "ENDSEC;\n";
    std::vector<float> reports;
    auto r = parse_exchange_file(text, [&](float x) { reports.push_back(x); });
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)->size(), 40000u);
    EXPECT_NE((*r)->find(5000000000ull), nullptr);
    EXPECT_EQ((*r)->find(5000000001ull), nullptr);
    // Each report is the fraction of text read at a full mebibyte: the first is about 1048576 /
    // 3.3 million ≈ 0.32.
    ASSERT_EQ(reports.size(), text.size() / 1048576);
    EXPECT_NEAR(reports[0], 1048576.0 / double(text.size()), 0.01);
}

} // namespace
} // namespace tarvek::step
