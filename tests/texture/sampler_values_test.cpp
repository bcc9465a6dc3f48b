// Results of the named samplers on small textures, as worked out by hand or
// fixed bit for bit. A tolerance of 0 ulps means bit for bit; the Lanczos
// table modes are allowed 4 ulps (their tables go through the platform's
// sine), and values known only "up to rounding" a few ulps or an absolute
// bound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "texture/samplers.h"
#include "texture_fixture.h"

namespace mavok {
namespace {

using test::Texture;
using test::ulpDistance;

// One checked sample: the value a sampler returned, the value it must match, and the tolerance.
// The match is within max_ulps units in the last place, or within abs_tol when abs_tol is set.
struct Expect {
    std::string what;
    double got;
    double expected;
    // Zero means a bit-for-bit match, the default for any case that passes no count.
    std::int64_t max_ulps = 0;
    double abs_tol = -1;  // >= 0: compare with an absolute bound instead
};

// Each case gets its own non-fatal gtest expectation, so a failing case reports its label and the
// remaining cases still run.
void check(const std::vector<Expect>& cases) {
    for (const Expect& e : cases) {
        // The default -1 selects the ulp test. Aggregate initialization fills fields in order, so
        // a case that wants the absolute bound must pass 0 for max_ulps before it.
        if (e.abs_tol >= 0) {
            EXPECT_NEAR(e.got, e.expected, e.abs_tol) << e.what;
        } else {
            // ulpDistance gives the int64 maximum for NaN or opposite signs, so those cases fail
            // whatever max_ulps is. An expected 0 passes only on a result that compares equal to
            // zero, as in "u8 exact8 two away".
            EXPECT_LE(ulpDistance(e.got, e.expected), e.max_ulps)
                << e.what << ": got " << e.got << ", expected " << e.expected;
        }
    }
}

// Plane p of a one-lane sampler's result.
template <class T>
double lane(LaneSampler<T> s, const TexView<T>& v, std::int64_t ix, std::int64_t iy, double fx, double fy,
            int p = 0) {
    // Three slots cover the RGB samplers' planes. Gray samplers are read at the default p = 0.
    double out[3];
    s(out, v, ix, iy, fx, fy);
    return out[p];
}

// An eight-lane sampler with lane `at` set to the given position and the
// other lanes elsewhere in the texture; returns lane `at`.
template <class T>
double lane8(Exact8Sampler<T> s, const TexView<T>& v, std::int64_t ix, std::int64_t iy, double fx, double fy,
             int at = 3) {
    std::int64_t ixs[kLanes];
    std::int64_t iys[kLanes];
    double fxs[kLanes];
    double fys[kLanes];
    // Filler lane l sits at column l, row l/2, fraction l/8, fraction 0.5 down. The lanes around
    // lane `at` therefore differ from it and from one another.
    for (int l = 0; l < kLanes; ++l) {
        ixs[l] = l;
        iys[l] = l / 2;
        fxs[l] = 0.125 * l;
        fys[l] = 0.5;
    }
    // Overwriting after the loop lets lane `at` take any position, even one a filler lane already
    // holds.
    ixs[at] = ix;
    iys[at] = iy;
    fxs[at] = fx;
    fys[at] = fy;
    double out[kLanes];
    s(out, v, ixs, iys, fxs, fys);
    // Only lane `at` is compared. The other lanes' results are computed but never checked.
    return out[at];
}

// Texel value is scale × column in every plane and row. For example, columnRamp(10) on six columns
// gives 0, 10, 20, 30, 40, 50.
auto columnRamp(double scale = 1.0) {
    return [scale](std::int64_t, std::int64_t, std::int64_t c) { return scale * static_cast<double>(c); };
}
// Every plane holds `value` at (r0, c0) and 0 elsewhere. A sample there reads back the filter's
// weights times `value`.
auto impulse(std::int64_t r0, std::int64_t c0, double value = 1.0) {
    return [=](std::int64_t, std::int64_t r, std::int64_t c) { return r == r0 && c == c0 ? value : 0.0; };
}
auto constant(double value) {
    return [value](std::int64_t, std::int64_t, std::int64_t) { return value; };
}
// Columns before `first` hold `low`, the others `high`.
auto step(std::int64_t first, double low, double high) {
    // For example, step(7, 0, 1) puts 0 in columns 0–6 and 1 in columns 7 and up.
    return [=](std::int64_t, std::int64_t, std::int64_t c) { return c < first ? low : high; };
}

// Lanczos2 weights at distances 0.5 and 1.5 stand in the ratio 9 : -1, so normalized they are 9/16
// and -1/16. At fraction 0.5 the ramp's columns 1–4 (values 1, 2, 3, 4) give 2.5. The exact mode
// lands one ulp below that, bit for bit.
TEST(TextureSamplerValues, Lanczos2) {
    Texture<double> ramp(3, 6, 6, columnRamp());
    const TexViewF64& r = ramp.view;
    // Planes hold 7, 8 and 9. Every tap reads the single texel, so each plane comes back at its
    // own value, exactly or within a few ulps.
    Texture<double> pixel(3, 1, 1, [](std::int64_t p, std::int64_t, std::int64_t) { return 7.0 + p; });
    // The sampled texel is 0 and its row neighbours at distance 1 are 255. Their weight vanishes
    // only in exact arithmetic, so the exact mode's bit-for-bit value is 1.27e-14 rather than 0.
    Texture<double> dip(3, 5, 5, [](std::int64_t, std::int64_t row, std::int64_t c) {
        return row == 2 && (c == 1 || c == 3) ? 255.0 : 0.0;
    });
    Texture<double> lone(1, 5, 5, impulse(2, 2));
    // One plane, 4 × 6, columns 0, 10, …, 50. At column 5 + 0.5 the taps on columns 4–7 read 40,
    // 50, 50, 50. With weights -1/16, 9/16, 9/16, -1/16 that gives -2.5 + 28.125 + 28.125 - 3.125
    // = 50.625.
    Texture<std::uint8_t> tens(1, 4, 6, columnRamp(10));
    // Eight rows, one column, row r holding 10·r. Row 2 + 0.5 lies midway between 20 and 30, hence
    // 25.
    Texture<std::uint8_t> column(1, 8, 1, [](std::int64_t, std::int64_t row, std::int64_t) { return 10.0 * row; });
    Texture<std::uint8_t> pixel8(1, 1, 1, constant(200));
    // Left border: at column 0 + 0.5 the taps on columns -1..2 read 0, 0, 1, 2. The weights -1/16,
    // 9/16, 9/16, -1/16 then give 9/16 - 2/16 = 7/16 = 0.4375. At fraction 1 only the tap on
    // column 3 is at distance 0, so the exact result is 3.
    check({
        {"rgb exact ramp 0.5", lane(sampleRgbF64Lanczos2Exact, r, 2, 2, 0.5, 0.0), 2.4999999999999996},
        {"rgb nearest ramp 0.5", lane(sampleRgbF64Lanczos2TableNearest, r, 2, 2, 0.5, 0.0), 2.4991973597718946, 4},
        {"rgb lerp ramp 0.5", lane(sampleRgbF64Lanczos2TableLerp, r, 2, 2, 0.5, 0.0), 2.499598679917628, 4},
        {"rgb exact ramp 0.25", lane(sampleRgbF64Lanczos2Exact, r, 2, 2, 0.25, 0.0), 2.2814269282127366},
        {"rgb nearest ramp 0.25", lane(sampleRgbF64Lanczos2TableNearest, r, 2, 2, 0.25, 0.0), 2.2804753596550227,
         4},
        {"rgb lerp ramp 0.25", lane(sampleRgbF64Lanczos2TableLerp, r, 2, 2, 0.25, 0.0), 2.2811890461367827, 4},
        {"rgb exact ramp 1", lane(sampleRgbF64Lanczos2Exact, r, 2, 2, 1.0, 0.0, 2), 3.0},
        {"rgb nearest ramp 1", lane(sampleRgbF64Lanczos2TableNearest, r, 2, 2, 1.0, 0.0), 2.998757079449967, 4},
        {"rgb lerp ramp 1", lane(sampleRgbF64Lanczos2TableLerp, r, 2, 2, 1.0, 0.0), 2.998757079449967, 4},
        {"rgb exact left border", lane(sampleRgbF64Lanczos2Exact, r, 0, 2, 0.5, 0.0), 0.4375},
        {"rgb nearest left border", lane(sampleRgbF64Lanczos2TableNearest, r, 0, 2, 0.5, 0.0), 0.4365202600085709,
         4},
        {"rgb lerp left border", lane(sampleRgbF64Lanczos2TableLerp, r, 0, 2, 0.5, 0.0), 0.4370101300429564, 4},
        {"rgb exact right border", lane(sampleRgbF64Lanczos2Exact, r, 5, 2, 0.0, 0.0, 1), 5.0},
        {"rgb exact 1x1 r", lane(sampleRgbF64Lanczos2Exact, pixel.view, 0, 0, 0.3, 0.6, 0), 7.0},
        {"rgb exact 1x1 b", lane(sampleRgbF64Lanczos2Exact, pixel.view, 0, 0, 0.3, 0.6, 2), 9.0},
        {"rgb nearest 1x1 r", lane(sampleRgbF64Lanczos2TableNearest, pixel.view, 0, 0, 0.3, 0.6, 0),
         6.999999999999999, 4},
        {"rgb nearest 1x1 b", lane(sampleRgbF64Lanczos2TableNearest, pixel.view, 0, 0, 0.3, 0.6, 2),
         8.999999999999998, 4},
        {"rgb lerp 1x1 r", lane(sampleRgbF64Lanczos2TableLerp, pixel.view, 0, 0, 0.3, 0.6, 0), 7.000000000000001, 4},
        {"rgb lerp 1x1 b", lane(sampleRgbF64Lanczos2TableLerp, pixel.view, 0, 0, 0.3, 0.6, 2), 9.000000000000002, 4},
        {"rgb exact dip", lane(sampleRgbF64Lanczos2Exact, dip.view, 2, 2, 0.0, 0.0, 1), 1.2656431649807832e-14},
        {"gray exact8 lone texel", lane8(sampleGrayF64Lanczos2Exact8, lone.view, 2, 2, 0.0, 0.0), 1.0},
        {"gray nearest lone texel", lane(sampleGrayF64Lanczos2TableNearest, lone.view, 2, 2, 0.0, 0.0), 1.0, 4},
        // u8 eight lanes: taps beyond the last column keep their negative weight.
        {"u8 exact8 last column", lane8(sampleGrayU8Lanczos2Exact8, tens.view, 5, 1, 0.5, 0.0), 50.625, 0, 1e-12},
        {"u8 exact8 one column", lane8(sampleGrayU8Lanczos2Exact8, column.view, 0, 2, 0.5, 0.5), 25.0, 0, 1e-12},
        {"u8 nearest 1x1", lane(sampleGrayU8Lanczos2TableNearest, pixel8.view, 0, 0, 0.5, 0.5), 200.0, 4},
    });
}

// Cubic B-spline weights at offsets 0 and ±1 are 2/3 and 1/6. On the lone texel that gives (2/3)²
// = 4/9, and one column left 1/6 × 2/3 = 1/9. At half a column the x weight is 23/48, so the
// sample is 23/48 × 2/3 = 23/72.
TEST(TextureSamplerValues, CubicBSpline) {
    Texture<double> lone(1, 7, 7, impulse(3, 3));
    // The spline keeps a linear ramp linear, so column 3 + 0.25 gives 3.25. The nearest table
    // falls 1/1024 short and the lerp table 1/4096 short.
    Texture<double> ramp(3, 8, 8, columnRamp());
    const TexViewF64& l = lone.view;
    const TexViewF64& r = ramp.view;
    // Last column: taps on columns 6–9 weigh 1/6, 2/3, 1/6, 0. The expected 8 - 7/6 = 41/6 fits
    // the tap on column 8 reading column 7: 1 + 14/3 + 7/6. First column: only column 1's value 1
    // counts, at weight 1/6.
    check({
        {"exact8 on the texel", lane8(sampleGrayF64BSpline3Exact8, l, 3, 3, 0.0, 0.0), 4.0 / 9.0, 2},
        {"nearest on the texel", lane(sampleGrayF64BSpline3TableNearest, l, 3, 3, 0.0, 0.0), 4.0 / 9.0, 2},
        {"lerp on the texel", lane(sampleGrayF64BSpline3TableLerp, l, 3, 3, 0.0, 0.0), 4.0 / 9.0, 2},
        {"lerp one column left", lane(sampleGrayF64BSpline3TableLerp, l, 2, 3, 0.0, 0.0), 1.0 / 9.0, 2},
        {"exact8 half a column", lane8(sampleGrayF64BSpline3Exact8, l, 3, 3, 0.5, 0.0), 23.0 / 72.0, 2},
        {"exact8 ramp", lane8(sampleGrayF64BSpline3Exact8, r, 3, 3, 0.25, 0.0), 3.25, 2},
        {"lerp ramp", lane(sampleGrayF64BSpline3TableLerp, r, 3, 3, 0.25, 0.0), 3.249755859375, 2},
        {"nearest ramp", lane(sampleGrayF64BSpline3TableNearest, r, 3, 3, 0.25, 0.0), 3.2490234375, 2},
        {"nearest last column", lane(sampleGrayF64BSpline3TableNearest, r, 7, 3, 0.0, 0.0), 8 - 7.0 / 6.0, 2},
        {"exact8 first column", lane8(sampleGrayF64BSpline3Exact8, r, 0, 3, 0.0, 0.0), 1.0 / 6.0, 2},
        {"rgb exact ramp", lane(sampleRgbF64BSpline3Exact, r, 2, 2, 0.25, 0.3, 2), 2.25, 2},
        {"rgb nearest ramp", lane(sampleRgbF64BSpline3TableNearest, r, 2, 2, 0.5, 0.0), 2 + 511.0 / 1024, 2},
        {"rgb lerp ramp", lane(sampleRgbF64BSpline3TableLerp, r, 2, 2, 0.5, 0.0), 2 + 511.5 / 1024, 2},
    });
}

// Quintic B-spline weights at offsets 0, ±1, ±2 are 66/120, 26/120, 1/120. On the lone texel that
// is 0.55² = 0.3025. One column left it is 26/120 × 0.55 ≈ 0.1192. At half a column the x weight
// is 841/1920, giving 9251/38400.
TEST(TextureSamplerValues, QuinticBSpline) {
    Texture<double> lone(3, 9, 9, impulse(4, 4));
    Texture<double> ramp(3, 10, 10, columnRamp());
    const TexViewF64& l = lone.view;
    const TexViewF64& r = ramp.view;
    Texture<std::uint8_t> flat(1, 40, 40, constant(200));
    Texture<std::uint8_t> spot(1, 40, 40, impulse(20, 20, 255));
    // Columns hold 5·c, so column 20 + 0.5 gives 5 × 20.5 = 102.5, up to rounding.
    Texture<std::uint8_t> fives(1, 40, 40, columnRamp(5));
    // The weights' second moment is 2 × (1·26 + 4·1)/120 = 1/2. So the quadratic c² sampled at
    // column 10 gives 100 + 1/2 rather than 100.
    Texture<std::uint8_t> squares(1, 16, 16, [](std::int64_t, std::int64_t, std::int64_t c) { return c * c; });
    // Columns 0–20 hold 0 and 21 onward 255. The results at column 20 - k + 0.5 and 21 + k + 0.5
    // sum to 255 (0.0664 + 254.9336, 15.8047 + 239.1953), and column 20 + 0.5 gives 127.5.
    Texture<std::uint8_t> edge(1, 40, 40, step(21, 0, 255));
    // Sixteen rows in one column, row r holding 10·r. Row 8 + 0.5 gives 85, up to rounding.
    Texture<std::uint8_t> rows(1, 16, 1, [](std::int64_t, std::int64_t row, std::int64_t) { return 10.0 * row; });
    // Two rows of three texels holding 10, 20, 30 and 40, 50, 60.
    Texture<std::uint8_t> tiny(1, 2, 3, [](std::int64_t, std::int64_t row, std::int64_t c) {
        return 10.0 * (3 * row + c + 1);
    });
    Texture<std::uint16_t> spot16(1, 40, 40, impulse(20, 20, 65535));
    // Last column: taps on columns 7–11 weigh 1, 26, 66, 26, 1 (/120) on values 7, 8, 9, 9, 9,
    // which sums to 1052/120 = 10 - 37/30. First column: 26/120 × 1 + 1/120 × 2 = 28/120.
    check({
        {"rgb exact on the texel", lane(sampleRgbF64BSpline5Exact, l, 4, 4, 0.0, 0.0, 1), 0.30249999999999994},
        {"rgb nearest on the texel", lane(sampleRgbF64BSpline5TableNearest, l, 4, 4, 0.0, 0.0), 0.30249999999999994},
        {"rgb lerp on the texel", lane(sampleRgbF64BSpline5TableLerp, l, 4, 4, 0.0, 0.0), 0.30249999999999994},
        {"lerp one column left", lane(sampleGrayF64BSpline5TableLerp, l, 3, 4, 0.0, 0.0), 0.11916666666666667, 2},
        {"exact8 half a column", lane8(sampleGrayF64BSpline5Exact8, l, 4, 4, 0.5, 0.0), 9251.0 / 38400, 2},
        {"exact8 ramp", lane8(sampleGrayF64BSpline5Exact8, r, 3, 3, 0.25, 0.0), 3.25, 8},
        {"lerp ramp", lane(sampleGrayF64BSpline5TableLerp, r, 3, 3, 0.25, 0.0), 3.249755859375, 2},
        {"nearest ramp", lane(sampleGrayF64BSpline5TableNearest, r, 3, 3, 0.25, 0.0), 3.2490234375, 2},
        {"nearest last column", lane(sampleGrayF64BSpline5TableNearest, r, 9, 3, 0.0, 0.0), 10 - 37.0 / 30, 2},
        {"rgb exact first column", lane(sampleRgbF64BSpline5Exact, r, 0, 3, 0.0, 0.0), 0.23333333333333334, 2},
        {"rgb exact ramp", lane(sampleRgbF64BSpline5Exact, r, 4, 4, 0.25, 0.0), 4.25, 2},
        {"rgb nearest ramp", lane(sampleRgbF64BSpline5TableNearest, r, 4, 4, 0.25, 0.0), 4.2490234375, 2},
        {"rgb lerp ramp", lane(sampleRgbF64BSpline5TableLerp, r, 4, 4, 0.25, 0.0), 4.249755859375, 2},
        // The eight-lane frame with u8 and u16 texels, bit for bit.
        {"u8 constant", lane8(sampleGrayU8BSpline5Exact8, flat.view, 20, 20, 0.1, 0.5), 200.00000000000003},
        {"u8 lone texel", lane8(sampleGrayU8BSpline5Exact8, spot.view, 20, 20, 0.0, 0.0), 77.13750000000002},
        {"u8 linear ramp", lane8(sampleGrayU8BSpline5Exact8, fives.view, 20, 20, 0.5, 0.0), 102.50000000000001},
        {"u8 squares", lane8(sampleGrayU8BSpline5Exact8, squares.view, 10, 8, 0.0, 0.0), 100.50000000000001},
        {"u8 step 18", lane8(sampleGrayU8BSpline5Exact8, edge.view, 18, 20, 0.5, 0.0), 0.06640625000000022},
        {"u8 step 19", lane8(sampleGrayU8BSpline5Exact8, edge.view, 19, 20, 0.5, 0.0), 15.804687500000002},
        {"u8 step 20", lane8(sampleGrayU8BSpline5Exact8, edge.view, 20, 20, 0.5, 0.0), 127.50000000000001},
        {"u8 step 21", lane8(sampleGrayU8BSpline5Exact8, edge.view, 21, 20, 0.5, 0.0), 239.1953125},
        {"u8 step 22", lane8(sampleGrayU8BSpline5Exact8, edge.view, 22, 20, 0.5, 0.0), 254.93359374999997},
        {"u8 one column", lane8(sampleGrayU8BSpline5Exact8, rows.view, 0, 8, 0.3, 0.5), 84.99999999999997},
        {"u8 3x2", lane8(sampleGrayU8BSpline5Exact8, tiny.view, 1, 0, 0.25, 0.5), 37.26578776041668},
        {"u16 lone texel", lane8(sampleGrayU16BSpline5Exact8, spot16.view, 20, 20, 0.0, 0.0), 19824.3375, 2},
    });
}

TEST(TextureSamplerValues, Lanczos3) {
    // One texel of 7. Both the exact and lerp modes land two ulps below 7.
    Texture<double> pixel(1, 1, 1, constant(7));
    Texture<std::uint8_t> pixel8(1, 1, 1, constant(200));
    // 0 up to column 6, 1 from column 7; sampled at ix = 5 (inside the fast region).
    Texture<double> edge(1, 8, 12, step(7, 0, 1));
    // Columns 0 and 1 hold 0, columns 2–5 hold 255. At column 2 + 0.5 every mode gives about
    // 283.4, above 255, so u8 results are not clamped to the texel range.
    Texture<std::uint8_t> rise(3, 8, 6, step(2, 0, 255));
    // Columns 0–2 hold 0 and 3–5 hold 255. The six taps around column 2 + 0.5 read 0, 0, 0, 255,
    // 255, 255, symmetric about the sample, so the result is 127.5.
    Texture<std::uint8_t> half(3, 8, 6, step(3, 0, 255));
    // Only the centre tap reads a nonzero texel, and the expected 255 is matched bit for bit.
    Texture<std::uint8_t> lone(3, 7, 7, impulse(3, 3, 255));
    check({
        {"exact8 1x1", lane8(sampleGrayF64Lanczos3Exact8, pixel.view, 0, 0, 0.5, 0.5), 6.999999999999998},
        {"lerp 1x1", lane(sampleGrayF64Lanczos3TableLerp, pixel.view, 0, 0, 0.5, 0.5), 6.999999999999998, 4},
        {"u8 lerp 1x1", lane(sampleGrayU8Lanczos3TableLerp, pixel8.view, 0, 0, 0.5, 0.5), 199.99999999999994, 4},
        {"exact8 overshoot", lane8(sampleGrayF64Lanczos3Exact8, edge.view, 5, 3, 0.25, 0.0), -0.0606, 0, 5e-5},
        {"lerp overshoot", lane(sampleGrayF64Lanczos3TableLerp, edge.view, 5, 3, 0.25, 0.0), -0.060556940203098465,
         4},
        {"nearest overshoot", lane(sampleGrayF64Lanczos3TableNearest, edge.view, 5, 3, 0.25, 0.0),
         -0.06037078750871577, 4},
        {"rgb u8 exact overshoot", lane(sampleRgbU8Lanczos3Exact, rise.view, 2, 2, 0.5, 0.0, 2), 283.4103, 0, 5e-5},
        {"rgb u8 nearest overshoot", lane(sampleRgbU8Lanczos3TableNearest, rise.view, 2, 2, 0.5, 0.0), 283.4394, 0,
         5e-5},
        {"rgb u8 lerp overshoot", lane(sampleRgbU8Lanczos3TableLerp, rise.view, 2, 2, 0.5, 0.0), 283.4249, 0, 5e-5},
        {"rgb u8 exact midway", lane(sampleRgbU8Lanczos3Exact, half.view, 2, 2, 0.5, 0.0), 127.5, 4},
        {"rgb u8 exact on the texel", lane(sampleRgbU8Lanczos3Exact, lone.view, 3, 3, 0.0, 0.0, 1), 255.0},
    });
}

// Mitchell weights at offsets 0, ±1 and ±2 are 8/9, 1/18 and 0. The 255 spot thus gives 255 ×
// 64/81 on the texel, 255 × 4/81 beside it, 255/324 diagonally and exactly 0 two columns away.
TEST(TextureSamplerValues, Mitchell) {
    Texture<double> lone(3, 7, 7, impulse(3, 3));
    // Column 0 holds 0 and columns 1–3 hold 255. At fraction 0.5 the weights are -5/144, 77/144,
    // 77/144, -5/144. On 0, 1, 1, 1 that gives 149/144, so 255 × 149/144 ≈ 263.854.
    Texture<std::uint8_t> rise(3, 4, 4, step(1, 0, 255));
    // Left border at column 0, fraction 0: the weights 1/18, 8/9, 1/18 meet values 0, 0, 1. That
    // gives 1/18, matched bit for bit at 0.0555…386.
    Texture<double> ramp(3, 8, 8, columnRamp());
    // The constant 200 comes back two ulps high, bit for bit.
    Texture<double> flat(3, 8, 8, constant(200));
    Texture<std::uint8_t> spot(1, 9, 9, impulse(4, 4, 255));
    // Values 0, 65535, 65535, 0. At column 1 + 0.5 the two 77/144 weights give 65535 × 77/72.
    Texture<std::uint16_t> peak(1, 1, 4, [](std::int64_t, std::int64_t, std::int64_t c) {
        return c == 1 || c == 2 ? 65535.0 : 0.0;
    });
    const TexViewF64& l = lone.view;
    check({
        {"rgb exact on the texel", lane(sampleRgbF64MitchellExact, l, 3, 3, 0.0, 0.0), 0.7901234567901241},
        {"rgb nearest on the texel", lane(sampleRgbF64MitchellTableNearest, l, 3, 3, 0.0, 0.0), 0.7901234567901241},
        {"rgb lerp on the texel", lane(sampleRgbF64MitchellTableLerp, l, 3, 3, 0.0, 0.0), 0.7901234567901241},
        {"rgb u8 exact overshoot", lane(sampleRgbU8MitchellExact, rise.view, 1, 1, 0.5, 0.0), 263.8541666666667},
        {"rgb u8 nearest overshoot", lane(sampleRgbU8MitchellTableNearest, rise.view, 1, 1, 0.5, 0.0),
         263.86448175413545},
        {"rgb u8 lerp overshoot", lane(sampleRgbU8MitchellTableLerp, rise.view, 1, 1, 0.5, 0.0), 263.85932421040116},
        {"rgb exact ramp", lane(sampleRgbF64MitchellExact, ramp.view, 2, 2, 0.25, 0.3), 2.2499999999999996},
        {"rgb exact left border", lane(sampleRgbF64MitchellExact, ramp.view, 0, 2, 0.0, 0.0), 0.055555555555555386},
        {"rgb exact constant", lane(sampleRgbF64MitchellExact, flat.view, 3, 3, 0.3, 0.7), 200.00000000000006},
        {"u8 exact8 on the texel", lane8(sampleGrayU8MitchellExact8, spot.view, 4, 4, 0.0, 0.0), 255 * 64.0 / 81, 0, 1e-12},
        {"u8 exact8 beside", lane8(sampleGrayU8MitchellExact8, spot.view, 3, 4, 0.0, 0.0), 255 * 4.0 / 81, 0, 1e-12},
        {"u8 exact8 diagonal", lane8(sampleGrayU8MitchellExact8, spot.view, 3, 3, 0.0, 0.0), 255 / 324.0, 0, 1e-12},
        {"u8 exact8 two away", lane8(sampleGrayU8MitchellExact8, spot.view, 2, 4, 0.0, 0.0), 0.0},
        {"u16 exact8 peak", lane8(sampleGrayU16MitchellExact8, peak.view, 1, 0, 0.5, 0.0), 65535 * 77.0 / 72, 4},
    });
}

// Catmull-Rom weights are -1/16, 9/16, 9/16, -1/16 at fraction 0.5 and -9/128, 111/128, 29/128,
// -3/128 at 0.25. The values 0, 1, 1, 1 thus give 17/16 = 1.0625 and 137/128.
TEST(TextureSamplerValues, CatmullRom) {
    Texture<double> rise(1, 4, 4, step(1, 0, 1));
    // The same rise scaled to 255: 255 × 17/16 = 270.9375 and 255 × 137/128 = 272.9296875.
    Texture<std::uint8_t> rise8(3, 4, 4, step(1, 0, 255));
    Texture<double> ramp(3, 8, 8, columnRamp());
    Texture<double> flat(1, 3, 3, constant(200));
    Texture<std::uint8_t> pixel(1, 1, 1, constant(200));
    // Columns 0–3 hold 0 and 4–7 hold 255. At column 2 + 0.5 only column 4 is nonzero, giving
    // -255/16 = -15.9375. At column 4 + 0.5 the result is 255 × 17/16. The table modes land within
    // 0.05 of these.
    Texture<std::uint8_t> halves(1, 8, 8, step(4, 0, 255));
    // Values 0, 1, 1, 0 (× 65535) give 9/16 + 9/16 = 9/8 of 65535 at column 1 + 0.5.
    Texture<std::uint16_t> peak(1, 1, 4, [](std::int64_t, std::int64_t, std::int64_t c) {
        return c == 1 || c == 2 ? 65535.0 : 0.0;
    });
    // The mirror image, 1, 0, 0, 1, gives -1/16 - 1/16 = -1/8 of 65535, a negative u16 result.
    Texture<std::uint16_t> valley(1, 1, 4, [](std::int64_t, std::int64_t, std::int64_t c) {
        return c == 1 || c == 2 ? 0.0 : 65535.0;
    });
    const TexViewF64& r = ramp.view;
    // Fractions outside [0, 1): at 3 and at -2 the taps sit at distances 1–4, where the kernel is
    // zero, and the result is 0. At -1 the tap on column 1 is at distance 0. At 3.5 only column 4,
    // at distance 1.5, is in reach, and the result is its value 4.
    check({
        {"exact8 at 1", lane8(sampleGrayF64CatmullRomExact8, rise.view, 1, 1, 1.0, 0.0), 1.0},
        {"nearest at 1", lane(sampleGrayF64CatmullRomTableNearest, rise.view, 1, 1, 1.0, 0.0), 1.000000476371497},
        {"lerp at 1", lane(sampleGrayF64CatmullRomTableLerp, rise.view, 1, 1, 1.0, 0.0), 1.000000476371497},
        {"exact8 overshoot", lane8(sampleGrayF64CatmullRomExact8, rise.view, 1, 1, 0.5, 0.0), 1.0625},
        {"nearest overshoot", lane(sampleGrayF64CatmullRomTableNearest, rise.view, 1, 1, 0.5, 0.0),
         1.0626218314282596},
        {"lerp overshoot", lane(sampleGrayF64CatmullRomTableLerp, rise.view, 1, 1, 0.5, 0.0), 1.0625609157141298},
        {"exact8 constant", lane8(sampleGrayF64CatmullRomExact8, flat.view, 1, 1, 0.3, 0.7), 200.00000000000006},
        {"exact8 fraction 3", lane8(sampleGrayF64CatmullRomExact8, r, 2, 2, 3.0, 0.0), 0.0},
        {"exact8 fraction -2", lane8(sampleGrayF64CatmullRomExact8, r, 2, 2, -2.0, 0.0), 0.0},
        {"exact8 fraction 3.5", lane8(sampleGrayF64CatmullRomExact8, r, 2, 2, 3.5, 0.0), 4.0},
        {"exact8 fraction -1", lane8(sampleGrayF64CatmullRomExact8, r, 2, 2, -1.0, 0.0), 1.0},
        {"rgb u8 exact 0.5", lane(sampleRgbU8CatmullRomExact, rise8.view, 1, 1, 0.5, 0.0), 270.9375},
        {"rgb u8 nearest 0.5", lane(sampleRgbU8CatmullRomTableNearest, rise8.view, 1, 1, 0.5, 0.0),
         270.9685670142062},
        {"rgb u8 lerp 0.5", lane(sampleRgbU8CatmullRomTableLerp, rise8.view, 1, 1, 0.5, 0.0), 270.9530335071031},
        {"rgb u8 exact 0.25", lane(sampleRgbU8CatmullRomExact, rise8.view, 1, 1, 0.25, 0.0, 2), 272.9296875},
        {"rgb u8 nearest 0.25", lane(sampleRgbU8CatmullRomTableNearest, rise8.view, 1, 1, 0.25, 0.0),
         272.90618944214657},
        {"rgb u8 lerp 0.25", lane(sampleRgbU8CatmullRomTableLerp, rise8.view, 1, 1, 0.25, 0.0), 272.92381298553664},
        {"rgb exact ramp", lane(sampleRgbF64CatmullRomExact, r, 2, 2, 0.25, 0.0), 2.25},
        {"rgb nearest ramp", lane(sampleRgbF64CatmullRomTableNearest, r, 2, 2, 0.5, 0.0), 2.4990234375},
        {"rgb lerp ramp", lane(sampleRgbF64CatmullRomTableLerp, r, 2, 2, 0.5, 0.0), 2.49951171875},
        {"rgb exact ramp at 1", lane(sampleRgbF64CatmullRomExact, r, 2, 2, 1.0, 0.0), 3.0},
        {"rgb nearest ramp at 1", lane(sampleRgbF64CatmullRomTableNearest, r, 2, 2, 1.0, 0.0), 2.9990234375},
        {"rgb exact left border", lane(sampleRgbF64CatmullRomExact, r, 0, 2, 0.5, 0.0), 0.4375},
        {"u8 exact8 1x1", lane8(sampleGrayU8CatmullRomExact8, pixel.view, 0, 0, 0.3, 0.6), std::nextafter(200.0, 0)},
        {"u8 nearest halves 3", lane(sampleGrayU8CatmullRomTableNearest, halves.view, 3, 3, 0.5, 0.0), 127.189, 0,
         5e-4},
        {"u8 lerp halves 3", lane(sampleGrayU8CatmullRomTableLerp, halves.view, 3, 3, 0.5, 0.0), 127.344, 0, 5e-4},
        {"u8 nearest halves 2", lane(sampleGrayU8CatmullRomTableNearest, halves.view, 2, 3, 0.5, 0.0), -15.906, 0,
         5e-4},
        {"u8 lerp halves 4", lane(sampleGrayU8CatmullRomTableLerp, halves.view, 4, 3, 0.5, 0.0), 270.953, 0, 5e-4},
        {"u16 exact8 peak", lane8(sampleGrayU16CatmullRomExact8, peak.view, 1, 0, 0.5, 0.0), 65535 * 9.0 / 8, 4},
        {"u16 exact8 valley", lane8(sampleGrayU16CatmullRomExact8, valley.view, 1, 0, 0.5, 0.0), -65535 / 8.0, 4},
    });
}

}  // namespace
}  // namespace mavok
