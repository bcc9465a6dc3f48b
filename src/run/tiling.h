// Tiling and binning: how a view is cut into work items (a rectangle of
// pixels and the element boxes that reach into it).
//
// Two ways of building items:
// - tile_local: every tile carries the halo on all four sides; items overlap
//   and each is drawn and resolved on its own;
// - global (global_subpx_full / global_subpx_stripe): tiles carry the halo
//   only on sides at the border of the image or stripe, so the outer regions
//   of all items cover the haloed band exactly once and the drivers can write
//   straight into one shared sub-pixel buffer.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>

#include "core/error.h"
#include "core/work_plan.h"
#include "geometry/cull.h"
#include "exec/parallel_for.h"

namespace mavok {

// Gives a plan's arrays back to the allocator they came from.
void freeWorkPlan(std::pmr::memory_resource& allocator, WorkPlan& plan) noexcept;

// Automatic tile size of tile_local views: start from the smaller image side
// (at most tile_max) and halve, not below tile_min, while a haloed tile is 74
// sub-pixels or more on a side (5448 or more samples per plane).
std::uint16_t autoTileSizeTileLocal(std::uint16_t width, std::uint16_t height, std::uint32_t sub_sample,
                                    std::uint16_t halo, std::uint16_t tile_min, std::uint16_t tile_max) noexcept;

// Tile size of the global buffer modes: the tile side in sub-pixels divided
// by the sub-sampling (0 when the side is smaller than it).
std::uint16_t globalTileSize(std::uint16_t side_subpx, std::uint32_t sub_sample) noexcept;

// Number of tiles along one side: ceil(extent / tile); tile must not be 0.
constexpr std::uint32_t tileCount(std::uint32_t extent, std::uint32_t tile) noexcept {
    return extent / tile + (extent % tile != 0 ? 1 : 0);
}

// Bins the kept boxes of a view into tile_local work items: tiles of side
// tile over the image, each with the halo on all four sides. Items come in
// row-major tile order; an item's overlaps come mesh by mesh and, within a
// mesh, in kept order, whatever the number of workers (the order decides
// which of two equally deep samples is drawn, so it must not depend on
// timing). The count and fill passes run over parts of the boxes in
// parallel. The plan's arrays come from allocator.
// Errors: DivisionByZero (tile size 0), OutOfMemory, and a failed wait.
Error binTileLocal(WorkerPoolRef pool, std::pmr::memory_resource& allocator, std::uint16_t tile,
                   std::uint16_t width, std::uint16_t height, std::uint16_t halo,
                   std::span<const std::span<const ElementBox>> boxes, WorkPlan& out) noexcept;

// Builds the global plan of the pixel rows [row_begin, row_end) of a view:
// tiles in row-major order, each item's overlaps in mesh order and, within a
// mesh, in kept order. The arrays come from allocator and belong to the
// caller. An empty row range or image gives an empty plan.
// Errors: DivisionByZero (tile size 0), OutOfMemory.
Error planGlobalSubpxTiles(std::pmr::memory_resource& allocator, std::uint16_t tile, std::uint32_t sub_sample,
                           std::uint16_t width, std::uint16_t row_begin, std::uint16_t row_end, std::uint16_t halo,
                           std::span<const std::span<const ElementBox>> boxes, WorkPlan& out) noexcept;

// The stripes of global_subpx_stripe: sub-pixel rows [0, height_subpx) cut
// from the top into stripes of stripe_subpx rows, the last one shorter.
struct Stripe {
    std::uint64_t y0_subpx = 0, y1_subpx = 0;
};
constexpr std::uint64_t stripeCount(std::uint64_t height_subpx, std::uint64_t stripe_subpx) noexcept {
    return stripe_subpx == 0 ? 0 : height_subpx / stripe_subpx + (height_subpx % stripe_subpx != 0 ? 1 : 0);
}
constexpr Stripe stripeAt(std::uint64_t k, std::uint64_t height_subpx, std::uint64_t stripe_subpx) noexcept {
    const std::uint64_t y0 = k * stripe_subpx;
    const std::uint64_t y1 = height_subpx - y0 < stripe_subpx ? height_subpx : y0 + stripe_subpx;
    return {y0, y1};
}

}  // namespace mavok
