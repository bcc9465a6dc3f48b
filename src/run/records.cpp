#include "run/records.h"

#include <type_traits>

namespace mavok {

// The per-view arrays live in the job's arena and are dropped with it
// without running destructors.
static_assert(std::is_trivially_destructible_v<MeshGeometryResult>);
static_assert(std::is_trivially_destructible_v<PreparedMesh>);
static_assert(std::is_trivially_destructible_v<ElementHullArray>);

void releaseRasterJob(RasterJob& job) noexcept {
    releaseDiagMaps(job.report);
    job.mesh_results = {};
    job.prepared_meshes = {};
    job.visible_boxes = {};
    job.hulls = {};
    job.work_plan = WorkPlan{};
    job.frame_buffer = NdArray{};
    job.arena.release();
}

}  // namespace mavok
