/*
 * Rasterises one view. rasterView picks the frame buffer, fills it with the background, finds the
 * driver for the report level and buffer class, and fills a RasterPass from the job's plan and
 * prepared meshes. tile_local runs one pass over the plan's items, each worker drawing into its
 * own scratch. Global modes go through rasterGlobal, which allocates a shared sub-pixel buffer,
 * re-plans per stripe when there are several, runs the pass and resolves each stripe's rows into
 * the frame buffer. runRasterPass builds per-worker records with PassWorkers and spreads items
 * over them in chunks. Afterwards, counters and timings are copied into the job.
 */
#include "run/raster_dispatch.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

#include "core/numeric.h"
#include "optics/resolve_global.h"
#include "optics/subpx_buffer.h"
#include "exec/clock.h"
#include "run/save_pipeline.h"

namespace mavok {
namespace {

// Alignment, in bytes, of every scratch plane.
constexpr std::size_t kPlaneAlign = 64;

double elapsed(std::int64_t from, std::int64_t to) noexcept { return static_cast<double>(to - from); }

template <class T>
T* allocAligned(std::pmr::memory_resource& r, std::uint64_t n, std::size_t align) noexcept {
    if (n == 0) return nullptr;
    if (n > static_cast<std::uint64_t>(-1) / sizeof(T)) return nullptr;
    try {
        return static_cast<T*>(r.allocate(n * sizeof(T), std::max(align, alignof(T))));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Adapts the RowSplitter callback shape to the parallel loops, with the pool carried as void*.
Error splitRowsOnPool(void* pool, std::uint64_t parties, void* body_context, RowRangeBody body,
                      std::uint64_t length) noexcept {
    return parallelForGroup(WorkerPoolRef{static_cast<WorkerPool*>(pool), parties}, RangeBody{body_context, body},
                            length);
}

Error chunkRowsOnPool(void* pool, std::uint64_t parties, void* body_context, RowRangeBody body, std::uint64_t length,
                      std::uint64_t chunk) noexcept {
    return parallelForChunks(WorkerPoolRef{static_cast<WorkerPool*>(pool), parties}, RangeBody{body_context, body},
                             length, chunk);
}


// What the parties of one pass share.
struct PassJob {
    // Shared by all parties: the pass, the worker record array indexed by worker number, and the
    // driver of the pass's mode.
    const RasterPass* pass;
    RasterWorker* workers;
    RasterItemFn driver;
};

// The range body of a pass: draws items [start, end) as worker `worker`.
// Global items are first pointed at their place in the shared buffer.
template <BufferClass B>
Error runRasterItems(void* context, std::uint64_t worker, std::uint64_t start, std::uint64_t end) noexcept {
    const PassJob& job = *static_cast<const PassJob*>(context);
    RasterWorker& w = job.workers[worker];
    for (std::uint64_t i = start; i < end; ++i) {
        const RasterWorkItem item = job.pass->items[i];
        if constexpr (B == BufferClass::Global) {
            const SubpxBuffer& buffer = *job.pass->subpx;
            // The colour scratch and target point into the shared buffer, so the driver writes
            // straight into it at the item's outer origin.
            w.scratch.colour = {buffer.data, buffer.planes, buffer.plane_stride};
            w.target = {buffer.padded_width, buffer.origin_x, buffer.origin_y, item.outer_x0_subpx,
                        item.outer_y0_subpx};
        }
        // The first driver error ends this range and is returned.
        MAVOK_TRY(job.driver(*job.pass, w, item));
        if constexpr (B == BufferClass::Global) ++w.items_done;
    }
    return Error::None;
}

// The worker records of one pass, each with its own arena and scratch.
class PassWorkers {
public:
    // Destroys only the count_ records that init constructed, so a partly finished init is unwound
    // up to what exists.
    ~PassWorkers() {
        for (std::uint64_t i = 0; i < count_; ++i) {
            workers_[i].~RasterWorker();
            arenas_[i].~Arena();
        }
    }

    // The record arrays come from records_. Each worker's Arena draws from the allocator, and each
    // worker points at its own arena.
    Error init(std::pmr::memory_resource& allocator, std::uint64_t count, std::uint8_t channels,
               std::uint64_t padded_extent) noexcept {
        records_.emplace(allocator);
        workers_ = allocArray<RasterWorker>(*records_, count);
        arenas_ = allocArray<Arena>(*records_, count);
        if (workers_ == nullptr || arenas_ == nullptr) return Error::OutOfMemory;
        // count_ grows as each arena and worker pair is constructed. Scratch is allocated only
        // after all exist, so a scratch failure leaves every record destructible.
        for (; count_ < count; ++count_) {
            Arena* arena = new (&arenas_[count_]) Arena(allocator);
            RasterWorker* w = new (&workers_[count_]) RasterWorker{};
            w->arena = arena;
        }
        for (std::uint64_t i = 0; i < count; ++i)
            MAVOK_TRY(allocRasterScratch(arenas_[i], channels, padded_extent, workers_[i].scratch));
        return Error::None;
    }

    RasterWorker* data() const noexcept { return workers_; }
    std::span<RasterWorker> all() const noexcept { return {workers_, count_}; }

private:
    // Optional because the arena needs the allocator, which only init receives.
    std::optional<Arena> records_;
    RasterWorker* workers_ = nullptr;
    Arena* arenas_ = nullptr;
    std::uint64_t count_ = 0;
};

// Runs the items of one pass on min(W, items, 65535) workers and, with basic
// statistics, adds the workers' counters to the view's. used_workers: the
// workers that finished at least one item (global passes count them).
template <BufferClass B>
Error runRasterPass(std::pmr::memory_resource& allocator, WorkerPool* pool, RasterItemFn driver,
                    const RasterPass& pass, std::uint16_t workers, StatsLevel level, ViewStats& view_stats,
                    std::uint64_t& used_workers) noexcept {
    used_workers = 0;
    const std::uint64_t n = pass.items.size();
    if (n == 0) return Error::None;
    // Worker count: the request (at least 1), but no more than the items or 65535. Example: 8
    // workers and 3 items give 3.
    const std::uint64_t v = std::min<std::uint64_t>(std::max<std::uint16_t>(workers, 1), std::min<std::uint64_t>(n, 65535));
    PassWorkers records;
    MAVOK_TRY(records.init(allocator, v, pass.channels, pass.padded_extent));
    PassJob job{&pass, records.data(), driver};
    // Small chunks (some 32 per worker) so that workers end together: items
    // differ widely in cost, a claim costs one atomic add.
    const std::uint64_t chunk = std::max<std::uint64_t>(1, n / (32 * v));
    const Error e = parallelForChunks(WorkerPoolRef{pool, v}, RangeBody{&job, &runRasterItems<B>}, n, chunk);
    // Counters are added only at the basic level. They are added even after a failed loop, whose
    // error is returned afterwards.
    for (const RasterWorker& w : records.all()) {
        if (level == StatsLevel::Basic) addRasterCounters(view_stats.counters, w.stats.counters);
        used_workers += w.items_done > 0 ? 1 : 0;
    }
    return e;
}

// Adds up over the stripes of a view, keeping the largest overlap count of any item.
void addPlanStats(GlobalPlanStats& stats, const WorkPlan& plan) noexcept {
    stats.active_tiles += plan.items.size();
    stats.overlap_refs += plan.overlaps.size();
    for (const RasterWorkItem& it : plan.items)
        stats.max_overlaps_per_tile = std::max(stats.max_overlaps_per_tile, it.overlap_count);
}

std::uint16_t toWorkerCount(std::uint64_t v) noexcept { return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535)); }

// The global modes: passes into the shared sub-pixel buffer, each followed
// by the resolve of its rows. Returns the summed resolve time.
Error rasterGlobal(std::pmr::memory_resource& allocator, WorkerPool* pool, RasterJob& job, RasterPass& pass,
                   RasterItemFn driver, std::uint16_t workers, double& resolve_sum) noexcept {
    const RunContext& run = *job.run;
    const RenderOptions& o = run.options;
    const CameraRunRecord& cam = *job.camera_record;
    const StatsLevel level = static_cast<StatsLevel>(o.report_mode);
    ViewTimings& t = job.timings;
    GlobalPlanStats& stats = t.global_plan;
    // s is the sub-sampling, h the halo and T the tile side, with h and T in pixels.
    const std::uint64_t s = cam.sub_sample, h = job.halo_px, T = job.tile_size;
    const std::uint64_t W = cam.pixels_x, H = cam.pixels_y;
    // A zero tile would divide by zero in tileCount and in the grid-tile sums below.
    if (T == 0) return Error::DivisionByZero;
    stats.width_subpx = W * s;
    stats.height_subpx = H * s;
    stats.halo_subpx = h * s;
    stats.tile_subpx = T * s;
    // Example: T 64, h 4, s 2 give (64 + 8) × 2 = 144 sub-pixels.
    stats.padded_tile_subpx = (T + 2 * h) * s;
    stats.buffer_mode = static_cast<std::uint8_t>(o.buffer_mode);
    t.global_plan_present = 1;
    const double background = o.background_value;
    const std::uint64_t cols = tileCount(static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(T));

    // A stripe height that is not a whole number of pixel rows would let a
    // stripe's rows outgrow its buffer: it is taken down to one (validation
    // refuses such heights anyway).
    const bool striped = o.buffer_mode == BufferMode::GlobalSubpxStripe;
    std::uint64_t sh = H * s;
    if (striped) {
        sh = o.globalSubpxStripeSize();
        // Rounded down to a multiple of s, but at least s. Example: with s 4, a request of 18
        // gives 16 and a request of 3 gives 4.
        sh = std::max(sh - sh % s, s);
    }
    // The buffer's rows never exceed the image height in sub-pixels.
    const std::uint64_t rows_subpx = std::min(sh, H * s);
    if (rows_subpx > 0xFFFFFFFFu) return Error::Overflow;  // the buffer counts its rows in 32 bits

    std::int64_t t0 = monotonicNanos();
    SubpxBuffer buffer;
    // The buffer is W·s columns by rows_subpx rows, with a halo of h·s sub-pixels on each axis,
    // filled with the background.
    MAVOK_TRY(allocSubpxBuffer(allocator, pass.channels, W * s, static_cast<std::uint32_t>(rows_subpx), h * s, h * s,
                               background, buffer));
    // The pass points at this local buffer, and the pointer is cleared before returning.
    pass.subpx = &buffer;
    t.plan_time += elapsed(t0, monotonicNanos());

    const std::uint64_t n_stripes = striped ? stripeCount(H * s, sh) : 1;
    if (striped) {
        stats.stripe_height_subpx = sh;
        stats.stripe_count = n_stripes;
        stats.stripe_padded_width = buffer.padded_width;
        stats.stripe_padded_rows = buffer.padded_rows;
    }
    const std::span<const std::span<const ElementBox>> boxes{job.visible_boxes.data(), job.visible_boxes.size()};
    Error error = Error::None;
    // The first error ends the stripe loop; the buffer is still freed afterwards.
    for (std::uint64_t k = 0; k < n_stripes && error == Error::None; ++k) {
        const Stripe stripe = striped ? stripeAt(k, H * s, sh) : Stripe{0, H * s};
        // Pixel rows of the stripe, used by the re-plan and by the resolve.
        const std::uint64_t row_begin = stripe.y0_subpx / s, row_end = stripe.y1_subpx / s;
        t0 = monotonicNanos();
        WorkPlan own_plan;
        const WorkPlan* plan = &job.work_plan;
        if (striped) {
            // The buffer is reused across stripes, so each stripe starts from a fresh background.
            std::fill_n(buffer.data, buffer.planes * buffer.plane_stride, background);
            // Buffer row 0 maps to image sub-pixel row y0 minus the halo. Example: y0 32 and halo
            // 8 give origin 24.
            buffer.origin_y = static_cast<std::int32_t>(static_cast<std::int64_t>(stripe.y0_subpx) -
                                                        static_cast<std::int64_t>(h * s));
            // A single stripe reuses the view's plan, which already covers every row.
            if (n_stripes > 1) {
                error = planGlobalSubpxTiles(allocator, job.tile_size, cam.sub_sample, static_cast<std::uint16_t>(W),
                                             static_cast<std::uint16_t>(row_begin),
                                             static_cast<std::uint16_t>(row_end), job.halo_px, boxes, own_plan);
                plan = &own_plan;
            }
            const std::uint64_t rows = stripe.y1_subpx - stripe.y0_subpx;
            // Per stripe: columns × ceil(stripe pixel rows / T). A stripe shorter than one pixel
            // row adds none.
            stats.grid_tiles += rows < s ? 0 : cols * ((rows / s + T - 1) / T);
            stats.last_stripe_rows_subpx = rows;
            stats.stripe_storage_total += buffer.padded_width * buffer.padded_rows;
        } else {
            stats.grid_tiles += cols * ((H + T - 1) / T);
        }
        t.plan_time += elapsed(t0, monotonicNanos());

        if (error == Error::None) {
            addPlanStats(stats, *plan);
            pass.overlaps = plan->overlaps;
            pass.items = plan->items;
            t0 = monotonicNanos();
            std::uint64_t used = 0;
            error = runRasterPass<BufferClass::Global>(allocator, pool, driver, pass, workers, level,
                                                       job.report.stats, used);
            t.raster_workers_used = std::max(t.raster_workers_used, toWorkerCount(used));
            t.raster_time += elapsed(t0, monotonicNanos());
        }
        if (error == Error::None) {
            t0 = monotonicNanos();
            // Resolves only the stripe's pixel rows [row_begin, row_end) into the frame buffer.
            const ResolveResult r = resolveGlobalSubpxBuffer(allocator, poolRowSplitter(pool), buffer, cam, background,
                                                             job.frame_buffer, row_begin, row_end, workers);
            error = r.error;
            t.resolve_workers_used = std::max(t.resolve_workers_used, toWorkerCount(r.workers));
            const double d = elapsed(t0, monotonicNanos());
            t.resolve_time += d;
            resolve_sum += d;
        }
        // A per-stripe plan is freed after each stripe, whatever the outcome.
        if (plan == &own_plan) freeWorkPlan(allocator, own_plan);
    }
    freeSubpxBuffer(allocator, buffer);
    pass.subpx = nullptr;
    return error;
}

}  // namespace

Error allocRasterScratch(std::pmr::memory_resource& allocator, std::uint8_t channels, std::uint64_t padded_extent,
                         RasterScratch& out) noexcept {
    // out is reset first and filled only when every allocation succeeded.
    out = RasterScratch{};
    const std::uint64_t p = padded_extent;
    std::uint64_t pp = 0;
    // p² must not overflow, and its cap keeps the rounding and padding below from overflowing.
    if (mulOverflows(p, p, pp) || pp > (std::uint64_t{1} << 61) - 16) return Error::OutOfMemory;
    // Plane length: p² rounded up to eight, plus eight more. Example: p 10 gives 104 + 8 = 112.
    const std::uint64_t n = (pp + 7) / 8 * 8 + 8;
    std::uint64_t colour_len = 0;
    if (mulOverflows(n, channels, colour_len)) return Error::OutOfMemory;

    double* depth = allocAligned<double>(allocator, n, kPlaneAlign);
    double* colour = allocAligned<double>(allocator, colour_len, kPlaneAlign);
    double* colour_aux = allocAligned<double>(allocator, colour_len, kPlaneAlign);
    // One queue block per eight sub-pixels, plus one. Example: p² 100 gives 13 + 1 = 14.
    const std::uint64_t blocks = (pp + 7) / 8 + 1;
    SolveQueueBlock* queue = allocAligned<SolveQueueBlock>(allocator, blocks, 8);
    std::uint8_t* hit_map = allocAligned<std::uint8_t>(allocator, n, kPlaneAlign);
    double* xi = allocAligned<double>(allocator, n, kPlaneAlign);
    double* eta = allocAligned<double>(allocator, n, kPlaneAlign);
    std::uint64_t* first_x = allocAligned<std::uint64_t>(allocator, p, 8);
    std::uint64_t* last_x = allocAligned<std::uint64_t>(allocator, p, 8);
    double* pairs = allocAligned<double>(allocator, 2 * n, kPlaneAlign);
    // Colour planes may be absent when there are no channels, and row arrays when p is zero.
    const bool ok = depth != nullptr && (colour_len == 0 || (colour != nullptr && colour_aux != nullptr)) &&
                    queue != nullptr && hit_map != nullptr && xi != nullptr && eta != nullptr &&
                    (p == 0 || (first_x != nullptr && last_x != nullptr)) && pairs != nullptr;
    if (!ok) return Error::OutOfMemory;
    out.padded_extent = p;
    out.depth = {depth, n};
    out.colour = {colour, channels, n};
    out.colour_aux = {colour_aux, channels, n};
    out.solve_queue = {queue, blocks};
    out.hit_map = {hit_map, n};
    out.xi_plane = {xi, n};
    out.eta_plane = {eta, n};
    out.row_first_x = {first_x, p};
    out.row_last_x = {last_x, p};
    out.pair_buffer = {pairs, 2 * n};
    return Error::None;
}

namespace {

// The background of a frame buffer, written by the view's workers in
// blocks of 64 KiB (the buffer is often new: its pages are first touched
// here, by all of them).
Error fillBackground(WorkerPool* pool, std::uint16_t workers, const NdArray& frame, double value) noexcept {
    constexpr std::uint64_t kBlock = 8192;
    // Blocks of 8192 doubles, rounded up so the last partial block is filled too.
    const std::uint64_t blocks = frame.len / kBlock + (frame.len % kBlock != 0 ? 1 : 0);
    auto fill = [&](std::uint64_t, std::uint64_t start, std::uint64_t end) {
        const std::uint64_t last = std::min(end * kBlock, frame.len);
        std::fill(frame.data + start * kBlock, frame.data + last, value);
    };
    // Never more workers than blocks, at least 1, with four blocks per chunk.
    return parallelForChunks(WorkerPoolRef{pool, std::min<std::uint64_t>(workers, std::max<std::uint64_t>(blocks, 1))},
                             makeRangeBody(fill), blocks, 4);
}

}  // namespace

RowSplitter poolRowSplitter(WorkerPool* pool) noexcept { return RowSplitter{pool, &splitRowsOnPool, &chunkRowsOnPool}; }

Error rasterView(std::pmr::memory_resource& allocator, WorkerPool* pool, RasterJob& job,
                 std::uint16_t workers) noexcept {
    const RunContext& run = *job.run;
    const RenderOptions& o = run.options;
    const CameraRunRecord& cam = *job.camera_record;
    ViewTimings& t = job.timings;
    // At least one worker, for both the fill and the passes.
    workers = std::max<std::uint16_t>(workers, 1);

    std::int64_t t0 = monotonicNanos();
    // The frame buffer comes from the save slot if there is one, else the output's block for this
    // camera and frame, else a new array in the view's arena.
    if (job.save_slot != nullptr) {
        job.frame_buffer = job.save_slot->frame_buffer;
    } else if (job.direct_output) {
        job.frame_buffer = run.output->block(job.camera, job.frame);
    } else {
        const std::uint64_t shape[3] = {run.n_fields, cam.pixels_y, cam.pixels_x};
        MAVOK_TRY(ndArrayAlloc(job.arena, shape, job.frame_buffer));
    }
    MAVOK_TRY(fillBackground(pool, workers, job.frame_buffer, o.background_value));
    t.frame_buffer_setup_time = elapsed(t0, monotonicNanos());

    const std::int64_t t_raster = monotonicNanos();
    // The requested counts are recorded before the full-mode cut to one worker.
    t.raster_workers_req = t.resolve_workers_req = workers;
    const StatsLevel level = static_cast<StatsLevel>(o.report_mode);
    // Report mode full writes the view's record and maps with plain stores:
    // one worker rasters and resolves the view, whatever was asked (input
    // validation refuses more; without it the view still has one writer).
    if (level == StatsLevel::Full) workers = 1;
    const BufferClass buffer_class =
        o.buffer_mode == BufferMode::TileLocal ? BufferClass::TileLocal : BufferClass::Global;
    const RasterItemFn driver = activeRasterDrivers().find(level, buffer_class);
    if (driver == nullptr) return Error::Unexpected;  // every kind is registered

    RasterPass pass;
    pass.pool = pool;
    pass.params = {&cam, o, job.frame, job.tile_size, job.halo_px};
    pass.view_report = level == StatsLevel::Full ? &job.report : nullptr;
    pass.overlaps = job.work_plan.overlaps;
    pass.items = job.work_plan.items;
    pass.meshes = job.prepared_meshes.data();
    pass.hulls = job.hulls.data();
    pass.mesh_count = job.prepared_meshes.size();
    pass.frame = &job.frame_buffer;
    // Side of a haloed tile in sub-pixels, the size of each worker's scratch. Example: tile 64,
    // halo 4, sub-sampling 2 give 144.
    pass.padded_extent = (std::uint64_t{job.tile_size} + 2 * std::uint64_t{job.halo_px}) * cam.sub_sample;
    // The channel count is the frame buffer's first dimension; a buffer that is not 3-D gives 0.
    pass.channels = static_cast<std::uint8_t>(job.frame_buffer.ndim == 3 ? job.frame_buffer.shape[0] : 0);

    Error error = Error::None;
    double resolve_sum = 0;
    if (buffer_class == BufferClass::TileLocal) {
        std::uint64_t used = 0;
        error = runRasterPass<BufferClass::TileLocal>(allocator, pool, driver, pass, workers, level, job.report.stats,
                                                      used);
    } else {
        error = rasterGlobal(allocator, pool, job, pass, driver, workers, resolve_sum);
    }
    t.raster_loop_time = elapsed(t_raster, monotonicNanos());

    const RasterCounters& counters = job.report.stats.counters;
    // At the None level these times are left as they were.
    if (level != StatsLevel::None) {
        t.cam_invert_time = counters.cam_invert_time;
        t.elem_loop_time = counters.elem_loop_time;
    }
    // Global modes report their summed resolve time; tile_local reports the counters' time when
    // statistics exist.
    if (buffer_class == BufferClass::Global)
        t.scratch_resolve_time = resolve_sum;
    else if (level != StatsLevel::None)
        t.scratch_resolve_time = counters.scratch_resolve_time;
    return error;
}

}  // namespace mavok
