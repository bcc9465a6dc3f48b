/*
 * Checks the texture reconstruction kernels: the one-lane weight functions at exact distances,
 * their eight-lane forms on non-finite and random finite distances, and the precomputed tables of
 * per-tap weights indexed by fraction. A table row holds one weight per tap for one sub-texel
 * fraction. forEachKernel runs a templated check once per kernel type. Most comparisons use
 * sameBits, so results must match down to the sign of zero; only the Lanczos table rows are
 * allowed a few units in the last place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "texture/kernels.h"
#include "texture_fixture.h"

namespace mavok {
namespace {

using test::forEachKernel;
using test::kIsLanczos;
using test::sameBits;
using test::ulpDistance;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Pins the NanWeight::Nan form of the quintic weight, so it fits the one-argument function pointer
// of KernelValue.
double bspline5One(double d) { return bspline5Weight<NanWeight::Nan>(d); }

// One check: a name for the failure message, the one-lane weight, the distance and the exact
// double expected.
struct KernelValue {
    const char* kernel;
    double (*weight)(double);
    double distance;
    double expected;
};

// Values of the kernels at telling distances, bit for bit (the Lanczos ones
// with a correctly rounded sine, which the platform's is at these points).
TEST(TextureKernels, ValuesAtTellingDistancesHoldBitForBit) {
    // Lanczos weights below 1e-6 come out as exactly 1.0 while 1e-6 itself does not. At integer
    // distances they are tiny but nonzero, because sin(π) in doubles is about 1.22e-16:
    // lanczos2(1) ≈ 1.22e-16 / π · 2/π ≈ 2.48e-17. Every kernel is exactly 0 at the end of its
    // support.
    const KernelValue cases[] = {
        {"lanczos2", lanczos2Weight, 0.0, 1.0},
        {"lanczos2", lanczos2Weight, 1e-7, 1.0},
        {"lanczos2", lanczos2Weight, 9.99e-7, 1.0},
        {"lanczos2", lanczos2Weight, 1e-6, 0.999999999997944},
        {"lanczos2", lanczos2Weight, 0.25, 0.8773540711908776},
        {"lanczos2", lanczos2Weight, -0.5, 0.5731591682507563},
        {"lanczos2", lanczos2Weight, 0.75, 0.23534667751914076},
        {"lanczos2", lanczos2Weight, 1.0, 2.4816532646682024e-17},
        {"lanczos2", lanczos2Weight, -1.0, 2.4816532646682024e-17},
        {"lanczos2", lanczos2Weight, 1.25, -0.08472480390689066},
        {"lanczos2", lanczos2Weight, 1.5, -0.06368435202786182},
        {"lanczos2", lanczos2Weight, 1.75, -0.017905185126344453},
        {"lanczos2", lanczos2Weight, -2.0, 0.0},
        {"lanczos3", lanczos3Weight, 1e-7, 1.0},
        {"lanczos3", lanczos3Weight, 1e-6, 0.9999999999981722},
        {"lanczos3", lanczos3Weight, 0.5, 0.6079271018540267},
        {"lanczos3", lanczos3Weight, -1.0, 3.223762155880876e-17},
        {"lanczos3", lanczos3Weight, 1.5, -0.13509491152311703},
        {"lanczos3", lanczos3Weight, 2.0, -1.611881077940438e-17},
        {"lanczos3", lanczos3Weight, -2.5, 0.024317084074161062},
        {"lanczos3", lanczos3Weight, 3.0, 0.0},
        {"bspline3", bspline3Weight, 0.0, 0.6666666666666666},
        {"bspline3", bspline3Weight, -0.5, 0.4791666666666667},
        {"bspline3", bspline3Weight, 1.0, 0.16666666666666666},
        {"bspline3", bspline3Weight, 1.5, 0.020833333333333332},
        {"bspline3", bspline3Weight, 2.0, 0.0},
        {"bspline5", bspline5One, 0.0, 0.55},
        {"bspline5", bspline5One, 1.0, 0.21666666666666673},  // the inner piece at its bound
        {"bspline5", bspline5One, -2.0, 0.008333333333333304},
        {"bspline5", bspline5One, 2.5, 0.0002604166666666675},
        {"bspline5", bspline5One, 3.0 - 0x1p-14, -1.734723475976807e-18},  // not clamped to 0
        {"bspline5", bspline5One, 3.0, 0.0},
        {"mitchell", mitchellWeight, 0.0, 0.8888888888888888},
        {"mitchell", mitchellWeight, 0.5, 0.5347222222222222},
        {"mitchell", mitchellWeight, -1.0, 0.05555555555555536},  // the outer piece at 1
        {"mitchell", mitchellWeight, 1.5, -0.03472222222222232},
        {"mitchell", mitchellWeight, 2.0, 0.0},
        {"catmullrom", catmullRomWeight, 0.0, 1.0},
        {"catmullrom", catmullRomWeight, 0.25, 0.8671875},
        {"catmullrom", catmullRomWeight, -0.5, 0.5625},
        {"catmullrom", catmullRomWeight, 0.75, 0.2265625},
        {"catmullrom", catmullRomWeight, 1.0, 0.0},
        {"catmullrom", catmullRomWeight, -1.25, -0.0703125},
        {"catmullrom", catmullRomWeight, 1.5, -0.0625},
        {"catmullrom", catmullRomWeight, 1.75, -0.0234375},
        {"catmullrom", catmullRomWeight, 2.0, 0.0},
    };
    // sameBits tells −0.0 from +0.0, so a kernel giving a negative zero at the end of its support
    // would fail here.
    for (const KernelValue& c : cases) {
        const double w = c.weight(c.distance);
        EXPECT_TRUE(sameBits(w, c.expected)) << c.kernel << "(" << c.distance << ") = " << w << ", expected "
                                             << c.expected;
    }
}

// What each form gives a NaN and an infinite distance: the masked eight-lane
// quintic B-spline gives 0 where its one-lane form lets NaN through.
TEST(TextureKernels, NonFiniteDistancesFollowEachForm) {
    // one_lane_nan and eight_lane_nan say whether a NaN distance yields NaN in that form;
    // otherwise it must yield +0.0.
    struct Case {
        const char* kernel;
        double (*one_lane)(double);
        void (*eight_lanes)(double*, const double*);
        bool one_lane_nan;
        bool eight_lane_nan;
    };
    const Case cases[] = {
        {"catmullrom", CatmullRomKernel::weight, CatmullRomKernel::weight8, false, false},
        {"mitchell", MitchellKernel::weight, MitchellKernel::weight8, false, false},
        {"bspline3", BSpline3Kernel::weight, BSpline3Kernel::weight8, false, false},
        {"bspline5", BSpline5Kernel::weight, BSpline5Kernel::weight8, true, false},
        {"lanczos2", Lanczos2Kernel::weight, Lanczos2Kernel::weight8, true, true},
        {"lanczos3", Lanczos3Kernel::weight, Lanczos3Kernel::weight8, true, true},
    };
    for (const Case& c : cases) {
        // Lanes 0 and 4 hold NaNs of either sign; lanes 1, 2, 5 and 6 hold infinite or huge
        // distances; lanes 3 and 7 hold ordinary ones.
        const double d[kLanes] = {kNaN, kInf, -kInf, 0.5, -kNaN, 1e300, -1e300, 0.25};
        double w8[kLanes];
        c.eight_lanes(w8, d);
        EXPECT_EQ(std::isnan(c.one_lane(kNaN)), c.one_lane_nan) << c.kernel;
        EXPECT_EQ(std::isnan(w8[0]), c.eight_lane_nan) << c.kernel;
        EXPECT_EQ(std::isnan(w8[4]), c.eight_lane_nan) << c.kernel;
        if (!c.one_lane_nan) {
            EXPECT_TRUE(sameBits(c.one_lane(kNaN), 0.0)) << c.kernel;
        }
        if (!c.eight_lane_nan) {
            EXPECT_TRUE(sameBits(w8[0], 0.0)) << c.kernel;
        }
        // Infinite and huge distances lie outside every support, so both forms must give 0 there;
        // EXPECT_EQ accepts either sign of zero.
        for (int l : {1, 2, 5, 6}) {
            EXPECT_EQ(w8[l], 0.0) << c.kernel << " lane " << l;
            EXPECT_EQ(c.one_lane(d[l]), 0.0) << c.kernel << " lane " << l;
        }
        // The NaN lanes leave their neighbours alone.
        EXPECT_TRUE(sameBits(w8[3], c.one_lane(0.5))) << c.kernel;
        EXPECT_TRUE(sameBits(w8[7], c.one_lane(0.25))) << c.kernel;
    }
}

// On finite distances both forms of a kernel agree bit for bit, whatever the
// sign (the eight-lane Lanczos-3 form works on |d|).
TEST(TextureKernels, EightLaneFormsAgreeWithOneLaneFormsOnFiniteDistances) {
    // Distances run to ±7, beyond every kernel's support, so the zero regions are compared as
    // well.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dist(-7.0, 7.0);
    forEachKernel([&]<class K>() {
        for (int round = 0; round < 2000; ++round) {
            double d[kLanes];
            for (double& x : d) x = dist(rng);
            // The first round swaps in the integer piece boundaries and a point just below 0.
            if (round == 0) {
                const double edges[kLanes] = {-3.0, -2.0, -1.0, -1e-6, 0.0, 1.0, 2.0, 3.0};
                std::copy(edges, edges + kLanes, d);
            }
            double w[kLanes];
            K::weight8(w, d);
            // ASSERT stops a kernel's check at the first differing lane, so a broken form cannot
            // flood the log.
            for (int l = 0; l < kLanes; ++l)
                ASSERT_TRUE(sameBits(w[l], K::weight(d[l])))
                    << static_cast<int>(K::kFilter) << " at " << d[l] << ": " << w[l] << " vs " << K::weight(d[l]);
        }
    });
}

// Compares one table row with its expected weights, tap by tap, within max_ulps; expected must
// hold exactly N values.
template <int N>
void expectRow(const KernelTable<N>& table, int row, const std::vector<double>& expected, std::int64_t max_ulps,
               const char* name) {
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k) {
        const double got = table.row(row)[k];
        EXPECT_LE(ulpDistance(got, expected[k]), max_ulps)
            << name << " row " << row << " tap " << k << ": " << got << " vs " << expected[k];
    }
}

// Check rows of the six tables: the cubic ones bit for bit, the Lanczos ones
// (built with the platform's sine) within a few units in the last place.
TEST(TextureKernels, TablesHoldTheirCheckRows) {
    // Row 0 is fraction 0, with the four taps at distances 1, 0, −1 and −2. It therefore repeats
    // the values at ±1 checked above and ends in an exact 0.
    expectRow(lanczos2Table(), 0, {2.4816532646682024e-17, 1.0, 2.4816532646682024e-17, 0.0}, 4, "lanczos2");
    expectRow(lanczos2Table(), 1, {-0.000620484813574714, 0.9999980390871849, 0.0006229133232447317,
                                   -2.3865111241170904e-07}, 4, "lanczos2");
    // Row 512 is fraction 0.5, with taps at ±0.5 and ±1.5, so each row there is symmetric.
    expectRow(lanczos2Table(), 512, {-0.06368435202786182, 0.5731591682507563, 0.5731591682507563,
                                     -0.06368435202786182}, 4, "lanczos2");
    expectRow(lanczos2Table(), 1023, {-2.3865111241170904e-07, 0.0006229133232447317, 0.9999980390871849,
                                      -0.000620484813574714}, 4, "lanczos2");
    // Six-tap tables centre on tap 2: row 0 holds the kernel at 2, 1, 0, −1, −2 and −3.
    expectRow(lanczos3Table(), 0, {-1.611881077940438e-17, 3.223762155880876e-17, 1.0, 3.223762155880876e-17,
                                   -1.611881077940438e-17, 0.0}, 4, "lanczos3");
    expectRow(lanczos3Table(), 1, {0.0002015861307560492, -0.0008065098500504035, 0.9999982569661633,
                                   0.0008087109033312086, -0.0002022188896089501, 1.0603264867226832e-07}, 4,
              "lanczos3");
    expectRow(lanczos3Table(), 512, {0.024317084074161062, -0.13509491152311703, 0.6079271018540267,
                                     0.6079271018540267, -0.13509491152311703, 0.024317084074161062}, 4,
              "lanczos3");
    expectRow(bspline3Table(), 0, {0.16666666666666666, 0.6666666666666666, 0.16666666666666666, 0.0}, 0,
              "bspline3");
    expectRow(bspline3Table(), 1, {0.16617886209860444, 0.6666657134580115, 0.16715542428816357,
                                   1.5522042910257974e-10}, 0, "bspline3");
    // Row i is fraction t = i/1024, and, as these rows bear out, tap k sits at distance t + N/2 −
    // 1 − k. For row 256 (t = 0.25), tap 0 is at 1.25, where the cubic B-spline gives 0.75³/6 =
    // 0.0703125.
    expectRow(bspline3Table(), 256, {0.0703125, 0.6119791666666666, 0.3151041666666667, 0.0026041666666666665}, 0,
              "bspline3");
    expectRow(bspline3Table(), 512, {0.020833333333333332, 0.4791666666666667, 0.4791666666666667,
                                     0.020833333333333332}, 0, "bspline3");
    expectRow(bspline5Table(), 0, {0.008333333333333304, 0.21666666666666673, 0.55, 0.21666666666666673,
                                   0.008333333333333304, 0.0}, 0, "bspline5");
    expectRow(bspline5Table(), 1, {0.008292722624454041, 0.21625992472578828, 0.5499995231630691,
                                   0.21707372649868084, 0.008374102988007753, 6.938893903907228e-18}, 0,
              "bspline5");
    expectRow(bspline5Table(), 256, {0.0019775390625000003, 0.12491048177083333, 0.5196451822916667,
                                     0.32807617187500004, 0.025382486979166674, 8.138020833334605e-06}, 0,
              "bspline5");
    expectRow(bspline5Table(), 512, {0.0002604166666666675, 0.06171874999999999, 0.43802083333333336,
                                     0.43802083333333336, 0.06171874999999999, 0.0002604166666666675}, 0,
              "bspline5");
    expectRow(mitchellTable(), 0, {0.05555555555555536, 0.8888888888888888, 0.05555555555555536, 0.0}, 0,
              "mitchell");
    expectRow(mitchellTable(), 1, {0.05506806867197126, 0.888886982626799, 0.05604526623048711,
                                   -3.175292582942764e-07}, 0, "mitchell");
    expectRow(mitchellTable(), 512, {-0.03472222222222232, 0.5347222222222222, 0.5347222222222222,
                                     -0.03472222222222232}, 0, "mitchell");
    expectRow(catmullRomTable(), 0, {0.0, 1.0, 0.0, 0.0}, 0, "catmullrom");
    expectRow(catmullRomTable(), 1, {-0.00048732804134488106, 0.9999976172111928, 0.0004901872016489506,
                                     -4.7637149691581726e-07}, 0, "catmullrom");
    expectRow(catmullRomTable(), 512, {-0.0625, 0.5625, 0.5625, -0.0625}, 0, "catmullrom");
}

// Row 1024 - i is row i reversed, bit for bit, in every table; and every
// cubic and quintic table equals its kernel's exact weights at i/1024 in both
// forms (the one-lane samplers' weights and the eight-lane ones).
TEST(TextureKernels, TablesAreSymmetricAndEqualTheExactWeights) {
    forEachKernel([]<class K>() {
        constexpr int n = K::kTaps;
        const KernelTable<n>& table = kernelTable<K>();
        // i starts at 1 so the mirrored index stays below kKernelTableRows. Row 0 has no mirror:
        // reversed, Catmull-Rom's {0, 1, 0, 0} becomes {0, 0, 1, 0}, which is the weight set of
        // fraction 1, shifted one tap on.
        for (int i = 1; i < kKernelTableRows; ++i)
            for (int k = 0; k < n; ++k)
                ASSERT_TRUE(sameBits(table.row(kKernelTableRows - i)[k], table.row(i)[n - 1 - k]))
                    << static_cast<int>(K::kFilter) << " row " << i << " tap " << k;
        // The Lanczos tables are left out of the exact comparison, since their check rows are held
        // only within 4 ulps.
        if constexpr (!kIsLanczos<K>) {
            // Rows go kLanes at a time: one weight8 call covers a tap for eight consecutive
            // fractions, then each lane is matched with the table and with the one-lane weight.
            for (int i = 0; i < kKernelTableRows; i += kLanes) {
                for (int k = 0; k < n; ++k) {
                    double d[kLanes];
                    double w[kLanes];
                    for (int l = 0; l < kLanes; ++l) d[l] = tapDistance<n / 2 - 1>((i + l) / 1024.0, k);
                    K::weight8(w, d);
                    for (int l = 0; l < kLanes; ++l) {
                        ASSERT_TRUE(sameBits(table.row(i + l)[k], w[l]))
                            << static_cast<int>(K::kFilter) << " row " << i + l << " tap " << k;
                        ASSERT_TRUE(sameBits(table.row(i + l)[k], K::weight(d[l])));
                    }
                }
            }
        }
    });
}

// The eight-lane weights of one axis for the fraction t, tap 0 first.
template <class K>
std::vector<double> axisWeights8(double t) {
    // Every lane gets the same distance and only lane 0 is kept, so just the eight-lane form is
    // exercised.
    std::vector<double> w(K::kTaps);
    for (int k = 0; k < K::kTaps; ++k) {
        double d[kLanes];
        double lane[kLanes];
        std::fill(d, d + kLanes, tapDistance<K::kTaps / 2 - 1>(t, k));
        K::weight8(lane, d);
        w[static_cast<std::size_t>(k)] = lane[0];
    }
    return w;
}

// Fraction 1 gives the weights of fraction 0 one tap further on, bit for
// bit, so that values run on across a texel boundary; just below 1 the
// distance t + 1 rounds to 2 and the first tap weighs exactly 0.
TEST(TextureKernels, WeightsAtAndJustBelowFractionOne) {
    forEachKernel([]<class K>() {
        const std::vector<double> at0 = axisWeights8<K>(0.0);
        const std::vector<double> at1 = axisWeights8<K>(1.0);
        // At fraction 1, tap 0 sits at the end of the support and must be exactly +0.0, and every
        // later tap repeats the previous tap's weight at fraction 0.
        EXPECT_TRUE(sameBits(at1[0], 0.0)) << static_cast<int>(K::kFilter);
        for (int k = 0; k + 1 < K::kTaps; ++k)
            EXPECT_TRUE(sameBits(at1[static_cast<std::size_t>(k) + 1], at0[static_cast<std::size_t>(k)]))
                << static_cast<int>(K::kFilter) << " tap " << k;
    });
    // below1 is 1 − 2^-53. Tap 0 at below1 + 1 rounds to 2, and tap 3 at below1 − 2 = −1 − 2^-53
    // is a tie that rounds to −1. Tap 3 is therefore the kernel at exactly 1: 0 for Catmull-Rom
    // and 0.0555… for Mitchell.
    const double below1 = std::nextafter(1.0, 0.0);
    const std::vector<double> cr = axisWeights8<CatmullRomKernel>(below1);
    const std::vector<double> want_cr = {0.0, 1.1102230246251565e-16, 1.0, 0.0};
    for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(sameBits(cr[k], want_cr[k])) << "catmullrom tap " << k;
    const std::vector<double> mn = axisWeights8<MitchellKernel>(below1);
    EXPECT_TRUE(sameBits(mn[0], 0.0));
    EXPECT_TRUE(sameBits(mn[3], 0.05555555555555536));  // the outer piece at distance exactly 1
    EXPECT_TRUE(sameBits(axisWeights8<BSpline3Kernel>(below1)[0], 0.0));
}

}  // namespace
}  // namespace mavok
