// The constrained triangulation as the face tessellator drives it: each loop's points and then its
// constraint edges, loop after loop, and interior points after all of them.
#include "step/cdt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace tarvek::step {
namespace {

struct Xy {
    double x, y;
};

double hull_area_of(const PlaneCdt& cdt, const std::vector<Xy>& at) {
    double a = 0;
    for (const auto& t : cdt.triangles()) {
        const Xy &p = at[t[0]], &q = at[t[1]], &r = at[t[2]];
        const double twice = (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y);
        EXPECT_GT(twice, 0); // counter-clockwise, never flat
        a += twice / 2;
    }
    return a;
}

// A plate 100 × 60 with slots across it: between the loops, points inside the plate (a grid row as it
// is added after the constraints), then each slot's corners and its constraint edges, which cross the
// triangles of those points and replace them; the next point is located after that.
TEST(StepCdt, LoopsThenLateInserts) {
    for (const int slots : {2, 24, 200}) {
        SCOPED_TRACE(slots);
        PlaneCdt cdt;
        std::vector<Xy> at;
        auto point = [&](Xy p) {
            auto v = cdt.insert(p.x, p.y);
            EXPECT_TRUE(v.has_value());
            if (!v) return std::uint32_t(0);
            if (*v == at.size()) at.push_back(p);
            return *v;
        };
        auto loop = [&](const std::vector<Xy>& pts) {
            std::vector<std::uint32_t> h;
            for (const Xy& p : pts)
                h.push_back(point(p));
            for (std::size_t j = 0; j < h.size(); ++j)
                cdt.add_constraint(h[j], h[(j + 1) % h.size()]);
        };
        loop({{0, 0}, {100, 0}, {100, 60}, {0, 60}});
        for (int k = 0; k < slots; ++k) {
            const double y = 1 + 58.0 * (k + 0.5) / slots, h = 0.2 * 58.0 / slots;
            for (int i = 0; i < 12; ++i)
                point({4 + 8.1 * i, y - h + 2.1 * h * ((i * 7) % 5) / 4});
            const double x0 = 2 + k % 3, x1 = 98 - k % 5;
            loop({{x0, y}, {x1, y}, {x1, y + h}, {x0, y + h}});
        }
        for (int i = 1; i < 100; ++i)
            for (int j = 1; j < 60; j += 2)
                point({i + 0.013 * j, j + 0.007 * i});
        EXPECT_EQ(cdt.vertex_count(), at.size());
        EXPECT_NEAR(hull_area_of(cdt, at), 6000, 1e-6);
    }
}

} // namespace
} // namespace tarvek::step
