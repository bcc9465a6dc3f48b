// Render group loops: a group takes views in batches from the run's shared
// counter, prepares the geometry of the whole batch, then rasters the views
// one by one and saves, reports and copies each; or, with the save pipeline,
// hands the rastered frame to its saver thread.
#pragma once

#include <cstdint>
#include <span>

#include "core/error.h"
#include "core/nd_array.h"
#include "core/types.h"
#include "run/records.h"

namespace mavok {

class SavePipeline;

// The group's loop for the run's render mode: mode 1 (all views) takes items
// over every frame and camera, mode 0 (per frame) over the cameras of the
// context's frame. Returns the loop's first error, else the saver's.
Error renderGroupLoop(const RenderGroup& group, RunContext& context) noexcept;

// Whether views are rastered straight into the caller's array: an array is
// given, every camera has camera 0's size, the array's frame blocks have the
// frame's shape, and the image mode leaves the frame as it is.
bool directOutputApplies(const RunContext& context) noexcept;

// Writes a converted frame into the caller's [camera][frame] block: every
// channel is set to the background, then the frame's rows are copied into
// its top-left corner. Channels, rows and columns beyond the block are cut.
void copyFrameToOutput(const NdArray& frame, OutputArray& output, std::uint64_t camera, std::uint64_t frame_index,
                       double background) noexcept;

// The mean node count per element over the meshes (0 without meshes).
double meanNodesPerElement(std::span<const MeshView> meshes) noexcept;

}  // namespace mavok
