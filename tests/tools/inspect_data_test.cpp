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
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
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
}

TEST(InspectData, MissingPathFails) {
    ToolRun r = run_inspect("/nonexistent/design");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.empty());
}

} // namespace
