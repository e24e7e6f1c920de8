#pragma once
// Whether a net is a power or ground net, from its name and the number of component pins on it. The
// trace-length measurement never crosses a series part into or out of such a net: a decoupling
// capacitor into the ground plane would make every net reachable.

#include <cstdint>
#include <string_view>

namespace tarvek::design {

// Nets with more pins than this are supply nets whatever their name.
inline constexpr std::uint64_t kSupplyNetMinPins = 25;

// True for a supply net. The name is compared after dropping leading '/' and '\', upper-casing ASCII
// letters and keeping the part after the last separator: a voltage form (+5V, 3V3, 12VIN), a leading
// '+', a GND prefix or any "GND" inside, or one of the usual supply prefixes (VCC, VDD, VBUS, ...).
// A nameless net passes the empty text, a net without pins 0.
bool is_supply_net(std::string_view name, std::uint64_t pin_count);

} // namespace tarvek::design
