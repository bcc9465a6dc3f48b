#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "optics/camera_run_record.h"
#include "optics/distortion_fixtures.h"
#include "optics/pose.h"

namespace mavok {
namespace {

Camera baseCamera() {
    Camera c{};
    c.pixel_size_x = 5e-6;
    c.pixel_size_y = 4e-6;
    c.pos = {1.0, 2.0, 3.0};
    c.alpha = 0.3, c.beta = -0.2, c.gamma = 0.1;
    c.rot = rotationFromZyx(c.alpha, c.beta, c.gamma);
    c.roi_cent = {1.0, 2.0, 0.0};
    c.focal_length = 0.02;
    c.psf.kind = PsfType::PixelBox;
    c.psf.box.half_width = 0.5;
    c.pixels_x = 40;
    c.pixels_y = 30;
    c.sub_sample = 2;
    c.subpx_center_map = 1;
    return c;
}

Camera gaussianCamera(double sigma, double radius, bool separable, std::uint32_t s) {
    Camera c = baseCamera();
    c.psf.kind = PsfType::Gaussian;
    c.psf.gauss = {sigma, radius, static_cast<std::uint8_t>(separable)};
    c.sub_sample = s;
    return c;
}

struct Record {
    CameraRunRecord rec{};
    Error error;
    explicit Record(const Camera& c) : error(buildCameraRunRecord(c, rec)) {}
    ~Record() {
        if (!failed(error)) freeCameraRunRecord(rec);
    }
};

double sum(const PsfKernel& k) {
    double s = 0;
    for (std::uint64_t i = 0; i < k.len; ++i) s += k.data[i];
    return s;
}

TEST(CameraRunRecord, DerivesTheGeometry) {
    const Camera c = baseCamera();
    Record r(c);
    ASSERT_EQ(r.error, Error::None);
    const CameraRunRecord& rec = r.rec;
    EXPECT_DOUBLE_EQ(rec.sensor_width, 40 * 5e-6);
    EXPECT_DOUBLE_EQ(rec.sensor_height, 30 * 4e-6);
    EXPECT_DOUBLE_EQ(rec.roi_distance, 3.0);
    EXPECT_DOUBLE_EQ(rec.fov_width_at_roi, 40 * 5e-6 * 3.0 / 0.02);
    EXPECT_DOUBLE_EQ(rec.fov_height_at_roi, 30 * 4e-6 * 3.0 / 0.02);
    EXPECT_EQ(rec.camera_to_world[3], 1.0);
    EXPECT_EQ(rec.camera_to_world[5], c.rot[4]);
    EXPECT_EQ(rec.camera_to_world[15], 1.0);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double v = 0;
            for (int k = 0; k < 4; ++k) v += rec.world_to_camera[4 * i + k] * rec.camera_to_world[4 * k + j];
            EXPECT_NEAR(v, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
        }
    }
    // The camera position maps to the camera frame's origin.
    for (int i = 0; i < 3; ++i) {
        const double* w = &rec.world_to_camera[4 * i];
        EXPECT_NEAR(w[0] * 1.0 + w[1] * 2.0 + w[2] * 3.0 + w[3], 0.0, 1e-14);
    }
    EXPECT_EQ(rec.sub_sample, 2u);
    EXPECT_EQ(rec.subpx_center_map_mode, 1);
}

TEST(CameraRunRecord, PixelBoxAndSubSampleDefault) {
    Camera c = baseCamera();
    c.sub_sample = 0;
    Record r(c);
    ASSERT_EQ(r.error, Error::None);
    EXPECT_EQ(r.rec.sub_sample, 2u);
    EXPECT_EQ(r.rec.psf_resolve_mode, PsfResolveMode::BoxAverage);
    EXPECT_EQ(r.rec.psf_radius_x_subpx, 0u);
    EXPECT_EQ(r.rec.psf_halo_px, 0);
    EXPECT_EQ(r.rec.psf_halo_subpx, 0u);
    EXPECT_EQ(r.rec.psf_kernel_x.data, nullptr);
    EXPECT_EQ(r.rec.psf_kernel_2d.len, 0u);
}

TEST(CameraRunRecord, SeparableGaussianOfRadius1_2AtTwoSubSamples) {
    Record r(gaussianCamera(0.8, 1.2, true, 2));
    ASSERT_EQ(r.error, Error::None);
    const CameraRunRecord& rec = r.rec;
    EXPECT_EQ(rec.psf_resolve_mode, PsfResolveMode::Separable);
    EXPECT_EQ(rec.psf_radius_x_subpx, 3u);
    EXPECT_EQ(rec.psf_radius_y_subpx, 3u);
    EXPECT_EQ(rec.psf_halo_px, 2);
    EXPECT_EQ(rec.psf_halo_subpx, 4u);
    ASSERT_EQ(rec.psf_kernel_x.len, 7u);
    ASSERT_EQ(rec.psf_kernel_y.len, 7u);
    EXPECT_EQ(rec.psf_kernel_2d.data, nullptr);
    const double* k = rec.psf_kernel_x.data;
    EXPECT_EQ(k[0], 0.0);  // |t| = 1.5 > 1.2
    EXPECT_EQ(k[6], 0.0);
    EXPECT_NEAR(sum(rec.psf_kernel_x), 1.0, 1e-15);
    const double norm = 1 + 2 * std::exp(-0.5 * 0.25 / 0.64) + 2 * std::exp(-0.5 / 0.64);
    EXPECT_NEAR(k[3], 1 / norm, 1e-15);
    EXPECT_NEAR(k[1], std::exp(-0.5 / 0.64) / norm, 1e-15);
    EXPECT_NEAR(k[4], std::exp(-0.5 * 0.25 / 0.64) / norm, 1e-15);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(rec.psf_kernel_y.data[i], k[i]);
}

// The separable kernels' outer product is the 2-D kernel.
TEST(CameraRunRecord, SeparableAndTwoDimensionalKernelsAgree) {
    struct Case {
        const char* name;
        PsfParams psf;
    };
    PsfParams g{}, a{};
    g.kind = PsfType::Gaussian;
    g.gauss = {0.7, 1.6, 0};
    a.kind = PsfType::AnisotropicGaussian;
    a.aniso = {0.6, 1.3, 0.0, 1.4, 0};
    for (const Case& k : {Case{"gaussian", g}, Case{"anisotropic", a}}) {
        for (std::uint32_t s : {1u, 3u}) {
            Camera c = baseCamera();
            c.sub_sample = s;
            c.psf = k.psf;
            Record two_d(c);
            if (c.psf.kind == PsfType::Gaussian) c.psf.gauss.separable = 1;
            else c.psf.aniso.separable = 1;
            Record sep(c);
            ASSERT_EQ(two_d.error, Error::None);
            ASSERT_EQ(sep.error, Error::None);
            ASSERT_EQ(two_d.rec.psf_resolve_mode, PsfResolveMode::Kernel2d);
            ASSERT_EQ(sep.rec.psf_resolve_mode, PsfResolveMode::Separable);
            const std::uint64_t n = sep.rec.psf_kernel_x.len;
            ASSERT_EQ(two_d.rec.psf_kernel_2d.len, n * n);
            for (std::uint64_t i = 0; i < n; ++i) {
                for (std::uint64_t j = 0; j < n; ++j) {
                    EXPECT_NEAR(two_d.rec.psf_kernel_2d.data[i * n + j],
                                sep.rec.psf_kernel_y.data[i] * sep.rec.psf_kernel_x.data[j], 1e-15)
                        << k.name << " s=" << s;
                }
            }
        }
    }
}

TEST(CameraRunRecord, RotatedAnisotropicKernelIsNotSeparated) {
    Camera c = baseCamera();
    c.psf.kind = PsfType::AnisotropicGaussian;
    c.psf.aniso = {0.6, 1.3, 0.3, 1.0, 1};
    Record r(c);
    ASSERT_EQ(r.error, Error::None);
    EXPECT_EQ(r.rec.psf_resolve_mode, PsfResolveMode::Kernel2d);
    EXPECT_EQ(r.rec.psf_kernel_2d.len, 25u);
    EXPECT_EQ(r.rec.psf_kernel_x.len, 0u);
}

// A radius whose halo or taps cannot be represented is refused, never wrapped.
TEST(CameraRunRecord, RefusesRadiiThatDoNotFit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double radius;
        std::uint32_t s;
        bool separable;
        Error expected;
    };
    const Case cases[] = {
        {65535.0, 1, true, Error::None},
        {65535.5, 1, true, Error::InvalidCameraPsf},
        {1e300, 2, false, Error::InvalidCameraPsf},
        {inf, 2, true, Error::InvalidCameraPsf},
        {nan, 2, false, Error::InvalidCameraPsf},
        {-3.0, 2, false, Error::InvalidCameraPsf},
        {60000.0, 4000000000u, false, Error::OutOfMemory},  // (2r + 1)^2 taps
    };
    for (const Case& k : cases) {
        Record r(gaussianCamera(1.0, k.radius, k.separable, k.s));
        EXPECT_EQ(r.error, k.expected) << k.radius;
    }
}

TEST(PsfKernel, TwoDimensionalExamples) {
    PsfParams g{};
    g.kind = PsfType::Gaussian;
    PsfKernel k;

    // sigma 0.5, radius 1, s = 2: 5 x 5 weights exp(-(dx^2 + dy^2) / 0.5).
    g.gauss = {0.5, 1.0, 0};
    ASSERT_EQ(buildPsfKernel(g, 2, 2, 2, k), Error::None);
    ASSERT_EQ(k.len, 25u);
    EXPECT_NEAR(sum(k), 1.0, 1e-15);
    for (int i = 0; i < 25; ++i) {
        EXPECT_GT(k.data[i], 0.0);
        EXPECT_LE(k.data[i], k.data[12]);
        const double dx = (i % 5 - 2) / 2.0, dy = (i / 5 - 2) / 2.0;
        EXPECT_NEAR(k.data[i] / k.data[12], std::exp(-(dx * dx + dy * dy) / 0.5), 1e-14);
    }
    freePsfKernel(k);

    // radius 0.75, s = 2: the ring at offset 1 lies outside the support.
    g.gauss = {0.5, 0.75, 0};
    ASSERT_EQ(buildPsfKernel(g, 2, 2, 2, k), Error::None);
    for (int i = 0; i < 25; ++i) {
        const bool outer = i % 5 == 0 || i % 5 == 4 || i / 5 == 0 || i / 5 == 4;
        EXPECT_EQ(k.data[i] == 0.0, outer) << i;
    }
    freePsfKernel(k);

    // A tap exactly on the bound is inside.
    g.gauss = {0.5, 1.0, 0};
    ASSERT_EQ(buildPsfKernel(g, 1, 1, 1, k), Error::None);
    for (int i = 0; i < 9; ++i) EXPECT_GT(k.data[i], 0.0);
    freePsfKernel(k);

    ASSERT_EQ(buildPsfKernel(g, 0, 0, 1, k), Error::None);
    ASSERT_EQ(k.len, 1u);
    EXPECT_EQ(k.data[0], 1.0);
    freePsfKernel(k);

    // Non-square half-widths are laid out rows = y, columns = x.
    g.gauss = {1.0, 5.0, 0};
    ASSERT_EQ(buildPsfKernel(g, 2, 1, 1, k), Error::None);
    ASSERT_EQ(k.len, 15u);
    EXPECT_NEAR(k.data[0] / k.data[7], std::exp(-0.5 * 5), 1e-14);  // (dx, dy) = (-2, -1)
    freePsfKernel(k);

    EXPECT_EQ(buildPsfKernel(g, std::uint64_t{1} << 30, std::uint64_t{1} << 30, 1, k), Error::OutOfMemory);
    EXPECT_EQ(k.data, nullptr);
}

TEST(PsfKernel, IsotropicAnisotropicEqualsGaussian) {
    PsfParams g{}, a{};
    g.kind = PsfType::Gaussian;
    g.gauss = {0.9, 1.5, 0};
    a.kind = PsfType::AnisotropicGaussian;
    a.aniso = {0.9, 0.9, 0.0, 1.5, 0};
    PsfKernel kg, ka;
    ASSERT_EQ(buildPsfKernel(g, 3, 3, 2, kg), Error::None);
    ASSERT_EQ(buildPsfKernel(a, 3, 3, 2, ka), Error::None);
    for (std::uint64_t i = 0; i < kg.len; ++i) EXPECT_NEAR(kg.data[i], ka.data[i], 1e-16);
    freePsfKernel(kg);
    freePsfKernel(ka);
}

// A lens mapping x to x + a x^2 (a < 0: targets beyond -1 / (4a) have no
// ideal point), pixels of 10 um behind a lens of the given focal length.
Camera quadraticLensCamera(double a, double focal) {
    Camera c = baseCamera();
    c.pixel_size_x = c.pixel_size_y = 1e-5;
    c.focal_length = focal;
    c.distortion.model = DistortionModel::Polynomial;
    c.distortion.poly.poly_forward = test::polyMap(2, {0, 0, 0, a, 0, 0}, {});
    c.distortion.poly.poly_has_forward = 1;
    return c;
}

// A lens whose inversion fails in the outer image: x - 0.5 x^2 never
// reaches targets beyond 0.5, and at f = 15 px the image spans |x_n| up to
// 1.33.
Camera failingLensCamera(std::uint8_t centre_map) {
    Camera c = quadraticLensCamera(-0.5, 1.5e-4);
    c.subpx_center_map = centre_map;
    return c;
}

TEST(CameraRunRecord, CentreChecksByMode) {
    for (std::uint8_t mode : {0, 2}) {
        const Error e = Record(failingLensCamera(mode)).error;
        EXPECT_TRUE(e == Error::DistortionInvFailed || e == Error::SingularJac) << int(mode) << " " << errorName(e);
    }
    EXPECT_EQ(Record(failingLensCamera(1)).error, Error::None);

    // x - (5/3) x^2 reaches at most 0.15. With f = 24 px over 8 pixels the
    // last pixel centre (x_n = 3.5 / 24) inverts, but the point a quarter
    // pixel right of it (3.75 / 24) does not: mode 2 must look there too.
    Camera edge = quadraticLensCamera(-5.0 / 3.0, 2.4e-4);
    edge.pixels_x = edge.pixels_y = 8;
    for (std::uint8_t mode : {0, 2}) {
        edge.subpx_center_map = mode;
        EXPECT_TRUE(failed(Record(edge).error)) << int(mode);
    }
    edge.pixels_x = 7;  // last centre 3.0 / 24, right neighbour 3.25 / 24: all invert
    EXPECT_EQ(Record(edge).error, Error::None);

    // A lens that inverts everywhere passes both checks.
    for (std::uint8_t mode : {0, 2}) {
        Camera c = baseCamera();
        c.subpx_center_map = mode;
        c.distortion.model = DistortionModel::BrownConradyExt;
        c.distortion.bc_ext = test::kBcExt;
        EXPECT_EQ(Record(c).error, Error::None) << int(mode);
        c.distortion = {};
        c.distortion.model = DistortionModel::BrownConrady;  // all zero, still active
        EXPECT_EQ(Record(c).error, Error::None) << int(mode);
    }
}

// A row split that runs its shares last party first: the camera must not
// rely on the order of the shares.
Error reversedShares(void*, std::uint64_t parties, void* ctx, RowRangeBody body, std::uint64_t n) noexcept {
    for (std::uint64_t a = parties; a-- > 0;) {
        const std::uint64_t start = a * n / parties, end = (a + 1) * n / parties;
        if (start < end) static_cast<void>(body(ctx, a, start, end));
    }
    return Error::None;
}

// Chunks handed out last first, each to another party.
Error reversedChunks(void*, std::uint64_t parties, void* ctx, RowRangeBody body, std::uint64_t n,
                     std::uint64_t chunk) noexcept {
    const std::uint64_t chunks = (n + chunk - 1) / chunk;
    for (std::uint64_t c = chunks; c-- > 0;)
        static_cast<void>(body(ctx, c % parties, c * chunk, std::min(n, (c + 1) * chunk)));
    return Error::None;
}

// The batched checks, with or without a shared grid, in static shares or in
// chunks in any order, come to the outcome of the one-point-at-a-time check,
// whether it fails (three maps that give up at different places) or not, for
// sub-samplings that are powers of two and others.
TEST(CameraRunRecord, BatchedCentreChecksAgreeWithThePointByPointCheck) {
    const Camera narrow = quadraticLensCamera(-1.0, 1.5e-4);  // x - x^2 reaches at most 0.25
    Camera edge = quadraticLensCamera(-5.0 / 3.0, 2.4e-4);
    edge.pixels_x = edge.pixels_y = 8;
    Camera fine = baseCamera();
    fine.distortion.model = DistortionModel::BrownConradyExt;
    fine.distortion.bc_ext = test::kBcExt;
    for (Camera c : {failingLensCamera(0), narrow, edge, fine})
        for (std::uint8_t mode : {0, 1, 2})
            for (std::uint32_t s : {1u, 2u, 3u}) {
                c.subpx_center_map = mode;
                c.sub_sample = s;
                const Error want = Record(c).error;
                for (std::uint64_t budget : {std::uint64_t{0}, std::uint64_t{1} << 30})
                    for (const RowSplitter& split : {RowSplitter{nullptr, &reversedShares},
                                                     RowSplitter{nullptr, &reversedShares, &reversedChunks}}) {
                        CameraRunRecord rec{};
                        const Error got = buildCameraRunRecord(c, rec, split, 3, budget);
                        EXPECT_EQ(got, want) << int(mode) << " s=" << s << " budget " << budget
                                             << (split.run_chunks != nullptr ? " chunks" : " shares");
                        if (!failed(got)) freeCameraRunRecord(rec);
                    }
            }
}

// A sub-sampling whose scratch plane ((1 + 2 halo) s)^2 doubles cannot be
// allocated is refused, in every centre-check mode and whatever the kernel
// would cost, before a kernel is built or a sub-pixel centre is checked (the
// separable kernels of radius 0.05 at 2^32 - 1 would hold 4e8 taps each, and
// the centre check would run some s^2 inversions: this test would not end).
TEST(CameraRunRecord, RefusesASubSamplingNoScratchCanHoldBeforeBuildingAnything) {
    Camera c = baseCamera();
    c.pixels_x = c.pixels_y = 1;
    c.distortion.model = DistortionModel::BrownConradyExt;
    c.distortion.bc_ext = test::kBcExt;
    c.sub_sample = 0xFFFFFFFFu;
    for (std::uint8_t mode : {0, 1, 2}) {
        c.subpx_center_map = mode;
        EXPECT_EQ(Record(c).error, Error::OutOfMemory) << "centre check mode " << int(mode);
    }

    struct Case {
        double radius;  // 0: pixel box
        std::uint32_t s;
        bool separable;
        Error expected;
    };
    const Case cases[] = {
        {0.05, 0xFFFFFFFFu, true, Error::OutOfMemory},   // 2 kernels of 4e8 taps
        {1e-9, 0xFFFFFFFFu, true, Error::OutOfMemory},   // an 11-tap kernel, still no scratch
        {1e-9, 1u << 29, false, Error::OutOfMemory},     // one pixel of halo triples the side
        {0.0, 1u << 29, false, Error::OutOfMemory},      // 2^61 bytes
        {0.0, (1u << 29) - 1, false, Error::None},       // large but sizeable
        {1e-9, 1u << 27, false, Error::None},            // a 3 x 3 kernel, a plane of 9 * 2^57 bytes
        {2.0, 1000, true, Error::None},                  // 4001 taps
    };
    for (const Case& k : cases) {
        Camera g = k.radius == 0.0 ? baseCamera() : gaussianCamera(0.5, k.radius, k.separable, k.s);
        g.sub_sample = k.s;
        g.pixels_x = g.pixels_y = 1;
        Record r(g);
        EXPECT_EQ(r.error, k.expected) << "radius " << k.radius << ", s " << k.s;
    }
}

}  // namespace
}  // namespace mavok
