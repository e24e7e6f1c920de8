// tarvek-inspect route PATH --from DESIGNATOR-PIN --to DESIGNATOR-PIN [--step NAME] [--routes N]
//
// Measures the trace length between the copper pads under two component pins, as the board view's
// trace-length mode does, and prints the routes found (cheapest first, 6 unless --routes says
// otherwise) with their lengths in millimetres; or prints the measurement's error sentence on
// standard error with exit status 1. A pin is named by its component's designator, a hyphen and the
// pin's name ("R12-2"; the last hyphen separates them). Its pad is the pin's own pad when that is on
// a net, else the first pad on a net under the pin's position on the copper layers, from the
// component's own side inwards.

#include "inspect.h"

#include <chrono>
#include <iostream>

#include "design/design.h"
#include "design/route.h"
#include "odb/text/numbers.h"

namespace tarvek::inspect {
namespace {

struct PinPad {
    std::string text;    // as given
    design::ShapeAt pad; // the pad found under the pin
    std::string net;     // the pad's net name
};

// The pad under pin "DESIGNATOR-PIN", or the text that says why there is none. Some tools name a
// pin "DESIGNATOR-PIN" themselves: a pin whose whole name is the text matches as well.
Result<PinPad, std::string> find_pin_pad(const design::Design& d, const std::string& text) {
    const design::PlacedComponent* component = nullptr;
    const design::ComponentPin* found = nullptr;
    for (const design::PlacedComponent& c : d.components) {
        const std::string& des = c.designator;
        if (text.size() <= des.size() + 1 || text.compare(0, des.size(), des) != 0 || text[des.size()] != '-')
            continue;
        const std::string pin_name = text.substr(des.size() + 1);
        for (const design::ComponentPin& pin : c.pins)
            if (pin.name == pin_name || pin.name == text) {
                component = &c;
                found = &pin;
                break;
            }
        if (found) break;
    }
    if (!found) return err("no component pin " + text);
    // The pin's own pad when it is on a net; else the first pad on a net under the pin.
    std::optional<design::ShapeAt> pad;
    if (found->pad && d.net_tables.shape_nets.count(*found->pad)) {
        pad = found->pad;
    } else {
        std::vector<std::uint64_t> layers;
        for (std::uint64_t i = 0; i < d.board.layers.size(); ++i)
            layers.push_back(i);
        if (component->bottom) std::reverse(layers.begin(), layers.end());
        pad = d.copper_pad_at(layers, found->x, found->y, 0);
    }
    if (!pad) return err("no copper pad on a net under " + text);
    const auto net = d.net_tables.shape_nets.at(*pad);
    const std::string name = net < d.net_tables.net_names.size() ? d.net_tables.net_names[net] : "";
    return PinPad{text, *pad, name};
}

Json pin_json(const design::Design& d, const PinPad& p) {
    return Json{{"pin", p.text},
                {"layer", d.board.layers[p.pad.first].name},
                {"shape", p.pad.second},
                {"net", p.net}};
}

Json route_json(const design::Design& d, const design::RoutePath& r) {
    Json points = Json::array();
    for (const design::RouteNode& n : r.points)
        points.push_back(Json::array({d.board.layers[n.layer].name, double(n.x) / 1e6, double(n.y) / 1e6}));
    Json steps = Json::array();
    for (std::uint8_t s : r.steps)
        steps.push_back(s);
    return Json{{"length_mm", r.length / 1e6},    {"track_mm", r.track_length / 1e6},
                {"fill_mm", r.fill_length / 1e6}, {"vias", r.vias},
                {"pin_holes", r.pin_holes},       {"series_parts", r.series_parts},
                {"steps", std::move(steps)},      {"points", std::move(points)}};
}

} // namespace

int route_command(int argc, char** argv) {
    const char* usage =
        "usage: tarvek-inspect route PATH --from DESIGNATOR-PIN --to DESIGNATOR-PIN [--step NAME] "
        "[--routes N]";
    std::optional<std::string> path, from, to, wanted_step;
    std::uint64_t routes = design::kRoutesWanted;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--from" && i + 1 < argc) {
            from = argv[++i];
        } else if (a == "--to" && i + 1 < argc) {
            to = argv[++i];
        } else if (a == "--step" && i + 1 < argc) {
            wanted_step = argv[++i];
        } else if (a == "--routes" && i + 1 < argc) {
            const auto n = odb::parse_finite_float(argv[++i]);
            if (!n || *n < 0 || *n > 1000 || *n != double(std::uint64_t(*n))) return fail(usage);
            routes = std::uint64_t(*n);
        } else if (!path) {
            path = a;
        } else {
            return fail(usage);
        }
    }
    if (!path || !from || !to) return fail(usage);

    auto loaded = load_design(*path, wanted_step);
    if (!loaded) return fail(loaded.error());
    const design::Design& d = *loaded;

    auto first = find_pin_pad(d, *from);
    if (!first) return fail(first.error());
    auto second = find_pin_pad(d, *to);
    if (!second) return fail(second.error());

    const auto start = std::chrono::steady_clock::now();
    auto measured = design::measure_route(d, first->pad, second->pad, routes);
    const double ms = ms_since(start);
    if (!measured) return fail(measured.error());

    Json list = Json::array();
    for (const design::RoutePath& r : *measured)
        list.push_back(route_json(d, r));
    Json out{{"from", pin_json(d, *first)}, {"to", pin_json(d, *second)}};
    out["routes"] = std::move(list);
    out["measure_ms"] = ms;
    std::cout << out.dump(2) << "\n";
    return 0;
}

} // namespace tarvek::inspect
