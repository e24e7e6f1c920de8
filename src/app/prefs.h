#pragma once
// The user's preferences: one record with its sub-records and enums, kept by the App, read once at
// start from the shell's storage (deserialize_prefs) and written back by the save hook
// (serialize_prefs, prefs_storage.h).
//
// Reading is all or nothing: missing fields take their defaults and unknown names are skipped, but any
// other fault gives a failure, and the caller keeps the default record whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/draw_list.h"
#include "ui/theme.h"
#include "update/config.h"

namespace tarvek::app {

// Each enum's variants in their stored order; commands that cycle one step through this order.
using ThemeChoice = ui::ThemeChoice; // Light, Dark, System
enum class Units : std::uint8_t { Mm, Mil };
using engine::Palette; // Soft, Classic
enum class Crosshair : std::uint8_t { None, Small, Full };
enum class Pin1Mark : std::uint8_t { None, Highlight, Dot };
using update::Channel; // Stable, Beta

// Annotations drawn over the board.
struct Overlays {
    bool net_labels = false;
    bool pin_numbers = false;
    bool designators = false;
    Pin1Mark pin1 = Pin1Mark::None;
    bool centers = false;
    bool operator==(const Overlays&) const = default;
};

// Which kinds of points a measurement snaps to.
struct SnapPrefs {
    bool enabled = true;
    bool pad_centers = true;
    bool line_ends = true;
    bool midpoints = false;
    bool vertices = true;
    bool component_centers = true;
    bool on_lines = false;
    bool edges = false;
    bool operator==(const SnapPrefs&) const = default;
};

// Pixel size of the "Standard size" picture copy.
struct StandardSize {
    std::uint32_t width = 1600;
    std::uint32_t height = 1200;
    bool operator==(const StandardSize&) const = default;
};

// The updater's settings and memory, the record the updater itself reads and writes.
using update::UpdatePrefs;

// Fields in the order the writer puts them.
struct Prefs {
    std::string author;
    ThemeChoice theme = ThemeChoice::Dark;
    bool retro = false;
    Units units = Units::Mm;
    Palette palette = Palette::Soft;
    bool comments_open = true;
    bool sidebar_open = true;
    Overlays overlays;
    SnapPrefs snap;
    Crosshair crosshair = Crosshair::None;
    std::optional<std::vector<std::string>> bom_columns; // absent: the table's own column set
    bool negative_as_written = false;
    bool copy_logo = true;
    StandardSize picture;
    bool hide_single_pin_nets = true;
    UpdatePrefs updates;
    bool operator==(const Prefs&) const = default;
};

// The stored words of the enums, as the structured text and the view set-up write them.
std::string_view enum_word(ThemeChoice v);
std::string_view enum_word(Units v);
std::string_view enum_word(Palette v);
std::string_view enum_word(Crosshair v);
std::string_view enum_word(Pin1Mark v);
std::string_view enum_word(Channel v);

// The record from its stored text, or a description of the first fault (for a debug log entry).
Result<Prefs, std::string> deserialize_prefs(std::string_view text);

} // namespace tarvek::app
