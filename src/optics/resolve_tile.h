// Resolve of a tile-local work item: the optional PSF pass over the tile's
// sub-pixels and the reduction of each core pixel's s x s sub-pixels, written
// into the frame at the tile's core. Only pixels whose neighbourhood holds a
// drawn sub-pixel are touched: every undrawn sample holds the background and
// the kernels are normalised, so the others keep the frame's background.
#pragma once

#include <cstdint>

#include "core/nd_array.h"
#include "optics/camera_run_record.h"

namespace mavok {

// Sizes of a work item in the tile's sub-pixel frame.
struct TileResolveGeometry {
    std::uint64_t core_w, core_h;                      // core size, pixels
    std::uint64_t tile_w, tile_h;                      // outer size, pixels
    std::uint64_t tile_w_subpx, tile_h_subpx;          // outer size, sub-pixels
    std::uint64_t core_off_x_subpx, core_off_y_subpx;  // core origin inside the tile
};

// From the item's core and outer boxes (pixels, half-open; the outer box
// contains the core).
TileResolveGeometry makeTileResolveGeometry(std::int32_t core_x0, std::int32_t core_y0, std::int32_t core_x1,
                                            std::int32_t core_y1, std::int32_t outer_x0, std::int32_t outer_y0,
                                            std::int32_t outer_x1, std::int32_t outer_y1, std::uint64_t s) noexcept;

// Planes of one f64 sample per tile sub-pixel: (channel c, row, column) at
// c * plane_stride + row * stride + column, (0, 0) at the tile's outer corner.
struct TilePlanes {
    double* data;
    std::uint64_t plane_stride;
    std::uint64_t stride;
};

// Per tile row the first and last drawn sub-pixel column; a row is drawn
// when last >= first.
struct TileSpans {
    const std::uint64_t* first;
    const std::uint64_t* last;
    std::uint64_t count;
};

struct TileResolveArgs {
    std::uint64_t core_x0, core_y0;  // core origin in the frame, pixels
    TileResolveGeometry geom;
    std::uint64_t s;
    std::uint8_t channels;
    double background;
    TilePlanes colour;      // the drawn samples; the separable pass overwrites the core rows
    TilePlanes colour_aux;  // the PSF temporary, same layout, filled with the background
    TileSpans spans;
};

// What the tile-local drivers call at the end of every item, whatever the
// camera's PSF resolve mode: the separable or 2-D PSF pass, then the
// reduction widened by the kernel radius (a copy for s = 1); without a PSF
// the plain reduction. Sizes are clamped to the planes, spans and frame
// ([channel][row][column]), so nothing outside them is read or written.
void resolveWithPsf(const TileResolveArgs& a, const CameraRunRecord& rec, const NdArray& frame) noexcept;

// The s x s mean of the core pixels within the drawn spans widened by wx, wy
// sub-pixels, read from `src`.
void resolveBoxAverage(const TileResolveArgs& a, const TilePlanes& src, std::uint64_t wx, std::uint64_t wy,
                       const NdArray& frame) noexcept;

// The s = 1 reduction: drawn spans (widened) copied one to one.
void resolveCopySamples(const TileResolveArgs& a, const TilePlanes& src, std::uint64_t wx, std::uint64_t wy,
                        const NdArray& frame) noexcept;

}  // namespace mavok
