/*
 * Allocates and frees the halo-padded sub-pixel buffer. Every derived size is checked for overflow
 * before anything is allocated, and each sample starts at the background. The result is built in a
 * local and copied into out only after every step succeeds, so a failing call leaves out empty.
 */
#include "optics/subpx_buffer.h"

#include <algorithm>

#include "core/allocator.h"
#include "core/numeric.h"

namespace mavok {

Error allocSubpxBuffer(std::pmr::memory_resource& r, std::uint8_t channels, std::uint64_t width_subpx,
                       std::uint32_t rows_subpx, std::uint64_t halo_x_subpx, std::uint64_t halo_y_subpx,
                       double background, SubpxBuffer& out) noexcept {
    // out is reset first, so every early error return leaves it zeroed.
    out = {};
    SubpxBuffer b;
    std::uint64_t twice_x = 0, twice_y = 0;
    // A halo above 2^31 - 1 could not be negated into the 32-bit origin fields.
    if (halo_x_subpx > 0x7fffffffu || halo_y_subpx > 0x7fffffffu) return Error::Overflow;
    if (mulOverflows(halo_x_subpx, 2, twice_x) || __builtin_add_overflow(width_subpx, twice_x, &b.padded_width) ||
        mulOverflows(halo_y_subpx, 2, twice_y) ||
        __builtin_add_overflow(std::uint64_t{rows_subpx}, twice_y, &b.padded_rows) ||
        mulOverflows(b.padded_width, b.padded_rows, b.plane_stride) || mulOverflows(channels, b.plane_stride, b.len)) {
        return Error::Overflow;
    }
    // Keeps len * sizeof(double) within 64 bits before the allocator sees it.
    if (b.len > static_cast<std::uint64_t>(-1) / sizeof(double)) return Error::OutOfMemory;
    // A zero sample count, for example zero channels, leaves data null and allocates nothing.
    if (b.len > 0) {
        b.data = allocArray<double>(r, b.len);
        if (b.data == nullptr) return Error::OutOfMemory;
        std::fill_n(b.data, b.len, background);
    }
    b.width_subpx = width_subpx;
    b.rows_subpx = rows_subpx;
    b.channels = channels;
    b.planes = channels;
    b.origin_x = -static_cast<std::int32_t>(halo_x_subpx);
    b.origin_y = -static_cast<std::int32_t>(halo_y_subpx);
    out = b;
    return Error::None;
}

void freeSubpxBuffer(std::pmr::memory_resource& r, SubpxBuffer& b) noexcept {
    // Frees with the recorded length, then zeroes every field of b.
    freeArray(r, b.data, b.len);
    b = {};
}

}  // namespace mavok
