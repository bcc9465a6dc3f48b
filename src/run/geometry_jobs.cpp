/*
 * Prepares the geometry of a render group's views. scheduleGeometryJobs either runs
 * prepareViewGeometry view after view, or takes the views in rounds of at most min(jobs in flight,
 * group workers). In a round, dealGeometryWorkers sets each view's worker count, pool tasks take
 * every view but the last, and the calling thread prepares the last one. prepareViewGeometry fills
 * the job in this order: start time, tile size, statistics record, one arena block holding the
 * per-mesh arrays, per-mesh geometry with its field bounds, gathered counts, and finally the tile
 * binning or global tile plan in job.work_plan. Each stage's time is stored on the job as a
 * difference of monotonicNanos readings.
 */
#include "run/geometry_jobs.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "geometry/prepare.h"
#include "exec/clock.h"
#include "run/temp_array.h"
#include "run/tiling.h"

namespace mavok {
namespace {

// With automatic scheduling, runs with at least this many elements in total prepare one view at a
// time.
constexpr std::uint64_t kOneViewAtATimeElements = 100000;

// The view arena's first block: the bound of every mesh's geometry arrays,
// a guess of the plan's overlaps (two per element) and some slack for the
// small records, at most kViewArenaBudget; past it the arena grows block by
// block.
constexpr std::uint64_t kViewArenaBudget = std::uint64_t{1} << 30;
// A 256 KiB starting value, so the first arena block is never empty, even for a run with no
// meshes.
constexpr std::uint64_t kViewArenaSlack = std::uint64_t{256} << 10;
// The overlap guess per element in bytes: two TileOverlap records.
constexpr std::uint64_t kOverlapBytesPerElement = 2 * sizeof(TileOverlap);

// Difference of two monotonicNanos readings, kept in nanoseconds.
double elapsed(std::int64_t from, std::int64_t to) noexcept { return static_cast<double>(to - from); }

// Smallest and largest value, NaN values skipped (NaN only when all are).
void scanMinMax(double v, double& lo, double& hi) noexcept {
    // A NaN value never moves the bounds. A NaN lo or hi means no value has been seen yet, so the
    // first non-NaN value sets both. Example: values NaN, 3, 1 give lo 1 and hi 3.
    if (std::isnan(v)) return;
    if (std::isnan(lo) || v < lo) lo = v;
    if (std::isnan(hi) || v > hi) hi = v;
}

// Value-initialised array of n T from the arena. n == 0 gives nullptr and leaves error alone. A
// failed allocation sets error, so a caller can make several calls and check error once.
template <class T>
T* allocConstructed(std::pmr::memory_resource& r, std::size_t n, Error& error) noexcept {
    if (n == 0) return nullptr;
    T* p = allocArray<T>(r, n);
    if (p == nullptr) {
        error = Error::OutOfMemory;
        return nullptr;
    }
    std::uninitialized_value_construct_n(p, n);
    return p;
}

// Saturates at 65535 so that image sides fit the 16-bit tiling interfaces.
std::uint16_t clampToU16(std::uint64_t v) noexcept { return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535)); }

}  // namespace

bool geometryOneViewAtATime(GeometrySchedulingMode mode, std::uint64_t total_elements) noexcept {
    // Automatic switches on the element count. Every other mode except ViewsInFlight means one
    // view at a time.
    if (mode == GeometrySchedulingMode::Automatic) return total_elements >= kOneViewAtATimeElements;
    return mode != GeometrySchedulingMode::ViewsInFlight;
}

void dealGeometryWorkers(std::span<std::uint16_t> counts, std::uint64_t group_workers,
                         std::uint64_t per_view) noexcept {
    // Every view gets one worker first. When the group has no more workers than views, spare is
    // zero and the counts stay at 1.
    std::fill(counts.begin(), counts.end(), std::uint16_t{1});
    std::uint64_t spare = group_workers > counts.size() ? group_workers - counts.size() : 0;
    bool gave = true;
    // Ends when a whole pass gives nothing, that is, when every count has reached per_view.
    // Example: 3 views, 8 workers, per_view 2 gives 1,1,1 with 5 spare, then 2,2,2 with 2 spare,
    // and the next pass gives none.
    while (spare > 0 && gave) {
        gave = false;
        for (std::uint16_t& c : counts) {
            if (spare == 0) break;
            if (c < per_view) {
                ++c;
                --spare;
                gave = true;
            }
        }
    }
}

std::uint16_t viewTileSize(const RenderOptions& options, const CameraRunRecord& camera,
                           std::uint16_t halo_px) noexcept {
    // The longer image side, at least 1, so that a zero-sized camera still yields tile 1.
    const std::uint16_t whole_image =
        std::max<std::uint16_t>(clampToU16(std::max(camera.pixels_x, camera.pixels_y)), 1);
    std::uint16_t tile = 0;
    // Global modes derive the tile from the global sub-pixel tile size and the sub-sampling.
    // tile_local takes an explicit override first, else the automatic size from the image,
    // sub-sampling, halo and the min/max options.
    if (options.buffer_mode != BufferMode::TileLocal)
        tile = globalTileSize(options.globalSubpxTileSize(), camera.sub_sample);
    else if (options.tile_size_override)
        tile = *options.tile_size_override;
    else
        tile = autoTileSizeTileLocal(clampToU16(camera.pixels_x), clampToU16(camera.pixels_y), camera.sub_sample,
                                     halo_px, options.tile_size_min, options.tile_size_max);
    return std::min(tile, whole_image);
}

FieldBoundsRecord nodalFieldBounds(const MeshView& mesh, std::uint64_t frame_begin,
                                   std::uint64_t frame_end) noexcept {
    // The Fixed strategy keeps these values, giving min 0 and range 1.
    double lo = 0, hi = 1;
    switch (mesh.scale_strategy) {
        case ScaleStrategy::Fixed: break;
        case ScaleStrategy::DataRange:
        case ScaleStrategy::DataToBounds: {
            const NdArrayT<const double>& f = mesh.nodal_field;
            // Starting from NaN lets scanMinMax take the first real value. If nothing is scanned
            // (the field is not 3-D or the frame range is empty), min stays NaN and the range
            // falls back to 1.
            lo = hi = std::nan("");
            // Only a 3-D field (frame, node, component) is scanned, and frame_end is clamped to
            // the field's frame count.
            if (f.ndim == 3)
                for (std::uint64_t t = frame_begin; t < std::min(frame_end, f.shape[0]); ++t)
                    for (std::uint64_t n = 0; n < f.shape[1]; ++n)
                        for (std::uint64_t c = 0; c < f.shape[2]; ++c) scanMinMax(f.at(t, n, c), lo, hi);
            break;
        }
        case ScaleStrategy::GivenBounds:
            lo = mesh.scale_min;
            hi = mesh.scale_max;
            break;
    }
    // Example: a constant field of 5 gives min 5 and range 1. The third member marks the record
    // valid.
    return {lo, lo < hi ? hi - lo : 1.0, 1};
}

FieldBoundsRecord viewFieldBounds(const MeshView& mesh, const FieldBoundsRecord& run_bounds,
                                  std::uint64_t frame) noexcept {
    // Shaders other than the nodal field get a default record.
    if (mesh.shader_type != ShaderType::NodalField) return FieldBoundsRecord{};
    if (mesh.scale_over) return {run_bounds.min, run_bounds.range, 1};
    // The view's frame, clamped to the field's last.
    const std::uint64_t frames = mesh.nodal_field.ndim == 3 ? mesh.nodal_field.shape[0] : 0;
    // A field with no frames uses frame 0, and the scan then finds nothing.
    const std::uint64_t f = frames == 0 ? 0 : std::min(frame, frames - 1);
    return nodalFieldBounds(mesh, f, f + 1);
}

Error prepareViewGeometry(WorkerPool* pool, RasterJob& job, std::uint16_t workers) noexcept {
    const RunContext& run = *job.run;
    const RenderOptions& options = run.options;
    const CameraRunRecord& cam = *job.camera_record;
    // The start time is set only on the first call for a job, so it marks when the view's work
    // began.
    if (!job.view_start_set) {
        job.view_start_ns = monotonicNanos();
        job.view_start_set = true;
    }
    const std::int64_t t0 = monotonicNanos();
    // The set-up below is serial; the pool's threads wake meanwhile.
    if (pool != nullptr && workers > 1) pool->rouse();

    // An explicit halo override wins over the camera's PSF halo. The tile size depends on the
    // halo, so the halo must be set first.
    job.halo_px = options.raster_halo_px_override.value_or(cam.psf_halo_px);
    job.tile_size = viewTileSize(options, cam, job.halo_px);
    // The statistics record is sized from the image, sub-sampling and the tile size just chosen.
    MAVOK_TRY(prepareViewReport(job.report, static_cast<std::uint8_t>(options.report_mode), options.diag_flags,
                                {cam.pixels_x, cam.pixels_y, cam.sub_sample, job.tile_size}, *run.allocator));

    const std::size_t n = run.meshes.size();
    // The view's per-mesh arrays and its plan in one block taken up front
    // (within a budget); the workers that fill the arrays touch its pages
    // first, and later views of the group get the same block back from the
    // group's block cache.
    std::uint64_t bound = kViewArenaSlack;
    // For each mesh, the bound adds the geometry bound and two overlaps per element. If b alone
    // would reach the budget, the bound jumps to the budget; the min then clamps the overlap term.
    // Example: 256 KiB + 1 MiB + 1000 elements × 2 × sizeof(TileOverlap).
    for (const MeshView& mesh : run.meshes) {
        const std::uint64_t b = geometryBytesBound(mesh, static_cast<std::uint8_t>(options.hull_mode));
        bound = b > kViewArenaBudget - bound ? kViewArenaBudget : bound + b + mesh.element_count * kOverlapBytesPerElement;
        bound = std::min(bound, kViewArenaBudget);
    }
    job.arena.reserve(static_cast<std::size_t>(bound));
    Error error = Error::None;
    // All four arrays are tried before the single error check, and the first failure leaves error
    // set.
    auto* results = allocConstructed<MeshGeometryResult>(job.arena, n, error);
    auto* prepared = allocConstructed<PreparedMesh>(job.arena, n, error);
    auto* boxes = allocConstructed<std::span<const ElementBox>>(job.arena, n, error);
    auto* hulls = allocConstructed<ElementHullArray>(job.arena, n, error);
    MAVOK_TRY(error);
    job.mesh_results = {results, n};
    job.prepared_meshes = {prepared, n};
    job.visible_boxes = {boxes, n};
    job.hulls = {hulls, n};
    // frame_prep_time covers only the serial set-up up to this point.
    job.timings.frame_prep_time = elapsed(t0, monotonicNanos());

    const GeometryWorkers geometry_workers{pool, std::max<std::uint16_t>(workers, 1)};
    const GeometryCamera geometry_camera = geometryCameraOf(cam);
    GeometryTimingAccumulators stages;
    for (std::size_t i = 0; i < n; ++i) {
        const MeshView& mesh = run.meshes[i];
        // run_bounds for each mesh comes from run.scale_bounds at the same index.
        const FieldBoundsRecord bounds = viewFieldBounds(mesh, run.scale_bounds[i], job.frame);
        MAVOK_TRY(prepareGeometry(results[i], job.arena, geometry_workers, geometry_camera, job.halo_px,
                                  static_cast<std::uint8_t>(options.hull_mode), mesh, job.frame, bounds, stages));
        // Per-mesh counts are summed onto the job, on top of any earlier values.
        job.elem_total += results[i].element_total;
        job.elem_visible += results[i].kept_count;
    }
    job.timings.coord_ops_time = static_cast<double>(stages.coord_ops);
    job.timings.cull_ops_time = static_cast<double>(stages.cull_ops);
    job.timings.hulls_shaders_time = static_cast<double>(stages.hulls_shaders);
    job.timings.remap_time = static_cast<double>(stages.remap);

    // Copies each mesh's results into the arrays the raster pass reads. The visible boxes are
    // spans over the kept boxes each result owns in the arena.
    for (std::size_t i = 0; i < n; ++i) {
        prepared[i] = results[i].prepared;
        boxes[i] = {results[i].kept_boxes, results[i].kept_count};
        hulls[i] = results[i].hulls;
        job.node_count += run.meshes[i].node_count;
    }
    job.timings.geometry_time = elapsed(t0, monotonicNanos());

    const std::int64_t t_bin = monotonicNanos();
    // Image sides are saturated to 16 bits for the tiling calls.
    const std::uint16_t width = clampToU16(cam.pixels_x), height = clampToU16(cam.pixels_y);
    const std::span<const std::span<const ElementBox>> box_slices{boxes, n};
    if (options.buffer_mode == BufferMode::TileLocal) {
        MAVOK_TRY(binTileLocal(geometry_workers, job.arena, job.tile_size, width, height, job.halo_px,
                               box_slices, job.work_plan));
    } else {
        // The global plan covers pixel rows 0 to height at once. Striped views plan again per
        // stripe during rasterisation when there is more than one stripe.
        MAVOK_TRY(planGlobalSubpxTiles(job.arena, job.tile_size, cam.sub_sample, width, 0, height, job.halo_px,
                                       box_slices, job.work_plan));
    }
    job.timings.overlap_time = elapsed(t_bin, monotonicNanos());
    return Error::None;
}

Error scheduleGeometryJobs(WorkerPool* pool, std::uint16_t group_workers, std::span<RasterJob> jobs) noexcept {
    if (jobs.empty()) return Error::None;
    const RunContext& run = *jobs[0].run;
    // G, J and P are each at least 1, so the round size and worker counts never reach zero.
    const std::uint64_t G = std::max<std::uint16_t>(group_workers, 1);
    const std::uint64_t J = std::max<std::uint16_t>(run.options.geom_jobs_in_flight, 1);
    const std::uint64_t P = std::max<std::uint16_t>(run.options.geom_workers_per_job, 1);

    if (geometryOneViewAtATime(run.options.geometry_scheduling_mode, run.total_elements)) {
        // Views run one after another with min(G, P) workers each; the first error stops the
        // batch.
        const auto workers = static_cast<std::uint16_t>(std::min(G, P));
        for (RasterJob& job : jobs) MAVOK_TRY(prepareViewGeometry(pool, job, workers));
        return Error::None;
    }

    for (std::size_t next = 0; next < jobs.size();) {
        // Round size: the views left, at most J and at most G. Example: 5 views, J 4, G 3 give
        // rounds of 3 and 2.
        const std::size_t d = std::min<std::uint64_t>(jobs.size() - next, std::min(J, G));
        TempArray<std::uint16_t> counts(d);
        if (!counts.ok()) return Error::OutOfMemory;
        dealGeometryWorkers({counts.data(), d}, G, P);

        FirstErrorSlot slot;
        TaskGroup group;
        // Every view of the round but the last goes to a pool task. A round of one uses no task.
        for (std::size_t i = 0; i + 1 < d; ++i) {
            // The job pointer and worker count are copied into the task; the error slot is shared
            // by reference.
            pool->start(group, [&slot, pool, job = &jobs[next + i], w = counts[i]]() noexcept {
                slot.record(prepareViewGeometry(pool, *job, w));
            });
        }
        // When the calling thread's own view fails, the group is cancelled and that error is
        // returned.
        if (const Error own = prepareViewGeometry(pool, jobs[next + d - 1], counts[d - 1]); own != Error::None) {
            pool->cancel(group);
            return own;
        }
        // A pool error comes first; after that, the first error recorded by a task fails the
        // batch.
        if (const Error e = pool->wait(group); e != Error::None) {
            pool->cancel(group);
            return e;
        }
        MAVOK_TRY(slot.error());
        next += d;
    }
    return Error::None;
}

}  // namespace mavok
