// One render call as the run receives it: the converted inputs, the render
// groups and their worker pools. The render export (api/render_export.h)
// builds it; the run driver renders it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/camera.h"
#include "core/types.h"
#include "exec/worker_pool.h"

namespace mavok {

// Everything the run needs of one call; valid only while the run step runs.
struct RenderCall {
    RenderGroupPlan groups;
    std::span<WorkerPool> pools;  // one per group, each for the group's workers
    std::span<const Camera> cameras;
    std::span<const MeshView> meshes;
    RenderOptions options;                   // the run's own copy
    std::optional<std::string_view> output_dir;  // absent: no files are written
    // Null: no output array; never null when the save strategy fills one
    // (the export refuses that call before any work).
    OutputArray* output = nullptr;
    std::uint64_t n_frames = 1;
    std::uint8_t n_fields = 1;
    std::int64_t start_stamp_ns = 0;  // monotonic clock at the start of the call
};

}  // namespace mavok
