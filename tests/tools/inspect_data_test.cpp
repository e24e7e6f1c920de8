// Runs the built inspector on real designs and checks its JSON.
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun run_inspect(const std::string& args) {
    ToolRun r;
    std::string cmd = std::string(TARVEK_INSPECT_BIN) + " " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.out.append(buf.data(), n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The findings of the design as the window opens it (`tarvek-inspect open`), as its reader messages
// count them.
nlohmann::json window_findings(const std::string& path) {
    ToolRun r = run_inspect("open '" + path + "'");
    if (r.status != 0) return nullptr;
    return nlohmann::json::parse(r.out)["findings"];
}

TEST(InspectData, KitchenSinkFolder) {
    TARVEK_REQUIRE_DATA(dir, "odb/kicad-nightly-odb2kicad/odb-kitchen-sink");
    ToolRun r = run_inspect("'" + dir.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["source"], "Folder");
    EXPECT_EQ(j["root"], "");
    EXPECT_GT(j["files"].get<int>(), 10);
    EXPECT_EQ(j["findings"]["error"], 0);
    EXPECT_TRUE(j["findings"].contains("note"));
    EXPECT_TRUE(j["findings"].contains("warning"));

    // The opened design: matrix order, misc/info units, and the findings of the whole open (the
    // two layer spans the matrix reader notes).
    EXPECT_EQ(j["steps"], nlohmann::json::array({"PCB"}));
    ASSERT_EQ(j["layers"].size(), 37u);
    EXPECT_EQ(j["layers"][0], (nlohmann::json{{"name", "COMP_+_TOP"},
                                              {"kind", "Component"},
                                              {"context", "Board"},
                                              {"polarity", "positive"},
                                              {"row", 1},
                                              {"features", 0},
                                              {"components", 3}}));
    // Only component layers count components.
    EXPECT_EQ(j["layers"][1]["name"], "F.SILKSCREEN");
    EXPECT_EQ(j["layers"][1]["features"], 278);
    EXPECT_FALSE(j["layers"][1].contains("components"));
    for (std::size_t i = 0; i < j["layers"].size(); ++i)
        EXPECT_EQ(j["layers"][i]["row"], i + 1);
    EXPECT_EQ(j["units"], "MM");
    EXPECT_EQ(j["symbols"], 0);
    // The two layer spans the matrix reader notes, and what reading the step and building its board
    // found: all that the window's reader messages count.
    EXPECT_EQ(j["findings"]["note"], 2);
    EXPECT_EQ(j["findings"], window_findings(dir.string()));

    // The default step, read with all its layers.
    EXPECT_EQ(j["step"], "PCB");
    EXPECT_EQ(j["components"], 3);
    EXPECT_EQ(j["nets"], 2);
    EXPECT_EQ(j["packages"], 3);
    EXPECT_EQ(j["profile"], true);
    ASSERT_TRUE(j["read_ms"].is_number());
    EXPECT_GE(j["read_ms"].get<double>(), 0.0);

    // The design model of that step agrees with the reader and finds a pad under every pin.
    const auto& d = j["design"];
    EXPECT_EQ(d["components"], 3);
    EXPECT_EQ(d["nets"], 2);
    EXPECT_EQ(d["pins"], 6);
    EXPECT_EQ(d["unresolved_pins"], 0);
    EXPECT_EQ(d["stackup_rows"], 9);
    EXPECT_TRUE(d["board_thickness_um"].is_null());
    ASSERT_EQ(d["layer_styles"].size(), 37u);
    EXPECT_EQ(d["layer_styles"][0],
              (nlohmann::json{{"name", "COMP_+_TOP"}, {"side", "top"}, {"visible", false}}));
    EXPECT_EQ(d["extent_mm"], j["board"]["profile_bounds_mm"]);
    EXPECT_EQ(d["planes"], nlohmann::json::array()); // no negative layers
    EXPECT_GE(j["load_ms"].get<double>(), j["build_ms"].get<double>());
}

TEST(InspectData, ChosenStep) {
    TARVEK_REQUIRE_DATA(dir, "odb/kicad-nightly-odb2kicad/odb-kitchen-sink");
    ToolRun r = run_inspect("--step pcb '" + dir.string() + "'");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(nlohmann::json::parse(r.out)["step"], "PCB");
    r = run_inspect("--step panel '" + dir.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
}

TEST(InspectData, ArchivesWithAndWithoutJobInfo) {
    TARVEK_REQUIRE_DATA(data, "odb");
    struct Case {
        const char* path;
        const char* step;
        nlohmann::json units;
        int symbols;
        int layers;
        int errors; // of the whole open
        int components, nets, packages;
    };
    const Case cases[] = {
        // Older Altium export: no misc/info, so no units and the missing-file error.
        {"altium-wifi/sandbox-odb_wifi.tgz", "PCB", nullptr, 0, 22, 1, 28, 28, 11},
        {"pads-valor-sample_design/sample_design.tgz", "STEP", "INCH", 38, 26, 0, 813, 644, 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::filesystem::path path = data / c.path;
        if (!std::filesystem::exists(path)) continue;
        ToolRun r = run_inspect("'" + path.string() + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["steps"], nlohmann::json::array({c.step}));
        EXPECT_EQ(j["units"], c.units);
        EXPECT_EQ(j["symbols"], c.symbols);
        EXPECT_EQ(j["layers"].size(), std::size_t(c.layers));
        // As the window counts them: the board build's warnings too (the PADS board's GND plane is
        // marked negative but drawn positive).
        EXPECT_EQ(j["findings"], window_findings(path.string()));
        EXPECT_EQ(j["findings"]["error"], c.errors);
        EXPECT_GE(j["findings"]["warning"], 1);
        EXPECT_EQ(j["step"], c.step);
        EXPECT_EQ(j["components"], c.components);
        EXPECT_EQ(j["nets"], c.nets);
        EXPECT_EQ(j["packages"], c.packages);
        EXPECT_EQ(j["profile"], true);
    }
}

// Every pin finds its pad, on the far side too (the even contacts of an edge connector placed on top
// have their fingers on the bottom copper); mounting holes without copper are listed apart.
TEST(InspectData, PinsWithoutPads) {
    TARVEK_REQUIRE_DATA(data, "odb");
    struct Case {
        const char* path;
        int pins, mechanical;
    };
    const Case cases[] = {{"altium-wifi/sandbox-odb_wifi.tgz", 198, 0},
                          {"altium-pc4-sodimm/sandbox-odb_pc4.tgz", 1313, 0},
                          {"kicad9-flat_hierarchy/flat_hierarchy-odb.tgz", 247, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ToolRun r = run_inspect("'" + (data / c.path).string() + "'");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto d = nlohmann::json::parse(r.out)["design"];
        EXPECT_EQ(d["pins"], c.pins);
        EXPECT_EQ(d["unresolved_pins"], 0);
        EXPECT_EQ(d["unresolved"], nlohmann::json::array());
        EXPECT_EQ(d["mechanical_pins"], c.mechanical);
        ASSERT_EQ(d["mechanical"].size(), std::size_t(c.mechanical));
        if (c.mechanical == 0) continue;
        EXPECT_EQ(d["mechanical"][0]["designator"], "HOLE1");
        EXPECT_EQ(d["mechanical"][0]["pin"], "NPTH0");
        EXPECT_EQ(d["mechanical"][0]["position_mm"], nlohmann::json::array({229.87, -44.45}));
    }
}

TEST(InspectData, MissingPathFails) {
    ToolRun r = run_inspect("/nonexistent/design");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
}

// `step` on a folder takes the one model in it; a folder with none (or a folder given where a file is
// read) fails with a message instead of ending in an exception.
TEST(InspectData, StepOnAFolderOfOneModel) {
    TARVEK_REQUIRE_DATA(dir, "step/nist-ap242");
    ToolRun r = run_inspect("step '" + dir.string() + "/'");
    ASSERT_EQ(r.status, 0);
    const nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["summary"], "1 part (1 solid), 487 of 487 faces, 95690 triangles");
    EXPECT_EQ(j["open_edges"], 0);

    const std::filesystem::path empty = std::filesystem::temp_directory_path() / "inspect-step-empty";
    std::filesystem::create_directories(empty);
    r = run_inspect("step '" + empty.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
    r = run_inspect("review '" + empty.string() + "'");
    EXPECT_EQ(r.status, 1);
    std::filesystem::remove_all(empty);
}

} // namespace

TEST(InspectData, ProbeAnswersThePadUnderAPoint) {
    TARVEK_REQUIRE_DATA(dir, "odb/kicad9-flat_hierarchy/flat_hierarchy-odb.tgz");
    const std::string path = "'" + dir.string() + "'";
    // A through-hole pad: copper on the top layer and a hole in the drill layer.
    ToolRun r =
        run_inspect("probe " + path +
                    " --at 81.003,-102.991 --layer top_copper --layer drill_plated_top_copper-bottom_copper");
    ASSERT_EQ(r.status, 0) << r.out;
    auto j = nlohmann::json::parse(r.out);
    ASSERT_EQ(j["layers"].size(), 2u);
    for (const auto& layer : j["layers"]) {
        EXPECT_EQ(layer["feature"]["kind"], "pad") << layer.dump();
        EXPECT_EQ(layer["pad"], layer["feature"]);
        EXPECT_EQ(layer["positive"], true);
    }
    EXPECT_EQ(j["snap"]["kind"], "Pad centre");
    // Near the pad the pointer is pulled onto its centre.
    r = run_inspect("probe " + path + " --at 81.1,-102.9 --layer top_copper");
    ASSERT_EQ(r.status, 0) << r.out;
    j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["snap"], (nlohmann::json{{"kind", "Pad centre"}, {"at_mm", {81.003, -102.991}}}));
    // Far outside the board nothing is hit, on any layer.
    r = run_inspect("probe " + path + " --at 1000,1000 --tolerance 1");
    ASSERT_EQ(r.status, 0) << r.out;
    j = nlohmann::json::parse(r.out);
    EXPECT_GT(j["layers"].size(), 2u);
    for (const auto& layer : j["layers"])
        EXPECT_TRUE(layer["feature"].is_null() && layer["pad"].is_null());
    EXPECT_TRUE(j["snap"].is_null());
    // A point that is not two numbers is refused.
    EXPECT_EQ(run_inspect("probe " + path + " --at '1;2'").status, 1);
    EXPECT_EQ(run_inspect("probe " + path + " --at nan,2").status, 1);
}
