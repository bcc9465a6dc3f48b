// Geometry scheduling: how a render group prepares the geometry of a batch
// of views on its workers, and what the preparation of one view does around
// the per-mesh calls (start time, statistics record, tile size, per-view
// arrays, field bounds, gathering, counts, timings, tiling).
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>

#include "core/error.h"
#include "core/types.h"
#include "run/records.h"

namespace mavok {

// Whether the batch is prepared one view at a time (with several workers) or
// several views in flight: mode 1 one at a time, 0 in flight, 2 one at a time
// from 100000 elements in the run on.
bool geometryOneViewAtATime(GeometrySchedulingMode mode, std::uint64_t total_elements) noexcept;

// Worker counts of a set of views prepared together: every view gets one,
// then the spare group workers are dealt out one at a time in passes over
// the views, never above per_view, until none is left or a pass gives none.
void dealGeometryWorkers(std::span<std::uint16_t> counts, std::uint64_t group_workers,
                         std::uint64_t per_view) noexcept;

// The raster tile size of a view: the global tile side over the sub-sampling
// in the global modes, else the override or the automatic tile_local size.
// Never more than the longer image side (at least 1): one such tile with its
// halo already covers the haloed image, so a larger one would only grow the
// scratch. Tiling changes no image.
std::uint16_t viewTileSize(const RenderOptions& options, const CameraRunRecord& camera,
                           std::uint16_t halo_px) noexcept;

// Field bounds of a nodal-field mesh by its scale strategy: 0 gives (0, 1),
// 1 and 3 the smallest and largest value of frames [frame_begin, frame_end)
// (NaN values skipped), 2 the given bounds; range = max - min when min < max,
// else 1. Marked valid.
FieldBoundsRecord nodalFieldBounds(const MeshView& mesh, std::uint64_t frame_begin, std::uint64_t frame_end) noexcept;

// The view's field bounds of a nodal-field mesh (invalid for other shaders):
// the run-wide bounds with scale-over, else by the scale strategy over the
// values of the view's frame (NaN values skipped).
FieldBoundsRecord viewFieldBounds(const MeshView& mesh, const FieldBoundsRecord& run_bounds,
                                  std::uint64_t frame) noexcept;

// Prepares one view: start time, tile size, statistics record, per-mesh
// geometry, counts, timings and the view's work plan.
Error prepareViewGeometry(WorkerPool* pool, RasterJob& job, std::uint16_t workers) noexcept;

// Prepares every view of a batch and returns the first error.
Error scheduleGeometryJobs(WorkerPool* pool, std::uint16_t group_workers, std::span<RasterJob> jobs) noexcept;

}  // namespace mavok
