#pragma once
// Scripted view steps and the status snapshot: what an embedding host (the web viewer of an exported
// page) queues and reads through the shared job state. The desktop program itself never queues a step
// and never asks for the snapshot.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>

namespace tarvek::app {

namespace step {
struct Fit {};
struct View {
    std::array<double, 2> center{0.0, 0.0}; // board mm
    double mm_per_pt = 0.0;
};
struct SelectNet {
    std::string name;
};
struct Clear {};
struct Layer {
    std::string name;
};
struct ShowComment {
    std::uint64_t number = 0; // 1-based position in the review's list
};
struct Split {
    float at = 0.5f;
};
struct SelectChange {
    std::string name;
    std::optional<std::string> what; // a change subject's name
};
struct ThreeD {
    bool on = false;
};
enum class Preset : std::uint8_t { Top = 0, Front = 1, Iso = 2, Bottom = 3 };
struct Look {
    Preset at = Preset::Top;
};
struct Turn {
    double degrees = 0.0;
};
} // namespace step

using Step = std::variant<step::Fit, step::View, step::SelectNet, step::Clear, step::Layer, step::ShowComment,
                          step::Split, step::SelectChange, step::ThreeD, step::Look, step::Turn>;

// The variant's name as a host writes it ("fit", "view", ...).
const char* step_name(const Step& s);

enum class ThreeDStatus : std::uint8_t { Off, On, Moving };

struct StatusSnapshot {
    bool ready = false;
    bool compare = false;
    bool model = false;
    ThreeDStatus three_d = ThreeDStatus::Off;
    std::uint64_t comments = 0;
    std::optional<std::string> layer;
    std::optional<std::array<double, 4>> extent; // mm: min x, min y, max x, max y
    std::array<double, 2> center{0.0, 0.0};      // board mm
    double mm_per_pt = 0.0;
    std::array<float, 4> view_rect{0, 0, 0, 0};
    std::uint64_t waiting = 0;
    std::optional<std::string> error; // the last failed step's text
    bool operator==(const StatusSnapshot&) const = default;
};

// The host's share of the shared job state, used under its lock.
struct HostEntry {
    std::deque<Step> steps; // oldest first
    bool status_wanted = false;
    StatusSnapshot status;
};

} // namespace tarvek::app
