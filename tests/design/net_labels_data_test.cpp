// The labels of every real design, compared with a digest of the labels as they were first placed:
// faster placement must put every label exactly where it was (same centre, room, angle and order).

#include <bit>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "design/design.h"
#include "design/net_labels.h"
#include "support/test_support.h"

namespace tarvek::design {
namespace {

namespace fs = std::filesystem;

// FNV-1a over every field of every label, doubles by their bits, then the pin names.
std::uint64_t digest(const AnnotationLabels& labels) {
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    for (const AnnotationLabel& l : labels.labels) {
        mix(l.pad ? l.pad->first : ~0ull);
        mix(l.pad ? l.pad->second : ~0ull);
        mix(l.layer);
        mix(std::uint64_t(l.x));
        mix(std::uint64_t(l.y));
        mix(std::bit_cast<std::uint64_t>(l.across));
        mix(std::bit_cast<std::uint64_t>(l.along));
        mix(l.text);
        mix(std::bit_cast<std::uint32_t>(l.angle));
        mix(l.shape);
        mix(std::uint64_t(l.kind) << 8 | std::uint64_t(l.anchor));
    }
    for (const std::string& s : labels.pin_names) {
        mix(s.size());
        for (char c : s)
            mix(std::uint8_t(c));
    }
    return h;
}

TEST(NetLabelsData, EveryDesignsLabelsAreTheOnesFirstPlaced) {
    TARVEK_REQUIRE_DATA(root, "odb");
    // Label count and digest per design, as placed by the first (slow, plain) placement.
    const std::map<std::string, std::pair<std::size_t, std::uint64_t>> expected = {
        {"allegro-usb-3006/odb.tgz", {3287, 0x35c434b31dfa9f73ull}},
        {"altium-dueshield/dueshield_odb.zip", {1005, 0xacbc67f8b803d9e4ull}},
        {"altium-pc4-sodimm/PC4-SODIMM-RevB.tgz", {13631, 0xc8a879dd7a2df7e0ull}},
        {"altium-pc4-sodimm/sandbox-odb_pc4.tgz", {13631, 0x7b210e8b30c0059dull}},
        {"altium-wifi/sandbox-odb_wifi.tgz", {826, 0x4fc75da9c02a1521ull}},
        {"kicad-nightly-odb2kicad/odb-kitchen-sink", {32, 0xacf5f7e454160825ull}},
        {"kicad-nightly-odb2kicad/test-odb.tgz", {11, 0xc4591a1131fb7f3aull}},
        {"kicad-nightly-odb2kicad/test-odb.zip", {11, 0xc4591a1131fb7f3aull}},
        {"kicad9-flat_hierarchy/flat_hierarchy-odb.tgz", {1270, 0x45ec50c0f868bc05ull}},
        {"pads-valor-sample_design/sample_design.tgz", {44154, 0x5bb29e071ebef6f7ull}},
    };
    const auto sources = test::design_sources(root);
    ASSERT_FALSE(sources.empty());
    for (const fs::path& src : sources) {
        SCOPED_TRACE(src.string());
        auto opened = test::open_odb_design(src);
        ASSERT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error());
        auto loaded =
            Design::load(board::LoadTime{}, std::move(opened).value(), src.filename().string(), nullptr);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        const AnnotationLabels labels = compute_net_labels(*loaded);
        const std::string key = src.parent_path().filename().string() + "/" + src.filename().string();
        const auto got = std::make_pair(labels.labels.size(), digest(labels));
        const auto it = expected.find(key);
        // A design added to the data later: its line for the table above.
        if (it == expected.end())
            std::cout << fmt::format("        {{\"{}\", {{{}, 0x{:016x}ull}}}},\n", key, got.first,
                                     got.second);
        else
            EXPECT_EQ(got, it->second);
    }
}

} // namespace
} // namespace tarvek::design
