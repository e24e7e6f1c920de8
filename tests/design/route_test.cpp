#include "design/route.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "design/components.h"

namespace tarvek::design {
namespace {

using board::FeatureGeometry;
using board::FeatureKind;
using board::OwnedShape;
using board::Point;

constexpr std::int64_t kUm = 1'000;
constexpr std::int64_t kMm = 1'000'000;

// A design put together shape by shape: copper layers, shapes with their nets, components.
class RouteFixture {
public:
    explicit RouteFixture(std::vector<odb::LayerKind::Type> kinds = {odb::LayerKind::Signal,
                                                                     odb::LayerKind::Signal}) {
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            board::BoardLayer layer;
            layer.name = "L" + std::to_string(i + 1);
            layer.kind.type = kinds[i];
            layer.context.type = odb::LayerContext::Board;
            design_.board.layers.push_back(std::move(layer));
        }
    }

    // Declares a net so that nets get their indices in a chosen order.
    NetIndex net(const std::string& name) {
        const auto it = nets_.find(name);
        if (it != nets_.end()) return it->second;
        const NetIndex index = static_cast<NetIndex>(design_.net_tables.net_names.size());
        design_.net_tables.net_names.push_back(name);
        design_.net_tables.net_shapes.emplace_back();
        nets_[name] = index;
        return index;
    }

    ShapeAt add(std::uint64_t layer, OwnedShape shape, const std::string& net_name) {
        auto& shapes = design_.board.layers[layer].shapes;
        shape.feature = static_cast<std::uint32_t>(shapes.size());
        board::union_box(design_.board.layers[layer].bounds, shape.bounds());
        shapes.push_back(std::move(shape));
        const ShapeAt ref{layer, shapes.size() - 1};
        if (!net_name.empty()) {
            const NetIndex n = net(net_name);
            design_.net_tables.net_shapes[n].push_back(ref);
            design_.net_tables.shape_nets[ref] = n;
        }
        return ref;
    }

    // A round pad of radius r centred at (x, y).
    ShapeAt pad(std::uint64_t layer, std::int64_t x, std::int64_t y, std::int64_t r, const std::string& net) {
        OwnedShape g;
        g.kind = FeatureKind::Pad;
        g.primitives.push_back(board::Stroke{r, x, y, x, y});
        return add(layer, std::move(g), net);
    }

    ShapeAt track(std::uint64_t layer, Point a, Point b, std::int64_t half_width, const std::string& net) {
        OwnedShape g;
        g.kind = FeatureKind::Line;
        g.primitives.push_back(board::Stroke{half_width, a.x, a.y, b.x, b.y});
        return add(layer, std::move(g), net);
    }

    ShapeAt surface(std::uint64_t layer, std::vector<board::Contour> contours, const std::string& net) {
        OwnedShape g;
        g.kind = FeatureKind::Surface;
        g.primitives.push_back(board::Polygon{std::move(contours)});
        return add(layer, std::move(g), net);
    }

    void part(const std::string& designator, const std::vector<std::pair<Point, std::string>>& pins,
              bool through_hole = false) {
        PlacedComponent c;
        c.designator = designator;
        int n = 1;
        for (const auto& [p, net_name] : pins) {
            ComponentPin pin;
            pin.name = std::to_string(n++);
            pin.x = p.x;
            pin.y = p.y;
            pin.net = net_name;
            pin.through_hole = through_hole;
            c.pins.push_back(std::move(pin));
        }
        design_.components.push_back(std::move(c));
    }

    // The design with one grid slot per layer and each net's shapes in order.
    const Design& design() {
        design_.spatial_grids.clear();
        for (std::size_t i = 0; i < design_.board.layers.size(); ++i)
            design_.spatial_grids.push_back(std::make_unique<SpatialGridSlot>());
        for (auto& list : design_.net_tables.net_shapes)
            std::sort(list.begin(), list.end());
        return design_;
    }

    Design& raw() { return design_; }

private:
    Design design_;
    std::map<std::string, NetIndex> nets_;
};

board::Contour rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::string error_of(const Result<RouteMeasurement, std::string>& r) {
    return r.ok() ? std::string("(routes)") : r.error();
}

double hypot_nm(double dx, double dy) {
    return std::sqrt(dx * dx + dy * dy);
}

TEST(MeasureRoute, ErrorTexts) {
    RouteFixture f({odb::LayerKind::Signal, odb::LayerKind::Signal, odb::LayerKind::SolderMask});
    const ShapeAt no_net = f.pad(0, 0, 0, 100 * kUm, "");
    const ShapeAt a = f.pad(0, 10 * kMm, 0, 100 * kUm, "SIG");
    const ShapeAt b = f.pad(0, 20 * kMm, 0, 100 * kUm, "SIG");
    const ShapeAt line = f.track(0, {30 * kMm, 0}, {31 * kMm, 0}, 50 * kUm, "SIG");
    const ShapeAt mask = f.pad(2, 10 * kMm, 0, 150 * kUm, "SIG");
    // Two pads whose centres share one 1 µm cell.
    const ShapeAt near1 = f.pad(0, 40 * kMm, 0, 100 * kUm, "SIG");
    const ShapeAt near2 = f.pad(0, 40 * kMm + 999, 0, 100 * kUm, "SIG");
    // SIG2 reaches GND only through R1: a supply net is never entered.
    const ShapeAt sig2 = f.pad(0, 0, 10 * kMm, 100 * kUm, "SIG2");
    const ShapeAt r1a = f.pad(0, 1 * kMm, 10 * kMm, 100 * kUm, "SIG2");
    const ShapeAt r1b = f.pad(0, 2 * kMm, 10 * kMm, 100 * kUm, "GND");
    const ShapeAt gnd = f.pad(0, 3 * kMm, 10 * kMm, 100 * kUm, "GND");
    f.track(0, {0, 10 * kMm}, {1 * kMm, 10 * kMm}, 50 * kUm, "SIG2");
    f.track(0, {2 * kMm, 10 * kMm}, {3 * kMm, 10 * kMm}, 50 * kUm, "GND");
    f.part("R1", {{{1 * kMm, 10 * kMm}, "SIG2"}, {{2 * kMm, 10 * kMm}, "GND"}});
    (void)r1a;
    (void)r1b;
    // A pad whose net has no shape list.
    const ShapeAt stray = f.pad(1, 50 * kMm, 0, 100 * kUm, "");
    f.raw().net_tables.shape_nets[stray] = 99;

    const Design& d = f.design();
    struct Case {
        ShapeAt first, second;
        std::string text;
    };
    const std::vector<Case> cases = {
        {no_net, a, "the first pad is on no net"},
        {a, no_net, "the second pad is on no net"},
        {no_net, no_net, "the first pad is on no net"},
        {stray, a, "unknown net"},
        {line, a, "the first pad is not a pad of the net"},
        {mask, a, "the first pad is not a pad of the net"},
        {a, line, "the second pad is not a pad of the net"},
        {a, mask, "the second pad is not a pad of the net"},
        {a, a, "pick two different pads"},
        {near1, near2, "pick two different pads"},
        {a, b, "no copper connects the two pads"},
        {sig2, gnd, "no copper or series part (resistor, ferrite, capacitor) connects SIG2 and GND"},
        {gnd, sig2, "no copper or series part (resistor, ferrite, capacitor) connects GND and SIG2"},
        {a, sig2, "no copper or series part (resistor, ferrite, capacitor) connects SIG and SIG2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of(measure_route(d, c.first, c.second, kRoutesWanted)), c.text)
            << "(" << c.first.first << "," << c.first.second << ") to (" << c.second.first << ","
            << c.second.second << ")";
}

TEST(MeasureRoute, TrackWithPadEntriesAtBothEnds) {
    RouteFixture f;
    const ShapeAt a = f.pad(0, 0, 0, 200 * kUm, "SIG");
    const ShapeAt b = f.pad(0, 10 * kMm, 0, 200 * kUm, "SIG");
    f.track(0, {100 * kUm, 0}, {9'900 * kUm, 0}, 50 * kUm, "SIG");
    const auto r = measure_route(f.design(), a, b, 0);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 1u);
    const RoutePath& p = r->front();
    EXPECT_EQ(p.points,
              (std::vector<RouteNode>{{0, 0, 0}, {0, 100 * kUm, 0}, {0, 9'900 * kUm, 0}, {0, 10 * kMm, 0}}));
    EXPECT_EQ(p.steps, (std::vector<std::uint8_t>{1, 0, 1}));
    EXPECT_DOUBLE_EQ(p.track_length, 10.0 * kMm);
    EXPECT_DOUBLE_EQ(p.length, 10.0 * kMm);
    EXPECT_EQ(p.fill_length, 0.0);
    EXPECT_EQ(p.vias, 0u);
    EXPECT_TRUE(p.series_parts.empty());

    // Measured the other way round: the same route reversed.
    const auto back = measure_route(f.design(), b, a, 1);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->front().steps, (std::vector<std::uint8_t>{1, 0, 1}));
    EXPECT_DOUBLE_EQ(back->front().length, 10.0 * kMm);
}

TEST(MeasureRoute, TrackEndOnAnotherTrack) {
    // Pad A sits on the start of a 10 mm track; a stub from pad B comes down to just above its
    // middle. Within half the larger half-width (50 µm) the stub end joins both ends of the track.
    struct Case {
        std::int64_t gap; // stub end above the track's centre line
        bool joined;
    };
    for (const Case& c :
         std::vector<Case>{{0, true}, {40 * kUm, true}, {50 * kUm, true}, {51 * kUm, false}}) {
        RouteFixture f;
        const ShapeAt a = f.pad(0, 0, 0, 200 * kUm, "SIG");
        const ShapeAt b = f.pad(0, 5 * kMm, 5 * kMm, 200 * kUm, "SIG");
        f.track(0, {0, 0}, {10 * kMm, 0}, 100 * kUm, "SIG");
        f.track(0, {5 * kMm, 5 * kMm}, {5 * kMm, c.gap}, 60 * kUm, "SIG");
        const auto r = measure_route(f.design(), a, b, kRoutesWanted);
        if (!c.joined) {
            EXPECT_EQ(error_of(r), "no copper connects the two pads") << c.gap;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.gap << ": " << r.error();
        // Through the far end of the track would be a detour: the cheapest route goes straight.
        const RoutePath& p = r->front();
        EXPECT_EQ(p.steps, (std::vector<std::uint8_t>{0, 0})) << c.gap;
        EXPECT_DOUBLE_EQ(p.length, hypot_nm(5.0 * kMm, double(c.gap)) + double(5 * kMm - c.gap)) << c.gap;
        // Out to the far end of the track and back along it to the junction is the same copper
        // twice, no other route.
        EXPECT_EQ(r->size(), 1u) << c.gap;
    }
}

TEST(MeasureRoute, TracksLandingOnATrackSplitItInOrder) {
    // A 10 mm track from pad A to pad B; stubs to pads C and D land on it at 3 mm and 7 mm, one of
    // them 1 µm past a node cell's edge from where the track starts. Along the track there is one
    // route, and from C to D it is the 4 mm between the junctions, not a detour through an end.
    for (const std::int64_t first : {3 * kMm, 1 * kUm}) {
        RouteFixture f;
        const ShapeAt a = f.pad(0, 0, 0, 200 * kUm, "SIG");
        const ShapeAt b = f.pad(0, 10 * kMm, 0, 200 * kUm, "SIG");
        const ShapeAt c = f.pad(0, first, 5 * kMm, 200 * kUm, "SIG");
        const ShapeAt d = f.pad(0, 7 * kMm, 5 * kMm, 200 * kUm, "SIG");
        f.track(0, {0, 0}, {10 * kMm, 0}, 100 * kUm, "SIG");
        f.track(0, {first, 5 * kMm}, {first, 0}, 100 * kUm, "SIG");
        f.track(0, {7 * kMm, 5 * kMm}, {7 * kMm, 0}, 100 * kUm, "SIG");
        const auto along = measure_route(f.design(), a, b, kRoutesWanted);
        ASSERT_TRUE(along.ok()) << along.error();
        ASSERT_EQ(along->size(), 1u) << first;
        EXPECT_DOUBLE_EQ(along->front().length, 10.0 * kMm) << first;
        const auto across = measure_route(f.design(), c, d, kRoutesWanted);
        ASSERT_TRUE(across.ok()) << across.error();
        EXPECT_DOUBLE_EQ(across->front().length, 10.0 * kMm + double(7 * kMm - first)) << first;
    }
}

TEST(MeasureRoute, StackedPadsGiveOneRouteAndPinHolesAreNoVias) {
    // Pad A on L1 and pad B on L3 are joined by tracks through a place with a pad on each of the
    // three layers: through L2 or straight from L1 to L3 is the same copper, one route. When the
    // place is a through-hole pin's, its layer change is the pin's hole, not a via.
    for (const bool pin : {false, true}) {
        RouteFixture f({odb::LayerKind::Signal, odb::LayerKind::Signal, odb::LayerKind::Signal});
        const ShapeAt a = f.pad(0, 0, 0, 200 * kUm, "SIG");
        f.track(0, {0, 0}, {5 * kMm, 0}, 50 * kUm, "SIG");
        for (std::uint64_t layer = 0; layer < 3; ++layer)
            f.pad(layer, 5 * kMm, 0, 300 * kUm, "SIG");
        f.track(2, {5 * kMm, 0}, {10 * kMm, 0}, 50 * kUm, "SIG");
        const ShapeAt b = f.pad(2, 10 * kMm, 0, 200 * kUm, "SIG");
        if (pin) f.part("J1", {{{5 * kMm, 0}, "SIG"}}, true);
        const auto r = measure_route(f.design(), a, b, kRoutesWanted);
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(r->size(), 1u) << pin;
        const RoutePath& p = r->front();
        EXPECT_EQ(p.steps, (std::vector<std::uint8_t>{0, 3, 0})) << pin;
        EXPECT_EQ(p.vias, pin ? 0u : 1u);
        EXPECT_EQ(p.pin_holes, pin ? 1u : 0u);
        EXPECT_DOUBLE_EQ(p.length, 10.0 * kMm);

        // A second way on L1 to the place is a route of its own.
        f.track(0, {0, 0}, {0, 2 * kMm}, 50 * kUm, "SIG");
        f.track(0, {0, 2 * kMm}, {5 * kMm, 2 * kMm}, 50 * kUm, "SIG");
        f.track(0, {5 * kMm, 2 * kMm}, {5 * kMm, 0}, 50 * kUm, "SIG");
        const auto two = measure_route(f.design(), a, b, kRoutesWanted);
        ASSERT_TRUE(two.ok()) << two.error();
        ASSERT_EQ(two->size(), 2u) << pin;
        EXPECT_DOUBLE_EQ((*two)[1].length, 14.0 * kMm);
    }
}

TEST(MeasureRoute, ThroughHolePadChangesLayer) {
    struct Case {
        std::int64_t bottom_x;  // centre of the bottom pad of the through-hole pair
        std::string bottom_net; // its net
        std::string want_error; // empty: one via in the route
    };
    const std::vector<Case> cases = {
        {5 * kMm, "SIG", ""},
        {5 * kMm + 250 * kUm, "SIG", ""}, // within the smaller radius (300 µm)
        {5 * kMm + 301 * kUm, "SIG", "no copper connects the two pads"},
        {5 * kMm, "OTHER", "no copper or series part (resistor, ferrite, capacitor) connects SIG and OTHER"},
    };
    for (const Case& c : cases) {
        RouteFixture f;
        const ShapeAt a = f.pad(0, 0, 0, 200 * kUm, "SIG");
        f.track(0, {0, 0}, {5 * kMm, 0}, 50 * kUm, "SIG");
        f.pad(0, 5 * kMm, 0, 300 * kUm, "SIG");
        f.pad(1, c.bottom_x, 0, 300 * kUm, c.bottom_net);
        f.track(1, {c.bottom_x, 0}, {10 * kMm, 0}, 50 * kUm, c.bottom_net);
        const ShapeAt b = f.pad(1, 10 * kMm, 0, 200 * kUm, c.bottom_net);
        const auto r = measure_route(f.design(), a, b, kRoutesWanted);
        if (!c.want_error.empty()) {
            EXPECT_EQ(error_of(r), c.want_error) << c.bottom_x;
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(r->size(), 1u);
        const RoutePath& p = r->front();
        EXPECT_EQ(p.steps, (std::vector<std::uint8_t>{0, 3, 0}));
        EXPECT_EQ(p.vias, 1u);
        EXPECT_DOUBLE_EQ(p.length, 10.0 * kMm - double(c.bottom_x - 5 * kMm));
        EXPECT_EQ(p.points[1].layer, 0u);
        EXPECT_EQ(p.points[2].layer, 1u);
    }
}

// Pads of nets N0 .. Nn, each net a pad pair joined by a track, part Rk joining net k to net k + 1.
struct Chain {
    RouteFixture f;
    ShapeAt first, last;
};

std::unique_ptr<Chain> chain(int parts, int mid_extra_pins = 0) {
    auto c = std::make_unique<Chain>();
    for (int k = 0; k <= parts; ++k) {
        const std::string net = "N" + std::to_string(k);
        const std::int64_t x = k * 3 * kMm;
        const ShapeAt left = c->f.pad(0, x, 0, 200 * kUm, net);
        const ShapeAt right = c->f.pad(0, x + kMm, 0, 200 * kUm, net);
        c->f.track(0, {x, 0}, {x + kMm, 0}, 50 * kUm, net);
        if (k == 0) c->first = left;
        if (k == parts) c->last = right;
        if (k < parts)
            c->f.part("R" + std::to_string(k + 1),
                      {{{x + kMm, 0}, net}, {{x + 3 * kMm, 0}, "N" + std::to_string(k + 1)}});
    }
    if (mid_extra_pins > 0) {
        std::vector<std::pair<Point, std::string>> pins;
        for (int i = 0; i < mid_extra_pins; ++i)
            pins.push_back({{i * kMm, 50 * kMm}, "N1"});
        c->f.part("U1", pins);
    }
    return c;
}

TEST(MeasureRoute, SeriesPartsJoinNetsWithinFourStepsFromEachSide) {
    {
        auto c = chain(1);
        const auto r = measure_route(c->f.design(), c->first, c->last, kRoutesWanted);
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(r->size(), 1u);
        const RoutePath& p = r->front();
        EXPECT_EQ(p.steps, (std::vector<std::uint8_t>{0, 4, 0}));
        EXPECT_EQ(p.series_parts, (std::vector<std::string>{"R1"}));
        EXPECT_DOUBLE_EQ(p.length, 2.0 * kMm); // the part's 2 mm add nothing
    }
    {
        auto c = chain(9);
        const auto r = measure_route(c->f.design(), c->first, c->last, kRoutesWanted);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->front().series_parts,
                  (std::vector<std::string>{"R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9"}));
        EXPECT_DOUBLE_EQ(r->front().length, 10.0 * kMm);
    }
    {
        auto c = chain(10);
        EXPECT_EQ(error_of(measure_route(c->f.design(), c->first, c->last, kRoutesWanted)),
                  "no copper or series part (resistor, ferrite, capacitor) connects N0 and N10");
    }
}

TEST(MeasureRoute, NetWithManyPinsIsNeverCrossed) {
    // N1 lies between N0 and N2; with 23 more pins it has 25 and counts as a supply net.
    auto c24 = chain(2, 22);
    EXPECT_TRUE(measure_route(c24->f.design(), c24->first, c24->last, kRoutesWanted).ok());
    auto c25 = chain(2, 23);
    EXPECT_EQ(error_of(measure_route(c25->f.design(), c25->first, c25->last, kRoutesWanted)),
              "no copper or series part (resistor, ferrite, capacitor) connects N0 and N2");
}

TEST(MeasureRoute, PadsInACutOutOfAPour) {
    // Pads A and B 2 mm apart, each in a square cut-out of a pour of their net. Probes 0.6 mm
    // outside a pad's box reach the pour across a 0.5 mm clearance, not across 0.7 mm.
    for (const std::int64_t clearance : {500 * kUm, 700 * kUm}) {
        RouteFixture f;
        const std::int64_t r = 200 * kUm;
        const ShapeAt a = f.pad(0, 0, 0, r, "SIG");
        const ShapeAt b = f.pad(0, 2 * kMm, 0, r, "SIG");
        const std::int64_t h = r + clearance;
        f.surface(0,
                  {rect(-3 * kMm, -3 * kMm, 5 * kMm, 1 * kMm), rect(-h, -h, h, h),
                   rect(2 * kMm - h, -h, 2 * kMm + h, h)},
                  "SIG");
        // A 5 mm detour of track above the pour: cheaper than the 2 mm fill, which weighs 6 mm.
        f.track(0, {0, 0}, {0, 1'500 * kUm}, 50 * kUm, "SIG");
        f.track(0, {0, 1'500 * kUm}, {2 * kMm, 1'500 * kUm}, 50 * kUm, "SIG");
        f.track(0, {2 * kMm, 1'500 * kUm}, {2 * kMm, 0}, 50 * kUm, "SIG");
        const auto m = measure_route(f.design(), a, b, kRoutesWanted);
        ASSERT_TRUE(m.ok()) << m.error();
        EXPECT_DOUBLE_EQ((*m)[0].length, 5.0 * kMm);
        EXPECT_EQ((*m)[0].steps, (std::vector<std::uint8_t>{0, 0, 0}));
        if (clearance > 600 * kUm) {
            EXPECT_EQ(m->size(), 1u);
            continue;
        }
        ASSERT_EQ(m->size(), 2u);
        const RoutePath& fill = (*m)[1];
        EXPECT_EQ(fill.steps, (std::vector<std::uint8_t>{2}));
        EXPECT_DOUBLE_EQ(fill.fill_length, 2.0 * kMm);
        EXPECT_DOUBLE_EQ(fill.length, 2.0 * kMm);
        EXPECT_EQ(fill.track_length, 0.0);
    }
}

TEST(MeasureRoute, FarApartGroupsOnOneLargePourAreJoined) {
    // A 100 mm pour with two groups of 100 pads (0.5 mm pitch) 85.5 mm apart: more than 160 nodes
    // touch it, so each joins its 6 nearest, all within its own group. The pour still joins the
    // groups, by their one shortest link, between the first pads of their facing columns.
    RouteFixture f;
    f.surface(0, {rect(-1 * kMm, -6 * kMm, 100 * kMm, 1 * kMm)}, "GND");
    std::vector<ShapeAt> left, right;
    for (std::int64_t row = 0; row < 10; ++row)
        for (std::int64_t col = 0; col < 10; ++col) {
            left.push_back(f.pad(0, (45 - 5 * col) * 100 * kUm, -row * 500 * kUm, 100 * kUm, "GND"));
            right.push_back(f.pad(0, (900 + 5 * col) * 100 * kUm, -row * 500 * kUm, 100 * kUm, "GND"));
        }
    const Design& d = f.design();
    const auto m = measure_route(d, left[0], right[0], 1);
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ((*m)[0].steps, (std::vector<std::uint8_t>{2}));
    EXPECT_DOUBLE_EQ((*m)[0].length, 85.5 * kMm);
    EXPECT_DOUBLE_EQ((*m)[0].fill_length, 85.5 * kMm);

    // Far corners: across the link and through both groups, never shorter than the straight line.
    const auto far = measure_route(d, left[99], right[99], 1);
    ASSERT_TRUE(far.ok()) << far.error();
    EXPECT_GE((*far)[0].length, hypot_nm(94.5 * kMm, 0.0));
    EXPECT_LT((*far)[0].length, 110.0 * kMm);

    // Only the one link is added to the nearest links; the full comparisons add the same.
    const std::vector<ShapeAt>& items = d.net_tables.net_shapes[0];
    const RouteGraphBuild indexed = build_route_graph(d, items, {}, RouteIndexing::Indexed);
    const RouteGraphBuild full = build_route_graph(d, items, {}, RouteIndexing::FullComparison);
    std::size_t fill_steps = 0;
    for (const auto& list : indexed.graph.edges)
        fill_steps += static_cast<std::size_t>(std::count_if(
            list.begin(), list.end(), [](const RouteEdge& e) { return e.kind == RouteStepKind::Fill; }));
    EXPECT_EQ(fill_steps, 2u * (200u * 6u + 1u));
    EXPECT_EQ(indexed.graph.edges, full.graph.edges);
}

TEST(MeasureRoute, UpToTheWantedNumberOfRoutesCheapestFirst) {
    // Eight tracks of different lengths between two pads.
    RouteFixture f;
    const ShapeAt a = f.pad(0, 0, 0, 200 * kUm, "SIG");
    const ShapeAt b = f.pad(0, 10 * kMm, 0, 200 * kUm, "SIG");
    for (int k = 1; k <= 8; ++k) {
        const std::int64_t y = k * kMm;
        f.track(0, {0, 0}, {0, y}, 50 * kUm, "SIG");
        f.track(0, {0, y}, {10 * kMm, y}, 50 * kUm, "SIG");
        f.track(0, {10 * kMm, y}, {10 * kMm, 0}, 50 * kUm, "SIG");
    }
    // The vertical tracks overlap: each corner lies on the next longer vertical track, so there are
    // T-junctions as well; the routes must still come cheapest first, without repeats or loops.
    const Design& d = f.design();
    for (std::uint64_t wanted : {0, 1, 2, 6, 20}) {
        const auto m = measure_route(d, a, b, wanted);
        ASSERT_TRUE(m.ok()) << m.error();
        const std::size_t want = wanted == 0 ? 1 : std::min<std::uint64_t>(wanted, 20);
        if (wanted <= 6) {
            EXPECT_EQ(m->size(), want) << wanted;
        }
        EXPECT_DOUBLE_EQ(m->front().length, 12.0 * kMm);
        for (std::size_t i = 1; i < m->size(); ++i) {
            EXPECT_LE((*m)[i - 1].length, (*m)[i].length) << wanted << " route " << i;
            EXPECT_NE((*m)[i - 1].points, (*m)[i].points);
        }
    }
}

TEST(BuildRoutePaths, LengthsByStepKindAndMissingSteps) {
    RouteGraph g;
    for (int i = 0; i < 6; ++i)
        route_node_id(g, 0, i * kMm, 0);
    g.connect(0, 1, 100.0, RouteStepKind::PadEntry);
    g.connect(1, 2, 1000.0, RouteStepKind::Track);
    g.connect(1, 2, 500.0, RouteStepKind::Fill); // weighs 1,500: the track is cheaper
    g.connect(2, 3, 0.0, RouteStepKind::Via);
    g.connect(3, 4, 7.0, RouteStepKind::SeriesPart);
    g.connect(4, 5, 200.0, RouteStepKind::Fill);
    SeriesDesignators names{{{3, 4}, "R7"}};
    const auto paths = build_route_paths({{0, 1, 2, 3, 4, 5}, {5, 4, 3}, {0, 5}, {}}, g, names);
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[0].steps, (std::vector<std::uint8_t>{1, 0, 3, 4, 2}));
    EXPECT_EQ(paths[0].track_length, 1100.0);
    EXPECT_EQ(paths[0].fill_length, 200.0);
    EXPECT_EQ(paths[0].length, 1300.0);
    EXPECT_EQ(paths[0].vias, 1u);
    EXPECT_EQ(paths[0].series_parts, (std::vector<std::string>{"R7"}));
    // The reverse pair has no designator recorded here.
    EXPECT_TRUE(paths[1].series_parts.empty());
    EXPECT_EQ(paths[1].steps, (std::vector<std::uint8_t>{2, 4}));
    // No step between 0 and 5: nothing recorded for the pair.
    EXPECT_TRUE(paths[2].steps.empty());
    EXPECT_EQ(paths[2].points.size(), 2u);
    EXPECT_EQ(paths[3], RoutePath{});
}

TEST(CopperPadAt, FirstCopperLayerWithAPadOnANet) {
    RouteFixture f({odb::LayerKind::SolderMask, odb::LayerKind::Signal, odb::LayerKind::PowerGround,
                    odb::LayerKind::Mixed});
    f.pad(0, 0, 0, 200 * kUm, "SIG"); // not copper
    f.pad(1, 0, 0, 200 * kUm, "");    // no net
    const ShapeAt ground = f.pad(2, 0, 0, 200 * kUm, "GND");
    const ShapeAt mixed = f.pad(3, 0, 0, 200 * kUm, "SIG");
    const Design& d = f.design();
    EXPECT_EQ(d.copper_pad_at({0, 1, 2, 3}, 0, 0, 0), ground);
    EXPECT_EQ(d.copper_pad_at({3, 2}, 0, 0, 0), mixed);
    EXPECT_EQ(d.copper_pad_at({0, 1, 9}, 0, 0, 0), std::nullopt);
    EXPECT_EQ(d.copper_pad_at({2}, 250 * kUm, 0, 0), std::nullopt);
    EXPECT_EQ(d.copper_pad_at({2}, 250 * kUm, 0, 60 * kUm), ground);

    RouteFixture empty;
    empty.pad(0, 0, 0, 200 * kUm, "");
    EXPECT_EQ(empty.design().copper_pad_at({0, 1}, 0, 0, 0), std::nullopt);
}

TEST(ShapeHitProbe, AnswersAsHitTestDoes) {
    std::mt19937_64 rng(77);
    auto coord = [&](std::int64_t span) { return static_cast<std::int64_t>(rng() % span) - span / 2; };
    for (int round = 0; round < 40; ++round) {
        OwnedShape g;
        g.kind = FeatureKind::Surface;
        // Random star-shaped and zig-zag contours (many tall, crossing and horizontal edges), with
        // points on a coarse grid so that probes hit vertices and edges exactly.
        const int primitives = 1 + static_cast<int>(rng() % 3);
        for (int p = 0; p < primitives; ++p) {
            if (rng() % 5 == 0) {
                g.primitives.push_back(board::Stroke{coord(400) * kUm + 300 * kUm, coord(40) * 100 * kUm,
                                                     coord(40) * 100 * kUm, coord(40) * 100 * kUm,
                                                     coord(40) * 100 * kUm});
                continue;
            }
            board::Polygon poly;
            const int contours = 1 + static_cast<int>(rng() % 4);
            for (int c = 0; c < contours; ++c) {
                board::Contour contour;
                const int n = static_cast<int>(rng() % 300);
                for (int i = 0; i < n; ++i)
                    contour.push_back(
                        {coord(40) * 100 * kUm, rng() % 4 ? coord(40) * 100 * kUm : coord(3) * 100 * kUm});
                poly.contours.push_back(std::move(contour));
            }
            g.primitives.push_back(std::move(poly));
        }
        const ShapeHitProbe probe(g);
        for (int i = 0; i < 3000; ++i) {
            const std::int64_t x = rng() % 2 ? coord(44) * 100 * kUm : coord(4'400 * kUm);
            const std::int64_t y = rng() % 2 ? coord(44) * 100 * kUm : coord(4'400 * kUm);
            ASSERT_EQ(probe.hit(x, y), g.hit_test(x, y, 0)) << "round " << round << " at " << x << ", " << y;
        }
    }
    // Beyond 2^53 the shape is asked directly.
    OwnedShape huge;
    huge.kind = FeatureKind::Surface;
    huge.primitives.push_back(
        board::Polygon{{rect(INT64_MIN / 2, INT64_MIN / 2, INT64_MAX / 2, INT64_MAX / 2)}});
    const ShapeHitProbe probe(huge);
    for (const std::int64_t v : {std::int64_t{0}, INT64_MAX / 2, INT64_MAX / 2 + 1, INT64_MIN / 2 - 1})
        EXPECT_EQ(probe.hit(v, v), huge.hit_test(v, v, 0)) << v;
}

// A random board of tracks (many crossing and touching, many ending near other tracks), pads (many
// stacked) and pours on two layers over a few nets. Snapped boards put everything on a 0.25 mm grid
// (equal distances everywhere), the others scatter it.
RouteFixture random_board(std::mt19937_64& rng, int tracks, int pads, int pours, bool big_pour,
                          bool snapped) {
    RouteFixture f;
    const std::vector<std::string> nets = {"A", "B", "C"};
    auto coord = [&](std::int64_t span) { return static_cast<std::int64_t>(rng() % span) - span / 2; };
    auto place = [&] { return snapped ? coord(40) * 250 * kUm + coord(3) * 1'000 : coord(10 * kMm); };
    for (int i = 0; i < pads; ++i) {
        const Point p{place(), place()};
        const std::int64_t r = (50 + static_cast<std::int64_t>(rng() % 400)) * kUm;
        f.pad(rng() % 2, p.x, p.y, r, nets[rng() % nets.size()]);
        // Stacked pads: nearly on the same centre, or apart by about their radius.
        const std::int64_t off = rng() % 2 ? 1'500 : 2 * r;
        if (rng() % 2) f.pad(rng() % 2, p.x + coord(off), p.y + coord(off), r, nets[rng() % nets.size()]);
    }
    for (int i = 0; i < tracks; ++i) {
        // Ends up to 120 µm off the rows of other tracks: around half of the half-widths used.
        const Point a{place(), place() + (rng() % 3 ? 0 : coord(240 * kUm))};
        const Point b = rng() % 3 ? Point{place(), a.y + coord(3)} : Point{place(), place()};
        f.track(rng() % 2, a, b, (20 + static_cast<std::int64_t>(rng() % 200)) * kUm,
                nets[rng() % nets.size()]);
    }
    for (int i = 0; i < pours; ++i) {
        const std::int64_t x = place(), y = place();
        const std::int64_t w = (1 + static_cast<std::int64_t>(rng() % 12)) * kMm;
        const std::int64_t h = (1 + static_cast<std::int64_t>(rng() % 12)) * kMm;
        f.surface(rng() % 2, {rect(x, y, x + w, y + h), rect(x + w / 4, y + h / 4, x + w / 2, y + h / 2)},
                  nets[rng() % nets.size()]);
    }
    if (big_pour) {
        f.surface(0, {rect(-6 * kMm, -6 * kMm, 6 * kMm, 6 * kMm)}, "A");
        // Lonely pads at the rim, whose nearest neighbours are far away.
        for (std::int64_t x : {-5, 0, 5})
            for (std::int64_t y : {-5, 0, 5})
                if (x != 0 || y != 0) f.pad(0, x * 1'100 * kUm, y * 1'100 * kUm, 100 * kUm, "A");
    }
    return f;
}

void expect_same_graph(const RouteGraphBuild& a, const RouteGraphBuild& b) {
    ASSERT_EQ(a.graph.nodes, b.graph.nodes);
    ASSERT_EQ(a.graph.edges.size(), b.graph.edges.size());
    for (std::size_t i = 0; i < a.graph.edges.size(); ++i)
        ASSERT_EQ(a.graph.edges[i], b.graph.edges[i]) << "steps of node " << i;
    EXPECT_EQ(a.pads, b.pads);
    EXPECT_EQ(a.designators, b.designators);
}

TEST(BuildRouteGraph, IndexesGiveTheGraphOfTheFullComparisons) {
    std::mt19937_64 rng(2024);
    struct Size {
        int tracks, pads, pours;
        bool big_pour;
        bool snapped;
    };
    // The last boards have a pour under everything: far more than 160 nodes touch it, and they join
    // their nearest neighbours, where equal distances are common on the grid.
    std::map<RouteStepKind, std::size_t> kinds;
    for (const Size s :
         {Size{10, 10, 1, false, true}, Size{60, 40, 3, false, true}, Size{200, 120, 4, false, true},
          Size{300, 300, 2, true, true}, Size{100, 600, 0, true, true}, Size{300, 100, 3, false, false},
          Size{100, 500, 0, true, false}}) {
        RouteFixture f = random_board(rng, s.tracks, s.pads, s.pours, s.big_pour, s.snapped);
        const Design& d = f.design();
        std::vector<ShapeAt> items;
        for (const auto& list : d.net_tables.net_shapes)
            items.insert(items.end(), list.begin(), list.end());
        // A few series parts with pins on corners of shape boxes, and one whose pins meet no pad.
        std::vector<RouteSeriesPart> parts;
        for (std::size_t i = 0; i + 1 < items.size() && parts.size() < 3; i += 7) {
            const auto a = d.board.layers[items[i].first].shapes[items[i].second].bounds();
            const auto b = d.board.layers[items[i + 1].first].shapes[items[i + 1].second].bounds();
            parts.push_back({"R" + std::to_string(i), {a.min_x, a.min_y}, {b.max_x, b.max_y}});
        }
        parts.push_back({"X", {100 * kMm, 0}, {0, 0}});
        const RouteGraphBuild indexed = build_route_graph(d, items, parts, RouteIndexing::Indexed);
        const RouteGraphBuild full = build_route_graph(d, items, parts, RouteIndexing::FullComparison);
        expect_same_graph(indexed, full);
        for (const auto& list : indexed.graph.edges)
            for (const RouteEdge& e : list)
                ++kinds[e.kind];
        if (s.big_pour) {
            // The pour covers every node of its layer: enough of them to join nearest neighbours.
            const auto on_pour = std::count_if(indexed.graph.nodes.begin(), indexed.graph.nodes.end(),
                                               [](const RouteNode& n) { return n.layer == 0; });
            EXPECT_GT(on_pour, 160);
        }
    }
    // Every pass took part somewhere.
    for (RouteStepKind k : {RouteStepKind::Track, RouteStepKind::PadEntry, RouteStepKind::Fill,
                            RouteStepKind::Via, RouteStepKind::SeriesPart})
        EXPECT_GT(kinds[k], 0u) << int(k);
}

} // namespace
} // namespace tarvek::design
