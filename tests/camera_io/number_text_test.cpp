/*
 * Tests the number text helpers: formatReal, which writes a double with exactly twelve decimals,
 * and parseU32, parseU8 and parseF64, which read digits with an optional sign and single
 * underscores between digits. Each parser returns an Error and writes its output only on
 * Error::None, which every table checks by seeding the output with a sentinel. A last test writes
 * values and reads them back to bound the loss to the twelfth decimal.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "camera_io/number_text.h"

namespace mavok {
namespace {

std::string real(double v) {
    char buf[kRealTextCapacity];
    // formatReal returns the count of characters it wrote, which the string takes as its length.
    return {buf, formatReal(v, buf)};
}

// The text is rounded from the shortest digits that read back as the double, not from its exact
// binary value; -0.0 and -1e-13 keep their minus sign after rounding to zero.
TEST(RealText, TwelveDecimalsFromTheShortestDigits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        const char* text;
    } rows[] = {
        {0.0, "0.000000000000"},
        {-0.0, "-0.000000000000"},
        {0.1, "0.100000000000"},
        {0.5, "0.500000000000"},
        {-1.5, "-1.500000000000"},
        {9.9999999999995, "10.000000000000"},  // carry into a new integer digit
        {5e-13, "0.000000000001"},
        {2.5e-12, "0.000000000003"},  // the shortest digits round up, the exact value would not
        {-1e-13, "-0.000000000000"},
        {0.123456789012345, "0.123456789012"},
        {1e20, "100000000000000000000.000000000000"},
        {10000.0, "10000.000000000000"},
        {nan, "nan"},
        {-nan, "-nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& r : rows) EXPECT_EQ(real(r.v), r.text) << r.v;

    // DBL_MAX has 17 shortest significant digits, so its 309 integer digits are those 17 followed
    // by 292 zeros, not its exact binary expansion.
    const std::string max = real(DBL_MAX);
    EXPECT_EQ(max, "17976931348623157" + std::string(292, '0') + ".000000000000");
}

// A sign is allowed even before zero, but any negative nonzero value counts as Overflow rather
// than an invalid character; an underscore must sit between two digits.
TEST(UnsignedText, AcceptsSignsAndDigitSeparatorsOnly) {
    const struct {
        const char* text;
        Error error;
        std::uint64_t value;
    } rows[] = {
        {"640", Error::None, 640},
        {"+640", Error::None, 640},
        {"6_40", Error::None, 640},
        {"-0", Error::None, 0},
        {"-0_0", Error::None, 0},
        {"0000000000000000000000000640", Error::None, 640},
        {"4294967295", Error::None, 4294967295u},
        {"4294967296", Error::Overflow, 0},
        {"99999999999999999999999", Error::Overflow, 0},
        {"-1", Error::Overflow, 0},
        {"640.0", Error::InvalidCharacter, 0},
        {"_640", Error::InvalidCharacter, 0},
        {"640_", Error::InvalidCharacter, 0},
        {"6__40", Error::InvalidCharacter, 0},
        {"-_1", Error::InvalidCharacter, 0},
        {"", Error::InvalidCharacter, 0},
        {"-", Error::InvalidCharacter, 0},
        {"+-1", Error::InvalidCharacter, 0},
        {"0x10", Error::InvalidCharacter, 0},
        {" 1", Error::InvalidCharacter, 0},
    };
    for (const auto& r : rows) {
        // 7 is a sentinel: a failed parse must leave v untouched.
        std::uint32_t v = 7;
        EXPECT_EQ(parseU32(r.text, v), r.error) << r.text;
        if (r.error == Error::None) EXPECT_EQ(v, r.value) << r.text;
        else EXPECT_EQ(v, 7u) << r.text;
    }
    std::uint8_t b = 0;
    EXPECT_EQ(parseU8("255", b), Error::None);
    EXPECT_EQ(b, 255);
    // parseU8 stops at 255 as parseU32 stops at 4294967295.
    EXPECT_EQ(parseU8("256", b), Error::Overflow);
}

// Overflow gives a signed infinity and underflow a signed zero, both without error; hex forms take
// a p exponent, so 0x1.8p1 is 1.5 * 2 = 3 and 0x1_0p-4 is 16 / 16 = 1.
TEST(RealTextParse, StandardFormsToTheNearestDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        double value;
    } rows[] = {
        {"1.5", 1.5},
        {"+2", 2.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1e+5", 1e5},
        {"2.5E-3", 2.5e-3},
        {"1_000.000_5", 1000.0005},
        {"0x1.8p1", 3.0},
        {"-0X10", -16.0},
        {"0x1_0p-4", 1.0},
        {"0.1", 0.1},
        {"-Inf", -inf},
        {"INFINITY", inf},
        {"1e400", inf},
        {"-123456789e99999999999999999999", -inf},
        {"1e-400", 0.0},
        {"0.000001e-400", 0.0},
    };
    for (const auto& r : rows) {
        double v = -42.0;
        ASSERT_EQ(parseF64(r.text, v), Error::None) << r.text;
        EXPECT_EQ(v, r.value) << r.text;
    }
    double v = 0.0;
    // Four hundred nines is about 1e400, past the double range, so it reads as infinity.
    ASSERT_EQ(parseF64(std::string(400, '9'), v), Error::None);
    EXPECT_EQ(v, inf);
    ASSERT_EQ(parseF64("-1e-400", v), Error::None);
    EXPECT_TRUE(v == 0.0 && std::signbit(v));
    ASSERT_EQ(parseF64("-0", v), Error::None);
    EXPECT_TRUE(std::signbit(v));
    ASSERT_EQ(parseF64("nAn", v), Error::None);
    EXPECT_TRUE(std::isnan(v));

    // Each rejected form, including a trailing space, a comma, nan with a payload and a cut-off
    // infinity, must leave w at 3.
    for (const char* bad : {"", "-", "1e", "1_", "_1", "1__0", "1_.5", "abc", "1.2.3", "--1", "+-1", "0x", "0x_1",
                            "nan(1)", "infin", "1 ", "1,5", "."}) {
        double w = 3.0;
        EXPECT_EQ(parseF64(bad, w), Error::InvalidCharacter) << bad;
        EXPECT_EQ(w, 3.0) << bad;
    }
}

TEST(RealText, WrittenValuesReadBackWithinTheLastDecimal) {
    for (const double v : {0.05, 5e-6, 1.0 / 3.0, -2.718281828459045, 123456.789, 1e-12, 57.29577951308232}) {
        double back = 0.0;
        ASSERT_EQ(parseF64(real(v), back), Error::None);
        // Twelve decimals hold the value to within half a unit of the last one, 5e-13; the
        // relative term covers the last-bit error of larger values such as 123456.789.
        EXPECT_NEAR(back, v, 5e-13 + std::fabs(v) * 1e-16) << v;
    }
}

}  // namespace
}  // namespace mavok
