#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "optics/distortion_fixtures.h"
#include "optics/pose.h"
#include "optics/sample_grid.h"

namespace mavok {
namespace {

constexpr double kUntouched = -12345.0;

CameraRunRecord record(std::uint32_t s, const DistortionParams& d, double focal = 4e-4) {
    Camera c{};
    c.pixel_size_x = c.pixel_size_y = 1e-5;
    c.rot = rotationFromZyx(0, 0, 0);
    c.roi_cent = {0, 0, -1};
    c.focal_length = focal;  // f = 40 px by default
    c.psf.kind = PsfType::PixelBox;
    c.pixels_x = 40;
    c.pixels_y = 30;
    c.sub_sample = s;
    c.subpx_center_map = 1;
    c.distortion = d;
    CameraRunRecord rec{};
    EXPECT_EQ(buildCameraRunRecord(c, rec), Error::None);
    return rec;  // pixel box: nothing to free
}

struct Grid {
    std::uint64_t stride;
    std::vector<double> data;
    Grid(std::uint64_t stride_, std::uint64_t rows) : stride(stride_), data(2 * stride_ * rows, kUntouched) {}
    double x(std::uint64_t r, std::uint64_t k) const { return data[r * stride + k]; }
    double y(std::uint64_t r, std::uint64_t k) const { return data[data.size() / 2 + r * stride + k]; }
    Error build(const CameraRunRecord& rec, int x0, int x1, int y0, int y1) {
        return buildSubpxSampleGrid(rec, x0, x1, y0, y1, stride, data.data(), data.size());
    }
};

TEST(SampleGrid, PinholeCentres) {
    const DistortionParams none{};
    {
        Grid g(4, 1);
        ASSERT_EQ(g.build(record(1, none), 10, 12, 5, 6), Error::None);
        EXPECT_EQ(g.x(0, 0), 10.5);
        EXPECT_EQ(g.x(0, 1), 11.5);
        EXPECT_EQ(g.y(0, 0), 5.5);
        EXPECT_EQ(g.y(0, 1), 5.5);
        EXPECT_EQ(g.x(0, 2), kUntouched);
    }
    {
        Grid g(8, 8);
        ASSERT_EQ(g.build(record(4, none), 0, 2, 0, 2), Error::None);
        const double expect[] = {0.125, 0.375, 0.625, 0.875, 1.125, 1.375, 1.625, 1.875};
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(g.x(0, k), expect[k]);
            EXPECT_EQ(g.x(7, k), expect[k]);
            EXPECT_EQ(g.y(k, 3), expect[k]);
        }
    }
    {
        Grid g(12, 6);
        ASSERT_EQ(g.build(record(3, none), -2, 2, -1, 1), Error::None);  // halo at the border
        EXPECT_EQ(g.x(0, 0), -2 + 0.5 / 3);
        EXPECT_EQ(g.y(0, 0), -1 + 0.5 / 3);
        EXPECT_NEAR(g.x(5, 11), 2 - 0.5 / 3, 1e-15);
        EXPECT_NEAR(g.y(5, 11), 1 - 0.5 / 3, 1e-15);
    }
}

// A pinhole camera writes the centres of the block and nothing else, however
// wide the stride.
TEST(SampleGrid, PinholeWritesOnlyTheBlock) {
    Grid g(16, 5);
    ASSERT_EQ(g.build(record(1, DistortionParams{}), 3, 13, 7, 12), Error::None);
    for (std::uint64_t r = 0; r < 5; ++r) {
        for (std::uint64_t k = 0; k < 16; ++k) {
            if (k < 10) {
                EXPECT_EQ(g.x(r, k), 3 + k + 0.5);
                EXPECT_EQ(g.y(r, k), 7 + r + 0.5);
            } else {
                EXPECT_EQ(g.x(r, k), kUntouched);
                EXPECT_EQ(g.y(r, k), kUntouched);
            }
        }
    }
}

TEST(SampleGrid, EmptyBoxesWriteNothing) {
    Grid g(4, 2);
    EXPECT_EQ(g.build(record(2, DistortionParams{}), 5, 5, 0, 1), Error::None);
    EXPECT_EQ(g.build(record(2, DistortionParams{}), 0, 1, 3, 2), Error::None);
    for (double v : g.data) EXPECT_EQ(v, kUntouched);
}

TEST(SampleGrid, BlockLargerThanTheBufferIsRefused) {
    Grid g(4, 2);
    EXPECT_EQ(g.build(record(1, DistortionParams{}), 0, 5, 0, 2), Error::BufferTooSmall);  // 5 columns > stride
    EXPECT_EQ(g.build(record(1, DistortionParams{}), 0, 4, 0, 3), Error::BufferTooSmall);  // 3 rows > 2
    for (double v : g.data) EXPECT_EQ(v, kUntouched);
    EXPECT_EQ(g.build(record(1, DistortionParams{}), 0, 4, 0, 2), Error::None);

    // A box over the whole 32-bit range at the largest sub-sampling factor
    // has more samples than any count holds; reversed, it is empty.
    // (The camera run record refuses such a camera up front; the grid's own
    // guard is tested on a record given the factor by hand.)
    CameraRunRecord huge = record(1, DistortionParams{});
    huge.sub_sample = 4294967295u;
    Grid h(4, 2);
    EXPECT_EQ(h.build(huge, INT32_MIN, INT32_MAX, 0, 1), Error::BufferTooSmall);
    EXPECT_EQ(h.build(huge, 0, 1, INT32_MIN, INT32_MAX), Error::BufferTooSmall);
    EXPECT_EQ(h.build(huge, INT32_MAX, INT32_MIN, 0, 1), Error::None);
    for (double v : h.data) EXPECT_EQ(v, kUntouched);
}

// Thirteen columns take two batches; the second writes five entries only.
TEST(SampleGrid, ZeroCoefficientLensGoesThroughTheSolver) {
    DistortionParams d{};
    d.model = DistortionModel::BrownConrady;
    Grid g(16, 2);
    ASSERT_EQ(g.build(record(1, d), 0, 13, 0, 2), Error::None);
    for (std::uint64_t r = 0; r < 2; ++r) {
        for (std::uint64_t k = 0; k < 16; ++k) {
            if (k < 13) {
                EXPECT_NEAR(g.x(r, k), k + 0.5, 1e-12);
                EXPECT_NEAR(g.y(r, k), r + 0.5, 1e-12);
            } else {
                EXPECT_EQ(g.x(r, k), kUntouched);
            }
        }
    }
}

TEST(SampleGrid, LensGridHoldsIdealPositions) {
    for (const auto& [name, d] : test::activeDistortions()) {
        const CameraRunRecord rec = record(2, d);
        const NormalisedFrame f = rec.normalisedFrame();
        Grid g(24, 14);
        ASSERT_EQ(g.build(rec, 5, 16, 2, 9), Error::None) << name;  // 22 x 14 samples
        for (std::uint64_t r = 0; r < 14; ++r) {
            for (std::uint64_t k = 0; k < 22; ++k) {
                Point2 p{};
                ASSERT_EQ(distortPoint(d, f.toNormalisedX(g.x(r, k)), f.toNormalisedY(g.y(r, k)), p), Error::None);
                EXPECT_NEAR(f.toPixelX(p.x), 5 + (k + 0.5) / 2, 1e-8) << name;
                EXPECT_NEAR(f.toPixelY(p.y), 2 + (r + 0.5) / 2, 1e-8) << name;
            }
            EXPECT_EQ(g.x(r, 22), kUntouched);
        }
    }
}

// y - (5/3) y^2 never exceeds 0.15: with f = 20 px, rows below y = 18 have
// no ideal position.
TEST(SampleGrid, FailingBatchLeavesAFullyDefinedGrid) {
    DistortionParams d{};
    d.model = DistortionModel::Polynomial;
    d.poly.poly_forward = test::polyMap(2, {}, {0, 0, 0, 0, 0, -5.0 / 3.0});
    d.poly.poly_has_forward = 1;
    const CameraRunRecord rec = record(1, d, 2e-4);
    Grid g(12, 6);
    const Error e = g.build(rec, 0, 10, 15, 21);  // rows at y = 15.5 ... 20.5
    EXPECT_TRUE(e == Error::DistortionInvFailed || e == Error::SingularJac) << errorName(e);
    const NormalisedFrame f = rec.normalisedFrame();
    for (std::uint64_t r = 0; r < 6; ++r) {
        for (std::uint64_t k = 0; k < 10; ++k) {
            if (r < 3) {  // solved rows hold ideal positions
                Point2 p{};
                ASSERT_EQ(distortPoint(d, f.toNormalisedX(g.x(r, k)), f.toNormalisedY(g.y(r, k)), p), Error::None);
                EXPECT_NEAR(f.toPixelY(p.y), 15.5 + r, 1e-8);
                EXPECT_NE(g.y(r, k), 15.5 + r);
            } else {  // the failing batch and everything after it: centres
                EXPECT_EQ(g.x(r, k), k + 0.5);
                EXPECT_EQ(g.y(r, k), 15.5 + r);
            }
        }
        EXPECT_EQ(g.x(r, 10), kUntouched);
    }
}

// The same map along x: the second batch of the first row fails. That row
// keeps its solved first batch; from the failing batch on, this row and all
// later rows (from their first column) hold centres.
TEST(SampleGrid, FailureInsideARowFillsFromTheFailingBatch) {
    DistortionParams d{};
    d.model = DistortionModel::Polynomial;
    d.poly.poly_forward = test::polyMap(2, {0, 0, 0, -5.0 / 3.0, 0, 0}, {});
    d.poly.poly_has_forward = 1;
    const CameraRunRecord rec = record(1, d, 2e-4);
    Grid g(16, 3);
    const Error e = g.build(rec, 15, 28, 5, 8);  // x = 15.5 ... 27.5, failing from x = 23.5
    EXPECT_TRUE(e == Error::DistortionInvFailed || e == Error::SingularJac) << errorName(e);
    for (std::uint64_t r = 0; r < 3; ++r) {
        for (std::uint64_t k = 0; k < 13; ++k) {
            if (r == 0 && k < 8) {
                EXPECT_NE(g.x(r, k), 15.5 + k) << k;  // solved
            } else {
                EXPECT_EQ(g.x(r, k), 15.5 + k) << r << "," << k;
            }
            EXPECT_EQ(g.y(r, k), 5.5 + r) << r << "," << k;
        }
        EXPECT_EQ(g.x(r, 13), kUntouched);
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
constexpr RowSplitter kReversed{nullptr, &reversedShares};

struct SharedRecord {
    CameraRunRecord rec{};
    Error error;
    SharedRecord(const Camera& c, std::uint64_t budget) : error(buildCameraRunRecord(c, rec, kReversed, 3, budget)) {}
    ~SharedRecord() {
        if (!failed(error)) freeCameraRunRecord(rec);
    }
};

// The shared grid gives every box inside the haloed view the very bits the
// items computed on their own, for every lens model, sub-samplings that are
// powers of two and others, and boxes reaching into the halo; boxes reaching
// past it are solved as before.
TEST(SampleGrid, SharedLensGridGivesTheBitsOfTheItemsOwnGrids) {
    const int boxes[][4] = {{-2, 23, -2, 15}, {0, 5, 0, 4}, {17, 23, 9, 15}, {-2, 3, 6, 11}, {4, 13, -1, 2},
                            {-3, 4, 0, 3}, {20, 24, 5, 8}};  // the last two pass the halo
    for (const auto& [name, d] : test::activeDistortions())
        for (std::uint32_t s : {1u, 2u, 3u}) {
            SCOPED_TRACE(name + " s=" + std::to_string(s));
            const Camera c = test::lensCamera(s, d, 4e-4, 1);
            SharedRecord shared(c, std::uint64_t{1} << 30), own(c, 0);
            ASSERT_EQ(shared.error, Error::None);
            ASSERT_EQ(own.error, Error::None);
            ASSERT_NE(shared.rec.lens_grid.x, nullptr);
            EXPECT_EQ(own.rec.lens_grid.x, nullptr);
            EXPECT_EQ(shared.rec.lens_grid.cols, 25u * s);
            EXPECT_EQ(shared.rec.lens_grid.rows, 17u * s);
            for (const auto& b : boxes) {
                const std::uint64_t stride = (b[1] - b[0]) * s + 3, rows = (b[3] - b[2]) * s;
                Grid a(stride, rows), e(stride, rows);
                ASSERT_EQ(a.build(shared.rec, b[0], b[1], b[2], b[3]), Error::None);
                ASSERT_EQ(e.build(own.rec, b[0], b[1], b[2], b[3]), Error::None);
                for (std::size_t i = 0; i < a.data.size(); ++i)
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(a.data[i]), std::bit_cast<std::uint64_t>(e.data[i])) << i;
            }
        }
}

// No shared grid over the budget, nor where a sample of the haloed view has
// no ideal position: the items then meet the failure themselves.
TEST(SampleGrid, SharedLensGridStaysOutOverItsBudgetOrWhenASampleFails) {
    const DistortionParams d = test::activeDistortions()[0].d;
    const Camera c = test::lensCamera(2, d, 4e-4, 1);
    const std::uint64_t bytes = 2 * sizeof(double) * 50 * 34;
    EXPECT_NE(SharedRecord(c, bytes).rec.lens_grid.x, nullptr);
    EXPECT_EQ(SharedRecord(c, bytes - 1).rec.lens_grid.x, nullptr);

    // y - (5/3) y^2 never exceeds 0.15: at f = 20 px over 6 rows the halo
    // rows below y = 6 fail, the view's own rows invert.
    DistortionParams f{};
    f.model = DistortionModel::Polynomial;
    f.poly.poly_forward = test::polyMap(2, {}, {0, 0, 0, 0, 0, -5.0 / 3.0});
    f.poly.poly_has_forward = 1;
    Camera edge = test::lensCamera(2, f, 2e-4, 0);
    edge.pixels_y = 6;
    SharedRecord r(edge, std::uint64_t{1} << 30);
    ASSERT_EQ(r.error, Error::None);  // every centre of the view inverts
    EXPECT_EQ(r.rec.lens_grid.x, nullptr);
    Grid g(50, 20);
    EXPECT_TRUE(failed(g.build(r.rec, -2, 23, -2, 8)));
}

}  // namespace
}  // namespace mavok
