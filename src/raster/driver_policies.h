// The policies the raster driver template is instantiated over.
//
// Statistics level: what the driver measures. A policy is built per item
// from the pass and the worker record and is told, at fixed points of the
// element paths, what happened. It only reads the masks and results it is
// handed: no policy takes part in the arithmetic of a sample, so every level
// draws the same image.
//   Stats(pass, worker)             once per item, after Buffer::begin
//   timed(phase, f)                 runs f and returns its result; the
//                                   sample-grid phase runs inside the
//                                   element-loop phase
//   triangleBatches(n)              a triangle walk of n eight-lane batches
//   tessellated(checked, passed)    an element's tessellation check: lanes
//                                   checked and lanes inside the outline
//   solved(batch, lanes)            one Newton block of `lanes` samples
//   depthTested(candidates, passed) an element's depth tests: candidate
//                                   lanes and those that passed
// The lane counts are gathered by the paths in their own frame (LaneTally)
// and handed over once per element, so nothing is counted per batch.
//   itemDone(item)                  after Buffer::end of an item that drew
//                                   to the end (not after a sample-grid
//                                   error)
//   kSolvesWholeBox                 true when the level's counters and
//                                   records must see every sample of an
//                                   element's box that the outline check
//                                   passes: the Newton paths then queue the
//                                   whole box, false lets them leave out the
//                                   samples outside the element's sample
//                                   bound (raster/sample_bound.h), which
//                                   could never hit
// NoStats measures nothing. BasicStats adds to the worker's
// WorkerStatsBlock, which only that worker writes. FullStats
// (full_stats_policy.h) writes the view's record and has a diagnostics sink
// (diagnostics.h) that the element paths also call.
//
// Buffer class: where an item's samples go and what ends the item.
//   begin(pass, worker, item, ctx)  checks the item against the scratch (and
//                                   the shared buffer), resets what the item
//                                   draws into and fills the ItemContext;
//                                   after a scratch's first item only the
//                                   region the previous item changed is
//                                   reset (RasterScratch::reset)
//   end(ctx)                        what follows the last element
//   Store                           how shading stores a batch (BlendStore
//                                   or LaneStore, item_context.h)
// TileLocalBuffer draws into the worker's scratch (eight-wide blends) and
// resolves the item's core into the frame. GlobalBuffer draws the item's
// outer box straight into the view's shared sub-pixel buffer, lane by lane;
// the dispatch resolves the buffer after the pass.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>

#include "core/error.h"
#include "core/numeric.h"
#include "exec/clock.h"
#include "optics/distortion.h"
#include "optics/resolve_tile.h"
#include "raster/driver.h"
#include "raster/item_context.h"
#include "solver/newton_solver.h"

namespace mavok {

enum class RasterPhase : std::uint8_t { SampleGrid, ElementLoop, Resolve };

struct NoStats {
    static constexpr bool kSolvesWholeBox = false;

    NoStats(const RasterPass&, RasterWorker&) noexcept {}

    template <class F>
    MAVOK_LANE_INLINE auto timed(RasterPhase, F&& f) noexcept {
        return f();
    }
    MAVOK_LANE_INLINE void triangleBatches(std::uint64_t) noexcept {}
    MAVOK_LANE_INLINE void tessellated(std::uint64_t, std::uint64_t) noexcept {}
    MAVOK_LANE_INLINE void solved(const NewtonBatch&, std::uint64_t) noexcept {}
    MAVOK_LANE_INLINE void depthTested(std::uint64_t, std::uint64_t) noexcept {}
    void itemDone(const RasterWorkItem&) noexcept {}
};

// What a counting level adds at the end of an item: its shaded count, its
// overlap count as a maximum, and its grid, element-loop (without the grid)
// and resolve times in nanoseconds.
inline void addItemCounters(RasterCounters& c, std::uint64_t shaded, const RasterWorkItem& item, std::int64_t grid_ns,
                            std::int64_t loop_ns, std::int64_t resolve_ns) noexcept {
    c.shaded_subpx += shaded;
    c.max_elems_in_tile = std::max(c.max_elems_in_tile, item.overlap_count);
    c.cam_invert_time += static_cast<double>(grid_ns);
    c.elem_loop_time += static_cast<double>(loop_ns - grid_ns);
    c.scratch_resolve_time += static_cast<double>(resolve_ns);
}

// The counters of report mode basic. The element paths add to the worker's
// RasterCounters as they draw (a triangle batch counts eight solver calls,
// a Newton block its lanes); the item's shaded count, its largest overlap
// count and its three times are added when the item is done. Times are
// monotonic nanoseconds: the sample grid's build, the element loop without
// the grid, and Buffer::end (the tile resolve; nothing in the global class).
// Its console block prints none of the solver or tessellation counters, so
// they may count the solves of the sample bound only.
class BasicStats {
public:
    static constexpr bool kSolvesWholeBox = false;

    BasicStats(const RasterPass&, RasterWorker& worker) noexcept : c_(worker.stats.counters) {}

    template <class F>
    MAVOK_LANE_INLINE auto timed(RasterPhase phase, F&& f) noexcept {
        const std::int64_t t0 = monotonicNanos();
        struct Stop {
            std::int64_t t0;
            std::int64_t& into;
            ~Stop() { into = monotonicNanos() - t0; }
        } stop{t0, phase == RasterPhase::SampleGrid ? grid_ns_
                   : phase == RasterPhase::ElementLoop ? loop_ns_
                                                       : resolve_ns_};
        return f();
    }
    MAVOK_LANE_INLINE void triangleBatches(std::uint64_t n) noexcept { c_.solver_calls += n * kLanes; }
    MAVOK_LANE_INLINE void tessellated(std::uint64_t checked, std::uint64_t passed) noexcept {
        c_.tess_checks += checked;
        c_.tess_passes += passed;
    }
    MAVOK_LANE_INLINE void solved(const NewtonBatch& b, std::uint64_t lanes) noexcept {
        std::uint64_t iters = 0;
        for (std::uint64_t k = 0; k < lanes && k < kLanes; ++k) iters += b.iters[k];
        const unsigned used = lanes >= kLanes ? 0xFFu : (1u << lanes) - 1u;
        c_.solver_calls += lanes;
        c_.solver_iters += iters;
        c_.solver_failed += static_cast<unsigned>(std::popcount(used & ~static_cast<unsigned>(b.hit_mask)));
    }
    MAVOK_LANE_INLINE void depthTested(std::uint64_t candidates, std::uint64_t passed) noexcept {
        c_.depth_tests += candidates;
        c_.depth_tests_failed += candidates - passed;
        shaded_ += passed;
    }
    void itemDone(const RasterWorkItem& item) noexcept {
        addItemCounters(c_, shaded_, item, grid_ns_, loop_ns_, resolve_ns_);
    }

private:
    RasterCounters& c_;
    std::uint64_t shaded_ = 0;
    std::int64_t grid_ns_ = 0, loop_ns_ = 0, resolve_ns_ = 0;
};

namespace driver_detail {

// Rows [r0, r1), columns [c0, c1) of an n x n plane: where an item may have
// changed the scratch planes.
struct PlaneRegion {
    std::uint64_t r0 = 0, r1 = 0, c0 = 0, c1 = 0;
};

// The box around the previous item's row spans (its drawn samples), widened
// by its resolve's reach (hx, hy) and clipped to the n x n plane.
inline PlaneRegion drawnRegion(const RasterScratch& s, std::uint64_t n, std::uint64_t hx,
                               std::uint64_t hy) noexcept {
    PlaneRegion g{n, 0, n, 0};
    for (std::uint64_t r = 0; r < n; ++r) {
        const std::uint64_t first = s.row_first_x[r], last = s.row_last_x[r];
        if (last < first) continue;
        g.r0 = std::min(g.r0, r);
        g.r1 = r + 1;
        g.c0 = std::min(g.c0, first);
        g.c1 = std::max(g.c1, std::min(last, n - 1) + 1);
    }
    if (g.r1 == 0) return {};
    const auto widen = [n](std::uint64_t& lo, std::uint64_t& hi, std::uint64_t h) {
        lo = lo > h ? lo - h : 0;
        hi = h < n - hi ? hi + h : n;
    };
    widen(g.r0, g.r1, hy);
    widen(g.c0, g.c1, hx);
    return g;
}

// count entries from p set to v, eight-wide stores first (the compiler
// leaves a plain fill of unknown length scalar).
inline void fillLanes(double* p, std::uint64_t count, double v) noexcept {
    std::uint64_t i = 0;
    for (; count - i >= kLanes; i += kLanes)
        for (int k = 0; k < kLanes; ++k) p[i + k] = v;
    for (; i < count; ++i) p[i] = v;
}

// Sets the region of one plane (row stride n, n * n + 8 entries) to v, in
// whole batches from each row's first column: the up to seven entries past
// the region's end lie inside the plane and already hold v.
inline void fillRegion(double* plane, std::uint64_t n, const PlaneRegion& g, double v) noexcept {
    for (std::uint64_t r = g.r0; r < g.r1; ++r) {
        double* row = plane + r * n;
        for (std::uint64_t c = g.c0; c < g.c1; c += kLanes)
            for (int k = 0; k < kLanes; ++k) row[c + k] = v;
    }
}

// What both buffer classes set up alike: the item's box against the
// worker's scratch planes (the colour planes aside), the item's context, and
// the depth plane and row spans reset: the whole depth plane for a
// scratch's first item, else the region the previous item changed, which
// goes to `changed` (the whole plane when unknown). BufferTooSmall when the
// box does not fit the scratch the pass built (it always does for items of a
// correctly sized pass); nothing is reset then.
inline Error beginItem(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item, ItemContext& ctx,
                       PlaneRegion& changed) noexcept {
    RasterScratch& scratch = worker.scratch;
    const CameraRunRecord& cam = *pass.params.camera_run;
    ctx.pass = &pass;
    ctx.scratch = &scratch;
    ctx.item = &item;
    ctx.camera = &cam;
    ctx.s = cam.sub_sample;
    ctx.n = scratch.padded_extent;
    ctx.outer_x0 = item.outer_x0;
    ctx.outer_y0 = item.outer_y0;
    const std::int64_t w = std::max<std::int64_t>(std::int64_t{item.outer_x1} - item.outer_x0, 0);
    const std::int64_t h = std::max<std::int64_t>(std::int64_t{item.outer_y1} - item.outer_y0, 0);
    if (mulOverflows(static_cast<std::uint64_t>(w), ctx.s, ctx.cols) ||
        mulOverflows(static_cast<std::uint64_t>(h), ctx.s, ctx.rows) || ctx.cols > ctx.n || ctx.rows > ctx.n)
        return Error::BufferTooSmall;
    std::uint64_t samples = 0;
    if (mulOverflows(ctx.n, ctx.n, samples) || samples > (std::uint64_t{1} << 61)) return Error::BufferTooSmall;
    const std::uint64_t plane = samples + kLanes;
    if (scratch.depth.size() < plane || scratch.hit_map.size() < plane || scratch.xi_plane.size() < plane ||
        scratch.eta_plane.size() < plane || scratch.pair_buffer.size() < 2 * plane ||
        scratch.row_first_x.size() < ctx.n || scratch.row_last_x.size() < ctx.n ||
        scratch.solve_queue.size() < (samples + 7) / 8)
        return Error::BufferTooSmall;

    ctx.half_w = 0.5 * static_cast<double>(cam.pixels_x);
    ctx.half_h = 0.5 * static_cast<double>(cam.pixels_y);
    ctx.seed_from_outline = (pass.params.options.newton_seed_mode & 1u) != 0;
    ctx.seed_reuse = (pass.params.options.newton_seed_reuse & 1u) != 0;
    ctx.frame_index = pass.params.frame_index;
    ctx.background = pass.params.options.background_value;
    ctx.lens = lensModelActive(cam.distortion);
    ctx.centres = SubpxCentres::of(item.outer_x0, item.outer_y0, static_cast<std::int64_t>(ctx.s));
    ctx.grid_x = scratch.pair_buffer.data();
    ctx.grid_y = scratch.pair_buffer.data() + scratch.pair_buffer.size() / 2;
    ctx.grid_stride = ctx.n;

    ScratchReset& reset = scratch.reset;
    constexpr double kEmptyDepth = -std::numeric_limits<double>::infinity();
    if (reset.depth) {
        changed = drawnRegion(scratch, ctx.n, reset.halo_x, reset.halo_y);
        fillRegion(scratch.depth.data(), ctx.n, changed, kEmptyDepth);
    } else {
        changed = {0, ctx.n, 0, ctx.n};
        fillLanes(scratch.depth.data(), scratch.depth.size(), kEmptyDepth);
        reset.colour = false;
        reset.aux = false;
    }
    reset.depth = true;
    reset.halo_x = reset.halo_y = 0;
    std::fill_n(scratch.row_first_x.data(), ctx.n, ctx.n);
    std::fill_n(scratch.row_last_x.data(), ctx.n, std::uint64_t{0});
    return Error::None;
}

// Resets a plane set to v: the region when `known`, else every sample.
inline void resetPlanes(const ChannelPlanes& p, std::uint64_t n, const PlaneRegion& region, bool known,
                        double v) noexcept {
    if (!known) {
        fillLanes(p.data, p.planes * p.plane_stride, v);
        return;
    }
    for (std::uint64_t k = 0; k < p.planes; ++k) fillRegion(p.data + k * p.plane_stride, n, region, v);
}

}  // namespace driver_detail

struct TileLocalBuffer {
    using Store = BlendStore;

    // BufferTooSmall when the item's outer box does not fit the scratch the
    // pass built (it always does for items of a correctly sized pass).
    static Error begin(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item,
                       ItemContext& ctx) noexcept {
        RasterScratch& scratch = worker.scratch;
        if (scratch.colour.plane_stride < scratch.depth.size() || scratch.colour_aux.plane_stride < scratch.depth.size())
            return Error::BufferTooSmall;
        driver_detail::PlaneRegion changed;
        MAVOK_TRY(driver_detail::beginItem(pass, worker, item, ctx, changed));
        const std::uint8_t channels = static_cast<std::uint8_t>(
            std::min<std::uint64_t>({pass.channels, scratch.colour.planes, scratch.colour_aux.planes, 8}));
        ctx.colour = {scratch.colour.data, scratch.colour.plane_stride, ctx.n, 0, channels};

        // The colour planes (and the PSF intermediate, read only by the PSF
        // resolves) hold the background everywhere but the region the
        // previous item changed, if they hold this item's background.
        ScratchReset& reset = scratch.reset;
        const double background = ctx.background;
        const std::uint64_t background_bits = std::bit_cast<std::uint64_t>(background);
        const bool same = reset.background_bits == background_bits;
        driver_detail::resetPlanes(scratch.colour, ctx.n, changed,
                                   reset.colour && same && reset.colour_data == scratch.colour.data, background);
        reset.colour = true;
        reset.colour_data = scratch.colour.data;
        const bool psf = ctx.camera->psf_resolve_mode != PsfResolveMode::BoxAverage;
        if (psf) {
            driver_detail::resetPlanes(scratch.colour_aux, ctx.n, changed,
                                       reset.aux && same && reset.aux_data == scratch.colour_aux.data, background);
            reset.aux_data = scratch.colour_aux.data;
            // The PSF resolves write up to the kernel radii beyond the spans.
            reset.halo_x = ctx.camera->psf_radius_x_subpx;
            reset.halo_y = ctx.camera->psf_radius_y_subpx;
        }
        reset.aux = psf;
        reset.background_bits = background_bits;
        return Error::None;
    }

    static void end(const ItemContext& ctx) noexcept {
        const RasterPass& pass = *ctx.pass;
        const RasterWorkItem& item = *ctx.item;
        RasterScratch& scratch = *ctx.scratch;
        TileResolveArgs args;
        args.core_x0 = item.core_x0;
        args.core_y0 = item.core_y0;
        args.geom = makeTileResolveGeometry(item.core_x0, item.core_y0, item.core_x1, item.core_y1, item.outer_x0,
                                            item.outer_y0, item.outer_x1, item.outer_y1, ctx.s);
        args.s = ctx.s;
        args.channels = ctx.colour.channels;
        args.background = pass.params.options.background_value;
        args.colour = {scratch.colour.data, scratch.colour.plane_stride, ctx.n};
        args.colour_aux = {scratch.colour_aux.data, scratch.colour_aux.plane_stride, ctx.n};
        args.spans = {scratch.row_first_x.data(), scratch.row_last_x.data(), ctx.n};
        resolveWithPsf(args, *ctx.camera, *pass.frame);
    }
};

// The view's shared sub-pixel buffer: the dispatch points the worker's
// colour view at it and sets the worker's target before every item. The
// outer boxes of one pass's items do not overlap, every sample an item
// stores lies inside its outer box and stores go lane by lane, so workers
// never write the same sample and take no lock. The buffer holds the
// background (and what earlier items drew) before the item: begin resets
// only the worker's own planes.
struct GlobalBuffer {
    using Store = LaneStore;

    // BufferTooSmall when the item's outer box does not fit the scratch or
    // does not lie inside the shared buffer.
    static Error begin(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item,
                       ItemContext& ctx) noexcept {
        driver_detail::PlaneRegion changed;
        MAVOK_TRY(driver_detail::beginItem(pass, worker, item, ctx, changed));
        // The item draws into the shared buffer, not the worker's planes.
        worker.scratch.reset.colour = false;
        worker.scratch.reset.aux = false;
        const ChannelPlanes& buffer = worker.scratch.colour;
        const GlobalItemTarget& t = worker.target;
        // The item's outer corner in buffer samples, and the buffer's rows.
        const std::int64_t x = std::int64_t{item.outer_x0} * static_cast<std::int64_t>(ctx.s) - t.buffer_origin_x;
        const std::int64_t y = std::int64_t{item.outer_y0} * static_cast<std::int64_t>(ctx.s) - t.buffer_origin_y;
        if (buffer.data == nullptr || t.buffer_row_stride == 0 || x < 0 || y < 0) return Error::BufferTooSmall;
        const std::uint64_t ux = static_cast<std::uint64_t>(x), uy = static_cast<std::uint64_t>(y);
        const std::uint64_t buffer_rows = buffer.plane_stride / t.buffer_row_stride;
        if (ux > t.buffer_row_stride || ctx.cols > t.buffer_row_stride - ux || uy > buffer_rows ||
            ctx.rows > buffer_rows - uy)
            return Error::BufferTooSmall;
        const std::uint8_t channels =
            static_cast<std::uint8_t>(std::min<std::uint64_t>({pass.channels, buffer.planes, 8}));
        ctx.colour = {buffer.data, buffer.plane_stride, t.buffer_row_stride, uy * t.buffer_row_stride + ux, channels};
        return Error::None;
    }

    static void end(const ItemContext&) noexcept {}
};

}  // namespace mavok
