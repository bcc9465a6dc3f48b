// The per-run record of one camera: its geometry with the values every view
// needs derived once, the distortion block, and the point-spread function
// prepared for the resolves. Read-only while the run lasts.
#pragma once

#include <array>
#include <cstdint>

#include "core/camera.h"
#include "core/error.h"
#include "optics/distortion.h"
#include "optics/psf_kernel.h"
#include "optics/row_split.h"

namespace mavok {

enum class PsfResolveMode : std::uint8_t {
    BoxAverage = 0,  // plain s x s mean
    Separable = 1,   // x and y kernels
    Kernel2d = 2,    // full two-dimensional kernel
};

// The sample grid of a camera's whole view grown by a halo, built once per
// run and shared by every frame and work item: sub-pixel (col0 + k, row0 + r)
// holds its ideal position at index r * cols + k of the x plane and of the y
// plane (which follows the x plane in the same block). Empty (x null) without
// a lens, for cameras over the grid budget, and where some sample has no
// ideal position (the items then build their grids themselves).
struct LensSampleGrid {
    double* x = nullptr;
    std::int64_t col0 = 0, row0 = 0;  // sub-pixel index of entry (0, 0); -halo * s
    std::uint64_t cols = 0, rows = 0;

    const double* y() const noexcept { return x + cols * rows; }
    std::uint64_t bytes() const noexcept { return 2 * cols * rows * sizeof(double); }
};

struct CameraRunRecord {
    double pixel_size_x, pixel_size_y;  // metres
    std::array<double, 3> pos;
    double alpha, beta, gamma;
    std::array<double, 9> rot;  // row-major
    std::array<double, 3> roi_cent;
    double focal_length;
    double sensor_width;       // pixels_x * pixel_size_x
    double sensor_height;      // pixels_y * pixel_size_y
    double fov_width_at_roi;   // sensor_width * roi_distance / focal_length
    double fov_height_at_roi;  // sensor_height * roi_distance / focal_length
    double roi_distance;       // |pos - roi_cent|
    std::array<double, 16> camera_to_world;  // rows (R | pos), (0 0 0 1)
    std::array<double, 16> world_to_camera;  // its inverse; rows 0-2 map world to camera
    DistortionParams distortion;
    PsfParams psf;
    std::uint64_t psf_halo_subpx;      // psf_halo_px * sub_sample
    std::uint64_t psf_radius_x_subpx;  // kernel half-width r in sub-pixel taps
    std::uint64_t psf_radius_y_subpx;  // equal to the x half-width
    PsfKernel psf_kernel_x;            // 2r + 1 weights (separable only)
    PsfKernel psf_kernel_y;            // 2r + 1 weights (separable only)
    PsfKernel psf_kernel_2d;           // (2r + 1)^2 weights, row-major (kernel_2d only)
    std::uint16_t psf_halo_px;         // tiles, stripes and buffers grow by it
    PsfResolveMode psf_resolve_mode;
    std::uint32_t pixels_x, pixels_y;
    std::uint32_t sub_sample;  // never 0 (0 became 2)
    std::uint8_t coord_sys;    // informational: the pose is used as given
    std::uint8_t subpx_center_map_mode;
    LensSampleGrid lens_grid;  // owned; see LensSampleGrid

    NormalisedFrame normalisedFrame() const noexcept {
        return NormalisedFrame::of(pixels_x, pixels_y, focal_length, pixel_size_x, pixel_size_y);
    }
};

// The row kernels of a camera's up-front lens work, as compiled for one
// processor level (sample_grid.cpp is built for every level the library
// dispatches to; each level's raster driver table carries its own, see
// lensRowKernelsOfThisUnit). A null entry stands for the baseline one.
// - fill_grid_rows: rows [r0, r1) of the shared grid g
//   (fillLensSampleGridRows);
// - check_subpx_centre_rows: sub-pixel rows [r0, r1) of the centre check
//   of map mode 0, eight centres at a time;
// - check_pixel_centre_rows: pixel rows [r0, r1) of the check of map mode 2
//   (every pixel centre and its four quarter-pixel neighbours).
// A failing row range returns an error; for the checks that means only that
// the one-point-at-a-time reference must decide (a batch may give up on a
// point the single-point test lets pass).
struct LensRowKernels {
    Error (*fill_grid_rows)(const CameraRunRecord& rec, const LensSampleGrid& g, std::uint64_t r0,
                            std::uint64_t r1) noexcept = nullptr;
    Error (*check_subpx_centre_rows)(const CameraRunRecord& rec, std::uint64_t r0, std::uint64_t r1) noexcept = nullptr;
    Error (*check_pixel_centre_rows)(const CameraRunRecord& rec, std::uint64_t r0, std::uint64_t r1) noexcept = nullptr;
};

// Builds the record of one camera: derived geometry, the PSF resolve mode with
// its kernels and halo, and the up-front inversion check the camera's
// sub-pixel centre map mode asks for (0: every sub-pixel centre, 2: every
// pixel centre and its four quarter-pixel neighbours, 1: none).
// Errors: InvalidCameraPsf (a support radius whose halo does not fit 16 bits,
// or that is negative or NaN), OutOfMemory (kernel too large or allocation
// failed), SingularJac, DistortionInvFailed, MissingPolynomialMap (centre
// check). On failure nothing stays allocated.
Error buildCameraRunRecord(const Camera& camera, CameraRunRecord& out) noexcept;

// The same, with the centre check run as eight-lane batches on `parties`
// parties of `split`, and for a camera with a lens the shared sample grid of
// the view grown by the PSF halo when its bytes fit grid_budget (0: never).
// Rows go to the parties in small chunks (the split's chunked loop when it
// has one); `kernels` are the processor level's row kernels. A grid that
// cannot be allocated, or in which some sample fails to invert, is left out:
// the items then build their grids (and meet their errors) as without it.
// The outcome of the check is the one of the one-point-at-a-time check
// above.
Error buildCameraRunRecord(const Camera& camera, CameraRunRecord& out, const RowSplitter& split,
                           std::uint64_t parties, std::uint64_t grid_budget,
                           const LensRowKernels& kernels = {}) noexcept;

// Releases the kernels and the shared grid; the record is left empty of them.
void freeCameraRunRecord(CameraRunRecord& rec) noexcept;

}  // namespace mavok
