/*
 * Runs one render group's share of a run on the group's own thread. The thread claims batches of
 * view items from the shared atomic counter and builds one RasterJob per item in a per-batch
 * arena. It prepares the batch's geometry on the group's pool, then rasters each view and either
 * saves it here or hands it to the save pipeline in a slot. View memory comes from a block cache
 * that lives for the whole loop, while the batch arena is reset after every batch. Once the loop
 * ends the saver is joined, and the loop's own error takes precedence over the saver's.
 */
#include "run/render_group.h"

#include <algorithm>
#include <new>

#include "output/frame_output.h"
#include "exec/clock.h"
#include "run/geometry_jobs.h"
#include "run/raster_dispatch.h"
#include "run/save_pipeline.h"

namespace mavok {
namespace {

// Both stamps are monotonic nanoseconds, so the result is a duration in nanoseconds.
double elapsed(std::int64_t from, std::int64_t to) noexcept { return static_cast<double>(to - from); }

// The jobs of one batch, built in the group arena. Every job is released
// when the batch goes, also when the batch ends with an error.
class JobBatch {
public:
    JobBatch() = default;
    JobBatch(const JobBatch&) = delete;
    JobBatch& operator=(const JobBatch&) = delete;
    // Jobs are built by placement new, so each needs an explicit destructor call; only the first
    // count_ were constructed. The array's memory stays with the group arena.
    ~JobBatch() {
        for (RasterJob& job : jobs()) {
            releaseRasterJob(job);
            job.~RasterJob();
        }
    }

    Error build(std::pmr::memory_resource& group_arena, std::pmr::memory_resource& view_memory, const RunContext& run,
                std::span<const std::uint64_t> items) noexcept {
        // For an empty batch a null array is accepted.
        jobs_ = allocArray<RasterJob>(group_arena, items.size());
        if (jobs_ == nullptr && !items.empty()) return Error::OutOfMemory;
        const bool direct = directOutputApplies(run);
        // count_ grows per constructed job, so jobs() and the destructor never touch unconstructed
        // slots.
        for (; count_ < items.size(); ++count_) {
            const ViewIndex view = viewOfItem(items[count_], run.cameraCount());
            RasterJob* job = new (&jobs_[count_]) RasterJob{};
            // Each view's arena draws from the group's block cache, so later views reuse its
            // pages.
            job->arena.rebind(view_memory);
            job->run = &run;
            job->camera_record = &run.camera_records[view.camera];
            job->camera = view.camera;
            job->frame = view.frame;
            job->direct_output = direct;
        }
        return Error::None;
    }

    std::span<RasterJob> jobs() const noexcept { return {jobs_, count_}; }

private:
    RasterJob* jobs_ = nullptr;
    std::size_t count_ = 0;
};

// Collects what the report needs from the job and its run; used both for reporting in place and
// for filling a save slot.
ViewReportArgs reportArgs(const RasterJob& job) noexcept {
    const RunContext& run = *job.run;
    ViewReportArgs a;
    a.options = &run.options;
    a.tile_size = job.tile_size;
    a.camera_record = job.camera_record;
    a.camera = job.camera;
    a.frame = job.frame;
    a.n_cameras = run.cameraCount();
    a.output_dir = &run.output_dir;
    a.output_dir_path = run.output_dir_path;
    a.node_count = job.node_count;
    a.elem_total = job.elem_total;
    a.elem_visible = job.elem_visible;
    a.mean_nodes_per_element = meanNodesPerElement(run.meshes);
    return a;
}

struct GroupEnv {
    const RenderGroup* group;
    RunContext* run;
    SavePipeline* pipeline;  // null without the save pipeline
    std::uint16_t raster_workers;
    std::pmr::memory_resource* view_memory;  // the group's block cache
};

// Rasters a view, converts, saves, copies and reports it on the group thread.
Error rasterAndSave(const GroupEnv& env, RasterJob& job) noexcept {
    const RunContext& run = *env.run;
    const RenderOptions& o = run.options;
    MAVOK_TRY(rasterView(*env.view_memory, env.group->pool, job, env.raster_workers));
    const std::int64_t t_save = monotonicNanos();
    NdArray converted;
    MAVOK_TRY(convertImageMode(job.arena, o.image_mode, job.frame_buffer, converted));
    if (writesImageFiles(o.save_strategy)) {
        MAVOK_TRY(saveFrame(run.output_dir, job.camera, job.frame, converted, imageModeChannelGroup(o.image_mode),
                            o.image_save_opts, o.output_name_format));
    }
    // With direct output the view was rastered into the caller's block already, so no copy is
    // made.
    if (writesArray(o.save_strategy) && !job.direct_output) {
        copyFrameToOutput(converted, *run.output, job.camera, job.frame, o.background_value);
    }
    const std::int64_t now = monotonicNanos();
    ViewTimings& t = job.timings;
    t.save_time = elapsed(t_save, now);
    // Active time sums the setup, geometry, overlap, raster and save phases; latency spans from
    // the start of geometry preparation to now.
    t.active_frame_time = t.frame_buffer_setup_time + t.geometry_time + t.overlap_time + t.raster_loop_time + t.save_time;
    t.frame_latency = elapsed(job.view_start_ns, now);
    return reportView(job.arena, reportArgs(job), job.report, t);
}

// Rasters a view into a save slot and hands the slot to the saver.
Error rasterIntoSlot(const GroupEnv& env, RasterJob& job) noexcept {
    SavePipeline& pipeline = *env.pipeline;
    const CameraRunRecord& cam = *job.camera_record;
    SaveSlot* slot = nullptr;
    MAVOK_TRY(pipeline.acquireSlot(cam.pixels_y, cam.pixels_x, slot));
    job.save_slot = slot;
    if (const Error e = rasterView(*env.view_memory, env.group->pool, job, env.raster_workers); e != Error::None) {
        pipeline.returnSlot(*slot);
        return e;
    }
    slot->view_start_ns = job.view_start_ns;
    slot->args = reportArgs(job);
    slot->report = job.report;
    disownReport(job.report);  // the slot owns the maps now
    slot->timings = job.timings;
    pipeline.submitSlot(*slot);
    return Error::None;
}

// Each job is released right after its save, giving its arena back before the next view. On an
// error the rest are released by JobBatch's destructor.
Error rasterAndSaveBatch(const GroupEnv& env, std::span<RasterJob> jobs) noexcept {
    for (RasterJob& job : jobs) {
        MAVOK_TRY(env.pipeline != nullptr ? rasterIntoSlot(env, job) : rasterAndSave(env, job));
        releaseRasterJob(job);
    }
    return Error::None;
}

// On overflow the result saturates to the largest uint64 instead of wrapping.
std::uint64_t saturatingMul(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t r = 0;
    return mulOverflows(a, b, r) ? ~std::uint64_t{0} : r;
}

}  // namespace

// Holds only with an output array, all cameras of one pixel size, and an image mode that keeps the
// field count. The array's dims 2 to 4 must also equal fields, rows and columns. Example: two
// 640x480 cameras, 3 fields, ThreeChannels, dims[2..4] = 3, 480, 640 gives true.
bool directOutputApplies(const RunContext& context) noexcept {
    if (context.output == nullptr || context.camera_records.empty()) return false;
    const CameraRunRecord& first = context.camera_records[0];
    for (const CameraRunRecord& c : context.camera_records)
        if (c.pixels_x != first.pixels_x || c.pixels_y != first.pixels_y) return false;
    const std::uint64_t fields = context.n_fields;
    const ImageMode mode = context.options.image_mode;
    const bool identity = mode == ImageMode::PerField || (mode == ImageMode::ThreeChannels && fields == 3) ||
                          (mode == ImageMode::OneChannel && fields == 1);
    const auto& d = context.output->dims;
    return identity && d[2] == fields && d[3] == first.pixels_y && d[4] == first.pixels_x;
}

void copyFrameToOutput(const NdArray& frame, OutputArray& output, std::uint64_t camera, std::uint64_t frame_index,
                       double background) noexcept {
    // A frame that is not 3-D, or a camera or frame index outside the array, is ignored.
    if (frame.ndim != 3 || camera >= output.dims[0] || frame_index >= output.dims[1]) return;
    const NdArray block = output.block(camera, frame_index);
    if (block.len == 0) return;  // an array without pixels: nothing to address
    // Only the overlap of channels, rows and columns is copied; a frame of zero length copies no
    // rows.
    const std::uint64_t channels = std::min(frame.shape[0], block.shape[0]);
    const std::uint64_t rows = frame.len == 0 ? 0 : std::min(frame.shape[1], block.shape[1]);
    const std::uint64_t cols = std::min(frame.shape[2], block.shape[2]);
    for (std::uint64_t c = 0; c < channels; ++c) {
        // Fills strides[0] elements from the channel's first pixel with the background first, so
        // cells outside the frame's overlap keep it.
        std::fill_n(&block.at(c, 0, 0), block.strides[0], background);
        for (std::uint64_t r = 0; r < rows; ++r) std::copy_n(&frame.at(c, r, 0), cols, &block.at(c, r, 0));
    }
}

// Unweighted mean over the meshes of their element types' node counts; no meshes gives 0.
double meanNodesPerElement(std::span<const MeshView> meshes) noexcept {
    if (meshes.empty()) return 0.0;
    double sum = 0;
    for (const MeshView& m : meshes) sum += nodesPerElement(m.element_type);
    return sum / static_cast<double>(meshes.size());
}

Error renderGroupLoop(const RenderGroup& group, RunContext& run) noexcept {
    const RenderOptions& o = run.options;
    // The memory of every view (the jobs' arenas, the raster workers'
    // scratch, the shared sub-pixel buffers) comes from the group's block
    // cache: the views of a run allocate alike, so later views reuse the
    // pages the first one mapped instead of faulting fresh ones.
    BlockCache view_memory(*run.allocator);
    SharedArena arena(*run.allocator);

    // The largest width and height size the pipeline's slots so any camera's view fits.
    std::uint64_t max_x = 0, max_y = 0;
    for (const CameraRunRecord& c : run.camera_records) {
        max_x = std::max<std::uint64_t>(max_x, c.pixels_x);
        max_y = std::max<std::uint64_t>(max_y, c.pixels_y);
    }

    const std::uint64_t n_cameras = run.cameraCount();
    // In AllViews, run.frame is the frame count and items run from 0 to cameras * frames.
    // Otherwise only one frame's cameras are drawn, offset by cameras * frame. Example: 4 cameras,
    // frame 2 gives limit 4 and items 8 to 11.
    const bool all_views = o.render_mode == RenderMode::AllViews;
    const std::uint64_t limit = all_views ? saturatingMul(n_cameras, run.frame) : n_cameras;
    const std::uint64_t first_item = all_views ? 0 : saturatingMul(n_cameras, run.frame);

    // The group saves at most every view of the run.
    SavePipeline pipeline;
    MAVOK_TRY(pipeline.init(*run.allocator, o, max_x, max_y, run.n_fields, limit,
                            o.save_strategy == SaveStrategy::Files && o.async_save));

    // Full statistics write the view's record from one worker, whatever the
    // validation mode let through.
    const std::uint16_t raster_workers =
        o.report_mode == ReportMode::Full
            ? 1
            : std::min(std::max<std::uint16_t>(group.workers, 1), std::max<std::uint16_t>(o.raster_workers_per_job, 1));
    const GroupEnv env{&group, &run, pipeline.enabled() ? &pipeline : nullptr, raster_workers, &view_memory};

    Error error = Error::None;
    // fetch_add gives each group a disjoint range. The loop ends when a claimed start reaches
    // limit or this group hits an error.
    for (std::uint64_t start = run.next_item.fetch_add(run.batch_size); start < limit && error == Error::None;
         start = run.next_item.fetch_add(run.batch_size)) {
        // Compared as limit - start so start + batch_size cannot overflow. Example: limit 10,
        // batch 4, start 8 gives end 10.
        const std::uint64_t end = limit - start < run.batch_size ? limit : start + run.batch_size;
        auto* items = allocArray<std::uint64_t>(arena, end - start);
        if (items == nullptr) {
            error = Error::OutOfMemory;
            break;
        }
        for (std::uint64_t k = start; k < end; ++k) items[k - start] = first_item + k;
        {
            JobBatch batch;
            error = batch.build(arena, view_memory, run, {items, end - start});
            if (error == Error::None) error = scheduleGeometryJobs(group.pool, group.workers, batch.jobs());
            if (error == Error::None) error = rasterAndSaveBatch(env, batch.jobs());
        }
        arena.reset();
    }
    // The saver is joined before its error is read, so a failure on the
    // group's last frames is returned too.
    const Error saver = pipeline.join();
    arena.release();
    return error != Error::None ? error : saver;
}

}  // namespace mavok
