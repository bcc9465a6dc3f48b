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

// The rows of one camera that the parties of a split work on, and whether
// any of them failed.
struct RowsJob {
    const CameraRunRecord* rec;
    const LensSampleGrid* grid;
    std::atomic<bool> failed{false};
};

// Runs a row body on the parties of `split` (all rows of [0, n)); true when
// every call succeeded.
bool splitRows(const RowSplitter& split, std::uint64_t parties, RowsJob& job, RowRangeBody body,
               std::uint64_t n) noexcept {
    if (n == 0) return true;
    if (failed(split.run(split.context, parties, &job, body, n))) return false;
    return !job.failed.load();
}

// Sub-pixel rows [begin, end) of the centre check, eight centres at a time.
// A lane inverts in a batch exactly when it inverts on its own, except that
// a batch may give up on a point the single-point test lets pass (a NaN
// residual component): a failure here only means the reference must decide.
Error checkSubpixelCentreRows(const CameraRunRecord& rec, std::uint64_t begin, std::uint64_t end) noexcept {
    const NormalisedFrame frame = rec.normalisedFrame();
    const std::uint64_t s = rec.sub_sample;
    const std::uint64_t cols = std::uint64_t{rec.pixels_x} * s;
    const double sd = static_cast<double>(s);
    for (std::uint64_t row = begin; row < end; ++row) {
        const double yc = (static_cast<double>(row) + 0.5) / sd;
        for (std::uint64_t col0 = 0; col0 < cols; col0 += kLanes) {
            LaneMask mask{};
            LaneF64 x, y;
            for (int l = 0; l < kLanes; ++l) {
                x[l] = (static_cast<double>(col0 + l) + 0.5) / sd;
                y[l] = yc;
                mask.word[l] = col0 + l < cols ? 1 : 0;
            }
            MAVOK_TRY(invertDistortionBatch(frame, rec.distortion, x, y, mask).error);
        }
    }
    return Error::None;
}

// Every pixel centre and the points a quarter pixel left, right, above and
// below it, eight pixels of a row at a time, over pixel rows [begin, end).
Error checkPixelCentreRows(const CameraRunRecord& rec, std::uint64_t begin, std::uint64_t end) noexcept {
    const NormalisedFrame frame = rec.normalisedFrame();
    constexpr double kOffsets[5][2] = {{0, 0}, {-0.25, 0}, {0.25, 0}, {0, -0.25}, {0, 0.25}};
    for (std::uint64_t row = begin; row < end; ++row) {
        const double yc = static_cast<double>(row) + 0.5;
        for (std::uint64_t col0 = 0; col0 < rec.pixels_x; col0 += kLanes) {
            LaneMask mask{};
            LaneF64 xc;
            for (int l = 0; l < kLanes; ++l) {
                xc[l] = static_cast<double>(col0 + l) + 0.5;
                mask.word[l] = col0 + l < rec.pixels_x ? 1 : 0;
            }
            for (const auto& o : kOffsets) {
                LaneF64 x, y;
                for (int l = 0; l < kLanes; ++l) {
                    x[l] = xc[l] + o[0];
                    y[l] = yc + o[1];
                }
                MAVOK_TRY(invertDistortionBatch(frame, rec.distortion, x, y, mask).error);
            }
        }
    }
    return Error::None;
}

// The row bodies of a split: a failing range marks the job.
template <Error (*kRows)(const CameraRunRecord&, std::uint64_t, std::uint64_t) noexcept>
Error checkRowsBody(void* context, std::uint64_t, std::uint64_t begin, std::uint64_t end) noexcept {
    auto& job = *static_cast<RowsJob*>(context);
    if (failed(kRows(*job.rec, begin, end))) job.failed.store(true);
    return Error::None;
}

Error fillGridRowsBody(void* context, std::uint64_t, std::uint64_t begin, std::uint64_t end) noexcept {
    auto& job = *static_cast<RowsJob*>(context);
    if (failed(fillLensSampleGridRows(*job.rec, *job.grid, begin, end))) job.failed.store(true);
    return Error::None;
}

// The pixel-centre check gives the first failure in row order: when some
// rows fail, the rows are run again in order on the calling thread.
Error checkPixelCentres(const CameraRunRecord& rec, const RowSplitter& split, std::uint64_t parties) noexcept {
    RowsJob job{&rec, nullptr};
    if (splitRows(split, parties, job, &checkRowsBody<&checkPixelCentreRows>, rec.pixels_y)) return Error::None;
    return checkPixelCentreRows(rec, 0, rec.pixels_y);
}

// The shared grid over the view grown by the PSF halo, when it fits the
// budget and every sample inverts; otherwise rec keeps no grid.
void buildLensGrid(CameraRunRecord& rec, const RowSplitter& split, std::uint64_t parties,
                   std::uint64_t budget) noexcept {
    const std::uint64_t s = rec.sub_sample, halo = rec.psf_halo_px;
    std::uint64_t cols = 0, rows = 0, samples = 0, bytes = 0;
    if (mulOverflows(rec.pixels_x + 2 * halo, s, cols) || mulOverflows(rec.pixels_y + 2 * halo, s, rows) ||
        mulOverflows(cols, rows, samples) || mulOverflows(samples, 2 * sizeof(double), bytes) || bytes > budget ||
        cols == 0 || rows == 0) {
        return;
    }
    LensSampleGrid g;
    g.x = allocArray<double>(generalAllocator(), 2 * samples);
    if (g.x == nullptr) return;
    g.col0 = -static_cast<std::int64_t>(halo * s);
    g.row0 = g.col0;
    g.cols = cols;
    g.rows = rows;
    RowsJob job{&rec, &g};
    if (!splitRows(split, parties, job, &fillGridRowsBody, rows)) {
        freeArray(generalAllocator(), g.x, 2 * samples);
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
Error checkLensAndBuildGrid(CameraRunRecord& rec, const RowSplitter& split, std::uint64_t parties,
                            std::uint64_t budget) noexcept {
    switch (rec.subpx_center_map_mode) {
        case 0: {
            // A complete grid has inverted every centre: the check has passed.
            buildLensGrid(rec, split, parties, budget);
            if (gridHoldsTheCentres(rec)) return Error::None;
            RowsJob job{&rec, nullptr};
            const std::uint64_t rows = std::uint64_t{rec.pixels_y} * rec.sub_sample;
            if (splitRows(split, parties, job, &checkRowsBody<&checkSubpixelCentreRows>, rows)) return Error::None;
            return checkSubpixelCentres(rec);
        }
        case 2:
            MAVOK_TRY(checkPixelCentres(rec, split, parties));
            buildLensGrid(rec, split, parties, budget);
            return Error::None;
        default: buildLensGrid(rec, split, parties, budget); return Error::None;
    }
}

Error build(const Camera& c, CameraRunRecord& rec, const RowSplitter& split, std::uint64_t parties,
            std::uint64_t grid_budget) noexcept {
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
    return checkLensAndBuildGrid(rec, split, parties, grid_budget);
}

}  // namespace

Error buildCameraRunRecord(const Camera& camera, CameraRunRecord& out) noexcept {
    return buildCameraRunRecord(camera, out, serialRowSplitter(), 1, 0);
}

Error buildCameraRunRecord(const Camera& camera, CameraRunRecord& out, const RowSplitter& split,
                           std::uint64_t parties, std::uint64_t grid_budget) noexcept {
    CameraRunRecord rec{};
    const Error e = build(camera, rec, split, parties, grid_budget);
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
    if (rec.lens_grid.x != nullptr)
        freeArray(generalAllocator(), rec.lens_grid.x, rec.lens_grid.bytes() / sizeof(double));
    rec.lens_grid = LensSampleGrid{};
}

}  // namespace mavok
