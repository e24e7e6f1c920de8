// Stack-up rows of small in-memory designs: which layers give rows and in which order, the values
// each layer's attribute list gives (with their unit rules), the stack-up file's thicknesses, the
// board thickness and the writing tool.

#include "design/stackup_rows.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board/dynamic/load_time.h"
#include "design/design.h"
#include "odb/read/design.h"
#include "support/design_builder.h"

namespace tarvek::design {
namespace {

// Describes one matrix layer; the defaults make a Board-context signal layer placed at its list
// position.
struct Layer {
    Layer(std::string n, std::string t = "SIGNAL", std::string c = "BOARD", std::uint32_t r = 0,
          std::optional<std::string> d = std::nullopt)
        : name(std::move(n)), type(std::move(t)), context(std::move(c)), row(r),
          dielectric_type(std::move(d)) {}
    std::string name;
    std::string type;
    std::string context;
    std::uint32_t row = 0;                      // 0: its position, counted from 1
    std::optional<std::string> dielectric_type; // DIELECTRIC_TYPE when written
};

// Writes the matrix text: the single step PCB, then one LAYER block per entry. ROW is the given
// row, or the 1-based position when that is 0, and every layer is positive.
std::string matrix_of(const std::vector<Layer>& layers) {
    std::string out = "STEP {\n    COL=1\n    NAME=PCB\n}\n\n";
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& l = layers[i];
        out += "LAYER {\n    ROW=" + std::to_string(l.row ? l.row : i + 1) + "\n    CONTEXT=" + l.context +
               "\n    TYPE=" + l.type + "\n    NAME=" + l.name + "\n    POLARITY=POSITIVE\n";
        if (l.dielectric_type) out += "    DIELECTRIC_TYPE=" + *l.dielectric_type + "\n";
        out += "}\n\n";
    }
    return out;
}

// A design with these layers; `units` of misc/info ("" leaves UNITS out).
test::DesignBuilder design_with(const std::vector<Layer>& layers, std::string_view units = "MM") {
    test::DesignBuilder b = test::minimal_design();
    b.file("matrix/matrix", matrix_of(layers));
    b.file("misc/info", test::info_text(units));
    return b;
}

// Attribute lists sit under the pcb step, keyed by layer name. The layer named Top below reads its
// list from the lower-case path top.
void attrlist(test::DesignBuilder& b, const std::string& layer, std::string text) {
    b.file("steps/pcb/layers/" + layer + "/attrlist", std::move(text));
}

StackupTable rows_of(const test::DesignBuilder& b) {
    // open_ok opens the built design, and rows are taken for step PCB, the one matrix_of declares.
    const odb::OdbDesign d = test::open_ok(b);
    return build_stackup_rows(d, "PCB");
}

// One copper layer "top" and one dielectric "d1" with the given attribute lists.
StackupTable two_layers(const std::string& top_list, const std::string& dielectric_list,
                        std::string_view units = "MM") {
    test::DesignBuilder b = design_with({{"top"}, {"d1", "DIELECTRIC"}}, units);
    // An empty text writes no attribute list for that layer.
    if (!top_list.empty()) attrlist(b, "top", top_list);
    if (!dielectric_list.empty()) attrlist(b, "d1", dielectric_list);
    return rows_of(b);
}

void expect_near(std::optional<double> got, std::optional<double> want) {
    ASSERT_EQ(got.has_value(), want.has_value()) << (got ? *got : 0.0);
    if (want) {
        // The tolerance grows with large values: for 1217.65 it is about 1.2e-6, while below 1 it
        // stays at 1e-9.
        EXPECT_NEAR(*got, *want, 1e-9 * std::max(1.0, std::abs(*want)));
    }
}

TEST(StackupRows, ThicknessFromCopperWeightOrLayerThickness) {
    struct Case {
        const char* what;
        std::string list; // attribute list of the copper layer
        std::optional<double> thickness, weight;
        std::string source;
        std::optional<std::string> note;
    };
    // One ounce per square foot counts as 34.79 um. In a millimetre list, a weight under 5 is read
    // as ounces with a note; 5 or more is read as micrometres, and the weight is then um / 34.79.
    // In an inch list even 35 is ounces: 35 x 34.79 = 1217.65 um. A weight that is not a finite,
    // non-negative number falls back to .layer_dielectric: 0.1 mm = 100 um, 0.004 inch = 101.6 um.
    const std::vector<Case> cases = {
        {"mm, 1 is ounces", "UNITS=MM\n.copper_weight=1\n", 34.79, 1.0, "copper weight",
         "Copper weight 1 is too small to be micrometres; read as 1 oz/ft\u00B2"},
        {"mm, 0.5 is ounces", "UNITS=MM\n.copper_weight = 0.5\n", 17.395, 0.5, "copper weight",
         "Copper weight 0.5 is too small to be micrometres; read as 0.5 oz/ft\u00B2"},
        {"mm, 35 is micrometres", "UNITS=MM\n.copper_weight=35\n", 35.0, 35.0 / 34.79, "copper weight",
         std::nullopt},
        {"mm, exactly 5 is micrometres", "UNITS=MM\n.copper_weight=5\n", 5.0, 5.0 / 34.79, "copper weight",
         std::nullopt},
        {"inch, 35 is ounces", "UNITS=INCH\n.copper_weight=35\n", 1217.65, 35.0, "copper weight",
         std::nullopt},
        {"name case ignored", "UNITS=INCH\n.COPPER_WEIGHT=1\n", 34.79, 1.0, "copper weight", std::nullopt},
        {"zero weight", "UNITS=INCH\n.copper_weight=0\n", 0.0, 0.0, "copper weight", std::nullopt},
        {"bad weight falls back", "UNITS=MM\n.copper_weight=heavy\n.layer_dielectric=0.1\n", 100.0,
         std::nullopt, "layer thickness", std::nullopt},
        {"negative weight falls back", "UNITS=INCH\n.copper_weight=-1\n.layer_dielectric=0.004\n", 101.6,
         std::nullopt, "layer thickness", std::nullopt},
        {"inf weight falls back", "UNITS=MM\n.copper_weight=inf\n.layer_dielectric=0.1\n", 100.0,
         std::nullopt, "layer thickness", std::nullopt},
        {"nan weight, no thickness", "UNITS=MM\n.copper_weight=NaN\n", std::nullopt, std::nullopt, "",
         std::nullopt},
        // The first setting decides even when a later one would read.
        {"first setting only", "UNITS=MM\n.copper_weight=x\n.copper_weight=1\n", std::nullopt, std::nullopt,
         "", std::nullopt},
        {"nothing given", "UNITS=MM\n.material=FR4\n", std::nullopt, std::nullopt, "", std::nullopt},
        {"list without units is in the design's", ".copper_weight=2\n", 69.58, 2.0, "copper weight",
         "Copper weight 2 is too small to be micrometres; read as 2 oz/ft\u00B2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The copper layer is row 0 and the dielectric row 1, in matrix order.
        const StackupTable t = two_layers(c.list, "");
        ASSERT_EQ(t.rows.size(), 2u);
        const StackupRow& r = t.rows[0];
        EXPECT_EQ(r.kind, StackupRowKind::Copper);
        expect_near(r.thickness, c.thickness);
        expect_near(r.copper_weight, c.weight);
        EXPECT_EQ(r.thickness_source, c.source);
        EXPECT_EQ(r.note, c.note);
    }
}

TEST(StackupRows, NegativeZeroWeightIsPlainZero) {
    const StackupTable t = two_layers("UNITS=INCH\n.copper_weight=-0\n", "");
    ASSERT_TRUE(t.rows[0].thickness.has_value());
    // A written -0 must come out as +0, in the thickness and in the weight.
    EXPECT_FALSE(std::signbit(*t.rows[0].thickness));
    EXPECT_FALSE(std::signbit(*t.rows[0].copper_weight));
}

TEST(StackupRows, DielectricLayerIgnoresCopperWeight) {
    // On a dielectric, .copper_weight is ignored and only .layer_dielectric sets the thickness:
    // 0.004 inch = 101.6 um.
    const StackupTable inch = two_layers("", "UNITS=INCH\n.copper_weight=1\n.layer_dielectric=0.004\n");
    const StackupRow& d = inch.rows[1];
    EXPECT_EQ(d.kind, StackupRowKind::Dielectric);
    expect_near(d.thickness, 101.6);
    EXPECT_EQ(d.thickness_source, "layer thickness");
    EXPECT_FALSE(d.copper_weight.has_value());
    EXPECT_FALSE(d.note.has_value());

    const StackupTable only_weight = two_layers("", "UNITS=MM\n.copper_weight=1\n");
    EXPECT_FALSE(only_weight.rows[1].thickness.has_value());
    EXPECT_EQ(only_weight.rows[1].thickness_source, "");
}

TEST(StackupRows, DielectricConstantAndLossTangentRanges) {
    struct Case {
        std::string list;
        std::optional<double> constant, tangent;
    };
    // A dielectric constant must exceed 1 and a loss tangent must be at least 0, both finite.
    // Other values, and text that does not read as a number, give none. Spaces around a value and
    // the case of the name do not matter.
    const std::vector<Case> cases = {
        {".dielectric_constant=4.2\n.loss_tangent=0.02\n", 4.2, 0.02},
        {".dielectric_constant=1\n.loss_tangent=0\n", std::nullopt, 0.0},
        {".dielectric_constant=1.0001\n.loss_tangent=-0.001\n", 1.0001, std::nullopt},
        {".dielectric_constant=inf\n.loss_tangent=nan\n", std::nullopt, std::nullopt},
        {".dielectric_constant= 3.9 \n.LOSS_TANGENT=1e-3\n", 3.9, 0.001},
        {".dielectric_constant=four\n.loss_tangent=\n", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const StackupTable t = two_layers("", "UNITS=MM\n" + c.list);
        expect_near(t.rows[1].dielectric_constant, c.constant);
        expect_near(t.rows[1].loss_tangent, c.tangent);
    }
}

TEST(StackupRows, Material) {
    struct Case {
        std::string value;
        std::optional<std::string> material;
    };
    // Underscores and spaces are trimmed from both ends. What is left is dropped when it is empty
    // or exactly the lower-case not_specified, so the upper-case spelling is kept, and inner
    // underscores stay.
    const std::vector<Case> cases = {
        {"__FR-4__", "FR-4"},
        {"not_specified", std::nullopt},
        {"_not_specified_", std::nullopt},
        {"___", std::nullopt},
        {"NOT_SPECIFIED", "NOT_SPECIFIED"},
        {"  Isola 370HR ", "Isola 370HR"},
        {"", std::nullopt},
        {"a_b", "a_b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const StackupTable t = two_layers("", "UNITS=MM\n.material=" + c.value + "\n");
        EXPECT_EQ(t.rows[1].material, c.material);
    }
    EXPECT_FALSE(two_layers("", "").rows[1].material.has_value());
}

TEST(StackupRows, LayersKindsTypesAndOrder) {
    // Component, drill, rout, document and non-Board layers give no rows. comp_top holds row 1,
    // which is why sst comes first.
    const std::vector<Layer> layers = {
        {"comp_top", "COMPONENT"},
        {"sst", "SILK_SCREEN"},
        {"spt", "SOLDER_PASTE"},
        {"smt", "SOLDER_MASK"},
        {"l1", "SIGNAL", "BOARD", 7},
        {"d_none", "DIELECTRIC", "BOARD", 0, "NONE"},
        {"d_pre", "DIELECTRIC", "BOARD", 0, "PREPREG"},
        {"l2", "POWER_GROUND"},
        {"d_core", "DIELECTRIC", "BOARD", 0, "core"},
        {"d_resin", "DIELECTRIC", "BOARD", 0, "Resin"},
        {"d_plain", "DIELECTRIC"},
        {"l3", "MIXED"},
        {"drill", "DRILL"},
        {"rout", "ROUT"},
        {"doc", "DOCUMENT"},
        {"frame", "SIGNAL", "MISC"},
        {"l1_twin", "SIGNAL", "BOARD", 7}, // same row as l1: after it, in matrix order
    };
    const StackupTable t = rows_of(design_with(layers));
    struct Want {
        const char* name;
        StackupRowKind kind;
        const char* type;
    };
    // By row: sst, spt, smt (2-4), d_none (6), then l1, d_pre and l1_twin all on row 7 in matrix
    // order, l2 (8) and the rest.
    const std::vector<Want> want = {
        {"sst", StackupRowKind::SilkScreen, ""},        {"spt", StackupRowKind::SolderPaste, ""},
        {"smt", StackupRowKind::SolderMask, ""},        {"d_none", StackupRowKind::Dielectric, ""},
        {"l1", StackupRowKind::Copper, "signal"},       {"d_pre", StackupRowKind::Dielectric, "prepreg"},
        {"l1_twin", StackupRowKind::Copper, "signal"},  {"l2", StackupRowKind::Copper, "plane"},
        {"d_core", StackupRowKind::Dielectric, "core"}, {"d_resin", StackupRowKind::Dielectric, "resin"},
        {"d_plain", StackupRowKind::Dielectric, ""},    {"l3", StackupRowKind::Copper, "mixed"},
    };
    ASSERT_EQ(t.rows.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(t.rows[i].name, want[i].name);
        EXPECT_EQ(t.rows[i].kind, want[i].kind);
        // For copper, layer_type is signal, plane (from POWER_GROUND) or mixed. For dielectrics it
        // is the DIELECTRIC_TYPE in lower case, and empty for NONE or when it is not written.
        EXPECT_EQ(t.rows[i].layer_type, want[i].type);
    }
}

TEST(StackupRows, NoBoardLayersGiveNoRows) {
    // With only drill and Misc layers the table is empty; the build does not fail.
    const StackupTable t = rows_of(design_with({{"drill", "DRILL"}, {"frame", "SIGNAL", "MISC"}}));
    EXPECT_TRUE(t.rows.empty());
}

std::string stackup_xml(std::string_view units_attr, const std::string& layers) {
    // Wraps layer entries in the EdaData, Stackup and Group elements; units_attr goes straight
    // onto the root element.
    return "<?xml version=\"1.0\"?>\n<StackupFile " + std::string(units_attr) +
           ">\n<EdaData><Stackup StackupName=\"s\"><Group GroupName=\"g\">\n" + layers +
           "</Group></Stackup></EdaData>\n</StackupFile>\n";
}

TEST(StackupRows, StackupFileUnits) {
    struct Case {
        std::string units_attr;
        double microns; // of a thickness of 2
    };
    // A thickness of 2 in each unit: 2 mil = 50.8 um, 2 inch = 50,800 um, 2 mm = 2,000 um. Case is
    // ignored, and longer spellings starting with mil, inch or micron are accepted. Missing or
    // unknown units mean millimetres, and Units wins over DefaultUnits.
    const std::vector<Case> cases = {
        {"Units=\"mils\"", 50.8},
        {"Units=\"MIL\"", 50.8},
        {"Units=\"Mil_x\"", 50.8},
        {"Units=\"Inch\"", 50'800},
        {"Units=\"INCHES\"", 50'800},
        {"Units=\"micron\"", 2},
        {"Units=\"MICRONS\"", 2},
        {"Units=\"MM\"", 2'000},
        {"", 2'000},
        {"Units=\"furlong\"", 2'000},
        {"DefaultUnits=\"INCH\"", 50'800},
        {"Units=\"MM\" DefaultUnits=\"INCH\"", 2'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units_attr);
        test::DesignBuilder b = design_with({{"top"}});
        b.file("matrix/stackup.xml",
               stackup_xml(c.units_attr, "<Layer LayerName=\"top\" Thickness=\"2\"/>\n"));
        const StackupTable t = rows_of(b);
        ASSERT_EQ(t.rows.size(), 1u);
        expect_near(t.rows[0].thickness, c.microns);
        EXPECT_EQ(t.rows[0].thickness_source, "stack-up file");
    }
}

TEST(StackupRows, StackupFileReplacesThicknessButKeepsWeightAndNote) {
    // Layer names mix case, and the stack-up file's entries must match them ignoring case.
    test::DesignBuilder b = design_with({{"Top"}, {"d1", "DIELECTRIC"}, {"L3"}, {"bot"}});
    attrlist(b, "top", "UNITS=MM\n.copper_weight=1\n");
    attrlist(b, "d1", "UNITS=MM\n.layer_dielectric=0.2\n");
    attrlist(b, "l3", "UNITS=MM\n.copper_weight=18\n");
    // The first entry of a name wins; an entry without a thickness never matches, so the second
    // group's d1 does; a negative thickness is no thickness; bot has no attribute list at all.
    b.file("matrix/stackup.xml",
           "<StackupFile Units=\"MM\"><EdaData><Stackup>"
           "<Group><Layer LayerName=\"TOP\" Thickness=\"0.03\"/><Layer LayerName=\"d1\"/>"
           "<Layer LayerName=\"l3\" Thickness=\"-0.02\"/></Group>"
           "<Group><Layer LayerName=\"top\" Thickness=\"0.5\"/><Layer LayerName=\"D1\" Thickness=\"0.15\"/>"
           "<Layer LayerName=\"BOT\" Thickness=\"0.04\"/></Group>"
           "</Stackup></EdaData></StackupFile>");
    const StackupTable t = rows_of(b);
    ASSERT_EQ(t.rows.size(), 4u);

    // TOP's 0.03 mm = 30 um replaces the 34.79 um that the weight gives, while the weight and the
    // note still come from the attribute list.
    const StackupRow& top = t.rows[0];
    EXPECT_EQ(top.name, "Top");
    expect_near(top.thickness, 30.0);
    EXPECT_EQ(top.thickness_source, "stack-up file");
    expect_near(top.copper_weight, 1.0);
    EXPECT_EQ(top.note, "Copper weight 1 is too small to be micrometres; read as 1 oz/ft\u00B2");

    expect_near(t.rows[1].thickness, 150.0);
    EXPECT_EQ(t.rows[1].thickness_source, "stack-up file");

    // l3's negative entry is skipped and no later entry names it, so its 18 um weight (at least 5
    // in a mm list) stays.
    expect_near(t.rows[2].thickness, 18.0);
    EXPECT_EQ(t.rows[2].thickness_source, "copper weight");

    // bot has no attribute list, so only the stack-up file's 0.04 mm = 40 um is known about it.
    const StackupRow& bot = t.rows[3];
    expect_near(bot.thickness, 40.0);
    EXPECT_EQ(bot.thickness_source, "stack-up file");
    EXPECT_FALSE(bot.copper_weight.has_value());
    EXPECT_FALSE(bot.material.has_value());
}

TEST(StackupRows, StackupFileWithoutDesignSectionIsIgnored) {
    test::DesignBuilder b = design_with({{"top"}});
    attrlist(b, "top", "UNITS=MM\n.copper_weight=35\n");
    b.file("matrix/stackup.xml", "<StackupFile Units=\"MM\"><SupplierData><Stackup><Group>"
                                 "<Layer LayerName=\"top\" Thickness=\"1\"/></Group></Stackup></SupplierData>"
                                 "</StackupFile>");
    const StackupTable t = rows_of(b);
    // Only the EdaData section is read, so the 1 mm thickness under SupplierData is not used.
    expect_near(t.rows[0].thickness, 35.0);
    EXPECT_EQ(t.rows[0].thickness_source, "copper weight");

    // A stack-up file that does not parse is ignored; the table still builds from the attribute
    // list.
    b.file("matrix/stackup.xml", "not xml at all <<<");
    expect_near(rows_of(b).rows[0].thickness, 35.0);
}

TEST(StackupRows, BoardThickness) {
    struct Case {
        std::string info_units;          // "" leaves misc/info without UNITS
        std::optional<std::string> list; // misc/attrlist, none: no file
        std::optional<double> microns;
    };
    // Plain numbers are read by size. In inches, 0.062 is inches (1574.8 um), while 62 and 1 are
    // mils (1574.8 and 25.4 um). In millimetres, 1.6 is mm, while 1600 and 20 are already
    // micrometres. misc/info without UNITS counts as inches. Negative, infinite or unreadable
    // values give none, and only the first setting counts.
    const std::vector<Case> cases = {
        {"INCH", ".board_thickness=0.062\n", 1574.8},
        {"INCH", ".board_thickness=62\n", 1574.8},
        {"INCH", ".board_thickness=1\n", 25.4},
        {"", ".board_thickness=0.062\n", 1574.8},
        {"MM", ".board_thickness=1.6\n", 1600},
        {"MM", ".board_thickness=1600\n", 1600},
        {"MM", ".board_thickness=20\n", 20},
        {"MM", ".BOARD_THICKNESS= 1.6 \n", 1600},
        {"MM", ".board_thickness=-1.6\n", std::nullopt},
        {"MM", ".board_thickness=inf\n", std::nullopt},
        {"MM", ".board_thickness=thick\n.board_thickness=1.6\n", std::nullopt},
        {"MM", ".comment=x\n", std::nullopt},
        {"MM", std::nullopt, std::nullopt},
        // The list's own units say what its values are in.
        {"INCH", "UNITS=MM\n.board_thickness=1.6\n", 1600},
        {"MM", "UNITS=INCH\n.board_thickness=0.062\n", 1574.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info_units + " / " + c.list.value_or("(no list)"));
        test::DesignBuilder b = design_with({{"top"}}, c.info_units);
        if (c.list) b.file("misc/attrlist", *c.list);
        expect_near(rows_of(b).board_thickness, c.microns);
    }
    // With misc/info removed the design counts as inches, so 62 is 62 mil = 1574.8 um.
    test::DesignBuilder no_info = design_with({{"top"}});
    no_info.remove("misc/info");
    no_info.file("misc/attrlist", ".board_thickness=62\n");
    expect_near(rows_of(no_info).board_thickness, 1574.8);
}

TEST(StackupRows, Source) {
    struct Case {
        std::string extra; // lines added to misc/info
        std::optional<std::string> source;
    };
    // SAVE_APP wins over ODB_SOURCE. A SAVE_APP that is empty or blank gives no source; it does
    // not fall back to ODB_SOURCE.
    const std::vector<Case> cases = {
        {"SAVE_APP=Layout 9.1\nODB_SOURCE=Other\n", "Layout 9.1"},
        {"ODB_SOURCE=Exporter 2\n", "Exporter 2"},
        {"SAVE_APP=\nODB_SOURCE=Exporter 2\n", std::nullopt},
        {"SAVE_APP=   \nODB_SOURCE=Exporter 2\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        test::DesignBuilder b = design_with({{"top"}});
        b.file("misc/info", test::info_text("MM") + c.extra);
        EXPECT_EQ(rows_of(b).source, c.source);
    }
    test::DesignBuilder no_info = design_with({{"top"}});
    no_info.remove("misc/info");
    EXPECT_FALSE(rows_of(no_info).source.has_value());
}

TEST(StackupRows, LayerListUnitsFallBackToDesignUnits) {
    // No UNITS in the layer's list: the design's inches apply, and without misc/info inches too.
    for (std::string_view units : {"INCH", ""}) {
        SCOPED_TRACE(units);
        const StackupTable t = two_layers("", ".layer_dielectric=0.004\n", units);
        expect_near(t.rows[1].thickness, 101.6);
    }
    // With MM in misc/info the same kind of value reads as millimetres: 0.1 mm = 100 um.
    expect_near(two_layers("", ".layer_dielectric=0.1\n", "MM").rows[1].thickness, 100.0);
}

TEST(StackupRows, LoadedDesignUsesItsBoardStep) {
    test::DesignBuilder b = design_with({{"top"}, {"d1", "DIELECTRIC", "BOARD", 0, "CORE"}, {"bottom"}});
    attrlist(b, "d1", "UNITS=MM\n.layer_dielectric=1.5\n.material=FR4\n");
    b.file("misc/attrlist", "UNITS=MM\n.board_thickness=1.6\n");
    // The load gets a default LoadTime, the name t and a progress callback that does nothing.
    auto loaded = Design::load(board::LoadTime{}, test::open_ok(b), "t", [](float) {});
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    // On a loaded Design, build_stackup_rows takes no step name; the step it uses must yield all
    // three rows with their attribute values.
    const StackupTable t = build_stackup_rows(*loaded);
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[1].layer_type, "core");
    EXPECT_EQ(t.rows[1].material, "FR4");
    expect_near(t.rows[1].thickness, 1500.0);
    expect_near(t.board_thickness, 1600.0);
}

} // namespace
} // namespace tarvek::design
