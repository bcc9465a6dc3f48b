#include "optics/sample_grid.h"

#include <algorithm>

#include "core/lanes.h"
#include "optics/inverse_distortion.h"

namespace mavok {
namespace {

using Centres = SubpxCentres;

// Writes the undistorted centres of rows [r_from, rows), starting at column
// k_from in the first of them.
void fillCentres(const Centres& c, double* xp, double* yp, std::uint64_t stride, std::int64_t cols,
                 std::int64_t rows, std::int64_t r_from, std::int64_t k_from) noexcept {
    for (std::int64_t r = r_from; r < rows; ++r) {
        const std::uint64_t base = static_cast<std::uint64_t>(r) * stride;
        const double yc = c.y(r);
        for (std::int64_t k = r == r_from ? k_from : 0; k < cols; ++k) {
            xp[base + static_cast<std::uint64_t>(k)] = c.x(k);
            yp[base + static_cast<std::uint64_t>(k)] = yc;
        }
    }
}

// Solves row r of a block (columns [0, cols)) into xrow and yrow, eight
// samples at a time. On a failing batch returns its error with failed_at at
// its first column; the row is solved up to there.
Error solveRow(const Centres& c, const NormalisedFrame& frame, const DistortionParams& d, std::int64_t r,
               std::int64_t cols, double* xrow, double* yrow, std::int64_t& failed_at) noexcept {
    const double yc = c.y(r);
    for (std::int64_t k = 0; k < cols; ++k) {
        xrow[k] = c.x(k);
        yrow[k] = yc;
    }
    return invertDistortionPoints(frame, d, cols, xrow, yrow, failed_at);
}

// The centre checks invert their points a block at a time.
constexpr std::uint64_t kCheckBlock = 320;  // a multiple of 8 and of 5 x 8

}  // namespace

Error buildSubpxSampleGrid(const CameraRunRecord& rec, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                           std::int32_t y1, std::uint64_t stride, double* grid, std::uint64_t len) noexcept {
    const std::int64_t s = rec.sub_sample;
    if (x1 <= x0 || y1 <= y0 || s == 0) return Error::None;
    std::int64_t cols = 0, rows = 0;
    // A box spanning most of the 32-bit range at a large sub-sampling factor
    // has more samples than a signed 64-bit count holds: no buffer fits it.
    if (__builtin_mul_overflow(std::int64_t{x1} - x0, s, &cols) ||
        __builtin_mul_overflow(std::int64_t{y1} - y0, s, &rows)) {
        return Error::BufferTooSmall;
    }

    const std::uint64_t plane = len / 2;
    const auto ucols = static_cast<std::uint64_t>(cols), urows = static_cast<std::uint64_t>(rows);
    std::uint64_t last_row_start = 0;
    if (grid == nullptr || __builtin_mul_overflow(urows - 1, stride, &last_row_start) ||
        last_row_start > plane || plane - last_row_start < ucols) {
        return Error::BufferTooSmall;
    }
    double* xp = grid;
    double* yp = grid + plane;
    const Centres c = Centres::of(x0, y0, s);

    if (!lensModelActive(rec.distortion)) {
        for (std::int64_t k = 0; k < cols; ++k) xp[k] = c.x(k);
        for (std::uint64_t r = 0; r < urows; ++r) {
            std::fill_n(yp + r * stride, ucols, c.y(static_cast<std::int64_t>(r)));
            if (r > 0) std::copy_n(xp, ucols, xp + r * stride);
        }
        return Error::None;
    }

    if (SampleGridView shared; sharedSampleGrid(rec, x0, x1, y0, y1, shared)) {
        for (std::uint64_t r = 0; r < urows; ++r) {
            std::copy_n(shared.x + r * shared.stride, ucols, xp + r * stride);
            std::copy_n(shared.y + r * shared.stride, ucols, yp + r * stride);
        }
        return Error::None;
    }

    const NormalisedFrame frame = rec.normalisedFrame();
    for (std::int64_t r = 0; r < rows; ++r) {
        const std::uint64_t base = static_cast<std::uint64_t>(r) * stride;
        std::int64_t failed_at = 0;
        if (const Error e = solveRow(c, frame, rec.distortion, r, cols, xp + base, yp + base, failed_at); failed(e)) {
            fillCentres(c, xp, yp, stride, cols, rows, r, failed_at);
            return e;
        }
    }
    return Error::None;
}

bool sharedSampleGrid(const CameraRunRecord& rec, std::int32_t x0, std::int32_t x1, std::int32_t y0,
                      std::int32_t y1, SampleGridView& view) noexcept {
    const LensSampleGrid& g = rec.lens_grid;
    const std::int64_t s = rec.sub_sample;
    if (g.x == nullptr || x1 <= x0 || y1 <= y0 || s == 0) return false;
    // Every product below fits: |x0|, |x1| < 2^31 and s < 2^32 (sub_sample
    // is 32-bit), and the grid's extent fits memory.
    const std::int64_t cx0 = std::int64_t{x0} * s, cx1 = std::int64_t{x1} * s;
    const std::int64_t cy0 = std::int64_t{y0} * s, cy1 = std::int64_t{y1} * s;
    if (cx0 < g.col0 || cy0 < g.row0 || cx1 > g.col0 + static_cast<std::int64_t>(g.cols) ||
        cy1 > g.row0 + static_cast<std::int64_t>(g.rows))
        return false;
    const std::uint64_t from = static_cast<std::uint64_t>(cy0 - g.row0) * g.cols + static_cast<std::uint64_t>(cx0 - g.col0);
    view = {g.x + from, g.y() + from, g.cols};
    return true;
}

Error fillLensSampleGridRows(const CameraRunRecord& rec, const LensSampleGrid& g, std::uint64_t r0,
                             std::uint64_t r1) noexcept {
    const std::int64_t s = rec.sub_sample;
    const Centres c{g.col0, g.row0, 1.0 / static_cast<double>(s), 0.5 / static_cast<double>(s)};
    const NormalisedFrame frame = rec.normalisedFrame();
    double* yp = g.x + g.cols * g.rows;
    for (std::uint64_t r = r0; r < r1; ++r) {
        std::int64_t failed_at = 0;
        MAVOK_TRY(solveRow(c, frame, rec.distortion, static_cast<std::int64_t>(r), static_cast<std::int64_t>(g.cols),
                           g.x + r * g.cols, yp + r * g.cols, failed_at));
    }
    return Error::None;
}

Error checkSubpixelCentreRows(const CameraRunRecord& rec, std::uint64_t r0, std::uint64_t r1) noexcept {
    const NormalisedFrame frame = rec.normalisedFrame();
    const std::uint64_t cols = std::uint64_t{rec.pixels_x} * rec.sub_sample;
    const double sd = static_cast<double>(rec.sub_sample);
    double xs[kCheckBlock], ys[kCheckBlock];
    for (std::uint64_t row = r0; row < r1; ++row) {
        const double yc = (static_cast<double>(row) + 0.5) / sd;
        for (std::uint64_t col0 = 0; col0 < cols; col0 += kCheckBlock) {
            const std::uint64_t n = std::min(cols - col0, kCheckBlock);
            for (std::uint64_t i = 0; i < n; ++i) {
                xs[i] = (static_cast<double>(col0 + i) + 0.5) / sd;
                ys[i] = yc;
            }
            std::int64_t failed_at = 0;
            MAVOK_TRY(invertDistortionPoints(frame, rec.distortion, static_cast<std::int64_t>(n), xs, ys, failed_at));
        }
    }
    return Error::None;
}

// Eight pixels of a row at a time, each as five batches (the pixel centres,
// then the points a quarter pixel left, right, above and below them), so
// that the first failing batch is the first failure in row order. Lanes
// past the row's end repeat its last pixel, which fails exactly when that
// pixel does.
Error checkPixelCentreRows(const CameraRunRecord& rec, std::uint64_t r0, std::uint64_t r1) noexcept {
    const NormalisedFrame frame = rec.normalisedFrame();
    constexpr double kOffsets[5][2] = {{0, 0}, {-0.25, 0}, {0.25, 0}, {0, -0.25}, {0, 0.25}};
    constexpr std::uint64_t kPoints = 5 * kLanes;
    const std::uint64_t w = rec.pixels_x;
    double xs[kCheckBlock], ys[kCheckBlock];
    for (std::uint64_t row = r0; row < r1; ++row) {
        const double yc = static_cast<double>(row) + 0.5;
        for (std::uint64_t col0 = 0; col0 < w; col0 += kCheckBlock / kPoints * kLanes) {
            std::uint64_t n = 0;
            for (std::uint64_t c8 = col0; c8 < w && n < kCheckBlock; c8 += kLanes) {
                for (const auto& o : kOffsets) {
                    for (std::uint64_t l = 0; l < kLanes; ++l, ++n) {
                        xs[n] = (static_cast<double>(std::min(c8 + l, w - 1)) + 0.5) + o[0];
                        ys[n] = yc + o[1];
                    }
                }
            }
            std::int64_t failed_at = 0;
            MAVOK_TRY(invertDistortionPoints(frame, rec.distortion, static_cast<std::int64_t>(n), xs, ys, failed_at));
        }
    }
    return Error::None;
}

}  // namespace mavok
