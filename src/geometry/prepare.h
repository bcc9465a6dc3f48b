// Geometry preparation of one mesh for one view (one frame seen by one
// camera): displacement, camera stage, culling into a kept list, the kept
// elements' node rows, outlines, shader record and normals.
#pragma once

#include <cstdint>
#include <memory_resource>

#include "core/error.h"
#include "core/types.h"
#include "geometry/geometry_types.h"
#include "geometry/parallel.h"
#include "geometry/screen.h"
#include "geometry/transform.h"
#include "optics/camera_run_record.h"

namespace mavok {

// What preparation reads of a camera: the projection of the camera stage
// and the screen of culling and outlines (its halo is set per view).
struct GeometryCamera {
    CameraProjection projection;
    ScreenFrame screen;
};

// The camera of a run record; the result points at the record's distortion
// block, so the record must outlive it.
GeometryCamera geometryCameraOf(const CameraRunRecord& rec) noexcept;

// The state of one mesh's preparation, handed to the normals dispatchers.
struct GeometryContext {
    std::pmr::memory_resource* allocator = nullptr;
    const GeometryCamera* camera = nullptr;
    const MeshView* mesh = nullptr;
    std::uint64_t frame = 0;
    FieldBoundsRecord bounds;
    const GeometryWorkers* workers = nullptr;
    std::uint64_t node_count = 0;
    std::uint64_t element_count = 0;
    std::uint64_t worker_slots = 0;  // the parts of the cull split, 0 without elements
    MeshGeometryArrays arrays;
    std::uint16_t halo_px = 0;
    std::uint8_t hull_mode = 0;  // low two bits
};

// Prepares one mesh. Everything is taken from `allocator` (the view's arena)
// and nothing is freed. Kept elements are in ascending element order and
// every per-element array is identical for any worker count. The four stage
// durations are added to `timings`. The error is also written into
// out.error; on an error nothing else of out is to be used.
// Errors: MissingUVsForFuncShader (function shader in the UV coordinate mode
// without UVs; raised before anything is allocated), InvalidUvDimensions (a
// per-element UV array that does not hold (elements, 2, n)),
// InvalidNodalFieldDimensions (a field without frames or with too few
// nodes), OutOfMemory, and the error of a stage's wait.
Error prepareGeometry(MeshGeometryResult& out, std::pmr::memory_resource& allocator, const GeometryWorkers& workers,
                      const GeometryCamera& camera, std::uint16_t halo_px, std::uint8_t hull_mode,
                      const MeshView& mesh, std::uint64_t frame, const FieldBoundsRecord& bounds,
                      GeometryTimingAccumulators& timings) noexcept;

// An upper bound of the bytes prepareGeometry takes from its allocator for
// `mesh` in the given hull mode (as if every element were kept, alignment
// included), so that a view's arena can take them as one block up front.
std::uint64_t geometryBytesBound(const MeshView& mesh, std::uint8_t hull_mode) noexcept;

// The same with the camera taken from its run record.
Error prepareGeometry(MeshGeometryResult& out, std::pmr::memory_resource& allocator, const GeometryWorkers& workers,
                      const CameraRunRecord& camera, std::uint16_t halo_px, std::uint8_t hull_mode,
                      const MeshView& mesh, std::uint64_t frame, const FieldBoundsRecord& bounds,
                      GeometryTimingAccumulators& timings) noexcept;

}  // namespace mavok
