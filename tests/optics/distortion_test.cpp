/*
 * Checks the forward lens models against worked values, then checks the inverse solvers against
 * them. The single-point inverse, the eight-lane batch and the run of points must agree: exactly
 * for runs against batches, and to 1e-10 after a round trip through distortPoint. Batches take
 * pixel coordinates that NormalisedFrame converts to and from normalised ones, while the point
 * solvers work in normalised coordinates. The test also pins the failure contract: which Error
 * each solver reports and what values it leaves behind when it gives up.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "optics/distortion.h"
#include "optics/inverse_distortion.h"
#include "optics/distortion_fixtures.h"

namespace mavok {
namespace {

using test::polyMap;

// Fills only k1 and p1; the other three coefficients stay zero, so each worked value below comes
// from the first radial term and one tangential term.
DistortionParams brownConrady(double k1, double p1) {
    DistortionParams d{};
    d.model = DistortionModel::BrownConrady;
    d.bc = {k1, 0, 0, p1, 0};
    return d;
}

// The EXPECT_EQ records a failure but does not stop the test, so callers still get p back and
// their own checks run on it.
Point2 distort(const DistortionParams& d, double x, double y) {
    Point2 p{};
    EXPECT_EQ(distortPoint(d, x, y, p), Error::None);
    return p;
}

TEST(Distortion, BrownConradyWorkedValues) {
    // At (0.5, 0), r^2 = 0.25 and the radial factor is 1 + 0.1 * 0.25 = 1.025, so x becomes
    // 0.5125.
    Point2 p = distort(brownConrady(0.1, 0.0), 0.5, 0.0);
    EXPECT_NEAR(p.x, 0.5125, 1e-15);
    EXPECT_EQ(p.y, 0.0);
    // At (0.5, 0.5), r^2 = 0.5 scales both coordinates to 0.525. The p1 term then adds 2 p1 x y =
    // 0.005 to x and p1 (r^2 + 2 y^2) = 0.01 to y.
    p = distort(brownConrady(0.1, 0.01), 0.5, 0.5);
    EXPECT_NEAR(p.x, 0.53, 1e-15);
    EXPECT_NEAR(p.y, 0.535, 1e-15);
}

TEST(Distortion, RationalModelDividesByTheDenominator) {
    DistortionParams d{};
    d.model = DistortionModel::BrownConradyExt;
    // The first slot scales r^2 in the numerator and the fourth slot scales r^2 in the denominator
    // of the radial factor.
    d.bc_ext = {0.1, 0, 0, 0.2, 0, 0, 0, 0};
    const Point2 p = distort(d, 0.5, 0.0);  // R = 1.025 / 1.05
    EXPECT_NEAR(p.x, 0.5 * 1.025 / 1.05, 1e-15);
}

TEST(Distortion, MapOfOrderOneUsesThreeTerms) {
    // An order-1 map reads only the constant, x and y coefficients; the 9s beyond them must not
    // leak in. The map adds its polynomial to the input point rather than replacing it.
    const PolynomialMap m = polyMap(1, {0.1, 0.2, 0.3, 9, 9, 9, 9, 9, 9, 9}, {0.4, 0.5, 0.6, 9, 9, 9, 9, 9, 9, 9});
    const Point2 p = applyPolynomialMap(m, 2.0, 3.0);
    EXPECT_NEAR(p.x, 2.0 + 0.1 + 0.2 * 2 + 0.3 * 3, 1e-14);
    EXPECT_NEAR(p.y, 3.0 + 0.4 + 0.5 * 2 + 0.6 * 3, 1e-14);
    // Slots 6 to 9 of a cubic map are x^3, x^2 y, x y^2 and y^3. At (2, 3) these are 8, 12, 18 and
    // 27, weighted by 1 to 4.
    const PolynomialMap cubic = polyMap(3, {0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, {});
    EXPECT_NEAR(applyPolynomialMap(cubic, 2.0, 3.0).x, 2.0 + 8 + 2 * 12 + 3 * 18 + 4 * 27, 1e-12);
}

TEST(Distortion, LensModelActive) {
    DistortionParams d{};
    EXPECT_FALSE(lensModelActive(d));  // none
    d.model = DistortionModel::BrownConrady;
    EXPECT_TRUE(lensModelActive(d));  // active even with zero coefficients
    d.model = DistortionModel::BrownConradyExt;
    EXPECT_TRUE(lensModelActive(d));
    d.model = DistortionModel::Polynomial;
    // A polynomial block with neither map flag set distorts nothing, so it counts as inactive.
    EXPECT_FALSE(lensModelActive(d));
    d.poly.poly_has_inv = 1;
    EXPECT_TRUE(lensModelActive(d));

    d = {};
    d.model = DistortionModel::BrownConradyPolynomial;
    EXPECT_FALSE(lensModelActive(d));
    // The combined models become active on any nonzero radial coefficient or on either map flag.
    d.bc_poly.radial.p2 = 1e-9;
    EXPECT_TRUE(lensModelActive(d));
    d = {};
    d.model = DistortionModel::BrownConradyPolynomial;
    d.bc_poly.poly.poly_has_forward = 1;
    EXPECT_TRUE(lensModelActive(d));

    d = {};
    d.model = DistortionModel::BrownConradyExtPolynomial;
    EXPECT_FALSE(lensModelActive(d));
    d.bc_ext_poly.radial.k6 = -0.5;
    EXPECT_TRUE(lensModelActive(d));
}

// Inverting a distorted sample and distorting the result gives the sample
// back, for every model, one point and eight lanes at a time.
TEST(InverseDistortion, InvertThenDistortRoundTripsEveryModel) {
    // Both the point and batch paths are exercised on every fixture model over a grid of
    // normalised points from -0.4 to 0.4.
    const NormalisedFrame frame = NormalisedFrame::of(640, 480, 0.008, 1e-5, 1.2e-5);
    for (const auto& [name, d] : test::activeDistortions()) {
        ASSERT_TRUE(lensModelActive(d)) << name;
        for (double yn = -0.4; yn <= 0.4; yn += 0.1) {
            LaneF64 xs, ys;
            for (int l = 0; l < kLanes; ++l) {
                const double xn = -0.4 + 0.1 * l;
                const InverseResult r = invertDistortionPoint(d, xn, yn);
                ASSERT_EQ(r.error, Error::None) << name << " at " << xn << ", " << yn;
                const Point2 p = distort(d, r.x, r.y);
                EXPECT_NEAR(p.x, xn, 1e-10) << name;
                EXPECT_NEAR(p.y, yn, 1e-10) << name;
                xs[l] = frame.toPixelX(xn);
                ys[l] = frame.toPixelY(yn);
            }
            // The same points, converted to pixels, go through the batch solver. Its pixel output
            // is converted back before distorting.
            const InverseBatchResult b = invertDistortionBatch(frame, d, xs, ys, LaneMask{{1, 1, 1, 1, 1, 1, 1, 1}});
            ASSERT_EQ(b.error, Error::None) << name;
            for (int l = 0; l < kLanes; ++l) {
                const Point2 p = distort(d, frame.toNormalisedX(b.x[l]), frame.toNormalisedY(b.y[l]));
                EXPECT_NEAR(p.x, frame.toNormalisedX(xs[l]), 1e-10) << name << " lane " << l;
                EXPECT_NEAR(p.y, frame.toNormalisedY(ys[l]), 1e-10) << name << " lane " << l;
            }
        }
    }
}

// A run of points gives every point what its batch of eight gives it, for
// every model, over several blocks of batches solved side by side and a
// partial last batch; a failing batch ends the run there: the points before
// it are solved, the rest keep their input.
TEST(InverseDistortion, PointRunsGiveEachPointItsBatchsResult) {
    const NormalisedFrame frame = NormalisedFrame::of(640, 480, 0.008, 1e-5, 1.2e-5);
    // 77 points make nine full batches of eight and a partial tenth batch of five. This covers the
    // side-by-side blocks and the short tail.
    constexpr int kN = 77;
    std::vector<double> x0(kN), y0(kN);
    for (int i = 0; i < kN; ++i) {
        // The points run from (7.25, 460.5) to (624.75, 23.5), all inside the 640 x 480 frame.
        x0[i] = 7.25 + 8.125 * i;
        y0[i] = 460.5 - 5.75 * i;
    }
    // The batch of eight from point b0 of the run (x, y), alone.
    const auto batchOf = [&](const DistortionParams& d, const std::vector<double>& x, const std::vector<double>& y,
                             int b0) {
        LaneF64 bx{}, by{};
        LaneMask mask;
        for (int l = 0; l < kLanes && b0 + l < kN; ++l) {
            bx[l] = x[b0 + l];
            by[l] = y[b0 + l];
            mask.word[l] = 1;
        }
        return invertDistortionBatch(frame, d, bx, by, mask);
    };
    // Results are compared bit for bit, so a run must compute exactly what a lone batch computes,
    // not just something close.
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (const auto& [name, d] : test::activeDistortions()) {
        SCOPED_TRACE(name);
        std::vector<double> x = x0, y = y0;
        std::int64_t failed_at = -1;
        // The run overwrites x and y in place, and failed_at is only meaningful on failure.
        ASSERT_EQ(invertDistortionPoints(frame, d, kN, x.data(), y.data(), failed_at), Error::None);
        for (int b0 = 0; b0 < kN; b0 += kLanes) {
            const InverseBatchResult r = batchOf(d, x0, y0, b0);
            ASSERT_EQ(r.error, Error::None);
            for (int l = 0; l < kLanes && b0 + l < kN; ++l) {
                EXPECT_EQ(bits(x[b0 + l]), bits(r.x[l])) << b0 + l;
                EXPECT_EQ(bits(y[b0 + l]), bits(r.y[l])) << b0 + l;
            }
        }
    }

    // x - 0.5 x^2 reaches at most 0.5: at f = 800 px the points past
    // x = 720 px have no ideal position. Point 19 (batch 2) is moved to
    // 800 px, and in a second run point 53 (batch 6, in the second block).
    DistortionParams f{};
    f.model = DistortionModel::Polynomial;
    f.poly.poly_forward = test::polyMap(2, {0, 0, 0, -0.5, 0, 0}, {});
    f.poly.poly_has_forward = 1;
    for (const int bad : {19, 53}) {
        SCOPED_TRACE(bad);
        std::vector<double> xin = x0;
        xin[bad] = 800.0;
        std::vector<double> x = xin, y = y0;
        std::int64_t failed_at = -1;
        const Error e = invertDistortionPoints(frame, f, kN, x.data(), y.data(), failed_at);
        // failed_at is the first index of the failing batch: 16 for point 19 and 48 for point 53.
        const int b = bad / kLanes * kLanes;
        EXPECT_EQ(failed_at, b);
        EXPECT_TRUE(failed(e));
        EXPECT_EQ(e, batchOf(f, xin, y0, b).error);
        for (int b0 = 0; b0 < b; b0 += kLanes) {
            const InverseBatchResult r = batchOf(f, xin, y0, b0);
            ASSERT_EQ(r.error, Error::None);
            for (int l = 0; l < kLanes; ++l) EXPECT_EQ(bits(x[b0 + l]), bits(r.x[l])) << b0 + l;
        }
        // From the failing batch onward, nothing is written back, not even lanes of that batch
        // that would have converged.
        for (int i = b; i < kN; ++i) EXPECT_EQ(x[i], xin[i]) << i;
    }
}

TEST(InverseDistortion, ZeroCoefficientsConvergeAtOnce) {
    const NormalisedFrame frame = NormalisedFrame::of(100, 80, 0.01, 1e-5, 1e-5);
    // With every coefficient zero the lens is the identity. Even the edge points at pixel 100 and
    // row 79.5 must come back unchanged.
    const DistortionParams d = brownConrady(0.0, 0.0);
    const LaneF64 x{0.5, 10.25, 33, 50, 61.5, 70, 99.5, 100};
    const LaneF64 y{0.5, 1, 2, 3, 40, 50, 60, 79.5};
    const InverseBatchResult r = invertDistortionBatch(frame, d, x, y, LaneMask{{1, 1, 1, 1, 1, 1, 1, 1}});
    ASSERT_EQ(r.error, Error::None);
    for (int l = 0; l < kLanes; ++l) {
        EXPECT_NEAR(r.x[l], x[l], 1e-12);
        EXPECT_NEAR(r.y[l], y[l], 1e-12);
    }
}

TEST(InverseDistortion, LanesOutsideTheMaskKeepTheirInput) {
    const NormalisedFrame frame = NormalisedFrame::of(100, 80, 0.01, 1e-5, 1e-5);
    const DistortionParams d = brownConrady(0.3, 0.01);
    const LaneF64 x{1, 2, 3, 4, 5, 6, 7, 8};
    const LaneF64 y{9, 8, 7, 6, 5, 4, 3, 2};
    // An empty mask solves no lane, so all eight inputs come back as they were.
    InverseBatchResult r = invertDistortionBatch(frame, d, x, y, LaneMask{});
    ASSERT_EQ(r.error, Error::None);
    for (int l = 0; l < kLanes; ++l) EXPECT_NEAR(r.x[l], x[l], 1e-12);

    // Only the low bit of each mask word counts, so lane 7, holding 2, stays masked off and keeps
    // 8.0.
    r = invertDistortionBatch(frame, d, x, y, LaneMask{{1, 0, 1, 0, 0, 0, 0, 2}});  // bit 0 only
    ASSERT_EQ(r.error, Error::None);
    const InverseResult lane0 = invertDistortionPoint(d, frame.toNormalisedX(1), frame.toNormalisedY(9));
    EXPECT_NEAR(r.x[0], frame.toPixelX(lane0.x), 1e-9);
    EXPECT_NE(r.x[2], 3.0);
    EXPECT_NEAR(r.x[1], 2.0, 1e-12);
    EXPECT_NEAR(r.x[7], 8.0, 1e-12);
}

TEST(InverseDistortion, InverseMapOnlyIsEvaluatedOnEveryLane) {
    PolynomialBlock b{};
    b.poly_inv = polyMap(1, {0.5, 0, 0}, {-0.25, 0, 0});
    b.poly_has_inv = 1;
    // With only an inverse map there is nothing to solve: the map is applied directly, even on
    // lanes the mask excludes. At input 0 this gives (0.5, -0.25).
    const InverseBatchResult r = invertDistortionPolynomialBatch(b, LaneF64{}, LaneF64{}, LaneMask{});
    ASSERT_EQ(r.error, Error::None);
    for (int l = 0; l < kLanes; ++l) {
        EXPECT_EQ(r.x[l], 0.5);
        EXPECT_EQ(r.y[l], -0.25);
    }
}

// x + c(x) with c = -0.5 x^2 has a zero derivative at x = 1.
PolynomialMap singularAtOne() { return polyMap(2, {0, 0, 0, -0.5, 0, 0}, {}); }
// Newton on x^3 - 2x + 2 from 0 cycles between 0 and 1.
PolynomialMap cyclingMap() { return polyMap(3, {2, -3, 0, 0, 0, 0, 1, 0, 0, 0}, {}); }

TEST(InverseDistortion, FailuresOfOnePoint) {
    // The polynomial solver gives up with the point zeroed, unlike the radial solver below, which
    // keeps its iterate.
    InverseResult r = invertDistortionPolynomial(singularAtOne(), 1.0, 0.0);
    EXPECT_EQ(r.error, Error::SingularJac);
    EXPECT_EQ(r.x, 0.0);
    // Targeting 0, Newton on x^3 - 2x + 2 steps 0 to 1 (f = 2, f' = -2) and 1 to 0 (f = 1, f' =
    // 1), so it never converges.
    r = invertDistortionPolynomial(cyclingMap(), 0.0, 0.0);
    EXPECT_EQ(r.error, Error::DistortionInvFailed);
    EXPECT_EQ(r.x, 0.0);

    // The radial solver keeps its last iterate: R = 1 - r^2 has a singular
    // Jacobian where d(x R)/dx = 1 - 3x^2 = 0, here at the start point.
    const double xs = 1.0 / std::sqrt(3.0);
    r = invertDistortionRadial({-1, 0, 0, 0, 0, 0, 0, 0}, xs, 0.0);
    EXPECT_EQ(r.error, Error::SingularJac);
    EXPECT_EQ(r.x, xs);

    DistortionParams d{};
    d.model = DistortionModel::BrownConradyExtPolynomial;
    d.bc_ext_poly.radial = test::kBcExt;
    // The radial part alone makes the block active, but inverting it still needs a polynomial map,
    // and none is flagged.
    EXPECT_EQ(invertDistortionPoint(d, 0.1, 0.1).error, Error::MissingPolynomialMap);
}

TEST(InverseDistortion, OneFailingLaneFailsTheBatch) {
    PolynomialBlock b{};
    b.poly_forward = singularAtOne();
    b.poly_has_forward = 1;
    const LaneF64 x{0.1, 0.2, 0.0, -0.3, 1.0, 0.05, 0.15, 0.25};
    const LaneF64 y{};
    // Lane 4 sits on the singular point x = 1, which fails the whole batch and zeroes every lane,
    // not just lane 4.
    InverseBatchResult r = invertDistortionPolynomialBatch(b, x, y, LaneMask{{1, 1, 1, 1, 1, 1, 1, 1}});
    EXPECT_EQ(r.error, Error::SingularJac);
    for (int l = 0; l < kLanes; ++l) EXPECT_EQ(r.x[l], 0.0);
    // Masked off, the singular lane does not matter.
    r = invertDistortionPolynomialBatch(b, x, y, LaneMask{{1, 1, 1, 1, 0, 1, 1, 1}});
    EXPECT_EQ(r.error, Error::None);
    EXPECT_EQ(r.x[4], 1.0);

    b.poly_forward = cyclingMap();
    r = invertDistortionPolynomialBatch(b, LaneF64{}, y, LaneMask{{0, 0, 0, 1, 0, 0, 0, 0}});
    EXPECT_EQ(r.error, Error::DistortionInvFailed);

    DistortionParams d{};
    d.model = DistortionModel::BrownConradyExtPolynomial;
    d.bc_ext_poly.radial = test::kBcExt;
    const NormalisedFrame frame = NormalisedFrame::of(100, 80, 0.01, 1e-5, 1e-5);
    // A mask of one lane is enough to reach the missing-map check.
    EXPECT_EQ(invertDistortionBatch(frame, d, x, y, LaneMask{{1}}).error, Error::MissingPolynomialMap);
}

// A block with only the inverse map distorts by inverting that map; when the
// inversion fails the caller hears of it instead of getting (0, 0).
TEST(Distortion, FailedInversionOfTheInverseMapIsReported) {
    DistortionParams d{};
    d.model = DistortionModel::Polynomial;
    d.poly.poly_inv = cyclingMap();
    d.poly.poly_has_inv = 1;
    Point2 p{};
    // The distorted point is found by solving the inverse map with Newton from 0, so the cycling
    // map makes the forward distortion fail.
    EXPECT_EQ(distortPoint(d, 0.0, 0.0, p), Error::DistortionInvFailed);

    d.model = DistortionModel::BrownConradyPolynomial;
    d.bc_poly.poly.poly_inv = singularAtOne();
    d.bc_poly.poly.poly_has_inv = 1;
    d.bc_poly.radial = {};
    // With zero radial coefficients the radial step leaves x = 1, where the inverse map's
    // derivative vanishes.
    EXPECT_EQ(distortPoint(d, 1.0, 0.0, p), Error::SingularJac);

    // No map at all: the polynomial step is the identity.
    d.bc_poly.poly.poly_has_inv = 0;
    d.bc_poly.radial.k1 = 0.1;
    ASSERT_EQ(distortPoint(d, 0.5, 0.0, p), Error::None);
    // The forward direction needs no map, unlike inversion, which reports MissingPolynomialMap.
    // The k1 = 0.1 radial step alone reproduces the 0.5125 of the first worked value.
    EXPECT_NEAR(p.x, 0.5125, 1e-15);
}

}  // namespace
}  // namespace mavok
