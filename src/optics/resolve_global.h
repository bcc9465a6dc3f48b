// Resolve of the global sub-pixel buffer: every frame pixel of a row range is
// the mean of its s x s sub-pixels, after the camera's point-spread function
// when it has one.
#pragma once

#include <cstdint>
#include <memory_resource>

#include "core/error.h"
#include "core/nd_array.h"
#include "optics/camera_run_record.h"
#include "optics/row_split.h"
#include "optics/subpx_buffer.h"

namespace mavok {

struct ResolveResult {
    std::uint64_t workers;  // parties used
    Error error;
};

// Writes frame rows [row_begin, row_end) (frame: [channel][row][column]) from
// the buffer, reading every sample outside the buffer as the background, so
// the result never depends on the halo being wide enough. Box and 2-D kernel
// modes run one pass over the frame rows; the separable mode a horizontal
// pass over all buffer rows into a temporary from `alloc` and a vertical pass
// over the frame rows. Each pass runs on min(workers, rows) parties through
// `split`. Only the frame's first channels, rows and columns that exist are
// written.
// Errors: Overflow or OutOfMemory for the temporaries (before any pass), the
// splitter's error (the frame may then be partly written).
ResolveResult resolveGlobalSubpxBuffer(std::pmr::memory_resource& alloc, const RowSplitter& split,
                                       const SubpxBuffer& buffer, const CameraRunRecord& rec, double background,
                                       const NdArray& frame, std::uint64_t row_begin, std::uint64_t row_end,
                                       std::uint16_t workers) noexcept;

}  // namespace mavok
