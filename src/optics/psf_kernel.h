// Point-spread-function kernels: weights over sub-pixel offsets, normalised to
// a sum of 1.
#pragma once

#include <cstdint>

#include "core/camera.h"
#include "core/error.h"

namespace mavok {

// An owned weight array from the general-purpose allocator (empty: no data).
struct PsfKernel {
    double* data = nullptr;
    std::uint64_t len = 0;
};

// Weight at tap i of a kernel with half-width r: offset (i - r) / s pixels.
double psfTapOffset(std::uint64_t i, std::uint64_t r, std::uint32_t s) noexcept;

// The (2 ry + 1) x (2 rx + 1) kernel, row-major (row i: dy = (i - ry) / s,
// column j: dx = (j - rx) / s). Gaussian kinds weigh every tap inside the
// square support |dx|, |dy| <= radius + 1e-12; a pixel box is the identity
// (one unit centre tap). The weights are divided by their sum unless it is
// exactly 0. Errors: OutOfMemory (2^61 or more taps, or a failed allocation).
Error buildPsfKernel(const PsfParams& psf, std::uint64_t rx, std::uint64_t ry, std::uint32_t s,
                     PsfKernel& out) noexcept;

// The 2 r + 1 Gaussian weights exp(-0.5 d^2 / sigma^2) at d = (i - r) / s,
// 0 where |d| > bound + 1e-12, normalised like the 2-D kernel.
// Errors: OutOfMemory.
Error buildGaussianKernel1d(double sigma, double bound, std::uint64_t r, std::uint32_t s, PsfKernel& out) noexcept;

void freePsfKernel(PsfKernel& k) noexcept;

}  // namespace mavok
