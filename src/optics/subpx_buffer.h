// The shared, halo-padded sub-pixel colour buffer of the global buffer modes:
// one per view, covering the whole image or the tallest stripe.
#pragma once

#include <cstdint>
#include <memory_resource>

#include "core/error.h"

namespace mavok {

// Sample (channel c, image sub-pixel row y, column x) lies at
// data[c * plane_stride + (y - origin_y) * padded_width + (x - origin_x)].
struct SubpxBuffer {
    std::uint64_t width_subpx = 0;   // W * s
    std::uint64_t rows_subpx = 0;    // sub-pixel rows without halo
    std::uint64_t padded_width = 0;  // width_subpx + 2 * halo_x; the row stride
    std::uint64_t padded_rows = 0;   // rows_subpx + 2 * halo_y
    std::uint8_t channels = 0;
    double* data = nullptr;  // channels * plane_stride samples, planar
    std::uint64_t len = 0;
    std::uint64_t planes = 0;        // channels again
    std::uint64_t plane_stride = 0;  // padded_width * padded_rows
    std::int32_t origin_x = 0;       // sub-pixel x of column 0: -halo_x
    std::int32_t origin_y = 0;       // sub-pixel y of row 0: stripe start - halo_y
};

// Allocates the buffer padded by halo_x left and right and halo_y above and
// below, every sample set to the background. Errors: Overflow (a padded size,
// the plane size or the sample count does not fit 64 bits, or a halo does not
// fit the 32-bit origin), OutOfMemory.
Error allocSubpxBuffer(std::pmr::memory_resource& r, std::uint8_t channels, std::uint64_t width_subpx,
                       std::uint32_t rows_subpx, std::uint64_t halo_x_subpx, std::uint64_t halo_y_subpx,
                       double background, SubpxBuffer& out) noexcept;

void freeSubpxBuffer(std::pmr::memory_resource& r, SubpxBuffer& b) noexcept;

}  // namespace mavok
