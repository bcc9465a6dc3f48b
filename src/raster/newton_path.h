// The Newton element path of Quad4, Quad8, Quad9 and Tri6 (one template over
// the element policies of element_policies.h). Three passes, strictly in
// turn, over the columns of each row of the element box: all of them, or,
// where the sample bound holds (no seed reuse, and a statistics policy that
// does not need every box sample solved, Stats::kSolvesWholeBox false;
// sample_bound.h), those whose samples lie in the element's image bound
// (without a lens the row's column range, with one each sample tested
// against the bound's half-planes). The samples left out could never hit,
// and every queued sample is solved on its own, so the image is the box's.
//
// 1. queue: every batch of the row's columns; with an outline, the
//    tessellation check drops samples outside every outline triangle and
//    seeds the others from the natural coordinates of the triangle's
//    corners (the last triangle containing a sample wins); candidates go
//    densely into the solve queue, eight to a block, with their seeds
//    (vetted by the scalar check when seeding from the outline);
// 2. solve: one eight-lane Newton solve per block (a policy that records
//    diagnostics records every queued sample of the block); hits write xi,
//    eta and the hit map; with seed reuse the best hit of a block (smallest F^2 + G^2)
//    seeds every lane of the element's later blocks;
// 3. shade: every batch again; the hit lanes get their shape values and
//    inverse depth, are depth-tested and handed to the shading policy.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/numeric.h"
#include "raster/diagnostics.h"
#include "raster/element_policies.h"
#include "raster/item_context.h"
#include "raster/sample_bound.h"
#include "raster/shade_batch.h"
#include "raster/triangle_paths.h"
#include "solver/newton_solver.h"
#include "solver/solution_check.h"

namespace mavok {

inline constexpr double kOutlineInsideTol = -1e-6;

namespace newton_detail {

// The outline of one element in image pixels: its m points and, for a fan,
// the centre C at index m.
template <class Elem>
struct Outline {
    double x[Elem::kOutlinePoints + 1];
    double y[Elem::kOutlinePoints + 1];
};

// The element's outline, or false when its mesh has none (or the hull array
// does not hold the element).
template <class Elem>
bool readOutline(const ElementHullArray* hull, std::uint64_t e, Outline<Elem>& out) noexcept {
    constexpr int m = Elem::kOutlinePoints;
    if (hull == nullptr || hull->present == 0) return false;
    const NdArray& a = hull->outline;
    if (a.data == nullptr || a.ndim != 3 || e >= a.shape[0] || a.shape[1] < 2 || a.shape[2] < m) return false;
    double sx = 0.0, sy = 0.0;
    for (int i = 0; i < m; ++i) {
        out.x[i] = a.at(e, 0, static_cast<std::uint64_t>(i));
        out.y[i] = a.at(e, 1, static_cast<std::uint64_t>(i));
        sx = sx + out.x[i];
        sy = sy + out.y[i];
    }
    out.x[m] = Elem::centreOf(sx);
    out.y[m] = Elem::centreOf(sy);
    return true;
}

// E_AB(S) = (Sx - Ax)(By - Ay) - (Bx - Ax)(Sy - Ay).
MAVOK_LANE_INLINE double edgeValue(double sx, double sy, double ax, double ay, double bx, double by) noexcept {
    return (sx - ax) * (by - ay) - (bx - ax) * (sy - ay);
}

// The tessellation check of one batch: the in-range lanes inside some
// outline triangle, with seeds interpolated from the triangle's corners.
template <class Elem>
MAVOK_LANE_INLINE std::uint8_t tessellate(const Outline<Elem>& p, const LaneF64& sx, const LaneF64& sy,
                                          std::uint8_t in_range, LaneF64& seed_xi, LaneF64& seed_eta) noexcept {
    unsigned any = 0;
    for (const OutlineTriangle& t : Elem::kTriangles) {
        const double ax = p.x[t.a], ay = p.y[t.a], bx = p.x[t.b], by = p.y[t.b], cx = p.x[t.c], cy = p.y[t.c];
        LaneF64 eab, ebc, eca;
        unsigned inside = 0;
        for (int k = 0; k < kLanes; ++k) {
            eab[k] = edgeValue(sx[k], sy[k], ax, ay, bx, by);
            ebc[k] = edgeValue(sx[k], sy[k], bx, by, cx, cy);
            eca[k] = edgeValue(sx[k], sy[k], cx, cy, ax, ay);
            inside |= static_cast<unsigned>(eab[k] >= kOutlineInsideTol && ebc[k] >= kOutlineInsideTol &&
                                            eca[k] >= kOutlineInsideTol)
                      << k;
        }
        inside &= in_range;
        if (inside == 0) continue;
        // Barycentric weights of a, b, c: the edge opposite each over D.
        const double inv = 1.0 / edgeValue(cx, cy, ax, ay, bx, by);
        const double xa = Elem::kPointXi[t.a], xb = Elem::kPointXi[t.b], xc = Elem::kPointXi[t.c];
        const double ea = Elem::kPointEta[t.a], eb = Elem::kPointEta[t.b], ec = Elem::kPointEta[t.c];
        for (int k = 0; k < kLanes; ++k) {
            const double la = ebc[k] * inv, lb = eca[k] * inv, lc = eab[k] * inv;
            const bool take = ((inside >> k) & 1u) != 0;
            seed_xi[k] = take ? (la * xa + lb * xb) + lc * xc : seed_xi[k];
            seed_eta[k] = take ? (la * ea + lb * eb) + lc * ec : seed_eta[k];
        }
        any |= inside;
    }
    return static_cast<std::uint8_t>(any);
}

// The sample bound of the element, or none (every column of every row) with
// seed reuse (a block's seed depends on the blocks before it). With a lens
// the samples are the grid's, in the same centred pixels: the extent is
// taken from the grid at the box's corners, and insideLanes keeps any
// sample past it.
template <class Elem>
ImageBound sampleBound(const ItemContext& ctx, const SubpxBox& box, const ElementNodes<Elem::kNodes>& nd) noexcept {
    if (ctx.seed_reuse || box.empty()) return ImageBound{};
    double extent = 0.0;
    if (ctx.lens) {
        for (const std::uint64_t r : {box.r0, box.r1 - 1})
            for (const std::uint64_t c : {box.c0, box.c1 - 1}) {
                const std::uint64_t i = ctx.gridIndex(r, c);
                extent = std::max({extent, std::abs(ctx.grid_x[i] - ctx.half_w), std::abs(ctx.grid_y[i] - ctx.half_h)});
            }
    } else {
        const SubpxCentres& c = ctx.centres;
        extent = std::max({std::abs(c.x(static_cast<std::int64_t>(box.c0)) - ctx.half_w),
                           std::abs(c.x(static_cast<std::int64_t>(box.c1)) - ctx.half_w),
                           std::abs(c.y(static_cast<std::int64_t>(box.r0)) - ctx.half_h),
                           std::abs(c.y(static_cast<std::int64_t>(box.r1)) - ctx.half_h)});
    }
    return imageBound<Elem>(nd, extent);
}

// The columns [c0, c1) of the box's row whose samples, centred as the solver
// takes them, lie in the bound's range on the row; false when there are none.
// Sample x grows with the column: from an estimate, each end is stepped to
// the exact first column past it.
inline bool boundColumns(const ItemContext& ctx, const ImageBound& bound, const SubpxBox& box, std::uint64_t row,
                         std::uint64_t& c0, std::uint64_t& c1) noexcept {
    double xl = 0.0, xr = 0.0;
    if (!bound.rowRange(ctx.centres.y(static_cast<std::int64_t>(row)) - ctx.half_h, xl, xr)) return false;
    const auto x = [&](std::uint64_t col) { return ctx.centres.x(static_cast<std::int64_t>(col)) - ctx.half_w; };
    // The first column of [lo, box.c1) whose sample is past v.
    const auto first = [&](std::uint64_t lo, double v, const auto& past) {
        const std::uint64_t hi = box.c1;
        if (lo >= hi || past(x(lo), v)) return lo;
        if (!past(x(hi - 1), v)) return hi;
        // Now lo < answer < hi; NaN or out of range estimates clamp.
        const std::int64_t est = truncToI64((v + ctx.half_w - ctx.centres.o) * static_cast<double>(ctx.s) -
                                            static_cast<double>(ctx.centres.x_origin));
        std::uint64_t col = static_cast<std::uint64_t>(
            std::clamp<std::int64_t>(est, static_cast<std::int64_t>(lo + 1), static_cast<std::int64_t>(hi - 1)));
        while (past(x(col - 1), v)) --col;
        while (!past(x(col), v)) ++col;
        return col;
    };
    c0 = first(box.c0, xl, [](double sx, double v) { return sx >= v; });
    c1 = first(c0, xr, [](double sx, double v) { return sx > v; });
    return c0 < c1;
}

// The row bands of an item's sample grid g (cols x rows samples) for
// lensBoundColumns: for row r and block j (columns [8 j, 8 j + 8) of the
// row, clipped to cols), the least and the greatest y of the block's samples
// at bands[2 (r stride + j)] and the entry after. A row along which x does
// not grow (or with a NaN sample) gets NaN in every block. One pass over the
// grid, eight samples at a time.
inline void lensRowBands(const double* gx, const double* gy, std::uint64_t grid_stride, std::uint64_t cols,
                         std::uint64_t rows, double* bands, std::uint64_t stride) noexcept {
    if (cols == 0) return;
    const std::uint64_t blocks = (cols + kLanes - 1) / kLanes;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const double* const x = gx + r * grid_stride;
        const double* const y = gy + r * grid_stride;
        double* const out = bands + 2 * r * stride;
        LaneFlags ordered;
        for (int k = 0; k < kLanes; ++k) ordered[k] = -1;
        std::uint64_t j = 0;
        // The next row's lines are asked for ahead: each row lies on pages
        // of its own.
        if (r + 1 < rows)
            for (std::uint64_t c = 0; c < cols; c += 64 / sizeof(double)) {
                __builtin_prefetch(x + grid_stride + c);
                __builtin_prefetch(y + grid_stride + c);
            }
        // Full blocks whose successor sample exists: y's extremes, and the
        // order of x against the next sample.
#if defined(__AVX__)
        __m256d order = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        for (; (j + 1) * kLanes < cols; ++j) {
            const std::uint64_t c = j * kLanes;
            const __m256d y0 = _mm256_loadu_pd(y + c), y1 = _mm256_loadu_pd(y + c + 4);
            const __m256d x0 = _mm256_loadu_pd(x + c), x1 = _mm256_loadu_pd(x + c + 4);
            order = _mm256_and_pd(order, _mm256_cmp_pd(x0, _mm256_loadu_pd(x + c + 1), _CMP_LE_OQ));
            order = _mm256_and_pd(order, _mm256_cmp_pd(x1, _mm256_loadu_pd(x + c + 5), _CMP_LE_OQ));
            order = _mm256_and_pd(order, _mm256_cmp_pd(y0, y1, _CMP_ORD_Q));
            // The extremes of eight (a NaN among them leaves the row
            // unordered, so how min and max treat it does not matter).
            const __m256d lo4 = _mm256_min_pd(y0, y1), hi4 = _mm256_max_pd(y0, y1);
            __m128d lo2 = _mm_min_pd(_mm256_castpd256_pd128(lo4), _mm256_extractf128_pd(lo4, 1));
            __m128d hi2 = _mm_max_pd(_mm256_castpd256_pd128(hi4), _mm256_extractf128_pd(hi4, 1));
            lo2 = _mm_min_sd(lo2, _mm_unpackhi_pd(lo2, lo2));
            hi2 = _mm_max_sd(hi2, _mm_unpackhi_pd(hi2, hi2));
            out[2 * j] = _mm_cvtsd_f64(lo2);
            out[2 * j + 1] = _mm_cvtsd_f64(hi2);
        }
        if (_mm256_movemask_pd(order) != 0xF) ordered[0] = 0;
#else
        for (; (j + 1) * kLanes < cols; ++j) {
            const std::uint64_t c = j * kLanes;
            LaneF64 ys, xs, next;
            loadLanes(y + c, kLanes, ys);
            loadLanes(x + c, kLanes, xs);
            loadLanes(x + c + 1, kLanes, next);
            double lo = ys[0], hi = ys[0];
#pragma GCC unroll 8
            for (int k = 0; k < kLanes; ++k) {
                lo = ys[k] < lo ? ys[k] : lo;
                hi = ys[k] > hi ? ys[k] : hi;
                ordered[k] &= laneFlag(xs[k] <= next[k]) & laneFlag(ys[k] == ys[k]);
            }
            out[2 * j] = lo;
            out[2 * j + 1] = hi;
        }
#endif
        // The last block, ending at the row's end.
        bool last_ordered = true;
        double lo = y[j * kLanes], hi = lo;
        for (std::uint64_t c = j * kLanes; c < cols; ++c) {
            lo = std::min(lo, y[c]);
            hi = std::max(hi, y[c]);
            last_ordered &= y[c] == y[c] && (c + 1 == cols || x[c] <= x[c + 1]);
        }
        out[2 * j] = lo;
        out[2 * j + 1] = hi;
        if (laneBits(ordered) != 0xFF || !last_ordered)
            std::fill_n(out, 2 * blocks, std::numeric_limits<double>::quiet_NaN());
    }
}

// With a lens: the columns [c0, c1) of the box's row whose samples may lie
// in the bound, found as a window rather than sample by sample. The row's
// samples (the grid's, centred) have y in a band [yl, yh], taken from the
// item's row bands (lensRowBands) of the blocks the columns fall in; the
// bound's x range over that band holds every bound sample of the row, and
// as x grows along the row (the bands record where it does not) those are
// the columns from the first at or past the range's left end to the last
// at or before its right end. False, with c0 and c1 untouched, without row
// bands, for a row x does not grow along (or with a NaN sample), for a row
// reaching past the bound's extent, or for a single column: the caller
// then tests each sample. Every sample the
// polygon holds lies in the window.
inline bool lensBoundColumns(const ItemContext& ctx, const ImageBound& bound, std::uint64_t row, std::uint64_t& c0,
                             std::uint64_t& c1) noexcept {
    const std::uint64_t b0 = c0, b1 = c1;
    if (ctx.bands == nullptr || b1 - b0 < 2) return false;
    const double* const band = ctx.bands + 2 * row * ctx.band_stride;
    double yl = band[2 * (b0 / kLanes)], yh = band[2 * (b0 / kLanes) + 1];
    for (std::uint64_t j = b0 / kLanes + 1; j <= (b1 - 1) / kLanes; ++j) {
        yl = std::min(yl, band[2 * j]);
        yh = std::max(yh, band[2 * j + 1]);
    }
    if (!(yl <= yh)) return false;  // a NaN: the row is not ordered
    const double* const gx = ctx.grid_x + ctx.gridIndex(row, 0);
    // The margin covers samples within the bound's extent only; insideLanes
    // keeps the others, so a row reaching past it is tested sample by
    // sample too (x grows along the row: its ends are its extremes).
    const auto within = [&](double q) { return std::abs(q) <= bound.extent; };
    if (!within(yl - ctx.half_h) || !within(yh - ctx.half_h) || !within(gx[b0] - ctx.half_w) ||
        !within(gx[b1 - 1] - ctx.half_w))
        return false;
    // Centred as the solver takes them (a monotone step: every sample's
    // centred y lies in the centred band, and centred x keeps its order).
    double xl = 0.0, xr = 0.0;
    if (!bound.bandRange(yl - ctx.half_h, yh - ctx.half_h, xl, xr)) {
        c1 = c0;
        return true;
    }
    // Columns before the window, and up to its end.
    unsigned before = 0, upto = 0;
    for (std::uint64_t col = b0; col < b1; col += kLanes) {
        const std::uint64_t width = std::min<std::uint64_t>(kLanes, b1 - col);
        LaneF64 sx;
        loadLanes(gx + col, width, sx);
        LaneFlags left, in;
#pragma GCC unroll 8
        for (int k = 0; k < kLanes; ++k) {
            const double qx = sx[k] - ctx.half_w;
            left[k] = laneFlag(qx < xl);
            in[k] = laneFlag(qx <= xr);
        }
        const std::uint8_t range = inRangeLanes(col, b1);
        before += static_cast<unsigned>(std::popcount(static_cast<std::uint8_t>(laneBits(left) & range)));
        upto += static_cast<unsigned>(std::popcount(static_cast<std::uint8_t>(laneBits(in) & range)));
    }
    c0 = b0 + before;
    c1 = b0 + std::max(before, upto);
    return true;
}

// The columns of each row the element's passes visit: the bound's, or the
// box's when there is no bound. Without a lens the first rows' are found
// once, the rest (of very tall boxes) again on every pass. With a lens the
// queue pass tests every sample of the box and sets each row's columns, the
// span of its queued samples; rows past the first ones keep the box's.
class RowColumns {
public:
    RowColumns(const ItemContext& ctx, const ImageBound& bound, const SubpxBox& box) noexcept
        : ctx_(ctx), bound_(bound), box_(box) {
        if (!bound.valid || ctx.lens) return;
        const std::uint64_t rows = std::min<std::uint64_t>(box.r1 - box.r0, kCached);
        for (std::uint64_t i = 0; i < rows; ++i)
            if (!boundColumns(ctx, bound, box, box.r0 + i, c0_[i], c1_[i])) c0_[i] = c1_[i] = 0;
    }

    // With a lens and a bound: the columns [c0, c1) of the row's queued
    // samples (c0 >= c1: none).
    void set(std::uint64_t row, std::uint64_t c0, std::uint64_t c1) noexcept {
        const std::uint64_t i = row - box_.r0;
        if (i >= kCached) return;
        c0_[i] = c0;
        c1_[i] = c1;
    }

    bool of(std::uint64_t row, std::uint64_t& c0, std::uint64_t& c1) const noexcept {
        c0 = box_.c0;
        c1 = box_.c1;
        if (!bound_.valid) return true;
        const std::uint64_t i = row - box_.r0;
        if (i >= kCached) return ctx_.lens || boundColumns(ctx_, bound_, box_, row, c0, c1);
        c0 = c0_[i];
        c1 = c1_[i];
        return c0 < c1;
    }

private:
    static constexpr std::uint64_t kCached = 256;
    const ItemContext& ctx_;
    const ImageBound& bound_;
    const SubpxBox& box_;
    std::uint64_t c0_[kCached], c1_[kCached];
};

// The solve queue filled by runs: lanes [0, width) of batches no check
// thinned, or the lanes the lens bound kept, with the element type's seed.
// A run goes into a staging block of sixteen lanes; every full eight go to
// the queue as one block, so that all copies are eight wide.
template <class Shape>
class QueueRuns {
public:
    explicit QueueRuns(SolveQueueBlock* queue) noexcept : queue_(queue) {
        for (int k = 0; k < kLanes; ++k) {
            seed_xi_[k] = Shape::kSeedXi;
            seed_eta_[k] = Shape::kSeedEta;
        }
    }

    MAVOK_LANE_INLINE void add(std::uint64_t row, std::uint64_t col, std::uint64_t width, const LaneF64& sx,
                               const LaneF64& sy) noexcept {
        for (int k = 0; k < kLanes; ++k) {
            col_[fill_ + k] = col + static_cast<unsigned>(k);
            row_[fill_ + k] = row;
            x_[fill_ + k] = sx[k];
            y_[fill_ + k] = sy[k];
        }
        fill_ += width;
        putFull();
    }

    // The lanes `lanes` of the batch at col, in lane order.
    MAVOK_LANE_INLINE void addLanes(std::uint64_t row, std::uint64_t col, std::uint8_t lanes, const LaneF64& sx,
                                    const LaneF64& sy) noexcept {
        if ((lanes & (lanes + 1u)) == 0) {  // lanes [0, width)
            add(row, col, static_cast<unsigned>(std::popcount(lanes)), sx, sy);
            return;
        }
        // Every lane written, the kept ones kept: no branch per lane.
        for (int k = 0; k < kLanes; ++k) {
            col_[fill_] = col + static_cast<unsigned>(k);
            row_[fill_] = row;
            x_[fill_] = sx[k];
            y_[fill_] = sy[k];
            fill_ += (lanes >> k) & 1u;
        }
        putFull();
    }

    // Writes the last, partial block; returns the queued count.
    std::uint64_t finish() noexcept {
        if (fill_ > 0) put(fill_);
        return blocks_ * kLanes - (fill_ > 0 ? kLanes - fill_ : 0);
    }

private:
    // With eight or more staged, the first eight go to the queue.
    MAVOK_LANE_INLINE void putFull() noexcept {
        if (fill_ < kLanes) return;
        put(kLanes);
        fill_ -= kLanes;
        for (int k = 0; k < kLanes; ++k) {
            col_[k] = col_[kLanes + k];
            row_[k] = row_[kLanes + k];
            x_[k] = x_[kLanes + k];
            y_[k] = y_[kLanes + k];
        }
    }

    MAVOK_LANE_INLINE void put(std::uint64_t count) noexcept {
        SolveQueueBlock& block = queue_[blocks_++];
        for (int k = 0; k < kLanes; ++k) {
            block.subpx_x[k] = col_[k];
            block.row[k] = row_[k];
            block.sample_x[k] = x_[k];
            block.sample_y[k] = y_[k];
            block.start_xi[k] = seed_xi_[k];  // copied, not filled: no string store
            block.start_eta[k] = seed_eta_[k];
        }
        block.count = count;
    }

    SolveQueueBlock* queue_;
    std::uint64_t blocks_ = 0, fill_ = 0;
    std::uint64_t col_[2 * kLanes], row_[2 * kLanes];
    double x_[2 * kLanes], y_[2 * kLanes];
    double seed_xi_[kLanes], seed_eta_[kLanes];
};

// Lane k of node-major shape values, indexed by node.
template <int N>
struct LaneColumn {
    ShapeValues<N>& values;
    int k;
    MAVOK_LANE_INLINE double& operator[](int i) const noexcept { return values.node[i][k]; }
};

}  // namespace newton_detail

template <class Elem, class Stats, class Shading>
void drawNewtonElement(const ItemContext& ctx, Stats& stats, const ElementJob& job, const Shading& shading) noexcept {
    using Shape = typename Elem::Shape;
    constexpr int N = Elem::kNodes;
    const SubpxBox& box = job.box;
    RasterScratch& scratch = *ctx.scratch;
    const std::uint64_t n = ctx.n;
    const ElementNodes<N> nd = readElementNodes<N>(job.mesh->node_coords, job.element);
    const NodeRow<Shape> xs{nd.x}, ys{nd.y}, ws{nd.w};

    // The columns each row visits: the whole box under a statistics policy
    // that counts and records the solve of every box sample (report mode
    // full), else the sample bound's. The hit map of those starts clear, so
    // the shade pass sees this element's hits only; the solution planes
    // start at 0 so that every entry a batch reads is defined. With a lens
    // and a bound the queue pass finds each row's columns and clears them.
    const ImageBound bound = [&] {
        if constexpr (Stats::kSolvesWholeBox)
            return ImageBound{};
        else
            return newton_detail::sampleBound<Elem>(ctx, box, nd);
    }();
    const bool lens_bound = bound.valid && ctx.lens;
    newton_detail::RowColumns columns(ctx, bound, box);
    const auto clear = [&](std::uint64_t row) {
        std::uint64_t c0 = 0, c1 = 0;
        if (!columns.of(row, c0, c1)) return;
        std::memset(scratch.hit_map.data() + row * n + c0, 0, c1 - c0);
        std::fill_n(scratch.xi_plane.data() + row * n + c0, c1 - c0, 0.0);
        std::fill_n(scratch.eta_plane.data() + row * n + c0, c1 - c0, 0.0);
    };
    if (!lens_bound)
        for (std::uint64_t row = box.r0; row < box.r1; ++row) clear(row);

    newton_detail::Outline<Elem> outline;
    const bool has_outline = newton_detail::readOutline<Elem>(job.hull, job.element, outline);

    // Queue pass.
    SolveQueueBlock* const queue = scratch.solve_queue.data();
    std::uint64_t queued = 0;
    newton_detail::QueueRuns<Shape> runs(queue);
    LaneTally tess;
    for (std::uint64_t row = box.r0; row < box.r1; ++row) {
        std::uint64_t c0 = box.c0, c1 = box.c1;
        if (!lens_bound && !columns.of(row, c0, c1)) continue;
        // With a lens, the row's window where it can be found; else every
        // sample of the row is tested against the bound.
        const bool test_samples = lens_bound && !newton_detail::lensBoundColumns(ctx, bound, row, c0, c1);
        std::uint64_t q0 = c1, q1 = c0;  // the span of the row's queued samples
        for (std::uint64_t col = c0; col < c1; col += kLanes) {
            const std::uint64_t width = std::min<std::uint64_t>(kLanes, c1 - col);
            std::uint8_t lanes = inRangeLanes(col, c1);
            LaneF64 sx, sy, seed_xi, seed_eta;
            loadSamples(ctx, row, col, width, sx, sy);
            if (test_samples) {
                // Centred as the solver takes them.
                LaneF64 qx, qy;
                for (int k = 0; k < kLanes; ++k) {
                    qx[k] = sx[k] - ctx.half_w;
                    qy[k] = sy[k] - ctx.half_h;
                }
                lanes = bound.insideLanes<Elem::kControlPoints>(qx, qy, lanes);
                if (lanes == 0) continue;
            }
            if (!has_outline) {
                // Every lane left, from the element type's seed (which the
                // seed check, were it run, would keep or give back).
                runs.addLanes(row, col, lanes, sx, sy);
                q0 = std::min<std::uint64_t>(q0, col + static_cast<unsigned>(std::countr_zero(lanes)));
                q1 = std::max<std::uint64_t>(q1, col + static_cast<unsigned>(std::bit_width(lanes)));
                continue;
            }
            seed_xi.fill(Shape::kSeedXi);
            seed_eta.fill(Shape::kSeedEta);
            const std::uint8_t candidates =
                newton_detail::tessellate<Elem>(outline, sx, sy, lanes, seed_xi, seed_eta);
            tess.add(lanes, candidates);
            if (candidates == 0) continue;
            q0 = std::min<std::uint64_t>(q0, col + static_cast<unsigned>(std::countr_zero(candidates)));
            q1 = std::max<std::uint64_t>(q1, col + static_cast<unsigned>(std::bit_width(candidates)));
            if (!ctx.seed_from_outline) {
                seed_xi.fill(Shape::kSeedXi);
                seed_eta.fill(Shape::kSeedEta);
            }
            for (int k = 0; k < kLanes; ++k) {
                if (((candidates >> k) & 1u) == 0) continue;
                double xi = seed_xi[k], eta = seed_eta[k];
                if (ctx.seed_from_outline &&
                    (checkSolution<Shape>(sx[k] - ctx.half_w, sy[k] - ctx.half_h, xs, ys, ws, xi, eta).ok & 1u) == 0) {
                    xi = Shape::kSeedXi;
                    eta = Shape::kSeedEta;
                }
                // Lanes past a block's count are never read, so a new block
                // needs no clearing.
                SolveQueueBlock& block = queue[queued / kLanes];
                const std::uint64_t lane = queued % kLanes;
                block.subpx_x[lane] = col + static_cast<unsigned>(k);
                block.row[lane] = row;
                block.sample_x[lane] = sx[k];
                block.sample_y[lane] = sy[k];
                block.start_xi[lane] = xi;
                block.start_eta[lane] = eta;
                block.count = lane + 1;
                ++queued;
            }
        }
        if (lens_bound) {
            columns.set(row, q0, q1);
            clear(row);
        }
    }
    if (has_outline)
        stats.tessellated(tess.offered, tess.passed);
    else
        queued = runs.finish();
    if (queued == 0) return;

    // Solve pass.
    double* const xi_plane = scratch.xi_plane.data();
    double* const eta_plane = scratch.eta_plane.data();
    std::uint8_t* const hit_map = scratch.hit_map.data();
    bool reuse_valid = false;
    double reuse_xi = 0.0, reuse_eta = 0.0;
    for (std::uint64_t b = 0; b < (queued + kLanes - 1) / kLanes; ++b) {
        SolveQueueBlock& block = queue[b];
        const std::uint64_t count = block.count;
        if (ctx.seed_reuse && reuse_valid) {
            for (std::uint64_t k = 0; k < count; ++k) {
                block.start_xi[k] = reuse_xi;
                block.start_eta[k] = reuse_eta;
            }
        }
        // Lanes past the count are solved from zeros and ignored.
        LaneF64 px, py, seed_xi, seed_eta;
        loadLanes(block.sample_x, count, px);
        loadLanes(block.sample_y, count, py);
        loadLanes(block.start_xi, count, seed_xi);
        loadLanes(block.start_eta, count, seed_eta);
        for (int k = 0; k < kLanes; ++k) {
            px[k] = px[k] - ctx.half_w;
            py[k] = py[k] - ctx.half_h;
        }
        ShapeValues<N> unused;
        const NewtonBatch res = solveNewton8<Shape>(px, py, xs, ys, ws, seed_xi, seed_eta, unused);
        stats.solved(res, count);
        if constexpr (RecordsDiagnostics<Stats>) stats.diagnostics().template newtonBlock<Shape>(ctx, block, res, count, xs, ys, ws);
        const unsigned hits = res.hit_mask & ((1u << count) - 1u);
        if (hits == 0) continue;
        for (int k = 0; k < kLanes; ++k) {
            if (((hits >> k) & 1u) == 0) continue;
            const std::uint64_t i = block.row[k] * n + block.subpx_x[k];
            xi_plane[i] = res.xi[k];
            eta_plane[i] = res.eta[k];
            hit_map[i] = 1;
        }
        if (ctx.seed_reuse) {
            int best = -1;
            double best_r2 = 0.0;
            for (int k = 0; k < kLanes; ++k) {
                if (((hits >> k) & 1u) == 0) continue;
                const double r2 = res.resid_x[k] * res.resid_x[k] + res.resid_y[k] * res.resid_y[k];
                if (best < 0 || r2 < best_r2) {
                    best = k;
                    best_r2 = r2;
                }
            }
            reuse_xi = res.xi[best];
            reuse_eta = res.eta[best];
            reuse_valid = true;
        }
    }

    // Shade pass.
    ShapeInputs<N> in;
    LaneTally depth;
    for (std::uint64_t row = box.r0; row < box.r1; ++row) {
        std::uint64_t c0 = 0, c1 = 0;
        if (!columns.of(row, c0, c1)) continue;
        for (std::uint64_t col = c0; col < c1; col += kLanes) {
            const std::uint64_t index = row * n + col;
            const std::uint64_t width = std::min<std::uint64_t>(kLanes, c1 - col);
            const std::uint8_t candidates = byteLanes(scratch.hit_map.data() + index, width);
            if (candidates == 0) continue;
            // Lanes of the box that did not hit read the zeros of the
            // element set-up; their values are never used.
            loadLanes(scratch.xi_plane.data() + index, width, in.xi);
            loadLanes(scratch.eta_plane.data() + index, width, in.eta);
            // Straight into each lane's column, so that the lane loop runs
            // as vectors.
            for (int k = 0; k < kLanes; ++k)
                Elem::shadeValues(in.xi[k], in.eta[k], newton_detail::LaneColumn<N>{in.shape, k});
            LaneF64 w{}, z;
            for (int i = 0; i < N; ++i)
                for (int k = 0; k < kLanes; ++k) w[k] = w[k] + nd.w[i] * in.shape.node[i][k];
            for (int k = 0; k < kLanes; ++k) z[k] = 1.0 / w[k];
            const std::uint8_t pass = depthTestAndStore(ctx, index, row, col, candidates, z);
            depth.add(candidates, pass);
            if (pass == 0) continue;
            shading.shade(ctx, ShadeBatch{index, ctx.colour.indexOf(row, col), row, col, pass}, in);
        }
    }
    stats.depthTested(depth.offered, depth.passed);
}

}  // namespace mavok
