// The sub-pixel sample grid of a work item: for every sub-pixel sample of a
// pixel box, the ideal (undistorted) pixel position whose lens image is the
// sample centre.
#pragma once

#include <cstdint>

#include "core/error.h"
#include "optics/camera_run_record.h"

namespace mavok {

// The plain sub-pixel centres of a block whose first sample has index
// (x_origin, y_origin) in view sub-pixels (a pixel corner times s): index i
// lies at i / s + 1 / (2 s), as (double(i) h) + o with h = 1 / s and
// o = 0.5 / s. Every centre the library forms without a lens comes from
// here, so that a centre computed inline equals the grid's bit for bit.
struct SubpxCentres {
    std::int64_t x_origin = 0, y_origin = 0;  // x0 * s, y0 * s
    double h = 1.0, o = 0.5;

    static SubpxCentres of(std::int64_t x0, std::int64_t y0, std::int64_t s) noexcept {
        return {x0 * s, y0 * s, 1.0 / static_cast<double>(s), 0.5 / static_cast<double>(s)};
    }
    // The centre of a sub-pixel index given as an exact integer value.
    double at(double index) const noexcept { return index * h + o; }
    double x(std::int64_t k) const noexcept { return at(static_cast<double>(x_origin + k)); }
    double y(std::int64_t r) const noexcept { return at(static_cast<double>(y_origin + r)); }
};

// Fills the grid of the pixel box [x0, x1) x [y0, y1) (x0, y0 may be negative
// by a halo) with s = rec.sub_sample: (x1 - x0) s columns and (y1 - y0) s rows,
// sample (row r, column k) at index r * stride + k of the x plane
// grid[0, len/2) and of the y plane grid[len/2, len). Sample centres are
// (x0 s + k + 0.5) / s and (y0 s + r + 0.5) / s; without an active lens model
// the grid holds exactly these. Entries past the block's columns are never
// written.
//
// The grid is always fully defined: when an inversion batch fails, that batch
// and every later sample get their undistorted centres and the first error is
// returned (SingularJac, DistortionInvFailed, MissingPolynomialMap). An empty
// box writes nothing; a block that does not fit the buffer writes nothing and
// fails with BufferTooSmall.
//
// When the camera's shared lens grid covers the box, its rows are copied:
// they hold the very values the inversion gives here.
Error buildSubpxSampleGrid(const CameraRunRecord& rec, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                           std::int32_t y1, std::uint64_t stride, double* grid, std::uint64_t len) noexcept;

// A sample grid read where it lies: sample (row r, column k) of the block at
// x[r * stride + k] and y[r * stride + k].
struct SampleGridView {
    const double* x = nullptr;
    const double* y = nullptr;
    std::uint64_t stride = 0;
};

// The camera's shared lens grid over the block of the pixel box
// [x0, x1) x [y0, y1), in place: the values buildSubpxSampleGrid would copy.
// False (view untouched) when the camera has no shared grid, the box is
// empty or the grid does not cover it.
bool sharedSampleGrid(const CameraRunRecord& rec, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                      std::int32_t y1, SampleGridView& view) noexcept;

// Solves rows [r0, r1) of a camera's shared lens grid g (the same inversion,
// batch by batch, as above). Returns the first failing batch's error at once,
// leaving the rest of the rows undefined: a grid with a failure is dropped.
Error fillLensSampleGridRows(const CameraRunRecord& rec, const LensSampleGrid& g, std::uint64_t r0,
                             std::uint64_t r1) noexcept;

// The up-front centre checks over row ranges, eight points at a time:
// sub-pixel rows [r0, r1) of every sub-pixel centre (i + 0.5) / s, and pixel
// rows [r0, r1) of every pixel centre with the points a quarter pixel left,
// right, above and below it. A lane inverts in a batch exactly when it
// inverts on its own, except that a batch may give up on a point the
// single-point test lets pass (a NaN residual component): a failure only
// means that the one-point-at-a-time reference must decide.
Error checkSubpixelCentreRows(const CameraRunRecord& rec, std::uint64_t r0, std::uint64_t r1) noexcept;
Error checkPixelCentreRows(const CameraRunRecord& rec, std::uint64_t r0, std::uint64_t r1) noexcept;

// The row kernels above as compiled for the calling unit's processor level:
// within a level's driver table they are that level's copies.
constexpr LensRowKernels levelLensRowKernels() noexcept {
    return {&fillLensSampleGridRows, &checkSubpixelCentreRows, &checkPixelCentreRows};
}

}  // namespace mavok
