// The work items a view is cut into for the raster drivers: a rectangle of
// pixels and the element boxes that reach into it. The records only: the run
// builds them (run/tiling.h), the drivers draw them.
#pragma once

#include <cstdint>
#include <span>

namespace mavok {

// One element box clipped to one item's outer region (pixels, half-open).
// Signed: boxes reach into the halo left of and above the image.
struct TileOverlap {
    std::uint64_t mesh = 0;     // index of the mesh in the run's mesh order
    std::uint64_t element = 0;  // the box's element value (position in the kept list)
    std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

struct RasterWorkItem {
    std::uint64_t first_overlap = 0;  // the item's overlaps are contiguous
    std::uint64_t overlap_count = 0;  // at least 1
    std::int32_t outer_x0 = 0, outer_y0 = 0, outer_x1 = 0, outer_y1 = 0;  // core grown by the halo
    std::uint32_t core_x0_subpx = 0, core_y0_subpx = 0, core_x1_subpx = 0, core_y1_subpx = 0;  // global only
    std::int32_t outer_x0_subpx = 0, outer_y0_subpx = 0, outer_x1_subpx = 0, outer_y1_subpx = 0;  // global only
    std::uint16_t core_x0 = 0, core_y0 = 0, core_x1 = 0, core_y1 = 0;  // the tile without halo
};

// A view's (or a stripe's) overlaps and work items.
struct WorkPlan {
    std::span<TileOverlap> overlaps;
    std::span<RasterWorkItem> items;
    std::uint8_t present = 0;
};

}  // namespace mavok
