#pragma once
// The view set-up of a project: which layers were shown in which colours, the current layer, the
// view's centre and zoom, the fill and focus settings, and the palette and annotation choices. Stored
// as the project manifest's "ui" value (a JSON object with sorted keys) and applied when a project
// is opened.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/board_view/view_state.h"
#include "app/prefs.h"
#include "base/result.h"
#include "design/layer_style.h"
#include "engine/draw_list.h"

namespace tarvek::app {

using Rgba = std::array<float, 4>; // red, green, blue, alpha; 0..1, straight alpha

// The layers' display state and the fill and focus settings, as the board's draw list reads them.
using engine::FillSettings;
using engine::FillStyle;
using engine::LayerFocus;
using engine::LayerView;

struct LayerSetup {
    std::string name;
    bool visible = false;
    Rgba color{0.0f, 0.0f, 0.0f, 1.0f};
    bool operator==(const LayerSetup&) const = default;
};

struct ViewSetup {
    std::vector<LayerSetup> layers;                       // in the design's layer order
    std::optional<std::string> current;                   // name of the current layer
    std::optional<std::array<std::int64_t, 2>> center_nm; // view centre in design coordinates
    std::optional<double> nm_per_pt;                      // zoom
    FillSettings fills;
    LayerFocus focus = LayerFocus::Normal;
    std::optional<Palette> palette;
    std::optional<Overlays> overlays;
    bool operator==(const ViewSetup&) const = default;
};

// What the view set-up is collected from.
struct ViewSetupSource {
    std::span<const design::LayerStyle> layers; // the open design's layers; empty with no design
    std::span<const LayerView> layer_views;
    std::size_t current_layer = 0;
    ViewPose pose;
    Origin origin{0, 0};
    FillSettings fills;
    LayerFocus focus = LayerFocus::Normal;
    Palette palette = Palette::Soft;
    Overlays overlays;
};

// The set-up of the current view; `has_document` false gives the empty set-up.
ViewSetup collect_view_setup(const ViewSetupSource& source, bool has_document);

nlohmann::json serialize_view_setup(const ViewSetup& setup);
Result<ViewSetup, std::string> deserialize_view_setup(const nlohmann::json& value);

// The first signal layer on the top side, else the first layer visible by default, else 0.
using engine::initial_current_layer;

// A stored set-up applied to a freshly opened design whose `layer_views` and `current_layer` hold the
// defaults: matching layers (ASCII case ignored) take their stored colour and visibility, a stored
// current layer that exists becomes current. Gives the stored pose when both centre and zoom are
// usable (the zoom finite and above 0, clamped to the zoom range, the centre taken from the origin
// with saturating arithmetic), else none: the board is fitted.
std::optional<ViewPose> apply_view_setup(const ViewSetup& stored, std::span<const design::LayerStyle> layers,
                                         Origin origin, std::vector<LayerView>& layer_views,
                                         std::size_t& current_layer);

} // namespace tarvek::app
