// The records that carry a render call from the run driver down to every
// view: the render group, the run context all groups share, and the raster
// job that holds one view (one frame seen by one camera) from the moment its
// batch is taken until the view has been saved and reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/allocator.h"
#include "core/types.h"
#include "geometry/geometry_types.h"
#include "optics/camera_run_record.h"
#include "output/frame_output.h"
#include "exec/parallel_for.h"
#include "run/tiling.h"
#include "run/view_report_setup.h"

namespace mavok {

struct SaveSlot;

// One render group: its pool and its worker count, the thread that runs the
// group included.
struct RenderGroup {
    WorkerPool* pool = nullptr;
    std::uint16_t workers = 1;
};

// Shared by all render groups of a run. Only next_item and first_error are
// written while group threads run; everything else is set before they start.
struct RunContext {
    std::pmr::memory_resource* allocator = nullptr;  // the general allocator; groups put their arenas on it
    std::span<const CameraRunRecord> camera_records;  // index = camera
    RenderOptions options{};
    OutputDir output_dir{};
    std::string_view output_dir_path;
    std::uint64_t frame = 0;  // render mode 1: the frame count; mode 0: the frame being rendered
    std::span<const MeshView> meshes;                  // the run's own copies
    std::span<const FieldBoundsRecord> scale_bounds;   // one per mesh
    OutputArray* output = nullptr;                     // the caller's array, or none
    std::uint64_t total_elements = 0;
    std::uint64_t batch_size = 1;
    std::atomic<std::uint64_t> next_item{0};
    FirstErrorSlot* first_error = nullptr;  // the groups' first error
    std::uint8_t n_fields = 0;

    std::uint64_t cameraCount() const noexcept { return camera_records.size(); }
};

// A view item is frame * cameras + camera.
struct ViewIndex {
    std::uint64_t camera = 0;
    std::uint64_t frame = 0;
};
constexpr ViewIndex viewOfItem(std::uint64_t item, std::uint64_t n_cameras) noexcept {
    return {item % n_cameras, item / n_cameras};
}

// One view, from its batch to its save. The job's arena holds every per-view
// array; it is released after the view was saved and reported or moved into
// a save slot. The report record owns the view's diagnostic maps.
struct RasterJob {
    std::int64_t view_start_ns = 0;  // set once, when geometry preparation begins
    bool view_start_set = false;
    const RunContext* run = nullptr;
    const CameraRunRecord* camera_record = nullptr;
    std::uint64_t camera = 0;
    std::uint64_t frame = 0;
    SaveSlot* save_slot = nullptr;  // the slot the view is rastered into (save pipeline only)
    bool direct_output = false;     // rastered straight into the caller's array
    Arena arena{generalAllocator()};

    // Per mesh of the run, from geometry preparation.
    std::span<MeshGeometryResult> mesh_results;
    std::span<PreparedMesh> prepared_meshes;
    std::span<std::span<const ElementBox>> visible_boxes;
    std::span<ElementHullArray> hulls;
    WorkPlan work_plan{};
    std::uint64_t node_count = 0;
    std::uint64_t elem_total = 0;
    std::uint64_t elem_visible = 0;

    NdArray frame_buffer{};  // (fields, rows, columns)
    ViewReportRecord report{};
    ViewTimings timings{};
    std::uint16_t tile_size = 1;
    std::uint16_t halo_px = 0;  // the view's halo: the override when set, else the camera's
};

// Gives back the job's diagnostic maps and everything its arena holds.
void releaseRasterJob(RasterJob& job) noexcept;

}  // namespace mavok
