// The policies the raster driver template is instantiated over.
//
// Statistics level: what the driver measures. A policy is built per item
// from the pass and the worker record and is told, at fixed points of the
// element paths, what happened:
//   timed(phase, f)                 runs f and returns its result
//   triangleBatch()                 one eight-lane batch of a triangle walk,
//                                   before any test
//   tessellated(in_range, inside)   one batch of the tessellation check
//   solved(batch, lanes)            one Newton block of `lanes` samples
//   depthTested(candidates, passed) one batch's depth test
//   itemDone(item)                  the item was drawn and resolved
// NoStats measures nothing. A policy that also records per-sample
// diagnostics has a diagnostics sink (diagnostics.h): FullStats
// (full_stats_policy.h).
//
// Buffer class: where an item's samples go and what ends the item.
//   begin(pass, worker, item, ctx)  checks the item against the scratch,
//                                   resets what the item draws into and
//                                   fills the ItemContext
//   end(ctx)                        what follows the last element
// TileLocalBuffer draws into the worker's scratch and resolves the item's
// core into the frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/error.h"
#include "core/numeric.h"
#include "optics/resolve_tile.h"
#include "raster/driver.h"
#include "raster/item_context.h"
#include "solver/newton_solver.h"

namespace mavok {

enum class RasterPhase : std::uint8_t { SampleGrid, ElementLoop, Resolve };

struct NoStats {
    NoStats(const RasterPass&, RasterWorker&) noexcept {}

    template <class F>
    MAVOK_LANE_INLINE auto timed(RasterPhase, F&& f) noexcept {
        return f();
    }
    MAVOK_LANE_INLINE void triangleBatch() noexcept {}
    MAVOK_LANE_INLINE void tessellated(std::uint8_t, std::uint8_t) noexcept {}
    MAVOK_LANE_INLINE void solved(const NewtonBatch&, std::uint64_t) noexcept {}
    MAVOK_LANE_INLINE void depthTested(std::uint8_t, std::uint8_t) noexcept {}
    void itemDone(const RasterWorkItem&) noexcept {}
};

struct TileLocalBuffer {
    // BufferTooSmall when the item's outer box does not fit the scratch the
    // pass built (it always does for items of a correctly sized pass).
    static Error begin(const RasterPass& pass, RasterWorker& worker, const RasterWorkItem& item,
                       ItemContext& ctx) noexcept {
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
            scratch.colour.plane_stride < plane || scratch.colour_aux.plane_stride < plane ||
            scratch.solve_queue.size() < (samples + 7) / 8)
            return Error::BufferTooSmall;

        ctx.half_w = 0.5 * static_cast<double>(cam.pixels_x);
        ctx.half_h = 0.5 * static_cast<double>(cam.pixels_y);
        ctx.seed_from_outline = (pass.params.options.newton_seed_mode & 1u) != 0;
        ctx.seed_reuse = (pass.params.options.newton_seed_reuse & 1u) != 0;
        ctx.frame_index = pass.params.frame_index;
        const std::uint8_t channels = static_cast<std::uint8_t>(
            std::min<std::uint64_t>({pass.channels, scratch.colour.planes, scratch.colour_aux.planes, 8}));
        ctx.colour = {scratch.colour.data, scratch.colour.plane_stride, ctx.n, 0, channels};
        ctx.grid_x = scratch.pair_buffer.data();
        ctx.grid_y = scratch.pair_buffer.data() + scratch.pair_buffer.size() / 2;

        const double background = pass.params.options.background_value;
        std::fill(scratch.depth.begin(), scratch.depth.end(), -std::numeric_limits<double>::infinity());
        std::fill_n(scratch.colour.data, scratch.colour.planes * scratch.colour.plane_stride, background);
        // The PSF intermediate is read only by the PSF resolves.
        if (cam.psf_resolve_mode != PsfResolveMode::BoxAverage)
            std::fill_n(scratch.colour_aux.data, scratch.colour_aux.planes * scratch.colour_aux.plane_stride,
                        background);
        std::fill_n(scratch.row_first_x.data(), ctx.n, ctx.n);
        std::fill_n(scratch.row_last_x.data(), ctx.n, std::uint64_t{0});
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

}  // namespace mavok
