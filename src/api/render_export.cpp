/*
 * Carries one render call through its input steps: convert the scene into an arena, wrap the
 * optional output array, plan render groups and start their worker pools, validate as the options
 * ask, then hand a RenderCall to the run step. renderExport wraps renderCall so the thread's
 * last-error text is cleared first and set from the returned error. Objects are declared so that
 * the worker pools are destroyed first, before the data they read.
 */
#include "api/render_export.h"

#include <cstring>

#include "api/convert_scene.h"
#include "api/last_error.h"
#include "api/validate.h"
#include "core/numeric.h"
#include "exec/clock.h"

namespace mavok {
namespace {

// Step 7: the caller's output array as a five-dimensional view.
Error wrapOutput(const OutputBufferDesc& desc, OutputArray& out) noexcept {
    std::uint64_t len = 1;
    bool overflow = false;
    // The length is multiplied out even when overflow occurs; overflow only matters when no
    // dimension is zero.
    for (std::uint64_t d : desc.dims) overflow |= mulOverflows(len, d, len);
    bool empty = false;
    for (std::uint64_t d : desc.dims) empty |= d == 0;
    // For example, dims {2, 3, 1, 0, 4} give len 0. A null data pointer is then accepted, and any
    // overflow is ignored.
    if (empty) len = 0;
    // Null is checked before overflow, so a null pointer with overflowing dimensions reports
    // NullPointer.
    if (desc.data == nullptr && !empty) return Error::NullPointer;
    if (overflow && !empty) return Error::OutOfMemory;
    out.data = desc.data;
    for (std::size_t i = 0; i < 5; ++i) out.dims[i] = desc.dims[i];
    out.len = len;
    return Error::None;
}

// Step 9: one worker pool per render group, from the general allocator.
// Destroying the set shuts every pool down (its threads are joined).
class GroupPools {
public:
    GroupPools() = default;
    GroupPools(const GroupPools&) = delete;
    GroupPools& operator=(const GroupPools&) = delete;
    ~GroupPools() {
        // Only the count_ pools actually constructed are destroyed, in reverse order of
        // construction.
        for (std::size_t i = count_; i-- > 0;) pools_[i].~WorkerPool();
        freeArray(generalAllocator(), pools_, count_);
    }

    Error build(const RenderGroupPlan& plan) noexcept {
        const auto n = static_cast<std::size_t>(plan.count);
        pools_ = allocArray<WorkerPool>(generalAllocator(), n);
        if (pools_ == nullptr) return Error::OutOfMemory;
        // count_ advances per constructed pool, so the destructor never touches raw storage.
        for (; count_ < n; ++count_) ::new (&pools_[count_]) WorkerPool(plan.workers);
        return Error::None;
    }
    std::span<WorkerPool> pools() noexcept { return {pools_, count_}; }

private:
    WorkerPool* pools_ = nullptr;
    std::size_t count_ = 0;
};

// Step 12: validation as deep as the mode asks. Checks that guard memory run
// in every mode; connectivity indices are checked after the rest.
Error validateForMode(const RenderInputs& in, ValidationResult& result) noexcept {
    switch (in.options->validate_input_mode) {
        case ValidateInputMode::Off:
            MAVOK_TRY(validateRenderInputs(in, ValidationScope::Structural, result));
            return checkMeshData(in.meshes, ValidationScope::Structural);
        case ValidateInputMode::Render:
            MAVOK_TRY(validateRenderInputs(in, ValidationScope::Full, result));
            return checkMeshData(in.meshes, ValidationScope::Structural);
        case ValidateInputMode::RenderAndData:
            MAVOK_TRY(validateRenderInputs(in, ValidationScope::Full, result));
            return checkMeshData(in.meshes, ValidationScope::Full);
    }
    // Reached only for a value outside the three enumerators.
    return Error::InvalidValidateInputMode;
}

}  // namespace

// If there are fewer threads than cameras, one group per thread. Otherwise it uses the largest
// camera count down to 2 that divides the threads, else 1. For example, 8 threads and 3 cameras
// give 2 groups of 4; 7 threads and 4 cameras give 1 group of 7; 2 threads and 5 cameras give 2
// groups of 1.
RenderGroupPlan planRenderGroups(std::uint16_t total_threads, std::uint64_t n_cameras) noexcept {
    const std::uint16_t t = total_threads == 0 ? 1 : total_threads;
    std::uint64_t groups = 1;
    if (t < n_cameras) {
        groups = t;
    } else {
        for (std::uint64_t g = n_cameras; g > 1; --g)
            if (t % g == 0) {
                groups = g;
                break;
            }
    }
    return {groups, static_cast<std::uint16_t>(t / groups)};
}

Error renderCall(const MeshInput* meshes, std::uint64_t n_meshes, const CameraInput* cameras,
                 std::uint64_t n_cameras, const RenderOptionsInput* options, const char* output_dir,
                 const OutputBufferDesc* output, RunStepRef run, std::pmr::memory_resource& upstream) noexcept {
    // Everything built here is released when this scope ends, in reverse
    // order of building: the output view, cameras, meshes, then the arena.
    Arena arena(upstream);
    ConvertedScene scene;
    MAVOK_TRY(convertScene(arena, meshes, n_meshes, cameras, n_cameras, options, scene));
    const std::span<const Camera> cams = scene.cameras;
    const RenderOptions& opts = scene.options;

    OutputArray out_array;
    // A null output means no output array. Files are then the only result.
    if (output != nullptr) MAVOK_TRY(wrapOutput(*output, out_array));

    const RenderGroupPlan groups = planRenderGroups(opts.total_threads, n_cameras);
    GroupPools pools;  // declared last of the call's records: shut down first
    MAVOK_TRY(pools.build(groups));

    std::optional<std::string_view> dir;
    if (output_dir != nullptr) dir = std::string_view(output_dir, std::strlen(output_dir));

    // Taken before validation, so the start time handed to the run step includes validation.
    const std::int64_t start = monotonicNanos();

    const RenderInputs inputs{groups, cams, scene.meshes.views(), &opts, output != nullptr ? &out_array : nullptr};
    ValidationResult vr;
    // Validation supplies the frame and field counts the run step uses.
    MAVOK_TRY(validateForMode(inputs, vr));

    RenderCall call{groups, pools.pools(), cams, scene.meshes.views(), opts, dir, inputs.output ? &out_array : nullptr,
                    vr.n_frames, vr.n_fields, start};
    return run(call);
}

int renderExport(const MeshInput* meshes, std::uint64_t n_meshes, const CameraInput* cameras,
                 std::uint64_t n_cameras, const RenderOptionsInput* options, const char* output_dir,
                 const OutputBufferDesc* output, RunStepRef run, std::pmr::memory_resource& upstream) noexcept {
    // Cleared first so that a successful call leaves the text empty.
    clearLastError();
    return finishExport(renderCall(meshes, n_meshes, cameras, n_cameras, options, output_dir, output, run, upstream));
}

}  // namespace mavok
