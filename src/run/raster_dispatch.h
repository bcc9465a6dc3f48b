// Raster dispatch: draws one prepared view into its frame buffer with the
// driver of its report mode and buffer class (raster/driver.h), one work item
// at a time on the group's workers.
//
// Two ways of running a pass:
// - tile_local: every item is an independent haloed tile; the driver
//   resolves its core into the frame itself;
// - global modes: all items of a pass draw into one shared sub-pixel buffer,
//   each into its own outer region, and the buffer is resolved into the
//   frame after the pass, for the whole image or stripe by stripe.
#pragma once

#include <cstdint>
#include <memory_resource>

#include "core/error.h"
#include "optics/row_split.h"
#include "raster/driver.h"
#include "run/records.h"

namespace mavok {

// A worker's scratch for C channels and padded tile extent P, from an arena
// (nothing is given back on failure; the arena's release frees it all).
// Errors: OutOfMemory (also when P * P + 7 exceeds 2^61 - 9 or a plane size
// overflows).
Error allocRasterScratch(std::pmr::memory_resource& allocator, std::uint8_t channels, std::uint64_t padded_extent,
                         RasterScratch& out) noexcept;

// Sets up the view's frame buffer (the save slot's frame, the caller's array
// block with direct output, else a new array in the job's arena), fills it
// with the background and rasters the view with `workers` raster workers
// (one in report mode full, whose drivers write the view's record).
// allocator serves the sub-pixel buffer, stripe plans and pass records.
// Errors: Unexpected (no driver for the view's kind: the library registers
// all six, so only a test's table lacks one), OutOfMemory, Overflow,
// DivisionByZero, and the drivers' and resolves' errors.
Error rasterView(std::pmr::memory_resource& allocator, WorkerPool* pool, RasterJob& job,
                 std::uint16_t workers) noexcept;

// The optics routines' row splits on a worker pool: the static split of
// parallelForGroup and the chunks of parallelForChunks.
RowSplitter poolRowSplitter(WorkerPool* pool) noexcept;

}  // namespace mavok
