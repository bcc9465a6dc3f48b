#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
}  // namespace mavok
