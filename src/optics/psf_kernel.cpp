/*
 * Builds point-spread-function weight arrays sampled at sub-pixel offsets: a 2-D kernel for the
 * Gaussian, rotated Gaussian and identity kinds, and a 1-D Gaussian. Each builder checks the tap
 * count, takes the array from allocKernel, fills it by psfTapOffset and divides it by its sum in
 * normalise; freePsfKernel hands the array back and empties the kernel.
 */
#include "optics/psf_kernel.h"

#include <cmath>

#include "core/allocator.h"
#include "core/numeric.h"

namespace mavok {
namespace {

// Widens every support bound, so a tap that lies on the radius is still kept when its offset (i -
// r) / s rounds just past it.
constexpr double kSupportSlack = 1e-12;
// Keeps a tap count below 2^61, so the byte size n * 8 of the array fits 64 bits and 2 r + 1
// cannot wrap.
constexpr std::uint64_t kMaxTaps = std::uint64_t{1} << 61;

// Taps of one axis, 2 r + 1, or 0 when that cannot be represented.
std::uint64_t axisTaps(std::uint64_t r) noexcept { return r >= kMaxTaps ? 0 : 2 * r + 1; }

// Resets out first, so every failure, a zero count included, leaves an empty kernel.
Error allocKernel(std::uint64_t n, PsfKernel& out) noexcept {
    out = {};
    if (n == 0 || n >= kMaxTaps) return Error::OutOfMemory;
    double* w = allocArray<double>(generalAllocator(), n);
    if (w == nullptr) return Error::OutOfMemory;
    out = {w, n};
    return Error::None;
}

void normalise(PsfKernel& k) noexcept {
    double sum = 0.0;
    for (std::uint64_t i = 0; i < k.len; ++i) sum += k.data[i];
    // A kernel that is all zero, such as one whose support holds no tap, is left unscaled instead
    // of being filled with NaN.
    if (sum == 0.0) return;
    for (std::uint64_t i = 0; i < k.len; ++i) k.data[i] /= sum;
}

double gaussian1d(double d, double sigma) noexcept { return std::exp(-0.5 * (d * d) / (sigma * sigma)); }

}  // namespace

double psfTapOffset(std::uint64_t i, std::uint64_t r, std::uint32_t s) noexcept {
    return static_cast<double>(wrapSub(static_cast<std::int64_t>(i), static_cast<std::int64_t>(r))) /
           static_cast<double>(s);
}

Error buildPsfKernel(const PsfParams& psf, std::uint64_t rx, std::uint64_t ry, std::uint32_t s,
                     PsfKernel& out) noexcept {
    const std::uint64_t cols = axisTaps(rx), rows = axisTaps(ry);
    std::uint64_t n = 0;
    if (cols == 0 || rows == 0 || mulOverflows(cols, rows, n)) return out = {}, Error::OutOfMemory;
    MAVOK_TRY(allocKernel(n, out));

    const auto fill = [&](auto weight) {
        for (std::uint64_t i = 0; i < rows; ++i) {
            const double dy = psfTapOffset(i, ry, s);
            for (std::uint64_t j = 0; j < cols; ++j) out.data[i * cols + j] = weight(psfTapOffset(j, rx, s), dy);
        }
    };
    switch (psf.kind) {
        case PsfType::Gaussian: {
            const GaussianPsf g = psf.gauss;
            const double bound = g.radius + kSupportSlack;
            fill([&](double dx, double dy) {
                // The support is a square, not a circle. The test is written as a negation, so a
                // NaN offset or radius also yields 0.
                if (!(std::abs(dx) <= bound && std::abs(dy) <= bound)) return 0.0;
                return std::exp(-0.5 * (dx * dx + dy * dy) / (g.sigma * g.sigma));
            });
            break;
        }
        case PsfType::AnisotropicGaussian: {
            const AnisotropicGaussianPsf a = psf.aniso;
            const double bound = a.radius + kSupportSlack;
            const double ct = std::cos(a.angle), st = std::sin(a.angle);
            fill([&](double dx, double dy) {
                if (!(std::abs(dx) <= bound && std::abs(dy) <= bound)) return 0.0;
                // Rotates the offset into the kernel's own axes, so that sigma_x applies along u
                // and sigma_y along v.
                const double u = dx * ct + dy * st;
                const double v = dy * ct - dx * st;
                return std::exp(-0.5 * (u * u / (a.sigma_x * a.sigma_x) + v * v / (a.sigma_y * a.sigma_y)));
            });
            break;
        }
        default:
            // Only the tap with i = ry and j = rx has both offsets exactly 0, so the kernel is a
            // single unit weight.
            fill([](double dx, double dy) { return dx == 0.0 && dy == 0.0 ? 1.0 : 0.0; });
            break;
    }
    normalise(out);
    return Error::None;
}

Error buildGaussianKernel1d(double sigma, double bound, std::uint64_t r, std::uint32_t s, PsfKernel& out) noexcept {
    MAVOK_TRY(allocKernel(axisTaps(r), out));
    const double limit = bound + kSupportSlack;
    for (std::uint64_t i = 0; i < out.len; ++i) {
        const double d = psfTapOffset(i, r, s);
        out.data[i] = std::abs(d) <= limit ? gaussian1d(d, sigma) : 0.0;
    }
    normalise(out);
    return Error::None;
}

void freePsfKernel(PsfKernel& k) noexcept {
    freeArray(generalAllocator(), k.data, k.len);
    k = {};
}

}  // namespace mavok
