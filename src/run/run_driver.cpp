#include "run/run_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "geometry/shader_records.h"
#include "optics/camera_run_record.h"
#include "exec/clock.h"
#include "exec/parallel_for.h"
#include "run/geometry_jobs.h"
#include "run/raster_dispatch.h"
#include "run/records.h"
#include "run/render_group.h"
#include "run/run_summary.h"
#include "exec/thread.h"
#include "exec/worker_pool.h"

namespace mavok {
namespace {

// The shared lens sample grids of one run: at most kLensGridCameraBudget
// bytes for one camera (a 2448 x 2048 view at sub-sampling 2 takes about
// 330 MB) and kLensGridRunBudget for all of them; cameras past either build
// their grids tile by tile as the items need them. A run none of whose
// meshes reads sample grids (Tri3Opt only) keeps no grid: its cameras run
// the centre check alone.
constexpr std::uint64_t kLensGridCameraBudget = std::uint64_t{512} << 20;
constexpr std::uint64_t kLensGridRunBudget = std::uint64_t{1} << 30;

// Camera run records for the run, freed in camera order.
class CameraRecords {
public:
    ~CameraRecords() {
        for (std::size_t i = 0; i < built_; ++i) freeCameraRunRecord(records_[i]);
        freeArray(generalAllocator(), records_, count_);
    }

    // The records, their centre checks and (with `grids`) lens grids built
    // on `pool`.
    Error build(std::span<const Camera> cameras, WorkerPoolRef pool, bool grids) noexcept {
        count_ = cameras.size();
        records_ = allocArray<CameraRunRecord>(generalAllocator(), count_);
        if (records_ == nullptr && count_ != 0) return Error::OutOfMemory;
        const RowSplitter split = poolRowSplitter(pool.pool);
        std::uint64_t left = grids ? kLensGridRunBudget : 0;
        for (; built_ < count_; ++built_) {
            CameraRunRecord& rec = records_[built_];
            MAVOK_TRY(buildCameraRunRecord(cameras[built_], rec, split, pool.workers,
                                           std::min(left, kLensGridCameraBudget), activeRasterDrivers().lens));
            left -= rec.lens_grid.bytes();
        }
        return Error::None;
    }

    std::span<const CameraRunRecord> all() const noexcept { return {records_, count_}; }

private:
    CameraRunRecord* records_ = nullptr;
    std::size_t count_ = 0;
    std::size_t built_ = 0;
};

}  // namespace

Error copyRunMesh(std::pmr::memory_resource& arena, const MeshView& in, MeshView& out) noexcept {
    out = in;
    if (in.coords.len != 0) {
        double* coords = allocArray<double>(arena, in.coords.len);
        if (coords == nullptr) return Error::OutOfMemory;
        for (std::uint64_t i = 0; i < in.coords.shape[0]; ++i)
            for (std::uint64_t c = 0; c < 3; ++c) coords[i * 3 + c] = in.coords.at(i, c);
        const std::uint64_t shape[2] = {in.coords.shape[0], 3};
        out.coords = NdArrayT<const double>{};
        ndSetShape(shape, out.coords.ndim, out.coords.shape, out.coords.strides, out.coords.len);
        out.coords.data = coords;
    }
    const bool per_element_uvs =
        isTextureShader(in.shader_type) || (isFuncShader(in.shader_type) && in.has_uvs);
    if (per_element_uvs) {
        const std::uint64_t e_count = in.connectivity.ndim == 2 ? in.connectivity.shape[0] : 0;
        const std::uint64_t n = in.connectivity.ndim == 2 ? in.connectivity.shape[1] : 0;
        const std::uint64_t shape[3] = {e_count, 2, n};
        NdArray uv;
        MAVOK_TRY(ndArrayAlloc(arena, shape, uv));
        const std::uint64_t uv_rows = in.uvs.ndim == 2 ? in.uvs.shape[0] : 0;
        for (std::uint64_t e = 0; e < e_count; ++e) {
            for (std::uint64_t k = 0; k < n; ++k) {
                const std::uint64_t node = in.connectivity.at(e, k);
                const bool inside = node < uv_rows;
                uv.at(e, 0, k) = inside ? in.uvs.at(node, 0) : 0.0;
                uv.at(e, 1, k) = inside ? in.uvs.at(node, 1) : 0.0;
            }
        }
        out.uvs = NdArrayT<const double>{uv.data, uv.len, uv.ndim, uv.shape, uv.strides};
    }
    if (isFuncShader(in.shader_type)) out.func_params = resolveFuncShaderParams(in.func_params, in.func_builtin);
    return Error::None;
}

namespace {

// The render groups of the call: one per pool, each with the plan's workers.
class Groups {
public:
    ~Groups() { freeArray(generalAllocator(), groups_, count_); }

    Error make(const RenderGroupPlan& plan, std::span<WorkerPool> pools) noexcept {
        count_ = pools.size();
        groups_ = allocArray<RenderGroup>(generalAllocator(), count_);
        if (groups_ == nullptr) return count_ == 0 ? Error::NoRenderGroups : Error::OutOfMemory;
        for (std::size_t i = 0; i < count_; ++i)
            groups_[i] = RenderGroup{&pools[i], std::max<std::uint16_t>(plan.workers, 1)};
        return Error::None;
    }

    std::span<const RenderGroup> all() const noexcept { return {groups_, count_}; }

private:
    RenderGroup* groups_ = nullptr;
    std::size_t count_ = 0;
};

// A render group's thread: runs the group's loop and offers its error.
struct GroupThreadStart {
    RenderGroup group;
    RunContext* context;
};

void renderGroupThreadMain(void* arg) noexcept {
    const GroupThreadStart& start = *static_cast<const GroupThreadStart*>(arg);
    start.context->first_error->record(renderGroupLoop(start.group, *start.context));
}

// Runs every group on the context until the views are used up; group 0 on
// the calling thread. Returns the first error any group offered.
Error runGroups(std::span<const RenderGroup> groups, RunContext& context) noexcept {
    const std::size_t others = groups.size() - 1;
    std::unique_ptr<Thread[]> threads(others != 0 ? new (std::nothrow) Thread[others] : nullptr);
    std::unique_ptr<GroupThreadStart[]> starts(others != 0 ? new (std::nothrow) GroupThreadStart[others] : nullptr);
    if (others != 0 && (threads == nullptr || starts == nullptr)) return Error::OutOfMemory;
    bool all_started = true;
    for (std::size_t i = 0; i < others && all_started; ++i) {
        starts[i] = {groups[i + 1], &context};
        if (threads[i].start(&renderGroupThreadMain, &starts[i]) != Error::None) {
            context.first_error->record(Error::Unexpected);
            all_started = false;
        }
    }
    // The groups already started use up the views on their own.
    if (all_started) context.first_error->record(renderGroupLoop(groups[0], context));
    for (std::size_t i = 0; i < others; ++i) threads[i].join();
    return context.first_error->error();
}

}  // namespace

Error openOutputDir(std::string_view path, OutputDir& out) noexcept {
    out = OutputDir{};
    std::string p;
    try {
        p.assign(path);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // Every component, in order; an existing one is accepted here and a
    // file in the way shows up as the next component's or the open's error.
    for (std::size_t i = 1; i <= p.size(); ++i) {
        if (i != p.size() && p[i] != '/') continue;
        if (p[i - 1] == '/') continue;
        const std::string prefix = p.substr(0, i);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return errorFromErrno(errno);
    }
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errorFromErrno(errno);
    out.fd = fd;
    out.present = true;
    return Error::None;
}

void closeOutputDir(OutputDir& dir) noexcept {
    if (dir.present && dir.fd >= 0) ::close(dir.fd);
    dir = OutputDir{};
}

FieldBoundsRecord runFieldBounds(const MeshView& mesh) noexcept {
    if (mesh.shader_type != ShaderType::NodalField || !mesh.scale_over) return FieldBoundsRecord{0, 0, 0};
    return nodalFieldBounds(mesh, 0, ~std::uint64_t{0});
}

Error runRender(const RenderCall& call) noexcept {
    OutputDir dir;
    if (call.output_dir) MAVOK_TRY(openOutputDir(*call.output_dir, dir));
    struct DirCloser {
        OutputDir& dir;
        ~DirCloser() { closeOutputDir(dir); }
    } closer{dir};

    // The pools' threads come up now, one starting the next, while the
    // cameras and meshes are set up, rather than in the first view's loops.
    for (WorkerPool& pool : call.pools) pool.startThreads();

    Arena run_arena(generalAllocator());
    CameraRecords cameras;
    const WorkerPoolRef setup_pool{call.pools.empty() ? nullptr : &call.pools[0],
                                   call.pools.empty() ? 1 : std::max<std::uint64_t>(call.groups.workers, 1)};
    const bool grids_read = std::any_of(call.meshes.begin(), call.meshes.end(),
                                        [](const MeshView& m) { return readsSampleGrid(m.element_type); });
    MAVOK_TRY(cameras.build(call.cameras, setup_pool, grids_read));

    const std::size_t n_meshes = call.meshes.size();
    auto* meshes = allocArray<MeshView>(run_arena, n_meshes);
    auto* bounds = allocArray<FieldBoundsRecord>(run_arena, n_meshes);
    if (n_meshes != 0 && (meshes == nullptr || bounds == nullptr)) return Error::OutOfMemory;
    std::uint64_t total_elements = 0;
    for (std::size_t i = 0; i < n_meshes; ++i) {
        new (&meshes[i]) MeshView{};
        MAVOK_TRY(copyRunMesh(run_arena, call.meshes[i], meshes[i]));
        bounds[i] = runFieldBounds(meshes[i]);
        total_elements += meshes[i].element_count;
    }

    Groups groups;
    MAVOK_TRY(groups.make(call.groups, call.pools));

    const std::int64_t t_setup = monotonicNanos();
    const std::int64_t t_dispatch = monotonicNanos();

    RunContext context;
    context.allocator = &generalAllocator();
    context.camera_records = cameras.all();
    context.options = call.options;
    context.output_dir = dir;
    context.output_dir_path = call.output_dir.value_or(std::string_view{});
    context.meshes = {meshes, n_meshes};
    context.scale_bounds = {bounds, n_meshes};
    context.output = call.output;
    context.total_elements = total_elements;
    context.batch_size = std::max<std::uint16_t>(call.options.frame_batch_size, 1);
    context.n_fields = call.n_fields;

    Error error = Error::None;
    if (call.options.render_mode == RenderMode::AllViews) {
        FirstErrorSlot slot;
        context.frame = call.n_frames;
        context.first_error = &slot;
        error = runGroups(groups.all(), context);
    } else {
        // Frame by frame: the groups share one frame's views and no group
        // starts the next frame before all have finished this one.
        for (std::uint64_t frame = 0; frame < call.n_frames && error == Error::None; ++frame) {
            FirstErrorSlot slot;
            context.frame = frame;
            context.next_item.store(0);
            context.first_error = &slot;
            error = runGroups(groups.all(), context);
        }
    }
    const std::int64_t t_end = monotonicNanos();

    // The summary follows every render with a report mode, a failed one too;
    // the render's error comes before the summary's.
    if (call.options.report_mode != ReportMode::None) {
        RunSummaryInputs in;
        in.buffer_mode = static_cast<std::uint8_t>(call.options.buffer_mode);
        in.global_tile_subpx = call.options.globalSubpxTileSize();
        in.stripe_height_subpx = call.options.globalSubpxStripeSize();
        const auto records = cameras.all();
        in.first_sub_sample = records.empty() ? 0 : records[0].sub_sample;
        for (const CameraRunRecord& c : records) in.pixels_per_frame += std::uint64_t{c.pixels_x} * c.pixels_y;
        in.n_cameras = records.size();
        in.n_frames = call.n_frames;
        in.setup_ns = static_cast<double>(t_setup - call.start_stamp_ns);
        in.dispatch_ns = static_cast<double>(t_end - t_dispatch);
        in.total_ns = static_cast<double>(t_end - call.start_stamp_ns);
        const Error printed = printRunSummary(in);
        MAVOK_TRY(error);
        return printed;
    }
    return error;
}

}  // namespace mavok
