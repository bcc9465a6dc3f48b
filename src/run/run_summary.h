// The run summary: one block on standard output after every render group
// has finished, in report modes 1 and 2.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"

namespace mavok {

struct RunSummaryInputs {
    std::uint8_t buffer_mode = 0;          // 0 tile_local, 1 global_subpx_full, 2 global_subpx_stripe
    std::uint16_t global_tile_subpx = 0;   // global tile side in use (override or minimum)
    std::uint16_t stripe_height_subpx = 0; // stripe height in use (override or minimum)
    std::uint32_t first_sub_sample = 0;    // camera 0's sub-sampling; 0 when the run has no camera
    std::uint64_t pixels_per_frame = 0;    // sum over cameras of pixels_x * pixels_y
    std::uint64_t n_cameras = 0;
    std::uint64_t n_frames = 0;
    double setup_ns = 0;     // start of the call to the end of the run's set-up
    double dispatch_ns = 0;  // start of the dispatch to the end of the last group
    double total_ns = 0;     // start of the call to the end of the last group
};

// The summary block, every line ended by a newline. With no camera the
// global tile is printed as set and the frame average is 0.
std::string formatRunSummary(const RunSummaryInputs& in);

// Writes the block to standard output and flushes it.
// Errors: those of writing to standard output.
Error printRunSummary(const RunSummaryInputs& in) noexcept;

}  // namespace mavok
