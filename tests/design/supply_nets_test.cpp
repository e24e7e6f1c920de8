/*
 * Checks is_supply_net against a table of net names and pin counts, each row giving the expected
 * verdict. A single loop runs every row and prints the quoted name and pin count when one fails.
 * The groups cover the pin-count rule, ground names, voltage-style names, fixed names and
 * prefixes, path separators, and non-ASCII bytes.
 */
#include "design/supply_nets.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvek::design {
namespace {

TEST(SupplyNets, NamesAndPinCounts) {
    struct Case {
        std::string name;
        std::uint64_t pins;
        bool supply;
    };
    // In the first group, 25 pins makes even an empty or ordinary name a supply net and 24 does
    // not. Later rows use 0 pins, so the name alone decides. Matching ignores case ("gnd",
    // "Gnd_1") and looks at the text after the last '/' or '\\'. That is why "GND/DATA" is
    // rejected, "A/B\\GND" is accepted, and "NET_A/" leaves nothing to match.
    const std::vector<Case> cases = {
        // pin count decides first
        {"", 0, false},
        {"", 25, true},
        {"N$123", 30, true},
        {"N$123", 3, false},
        {"SIG", 24, false},
        {"SIG", 25, true},
        // ground
        {"GND", 0, true},
        {"AGND", 0, true},
        {"SIGNAL_GND", 0, true},
        {"/SHEET1/GND_SENSE", 0, true},
        {"gnd", 0, true},
        {"Gnd_1", 0, true},
        {"/top/agnd", 0, true},
        {"PGND2", 0, true},
        // voltage form and leading plus
        {"+3V3", 0, true},
        {"3V3", 0, true},
        {"-5V", 0, true},
        {"5V0", 0, true},
        {"12V", 0, true},
        {"12VIN", 0, true},
        {"1v8", 0, true},
        {"+-+5V", 0, true},
        {"+VBUS", 0, true},
        {"+", 0, true},
        {"3.3V", 0, false},
        {"V5", 0, false},
        {"5", 0, false},
        {"-VEE", 0, false},
        {"-", 0, false},
        // exact three-letter names and prefixes
        {"VEE", 0, true},
        {"VIN", 0, true},
        {"VIN_SENSE", 0, true},
        {"VIN_5V", 0, true},
        {"VCCIO", 0, true},
        {"PWR", 0, true},
        {"VI", 0, false},
        {"VCX", 0, false},
        {"AVCC", 0, false},
        {"EARTH", 0, true},
        {"CHASSIS_GND", 0, true},
        {"CHASSIS", 0, true},
        {"EART", 0, false},
        {"VBAT_SW", 0, true},
        {"VREFP", 0, true},
        {"VSYS", 0, true},
        {"DATA0", 0, false},
        // separators
        {"NET_A/", 0, false},
        {"net\\vcc", 0, true},
        {"//\\\\vdd", 0, true},
        {"/", 0, false},
        {"GND/DATA", 0, false},
        {"A/B\\GND", 0, true},
        // non-ASCII bytes stay as they are; "GND" must still be found byte for byte
        {"\xC3\xA9gnd", 0, true},
        {"\xC3\xA9v", 0, false},
    };
    // Streaming the name and pin count into EXPECT_EQ means a failure names its row, since the
    // table has no other label.
    for (const Case& c : cases)
        EXPECT_EQ(is_supply_net(c.name, c.pins), c.supply)
            << '"' << c.name << "\" with " << c.pins << " pins";
}

} // namespace
} // namespace tarvek::design
