#include "optics/camera_run_record.h"

#include <atomic>
#include <cmath>

#include "core/allocator.h"
#include "core/numeric.h"
#include "optics/inverse_distortion.h"
#include "optics/sample_grid.h"

namespace mavok {
namespace {

using Mat4 = std::array<double, 16>;

double det3(double a, double b, double c, double d, double e, double f, double g, double h, double i) noexcept {
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// The inverse as the adjugate divided by the determinant.
Mat4 inverse4(const Mat4& m) noexcept {
    Mat4 cof{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sub[9];
            int k = 0;
            for (int i = 0; i < 4; ++i) {
                if (i == r) continue;
                for (int j = 0; j < 4; ++j) {
                    if (j != c) sub[k++] = m[4 * i + j];
                }
            }
            const double minor = det3(sub[0], sub[1], sub[2], sub[3], sub[4], sub[5], sub[6], sub[7], sub[8]);
            cof[4 * r + c] = (r + c) % 2 == 0 ? minor : -minor;
        }
    }
    const double det = m[0] * cof[0] + m[1] * cof[1] + m[2] * cof[2] + m[3] * cof[3];
    Mat4 inv{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) inv[4 * r + c] = cof[4 * c + r] / det;
    }
    return inv;
}

struct PsfSetup {
    PsfResolveMode mode = PsfResolveMode::BoxAverage;
    double radius = 0.0;
    double sigma_x = 0.0, sigma_y = 0.0;  // of the separable kernels
};

PsfSetup psfSetup(const PsfParams& psf) noexcept {
    switch (psf.kind) {
        case PsfType::Gaussian: {
            const GaussianPsf& g = psf.gauss;
            return {g.separable != 0 ? PsfResolveMode::Separable : PsfResolveMode::Kernel2d, g.radius, g.sigma,
                    g.sigma};
        }
        case PsfType::AnisotropicGaussian: {
            const AnisotropicGaussianPsf& a = psf.aniso;
            // A rotated kernel does not separate along the pixel axes.
            const bool axis_aligned = std::abs(std::sin(a.angle)) < 1e-12;
            return {a.separable != 0 && axis_aligned ? PsfResolveMode::Separable : PsfResolveMode::Kernel2d,
                    a.radius, a.sigma_x, a.sigma_y};
        }
        default: return {};
    }
}

// Every work item of the camera draws into scratch planes of at least
// ((1 + 2 halo) s)^2 samples (a tile of one pixel). A plane whose byte size
// reaches 2^61 (or cannot even be counted in 64 bits) can never be
// allocated: the camera is refused with OutOfMemory before anything is
// built for it: no PSF kernel (for s = 2^32 - 1 and a radius of 0.05 the
// separable kernels alone would hold 4e8 taps each) and no check of every
// sub-pixel centre (some W H s^2 inversions). The kernels span at most the
// plane's side, so they are sized too.
Error checkScratchSizeable(const CameraRunRecord& rec) noexcept {
    std::uint64_t side = 0, samples = 0, bytes = 0;
    const bool overflow = mulOverflows(1 + 2 * std::uint64_t{rec.psf_halo_px}, rec.sub_sample, side) ||
                          mulOverflows(side, side, samples) || mulOverflows(samples, sizeof(double), bytes);
    return overflow || bytes >= (std::uint64_t{1} << 61) ? Error::OutOfMemory : Error::None;
}

Error setUpPsf(CameraRunRecord& rec, std::uint32_t s) noexcept {
    const PsfSetup p = psfSetup(rec.psf);
    rec.psf_resolve_mode = p.mode;
    std::uint64_t r = 0;
    if (p.mode != PsfResolveMode::BoxAverage) {
        // The halo must fit its 16-bit field; the tap half-width must leave
        // 2r + 1 weights representable. Neither may wrap.
        const double halo = std::ceil(p.radius);
        if (!(halo >= 0.0 && halo <= 65535.0)) return Error::InvalidCameraPsf;
        const double r_f = std::ceil(p.radius * static_cast<double>(s));
        if (!(r_f >= 0.0)) return Error::InvalidCameraPsf;
        if (r_f > static_cast<double>((std::uint64_t{1} << 60) - 1)) return Error::OutOfMemory;
        r = static_cast<std::uint64_t>(truncToI64(r_f));
        rec.psf_halo_px = static_cast<std::uint16_t>(truncToI32(halo));
        rec.psf_halo_subpx = static_cast<std::uint64_t>(rec.psf_halo_px) * s;
        rec.psf_radius_x_subpx = r;
        rec.psf_radius_y_subpx = r;
    }
    MAVOK_TRY(checkScratchSizeable(rec));
    if (p.mode == PsfResolveMode::BoxAverage) return Error::None;

    if (p.mode == PsfResolveMode::Separable) {
        MAVOK_TRY(buildGaussianKernel1d(p.sigma_x, p.radius, r, s, rec.psf_kernel_x));
        return buildGaussianKernel1d(p.sigma_y, p.radius, r, s, rec.psf_kernel_y);
    }
    return buildPsfKernel(rec.psf, r, r, s, rec.psf_kernel_2d);
}

// Every sub-pixel centre, one point at a time: the reference outcome.
Error checkSubpixelCentres(const CameraRunRecord& rec) noexcept {
    const NormalisedFrame frame = rec.normalisedFrame();
    const std::uint64_t s = rec.sub_sample;
    const std::uint64_t rows = std::uint64_t{rec.pixels_y} * s, cols = std::uint64_t{rec.pixels_x} * s;
    const double sd = static_cast<double>(s);
    for (std::uint64_t row = 0; row < rows; ++row) {
        const double yn = frame.toNormalisedY((static_cast<double>(row) + 0.5) / sd);
        for (std::uint64_t col = 0; col < cols; ++col) {
            const double xn = frame.toNormalisedX((static_cast<double>(col) + 0.5) / sd);
            MAVOK_TRY(invertDistortionPoint(rec.distortion, xn, yn).error);
        }
    }
    return Error::None;
}

// What the parties of one camera's row job share: the kernels of the
// processor level, and whether any row range failed.
struct RowsJob {
    const CameraRunRecord* rec;
    const LensSampleGrid* grid;
    const LensRowKernels* kernels;
    std::atomic<bool> failed{false};
};

// Rows per chunk that a party takes at a time: a sub-pixel row of a 5 MP view
// at s = 2 is some 600 batches, a pixel row of the mode-2 check some 1500.
// Small chunks let the parties end together (rows differ in their Newton
// steps, and a party may start late on a busy pool).
constexpr std::uint64_t kSubpxRowsPerChunk = 4;
constexpr std::uint64_t kPixelRowsPerChunk = 2;

// Runs a row body over [0, n) on the parties of `split`; true when every
// range succeeded. A failing range also stops the chunked loop.
bool runRows(const RowSplitter& split, std::uint64_t parties, RowsJob& job, RowRangeBody body, std::uint64_t n,
             std::uint64_t chunk) noexcept {
    if (n == 0) return true;
    if (failed(split.runInChunks(parties, &job, body, n, chunk))) return false;
    return !job.failed.load();
}

Error markFailure(RowsJob& job, Error e) noexcept {
    if (failed(e)) job.failed.store(true);
    return e;
}

// First touch of the grid's pages, one 2 MiB unit per chunk.
Error touchGridBody(void* context, std::uint64_t, std::uint64_t begin, std::uint64_t end) noexcept {
    const auto& job = *static_cast<RowsJob*>(context);
    touchLargeBlockUnits(job.grid->x, job.grid->bytes(), begin, end);
    return Error::None;
}

Error gridRowsBody(void* context, std::uint64_t, std::uint64_t begin, std::uint64_t end) noexcept {
    auto& job = *static_cast<RowsJob*>(context);
    return markFailure(job, job.kernels->fill_grid_rows(*job.rec, *job.grid, begin, end));
}

Error subpxCheckBody(void* context, std::uint64_t, std::uint64_t begin, std::uint64_t end) noexcept {
    auto& job = *static_cast<RowsJob*>(context);
    return markFailure(job, job.kernels->check_subpx_centre_rows(*job.rec, begin, end));
}

Error pixelCheckBody(void* context, std::uint64_t, std::uint64_t begin, std::uint64_t end) noexcept {
    auto& job = *static_cast<RowsJob*>(context);
    return markFailure(job, job.kernels->check_pixel_centre_rows(*job.rec, begin, end));
}

// What the record builder runs on: the split, its party count and the
// level's row kernels.
struct LensWork {
    const RowSplitter& split;
    std::uint64_t parties;
    LensRowKernels kernels;
};

// The pixel-centre check gives the first failure in row order: when some
// rows fail, the rows are run again in order on the calling thread.
Error checkPixelCentres(const CameraRunRecord& rec, const LensWork& w) noexcept {
    RowsJob job{&rec, nullptr, &w.kernels};
    if (runRows(w.split, w.parties, job, &pixelCheckBody, rec.pixels_y, kPixelRowsPerChunk)) return Error::None;
    return checkPixelCentreRows(rec, 0, rec.pixels_y);
}

// The sub-pixel centre check: the batches on the parties, and the reference
// where some batch failed.
Error checkSubpixelCentresBatched(const CameraRunRecord& rec, const LensWork& w) noexcept {
    RowsJob job{&rec, nullptr, &w.kernels};
    const std::uint64_t rows = std::uint64_t{rec.pixels_y} * rec.sub_sample;
    if (runRows(w.split, w.parties, job, &subpxCheckBody, rows, kSubpxRowsPerChunk)) return Error::None;
    return checkSubpixelCentres(rec);
}

// The shared grid over the view grown by the PSF halo, when it fits the
// budget and every sample inverts; otherwise rec keeps no grid.
void buildLensGrid(CameraRunRecord& rec, const LensWork& w, std::uint64_t budget) noexcept {
    const std::uint64_t s = rec.sub_sample, halo = rec.psf_halo_px;
    std::uint64_t cols = 0, rows = 0, samples = 0, bytes = 0;
    if (mulOverflows(rec.pixels_x + 2 * halo, s, cols) || mulOverflows(rec.pixels_y + 2 * halo, s, rows) ||
        mulOverflows(cols, rows, samples) || mulOverflows(samples, 2 * sizeof(double), bytes) || bytes > budget ||
        cols == 0 || rows == 0) {
        return;
    }
    LensSampleGrid g;
    g.x = static_cast<double*>(allocLargeBlock(bytes));
    if (g.x == nullptr) return;
    g.col0 = -static_cast<std::int64_t>(halo * s);
    g.row0 = g.col0;
    g.cols = cols;
    g.rows = rows;
    RowsJob job{&rec, &g, &w.kernels};
    // The parties first fault the grid's pages in, each its own units: filling
    // rows side by side, they would meet in one unit and wait for the party
    // that faults it in (with huge pages, zeroing 2 MiB).
    if (w.parties > 1) {
        const std::uint64_t units = (bytes + kLargeBlockUnit - 1) / kLargeBlockUnit;
        runRows(w.split, w.parties, job, &touchGridBody, units, 1);
    }
    if (!runRows(w.split, w.parties, job, &gridRowsBody, rows, kSubpxRowsPerChunk)) {
        freeLargeBlock(g.x, bytes);
        return;
    }
    rec.lens_grid = g;
}

// The view's sub-pixel centres are a block of the grid when s is a power of
// two: (i + 0.5) / s and i (1 / s) + 0.5 / s are then the same double.
bool gridHoldsTheCentres(const CameraRunRecord& rec) noexcept {
    return rec.lens_grid.x != nullptr && (rec.sub_sample & (rec.sub_sample - 1)) == 0;
}

// The up-front check the centre map mode asks for, and the shared grid.
Error checkLensAndBuildGrid(CameraRunRecord& rec, const LensWork& w, std::uint64_t budget) noexcept {
    switch (rec.subpx_center_map_mode) {
        case 0:
            // A complete grid has inverted every centre: the check has passed.
            buildLensGrid(rec, w, budget);
            if (gridHoldsTheCentres(rec)) return Error::None;
            return checkSubpixelCentresBatched(rec, w);
        case 2:
            MAVOK_TRY(checkPixelCentres(rec, w));
            buildLensGrid(rec, w, budget);
            return Error::None;
        default: buildLensGrid(rec, w, budget); return Error::None;
    }
}

Error build(const Camera& c, CameraRunRecord& rec, const LensWork& w, std::uint64_t grid_budget) noexcept {
    const std::uint32_t s = c.sub_sample == 0 ? 2 : c.sub_sample;
    rec.pixel_size_x = c.pixel_size_x;
    rec.pixel_size_y = c.pixel_size_y;
    rec.pos = c.pos;
    rec.alpha = c.alpha;
    rec.beta = c.beta;
    rec.gamma = c.gamma;
    rec.rot = c.rot;
    rec.roi_cent = c.roi_cent;
    rec.focal_length = c.focal_length;

    rec.sensor_width = static_cast<double>(c.pixels_x) * c.pixel_size_x;
    rec.sensor_height = static_cast<double>(c.pixels_y) * c.pixel_size_y;
    const double dx = c.pos[0] - c.roi_cent[0], dy = c.pos[1] - c.roi_cent[1], dz = c.pos[2] - c.roi_cent[2];
    rec.roi_distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    rec.fov_width_at_roi = rec.sensor_width * rec.roi_distance / c.focal_length;
    rec.fov_height_at_roi = rec.sensor_height * rec.roi_distance / c.focal_length;
    const auto& r = c.rot;
    rec.camera_to_world = {r[0], r[1], r[2], c.pos[0], r[3], r[4], r[5], c.pos[1],
                           r[6], r[7], r[8], c.pos[2], 0.0,  0.0,  0.0,  1.0};
    rec.world_to_camera = inverse4(rec.camera_to_world);

    rec.distortion = c.distortion;
    rec.psf = c.psf;
    rec.pixels_x = c.pixels_x;
    rec.pixels_y = c.pixels_y;
    rec.sub_sample = s;
    rec.coord_sys = c.coord_sys & 1u;
    rec.subpx_center_map_mode = c.subpx_center_map & 3u;

    MAVOK_TRY(setUpPsf(rec, s));
    if (!lensModelActive(rec.distortion)) return Error::None;  // the inverse is the identity
    return checkLensAndBuildGrid(rec, w, grid_budget);
}

}  // namespace

Error buildCameraRunRecord(const Camera& camera, CameraRunRecord& out) noexcept {
    return buildCameraRunRecord(camera, out, serialRowSplitter(), 1, 0);
}

Error buildCameraRunRecord(const Camera& camera, CameraRunRecord& out, const RowSplitter& split,
                           std::uint64_t parties, std::uint64_t grid_budget, const LensRowKernels& kernels) noexcept {
    // Null entries: this unit's, the baseline level's.
    constexpr LensRowKernels kBaseline = levelLensRowKernels();
    const LensWork w{split, parties,
                     {kernels.fill_grid_rows != nullptr ? kernels.fill_grid_rows : kBaseline.fill_grid_rows,
                      kernels.check_subpx_centre_rows != nullptr ? kernels.check_subpx_centre_rows
                                                                 : kBaseline.check_subpx_centre_rows,
                      kernels.check_pixel_centre_rows != nullptr ? kernels.check_pixel_centre_rows
                                                                 : kBaseline.check_pixel_centre_rows}};
    CameraRunRecord rec{};
    const Error e = build(camera, rec, w, grid_budget);
    if (failed(e)) {
        freeCameraRunRecord(rec);
        return e;
    }
    out = rec;
    return Error::None;
}

void freeCameraRunRecord(CameraRunRecord& rec) noexcept {
    freePsfKernel(rec.psf_kernel_x);
    freePsfKernel(rec.psf_kernel_y);
    freePsfKernel(rec.psf_kernel_2d);
    if (rec.lens_grid.x != nullptr) freeLargeBlock(rec.lens_grid.x, rec.lens_grid.bytes());
    rec.lens_grid = LensSampleGrid{};
}

}  // namespace mavok
