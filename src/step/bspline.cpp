/*
 * Builds and evaluates rational B-spline curves and surfaces. expand_knots turns paired
 * multiplicity and knot lists into one flat knot vector, and the make functions check degrees,
 * counts and weights before storing weighted control points. Evaluation finds the knot span with
 * find_span, computes the nonzero basis functions with basis_functions and divides the weighted
 * sum by the total weight. prepare_inversion fills a shared list of evenly spaced samples over the
 * parameter domain.
 */
#include "step/bspline.h"

#include <cmath>

namespace tarvek::step {

std::optional<std::vector<double>> expand_knots(std::span<const std::int64_t> multiplicities,
                                                std::span<const double> knots) {
    // Each multiplicity repeats its knot: multiplicities {3, 1, 3} with knots {0, 0.5, 1} give {0,
    // 0, 0, 0.5, 1, 1, 1}.
    if (multiplicities.size() != knots.size() || knots.empty()) return std::nullopt;
    std::vector<double> out;
    for (std::size_t i = 0; i < knots.size(); ++i) {
        const std::int64_t m = multiplicities[i];
        // Rejects a multiplicity outside 1..64 or a non-finite knot. The total is checked against
        // kMaxKnots before inserting, so the vector never exceeds it.
        if (m < 1 || m > 64 || !std::isfinite(knots[i])) return std::nullopt;
        if (out.size() + std::size_t(m) > kMaxKnots) return std::nullopt;
        out.insert(out.end(), std::size_t(m), knots[i]);
    }
    // The expanded vector must be nondecreasing; a smaller knot after a larger one rejects the
    // whole input.
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i] < out[i - 1]) return std::nullopt;
    return out;
}

// Returns the span s with k[s] <= t < k[s+1], kept within [p, n), where k[p]..k[n] is the domain.
std::size_t find_span(std::span<const double> k, std::size_t p, std::size_t n, double t) {
    const double lo = p < k.size() ? k[p] : 0.0;
    const double hi = n < k.size() ? k[n] : 1.0;
    // At or past the end, picks the last span of nonzero length: knots {0, 0, 0, 0.5, 1, 1, 1}
    // with p = 2 and n = 4 give hi = 1 and span 3, since k[3] = 0.5 < 1.
    if (t >= hi) {
        for (std::size_t i = n; i-- > p + 1;)
            if (knot_at(k, i) < hi) return i;
        return p;
    }
    if (t <= lo) {
        // At or before the start, moves past knots repeated at lo, so that a span of zero length
        // is not chosen.
        std::size_t s = p;
        while (s + 1 < n && knot_at(k, s + 1) <= lo)
            ++s;
        return s;
    }
    std::size_t low = p, high = n, s = (p + n) / 2;
    // Bisection is capped at 128 steps. A NaN t never meets either test, so the loop ends by count
    // and returns the last s.
    for (int i = 0; i < 128; ++i) {
        if (knot_at(k, s) <= t && t < knot_at(k, s + 1)) break;
        if (t < knot_at(k, s)) {
            high = s;
            s = (low + s) / 2;
        } else {
            low = s;
            s = (s + high) / 2;
        }
    }
    return s;
}

// Fills N[0..p] with the p + 1 basis functions that can be nonzero on span s, building them degree
// by degree from N[0] = 1. A zero or NaN denominator gives a term of 0 instead of a division.
void basis_functions(std::size_t s, std::size_t p, std::span<const double> k, double t, Basis& N) {
    std::array<double, kMaxDegree + 1> left{}, right{};
    N[0] = 1.0;
    for (std::size_t j = 1; j <= p; ++j) {
        // When s + 1 < j the knot index would fall below zero, so 0.0 is used instead.
        left[j] = t - (s + 1 >= j ? knot_at(k, s + 1 - j) : 0.0);
        right[j] = knot_at(k, s + j) - t;
        double saved = 0.0;
        for (std::size_t r = 0; r < j; ++r) {
            const double d = right[r + 1] + left[j - r];
            const double temp = (d == 0.0 || std::isnan(d)) ? 0.0 : N[r] / d;
            N[r] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        N[j] = saved;
    }
}

// ---------------------------------------------------------------------------------------------
// Curves

std::optional<BSplineCurve> BSplineCurve::make(std::int64_t degree, const std::vector<Vec3>& points,
                                               const std::vector<double>* weights,
                                               std::vector<double> knots) {
    const std::size_t n = points.size();
    // Degree must lie in 1..kMaxDegree and be below the control point count. The knots must number
    // degree + n + 1: degree 2 with 4 points needs 7 knots.
    if (degree < 1 || degree > kMaxDegree || std::size_t(degree) >= n || n > kMaxControlPoints)
        return std::nullopt;
    if (knots.size() != std::size_t(degree) + n + 1) return std::nullopt;
    if (weights && weights->size() != n) return std::nullopt;
    BSplineCurve c;
    c.degree = std::size_t(degree);
    c.control_points.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = weights ? (*weights)[i] : 1.0;
        // Weights must be finite and positive. Points are stored premultiplied by their weight,
        // with the weight as fourth coordinate, so evaluation can sum them directly.
        if (!std::isfinite(w) || !(w > 0)) return std::nullopt;
        c.control_points.push_back({points[i].x * w, points[i].y * w, points[i].z * w, w});
    }
    c.knots = std::move(knots);
    return c;
}

// The domain runs from knots[degree] to knots[n]; the 0 and 1 fallbacks apply only to a knot
// vector shorter than make accepts.
double BSplineCurve::lo() const {
    return degree < knots.size() ? knots[degree] : 0.0;
}
double BSplineCurve::hi() const {
    return n() < knots.size() ? knots[n()] : 1.0;
}

Vec3 BSplineCurve::point_at(double t) const {
    const std::size_t p = degree, cn = n();
    const std::size_t s = find_span(knots, p, cn, t);
    Basis N;
    basis_functions(s, p, knots, t, N);
    double x = 0, y = 0, z = 0, w = 0;
    for (std::size_t j = 0; j <= p; ++j) {
        // Indices s - p + j that fall outside the control points are skipped rather than read.
        if (s + j < p) continue;
        const std::size_t i = s - p + j;
        if (i >= cn) continue;
        const Homogeneous& c = control_points[i];
        x += N[j] * c[0];
        y += N[j] * c[1];
        z += N[j] * c[2];
        w += N[j] * c[3];
    }
    // Dividing by the summed weight gives the rational point; with a zero or NaN weight, the
    // undivided sums are returned.
    if (w == 0.0 || std::isnan(w)) return {x, y, z};
    return {x / w, y / w, z / w};
}

std::vector<double> BSplineCurve::interior_knots() const {
    std::vector<double> out;
    const double a = lo(), b = hi();
    for (double k : knots)
        if (k > a && k < b && (out.empty() || out.back() != k)) out.push_back(k);
    return out;
}

void BSplineCurve::prepare_inversion() {
    const double a = lo(), b = hi();
    auto pts = std::make_shared<std::vector<Vec3>>();
    if (a < b && std::isfinite(a) && std::isfinite(b)) {
        // Samples evenly over the domain with 4·min(n, 400) + 64 intervals: 10 control points give
        // 104 intervals and 105 points. An empty or non-finite domain leaves the list empty, and
        // the shared pointer lets copies of the curve share one sample set.
        const std::size_t N = 4 * std::min<std::size_t>(n(), 400) + 64;
        pts->reserve(N + 1);
        for (std::size_t i = 0; i <= N; ++i)
            pts->push_back(point_at(a + double(i) * (b - a) / double(N)));
    }
    inversion_samples = std::move(pts);
}

// ---------------------------------------------------------------------------------------------
// Surfaces

std::optional<BSplineSurface> BSplineSurface::make(std::int64_t degree_u, std::int64_t degree_v,
                                                   const std::vector<std::vector<Vec3>>& rows,
                                                   const std::vector<std::vector<double>>* weights,
                                                   std::vector<double> knots_u, std::vector<double> knots_v) {
    if (degree_u < 1 || degree_u > kMaxDegree || degree_v < 1 || degree_v > kMaxDegree) return std::nullopt;
    const std::size_t nu = rows.size();
    if (nu < 1) return std::nullopt;
    const std::size_t nv = rows[0].size();
    for (const auto& r : rows)
        if (r.size() != nv) return std::nullopt;
    if (std::size_t(degree_u) >= nu || std::size_t(degree_v) >= nv) return std::nullopt;
    // The division test bounds nu before nu * nv is formed, so the product cannot overflow.
    if (nu > kMaxControlPoints / std::max<std::size_t>(nv, 1) || nu * nv > kMaxControlPoints)
        return std::nullopt;
    if (knots_u.size() != std::size_t(degree_u) + nu + 1 || knots_v.size() != std::size_t(degree_v) + nv + 1)
        return std::nullopt;
    // Weights need at least nu rows, and each row needs at least nv entries, checked row by row
    // below.
    if (weights && weights->size() < nu) return std::nullopt;
    BSplineSurface s;
    s.n_u = nu;
    s.n_v = nv;
    s.degree_u = std::size_t(degree_u);
    s.degree_v = std::size_t(degree_v);
    s.control_points.reserve(nu * nv);
    for (std::size_t i = 0; i < nu; ++i) {
        if (weights && (*weights)[i].size() < nv) return std::nullopt;
        for (std::size_t j = 0; j < nv; ++j) {
            const double w = weights ? (*weights)[i][j] : 1.0;
            if (!std::isfinite(w) || !(w > 0)) return std::nullopt;
            const Vec3& p = rows[i][j];
            // Control points are stored row by row in homogeneous form: row i, column j sits at i
            // * n_v + j.
            s.control_points.push_back({p.x * w, p.y * w, p.z * w, w});
        }
    }
    s.knots_u = std::move(knots_u);
    s.knots_v = std::move(knots_v);
    return s;
}

double BSplineSurface::u_lo() const {
    return degree_u < knots_u.size() ? knots_u[degree_u] : 0.0;
}
double BSplineSurface::u_hi() const {
    return n_u < knots_u.size() ? knots_u[n_u] : 1.0;
}
double BSplineSurface::v_lo() const {
    return degree_v < knots_v.size() ? knots_v[degree_v] : 0.0;
}
double BSplineSurface::v_hi() const {
    return n_v < knots_v.size() ? knots_v[n_v] : 1.0;
}

Vec3 BSplineSurface::point_at(double u, double v) const {
    const std::size_t p = degree_u, q = degree_v;
    const std::size_t su = find_span(knots_u, p, n_u, u);
    const std::size_t sv = find_span(knots_v, q, n_v, v);
    Basis Nu, Nv;
    basis_functions(su, p, knots_u, u, Nu);
    basis_functions(sv, q, knots_v, v, Nv);
    double x = 0, y = 0, z = 0, w = 0;
    // Tensor product: each row is first combined along v with Nv, then the row sums are weighted
    // by Nu.
    for (std::size_t k = 0; k <= p; ++k) {
        if (su + k < p) continue;
        const std::size_t row = su - p + k;
        if (row >= n_u) continue;
        double rx = 0, ry = 0, rz = 0, rw = 0;
        for (std::size_t l = 0; l <= q; ++l) {
            if (sv + l < q) continue;
            const std::size_t col = sv - q + l;
            if (col >= n_v) continue;
            const Homogeneous& c = control_points[row * n_v + col];
            rx += Nv[l] * c[0];
            ry += Nv[l] * c[1];
            rz += Nv[l] * c[2];
            rw += Nv[l] * c[3];
        }
        x += Nu[k] * rx;
        y += Nu[k] * ry;
        z += Nu[k] * rz;
        w += Nu[k] * rw;
    }
    if (w == 0.0 || std::isnan(w)) return {x, y, z};
    return {x / w, y / w, z / w};
}

void BSplineSurface::prepare_inversion() {
    auto pts = std::make_shared<std::vector<Vec3>>();
    // Uses a fixed 17 by 17 grid with u in the outer loop, so the sample for steps i and j is at
    // index i * 17 + j. Unlike the curve, no finite check is made on the domain.
    pts->reserve(17 * 17);
    const double ul = u_lo(), uh = u_hi(), vl = v_lo(), vh = v_hi();
    for (int i = 0; i <= 16; ++i)
        for (int j = 0; j <= 16; ++j)
            pts->push_back(point_at(ul + (uh - ul) * i / 16.0, vl + (vh - vl) * j / 16.0));
    inversion_grid = std::move(pts);
}

} // namespace tarvek::step
