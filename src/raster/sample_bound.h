// The sample bound of the Newton paths: a convex polygon, in centred image
// pixels, that holds every sample the Newton solve can accept for one
// element, so that the queue pass leaves the others unsolved.
//
// Why it holds. Over its reference domain D grown by kBoundGrow (which
// holds every point the solver's hit test accepts), each node row of the
// element (x, y and the homogeneous weight w) is a polynomial of degree at
// most two in each coordinate, and so a Bernstein sum X = sum_j B_j X_j with
// B_j >= 0 and sum_j B_j = 1 on D (the element policy's controlValues). When
// every W_j > 0, W > 0 on D and
//   (X, Y) / W = sum_j (B_j W_j / W) (X_j / W_j, Y_j / W_j),
// a convex combination: the image of D lies in the hull of the projected
// control points P_j. (The nodes themselves are not such points for the
// quadratic elements: their shape functions go negative.) A hit is a point
// of D whose residual |sx W - X|, |sy W - Y| is at most 3e-11 |W| plus the
// rounding of the node sums, so its sample lies within that distance of
// the image.
//
// The polygon is the hull's edges as half-planes, each pushed out by
// `margin` (at least 1e-8 (1 + S) pixels, S the largest coordinate of the
// points and samples involved, times the spread of the weights): many
// orders above the solver's tolerance and every rounding of the
// construction, the residual sums, the row ranges and the half-plane
// tests. The half-planes are checked to hold every computed control point
// with half the margin to spare, so the polygon (an intersection of
// half-planes, hence convex) holds their hull whatever the hull
// construction rounded.
//
// The samples are tested in the coordinates the solver takes them in: the
// plain sub-pixel centres less the image centre without a lens, with one
// the item's sample grid (the undistorted position of each sub-pixel
// centre) less the image centre. The argument above is about the solver's
// acceptance of a sample position, not about where it came from, so the
// polygon holds with a lens too. Without a lens a row's columns come from
// rowRange; with one from bandRange over the y band of the row's samples
// where x grows along the row, else every sample is tested by insideLanes.
// A sample with a coordinate past the extent the margin was sized for is
// not judged (insideLanes keeps it, and a lens row reaching past it gets
// no window).
//
// No bound (the caller keeps the whole box) where a weight W_j is not
// positive, the weights spread over more than 1e6, or a value is not finite.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/lanes.h"

#include "raster/element_policies.h"
#include "raster/item_context.h"

namespace mavok {

inline constexpr double kBoundMarginScale = 1e-8;
inline constexpr double kBoundMaxWeightSpread = 1e6;

struct ImageBound {
    static constexpr int kMaxEdges = 9;
    static constexpr double kInf = std::numeric_limits<double>::infinity();

    bool valid = false;
    int edges = 0;
    double margin = 0.0;
    // The largest |coordinate| the margin covers: a sample past it in
    // either axis is not judged (insideLanes keeps it).
    double extent = 0.0;
    // Edge e: the points q with nx (q.x - ax) + ny (q.y - ay) <= slack;
    // inv_nx = 1 / nx. Edges past `edges` hold every finite point.
    double ax[kMaxEdges] = {}, ay[kMaxEdges] = {}, nx[kMaxEdges] = {}, ny[kMaxEdges] = {};
    double slack[kMaxEdges] = {kInf, kInf, kInf, kInf, kInf, kInf, kInf, kInf, kInf}, inv_nx[kMaxEdges] = {};

    // An x range [xl, xr] holding every point of the polygon whose y lies in
    // the band [yl, yh], widened by the margin; false when the band misses
    // it. Each edge bounds x over the band by its value at the band end
    // where the edge gives way most (it is linear in y), so the range may be
    // wider than the polygon's but never narrower.
    bool bandRange(double yl, double yh, double& xl, double& xr) const noexcept {
        constexpr double inf = std::numeric_limits<double>::infinity();
        double lo = -inf, hi = inf;
        for (int e = 0; e < edges; ++e) {
            const double r = std::max(slack[e] - ny[e] * (yl - ay[e]), slack[e] - ny[e] * (yh - ay[e]));
            if (nx[e] > 0.0) {
                hi = std::min(hi, ax[e] + r * inv_nx[e]);
            } else if (nx[e] < 0.0) {
                lo = std::max(lo, ax[e] + r * inv_nx[e]);
            } else if (r < 0.0) {
                return false;
            }
        }
        xl = lo - margin;
        xr = hi + margin;
        return xl <= xr;
    }

    // The x range [xl, xr] of the polygon on the line y, widened by the
    // margin; false when the line misses it.
    bool rowRange(double y, double& xl, double& xr) const noexcept { return bandRange(y, y, xl, xr); }

    // The lanes of `lanes` whose samples (qx, qy) lie in the polygon, and
    // those past the extent (or not finite): eight-lane compares over the
    // first Edges half-planes, at least `edges` (the ones past it hold
    // every finite point).
    template <int Edges>
    MAVOK_LANE_INLINE std::uint8_t insideLanes(const LaneF64& qx, const LaneF64& qy,
                                               std::uint8_t lanes) const noexcept {
        static_assert(Edges <= kMaxEdges);
        LaneFlags in;
        for (int k = 0; k < kLanes; ++k) in[k] = -1;
#pragma GCC unroll 9
        for (int e = 0; e < Edges; ++e) {
            const double x0 = ax[e], y0 = ay[e], a = nx[e], c = ny[e], t = slack[e];
            for (int k = 0; k < kLanes; ++k) in[k] &= laneFlag(a * (qx[k] - x0) + c * (qy[k] - y0) <= t);
        }
        for (int k = 0; k < kLanes; ++k)
            in[k] |= laneFlag(!(std::abs(qx[k]) <= extent)) | laneFlag(!(std::abs(qy[k]) <= extent));
        return static_cast<std::uint8_t>(laneBits(in) & lanes);
    }
};

namespace bound_detail {

// (a - o) x (b - o).
inline double cross(double ox, double oy, double ax, double ay, double bx, double by) noexcept {
    return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
}

// The hull of the k points, counter-clockwise, by the monotone chain: its
// point indices in `hull`, their count returned. Collinear points are left
// out; with every point alike the hull is two copies of it.
template <int K>
int convexHull(const double (&x)[K], const double (&y)[K], int (&hull)[2 * K]) noexcept {
    int order[K];
    for (int i = 0; i < K; ++i) {
        int j = i;
        while (j > 0 && (x[order[j - 1]] > x[i] || (x[order[j - 1]] == x[i] && y[order[j - 1]] > y[i]))) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }
    int m = 0;
    const auto add = [&](int p, int keep) {
        while (m >= keep && cross(x[hull[m - 2]], y[hull[m - 2]], x[hull[m - 1]], y[hull[m - 1]], x[p], y[p]) <= 0.0)
            --m;
        hull[m++] = p;
    };
    for (int i = 0; i < K; ++i) add(order[i], 2);
    const int lower = m + 1;
    for (int i = K - 2; i >= 0; --i) add(order[i], lower);
    return m - 1;  // the last point is the first again
}

}  // namespace bound_detail

// The bound of one element from its node rows; `sample_extent` is the
// largest |coordinate| of the centred samples it will be asked about.
template <class Elem>
ImageBound imageBound(const ElementNodes<Elem::kNodes>& nd, double sample_extent) noexcept {
    constexpr int K = Elem::kControlPoints;
    static_assert(K <= ImageBound::kMaxEdges);
    double cx[K], cy[K], cw[K];
    Elem::controlValues(nd.x, cx);
    Elem::controlValues(nd.y, cy);
    Elem::controlValues(nd.w, cw);

    ImageBound b;
    double w_min = std::numeric_limits<double>::infinity(), w_max = 0.0;
    for (int j = 0; j < K; ++j) {
        w_min = std::min(w_min, cw[j]);
        w_max = std::max(w_max, std::abs(cw[j]));
    }
    for (int i = 0; i < Elem::kNodes; ++i) w_max = std::max(w_max, std::abs(nd.w[i]));
    // Written so that a NaN fails.
    if (!(w_min > 0.0) || !(w_max <= w_min * kBoundMaxWeightSpread)) return b;

    double px[K], py[K];
    double extent = std::abs(sample_extent);
    for (int j = 0; j < K; ++j) {
        px[j] = cx[j] / cw[j];
        py[j] = cy[j] / cw[j];
        if (!std::isfinite(px[j]) || !std::isfinite(py[j])) return b;
        extent = std::max({extent, std::abs(px[j]), std::abs(py[j])});
    }
    if (!std::isfinite(extent)) return b;
    b.margin = kBoundMarginScale * (w_max / w_min) * (1.0 + extent);
    b.extent = extent;

    int hull[2 * K];
    const int m = bound_detail::convexHull<K>(px, py, hull);
    if (m > ImageBound::kMaxEdges) return b;
    for (int e = 0; e < m; ++e) {
        const int a = hull[e], c = hull[(e + 1) % m];
        const double dx = px[c] - px[a], dy = py[c] - py[a];
        b.ax[e] = px[a];
        b.ay[e] = py[a];
        b.nx[e] = dy;  // outward: the hull runs counter-clockwise
        b.ny[e] = -dx;
        b.slack[e] = b.margin * (std::abs(dx) + std::abs(dy));
        b.inv_nx[e] = 1.0 / dy;
    }
    b.edges = m;
    // Every control point inside every half-plane with half its slack to
    // spare, or no bound.
    for (int e = 0; e < m; ++e)
        for (int j = 0; j < K; ++j)
            if (!(b.nx[e] * (px[j] - b.ax[e]) + b.ny[e] * (py[j] - b.ay[e]) <= 0.5 * b.slack[e])) return ImageBound{};
    b.valid = true;
    return b;
}

}  // namespace mavok
