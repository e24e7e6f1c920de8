/*
 * Converts a project's view set-up between three forms: the live view state (collect_view_setup),
 * the JSON stored in the project (serialize_view_setup and deserialize_view_setup), and the state
 * of a freshly opened design (apply_view_setup). Writing puts every key, with null for an unset
 * optional, and reading treats null as absent, so a written set-up reads back equal. Reading is
 * strict about types: the first malformed value refuses the whole set-up with a message that names
 * it, and the partly filled result is dropped. The word tables turn enums into text by position,
 * so their order follows each enum's values.
 */
#include "app/view_setup.h"

#include <cmath>
#include <fmt/format.h>

#include "base/text.h"
#include "board/numeric.h"

namespace tarvek::app {

using nlohmann::json;

namespace {

// Indexes the table by the enum's value, so FillStyle 0 gives "Filled"; the order must stay equal
// to kStyleWords, which reading uses, or a written style would read back as another one.
std::string_view word(FillStyle s) {
    static constexpr std::string_view w[] = {"Filled", "Outline", "Hatched"};
    return w[std::size_t(s)];
}
// Same order as kFocusWords, so a written focus reads back to the same value.
std::string_view word(LayerFocus f) {
    static constexpr std::string_view w[] = {"Normal", "Monochrome", "Single"};
    return w[std::size_t(f)];
}

// A float widened to 64 bits; not finite as null.
json number(double v) {
    // A colour component of 0.1f goes out as the double nearest to it, a little above 0.1, and
    // read_unit narrows it back to the same float.
    return std::isfinite(v) ? json(v) : json(nullptr);
}

// Always writes all five keys, so a written overlay set reads back with every field taken from the
// file rather than from the defaults of Overlays.
json overlays_json(const Overlays& o) {
    return json{{"centers", o.centers},
                {"designators", o.designators},
                {"net_labels", o.net_labels},
                {"pin1", enum_word(o.pin1)},
                {"pin_numbers", o.pin_numbers}};
}

// Carries the message of the first malformed value; deserialize_view_setup passes on only its
// text.
struct Bad {
    std::string text;
};
using R = Result<void, Bad>;
R bad(std::string text) {
    return err(Bad{std::move(text)});
}

// Only a JSON boolean passes; 0, 1 and "true" are refused.
R read_bool(const json& v, std::string_view what, bool& out) {
    if (!v.is_boolean()) return bad(fmt::format("{}: expected true or false", what));
    out = v.get<bool>();
    return {};
}

// A colour component or an opacity: any number, kept within 0..1. A number beyond the float range would
// otherwise become infinite, be written back as null and make the next reading refuse the whole set-up.
R read_unit(const json& v, std::string_view what, float& out) {
    if (!v.is_number()) return bad(fmt::format("{}: expected a number", what));
    const double d = v.get<double>();
    // Clamps rather than refuses: 1.7 gives 1, -0.2 gives 0 and 0.25 stays 0.25; a NaN fails both
    // tests and gives 0.
    out = d >= 1.0 ? 1.0f : d > 0.0 ? float(d) : 0.0f;
    return {};
}

R read_text(const json& v, std::string_view what, std::string& out) {
    if (!v.is_string()) return bad(fmt::format("{}: expected a text", what));
    out = v.get<std::string>();
    return {};
}

// Matches the exact, case-sensitive word and stores its index as the enum value, so "Hatched" at
// index 2 gives E(2); a non-string and an unknown word get the same message.
template <class E, std::size_t N>
R read_word(const json& v, std::string_view what, const std::string_view (&words)[N], E& out) {
    if (v.is_string()) {
        const auto& s = v.get_ref<const std::string&>();
        for (std::size_t i = 0; i < N; ++i)
            if (s == words[i]) {
                out = E(i);
                return {};
            }
    }
    return bad(fmt::format("{}: unknown variant", what));
}

constexpr std::string_view kStyleWords[] = {"Filled", "Outline", "Hatched"};
constexpr std::string_view kFocusWords[] = {"Normal", "Monochrome", "Single"};
constexpr std::string_view kPaletteWords[] = {"Soft", "Classic"};
constexpr std::string_view kPin1Words[] = {"None", "Highlight", "Dot"};

// Exactly four components in Rgba order, each clamped by read_unit, so [2, 0, 0, 1] reads as
// opaque full red.
R read_color(const json& v, Rgba& out) {
    if (!v.is_array() || v.size() != 4) return bad("color: expected four numbers");
    for (std::size_t i = 0; i < 4; ++i)
        if (auto r = read_unit(v[i], "color", out[i]); !r) return r;
    return {};
}

// A record given as an object with every key, or as an array of its values in declaration order.
template <std::size_t N, class F>
R read_record(const json& v, std::string_view what, const std::array<std::string_view, N>& keys, F&& field) {
    // By position, for example a layer as ["Top", true, [1, 0, 0, 1]]; the count must be exactly
    // N.
    if (v.is_array()) {
        if (v.size() != N) return bad(fmt::format("{}: expected {} values", what, N));
        for (std::size_t i = 0; i < N; ++i)
            if (auto r = field(i, v[i]); !r) return r;
        return {};
    }
    if (!v.is_object()) return bad(fmt::format("{}: expected an object", what));
    // By key, with each of the N keys required; other keys are never looked up, so they are
    // ignored.
    for (std::size_t i = 0; i < N; ++i) {
        auto it = v.find(keys[i]);
        if (it == v.end()) return bad(fmt::format("{}: missing \"{}\"", what, keys[i]));
        if (auto r = field(i, *it); !r) return r;
    }
    return {};
}

// The field index follows the key order: 0 is name, 1 is visible, 2 is color.
R read_layer(const json& v, LayerSetup& out) {
    return read_record(v, "layer", std::array<std::string_view, 3>{"name", "visible", "color"},
                       [&](std::size_t i, const json& x) -> R {
                           switch (i) {
                           case 0:
                               return read_text(x, "name", out.name);
                           case 1:
                               return read_bool(x, "visible", out.visible);
                           default:
                               return read_color(x, out.color);
                           }
                       });
}

// Reads straight into `out`, so after a failure some fields may already have changed;
// deserialize_view_setup then drops the whole set-up.
R read_fills(const json& v, FillSettings& out) {
    return read_record(v, "fills", std::array<std::string_view, 3>{"see_through", "opacity", "style"},
                       [&](std::size_t i, const json& x) -> R {
                           switch (i) {
                           case 0:
                               return read_bool(x, "see_through", out.see_through);
                           case 1:
                               return read_unit(x, "opacity", out.opacity);
                           default:
                               return read_word(x, "style", kStyleWords, out.style);
                           }
                       });
}

// Only the listed keys are assigned; a key absent from the object keeps the value `o` had before,
// which read_setup supplies by default construction.
R read_overlays(const json& v, Overlays& o) {
    if (!v.is_object()) return bad("overlays: expected an object");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        R r;
        if (k == "net_labels")
            r = read_bool(*it, k, o.net_labels);
        else if (k == "pin_numbers")
            r = read_bool(*it, k, o.pin_numbers);
        else if (k == "designators")
            r = read_bool(*it, k, o.designators);
        else if (k == "centers")
            r = read_bool(*it, k, o.centers);
        else if (k == "pin1")
            r = read_word(*it, k, kPin1Words, o.pin1);
        if (!r) return r;
    }
    return {};
}

R read_i64(const json& v, std::int64_t& out) {
    // When nlohmann/json parses a non-negative integer it stores it as unsigned. So this branch
    // takes the negative ones, and the next takes the rest up to board::kI64Max; a fraction such
    // as 1.5 is refused.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<std::int64_t>();
        return {};
    }
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(board::kI64Max)) {
        out = std::int64_t(v.get<std::uint64_t>());
        return {};
    }
    // The message names center_nm because that is the only caller.
    return bad("center_nm: expected two integers");
}

// Each present key is checked and stored as it is read; an absent or null key leaves the default
// of the ViewSetup passed in, so focus stays Normal and palette stays empty.
R read_setup(const json& v, ViewSetup& s) {
    if (!v.is_object()) return bad("the view set-up is not an object");
    // Null counts as absent for every optional key.
    auto get = [&](std::string_view key) -> const json* {
        auto it = v.find(key);
        return it == v.end() || it->is_null() ? nullptr : &*it;
    };
    // Stored layers are appended in file order; deserialize_view_setup passes an empty set-up, so
    // the list matches the file.
    if (const json* l = get("layers")) {
        if (!l->is_array()) return bad("layers: expected a list");
        for (const json& e : *l) {
            LayerSetup ls;
            if (auto r = read_layer(e, ls); !r) return r;
            s.layers.push_back(std::move(ls));
        }
    }
    if (const json* c = get("current")) {
        std::string name;
        if (auto r = read_text(*c, "current", name); !r) return r;
        s.current = std::move(name);
    }
    if (const json* c = get("center_nm")) {
        if (!c->is_array() || c->size() != 2) return bad("center_nm: expected two integers");
        std::array<std::int64_t, 2> xy{};
        for (std::size_t i = 0; i < 2; ++i)
            if (auto r = read_i64((*c)[i], xy[i]); !r) return r;
        s.center_nm = xy;
    }
    // Any number is taken here, 0 and negatives included; apply_view_setup decides whether it is a
    // usable zoom.
    if (const json* n = get("nm_per_pt")) {
        if (!n->is_number()) return bad("nm_per_pt: expected a number");
        s.nm_per_pt = n->get<double>();
    }
    if (const json* f = get("fills"))
        if (auto r = read_fills(*f, s.fills); !r) return r;
    if (const json* f = get("focus"))
        if (auto r = read_word(*f, "focus", kFocusWords, s.focus); !r) return r;
    if (const json* p = get("palette")) {
        // Read into a local first, so the optional is set only when the word is known; overlays
        // below work the same way.
        Palette pal{};
        if (auto r = read_word(*p, "palette", kPaletteWords, pal); !r) return r;
        s.palette = pal;
    }
    if (const json* o = get("overlays")) {
        Overlays ov;
        if (auto r = read_overlays(*o, ov); !r) return r;
        s.overlays = ov;
    }
    return {};
}

} // namespace

// Without a document every field keeps its default and each optional stays empty, so the set-up is
// written as nulls and restores nothing.
ViewSetup collect_view_setup(const ViewSetupSource& src, bool has_document) {
    ViewSetup s;
    if (!has_document) return s;
    s.center_nm = board_mm_to_nm(src.pose.centre, src.origin);
    // Pairs the i-th layer with the i-th view; a layer without a view, or a view without a layer,
    // is left out.
    const std::size_t n = std::min(src.layer_views.size(), src.layers.size());
    for (std::size_t i = 0; i < n; ++i)
        s.layers.push_back({src.layers[i].name, src.layer_views[i].visible, src.layer_views[i].color});
    // An out-of-range index leaves `current` empty rather than naming the wrong layer.
    if (src.current_layer < src.layers.size()) s.current = src.layers[src.current_layer].name;
    // The pose's scale times 1'000'000, so a scale of 0.02 is stored as 20'000; apply_view_setup
    // divides by the same factor.
    s.nm_per_pt = double(src.pose.scale) * 1'000'000.0;
    s.fills = src.fills;
    s.focus = src.focus;
    s.palette = src.palette;
    s.overlays = src.overlays;
    return s;
}

json serialize_view_setup(const ViewSetup& s) {
    json layers = json::array();
    for (const LayerSetup& l : s.layers) {
        json color = json::array();
        for (float c : l.color)
            color.push_back(number(c));
        layers.push_back(json{{"color", std::move(color)}, {"name", l.name}, {"visible", l.visible}});
    }
    json out = json::object();
    // Empty optionals are written as null, which read_setup takes as absent, so an empty set-up
    // round-trips unchanged.
    out["center_nm"] = s.center_nm ? json::array({(*s.center_nm)[0], (*s.center_nm)[1]}) : json(nullptr);
    out["current"] = s.current ? json(*s.current) : json(nullptr);
    out["fills"] = json{{"opacity", number(s.fills.opacity)},
                        {"see_through", s.fills.see_through},
                        {"style", word(s.fills.style)}};
    out["focus"] = word(s.focus);
    out["layers"] = std::move(layers);
    out["nm_per_pt"] = s.nm_per_pt ? number(*s.nm_per_pt) : json(nullptr);
    out["overlays"] = s.overlays ? overlays_json(*s.overlays) : json(nullptr);
    out["palette"] = s.palette ? json(enum_word(*s.palette)) : json(nullptr);
    return out;
}

Result<ViewSetup, std::string> deserialize_view_setup(const json& value) {
    ViewSetup s;
    // On failure only the message leaves; the half-filled set-up is dropped.
    if (auto r = read_setup(value, s); !r) return err(std::move(r.error().text));
    return s;
}

std::optional<ViewPose> apply_view_setup(const ViewSetup& stored, std::span<const design::LayerStyle> layers,
                                         Origin origin, std::vector<LayerView>& layer_views,
                                         std::size_t& current_layer) {
    // The first match wins, ignoring ASCII case, so a stored "top" finds a design layer named
    // "Top"; stored layers no longer in the design are skipped.
    auto find = [&](std::string_view name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < layers.size(); ++i)
            if (eq_ignore_case(layers[i].name, name)) return i;
        return std::nullopt;
    };
    for (const LayerSetup& l : stored.layers) {
        auto i = find(l.name);
        // Skips an index beyond layer_views, which may be shorter than the design's layer list.
        if (i && *i < layer_views.size()) layer_views[*i] = LayerView{l.color, l.visible};
    }
    if (stored.current)
        if (auto i = find(*stored.current)) current_layer = *i;
    // The colours and the current layer set above stay applied even when no pose comes back. The
    // negated comparison also refuses NaN, which fails every comparison.
    if (!stored.center_nm || !stored.nm_per_pt || !std::isfinite(*stored.nm_per_pt) ||
        !(*stored.nm_per_pt > 0.0))
        return std::nullopt;
    // A colleague's project may hold any numbers: keep the zoom within the range every other path keeps.
    ViewPose pose;
    pose.centre = board_nm_to_mm(*stored.center_nm, origin);
    // The division undoes the factor used by collect_view_setup. Taking the minimum with kMaxScale
    // while still in double matters: a stored zoom such as 1e45 would otherwise become 1e39, an
    // infinite float, before clamp_scale sees it.
    pose.scale = clamp_scale(float(std::min(*stored.nm_per_pt / 1'000'000.0, double(kMaxScale))));
    return pose;
}

} // namespace tarvek::app
