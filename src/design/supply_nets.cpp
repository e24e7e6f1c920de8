/*
 * Decides whether a net is a power or ground net. A net with at least kSupplyNetMinPins pins
 * always counts, whatever its name. Otherwise the name is cut down to its last path component,
 * upper-cased, and tested against several rules in turn: a voltage form, a leading '+', GND as a
 * prefix or anywhere inside, exact three-letter names and fixed prefixes.
 */
#include "design/supply_nets.h"

#include <array>
#include <string>

namespace tarvek::design {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Leading separators dropped, ASCII upper-cased, the part after the last separator.
std::string normalised(std::string_view name) {
    std::size_t start = 0;
    while (start < name.size() && is_separator(name[start]))
        ++start;
    // last stays at start when no later separator exists; "//A/b/gnd" has start 2 and last 6,
    // giving "GND".
    std::size_t last = start;
    for (std::size_t i = start; i < name.size(); ++i)
        if (is_separator(name[i])) last = i + 1;
    std::string n(name.substr(last));
    for (char& c : n)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return n;
}

// Optional '+'/'-' signs, one or more digits, then 'V'.
bool has_voltage_form(std::string_view n) {
    std::size_t i = 0;
    while (i < n.size() && (n[i] == '+' || n[i] == '-'))
        ++i;
    const std::size_t digits = i;
    while (i < n.size() && n[i] >= '0' && n[i] <= '9')
        ++i;
    // Needs at least one digit right before the 'V', and ignores what follows it: "+3V3" and
    // "12VIN" pass, "V5" and "+V" do not.
    return i > digits && i < n.size() && n[i] == 'V';
}

constexpr std::array<std::string_view, 6> kThreeLetterNames = {"VSS", "VCC", "VDD", "VEE", "VIN", "PWR"};
constexpr std::array<std::string_view, 15> kPrefixes = {"AGND", "DGND", "PGND", "VSS",   "VCC",
                                                        "VDD",  "VEE",  "VBAT", "VIN",   "VBUS",
                                                        "VSYS", "VREF", "PWR",  "EARTH", "CHASSIS"};

} // namespace

bool is_supply_net(std::string_view name, std::uint64_t pin_count) {
    if (pin_count >= kSupplyNetMinPins) return true;
    const std::string n = normalised(name);
    const std::string_view v = n;
    if (v.empty()) return false;
    if (has_voltage_form(v) || v.starts_with('+')) return true;
    // Shorter names pass only by the checks above.
    if (v.size() < 3) return false;
    if (v.starts_with("GND")) return true;
    // Three-letter names must match kThreeLetterNames exactly, so "VCX" fails here, while "VCCA"
    // goes on to the prefix list.
    if (v.size() == 3) {
        for (std::string_view s : kThreeLetterNames)
            if (v == s) return true;
        return false;
    }
    for (std::string_view p : kPrefixes)
        if (v.starts_with(p)) return true;
    // Catches GND anywhere else in the name, e.g. "AVGND", which matches no prefix.
    return v.find("GND") != std::string_view::npos;
}

} // namespace tarvek::design
