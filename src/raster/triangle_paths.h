// The triangle element paths: Tri3 with floating-point barycentric weights at
// the item's sample grid, and Tri3Opt with exact 16.16 fixed-point edge
// functions at the sub-pixel centres (no sample grid), falling back to
// incremental plane equations when the fixed-point set-up is refused. Both
// walk the element box in batches of eight consecutive sub-pixels of one row
// from the box's first column, depth-test, and hand every batch with a
// passing lane to the shading policy. A policy that records diagnostics sees
// the covered lanes of every batch (examined) before the depth test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/numeric.h"
#include "raster/diagnostics.h"
#include "raster/item_context.h"
#include "raster/shade_batch.h"
#include "solver/tri3_fixed_edges.h"

namespace mavok {

// One element of one overlap, ready to draw.
struct ElementJob {
    const PreparedMesh* mesh = nullptr;
    const ElementHullArray* hull = nullptr;  // nullptr when the mesh has none
    std::uint64_t element = 0;
    SubpxBox box;
};

inline constexpr double kTriangleInsideTol = -1e-9;

namespace triangle_detail {

// The end of every triangle batch: depth test and store, spans, c = 1 / z
// and the shading step. The depth test's lanes go into `depth`.
template <class Shading>
MAVOK_LANE_INLINE void finishBatch(const ItemContext& ctx, LaneTally& depth, const Shading& shading,
                                   std::uint64_t row, std::uint64_t col, std::uint8_t candidates,
                                   TriangleInputs& in) noexcept {
    const std::uint64_t index = row * ctx.n + col;
    const std::uint8_t pass = depthTestAndStore(ctx, index, row, col, candidates, in.z);
    depth.add(candidates, pass);
    if (pass == 0) return;
    for (int k = 0; k < kLanes; ++k) in.c[k] = 1.0 / in.z[k];
    shading.shade(ctx, ShadeBatch{index, ctx.colour.indexOf(row, col), row, col, pass}, in);
}

// A batch with covered lanes, before its depth test: the covered lanes (z
// set for them) and the element's Jacobian value.
template <class Stats>
MAVOK_LANE_INLINE void examined(const ItemContext& ctx, Stats& stats, std::uint64_t row, std::uint64_t col,
                                std::uint8_t covered, const TriangleInputs& in, double jdet) noexcept {
    if constexpr (RecordsDiagnostics<Stats>) stats.diagnostics().triangleBatch(ctx, row, col, covered, in, jdet);
}

// The inverse-w block: 1 / w of each node, eight times.
inline void setInverseDepths(const ElementNodes<3>& nd, TriangleInputs& in) noexcept {
    for (int i = 0; i < 3; ++i) {
        const double iw = 1.0 / nd.w[i];
        for (int k = 0; k < kLanes; ++k) in.inv_w[i * kLanes + k] = iw;
    }
}

// The batches of a walk over the box: eight-lane batches from the first
// column of every row.
inline std::uint64_t batchCount(const SubpxBox& box) noexcept {
    return (box.r1 - box.r0) * ((box.c1 - box.c0 + kLanes - 1) / kLanes);
}

MAVOK_LANE_INLINE double perspectiveDepth(const TriangleInputs& in, int k) noexcept {
    return in.flat ? in.inv_w[0]
                   : std::fma(in.lambda[k], in.inv_w[0],
                              std::fma(in.lambda[kLanes + k], in.inv_w[kLanes],
                                       in.lambda[2 * kLanes + k] * in.inv_w[2 * kLanes]));
}

// Whether every edge value of the walk (the box's rows and its batches'
// columns up to last_col) is an integer of magnitude below 2^52, so that f64
// holds each exactly and sums of them stay exact: the walk may then step
// and compare the values in f64, with the lanes' conversions done once.
inline bool edgesExactInF64(const Tri3FixedEdges& fe, std::uint64_t last_col, std::uint64_t last_row) noexcept {
    constexpr double kLimit = 4503599627370496.0;  // 2^52
    for (int i = 0; i < 3; ++i) {
        const double bound = std::fabs(static_cast<double>(fe.edge[i])) +
                             static_cast<double>(last_col) * std::fabs(static_cast<double>(fe.col_inc[i])) +
                             static_cast<double>(last_row) * std::fabs(static_cast<double>(fe.row_inc[i]));
        if (!(bound < kLimit)) return false;
    }
    return true;
}

// The fixed-point walk. Exact edge values: E_i = F_i + r dF_i(row) +
// (col - c0 + k) dF_i(col), formed with wrapping i64 arithmetic, or in f64
// when edgesExactInF64 holds (the same integers, so the same masks and
// weights).
template <class Edge, class Stats, class Shading>
MAVOK_LANE_INLINE void walkFixedEdges(const ItemContext& ctx, Stats& stats, const SubpxBox& box,
                                      const Tri3FixedEdges& fe, TriangleInputs& in, double jdet, LaneTally& depth,
                                      const Shading& shading) noexcept {
    constexpr bool kF64 = std::is_same_v<Edge, double>;
    const auto add = [](Edge a, Edge b) MAVOK_LANE_LAMBDA {
        if constexpr (kF64) return a + b;
        else return wrapAdd(a, b);
    };
    const auto edgeOf = [](std::int64_t v) MAVOK_LANE_LAMBDA {
        if constexpr (kF64) return static_cast<double>(v);
        else return v;
    };
    Edge lane_offset[3][kLanes], batch_step[3];
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < kLanes; ++k) lane_offset[i][k] = edgeOf(wrapMul(k, fe.col_inc[i]));
        batch_step[i] = edgeOf(wrapMul(kLanes, fe.col_inc[i]));
    }
    const Edge tol = edgeOf(-fe.inside_tol);
    for (std::uint64_t r = 0; r < box.r1 - box.r0; ++r) {
        const std::uint64_t row = box.r0 + r;
        Edge batch_edge[3];
        for (int i = 0; i < 3; ++i)
            batch_edge[i] = edgeOf(wrapAdd(fe.edge[i], wrapMul(static_cast<std::int64_t>(r), fe.row_inc[i])));
        for (std::uint64_t col = box.c0; col < box.c1; col += kLanes) {
            LaneFlags flags;
            for (int k = 0; k < kLanes; ++k) {
                const Edge e0 = add(batch_edge[0], lane_offset[0][k]);
                const Edge e1 = add(batch_edge[1], lane_offset[1][k]);
                const Edge e2 = add(batch_edge[2], lane_offset[2][k]);
                flags[k] = laneFlag(e0 >= tol) & laneFlag(e1 >= tol) & laneFlag(e2 >= tol);
                const double l1 = static_cast<double>(e1) * fe.inv_area2;
                const double l2 = static_cast<double>(e2) * fe.inv_area2;
                in.lambda[k] = (1.0 - l1) - l2;
                in.lambda[kLanes + k] = l1;
                in.lambda[2 * kLanes + k] = l2;
            }
            for (int i = 0; i < 3; ++i) batch_edge[i] = add(batch_edge[i], batch_step[i]);
            const unsigned inside = laneBits(flags) & inRangeLanes(col, box.c1);
            if (inside == 0) continue;
            if (in.flat) {
                in.z.fill(in.inv_w[0]);
            } else {
                for (int k = 0; k < kLanes; ++k) in.z[k] = perspectiveDepth(in, k);
            }
            examined(ctx, stats, row, col, static_cast<std::uint8_t>(inside), in, jdet);
            finishBatch(ctx, depth, shading, row, col, static_cast<std::uint8_t>(inside), in);
        }
    }
}

}  // namespace triangle_detail

// Tri3: lambda_i = E_i / D at the sample grid's positions; a lane is inside
// when all three weights are at least -1e-9. A triangle whose 1 / D is not
// finite (zero or vanishing area) is skipped.
template <class Stats, class Shading>
void drawTri3(const ItemContext& ctx, Stats& stats, const ElementJob& job, const Shading& shading) noexcept {
    const SubpxBox& box = job.box;
    const ElementNodes<3> nd = readElementNodes<3>(job.mesh->node_coords, job.element);
    const double x0 = nd.x[0], x1 = nd.x[1], x2 = nd.x[2];
    const double y0 = nd.y[0], y1 = nd.y[1], y2 = nd.y[2];
    const double inv = 1.0 / ((x2 - x0) * (y1 - y0) - (x1 - x0) * (y2 - y0));
    if (!std::isfinite(inv)) return;
    const double jdet = std::fma(x1 - x0, y2 - y0, -((x2 - x0) * (y1 - y0)));
    TriangleInputs in;
    triangle_detail::setInverseDepths(nd, in);
    const double iw0 = in.inv_w[0], iw1 = in.inv_w[kLanes], iw2 = in.inv_w[2 * kLanes];
    stats.triangleBatches(triangle_detail::batchCount(box));
    LaneTally depth;

    for (std::uint64_t row = box.r0; row < box.r1; ++row) {
        for (std::uint64_t col = box.c0; col < box.c1; col += kLanes) {
            const std::uint64_t width = std::min<std::uint64_t>(kLanes, box.c1 - col);
            LaneF64 gx, gy;
            loadSamples(ctx, row, col, width, gx, gy);
            LaneFlags flags;
            for (int k = 0; k < kLanes; ++k) {
                const double sx = gx[k], sy = gy[k];
                const double e0 = (sx - x1) * (y2 - y1) - (sy - y1) * (x2 - x1);
                const double e1 = (sx - x2) * (y0 - y2) - (sy - y2) * (x0 - x2);
                const double e2 = (sx - x0) * (y1 - y0) - (sy - y0) * (x1 - x0);
                const double l0 = e0 * inv, l1 = e1 * inv, l2 = e2 * inv;
                in.lambda[k] = l0;
                in.lambda[kLanes + k] = l1;
                in.lambda[2 * kLanes + k] = l2;
                flags[k] = laneFlag(l0 >= kTriangleInsideTol) & laneFlag(l1 >= kTriangleInsideTol) &
                           laneFlag(l2 >= kTriangleInsideTol);
            }
            const unsigned inside = laneBits(flags) & inRangeLanes(col, box.c1);
            if (inside == 0) continue;
            for (int k = 0; k < kLanes; ++k)
                in.z[k] = ((0.0 + in.lambda[k] * iw0) + in.lambda[kLanes + k] * iw1) + in.lambda[2 * kLanes + k] * iw2;
            triangle_detail::examined(ctx, stats, row, col, static_cast<std::uint8_t>(inside), in, jdet);
            triangle_detail::finishBatch(ctx, depth, shading, row, col, static_cast<std::uint8_t>(inside), in);
        }
    }
    stats.depthTested(depth.offered, depth.passed);
}

// Tri3Opt: the fixed-point walk when setupTri3FixedEdges accepts the
// triangle, else the plane-equation fallback. Samples are the sub-pixel
// centres whatever the camera's lens.
template <class Stats, class Shading>
void drawTri3Opt(const ItemContext& ctx, Stats& stats, const ElementJob& job, const Shading& shading) noexcept {
    const SubpxBox& box = job.box;
    const ElementNodes<3> nd = readElementNodes<3>(job.mesh->node_coords, job.element);
    TriangleInputs in;
    triangle_detail::setInverseDepths(nd, in);
    in.flat = nd.w[2] == nd.w[1] && nd.w[0] == nd.w[1];
    in.fused = true;
    const double jdet = std::fma(nd.x[2] - nd.x[0], nd.y[1] - nd.y[0], -((nd.x[1] - nd.x[0]) * (nd.y[2] - nd.y[0])));

    // The box's first sample in image sub-pixels; the offsets of the last
    // lane of the last batch of a row and of the last row.
    const std::int64_t s = static_cast<std::int64_t>(ctx.s);
    const std::int64_t x_start = ctx.outer_x0 * s + static_cast<std::int64_t>(box.c0);
    const std::int64_t y_start = ctx.outer_y0 * s + static_cast<std::int64_t>(box.r0);
    const std::uint64_t last_col = ((box.c1 - box.c0 - 1) & ~std::uint64_t{7}) + 7;
    const std::uint64_t last_row = box.r1 - box.r0 - 1;
    Tri3FixedEdges fe;
    setupTri3FixedEdges(fe, nd.x, nd.y, ctx.s, x_start, y_start, last_col, last_row);
    LaneTally depth;

    if (fe.valid != 0) {
        if (triangle_detail::edgesExactInF64(fe, last_col, last_row))
            triangle_detail::walkFixedEdges<double>(ctx, stats, box, fe, in, jdet, depth, shading);
        else
            triangle_detail::walkFixedEdges<std::int64_t>(ctx, stats, box, fe, in, jdet, depth, shading);
        stats.triangleBatches(triangle_detail::batchCount(box));
        stats.depthTested(depth.offered, depth.passed);
        return;
    }

    // Fallback: lambda_i(X, Y) = A_i X + B_i Y + C_i, stepped per sub-pixel.
    const double x0 = nd.x[0], x1 = nd.x[1], x2 = nd.x[2];
    const double y0 = nd.y[0], y1 = nd.y[1], y2 = nd.y[2];
    const double inv = 1.0 / std::fma(x2 - x0, y1 - y0, -((x1 - x0) * (y2 - y0)));
    if (!std::isfinite(inv)) return;
    stats.triangleBatches(triangle_detail::batchCount(box));
    const double a[3] = {(y2 - y1) * inv, (y0 - y2) * inv, (y1 - y0) * inv};
    const double b[3] = {(x1 - x2) * inv, (x2 - x0) * inv, (x0 - x1) * inv};
    const double c[3] = {std::fma(x2, y1, -(y2 * x1)) * inv, std::fma(x0, y2, -(y0 * x2)) * inv,
                         std::fma(x1, y0, -(y1 * x0)) * inv};
    const double inv_s = 1.0 / static_cast<double>(ctx.s);
    const double half = 1.0 / (2.0 * static_cast<double>(ctx.s));
    const double sx0 = std::fma(static_cast<double>(x_start), inv_s, half);
    const double sy0 = std::fma(static_cast<double>(y_start), inv_s, half);
    double start[3], dx[3], dy[3], dx8[3];
    for (int i = 0; i < 3; ++i) {
        start[i] = std::fma(a[i], sx0, std::fma(b[i], sy0, c[i]));
        dx[i] = a[i] * inv_s;
        dy[i] = b[i] * inv_s;
        dx8[i] = 8.0 * dx[i];
    }
    for (std::uint64_t r = 0; r < box.r1 - box.r0; ++r) {
        const std::uint64_t row = box.r0 + r;
        for (int i = 0; i < 3; ++i) {
            const double row_value = std::fma(static_cast<double>(r), dy[i], start[i]);
            for (int k = 0; k < kLanes; ++k) in.lambda[i * kLanes + k] = std::fma(dx[i], static_cast<double>(k), row_value);
        }
        for (std::uint64_t col = box.c0; col < box.c1; col += kLanes) {
            if (col != box.c0) {
                for (int i = 0; i < 3; ++i)
                    for (int k = 0; k < kLanes; ++k) in.lambda[i * kLanes + k] = in.lambda[i * kLanes + k] + dx8[i];
            }
            LaneFlags flags;
            for (int k = 0; k < kLanes; ++k)
                flags[k] = laneFlag(in.lambda[k] >= kTriangleInsideTol) &
                           laneFlag(in.lambda[kLanes + k] >= kTriangleInsideTol) &
                           laneFlag(in.lambda[2 * kLanes + k] >= kTriangleInsideTol);
            const unsigned inside = laneBits(flags) & inRangeLanes(col, box.c1);
            if (inside == 0) continue;
            for (int k = 0; k < kLanes; ++k) in.z[k] = triangle_detail::perspectiveDepth(in, k);
            triangle_detail::examined(ctx, stats, row, col, static_cast<std::uint8_t>(inside), in, jdet);
            triangle_detail::finishBatch(ctx, depth, shading, row, col, static_cast<std::uint8_t>(inside), in);
        }
    }
    stats.depthTested(depth.offered, depth.passed);
}

}  // namespace mavok
