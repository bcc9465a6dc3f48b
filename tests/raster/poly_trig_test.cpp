// The built-in sine and cosine: fixed values, bit for bit, and their accuracy.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "raster/poly_trig.h"

namespace mavok {
namespace {

// Values of the reduction and polynomials evaluated with exact fused
// multiply-adds outside this library. 3.9269908169872414 is the double whose
// product with 2/pi is exactly 2.5: halves round away from zero (n = 3), and
// rounding to even would give polyCos -0.7071067811865477.
TEST(PolyTrig, FixedValuesBitForBit) {
    struct Case {
        double x, sin, cos;
    };
    const Case cases[] = {
        {0.5, 0.479425538604203, 0.8775825618903728},
        {-1.25, -0.9489846193555862, 0.3153223623952687},
        {3.9269908169872414, -0.7071067811865474, -0.7071067811865476},
        {-3.9269908169872414, 0.7071067811865474, -0.7071067811865476},
        {10.0, -0.5440211108893699, -0.8390715290764524},
        {-37.7, -0.0008881568057175922, 0.9999996055886664},
        {100.3, -0.22891692244520673, 0.9734459628650248},
        {12345.678, -0.7040813137533816, 0.7101193587160628},
        // The double nearest pi/2: x K rounds to 1, so polySin is the cosine
        // polynomial of a tiny r. The three parts of pi/2 add up to about
        // 2e-21 more than pi/2, which polyCos shows.
        {1.5707963267948966, 1.0, 6.12343622200949e-17},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(polySin(c.x)), std::bit_cast<std::uint64_t>(c.sin)) << c.x;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(polyCos(c.x)), std::bit_cast<std::uint64_t>(c.cos)) << c.x;
    }
}

TEST(PolyTrig, ZerosSignsAndNonFiniteArguments) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(polySin(0.0)), 0u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(polySin(-0.0)), 0u);  // +0: the reduction turns -0 into +0
    EXPECT_EQ(polyCos(0.0), 1.0);
    EXPECT_EQ(polyCos(-0.0), 1.0);
    for (const double x : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        EXPECT_TRUE(std::isnan(polySin(x))) << x;
        EXPECT_TRUE(std::isnan(polyCos(x))) << x;
    }
}

TEST(PolyTrig, WithinAnUlpOfTheTrueValuesUpToAHundred) {
    double worst = 0;
    for (int i = -20000; i <= 20000; ++i) {
        const double x = i * 0.005 + 1e-4 * std::sin(i);
        worst = std::max({worst, std::abs(polySin(x) - std::sin(x)), std::abs(polyCos(x) - std::cos(x))});
    }
    EXPECT_LE(worst, 2.3e-16);
}

}  // namespace
}  // namespace mavok
